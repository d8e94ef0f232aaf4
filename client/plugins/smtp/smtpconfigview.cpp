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

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSpacerItem>

namespace {

const QString kTitle = QStringLiteral("SMTP");

} // namespace

QSmtpConfigView::QSmtpConfigView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    buildForm();
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString path = dot >= 0 ? name.mid(dot + 1) : QString();
    IfApp *app = &services.app();
    IfObjectManager *objects = app->objectManager();
    if (objects && !path.isEmpty())
        m_proxy = objects->object<IfObjectProxy>(path);
    loadConfiguration();
    if (parent) {
        parent->setProperty("applyButton", true);
        connect(parent, SIGNAL(apply()), this, SLOT(applyChanges()));
    }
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
    setObjectName(QStringLiteral("QSmtpConfigView"));
    setWindowTitle(tr("Form"));
    resize(899, 849);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_digits = new QRegExpValidator(QRegExp(QStringLiteral("\\d+")), this);
    m_mailAddress = new QRegExpValidator(QRegExp(mailAddressPattern()), this);
    auto label = [&](const char *name, const QString &text, int row, int column) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        grid->addWidget(l, row, column);
        return l;
    };
    auto heading = [&](const char *name, const QString &text, int row) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        applySectionHeadingStyle(l);
        l->setMinimumHeight(40);
        grid->addWidget(l, row, 0, 1, 3);
    };
    auto field = [&](const char *labelName, const QString &text, const char *name, int row,
                     QValidator *validator) {
        label(labelName, text, row, 0);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        if (validator)
            edit->setValidator(validator);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    heading("configLabel_1", tr("SMTP server configuration"), 0);
    m_host = field("label", tr("Server address"), "lineEdit_host", 1, nullptr);
    m_port = field("label_6", tr("Server port"), "lineEdit_port", 2, m_digits);
    m_userName = field("label_7", tr("User name"), "lineEdit_userName", 3, nullptr);
    m_password = field("label_8", tr("User password"), "lineEdit_password", 4, nullptr);
    m_password->setEchoMode(QLineEdit::Password);
    m_senderName = field("label_10", tr("Sender name"), "lineEdit_senderName", 5, nullptr);
    m_senderAddress = field(
        "label_14", tr("Sender mail address"), "lineEdit_senderMailAdress", 6, m_mailAddress);
    label("label_13", tr("Connection type"), 7, 0);
    auto *typeRow = new QHBoxLayout();
    typeRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_connectionType = new QComboBox(this);
    m_connectionType->setObjectName(QStringLiteral("comboBox"));
    m_connectionType->addItems(
        {QStringLiteral("SSL"), QStringLiteral("TLS"), QStringLiteral("TCP")});
    typeRow->addWidget(m_connectionType);
    typeRow->addStretch();
    grid->addLayout(typeRow, 7, 1);
    label("label_15", QString(), 8, 1);
    heading("configLabel_4", tr("Default recipient ( optional )"), 9);
    m_recipientName
        = field("label_12", tr("Default recipient name"), "lineEdit_recipientName", 10, nullptr);
    m_recipientAddress = field("label_11", tr("Default recipient mail address"),
        "lineEdit_recipientMailAdress", 11, m_mailAddress);
    label("label_9", QString(), 12, 1);
    heading("configLabel_2", tr("Mail queue configuration"), 13);
    label("label_21", tr("When network error occurs:"), 14, 0);
    m_retryCount = field("label_16", tr("Try to send mail "), "lineEdit_maxTryCount", 15, m_digits);
    label("label_22", tr("times"), 15, 2);
    m_timer1 = field("label_17", tr("First retry after"), "lineEdit_timer1", 16, m_digits);
    label("label_2", tr("min."), 16, 2);
    m_timer2 = field("label_18", tr("Second retry after"), "lineEdit_timer2", 17, m_digits);
    label("label_3", tr("min."), 17, 2);
    m_timer3 = field("label_19", tr("Next retries after"), "lineEdit_timer3", 18, m_digits);
    label("label_4", tr("min."), 18, 2);
    label("label_5", QString(), 19, 1);
    heading("configLabel_3", tr("Test SMTP configuration"), 20);
    label("label_20", QString(), 21, 1);
    m_testButton = new QPushButton(tr("Send example mail to default recipient address"), this);
    m_testButton->setObjectName(QStringLiteral("pushButton"));
    grid->addWidget(m_testButton, 22, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 23, 1);
    QWidget *order[] = {m_host, m_port, m_userName, m_password, m_senderName, m_senderAddress,
        m_connectionType, m_recipientName, m_recipientAddress, m_retryCount, m_timer1, m_timer2,
        m_timer3, m_testButton};
    for (size_t i = 1; i < sizeof order / sizeof *order; ++i)
        setTabOrder(order[i - 1], order[i]);
    connect(m_testButton, &QPushButton::clicked, this, &QSmtpConfigView::sendTestMessage);
}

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
    m_host->setText(configuration.host);
    m_port->setText(QString::number(configuration.port));
    m_userName->setText(configuration.userName);
    m_password->setText(configuration.password);
    const QString &type = configuration.connectionType;
    m_connectionType->setCurrentIndex(type == QLatin1String("SSL") ? 0
            : type == QLatin1String("TLS")                         ? 1
                                                                   : 2);
    m_senderAddress->setText(configuration.senderMailAddress);
    m_senderName->setText(configuration.senderName);
    m_recipientAddress->setText(configuration.recipientMailAddress);
    m_recipientName->setText(configuration.recipientName);
    m_retryCount->setText(QString::number(configuration.retryCount));
    m_timer1->setText(QString::number(configuration.timer1));
    m_timer2->setText(QString::number(configuration.timer2));
    m_timer3->setText(QString::number(configuration.timer3));
}

QSmtpConfigurationInfo QSmtpConfigView::shownConfiguration() const
{
    // The digit fields hold decimal digits only; an empty one is 0.
    auto number = [](const QLineEdit *edit) { return edit->text().toInt(); };
    QSmtpConfigurationInfo configuration;
    configuration.host = m_host->text();
    configuration.port = number(m_port);
    configuration.userName = m_userName->text();
    configuration.password = m_password->text();
    configuration.connectionType = m_connectionType->currentText();
    configuration.senderMailAddress = m_senderAddress->text();
    configuration.senderName = m_senderName->text();
    configuration.recipientMailAddress = m_recipientAddress->text();
    configuration.recipientName = m_recipientName->text();
    configuration.retryCount = number(m_retryCount);
    configuration.timer1 = number(m_timer1);
    configuration.timer2 = number(m_timer2);
    configuration.timer3 = number(m_timer3);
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
    applyChanges();
    if (m_recipientAddress->text().isEmpty() || m_recipientName->text().isEmpty()
        || m_senderAddress->text().isEmpty() || m_senderName->text().isEmpty()) {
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
    QSmtpMailInfo &mail = command->requestRecord().smtpMail;
    mail.smtpRecipientMailAddress = m_recipientAddress->text();
    mail.smtpRecipientName = m_recipientName->text();
    mail.smtpSenderMailAddress = m_senderAddress->text();
    mail.smtpSenderName = m_senderName->text();
    mail.smtpMessageSubject = QStringLiteral("Test Mail");
    mail.smtpMessageText = QStringLiteral("Hi,\nThis is a SMTP test email message.\n");
    m_proxy->request(command.get());
    if (QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Can't set SMTP configuration !")))
        QPrompt::information(this, kTitle,
            tr("Mail added to queue. Please check server logs to find out if it was sent. "));
}
