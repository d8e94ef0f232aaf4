// The client command server on loopback: logins, commands with the user
// context, published messages, blocked users, the administration commands
// and the limits of a connection that has not logged in.

#include "tests/support/server/commandserver/cmdserverfixture.h"

#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifuserex.h"
#include "core/objectproxyobserver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace cmdtest;
using tolmarc::test::waitFor;

namespace {

TEST_F(CmdServerTest, LoginAnswersAStatusAndTheSchemaOrRefusesAndCloses)
{
    start();
    const struct
    {
        const char *login;
        const char *password;
        qint32 authType;
        bool accepted;
        const char *logLine;
    } cases[] = {
        {"op", "op-pass", 0, true, "User logged in ."},
        {"op", "", 0, false, "Password authorization : Invalid parameters !!!"},
        {"", "op-pass", 0, false, "Password authorization : Invalid parameters !!!"},
        {"nobody", "op-pass", 0, false, "Wrong login `nobody`! Closing connection."},
        {"op", "wrong", 0, false, "Wrong login `op`! Closing connection."},
        {"op", "op-pass", 7, false, "Unknown authorization type !!!"},
        // A name from outside cannot start a log line of its own.
        {"x\r\nCmdServer | forged", "op-pass", 0, false,
            "Wrong login `x\\r\\nCmdServer | forged`! Closing connection."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login + std::string("/") + c.password + "/" + std::to_string(c.authType));
        m_log.clear();
        auto peer = client();
        ASSERT_TRUE(peer->login(c.login, c.password, c.authType));
        const auto status = peer->next();
        ASSERT_TRUE(status && status->as<QNetLoginStatusMsg>());
        const QNetLoginStatus &record = *status->as<QNetLoginStatusMsg>();
        EXPECT_EQ(record.status, c.accepted);
        EXPECT_EQ(record.reason, 0);
        EXPECT_EQ(record.data.timeout, 0);
        EXPECT_TRUE(waitFor([&] { return logged(QString::fromLatin1(c.logLine)); }));
        if (c.accepted) {
            EXPECT_EQ(record.userLogin, QStringLiteral("op"));
            EXPECT_FALSE(record.data.dvrLogin.isEmpty());
            // userData: the user's and the group's records, compressed.
            const QByteArray plain = qUncompress(record.data.userData);
            QIoBinaryReader reader(plain.constData(), plain.size());
            QUserInfo user;
            QUserGroupInfo group;
            EXPECT_TRUE(qIoRead(reader, user) && qIoRead(reader, group));
            EXPECT_EQ(user.login, record.data.dvrLogin);
            const auto schema = peer->next();
            ASSERT_TRUE(schema && schema->as<QNetSchemaMsg>());
            EXPECT_TRUE(schema->as<QNetSchemaMsg>()->schema.contains(QStringLiteral("device")));
            // A second login changes nothing: no answer, still logged in.
            ASSERT_TRUE(peer->login("admin", "admin-pass"));
            auto get = make<QNetGetLoggedUsers>();
            EXPECT_EQ(peer->run(kServerPath, get), QCmdResult::PermissionDenied);
        } else {
            EXPECT_TRUE(peer->waitForEnd());
        }
    }
    EXPECT_TRUE(waitFor([&] { return connections() == 0; }));
}

TEST_F(CmdServerTest, CommandsRunOnlyAfterLoginAndWithTheUsersRights)
{
    start();
    auto peer = client();
    auto early = make<QNetGetCmdServerInfo>();
    EXPECT_EQ(peer->run(kServerPath, early), QCmdResult::PermissionDenied);

    ASSERT_TRUE(peer->logIn("op", "op-pass"));
    auto refused = make<QNetGetCmdServerInfo>();
    EXPECT_EQ(peer->run(kServerPath, refused), QCmdResult::PermissionDenied);
    auto nowhere = make<QNetGetCmdServerInfo>();
    EXPECT_EQ(
        peer->run(QStringLiteral("object.none..tolmarc"), nowhere), QCmdResult::NoDestination);

    auto admin = client();
    ASSERT_TRUE(admin->logIn("admin", "admin-pass"));
    auto info = make<QNetGetCmdServerInfo>();
    ASSERT_EQ(admin->run(kServerPath, info), QCmdResult::Succeeded);
    // The port configured is 0: the one the system chose.
    EXPECT_EQ(qCmdResponse<QNetGetCmdServerInfo>(info.get())->info.port, m_port);
    EXPECT_EQ(qCmdResponse<QNetGetCmdServerInfo>(info.get())->info.networkInterface,
        QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(qCmdResponse<QNetGetCmdServerInfo>(info.get())->info.enabled);
    auto users = make<QNetGetLoggedUsers>();
    ASSERT_EQ(admin->run(kServerPath, users), QCmdResult::Succeeded);
    QStringList logins;
    for (const QNetLoggedUser &user : qCmdResponse<QNetGetLoggedUsers>(users.get())->users) {
        logins << user.login;
        EXPECT_EQ(user.address, QStringLiteral("127.0.0.1"));
        EXPECT_GT(user.port, 0);
        EXPECT_GT(user.loginTime, 0);
    }
    logins.sort();
    EXPECT_EQ(logins, QStringList({"admin", "op"}));
}

TEST_F(CmdServerTest, BeforeLoginFramesAreSmallAndTheLoginHasATimeLimit)
{
    start({"-tolmarc.loginTimeoutMs", "300"});
    // A frame above the limit before the login ends the connection.
    auto big = client();
    ASSERT_TRUE(big->socket().send(IfCmdSocket::MessageFrame, QByteArray(70000, 'x')));
    EXPECT_TRUE(big->waitForEnd());
    // Every close is logged with its reason.
    EXPECT_TRUE(waitFor([&] { return logged(QStringLiteral("bytes is over the limit of")); }));
    // A connection that does not log in is closed after the time-out...
    auto idle = client();
    EXPECT_TRUE(idle->waitForEnd());
    EXPECT_TRUE(logged(QStringLiteral("No login in time! Closing connection.")));
    EXPECT_TRUE(waitFor([&] { return logged(QStringLiteral("): closed by this side")); }));
    // A peer that goes away (closed, or reset with answers unread).
    {
        auto gone = client();
        ASSERT_TRUE(gone->logIn("admin", "admin-pass"));
    }
    EXPECT_TRUE(waitFor([&] { return logged(QStringLiteral("): the peer ")); }))
        << m_log.entries().filter("Closing").join("\n").toStdString();
    // ...one that logged in stays and takes large frames.
    auto user = client();
    ASSERT_TRUE(user->logIn("op", "op-pass"));
    QIfHolder<QNetSchemaMsg> large = make<QNetSchemaMsg>();
    large->dataRecord().schema = QString(100000, QLatin1Char('s'));
    ASSERT_TRUE(user->sendMessage(QStringLiteral("object.none..tolmarc"), large.get()));
    QThread::msleep(600); // past the login time-out
    auto info = make<QNetGetCmdServerInfo>();
    EXPECT_EQ(user->run(kServerPath, info), QCmdResult::PermissionDenied);
    EXPECT_EQ(connections(), 1);
}

TEST_F(CmdServerTest, BlockedAddressesAndLoginsAreToldAndClosed)
{
    std::unique_ptr<Client> admin;
    std::unique_ptr<Client> op;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(admin, op));
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 3600000;

    Client *active = admin.get();
    auto blockRun = [&](const QString &login, const QString &address, qint64 end, bool remove) {
        auto command = make<QNetBlockUser>();
        qCmdRequest<QNetBlockUser>(command.get())->user.login = login;
        qCmdRequest<QNetBlockUser>(command.get())->user.address = address;
        qCmdRequest<QNetBlockUser>(command.get())->user.blockEndTime = end;
        qCmdRequest<QNetBlockUser>(command.get())->removeBlockade = remove;
        return active->run(kServerPath, command);
    };
    // Refusals and a removal of what is not blocked change nothing.
    EXPECT_EQ(blockRun("", "", later, false), QCmdResult::Failed);
    EXPECT_EQ(blockRun("op", "", 1, false), QCmdResult::Failed);
    EXPECT_EQ(blockRun("op", "10.0.0.9", later, true), QCmdResult::InvalidArgument);
    auto list = make<QNetGetBlockedUsers>();
    ASSERT_EQ(admin->run(kServerPath, list), QCmdResult::Succeeded);
    EXPECT_TRUE(qCmdResponse<QNetGetBlockedUsers>(list.get())->users.isEmpty());

    // Blocking the login kicks its logged-in connection.
    EXPECT_EQ(blockRun("op", "", later, false), QCmdResult::Succeeded);
    const auto kicked = op->next();
    ASSERT_TRUE(kicked && kicked->as<QNetUserBlockedMsg>());
    EXPECT_EQ(kicked->as<QNetUserBlockedMsg>()->user, QStringLiteral("op"));
    EXPECT_TRUE(op->waitForEnd());
    // A login block lets the connection in until the login.
    auto again = client();
    ASSERT_TRUE(again->login("op", "op-pass"));
    const auto told = again->next();
    ASSERT_TRUE(told && told->as<QNetUserBlockedMsg>());
    EXPECT_TRUE(again->waitForEnd());
    // An address block kicks every logged-in connection from there (the
    // sender too, after its answer) and closes new ones before they send.
    EXPECT_EQ(blockRun("", "127.0.0.1", later, false), QCmdResult::Succeeded);
    const auto self = admin->next();
    ASSERT_TRUE(self && self->as<QNetUserBlockedMsg>());
    EXPECT_EQ(self->as<QNetUserBlockedMsg>()->user, QStringLiteral("admin"));
    EXPECT_TRUE(admin->waitForEnd());
    auto refused = client();
    const auto first = refused->next();
    ASSERT_TRUE(first && first->as<QNetUserBlockedMsg>());
    EXPECT_TRUE(first->as<QNetUserBlockedMsg>()->user.isEmpty());
    EXPECT_TRUE(refused->waitForEnd());

    // Both blocks are stored; once their end has passed they are gone from
    // the store at the next check and connections are let in again.
    IfSettings *group = nullptr;
    ASSERT_TRUE(m_app->settingsManager()->globalGroup(kSettingsGroup, &group));
    QIfHolder<IfSettings> settings = QIfHolder<IfSettings>::adopt(group);
    IfSettings *child = nullptr;
    ASSERT_TRUE(settings->openChild(QStringLiteral("blockedUsers"), &child));
    QIfHolder<IfSettings> stored = QIfHolder<IfSettings>::adopt(child);
    EXPECT_EQ(
        stored->value(QStringLiteral("blockedLogins")).toStringList(), QStringList({"op", ""}));
    EXPECT_EQ(stored->value(QStringLiteral("blockedAddresses")).toStringList(),
        QStringList({"", "127.0.0.1"}));
    m_shift = 2 * 3600000;
    auto back = client();
    ASSERT_TRUE(back->logIn("admin", "admin-pass"));
    active = back.get();
    EXPECT_TRUE(stored->value(QStringLiteral("blockedLogins")).toStringList().isEmpty());
    // Blocking and then unblocking one exact pair leaves nothing behind.
    const qint64 future = QDateTime::currentMSecsSinceEpoch() + m_shift + 3600000;
    EXPECT_EQ(blockRun("op", "10.0.0.9", future, false), QCmdResult::Succeeded);
    EXPECT_EQ(blockRun("op", "10.0.0.9", future, true), QCmdResult::Succeeded);
    auto none = make<QNetGetBlockedUsers>();
    ASSERT_EQ(back->run(kServerPath, none), QCmdResult::Succeeded);
    EXPECT_TRUE(qCmdResponse<QNetGetBlockedUsers>(none.get())->users.isEmpty());
}

TEST_F(CmdServerTest, ALockedNameIsToldAndOtherNamesAtTheAddressGoOn)
{
    start({"-users.loginFailureLimit", "3"});
    auto attempt = [&](const char *login, const char *password) {
        auto peer = client();
        EXPECT_TRUE(peer->login(login, password));
        const auto status = peer->next();
        EXPECT_TRUE(status && status->as<QNetLoginStatusMsg>());
        return status && status->as<QNetLoginStatusMsg>() ? *status->as<QNetLoginStatusMsg>()
                                                          : QNetLoginStatus();
    };
    // Wrong administrator passwords between logins of a low-right user:
    // the user's successes do not wipe out the guesses.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(attempt("admin", "guess").status);
        EXPECT_TRUE(attempt("op", "op-pass").status);
    }
    const QNetLoginStatus locked = attempt("admin", "admin-pass");
    EXPECT_FALSE(locked.status);
    EXPECT_EQ(locked.reason, kNetLoginLocked);
    EXPECT_EQ(locked.data.timeout, 300);
    EXPECT_EQ(locked.data.message, QStringLiteral("Too many failed logins: locked for 300 s more"));
    EXPECT_TRUE(waitFor([&] {
        return logged(QStringLiteral("Login `admin` refused: too many failed logins, locked for "
                                     "300 s more! Closing connection."));
    }));
    EXPECT_TRUE(attempt("op", "op-pass").status);
}

