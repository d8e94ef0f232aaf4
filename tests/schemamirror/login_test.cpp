/*
 * Drives a real connection plug-in against a login server inside the test process and checks the
 * states, errors, log entries and mirrored objects that follow. Each test builds its own server,
 * application and connection, then starts a login and waits on what StateRecorder collected on the
 * network thread. The device client's tables and the socket are read through calls queued to the
 * network scheduler, not directly from the test thread. Commands go out through object proxies,
 * which ProxyFactory creates for paths that begin with "object".
 */
#include "tests/support/framework/krbtestrealm.h"
#include "tests/support/framework/logintestserver.h"

#include "framework/cmdclient.h"
#include "framework/cmdservermessages.h"
#include "framework/cmdwait.h"
#include "framework/frameworkappmodule.h"
#include "framework/networkmanager.h"
#include "framework/tolmarcconnection.h"

#include "core/app.h"
#include "core/corecallback.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/notifyparamstatus.h"
#include "core/objectproxyobserver.h"
#include "media/mediaappmodule.h"
#include "media/objectproxy.h"
#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"

#include "tests/support/waitfor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

using tolmarc::test::waitFor;

namespace {

// Creates the generic object proxy for every path under its prefix, as the
// built-in factories of a program do.
class ProxyFactory final : public IfObjectFactory
{
    Q_IF_COUNTED
public:
    explicit ProxyFactory(IfApp *app)
        : m_app(app)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfObjectFactory, IfUnknownObject>(this, id, out);
    }
    bool createObject(const QString &path, IfUnknownObject **out) override
    {
        // The cast picks the IfObjectProxy base, so the pointer stored in out is the
        // IfUnknownObject reached through that base.
        auto *proxy = new QObjectProxy(m_app, path);
        *out = static_cast<IfObjectProxy *>(proxy);
        // The object goes out with a reference added for the caller, who has to release it.
        proxy->addRef();
        return true;
    }

private:
    IfApp *m_app;
};

// One notification: state is its code, and error and detail are the secondary code and text of the
// status. A notification without a status is kept as error -1 with the text "?", so it can't pass
// for an error of 0.
struct StateChange
{
    int state;
    int error;
    QString detail;
};

// Records the command client's notifications (directly, on the network thread).
class StateRecorder
{
public:
    void onState(IfNotifyParamStatus *status, int code)
    {
        // Notifications arrive on the network thread while the test thread reads, so each access
        // to m_changes takes the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changes.push_back({code, status ? status->secondCode() : -1,
            status ? status->text() : QStringLiteral("?")});
    }
    std::vector<StateChange> changes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy, so callers can walk the list without holding the lock while more
        // notifications arrive.
        return m_changes;
    }
    // The state codes in order, without the zeros before the first other state: 0, 1, 2, 5 gives
    // 1, 2, 5, while a 0 after that is kept. It takes no lock itself, because changes() locks the
    // same mutex and std::mutex is not recursive.
    std::vector<int> states()
    {
        std::vector<int> result;
        for (const StateChange &c : changes())
            if (c.state != 0 || !result.empty())
                result.push_back(c.state);
        return result;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changes.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<StateChange> m_changes;
};

const QString kPassword = QStringLiteral("S3cret-pw");

// Builds a schema with one item per object; the same text fills both the object and the name
// attribute. Names are inserted without escaping, so they must not contain characters that are
// special in XML.
QString loginSchemaWith(const QStringList &objects)
{
    QString items;
    for (const QString &object : objects)
        items
            += QStringLiteral("<item object=\"%1\" view=\"\" name=\"%1\" icon=\"\"/>").arg(object);
    return QStringLiteral("<device name=\"Server\" icon=\"server\"><config>%1</config></device>")
        .arg(items);
}

