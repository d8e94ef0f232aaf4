/*
 * Ties a plug-in object to the shell: initialize resolves the console services once, and the page
 * methods later reach the client device through them.
 */
#include "client/shell/builtinplugin.h"

#include "client/shell/kivinterface.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifunknown.h"

QKivBuiltinPlugin::QKivBuiltinPlugin(const char *name, MessageGroup group, QObject *parent)
    : QObject(parent)
    , m_group(group)
{
    setObjectName(QString::fromLatin1(name));
}

// The shell pointer is kept even when a service is missing, but services() then stays null, so the
// page methods do nothing. The plug-in path is not used.
bool QKivBuiltinPlugin::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    QString missing;
    m_services = QConsoleServices::resolve(shell, &missing);
    if (!m_services) {
        qCritical("plug-in %s: not initialized, the shell has no %s", qPrintable(objectName()),
            qPrintable(missing));
        return false;
    }
    // Without a type registry or a message group this step is skipped and initialize still
    // succeeds.
    if (IfIoManager *registry = m_services->app().ioManager(); registry && m_group)
        m_group(registry);
    return true;
}

namespace {

// The holder stays null without services or without a device manager, so callers test it before
// use.
QIfHolder<IfDeviceInfo> clientDevice(const QConsoleServices *services)
{
    QIfHolder<IfDeviceInfo> device;
    if (IfDeviceManager *devices = services ? services->app().deviceManager() : nullptr)
        devices->device(QStringLiteral("kiv"), device.slot());
    return device;
}

} // namespace

bool QKivBuiltinPlugin::addClientDevicePage(
    const QString &view, const QString &text, const QString &icon)
{
    const QIfHolder<IfDeviceInfo> device = clientDevice(services());
    if (!device)
        return false;
    device->addObject(view, QString(), text, icon);
    return true;
}

// Names the page by view and empty object, the same pair that addClientDevicePage registered.
void QKivBuiltinPlugin::removeClientDevicePage(const QString &view)
{
    if (const QIfHolder<IfDeviceInfo> device = clientDevice(services()))
        device->removeObject(view, QString());
}

QKivBuiltinOwnerPlugin::QKivBuiltinOwnerPlugin(
    const char *name, MessageGroup group, const QString &ownerName, QObject *parent)
    : QKivBuiltinPlugin(name, group, parent)
    , m_ownerName(ownerName)
{ }
