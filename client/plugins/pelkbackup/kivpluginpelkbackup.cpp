/*
 * Adds the backup page to the console's view manager during initialization, and only when the
 * matching core plug-in is there.
 */
#include "client/plugins/pelkbackup/kivpluginpelkbackup.h"

#include "client/plugins/pelkbackup/pelkbackupconfigurationview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "core/ifapp.h"
#include "core/ifplugin.h"

QKivPluginPelkBackup::QKivPluginPelkBackup(QObject *parent)
    : QKivBuiltinPlugin("PelkBackup", nullptr, parent)
{ }

bool QKivPluginPelkBackup::initialize(const QString &pluginPath, KivInterface *shell)
{
    // The base goes first, because services() is dereferenced right after it.
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    IfApp *app = &services.app();
    IfPluginManager *plugins = app->pluginManager();
    // Tested before the registration, so a failed start leaves no view behind. A missing plug-in
    // manager counts as a missing plug-in.
    if (!plugins || !plugins->plugin(QStringLiteral("PelkBackup")))
        return false;
    qRegisterView(services.viewManager(), QStringLiteral("PelkBackupConfig"),
        QStringLiteral("Other"), tr("Backup"), QStringLiteral("config"),
        new QGenericViewFactory<QPelkBackupConfigurationView>(shell, 7));
    return true;
}
