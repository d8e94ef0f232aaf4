#include "manualscheduler.h"
#include "notifyrecorder.h"

#include "core/cmdbase.h"
#include "core/msgbase.h"
#include "core/objectproxyobserver.h"
#include "media/objectproxy.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace {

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
        proxy->connectionNotify()->add(connections.get(), nullptr);
    }

    QIfHolder<IfObjectProxyService> service() { return proxy.query<IfObjectProxyService>(); }

    QIfHolder<TestCmd> run()
    {
        QIfHolder<TestCmd> cmd(new TestCmd);
        proxy->request(cmd.get());
        queue.runAll();
        return cmd;
    }

    ManualScheduler queue;
    Server server;
    QIfHolder<IfObjectProxy> proxy{new QObjectProxy(nullptr, QStringLiteral("object.dvrs..tolmarc"))};
    QIfHolder<NotifyRecorder> connections{new NotifyRecorder};
    QObjectProxyObserver first{&queue, QStringLiteral("dvrs"), 1};
    QObjectProxyObserver second{&queue, QStringLiteral("dvrs"), 2};
};

} // namespace

TEST_F(ObjectProxyTest, WithoutObserverACommandCompletesAtOnceWith10)
{
    QIfHolder<TestCmd> cmd(new TestCmd);
    QIfHolder<NotifyRecorder> completion(new NotifyRecorder);
    cmd->notify()->add(completion.get(), nullptr);
    proxy->request(cmd.get());
    EXPECT_EQ(cmd->status(), QCmdResult::NoDestination);
    EXPECT_EQ(completion->codes().size(), 1);

    QIfHolder<TestCmd> done(new TestCmd);
    done->setResult(true);
    proxy->request(done.get());
    EXPECT_EQ(done->status(), QCmdResult::Succeeded) << "the first result stays";

    proxy->request(nullptr);
    EXPECT_FALSE(proxy->isAttached());
    EXPECT_EQ(queue.pending(), 0);
}

TEST_F(ObjectProxyTest, TheOneAttachedObserverReceivesEveryCommand)
{
    ASSERT_TRUE(first.attach(service().get()));
    EXPECT_TRUE(proxy->isAttached());
    EXPECT_FALSE(second.attach(service().get()));
    EXPECT_FALSE(service()->attach(nullptr));
    EXPECT_EQ(connections->codes(), (QList<int>{0}));
    EXPECT_EQ(connections->lastParameter(), nullptr);

    QIfHolder<TestCmd> cmd = run();
    EXPECT_EQ(cmd->status(), QCmdResult::Succeeded);
    EXPECT_EQ(server.calls, (QStringList{"served by 1"}));

    ASSERT_TRUE(first.detach());
    EXPECT_FALSE(service()->detach()) << "already detached";
    EXPECT_EQ(run()->status(), QCmdResult::NoDestination);

    ASSERT_TRUE(second.attach(service().get()));
    run();
    EXPECT_EQ(server.calls, (QStringList{"served by 1", "served by 2"}));
    EXPECT_EQ(connections->codes(), (QList<int>{0, 0, 0})) << "attach, detach, attach";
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
    EXPECT_EQ(messages->codes(), (QList<int>{0}));
    EXPECT_EQ(messages->lastParameter(), static_cast<IfUnknownInterface *>(message.get()));
    EXPECT_EQ(message->refCount(), 1) << "the proxy keeps no copy";
}

TEST(ObjectProxy, BothFacesShareOneCount)
{
    auto proxy = QIfHolder<IfObjectProxy>(new QObjectProxy(nullptr, QString()));
    void *out = nullptr;
    ASSERT_TRUE(proxy->queryInterface(IfObjectProxyService::kId, &out));
    auto serving = QIfHolder<IfObjectProxyService>::adopt(static_cast<IfObjectProxyService *>(out));
    EXPECT_EQ(proxy->refCount(), 2);
    ASSERT_TRUE(serving->queryInterface(IfObjectProxy::kId, &out));
    EXPECT_EQ(out, static_cast<void *>(proxy.get()));
    static_cast<IfObjectProxy *>(out)->release();
    ASSERT_TRUE(serving->queryInterface(IfUnknownObject::kId, &out));
    EXPECT_EQ(out, static_cast<void *>(static_cast<IfUnknownObject *>(proxy.get())));
    static_cast<IfUnknownObject *>(out)->release();

    EXPECT_FALSE(proxy->queryInterface(IfProxyTestCmd::kId, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(proxy->queryInterface(IfUnknownInterface::kId, &out));

    proxy = nullptr;
    EXPECT_EQ(serving->refCount(), 1) << "the serving face keeps the whole proxy";
}
