/*
 * Lets a scheduler task start on alarm events that came in through the alarm-panel server. The
 * filter texts come from the item's settings when it is made and from the set command later, which
 * also stores them under the same keys. Incoming events are tested against them through fires()
 * and matches(). The filter is shared with the thread that does the matching, so changes and the
 * copy for the get command are made under m_lock.
 */
#include "server/alarmpanel/bolidschedulerevent.h"

#include "messages/bolid_messages/bolidmessages.h"

#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerfactories.h"

#include "framework/cmd.h"

#include "core/dvrevent.h"
#include "core/ifapp.h"

namespace {

// Looked for inside the event's source name with case respected. It must stay equal to the source
// name that the server's connections put into their events.
const QString kAlarmSource = QStringLiteral("Bolid Server");

using EventFactory = QSchedulerEventFactory1<QBolidSchedulerEvent, QBolidSetSchedulerEvent,
    QBolidGetSchedulerEvent>;

const QDvrEventItemTexts kTexts {"QBolidSchedulerEvent",
    QT_TRANSLATE_NOOP("QBolidSchedulerEvent", "BOLID event (item not configured)"),
    QT_TRANSLATE_NOOP("QBolidSchedulerEvent", "BOLID event: %1"),
    {QT_TRANSLATE_NOOP("QBolidSchedulerEvent", "BOLID report received"),
        QT_TRANSLATE_NOOP("QBolidSchedulerEvent", "BOLID normal event received"),
        QT_TRANSLATE_NOOP("QBolidSchedulerEvent", "BOLID warning received"),
        QT_TRANSLATE_NOOP("QBolidSchedulerEvent", "BOLID critical event received")},
    QT_TRANSLATE_NOOP("QBolidSchedulerEvent", "BOLID event received")};

} // namespace

void registerBolidSchedulerEvent(IfApp *app)
{
    const QString category = QStringLiteral("BOLID");
    IfSchedulerItemFactory *factory = schedulerCategory(
        app, category, QCoreApplication::translate("QBolidSchedulerEvent", "BOLID"));
    // Without a category factory nothing is registered, and the item type is then not offered.
    if (factory)
        registerSchedulerEvent(factory, category, QStringLiteral("BolidSchedulerEvent"),
            new EventFactory(app,
                QCoreApplication::translate("QBolidSchedulerEvent", "Bolid event"),
                QStringLiteral("server"), QStringLiteral("BolidSchedulerEventConfig"),
                QSchedulerKind::Event));
}

QBolidSchedulerEvent::QBolidSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *scheduler, const QString &itemId)
    : QDvrEventSchedulerItem(app, task, settings, scheduler, itemId)
{
    // The texts are loaded before subscribing, because an event may be matched as soon as the
    // subscription exists.
    const auto text = [this](const char *key) { return setting(key, QString()).toString(); };
    m_messageCode = text("messageCode");
    m_messageText = text("messageText");
    m_addrElement = text("addrElement");
    m_addrDevice = text("addrDevice");
    m_addrPult = text("addrPult");
    m_addrPort = text("addrPort");
    subscribeToDevice();
}

QBolidSchedulerEvent::~QBolidSchedulerEvent()
{
    // Done here and not left to the base class, while the members and the fires() override that a
    // delivered event needs still exist.
    unsubscribe();
}

QString QBolidSchedulerEvent::text()
{
    return describe(kTexts);
}

bool QBolidSchedulerEvent::matches(const QDvrEvent &event) const
{
    QMutexLocker locker(&m_lock);
    // Splitting an empty text still gives one empty piece, so parts.at(0) exists for every event.
    const QStringList parts = event.data.split(QLatin1Char(','));
    // An empty wanted part accepts anything, even a missing one. With code "110" and device "2"
    // set, the data "110,5,2,1,3" passes, since piece 2 is "2"; "110,5" does not. The code itself
    // has no such wildcard and must be equal.
    const auto part = [&](int n, const QString &wanted) {
        return wanted.isEmpty() || (n < parts.size() && parts.at(n) == wanted);
    };
    return event.sourceName.contains(kAlarmSource) && parts.at(0) == m_messageCode
        && part(1, m_addrElement) && part(2, m_addrDevice) && part(3, m_addrPult)
        && part(4, m_addrPort) && m_filter.passes(event);
}

bool QBolidSchedulerEvent::fires(const QDvrEvent &event) const
{
    return matches(event) && event.time1 > 0;
}

QList<QBolidEventDvrItem> QBolidSchedulerEvent::deviceList()
{
    return dvrEventDeviceList<QBolidEventDvrItem>(m_app, tr("All"));
}

void QBolidSchedulerEvent::handleCommand(IfCmdBase *command)
{
    if (auto *set = schedulerCommandAs<QBolidSetSchedulerEvent>(command)) {
        const QBolidSetSchedulerEventReq &r = set->requestRecord();
        // The old subscription ends before the filter changes, and the new one starts after the
        // lock is released, so a match waiting for the lock in matches() cannot hold up either
        // step.
        unsubscribe();
        QMutexLocker locker(&m_lock);
        m_filter.assign(r);
        m_messageCode = r.messageCode;
        m_messageText = r.messageText;
        m_addrElement = r.addrElement;
        m_addrDevice = r.addrDevice;
        m_addrPult = r.addrPult;
        m_addrPort = r.addrPort;
        locker.unlock();
        subscribeToDevice();
        storeSettings(filterSettings()
            + QSettingValues {{"messageCode", m_messageCode}, {"messageText", m_messageText},
                {"addrElement", m_addrElement}, {"addrDevice", m_addrDevice},
                {"addrPult", m_addrPult}, {"addrPort", m_addrPort}});
        command->finish(QCmdResult::Succeeded);
    } else if (auto *get = schedulerCommandAs<QBolidGetSchedulerEvent>(command)) {
        QBolidGetSchedulerEventRes &r = get->responseRecord();
        // Built before locking, so that the lock is held just for copying the filter.
        r.dvrList = deviceList();
        QMutexLocker locker(&m_lock);
        m_filter.fill(r);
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
