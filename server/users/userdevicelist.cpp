/*
 * Answers device names and description XML by asking the device manager on every call; nothing is
 * cached here, and without a manager the answers are empty.
 */
#include "server/users/userdevicelist.h"

#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

#include <QStringList>

QDeviceManagerListHelper::QDeviceManagerListHelper(IfDeviceManager *devices)
    : m_devices(devices)
{ }

QHash<QString, QString> QDeviceManagerListHelper::deviceNames()
{
    QHash<QString, QString> names;
    if (!m_devices)
        return names;
    const QStringList ids = m_devices->deviceIds();
    for (const QString &id : ids) {
        IfDeviceInfo *info = nullptr;
        QString display;
        if (m_devices->device(id, &info) && info) {
            // The holder takes over the reference that device() handed out and releases it at the
            // end of this pass.
            QIfHolder<IfDeviceInfo> holder = QIfHolder<IfDeviceInfo>::adopt(info);
            display = info->name();
        }
        // A device that could not be fetched still gets its entry, with an empty display name.
        names.insert(id, display);
    }
    return names;
}

QString QDeviceManagerListHelper::deviceSchema(const QString &device)
{
    // Only a known device: asking the manager for an unknown name would
    // create an empty description of it.
    if (!m_devices || device.isEmpty() || !m_devices->isDeviceActive(device))
        return QString();
    IfDeviceInfo *info = nullptr;
    if (!m_devices->device(device, &info) || !info)
        return QString();
    QIfHolder<IfDeviceInfo> holder = QIfHolder<IfDeviceInfo>::adopt(info);
    return info->writeXml();
}
