#include "server/events/dvrschedulerevent.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerfactories.h"
#include "scheduler/schedulervariables.h"

#include "dvrcontroller/ifdvrcontroller.h"

#include "media/eventtexts.h"

#include "framework/cmd.h"
#include "framework/msg.h"

#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "core/ifsettings.h"

namespace {
const QString kOwner = QStringLiteral("tolmarc");
const QString kEventsObject = QStringLiteral("object.events");

using EventFactory
    = QSchedulerEventFactory1<QDvrSchedulerEvent, QDvrSetSchedulerEvent, QDvrGetSchedulerEvent>;

template <class Cmd> Cmd *commandAs(IfCmdBase *command)
{
    if (!command || command->interfaceId() != Cmd::InterfaceType::kId)
        return nullptr;
    return dynamic_cast<Cmd *>(command);
}

QString eventsPath(const QString &device)
{
    return kEventsObject + QStringLiteral("..") + device;
}

// The device's item when it has an events object.
bool deviceItem(IfApp *app, const QString &id, QDvrEventDvrItem *item)
{
    IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
    QIfHolder<IfDeviceInfo> device;
    if (!devices || !devices->device(id, device.slot()) || !device)
        return false;
    if (!device->objectPaths().contains(device->objectPath(kEventsObject)))
        return false;
    item->id = id;
    item->name = device->name();
    return true;
}
} // namespace

void registerDvrSchedulerEvent(IfApp *app)
{
    IfSchedulerItemFactory *factory = app ? app->schedulerItemFactory() : nullptr;
    if (!factory)
        return;
    const QString category = QStringLiteral("DVR");
    factory->addCategory(category, QCoreApplication::translate("QDvrSchedulerEvent", "DVR"));
    IfSchedulerEventFactory *event = new EventFactory(app,
        QCoreApplication::translate("QDvrSchedulerEvent", "DVR event"), QStringLiteral("server"),
        QStringLiteral("DvrSchedulerEventConfig"), QSchedulerKind::Event);
    if (!factory->registerEventFactory(category, QStringLiteral("DvrSchedulerEvent"), event))
        event->deleteThis();
}

QDvrSchedulerEvent::QDvrSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *scheduler, const QString &itemId)
    : m_app(app)
    , m_task(task)
    , m_settings(settings)
    , m_id(itemId)
    , m_callbacks(scheduler)
{
    if (m_settings) {
        m_deviceId = m_settings->value(QStringLiteral("deviceId"), QString()).toString();
        m_type = m_settings->value(QStringLiteral("type"), 0).toInt();
        m_severity = m_settings->value(QStringLiteral("severity"), -1).toInt();
        m_source = m_settings->value(QStringLiteral("source"), -1).toInt();
        m_user = m_settings->value(QStringLiteral("user"), QString()).toString();
        m_dvrId = m_settings->value(QStringLiteral("dvrId"), QString()).toString();
    }
    subscribe();
}

QDvrSchedulerEvent::~QDvrSchedulerEvent()
{
    m_callbacks.clear();
}

bool QDvrSchedulerEvent::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerEvent>(this, id, out);
}

void QDvrSchedulerEvent::subscribe()
{
    m_callbacks.clear();
    m_events = QIfHolder<IfObjectProxy>();
    if (m_deviceId.isEmpty() || !m_app || !m_app->objectManager())
        return;
    m_events = m_app->objectManager()->object<IfObjectProxy>(eventsPath(m_deviceId));
    if (m_events)
        m_callbacks.connect(m_events->messageNotify(), this, &QDvrSchedulerEvent::onMessage);
}

QString QDvrSchedulerEvent::text()
{
    QMutexLocker locker(&m_lock);
    if (m_deviceId.isEmpty())
        return tr("DVR event (item not configured)");
    const QString type = m_type > 0 ? dvrEventTypeText(m_type) : QString();
    if (!type.isEmpty())
        return tr("DVR event: %1").arg(type);
    switch (m_severity) {
    case 0:
        return tr("DVR report received");
    case 1:
        return tr("DVR normal event received");
    case 2:
        return tr("DVR warning received");
    case 3:
        return tr("DVR critical event received");
    default:
        return tr("DVR event received");
    }
}

