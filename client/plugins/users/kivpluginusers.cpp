/*
 * Starts the users plug-in in a fixed order: the base class first, then the cache of directory
 * accounts and groups, then the two pages. The cache is registered with the io manager and watches
 * the users manager object if there is an object manager. When the base class fails, neither cache
 * nor pages are made.
 */
#include "client/plugins/users/kivpluginusers.h"

#include "client/plugins/users/usermanagerview.h"
#include "client/plugins/users/userrescuepasswordview.h"
#include "client/plugins/users/userscommon.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/widgets/viewregistration.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "messages/user_messages/usermessages.h"

QKivPluginUsers::QKivPluginUsers(QObject *parent)
    : QKivBuiltinPlugin("Users", &registerUserMessages, parent)
{ }

// Defined here because destroying the unique_ptr needs the complete QUserDomainCache, which the
// header only forward-declares.
QKivPluginUsers::~QKivPluginUsers() = default;

bool QKivPluginUsers::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    IfApp *app = &services.app();
    // A repeated call keeps the existing cache, so pointers handed out by domainCache() stay
    // valid.
    if (!m_cache) {
        m_cache = std::make_unique<QUserDomainCache>();
        m_cache->registerFor(app->ioManager());
        IfObjectManager *objects = app->objectManager();
        if (objects)
            m_cache->watch(
                objects->object<IfObjectProxy>(QStringLiteral("object.users.manager..tolmarc"))
                    .get());
    }
    ViewManagerInterface *views = &services.viewManager();
    qRegisterPage<QUserManagerView>(*views, shell, QLatin1String(QViewNames::kUserManagerView));
    qRegisterPage<QUserRescuePasswordView>(
        *views, shell, QLatin1String(QViewNames::kUserRescuePasswordView));
    return true;
}
