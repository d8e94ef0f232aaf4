/*
 * Provides two scheduler items for doors: an event that turns matching door messages into task
 * firings, and an action that sends mode changes to the door manager. Registration hands the
 * scheduler a factory for each, which builds items from stored settings. The event keeps its
 * filter under a lock, because door messages can arrive while a configuration command rewrites it.
 * The action holds no lock; its start sends one mode, and its stop queues a second one on a delay
 * task that the next start cancels. Configuration commands for both also fetch the current door
 * list from the manager, which can block the caller for seconds.
 */
#include "server/doors/doorscheduleritems.h"

#include <QMutexLocker>

#include "messages/door_messages/doormessages.h"

#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerfactories.h"
#include "scheduler/schedulervariables.h"

#include "framework/cmd.h"
#include "framework/cmdwait.h"
#include "framework/iotype.h"
#include "framework/msg.h"

#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"

#include <climits>

namespace {
const QString kOwner = QStringLiteral("tolmarc");
const QString kEvents = QStringLiteral("object.doors.events..tolmarc");
const QString kManager = QStringLiteral("object.doors.manager..tolmarc");
constexpr int kWaitMs = 5000;
// Events whose state is this value or higher are rejected before the filter is consulted.
constexpr qint32 kFirstSchedulerListNotification = 9999;

using EventFactory
    = QSchedulerEventFactory1<QDoorSchedulerEvent, QDoorSetSchedulerEvent, QDoorGetSchedulerEvent>;
using ActionFactory = QSchedulerActionFactory1<IfApp, QSchedulerDoorAction, QDoorSetSchedulerAction,
    QDoorGetSchedulerAction>;

QIfHolder<IfObjectProxy> proxyOf(IfApp *app, const QString &path)
{
    // An empty holder is a valid result: the users of the proxy test it before sending a command.
    if (!app || !app->objectManager())
        return QIfHolder<IfObjectProxy>();
    return app->objectManager()->object<IfObjectProxy>(path);
}

// DoorGetShortInfo without a user context: every door and every person.
bool shortInfo(IfApp *app, IfObjectProxy *manager, QDoorGetShortInfoRes *out)
{
    if (!app || !manager)
        return false;
    QIfHolder<QDoorGetShortInfo> command = qIoCreate<QDoorGetShortInfo>(app->ioManager());
    if (!command)
        return false;
    manager->request(command.get());
    // Blocks the calling thread for up to 5 seconds. On a timeout or a failed command the output
    // record stays untouched, so callers pass a freshly constructed one and see empty lists.
    if (!waitForCmd(command.get(), app->log(), kWaitMs) || !command->isSucceeded())
        return false;
    *out = command->responseRecord();
    return true;
}

// The stored default of 0 lies outside the range: as the first mode it leaves the action
// unconfigured, as the second it means that no later change is sent.
bool isMode(qint32 mode)
{
    return mode >= 1 && mode <= 7;
}
} // namespace

void registerDoorSchedulerItems(IfApp *app)
{
    const QString category = QStringLiteral("Door");
    IfSchedulerItemFactory *factory = schedulerCategory(
        app, category, QCoreApplication::translate("QDoorManager", "Access Control"));
    if (!factory)
        return;
    registerSchedulerEvent(factory, category, QStringLiteral("DoorSchedulerEvent"),
        new EventFactory(app, QCoreApplication::translate("QDoorManager", "Access control event"),
            QStringLiteral("door"), QStringLiteral("DoorSchedulerEventConfig"),
            QSchedulerKind::Event));
    registerSchedulerAction(factory, category, QStringLiteral("SchedulerDoorAction"),
        new ActionFactory(app, QCoreApplication::translate("QDoorManager", "Change door state"),
            QStringLiteral("door"), QStringLiteral("SchedulerDoorActionConfig")));
}

// The event.

QDoorSchedulerEvent::QDoorSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *scheduler, const QString &itemId)
    : QServerSchedulerEvent(app, task, settings, scheduler, itemId)
{
    // The fallback values double as wildcards in the filter: -1 for door, type and state, an empty
    // card number, and 0 for user and direction.
    m_doorNumber = setting("doorNumber", -1).toInt();
    m_cardNo = setting("cardNo", QString()).toString();
    m_userId = setting("userId", 0).toLongLong();
    m_type = setting("type", -1).toInt();
    m_state = setting("state", -1).toInt();
    m_direction = setting("direction", 0).toInt();
    // The filter must be complete before the subscription, since messages may be delivered on
    // another thread from then on.
    updateConfigured();
    subscribe(kEvents, this, &QDoorSchedulerEvent::onMessage);
    m_manager = object(kManager);
}

QDoorSchedulerEvent::~QDoorSchedulerEvent()
{
    // Ends delivery before the filter and its lock are destroyed, as the message handler uses
    // both.
    unsubscribe();
}

// A filter made only of wildcards counts as not configured and so matches nothing instead of every
// event. Once the item is subscribed, callers must hold the filter lock.
void QDoorSchedulerEvent::updateConfigured()
{
    m_configured = m_doorNumber != -1 || !m_cardNo.isEmpty() || m_userId != 0 || m_type != -1
        || m_state != -1 || m_direction != 0;
}

