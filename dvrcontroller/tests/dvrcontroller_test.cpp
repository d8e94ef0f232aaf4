// The recorder controller inside a running application, following a
// recorder list "object.dvrs" that the test serves itself, command by command.

#include "dvrcontroller/dvrcontroller.h"

#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/pelk_messages/pelkmessages.h"

#include "media/objectproxy.h"

#include "core/app.h"
#include "core/corecallback.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"

#include "tests/support/appfixture.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using tolmarc::test::runOn;
using tolmarc::test::waitFor;

namespace {

// Stands in for the "object" factory: every missing "object.*" path becomes
// a plain object proxy.
class ProxyFactory : public IfObjectFactory
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfObjectFactory, IfUnknownObject>(this, id, out);
    }
    bool createObject(const QString &path, IfUnknownObject **out) override
    {
        // The holder owns the new proxy until take() passes that reference on to the caller
        // through out.
        QIfHolder<IfObjectProxy> proxy(new QObjectProxy(nullptr, path));
        *out = proxy.take();
        return true;
    }
};

// Serves one object proxy by hand: keeps every command it is given, so the
// test answers them in the order it chooses.
class Server : public IfObjectProxyObserver
{
public:
    // Detaching here covers a Server that goes out of scope while still attached.
    ~Server() override { detach(); }

    void takeCommand(IfMsgBase *command) override
    {
        // Counted before the keepCommands test, so a test can wait for a command's arrival even
        // when nothing is stored.
        ++taken;
        if (!keepCommands)
            return; // a server that lets go of what it was given unanswered
        // Commands are stored and read on different threads, so every access to m_commands takes
        // this mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(QIfHolder<IfMsgBase>(command));
    }
    // Refuses a null service and a second attachment. m_service is set only after the service
    // accepted the observer, so detach() has nothing to undo after a refused attach.
    bool attach(IfObjectProxyService *service) override
    {
        if (!service || m_service || !service->attach(this))
            return false;
        m_service = service;
        return true;
    }
    bool attachPath(IfObjectManager *manager, const QString &path) override
    {
        QIfHolder<IfObjectProxyService> service = manager->object<IfObjectProxyService>(path);
        return attach(service.get());
    }
    bool detach() override
    {
        if (!m_service)
            return false;
        // Moved out before the call, so m_service is already empty while the service detaches. A
        // second detach(), such as the destructor's after an explicit one, returns false and does
        // nothing.
        QIfHolder<IfObjectProxyService> service = std::move(m_service);
        return service->detach();
    }
    // Needs an attached server, because m_service is used without a check.
    void publish(IfMsgBase *message) { m_service->notifyObservers(message); }

    // Returns a copy made under the lock, so the caller can walk it while further commands arrive.
    std::vector<QIfHolder<IfMsgBase>> commands() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    // The n-th command (from 0) once it arrived, else null.
    IfCmd *command(size_t n, int timeoutMs = 5000) const
    {
        // Waits for more than n commands, so command(0) returns as soon as one is there. The raw
        // pointer stays valid after the copied list is gone because m_commands never drops an
        // entry while the Server lives. The cast relies on the controller sending nothing but
        // commands.
        if (!waitFor([&] { return commands().size() > n; }, timeoutMs))
            return nullptr;
        return static_cast<IfCmd *>(commands()[n].get());
    }

    // Read without the lock in takeCommand, so set it before the server is attached.
    bool keepCommands = true;
    std::atomic<int> taken {0};

private:
    mutable std::mutex m_mutex;
    std::vector<QIfHolder<IfMsgBase>> m_commands;
    QIfHolder<IfObjectProxyService> m_service;
};

// Counts the controller's notifications; called on the core thread.
class Listener
{
public:
    void onList(IfUnknownObject *, int) { ++lists; }
    void onDvr(IfUnknownObject *parameter, int)
    {
        // The message is stored before dvrs is raised, so a test that has seen the new count also
        // finds the message that belongs to it.
        std::lock_guard<std::mutex> lock(m_mutex);
        lastChange = parameter;
        ++dvrs;
    }
    IfUnknownObject *lastChanged()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The pointer is borrowed: lastChange keeps the message alive only until the next
        // notification replaces it.
        return lastChange.get();
    }

    std::atomic<int> lists {0};
    std::atomic<int> dvrs {0};
    QCoreCallback callbacks; // direct

