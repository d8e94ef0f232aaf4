// The recorder event server on loopback with the recorder simulator of
// tests/peers: delivery on several connections, the password, the account
// query through a stand-in user manager with its throttle, the settings
// object, the public address against a loopback echo service, and a server
// killed while recorders deliver: every acknowledged event is stored once.

#include "server/events/coreplugindvrevents.h"
#include "server/events/dvreventjournal.h"
#include "server/events/dvreventqueue.h"
#include "server/events/dvreventsserver.h"
#include "server/events/publicaddress.h"

#include "server/database/databasemanager.h"
#include "server/users/ifusermanager.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "scheduler/schedulerappmodule.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/msg.h"
#include "framework/protectedvalue.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifapplog.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"

#include "tests/support/appfixture.h"
#include "tests/support/closedport.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/logcapture.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <future>
#include <utility>

#include <unistd.h>

using namespace tolmarc::test;
using nettest::Peer;

namespace {

// Object paths the tests send commands to: the first takes the listener settings and the address
// detection, the second the browse for stored events.
const QString kServerObject = QStringLiteral("object.events.server..tolmarc");
const QString kEventsObject = QStringLiteral("object.events..tolmarc");

// The user manager as the event server uses it: one recorder account
// ("ok"/"pw"), and a throttle that blocks an address after three failures.
class FakeUsers final : public IfUserManager
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfUserManager>(this, id, out);
    }
    void administrator(IfUserEx **) override { }
    bool authorise(const QUserCredentials &, IfUserEx **) override { return false; }
    bool login(const QString &, const QString &, IfUserEx **) override { return false; }
    bool hasUser(const QString &) override { return false; }
    QString localConfigurationPassword() override { return QString(); }
    void addRight(const QString &name, const QString &) override
    {
        QMutexLocker locker(&m_lock);
        m_rights.append(name);
    }
    bool cacheUser(const QUserInfo &, const QUserGroupInfo &) override { return false; }
    QLocalPasswordState localConfigurationPasswordState(QString *) override
    {
        return QLocalPasswordState::None;
    }
    bool cacheLoginData(IfUserEx *, const QUserLoginData &) override { return false; }
    void setBlockedUsers(const QList<QNetBlockedUser> &) override { }
    QUserLoginData loginData(IfUserEx *) override { return {}; }
    // Knows exactly one pair, "ok" with "pw". For any other pair the returned record stays as
    // constructed, which the server answers as a failed query. The description matters as well:
    // the account test looks for "Recorder account" in the log line of a successful query.
    QUserLoginData dvrAccountData(
        const QString &, const QString &login, const QString &password) override
    {
        QUserLoginData data;
        if (login == QLatin1String("ok") && password == QLatin1String("pw")) {
            data.dvrLogin = login;
            data.dvrPassword = password;
            data.user.login = login;
            data.user.description = QStringLiteral("Recorder account");
            data.group.name = QStringLiteral("Operators");
        }
        return data;
    }
    // Locks an address at its third failure, and only for the Events entry. The 1000 ms returned
    // is what the log shows as "locked for 1 s more". The lock does not run out here and a success
    // does not lower the count, so forgive() is the one way out. value() gives 0 for an unknown
    // address without adding it to the hash.
    qint64 loginLockedMs(QLoginEntry entry, const QString &address, const QString &) override
    {
        QMutexLocker locker(&m_lock);
        return entry == QLoginEntry::Events && m_failures.value(address) >= 3 ? 1000 : 0;
    }
    void loginResult(
        QLoginEntry entry, const QString &address, const QString &, bool success) override
    {
        QMutexLocker locker(&m_lock);
        if (entry != QLoginEntry::Events)
            return;
        m_results.append(QStringLiteral("%1 %2").arg(address, success ? "ok" : "failed"));
        if (!success)
            m_failures[address] += 1;
    }
    // Hands out a copy made under the lock, so a test can filter it while the server goes on
    // reporting results.
    QStringList results()
    {
        QMutexLocker locker(&m_lock);
        return m_results;
    }
    // Clears the failure counts that loginLockedMs reads, but not the list behind results():
    // failures recorded earlier can still be counted afterwards.
    void forgive()
    {
        QMutexLocker locker(&m_lock);
        m_failures.clear();
    }

