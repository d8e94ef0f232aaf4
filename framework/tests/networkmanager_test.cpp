/*
 * Drives the network manager and its scheduler from the test thread while the real work happens on
 * a network thread. Tasks and plug-ins write what happened into one mutex-guarded journal, and the
 * tests compare its order with the expected one. Because scheduled tasks run on another thread,
 * the tests poll with waitFor() before they compare. Other checks read reference counts, the out
 * parameters of the factories and the log lines the manager wrote. A test starts the manager
 * before it schedules anything and calls stop() on it at the end.
 */
#include "framework/ifmsgsocket.h"
#include "framework/ifnetworkserver.h"
#include "framework/networkmanager.h"
#include "framework/networkscheduler.h"

#include "core/corelog.h"
#include "core/coretask.h"
#include "core/functiontask.h"

#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include <mutex>

using tolmarc::test::waitFor;

namespace {

// Records the order in which things run, from any thread.
class Journal
{
public:
    void add(const QString &entry)
    {
        // The test thread polls entries() while the network thread appends here, so both go
        // through the mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries << entry;
    }
    QStringList entries() const
    {
        // The list is copied under the lock, so the caller holds a snapshot that a later add()
        // does not change.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// Writes its name to the journal when it runs. The journal and the optional scheduler are plain
// pointers that the task does not own, so both must outlive its run.
class RecordingTask : public IfTask
{
    Q_IF_COUNTED
public:
    RecordingTask(Journal *journal, QString name, QNetworkScheduler *scheduler = nullptr)
        : m_journal(journal)
        , m_name(std::move(name))
        , m_scheduler(scheduler)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
    }
    void run() override
    {
        // The suffix appears only if a scheduler was given: "now" with one becomes "now@net" on
        // the network thread, while "slow" without one stays "slow" even there.
        const bool onThread = m_scheduler && m_scheduler->isNetworkThread();
        m_journal->add(m_name + (onThread ? "@net" : ""));
    }

private:
    Journal *m_journal;
    QString m_name;
    QNetworkScheduler *m_scheduler;
};

// Writes one journal entry for each lifecycle call, such as "init PluginA", so a single list shows
// the order across several plug-ins. The pointers handed to init() are kept public for the test to
// inspect.
class RecordingPlugin : public IfNetworkPlugin
{
public:
    RecordingPlugin(Journal *journal, const char *name)
        : m_journal(journal)
        , m_name(name)
    { }
    const char *name() override { return m_name; }
    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *servers) override
    {
        m_journal->add(QStringLiteral("init ") + m_name);
        m_scheduler = scheduler;
        m_sockets = sockets;
        m_servers = servers;
    }
    void connect() override { m_journal->add(QStringLiteral("connect ") + m_name); }
    void disconnect() override { m_journal->add(QStringLiteral("disconnect ") + m_name); }
    void exit() override { m_journal->add(QStringLiteral("exit ") + m_name); }

    IfTaskScheduler *m_scheduler = nullptr;
    IfNetworkSocketFactory *m_sockets = nullptr;
    IfNetworkServerFactory *m_servers = nullptr;

private:
    Journal *m_journal;
    const char *m_name;
};

// Builds a manager that logs into a temporary directory. Tasks and plug-ins that point at the
// journal must not run once the fixture is being destroyed, since the journal, declared last, goes
// first.
struct ManagerFixture
{
    ManagerFixture()
        : log(false, dir.path())
        , manager(&log, nullptr)
    { }
    // The cast is unchecked and relies on the manager's scheduler being a QNetworkScheduler. The
    // tests need that type for calls such as waitingCount() and ioContext().
    QNetworkScheduler *scheduler() { return static_cast<QNetworkScheduler *>(manager.scheduler()); }
    QStringList logLines()
    {
        QStringList lines;
        log.lastEntries(&lines, 0);
        return lines;
    }