private:
    std::mutex m_mutex;
    QIfHolder<IfUnknownObject> lastChange;
};

// The defaults give a recorder of type 0 without a backup port or an account of its own; the
// connection tests fill these in to tell the cases apart.
QDvrInfo dvr(const char *id, const char *address, qint32 port, qint32 type = 0,
    qint32 backupPort = 0, const char *adminLogin = "", const char *adminPassword = "")
{
    QDvrInfo info;
    info.dvrId = QString::fromLatin1(id);
    info.address = QString::fromLatin1(address);
    info.port = port;
    info.type = type;
    info.backupPort = backupPort;
    info.adminLogin = QString::fromLatin1(adminLogin);
    info.adminPassword = QString::fromLatin1(adminPassword);
    return info;
}

QDvrAlarm alarm(qint64 id, const char *message)
{
    QDvrAlarm a;
    a.alarmId = id;
    a.sourceName = QStringLiteral("camera 1");
    a.message = QString::fromLatin1(message);
    return a;
}

// dvrIds() promises no order, so lists are sorted before they are compared.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

class DvrControllerTest : public ::testing::Test
{
protected:
    // The order matters: message types are registered before a test creates any, the controller is
    // added before the application is initialised, and the factory is in place before a connect
    // asks for an "object.*" path. The listener subscribes before a test connects, so the very
    // first list is counted.
    void start(const QString &ownName = QString())
    {
        m_app = m_fixture.make();
        registerDvrManagerMessages(m_app->ioManager());
        registerPelkMessages(m_app->ioManager());
        controller = new QDvrController(ownName);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(controller));
        m_app->initApplication();
        QIfHolder<ProxyFactory> factory(new ProxyFactory);
        ASSERT_TRUE(m_app->objectManager()->addObject("object", factory.get()));
        listener.callbacks.connect(controller->dvrListNotify(), &listener, &Listener::onList);
        listener.callbacks.connect(controller->dvrChangedNotify(), &listener, &Listener::onDvr);
    }
    // The listener goes first, because detaching a server empties the mirror and would notify it
    // again. The servers let go of their services before the application that provides them exits.
    void TearDown() override
    {
        listener.callbacks.clear();
        dvrs.detach();
        other.detach();
        videoServers.detach();
        if (m_app)
            m_app->exitApplication();
    }
    void serve(Server &server, const QString &path)
    {
        ASSERT_TRUE(server.attachPath(m_app->objectManager(), path));
    }
    template <class T> QIfHolder<T> create() { return qIoCreate<T>(m_app->ioManager()); }

    // Answers the tree and list commands number n and n + 1 of the server.
    void answerLoad(Server &server, size_t n, const QList<QDvrInfo> &list,
        const QList<QDvrAlarm> &alarms = {}, const QString &tree = "<item/>")
    {
        // Both commands must have arrived before either is answered. The controller sends the tree
        // command first, so a server's loads begin at even numbers: 0, 2, 4, as long as no DvrGet
        // comes between them.
        IfCmd *treeCommand = server.command(n);
        IfCmd *listCommand = server.command(n + 1);
        ASSERT_TRUE(treeCommand && listCommand);
        ASSERT_EQ(treeCommand->interfaceId(), IfDvrGetTree::kId);
        ASSERT_EQ(listCommand->interfaceId(), IfDvrGetList::kId);
        // The response is filled in before setResult, since completing the command is what lets
        // the controller read it.
        qCmdResponse<QDvrGetTree>(treeCommand)->dvrTree = tree;
        treeCommand->setResult(true);
        qCmdResponse<QDvrGetList>(listCommand)->dvrList = list;
        qCmdResponse<QDvrGetList>(listCommand)->alarmList = alarms;
        listCommand->setResult(true);
    }
    bool listsReach(int count)
    {
        // Compares for equality, so a count that jumps past the expected one fails the wait.
        // Emptying a filled mirror raises the count just as a load does.
        return waitFor([&] { return listener.lists == count; });
    }

    // Members are destroyed last first: the servers and the listener go before the application,
    // and the application before the fixture that made it.
    tolmarc::test::AppFixture m_fixture;
    std::unique_ptr<QApp> m_app;
    QDvrController *controller = nullptr; // owned by the plug-in manager
    Listener listener;
    Server dvrs, other, videoServers;
};

