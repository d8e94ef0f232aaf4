// Domain logins against a KDC on loopback: the framework's client
// authenticator steps the handshake through NetAuthDataMsg rounds, the
// server's acceptor reads the service key from the test realm's keytab.

#include "tests/support/server/commandserver/cmdserverfixture.h"

#include "framework/authclient.h"
#include "framework/cmdclient.h"
#include "framework/tolmarcconnection.h"

#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/sanitizers.h"

#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include "tests/support/framework/krbtestrealm.h"

using namespace cmdtest;
using tolmarc::test::waitFor;

namespace {

class DomainLoginTest : public CmdServerTest
{
protected:
    // Logs in with the client authenticator; the login status, or none.
    std::optional<QNetLoginStatus> domainLogin(Client &peer, int *rounds)
    {
        QAuthDomainClient authenticator(m_app.get(), QStringLiteral("127.0.0.1"));
        QIfHolder<QNetLoginMsg> message = make<QNetLoginMsg>();
        if (!authenticator.createLoginRequest(
                QString(), QString(), QStringLiteral("127.0.0.1"), message->dataRecord()))
            return std::nullopt;
        peer.sendMessage(QString(), message.get());
        for (*rounds = 0; *rounds < 10;) {
            const auto next = peer.next();
            if (!next)
                return std::nullopt;
            if (const QNetLoginStatus *status = next->as<QNetLoginStatusMsg>())
                return *status;
            const QNetAuthData *challenge = next->as<QNetAuthDataMsg>();
            if (!challenge)
                continue;
            ++*rounds;
            QIfHolder<QNetLoginMsg> reply = make<QNetLoginMsg>();
            if (!authenticator.processServerReply(*challenge, reply->dataRecord()))
                return std::nullopt;
            peer.sendMessage(QString(), reply.get());
        }
        return std::nullopt;
    }
    krbtest::Realm m_realm;
};

TEST_F(DomainLoginTest, KerberosLoginWithMutualAuthentication)
{
    if (!m_realm.start())
        GTEST_SKIP() << m_realm.skipReason().toStdString();
    ASSERT_TRUE(m_realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    ASSERT_TRUE(m_realm.login(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    start({"-domainAuth.authType", "Kerberos"});
    QUserInfo alice;
    alice.login = QStringLiteral("alice@TOLMARC.TEST");
    alice.authType = 1;
    alice.groupId = 2;
    ASSERT_TRUE(m_users->cache().setUser(alice));

    auto peer = client();
    int rounds = -1;
    const auto status = domainLogin(*peer, &rounds);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->status);
    EXPECT_EQ(status->userLogin, QStringLiteral("alice@TOLMARC.TEST"));
    // One round: the acceptor's final token, which the client checks.
    EXPECT_EQ(rounds, 1);
    const auto schema = peer->next();
    ASSERT_TRUE(schema && schema->as<QNetSchemaMsg>());
    EXPECT_TRUE(
        logged(QStringLiteral("Domain authorization success for user `alice@TOLMARC.TEST`!")));

    // A client without a ticket the server can read is refused and closed.
    auto bogus = client();
    ASSERT_TRUE(bogus->login(QString(), QString(), 1, QByteArray("not a token")));
    const auto refused = bogus->next();
    ASSERT_TRUE(refused && refused->as<QNetLoginStatusMsg>());
    EXPECT_FALSE(refused->as<QNetLoginStatusMsg>()->status);
    EXPECT_TRUE(bogus->waitForEnd());
}

TEST_F(DomainLoginTest, SidsHaveTheFormOfTheAccountLists)
{
    if (!m_realm.start())
        GTEST_SKIP() << m_realm.skipReason().toStdString();
    // A principal named after a local account, whose uid and groups give
    // the SIDs.
    const passwd *local = getpwuid(getuid());
    ASSERT_TRUE(local);
    const QString name = QString::fromLocal8Bit(local->pw_name);
    ASSERT_TRUE(m_realm.addUser(name, QStringLiteral("local-pw")));
    ASSERT_TRUE(m_realm.login(name, QStringLiteral("local-pw")));
    start({"-domainAuth.authType", "Kerberos"});
    // A domain group as the account lists name it, and no stored user.
    QUserGroupInfo group;
    group.id = 9;
    group.name = QStringLiteral("Local staff");
    group.domainAuth = true;
    group.domainGroupSid = QStringLiteral("S-1-22-2-%1").arg(local->pw_gid);
    m_users->cache().setGroup(group);

    auto peer = client();
    int rounds = -1;
    const auto status = domainLogin(*peer, &rounds);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->status);
    const QString login = name + QStringLiteral("@TOLMARC.TEST");
    EXPECT_TRUE(m_users->hasUser(login) || m_users->hasUser(name));

    // A stored user picked from the user list, by its SID.
    m_users->cache().removeGroup(9);
    m_users->cache().setGroup(group);
    QUserInfo stored;
    stored.login = login;
    stored.authType = 1;
    stored.groupId = 9;
    stored.sid = QStringLiteral("S-1-22-1-%1").arg(local->pw_uid);
    ASSERT_TRUE(m_users->cache().setUser(stored));
    auto again = client();
    const auto second = domainLogin(*again, &rounds);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->status);
    EXPECT_EQ(second->userLogin, login);
}

TEST_F(DomainLoginTest, DomainLoginOfAnUnknownUserIsRefused)
{
    if (!m_realm.start())
        GTEST_SKIP() << m_realm.skipReason().toStdString();
    ASSERT_TRUE(m_realm.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw")));
    ASSERT_TRUE(m_realm.login(QStringLiteral("bob"), QStringLiteral("bob-pw")));
    start();
    auto peer = client();
    int rounds = -1;
    const auto status = domainLogin(*peer, &rounds);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->status);
    EXPECT_TRUE(logged(QStringLiteral("Wrong login `bob@TOLMARC.TEST`! Closing connection.")));
    EXPECT_TRUE(peer->waitForEnd());
}

} // namespace

