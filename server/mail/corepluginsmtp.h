#pragma once

// The mail plug-in, the core plug-in "SmtpClient": the mail queue with its
// worker thread, the configuration in the settings group "SmtpConfig" (the
// account password in its protected form) and the object "object.smtp" of
// the owner, on which administrators of the owner read and change the
// configuration and queue mails. Init also registers the scheduler action
// "Send e-mail" (category "smtp").
//
// Thread: every plug-in call and the handlers on the core task scheduler;
// the worker sends on its own thread, started by start and ended by stop.

#include "server/mail/ifsmtpclient.h"

#include "core/pluginbase.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

class QObjectProxyObserver;
class QProtectedValues;
class QSmtpMail;
class QSmtpMailWorker;
struct IfApp;
struct IfSmtpGetConfiguration;
struct IfSmtpSendMail;
struct IfSmtpSetConfiguration;
struct QSmtpConfigurationInfo;

class QCorePluginSmtp final : public QPluginBase, public IfSmtpClient
{
    Q_DECLARE_TR_FUNCTIONS(QCorePluginSmtp)
public:
    // workIntervalMs: the worker's pause between two runs over the queue.
    explicit QCorePluginSmtp(const QString &owner, int workIntervalMs = 10000);
    ~QCorePluginSmtp() override;
    QCorePluginSmtp(const QCorePluginSmtp &) = delete;
    QCorePluginSmtp &operator=(const QCorePluginSmtp &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("SmtpClient"); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void start() override;
    void load() override;
    void stop() override;
    void exit() override;

    // IfSmtpClient
    bool addMail(const QSmtpMailInfo &mail) override;

    // The queue, between init and exit.
    QSmtpMail *mail() const { return m_mail.get(); }

private:
    void onGetConfiguration(int, IfSmtpGetConfiguration *command);
    void onSetConfiguration(int, IfSmtpSetConfiguration *command);
    void onSendMail(int, IfSmtpSendMail *command);
    void store(const QSmtpConfigurationInfo &configuration);
    QString readPassword(const QString &stored);

    IfApp *m_app = nullptr;
    const QString m_owner;
    const int m_workIntervalMs;
    std::unique_ptr<QProtectedValues> m_protectedValues;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    std::unique_ptr<QSmtpMail> m_mail;
    std::unique_ptr<QSmtpMailWorker> m_worker;
};