// The owner's name follows two dots, so connect("tolmarc") follows exactly this path.
const QString kDvrs = QStringLiteral("object.dvrs..tolmarc");

TEST_F(DvrControllerTest, LoadsTreeThenListFromAServedListAndNotifiesOnce)
{
    start();
    serve(dvrs, kDvrs);
    controller->connect("tolmarc");
    // Three records but two ids: the second "5" must replace the first, address and all.
    answerLoad(dvrs, 0,
        {dvr("5", "10.0.0.5", 8000), dvr("6", "10.0.0.6", 8000), dvr("5", "10.0.0.7", 9)},
        {alarm(77, "motion")}, "<item text=\"root\"/>");
    ASSERT_TRUE(listsReach(1));
    // The list notice says nothing about the tree, which comes through a command of its own, so
    // the tree gets its own wait.
    ASSERT_TRUE(waitFor([&] { return !controller->dvrTree().isEmpty(); }));
    EXPECT_EQ(controller->dvrTree(), QStringLiteral("<item text=\"root\"/>"));
    EXPECT_EQ(sorted(controller->dvrIds()), QStringList({"5", "6"}));
    EXPECT_EQ(controller->dvrInfo("5").address, QStringLiteral("10.0.0.7")); // the later record
    EXPECT_TRUE(controller->containsDvr("6"));
    EXPECT_EQ(controller->dvrInfo("nope").dvrId, QString());
    EXPECT_EQ(controller->dvrInfo("nope").port, 0);
    EXPECT_EQ(controller->dvrAlarm(77).message, QStringLiteral("motion"));
    EXPECT_EQ(controller->dvrAlarm(78).alarmId, 0);
    EXPECT_TRUE(controller->isConnected());
    EXPECT_FALSE(controller->isLocal());
    // One attach causes one load, which is one tree and one list command.
    EXPECT_EQ(dvrs.commands().size(), 2u);
    EXPECT_EQ(listener.lists, 1);

    void *face = nullptr;
    ASSERT_TRUE(m_app->pluginManager()->queryPlugin("DvrController", IfDvrController::kId, &face));
    // The controller has two base classes, so its address as IfDvrController can differ from its
    // address as an object. The cast picks the base that was asked for.
    EXPECT_EQ(face, static_cast<IfDvrController *>(controller));
}

TEST_F(DvrControllerTest, ChangeNoticesAreFoldedIntoFewReloadsAndTheNewestListWins)
{
    start();
    serve(dvrs, kDvrs);
    controller->connect("tolmarc");
    answerLoad(dvrs, 0, {dvr("5", "a", 1)});
    ASSERT_TRUE(listsReach(1));

    // Two notices in quick succession (handled one right after the other on
    // the controller's thread): one reload, one list told, and no more.
    QIfHolder<QDvrListChanged> changed = create<QDvrListChanged>();
    // Publishing from the scheduler's thread keeps the two notices together: the due reload runs
    // on that thread as well and cannot slip in between them.
    runOn(m_app->taskScheduler(), [&] {
        dvrs.publish(changed.get());
        dvrs.publish(changed.get());
    });
    // Commands 0 and 1 were the first load, so the single reload is 2 and 3.
    answerLoad(dvrs, 2, {dvr("6", "b", 2)});
    ASSERT_TRUE(listsReach(2));
    EXPECT_EQ(controller->dvrIds(), QStringList({"6"}));
    // Commands 0 to 3 are all there should be. The 300 ms are far longer than kSettleMs, so a
    // reload waiting only for the settle time would show up here.
    EXPECT_FALSE(waitFor([&] { return dvrs.commands().size() > 4; }, 300));

    // Notices while a reload is in flight neither cancel it nor send
    // another yet; its answer is applied, and one more reload follows it.
    dvrs.publish(changed.get());
    // Number 5 is the list command of the third load, sent after its tree command 4; once it is
    // here, the whole reload is in flight.
    IfCmd *inFlight = dvrs.command(5);
    ASSERT_NE(inFlight, nullptr);
    for (int i = 0; i < 3; ++i)
        dvrs.publish(changed.get());
    runOn(m_app->taskScheduler(), [] {}); // the notices were handled
    EXPECT_TRUE(inFlight->isPending());
    // Still three loads of two commands each, in spite of the three further notices.
    EXPECT_EQ(dvrs.commands().size(), 6u);
    answerLoad(dvrs, 4, {dvr("7", "c", 3)});
    ASSERT_TRUE(listsReach(3));
    EXPECT_EQ(controller->dvrIds(), QStringList({"7"}));
    // The follow-up reload is held back in proportion to the one before: if that took 50 ms, it
    // waits 8 * 50 = 400 ms. The limit of kMaxHoldOffMs, 2000 ms, stays within the 5000 ms that
    // command() waits.
    answerLoad(dvrs, 6, {dvr("8", "d", 4)});
    ASSERT_TRUE(listsReach(4));
    EXPECT_EQ(controller->dvrIds(), QStringList({"8"}));
    EXPECT_FALSE(waitFor([&] { return dvrs.commands().size() > 8; }, 300));
    // Four lists in all: the first load, the folded pair, the reload in flight and the one that
    // answers the three notices together.
    EXPECT_EQ(listener.lists, 4);
}