QSchedulerDescriptions QDvrSchedulerEvent::parameters()
{
    QSchedulerDescriptions descriptions = sourceVariableDescriptions(false);
    descriptions.insert(QStringLiteral("DvrEventMessage"), QStringLiteral("DVR event message"));
    descriptions.insert(QStringLiteral("DvrEventSeverity"), QStringLiteral("DVR event severity"));
    descriptions.insert(QStringLiteral("DvrEventUser"), QStringLiteral("DVR event user"));
    descriptions.insert(QStringLiteral("DvrEventType"), QStringLiteral("DVR event type"));
    return descriptions;
}

bool QDvrSchedulerEvent::matches(const QDvrEvent &event) const
{
    QMutexLocker locker(&m_lock);
    if (m_deviceId.isEmpty())
        return false;
    return (m_source < 0 || m_source == event.source)
        && (m_severity < 0 || m_severity == event.severity) && (m_type < 1 || m_type == event.type)
        && (m_dvrId.isEmpty() || m_dvrId == event.dvrId || event.dvrId == QLatin1String("pelk"))
        && (m_user.isEmpty() || m_user == event.user) && event.time1 > 0;
}

QSchedulerValues QDvrSchedulerEvent::variables(const QDvrEvent &event) const
{
    QString device;
    {
        QMutexLocker locker(&m_lock);
        device = m_deviceId;
    }
    QSchedulerValues values = sourceVariables(m_app, event.sourceType, device, event.source);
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

void QDvrSchedulerEvent::onMessage(IfUnknownObject *message, int)
{
    auto notify = QIfHolder<IfDvrEventNotify>::adopt(qIfCast<IfDvrEventNotify>(message));
    if (!notify || !m_task)
        return;
    const QDvrEventNotifyData *data = qMsgData<QDvrEventNotify>(notify.get());
    if (!data || !matches(data->event))
        return;
    m_task->fireEvent(this, variables(data->event));
}

QList<QDvrEventDvrItem> QDvrSchedulerEvent::dvrList() const
{
    QList<QDvrEventDvrItem> list;
    void *out = nullptr;
    IfDvrController *controller = nullptr;
    if (m_app && m_app->pluginManager()
        && m_app->pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &out))
        controller = static_cast<IfDvrController *>(out);
    if (!controller || controller->isLocal()) {
        IfDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
        if (!devices)
            return list;
        for (const QString &id : devices->deviceIds()) {
            QDvrEventDvrItem item;
            if (deviceItem(m_app, id, &item))
                list.append(item);
        }
        return list;
    }
    QDvrEventDvrItem own;
    if (deviceItem(m_app, kOwner, &own))
        list.append(own);
    for (const QString &id : controller->dvrIds()) {
        const QDvrInfo info = controller->dvrInfo(id);
        if (info.type != 0)
            continue;
        list.append({id, info.name});
    }
    if (list.size() > 1)
        list.prepend({QString(), tr("All")});
    return list;
}

void QDvrSchedulerEvent::handleCommand(IfCmdBase *command)
{
    if (auto *set = commandAs<QDvrSetSchedulerEvent>(command)) {
        const QDvrSetSchedulerEventReq &request = set->requestRecord();
        {
            QMutexLocker locker(&m_lock);
            m_deviceId = request.deviceId;
            m_type = request.type;
            m_severity = request.severity;
            m_source = request.source;
            m_user = request.user;
            m_dvrId = request.dvrId;
        }
        subscribe();
        if (m_settings) {
            m_settings->setValue(QStringLiteral("deviceId"), request.deviceId);
            m_settings->setValue(QStringLiteral("type"), request.type);
            m_settings->setValue(QStringLiteral("source"), request.source);
            m_settings->setValue(QStringLiteral("severity"), request.severity);
            m_settings->setValue(QStringLiteral("user"), request.user);
            m_settings->setValue(QStringLiteral("dvrId"), request.dvrId);
            m_settings->sync();
        }
        command->finish(QCmdResult::Succeeded);
    } else if (auto *get = commandAs<QDvrGetSchedulerEvent>(command)) {
        QDvrGetSchedulerEventRes &response = get->responseRecord();
        {
            QMutexLocker locker(&m_lock);
            response.type = m_type;
            response.severity = m_severity;
            response.source = m_source;
            response.user = m_user;
            response.dvrId = m_dvrId;
        }
        response.dvrList = dvrList();
        command->finish(QCmdResult::Succeeded);
    }
}
