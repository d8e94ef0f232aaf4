/*
 * Shows and edits a sniffer's network and line settings through requests to the object behind the
 * page. Loading puts the received records into a map keyed by sniffer id, and choosing an id
 * copies its record into the fields. Applying takes the opposite way: the fields are gathered into
 * a record and sent, either to add a port or to change the existing one. The mode and the proxy
 * must be set before the first load, which the constructor runs last.
 */
#include "client/plugins/serial/murrinserialconfigdialog.h"

#include "client/plugins/serial/serialportpage.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "messages/serial_messages/serialmessages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QMurrinSerialConfigDialog::QMurrinSerialConfigDialog(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &parameters,
    QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    serialpage::Form form = serialpage::buildForm(this, QStringLiteral("QMurrinSerialConfigDialog"),
        968, 615, tr("Configuration"), tr("Varnholt Sniffer settings"));
    // Adds one labelled line to the form and gives both widgets object names, by which they can be
    // found with findChild.
    auto row
        = [&](const char *labelName, const QString &text, QWidget *field, const char *fieldName) {
              auto *label = new QLabel(text, this);
              label->setObjectName(QString::fromLatin1(labelName));
              field->setObjectName(QString::fromLatin1(fieldName));
              form.rows->addRow(label, field);
          };
    m_snifferComboBox = new QComboBox(this);
    row("snifferLabel", tr("Sniffer:"), m_snifferComboBox, "snifferComboBox");
    m_deviceIPLineEdit = new QLineEdit(this);
    row("deviceIPLabel", tr("Device IP:"), m_deviceIPLineEdit, "deviceIPLineEdit");
    m_serverIPLineEdit = new QLineEdit(this);
    row("serverIPLabel", tr("Server IP:"), m_serverIPLineEdit, "serverIPLineEdit");
    m_gatewayIPLineEdit = new QLineEdit(this);
    // Not editable, as its text is copied from the server address.
    m_gatewayIPLineEdit->setEnabled(false);
    row("gatewayIPLabel", tr("Gateway IP:"), m_gatewayIPLineEdit, "gatewayIPLineEdit");
    m_baudRateComboBox = new QComboBox(this);
    row("baudRateLabel", tr("Baud rate:"), m_baudRateComboBox, "baudRateComboBox");
    m_parityComboBox = new QComboBox(this);
    row("parityLabel", tr("Parity:"), m_parityComboBox, "parityComboBox");
    serialpage::finishForm(this, form);
    m_terminalButton = form.terminalButton;
    connect(
        m_terminalButton, &QPushButton::clicked, this, &QMurrinSerialConfigDialog::showTerminal);
    // Connected before the first load, so that the server address filled in there reaches the
    // gateway field too.
    connect(m_serverIPLineEdit, &QLineEdit::textChanged, this,
        &QMurrinSerialConfigDialog::serverIpChanged);

    // loadSniffers picks its request by this flag and sends it through the proxy that attach
    // provides, so both come before it.
    m_add = serialpage::addModeOf(parameters);
    serialpage::attach(
        this, services, name, localSettings, globalSettings, parent, m_path, m_proxy);

    for (int rate : {1200, 2400, 4800, 9600, 19200})
        m_baudRateComboBox->addItem(QString::number(rate));
    // Position 3 is 9600.
    m_baudRateComboBox->setCurrentIndex(3);
    // The sniffer's own parity codes: the item's position.
    m_parityComboBox->addItems({tr("None"), tr("Even"), tr("Odd"), tr("Ignore")});
    m_parityComboBox->setCurrentIndex(0);
    loadSniffers();
}

QMurrinSerialConfigDialog::~QMurrinSerialConfigDialog() = default;