TEST_F(CmdServerTest, TemporaryAccountsFollowTheirOwner)
{
    start();
    auto op = client();
    ASSERT_TRUE(op->login("op", "op-pass"));
    const auto first = op->next();
    ASSERT_TRUE(first && first->as<QNetLoginStatusMsg>());
    const QNetLoginStatusData account = first->as<QNetLoginStatusMsg>()->data;
    ASSERT_FALSE(account.dvrLogin.isEmpty());
    EXPECT_EQ(m_users->cache().accountCount(), 1);
    auto loginWith = [&](const QString &login, const QString &password) {
        auto peer = client();
        EXPECT_TRUE(peer->login(login, password));
        const auto status = peer->next();
        EXPECT_TRUE(status && status->as<QNetLoginStatusMsg>());
        return status && status->as<QNetLoginStatusMsg>() ? *status->as<QNetLoginStatusMsg>()
                                                          : QNetLoginStatus();
    };
    // A login with the temporary account hands out no account of its own.
    const QNetLoginStatus withAccount = loginWith(account.dvrLogin, account.dvrPassword);
    EXPECT_TRUE(withAccount.status);
    EXPECT_TRUE(withAccount.data.dvrLogin.isEmpty());
    EXPECT_TRUE(withAccount.data.dvrPassword.isEmpty());
    EXPECT_EQ(m_users->cache().accountCount(), 1);

    // While the owner is blocked by login, its account is refused too.
    auto admin = client();
    ASSERT_TRUE(admin->logIn("admin", "admin-pass"));
    auto block = [&](bool remove) {
        auto command = make<QNetBlockUser>();
        QNetBlockUserReq *request = qCmdRequest<QNetBlockUser>(command.get());
        request->user.login = QStringLiteral("op");
        request->user.blockEndTime = QDateTime::currentMSecsSinceEpoch() + 3600000;
        request->removeBlockade = remove;
        return admin->run(kServerPath, command);
    };
    ASSERT_EQ(block(false), QCmdResult::Succeeded);
    EXPECT_FALSE(loginWith(account.dvrLogin, account.dvrPassword).status);
    EXPECT_TRUE(
        m_users->dvrAccountData(QStringLiteral("dvr1"), account.dvrLogin, account.dvrPassword)
            .dvrLogin.isEmpty());
    ASSERT_EQ(block(true), QCmdResult::Succeeded);
    EXPECT_TRUE(loginWith(account.dvrLogin, account.dvrPassword).status);

    // Deleting the owner drops its accounts.
    EXPECT_TRUE(m_users->cache().removeUser(QStringLiteral("op")));
    EXPECT_FALSE(m_users->hasUser(account.dvrLogin));
    EXPECT_EQ(m_users->cache().accountCount(), 1); // the administrator's
}

