/*
 * Keeps the two values its owner passes in and, on initialize, puts three page names into the
 * shell's view manager. Two of the names lead to one page class, whose factory hands the plug-in
 * to each page it makes, so that the page can ask the plug-in for those values. The backup page is
 * registered without the plug-in.
 */
#include "client/plugins/databasemanager/kivplugindatabasemanager.h"

#include "client/plugins/databasemanager/databasebackupconfigview.h"
#include "client/plugins/databasemanager/databasemanagerconfigview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/widgets/viewregistration.h"
#include "messages/database_messages/databasemessages.h"

QKivPluginDatabaseManager::QKivPluginDatabaseManager(
    QObject *parent, bool askReconnect, const QString &convertPath)
    : QKivBuiltinPlugin("DatabaseManager", &registerDatabaseMessages, parent)
    , m_askReconnect(askReconnect)
    , m_convertPath(convertPath)
{ }

bool QKivPluginDatabaseManager::initialize(const QString &pluginPath, KivInterface *shell)
{
    // The base runs first because services() is dereferenced right after it; when it fails, no
    // page is registered.
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    using DatabaseFactory
        = QGenericViewFactory1<QDatabaseManagerConfigView, QKivPluginDatabaseManager *>;
    qRegisterView(
        *views, QStringLiteral("DatabaseManagerConfigView"), new DatabaseFactory(this, shell, 0));
    qRegisterView(*views, QLatin1String(QViewNames::kDatabaseManagerConfigViewWizard),
        new DatabaseFactory(this, shell, 0));
    qRegisterPage<QDatabaseBackupConfigView>(
        *views, shell, QStringLiteral("DatabaseBackupConfigView"));
    return true;
}
