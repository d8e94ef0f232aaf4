/*
 * Keeps waiting tasks in two deques, one in posting order and one sorted by due time. Posting
 * fills them, takeNext picks between their fronts, and takeAll or clear empties them. The takers
 * and msecsToNext get the current time as an argument, which must come from the same clock as the
 * due times.
 */
#include "core/taskqueue.h"

#include <algorithm>
#include <functional>

QCoreTaskQueue::QCoreTaskQueue()
{
    m_clock.start();
}

QCoreTaskQueue::~QCoreTaskQueue() = default;

void QCoreTaskQueue::post(IfTask *task)
{
    m_immediate.emplace_back(task);
}

bool QCoreTaskQueue::postAt(qint64 dueMs, IfTask *task)
{
    // Equal due times are ordered by address so the order does not depend on
    // the order of posting from several threads; the same task twice keeps its
    // posting order because the new entry goes after equal ones.
    const auto less = [](const std::pair<qint64, IfTask *> &key, const Entry &entry) {
        if (key.first != entry.dueMs)
            return key.first < entry.dueMs;
        return std::less<IfTask *>()(key.second, entry.task.get());
    };
    const auto at
        = std::upper_bound(m_timed.begin(), m_timed.end(), std::make_pair(dueMs, task), less);
    const bool first = at == m_timed.begin();
    m_timed.insert(at, Entry {dueMs, QIfHolder<IfTask>(task)});
    return first;
}

QIfHolder<IfTask> QCoreTaskQueue::takeNext(qint64 nowMs)
{
    // The timed list goes first after an immediate task or when no immediate task waits. With both
    // lists ready from the start, the order is immediate, timed, immediate. If nothing is due,
    // control falls through to the immediate list, so a far timer never holds it up.
    if (m_lastWasImmediate || m_immediate.empty()) {
        QIfHolder<IfTask> task = takeDue(nowMs);
        if (task) {
            m_lastWasImmediate = false;
            return task;
        }
    }
    if (m_immediate.empty())
        return {};
    m_lastWasImmediate = true;
    return takeImmediate();
}

QIfHolder<IfTask> QCoreTaskQueue::takeImmediate()
{
    if (m_immediate.empty())
        return {};
    QIfHolder<IfTask> task = std::move(m_immediate.front());
    m_immediate.pop_front();
    return task;
}

QIfHolder<IfTask> QCoreTaskQueue::takeDue(qint64 nowMs)
{
    if (m_timed.empty() || m_timed.front().dueMs > nowMs)
        return {};
    QIfHolder<IfTask> task = std::move(m_timed.front().task);
    m_timed.pop_front();
    return task;
}

qint64 QCoreTaskQueue::msecsToNext(qint64 nowMs, qint64 defaultMs) const
{
    if (m_timed.empty())
        return defaultMs;
    // An overdue entry gives 0: due at 120 with now at 150 would otherwise be -30.
    return std::max<qint64>(0, m_timed.front().dueMs - nowMs);
}

void QCoreTaskQueue::clear()
{
    m_immediate.clear();
    m_timed.clear();
}

QCoreTaskQueue::Contents QCoreTaskQueue::takeAll()
{
    Contents contents;
    contents.immediate.swap(m_immediate);
    // Tasks move out in due order, but their due times are lost.
    for (Entry &entry : m_timed)
        contents.timed.push_back(std::move(entry.task));
    m_timed.clear();
    return contents;
}
