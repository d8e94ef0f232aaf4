#include "client/window/adminmode.h"

#include "client/shell/kivinterface.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace {

QPointer<QObject> &installed()
{
    static QPointer<QObject> manager;
    return manager;
}

} // namespace

namespace QAdminMode {

QObject *manager(KivInterface *shell)
{
    if (installed())
        return installed();
    auto *root = dynamic_cast<QObject *>(shell);
    return root ? root->property("admin").value<QObject *>() : nullptr;
}

bool isLoggedIn(KivInterface *shell)
{
    QObject *admin = manager(shell);
    bool loggedIn = false;
    if (admin)
        QMetaObject::invokeMethod(
            admin, "isLoggedIn", Qt::DirectConnection, Q_RETURN_ARG(bool, loggedIn));
    return loggedIn;
}

bool connectLoginChanged(KivInterface *shell, const QObject *receiver, const char *slot)
{
    QObject *admin = manager(shell);
    return admin && QObject::connect(admin, SIGNAL(loginChanged(bool)), receiver, slot);
}

QObject *setManager(QObject *manager)
{
    QObject *before = installed();
    installed() = manager;
    return before;
}

} // namespace QAdminMode
