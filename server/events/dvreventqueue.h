#pragma once

// The one queue of recorder events waiting to be stored. Producers: the
// recorder event server (network thread), DvrEventNotify messages to
// "object.events" (database thread) and the core log's notification sink (any
// thread, under the log's lock). The consumer is the events database on the
// database thread.
//
// enqueue adds only while fewer than the limit wait; every event it drops is
// counted and logged, at most one line per second naming how many were
// dropped since the last line. requeue and requeueFront put back what a
// failed store took and ignore the limit.
//
// An entry may carry the sequence number of its record in the event journal
// (0: not journaled); the store reports it back so that the journal can be
// trimmed.
//
// Thread: any; one mutex guards the list. Observers are notified after the
// mutex is released, with no payload.

#include "core/check.h"
#include "core/dvrevent.h"
#include "core/notify.h"

#include <QList>
#include <QMutex>

#include <atomic>
#include <deque>

struct IfAppLog;

struct QDvrQueuedEvent
{
    QDvrEvent event;
    qint64 journalSeq = 0;
};

class QDvrEventQueue
{
public:
    static constexpr int kDefaultLimit = 100000;

    explicit QDvrEventQueue(int limit = kDefaultLimit);
    QDvrEventQueue(const QDvrEventQueue &) = delete;
    QDvrEventQueue &operator=(const QDvrEventQueue &) = delete;

    // Values below 1 keep the current limit.
    void setLimit(int limit);
    int limit() const;
    // The log of the drop lines; null logs nothing.
    void setLog(IfAppLog *log);

    // False when the event was dropped (the queue was full).
    bool enqueue(const QDvrEvent &event, qint64 journalSeq = 0);
    void requeue(const QDvrEvent &event, qint64 journalSeq = 0);
    // Puts entries back at the head, in their order.
    void requeueFront(const QList<QDvrQueuedEvent> &entries);

    int size() const;
    bool takeFirst(QDvrEvent *out, qint64 *journalSeq = nullptr);
    // Up to max oldest entries.
    QList<QDvrQueuedEvent> takeBatch(int max);

    // Events dropped by enqueue since construction.
    qint64 dropped() const { return m_dropped.load(std::memory_order_relaxed); }

    QNotify *notifier() { return &m_notify; }

private:
    void logDrops();

    mutable QMutex m_lock;
    std::deque<QDvrQueuedEvent> m_events;
    int m_limit;
    IfAppLog *m_log = nullptr;
    qint64 m_unreported = 0; // drops not yet named in a log line
    std::atomic<qint64> m_dropped {0};
    QCoreRateLimit m_dropLines {1000};
    QNotify m_notify;
};