// A console's links to recorders may all be closed for long (a recorder
// restarting) while the console stays logged in: its account must still
// open them, and must go once the console has logged out.
TEST_F(CmdServerTest, TheTemporaryAccountLivesAsLongAsItsLoginAndExpiresAfterIt)
{
    start();
    m_users->cache().setExpirationTime1(1);
    auto op = client();
    ASSERT_TRUE(op->login("op", "op-pass"));
    const auto first = op->next();
    ASSERT_TRUE(first && first->as<QNetLoginStatusMsg>());
    const QNetLoginStatusData account = first->as<QNetLoginStatusMsg>()->data;
    ASSERT_FALSE(account.dvrLogin.isEmpty());
    // Unused for far longer than the expiry time, while nothing else holds it.
    QThread::msleep(20);
    EXPECT_TRUE(m_users->hasUser(account.dvrLogin));
    IfUserEx *user = nullptr;
    EXPECT_TRUE(m_users->login(account.dvrLogin, account.dvrPassword, &user));
    QIfHolder<IfUserEx>::adopt(user);

    op.reset();
    EXPECT_TRUE(waitFor([&] { return !m_users->hasUser(account.dvrLogin); }));
}

TEST_F(CmdServerTest, SetCmdServerInfoAnswersBeforeTheListenerRestarts)
{
    std::unique_ptr<Client> admin;
    std::unique_ptr<Client> other;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(admin, other));
    auto set = [&](Client &peer, qint32 port, const QString &interface, bool enabled) {
        auto command = make<QNetSetCmdServerInfo>();
        QCmdServerInfo &info = qCmdRequest<QNetSetCmdServerInfo>(command.get())->info;
        info.port = port;
        info.networkInterface = interface;
        info.enabled = enabled;
        return peer.run(kServerPath, command);
    };
    // The same values keep every connection.
    EXPECT_EQ(set(*admin, 0, "127.0.0.1", true), QCmdResult::Succeeded);
    EXPECT_EQ(connections(), 2);
    ASSERT_TRUE(onNetwork([&] { return m_server->proxy() != nullptr; }));

    // Disabled: the answer still arrives, then every connection closes and
    // neither the listener nor the proxy is left.
    EXPECT_EQ(set(*admin, 0, "127.0.0.1", false), QCmdResult::Succeeded);
    EXPECT_TRUE(admin->waitForEnd());
    EXPECT_TRUE(other->waitForEnd());
    EXPECT_TRUE(onNetwork([&] { return !m_server->isListening() && !m_server->proxy(); }));
    IfSettings *group = nullptr;
    ASSERT_TRUE(m_app->settingsManager()->globalGroup(kSettingsGroup, &group));
    QIfHolder<IfSettings> settings = QIfHolder<IfSettings>::adopt(group);
    EXPECT_FALSE(settings->value(QStringLiteral("enabled"), true).toBool());

    // Enabled again (through the local object, no connection left): a new
    // listener and a new proxy.
    auto command = make<QNetSetCmdServerInfo>();
    QCmdServerInfo &info = qCmdRequest<QNetSetCmdServerInfo>(command.get())->info;
    info.networkInterface = QStringLiteral("127.0.0.1");
    info.enabled = true;
    auto proxy = m_app->objectManager()->object<IfObjectProxy>(kServerPath);
    ASSERT_TRUE(proxy);
    proxy->request(command.get());
    ASSERT_TRUE(waitFor([&] { return command->status() != QCmdResult::Pending; }));
    EXPECT_EQ(command->status(), QCmdResult::Succeeded);
    m_port = port();
    ASSERT_NE(m_port, 0);
    EXPECT_TRUE(onNetwork([&] { return m_server->proxy() && m_server->proxy()->localPort() > 0; }));
    auto back = client();
    EXPECT_TRUE(back->logIn("op", "op-pass"));

    // Another port: the close names the port listened on, not the new one.
    quint16 next = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
        next = ntohs(address.sin_port);
        ::close(probe);
    }
    const QString closing = QStringLiteral("Closing server on port %1 interface 127.0.0.1");
    auto again = client();
    ASSERT_TRUE(again->logIn("admin", "admin-pass"));
    EXPECT_EQ(set(*again, next, "127.0.0.1", true), QCmdResult::Succeeded);
    EXPECT_TRUE(waitFor([&] { return logged(closing.arg(m_port)); }));
    EXPECT_FALSE(logged(closing.arg(next)));
    EXPECT_TRUE(onNetwork([&] { return m_server->isListening(); }));
}

