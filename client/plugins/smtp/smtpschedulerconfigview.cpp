#include "client/plugins/smtp/smtpschedulerconfigview.h"

#include "client/shell/apploginterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "framework/cmd.h"
#include "messages/smtp_messages/smtpmessages.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A default box's fields: disabled and emptied while it is checked.
void showDefault(QCheckBox *box, QLineEdit *name, QLineEdit *address)
{
    const bool useDefault = box->isChecked();
    name->setEnabled(!useDefault);
    address->setEnabled(!useDefault);
    if (useDefault) {
        name->clear();
        address->clear();
    }
}

} // namespace

QSmtpSchedulerConfigView::QSmtpSchedulerConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form
        = buildFormLayout("QSmtpSchedulerConfigView", tr("Configure action"), QSize(413, 368));
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    m_defaultSender = new QCheckBox(tr("Default sender"), this);
    m_defaultSender->setObjectName(QStringLiteral("checkBoxDefaultSender"));
    form->addRow(m_defaultSender);
    m_senderName = edit("lineEditSenderName");
    form->addRow(label("label_3", tr("Sender name")), m_senderName);
    m_senderAddress = edit("lineEditSenderAddress");
    form->addRow(label("label_2", tr("Sender address")), m_senderAddress);
    m_defaultRecipient = new QCheckBox(tr("Default recipient "), this);
    m_defaultRecipient->setObjectName(QStringLiteral("checkBoxDefaultRecipient"));
    form->addRow(m_defaultRecipient);
    m_recipientName = edit("lineEditRecipientName");
    form->addRow(label("label_4", tr("Recipient name")), m_recipientName);
    m_recipientAddress = edit("lineEditRecipientAddress");
    form->addRow(label("label", tr("Recipient address")), m_recipientAddress);
    m_subject = edit("lineEditSubject");
    form->addRow(label("subjectLabel", tr("Subject *")), m_subject);
    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("textEditMessage"));
    form->addRow(label("messageLabel", tr("Message *")), m_message);
    form->addRow(label("label_6", tr("*")));
    QLabel *hint = label("label_5",
        tr("<html><head/><body><p>You can use <span style=\" font-weight:600;\">%EventInfo%"
           "</span> markup to insert detailed information about event which triggered this "
           "action</p></body></html>"));
    hint->setWordWrap(true);
    // A wrapped label spanning a form row gets no height for its lines.
    hint->setMinimumHeight(hint->fontMetrics().lineSpacing() * 4);
    form->addRow(hint);
    m_buttons = addButtonBox(&QSmtpSchedulerConfigView::configureEvent);
    connect(m_defaultRecipient, &QCheckBox::stateChanged, this,
        &QSmtpSchedulerConfigView::defaultRecipientStateChanged);
    connect(m_defaultSender, &QCheckBox::stateChanged, this,
        &QSmtpSchedulerConfigView::defaultSenderStateChanged);
}

QSmtpSchedulerConfigView::~QSmtpSchedulerConfigView() = default;

void QSmtpSchedulerConfigView::defaultRecipientStateChanged()
{
    showDefault(m_defaultRecipient, m_recipientName, m_recipientAddress);
}

void QSmtpSchedulerConfigView::defaultSenderStateChanged()
{
    showDefault(m_defaultSender, m_senderName, m_senderAddress);
}

void QSmtpSchedulerConfigView::loadItem()
{
    QIfHolder<QSmtpGetSchedulerMail> command = actionCommand<QSmtpGetSchedulerMail>();
    if (!command || !runGet(command.get()))
        return;
    const QSmtpMailInfo &mail = command->responseRecord().smtpMail;
    m_senderName->setText(mail.smtpSenderName);
    m_senderAddress->setText(mail.smtpSenderMailAddress);
    m_recipientName->setText(mail.smtpRecipientName);
    m_recipientAddress->setText(mail.smtpRecipientMailAddress);
    m_subject->setText(mail.smtpMessageSubject);
    m_message->setPlainText(mail.smtpMessageText);
    m_defaultRecipient->setChecked(
        mail.smtpRecipientName.isEmpty() && mail.smtpRecipientMailAddress.isEmpty());
    m_defaultSender->setChecked(
        mail.smtpSenderName.isEmpty() && mail.smtpSenderMailAddress.isEmpty());
    defaultRecipientStateChanged();
    defaultSenderStateChanged();
}

void QSmtpSchedulerConfigView::configureEvent()
{
    if (!proxy()) {
        services().appLog().write(QStringLiteral("Can't create `%1`").arg(schedulerObject()));
        reject();
        return;
    }
    if (m_subject->text().isEmpty()
        || (!m_defaultRecipient->isChecked() && m_recipientAddress->text().isEmpty())
        || (!m_defaultSender->isChecked() && m_senderAddress->text().isEmpty())) {
        QPrompt::information(this, QStringLiteral("SMTP"),
            tr("Recipient mail address, sender mail address and subject can't be empty. "));
        return;
    }
    QIfHolder<QSmtpSetSchedulerMail> command = actionCommand<QSmtpSetSchedulerMail>();
    if (!command)
        return;
    QSmtpMailInfo &mail = command->requestRecord().smtpMail;
    mail.smtpSenderName = m_senderName->text();
    mail.smtpSenderMailAddress = m_senderAddress->text();
    mail.smtpRecipientName = m_recipientName->text();
    mail.smtpRecipientMailAddress = m_recipientAddress->text();
    mail.smtpMessageSubject = m_subject->text();
    mail.smtpMessageText = m_message->toPlainText();
    runSet(command.get());
}
