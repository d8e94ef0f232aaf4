/*
 * Keeps one mail template per action and hands a filled copy of it to the mail plug-in when the
 * task fires. Registration gives the item factory an action factory that makes the items and ties
 * them to their set and get commands. The constructor loads the template from the item's settings,
 * and a set command replaces it and writes the same keys back. A trigger never changes the
 * template, so each firing starts from the markups as they were set.
 */
#include "server/mail/smtpscheduler.h"

#include "server/mail/ifsmtpclient.h"

#include "messages/smtp_messages/smtpmessages.h"

#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerfactories.h"
#include "scheduler/schedulervariables.h"

#include "framework/cmd.h"

#include "core/ifapp.h"
#include "core/ifplugin.h"

namespace {
using ActionFactory
    = QSchedulerActionFactory1<IfApp, QSmtpScheduler, QSmtpSetSchedulerMail, QSmtpGetSchedulerMail>;

// The constructor reads these keys and handleCommand writes them. Changing one makes stored items
// load that field empty.
const QString kSubject = QStringLiteral("subject");
const QString kMessage = QStringLiteral("message");
const QString kRecipientName = QStringLiteral("recipientName");
const QString kRecipientAddress = QStringLiteral("recipientAddress");
const QString kSenderName = QStringLiteral("senderName");
const QString kSenderAddress = QStringLiteral("senderAddress");

// Null for a null command or one of another type, so handleCommand can try the types in turn. The
// interface id is compared before the cast.
template <class Cmd> Cmd *commandAs(IfCmdBase *command)
{
    if (!command || command->interfaceId() != Cmd::InterfaceType::kId)
        return nullptr;
    return dynamic_cast<Cmd *>(command);
}
} // namespace

void registerSmtpSchedulerItems(IfApp *app)
{
    IfSchedulerItemFactory *factory = app ? app->schedulerItemFactory() : nullptr;
    if (!factory)
        return;
    const QString category = QStringLiteral("smtp");
    factory->addCategory(category, QCoreApplication::translate("QCorePluginSmtp", "SMTP client"));
    IfSchedulerActionFactory *action
        = new ActionFactory(app, QCoreApplication::translate("QSmtpScheduler", "Send e-mail"),
            QStringLiteral("email"), QStringLiteral("SmtpSchedulerConfig"));
    // Only a refused registration releases the factory here; after a successful one it must stay
    // alive for the item factory.
    if (!factory->registerActionFactory(category, QStringLiteral("QSmtpScheduler"), action))
        action->deleteThis();
}

QSmtpScheduler::QSmtpScheduler(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *, const QString &itemId)
    : m_app(app)
    , m_task(task)
    , m_settings(settings)
    , m_id(itemId)
{
    // Without settings the mail starts empty and set commands change it in memory only.
    if (!m_settings)
        return;
    m_mail.smtpMessageSubject = m_settings->value(kSubject, QString()).toString();
    m_mail.smtpMessageText = m_settings->value(kMessage, QString()).toString();
    m_mail.smtpRecipientName = m_settings->value(kRecipientName, QString()).toString();
    m_mail.smtpRecipientMailAddress = m_settings->value(kRecipientAddress, QString()).toString();
    m_mail.smtpSenderName = m_settings->value(kSenderName, QString()).toString();
    m_mail.smtpSenderMailAddress = m_settings->value(kSenderAddress, QString()).toString();
}

QSmtpScheduler::~QSmtpScheduler() = default;

bool QSmtpScheduler::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerAction>(this, id, out);
}

QString QSmtpScheduler::text()
{
    // A subject or a text alone counts as configured; a recipient alone does not.
    if (m_mail.smtpMessageSubject.isEmpty() && m_mail.smtpMessageText.isEmpty())
        return tr("SMTP (item not configured)");
    if (!m_mail.smtpRecipientMailAddress.isEmpty())
        return tr("Send mail to %1").arg(m_mail.smtpRecipientMailAddress);
    return tr("Send mail to default recipient");
}

void QSmtpScheduler::trigger(IfSchedulerEvent *, const QSchedulerValues &values, bool)
{
    void *out = nullptr;
    // The plug-in is looked up at each firing, and without it the firing queues nothing. The later
    // cast to IfSmtpClient relies on the query having used that interface's id.
    if (!m_app || !m_app->pluginManager()
        || !m_app->pluginManager()->queryPlugin(
            QStringLiteral("SmtpClient"), IfSmtpClient::kId, &out)
        || !out)
        return;
    // Substitution works on a copy. Done in m_mail, it would replace %SourceName% by "Camera 1"
    // for good, and a later firing from Camera 2 would still name Camera 1.
    QSmtpMailInfo mail = m_mail;
    mail.smtpMessageText = substituteVariables(mail.smtpMessageText, values);
    mail.smtpMessageSubject = substituteVariables(mail.smtpMessageSubject, values);
    static_cast<IfSmtpClient *>(out)->addMail(mail);
}

// A non-null command always ends here, finished or cancelled, so its sender is not left waiting; a
// null one is ignored.
void QSmtpScheduler::handleCommand(IfCmdBase *command)
{
    if (auto *set = commandAs<QSmtpSetSchedulerMail>(command)) {
        const QString heldPassword = m_mail.smtpPassword;
        m_mail = set->requestRecord().smtpMail;
        // The console sends back the empty password that Get gave it.
        if (m_mail.smtpPassword.isEmpty() && !m_mail.smtpUser.isEmpty())
            m_mail.smtpPassword = heldPassword;
        if (m_settings) {
            m_settings->setValue(kSubject, m_mail.smtpMessageSubject);
            m_settings->setValue(kMessage, m_mail.smtpMessageText);
            m_settings->setValue(kRecipientName, m_mail.smtpRecipientName);
            m_settings->setValue(kRecipientAddress, m_mail.smtpRecipientMailAddress);
            m_settings->setValue(kSenderName, m_mail.smtpSenderName);
            m_settings->setValue(kSenderAddress, m_mail.smtpSenderMailAddress);
            m_settings->sync();
        }
        command->finish(QCmdResult::Succeeded);
    } else if (auto *get = commandAs<QSmtpGetSchedulerMail>(command)) {
        get->responseRecord().smtpMail = m_mail;
        // Clears the password in the answer only; m_mail keeps it for the next trigger.
        get->responseRecord().smtpMail.smtpPassword.clear();
        command->finish(QCmdResult::Succeeded);
    } else if (command) {
        command->cancel();
    }
}
