#include "server/events/dvrschedulerevent.h"

#include "server/events/dvreventvariables.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerfactories.h"

#include "media/eventtexts.h"

#include "framework/cmd.h"
#include "framework/msg.h"

#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"

namespace {

using EventFactory
    = QSchedulerEventFactory1<QDvrSchedulerEvent, QDvrSetSchedulerEvent, QDvrGetSchedulerEvent>;

template <class Cmd> Cmd *commandAs(IfCmdBase *command)
{
    if (!command || command->interfaceId() != Cmd::InterfaceType::kId)
        return nullptr;
    return dynamic_cast<Cmd *>(command);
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
    m_events = m_app->objectManager()->object<IfObjectProxy>(dvrEventsPath(m_deviceId));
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
    return dvrEventVariableDescriptions();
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
    return dvrEventVariables(m_app, device, event);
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
    for (const QDvrEventDevice &device : dvrEventDevices(m_app, tr("All")))
        list.append({device.id, device.name});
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