private:
    QMutex m_lock;
    QStringList m_rights;
    QStringList m_results;
    QHash<QString, int> m_failures;
};

class FakeUsersPlugin final : public IfPlugin
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        // The user manager's interface is answered by the member object, not by the plug-in
        // itself. A pointer obtained this way is therefore good only as long as the plug-in lives.
        if (id == IfUserManager::kId)
            return users.queryInterface(id, out);
        return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("UserManager"); }
    bool init(IfUnknownInterface *, const QString &) override { return true; }
    void start() override { }
    void load() override { }
    void unload() override { }
    void stop() override { }
    void exit() override { }

    FakeUsers users;
};

// Seeds the server's settings file before the network plug-ins connect (the
// settings groups open only once a profile is loaded).
void seedServerSettings(QApp &app, const QString &password)
{
    // Port 0 lets the system choose a free port, so test runs do not collide; the real number
    // comes from boundPort() later. The function returns void because the ASSERT macros need that.
    QSettings file(
        app.settingsManager()->root() + "/core/DvrEventsServer.ini", QSettings::IniFormat);
    file.beginGroup("DvrEventsServer");
    file.setValue("port", 0);
    file.setValue("interface", "127.0.0.1");
    file.setValue("password", password);
    file.endGroup();
    // setValue only changes the state in memory. Without the sync, the status checked next would
    // not cover the write to disk.
    file.sync();
    ASSERT_EQ(file.status(), QSettings::NoError);
}

class EventServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The echo service has to run first, because its port becomes part of the URL given to the
        // application as an option.
        m_echo = std::make_unique<Peer>(QStringList {"server"}, "ipechopeer.py");
        ASSERT_NE(m_echo->port(), 0);
        m_app = m_fixture.make(
            {"-tolmarc.ipDetect", QStringLiteral("http://127.0.0.1:%1/ip").arg(m_echo->port())});
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(
            new QDatabaseManager(QStringLiteral("tolmarc"), true)));
        auto *users = new FakeUsersPlugin;
        m_users = &users->users;
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(users));
        m_plugin = new QCorePluginDvrEvents(QStringLiteral("tolmarc"), 1);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_plugin));
        m_app->initApplication();
        // The log is captured from here on: what initApplication wrote is not in m_log, what the
        // connect below writes is.
        m_app->log()->setFilter(&m_log);
        seedServerSettings(*m_app, "secret"); // plain, as an older file has it
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
        // The listener may come up after connect() has returned. boundPort() is 0 until then, and
        // a test that used it too early would have its recorders connect to port 0.
        ASSERT_TRUE(waitFor([&] { return m_plugin->server()->boundPort() != 0; }));
        m_port = m_plugin->server()->boundPort();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the application may not
        // exist yet, for instance when the echo service gave no port.
        if (!m_app)
            return;
        m_app->connectionManagerObject()->disconnect();
        m_app->exitApplication();
        // m_log is declared after m_app and would be destroyed before it. Taking the filter out
        // and ending the application here keeps the log from writing to a capture that is gone.
        m_app->log()->setFilter(nullptr);
        m_app.reset();
    }
    // Runs one settings command to its end: creates it, lets the caller fill the request, sends it
    // to the server object and waits up to 120 s. Without a fill function the request goes out as
    // constructed. The holder returned keeps the command alive, so status and response can be read
    // after the call.
    template <class Cmd>
    QIfHolder<Cmd> send(std::function<void(typename Cmd::Request &)> fill = nullptr)
    {
        QIfHolder<Cmd> command = qIoCreate<Cmd>(m_app->ioManager());
        if (fill)
            fill(command->requestRecord());
        m_app->objectManager()->object<IfObjectProxy>(kServerObject)->request(command.get());
        EXPECT_TRUE(waitFor([&] { return command->isFinished(); }, 120000));
        return command;
    }
    // Plays recorders against m_port and returns what the peer printed. The peer must end with
    // exit code 0 even when the server refuses it, so only the lines tell the outcome: "ack ..."
    // and "done c0" for a delivery, "eof c0" for a connection the server closed. A test that moves
    // the listener must update m_port first.
    QStringList deliver(const QStringList &options)
    {
        Peer peer(QStringList {"send", QString::number(m_port)} + options, "dvreventpeer.py");
        EXPECT_EQ(peer.finish(60000), 0) << peer.errors().toStdString();
        return peer.lines();
    }
    // Counts the stored events of the four recorder names the peer uses. The limit of 100000 is
    // far above the 800 events the largest fixture test delivers, so the size of the answer is the
    // full count and not a cut-off page.
    int stored()
    {
        QIfHolder<QDvrEventBrowse> browse = qIoCreate<QDvrEventBrowse>(m_app->ioManager());
        browse->requestRecord().time2 = 1LL << 50;
        browse->requestRecord().limit = 100000;
        browse->requestRecord().dvrIds = QStringList {"rec0", "rec1", "rec2", "rec3"};
        m_app->objectManager()->object<IfObjectProxy>(kEventsObject)->request(browse.get());
        EXPECT_TRUE(waitFor([&] { return browse->isFinished(); }, 120000));
        return browse->responseRecord().events.size();
    }
    // Compares whole entries, not parts: the text must be everything after "DvrEventsServer: ".
    // Entries and categories belong together by index. For messages about a connection the
    // category checked is the peer's address; an empty category matches any.
    bool logged(const QString &text, const QString &category = QString())
    {
        const QStringList entries = m_log.entries();
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i] == "DvrEventsServer: " + text
                && (category.isEmpty() || m_log.categories()[i] == category))
                return true;
        return false;
    }

    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    std::unique_ptr<Peer> m_echo;
    std::unique_ptr<QApp> m_app;
    FakeUsers *m_users = nullptr; // owned by the plug-in manager
    QCorePluginDvrEvents *m_plugin = nullptr; // owned by the plug-in manager
    QTestLogCapture m_log;
    qint32 m_port = 0;
};

} // namespace

TEST_F(EventServerTest, RecordersDeliverOnSeveralConnectionsWithThePassword)
{
    const QStringList lines
        = deliver({"--connections", "4", "--events", "200", "--password", "secret"});
    // 4 connections with 200 events each give 800 acknowledgements, and each connection reports
    // "done" once, hence 4.
    EXPECT_EQ(lines.filter(QRegularExpression("^ack ")).size(), 800);
    EXPECT_EQ(lines.filter(QRegularExpression("^done ")).size(), 4);
    // Polled, not checked once: an acknowledgement does not say that the event has reached the
    // database already, since storing runs on its own.
    EXPECT_TRUE(waitFor([&] { return stored() == 800; }, 120000));
    EXPECT_TRUE(logged("Client connected", "127.0.0.1"));
    // The plain password of the old file is now stored protected.
    QSettings file(m_fixture.settingsPath() + "/core/DvrEventsServer.ini", QSettings::IniFormat);
    EXPECT_TRUE(QProtectedValues::isProtected(file.value("DvrEventsServer/password").toString()))
        << file.allKeys().join(",").toStdString();

    // A wrong password aborts the connection without an acknowledgement, and
    // counts with the throttle; a blocked address is refused unchecked.
    for (int i = 0; i < 3; ++i) {
        const QStringList refused = deliver({"--password", "guess"});
        EXPECT_TRUE(refused.contains("eof c0")) << refused.join("|").toStdString();
        EXPECT_TRUE(refused.filter(QRegularExpression("^ack ")).isEmpty());
    }
    EXPECT_TRUE(logged("Wrong password!", "127.0.0.1"));
    EXPECT_EQ(m_users->results().filter("127.0.0.1 failed").size(), 3);
    EXPECT_TRUE(deliver({"--password", "secret"}).contains("eof c0"));
    EXPECT_TRUE(
        logged("Events refused: too many failed attempts from this address, locked for 1 s more"));
    m_users->forgive();
    // The same delivery as the refused one. Only the failure count has changed in between, which
    // shows that the throttle was the cause.
    EXPECT_TRUE(deliver({"--password", "secret"}).contains("done c0"));
}

