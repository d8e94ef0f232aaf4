#pragma once

// Small fixtures shared by the task, scheduler and pool tests.

#include "core/iftask.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <utility>

namespace tasktest {

// A counted task running a function; tells a flag when it is deleted.
class FnTask : public IfTask
{
    Q_IF_COUNTED
public:
    explicit FnTask(std::function<void()> fn, std::atomic<bool> *deleted = nullptr)
        : m_fn(std::move(fn))
        , m_deleted(deleted)
    { }
    ~FnTask() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
    }
    void run() override { m_fn(); }

private:
    std::function<void()> m_fn;
    std::atomic<bool> *m_deleted;
};

inline QIfHolder<IfTask> task(std::function<void()> fn, std::atomic<bool> *deleted = nullptr)
{
    return QIfHolder<IfTask>(new FnTask(std::move(fn), deleted));
}

// A gate that tasks block on until the test opens it.
class Gate
{
public:
    void open()
    {
        QMutexLocker locker(&m_lock);
        m_open = true;
        m_condition.wakeAll();
    }
    void pass()
    {
        QMutexLocker locker(&m_lock);
        while (!m_open)
            m_condition.wait(&m_lock);
    }

private:
    QMutex m_lock;
    QWaitCondition m_condition;
    bool m_open = false;
};

// Records the threads on which a task scheduler tells its observer that its
// thread started and is stopping.
class ThreadObserver : public IfTaskSchedulerObserver
{
public:
    void threadStarted() override { startedOn = QThread::currentThread(); }
    void threadStopping() override { stoppingOn = QThread::currentThread(); }

    std::atomic<QThread *> startedOn {nullptr};
    std::atomic<QThread *> stoppingOn {nullptr};
};

} // namespace tasktest