namespace {

// The framework's command client in an application of its own logs in by
// password and by Kerberos and runs a command on the server's object.
TEST_F(DomainLoginTest, CommandClientLogsInAndRunsCommands)
{
    const bool kerberos = m_realm.start();
    if (kerberos) {
        ASSERT_TRUE(m_realm.addUser(QStringLiteral("carol"), QStringLiteral("carol-pw")));
        ASSERT_TRUE(m_realm.login(QStringLiteral("carol"), QStringLiteral("carol-pw")));
    }
    start();
    QUserInfo carol;
    carol.login = QStringLiteral("carol@TOLMARC.TEST");
    carol.authType = 1;
    carol.groupId = 1;
    ASSERT_TRUE(m_users->cache().setUser(carol));

    tolmarc::test::AppFixture clientFixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> clientApp = clientFixture.make();
    auto *connection = new QTolmarcConnection(kOwner);
    ASSERT_TRUE(clientApp->pluginManagerObject().addPlugin(connection));
    clientApp->initApplication();
    for (const qint32 authType : {0, 1}) {
        if (authType == 1 && !kerberos)
            break;
        SCOPED_TRACE(authType);
        connection->connect(QStringLiteral("127.0.0.1"), m_port, QStringLiteral("admin"),
            QStringLiteral("admin-pass"), authType);
        ASSERT_TRUE(waitFor([&] { return connection->state() == QCmdClient::Connected; }))
            << connection->errorText().toStdString();
        QIfHolder<QNetGetLoggedUsers> command
            = qIoCreate<QNetGetLoggedUsers>(clientApp->ioManager());
        auto proxy = clientApp->objectManager()->object<IfObjectProxy>(kServerPath);
        ASSERT_TRUE(proxy);
        proxy->request(command.get());
        ASSERT_TRUE(waitFor([&] { return command->status() != QCmdResult::Pending; }));
        EXPECT_EQ(command->status(), QCmdResult::Succeeded);
        const auto &users = qCmdResponse<QNetGetLoggedUsers>(command.get())->users;
        ASSERT_EQ(users.size(), 1);
        EXPECT_EQ(users.first().login,
            authType == 0 ? QStringLiteral("admin") : QStringLiteral("carol@TOLMARC.TEST"));
        connection->disconnect();
        ASSERT_TRUE(waitFor([&] { return connections() == 0; }));
    }
    clientApp->exitApplication();
    clientApp.reset();
}

} // namespace

namespace {

// NTLM through gss-ntlmssp: both sides read the user file named by
// NTLM_USER_FILE; the handshake needs two client tokens.
TEST_F(DomainLoginTest, NtlmLoginNeedsTwoClientTokens)
{
#if defined(TOLMARC_ASAN)
    // gss-ntlmssp itself trips AddressSanitizer: its strndup reads past a
    // name buffer and it keeps OpenSSL contexts of the session after the
    // context is deleted. The ThreadSanitizer and release builds run it.
    GTEST_SKIP() << "gss-ntlmssp under AddressSanitizer";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString userFile = dir.filePath(QStringLiteral("ntlm_users"));
    QFile file(userFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray user = qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER");
    file.write("TOLMARC:" + user + ":ntlm-pw\n");
    file.close();
    qputenv("NTLM_USER_FILE", userFile.toLocal8Bit());
    start({"-domainAuth.authType", "NTLM"});
    QUserInfo account;
    account.login = QStringLiteral("TOLMARC\\") + QString::fromLocal8Bit(user);
    account.authType = 1;
    account.groupId = 2;
    // The local account of that name gives the SID: its uid.
    if (const passwd *local = getpwnam(user.constData()))
        account.sid = QStringLiteral("S-1-22-1-%1").arg(local->pw_uid);
    ASSERT_TRUE(m_users->cache().setUser(account));

    auto peer = client();
    int rounds = -1;
    const auto status = domainLogin(*peer, &rounds);
    if (!status && logged(QStringLiteral("ErrorNoPackage")))
        GTEST_SKIP() << "no NTLM mechanism here";
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(rounds, 1); // the challenge
    EXPECT_TRUE(status->status);
    EXPECT_EQ(status->userLogin, account.login);
    EXPECT_TRUE(logged(QStringLiteral("Domain authorization success for user")));
}

} // namespace
