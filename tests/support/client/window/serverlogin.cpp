/*
 * Logs a test's console in to the server and creates users there by running the server's own
 * commands over that console's connection. Both logins use the ports the server reported, so it
 * has to be started first. Creating a user takes two commands in a fixed order, the group and then
 * the user that refers to it, and needs a console that is already connected.
 */
#include "tests/support/client/window/serverlogin.h"

#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "messages/user_messages/usermessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/tolmarcserver.h"
#include "tests/support/waitfor.h"

#include <QCryptographicHash>

namespace tolmarc::test {

namespace {

const QString kUsers = QStringLiteral("object.users.manager..tolmarc");

// Runs one user command of the group on the server; false unless it
// succeeded.
template <class Command, class Fill> bool runUserCommand(KivFixture &fixture, Fill fill)
{
    IfIoManager *registry = fixture.app().ioManager();
    QIfHolder<IfMsgBase> created;
    // The registry makes the command from its id alone, so its message type has to be registered
    // beforehand; otherwise the typed query below yields null and the function returns false.
    registry->createById(Command::InterfaceType::kId, created.slot());
    QIfHolder<typename Command::InterfaceType> command
        = created.query<typename Command::InterfaceType>();
    if (!command)
        return false;
    // The request is filled in place, before the command is sent.
    fill(*qCmdRequest<Command>(command.get()));
    return QCmdDialog::runObjectCommand(kUsers, command.get(), nullptr, *fixture.shell().app(),
        fixture.shell().appLog(), QStringLiteral("DEFAULT_MESSAGE"));
}

} // namespace

bool logInLocally(KivFixture &fixture, const TolmarcServer &server, const QString &password)
{
    return fixture.shell().connection()->connect(QString(), QString(), QStringLiteral("127.0.0.1"),
        server.localPort(), QStringLiteral("localConfiguration"), password);
}

bool waitForServerObject(IfApp *app, const QString &path, int timeoutMs)
{
    IfObjectManager *objects = app ? app->objectManager() : nullptr;
    if (!objects)
        return false;
    return waitFor(
        [&] {
            // The proxy is fetched anew on each poll, since it may not exist yet when the wait
            // begins. Being found is not enough: it must also be attached.
            QIfHolder<IfObjectProxy> proxy = objects->object<IfObjectProxy>(path);
            return proxy && proxy->isAttached();
        },
        timeoutMs);
}

bool logInOnCommandPort(
    KivFixture &fixture, const TolmarcServer &server, const QString &login, const QString &password)
{
    return fixture.shell().connection()->connect(
        QString(), QString(), QStringLiteral("127.0.0.1"), server.commandPort(), login, password);
}

bool createServerUser(KivFixture &fixture, const QString &login, const QString &password,
    bool administrator, const QStringList &devices, int authType)
{
    registerUserMessages(fixture.app().ioManager());
    // Group ids are the client's to choose; each user gets one of its own.
    static qint64 nextGroup = 1000;
    // The counter is shared by all fixtures of the process and moves on even when a command fails:
    // the first user gets group 1001, the next 1002.
    const qint64 groupId = ++nextGroup;
    const bool group = runUserCommand<QUserSetGroup>(fixture, [&](QUserSetGroupReq &request) {
        request.group.id = groupId;
        request.group.name = login + QStringLiteral(" group");
        QStringList administered = devices;
        // An administrator with the device "r1" gets a group of two devices, "tolmarc" and "r1",
        // both with admin set.
        if (administrator)
            administered.prepend(QStringLiteral("tolmarc"));
        for (const QString &id : qAsConst(administered)) {
            QUserGroupDevice device;
            device.device = id;
            device.admin = true;
            request.group.devices.append(device);
        }
    });
    // No user is sent without its group. If the user command fails instead, the group just made
    // stays on the server.
    if (!group)
        return false;
    return runUserCommand<QUserSetUser>(fixture, [&](QUserSetUserReq &request) {
        request.user.login = login;
        // The password travels as the lower-case hex MD5 of its UTF-8 bytes; for a domain user the
        // field stays unset.
        if (authType != QUserAuthType::Domain)
            request.user.passwordMd5 = QString::fromLatin1(
                QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
        request.user.authType = authType;
        request.user.groupId = groupId;
    });
}

} // namespace tolmarc::test
