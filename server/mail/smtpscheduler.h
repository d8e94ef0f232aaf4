#pragma once

// The scheduler action "QSmtpScheduler" (category "smtp", "Send e-mail"):
// when its task fires it queues its mail with the mail plug-in
// ("SmtpClient"), its subject and text with the firing event's variables in
// place of their %name% markups. The plug-in fills in server, account and
// default addresses when the mail is sent.
//
// Six parameters are stored in the item's parameter set: "subject",
// "message", "recipientName", "recipientAddress", "senderName",
// "senderAddress". Server, port, account, attachments and type set through
// SmtpSetSchedulerMail are kept in memory only.
//
// Thread: made and called on the scheduler's thread.

#include "scheduler/ifscheduleritem.h"

#include "core/ifsettings.h"

#include "messages/smtp_messages/smtprecords.h"

#include <QCoreApplication>

struct IfApp;
struct IfSettings;
struct IfTaskScheduler;

// Registers the category "smtp" and the action with the application's item
// factory.
void registerSmtpSchedulerItems(IfApp *app);

class QSmtpScheduler final : public IfSchedulerAction
{
    Q_DECLARE_TR_FUNCTIONS(QSmtpScheduler)
public:
    QSmtpScheduler(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSmtpScheduler() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override;
    void start() override { }
    void stop() override { }
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;
    void handleCommand(IfCmdBase *command) override;

    QSmtpMailInfo mail() const { return m_mail; }

private:
    IfApp *m_app;
    IfSchedulerTask *m_task;
    QIfHolder<IfSettings> m_settings;
    const QString m_id;
    QSmtpMailInfo m_mail;
};