TEST_F(EventServerTest, AnEventIsAcknowledgedOnlyOnceItsJournalRecordIsSynced)
{
    QDvrEventJournal *journal = m_plugin->journal();
    ASSERT_TRUE(journal);
    // A disk that takes its time: every sync waits until the gate opens (the
    // gate opens at the latest when the test leaves, so the sync thread ends).
    struct Gate
    {
        // A shared future can be copied into the sync function and waited on any number of times.
        // Once the promise is set, every later wait returns at once, so a single release opens the
        // gate for good.
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        bool isOpen = false;
        // Setting a promise twice throws. The exchange lets only the first call through, so the
        // release in the test and the one in the destructor can both run.
        void release()
        {
            if (!std::exchange(isOpen, true))
                open.set_value();
        }
        ~Gate() { release(); }
    } gate;
    // The future is captured by copy, because the function stays installed in the journal after
    // the local gate has gone out of scope. Past the gate it does a real fdatasync and returns 0
    // or the errno value.
    journal->setSync([opened = gate.opened](int fd) {
        opened.wait();
        return ::fdatasync(fd) == 0 ? 0 : errno;
    });
    // The peer is started directly and not through deliver(), which waits for the peer to end.
    // That end needs the acknowledgements, and they are held back until the gate opens further
    // down.
    Peer peer({"send", QString::number(m_port), "--connections", "2", "--events", "3", "--password",
                  "secret"},
        "dvreventpeer.py");
    // Stored and published meanwhile, but not acknowledged.
    ASSERT_TRUE(waitFor([&] { return stored() == 6; }, 60000));
    // Two seconds without an "ack" line although all 6 events (2 connections with 3 each) are in
    // the database: storing alone must not release an acknowledgement. The journal shows the same
    // state, with records written beyond the last synced one.
    EXPECT_FALSE(peer.waitForLine("ack ", 2000)) << peer.lines().join("|").toStdString();
    EXPECT_LT(journal->syncedSeq(), journal->lastSeq());
    // Has to come before finish(), since the peer ends only after its acknowledgements have
    // arrived.
    gate.release();
    EXPECT_EQ(peer.finish(60000), 0) << peer.errors().toStdString();
    EXPECT_EQ(peer.lines().filter(QRegularExpression("^ack ")).size(), 6);
    EXPECT_EQ(peer.lines().filter(QRegularExpression("^done ")).size(), 2);
    EXPECT_EQ(journal->syncedSeq(), journal->lastSeq());
}

