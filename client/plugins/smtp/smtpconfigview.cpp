/*
 * Shows the server's mail configuration in a form and sends it back as one whole record. The
 * constructor builds the widgets, derives the object's path from the page name, gets a proxy for
 * it and loads; from then on the widgets hold the page's only copy of the values. Apply and the
 * test button both read the widgets anew, and the test button goes through Apply first. Each
 * exchange needs an attached proxy and uses its result only when QCmdDialog::runCommand returned
 * true.
 */
#include "client/plugins/smtp/smtpconfigview.h"

#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "messages/smtp_messages/smtpmessages.h"
#include "ui_smtpconfigview.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>

namespace {

const QString kTitle = QStringLiteral("SMTP");

} // namespace

QSmtpConfigView::QSmtpConfigView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_ui(std::make_unique<Ui::QSmtpConfigView>())
{
    buildForm();
    // Only the first dot separates view and path, because paths contain dots themselves:
    // "SmtpConfigView.object.smtp..tolmarc" has it at index 14 and gives "object.smtp..tolmarc". A
    // name without a dot gives an empty path, and so no proxy.
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString path = dot >= 0 ? name.mid(dot + 1) : QString();
    IfApp *app = &services.app();
    IfObjectManager *objects = app->objectManager();
    if (objects && !path.isEmpty())
        m_proxy = objects->object<IfObjectProxy>(path);
    loadConfiguration();
    // The parent is known only as a QWidget, so its apply() signal is connected by name and
    // resolved at run time. Without a parent, applyChanges runs only when called directly or by
    // the test button.
    if (parent) {
        parent->setProperty("applyButton", true);
        connect(parent, SIGNAL(apply()), this, SLOT(applyChanges()));
    }
    // The page owns both settings objects but uses neither, so it frees them at once; the caller
    // must not use them afterwards. Either may be null.
    delete localSettings;
    delete globalSettings;
}

QSmtpConfigView::~QSmtpConfigView() = default;

QString QSmtpConfigView::mailAddressPattern()
{
    // The top-level label: 2 to 63 letters, or an international one ("xn--").
    return QStringLiteral("^[a-zA-Z0-9_\\+-]+(\\.[a-zA-Z0-9_\\+-]+)*@[a-zA-Z0-9-]+"
                          "(\\.[a-zA-Z0-9-]+)*\\.([a-zA-Z]{2,63}|xn--[a-zA-Z0-9-]{1,59})$");
}

void QSmtpConfigView::buildForm()
{
    // Has to come first: it creates the widgets that the rest of this method uses.
    m_ui->setupUi(this);
    for (QLabel *heading :
        {m_ui->configLabel_1, m_ui->configLabel_2, m_ui->configLabel_3, m_ui->configLabel_4})
        applySectionHeadingStyle(heading);
    // A line edit does not own its validator, so the page is the parent and several fields can
    // share one.
    auto *digits = new QRegExpValidator(QRegExp(QStringLiteral("\\d+")), this);
    auto *mailAddress = new QRegExpValidator(QRegExp(mailAddressPattern()), this);
    for (QLineEdit *edit : {m_ui->lineEdit_port, m_ui->lineEdit_maxTryCount, m_ui->lineEdit_timer1,
             m_ui->lineEdit_timer2, m_ui->lineEdit_timer3})
        edit->setValidator(digits);
    m_ui->lineEdit_senderMailAdress->setValidator(mailAddress);
    m_ui->lineEdit_recipientMailAdress->setValidator(mailAddress);
    connect(m_ui->pushButton, &QPushButton::clicked, this, &QSmtpConfigView::sendTestMessage);
}

// False both when no proxy was obtained and when the proxy has lost its object; the callers then
// return without a prompt.
bool QSmtpConfigView::attached() const
{
    return m_proxy && m_proxy->isAttached();
}

