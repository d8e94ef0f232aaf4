#pragma once

// Log lines of one peer that may come as fast as the peer sends them: the
// first line of a kind is written at once, the ones after it within the
// interval are only counted, and the next one after the interval is written
// with the count of those left out. A flood of one kind thus gives one line
// every few seconds however fast it comes.
//
// Thread: the owner's; no lock of its own.

#include <QHash>
#include <QString>
#include <QStringList>

class QLogRepeats
{
public:
    static constexpr int kDefaultIntervalMs = 5000;

    explicit QLogRepeats(int intervalMs = kDefaultIntervalMs)
        : m_intervalMs(intervalMs)
    { }
    void setIntervalMs(int ms) { m_intervalMs = ms; }

    // The line to write now for one more of the kind at the time, empty
    // when it is only counted.
    QString note(const QString &kind, const QString &line, qint64 nowMs);
    // The summaries of the kinds with lines left out, each "N more: kind",
    // and the counts forgotten (at the end of a link).
    QStringList flush();

private:
    struct Kind
    {
        qint64 writtenMs = 0;
        int skipped = 0;
    };
    int m_intervalMs;
    QHash<QString, Kind> m_kinds;
};