// The settings carry no proxy port: a console shows, and links to recorders
// through, the reported port plus one. The server reports the port it
// listens on and its proxy listens on the next one.
TEST_F(CmdServerTest, TheReportedPortIsTheOneListenedOnAndTheProxyListensOnTheNextOne)
{
    // No proxy option (an empty one counts as none); port 0 is configured.
    // The system chooses the command port, and another program (a test
    // running beside this one) can hold the next one: then the server starts
    // again, on another port.
    start({"-tolmarc.proxyPort", ""});
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (onNetwork([&] { return m_server->proxy() && m_server->proxy()->localPort() != 0; }))
            break;
        stop();
        start({"-tolmarc.proxyPort", ""});
    }
    auto admin = client();
    ASSERT_TRUE(admin->logIn("admin", "admin-pass"));
    auto get = make<QNetGetCmdServerInfo>();
    ASSERT_EQ(admin->run(kServerPath, get), QCmdResult::Succeeded);
    const QCmdServerInfo info = qCmdResponse<QNetGetCmdServerInfo>(get.get())->info;
    EXPECT_NE(info.port, 0);
    EXPECT_EQ(info.port, m_port);
    EXPECT_EQ(onNetwork([&] { return m_server->proxy() ? m_server->proxy()->localPort() : 0; }),
        info.port + 1);
    EXPECT_TRUE(wire::Socket::connectTo(quint16(info.port + 1)).isOpen());
    EXPECT_FALSE(logged("where consoles look for it"));

    // Applying what the page read back changes nothing: no connection is
    // closed and the configured port stays the system's choice.
    auto set = make<QNetSetCmdServerInfo>();
    qCmdRequest<QNetSetCmdServerInfo>(set.get())->info = info;
    EXPECT_EQ(admin->run(kServerPath, set), QCmdResult::Succeeded);
    auto again = make<QNetGetCmdServerInfo>();
    EXPECT_EQ(admin->run(kServerPath, again), QCmdResult::Succeeded);
    EXPECT_EQ(qCmdResponse<QNetGetCmdServerInfo>(again.get())->info.port, info.port);
    EXPECT_EQ(connections(), 1);
    IfSettings *group = nullptr;
    ASSERT_TRUE(m_app->settingsManager()->globalGroup(kSettingsGroup, &group));
    EXPECT_EQ(QIfHolder<IfSettings>::adopt(group)->value(QStringLiteral("port")).toInt(), 0);
}

