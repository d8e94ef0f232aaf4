#pragma once

// The mail queue of the server and the worker thread that sends it.
//
// QSmtpMail keeps the mail-server configuration and the queued mails. A mail
// is kept as it was added; the configuration's server, account and default
// addresses are filled in when it is sent, so a mail that waits for a retry
// goes out with the configuration of that moment. The account's credentials
// go only to the configured server: a mail that names a server of its own
// carries its own credentials or none.
//
// Each processQueue sends the due mails, one SMTP session each, and keeps a
// failed mail for a retry after timer1, timer2 and then timer3 minutes, until
// it has used its retryCount retries.
//
// Thread: addMail, setConfiguration and configuration from any thread;
// processQueue on one thread at a time (the worker). The lock guards the
// configuration and the queue and is never held during an SMTP session.

#include "messages/smtp_messages/smtprecords.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>

struct IfAppLog;
struct IfCmdLine;

struct QSmtpQueuedMail
{
    QSmtpMailInfo mail;
    qint32 retries = 0;
    qint64 lastAttempt = 0; // ms since the epoch of the last failed attempt
};

class QSmtpMail : public QObject
{
public:
    enum ConnectionType { Tcp = 0, Ssl = 1, Tls = 2 };
    using Clock = std::function<qint64()>; // ms since the epoch

    // options: the option table, for "smtp.caCertificates" (may be null);
    // clock: the current time (the system clock when empty).
    explicit QSmtpMail(IfAppLog *log, IfCmdLine *options = nullptr, Clock clock = Clock());
    ~QSmtpMail() override;

    void setConfiguration(const QSmtpConfigurationInfo &configuration);
    QSmtpConfigurationInfo configuration() const;
    int connectionType() const;
    static int connectionTypeOf(const QString &text);

    // False, with a log line, when the mail cannot be sent with the current
    // configuration (no sender or recipient address, or one not valid).
    bool addMail(const QSmtpMailInfo &mail);
    // The mail with the configuration's values in its empty fields.
    static QSmtpMailInfo completed(
        const QSmtpMailInfo &mail, const QSmtpConfigurationInfo &configuration);

    // One run of the worker: sends the due mails.
    void processQueue();
    // One SMTP session for a completed mail; true when the server took it.
    bool sendMail(const QSmtpMailInfo &mail, int connectionType);

    QList<QSmtpQueuedMail> queue() const;

private:
    bool isDue(const QSmtpQueuedMail &entry, const QSmtpConfigurationInfo &configuration,
        qint64 now) const;
    void log(const QString &text, const QString &category = QString()) const;
    bool sendSession(const QSmtpMailInfo &mail, int connectionType);

    mutable QMutex m_lock;
    IfAppLog *const m_log;
    IfCmdLine *const m_options;
    const Clock m_clock;
    QSmtpConfigurationInfo m_configuration;
    QList<QSmtpQueuedMail> m_queue;
};

// The worker: its own event loop with a repeating timer whose time-out works
// the queue on this thread; the first run is one interval after the start.
class QSmtpMailWorker : public QThread
{
public:
    static constexpr int kIntervalMs = 10000;

    QSmtpMailWorker(IfAppLog *log, QSmtpMail *mail, int intervalMs = kIntervalMs);
    ~QSmtpMailWorker() override;

    // Ends the event loop and waits for the thread.
    void stopAndWait();
    void doWork();

protected:
    void run() override;

private:
    IfAppLog *const m_log;
    QSmtpMail *const m_mail;
    const int m_intervalMs;
};
