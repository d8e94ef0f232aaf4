// The connection manager against the login test server on loopback, in a
// started shell: the login scenarios, the manager's own cases, a connection
// the server drops, sleep and wake, and a domain login on the test realm.

#include "client/widgets/connectioneditwidget.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/framework/krbtestrealm.h"
#include "tests/support/framework/logintestserver.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::waitFor;

namespace {

const QString kLogin = QStringLiteral("admin");
const QString kPassword = QStringLiteral("S3cret-pw");
const QString kHost = QStringLiteral("127.0.0.1");

// Runs the shell's own connection manager against a server in the same process. The tests compare
// complete signal sequences, so m_signals is cleared before each step that is to be checked on its
// own.
class ConnectionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<LoginTestServer>();
        // Port 0 would mean that the server is not listening, and the logins would then fail for a
        // reason that has nothing to do with the manager.
        ASSERT_NE(m_server->port(), 0);
        m_server->setSchema(
            QStringLiteral("<device name=\"Server\" icon=\"server\"><config></config></device>"));
        m_fixture = std::make_unique<KivFixture>();
        // The shell owns the manager, so the pointer is valid only as long as m_fixture exists. It
        // is checked before record() connects to it.
        m_manager = m_fixture->shell().connection();
        ASSERT_NE(m_manager, nullptr);
        record();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion has ended SetUp early, so the manager may still be
        // null here.
        if (m_manager && m_manager->isConnected())
            m_manager->disconnect();
        // The client side goes before the server, so that the shell does not see its server
        // disappear while it is still running.
        m_fixture.reset();
        m_server.reset();
    }

    // Every signal of the manager, in order, as a short text.
    void record()
    {
        QObject::connect(
            m_manager, &QConnectionManager::loadSettings, [this] { m_signals << "load"; });
        QObject::connect(
            m_manager, &QConnectionManager::saveSettings, [this] { m_signals << "save"; });
        // The signal has two overloads, one with a bool and one with the state. Both are recorded
        // under different prefixes, so their order relative to each other is checked too.
        QObject::connect(m_manager, qOverload<bool>(&QConnectionManager::connectionStateChanged),
            [this](bool connected) { m_signals << QStringLiteral("connected:%1").arg(connected); });
        QObject::connect(m_manager,
            qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged),
            [this](ConnectionState state) { m_signals << QStringLiteral("state:%1").arg(state); });
        QObject::connect(m_manager, &QConnectionManager::connectionStateMessage,
            [this](const QString &message) { m_messages << message; });
        QObject::connect(m_manager, &QConnectionManager::connectionLost,
            [this](const QString &message) { m_lost << message; });
    }

    // The plug-in hands out its interface through a void pointer. The cast is correct because the
    // id asked for belongs to the same interface as the type cast to.
    IfDvrController *recorders()
    {
        void *face = nullptr;
        m_fixture->app().pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &face);
        return static_cast<IfDvrController *>(face);
    }

    // connect() returns when the login has ended, one way or the other, so callers can check the
    // state and the signals right after it without waiting.
    bool connectServer(const QString &login = kLogin, const QString &password = kPassword)
    {
        return m_manager->connect(QStringLiteral("srv"), QStringLiteral("Server"), kHost,
            m_server->port(), login, password);
    }

    std::unique_ptr<LoginTestServer> m_server;
    std::unique_ptr<KivFixture> m_fixture;
    QConnectionManager *m_manager = nullptr;
    // Constructed with the test object and so before SetUp starts the shell: a box opened during
    // the start would be recorded as well.
    PromptRecorder m_prompts;
    QStringList m_signals;
    QStringList m_messages;
    QStringList m_lost;
};

// The numbers are the values of ConnectionState: 1 is Connecting, 2 Connected and 0 Disconnected.
// The settings are loaded before either signal reports the connection, so a listener finds them
// ready.
const QStringList kOpened {"state:1", "load", "connected:1", "state:2"};
// A failed attempt goes straight back and neither loads nor saves settings.
const QStringList kFailed {"state:1", "state:0"};
// The settings are saved before the state signals on the way out.
const QStringList kClosed {"save", "connected:0", "state:3", "state:0"};

