// The client command server on loopback: logins, commands with the user
// context, published messages, blocked users, the administration commands
// and the limits of a connection that has not logged in.

#include "cmdserverfixture.h"

#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/objectproxyobserver.h"

#include <QDateTime>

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
    EXPECT_EQ(qCmdResponse<QNetGetCmdServerInfo>(info.get())->info.port, 0);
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
    // A connection that does not log in is closed after the time-out...
    auto idle = client();
    EXPECT_TRUE(idle->waitForEnd());
    EXPECT_TRUE(logged(QStringLiteral("No login in time! Closing connection.")));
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
    start();
    auto admin = client();
    ASSERT_TRUE(admin->logIn("admin", "admin-pass"));
    auto op = client();
    ASSERT_TRUE(op->logIn("op", "op-pass"));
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

} // namespace
