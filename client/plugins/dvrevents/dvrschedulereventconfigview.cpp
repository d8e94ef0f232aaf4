/*
 * Edits a recorder-event trigger by moving one record between a scheduler command and the filter
 * rows. loadItem fills the rows from the get command's response, and storeEvent writes them into
 * the set command's request. The running of both commands and the error texts go through the form
 * base's runGet and runSet.
 */
#include "client/plugins/dvrevents/dvrschedulereventconfigview.h"

#include "client/scheduler/recordereventfilter.h"
#include "framework/cmd.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

QDvrSchedulerEventConfigView::QDvrSchedulerEventConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form
        = buildFormLayout("QDvrSchedulerEventConfigView", tr("DVR event"), QSize(357, 232));
    m_filter = std::make_unique<QRecorderEventFilter>(form, this, "QDvrSchedulerEventConfigView");
    m_buttons = addButtonBox(&QDvrSchedulerEventConfigView::storeEvent);
}

QDvrSchedulerEventConfigView::~QDvrSchedulerEventConfigView() = default;

void QDvrSchedulerEventConfigView::loadItem()
{
    // The reset comes before the read, so a failed get leaves empty criteria rather than those of
    // an item loaded earlier.
    m_filter->reset();
    QIfHolder<QDvrGetSchedulerEvent> command = eventCommand<QDvrGetSchedulerEvent>();
    if (!command || !runGet(command.get(), tr("Unable to get configuration!")))
        return;
    const QDvrGetSchedulerEventRes &event = command->responseRecord();
    // The recorders on offer go in before the criteria, so the stored recorder can be matched
    // against them.
    m_filter->showRecorders(event.dvrList);
    m_filter->show(event);
}

void QDvrSchedulerEventConfigView::storeEvent()
{
    QIfHolder<QDvrSetSchedulerEvent> command = eventCommand<QDvrSetSchedulerEvent>();
    if (!command)
        return;
    m_filter->store(command->requestRecord());
    runSet(command.get(), tr("Unable to set configuration!"));
}