// Owns everything one login needs. SetUp starts the server before the application and TearDown
// ends them in the opposite order, so the client never outlives the server it talks to.
class LoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<LoginTestServer>();
        // A failure here leaves SetUp at once and skips the test body, but TearDown still runs;
        // that is why it checks m_app before using it.
        ASSERT_NE(m_server->port(), 0);
        m_server->setSchema(loginSchemaWith({"object.cmdServer", "object.users"}));
        m_app = m_fixture.make();
        // Set before initApplication so that entries written during start-up are captured too.
        m_app->log()->setFilter(&m_capture);
        m_factory = new ProxyFactory(m_app.get());
        m_app->objectManager()->addObject(QStringLiteral("object"), m_factory.get());
        m_connection = new QTolmarcConnection(QStringLiteral("tolmarc"));
        m_app->pluginManagerObject().addPlugin(m_connection);
        m_app->initApplication();
        m_callbacks.connect(m_connection->notifier(), &m_recorder, &StateRecorder::onState);
        // Calls made through m_function run on the network scheduler, the thread that owns the
        // client's tables.
        m_function.setQueue(m_app->networkManagerObject()->scheduler());
    }
    void TearDown() override
    {
        // Disconnected first, so that state changes caused by the exit no longer reach the
        // recorder.
        m_callbacks.clear();
        if (m_app) {
            m_app->exitApplication();
            // The filter is taken off only after the exit, while the application and its log still
            // exist.
            m_app->log()->setFilter(nullptr);
            m_app.reset();
        }
        m_server.reset();
    }

    // Connects and waits for the end of the attempt (state 4 or 5).
    int connectAndWait(const QString &login, const QString &password, int authType)
    {
        // Without this a 4 or 5 left from an earlier attempt would end the wait before the new one
        // had started.
        m_recorder.clear();
        m_connection->connect(
            QStringLiteral("127.0.0.1"), m_server->port(), login, password, authType);
        // Waits on the recorder and not on state(), so the final notification is already stored
        // when the test reads the changes. The result of the wait is not used: after a timeout the
        // returned state is whatever was reached, and the caller's comparison fails.
        waitFor([&] {
            const std::vector<int> states = m_recorder.states();
            return !states.empty() && (states.back() == 4 || states.back() == 5);
        });
        return m_connection->state();
    }

    // Compares whole entries, so expected texts must match exactly, including trailing spaces.
    bool logged(const QString &entry) { return m_capture.entries().contains(entry); }

    // The device client's tables, read on the network thread.
    QHash<QString, QObjectProxyObserver *> mirrored()
    {
        // The address of this local goes to the network thread, so this relies on call returning
        // only after readMirrored has filled it. The observers in the copy still belong to the
        // device client; the tests compare the pointers and never follow them.
        QHash<QString, QObjectProxyObserver *> result;
        m_function.call(this, &LoginTest::readMirrored, &result);
        return result;
    }
    QHash<int, QString> indexes()
    {
        QHash<int, QString> result;
        m_function.call(this, &LoginTest::readIndexes, &result);
        return result;
    }
    bool hasSocket()
    {
        bool result = false;
        m_function.call(this, &LoginTest::readSocket, &result);
        return result;
    }
    bool readMirrored(QHash<QString, QObjectProxyObserver *> *out)
    {
        *out = m_connection->cmdClient()->deviceClient()->observers();
        return true;
    }
    bool readIndexes(QHash<int, QString> *out)
    {
        *out = m_connection->cmdClient()->deviceClient()->indexes();
        return true;
    }
    bool readSocket(bool *out)
    {
        *out = m_connection->cmdClient()->socket() != nullptr;
        return true;
    }

    // Creates a logged-users command, requests it on the proxy of the path and waits at most
    // timeoutMs for it to finish. Without a proxy the command comes back unsent, and a command
    // that could not be created comes back null.
    QIfHolder<IfCmdBase> runLoggedUsers(const QString &path, int timeoutMs = 10000)
    {
        QIfHolder<IfMsgBase> created;
        m_app->ioManager()->createById(IfNetGetLoggedUsers::kId, created.slot());
        QIfHolder<IfCmdBase> command = created.query<IfCmdBase>();
        QIfHolder<IfObjectProxy> proxy = m_app->objectManager()->object<IfObjectProxy>(path);
        if (proxy && command) {
            proxy->request(command.get());
            waitForCmd(command.get(), nullptr, timeoutMs);
        }
        return command;
    }

    // Declared before m_app so that it is destroyed after it: the application needs the installed
    // modules and the temporary folders until its end.
    tolmarc::test::AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    QTestLogCapture m_capture;
    std::unique_ptr<LoginTestServer> m_server;
    std::unique_ptr<QApp> m_app;
    QIfHolder<ProxyFactory> m_factory;
    QTolmarcConnection *m_connection = nullptr; // owned by the plug-in manager
    StateRecorder m_recorder;
    QCoreCallback m_callbacks;
    QCoreFunction m_function;
};

