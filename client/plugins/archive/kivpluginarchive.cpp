/*
 * Hooks the archive views into the shell by name, each with a factory, so that the view manager
 * can create them on demand. The storage view is also added as a device page under the same name,
 * which unregister uses to remove it.
 */
#include "client/plugins/archive/kivpluginarchive.h"

#include "client/plugins/archive/archivecameraconfigurationview.h"
#include "client/plugins/archive/archiveschedulerconfigview.h"
#include "client/plugins/archive/archivestoragestatusview.h"
#include "client/plugins/archive/archivestorageview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"

QKivPluginArchive::QKivPluginArchive(QObject *parent)
    : QKivBuiltinPlugin("Archive", nullptr, parent)
{ }

bool QKivPluginArchive::initialize(const QString &pluginPath, KivInterface *shell)
{
    // Has to come first: the services used below are read from the base class, and a failure here
    // leaves nothing registered.
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    const QString other = QStringLiteral("Other");
    const QString archive = QStringLiteral("archive");
    qRegisterView(*views, QStringLiteral("ArchiveStorageView"), other, tr("Archive storage"),
        archive, new QGenericViewFactory<QArchiveStorageView>(shell, 0));
    // Passes empty strings where the storage and status views pass a title and "archive".
    qRegisterView(*views, QStringLiteral("ArchiveCameraConfigView"), other, QString(), QString(),
        new QGenericViewFactory<QArchiveCameraConfigurationView>(shell, 0));
    qRegisterView(*views, QStringLiteral("ArchiveStorageStatusView"), other,
        tr("Local recording status"), archive,
        new QGenericViewFactory<QArchiveStorageStatusView>(shell, 3));
    qRegisterPage<QArchiveSchedulerConfigView>(
        *views, shell, QStringLiteral("ArchiveSchedulerConfig"));
    // The local archive's storage is a page of the console's own device.
    addClientDevicePage(QStringLiteral("ArchiveStorageView"), tr("Archive storage"), archive);
    return true;
}

void QKivPluginArchive::unregister()
{
    // The name must match the one given to addClientDevicePage. The view registrations themselves
    // are not undone here.
    removeClientDevicePage(QStringLiteral("ArchiveStorageView"));
}
