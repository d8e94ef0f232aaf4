#pragma once

// A task scheduler for tests, on a virtual clock: nothing runs until the test
// says so, and delays of minutes take no time.
//   advance(ms)  runs, in due order, every task due up to now + ms, also those
//                that the running tasks post; tasks due at the same time run
//                in the order posted. The clock then stands at now + ms.
//   runAll()     runs the tasks waiting now, in the order posted and whatever
//                their due time, but not those they post.
// As on a real scheduler, execute runs the task at once when called from a
// task that the scheduler runs, and posts it otherwise. Every waiting task
// holds one reference; clear() and the destructor drop them unrun. Any thread
// may post; tasks run on the thread that calls advance or runAll, outside the
// scheduler's lock. The test owns the scheduler (it is not counted).

#include "core/iftask.h"

#include <QMutex>
#include <QThread>

#include <map>
#include <utility>
#include <vector>

class VirtualScheduler final : public IfTaskScheduler
{
public:
    VirtualScheduler();
    ~VirtualScheduler() override;
    VirtualScheduler(const VirtualScheduler &) = delete;
    VirtualScheduler &operator=(const VirtualScheduler &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    bool isConcurrent() override { return false; }
    bool execute(IfTask *task) override;
    bool post(IfTask *task) override;
    bool postDelayed(int msec, IfTask *task) override;

    void advance(qint64 ms);
    // The number of tasks run.
    int runAll();
    void clear();

    qint64 now() const;
    int pending() const;
    // The delay asked for by the index-th waiting task in posting order; -1
    // for a task given to post or execute.
    int delayOf(int index) const;
    std::vector<int> delays() const;
    // The index-th waiting task in posting order (borrowed), or null.
    IfTask *taskAt(int index) const;

private:
    struct Entry
    {
        QIfHolder<IfTask> task;
        int delayMs;
    };
    using Key = std::pair<qint64, quint64>; // due time, posting sequence

    bool insert(qint64 dueMs, int delayMs, IfTask *task);
    void runOne(IfTask *task);

    mutable QMutex m_lock;
    qint64 m_now = 0;
    quint64 m_sequence = 0;
    std::map<Key, Entry> m_tasks;
    // The thread that runs tasks now and how deep (a task may advance).
    Qt::HANDLE m_runningThread = nullptr;
    int m_depth = 0;
};
