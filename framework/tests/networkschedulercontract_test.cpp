// The task scheduler contract over the network scheduler, on an I/O service
// with a thread of its own, as the network manager runs it.

#include "framework/networkscheduler.h"
#include "tests/support/schedulercontract.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <thread>

namespace {

using tolmarc::test::SchedulerDriver;
namespace contract = tolmarc::test::contract;

class NetworkDriver : public SchedulerDriver
{
public:
    NetworkDriver()
        : m_guard(boost::asio::make_work_guard(m_io))
    {
        m_clock.start();
        m_scheduler = new (m_storage) QNetworkScheduler(m_io);
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~NetworkDriver() override
    {
        resume();
        if (m_scheduler)
            m_scheduler->stop();
        m_guard.reset();
        m_io.stop();
        m_thread.join();
        if (m_scheduler)
            m_scheduler->~QNetworkScheduler();
    }
    IfTaskScheduler *scheduler() override { return m_scheduler; }
    bool runUntil(const std::function<bool()> &done, int limitMs) override
    {
        return tolmarc::test::waitFor(done, limitMs);
    }
    qint64 elapsedMs() override { return m_clock.elapsed(); }
    // The I/O thread waits in a handler of its own, not in one of the
    // scheduler's, as when it serves a socket.
    void hold() override
    {
        m_gate = std::make_shared<contract::Gate>();
        boost::asio::post(m_io, [gate = m_gate] { gate->pass(); });
        m_gate->waitEntered();
    }
    void resume() override
    {
        if (m_gate)
            m_gate->open();
        m_gate.reset();
    }
    // Deleted while the I/O service runs on: what the scheduler left on the
    // service runs after it is gone. Its memory is overwritten first, so a
    // late use of the dead scheduler fails here with or without a sanitizer.
    void destroy() override
    {
        m_scheduler->~QNetworkScheduler();
        m_scheduler = nullptr;
        std::memset(m_storage, 0xa5, sizeof m_storage);
        resume();
        std::promise<void> drained;
        boost::asio::post(m_io, [&drained] { drained.set_value(); });
        drained.get_future().wait();
    }

private:
    QElapsedTimer m_clock;
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    alignas(QNetworkScheduler) unsigned char m_storage[sizeof(QNetworkScheduler)];
    QNetworkScheduler *m_scheduler = nullptr;
    std::shared_ptr<contract::Gate> m_gate;
    std::thread m_thread;
};

} // namespace

namespace tolmarc::test {
INSTANTIATE_TYPED_TEST_SUITE_P(NetworkScheduler, SchedulerContract, NetworkDriver);
} // namespace tolmarc::test
