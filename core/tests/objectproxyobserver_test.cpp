/*
 * Drives an observer that stands between a proxy and the handlers of an owning object. The proxy
 * hands over a command under its lock, the observer posts a delivery to the task queue, and the
 * handler runs only when the test runs that queue. On the way the observer picks a handler by
 * interface id or fallback and applies the handler's access rule to the user in the command's
 * context. Results are read from the command's status, the owner's list of calls and reference
 * counts. The remaining tests cover attaching, publishing, and the cancelling of waiting commands
 * on detach and destruction.
 */
#include "core/cmdbase.h"
#include "core/coreobjectmanager.h"
#include "core/ifuserex.h"
#include "core/msgbase.h"
#include "core/objectproxyobserver.h"

#include "tests/support/deviceuser.h"
#include "tests/support/faketaskqueue.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace {

// The test interfaces differ only in their ids, which is what the observer's handler lookup goes
// by.
struct IfCmdA : IfCmdBase
{
    Q_IF_ID("{6F1D0A10-0000-4000-8000-00000000000A}")
};
struct IfCmdB : IfCmdBase
{
    Q_IF_ID("{6F1D0A10-0000-4000-8000-00000000000B}")
};
struct IfMsgC : IfMsgBase
{
    Q_IF_ID("{6F1D0A10-0000-4000-8000-00000000000C}")
};

template <class If> class Cmd : public QCmdBase<If>
{
public:
    QString typeName() override { return QStringLiteral("Cmd"); }
};

// Reports IfCmdB as its type but answers only IfCmdA.
class LyingCmd : public QCmdBase<IfCmdA>
{
public:
    QString typeName() override { return QStringLiteral("LyingCmd"); }
    QIfId interfaceId() override { return IfCmdB::kId; }
};

// A message that is not a command, used to show that the command fallback is passed over and that
// publishing reaches the proxy.
class Msg : public QMsgBase<IfMsgC>
{
public:
    QString typeName() override { return QStringLiteral("Msg"); }
};

// The serving side of a proxy as the object proxies implement it: commands
// are handed to the observer under the proxy's lock, or finish with 10.
class FakeProxy : public IfObjectProxyService
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfObjectProxyService>(this, id, out);
    }
    // One observer at a time: null and a second observer are refused, and the first stays in
    // place. The pointer is kept without a reference, so an observer has to detach before it is
    // destroyed.
    bool attach(IfObjectProxyObserver *observer) override
    {
        QMutexLocker locker(&m_lock);
        if (!observer || m_observer)
            return false;
        m_observer = observer;
        return true;
    }
    bool detach() override
    {
        // Called before the lock is taken, because the mutex is not recursive and a hook that
        // called back into the proxy would otherwise block itself.
        if (onDetach)
            onDetach();
        QMutexLocker locker(&m_lock);
        bool had = m_observer != nullptr;
        m_observer = nullptr;
        return had;
    }
    // Keeps the bare pointer without taking a reference, so an entry is fit for comparing only
    // while the sender still holds the message.
    bool notifyObservers(IfMsgBase *message) override
    {
        if (!message)
            return false;
        published.push_back(message);
        return true;
    }
    void request(IfMsgBase *command)
    {
        // The lock stays held through takeCommand, so a detach on another thread cannot clear the
        // observer pointer between the test and the call.
        QMutexLocker locker(&m_lock);
        if (m_observer) {
            m_observer->takeCommand(command);
            return;
        }
        // Finishing happens outside the lock, so that anything it sets off may use the proxy
        // again. With no observer the command ends with status 10 at once and nothing is queued.
        locker.unlock();
        command->finish(QCmdResult::NoDestination);
    }
    IfObjectProxyObserver *observer()
    {
        QMutexLocker locker(&m_lock);
        return m_observer;
    }

    std::vector<IfMsgBase *> published;
    // Runs as detach begins, before the proxy lets go of its observer.
    std::function<void()> onDetach;

private:
    QMutex m_lock;
    IfObjectProxyObserver *m_observer = nullptr;
};

