/*
 * Exercises the way of a command from a proxy to its attached observer, and of a message back to
 * the subscribers. The fixture's tests use a queue that delivers only when run, so they can look
 * at a command before and after its handler. The reentrancy tests bring in real threads: in one
 * the handler calls back into its own proxy, in the other observers are destroyed while requests
 * keep coming in.
 */
#include "tests/support/notifyrecorder.h"
#include "tests/support/runon.h"
#include "tests/support/virtualscheduler.h"

#include "core/cmdbase.h"
#include "core/msgbase.h"
#include "core/objectproxyobserver.h"
#include "core/taskscheduler.h"
#include "media/objectproxy.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// A separate interface id lets a handler be registered for just this command. It also serves as an
// id that the proxy must refuse.
struct IfProxyTestCmd : IfCmdBase
{
    Q_IF_ID("{7A0E51C2-3B14-4E0B-9C55-0D1E2F3A4B01}")
};
struct IfProxyTestMsg : IfMsgBase
{
    Q_IF_ID("{7A0E51C2-3B14-4E0B-9C55-0D1E2F3A4B02}")
};

class TestCmd : public QCmdBase<IfProxyTestCmd>
{
public:
    QString typeName() override { return QStringLiteral("TestCmd"); }
};

class TestMsg : public QMsgBase<IfProxyTestMsg>
{
public:
    QString typeName() override { return QStringLiteral("TestMsg"); }
};

class Server
{
public:
    // The tag is the number its observer was constructed with, so the recorded text shows which of
    // two observers delivered the command.
    void onCmd(int tag, IfProxyTestCmd *cmd)
    {
        calls.append(QStringLiteral("served by %1").arg(tag));
        cmd->setResult(true);
    }
    QStringList calls;
};

// Given a fresh proxy, a queue that runs when told, and two observers that
// could serve it.
class ObjectProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        first.addHandler(&server, &Server::onCmd);
        second.addHandler(&server, &Server::onCmd);
        // The recorder subscribes before a test can attach anything, so it sees connection changes
        // from the first one on.
        proxy->connectionNotify()->add(connections.get(), nullptr);
    }

    QIfHolder<IfObjectProxyService> service() { return proxy.query<IfObjectProxyService>(); }

    // With an observer attached, request() only queues the delivery and runAll() carries it out,
    // so the status is final on return. With none, request() has already set the status and the
    // queue has nothing to run.
    QIfHolder<TestCmd> run()
    {
        QIfHolder<TestCmd> cmd(new TestCmd);
        proxy->request(cmd.get());
        queue.runAll();
        return cmd;
    }

    // The queue, server and proxy are declared ahead of the observers that use them. Members are
    // destroyed in reverse order, so the observers go first.
    VirtualScheduler queue;
    Server server;
    QIfHolder<IfObjectProxy> proxy {
        new QObjectProxy(nullptr, QStringLiteral("object.dvrs..tolmarc"))};
    QIfHolder<NotifyRecorder> connections {new NotifyRecorder};
    QObjectProxyObserver first {&queue, QStringLiteral("dvrs"), 1};
    QObjectProxyObserver second {&queue, QStringLiteral("dvrs"), 2};
};

} // namespace

TEST_F(ObjectProxyTest, WithoutObserverACommandCompletesAtOnceWith10)
{
    QIfHolder<TestCmd> cmd(new TestCmd);
    QIfHolder<NotifyRecorder> completion(new NotifyRecorder);
    // The subscription comes before the request, because the command completes inside request()
    // and a later subscriber would miss it.
    cmd->notify()->add(completion.get(), nullptr);
    proxy->request(cmd.get());
    EXPECT_EQ(cmd->status(), QCmdResult::NoDestination);
    EXPECT_EQ(completion->codes().size(), 1);

    QIfHolder<TestCmd> done(new TestCmd);
    done->setResult(true);
    proxy->request(done.get());
    EXPECT_EQ(done->status(), QCmdResult::Succeeded) << "the first result stays";

    // A null command is accepted and ignored. With no observer, none of the three requests leaves
    // a delivery in the queue.
    proxy->request(nullptr);
    EXPECT_FALSE(proxy->isAttached());
    EXPECT_EQ(queue.pending(), 0);
}

