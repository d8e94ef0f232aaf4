#pragma once

// The form of the scheduler action that sends an event to the management
// server ("SchedulerTolmarcSendEventConfig"): severity ("Report", "Normal",
// "Warning", "Critical", the index being the severity), source number (empty
// for none: sent as -1, and a number below 1 is shown empty), source name and
// message.
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;

class QSchedulerTolmarcSendEventConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QSchedulerTolmarcSendEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QSchedulerTolmarcSendEventConfigView() override;

    void loadItem() override;

public slots:
    void configureEvent();

private:
    QComboBox *m_severity;
    QLineEdit *m_sourceNumber;
    QLineEdit *m_sourceName;
    QPlainTextEdit *m_message;
    QDialogButtonBox *m_buttons;
};
