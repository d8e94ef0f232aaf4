/*
 * Logs a console of its own in to the server's local configuration port, runs the one command that
 * sets the password, and disconnects. The fixture lives for the length of the call, so the
 * caller's own console is not touched.
 */
#pragma once

// Sets the server's local configuration password through a console of the
// test's own, logged in locally.

#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/user_messages/usermessages.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

inline void setRescuePassword(
    int localPort, const QString &currentPassword, const QString &password)
{
    tolmarc::test::KivFixture fixture;
    // Has to come before createById, which needs the command's type to be registered.
    registerUserMessages(fixture.app().ioManager());
    QConnectionManager *connection = fixture.shell().connection();
    // A failed ASSERT returns from this function but not from the calling test, which goes on
    // unless it checks HasFatalFailure().
    ASSERT_TRUE(connection->connect(
        QString(), QString(), "127.0.0.1", localPort, "localConfiguration", currentPassword));
    QIfHolder<IfMsgBase> created;
    fixture.app().ioManager()->createById(IfUserSetRescuePassword::kId, created.slot());
    QIfHolder<IfUserSetRescuePassword> command = created.query<IfUserSetRescuePassword>();
    ASSERT_TRUE(command);
    qCmdRequest<QUserSetRescuePassword>(command.get())->password = password;
    // EXPECT and not ASSERT, so the disconnect below runs even when the command is refused.
    EXPECT_TRUE(QCmdDialog::runObjectCommand("object.users.manager..tolmarc", command.get(),
        nullptr, *fixture.shell().app(), fixture.shell().appLog(), "DEFAULT_MESSAGE"));
    connection->disconnect();
}
