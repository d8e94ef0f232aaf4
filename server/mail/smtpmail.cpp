#include "server/mail/smtpmail.h"

#include "server/mail/mimemessage.h"
#include "server/mail/smtpclient.h"

#include "core/ifapplog.h"
#include "core/ifcmdline.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QTimer>

#include <exception>
#include <memory>

namespace {
const QString kMailSource = QStringLiteral("Smtp");
const QString kCaOption = QStringLiteral("smtp.caCertificates");
constexpr qint64 kMinuteMs = 60 * 1000;

// Outside text in a log line stays on that line.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return text;
}
} // namespace

QSmtpMail::QSmtpMail(IfAppLog *log, IfCmdLine *options, Clock clock)
    : m_log(log)
    , m_options(options)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{ }

QSmtpMail::~QSmtpMail() = default;

void QSmtpMail::log(const QString &text, const QString &category) const
{
    if (m_log)
        m_log->log(text, kMailSource, category);
}

void QSmtpMail::setConfiguration(const QSmtpConfigurationInfo &configuration)
{
    {
        QMutexLocker locker(&m_lock);
        m_configuration = configuration;
    }
    // Waiting mails stay: they take the new configuration when they are sent.
    log(QStringLiteral("Configuration changed."));
}

QSmtpConfigurationInfo QSmtpMail::configuration() const
{
    QMutexLocker locker(&m_lock);
    return m_configuration;
}

int QSmtpMail::connectionTypeOf(const QString &text)
{
    if (text.compare(QLatin1String("SSL"), Qt::CaseInsensitive) == 0)
        return Ssl;
    if (text.compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0)
        return Tls;
    return Tcp;
}

int QSmtpMail::connectionType() const
{
    return connectionTypeOf(configuration().connectionType);
}

QSmtpMailInfo QSmtpMail::completed(
    const QSmtpMailInfo &mail, const QSmtpConfigurationInfo &configuration)
{
    QSmtpMailInfo out = mail;
    // The account belongs to the configured server and goes nowhere else.
    if (out.smtpServerAddress.isEmpty()) {
        out.smtpServerAddress = configuration.host;
        out.smtpServerPort = configuration.port;
        if (out.smtpUser.isEmpty()) {
            out.smtpUser = configuration.userName;
            out.smtpPassword = configuration.password;
        }
    }
    if (out.smtpSenderMailAddress.isEmpty()) {
        out.smtpSenderMailAddress = configuration.senderMailAddress;
        out.smtpSenderName = configuration.senderName;
    }
    if (out.smtpRecipientMailAddress.isEmpty()) {
        out.smtpRecipientMailAddress = configuration.recipientMailAddress;
        out.smtpRecipientName = configuration.recipientName;
    }
    return out;
}

bool QSmtpMail::addMail(const QSmtpMailInfo &mail)
{
    QSmtpMailInfo filled;
    {
        QMutexLocker locker(&m_lock);
        filled = completed(mail, m_configuration);
        if (!filled.smtpSenderMailAddress.isEmpty() && !filled.smtpRecipientMailAddress.isEmpty()
            && MimeInternal::isValidAddress(filled.smtpSenderMailAddress)
            && MimeInternal::isValidAddress(filled.smtpRecipientMailAddress)) {
            m_queue.append(QSmtpQueuedMail {mail, 0, 0});
            locker.unlock();
            log(QStringLiteral("Email added to queue."), filled.smtpRecipientMailAddress);
            return true;
        }
    }
    const QString category = MimeInternal::isValidAddress(filled.smtpRecipientMailAddress)
        ? filled.smtpRecipientMailAddress
        : QString();
    if (filled.smtpSenderMailAddress.isEmpty() || filled.smtpRecipientMailAddress.isEmpty())
        log(QStringLiteral(
                "Address of the sender or recipient is empty, mail won't be added to queue."),
            category);
    else
        log(QStringLiteral(
                "Address of the sender or recipient is not valid, mail won't be added to queue."),
            category);
    return false;
}

QList<QSmtpQueuedMail> QSmtpMail::queue() const
{
    QMutexLocker locker(&m_lock);
    return m_queue;
}

bool QSmtpMail::isDue(
    const QSmtpQueuedMail &entry, const QSmtpConfigurationInfo &configuration, qint64 now) const
{
    if (entry.retries <= 0)
        return true;
    const qint32 minutes = entry.retries == 1 ? configuration.timer1
        : entry.retries == 2                  ? configuration.timer2
                                              : configuration.timer3;
    return now - entry.lastAttempt > qint64(minutes) * kMinuteMs;
}