    // The order of these members matters: the log uses the directory's path and the manager uses
    // the log, so they are built in this order and destroyed in reverse.
    QTemporaryDir dir;
    QCoreLog log;
    QNetworkManager manager;
    Journal journal;
};

TEST(NetworkScheduler, RunsTasksOnTheNetworkThreadInDueOrder)
{
    ManagerFixture f;
    f.manager.start();
    QIfHolder<IfTask> now(new RecordingTask(&f.journal, "now", f.scheduler()));
    f.scheduler()->post(now.get());
    ASSERT_TRUE(waitFor([&] { return f.journal.entries().size() == 1; }));
    EXPECT_EQ(f.journal.entries().first(), "now@net") << "a task posted right after start runs";

    // Posted later with the shorter delay: the timer is re-armed for it.
    QIfHolder<IfTask> slow(new RecordingTask(&f.journal, "slow"));
    QIfHolder<IfTask> fast(new RecordingTask(&f.journal, "fast"));
    // The task due after 150 ms is posted first and the one due after 30 ms second. The expected
    // order follows the due times, so "fast" comes before "slow"; the count of 3 includes
    // "now@net" from above.
    f.scheduler()->postDelayed(150, slow.get());
    f.scheduler()->postDelayed(30, fast.get());
    ASSERT_TRUE(waitFor([&] { return f.journal.entries().size() == 3; }));
    EXPECT_EQ(f.journal.entries(), (QStringList {"now@net", "fast", "slow"}));
    f.manager.stop();
}

TEST(NetworkScheduler, ExecuteRunsAtOnceOnlyOnTheNetworkThread)
{
    ManagerFixture f;
    f.manager.start();
    QNetworkScheduler *scheduler = f.scheduler();
    // From a foreign thread execute only queues.
    class Outer : public IfTask
    {
        Q_IF_COUNTED
    public:
        Outer(Journal *j, QNetworkScheduler *s)
            : m_j(j)
            , m_s(s)
        { }
        bool queryInterface(const QIfId &id, void **out) override
        {
            return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
        }
        void run() override
        {
            QIfHolder<IfTask> inner(new RecordingTask(m_j, "inner"));
            // This runs on the network thread, so execute() runs the inner task before it returns
            // and "inner" is written first. If it were only queued, "after inner" would come
            // first.
            m_s->execute(inner.get());
            m_j->add("after inner");
        }
        Journal *m_j;
        QNetworkScheduler *m_s;
    };
    QIfHolder<IfTask> outer(new Outer(&f.journal, scheduler));
    scheduler->execute(outer.get());
    ASSERT_TRUE(waitFor([&] { return f.journal.entries().size() == 2; }));
    EXPECT_EQ(f.journal.entries(), (QStringList {"inner", "after inner"}));
    f.manager.stop();
}

TEST(NetworkScheduler, StopDropsDelayedTasksUnrun)
{
    ManagerFixture f;
    f.manager.start();
    QIfHolder<IfTask> late(new RecordingTask(&f.journal, "late"));
    // A delay of one minute is far longer than the test takes, so the task can only leave the
    // queue through stop().
    f.scheduler()->postDelayed(60000, late.get());
    EXPECT_EQ(f.scheduler()->waitingCount(), 1);
    f.manager.stop();
    EXPECT_EQ(f.scheduler()->waitingCount(), 0);
    // The remaining reference is the one held by "late" in this test; the scheduler must have
    // given up its own.
    EXPECT_EQ(late->refCount(), 1) << "the dropped task was released";
    EXPECT_TRUE(f.journal.entries().isEmpty());
}

// Covers both ways in and both ways out: PluginA is added before start and removed by hand,
// PluginB is added while connected and left for stop() to exit. Disconnecting goes in reverse
// order of connecting, B before A.
TEST(NetworkManager, PluginLifecycle)
{
    ManagerFixture f;
    RecordingPlugin a(&f.journal, "PluginA");
    RecordingPlugin b(&f.journal, "PluginB");
    f.manager.addPlugin(&a);
    f.manager.start();
    EXPECT_NE(a.m_scheduler, nullptr);
    EXPECT_NE(a.m_sockets, nullptr);
    EXPECT_NE(a.m_servers, nullptr);
    EXPECT_TRUE(f.manager.connectPlugins());
    // Added while running and connected: initialised and connected before
    // addPlugin returns.
    f.manager.addPlugin(&b);
    EXPECT_EQ(f.journal.entries(),
        (QStringList {"init PluginA", "connect PluginA", "init PluginB", "connect PluginB"}));
    EXPECT_TRUE(f.manager.disconnectPlugins());
    f.manager.removePlugin(&a);
    f.manager.stop();
    EXPECT_EQ(f.journal.entries(),
        (QStringList {"init PluginA", "connect PluginA", "init PluginB", "connect PluginB",
            "disconnect PluginB", "disconnect PluginA", "exit PluginA", "exit PluginB"}));

    const QString log = f.logLines().join('\n');
    // The texts are matched letter for letter, so their spelling has to stay the same as in the
    // manager's log calls.
    for (const char *text : {"Network plugin was initialized", "Connecting network plugins...",
             "Network plugins connected sucessfully.", "Disconnecting network plugins ...",
             "Network plugins disconnected sucessfully.", "Network plugin exited"})
        EXPECT_TRUE(log.contains(QLatin1String(text))) << text;
    EXPECT_TRUE(log.contains(QLatin1String("PluginB"))) << "the plug-in's name is the source";
}

TEST(NetworkManager, FactoriesRefuseTls)
{
    ManagerFixture f;
    f.manager.start();
    // The made-up address is only compared, never dereferenced. It shows that a refused call
    // writes nothing at all, not even a null pointer.
    IfMsgSocket *socket = reinterpret_cast<IfMsgSocket *>(0x1);
    EXPECT_FALSE(f.manager.socketFactory()->createMsgSocket(1, nullptr, &socket, true));
    EXPECT_EQ(socket, reinterpret_cast<IfMsgSocket *>(0x1)) << "the out parameter is untouched";
    IfNetworkServer *server = nullptr;
    EXPECT_FALSE(f.manager.serverFactory()->createMsgServer(1, nullptr, nullptr, &server, true));
    EXPECT_EQ(server, nullptr);
    QIfHolder<IfMsgSocket> made;
    ASSERT_TRUE(f.manager.socketFactory()->createMsgSocket(4, nullptr, made.slot(), false));
    EXPECT_EQ(made->refCount(), 1) << "the caller holds the only reference";
    EXPECT_EQ(made->id(), 4);
    // Drops the socket while the manager is still running, so it is gone before stop().
    made = nullptr;
    f.manager.stop();
}

// Runs a function on the network thread and waits for it.
struct OnNetworkThread
{
    // QCoreFunction::call() is given an object and a member function, so this struct lends a
    // lambda that shape.
    std::function<void()> body;
    bool run()
    {
        body();
        return true;
    }
};

TEST(NetworkManager, StopClosesWhatOwnersLeftOpenAndEndsWithinItsBound)
{
    ManagerFixture f;
    constexpr int kBoundMs = 400;
    f.manager.setStopTimeoutMs(kBoundMs);
    f.manager.start();
    nettest::Peer peer({"server"}, "cmdpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();

    // A connected client, a listener and a timer of a component that never
    // closes them: each keeps the I/O service busy.
    nettest::RecordingObserver observer;
    QIfHolder<IfMsgSocket> client;
    QIfHolder<IfNetworkServer> listener;
    // The timer refers to the scheduler's I/O context and must be destroyed before it. Being
    // declared after the fixture ensures that.
    boost::asio::steady_timer stray(f.scheduler()->ioContext());
    OnNetworkThread open {[&] {
        // A failed ASSERT_TRUE leaves only this lambda, not the test, and compiles here because
        // the lambda returns void.
        ASSERT_TRUE(f.manager.socketFactory()->createMsgSocket(7, &observer, client.slot(), false));
        client->connectTo("127.0.0.1", peer.port());
        ASSERT_TRUE(f.manager.serverFactory()->createMsgServer(
            9, nullptr, nullptr, listener.slot(), false));
        listener->listenOn("127.0.0.1", 0);
        // An hour cannot pass during the test, so the wait stays pending and counts as outstanding
        // work, which keeps the I/O context's run() from returning by itself.
        stray.expires_after(std::chrono::hours(1));
        stray.async_wait([](const boost::system::error_code &) {});
    }};
    QCoreFunction(f.scheduler()).call(&open, &OnNetworkThread::run);
    // The connection has to be up before stop(), or the peer would have no connection whose end it
    // could report.
    ASSERT_TRUE(waitFor([&] { return observer.hasState(IfMsgSocket::Connected); }));

    QElapsedTimer clock;
    clock.start();
    // The outer limit of 10 seconds catches a stop that hangs. The check below is tighter: 400 +
    // 3000 = 3400 ms, the configured bound plus slack for a slow machine.
    EXPECT_TRUE(nettest::returnsWithin(10000, [&] { f.manager.stop(); }));
    EXPECT_LT(clock.elapsed(), kBoundMs + 3000);
    EXPECT_TRUE(peer.waitForLine("eof")) << "the client's connection was closed";
    EXPECT_TRUE(observer.hasState(IfMsgSocket::Failed)) << "its owner heard of the end";

    const QString log = f.logLines().join('\n');
    // The numbers 7 and 9 are the ids given at creation. The timer has no id and was not made by a
    // factory, so its work can only be given up, which the "abandoned" line reports.
    EXPECT_TRUE(log.contains(QStringLiteral("Network stop: closed socket 7"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Network stop: closed server 9"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Network stop: abandoned"))) << log.toStdString();
}

} // namespace
