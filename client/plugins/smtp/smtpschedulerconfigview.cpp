/*
 * Edits the mail kept in a scheduler action. The base class supplies the button box, the proxy and
 * the commands for the action; loadItem copies the stored mail into the widgets, and OK runs
 * configureEvent, which checks them and sends them back. The two default boxes are not part of the
 * message: loading derives them from empty fields, and showDefault empties the fields again when a
 * box is checked, so storing needs only the text of the fields.
 */
#include "client/plugins/smtp/smtpschedulerconfigview.h"

#include "client/shell/apploginterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "framework/cmd.h"
#include "messages/smtp_messages/smtpmessages.h"
#include "ui_smtpschedulerconfigview.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A default box's fields: disabled and emptied while it is checked.
void showDefault(QCheckBox *box, QLineEdit *name, QLineEdit *address)
{
    const bool useDefault = box->isChecked();
    name->setEnabled(!useDefault);
    address->setEnabled(!useDefault);
    // The old text is not kept anywhere, so unchecking the box enables empty fields.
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
    , m_ui(std::make_unique<Ui::QSmtpSchedulerConfigView>())
{
    m_ui->setupUi(this);
    // A wrapped label spanning a form row gets no height for its lines.
    m_ui->label_5->setMinimumHeight(m_ui->label_5->fontMetrics().lineSpacing() * 4);
    m_buttons = addButtonBox(&QSmtpSchedulerConfigView::configureEvent);
    connect(m_ui->checkBoxDefaultRecipient, &QCheckBox::stateChanged, this,
        &QSmtpSchedulerConfigView::defaultRecipientStateChanged);
    connect(m_ui->checkBoxDefaultSender, &QCheckBox::stateChanged, this,
        &QSmtpSchedulerConfigView::defaultSenderStateChanged);
}

QSmtpSchedulerConfigView::~QSmtpSchedulerConfigView() = default;

void QSmtpSchedulerConfigView::defaultRecipientStateChanged()
{
    showDefault(m_ui->checkBoxDefaultRecipient, m_ui->lineEditRecipientName,
        m_ui->lineEditRecipientAddress);
}

void QSmtpSchedulerConfigView::defaultSenderStateChanged()
{
    showDefault(m_ui->checkBoxDefaultSender, m_ui->lineEditSenderName, m_ui->lineEditSenderAddress);
}

void QSmtpSchedulerConfigView::loadItem()
{
    QIfHolder<QSmtpGetSchedulerMail> command = actionCommand<QSmtpGetSchedulerMail>();
    if (!command || !runGet(command.get()))
        return;
    // Refers into the command's response, so it is valid only while the command is held.
    const QSmtpMailInfo &mail = command->responseRecord().smtpMail;
    m_ui->lineEditSenderName->setText(mail.smtpSenderName);
    m_ui->lineEditSenderAddress->setText(mail.smtpSenderMailAddress);
    m_ui->lineEditRecipientName->setText(mail.smtpRecipientName);
    m_ui->lineEditRecipientAddress->setText(mail.smtpRecipientMailAddress);
    m_ui->lineEditSubject->setText(mail.smtpMessageSubject);
    m_ui->textEditMessage->setPlainText(mail.smtpMessageText);
    m_ui->checkBoxDefaultRecipient->setChecked(
        mail.smtpRecipientName.isEmpty() && mail.smtpRecipientMailAddress.isEmpty());
    m_ui->checkBoxDefaultSender->setChecked(
        mail.smtpSenderName.isEmpty() && mail.smtpSenderMailAddress.isEmpty());
    // setChecked signals only a change of state, so a box that already had the right state would
    // not update its fields. The direct calls bring them in line in either case; a checked box
    // clears nothing of value, since both its texts were empty.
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
    // An address is required only where its default box is unchecked, while the subject is always
    // required. Names are not checked: an address without a name can be stored. The form stays
    // open for correction.
    if (m_ui->lineEditSubject->text().isEmpty()
        || (!m_ui->checkBoxDefaultRecipient->isChecked()
            && m_ui->lineEditRecipientAddress->text().isEmpty())
        || (!m_ui->checkBoxDefaultSender->isChecked()
            && m_ui->lineEditSenderAddress->text().isEmpty())) {
        QPrompt::information(this, QStringLiteral("SMTP"),
            tr("Recipient mail address, sender mail address and subject can't be empty. "));
        return;
    }
    QIfHolder<QSmtpSetSchedulerMail> command = actionCommand<QSmtpSetSchedulerMail>();
    if (!command)
        return;
    QSmtpMailInfo &mail = command->requestRecord().smtpMail;
    // No look at the default boxes is needed here: showDefault has emptied and disabled the fields
    // of a checked one, so they are sent empty.
    mail.smtpSenderName = m_ui->lineEditSenderName->text();
    mail.smtpSenderMailAddress = m_ui->lineEditSenderAddress->text();
    mail.smtpRecipientName = m_ui->lineEditRecipientName->text();
    mail.smtpRecipientMailAddress = m_ui->lineEditRecipientAddress->text();
    mail.smtpMessageSubject = m_ui->lineEditSubject->text();
    mail.smtpMessageText = m_ui->textEditMessage->toPlainText();
    runSet(command.get());
}
