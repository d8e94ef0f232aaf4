// The task scheduler contract over the thread scheduler, the event-loop
// scheduler and the virtual test scheduler.

#include "core/taskscheduler.h"
#include "core/taskscheduler2.h"
#include "tests/support/schedulercontract.h"
#include "tests/support/virtualscheduler.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

namespace {

using tolmarc::test::SchedulerDriver;
namespace contract = tolmarc::test::contract;

class ThreadDriver : public SchedulerDriver
{
public:
    ThreadDriver()
        : m_scheduler(std::make_unique<QCoreTaskScheduler>())
    {
        m_clock.start();
        m_scheduler->start();
    }
    ~ThreadDriver() override
    {
        if (m_scheduler)
            m_scheduler->requestStop();
        resume();
    }
    IfTaskScheduler *scheduler() override { return m_scheduler.get(); }
    bool runUntil(const std::function<bool()> &done, int limitMs) override
    {
        return tolmarc::test::waitFor(done, limitMs);
    }
    qint64 elapsedMs() override { return m_clock.elapsed(); }
    void hold() override
    {
        m_gate = std::make_shared<contract::Gate>();
        m_scheduler->post(contract::call([gate = m_gate] { gate->pass(); }).get());
        m_gate->waitEntered();
    }
    void resume() override
    {
        if (m_gate)
            m_gate->open();
        m_gate.reset();
    }
    // As the application object does: ask the thread to stop, let it end,
    // delete the scheduler.
    void destroy() override
    {
        m_scheduler->requestStop();
        resume();
        m_scheduler.reset();
    }

private:
    QElapsedTimer m_clock;
    std::shared_ptr<contract::Gate> m_gate;
    std::unique_ptr<QCoreTaskScheduler> m_scheduler;
};

// Runs on the test thread's event loop, which runs only inside runUntil, so
// holding it needs nothing.
class EventLoopDriver : public SchedulerDriver
{
public:
    EventLoopDriver()
        : m_scheduler(std::make_unique<QCoreTaskScheduler2>())
    {
        m_clock.start();
    }
    IfTaskScheduler *scheduler() override { return m_scheduler.get(); }
    bool runUntil(const std::function<bool()> &done, int limitMs) override
    {
        return tolmarc::test::waitFor(done, limitMs);
    }
    qint64 elapsedMs() override { return m_clock.elapsed(); }
    void hold() override { }
    void resume() override { }
    void destroy() override
    {
        m_scheduler.reset();
        // Events it posted die with it: nothing is left to run.
        QCoreApplication::sendPostedEvents();
    }

private:
    QElapsedTimer m_clock;
    std::unique_ptr<QCoreTaskScheduler2> m_scheduler;
};

// Virtual time passes one millisecond at a time, and only in runUntil.
class VirtualDriver : public SchedulerDriver
{
public:
    VirtualDriver()
        : m_scheduler(std::make_unique<VirtualScheduler>())
    { }
    IfTaskScheduler *scheduler() override { return m_scheduler.get(); }
    bool runUntil(const std::function<bool()> &done, int limitMs) override
    {
        m_scheduler->advance(0);
        for (int ms = 0; !done() && ms < limitMs; ++ms)
            m_scheduler->advance(1);
        return done();
    }
    qint64 elapsedMs() override { return m_scheduler->now(); }
    void hold() override { }
    void resume() override { }
    void destroy() override { m_scheduler.reset(); }

private:
    std::unique_ptr<VirtualScheduler> m_scheduler;
};

} // namespace

namespace tolmarc::test {
INSTANTIATE_TYPED_TEST_SUITE_P(ThreadScheduler, SchedulerContract, ThreadDriver);
INSTANTIATE_TYPED_TEST_SUITE_P(EventLoopScheduler, SchedulerContract, EventLoopDriver);
INSTANTIATE_TYPED_TEST_SUITE_P(VirtualScheduler, SchedulerContract, VirtualDriver);
} // namespace tolmarc::test
