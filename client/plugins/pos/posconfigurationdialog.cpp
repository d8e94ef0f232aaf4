/*
 * Edits the settings of one point-of-sale device in a modal form and keeps the result in m_device.
 * The constructor builds the widgets and fills the serial port and protocol lists from the manager
 * view; setPosDevice then loads an existing device into the form, and accept reads the form back
 * and checks it before the dialog closes. The chosen protocol decides whether the serial port row
 * is shown, and with it whether a port is required. Numbers are shown from 1 but stored from 0,
 * with -1 for an empty field.
 */
#include "client/plugins/pos/posconfigurationdialog.h"

#include "client/plugins/pos/posmanagerview.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/viewhostdialog.h"
#include "client/widgets/xmlcombobox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

// The lists are loaded last because loadSerialPorts and loadProtocols fill widgets created here
// and rely on the connections made here. A caller that edits an existing device calls setPosDevice
// afterwards, when the protocol list it searches is already filled.
QPosConfigurationDialog::QPosConfigurationDialog(
    const QConsoleServices &services, const QString &serialPortViewName, QPosManagerView *manager)
    : QDialog(manager)
    , m_services(services)
    , m_serialPortViewName(serialPortViewName)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("QPosConfigurationDialog"));
    setWindowTitle(tr("POS Configuration"));
    resize(425, 385);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    QLabel *numberLabel = label("numberLabel", tr("POS camera number :"));
    m_number = edit("numberLineEdit");
    QLabel *aux1Label = label("auxCamera1Label", tr("Aux. camera 1:"));
    m_aux1 = edit("auxCamera1LineEdit");
    QLabel *aux2Label = label("auxCamera2Label", tr("Aux. camera 2:"));
    m_aux2 = edit("auxCamera2LineEdit");
    QLabel *additionalLabel = label("additionalPosIdLabel", tr("Optional POS ID (*):"));
    m_additional = edit("additionalPosIdLineEdit");
    QLabel *protocolLabel = label("protocolLabel", tr("Protocol:"));
    m_protocol = new QComboBox(this);
    m_protocol->setObjectName(QStringLiteral("protocolComboBox"));
    m_serialPortLabel = label("serialPortLabel", tr("Serial port:"));
    auto *portRow = new QHBoxLayout;
    portRow->setObjectName(QStringLiteral("horizontalLayout"));
    m_serialPort = new QXmlComboBox(this);
    m_serialPort->setObjectName(QStringLiteral("serialPortComboBox"));
    m_serialPortButton = new QToolButton(this);
    m_serialPortButton->setObjectName(QStringLiteral("serialPortEditButton"));
    m_serialPortButton->setIcon(QIcon(QStringLiteral(":/icons/edit.png")));
    portRow->addWidget(m_serialPort, 1);
    portRow->addWidget(m_serialPortButton);
    QLabel *descriptionLabel = label("descriptionLabel", tr("Description:"));
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("descriptionEdit"));
    m_description->setMaximumHeight(60);
    form->addRow(numberLabel, m_number);
    form->addRow(aux1Label, m_aux1);
    form->addRow(aux2Label, m_aux2);
    form->addRow(additionalLabel, m_additional);
    form->addRow(protocolLabel, m_protocol);
    form->addRow(m_serialPortLabel, portRow);
    form->addRow(descriptionLabel, m_description);
    layout->addLayout(form);
    // Extra height goes below the rows, so that the hidden ones leave no gap.
    layout->addStretch();
    auto *note = label(
        "cashRegisterLabel_2", tr("(*) This may be ID of a cash register, a fuel pump, e.t.c."));
    layout->addWidget(note);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    setTabOrder(m_number, m_aux1);
    setTabOrder(m_aux1, m_aux2);
    setTabOrder(m_aux2, m_protocol);
    setTabOrder(m_protocol, m_serialPort);
    setTabOrder(m_serialPort, m_serialPortButton);
    setTabOrder(m_serialPortButton, m_description);

    connect(buttons, &QDialogButtonBox::accepted, this, &QPosConfigurationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(
        m_serialPortButton, &QToolButton::clicked, this, &QPosConfigurationDialog::editSerialPorts);
    // Connected before loadProtocols runs: the first item added to the empty box becomes current
    // and emits this signal, which gives the serial port row its initial visibility.
    connect(m_protocol, &QComboBox::currentTextChanged, this,
        &QPosConfigurationDialog::currentProtocolChanged);

    m_serialPort->setIconManager(&services.icons());
    // The validator limits typing to 1 to 1000 but still lets a field stay empty, so accept checks
    // the device number again. Each validator is owned by its line edit.
    for (QLineEdit *number : {m_number, m_aux1, m_aux2})
        number->setValidator(new QIntValidator(1, 1000, number));
    // The auxiliary camera fields are hidden but still in use: setPosDevice fills them and accept
    // reads them back, so a device's existing values survive an edit.
    for (QWidget *hidden : std::initializer_list<QWidget *> {aux1Label, m_aux1, aux2Label, m_aux2})
        hidden->hide();
    // -1 means no auxiliary camera; 0 would mean the camera shown as 1.
    m_device.auxCamera1 = m_device.auxCamera2 = -1;
    loadSerialPorts();
    loadProtocols();
}