// A proxy moved away from the command port plus one by its option cannot be
// told to consoles: the log says so.
TEST_F(CmdServerTest, AProxyAwayFromTheCommandPortPlusOneIsLogged)
{
    start(); // the proxy on a free port of the system's choice
    const qint32 proxyPort
        = onNetwork([&] { return m_server->proxy() ? m_server->proxy()->localPort() : 0; });
    ASSERT_NE(proxyPort, 0);
    if (proxyPort == m_port + 1)
        GTEST_SKIP() << "the system chose the next port for the proxy";
    EXPECT_TRUE(logged(QStringLiteral("The message proxy listens on port %1 (option "
                                      "tolmarc.proxyPort), not on the command port plus one (%2)")
                           .arg(proxyPort)
                           .arg(m_port + 1)));
}

TEST_F(CmdServerTest, ASettingThatCannotBeListenedOnIsRefusedAndKeepsEveryConnection)
{
    std::unique_ptr<Client> admin;
    std::unique_ptr<Client> other;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(admin, other));
    ASSERT_TRUE(onNetwork([&] { return m_server->proxy() != nullptr; }));
    const qint32 proxyPort = onNetwork([&] { return m_server->proxy()->localPort(); });
    // A port that stays bound (never listening) by this test.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const qint32 takenPort = ntohs(address.sin_port);
    IfSettings *group = nullptr;
    ASSERT_TRUE(m_app->settingsManager()->globalGroup(kSettingsGroup, &group));
    QIfHolder<IfSettings> settings = QIfHolder<IfSettings>::adopt(group);
    const QHash<QString, QVariant> stored = settings->values();
    struct Case
    {
        const char *interface;
        qint32 port;
    };
    // A port in use, a typo in the interface, an address that is not the
    // machine's, a port out of range.
    for (const Case &c : {Case {"127.0.0.1", takenPort}, Case {"127.0.0.l", 0},
             Case {"192.0.2.1", 0}, Case {"127.0.0.1", 70000}}) {
        SCOPED_TRACE(std::string(c.interface) + ":" + std::to_string(c.port));
        auto command = make<QNetSetCmdServerInfo>();
        QCmdServerInfo &info = qCmdRequest<QNetSetCmdServerInfo>(command.get())->info;
        info.port = c.port;
        info.networkInterface = c.interface;
        info.enabled = true;
        EXPECT_EQ(admin->run(kServerPath, command), QCmdResult::Failed);
        EXPECT_TRUE(logged(
            "Cannot listen on port: " + QString::number(c.port) + " interface: " + c.interface));
        // Nothing closed, nothing stored: both users go on.
        EXPECT_EQ(connections(), 2);
        EXPECT_EQ(onNetwork([&] { return m_server->proxy() ? m_server->proxy()->localPort() : 0; }),
            proxyPort);
        EXPECT_EQ(settings->values(), stored);
        auto get = make<QNetGetCmdServerInfo>();
        EXPECT_EQ(admin->run(kServerPath, get), QCmdResult::Succeeded);
        EXPECT_TRUE(qCmdResponse<QNetGetCmdServerInfo>(get.get())->info.enabled);
        EXPECT_EQ(
            qCmdResponse<QNetGetCmdServerInfo>(get.get())->info.networkInterface, "127.0.0.1");
    }
    ::close(taken);
}