TEST_F(DvrControllerTest, EachListReplacesTheMirrorWithTheLaterRecordOfARepeatedId)
{
    start();
    serve(dvrs, kDvrs);
    controller->connect("tolmarc");
    // Lists one after the other: what the mirror holds after each.
    struct Step
    {
        const char *what;
        QList<QDvrInfo> list;
        QStringList ids;
        QStringList addresses; // of the ids, in their order
    };
    // In the third step the mirror holds "5" and "7" and the list has three records: "5" and "8"
    // twice. A mirror that wrongly kept "7" would hold 5, 7 and 8, also three entries, so
    // comparing sizes alone would not reveal the leftover.
    const QList<Step> steps {
        {"first", {dvr("5", "a", 1), dvr("6", "b", 1)}, {"5", "6"}, {"a", "b"}},
        {"changed, left out and new", {dvr("5", "a2", 1), dvr("7", "c", 1)}, {"5", "7"},
            {"a2", "c"}},
        // As many entries as the mirror would hold keeping the one left out.
        {"a repeat beside one left out", {dvr("5", "a3", 1), dvr("8", "d", 1), dvr("8", "d2", 1)},
            {"5", "8"}, {"a3", "d2"}},
        {"empty", {}, {}, {}},
    };
    QIfHolder<QDvrListChanged> changed = create<QDvrListChanged>();
    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        // The first list comes from the attach itself; each later one needs a notice.
        if (i > 0)
            dvrs.publish(changed.get());
        // Step i is answered through commands 2i and 2i + 1, so step 0 waits for 2 commands and
        // step 3 for 8. The exact count also catches a surplus reload.
        ASSERT_TRUE(waitFor([&] { return dvrs.commands().size() == size_t(2 * i + 2); }))
            << step.what;
        answerLoad(dvrs, size_t(2 * i), step.list);
        // The last step shows that a loaded list is announced even when it is empty.
        ASSERT_TRUE(listsReach(i + 1)) << step.what;
        EXPECT_EQ(sorted(controller->dvrIds()), step.ids) << step.what;
        QStringList addresses;
        for (const QString &id : step.ids)
            addresses.append(controller->dvrInfo(id).address);
        EXPECT_EQ(addresses, step.addresses) << step.what;
    }
    // "6" went with the second list and "5" with the empty one, so asking for "5" gives a cleared
    // record.
    EXPECT_FALSE(controller->containsDvr("6"));
    EXPECT_EQ(controller->dvrInfo("5").address, QString());
}

