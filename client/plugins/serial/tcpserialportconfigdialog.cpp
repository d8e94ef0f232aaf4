/*
 * Builds the settings page of a serial port carried over TCP and moves the address and port number
 * between the form and the port's server object. The constructor lays out the form, attaches it to
 * the object and settles the mode and the role; outside add mode it then reads the configuration
 * into the fields. Applying sends an add or a set command by that mode, filled from the same two
 * fields.
 */
#include "client/plugins/serial/tcpserialportconfigdialog.h"

#include "client/plugins/serial/serialportpage.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "messages/serial_messages/serialmessages.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

QTcpSerialPortConfigDialog::QTcpSerialPortConfigDialog(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &parameters,
    QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    serialpage::Form form
        = serialpage::buildForm(this, QStringLiteral("QTcpSerialPortConfigDialog"), 475, 391,
            tr("TCP Server"), tr("TCP port settings"));
    m_portSpinBox = new QSpinBox(this);
    m_portSpinBox->setObjectName(QStringLiteral("portSpinBox"));
    // The spin box clamps what it is given to this range, so a configuration read with port 0 is
    // shown as 1.
    m_portSpinBox->setRange(1, 65535);
    m_portSpinBox->setValue(1);
    auto *portLabel = new QLabel(tr("Listening port:"), this);
    portLabel->setObjectName(QStringLiteral("portLabel"));
    form.rows->addRow(portLabel, m_portSpinBox);
    m_addressLineEdit = new QLineEdit(this);
    m_addressLineEdit->setObjectName(QStringLiteral("addressLineEdit"));
    auto *addressLabel = new QLabel(tr("Bind to address (optional):"), this);
    addressLabel->setObjectName(QStringLiteral("addressLabel"));
    form.rows->addRow(addressLabel, m_addressLineEdit);
    serialpage::finishForm(this, form);
    m_terminalButton = form.terminalButton;
    connect(
        m_terminalButton, &QPushButton::clicked, this, &QTcpSerialPortConfigDialog::showTerminal);

    m_add = serialpage::addModeOf(parameters);
    // Fills the path and the proxy, so it has to come before the read below.
    serialpage::attach(
        this, services, name, localSettings, globalSettings, parent, m_path, m_proxy);

    // A case-sensitive prefix test; a name that does not match keeps the server role and the
    // labels set above.
    if (name.startsWith(QLatin1String("TcpClientSerialPortConfigView"))) {
        portLabel->setText(tr("Port:"));
        addressLabel->setText(tr("Address:"));
        m_server = false;
    }
    if (m_add) {
        m_terminalButton->hide();
        return;
    }
    serialpage::run<QSerialTcpGetConfig>(
        m_services, m_proxy.get(), this, serialpage::kDefaultMessage, [](auto &) {},
        [this](const QSerialTcpGetConfigRes &response) {
            m_addressLineEdit->setText(response.address);
            m_portSpinBox->setValue(response.port);
        });
}

QTcpSerialPortConfigDialog::~QTcpSerialPortConfigDialog() = default;

void QTcpSerialPortConfigDialog::applyChanges()
{
    if (m_add) {
        if (m_added)
            return;
        // The flag takes the result of the command, so a failed add leaves it false and the next
        // Apply tries again.
        m_added = serialpage::run<QSerialTcpAddPort>(
            m_services, m_proxy.get(), this, tr("Unable to add port!"),
            [this](QSerialTcpAddPortReq &request) {
                request.isServer = m_server;
                request.address = m_addressLineEdit->text();
                request.port = m_portSpinBox->value();
            },
            [](auto &) {});
        return;
    }
    // The role is not sent here; it goes out with an add.
    serialpage::run<QSerialTcpSetConfig>(
        m_services, m_proxy.get(), this, serialpage::kDefaultMessage,
        [this](QSerialTcpSetConfigReq &request) {
            request.address = m_addressLineEdit->text();
            request.port = m_portSpinBox->value();
        },
        [](auto &) {});
}

void QTcpSerialPortConfigDialog::showTerminal()
{
    serialpage::showTerminal(m_services, m_path, this);
}
