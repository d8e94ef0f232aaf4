#include "server/alarmpanel/bolidschedulerevent.h"

#include "server/events/dvreventvariables.h"

#include "messages/bolid_messages/bolidmessages.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "media/eventtexts.h"
#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerfactories.h"

#include "framework/cmd.h"
#include "framework/msg.h"

#include "core/dvrevent.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"

namespace {

const QString kAlarmSource = QStringLiteral("Bolid Server");

using EventFactory = QSchedulerEventFactory1<QBolidSchedulerEvent, QBolidSetSchedulerEvent,
    QBolidGetSchedulerEvent>;

template <class Cmd> Cmd *commandAs(IfCmdBase *command)
{
    if (!command || command->interfaceId() != Cmd::InterfaceType::kId)
        return nullptr;
    return dynamic_cast<Cmd *>(command);
}

} // namespace

void registerBolidSchedulerEvent(IfApp *app)
{
    IfSchedulerItemFactory *factory = app ? app->schedulerItemFactory() : nullptr;
    if (!factory)
        return;
    const QString category = QStringLiteral("BOLID");
    factory->addCategory(category, QCoreApplication::translate("QBolidSchedulerEvent", "BOLID"));
    IfSchedulerEventFactory *event
        = new EventFactory(app, QCoreApplication::translate("QBolidSchedulerEvent", "Bolid event"),
            QStringLiteral("server"), QStringLiteral("BolidSchedulerEventConfig"),
            QSchedulerKind::Event);
    if (!factory->registerEventFactory(category, QStringLiteral("BolidSchedulerEvent"), event))
        event->deleteThis();
}

QBolidSchedulerEvent::QBolidSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *scheduler, const QString &itemId)
    : m_app(app)
    , m_task(task)
    , m_settings(settings)
    , m_id(itemId)
    , m_callbacks(scheduler)
{
    if (m_settings) {
        const auto text = [this](const char *key) {
            return m_settings->value(QString::fromLatin1(key), QString()).toString();
        };
        m_deviceId = text("deviceId");
        m_type = m_settings->value(QStringLiteral("type"), 0).toInt();
        m_severity = m_settings->value(QStringLiteral("severity"), -1).toInt();
        m_source = m_settings->value(QStringLiteral("source"), -1).toInt();
        m_user = text("user");
        m_dvrId = text("dvrId");
        m_messageCode = text("messageCode");
        m_messageText = text("messageText");
        m_addrElement = text("addrElement");
        m_addrDevice = text("addrDevice");
        m_addrPult = text("addrPult");
        m_addrPort = text("addrPort");
    }
    subscribe();
}

QBolidSchedulerEvent::~QBolidSchedulerEvent()
{
    unsubscribe();
}

bool QBolidSchedulerEvent::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerEvent>(this, id, out);
}

void QBolidSchedulerEvent::subscribe()
{
    if (m_deviceId.isEmpty() || !m_app || !m_app->objectManager())
        return;
    m_events = m_app->objectManager()->object<IfObjectProxy>(dvrEventsPath(m_deviceId));
    if (m_events)
        m_callbacks.connect(m_events->messageNotify(), this, &QBolidSchedulerEvent::onMessage);
}

void QBolidSchedulerEvent::unsubscribe()
{
    m_callbacks.clear();
    m_events = QIfHolder<IfObjectProxy>();
}

QString QBolidSchedulerEvent::text()
{
    if (m_deviceId.isEmpty())
        return tr("BOLID event (item not configured)");
    const QString type = dvrEventTypeText(m_type);
    if (!type.isEmpty())
        return tr("BOLID event: %1").arg(type);
    switch (m_severity) {
    case 0:
        return tr("BOLID report received");
    case 1:
        return tr("BOLID normal event received");
    case 2:
        return tr("BOLID warning received");
    case 3:
        return tr("BOLID critical event received");
    default:
        return tr("BOLID event received");
    }
}

QSchedulerDescriptions QBolidSchedulerEvent::parameters()
{
    return dvrEventVariableDescriptions();
}