// A burst of publications on "object.test..tolmarc" from the network thread,
// numbered from first; each about 1 KB.
class Burst
{
public:
    explicit Burst(QApp &app)
        : m_app(app)
        , m_observer(app.networkManagerObject()->scheduler(), kOwner)
    {
        IfDeviceInfo *device = nullptr;
        if (app.deviceManager()->device(kOwner, &device)) {
            QIfHolder<IfDeviceInfo> held = QIfHolder<IfDeviceInfo>::adopt(device);
            held->addObject(QStringLiteral("TestView"), QStringLiteral("object.test"),
                QStringLiteral("Test"), QStringLiteral("test"));
        }
    }
    // Once the peers were told the new schema (the server's table knows the
    // object then).
    bool attach(std::initializer_list<Client *> peers)
    {
        for (Client *peer : peers) {
            const auto schema = peer->next();
            if (!schema || !schema->as<QNetSchemaMsg>())
                return false;
        }
        return tolmarc::test::runOn(m_app.networkManagerObject()->scheduler(),
            [&] { return m_observer.attachPath(m_app.objectManager(), kPath); });
    }
    ~Burst()
    {
        tolmarc::test::runOn(
            m_app.networkManagerObject()->scheduler(), [&] { return m_observer.detach(); });
    }
    void publish(int first, int count)
    {
        const QString padding(500, QLatin1Char('p'));
        tolmarc::test::runOn(m_app.networkManagerObject()->scheduler(), [&] {
            for (int i = first; i < first + count; ++i) {
                QIfHolder<QNetSchemaMsg> message = qIoCreate<QNetSchemaMsg>(m_app.ioManager());
                message->dataRecord().schema = QString::number(i) + QLatin1Char(' ') + padding;
                m_observer.publish(message.get());
            }
            return true;
        });
    }
    // The numbers of the publications the peer reads, until timeoutMs pass
    // without one; pauseMs after each hundred.
    static QList<int> read(Client &peer, int timeoutMs, int pauseMs = 0)
    {
        QList<int> seen;
        while (const auto m = peer.next(timeoutMs)) {
            if (m->path != kPath || !m->as<QNetSchemaMsg>())
                continue;
            seen.append(m->as<QNetSchemaMsg>()->schema.section(QLatin1Char(' '), 0, 0).toInt());
            if (pauseMs > 0 && seen.size() % 100 == 0)
                QThread::msleep(pauseMs);
        }
        return seen;
    }
    static inline const QString kPath = QStringLiteral("object.test..tolmarc");

private:
    QApp &m_app;
    QObjectProxyObserver m_observer;
};

