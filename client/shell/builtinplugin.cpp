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

bool QKivBuiltinPlugin::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    IfApp *app = shell ? shell->app() : nullptr;
    if (IfIoManager *registry = app ? app->ioManager() : nullptr; registry && m_group)
        m_group(registry);
    return true;
}

namespace {

QIfHolder<IfDeviceInfo> clientDevice(KivInterface *shell)
{
    QIfHolder<IfDeviceInfo> device;
    IfApp *app = shell ? shell->app() : nullptr;
    if (IfDeviceManager *devices = app ? app->deviceManager() : nullptr)
        devices->device(QStringLiteral("kiv"), device.slot());
    return device;
}

} // namespace

bool QKivBuiltinPlugin::addClientDevicePage(
    const QString &view, const QString &text, const QString &icon)
{
    const QIfHolder<IfDeviceInfo> device = clientDevice(m_shell);
    if (!device)
        return false;
    device->addObject(view, QString(), text, icon);
    return true;
}

void QKivBuiltinPlugin::removeClientDevicePage(const QString &view)
{
    if (const QIfHolder<IfDeviceInfo> device = clientDevice(m_shell))
        device->removeObject(view, QString());
}

QKivBuiltinOwnerPlugin::QKivBuiltinOwnerPlugin(
    const char *name, MessageGroup group, const QString &ownerName, QObject *parent)
    : QKivBuiltinPlugin(name, group, parent)
    , m_ownerName(ownerName)
{ }