QPosConfigurationDialog::~QPosConfigurationDialog() = default;

// Runs at construction and again after the port editor closes. Without a manager the empty text
// does not parse, and the box gets a null element.
void QPosConfigurationDialog::loadSerialPorts()
{
    QDomDocument ports;
    ports.setContent(m_manager ? m_manager->serialPortDocument() : QString());
    m_serialPort->setContent(ports.documentElement(), true);
    m_serialPort->setSelectedObject(m_device.serialPort);
}

void QPosConfigurationDialog::loadProtocols()
{
    m_protocol->clear();
    // m_protocols must be replaced before the items are added, since adding the first one calls
    // currentProtocolChanged, which looks the name up in this list.
    m_protocols = m_manager ? m_manager->protocolList() : QList<QPosProtocolInfo>();
    for (const QPosProtocolInfo &protocol : qAsConst(m_protocols))
        m_protocol->addItem(protocol.name);
}

// Hides the label, box and edit button of the serial port for a protocol with its own data source.
// A name that is not in the list leaves them visible.
void QPosConfigurationDialog::currentProtocolChanged(const QString &protocol)
{
    bool shown = true;
    for (const QPosProtocolInfo &info : qAsConst(m_protocols))
        if (info.name == protocol) {
            shown = !info.hasInternalDataSource;
            break;
        }
    m_serialPortLabel->setVisible(shown);
    m_serialPort->setVisible(shown);
    m_serialPortButton->setVisible(shown);
}

void QPosConfigurationDialog::setPosDevice(const QPosDevice &device)
{
    // The whole device is copied, so fields that the form does not show keep their values through
    // accept.
    m_device = device;
    m_number->setText(QString::number(device.id + 1));
    // The number of a loaded device cannot be changed here; it can be typed only in a dialog that
    // was given no device.
    m_number->setReadOnly(true);
    m_serialPort->setSelectedObject(device.serialPort);
    m_description->setPlainText(device.description);
    const int protocol
        = m_protocol->findText(device.protocol, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A protocol missing from the list falls back to the first entry. If the index changes, the
    // signal updates the serial port row; if not, the row already matches.
    m_protocol->setCurrentIndex(protocol >= 0 ? protocol : 0);
    m_aux1->setText(device.auxCamera1 >= 0 ? QString::number(device.auxCamera1 + 1) : QString());
    m_aux2->setText(device.auxCamera2 >= 0 ? QString::number(device.auxCamera2 + 1) : QString());
    m_additional->setText(device.additionalPosId);
}

void QPosConfigurationDialog::accept()
{
    // Turns the shown number into the stored one: "12" gives 11, while empty or non-numeric text
    // gives -1.
    auto number = [](const QLineEdit *edit) {
        bool ok = false;
        const int value = edit->text().toInt(&ok);
        return ok ? value - 1 : -1;
    };
    m_device.id = number(m_number);
    m_device.protocol = m_protocol->currentText();
    // A port not in the recorder's list stays as it was.
    const QString port = m_serialPort->selectedObject();
    if (!port.isEmpty())
        m_device.serialPort = port;
    m_device.description = m_description->toPlainText();
    m_device.auxCamera1 = number(m_aux1);
    m_device.auxCamera2 = number(m_aux2);
    m_device.additionalPosId = m_additional->text();
    // The unsigned cast covers both ends in one test: -1 becomes 4294967295 and is refused like
    // 1000, so only 0 to 999 pass. Returning without QDialog::accept keeps the dialog open for a
    // correction.
    if (quint32(m_device.id) > 999) {
        QPrompt::critical(this, tr("POS Configuration"), tr("Invalid POS number !"));
        return;
    }
    // isVisibleTo asks whether the box itself was hidden by the protocol choice, whether or not
    // the dialog is on screen. The test is on m_device.serialPort, so a port kept from before
    // counts even when nothing is selected in the box.
    if (m_serialPort->isVisibleTo(this) && m_device.serialPort.isEmpty()) {
        QPrompt::critical(this, tr("POS Configuration"), tr("Serial port not selected !"));
        return;
    }
    QDialog::accept();
}

void QPosConfigurationDialog::editSerialPorts()
{
    QViewHostDialog host(m_serialPortViewName, tr("Serial ports"), m_services, this, {}, false);
    QPopupRunner::execDialog(&host);
    // The list is read again however the editor was closed, because its result is not looked at.
    loadSerialPorts();
}