TEST_F(ObjectProxyTest, TheOneAttachedObserverReceivesEveryCommand)
{
    ASSERT_TRUE(first.attach(service().get()));
    EXPECT_TRUE(proxy->isAttached());
    // A second observer is refused while the first is attached, and so is a null one. Neither
    // refusal is announced, which is why the record still holds a single 0.
    EXPECT_FALSE(second.attach(service().get()));
    EXPECT_FALSE(service()->attach(nullptr));
    EXPECT_EQ(connections->codes(), (QList<int> {0}));
    // An empty record would also give null here; the check of the codes above rules that out.
    EXPECT_EQ(connections->lastParameter(), nullptr);

    QIfHolder<TestCmd> cmd = run();
    EXPECT_EQ(cmd->status(), QCmdResult::Succeeded);
    EXPECT_EQ(server.calls, (QStringList {"served by 1"}));

    ASSERT_TRUE(first.detach());
    EXPECT_FALSE(service()->detach()) << "already detached";
    // The server's record is not touched by this command, as the next comparison shows: "served by
    // 2" follows directly on "served by 1".
    EXPECT_EQ(run()->status(), QCmdResult::NoDestination);

    ASSERT_TRUE(second.attach(service().get()));
    run();
    EXPECT_EQ(server.calls, (QStringList {"served by 1", "served by 2"}));
    EXPECT_EQ(connections->codes(), (QList<int> {0, 0, 0})) << "attach, detach, attach";
    second.detach();
}

TEST_F(ObjectProxyTest, PublishedMessagesReachTheSubscribers)
{
    QIfHolder<IfObjectProxyService> serving = service();
    EXPECT_FALSE(serving->notifyObservers(nullptr));
    QIfHolder<TestMsg> unheard(new TestMsg);
    EXPECT_TRUE(serving->notifyObservers(unheard.get())) << "nobody listens: dropped";

    QIfHolder<NotifyRecorder> messages(new NotifyRecorder);
    proxy->messageNotify()->add(messages.get(), nullptr);
    QIfHolder<TestMsg> message(new TestMsg);
    EXPECT_TRUE(serving->notifyObservers(message.get()));
    EXPECT_EQ(messages->codes(), (QList<int> {0}));
    // The recorder stores a bare pointer to the IfUnknownInterface base, so the message is cast to
    // that base before the addresses are compared.
    EXPECT_EQ(messages->lastParameter(), static_cast<IfUnknownInterface *>(message.get()));
    EXPECT_EQ(message->refCount(), 1) << "the proxy keeps no copy";
}

TEST(ObjectProxy, BothFacesShareOneCount)
{
    auto proxy = QIfHolder<IfObjectProxy>(new QObjectProxy(nullptr, QString()));
    void *out = nullptr;
    ASSERT_TRUE(proxy->queryInterface(IfObjectProxyService::kId, &out));
    // The query counted a reference and adopt() takes it over, so the count of 2 read through the
    // other face proves that the counter is shared.
    auto serving = QIfHolder<IfObjectProxyService>::adopt(static_cast<IfObjectProxyService *>(out));
    EXPECT_EQ(proxy->refCount(), 2);
    ASSERT_TRUE(serving->queryInterface(IfObjectProxy::kId, &out));
    EXPECT_EQ(out, static_cast<void *>(proxy.get()));
    static_cast<IfObjectProxy *>(out)->release();
    ASSERT_TRUE(serving->queryInterface(IfUnknownObject::kId, &out));
    // IfUnknownObject must have one address whichever face it is asked from, so that comparing
    // pointers can tell whether two faces belong to one object.
    EXPECT_EQ(out, static_cast<void *>(static_cast<IfUnknownObject *>(proxy.get())));
    static_cast<IfUnknownObject *>(out)->release();

    EXPECT_FALSE(proxy->queryInterface(IfProxyTestCmd::kId, &out));
    // A refused query also clears out, which still held the address from the query before.
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(proxy->queryInterface(IfUnknownInterface::kId, &out));

    proxy = nullptr;
    EXPECT_EQ(serving->refCount(), 1) << "the serving face keeps the whole proxy";
}

namespace {

// Serves the proxy on a scheduler thread of its own. Its handler, run on that
// thread, executes a second command on its own object, publishes a message
// through the proxy and detaches.
class ReentrantServer
{
public:
    // The handler is registered before the scheduler starts, so its thread cannot find the
    // observer without one.
    ReentrantServer()
        : observer(&scheduler, QStringLiteral("dvrs"), 3)
    {
        observer.addHandler(this, &ReentrantServer::onCmd);
        scheduler.start();
    }
    // The stop runs in the destructor's body, while the observer, proxy and records used by the
    // thread still exist.
    ~ReentrantServer() { scheduler.stop(); }

    void onCmd(int, IfProxyTestCmd *cmd)
    {
        calls.append(QStringLiteral("cmd %1").arg(calls.size()));
        // Only the first call goes in here. The outer command records "cmd 0" and sends the inner
        // one, whose nested call records "cmd 1", finds a size of 2 and goes straight to its
        // result, which ends the recursion.
        if (calls.size() == 1) {
            QIfHolder<TestCmd> inner(new TestCmd);
            proxy->request(inner.get());
            // On the observer's own thread the command is delivered at once.
            innerStatus = inner->status();
            QIfHolder<TestMsg> message(new TestMsg);
            published = observer.publish(message.get());
            detached = observer.detach();
        }
        // For the outer command the result is set after the detach, so a command in progress must
        // still be able to complete.
        cmd->setResult(true);
    }

