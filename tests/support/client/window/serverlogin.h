#pragma once

// A console of the test's own against the real server program
// (tolmarcserver.h): its logins on the local configuration port and on the
// command port, and the users it makes through the server's own commands.

#include <QString>
#include <QStringList>

struct IfApp;

namespace tolmarc::test {

class KivFixture;
class TolmarcServer;

// Logs the fixture's console in to the server's local configuration port as
// "localConfiguration"; true once it is connected. While the server has no
// local configuration password any password is let in. (An empty one would
// make the connection manager ask for one.)
bool logInLocally(KivFixture &fixture, const TolmarcServer &server,
    const QString &password = QStringLiteral("any"));
// Logs the fixture's console in on the server's command port.
bool logInOnCommandPort(KivFixture &fixture, const TolmarcServer &server, const QString &login,
    const QString &password);
// Waits until the console serves the server's object at `path` (the
// object list of a new connection arrives after its login); false at the
// deadline.
bool waitForServerObject(IfApp *app, const QString &path, int timeoutMs = 20000);
// On a console logged in locally: a new group of its own and the user in it,
// through the server's UserSetGroup and UserSetUser. An administrator's group
// administers the server's device "tolmarc"; another user's group has no
// device. The group also administers the devices listed (recorders the user
// reaches through the server). False when the server refused either command.
// Registers the user messages with the fixture's type registry.
// authType: how the user logs in (QUserAuthType); a user of the domain alone
// (1) gets no password.
bool createServerUser(KivFixture &fixture, const QString &login, const QString &password,
    bool administrator, const QStringList &devices = {}, int authType = 0);

} // namespace tolmarc::test
