#pragma once

// Runs a function on the thread of a task queue (the network thread, a task
// scheduler's thread) and waits for it, as the owners of objects bound to that
// thread do. Returns the function's result. Called on the queue's own thread,
// the function runs at once (execute).
//
// functionTask makes a counted task of a function, for posting work without
// waiting for it (postTo) or for handing a task to a queue's other calls.

#include "core/iftask.h"

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace tolmarc::test {

class FunctionTask : public IfTask
{
    Q_IF_COUNTED
public:
    explicit FunctionTask(std::function<void()> f)
        : m_f(std::move(f))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
    }
    void run() override { m_f(); }

private:
    std::function<void()> m_f;
};

inline QIfHolder<IfTask> functionTask(std::function<void()> f)
{
    return QIfHolder<IfTask>(new FunctionTask(std::move(f)));
}

// Queues f on the queue and returns at once.
inline void postTo(IfTaskQueue *queue, std::function<void()> f)
{
    queue->post(functionTask(std::move(f)).get());
}

namespace internal {
template <class F> class RunOnTask : public IfTask
{
    Q_IF_COUNTED
public:
    using Result = std::invoke_result_t<F &>;
    explicit RunOnTask(F &f)
        : m_f(f)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
    }
    void run() override
    {
        if constexpr (std::is_void_v<Result>) {
            m_f();
            m_result.set_value();
        } else {
            m_result.set_value(m_f());
        }
    }
    std::future<Result> future() { return m_result.get_future(); }

private:
    F &m_f;
    std::promise<Result> m_result;
};
} // namespace internal

template <class F> auto runOn(IfTaskQueue *queue, F f) -> std::invoke_result_t<F &>
{
    QIfHolder<internal::RunOnTask<F>> task(new internal::RunOnTask<F>(f));
    auto result = task->future();
    queue->execute(task.get());
    // A queue that drops the task instead releases the last reference here,
    // and the wait ends with std::future_error (broken promise).
    task = nullptr;
    return result.get();
}

} // namespace tolmarc::test
