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
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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

// Appends its number to a shared list when it runs.
class Numbered : public IfTask
{
    Q_IF_COUNTED
public:
    Numbered(int number, std::vector<int> *ran, std::mutex *lock, std::function<void()> body = {})
        : m_number(number)
        , m_ran(ran)
        , m_lock(lock)
        , m_body(std::move(body))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfTask>(this, id, out);
    }
    void run() override
    {
        {
            std::lock_guard<std::mutex> locker(*m_lock);
            m_ran->push_back(m_number);
        }
        if (m_body)
            m_body();
    }

private:
    int m_number;
    std::vector<int> *m_ran;
    std::mutex *m_lock;
    std::function<void()> m_body;
};

// Posts made while one completion drains the queue join that drain; a post
// after the queue ran empty must still get a completion of its own, from the
// network thread and from any other, however the posts interleave.
TEST(NetworkSchedulerDrain, EveryPostRunsOnceInOrderAcrossBurstsAndIdleGaps)
{
    NetworkDriver driver;
    IfTaskScheduler *scheduler = driver.scheduler();
    std::mutex lock;
    std::vector<int> ran;
    auto count = [&] {
        std::lock_guard<std::mutex> locker(lock);
        return ran.size();
    };
    auto post = [&](int n, std::function<void()> body = {}) {
        QIfHolder<IfTask> task(new Numbered(n, &ran, &lock, std::move(body)));
        scheduler->post(task.get());
    };

    // Idle, then a post from outside; idle again, then the next one.
    post(1);
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return count() == 1; }));
    post(2);
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return count() == 2; }));
    // A task that posts from the network thread while its drain runs, and a
    // post from outside after that drain ended.
    post(3, [&] {
        post(4);
        post(5, [&] { post(6); });
    });
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return count() == 6; }));
    post(7);
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return count() == 7; }));
    {
        std::lock_guard<std::mutex> locker(lock);
        EXPECT_EQ(ran, (std::vector<int> {1, 2, 3, 4, 5, 6, 7}));
    }

    // Several threads at once: nothing is lost, and each thread's posts run
    // in the order it made them.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    {
        std::lock_guard<std::mutex> locker(lock);
        ran.clear();
    }
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                post(t * kPerThread + i);
        });
    for (std::thread &poster : posters)
        poster.join();
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return count() == size_t(kThreads * kPerThread); }));
    std::lock_guard<std::mutex> locker(lock);
    std::vector<int> last(kThreads, -1);
    for (int n : ran) {
        EXPECT_GT(n, last[size_t(n / kPerThread)]);
        last[size_t(n / kPerThread)] = n;
    }
}

} // namespace

namespace tolmarc::test {
INSTANTIATE_TYPED_TEST_SUITE_P(NetworkScheduler, SchedulerContract, NetworkDriver);
} // namespace tolmarc::test
