#pragma once

// Checks that log and recover. A boundary that refuses something (a malformed
// frame, a library that does not load, a precondition a caller broke) says so
// in the log with its place, then takes its recovery action: return, drop,
// close. Faults that cannot be recovered from keep aborting (Q_ASSERT, abort).
//
//     Q_CHECK_LOG(log, frame.size() <= limit, "Network", return false);
//
// logs "Check failed: frame.size() <= limit (msgsocket.cpp:120)" in the
// category "Network" and returns false. Without a log (a part that has none,
// such as a task queue) the line goes out as a Qt warning.
//
// QCoreRateLimit keeps a repeated line (one per malformed frame of a hostile
// peer) from flooding the log: at most one line per interval, and the next
// line that passes tells how many were held back.

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <limits>

struct IfAppLog;

// Logs "Check failed: <what> (<file>:<line>)" in category when condition is
// false (a null log: as a Qt warning, "<category>: " first); returns
// condition. Any thread.
bool qCheckLog(IfAppLog *log, bool condition, const char *what, const char *category,
    const char *file, int line);

#define Q_CHECK_LOG(log, condition, category, action)                                              \
    do {                                                                                           \
        if (!qCheckLog((log), static_cast<bool>(condition), #condition, (category), __FILE__,      \
                __LINE__)) {                                                                       \
            action;                                                                                \
        }                                                                                          \
    } while (0)

class QCoreRateLimit
{
public:
    explicit QCoreRateLimit(qint64 intervalMs)
        : m_intervalMs(intervalMs)
    { }

    // Whether a line may be written now (nowMs: a monotonic clock, e.g.
    // std::chrono::steady_clock in ms). *suppressed receives how many lines were refused
    // since the last one that passed. Any thread.
    bool allow(qint64 nowMs, int *suppressed = nullptr);

private:
    const qint64 m_intervalMs;
    std::atomic<qint64> m_nextMs {std::numeric_limits<qint64>::min()};
    std::atomic<int> m_suppressed {0};
};
