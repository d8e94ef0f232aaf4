#pragma once

// Thread pools over QThreadPool, seen by users only as an IfTaskQueue: tasks
// run concurrently on up to the pool's maximum number of threads; further ones
// wait in QThreadPool's own queue. The owner deletes a pool (not counted);
// destruction waits for the tasks that were started.

#include "core/iftask.h"

#include <QRunnable>
#include <QThreadPool>

struct IfCmdLine;

// Runs one task on a pool thread; the pool deletes it after the run, which
// drops the task's reference.
class QCoreRunnable : public QRunnable
{
public:
    explicit QCoreRunnable(IfTask *task)
        : m_task(task)
    { }
    void run() override;

private:
    QIfHolder<IfTask> m_task;
};

class QCoreThreadPool : public IfTaskQueue
{
public:
    // Idle threads end after 30000 ms.
    QCoreThreadPool();
    /** Slot 4. */
    ~QCoreThreadPool() override;
    QCoreThreadPool(const QCoreThreadPool &) = delete;
    QCoreThreadPool &operator=(const QCoreThreadPool &) = delete;

    /** Slot 5: wraps the task in a QCoreRunnable and starts it with the priority. */
    virtual bool start(IfTask *task, int priority);
    bool queryInterface(const QIfId &id, void **out) override;

    bool isConcurrent() override { return true; }
    // Both start the task with priority 0: a pool has no thread of its own to
    // run it on at once.
    bool execute(IfTask *task) override;
    bool post(IfTask *task) override;

    void setMaxThreadCount(int count) { m_pool.setMaxThreadCount(count); }
    int maxThreadCount() const { return m_pool.maxThreadCount(); }
    int expiryTimeoutMs() const { return m_pool.expiryTimeout(); }
    int activeThreadCount() const { return m_pool.activeThreadCount(); }
    // Waits without limit until every started task has run.
    void waitForDone() { m_pool.waitForDone(); }

protected:
    QThreadPool m_pool;
};

// Media work: as many threads as cores (option threadPoolCpuThreads), which
// never expire. The option table may be null.
class QCoreThreadPoolCpu : public QCoreThreadPool
{
public:
    explicit QCoreThreadPoolCpu(IfCmdLine *cmdLine);
};

// General work: 16 threads (option threadPoolThreads), idle ones end after
// 30000 ms (option threadPoolExpiryTimeout). The option table may be null.
class QCoreThreadPoolTask : public QCoreThreadPool
{
public:
    explicit QCoreThreadPoolTask(IfCmdLine *cmdLine);
};
