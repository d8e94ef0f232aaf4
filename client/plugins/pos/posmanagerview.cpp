/*
 * Lists the POS devices behind one object proxy and changes them by commands sent through it. Each
 * operation creates a command, fills its request record where it has one and passes it to run();
 * after a successful change refresh() reads the whole list again. The table is the only copy of
 * the devices kept here, so editPos() and delPos() rebuild their data from the texts and item data
 * of the current row. Without a proxy the table stays empty, and adding, editing and removing do
 * nothing.
 */
#include "client/plugins/pos/posmanagerview.h"

#include "client/plugins/pos/posconfigurationdialog.h"
#include "client/plugins/pos/posprotocolview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/objectpath.h"
#include "messages/pos_messages/posmessages.h"

#include <QDomDocument>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order must match the header labels set in the constructor, and the number of values must
// match the column count there.
enum ManagerColumn { CameraColumn, ProtocolColumn, PortColumn, PosIdColumn, DescriptionColumn };

// Item data of the camera cell: the two aux cameras, then what the recorder
// keeps in the reserved fields, which the page sends back unchanged.
constexpr int kAux1Role = Qt::UserRole;
constexpr int kAux2Role = Qt::UserRole + 1;
constexpr int kReserved1Role = Qt::UserRole + 2;
constexpr int kReserved2Role = Qt::UserRole + 3;

// Searches the element and its descendants, depth first, for the one whose "object" attribute
// equals the given value, and returns its "text" attribute. For a root that holds a group that
// holds a port with object "A" and text "COM1", looking for "A" passes the root and the group and
// returns "COM1". A null element, as from an empty document, gives an empty string.
QString portText(const QDomElement &element, const QString &object)
{
    if (element.isNull())
        return QString();
    if (element.attribute(QStringLiteral("object")) == object)
        return element.attribute(QStringLiteral("text"));
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.hasAttribute(QStringLiteral("object"))
            && child.attribute(QStringLiteral("object")) == object)
            return child.attribute(QStringLiteral("text"));
        // An empty result counts as not found in this branch, and the search goes on with the next
        // sibling.
        const QString text = portText(child, object);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Without the editable flag a double click does not open a cell editor; it is left to
    // editPos(), which is connected to it.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

