#pragma once

// The standard cancellable task and the handle through which an object keeps
// one pending task of its own.

#include "core/iftask.h"

#include <atomic>

// Calls a member function without arguments of one object (not owned) unless
// cancelled. Counted; starts at 0.
template <class T> class QCoreTaskMethod : public IfTaskCancellable
{
    Q_IF_COUNTED
public:
    using Method = void (T::*)();

    QCoreTaskMethod(T *object, Method method)
        : m_object(object)
        , m_method(method)
    { }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfTaskCancellable>(this, id, out);
    }

    void run() override
    {
        if (!m_cancelled.load(std::memory_order_acquire))
            (m_object->*m_method)();
    }

    // Written once; a run already in progress on another thread finishes.
    void cancel() override { m_cancelled.store(true, std::memory_order_release); }

    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

private:
    T *m_object;
    Method m_method;
    std::atomic<bool> m_cancelled {false};
};

// A member of its owner, used on the owner's thread only. Holds at most one
// task; every execute or postDelayed queues that task once more, so a task
// queued twice runs twice. Replacing or cancelling the task only flags the old
// one: copies still waiting in a queue run later as no-ops and are dropped.
// The queue and scheduler are not owned and must outlive the handle's use.
class QCoreTask
{
public:
    // No delayed execution: postDelayed does nothing.
    explicit QCoreTask(IfTaskQueue *queue);
    // Serves as queue and as scheduler.
    explicit QCoreTask(IfTaskScheduler *scheduler);
    ~QCoreTask();
    QCoreTask(const QCoreTask &) = delete;
    QCoreTask &operator=(const QCoreTask &) = delete;

    // Cancels the held task, then holds a new one calling method on object.
    template <class T, class U> void set(T *object, void (U::*method)())
    {
        cancel();
        m_task = new QCoreTaskMethod<U>(object, method);
    }

    // Hands the held task to the queue's execute (runs at once on the queue's
    // own thread); nothing when no task is held.
    void execute();
    // Hands the held task to the scheduler; nothing without a task or scheduler.
    void postDelayed(int msec);
    // Flags the held task cancelled and lets go of it.
    void cancel();

    bool isSet() const { return !m_task.isNull(); }
    IfTaskCancellable *task() const { return m_task.get(); }

private:
    QIfHolder<IfTaskCancellable> m_task;
    IfTaskQueue *m_queue;
    IfTaskScheduler *m_scheduler;
};
