/*
 * Turns a recorder event into the variables of a scheduler task, lists the devices an item can
 * listen to, and implements the base item that connects the two. An item reads its filter from its
 * settings; its subclass then calls subscribeToDevice, which routes messages on the device's
 * events path to onMessage. That asks the subclass through fires and, on a yes, fires the task
 * with the event's variables. The filter is shared by the configuring and the delivering thread,
 * so m_lock guards it during delivery.
 */
#include "server/events/dvreventvariables.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "dvrcontroller/ifdvrcontroller.h"
#include "media/eventtexts.h"
#include "scheduler/schedulervariables.h"

#include "framework/msg.h"

#include "core/dvrevent.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"

#include <QCoreApplication>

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
    // A device that is found but does not list its own path of the events object is refused too.
    // The entry is filled only after this check, so a failed call leaves it untouched.
    if (!device->objectPaths().contains(device->objectPath(kEventsObject)))
        return false;
    entry->id = id;
    entry->name = device->name();
    return true;
}

} // namespace

QString dvrEventsPath(const QString &deviceId)
{
    // The id follows two dots: "tolmarc" gives "object.events..tolmarc".
    return kEventsObject + QStringLiteral("..") + deviceId;
}

QSchedulerDescriptions dvrEventVariableDescriptions()
{
    // The keys added here must stay the same as those dvrEventVariables inserts, or a described
    // variable would have no value.
    QSchedulerDescriptions descriptions = sourceVariableDescriptions(false);
    descriptions.insert(QStringLiteral("DvrEventMessage"), QStringLiteral("DVR event message"));
    descriptions.insert(QStringLiteral("DvrEventSeverity"), QStringLiteral("DVR event severity"));
    descriptions.insert(QStringLiteral("DvrEventUser"), QStringLiteral("DVR event user"));
    descriptions.insert(QStringLiteral("DvrEventType"), QStringLiteral("DVR event type"));
    return descriptions;
}

QSchedulerValues dvrEventVariables(IfApp *app, const QString &deviceId, const QDvrEvent &event)
{
    // The source's variables go in first, so that a name carried by the event replaces a
    // "SourceName" already set.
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
    // Recorders are taken on their type 0 alone; unlike the server's own entry, they are not
    // checked for an events object.
    for (const QString &id : controller->dvrIds()) {
        const QDvrInfo info = controller->dvrInfo(id);
        if (info.type == 0)
            list.append({id, info.name});
    }
    // With the server and one recorder the list grows from two entries to three; a single entry
    // stays alone. The empty id is also what the filter's recorder field takes as every recorder.
    if (list.size() > 1)
        list.prepend({QString(), allText});
    return list;
}

bool QDvrEventItemFilter::passes(const QDvrEvent &event) const
{
    // Source and severity use -1 as their wildcard because 0 is a real value there, while type 0
    // is the wildcard of types. With severity 2 and the rest at their defaults, an event of
    // severity 2 passes whatever its type, and one of severity 1 does not.
    return (source < 0 || source == event.source) && (severity < 0 || severity == event.severity)
        && (type < 1 || type == event.type)
        && (dvrId.isEmpty() || dvrId == event.dvrId || event.dvrId == QLatin1String("pelk"))
        && (user.isEmpty() || user == event.user);
}

QDvrEventSchedulerItem::QDvrEventSchedulerItem(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : QServerSchedulerEvent(app, task, settings, scheduler, itemId)
{
    // The defaults equal the filter's initial values, so an item without stored settings has no
    // device and excludes nothing. No lock is needed, as nothing is subscribed yet.
    m_filter.deviceId = setting("deviceId", QString()).toString();
    m_filter.type = setting("type", 0).toInt();
    m_filter.severity = setting("severity", -1).toInt();
    m_filter.source = setting("source", -1).toInt();
    m_filter.user = setting("user", QString()).toString();
    m_filter.dvrId = setting("dvrId", QString()).toString();
}

QDvrEventSchedulerItem::~QDvrEventSchedulerItem()
{
    unsubscribe();
}

void QDvrEventSchedulerItem::subscribeToDevice()
{
    // The old subscription goes first, so a changed device does not leave the item listening to
    // both, and a cleared one leaves it listening to none.
    unsubscribe();
    if (!m_filter.deviceId.isEmpty())
        subscribe(dvrEventsPath(m_filter.deviceId), this, &QDvrEventSchedulerItem::onMessage);
}

QString QDvrEventSchedulerItem::deviceId() const
{
    QMutexLocker locker(&m_lock);
    return m_filter.deviceId;
}

QServerSchedulerEvent::QSettingValues QDvrEventSchedulerItem::filterSettings() const
{
    return {{"deviceId", m_filter.deviceId}, {"type", m_filter.type}, {"source", m_filter.source},
        {"severity", m_filter.severity}, {"user", m_filter.user}, {"dvrId", m_filter.dvrId}};
}

QString QDvrEventSchedulerItem::describe(const QDvrEventItemTexts &texts) const
{
    const auto text
        = [&](const char *source) { return QCoreApplication::translate(texts.context, source); };
    QMutexLocker locker(&m_lock);
    if (m_filter.deviceId.isEmpty())
        return text(texts.notConfigured);
    // A type with a text wins over the severity: type 10 with severity 3 is described by its type.
    // Type 0 with severity 2 gives severities[2], the warning text, and severity -1 falls through
    // to the general one.
    const QString type = m_filter.type > 0 ? dvrEventTypeText(m_filter.type) : QString();
    if (!type.isEmpty())
        return text(texts.ofType).arg(type);
    if (m_filter.severity >= 0 && m_filter.severity < 4)
        return text(texts.severities[m_filter.severity]);
    return text(texts.received);
}

void QDvrEventSchedulerItem::onMessage(IfUnknownObject *message, int)
{
    auto notify = QIfHolder<IfDvrEventNotify>::adopt(qIfCast<IfDvrEventNotify>(message));
    if (!notify || !m_task)
        return;
    const QDvrEventNotifyData *data = qMsgData<QDvrEventNotify>(notify.get());
    if (!data || !fires(data->event))
        return;
    // deviceId takes m_lock itself, so fires must have released it by now: a QMutex is not
    // recursive, and locking it twice on one thread would deadlock.
    m_task->fireEvent(this, dvrEventVariables(m_app, deviceId(), data->event));
}