TEST_F(EventServerTest, AccountQueriesAndTheSettingsObject)
{
    // The peer prints the code the server answered: 1 for a pair the user manager knows, 4 for one
    // it does not.
    EXPECT_TRUE(deliver({"--account", "ok:pw", "--password", "secret"}).contains("account 1"));
    EXPECT_TRUE(logged("User account query success. Recorder account@rec0 ", "127.0.0.1"));
    EXPECT_TRUE(deliver({"--account", "ok:bad", "--password", "secret"}).contains("account 4"));
    // A failed query has no account record to take a description from, so the log names the login
    // that was sent, "ok".
    EXPECT_TRUE(logged("User account query failed! ok@rec0 ", "127.0.0.1"));
    // Compared as a whole list: each query reports to the throttle exactly once, the success as
    // well as the failure.
    EXPECT_EQ(m_users->results(), (QStringList {"127.0.0.1 ok", "127.0.0.1 failed"}));

    auto get = send<QDvrEventGetServer>();
    EXPECT_EQ(get->status(), 1);
    EXPECT_EQ(get->responseRecord().interfaceAddr, "127.0.0.1");
    // The password is left out of the answer, so a client cannot read it back. An empty one in a
    // set command therefore has to mean "keep", as the next step checks.
    EXPECT_TRUE(get->responseRecord().password.isEmpty());
    // The same port and interface with an empty password: nothing changes.
    auto keep = send<QDvrEventSetServer>([&](QDvrEventSetServerReq &r) {
        r.interfaceAddr = "127.0.0.1";
        // This is the port as configured, 0, and not the port bound. Sending 0 again must count as
        // unchanged; if it were taken as a new wish for a free port, the listener would move away
        // from m_port.
        r.port = get->responseRecord().port;
    });
    EXPECT_EQ(keep->status(), 1);
    EXPECT_EQ(m_plugin->server()->boundPort(), m_port);
    EXPECT_TRUE(deliver({"--password", "secret"}).contains("done c0"));
    // A new password, then a new port: the listener moves.
    auto change = send<QDvrEventSetServer>([&](QDvrEventSetServerReq &r) {
        // Port and interface are repeated from the settings and only the password differs. The
        // listener stays on m_port, which the delivery and the deliveryLogin check below rely on.
        r.interfaceAddr = "127.0.0.1";
        r.port = get->responseRecord().port;
        r.password = "changed";
    });
    EXPECT_EQ(change->status(), 1);
    EXPECT_TRUE(deliver({"--password", "changed"}).contains("done c0"));
    // What the server's own recorder set-up hands a recorder: the port bound
    // and the password now in force, never answered to a client.
    qint32 port = 0;
    QString password;
    m_plugin->server()->deliveryLogin(&port, &password);
    EXPECT_EQ(port, m_port);
    EXPECT_EQ(password, "changed");
    QSettings file(m_fixture.settingsPath() + "/core/DvrEventsServer.ini", QSettings::IniFormat);
    // The password arrived in plain text with the command; what goes to the file must not contain
    // it.
    EXPECT_FALSE(file.value("DvrEventsServer/password").toString().contains("changed"));
}

