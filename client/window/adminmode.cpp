/*
 * Helpers that accept a null shell and treat a missing administrator manager as logged out or not
 * connected.
 */
#include "client/window/adminmode.h"

#include "client/shell/adminmanager.h"
#include "client/shell/kivinterface.h"

namespace QAdminMode {

bool isLoggedIn(KivInterface *shell)
{
    AdminManagerInterface *admin = shell ? shell->adminManager() : nullptr;
    return admin && admin->isLoggedIn();
}

bool connectLoginChanged(KivInterface *shell, const QObject *receiver, const char *slot)
{
    QAdminManager *admin = shell ? shell->admin() : nullptr;
    // The slot is matched by its text at run time, so a signature that does not fit also gives
    // false.
    return admin && QObject::connect(admin, SIGNAL(loginChanged(bool)), receiver, slot);
}

} // namespace QAdminMode
