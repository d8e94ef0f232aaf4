/*
 * Forwards administrator queries and logins to the manager of the given shell, looked up again on
 * each call so that no pointer or login state is kept here.
 */
#include "client/widgets/adminaccess.h"

#include "client/shell/adminmanagerinterface.h"
#include "client/shell/kivinterface.h"

#include <QObject>

namespace QAdminAccess {

namespace {
AdminManagerInterface *manager(KivInterface *shell)
{
    return shell ? shell->adminManager() : nullptr;
}
} // namespace

bool isLoggedIn(KivInterface *shell)
{
    AdminManagerInterface *admin = manager(shell);
    return admin && admin->isLoggedIn();
}

bool isLoginAllowed(KivInterface *shell)
{
    AdminManagerInterface *admin = manager(shell);
    return admin && admin->isLoginAllowed();
}

bool isEnabled(KivInterface *shell)
{
    AdminManagerInterface *admin = manager(shell);
    return admin && admin->isEnabled();
}

bool logIn(KivInterface *shell, const QString &password)
{
    AdminManagerInterface *admin = manager(shell);
    return admin && admin->logIn(password);
}

bool grant(KivInterface *shell, QWidget *parent)
{
    AdminManagerInterface *admin = manager(shell);
    return admin && admin->logInInteractive(parent);
}

QMetaObject::Connection onLoginChanged(KivInterface *shell, QObject *receiver, const char *slot)
{
    // The signal is connected by name, which needs a QObject, so the interface is cast across to
    // one. The cast gives null for a null pointer too, so one test covers a missing shell, a
    // missing manager and a manager that is no QObject.
    auto *object = dynamic_cast<QObject *>(manager(shell));
    if (!object)
        return {};
    return QObject::connect(object, SIGNAL(loginChanged(bool)), receiver, slot);
}

} // namespace QAdminAccess
