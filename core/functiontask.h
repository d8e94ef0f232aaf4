#pragma once

// Function tasks: run a member function of an object on the thread of a given
// task queue and wait for its result.
//
// QCoreFunction::call blocks the calling thread without limit until the target
// queue has run the function, unless the caller already is on the queue's
// thread, where the function runs at once. Never call it from a thread that
// the target thread itself waits for.

#include "core/check.h"
#include "core/iftask.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QtGlobal>

#include <atomic>
#include <tuple>
#include <utility>

// A task whose function returns a result of type R (only bool occurs). The
// function runs under the task lock, so waiters see the result and the done
// flag together. Counted; starts at 0.
template <class R> class QCoreFunctionTaskBase : public IfTaskCancellable
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfTaskCancellable>(this, id, out);
    }

    void run() override
    {
        QMutexLocker locker(&m_lock);
        if (!m_cancelled.load(std::memory_order_acquire))
            m_result = invoke();
        m_done = true;
        m_doneCondition.wakeAll();
    }

    // A run after cancel skips the function; a waiter then gets its fallback.
    void cancel() override { m_cancelled.store(true, std::memory_order_release); }

    /** Slot 6. */
    ~QCoreFunctionTaskBase() override = default;

    /** Slot 7: the result once done; the fallback when cancelled or when msec
     * (negative: no limit) ran out first on the monotonic clock. */
    virtual R wait(int msec, R fallback)
    {
        const QDeadlineTimer deadline
            = msec < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msec);
        QMutexLocker locker(&m_lock);
        for (;;) {
            if (m_cancelled.load(std::memory_order_acquire))
                return fallback;
            if (m_done)
                return m_result;
            // Loops over spurious wake-ups until done or the deadline passed.
            if (!m_doneCondition.wait(&m_lock, deadline) && !m_done)
                return fallback;
        }
    }

    /** Slot 8. */
    virtual bool isDone()
    {
        QMutexLocker locker(&m_lock);
        return m_done;
    }

protected:
    virtual R invoke() = 0;

private:
    QMutex m_lock;
    bool m_done = false;
    std::atomic<bool> m_cancelled {false};
    QWaitCondition m_doneCondition;
    R m_result {};
};

// Calls function on object (not owned) with copies of the arguments, held by
// value. F is the member function pointer type; it may take its parameters by
// reference or be const.
template <class R, class T, class F, class... A>
class QCoreFunctionTaskN : public QCoreFunctionTaskBase<R>
{
public:
    template <class... P>
    QCoreFunctionTaskN(T *object, F function, P &&...arguments)
        : m_object(object)
        , m_function(function)
        , m_arguments(std::forward<P>(arguments)...)
    { }

protected:
    R invoke() override
    {
        return std::apply(
            [this](A &...a) { return R((m_object->*m_function)(a...)); }, m_arguments);
    }

private:
    T *m_object;
    F m_function;
    std::tuple<A...> m_arguments;
};

template <class R, class T, class F = R (T::*)()>
using QCoreFunctionTask0 = QCoreFunctionTaskN<R, T, F>;
template <class R, class T, class A1, class F = R (T::*)(A1)>
using QCoreFunctionTask1 = QCoreFunctionTaskN<R, T, F, A1>;
template <class R, class T, class A1, class A2, class F = R (T::*)(A1, A2)>
using QCoreFunctionTask2 = QCoreFunctionTaskN<R, T, F, A1, A2>;
template <class R, class T, class A1, class A2, class A3, class F = R (T::*)(A1, A2, A3)>
using QCoreFunctionTask3 = QCoreFunctionTaskN<R, T, F, A1, A2, A3>;

// A member of each object that uses function tasks: the queue (not owned) on
// which that object's functions run.
class QCoreFunction
{
public:
    explicit QCoreFunction(IfTaskQueue *queue = nullptr)
        : m_queue(queue)
    { }
    virtual ~QCoreFunction() = default;

    void setQueue(IfTaskQueue *queue) { m_queue = queue; }
    IfTaskQueue *queue() const { return m_queue; }

    // Runs function on object on the queue's thread and returns its result;
    // false when the task was cancelled or no queue is set.
    template <class T, class F, class... Args> bool call(T *object, F function, Args &&...arguments)
    {
        Q_CHECK_LOG(nullptr, m_queue, "Core", return false);
        using Task = QCoreFunctionTaskN<bool, T, F, std::decay_t<Args>...>;
        QIfHolder<Task> task(new Task(object, function, std::forward<Args>(arguments)...));
        m_queue->execute(task.get());
        return task->wait(-1, false);
    }

private:
    IfTaskQueue *m_queue;
};