// Handlers that leave a trace in calls. The first argument is the tag given to the observer's
// constructor, 7 in the fixture, so "A 7" shows both the handler and the tag. The typed handlers
// set a result, which the tests see as status 1, the command fallback finishes with 5, and the
// message fallback leaves the status alone.
class ObserverOwner
{
public:
    void onA(int tag, IfCmdA *cmd)
    {
        calls << QStringLiteral("A %1").arg(tag);
        cmd->setResult(true);
    }
    void onB(int tag, IfCmdB *cmd)
    {
        calls << QStringLiteral("B %1").arg(tag);
        cmd->setResult(true);
    }
    void onAny(int, IfCmdBase *cmd)
    {
        calls << QStringLiteral("any");
        cmd->finish(5);
    }
    void onMessage(int, IfMsgBase *msg)
    {
        calls << (msg->isCommand() ? "msg-fallback cmd" : "msg-fallback msg");
    }
    QStringList calls;
};

// Member order matters: the observer is declared last and so destroyed first, while the proxy, the
// owner and the queue it works with still exist.
struct Fixture
{
    FakeTaskQueue queue;
    ObserverOwner owner;
    QIfHolder<FakeProxy> proxy {new FakeProxy};
    QObjectProxyObserver observer {&queue, QStringLiteral("dvr1"), 7};

    // Sends a new command and runs the queue to the end, so the status is settled on return. The
    // returned holder keeps the command alive for the checks.
    template <class T> QIfHolder<T> send()
    {
        QIfHolder<T> cmd(new T);
        proxy->request(cmd.get());
        queue.runAll();
        return cmd;
    }
};

} // namespace

TEST(ObjectProxyObserver, DispatchesByIdThenCommandThenMessageFallback)
{
    {
        Fixture f;
        ASSERT_TRUE(f.observer.addHandler(&f.owner, &ObserverOwner::onA));
        // A second handler for the same interface id is refused, and the first one stays in force.
        EXPECT_FALSE(f.observer.addHandler(&f.owner, &ObserverOwner::onA));
        ASSERT_TRUE(f.observer.attach(f.proxy.get()));
        EXPECT_EQ(f.send<Cmd<IfCmdA>>()->status(), 1);
        EXPECT_EQ(f.send<Cmd<IfCmdB>>()->status(), 9); // no handler at all
        EXPECT_EQ(f.owner.calls, QStringList {"A 7"});

        f.observer.addHandler(&f.owner, &ObserverOwner::onMessage);
        EXPECT_EQ(f.send<Cmd<IfCmdB>>()->status(), 0); // the message fallback does not complete it
        f.observer.addHandler(&f.owner, &ObserverOwner::onAny);
        EXPECT_EQ(f.send<Cmd<IfCmdB>>()->status(), 5);
        // A message skips the command fallback.
        f.send<Msg>();
        EXPECT_EQ(
            f.owner.calls, (QStringList {"A 7", "msg-fallback cmd", "any", "msg-fallback msg"}));
        // The reported id has a handler, but the command does not answer it.
        f.observer.addHandler(&f.owner, &ObserverOwner::onB);
        // The lookup by reported id finds onB, but the command cannot supply that interface. It
        // ends with status 3, and neither onB nor a fallback is called, so the list stays at four
        // entries.
        EXPECT_EQ(f.send<LyingCmd>()->status(), 3);
        EXPECT_EQ(f.owner.calls.size(), 4);
    }
}