TEST_F(EventServerTest, AListenerSettingThatCannotBeBoundIsRefusedAndChangesNothing)
{
    // Lives until the end of the test, so its port stays occupied while the first case tries to
    // bind it.
    ClosedPort taken;
    ASSERT_NE(taken.port(), 0);
    const QSettings before(
        m_fixture.settingsPath() + "/core/DvrEventsServer.ini", QSettings::IniFormat);
    // The values are copied out now. QSettings objects for the same file share their state within
    // a process, so reading "before" later could show a change instead of the old value.
    const QVariant storedPort = before.value("DvrEventsServer/port");
    const QVariant storedInterface = before.value("DvrEventsServer/interface");
    const QVariant storedPassword = before.value("DvrEventsServer/password");
    struct Case
    {
        const char *interface;
        int port;
    };
    // Four ways to fail: a port in use, an address with an octet above 255, a documentation
    // address that no local interface should have, and a port above 65535. The last one must be
    // caught before it is narrowed to 16 bits, where 70000 would turn into 4464 and might well
    // bind.
    for (const Case &c : {Case {"127.0.0.1", taken.port()}, Case {"127.0.0.300", 0},
             Case {"192.0.2.1", 0}, Case {"127.0.0.1", 70000}}) {
        SCOPED_TRACE(std::string(c.interface) + ":" + std::to_string(c.port));
        // Each case needs a log of its own, or the "unchanged" message of an earlier case would
        // satisfy the check.
        m_log.clear();
        auto set = send<QDvrEventSetServer>([&](QDvrEventSetServerReq &r) {
            r.interfaceAddr = c.interface;
            r.port = c.port;
            // Sent along with the bad listener setting to show that the command is refused as a
            // whole: the delivery below still has to succeed with "secret".
            r.password = "not taken";
        });
        EXPECT_EQ(set->status(), 2);
        EXPECT_FALSE(m_log.entries().filter("the event server settings are unchanged").isEmpty())
            << m_log.entries().join("\n").toStdString();
        // The running listener still takes events with the old password.
        EXPECT_EQ(m_plugin->server()->boundPort(), m_port);
        EXPECT_TRUE(deliver({"--password", "secret"}).contains("done c0"));
        auto get = send<QDvrEventGetServer>();
        EXPECT_EQ(get->responseRecord().interfaceAddr, "127.0.0.1");
        // The configured port, still 0; the number in use is the one compared through boundPort()
        // above.
        EXPECT_EQ(get->responseRecord().port, 0);
        const QSettings after(
            m_fixture.settingsPath() + "/core/DvrEventsServer.ini", QSettings::IniFormat);
        EXPECT_EQ(after.value("DvrEventsServer/port"), storedPort);
        EXPECT_EQ(after.value("DvrEventsServer/interface"), storedInterface);
        EXPECT_EQ(after.value("DvrEventsServer/password"), storedPassword);
    }
    // A port that is free: the listener moves there.
    int free = 0;
    {
        // The inner scope ends the probe and gives its port back before the server is told to bind
        // it. Only the number is kept.
        ClosedPort probe;
        free = probe.port();
    }
    auto move = send<QDvrEventSetServer>([&](QDvrEventSetServerReq &r) {
        r.interfaceAddr = "127.0.0.1";
        r.port = free;
    });
    EXPECT_EQ(move->status(), 1);
    EXPECT_EQ(m_plugin->server()->boundPort(), free);
    // deliver() connects to m_port, so it has to follow the listener to the new port. The command
    // carried no password, hence "secret" is still the right one.
    m_port = free;
    EXPECT_TRUE(deliver({"--password", "secret"}).contains("done c0"));
}

TEST_F(EventServerTest, PublicAddressFromTheEchoServiceOffTheNetworkThread)
{
    // The URL was set in SetUp and points to the echo peer's /ip path. The address expected back
    // is from a documentation range, so it cannot be mixed up with a real address of the machine.
    auto detect = send<QDvrEventGetMyIPAddr>();
    EXPECT_EQ(detect->status(), 1);
    EXPECT_EQ(detect->responseRecord().address, "203.0.113.7");
    EXPECT_TRUE(m_log.entries().contains("IP detect: Detected IP 203.0.113.7"));
}

TEST(PublicAddress, TimeOutAndEmptyOption)
{
    Peer echo(QStringList {"server"}, "ipechopeer.py");
    ASSERT_NE(echo.port(), 0);
    AppFixture fixture {{qFrameworkAppModule()}};
    for (const QString &url :
        {QStringLiteral("http://127.0.0.1:%1/slow").arg(echo.port()), QString()}) {
        // The URL is read from the start options, so each case needs an application of its own.
        std::unique_ptr<QApp> app = fixture.make({"-tolmarc.ipDetect", url});
        app->initApplication();
        QTestLogCapture log;
        app->log()->setFilter(&log);
        // Both cases return an empty address, the slow service because its answer takes longer
        // than the 300 ms allowed. Only the log lines tell them apart.
        EXPECT_TRUE(detectPublicAddress(app.get(), 300).isEmpty());
        const QStringList lines = log.messages("IP detect", "Core");
        if (!url.isEmpty()) {
            EXPECT_TRUE(lines.contains("Network timeout !")) << lines.join("|").toStdString();
            EXPECT_TRUE(lines.contains("Operation canceled")) << lines.join("|").toStdString();
        } else {
            EXPECT_EQ(lines.size(), 2) << lines.join("|").toStdString();
        }
        // The capture is declared after the application and destroyed before it, so the filter
        // must be taken out within the loop body.
        app->log()->setFilter(nullptr);
        app->exitApplication();
    }
}

