// The alarm-panel plug-in in an application: its configuration commands with
// the administrator right and the protected password, the server thread that
// subscribes at a fake alarm-system server and turns notifications into
// events, and the scheduler event's filter on published recorder events.

#include "server/alarmpanel/bolidschedulerevent.h"
#include "server/alarmpanel/corepluginbolid.h"

#include "messages/bolid_messages/bolidmessages.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "framework/frameworkappmodule.h"
#include "framework/iotype.h"
#include "framework/msg.h"
#include "media/mediaappmodule.h"
#include "scheduler/schedulerappmodule.h"

#include "core/app.h"
#include "core/dvrevent.h"
#include "core/ifapplog.h"
#include "core/ifconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifuserex.h"
#include "core/objectproxyobserver.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/framework/objectcommand.h"
#include "tests/support/logcapture.h"
#include "tests/support/scheduler/recordingschedulertask.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QProcess>

#include <gtest/gtest.h>

using tolmarc::test::runObjectCommand;
using tolmarc::test::waitFor;

namespace {

// Five tests each get a new application from the BolidPlugin fixture and act as a client of the
// plug-in: send() runs an object command at kPath and the test reads the status and response from
// the returned command. Where an answer hides something, as with the password, the test asks the
// plug-in object directly. Log records reach the tests through PluginEventSink and the log filter,
// both attached before the application starts. The notification test adds an external Python peer
// on both sides of the connection, and the scheduler test bypasses send() by handing commands
// straight to an event item.
const QString kPath = QStringLiteral("object.network.bolid..tolmarc");
// Upper limit shared by the command round trips, the wait for a line from the Python peer and the
// waits for both processes to end.
constexpr int kPluginTimeoutMs = 30000;

// A user of the server's device who holds every right; the administrator
// administers the device as well, the viewer does not.
tolmarc::test::UserRights userRights(bool admin)
{
    tolmarc::test::UserRights rights;
    rights.login = admin ? QStringLiteral("admin") : QStringLiteral("viewer");
    if (admin)
        rights.administered = QStringList {QStringLiteral("tolmarc")};
    // Both users get the same wildcard right, so when the viewer is refused, the cause is the
    // missing entry in administered and not a missing right.
    rights.rights = {{QStringLiteral("*"), QStringLiteral("*")}};
    return rights;
}

// Keeps the message text of each record it receives. The mutex lets records arrive on another
// thread while the test polls messages().
class PluginEventSink : public IfLogNotificationSink
{
public:
    void receive(const QDvrEvent &record) override
    {
        QMutexLocker locker(&m_mutex);
        m_messages.append(record.message);
    }
    // Returns a copy taken under the lock, so the caller can search it while new records are being
    // added.
    QStringList messages()
    {
        QMutexLocker locker(&m_mutex);
        return m_messages;
    }

private:
    QMutex m_mutex;
    QStringList m_messages;
};

// Joins the text of the files it can open at any depth below the folder, so a test can look for a
// string without knowing which file holds the settings.
QString readAll(const QString &folder)
{
    QString text;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

struct BolidPlugin : ::testing::Test
{
    void SetUp() override
    {
        app = fixture.make();
        // Sink and filter go in before initApplication(), so records written during the start are
        // caught too. The log gets plain pointers to members of this fixture, which is why
        // TearDown() takes them out again.
        app->log()->setNotificationSink(&sink);
        app->log()->setFilter(&log);
        plugin = new QCorePluginBolid("tolmarc");
        ASSERT_TRUE(app->pluginManagerObject().addPlugin(plugin));
        // The scheduler test creates QDvrEventNotify through this same io manager, so the event
        // messages are registered here.
        registerDvrEventsMessages(app->ioManager());
        app->initApplication();
        // Settings are there once the core has logged in, as in the server.
        app->connectionManager()->connect("Tolmarc", QString(), QString());
    }
    void TearDown() override
    {
        app->connectionManager()->disconnect();
        app->exitApplication();
        // Detached only after exitApplication(), so records written while shutting down still
        // reach the sink and the filter.
        app->log()->setNotificationSink(nullptr);
        app->log()->setFilter(nullptr);
        // Members are destroyed in reverse order of declaration, so sink, log and the users would
        // go before app. The explicit reset ends the application while they still exist.
        app.reset();
    }
    // Runs one command as the given user and returns it with its answer. Cmd has to be named by
    // the caller; fill then converts from a generic lambda, or from nullptr when the request needs
    // no values.
    template <class Cmd>
    QIfHolder<Cmd> send(std::function<void(typename Cmd::Request &)> fill, IfUserEx *user)
    {
        return runObjectCommand<Cmd>(*app, kPath, fill, user, kPluginTimeoutMs);
    }

    tolmarc::test::AppFixture fixture {
        {qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule({})}};
    std::unique_ptr<QApp> app;
    PluginEventSink sink;
    QTestLogCapture log;
    QCorePluginBolid *plugin = nullptr; // owned by the plug-in manager
    QIfHolder<tolmarc::test::DeviceUser> admin {new tolmarc::test::DeviceUser(userRights(true))};
    QIfHolder<tolmarc::test::DeviceUser> viewer {new tolmarc::test::DeviceUser(userRights(false))};
};

} // namespace

TEST_F(BolidPlugin, AFreshInstallationAnswersTheDefaultsAndOnlyToAnAdministrator)
{
    auto get = send<QBolidGetConfiguration>(nullptr, admin.get());
    ASSERT_EQ(get->status(), 1);
    // A reference into the command's own record, so get must stay alive as long as r is used.
    const QBolidGetConfigurationResponse &r = get->responseRecord();
    EXPECT_EQ(r.configuration.port, 8090);
    EXPECT_EQ(r.configuration.orionPort, 8080);
    EXPECT_FALSE(r.configuration.isEnabled);
    EXPECT_TRUE(r.configuration.bolidActionsList.isEmpty());
    EXPECT_EQ(r.state1, "BOLID server turned off.");
    // Reading is guarded like writing: status 4 also answers the two commands that change nothing.
    EXPECT_EQ(send<QBolidGetConfiguration>(nullptr, viewer.get())->status(), 4);
    EXPECT_EQ(send<QBolidSetConfiguration>(nullptr, viewer.get())->status(), 4);
    EXPECT_EQ(send<QBolidGetMessagesList>(nullptr, viewer.get())->status(), 4);
}

TEST_F(BolidPlugin, TheConfigurationKeepsItsActionsAndAProtectedPasswordThatIsNeverAnswered)
{
    QBolidConfiguration c;
    c.interfaceAddr = "10.0.0.1";
    c.port = 9001;
    c.orionInterfaceAddr = "http://10.0.0.2";
    c.orionUsername = "operator";
    c.orionPassword = "orion-secret";
    // Each action gets its own values, so a lost or reordered entry shows up: index 2 must come
    // back with camera 10 + 2 = 12 and "dvr-2", and index 1 is the only disabled one.
    for (int i = 0; i < 3; ++i) {
        QBolidActionItem action;
        action.id = i;
        action.camera = 10 + i;
        action.dvrId = QString("dvr-%1").arg(i);
        action.messageCode = QString::number(i);
        action.Reserved9 = "r9";
        action.enabled = i != 1;
        c.bolidActionsList.append(action);
    }
    ASSERT_EQ(
        send<QBolidSetConfiguration>([&](auto &r) { r.configuration = c; }, admin.get())->status(),
        1);
    // Copied out of the response, because the command holder is a temporary that is gone after
    // this statement.
    const QBolidConfiguration stored
        = send<QBolidGetConfiguration>(nullptr, admin.get())->responseRecord().configuration;
    EXPECT_EQ(stored.orionPassword, "") << "a stored password is never answered";
    // Fatal on a wrong size, since the at() calls below need indexes 0 to 2.
    ASSERT_EQ(stored.bolidActionsList.size(), 3);
    EXPECT_EQ(stored.bolidActionsList.at(2).camera, 12);
    EXPECT_EQ(stored.bolidActionsList.at(2).dvrId, "dvr-2");
    EXPECT_EQ(stored.bolidActionsList.at(0).Reserved9, "r9");
    EXPECT_FALSE(stored.bolidActionsList.at(1).enabled);
    EXPECT_EQ(stored.port, 9001);
    // The settings must hold the password in a form other than plain text, as readConfiguration()
    // below still gives it back.
    EXPECT_FALSE(readAll(fixture.settingsPath()).contains("orion-secret"));

    // The console sends back what it read: the empty password keeps the stored one.
    ASSERT_EQ(send<QBolidSetConfiguration>([&](auto &r) { r.configuration = stored; }, admin.get())
                  ->status(),
        1);
    // Asked of the plug-in directly, because the get command answers an empty password whether one
    // is stored or not.
    EXPECT_EQ(plugin->readConfiguration().orionPassword, "orion-secret");
}

// An empty password keeps the stored one only while the alarm system's
// address, port and user stay: it never goes to another address.
TEST_F(BolidPlugin, AnEmptyPasswordKeepsTheStoredOneOnlyForTheSameAddressPortAndUser)
{
    QBolidConfiguration c;
    c.orionInterfaceAddr = "http://10.0.0.2";
    c.orionPort = 8080;
    c.orionUsername = "operator";
    c.orionPassword = "orion-secret";
    ASSERT_EQ(
        send<QBolidSetConfiguration>([&](auto &r) { r.configuration = c; }, admin.get())->status(),
        1);
    c.orionPassword.clear();
    const QList<std::function<void(QBolidConfiguration &)>> changes {
        [](QBolidConfiguration &x) { x.orionInterfaceAddr = "http://10.9.9.9"; },
        [](QBolidConfiguration &x) { x.orionPort = 8081; },
        [](QBolidConfiguration &x) { x.orionUsername = "other"; },
    };
    for (int i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // Starts from c each time, so exactly one field differs from the stored set-up. With i = 1
        // the port becomes 8081 while address and user stay, and that alone must give status 5.
        QBolidConfiguration changed = c;
        changes.at(i)(changed);
        EXPECT_EQ(
            send<QBolidSetConfiguration>([&](auto &r) { r.configuration = changed; }, admin.get())
                ->status(),
            5);
        // Nothing of the refused set-up was stored.
        EXPECT_EQ(plugin->readConfiguration().orionInterfaceAddr, "http://10.0.0.2");
        EXPECT_EQ(plugin->readConfiguration().orionPassword, "orion-secret");
    }
    EXPECT_TRUE(log.entries().join("\n").contains("the password must be given again"));
    // A new address with its password is taken; then an empty one keeps it.
    c.orionInterfaceAddr = "http://10.9.9.9";
    c.orionPassword = "new-secret";
    ASSERT_EQ(
        send<QBolidSetConfiguration>([&](auto &r) { r.configuration = c; }, admin.get())->status(),
        1);
    c.orionPassword.clear();
    c.port = 9002; // the server's own listener may change
    ASSERT_EQ(
        send<QBolidSetConfiguration>([&](auto &r) { r.configuration = c; }, admin.get())->status(),
        1);
    EXPECT_EQ(plugin->readConfiguration().orionPassword, "new-secret");
}

TEST_F(BolidPlugin, TheMessagesListIsReadFromTheProgramsFolderForEveryRequest)
{
    const auto list = [&] {
        QStringList ids;
        // The holder is named so that it outlives the loop; ranging over a member of the temporary
        // would leave the list dangling.
        const auto command = send<QBolidGetMessagesList>(nullptr, admin.get());
        for (const QBolidMessage &m : command->responseRecord().bolidMessagesList)
            ids.append(m.id + "=" + m.messageText);
        return ids;
    };
    // Without dict.xml the command answers an empty list. The same running application must then
    // show the new file's entries, with no restart in between.
    EXPECT_TRUE(list().isEmpty());
    QFile file(fixture.applicationPath() + "/dict.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "<Dictionary><E id=\"5\" message=\"Fire\"/><E id=\"6\" message=\"Smoke\"/></Dictionary>");
    // Closing flushes the buffered text to disk before the plug-in reads the file.
    file.close();
    EXPECT_EQ(list(), (QStringList {"5=Fire", "6=Smoke"}));
}

TEST_F(BolidPlugin, AnEnabledIntegrationSubscribesAndTurnsNotificationsIntoEventsUntilDisabled)
{
    QProcess orion;
    orion.start(QStringLiteral(TOLMARC_PYTHON),
        {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/bolidpeer.py"), "orion", "params"});
    // Output collected over all calls of line(), so text that arrives together with an earlier
    // line is still found by a later search.
    QByteArray seen;
    // Returns the first output line with the prefix, or an empty array when the time runs out.
    const auto line = [&](const QByteArray &prefix) {
        QByteArray found;
        waitFor(
            [&] {
                seen += orion.readAllStandardOutput();
                for (const QByteArray &l : seen.split('\n'))
                    if (l.startsWith(prefix)) {
                        found = l;
                        return true;
                    }
                return false;
            },
            kPluginTimeoutMs);
        return found;
    };
    // "port " is five characters, so "port 41234" gives 41234. A timeout gives an empty line and
    // thus 0, which the next check catches.
    const int orionPort = line("port ").mid(5).toInt();
    ASSERT_GT(orionPort, 0) << orion.readAllStandardError().constData();

    QBolidConfiguration c;
    c.interfaceAddr = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the test cannot collide with another listener;
    // the real number is read from listeningPort() later.
    c.port = 0;
    c.isEnabled = true;
    c.orionInterfaceAddr = "http://127.0.0.1";
    c.orionPort = orionPort;
    c.orionUsername = "operator";
    c.orionPassword = "pw";
    ASSERT_EQ(
        send<QBolidSetConfiguration>([&](auto &r) { r.configuration = c; }, admin.get())->status(),
        1);
    const QByteArray call = line("call ");
    EXPECT_TRUE(call.contains("\"PASSWORD\": \"pw\"")) << call.constData();
    ASSERT_TRUE(waitFor([&] { return sink.messages().contains("subscribed"); }));
    // Polled because the server object may not exist yet, or may still report port 0, when the
    // command has been answered.
    ASSERT_TRUE(waitFor([&] { return plugin->server() && plugin->server()->listeningPort(); }));
    const quint16 port = plugin->server()->listeningPort();
    EXPECT_EQ(plugin->status()->statusText(), "Listening on port " + QString::number(port));

    // The alarm system calls back.
    QFile body(fixture.applicationPath() + "/call.xml");
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write("<?xml version=\"1.0\"?><methodCall><methodName>LockDown</methodName>"
               "<params><param><value><struct/></value></param></params></methodCall>");
    body.close();
    QProcess notifier;
    notifier.start(QStringLiteral(TOLMARC_PYTHON),
        {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/bolidpeer.py"), "post",
            QString::number(port), body.fileName()});
    // waitForFinished() blocks this thread without running its event loop, so the reply has to
    // come from the plug-in's own server thread.
    ASSERT_TRUE(notifier.waitForFinished(kPluginTimeoutMs));
    EXPECT_TRUE(notifier.readAllStandardOutput().startsWith("reply 200 ok"));
    // QStringList::contains() compares whole entries, so the space after LockDown is part of the
    // expected text.
    EXPECT_TRUE(waitFor([&] { return sink.messages().contains("Bolid message LockDown "); }));

    c.isEnabled = false;
    ASSERT_EQ(
        send<QBolidSetConfiguration>([&](auto &r) { r.configuration = c; }, admin.get())->status(),
        1);
    // Checked without waiting: the server must be gone by the time the disabling command is
    // answered.
    EXPECT_EQ(plugin->server(), nullptr);
    // The plug-in's own status text, worded differently from the "BOLID server turned off." that
    // the get command answers in state1.
    EXPECT_EQ(plugin->status()->statusText(), "Bolid server turned off");
    // End of input is the only signal the test gives the peer before it waits for the process to
    // exit.
    orion.closeWriteChannel();
    orion.waitForFinished(kPluginTimeoutMs);
}

TEST_F(BolidPlugin, TheSchedulerEventFiresOnMatchingAlarmsOnly)
{
    // The events object of the owner, published to by hand.
    QObjectProxyObserver events(app->taskScheduler(), "tolmarc", 0);
    ASSERT_TRUE(events.attachPath(app->objectManager(), "object.events..tolmarc"));
    RecordingSchedulerTask task;
    QBolidSchedulerEvent item(app.get(), &task, nullptr, nullptr, "e");
    EXPECT_EQ(item.text(), "BOLID event (item not configured)");
    EXPECT_FALSE(item.isSubscribed());

    QIfHolder<QBolidSetSchedulerEvent> set = qIoCreate<QBolidSetSchedulerEvent>(app->ioManager());
    set->requestRecord().deviceId = "tolmarc";
    set->requestRecord().messageCode = "1";
    set->requestRecord().addrDevice = "3";
    set->requestRecord().dvrId = "dvr-a";
    // The item takes the command directly, with no user or connection involved. It subscribes only
    // once it has been configured, as the checks before and after show.
    item.handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    EXPECT_TRUE(item.isSubscribed());
    EXPECT_EQ(item.text(), "BOLID event received");

    // The default arguments pass the filter set above, so each entry below names just the value
    // that should make it fail.
    const auto event = [](const QString &message, const QString &data,
                           const QString &sourceName = "Bolid Server", qint64 time1 = 5,
                           const QString &dvrId = "dvr-a") {
        QDvrEvent e;
        e.message = message;
        e.data = data;
        e.sourceName = sourceName;
        e.time1 = time1;
        e.dvrId = dvrId;
        e.type = 90;
        e.severity = 1;
        return e;
    };
    // The code is compared with the first field of data and the device with the third: "1,2,3,4,5"
    // passes for code 1 and device 3, "1,2,2,4,5" has device 2, and "1,2" has no third field. The
    // recorder id "pelk" passes although the filter names "dvr-a", while "dvr-b" does not.
    const QList<QDvrEvent> published {
        event("match", "1,2,3,4,5"),
        event("other device", "1,2,2,4,5"),
        event("other code", "2,2,3,4,5"),
        event("too short", "1,2"),
        event("not the panel", "1,2,3,4,5", "Recorder"),
        event("no time", "1,2,3,4,5", "Bolid Server", 0),
        event("other recorder", "1,2,3,4,5", "Bolid Server", 5, "dvr-b"),
        event("pelk", "1,2,3,4,5", "Bolid Server", 5, "pelk"),
    };
    for (const QDvrEvent &e : published) {
        QIfHolder<QDvrEventNotify> message = qIoCreate<QDvrEventNotify>(app->ioManager());
        message->dataRecord().event = e;
        events.publish(message.get());
    }
    // "pelk" is published last, so waiting for two firings covers the rejected events in between.
    // If one of those fired, it would take a place in the list and the comparison below would
    // fail.
    EXPECT_TRUE(waitFor([&] { return task.fired(QStringLiteral("DvrEventMessage")).size() >= 2; }));
    EXPECT_EQ(task.fired(QStringLiteral("DvrEventMessage")), (QStringList {"match", "pelk"}));

    QIfHolder<QBolidGetSchedulerEvent> get = qIoCreate<QBolidGetSchedulerEvent>(app->ioManager());
    item.handleCommand(get.get());
    EXPECT_EQ(get->responseRecord().addrDevice, "3");
    EXPECT_EQ(get->responseRecord().messageCode, "1");
    events.detach();
}
