/*
 * Keeps waiting tasks in a map ordered by due time and then by posting number, so that its first
 * entry is the next one due. Posting inserts under the lock; advance and runAll take tasks out
 * under it but run them through runOne after releasing it, so that a task can itself post, execute
 * or advance. The thread and depth that runOne marks tell execute whether to run or to post.
 */
#include "tests/support/virtualscheduler.h"

#include <QThread>

#include <algorithm>

VirtualScheduler::VirtualScheduler() = default;

VirtualScheduler::~VirtualScheduler()
{
    clear();
}

bool VirtualScheduler::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfTaskQueue, IfTaskScheduler>(this, id, out);
}

bool VirtualScheduler::execute(IfTask *task)
{
    if (!task)
        return false;
    bool inside;
    {
        QMutexLocker locker(&m_lock);
        // The depth alone is not enough: while a task runs here, another thread may call execute,
        // and its task must wait.
        inside = m_depth > 0 && m_runningThread == QThread::currentThreadId();
    }
    if (!inside)
        return post(task);
    QIfHolder<IfTask> hold(task);
    task->run();
    return true;
}

bool VirtualScheduler::post(IfTask *task)
{
    QMutexLocker locker(&m_lock);
    return insert(m_now, -1, task);
}

bool VirtualScheduler::postDelayed(int msec, IfTask *task)
{
    QMutexLocker locker(&m_lock);
    // A negative delay is due now but is recorded as asked: at time 100, -5 gives due time 100 and
    // delay -5.
    return insert(m_now + std::max(msec, 0), msec, task);
}

bool VirtualScheduler::insert(qint64 dueMs, int delayMs, IfTask *task)
{
    if (!task)
        return false;
    m_tasks.emplace(Key {dueMs, m_sequence++}, Entry {QIfHolder<IfTask>(task), delayMs});
    return true;
}

void VirtualScheduler::runOne(IfTask *task)
{
    {
        QMutexLocker locker(&m_lock);
        m_runningThread = QThread::currentThreadId();
        ++m_depth;
    }
    task->run();
    QMutexLocker locker(&m_lock);
    // A task that calls advance raises the depth to 2; the mark must outlast that inner run.
    if (--m_depth == 0)
        m_runningThread = nullptr;
}

void VirtualScheduler::advance(qint64 ms)
{
    qint64 target;
    {
        QMutexLocker locker(&m_lock);
        target = m_now + ms;
    }
    for (;;) {
        QIfHolder<IfTask> task;
        {
            QMutexLocker locker(&m_lock);
            if (m_tasks.empty() || m_tasks.begin()->first.first > target)
                break;
            auto first = m_tasks.begin();
            // The clock moves before the task runs: a task due at 10 that posts with delay 20 gets
            // 30, still within advance(100).
            m_now = std::max(m_now, first->first.first);
            task = std::move(first->second.task);
            m_tasks.erase(first);
        }
        runOne(task.get());
    }
    QMutexLocker locker(&m_lock);
    // A nested advance may already have passed the target, and the clock must not go back.
    m_now = std::max(m_now, target);
}

int VirtualScheduler::runAll()
{
    // Keyed by sequence alone, which drops the due time from the order.
    std::map<quint64, QIfHolder<IfTask>> byPosting;
    {
        QMutexLocker locker(&m_lock);
        for (auto &[key, entry] : m_tasks)
            byPosting.emplace(key.second, std::move(entry.task));
        m_tasks.clear();
    }
    for (auto &[sequence, task] : byPosting)
        runOne(task.get());
    return int(byPosting.size());
}

void VirtualScheduler::clear()
{
    std::map<Key, Entry> dropped;
    {
        QMutexLocker locker(&m_lock);
        dropped.swap(m_tasks);
    }
    // Released outside the lock: the last release may post again.
}

qint64 VirtualScheduler::now() const
{
    QMutexLocker locker(&m_lock);
    return m_now;
}

int VirtualScheduler::pending() const
{
    QMutexLocker locker(&m_lock);
    return int(m_tasks.size());
}

namespace {
// The iterators hold only while the caller keeps the lock.
template <class Map> std::vector<typename Map::const_iterator> inPostingOrder(const Map &tasks)
{
    std::vector<typename Map::const_iterator> order;
    for (auto it = tasks.begin(); it != tasks.end(); ++it)
        order.push_back(it);
    std::sort(order.begin(), order.end(),
        [](const auto &a, const auto &b) { return a->first.second < b->first.second; });
    return order;
}
} // namespace

// An index out of range gives 0, as does a task posted with delay 0.
int VirtualScheduler::delayOf(int index) const
{
    const std::vector<int> all = delays();
    return index >= 0 && index < int(all.size()) ? all[size_t(index)] : 0;
}

std::vector<int> VirtualScheduler::delays() const
{
    QMutexLocker locker(&m_lock);
    std::vector<int> result;
    for (const auto &it : inPostingOrder(m_tasks))
        result.push_back(it->second.delayMs);
    return result;
}

IfTask *VirtualScheduler::taskAt(int index) const
{
    QMutexLocker locker(&m_lock);
    const auto order = inPostingOrder(m_tasks);
    return index >= 0 && index < int(order.size()) ? order[size_t(index)]->second.task.get()
                                                   : nullptr;
}