TEST(ObjectProxyObserver, CommandsRunInArrivalOrderAndCompletedOnesAreDropped)
{
    Fixture f;
    f.observer.addHandler(&f.owner, &ObserverOwner::onA);
    f.observer.addHandler(&f.owner, &ObserverOwner::onB);
    f.observer.attach(f.proxy.get());
    // Sent as B, A, A although the handlers were added as A, B, so the recorded order can only
    // come from arrival.
    QIfHolder<Cmd<IfCmdB>> first(new Cmd<IfCmdB>);
    QIfHolder<Cmd<IfCmdA>> timedOut(new Cmd<IfCmdA>);
    QIfHolder<Cmd<IfCmdA>> last(new Cmd<IfCmdA>);
    f.proxy->request(first.get());
    f.proxy->request(timedOut.get());
    f.proxy->request(last.get());
    // Finishes the middle command while it still waits in the observer, as a timeout would.
    timedOut->finish(6);
    // Three queued tasks run for three commands, but only two handler calls follow, because the
    // finished command is passed over and keeps its status 6.
    EXPECT_EQ(f.queue.runAll(), 3);
    EXPECT_EQ(f.owner.calls, (QStringList {"B 7", "A 7"}));
    EXPECT_EQ(timedOut->status(), 6);
    EXPECT_EQ(timedOut->refCount(), 1); // the observer let go of it
}

