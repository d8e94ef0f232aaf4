#include "server/events/dvreventvariables.h"

#include "dvrcontroller/ifdvrcontroller.h"
#include "media/eventtexts.h"
#include "scheduler/schedulervariables.h"

#include "core/dvrevent.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"

namespace {

const QString kOwner = QStringLiteral("tolmarc");
const QString kEventsObject = QStringLiteral("object.events");

// The device's entry when it has an events object.
bool deviceEntry(IfApp *app, const QString &id, QDvrEventDevice *entry)
{
    IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
    QIfHolder<IfDeviceInfo> device;
    if (!devices || !devices->device(id, device.slot()) || !device)
        return false;
    if (!device->objectPaths().contains(device->objectPath(kEventsObject)))
        return false;
    entry->id = id;
    entry->name = device->name();
    return true;
}

} // namespace

QString dvrEventsPath(const QString &deviceId)
{
    return kEventsObject + QStringLiteral("..") + deviceId;
}

QSchedulerDescriptions dvrEventVariableDescriptions()
{
    QSchedulerDescriptions descriptions = sourceVariableDescriptions(false);
    descriptions.insert(QStringLiteral("DvrEventMessage"), QStringLiteral("DVR event message"));
    descriptions.insert(QStringLiteral("DvrEventSeverity"), QStringLiteral("DVR event severity"));
    descriptions.insert(QStringLiteral("DvrEventUser"), QStringLiteral("DVR event user"));
    descriptions.insert(QStringLiteral("DvrEventType"), QStringLiteral("DVR event type"));
    return descriptions;
}

QSchedulerValues dvrEventVariables(IfApp *app, const QString &deviceId, const QDvrEvent &event)
{
    QSchedulerValues values = sourceVariables(app, event.sourceType, deviceId, event.source);
    if (!event.sourceName.isEmpty())
        values.insert(QStringLiteral("SourceName"), event.sourceName);
    const QString type = dvrEventTypeText(event.type);
    values.insert(QStringLiteral("DvrEventSeverity"), eventSeverityText(event.severity));
    values.insert(QStringLiteral("DvrEventUser"), event.user);
    values.insert(QStringLiteral("DvrEventType"), type);
    values.insert(
        QStringLiteral("DvrEventMessage"), event.message.isEmpty() ? type : event.message);
    return values;
}

QList<QDvrEventDevice> dvrEventDevices(IfApp *app, const QString &allText)
{
    QList<QDvrEventDevice> list;
    void *out = nullptr;
    IfDvrController *controller = nullptr;
    if (app && app->pluginManager()
        && app->pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &out))
        controller = static_cast<IfDvrController *>(out);
    if (!controller || controller->isLocal()) {
        IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
        if (!devices)
            return list;
        for (const QString &id : devices->deviceIds()) {
            QDvrEventDevice entry;
            if (deviceEntry(app, id, &entry))
                list.append(entry);
        }
        return list;
    }
    QDvrEventDevice own;
    if (deviceEntry(app, kOwner, &own))
        list.append(own);
    for (const QString &id : controller->dvrIds()) {
        const QDvrInfo info = controller->dvrInfo(id);
        if (info.type == 0)
            list.append({id, info.name});
    }
    if (list.size() > 1)
        list.prepend({QString(), allText});
    return list;
}