TEST_F(ConnectionManagerTest, LoginScenariosEndInTheirStateWithTheirBox)
{
    // The rows share one manager and one server, so a row that connects has to disconnect at its
    // end. The second row fails although the scenario is Accept, as its login name is accepted
    // only with its own password. lastError tells a blocked user, 3, from the other failures, 2.
    const struct
    {
        const char *name;
        LoginTestServer::Scenario scenario;
        QString login;
        QString password;
        bool connected;
        int lastError;
        QString boxText; // the start of the box's text; empty: no box
    } cases[] = {
        {"accepted", LoginTestServer::Accept, kLogin, kPassword, true, 0, QString()},
        {"local login without its password", LoginTestServer::Accept,
            QStringLiteral("localConfiguration"), QStringLiteral("trimbelvax"), false, 2,
            QStringLiteral("Authorization required !\r\n")},
        {"refused", LoginTestServer::Refuse, kLogin, kPassword, false, 2,
            QStringLiteral("Authorization error ! Contact your network administrator.\r\n")},
        {"blocked", LoginTestServer::Block, kLogin, kPassword, false, 3,
            QStringLiteral("User blocked ! Contact your network administrator.\r\n")},
        {"unexpected authentication data", LoginTestServer::AuthData, kLogin, kPassword, false, 2,
            QStringLiteral("Authorization error ! Contact your network administrator.\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The scenario has to be set before the connect, since the whole login runs inside that
        // call.
        m_server->setScenario(c.scenario);
        m_signals.clear();
        m_messages.clear();
        m_prompts.clear();
        EXPECT_EQ(connectServer(c.login, c.password), c.connected);
        EXPECT_EQ(m_manager->connectionState(), c.connected ? Connected : Disconnected);
        EXPECT_EQ(m_signals, c.connected ? kOpened : kFailed);
        EXPECT_EQ(m_manager->lastError(), c.lastError);
        // Tests for one message and not the whole list, since further progress messages may come
        // before or after it.
        EXPECT_TRUE(m_messages.contains(QStringLiteral("Logging in ...")));
        // The getters still describe the address, also after a failure.
        EXPECT_EQ(m_manager->connectionId(), QStringLiteral("srv"));
        EXPECT_EQ(m_manager->connectionLogin(), c.login);
        EXPECT_EQ(m_manager->connectionPassword(), c.password);
        EXPECT_EQ(m_manager->connectionPort(), m_server->port());
        EXPECT_TRUE(m_manager->isTolmarc());
        if (c.boxText.isEmpty()) {
            EXPECT_TRUE(m_prompts.requests().isEmpty());
        } else {
            ASSERT_EQ(m_prompts.requests().size(), 1);
            const QPromptRequest &box = m_prompts.requests().first();
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            EXPECT_EQ(box.title, QStringLiteral("Tolmarc connection error !"));
            EXPECT_EQ(box.parent, nullptr);
            EXPECT_EQ(box.buttons, QMessageBox::Ok);
            EXPECT_TRUE(box.text.startsWith(c.boxText)) << box.text.toStdString();
        }
        if (c.connected) {
            EXPECT_EQ(m_fixture->shell().settings()->serverId(), QStringLiteral("srv"));
            EXPECT_FALSE(recorders()->isLocal());
            // The core keeps its own record of the connection, and its name is the address's id,
            // not the title "Server".
            IfConnectionManager *core = m_fixture->app().connectionManager();
            EXPECT_TRUE(core->isConnected());
            EXPECT_EQ(core->name(), QStringLiteral("srv"));
            EXPECT_EQ(core->login(), kLogin);
            m_signals.clear();
            EXPECT_TRUE(m_manager->disconnect());
            EXPECT_EQ(m_signals, kClosed);
            // Disconnecting clears the id, whereas a failed login above leaves the address
            // readable.
            EXPECT_EQ(m_manager->connectionId(), QString());
            EXPECT_EQ(m_fixture->shell().settings()->serverId(), QString());
            EXPECT_FALSE(core->isConnected());
            // Nothing is open any more, so the second call reports false.
            EXPECT_FALSE(m_manager->disconnect());
        }
    }
}

TEST_F(ConnectionManagerTest, TheManagersOwnCases)
{
    // The two-argument form and the six-argument form with an empty host are local.
    EXPECT_TRUE(m_manager->connect(QString(), QStringLiteral("Local")));
    EXPECT_EQ(m_manager->connectionId(), QStringLiteral("default"));
    EXPECT_FALSE(m_manager->isTolmarc());
    EXPECT_TRUE(recorders()->isLocal());
    EXPECT_EQ(m_signals, kOpened);
    // A second connect while connected changes nothing.
    EXPECT_FALSE(connectServer());
    EXPECT_EQ(m_manager->connectionId(), QStringLiteral("default"));
    EXPECT_TRUE(m_manager->disconnect());

    m_signals.clear();
    EXPECT_TRUE(
        m_manager->connect(QStringLiteral("here"), QString(), QString(), 0, QString(), QString()));
    EXPECT_FALSE(m_manager->isTolmarc());
    EXPECT_EQ(m_signals, kOpened);
    EXPECT_TRUE(m_manager->disconnect());

    // While the login runs: a second connect fails, then disconnect aborts it.
    bool second = true;
    bool aborted = false;
    QObject::connect(
        m_manager, &QConnectionManager::connectionStateMessage, m_manager, [&](const QString &) {
            // The slot runs inside the connect() below, whenever it reports a message. It acts
            // only while the login is under way and only once: after the abort the flag turns it
            // off, also for the later attempts in this test.
            if (m_manager->connectionState() != Connecting || aborted)
                return;
            second = m_manager->connect(QStringLiteral("x"), QString());
            aborted = m_manager->disconnect();
        });
    m_signals.clear();
    EXPECT_FALSE(connectServer());
    EXPECT_FALSE(second);
    EXPECT_TRUE(aborted);
    // An abort looks like any failed attempt from outside: the same two states, no settings
    // loaded, and one box.
    EXPECT_EQ(m_signals, kFailed);
    EXPECT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_manager->connectionState(), Disconnected);

    // A disconnect before the login has begun to report ends it as well.
    const QMetaObject::Connection early = QObject::connect(m_manager,
        qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged),
        [this](ConnectionState state) {
            if (state == Connecting)
                m_manager->disconnect();
        });
    m_signals.clear();
    m_prompts.clear();
    EXPECT_FALSE(connectServer());
    // Has to go before the last attempt, which would otherwise be aborted in the same way.
    QObject::disconnect(early);
    EXPECT_EQ(m_signals, kFailed);
    EXPECT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_manager->connectionState(), Disconnected);
    EXPECT_TRUE(connectServer()) << "the next attempt is not disturbed";
}