// The child of the crash test: a server on a fixed home. "serve" runs until
// it is killed; "drain" starts, stores what the journal holds, writes every
// stored message to rows.txt and ends cleanly.
TEST(EventServerChild, Run)
{
    const QString home = qEnvironmentVariable("TOLMARC_EVENTS_CHILD_HOME");
    const QString mode = qEnvironmentVariable("TOLMARC_EVENTS_CHILD_MODE");
    // The test is part of the normal binary and so comes up in every full run. Without the
    // variable set by the parent there is no home to work on, and it is skipped.
    if (home.isEmpty())
        GTEST_SKIP() << "started by the crash test only";
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    // Both modes run on the home the parent gives, so "drain" finds the journal and the database
    // that the killed "serve" left behind.
    std::unique_ptr<QApp> app = fixture.make({"-settings_path", home});
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(new QDatabaseManager("tolmarc", true)));
    auto *plugin = new QCorePluginDvrEvents("tolmarc", 1);
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(plugin));
    app->initApplication();
    // With the password: the recorders rec0 to rec3 are not stored.
    seedServerSettings(*app, QStringLiteral("crash-pw"));
    ASSERT_TRUE(app->connectionManagerObject()->connect("local", "admin", ""));
    ASSERT_TRUE(waitFor([&] { return plugin->server()->boundPort() != 0; }, 120000));
    if (mode == QLatin1String("serve")) {
        QFile port(home + "/port.tmp");
        ASSERT_TRUE(port.open(QIODevice::WriteOnly));
        port.write(QByteArray::number(plugin->server()->boundPort()));
        port.close();
        // The parent polls for the file "port" and reads it as soon as it exists. Renaming a
        // finished file makes it appear complete; written in place, it could be read while still
        // empty.
        QFile::rename(home + "/port.tmp", home + "/port");
        while (true)
            QThread::sleep(1); // until the parent kills the process
    }
    ASSERT_TRUE(waitFor([&] { return plugin->queue()->size() == 0; }, 600000));
    QIfHolder<QDvrEventBrowse> browse = qIoCreate<QDvrEventBrowse>(app->ioManager());
    browse->requestRecord().time2 = 1LL << 50;
    // Far above the 10000 events the parent's peer can send, so no row is cut off and taken for a
    // lost event.
    browse->requestRecord().limit = 1000000;
    browse->requestRecord().dvrIds = QStringList {"rec0", "rec1", "rec2", "rec3"};
    // Answered after the batch being stored, which may be large.
    app->objectManager()->object<IfObjectProxy>(kEventsObject)->request(browse.get());
    ASSERT_TRUE(waitFor([&] { return browse->isFinished(); }, 600000));
    QStringList rows;
    // The message text is the identity of an event for the parent, which compares it with the text
    // after "ack ". One row per line also means that a message must not contain a line break.
    for (const QDvrEvent &event : browse->responseRecord().events)
        rows.append(event.message);
    QFile out(home + "/rows.txt");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(rows.join('\n').toUtf8());
    out.close();
    app->connectionManagerObject()->disconnect();
    app->exitApplication();
}

