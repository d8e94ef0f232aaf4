/*
 * Shows four serial port settings in combo boxes and moves their codes between the boxes and the
 * port. The constructor lays out the boxes, attaches the page to its port object, fills the lists
 * and then calls loadConfig; that order matters, because loading needs both the proxy and the list
 * items. select puts a read value into a box, and valueOf gives the value to send back, with
 * keepRead in each Box deciding between the value read and the chosen item.
 */
#include "client/plugins/serial/pcserialportconfigview.h"

#include "client/plugins/serial/serialportpage.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "messages/serial_messages/serialmessages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

QPCSerialPortConfigView::QPCSerialPortConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    serialpage::Form form = serialpage::buildForm(this, QStringLiteral("QPCSerialPortConfigView"),
        422, 359, tr("Configuration"), tr("COM port settings"));
    // The connection keeps a reference to the Box, so this must be given members of the page, not
    // locals. QComboBox emits activated for a user's choice but not for setCurrentIndex, so select
    // can set keepRead without this handler clearing it.
    auto addBox = [&](Box &box, const char *objectName, const QString &label) {
        box.combo = new QComboBox(this);
        box.combo->setObjectName(QString::fromLatin1(objectName));
        form.rows->addRow(new QLabel(label, this), box.combo);
        // Once the user picks an item, the box sends that item's code.
        connect(box.combo, QOverload<int>::of(&QComboBox::activated), this,
            [&box](int) { box.keepRead = false; });
    };
    addBox(m_baudRate, "baudRateComboBox", tr("Baud rate:"));
    addBox(m_dataBits, "dataBitsComboBox", tr("Data bits:"));
    addBox(m_parity, "parityComboBox", tr("Parity:"));
    addBox(m_stopBits, "stopBitsComboBox", tr("Stop bits:"));
    serialpage::finishForm(this, form);
    m_terminalButton = form.terminalButton;
    connect(m_terminalButton, &QPushButton::clicked, this, &QPCSerialPortConfigView::showTerminal);

    serialpage::attach(
        this, services, name, localSettings, globalSettings, parent, m_path, m_proxy);

    // Index 0 has to be the "Unknown" item in each of the four lists, since select falls back to
    // it.
    m_baudRate.combo->addItem(tr("Unknown"));
    for (int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        m_baudRate.combo->addItem(QString::number(rate), rate);
    m_dataBits.combo->addItem(QStringLiteral("Unknown"), -1);
    for (int bits : {5, 6, 7, 8})
        m_dataBits.combo->addItem(tr("%1 bits").arg(bits), bits);
    const std::pair<QString, int> parities[]
        = {{tr("Unknown"), -1}, {tr("No parity"), 0}, {tr("Odd parity"), 2}, {tr("Even parity"), 3},
            {tr("Space parity"), 4}, {tr("Mark parity"), 5}};
    for (const auto &[text, code] : parities)
        m_parity.combo->addItem(text, code);
    // The codes do not follow the list order (1.5 bits is 3, 2 bits is 2), so items are found by
    // their data and not by position.
    const std::pair<QString, int> stops[]
        = {{tr("Unknown"), -1}, {tr("1 bit"), 1}, {tr("1.5 bits"), 3}, {tr("2 bits"), 2}};
    for (const auto &[text, code] : stops)
        m_stopBits.combo->addItem(text, code);
    loadConfig();
}

QPCSerialPortConfigView::~QPCSerialPortConfigView() = default;

void QPCSerialPortConfigView::select(Box &box, qint32 value)
{
    // findData gives -1 when no item holds the value. Data bits read as 9, for instance, select
    // index 0 with keepRead true and read 9, so valueOf returns 9 and not the item's -1.
    const int index = box.combo->findData(value);
    box.combo->setCurrentIndex(index >= 0 ? index : 0);
    box.keepRead = index < 0;
    box.read = value;
}

qint32 QPCSerialPortConfigView::valueOf(const Box &box)
{
    if (box.keepRead)
        return box.read;
    // The baud rate's "Unknown" item holds no value and sends 0.
    return box.combo->currentData().toInt();
}

void QPCSerialPortConfigView::loadConfig()
{
    serialpage::run<QSerialGetConfig>(
        m_services, m_proxy.get(), this, tr("Unable to get configuration!"), [](auto &) {},
        [this](const QSerialGetConfigRes &response) {
            select(m_baudRate, response.config.baudRate);
            select(m_dataBits, response.config.dataBits);
            select(m_stopBits, response.config.stopBits);
            select(m_parity, response.config.parity);
        });
}

void QPCSerialPortConfigView::applyChanges()
{
    // The null test has to come first, as isAttached is called through the proxy. If either test
    // stops the method, nothing is sent and no message appears.
    if (!m_proxy || !m_proxy->isAttached())
        return;
    serialpage::run<QSerialSetConfig>(
        m_services, m_proxy.get(), this, tr("Unable to configure port!"),
        [this](QSerialSetConfigReq &request) {
            request.config.baudRate = valueOf(m_baudRate);
            request.config.dataBits = valueOf(m_dataBits);
            request.config.stopBits = valueOf(m_stopBits);
            request.config.parity = valueOf(m_parity);
        },
        [](auto &) {});
}

void QPCSerialPortConfigView::showTerminal()
{
    serialpage::showTerminal(m_services, m_path, this);
}