void QSmtpConfigView::loadConfiguration()
{
    if (!attached())
        return;
    IfApp *app = &m_services.app();
    QIfHolder<QSmtpGetConfiguration> command = qIoCreate<QSmtpGetConfiguration>(app->ioManager());
    if (!command)
        return;
    m_proxy->request(command.get());
    if (QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Can't get SMTP configuration !")))
        showConfiguration(command->responseRecord().smtpConfiguration);
}

void QSmtpConfigView::showConfiguration(const QSmtpConfigurationInfo &configuration)
{
    m_ui->lineEdit_host->setText(configuration.host);
    m_ui->lineEdit_port->setText(QString::number(configuration.port));
    m_ui->lineEdit_userName->setText(configuration.userName);
    m_ui->lineEdit_password->setText(configuration.password);
    const QString &type = configuration.connectionType;
    // The indexes must follow the order of the combo box entries. The comparison is
    // case-sensitive, so "ssl" selects entry 2 like any unknown type, and the next Apply stores
    // that entry's text in its place.
    m_ui->comboBox->setCurrentIndex(type == QLatin1String("SSL") ? 0
            : type == QLatin1String("TLS")                       ? 1
                                                                 : 2);
    m_ui->lineEdit_senderMailAdress->setText(configuration.senderMailAddress);
    m_ui->lineEdit_senderName->setText(configuration.senderName);
    m_ui->lineEdit_recipientMailAdress->setText(configuration.recipientMailAddress);
    m_ui->lineEdit_recipientName->setText(configuration.recipientName);
    m_ui->lineEdit_maxTryCount->setText(QString::number(configuration.retryCount));
    m_ui->lineEdit_timer1->setText(QString::number(configuration.timer1));
    m_ui->lineEdit_timer2->setText(QString::number(configuration.timer2));
    m_ui->lineEdit_timer3->setText(QString::number(configuration.timer3));
}

// The counterpart of showConfiguration, to be kept in step with it: the record starts fresh, so a
// field left out here would be sent with its default and not with the value loaded.
QSmtpConfigurationInfo QSmtpConfigView::shownConfiguration() const
{
    // The digit fields hold decimal digits only; an empty one is 0.
    auto number = [](const QLineEdit *edit) { return edit->text().toInt(); };
    QSmtpConfigurationInfo configuration;
    configuration.host = m_ui->lineEdit_host->text();
    // toInt also gives 0 for digits that don't fit an int, such as 99999999999.
    configuration.port = number(m_ui->lineEdit_port);
    configuration.userName = m_ui->lineEdit_userName->text();
    configuration.password = m_ui->lineEdit_password->text();
    configuration.connectionType = m_ui->comboBox->currentText();
    configuration.senderMailAddress = m_ui->lineEdit_senderMailAdress->text();
    configuration.senderName = m_ui->lineEdit_senderName->text();
    configuration.recipientMailAddress = m_ui->lineEdit_recipientMailAdress->text();
    configuration.recipientName = m_ui->lineEdit_recipientName->text();
    configuration.retryCount = number(m_ui->lineEdit_maxTryCount);
    configuration.timer1 = number(m_ui->lineEdit_timer1);
    configuration.timer2 = number(m_ui->lineEdit_timer2);
    configuration.timer3 = number(m_ui->lineEdit_timer3);
    return configuration;
}

void QSmtpConfigView::applyChanges()
{
    if (!attached())
        return;
    IfApp *app = &m_services.app();
    QIfHolder<QSmtpSetConfiguration> command = qIoCreate<QSmtpSetConfiguration>(app->ioManager());
    if (!command)
        return;
    command->requestRecord().smtpConfiguration = shownConfiguration();
    m_proxy->request(command.get());
    if (QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Can't set SMTP configuration !")))
        QPrompt::information(this, kTitle, tr("Configuration saved."));
}

void QSmtpConfigView::sendTestMessage()
{
    // The mail request has no place for a host or an account, so what the form shows is stored
    // before the server is asked to send.
    applyChanges();
    // Checked after the store, so a form with one of these four fields empty is still saved, but
    // no mail is requested.
    if (m_ui->lineEdit_recipientMailAdress->text().isEmpty()
        || m_ui->lineEdit_recipientName->text().isEmpty()
        || m_ui->lineEdit_senderMailAdress->text().isEmpty()
        || m_ui->lineEdit_senderName->text().isEmpty()) {
        QPrompt::information(
            this, kTitle, tr("Recipient mail address and recipient mail name can't be empty. "));
        return;
    }
    if (!attached())
        return;
    IfApp *app = &m_services.app();
    QIfHolder<QSmtpSendMail> command = qIoCreate<QSmtpSendMail>(app->ioManager());
    if (!command)
        return;
    // A reference into the command's own request, so filling it fills what is sent.
    QSmtpMailInfo &mail = command->requestRecord().smtpMail;
    mail.smtpRecipientMailAddress = m_ui->lineEdit_recipientMailAdress->text();
    mail.smtpRecipientName = m_ui->lineEdit_recipientName->text();
    mail.smtpSenderMailAddress = m_ui->lineEdit_senderMailAdress->text();
    mail.smtpSenderName = m_ui->lineEdit_senderName->text();
    mail.smtpMessageSubject = QStringLiteral("Test Mail");
    mail.smtpMessageText = QStringLiteral("Hi,\nThis is a SMTP test email message.\n");
    m_proxy->request(command.get());
    if (QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Can't set SMTP configuration !")))
        QPrompt::information(this, kTitle,
            tr("Mail added to queue. Please check server logs to find out if it was sent. "));
}
