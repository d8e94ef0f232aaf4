// The local configuration server on 127.0.0.1: the fixed login with and
// without a stored local password, the throttle, commands without a user
// context and the complete schema.

#include "tests/support/server/commandserver/cmdserverfixture.h"

#include "server/commandserver/configcmdserver.h"
#include "server/users/localconfpassword.h"

#include "framework/protectedvalue.h"

#include <QSettings>
#include <QTemporaryDir>

using namespace cmdtest;
using tolmarc::test::waitFor;

namespace {

class ConfigServerTest : public CmdServerTest
{
protected:
    void startLocal(const QString &password, const QStringList &options = {})
    {
        start(options);
        if (!password.isEmpty()) {
            QLocalConfigurationPassword store(m_app->settingsManager()->root());
            ASSERT_TRUE(store.store(password));
        }
        m_local = std::make_unique<QConfigCmdServer>(m_app.get(), kOwner, 0, true);
        m_app->networkManager()->addPlugin(m_local.get());
        m_localPort = onNetwork([&] {
            if (!m_local->localPort())
                m_local->connect();
            return m_local->localPort();
        });
        ASSERT_NE(m_localPort, 0);
    }
    void TearDown() override
    {
        if (m_local) {
            onNetwork([&] { m_local->disconnect(); });
            m_app->networkManager()->removePlugin(m_local.get());
        }
        CmdServerTest::TearDown();
        m_local.reset();
    }
    std::unique_ptr<Client> local()
    {
        return std::make_unique<Client>(m_app->ioManager(), m_localPort);
    }

    std::unique_ptr<QConfigCmdServer> m_local;
    quint16 m_localPort = 0;
};

TEST_F(ConfigServerTest, FixedLoginWithAndWithoutAStoredPassword)
{
    for (const QString &stored : {QString(), QStringLiteral("local-secret")}) {
        SCOPED_TRACE(stored.toStdString());
        m_log.clear();
        startLocal(stored);
        EXPECT_EQ(
            logged(QStringLiteral("No local configuration password is set")), stored.isEmpty());
        const struct
        {
            const char *login;
            const char *password;
            bool accepted;
        } cases[] = {
            {"localConfiguration", "local-secret", true},
            {"localConfiguration", "anything", stored.isEmpty()},
            {"admin", "local-secret", false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.login + std::string("/") + c.password);
            auto peer = local();
            auto early = make<QNetGetCmdServerInfo>();
            EXPECT_EQ(peer->run(kServerPath, early), QCmdResult::PermissionDenied);
            ASSERT_TRUE(peer->login(c.login, c.password));
            const auto status = peer->next();
            ASSERT_TRUE(status && status->as<QNetLoginStatusMsg>());
            EXPECT_EQ(status->as<QNetLoginStatusMsg>()->status, c.accepted);
            if (!c.accepted) {
                EXPECT_TRUE(peer->waitForEnd());
                continue;
            }
            // The complete schema, and commands without a user context pass
            // the administrator rule of the command server's object.
            const auto schema = peer->next();
            ASSERT_TRUE(schema && schema->as<QNetSchemaMsg>());
            EXPECT_TRUE(schema->as<QNetSchemaMsg>()->schema.contains(
                QStringLiteral("object.network.server")));
            auto info = make<QNetGetCmdServerInfo>();
            EXPECT_EQ(peer->run(kServerPath, info), QCmdResult::Succeeded);
        }
        TearDown();
        m_local.reset();
        m_app.reset();
        m_server.reset();
        QFile::remove(m_fixture.applicationPath() + QStringLiteral("/access_rights.xml"));
    }
}

TEST_F(ConfigServerTest, FailedLoginsGoThroughATableOfTheirOwn)
{
    startLocal(QStringLiteral("local-secret"), {"-users.loginFailureLimit", "2"});
    auto attempt = [&](const char *password) {
        auto peer = local();
        EXPECT_TRUE(peer->login("localConfiguration", password));
        const auto status = peer->next();
        EXPECT_TRUE(status && status->as<QNetLoginStatusMsg>());
        const QNetLoginStatus result = status && status->as<QNetLoginStatusMsg>()
            ? *status->as<QNetLoginStatusMsg>()
            : QNetLoginStatus();
        if (!result.status)
            EXPECT_TRUE(peer->waitForEnd());
        return result;
    };
    // The console's first automatic try with its built-in password, and
    // failures of the same name from loopback on the command port, do not
    // lock this port.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(attempt("trimbelvax").status);
    const QString loopback = QStringLiteral("127.0.0.1");
    for (int i = 0; i < 3; ++i)
        m_users->loginResult(
            QLoginEntry::Command, loopback, QStringLiteral("localConfiguration"), false);
    EXPECT_TRUE(attempt("local-secret").status);

    for (int i = 0; i < 2; ++i) {
        const QNetLoginStatus refused = attempt("wrong");
        EXPECT_FALSE(refused.status);
        EXPECT_EQ(refused.reason, 0);
    }
    // Locked out: even the right password is refused for now, and the
    // status says why and for how long.
    const QNetLoginStatus locked = attempt("local-secret");
    EXPECT_FALSE(locked.status);
    EXPECT_EQ(locked.reason, kNetLoginLocked);
    EXPECT_EQ(locked.data.timeout, 300);
    EXPECT_EQ(locked.data.message, QStringLiteral("Too many failed logins: locked for 300 s more"));
    EXPECT_TRUE(logged(QStringLiteral(
        "Login `localConfiguration` from 127.0.0.1 refused on the local configuration port")));
}

TEST_F(ConfigServerTest, AStoredPasswordThatDoesNotOpenRefusesEveryLogin)
{
    // A value made under another key: the key file was replaced (or lost and
    // made anew) since the password was stored.
    QTemporaryDir other;
    QProtectedValues otherKey(other.filePath(QStringLiteral("protection.key")));
    QString stored;
    ASSERT_TRUE(otherKey.protect(QStringLiteral("local-secret"), &stored).ok());
    start();
    {
        QSettings settings(
            m_app->settingsManager()->root() + QStringLiteral("/TM/NetworkServer.ini"),
            QSettings::IniFormat);
        settings.setValue(QStringLiteral("parameter1"), stored.toUtf8());
    }
    m_local = std::make_unique<QConfigCmdServer>(m_app.get(), kOwner, 0, true);
    m_app->networkManager()->addPlugin(m_local.get());
    m_localPort = onNetwork([&] {
        m_local->connect();
        return m_local->localPort();
    });
    ASSERT_NE(m_localPort, 0);
    EXPECT_FALSE(logged(QStringLiteral("No local configuration password is set")));
    for (const char *password : {"local-secret", "anything", ""}) {
        SCOPED_TRACE(password);
        auto peer = local();
        ASSERT_TRUE(peer->login("localConfiguration", password));
        const auto status = peer->next();
        ASSERT_TRUE(status && status->as<QNetLoginStatusMsg>());
        EXPECT_FALSE(status->as<QNetLoginStatusMsg>()->status);
        EXPECT_TRUE(peer->waitForEnd());
    }
    EXPECT_TRUE(logged(QStringLiteral("every local login is refused")));
}

} // namespace