// Runs every case over the same connection object, so each login also shows that the previous
// outcome left nothing behind that disturbs the next one.
TEST_F(LoginTest, LoginScenarios)
{
    struct Case
    {
        const char *name;
        LoginTestServer::Scenario scenario;
        QString login;
        QString password;
        int authType;
        // The expected sequence without leading zeros. Its last entry is also the state
        // connectAndWait has to return.
        std::vector<int> states;
        int error;
        QString detail;
        // Left empty when the case expects no particular entry.
        QString logLine;
    };
    // Cases with this detail fail in the client, before any login is sent.
    const QString noRequest = QStringLiteral("Can't create login request !");
    const QString giveUp
        = QStringLiteral("CmdClient: sendLogin: unknown error, disconnecting !!!!");
    // In "refused", for example, the server turns the login down: the states run 1, 2, 5, the
    // error is 2, the detail stays empty and the failure is logged.
    const Case cases[] = {
        {"accepted", LoginTestServer::Accept, "admin", kPassword, 0, {1, 2, 3, 4}, 0, QString(),
            QStringLiteral("CmdClient: Connected  ")},
        {"refused", LoginTestServer::Refuse, "admin", kPassword, 0, {1, 2, 5}, 2, QString(),
            QStringLiteral("CmdClient: Error Authorization failed! ")},
        {"wrong password", LoginTestServer::Accept, "admin", "wrong", 0, {1, 2, 5}, 2, QString(),
            QString()},
        {"blocked", LoginTestServer::Block, "admin", kPassword, 0, {1, 2, 5}, 3, QString(),
            QStringLiteral("CmdClient: Error User blocked! ")},
        {"unexpected auth data", LoginTestServer::AuthData, "admin", kPassword, 0, {1, 2, 5}, 2,
            QStringLiteral("Unexpected auth data !"), QString()},
        {"empty password", LoginTestServer::Accept, "admin", "", 0, {1, 2, 5}, 2, noRequest,
            giveUp},
        {"unknown type", LoginTestServer::Accept, "admin", kPassword, 5, {1, 2, 5}, 2, noRequest,
            QStringLiteral("Authorization: createLoginRequest: Unknown authorization type !!!")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server->setScenario(c.scenario);
        m_capture.clear();
        // The server's list of logins grows over the cases, so "nothing is sent" is checked
        // against the count before this one.
        const int loginsBefore = m_server->logins().size();
        EXPECT_EQ(connectAndWait(c.login, c.password, c.authType), c.states.back());
        EXPECT_EQ(m_recorder.states(), c.states);
        EXPECT_EQ(m_connection->errorCode(), c.error);
        EXPECT_EQ(m_connection->errorText(), c.detail);
        const std::vector<StateChange> changes = m_recorder.changes();
        // The checks below read the last change, which an empty list does not have.
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back().error, c.error);
        EXPECT_EQ(changes.back().detail, c.detail);
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(logged(c.logLine)) << m_capture.entries().join('|').toStdString();
        }
        if (c.detail == noRequest) {
            EXPECT_TRUE(logged(giveUp));
            EXPECT_EQ(m_server->logins().size(), loginsBefore) << "nothing is sent";
            EXPECT_FALSE(hasSocket());
        }
        if (c.states.back() == 4) {
            EXPECT_EQ(m_connection->dvrLogin(), QStringLiteral("dvr-user"));
            EXPECT_EQ(m_connection->dvrPassword(), QStringLiteral("dvr-secret"));
            // The server notes a login as user, password and type joined by slashes, so this
            // checks all three as they arrived.
            EXPECT_EQ(m_server->logins().last(), QStringLiteral("admin/%1/0").arg(kPassword));
        } else {
            EXPECT_TRUE(m_connection->dvrLogin().isEmpty());
        }
        // After a refused or blocked login, or one that could not be built, no objects may be
        // mirrored.
        if (c.error == 2 || c.error == 3) {
            EXPECT_TRUE(mirrored().isEmpty());
        }
    }
    // No password reaches the log, neither the user's nor the recorders'.
    for (const QString &entry : m_capture.entries()) {
        EXPECT_FALSE(entry.contains(kPassword)) << entry.toStdString();
        EXPECT_FALSE(entry.contains(QStringLiteral("dvr-secret"))) << entry.toStdString();
    }
}

