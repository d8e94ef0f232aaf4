#pragma once

// The scheduler form of an alarm-panel trigger ("BolidSchedulerEventConfig"):
// the alarm-panel message and the addresses it must come from, and the
// recorder-event filter (type, severity, source number, user, recorder). It
// reads the trigger with BolidGetSchedulerEvent from the scheduler object and
// the messages with BolidGetMessagesList from the server's alarm-panel
// object, and stores the trigger with BolidSetSchedulerEvent.
//
// OK stays disabled until the trigger was read, and a failed store keeps the
// form open (the form base's rules). A stored message code that the message
// list lacks leaves the message box without a choice, and until the user
// picks one the stored code and text go back unchanged; a stored recorder or
// type the lists lack is kept as well.
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"
#include "client/shell/consoleservices.h"
#include "messages/bolid_messages/bolidrecords.h"

#include <QList>

#include <memory>

class QComboBox;
class QDialogButtonBox;
class QRecorderEventFilter;
class QLineEdit;
class QSpinBox;
struct QBolidGetSchedulerEventRes;
struct QBolidSetSchedulerEventReq;

class QBolidSchedulerEventConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QBolidSchedulerEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QBolidSchedulerEventConfigView() override;

    void loadItem() override;

public slots:
    void storeEvent();

private:
    void loadMessages();
    void fillMessages();
    void showEvent(const QBolidGetSchedulerEventRes &event);
    void fillRequest(QBolidSetSchedulerEventReq &request) const;

    QIfHolder<IfObjectProxy> m_alarmPanel;
    QList<QBolidMessage> m_messages;
    QString m_storedCode;
    QString m_storedText;

    std::unique_ptr<QRecorderEventFilter> m_filter;
    QComboBox *m_messageBox = nullptr;
    QLineEdit *m_deviceEdit = nullptr;
    QLineEdit *m_elementEdit = nullptr;
    QLineEdit *m_pultEdit = nullptr;
    QLineEdit *m_portEdit = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