TEST_F(DvrControllerTest, DvrChangedReloadsThatRecorderAndPassesTheMessageOn)
{
    start();
    serve(dvrs, kDvrs);
    controller->connect("tolmarc");
    answerLoad(dvrs, 0, {dvr("5", "10.0.0.5", 8000), dvr("6", "10.0.0.6", 8000)});
    ASSERT_TRUE(listsReach(1));

    QIfHolder<QDvrChanged> changed = create<QDvrChanged>();
    changed->dataRecord().dvrId = "5";
    dvrs.publish(changed.get());
    // Commands 0 and 1 were the load. A change of one recorder sends a single DvrGet, with no tree
    // or list command beside it.
    IfCmd *get = dvrs.command(2);
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get->interfaceId(), IfDvrGet::kId);
    EXPECT_EQ(qCmdRequest<QDvrGet>(get)->dvrId, QStringLiteral("5"));
    qCmdResponse<QDvrGet>(get)->dvr = dvr("5", "10.9.9.9", 8100);
    qCmdResponse<QDvrGet>(get)->alarm = alarm(88, "tamper");
    get->setResult(true);

    ASSERT_TRUE(waitFor([&] { return listener.dvrs == 1; }));
    // The listener gets the very message that was published, not a copy. Both sides are compared
    // as IfUnknownObject pointers, the type in which the notifier passes it.
    EXPECT_EQ(listener.lastChanged(), static_cast<IfUnknownObject *>(changed.get()));
    EXPECT_EQ(controller->dvrInfo("5").address, QStringLiteral("10.9.9.9"));
    EXPECT_EQ(controller->dvrInfo("6").address, QStringLiteral("10.0.0.6"));
    EXPECT_EQ(controller->dvrAlarm(88).message, QStringLiteral("tamper"));
    // Reloading one recorder tells only the recorder notifier; the list count stays at that of the
    // first load.
    EXPECT_EQ(listener.lists, 1);
}

TEST_F(DvrControllerTest, DetachAndDisconnectEmptyTheMirror)
{
    start();
    serve(dvrs, kDvrs);
    controller->connect("tolmarc");
    answerLoad(dvrs, 0, {dvr("5", "a", 1)}, {alarm(3, "x")});
    ASSERT_TRUE(listsReach(1));

    // The server goes away: nothing of it stays listed.
    dvrs.detach();
    // The second notice comes from the emptying; nothing was loaded.
    ASSERT_TRUE(listsReach(2));
    EXPECT_TRUE(controller->dvrIds().isEmpty());
    EXPECT_EQ(controller->dvrAlarm(3).alarmId, 0);
    EXPECT_TRUE(controller->dvrTree().isEmpty());
    EXPECT_FALSE(controller->isConnected());

    // It comes back: tree and list are loaded again.
    Server again;
    serve(again, kDvrs);
    // The controller still follows the path, so the attach alone starts a load without another
    // connect. This is a new Server, so its commands count from 0 again.
    answerLoad(again, 0, {dvr("5", "a", 1)});
    ASSERT_TRUE(listsReach(3));
    EXPECT_TRUE(controller->isConnected());

    // A change of server: the old recorders are gone before the new ones come.
    serve(other, "object.dvrs..other");
    controller->connect("other");
    // Checked without a wait: connect empties the mirror on the caller's thread before it returns.
    EXPECT_TRUE(controller->dvrIds().isEmpty());
    answerLoad(other, 0, {dvr("9", "b", 2)});
    // Waits for the content instead of a count, because the emptying raises the list count too.
    ASSERT_TRUE(waitFor([&] { return controller->dvrIds() == QStringList({"9"}); }));

    controller->disconnect();
    EXPECT_TRUE(controller->dvrIds().isEmpty());
    EXPECT_FALSE(controller->isConnected());
    // isLocal() is also true when nothing is followed, so it does not by itself mean that a local
    // list is there.
    EXPECT_TRUE(controller->isLocal());
    // This server is a local of the test, which TearDown does not know.
    again.detach();
}

// The controller's pending commands may be the last references to them: they
// stay alive until the subscriptions to them are gone, whichever way the
// controller stops following (AddressSanitizer shows a use after free else).
TEST_F(DvrControllerTest, StoppingToFollowWithUnansweredCommandsFreesThemAfterTheSubscriptions)
{
    start();
    // Set before serving, so that not even the first command is kept.
    dvrs.keepCommands = false;
    other.keepCommands = false;
    serve(dvrs, kDvrs);
    serve(other, "object.dvrs..other");

    controller->connect("tolmarc");
    // Waits on taken because commands() stays empty in this mode.
    ASSERT_TRUE(waitFor([&] { return dvrs.taken == 2; })) << "tree and list sent";
    // Two ways of stopping are covered: this connect drops the two unanswered commands of the
    // first list, and the disconnect below drops the two of the second.
    controller->connect("other");
    ASSERT_TRUE(waitFor([&] { return other.taken == 2; }));
    controller->disconnect();
    EXPECT_TRUE(controller->dvrIds().isEmpty());
    EXPECT_FALSE(controller->isConnected());
}