    QCoreTaskScheduler scheduler;
    QObjectProxyObserver observer;
    QIfHolder<IfObjectProxy> proxy {
        new QObjectProxy(nullptr, QStringLiteral("object.dvrs..tolmarc"))};
    QStringList calls;
    int innerStatus = -1;
    bool published = false;
    bool detached = false;
};

// Runs proxy->request(cmd) on the server's scheduler thread. A call that does
// not come back within the deadline is a deadlock: the blocked thread can
// never be joined, so the test fails and the process ends here.
void requestOnServerThread(ReentrantServer &server, TestCmd *cmd)
{
    const auto done = std::make_shared<std::atomic<bool>>(false);
    // The task uses server and cmd without owning them. That holds because this function does not
    // return before the request has; the flag is shared with the task.
    tolmarc::test::postTo(&server.scheduler, [&server, cmd, done] {
        server.proxy->request(cmd);
        *done = true;
    });
    if (!tolmarc::test::waitFor([&] { return done->load(); }, 10000)) {
        ADD_FAILURE() << "the request did not return within 10 s: deadlock";
        // _Exit flushes no streams and runs no destructors, so the failure text has to be written
        // out first.
        std::fflush(stdout);
        std::_Exit(1);
    }
}

} // namespace

TEST(ObjectProxyReentrancy, AHandlerMayRunCommandsOnItsOwnObjectPublishAndDetach)
{
    ReentrantServer server;
    QIfHolder<NotifyRecorder> messages(new NotifyRecorder);
    server.proxy->messageNotify()->add(messages.get(), nullptr);
    ASSERT_TRUE(server.observer.attach(server.proxy.query<IfObjectProxyService>().get()));

    QIfHolder<TestCmd> outer(new TestCmd);
    requestOnServerThread(server, outer.get());

    // The handler ran at once on its thread, and so did the nested command.
    EXPECT_EQ(outer->status(), QCmdResult::Succeeded);
    EXPECT_EQ(server.innerStatus, QCmdResult::Succeeded);
    EXPECT_EQ(server.calls, (QStringList {"cmd 0", "cmd 1"}));
    EXPECT_TRUE(server.published);
    // Of the two handler calls only the outer one publishes, hence a single message.
    EXPECT_EQ(messages->codes(), (QList<int> {0}));
    EXPECT_TRUE(server.detached);
    EXPECT_FALSE(server.proxy->isAttached());

    QIfHolder<TestCmd> after(new TestCmd);
    requestOnServerThread(server, after.get());
    EXPECT_EQ(after->status(), QCmdResult::NoDestination);
    // The subscription is dropped while both the recorder and the proxy still exist.
    server.proxy->messageNotify()->clear();
}

// Commands keep arriving from another thread while observers are built,
// attached and destroyed: the observer lets go of the proxy before it drops
// its delivery task, so no intake touches a task being released.
TEST(ObjectProxyReentrancy, DestroyingAnObserverDuringIntakeIsSafe)
{
    VirtualScheduler queue;
    Server server;
    QIfHolder<IfObjectProxy> proxy(new QObjectProxy(nullptr, QString()));
    QIfHolder<IfObjectProxyService> serving = proxy.query<IfObjectProxyService>();
    std::atomic<bool> stop {false};
    std::atomic<int> sent {0};
    std::thread sender([&] {
        while (!stop.load()) {
            QIfHolder<TestCmd> cmd(new TestCmd);
            proxy->request(cmd.get());
            ++sent;
        }
    });
    for (int i = 0; i < 300; ++i) {
        auto *observer = new QObjectProxyObserver(&queue, QStringLiteral("dvrs"), i);
        observer->addHandler(&server, &Server::onCmd);
        observer->attach(serving.get());
        const int before = sent.load();
        // Waits for two requests, as the first to be counted may have begun before the attach. If
        // before is 7, the one that makes it 9 began after 8 was counted, so it surely met the
        // attached observer.
        while (sent.load() < before + 2)
            std::this_thread::yield();
        // The queue has not run since the attach, so deliveries are still pending when their
        // observer goes.
        delete observer;
        queue.runAll(); // the cancelled deliveries do nothing
    }
    stop = true;
    // The sender uses the proxy and the counters by reference, and destroying a thread that is
    // still joinable would end the process.
    sender.join();
    EXPECT_TRUE(server.calls.isEmpty());
    EXPECT_FALSE(proxy->isAttached());
}
