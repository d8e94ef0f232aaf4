/*
 * Shows and edits the connection settings of a Fuel-Pos client in one of two modes, chosen by the
 * view parameters at construction. In edit mode the constructor reads the current settings into
 * the fields, and applyChanges sends them back to the same object. In add mode nothing is read,
 * and applyChanges sends an add command through the proxy of the path until one attempt succeeds.
 * fill copies the fields into the request in both modes.
 */
#include "client/plugins/serial/serialfuelpostcpclientconfigview.h"

#include "client/plugins/serial/serialportpage.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "messages/serial_messages/serialmessages.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

QSerialFuelPosTcpClientConfigView::QSerialFuelPosTcpClientConfigView(
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &parameters,
    QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    serialpage::Form form
        = serialpage::buildForm(this, QStringLiteral("QSerialFuelPosTcpClientConfigView"), 522, 479,
            tr("Fuel-Pos client configuration"), tr("Fuel-Pos TCP client settings"));
    auto lineEdit = [this](const char *objectName) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(objectName));
        return edit;
    };
    m_addressLineEdit = lineEdit("addressLineEdit");
    form.rows->addRow(new QLabel(tr("Address:"), this), m_addressLineEdit);
    m_portSpinBox = new QSpinBox(this);
    m_portSpinBox->setObjectName(QStringLiteral("portSpinBox"));
    // The range must be set before the value: a new QSpinBox ends at 99 and would cut 7500 down to
    // 99. Values set later are clamped as well, so a port read as 70000 would show as 65535.
    m_portSpinBox->setRange(1, 65535);
    m_portSpinBox->setValue(7500);
    form.rows->addRow(new QLabel(tr("Port:"), this), m_portSpinBox);
    m_userLineEdit = lineEdit("userLineEdit");
    form.rows->addRow(new QLabel(tr("User:"), this), m_userLineEdit);
    m_passwordLineEdit = lineEdit("passwordLineEdit");
    // This masks the display only; text() still returns the typed characters, which is what fill
    // sends.
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    form.rows->addRow(new QLabel(tr("Password:"), this), m_passwordLineEdit);
    serialpage::finishForm(this, form);
    m_terminalButton = form.terminalButton;
    connect(m_terminalButton, &QPushButton::clicked, this,
        &QSerialFuelPosTcpClientConfigView::showTerminal);

    m_add = serialpage::addModeOf(parameters);
    serialpage::attach(
        this, services, name, localSettings, globalSettings, parent, m_path, m_proxy);
    // A port still to be added has no settings to read, so the text fields stay empty and the port
    // stays at 7500.
    if (m_add) {
        m_terminalButton->hide();
        return;
    }
    serialpage::run<QSerialGetFuelPosClientConfig>(
        m_services, m_proxy.get(), this, serialpage::kDefaultMessage, [](auto &) {},
        [this](const QSerialGetFuelPosClientConfigRes &response) {
            m_addressLineEdit->setText(response.config.address);
            m_portSpinBox->setValue(response.config.port);
            m_userLineEdit->setText(response.config.user);
            m_passwordLineEdit->setText(response.config.password);
        });
}

QSerialFuelPosTcpClientConfigView::~QSerialFuelPosTcpClientConfigView() = default;

void QSerialFuelPosTcpClientConfigView::fill(QSerialFuelPosClientConfig &config) const
{
    config.address = m_addressLineEdit->text();
    config.port = m_portSpinBox->value();
    config.user = m_userLineEdit->text();
    config.password = m_passwordLineEdit->text();
}

void QSerialFuelPosTcpClientConfigView::applyChanges()
{
    if (m_add) {
        // After one successful add further calls do nothing, so applying twice does not create two
        // ports. A failed run returns false and leaves m_added false, so the next call tries
        // again.
        if (m_added)
            return;
        m_added = serialpage::run<QSerialAddFuelPosClient>(
            m_services, m_proxy.get(), this, tr("Unable to add port!"),
            [this](QSerialAddFuelPosClientReq &request) { fill(request.config); }, [](auto &) {});
        return;
    }
    serialpage::run<QSerialSetFuelPosClientConfig>(
        m_services, m_proxy.get(), this, serialpage::kDefaultMessage,
        [this](QSerialSetFuelPosClientConfigReq &request) { fill(request.config); }, [](auto &) {});
}

void QSerialFuelPosTcpClientConfigView::showTerminal()
{
    serialpage::showTerminal(m_services, m_path, this);
}