QPosManagerView::QPosManagerView(const QConsoleServices &services, const QString &viewName,
    LocalSettingsInterface *, GlobalSettingsInterface *, const QHash<QString, QVariant> &,
    QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("QPosManagerView"));
    setWindowTitle(tr("POS Manager"));
    resize(909, 627);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("tableWidget"));
    m_table->setColumnCount(5);
    m_table->setHorizontalHeaderLabels({tr("POS camera"), tr("Protocol"), tr("Serial Port"),
        tr("POS ID (optional)"), tr("Description")});
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setShowGrid(false);
    m_table->setCornerButtonEnabled(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    layout->addWidget(m_table);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    auto button = [&](const char *name, const QString &text, const char *icon) {
        auto *b = new QPushButton(QIcon(QLatin1String(icon)), text, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    QPushButton *add = button("addButton", tr("Add POS"), ":/icons/add.png");
    QPushButton *remove = button("removeButton", tr("Remove POS"), ":/icons/delete.png");
    QPushButton *edit = button("editButton", tr("Edit POS"), ":/icons/config.png");
    // The stretch keeps the three buttons for the terminals on the left and pushes the protocol
    // button to the right edge.
    buttons->addStretch();
    QPushButton *protocols = button("protocolsButton", tr("Edit protocols ..."), ":/icons/pos.png");
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &QPosManagerView::addPos);
    connect(remove, &QPushButton::clicked, this, &QPosManagerView::delPos);
    connect(edit, &QPushButton::clicked, this, &QPosManagerView::editPos);
    // The row and column in the signal are dropped; editPos() works on the current row, which the
    // double click has just set.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &QPosManagerView::editPos);
    connect(protocols, &QPushButton::clicked, this, &QPosManagerView::showProtocols);

    // Takes everything after the first dot, so "PosManagerView.a.b" gives "a.b" and dots inside
    // the object path survive. A name without a dot gives an empty path and thus no proxy.
    const QString path = viewName.section(QLatin1Char('.'), 1);
    IfApp *app = &services.app();
    if (app->objectManager() && !path.isEmpty())
        m_proxy = app->objectManager()->object<IfObjectProxy>(path);
    if (m_proxy) {
        // The same path with only the object name replaced, so the view name built here points to
        // the hardware object beside the POS manager object.
        QObjectPath serialPorts(path);
        serialPorts.objectName = QStringLiteral("object.hardware");
        m_serialPortViewName
            = QStringLiteral("HardwareManagerConfigView.") + serialPorts.toString();
        // Only called with a proxy, because neither refresh() nor run() tests for one.
        refresh();
    }
}

QPosManagerView::~QPosManagerView() = default;

// Sends the command through the proxy and hands it to the command dialog with the text to use on
// failure. It returns true if the command succeeded, and only then may the response record be
// used. The caller must have checked m_proxy and the command for null.
template <class Cmd> bool QPosManagerView::run(Cmd *command, const QString &failure)
{
    m_proxy->request(command);
    return QCmdDialog::runCommand(command, this, &m_services.appLog(), failure);
}

// An empty list can mean no proxy, a failed command or no protocols; the caller cannot tell them
// apart.
QList<QPosProtocolInfo> QPosManagerView::protocolList()
{
    if (!m_proxy)
        return {};
    QIfHolder<QPosGetProtocolList> command
        = qIoCreate<QPosGetProtocolList>(m_services.app().ioManager());
    if (!command || !run(command.get(), tr("Unable to get POS protocol list!")))
        return {};
    return command->responseRecord().protocols;
}

// Returns the XML text that portText() searches, or an empty string if there is no proxy or the
// command fails.
QString QPosManagerView::serialPortDocument()
{
    if (!m_proxy)
        return QString();
    QIfHolder<QPosGetSerialPorts> command
        = qIoCreate<QPosGetSerialPorts>(m_services.app().ioManager());
    if (!command || !run(command.get(), QStringLiteral("DEFAULT_MESSAGE")))
        return QString();
    return command->responseRecord().xml;
}

void QPosManagerView::refresh()
{
    QIfHolder<QPosGetList> command = qIoCreate<QPosGetList>(m_services.app().ioManager());
    if (!command)
        return;
    // The list is requested before the table is cleared, but a failure still empties the table, so
    // no outdated rows remain to be edited.
    const bool listed = run(command.get(), tr("Unable to get POS list!"));
    m_table->clearContents();
    m_table->setRowCount(0);
    if (listed) {
        QDomDocument ports;
        // Fetched once for all rows. If the text is empty or cannot be parsed, the document has no
        // root element and the port column stays blank, while the port's identifier is still kept
        // in the item data.
        ports.setContent(serialPortDocument());
        const QList<QPosDevice> &devices = command->responseRecord().pos;
        m_table->setRowCount(devices.size());
        for (int row = 0; row < devices.size(); ++row) {
            const QPosDevice &device = devices.at(row);
            // Identifiers start at 0 and are shown starting at 1, so id 4 appears as "5". delPos()
            // and editPos() subtract the 1 again, so the three places must change together.
            QTableWidgetItem *camera = cell(QString::number(device.id + 1));
            camera->setData(kAux1Role, device.auxCamera1);
            camera->setData(kAux2Role, device.auxCamera2);
            camera->setData(kReserved1Role, device.reserved1);
            camera->setData(kReserved2Role, device.reserved2);
            m_table->setItem(row, CameraColumn, camera);
            m_table->setItem(row, ProtocolColumn, cell(device.protocol));
            QTableWidgetItem *port = cell(portText(ports.documentElement(), device.serialPort));
            // The cell shows the readable port name, and editPos() needs the raw value. The role
            // equals kAux1Role, but that one is used on the camera cell only.
            port->setData(Qt::UserRole, device.serialPort);
            m_table->setItem(row, PortColumn, port);
            m_table->setItem(row, PosIdColumn, cell(device.additionalPosId));
            m_table->setItem(row, DescriptionColumn, cell(device.description));
        }
    }
    m_table->resizeColumnsToContents();
    // Makes the first row current, so that editing and removing have a target right after loading.
    // The previous selection is not restored.
    if (m_table->rowCount() > 0)
        m_table->selectRow(0);
}

void QPosManagerView::addPos()
{
    if (!m_proxy)
        return;
    // Created before the dialog opens, so the user does not fill in a form that could not be sent.
    QIfHolder<QPosSet> command = qIoCreate<QPosSet>(m_services.app().ioManager());
    if (!command)
        return;
    QPosConfigurationDialog dialog(m_services, m_serialPortViewName, this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    command->requestRecord().posDevice = dialog.posDevice();
    // If the command fails, the table is left as it was.
    if (run(command.get(), tr("Unable to add POS!")))
        refresh();
}

void QPosManagerView::delPos()
{
    // The current row is -1 when there is none, for example in an empty table.
    const int row = m_table->currentRow();
    if (!m_proxy || row < 0 || row >= m_table->rowCount())
        return;
    QIfHolder<QPosDel> command = qIoCreate<QPosDel>(m_services.app().ioManager());
    if (!command)
        return;
    // The identifier is stored in the command before the question is asked, so the answer applies
    // to the row that was current at the click. The text "5" gives id 4.
    command->requestRecord().id = m_table->item(row, CameraColumn)->text().toInt() - 1;
    if (QPrompt::question(this, tr("Remove POS"), tr("Are you sure you want to remove this POS?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (run(command.get(), tr("Unable to remove POS!")))
        refresh();
}

// Rebuilds the device record from the current row, lets the dialog change it and sends the result
// with the same QPosSet command that addPos() uses.
void QPosManagerView::editPos()
{
    const int row = m_table->currentRow();
    if (!m_proxy || row < 0 || row >= m_table->rowCount())
        return;
    QIfHolder<QPosSet> command = qIoCreate<QPosSet>(m_services.app().ioManager());
    if (!command)
        return;
    const QTableWidgetItem *camera = m_table->item(row, CameraColumn);
    QPosDevice device;
    device.id = camera->text().toInt() - 1;
    device.auxCamera1 = camera->data(kAux1Role).toInt();
    device.auxCamera2 = camera->data(kAux2Role).toInt();
    device.protocol = m_table->item(row, ProtocolColumn)->text();
    // Takes the raw value from the item data; the visible text is only the name found by
    // portText() and may be blank.
    device.serialPort = m_table->item(row, PortColumn)->data(Qt::UserRole).toString();
    device.additionalPosId = m_table->item(row, PosIdColumn)->text();
    device.description = m_table->item(row, DescriptionColumn)->text();
    // Sent back as the recorder gave them, not emptied.
    device.reserved1 = camera->data(kReserved1Role).toString();
    device.reserved2 = camera->data(kReserved2Role).toString();
    QPosConfigurationDialog dialog(m_services, m_serialPortViewName, this);
    dialog.setPosDevice(device);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    command->requestRecord().posDevice = dialog.posDevice();
    if (run(command.get(), tr("Unable to change POS configuration!")))
        refresh();
}

void QPosManagerView::showProtocols()
{
    if (!m_protocolView) {
        // Created at the first use and then kept, so later clicks bring back the same window. Its
        // parent is this page, which deletes it, and the window flag makes it a separate window
        // all the same. The flag is set before showing because changing it hides a widget.
        m_protocolView = new QPosProtocolView(m_services, m_proxy.get(), this);
        m_protocolView->setObjectName(QStringLiteral("protocolView"));
        m_protocolView->setWindowFlags(Qt::Window);
    }
    m_protocolView->showMaximized();
    m_protocolView->activateWindow();
}