TEST_F(ConnectionManagerTest, WithoutTheServerConnectionAServerAddressFailsSilently)
{
    // Never given the shell's services: it has not found the server connection.
    QConnectionManager manager(nullptr, nullptr);
    QStringList states;
    QObject::connect(&manager,
        qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged),
        [&](ConnectionState state) { states << QString::number(state); });
    EXPECT_FALSE(manager.connect(QStringLiteral("srv"), QString(), kHost, 1, kLogin, kPassword));
    // The attempt passes through Connecting and back like a refused login, but no box is shown.
    EXPECT_EQ(states, (QStringList {"1", "0"}));
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

TEST_F(ConnectionManagerTest, AnIncompleteServerAddressIsCompletedInTheForm)
{
    // The handler below holds these by reference, so the test changes what the form does next by
    // assigning to them.
    QString typed;
    int answer = QDialog::Rejected;
    QStringList asked;
    // Takes over each edit form that the manager opens, and its return value becomes the dialog's
    // result.
    tolmarc::test::DialogsOf<QConnectionEditWidget> forms([&](QConnectionEditWidget &form) {
        EXPECT_FALSE(form.isEditMode());
        for (auto *field : form.findChildren<QLineEdit *>())
            if (field->isVisibleTo(&form))
                asked << field->objectName();
        // The text is set and the button clicked in every case. Whether the manager uses the input
        // is decided by the returned answer.
        form.findChild<QLineEdit *>("passwordLineEdit")->setText(typed);
        form.findChild<QToolButton *>("connectConnectButton")->click();
        return answer;
    });
    const auto connectWithoutPassword = [&] {
        return m_manager->connect(
            QStringLiteral("srv"), QString(), kHost, m_server->port(), kLogin, QString());
    };
    // Refused, or accepted still without a password: the connect fails silently.
    EXPECT_FALSE(connectWithoutPassword());
    // Only the missing password is asked for, not the parts the address already has. This is
    // checked after the first form, because the list grows with each further one.
    EXPECT_EQ(asked, (QStringList {"passwordLineEdit"}));
    answer = QDialog::Accepted;
    EXPECT_FALSE(connectWithoutPassword());
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    EXPECT_EQ(m_manager->connectionState(), Disconnected);
    // Neither attempt reached the server: the address has to be complete before a login is sent.
    EXPECT_TRUE(m_server->logins().isEmpty());
    // The password given in the form logs in.
    typed = kPassword;
    EXPECT_TRUE(connectWithoutPassword());
    EXPECT_EQ(m_manager->connectionPassword(), kPassword);
    // The server notes a login as fields joined by slashes, and sections 0 to 1 are
    // "admin/S3cret-pw". This works because neither the name nor the password contains a slash.
    EXPECT_EQ(m_server->logins().value(0).section('/', 0, 1), kLogin + '/' + kPassword);
}