TEST(ObjectProxyObserver, AccessRules)
{
    struct Case
    {
        const char *name;
        QObjectProxyAccessRule rule; // empty objectName: the default rule on the observer's name
        bool useDefault;
        // The flags describe what the user would grant. Refusal rows often set the flags of the
        // other checks, so a rule that asked the wrong question would let the command through.
        bool withUser, admin, access, right;
        int status;
        // The exact questions put to the user. An empty list means that the decision was made
        // without asking.
        QStringList asked;
    };
    const Case cases[] = {
        {"no context passes", {}, true, false, false, false, false, 1, {}},
        {"admin allowed", {}, true, true, true, false, false, 1, {"isAdmin dvr1"}},
        {"not admin refused", {}, true, true, false, true, true, 4, {"isAdmin dvr1"}},
        {"access rule allowed", {false, "dvr1", {}, -1}, false, true, false, true, false, 1,
            {"hasAccess dvr1"}},
        {"access rule refused", {false, "dvr1", {}, -1}, false, true, true, false, true, 4,
            {"hasAccess dvr1"}},
        {"empty object name passes", {false, {}, {}, -1}, false, true, false, false, false, 1, {}},
        {"channel right allowed", {false, "dvr1", "output", 3}, false, true, false, false, true, 1,
            {"hasRight dvr1 output 3"}},
        {"channel right refused", {false, "dvr1", "output", 3}, false, true, true, true, false, 4,
            {"hasRight dvr1 output 3"}},
        // The named forms decide as the fields they stand for.
        {"named administrator allowed", QObjectProxyAccessRule::administratorOf("dvr2"), false,
            true, true, false, false, 1, {"isAdmin dvr2"}},
        {"named administrator refused", QObjectProxyAccessRule::administratorOf("dvr2"), false,
            true, false, true, true, 4, {"isAdmin dvr2"}},
        {"named device access allowed", QObjectProxyAccessRule::deviceAccess("dvr2"), false, true,
            false, true, false, 1, {"hasAccess dvr2"}},
        {"named device access refused", QObjectProxyAccessRule::deviceAccess("dvr2"), false, true,
            true, false, true, 4, {"hasAccess dvr2"}},
        {"named device access to no name passes", QObjectProxyAccessRule::deviceAccess({}), false,
            true, false, false, false, 1, {}},
        {"named right allowed", QObjectProxyAccessRule::right("dvr2", "input", 0), false, true,
            false, false, true, 1, {"hasRight dvr2 input 0"}},
        {"named right refused", QObjectProxyAccessRule::right("dvr2", "input", 0), false, true,
            true, true, false, 4, {"hasRight dvr2 input 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // A handler added without a rule demands an administrator of the observer's own name,
        // hence "isAdmin dvr1" in the default rows.
        if (c.useDefault)
            f.observer.addHandler(&f.owner, &ObserverOwner::onA);
        else
            f.observer.addHandler(&f.owner, &ObserverOwner::onA, c.rule);
        f.observer.attach(f.proxy.get());
        // A user who administers every device, may access every device or
        // holds every right, as the case says.
        tolmarc::test::UserRights rights;
        // Clears the device list the rights start with, so that access comes only from the flags
        // of the case.
        rights.devices.clear();
        if (c.admin)
            rights.administered = QStringList {"*"};
        if (c.access)
            rights.devices = QStringList {"*"};
        if (c.right)
            rights.rights = {{"*", "*"}};
        QIfHolder<tolmarc::test::DeviceUser> user(new tolmarc::test::DeviceUser(rights));
        QIfHolder<Cmd<IfCmdA>> cmd(new Cmd<IfCmdA>);
        // Without this call the command has no context. The handler then runs and the user, though
        // created, is never asked.
        if (c.withUser)
            cmd->setContext(user.get());
        f.proxy->request(cmd.get());
        f.queue.runAll();
        EXPECT_EQ(cmd->status(), c.status);
        // Status 1 must go with exactly one handler call, and a refusal with none.
        EXPECT_EQ(f.owner.calls.size(), c.status == 1 ? 1 : 0);
        EXPECT_EQ(user->asked(), c.asked);
    }
}

TEST(ObjectProxyObserver, AContextThatIsNotAUserIsRefused)
{
    Fixture f;
    f.observer.addHandler(&f.owner, &ObserverOwner::onA);
    f.observer.attach(f.proxy.get());
    QIfHolder<Cmd<IfCmdA>> cmd(new Cmd<IfCmdA>);
    QIfHolder<Cmd<IfCmdB>> notAUser(new Cmd<IfCmdB>);
    // Any counted object can be set as a context. A command is no user, so the default rule cannot
    // be checked and the handler must not run.
    cmd->setContext(notAUser.get());
    f.proxy->request(cmd.get());
    f.queue.runAll();
    EXPECT_EQ(cmd->status(), 4);
    EXPECT_TRUE(f.owner.calls.isEmpty());
}

TEST(ObjectProxyObserver, AttachDetachAndPublish)
{
    Fixture f;
    f.observer.addHandler(&f.owner, &ObserverOwner::onA);
    EXPECT_FALSE(f.observer.attach(nullptr));
    EXPECT_FALSE(f.observer.detach());
    QIfHolder<Msg> msg(new Msg);
    EXPECT_FALSE(f.observer.publish(msg.get()));
    QIfHolder<Cmd<IfCmdA>> unpublished(new Cmd<IfCmdA>);
    // While unattached, publishing a plain message just returns false, but a command is also
    // finished with status 3, so its sender is not left waiting.
    EXPECT_FALSE(f.observer.publish(unpublished.get()));
    EXPECT_EQ(unpublished->status(), 3);

    ASSERT_TRUE(f.observer.attach(f.proxy.get()));
    EXPECT_EQ(f.proxy->observer(), &f.observer);
    QIfHolder<FakeProxy> other(new FakeProxy);
    // An attached observer refuses another proxy until it has detached.
    EXPECT_FALSE(f.observer.attach(other.get()));
    // A second observer cannot take the proxy.
    FakeTaskQueue otherQueue;
    QObjectProxyObserver second(&otherQueue, QStringLiteral("x"));
    EXPECT_FALSE(second.attach(f.proxy.get()));
    EXPECT_FALSE(second.isAttached());

    EXPECT_TRUE(f.observer.publish(msg.get()));
    EXPECT_EQ(f.proxy->published, std::vector<IfMsgBase *> {msg.get()});

    // Commands still waiting when the observer detaches are cancelled.
    QIfHolder<Cmd<IfCmdA>> waiting(new Cmd<IfCmdA>);
    f.proxy->request(waiting.get());
    EXPECT_TRUE(f.observer.detach());
    EXPECT_EQ(waiting->status(), 3);
    EXPECT_EQ(f.proxy->observer(), nullptr);
    // The delivery posted for the cancelled command is still in the queue. It runs, finds nothing
    // to hand out and calls no handler.
    EXPECT_EQ(f.queue.runAll(), 1);
    EXPECT_TRUE(f.owner.calls.isEmpty());
    // This status comes from the proxy itself, which has no observer any more.
    EXPECT_EQ(f.send<Cmd<IfCmdA>>()->status(), 10);

    // And it may attach again.
    EXPECT_TRUE(f.observer.attach(other.get()));
    // The observer has given back its reference to the old proxy, leaving the fixture's one, and
    // holds a second reference to the new proxy.
    EXPECT_EQ(f.proxy->refCount(), 1);
    EXPECT_EQ(other->refCount(), 2);
}

TEST(ObjectProxyObserver, DestructionDetachesAndCancelsWhatWaits)
{
    // Declared outside the inner block because the posted delivery outlives the observer and is
    // run after its destruction.
    FakeTaskQueue queue;
    QIfHolder<FakeProxy> proxy(new FakeProxy);
    QIfHolder<Cmd<IfCmdA>> waiting(new Cmd<IfCmdA>);
    ObserverOwner owner;
    {
        QObjectProxyObserver observer(&queue, QStringLiteral("dvr1"));
        observer.addHandler(&owner, &ObserverOwner::onA);
        observer.attach(proxy.get());
        proxy->request(waiting.get());
    }
    EXPECT_EQ(proxy->observer(), nullptr);
    EXPECT_EQ(waiting->status(), 3);
    EXPECT_EQ(proxy->refCount(), 1);
    EXPECT_EQ(queue.runAll(), 1); // the cancelled delivery does nothing
    EXPECT_TRUE(owner.calls.isEmpty());
}

// A command that reaches the observer while its destruction detaches (an
// intake on another thread that got the proxy's lock first) still finds the
// delivery task alive: the task is dropped only after the proxy let go.
TEST(ObjectProxyObserver, DestructionLetsGoOfTheProxyBeforeItDropsTheDeliveryTask)
{
    FakeTaskQueue queue;
    QIfHolder<FakeProxy> proxy(new FakeProxy);
    QIfHolder<Cmd<IfCmdA>> late(new Cmd<IfCmdA>);
    ObserverOwner owner;
    {
        QObjectProxyObserver observer(&queue, QStringLiteral("dvr1"));
        observer.addHandler(&owner, &ObserverOwner::onA);
        observer.attach(proxy.get());
        // The destructor detaches, the proxy calls this hook, and the command arrives while the
        // proxy still knows its observer. The delivery must still be postable at that point, and
        // the detach that follows must cancel the command.
        proxy->onDetach = [&] { observer.takeCommand(late.get()); };
    }
    // The hook refers to an observer that no longer exists, so it is cleared before anything can
    // call it again.
    proxy->onDetach = nullptr;
    EXPECT_EQ(queue.posts(), 1) << "the intake handed its delivery to the queue";
    EXPECT_EQ(late->status(), 3) << "and the detach cancelled the command";
    EXPECT_EQ(late->refCount(), 1);
    EXPECT_EQ(queue.runAll(), 1);
    EXPECT_TRUE(owner.calls.isEmpty());
}

TEST(ObjectProxyObserver, AttachPathFindsTheProxyInTheObjectManager)
{
    QIfHolder<QCoreObjectManager> manager(new QCoreObjectManager);
    QIfHolder<FakeProxy> proxy(new FakeProxy);
    ASSERT_TRUE(manager->addObject(QStringLiteral("object.dvr1"), proxy.get()));
    FakeTaskQueue queue;
    QObjectProxyObserver observer(&queue, QStringLiteral("dvr1"));
    // An unknown path and a missing manager both fail without attaching, so the correct call after
    // them still succeeds.
    EXPECT_FALSE(observer.attachPath(manager.get(), QStringLiteral("object.none")));
    EXPECT_FALSE(observer.attachPath(nullptr, QStringLiteral("object.dvr1")));
    EXPECT_TRUE(observer.attachPath(manager.get(), QStringLiteral("object.dvr1")));
    EXPECT_EQ(proxy->observer(), &observer);
    // The path is right, but the observer is already attached, so the repeated call is refused.
    EXPECT_FALSE(observer.attachPath(manager.get(), QStringLiteral("object.dvr1")));
    EXPECT_TRUE(observer.detach());
}