QString QDoorSchedulerEvent::text()
{
    QMutexLocker locker(&m_filterLock);
    return m_configured ? tr("New access control event received")
                        : tr("Access control (item not configured)");
}

QSchedulerDescriptions QDoorSchedulerEvent::parameters()
{
    QSchedulerDescriptions descriptions = sourceVariableDescriptions(false);
    descriptions.insert(QStringLiteral("CardNo"), tr("ACCESS CONTROL Card number"));
    descriptions.insert(QStringLiteral("UserId"), tr("ACCESS CONTROL User id"));
    return descriptions;
}

bool QDoorSchedulerEvent::matches(const QDoorEvent &event) const
{
    QMutexLocker locker(&m_filterLock);
    if (!m_configured || event.state >= kFirstSchedulerListNotification)
        return false;
    // All conditions must hold, and the card number is a substring test. With door 2 and card "45"
    // set and the rest left as wildcards, card "12345" at door 2 passes, while "1234" at door 2 or
    // "12345" at door 3 does not.
    return (m_doorNumber == -1 || m_doorNumber == event.doorNumber)
        && (m_cardNo.isEmpty() || event.cardNo.contains(m_cardNo))
        && (m_userId == 0 || m_userId == event.userId) && (m_type == -1 || m_type == event.type)
        && (m_state == -1 || m_state == event.state)
        && (m_direction == 0 || m_direction == event.direction);
}

void QDoorSchedulerEvent::onMessage(IfUnknownObject *message, int)
{
    auto notify = QIfHolder<IfDoorEventNotify>::adopt(qIfCast<IfDoorEventNotify>(message));
    if (!notify || !m_task)
        return;
    const QDoorEvent event = qMsgData<QDoorEventNotify>(notify.get())->event;
    if (!matches(event))
        return;
    QSchedulerValues values
        = sourceVariables(m_app, QStringLiteral("door"), kOwner, event.doorNumber);
    // These keys must stay the same as those announced by parameters().
    values.insert(QStringLiteral("CardNo"), event.cardNo);
    values.insert(QStringLiteral("UserId"), event.userId);
    m_task->fireEvent(this, values);
}

void QDoorSchedulerEvent::handleCommand(IfCmdBase *command)
{
    if (auto *set = schedulerCommandAs<QDoorSetSchedulerEvent>(command)) {
        const QDoorSetSchedulerEventReq &request = set->requestRecord();
        {
            // The fields change as one unit, so a door event is tested against either the old
            // filter or the new one, never a mixture.
            QMutexLocker locker(&m_filterLock);
            m_doorNumber = request.doorNumber;
            m_cardNo = request.cardNo;
            m_userId = request.userId;
            m_type = request.type;
            m_state = request.state;
            m_direction = request.direction;
            updateConfigured();
        }
        command->finish(QCmdResult::Succeeded);
        storeSettings({{"doorNumber", request.doorNumber}, {"cardNo", request.cardNo},
            {"userId", request.userId}, {"type", request.type}, {"state", request.state},
            {"direction", request.direction}});
    } else if (auto *get = schedulerCommandAs<QDoorGetSchedulerEvent>(command)) {
        QDoorGetSchedulerEventRes &response = get->responseRecord();
        {
            QMutexLocker locker(&m_filterLock);
            response.doorNumber = m_doorNumber;
            response.cardNo = m_cardNo;
            response.userId = m_userId;
            response.type = m_type;
            response.state = m_state;
            response.direction = m_direction;
        }
        // Queried after the lock is released, because the wait would otherwise hold up the
        // matching of door events. If it fails, the filter is still returned, with empty door and
        // user lists.
        QDoorGetShortInfoRes info;
        if (shortInfo(m_app, m_manager.get(), &info)) {
            response.doors = info.doors;
            response.users = info.users;
        }
        command->finish(QCmdResult::Succeeded);
    }
}

// The action.

QSchedulerDoorAction::QSchedulerDoorAction(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *scheduler, const QString &itemId)
    : m_app(app)
    , m_task(task)
    , m_settings(settings)
    , m_id(itemId)
    , m_delay(scheduler ? scheduler : (app ? app->taskScheduler() : nullptr))
{
    // Without settings the member defaults remain, and door -1 keeps the action inactive.
    if (m_settings) {
        m_doorNumber = m_settings->value(QStringLiteral("doorNumber"), -1).toInt();
        m_doorState = m_settings->value(QStringLiteral("doorState"), 0).toInt();
        m_doorStateAfter = m_settings->value(QStringLiteral("doorStateAfter"), 0).toInt();
        m_persist = m_settings->value(QStringLiteral("persist"), false).toBool();
        m_delayMs = m_settings->value(QStringLiteral("delayTime"), 0).toLongLong();
    }
    setDoorName();
    m_manager = proxyOf(m_app, kManager);
}