bool QBolidSchedulerEvent::matches(const QDvrEvent &event) const
{
    QMutexLocker locker(&m_lock);
    const QStringList parts = event.data.split(QLatin1Char(','));
    const auto part = [&](int n, const QString &wanted) {
        return wanted.isEmpty() || (n < parts.size() && parts.at(n) == wanted);
    };
    return (m_source < 0 || m_source == event.source) && event.sourceName.contains(kAlarmSource)
        && parts.at(0) == m_messageCode && part(1, m_addrElement) && part(2, m_addrDevice)
        && part(3, m_addrPult) && part(4, m_addrPort)
        && (m_severity < 0 || m_severity == event.severity) && (m_type <= 0 || m_type == event.type)
        && (m_dvrId.isEmpty() || m_dvrId == event.dvrId || event.dvrId == QLatin1String("pelk"))
        && (m_user.isEmpty() || m_user == event.user);
}

void QBolidSchedulerEvent::onMessage(IfUnknownObject *message, int)
{
    auto notify = QIfHolder<IfDvrEventNotify>::adopt(qIfCast<IfDvrEventNotify>(message));
    if (!notify || !m_task)
        return;
    const QDvrEvent event = qMsgData<QDvrEventNotify>(notify.get())->event;
    if (!matches(event) || event.time1 <= 0)
        return;
    QString device;
    {
        QMutexLocker locker(&m_lock);
        device = m_deviceId;
    }
    const QSchedulerValues values = dvrEventVariables(m_app, device, event);
    m_task->fireEvent(this, values);
}

QList<QBolidEventDvrItem> QBolidSchedulerEvent::deviceList()
{
    QList<QBolidEventDvrItem> list;
    for (const QDvrEventDevice &device : dvrEventDevices(m_app, tr("All")))
        list.append({device.id, device.name});
    return list;
}

void QBolidSchedulerEvent::handleCommand(IfCmdBase *command)
{
    if (auto *set = commandAs<QBolidSetSchedulerEvent>(command)) {
        const QBolidSetSchedulerEventReq &r = set->requestRecord();
        unsubscribe();
        QMutexLocker locker(&m_lock);
        m_deviceId = r.deviceId;
        m_type = r.type;
        m_severity = r.severity;
        m_source = r.source;
        m_user = r.user;
        m_dvrId = r.dvrId;
        m_messageCode = r.messageCode;
        m_messageText = r.messageText;
        m_addrElement = r.addrElement;
        m_addrDevice = r.addrDevice;
        m_addrPult = r.addrPult;
        m_addrPort = r.addrPort;
        locker.unlock();
        subscribe();
        if (m_settings) {
            m_settings->setValue(QStringLiteral("deviceId"), m_deviceId);
            m_settings->setValue(QStringLiteral("type"), m_type);
            m_settings->setValue(QStringLiteral("source"), m_source);
            m_settings->setValue(QStringLiteral("severity"), m_severity);
            m_settings->setValue(QStringLiteral("user"), m_user);
            m_settings->setValue(QStringLiteral("dvrId"), m_dvrId);
            m_settings->setValue(QStringLiteral("messageCode"), m_messageCode);
            m_settings->setValue(QStringLiteral("messageText"), m_messageText);
            m_settings->setValue(QStringLiteral("addrElement"), m_addrElement);
            m_settings->setValue(QStringLiteral("addrDevice"), m_addrDevice);
            m_settings->setValue(QStringLiteral("addrPult"), m_addrPult);
            m_settings->setValue(QStringLiteral("addrPort"), m_addrPort);
            m_settings->sync();
        }
        command->finish(QCmdResult::Succeeded);
    } else if (auto *get = commandAs<QBolidGetSchedulerEvent>(command)) {
        QBolidGetSchedulerEventRes &r = get->responseRecord();
        r.dvrList = deviceList();
        QMutexLocker locker(&m_lock);
        r.dvrId = m_dvrId;
        r.severity = m_severity;
        r.source = m_source;
        r.type = m_type;
        r.user = m_user;
        r.messageCode = m_messageCode;
        r.messageText = m_messageText;
        r.addrElement = m_addrElement;
        r.addrDevice = m_addrDevice;
        r.addrPult = m_addrPult;
        r.addrPort = m_addrPort;
        locker.unlock();
        command->finish(QCmdResult::Succeeded);
    }
}