QList<int> range(int first, int count)
{
    QList<int> numbers;
    for (int i = first; i < first + count; ++i)
        numbers.append(i);
    return numbers;
}

TEST_F(CmdServerTest, APeerThatReadsSlowerThanABurstKeepsItsConnectionAndEveryPublication)
{
    // The default slow reader's time, 10 s.
    start();
    auto reader = client();
    ASSERT_TRUE(reader->logIn("op", "op-pass"));
    auto stalled = client();
    stalled->socket().setReceiveBuffer(4096);
    ASSERT_TRUE(stalled->logIn("op", "op-pass"));
    Burst burst(*m_app);
    ASSERT_TRUE(burst.attach({reader.get(), stalled.get()}));
    // About 20 MB at once, several times what the socket's buffers hold, on
    // a loaded machine; the reader pauses after every hundred.
    QElapsedTimer clock;
    std::atomic<qint64> closedAfter {-1};
    {
        CpuHog hog(60);
        clock.start();
        burst.publish(0, 20000);
        // When the peer that reads nothing goes, seen from a thread of its own.
        std::thread watch([&] {
            if (waitFor([&] { return connections() == 1; }, 40000))
                closedAfter = clock.elapsed();
        });
        EXPECT_EQ(Burst::read(*reader, 12000, 5), range(0, 20000));
        std::cout << "[ figures  ] " << hog.threads() << " busy threads; 20000 publications "
                  << "read by the slow reader in " << clock.elapsed() << " ms" << std::endl;
        watch.join();
    }
    // The peer that reads nothing is closed once it took in nothing for the
    // slow reader's time, not before; the reading one goes on, and the
    // closed one sees its end at once.
    EXPECT_GE(closedAfter, 10000);
    EXPECT_TRUE(logged("closing the connection as a slow reader"));
    EXPECT_TRUE(stalled->waitForEnd(2000));
    std::cout << "[ figures  ] the peer that read nothing closed " << closedAfter
              << " ms after the burst began (slow reader's time 10000 ms):";
    for (const QString &line : m_log.entries())
        if (line.contains(QStringLiteral("as a slow reader")))
            std::cout << " " << line.toStdString();
    std::cout << std::endl;
    burst.publish(20000, 1);
    EXPECT_EQ(Burst::read(*reader, 2000), range(20000, 1));
    EXPECT_FALSE(logged("publications dropped"));
}

TEST_F(CmdServerTest, PastItsBoundAConnectionLosesTheOldestPublicationsNotTheConnection)
{
    start({"-tolmarc.publicationQueueBytes", "1048576"});
    auto peer = client();
    ASSERT_TRUE(peer->logIn("op", "op-pass"));
    Burst burst(*m_app);
    ASSERT_TRUE(burst.attach({peer.get()}));
    // About 10 MB while the peer does not read: a few MB fit into the
    // buffers on the way, 1 MB waits, the oldest of the rest are dropped.
    burst.publish(0, 10000);
    const QList<int> seen = Burst::read(*peer, 3000);
    ASSERT_FALSE(seen.isEmpty()) << m_log.entries().join("\n").toStdString();
    EXPECT_LT(seen.size(), 10000);
    EXPECT_EQ(seen.last(), 9999); // the newest are kept
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Every publication either came or was counted as dropped: the last
    // line, once the connection caught up, has the count in all.
    int dropped = 0;
    for (const QString &line : m_log.entries())
        if (line.contains(QStringLiteral("publications dropped (")))
            dropped = line.section(QStringLiteral("publications dropped ("), 1)
                          .section(QLatin1Char(' '), 0, 0)
                          .toInt();
    EXPECT_EQ(seen.size() + dropped, 10000) << m_log.entries().join("\n").toStdString();
    EXPECT_TRUE(logged("the oldest go first"));
    std::cout << "[ figures  ] of 10000 publications (about 10 MB) with a bound of 1 MiB: "
              << seen.size() << " came, " << dropped << " dropped" << std::endl;
    EXPECT_EQ(connections(), 1);
    // The connection goes on.
    burst.publish(10000, 1);
    EXPECT_EQ(Burst::read(*peer, 2000), range(10000, 1));
}

// Withholds every message from the user "op".
class NotForOp final : public IfMsgFilter
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfMsgFilter>(this, id, out);
    }
    bool filter(IfUnknownObject *user, IfUnknownObject *, IfMsg *message, IfMsg **out) override
    {
        auto *context = dynamic_cast<IfUserEx *>(user);
        if (!context || context->login() == QLatin1String("op"))
            return false;
        message->addRef();
        *out = message;
        return true;
    }
};