TEST(EventServerCrash, EveryAcknowledgedEventIsStoredExactlyOnce)
{
    QTemporaryDir home;
    // Starts this same test binary again, limited to the child test, with home and mode passed in
    // the environment. The channels are forwarded, so the child's failures show up in the parent's
    // output.
    auto child = [&](const QString &mode) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TOLMARC_EVENTS_CHILD_HOME", home.path());
        env.insert("TOLMARC_EVENTS_CHILD_MODE", mode);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(
            QFile::symLinkTarget("/proc/self/exe"), {"--gtest_filter=EventServerChild.Run"});
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    };
    std::unique_ptr<QProcess> server = child("serve");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(home.path() + "/port"); }, 60000));
    QFile portFile(home.path() + "/port");
    ASSERT_TRUE(portFile.open(QIODevice::ReadOnly));
    const QString port = QString::fromLatin1(portFile.readAll());
    // 4 connections with 2500 events each make 10000. The kill comes soon after the first 1000
    // acknowledgements, so it is meant to hit while many events are still under way.
    Peer peer({"send", port, "--connections", "4", "--events", "2500", "--password", "crash-pw"},
        "dvreventpeer.py");
    ASSERT_TRUE(waitFor(
        [&] { return peer.lines().filter(QRegularExpression("^ack ")).size() > 1000; }, 60000));
    // SIGKILL leaves the process no chance to flush or close anything: what survives is what had
    // already been handed to the system. The wait that follows makes sure the process is gone
    // before the drain child opens the same home.
    server->kill(); // SIGKILL
    server->waitForFinished(10000);
    ASSERT_EQ(peer.finish(60000), 0);
    QSet<QString> acked;
    // Collected after the peer has ended, so acknowledgements that arrived between the check above
    // and the kill count too. mid(4) cuts off "ack " and leaves the message.
    for (const QString &line : peer.lines())
        if (line.startsWith("ack "))
            acked.insert(line.mid(4));
    ASSERT_GT(acked.size(), 1000);

    std::unique_ptr<QProcess> drain = child("drain");
    ASSERT_TRUE(drain->waitForFinished(600000));
    EXPECT_EQ(drain->exitCode(), 0);
    QFile rowsFile(home.path() + "/rows.txt");
    ASSERT_TRUE(rowsFile.open(QIODevice::ReadOnly));
    // Without SkipEmptyParts an empty file would give one empty row instead of none.
    const QStringList rows = QString::fromUtf8(rowsFile.readAll()).split('\n', Qt::SkipEmptyParts);
    const QSet<QString> distinct(rows.begin(), rows.end());
    // A set drops repeats: rows a, b, b give 3 against 2 distinct ones, and the check fails.
    EXPECT_EQ(distinct.size(), rows.size()) << "an event was stored twice";
    // Checked in one direction only. A stored event without an acknowledgement is allowed, because
    // the kill can come after the event was saved and before the peer was told.
    int missing = 0;
    for (const QString &message : acked)
        if (!distinct.contains(message))
            ++missing;
    EXPECT_EQ(missing, 0) << "of " << acked.size() << " acknowledged events";
}

TEST(EventServerStart, AnEmptyPasswordIsWarnedAboutAtEveryStart)
{
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    for (int start = 0; start < 2; ++start) {
        // Each pass builds a new application and a new capture on the same fixture, so the second
        // pass is a second start.
        std::unique_ptr<QApp> app = fixture.make();
        auto *plugin = new QCorePluginDvrEvents("tolmarc", 1);
        ASSERT_TRUE(app->pluginManagerObject().addPlugin(plugin));
        app->initApplication();
        QTestLogCapture log;
        app->log()->setFilter(&log);
        seedServerSettings(*app, QString());
        ASSERT_TRUE(app->connectionManagerObject()->connect("local", "admin", ""));
        ASSERT_TRUE(waitFor([&] { return plugin->server()->boundPort() != 0; }, 60000));
        // The capture covers one start only, so 1 means one warning for each start; a warning
        // given just the first time would leave 0 in the second pass.
        EXPECT_EQ(log.messages("DvrEventsServer", "Core")
                      .filter(QRegularExpression("^Warning: no event password is set"))
                      .size(),
            1);
        app->connectionManagerObject()->disconnect();
        app->exitApplication();
        app->log()->setFilter(nullptr);
    }
}
