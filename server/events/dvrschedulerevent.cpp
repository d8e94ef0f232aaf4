/*
 * Registers the recorder-event item with the scheduler and supplies what its base leaves open: the
 * texts, the decision whether an event fires, and the Get and Set commands. A Set replaces the
 * filter, moves the subscription and then stores the settings; from then on matches judges each
 * delivered event by the new filter.
 */
#include "server/events/dvrschedulerevent.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerfactories.h"

#include "framework/cmd.h"

#include "core/dvrevent.h"
#include "core/ifapp.h"

namespace {

using EventFactory
    = QSchedulerEventFactory1<QDvrSchedulerEvent, QDvrSetSchedulerEvent, QDvrGetSchedulerEvent>;

// The severity texts are indexed by severity, 0 to 3, so their order matters. The macros only mark
// the strings; describe translates them later, and finds them only if the first member equals the
// context named in the macros.
const QDvrEventItemTexts kTexts {"QDvrSchedulerEvent",
    QT_TRANSLATE_NOOP("QDvrSchedulerEvent", "DVR event (item not configured)"),
    QT_TRANSLATE_NOOP("QDvrSchedulerEvent", "DVR event: %1"),
    {QT_TRANSLATE_NOOP("QDvrSchedulerEvent", "DVR report received"),
        QT_TRANSLATE_NOOP("QDvrSchedulerEvent", "DVR normal event received"),
        QT_TRANSLATE_NOOP("QDvrSchedulerEvent", "DVR warning received"),
        QT_TRANSLATE_NOOP("QDvrSchedulerEvent", "DVR critical event received")},
    QT_TRANSLATE_NOOP("QDvrSchedulerEvent", "DVR event received")};

} // namespace

void registerDvrSchedulerEvent(IfApp *app)
{
    const QString category = QStringLiteral("DVR");
    IfSchedulerItemFactory *factory = schedulerCategory(
        app, category, QCoreApplication::translate("QDvrSchedulerEvent", "DVR"));
    if (factory)
        registerSchedulerEvent(factory, category, QStringLiteral("DvrSchedulerEvent"),
            new EventFactory(app, QCoreApplication::translate("QDvrSchedulerEvent", "DVR event"),
                QStringLiteral("server"), QStringLiteral("DvrSchedulerEventConfig"),
                QSchedulerKind::Event));
}

QDvrSchedulerEvent::QDvrSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *scheduler, const QString &itemId)
    : QDvrEventSchedulerItem(app, task, settings, scheduler, itemId)
{
    // Subscribing waits for this constructor because a delivered event calls fires, which is pure
    // virtual in the base.
    subscribeToDevice();
}

QDvrSchedulerEvent::~QDvrSchedulerEvent()
{
    // For the same reason the subscription ends here, before the base destructor runs and this
    // override is gone.
    unsubscribe();
}

QString QDvrSchedulerEvent::text()
{
    return describe(kTexts);
}

bool QDvrSchedulerEvent::matches(const QDvrEvent &event) const
{
    QMutexLocker locker(&m_lock);
    // During a Set the old subscription is still live for a moment after the filter changed; if
    // the new device is empty, an event arriving then is refused here.
    return !m_filter.deviceId.isEmpty() && m_filter.passes(event) && event.time1 > 0;
}

QSchedulerValues QDvrSchedulerEvent::variables(const QDvrEvent &event) const
{
    return dvrEventVariables(m_app, deviceId(), event);
}

QList<QDvrEventDvrItem> QDvrSchedulerEvent::dvrList() const
{
    return dvrEventDeviceList<QDvrEventDvrItem>(m_app, tr("All"));
}

void QDvrSchedulerEvent::handleCommand(IfCmdBase *command)
{
    if (auto *set = schedulerCommandAs<QDvrSetSchedulerEvent>(command)) {
        {
            // The lock makes the delivering thread see either the whole old filter or the whole
            // new one, not a mixture.
            QMutexLocker locker(&m_lock);
            m_filter.assign(set->requestRecord());
        }
        subscribeToDevice();
        storeSettings(filterSettings());
        command->finish(QCmdResult::Succeeded);
    } else if (auto *get = schedulerCommandAs<QDvrGetSchedulerEvent>(command)) {
        QDvrGetSchedulerEventRes &response = get->responseRecord();
        {
            QMutexLocker locker(&m_lock);
            m_filter.fill(response);
        }
        response.dvrList = dvrList();
        command->finish(QCmdResult::Succeeded);
    }
}