// Runs once from the constructor and again after each successful change. The map is examined right
// after the request, so the answer has to be handled before run returns.
void QMurrinSerialConfigDialog::loadSniffers()
{
    if (m_add) {
        m_terminalButton->hide();
        serialpage::run<QSerialMurrinSnifferGetList>(
            m_services, m_proxy.get(), this, tr("Unable to get list of available sniffers!"),
            [](auto &) {},
            [this](const QSerialMurrinSnifferGetListRes &response) {
                for (const QSerialMurrinSnifferConfig &sniffer : response.sniffers)
                    m_sniffers.insert(sniffer.id, sniffer);
            });
    } else {
        m_snifferComboBox->setEnabled(false);
        serialpage::run<QSerialMurrinSnifferGetConfig>(
            m_services, m_proxy.get(), this, tr("Unable to get sniffer configuration!"),
            [](auto &) {},
            [this](const QSerialMurrinSnifferGetConfigRes &response) {
                // The page's one sniffer, as it now reports itself.
                m_sniffers.clear();
                m_sniffers.insert(response.config.id, response.config);
            });
    }
    // Without a record there is nothing to show, and the fields stay as they are.
    if (m_sniffers.isEmpty())
        return;
    {
        // Clearing and refilling the box would emit currentTextChanged and run snifferChanged in
        // between. With the signals blocked it runs once, by the direct call below. The map's keys
        // are sorted, so the lowest id is the one shown.
        const QSignalBlocker blocker(m_snifferComboBox);
        m_snifferComboBox->clear();
        m_snifferComboBox->addItems(m_sniffers.keys());
        m_snifferComboBox->setCurrentIndex(0);
    }
    snifferChanged(m_snifferComboBox->currentText());
    // The flag keeps a reload from connecting the slot a second time, which would make it run
    // twice for each choice.
    if (!m_boxConnected) {
        m_boxConnected = true;
        connect(m_snifferComboBox, &QComboBox::currentTextChanged, this,
            &QMurrinSerialConfigDialog::snifferChanged);
    }
}

void QMurrinSerialConfigDialog::snifferChanged(const QString &id)
{
    const auto found = m_sniffers.constFind(id);
    if (found == m_sniffers.constEnd())
        return;
    m_deviceIPLineEdit->setText(found->ip);
    m_serverIPLineEdit->setText(found->serverIp);
    // findText gives -1 for a rate not in the list, such as 38400, which leaves the box empty;
    // fill recognises that case by the index.
    m_baudRateComboBox->setCurrentIndex(
        m_baudRateComboBox->findText(QString::number(found->baudRate)));
    // The code is used as the position directly, so 2 selects Odd. The order of the items must
    // therefore not change.
    m_parityComboBox->setCurrentIndex(found->parity);
}

void QMurrinSerialConfigDialog::serverIpChanged(const QString &text)
{
    m_gatewayIPLineEdit->setText(text);
}

// Shared by adding and changing, so both send the same set of fields.
void QMurrinSerialConfigDialog::fill(QSerialMurrinSnifferConfig &config) const
{
    config.id = m_snifferComboBox->currentText();
    config.ip = m_deviceIPLineEdit->text();
    config.serverIp = m_serverIPLineEdit->text();
    config.gatewayIp = m_gatewayIPLineEdit->text();
    if (m_baudRateComboBox->currentIndex() >= 0) {
        config.baudRate = m_baudRateComboBox->currentText().toInt();
    } else {
        // A rate the list lacks goes back as the sniffer reported it.
        const auto shown = m_sniffers.constFind(config.id);
        // A sniffer loaded with 38400 is sent back with 38400 although the box is empty; 0 remains
        // only for an id that is not in the map.
        config.baudRate = shown != m_sniffers.constEnd() ? shown->baudRate : 0;
    }
    config.parity = m_parityComboBox->currentIndex();
}

void QMurrinSerialConfigDialog::applyChanges()
{
    if (m_add) {
        // An empty box means that no sniffer was loaded, so there is no id to add a port for.
        if (m_snifferComboBox->currentText().isEmpty())
            return;
        serialpage::run<QSerialMurrinSnifferAddPort>(
            m_services, m_proxy.get(), this, tr("Unable to add port!"),
            [this](QSerialMurrinSnifferAddPortReq &request) {
                fill(request.config);
                // The request carries the id twice, and taking it from the filled record keeps the
                // two equal.
                request.id = request.config.id;
            },
            [](auto &) {});
        return;
    }
    const bool changed = serialpage::run<QSerialMurrinSnifferSetConfig>(
        m_services, m_proxy.get(), this, tr("Unable to configure sniffer!"),
        [this](QSerialMurrinSnifferSetConfigReq &request) { fill(request.config); }, [](auto &) {});
    // Reads the settings back so that the fields show what the sniffer now reports. After a
    // failure the user's entries stay in place for another try.
    if (changed)
        loadSniffers();
}

void QMurrinSerialConfigDialog::showTerminal()
{
    serialpage::showTerminal(m_services, m_path, this);
}
