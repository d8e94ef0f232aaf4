#pragma once

// The POS trigger of a scheduler task ("PosSchedulerEventConfig"): the task
// fires on a point-of-sale event of one recorder, optionally of one terminal,
// one event type, a price range (in hundredths, 0 for no limit) and a text
// the event's name contains. Choosing a recorder asks the scheduler object
// for that recorder's terminals and event types; both choices go back to
// "All".
//
// OK stays disabled until the item was read, and a failed store keeps the
// form open (the form base's rules).
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"
#include "client/shell/consoleservices.h"

class QComboBox;
class QLineEdit;

class QPosSchedulerEventConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QPosSchedulerEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QPosSchedulerEventConfigView() override;

    void loadItem() override;

    // Hundredths of a price typed with "." as the decimal point, rounded; 0
    // when the text is empty or no number, bounded to the stored range.
    static qint32 priceValue(const QString &text);

public slots:
    void deviceChanged();
    void storeEvent();

private:
    QComboBox *m_devices = nullptr;
    QComboBox *m_terminals = nullptr;
    QComboBox *m_eventTypes = nullptr;
    QLineEdit *m_minPrice = nullptr;
    QLineEdit *m_maxPrice = nullptr;
    QLineEdit *m_name = nullptr;
};