TEST_F(CmdServerTest, PublishedMessagesAndSchemaChangesReachLoggedInUsers)
{
    start();
    const QString path = QStringLiteral("object.test..tolmarc");
    IfDeviceInfo *device = nullptr;
    ASSERT_TRUE(m_app->deviceManager()->device(kOwner, &device));
    QIfHolder<IfDeviceInfo> held = QIfHolder<IfDeviceInfo>::adopt(device);
    auto admin = client();
    ASSERT_TRUE(admin->logIn("admin", "admin-pass"));
    auto op = client();
    ASSERT_TRUE(op->logIn("op", "op-pass"));
    auto idle = client();

    // A new object changes the schema: each logged-in user gets it again.
    held->addObject(QStringLiteral("TestView"), QStringLiteral("object.test"),
        QStringLiteral("Test"), QStringLiteral("test"));
    for (Client *peer : {admin.get(), op.get()}) {
        const auto schema = peer->next();
        ASSERT_TRUE(schema && schema->as<QNetSchemaMsg>());
        EXPECT_TRUE(schema->as<QNetSchemaMsg>()->schema.contains(QStringLiteral("object.test")));
    }
    QObjectProxyObserver observer(m_app->networkManagerObject()->scheduler(), kOwner);
    ASSERT_TRUE(onNetwork([&] { return observer.attachPath(m_app->objectManager(), path); }));
    auto publish = [&](const QString &text, IfMsgFilter *filter) {
        QIfHolder<QNetSchemaMsg> message = make<QNetSchemaMsg>();
        message->dataRecord().schema = text;
        message->setForward(filter);
        onNetwork([&] { return observer.publish(message.get()); });
    };
    publish(QStringLiteral("to all"), nullptr);
    QIfHolder<NotForOp> filter(new NotForOp);
    publish(QStringLiteral("not for op"), filter.get());
    publish(QStringLiteral("last"), nullptr);
    const auto texts = [](Client &peer, int count) {
        QStringList seen;
        for (int i = 0; i < count; ++i) {
            const auto m = peer.next();
            if (m && m->as<QNetSchemaMsg>() && m->path == QStringLiteral("object.test..tolmarc"))
                seen << m->as<QNetSchemaMsg>()->schema;
        }
        return seen;
    };
    EXPECT_EQ(texts(*admin, 3), QStringList({"to all", "not for op", "last"}));
    EXPECT_EQ(texts(*op, 2), QStringList({"to all", "last"}));
    EXPECT_FALSE(idle->next(300).has_value());
    onNetwork([&] { return observer.detach(); });
}

TEST_F(CmdServerTest, DisconnectClosesEveryConnectionWithinItsBound)
{
    start();
    std::vector<std::unique_ptr<Client>> peers;
    for (int i = 0; i < 50; ++i) {
        peers.push_back(client());
        if (i % 3 == 0) {
            ASSERT_TRUE(peers.back()->logIn("op", "op-pass"));
        } else if (i % 3 == 1) { // half-open: a frame header without its body
            ASSERT_TRUE(peers.back()->socket().sendAll("\xdd\x05\0\0\x40\0\0\0", 8));
        }
    }
    ASSERT_TRUE(waitFor([&] { return connections() == 50; }));
    QElapsedTimer timer;
    timer.start();
    onNetwork([&] { m_server->disconnect(); });
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(connections(), 0);
    for (auto &peer : peers)
        EXPECT_TRUE(peer->waitForEnd());
    EXPECT_FALSE(onNetwork([&] { return m_server->isListening(); }));
}

} // namespace

namespace {

// The independent Python client logs in by password and runs a command.
TEST_F(CmdServerTest, PythonPeerLogsInAndRunsACommand)
{
    start();
    // The port listened on (0 is configured: the system's choice).
    const QString info = QStringLiteral("info 1 %1 127.0.0.1 True").arg(m_port);
    const struct
    {
        const char *login;
        const char *password;
        QStringList expected;
    } cases[] = {
        {"admin", "admin-pass", {"status True admin", "", info, "eof"}},
        {"op", "op-pass", {"status True op", "", "info 4", "eof"}},
        {"op", "bad", {"status False ", "eof"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        QProcess peer;
        peer.start(QStringLiteral(TOLMARC_PYTHON),
            {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/loginpeer.py"),
                QString::number(m_port), QString::fromLatin1(c.login),
                QString::fromLatin1(c.password)});
        ASSERT_TRUE(peer.waitForFinished(30000));
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        QStringList lines = QString::fromUtf8(peer.readAllStandardOutput())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &line : lines)
            if (line.startsWith(QStringLiteral("schema ")))
                line.clear(); // its length depends on the description
        EXPECT_EQ(lines, c.expected);
    }
}

} // namespace