TEST_F(DvrControllerTest, ConnectInfoDirectAndThroughTheProxy)
{
    start();
    serve(dvrs, kDvrs);
    // Recorder "5" has type 0 and "6" has type 1. Both carry an account of their own, so the login
    // returned shows which rule was applied.
    const QList<QDvrInfo> list = {dvr("5", "10.0.0.5", 8000, 0, 9000, "adm5", "pw5"),
        dvr("6", "10.0.0.6", 7000, 1, 7500, "adm6", "pw6")};
    controller->connectTo("tolmarc", "user", "userpw", QString(), 0);
    answerLoad(dvrs, 0, list);
    ASSERT_TRUE(listsReach(1));

    // Without a proxy, type 1 uses the record's port, types 2 and 3 the port plus one (8000 gives
    // 8001), and type 4 the backup port. A type outside the enum, here 7, gives port 0 but keeps
    // address and login. Recorder "6" uses its own account in place of the one given to connectTo,
    // and an unknown id leaves everything empty.
    struct Row
    {
        const char *id;
        qint32 type;
        const char *address;
        qint32 port;
        const char *login;
        const char *password;
    } direct[] = {
        {"5", 1, "10.0.0.5", 8000, "user", "userpw"},
        {"5", 2, "10.0.0.5", 8001, "user", "userpw"},
        {"5", 3, "10.0.0.5", 8001, "user", "userpw"},
        {"5", 4, "10.0.0.5", 9000, "user", "userpw"},
        {"5", 7, "10.0.0.5", 0, "user", "userpw"},
        {"6", 1, "10.0.0.6", 7000, "adm6", "pw6"}, // a recorder of its own type
        {"6", 4, "10.0.0.6", 7500, "adm6", "pw6"},
        {"nope", 1, "", 0, "", ""},
    };
    // Each failure names the recorder and the connection type, since one table holds many rows.
    const auto check = [&](const Row &row) {
        const QDvrConnectInfo info = controller->connectInfo(row.id, row.type);
        EXPECT_EQ(info.address, QString::fromLatin1(row.address)) << row.id << " " << row.type;
        EXPECT_EQ(info.port, row.port) << row.id << " " << row.type;
        EXPECT_EQ(info.login, QString::fromLatin1(row.login)) << row.id << " " << row.type;
        EXPECT_EQ(info.password, QString::fromLatin1(row.password)) << row.id << " " << row.type;
    };
    for (const Row &row : direct)
        check(row);

    controller->connectTo("tolmarc", "user", "userpw", "srv.example", 4000);
    // The same server goes on counting, so the second connect's load is commands 2 and 3.
    answerLoad(dvrs, 2, list);
    ASSERT_TRUE(listsReach(3)); // emptied by the connect, then loaded
    // Through the proxy, the address carries host, recorder id and connection type, and the port
    // is the proxy's 4000 for every known recorder. The login is the one given to connectTo even
    // for "6", unlike in the direct case. An unknown id still gives an empty address, not a proxy
    // one.
    const Row proxied[] = {
        {"5", 1, "@srv.example@5@1", 4000, "user", "userpw"},
        {"6", 4, "@srv.example@6@4", 4000, "user", "userpw"},
        {"nope", 1, "", 0, "", ""},
    };
    for (const Row &row : proxied)
        check(row);

    // A login without a recorder account of its own (the local configuration
    // port's): every recorder with the account of its record.
    controller->connectTo("tolmarc", QString(), QString(), QString(), 0);
    answerLoad(dvrs, 4, list);
    // One load, then twice an emptying and a load: 1 + 2 + 2 = 5.
    ASSERT_TRUE(listsReach(5));
    // With an empty login even the type 0 recorder "5" uses the account of its record. The port
    // rules stay the same: type 3 is still 8000 + 1.
    const Row unnamed[] = {
        {"5", 1, "10.0.0.5", 8000, "adm5", "pw5"},
        {"5", 3, "10.0.0.5", 8001, "adm5", "pw5"},
        {"6", 1, "10.0.0.6", 7000, "adm6", "pw6"},
    };
    for (const Row &row : unnamed)
        check(row);
}

