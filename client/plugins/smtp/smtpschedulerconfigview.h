#pragma once

// The scheduler form of a "send mail" action ("SmtpSchedulerConfig"): sender,
// recipient, subject and text of the mail the server sends when the task
// fires, read with SmtpGetSchedulerMail and stored with SmtpSetSchedulerMail.
// A checked default box leaves its sender or recipient to the mail page's
// defaults (sent as an empty name and address); a box is checked on loading
// only when the stored name and address are both empty, so a stored address
// is always shown and kept.
//
// OK stays disabled until the action was read, and a failed store keeps the
// form open (the form base's rules); without a scheduler object OK logs it
// and closes the form.
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"
#include "client/shell/consoleservices.h"

#include <memory>

class QDialogButtonBox;

namespace Ui {
class QSmtpSchedulerConfigView;
}

class QSmtpSchedulerConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QSmtpSchedulerConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QSmtpSchedulerConfigView() override;

    void loadItem() override;

public slots:
    void configureEvent();
    void defaultRecipientStateChanged();
    void defaultSenderStateChanged();

private:
    std::unique_ptr<Ui::QSmtpSchedulerConfigView> m_ui;
    QDialogButtonBox *m_buttons = nullptr;
};
