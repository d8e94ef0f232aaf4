/*
 * Accepts mail into a queue, sends it from a worker thread, and lets the owner's administrators
 * read and change the mail settings by command. init() creates m_mail, which holds the queue and
 * the current configuration and is shared by the command handlers, addMail() and the worker.
 * load() copies the settings group into m_mail and store() writes it back, with the password in
 * protected form. init() comes first, then load() and start(); stop() and exit() end the work. The
 * worker uses m_mail through a plain pointer, so it must be gone before m_mail is.
 */
#include "server/mail/corepluginsmtp.h"

#include "server/mail/smtpmail.h"
#include "server/mail/smtpscheduler.h"

#include "messages/smtp_messages/smtpmessages.h"

#include "framework/cmd.h"
#include "framework/protectedvalue.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifsettings.h"
#include "core/objectproxyobserver.h"

namespace {
const QString kObject = QStringLiteral("object.smtp");
const QString kGroup = QStringLiteral("SmtpConfig");
const QString kSource = QStringLiteral("Smtp");
// Also used in the log messages, which name the key of the password and not its value.
const QString kPasswordKey = QStringLiteral("SmtpPassword");
} // namespace

QCorePluginSmtp::QCorePluginSmtp(const QString &owner, int workIntervalMs)
    : m_owner(owner)
    , m_workIntervalMs(workIntervalMs)
{ }

QCorePluginSmtp::~QCorePluginSmtp()
{
    // stop and exit normally ran; a plug-in deleted without them still
    // ends its thread before the queue goes.
    m_worker.reset();
    // The handlers in the observer are bound to this object, so it goes before the members they
    // use, m_mail among them.
    m_observer.reset();
}