void QSmtpMail::processQueue()
{
    QSmtpConfigurationInfo configuration;
    QList<QSmtpQueuedMail> work;
    {
        QMutexLocker locker(&m_lock);
        configuration = m_configuration;
        const qint64 now = m_clock();
        for (int i = m_queue.size() - 1; i >= 0; --i) {
            if (isDue(m_queue[i], configuration, now))
                work.append(m_queue.takeAt(i));
        }
    }
    if (work.isEmpty())
        return;
    log(QStringLiteral("Processing mail queue"));
    const int type = connectionTypeOf(configuration.connectionType);
    QList<QSmtpQueuedMail> kept;
    for (QSmtpQueuedMail &entry : work) {
        const QSmtpMailInfo mail = completed(entry.mail, configuration);
        const QString category = mail.smtpRecipientMailAddress;
        if (mail.smtpSenderMailAddress.isEmpty() || mail.smtpRecipientMailAddress.isEmpty()) {
            log(QStringLiteral("Address of the sender or recipient is empty, mail removed from "
                               "queue."),
                category);
            continue;
        }
        // One pass: a subject holding "%1" stays as it is.
        log(QStringLiteral("Sending email '%1' retry %2")
                .arg(oneLine(mail.smtpMessageSubject), QString::number(entry.retries)),
            category);
        if (sendMail(mail, type)) {
            log(QStringLiteral("E-mail sent"), category);
            continue;
        }
        log(QStringLiteral("E-mail not sent !"), category);
        if (entry.retries < configuration.retryCount) {
            entry.lastAttempt = m_clock();
            ++entry.retries;
            kept.append(entry);
        } else {
            log(QStringLiteral("Too many retries. Email removed from queue !"), category);
        }
    }
    if (kept.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    m_queue.append(kept);
}

bool QSmtpMail::sendMail(const QSmtpMailInfo &mail, int connectionType)
{
    try {
        return sendSession(mail, connectionType);
    } catch (const std::exception &) {
    } catch (...) { }
    log(QStringLiteral("Sending mail exception !"));
    return false;
}

bool QSmtpMail::sendSession(const QSmtpMailInfo &mail, int connectionType)
{
    const QString category = mail.smtpRecipientMailAddress;
    const SmtpClient::ConnectionType type = connectionType == Ssl ? SmtpClient::SslConnection
        : connectionType == Tls                                   ? SmtpClient::TlsConnection
                                                                  : SmtpClient::TcpConnection;
    SmtpClient client(mail.smtpServerAddress, mail.smtpServerPort, type);
    client.setUser(mail.smtpUser);
    client.setPassword(mail.smtpPassword);
    const QString caFile
        = m_options ? m_options->value(kCaOption, QString()).toString() : QString();
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty())
            log(QStringLiteral("No certificate could be read from %1").arg(caFile));
        client.addCaCertificates(extra);
    }

    MimeMessage message;
    message.setSender({mail.smtpSenderMailAddress, mail.smtpSenderName});
    message.addRecipient({mail.smtpRecipientMailAddress, mail.smtpRecipientName});
    message.setSubject(mail.smtpMessageSubject);
    message.addPart(std::make_unique<MimeText>(mail.smtpMessageText));
    for (int i = 0; i < mail.smtpAttachement.size(); ++i) {
        auto part = std::make_unique<MimeBinaryAttachment>(
            QStringLiteral("image%1.jpg").arg(i), mail.smtpAttachement[i]);
        part->setContentType("image/jpeg");
        message.addPart(std::move(part));
    }

    bool sent = false;
    if (!client.connectToHost()) {
        log(QStringLiteral("Can't connect to host !"), category);
        const QString reason
            = client.errorText().isEmpty() ? client.responseText() : client.errorText();
        if (!reason.isEmpty())
            log(reason, category);
    } else if (!mail.smtpUser.isEmpty() && !client.login()) {
        // Without an account the session goes on without logging in.
        log(QStringLiteral("Can't login to smtp server !"), category);
        log(client.responseText(), category);
    } else if (!client.sendMail(message)) {
        log(QStringLiteral("Can't send mail !"));
        log(client.errorText().isEmpty() ? client.responseText() : client.errorText(), category);
    } else {
        sent = true;
    }
    client.quit();
    return sent;
}

// The worker.

QSmtpMailWorker::QSmtpMailWorker(IfAppLog *log, QSmtpMail *mail, int intervalMs)
    : m_log(log)
    , m_mail(mail)
    , m_intervalMs(intervalMs)
{ }

QSmtpMailWorker::~QSmtpMailWorker()
{
    stopAndWait();
}

void QSmtpMailWorker::stopAndWait()
{
    quit();
    wait();
}

void QSmtpMailWorker::doWork()
{
    if (m_mail)
        m_mail->processQueue();
}

void QSmtpMailWorker::run()
{
    QTimer timer;
    timer.setInterval(m_intervalMs);
    QObject::connect(&timer, &QTimer::timeout, [this] { doWork(); });
    timer.start();
    exec();
}