// Without a schema the login stops at state 3. That is why this test waits for 3 itself:
// connectAndWait would wait for 4 or 5 until its time ran out.
TEST_F(LoginTest, ConnectionAddressesAndDisconnect)
{
    m_server->setScenario(LoginTestServer::AcceptWithoutSchema);
    m_recorder.clear();
    m_connection->connect(
        QStringLiteral("127.0.0.1"), m_server->port(), QStringLiteral("admin"), kPassword, 0);
    // Known at once, before the login has finished.
    EXPECT_EQ(m_connection->address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(m_connection->port(), m_server->port());
    EXPECT_EQ(m_connection->proxyAddress(), QStringLiteral("127.0.0.1"));
    // The proxy shares the server's address and uses the next port up.
    EXPECT_EQ(m_connection->proxyPort(), m_server->port() + 1);
    ASSERT_TRUE(waitFor([&] { return m_connection->state() == 3; }));
    EXPECT_EQ(m_connection->dvrLogin(), QStringLiteral("dvr-user"));

    m_connection->stop(); // the plug-in's stop disconnects
    // Checked without waiting, so stop has to finish the disconnect before it returns.
    EXPECT_EQ(m_connection->state(), 0);
    EXPECT_TRUE(m_connection->address().isEmpty());
    EXPECT_EQ(m_connection->port(), 0);
    EXPECT_TRUE(m_connection->proxyAddress().isEmpty());
    EXPECT_EQ(m_connection->proxyPort(), 0);
    EXPECT_TRUE(m_connection->dvrLogin().isEmpty());
    EXPECT_TRUE(m_connection->dvrPassword().isEmpty());
    EXPECT_FALSE(hasSocket());
}

TEST_F(LoginTest, MirroredObjectsCarryCommandsToTheServer)
{
    ASSERT_EQ(connectAndWait(QStringLiteral("admin"), kPassword, 0), 4);
    // A mirrored path is the schema's object name, two dots and the connection's id, here
    // "tolmarc".
    const QString path = QStringLiteral("object.cmdServer..tolmarc");
    EXPECT_EQ(mirrored().keys().size(), 2);
    QIfHolder<IfCmdBase> command = runLoggedUsers(path);
    ASSERT_TRUE(command);
    ASSERT_EQ(command->status(), QCmdResult::Succeeded);
    // The temporary IfCmd holder ends with this statement, so command must stay in scope while
    // response is read.
    const auto *response = qCmdResponse<QNetGetLoggedUsers>(command.query<IfCmd>().get());
    ASSERT_EQ(response->users.size(), 1);
    EXPECT_EQ(response->users.first().address, path);
    EXPECT_TRUE(m_server->commandPaths().contains(path));

    // After the connection ends the schema is cleared: the object is served by
    // nobody, and commands on it complete with 10.
    m_connection->disconnect();
    EXPECT_TRUE(mirrored().isEmpty());
    EXPECT_EQ(runLoggedUsers(path)->status(), QCmdResult::NoDestination);
}

// Follows three paths through two reloads: one stays, one goes and one is new. The observers and
// indexes taken before serve as the reference for the comparison afterwards.
TEST_F(LoginTest, SchemaReloadKeepsObserversAndDropsOnlyRemovedPaths)
{
    ASSERT_EQ(connectAndWait(QStringLiteral("admin"), kPassword, 0), 4);
    const QString kept = QStringLiteral("object.cmdServer..tolmarc");
    const QString dropped = QStringLiteral("object.users..tolmarc");
    const QString added = QStringLiteral("object.alarms..tolmarc");
    const QHash<QString, QObjectProxyObserver *> before = mirrored();
    const QHash<int, QString> indexesBefore = indexes();
    ASSERT_TRUE(before.contains(kept) && before.contains(dropped));
    // Looks up the index by its path; the assertion above has made sure the path is mirrored.
    const int freed = indexesBefore.key(dropped);

    // The same schema again, then one that drops a path and adds another.
    ASSERT_TRUE(m_server->pushSchema());
    m_server->setSchema(loginSchemaWith({"object.cmdServer", "object.alarms"}));
    ASSERT_TRUE(m_server->pushSchema());
    // The state stays at 4 during a reload, so the wait looks for the new path instead.
    ASSERT_TRUE(waitFor([&] { return mirrored().contains(added); }));

    const QHash<QString, QObjectProxyObserver *> after = mirrored();
    // Equal pointers show that the observer was kept and not replaced by a new one for the same
    // path.
    EXPECT_EQ(after.value(kept), before.value(kept)) << "the kept path keeps its observer";
    EXPECT_FALSE(after.contains(dropped));
    EXPECT_EQ(indexes().value(freed), added) << "the new path takes the freed index";
    EXPECT_EQ(m_connection->state(), 4);
    // The list still ends at the login's 4, so the reloads caused no further state change.
    EXPECT_EQ(m_recorder.states(), (std::vector<int> {1, 2, 3, 4}));

    // The factory still makes a proxy for a dropped path, so the command is requested and
    // completes with NoDestination.
    EXPECT_EQ(runLoggedUsers(dropped)->status(), QCmdResult::NoDestination);
    EXPECT_EQ(runLoggedUsers(added)->status(), QCmdResult::Succeeded);
}

TEST_F(LoginTest, ConnectionsThatEndOnTheirOwnGoToStateFive)
{
    // A command too large for one frame fails alone: the connection stays.
    ASSERT_EQ(connectAndWait(QStringLiteral("admin"), kPassword, 0), 4);
    QIfHolder<QNetSetCmdServerInfo> huge(new QNetSetCmdServerInfo);
    // This is 3145728 characters, twice as many bytes in QString's UTF-16 form.
    huge->requestRecord().info.networkInterface = QString(3 * 1024 * 1024, QLatin1Char('x'));
    QIfHolder<IfObjectProxy> proxy = m_app->objectManager()->object<IfObjectProxy>(
        QStringLiteral("object.cmdServer..tolmarc"));
    proxy->request(huge.get());
    // The request is answered asynchronously, so status is read only once the command has
    // finished.
    ASSERT_TRUE(waitFor([&] { return huge->isFinished(); }));
    EXPECT_EQ(huge->status(), QCmdResult::Failed);
    EXPECT_EQ(m_connection->state(), 4);
    EXPECT_TRUE(hasSocket());

    // The server ends the connection.
    ASSERT_TRUE(m_server->dropClient());
    ASSERT_TRUE(waitFor([&] { return m_connection->state() == 5; }));
    // A connection lost after login gives 1, apart from the 2 and 3 of the failed logins in
    // LoginScenarios.
    EXPECT_EQ(m_connection->errorCode(), 1);
    EXPECT_FALSE(hasSocket());
    EXPECT_TRUE(mirrored().isEmpty());
}

TEST_F(LoginTest, DomainLoginWithKerberos)
{
    krbtest::Realm realm;
    // The test needs a working KDC on the machine and is skipped, not failed, where none can
    // start.
    if (!realm.start())
        GTEST_SKIP() << "Kerberos KDC cannot run here: " << realm.skipReason().toStdString();
    ASSERT_TRUE(realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pass")));
    ASSERT_TRUE(realm.login(QStringLiteral("alice"), QStringLiteral("alice-pass")));

    // Type 1 takes no login or password: the user comes from the Kerberos login made just above.
    // With type 0 an empty password ends in state 5.
    EXPECT_EQ(connectAndWait(QString(), QString(), 1), 4)
        << m_capture.entries().join('\n').toStdString();
    EXPECT_EQ(m_recorder.states(), (std::vector<int> {1, 2, 3, 4}));
    EXPECT_EQ(m_server->domainUser(), QStringLiteral("alice@TOLMARC.TEST"));
    EXPECT_EQ(
        runLoggedUsers(QStringLiteral("object.users..tolmarc"))->status(), QCmdResult::Succeeded);
}

} // namespace
