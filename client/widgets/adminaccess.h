#pragma once

// The administrator checks of the connection screens and the configuration
// views, over the shell's administrator manager. Without a manager nothing
// is granted and nobody is logged in.
//
// GUI thread only.

#include <QMetaObject>
#include <QString>

class KivInterface;
class QObject;
class QWidget;

namespace QAdminAccess {

bool isLoggedIn(KivInterface *shell);
bool isLoginAllowed(KivInterface *shell);
// Password protection is on.
bool isEnabled(KivInterface *shell);
bool logIn(KivInterface *shell, const QString &password);
// The rights check: granted at once in administrator mode, else the login
// dialog (protection on) or a login with the empty password decides.
bool grant(KivInterface *shell, QWidget *parent);
// Connects the manager's loginChanged(bool) to the receiver's slot (given
// with SLOT()); an invalid connection without a manager.
QMetaObject::Connection onLoginChanged(KivInterface *shell, QObject *receiver, const char *slot);

} // namespace QAdminAccess