// The two interfaces are separate bases, so each id needs its own cast before the pointer becomes
// void; a pointer of the wrong base would call into the wrong table. The general ids are answered
// through IfPlugin, which gives the object one identity. For an unknown id *out is null.
bool QCorePluginSmtp::queryInterface(const QIfId &id, void **out)
{
    if (id == IfPlugin::kId || id == IfUnknownDeleteable::kId || id == IfUnknownInterface::kId) {
        *out = static_cast<IfPlugin *>(this);
        return true;
    }
    if (id == IfSmtpClient::kId) {
        *out = static_cast<IfSmtpClient *>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

// Fails only if app is null or does not offer IfApp. If the owner's device is not found, the path
// stays empty and the plug-in still loads, but the observer is not attached, so no commands arrive
// that way.
bool QCorePluginSmtp::init(IfUnknownInterface *app, const QString &)
{
    void *out = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
        return false;
    m_app = static_cast<IfApp *>(out);
    registerSmtpMessages(m_app->ioManager());
    IfDeviceInfo *device = nullptr;
    QString path;
    if (m_app->deviceManager() && m_app->deviceManager()->device(m_owner, &device) && device) {
        device->addObject(QStringLiteral("SmtpConfigView"), kObject, tr("SMTP configuration"),
            QStringLiteral("email"));
        path = device->objectPath(kObject);
        // device() handed over a reference that must be given back on this path. The object path
        // is fetched before that, while the device is still held.
        device->release();
    }
    m_observer = std::make_unique<QObjectProxyObserver>(m_app->taskScheduler(), m_owner);
    // One rule covers all three commands, so sending a mail by command needs the same
    // administrator rights as changing the settings.
    const auto admin = QObjectProxyAccessRule::administratorOf(m_owner);
    m_observer->addHandler(this, &QCorePluginSmtp::onGetConfiguration, admin);
    m_observer->addHandler(this, &QCorePluginSmtp::onSetConfiguration, admin);
    m_observer->addHandler(this, &QCorePluginSmtp::onSendMail, admin);
    if (!path.isEmpty())
        m_observer->attachPath(m_app->objectManager(), path);
    m_mail = std::make_unique<QSmtpMail>(m_app->log(), m_app->cmdLine());
    // Without a settings manager there is no key file path and m_protectedValues stays null;
    // readPassword() and store() both check for that.
    if (m_app->settingsManager())
        m_protectedValues = std::make_unique<QProtectedValues>(
            QProtectedValues::keyFilePath(m_app->settingsManager()->root()));
    registerSmtpSchedulerItems(m_app);
    return true;
}

// An empty result can mean that nothing is stored, that there is no key object, or that reading
// failed; only the last case is logged.
QString QCorePluginSmtp::readPassword(const QString &stored)
{
    if (stored.isEmpty() || !m_protectedValues)
        return QString();
    QString text;
    // Values stored as plain text are accepted here too. The next store() that succeeds in
    // protecting the password replaces such a value with the protected form.
    const QCoreResult read
        = m_protectedValues->read(stored, QProtectedValues::PlainValues::Accepted, &text);
    if (!read) {
        m_app->log()->log(QStringLiteral("The stored value of %1 cannot be read: %2")
                              .arg(kPasswordKey, read.text()),
            kSource, QString());
        return QString();
    }
    return text;
}

void QCorePluginSmtp::load()
{
    if (!m_mail || !m_app->settingsManager())
        return;
    QIfHolder<IfSettings> settings;
    IfSettings *group = nullptr;
    if (!m_app->settingsManager()->coreGroup(kGroup, &group) || !group)
        return;
    // coreGroup() returned a reference of its own; adopt() takes it over without adding another,
    // and the holder releases it on return.
    settings = QIfHolder<IfSettings>::adopt(group);
    QSmtpConfigurationInfo c;
    c.host = settings->value(QStringLiteral("SmtpHost"), QString()).toString();
    // 25 is the standard SMTP port. It and the other second arguments serve as defaults for values
    // that have not been stored.
    c.port = settings->value(QStringLiteral("SmtpPort"), 25).toInt();
    c.userName = settings->value(QStringLiteral("SmtpUserName"), QString()).toString();
    c.password = readPassword(settings->value(kPasswordKey, QString()).toString());
    c.connectionType
        = settings->value(QStringLiteral("SmtpConnectionType"), QStringLiteral("TCP")).toString();
    c.senderMailAddress
        = settings->value(QStringLiteral("SmtpSenderMailAddress"), QString()).toString();
    c.senderName = settings->value(QStringLiteral("SmtpSenderName"), QString()).toString();
    c.recipientMailAddress
        = settings->value(QStringLiteral("SmtpRecipientMailAddress"), QString()).toString();
    c.recipientName = settings->value(QStringLiteral("SmtpRecipientName"), QString()).toString();
    c.retryCount = settings->value(QStringLiteral("SmtpRetryCount"), 5).toInt();
    c.timer1 = settings->value(QStringLiteral("SmtpTimer1"), 1).toInt();
    c.timer2 = settings->value(QStringLiteral("SmtpTimer2"), 30).toInt();
    c.timer3 = settings->value(QStringLiteral("SmtpTimer3"), 60).toInt();
    // The configuration is handed over in one piece, after all values have been read, so m_mail
    // does not see a half-filled one from here.
    m_mail->setConfiguration(c);
}

void QCorePluginSmtp::store(const QSmtpConfigurationInfo &c)
{
    IfSettings *group = nullptr;
    if (!m_app->settingsManager() || !m_app->settingsManager()->coreGroup(kGroup, &group) || !group)
        return;
    auto settings = QIfHolder<IfSettings>::adopt(group);
    settings->setValue(QStringLiteral("SmtpHost"), c.host);
    settings->setValue(QStringLiteral("SmtpPort"), c.port);
    settings->setValue(QStringLiteral("SmtpUserName"), c.userName);
    // An empty password skips the protection and clears the stored value. onSetConfiguration() has
    // already filled in the current password where that one is to be kept.
    if (c.password.isEmpty()) {
        settings->setValue(kPasswordKey, QString());
    } else {
        QString stored;
        // A missing key object is turned into an ordinary failure, so both cases share the log
        // entry below. The remaining settings are written either way.
        const QCoreResult made = m_protectedValues
            ? m_protectedValues->protect(c.password, &stored)
            : QCoreResult::failure(2, QStringLiteral("no key"));
        if (made)
            settings->setValue(kPasswordKey, stored);
        else // never the plain text; the stored value stays
            m_app->log()->log(QStringLiteral("The value of %1 cannot be protected: %2")
                                  .arg(kPasswordKey, made.text()),
                kSource, QString());
    }
    settings->setValue(QStringLiteral("SmtpConnectionType"), c.connectionType);
    settings->setValue(QStringLiteral("SmtpSenderMailAddress"), c.senderMailAddress);
    settings->setValue(QStringLiteral("SmtpSenderName"), c.senderName);
    settings->setValue(QStringLiteral("SmtpRecipientMailAddress"), c.recipientMailAddress);
    settings->setValue(QStringLiteral("SmtpRecipientName"), c.recipientName);
    settings->setValue(QStringLiteral("SmtpRetryCount"), c.retryCount);
    settings->setValue(QStringLiteral("SmtpTimer1"), c.timer1);
    settings->setValue(QStringLiteral("SmtpTimer2"), c.timer2);
    settings->setValue(QStringLiteral("SmtpTimer3"), c.timer3);
    // Called once after the last value, so the group is written out as a whole and not after each
    // change.
    settings->sync();
}

// Does nothing unless init() has created m_mail. The worker gets a plain pointer to it, together
// with the interval in milliseconds fixed in the constructor.
void QCorePluginSmtp::start()
{
    if (!m_mail)
        return;
    m_app->log()->log(QStringLiteral("Starting SMTP thread ..."), kSource, QString());
    m_worker = std::make_unique<QSmtpMailWorker>(m_app->log(), m_mail.get(), m_workIntervalMs);
    m_worker->start(QThread::InheritPriority);
}

void QCorePluginSmtp::stop()
{
    if (!m_worker)
        return;
    m_app->log()->log(QStringLiteral("Stopping SMTP thread ..."), kSource, QString());
    // The wait is needed because a QThread must not be destroyed while it is still running. m_mail
    // stays, so start() can be called again afterwards.
    m_worker->stopAndWait();
    m_worker.reset();
}

// The order matters: the worker goes first because it uses m_mail, then the observer is detached
// so that no further command arrives, and m_mail goes last because the handlers use it without a
// null check.
void QCorePluginSmtp::exit()
{
    m_worker.reset();
    if (m_observer)
        m_observer->detach();
    m_observer.reset();
    m_mail.reset();
}

// Returns false before init() and after exit(), when there is no m_mail, and also when m_mail does
// not take the mail.
bool QCorePluginSmtp::addMail(const QSmtpMailInfo &mail)
{
    return m_mail && m_mail->addMail(mail);
}

void QCorePluginSmtp::onGetConfiguration(int, IfSmtpGetConfiguration *command)
{
    // This is a copy, so clearing the password below affects the reply only and not the
    // configuration in use.
    QSmtpConfigurationInfo configuration = m_mail->configuration();
    configuration.password.clear(); // the console sends it back empty
    qCmdResponse<QSmtpGetConfiguration>(command)->smtpConfiguration = configuration;
    command->finish(QCmdResult::Succeeded);
}

// Checks the request, then applies and stores it. With host, port and user unchanged, an empty
// password keeps the current one, so a new sender name can be saved without typing it again.
// Changing port 25 to 587 with an empty password is refused as InvalidArgument, and neither m_mail
// nor the settings change.
void QCorePluginSmtp::onSetConfiguration(int, IfSmtpSetConfiguration *command)
{
    QSmtpConfigurationInfo configuration
        = qCmdRequest<QSmtpSetConfiguration>(command)->smtpConfiguration;
    const QSmtpConfigurationInfo current = m_mail->configuration();
    // If no password is set at present there is nothing to protect, and an empty one is accepted
    // for any server.
    if (configuration.password.isEmpty() && !current.password.isEmpty()) {
        // An empty password is what the console sends back after reading:
        // the stored one stays for the same account only, never goes to
        // another server or user.
        if (configuration.host != current.host || configuration.port != current.port
            || configuration.userName != current.userName) {
            m_app->log()->log(QStringLiteral("SMTP configuration refused: the password must be "
                                             "given again when the server, port or user changes"),
                kSource, QString());
            command->finish(QCmdResult::InvalidArgument);
            return;
        }
        configuration.password = current.password;
    }
    // Reached only by accepted requests, so a refused one leaves the log entry above but no
    // configuration change.
    m_app->log()->postConfigurationChange(kSource, command, QString(), QString());
    m_mail->setConfiguration(configuration);
    store(configuration);
    command->finish(QCmdResult::Succeeded);
}

// Success means that the mail was queued, not that it was delivered; the worker sends it later,
// after the command has finished.
void QCorePluginSmtp::onSendMail(int, IfSmtpSendMail *command)
{
    const bool queued = m_mail->addMail(qCmdRequest<QSmtpSendMail>(command)->smtpMail);
    command->finish(queued ? QCmdResult::Succeeded : QCmdResult::Failed);
}