QSchedulerDoorAction::~QSchedulerDoorAction()
{
    // A second mode still waiting for its delay is dropped with the item, since the task would
    // call into a destroyed object.
    m_delay.cancel();
}

bool QSchedulerDoorAction::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerAction>(this, id, out);
}

bool QSchedulerDoorAction::isConfigured() const
{
    return m_doorNumber != -1 && isMode(m_doorState);
}

// Provisional name from the zero-based index, so door 0 reads "Door 1"; handleCommand replaces it
// when the manager lists the door.
void QSchedulerDoorAction::setDoorName()
{
    if (m_doorNumber != -1)
        m_doorName = tr("Door %1").arg(m_doorNumber + 1);
}

QString QSchedulerDoorAction::text()
{
    if (!isConfigured())
        return tr("(item not configured)");
    if (m_persist)
        return tr("Change %1 state").arg(m_doorName);
    return tr("Change %1 state for at least %2 sec.").arg(m_doorName).arg(m_delayMs / 1000);
}

// Sends the request without waiting for its outcome, so a refused change goes unnoticed here.
void QSchedulerDoorAction::sendMode(qint32 mode)
{
    if (!m_manager || !m_app)
        return;
    QIfHolder<QDoorSetMode> command = qIoCreate<QDoorSetMode>(m_app->ioManager());
    if (!command)
        return;
    command->requestRecord().index = m_doorNumber;
    command->requestRecord().newMode = mode;
    m_manager->request(command.get());
}

void QSchedulerDoorAction::start()
{
    if (!isConfigured())
        return;
    // A second mode left over from an earlier run would otherwise override the mode set now.
    m_delay.cancel();
    sendMode(m_doorState);
}

void QSchedulerDoorAction::stop()
{
    if (m_persist)
        return;
    m_delay.set(this, &QSchedulerDoorAction::setAfterState);
    // The 64-bit delay is clamped to what the timer takes: a negative value becomes 0, and
    // 3,000,000 seconds (3,000,000,000 ms) becomes 2,147,483,647 ms, about 24.8 days.
    m_delay.postDelayed(int(qBound<qint64>(0, m_delayMs, INT_MAX)));
}

// Reads the door and mode when the delay has elapsed, so a configuration changed in the meantime
// applies.
void QSchedulerDoorAction::setAfterState()
{
    if (m_doorNumber != -1 && isMode(m_doorStateAfter))
        sendMode(m_doorStateAfter);
}

// Acts only while the task is not running and a delay is set. With 5000 ms the first mode is sent
// at once and the second 5 seconds later; for a persistent action stop() returns early and only
// the first is sent.
void QSchedulerDoorAction::trigger(IfSchedulerEvent *, const QSchedulerValues &, bool running)
{
    if (running || m_delayMs == 0)
        return;
    start();
    stop();
}

void QSchedulerDoorAction::refreshDoors()
{
    // Cleared first, so a failed query leaves an empty list instead of an outdated one.
    m_doors.clear();
    QDoorGetShortInfoRes info;
    if (shortInfo(m_app, m_manager.get(), &info))
        m_doors = info.doors;
}

void QSchedulerDoorAction::handleCommand(IfCmdBase *command)
{
    auto *set = schedulerCommandAs<QDoorSetSchedulerAction>(command);
    auto *get = schedulerCommandAs<QDoorGetSchedulerAction>(command);
    if (!set && !get)
        return;
    refreshDoors();
    if (set) {
        const QDoorSetSchedulerActionReq &request = set->requestRecord();
        // The command carries seconds, while the member and the stored setting hold milliseconds.
        // Widening before the multiplication avoids a 32-bit overflow from 2,147,484 seconds
        // upwards.
        m_delayMs = qint64(request.delayTime) * 1000;
        m_persist = request.persistent;
        m_doorNumber = request.doorNumber;
        setDoorName();
        m_doorState = request.newState;
        m_doorStateAfter = request.afterState;
        command->finish(QCmdResult::Succeeded);
        if (m_settings) {
            m_settings->setValue(QStringLiteral("doorNumber"), m_doorNumber);
            m_settings->setValue(QStringLiteral("doorState"), m_doorState);
            m_settings->setValue(QStringLiteral("doorStateAfter"), m_doorStateAfter);
            m_settings->setValue(QStringLiteral("persist"), m_persist);
            m_settings->setValue(QStringLiteral("delayTime"), m_delayMs);
            m_settings->sync();
        }
    } else {
        QDoorGetSchedulerActionRes &response = get->responseRecord();
        response.doors = m_doors;
        response.delayTime = qint32(m_delayMs / 1000);
        response.doorNumber = m_doorNumber;
        response.newState = m_doorState;
        response.afterState = m_doorStateAfter;
        response.persistent = m_persist;
        command->finish(QCmdResult::Succeeded);
    }
    // Runs after both kinds of command, so even a read brings the displayed name up to date. If
    // the door is not listed, the name stays as it was.
    for (const QDoorShortInfo &door : qAsConst(m_doors))
        if (door.index == m_doorNumber)
            m_doorName = door.name;
}