TEST_F(DvrControllerTest, ClientHandsEveryLoadedListToTheVideoServerManager)
{
    // The non-empty own name makes this controller the client's, the one that hands its lists on.
    start("kiv");
    serve(dvrs, kDvrs);
    controller->connectTo("tolmarc", "u", "p", QString(), 0);
    // Only "5" can be connected to: "8" has no address and "9" has port 0, so the request below
    // must leave both out.
    answerLoad(dvrs, 0, {dvr("5", "10.0.0.5", 8000), dvr("8", "", 8000), dvr("9", "10.0.0.9", 0)});
    ASSERT_TRUE(listsReach(1));
    EXPECT_TRUE(videoServers.commands().empty()); // not served yet

    serve(videoServers, "object.PelkConnectionManager..kiv");
    // The list was loaded before this manager was served, so its appearance alone must bring the
    // request, without a new load.
    IfCmd *connect = videoServers.command(0);
    ASSERT_NE(connect, nullptr);
    ASSERT_EQ(connect->interfaceId(), IfPelkConnectServers::kId);
    const QPelkConnectServersRequest *request = qCmdRequest<QPelkConnectServers>(connect);
    EXPECT_EQ(request->ids, QStringList({"5"}));
    // Asserted, because the lines below read servers[0].
    ASSERT_EQ(request->servers.size(), 1);
    EXPECT_EQ(request->servers[0].address, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(request->servers[0].port, 8000);
    // The account is the one given to connectTo, since recorder "5" has type 0.
    EXPECT_EQ(request->servers[0].login, QStringLiteral("u"));
    EXPECT_EQ(request->servers[0].password, QStringLiteral("p"));

    // Served now: the next loaded list goes out at once.
    dvrs.publish(create<QDvrListChanged>().get());
    answerLoad(dvrs, 2, {dvr("5", "10.0.0.5", 8000), dvr("6", "10.0.0.6", 8000)});
    ASSERT_TRUE(listsReach(2));
    ASSERT_NE(videoServers.command(1), nullptr);
    // Sorted, so the test does not depend on the order in which the recorders are handed over.
    EXPECT_EQ(sorted(qCmdRequest<QPelkConnectServers>(videoServers.command(1))->ids),
        QStringList({"5", "6"}));
}

TEST_F(DvrControllerTest, ServerNeverTalksToTheVideoServerManager)
{
    start(); // the server's controller has no own name
    // Served before the list is loaded, so a request would have somewhere to go and its absence
    // means that none was sent.
    serve(videoServers, "object.PelkConnectionManager..kiv");
    serve(dvrs, kDvrs);
    controller->connect("tolmarc");
    answerLoad(dvrs, 0, {dvr("5", "10.0.0.5", 8000)});
    ASSERT_TRUE(listsReach(1));
    EXPECT_TRUE(videoServers.commands().empty());
}

TEST_F(DvrControllerTest, RequestNeedsAFollowedListAndInitNeedsTheApplication)
{
    start();
    QIfHolder<QDvrGetList> command = create<QDvrGetList>();
    EXPECT_FALSE(controller->request(command.get()));
    // A refused command is left pending, which is why the same one can be used again below.
    EXPECT_TRUE(command->isPending());

    // An unserved list is followed but not connected; a request reaches it.
    controller->connect("tolmarc");
    EXPECT_FALSE(controller->isConnected());
    // True means that the command was handed to the followed object, not that it succeeded: with
    // nobody serving the list it ends as NoDestination.
    EXPECT_TRUE(controller->request(command.get()));
    EXPECT_EQ(command->status(), QCmdResult::NoDestination);

    // Answers no interface at all, so init cannot get the application from it.
    struct NotAnApp : IfUnknownInterface
    {
        bool queryInterface(const QIfId &, void **) override { return false; }
    } notAnApp;
    // Lives on the stack and is never given to the plug-in manager, so nothing calls deleteThis on
    // it.
    QDvrController lonely("kiv");
    EXPECT_FALSE(lonely.init(&notAnApp, QString()));
    // After the failed init there is no application to follow a list with. The calls from here on
    // must still return normally and leave the controller unconnected, up to its destruction at
    // the end of the test.
    lonely.connectTo("tolmarc", "u", "p", "srv", 1);
    EXPECT_FALSE(lonely.isConnected());
    EXPECT_FALSE(lonely.request(command.get()));
    lonely.disconnect();
    lonely.exit();
}

} // namespace
