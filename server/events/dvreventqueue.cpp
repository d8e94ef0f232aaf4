/*
 * Keeps events in a deque under one mutex between the threads that add them and the reader that
 * takes the oldest first. New events join the tail until the limit is reached; later ones are
 * refused, counted and reported through a rate-limited log line. Entries that could not be stored
 * return to the head, so a failed store does not change their order.
 */
#include "server/events/dvreventqueue.h"

#include "core/ifapplog.h"

#include <QString>

#include <chrono>

namespace {
// A steady clock keeps changes of the system time from stretching or shortening the interval
// between drop lines.
qint64 queueSteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

QDvrEventQueue::QDvrEventQueue(int limit)
    : m_limit(limit > 0 ? limit : kDefaultLimit)
{ }

void QDvrEventQueue::setLimit(int limit)
{
    QMutexLocker locker(&m_lock);
    // Lowering the limit discards nothing: enqueue refuses new events until the size has fallen
    // below it.
    if (limit > 0)
        m_limit = limit;
}

int QDvrEventQueue::limit() const
{
    QMutexLocker locker(&m_lock);
    return m_limit;
}

void QDvrEventQueue::setLog(IfAppLog *log)
{
    QMutexLocker locker(&m_lock);
    m_log = log;
}

bool QDvrEventQueue::enqueue(const QDvrEvent &event, qint64 journalSeq)
{
    bool added = false;
    {
        QMutexLocker locker(&m_lock);
        if (static_cast<qint64>(m_events.size()) < m_limit) {
            m_events.push_back({event, journalSeq});
            added = true;
        } else {
            ++m_unreported;
            m_dropped.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Called after the lock is released, because logDrops takes the same non-recursive mutex.
    if (!added)
        logDrops();
    m_notify.notify();
    return added;
}

void QDvrEventQueue::logDrops()
{
    if (!m_dropLines.allow(queueSteadyMs()))
        return;
    IfAppLog *log = nullptr;
    qint64 count = 0;
    int limit = 0;
    {
        QMutexLocker locker(&m_lock);
        log = m_log;
        count = m_unreported;
        // Drops add up until a line is due: five held back by the rate limit and the one that gets
        // through are reported as 6.
        m_unreported = 0;
        limit = m_limit;
    }
    if (log && count > 0)
        log->log(QStringLiteral("Event queue full (%1 waiting): %2 events dropped")
                     .arg(limit)
                     .arg(count),
            QStringLiteral("DvrEvents"), QStringLiteral("Core"));
}

void QDvrEventQueue::requeue(const QDvrEvent &event, qint64 journalSeq)
{
    QMutexLocker locker(&m_lock);
    m_events.push_back({event, journalSeq});
}

void QDvrEventQueue::requeueFront(const QList<QDvrQueuedEvent> &entries)
{
    QMutexLocker locker(&m_lock);
    // Walks backwards because push_front reverses: A, B, C go in as C, B, A, and A is first again.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        m_events.push_front(*it);
}

int QDvrEventQueue::size() const
{
    QMutexLocker locker(&m_lock);
    return static_cast<int>(m_events.size());
}

bool QDvrEventQueue::takeFirst(QDvrEvent *out, qint64 *journalSeq)
{
    QMutexLocker locker(&m_lock);
    if (m_events.empty())
        return false;
    if (out)
        *out = std::move(m_events.front().event);
    if (journalSeq)
        *journalSeq = m_events.front().journalSeq;
    m_events.pop_front();
    return true;
}

QList<QDvrQueuedEvent> QDvrEventQueue::takeBatch(int max)
{
    QList<QDvrQueuedEvent> batch;
    QMutexLocker locker(&m_lock);
    while (!m_events.empty() && batch.size() < max) {
        batch.append(std::move(m_events.front()));
        m_events.pop_front();
    }
    return batch;
}
