#pragma once

// The scheduler form of a recorder-event trigger ("DvrSchedulerEventConfig"):
// the event type, severity, source number, user and recorder an event must
// match, read with DvrGetSchedulerEvent (with the recorders on offer) and
// stored with DvrSetSchedulerEvent.
//
// OK stays disabled until the trigger was read, and a failed store keeps the
// form open (the form base's rules); a stored recorder or type the lists lack
// is kept (the filter rows' rule).
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"

#include <memory>

class QDialogButtonBox;
class QRecorderEventFilter;

class QDvrSchedulerEventConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QDvrSchedulerEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QDvrSchedulerEventConfigView() override;

    void loadItem() override;

public slots:
    void storeEvent();

private:
    std::unique_ptr<QRecorderEventFilter> m_filter;
    QDialogButtonBox *m_buttons = nullptr;
};