TEST_F(ConnectionManagerTest, AConnectionTheServerDropsEndsOnce)
{
    ASSERT_TRUE(connectServer());
    m_signals.clear();
    ASSERT_TRUE(m_server->dropClient());
    // The manager learns of the drop only through later events, so the state has to be waited for.
    ASSERT_TRUE(waitFor([&] { return m_manager->connectionState() == Disconnected; }));
    // The same sequence as for a disconnect by the user, so the settings are saved on a loss too.
    EXPECT_EQ(m_signals, kClosed);
    ASSERT_EQ(m_lost.size(), 1);
    EXPECT_TRUE(m_lost.first().startsWith(QStringLiteral("Tolmarc: ")))
        << m_lost.first().toStdString();
    EXPECT_TRUE(waitFor([&] { return m_fixture->logTexts().join("\n").contains("Tolmarc: "); }))
        << m_fixture->logTexts().join("\n").toStdString();
    // The server connection's own disconnect notifies once more: nothing follows.
    QElapsedTimer settle;
    settle.start();
    // The condition stays false for half a second, which gives a second notification time to
    // arrive. The result does not matter here.
    waitFor([&] { return settle.elapsed() > 500; });
    EXPECT_EQ(m_signals, kClosed);
    EXPECT_EQ(m_lost.size(), 1);
    // The manager connects again.
    EXPECT_TRUE(connectServer());
}

TEST_F(ConnectionManagerTest, WakeConnectsOnlyWhatSleepClosed)
{
    // With nothing connected, sleep has nothing to remember, so wake must not start a connection.
    m_manager->onSysSleep();
    m_manager->onSysWake();
    EXPECT_EQ(m_manager->connectionState(), Disconnected);
    EXPECT_TRUE(m_signals.isEmpty());

    ASSERT_TRUE(connectServer());
    m_manager->onSysSleep();
    EXPECT_EQ(m_manager->connectionState(), Disconnected);
    m_manager->onSysWake();
    EXPECT_EQ(m_manager->connectionState(), Connected);
    // Wake restores the address that was open before the sleep, recognisable by its id.
    EXPECT_EQ(m_manager->connectionId(), QStringLiteral("srv"));
    EXPECT_TRUE(m_manager->disconnect());
    // The user's own disconnect is final. The sleep remembered earlier was used up by the first
    // wake and does not bring the connection back.
    m_manager->onSysWake();
    EXPECT_EQ(m_manager->connectionState(), Disconnected);
}

TEST_F(ConnectionManagerTest, DomainLoginThroughAnAddress)
{
    // Lives until the end of the test, so the realm is still running when the login asks it for a
    // ticket.
    krbtest::Realm realm;
    if (!realm.start())
        GTEST_SKIP() << "Kerberos KDC cannot run here: " << realm.skipReason().toStdString();
    ASSERT_TRUE(realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pass")));
    // Gets the user's ticket before the connect. The address itself names no user.
    ASSERT_TRUE(realm.login(QStringLiteral("alice"), QStringLiteral("alice-pass")));

    // The flags are serverManager on, domainLogin on and proxy off. Login and password may stay
    // empty, since the domain login makes the address complete and no form is opened.
    QConnectionAddress address(QStringLiteral("domain"), kHost, m_server->port(), QString(),
        QString(), QString(), QString(), true, true, false);
    EXPECT_TRUE(m_manager->connect(address)) << m_prompts.requests().value(0).text.toStdString();
    // The name comes from the ticket, as the user and the realm, and shows that the server has
    // authenticated the domain user.
    EXPECT_EQ(m_server->domainUser(), QStringLiteral("alice@TOLMARC.TEST"));
    // Everything from the third field on. After the login and the password only the mark of the
    // domain login is left, "1".
    EXPECT_EQ(m_server->logins().value(0).section('/', 2), QStringLiteral("1"));
}

} // namespace
