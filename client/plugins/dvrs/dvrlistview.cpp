/*
 * Shows the controller's recorders as a flat table filtered by group and keeps it current from the
 * controller's notifications. A list notification reparses the tree into m_tree, refills the group
 * combo box and runs through currentGroupChanged and fillList to updateItem for each row; a change
 * notification refreshes just the row with that ID. Choosing a group reads m_tree without asking
 * for it again. If no controller is found, the constructor stops after building the form, and the
 * methods that need one return early.
 */
#include "client/plugins/dvrs/dvrlistview.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/recordercontroller.h"
#include "client/widgets/xmlcombobox.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "media/dvrreport.h"
#include "media/schemahelpers.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>

namespace {

const QString kListVisibleColumns = QStringLiteral("visibleColumns");
const QString kListRootGroup = QStringLiteral("group.root");

// The order is shared by the header labels in buildForm, the saved visibility bits and the last
// five columns, which updateItem fills by offset from AppUptimeColumn. A column inserted in the
// middle would shift the meaning of bits already saved, and the number of entries must match
// kColumnCount.
enum Column {
    IdColumn,
    NameColumn,
    DescriptionColumn,
    AddressColumn,
    PortColumn,
    BackupPortColumn,
    TypeColumn,
    ReportIntervalColumn,
    StateColumn,
    LastAlarmColumn,
    AppUptimeColumn,
    SysUptimeColumn,
    RecordTimeColumn,
    RecordSizeColumn,
    RecordUsedColumn,
};

// Shows everything but the ID. That column is still filled while hidden, because onDvrChanged and
// the context menu find the recorder through its text.
QBitArray defaultColumns()
{
    QBitArray bits(QDvrListView::kColumnCount, true);
    bits.clearBit(IdColumn);
    return bits;
}

} // namespace

QDvrListColumnDialog::QDvrListColumnDialog(
    const QBitArray &visibleColumns, const QStringList &titles, QWidget *parent)
    : QDialog(parent)
    , m_visible(visibleColumns)
{
    setObjectName(QStringLiteral("QDvrListColumnDialog"));
    resize(240, 350);
    setWindowTitle(tr("Visible columns"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_listWidget = new QListWidget(this);
    m_listWidget->setObjectName(QStringLiteral("listWidget"));
    m_listWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listWidget->setSelectionMode(QAbstractItemView::NoSelection);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_listWidget);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDvrListColumnDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDvrListColumnDialog::reject);
    for (int i = 0; i < titles.size(); ++i) {
        auto *item = new QListWidgetItem(titles.at(i), m_listWidget);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The row number is also the bit number. A title beyond the end of the bit array starts
        // unchecked: with 12 bits and 15 titles the last three are off. The size test must come
        // first, as testBit needs an index in range.
        item->setCheckState(
            i < m_visible.size() && m_visible.testBit(i) ? Qt::Checked : Qt::Unchecked);
    }
}

// The only place that changes m_visible after construction, so a cancelled dialog still reports
// the bits it was given. The array is resized first so that each row has a bit to write.
void QDvrListColumnDialog::accept()
{
    m_visible.resize(m_listWidget->count());
    for (int i = 0; i < m_listWidget->count(); ++i)
        m_visible.setBit(i, m_listWidget->item(i)->checkState() == Qt::Checked);
    QDialog::accept();
}

QDvrListView::QDvrListView(const QConsoleServices &services, const QString &,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    buildForm();
    m_groupComboBox->setIconManager(&services.icons());
    connect(m_groupComboBox, &QXmlComboBox::currentItemChanged, this,
        &QDvrListView::currentGroupChanged);
    // Settings passed in win over the view's own "DvrListView" group. Either way the object
    // becomes a child of the view and is deleted with it.
    m_settings = localSettings;
    if (!m_settings)
        m_settings = services.settings().localSettings(QStringLiteral("DvrListView"));
    if (m_settings)
        m_settings->setParent(this);
    // The view takes over this object too but has no use for it, so it is deleted at once.
    delete globalSettings;

    IfApp *app = &services.app();
    m_controller = findDvrController(app);
    if (!m_controller)
        return;
    const QBitArray visible = m_settings
        ? m_settings->value(kListVisibleColumns, defaultColumns()).toBitArray()
        : defaultColumns();
    // The saved array may have another length than the table has columns. Columns without a saved
    // bit stay visible, and surplus bits are ignored.
    for (int c = 0; c < visible.size() && c < kColumnCount; ++c)
        m_dvrTreeWidget->setColumnHidden(c, !visible.testBit(c));
    // Subscribed before the first reloadTree, so a list change between the two still leads to a
    // reload.
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    m_callbacks->connect(m_controller->dvrListNotify(), this, &QDvrListView::reloadTree);
    m_callbacks->connect(m_controller->dvrChangedNotify(), this, &QDvrListView::onDvrChanged);
    reloadTree();
}

QDvrListView::~QDvrListView()
{
    // Ends the subscriptions while the view is still whole, so no notification reaches it during
    // the rest of its destruction.
    m_callbacks.reset();
}

void QDvrListView::buildForm()
{
    setObjectName(QStringLiteral("QDvrListView"));
    resize(1079, 652);
    setWindowTitle(tr("DVR states"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(tr("Group:"), this);
    m_groupComboBox = new QXmlComboBox(this);
    m_groupComboBox->setObjectName(QStringLiteral("groupComboBox"));
    m_columnsButton = new QPushButton(tr("Choose columns"), this);
    m_columnsButton->setObjectName(QStringLiteral("columnsButton"));
    m_exportButton = new QPushButton(tr("Export to CSV"), this);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_exportButton->setIcon(QIcon(QStringLiteral(":/icons/save.png")));
    row->addWidget(label);
    row->addWidget(m_groupComboBox);
    row->addStretch();
    row->addWidget(m_columnsButton);
    row->addWidget(m_exportButton);
    layout->addLayout(row);
    m_dvrTreeWidget = new QTreeWidget(this);
    m_dvrTreeWidget->setObjectName(QStringLiteral("dvrTreeWidget"));
    m_dvrTreeWidget->setFrameShape(QFrame::NoFrame);
    // Without this policy the tree would not emit customContextMenuRequested, and showContextMenu
    // would not run.
    m_dvrTreeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    m_dvrTreeWidget->setRootIsDecorated(false);
    m_dvrTreeWidget->setColumnCount(kColumnCount);
    // The labels must follow the order of the Column enum. chooseColumns also takes the dialog's
    // titles from this header.
    m_dvrTreeWidget->setHeaderLabels({tr("ID"), tr("Name"), tr("Description"), tr("Address"),
        tr("Port"), tr("Backup port"), tr("Type"), tr("Report interval"), tr("State"),
        tr("Last alarm"), tr("Application uptime"), tr("System uptime"), tr("Record time"),
        tr("Record size"), tr("Record space used")});
    layout->addWidget(m_dvrTreeWidget);
    setTabOrder(m_groupComboBox, m_columnsButton);
    setTabOrder(m_columnsButton, m_exportButton);
    setTabOrder(m_exportButton, m_dvrTreeWidget);
    connect(m_columnsButton, &QPushButton::clicked, this, &QDvrListView::chooseColumns);
    connect(m_exportButton, &QPushButton::clicked, this, &QDvrListView::exportToCSV);
    connect(m_dvrTreeWidget, &QTreeWidget::customContextMenuRequested, this,
        &QDvrListView::showContextMenu);
}

void QDvrListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_sized) {
        m_sized = true;
        m_groupComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
}

// Keeps the two largest units and drops the rest. 1500 minutes give 1 day and 25 - 24 = 1 hour, so
// "1 days 1 hours"; 125 minutes give "2 hours 5 mins".
QString QDvrListView::durationText(qint32 minutes)
{
    const qint32 days = minutes / 1440;
    const qint32 hours = minutes / 60 - 24 * days;
    const qint32 mins = minutes % 60;
    if (days > 0)
        return tr("%1 days %2 hours").arg(days).arg(hours);
    if (hours > 0)
        return tr("%1 hours %2 mins").arg(hours).arg(mins);
    return tr("%1 mins").arg(mins);
}

QStringList QDvrListView::reportTexts(const QString &reportData)
{
    // Only what a report gave: a figure that no report told stays empty, not 0.
    QStringList texts {QString(), QString(), QString(), QString(), QString()};
    QXmlStreamReader reader(reportData);
    // Skips the XML declaration and comments up to the root element. Text that is empty or broken
    // before that point ends the loop with an error, and the five empty texts are returned.
    // Nothing after the root's start tag is parsed.
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) { }
    if (reader.hasError() || reader.name() != QLatin1String("report"))
        return texts;
    const QXmlStreamAttributes figures = reader.attributes();
    // A missing attribute reads as an empty string, which toInt rejects just like text that is no
    // number. The result is therefore false, and the caller leaves that text empty.
    const auto figure = [&figures](const char *name, qint32 *value) {
        bool ok = false;
        *value = figures.value(QLatin1String(name)).toInt(&ok, 10);
        return ok;
    };
    qint32 value = 0;
    if (figure("appUptime", &value))
        texts[0] = durationText(value);
    if (figure("sysUptime", &value))
        texts[1] = durationText(value);
    if (figure("recordTime", &value))
        texts[2] = durationText(value);
    // Divides by 1024 and keeps three decimals, so a recordSize of 1536 reads "1.500 GB".
    if (figure("recordSize", &value))
        texts[3] = tr("%1 GB").arg(QString::number(value / 1024.0, 'f', 3));
    if (figure("recordUsed", &value))
        texts[4] = tr("%1%").arg(value);
    return texts;
}

void QDvrListView::reloadTree()
{
    if (!m_controller)
        return;
    m_tree = QDomDocument();
    m_tree.setContent(m_controller->dvrTree());
    // Remembers the chosen group over the reload, because the combo box content is replaced below.
    // With nothing chosen yet, the root group is used.
    const QString chosen = m_groupComboBox->selectedObject().isEmpty()
        ? kListRootGroup
        : m_groupComboBox->selectedObject();
    // Nodes of a QDomDocument are shared references, so pruning has to work on a deep copy.
    // Pruning m_tree itself would take away the recorders that currentGroupChanged collects from
    // it.
    QDomElement groups = m_tree.firstChildElement().cloneNode(true).toElement();
    pruneDomElementsWithoutAttribute(groups, QStringLiteral("group"));
    m_groupComboBox->setContent(groups, true);
    // Selected without signals and followed by a direct call, so the table is refilled exactly
    // once, also when the choice is the same as before.
    m_groupComboBox->setSelectedObjectNoSignals(chosen);
    currentGroupChanged(chosen);
}

void QDvrListView::currentGroupChanged(const QString &group)
{
    if (!m_controller)
        return;
    const QDomElement element
        = findDomElementByObject(m_tree.firstChildElement(), group, true, false);
    // A group that is not in the tree, such as one removed since it was chosen, falls back to all
    // of the controller's recorders.
    fillList(element.isNull() ? m_controller->dvrIds() : collectSchemaObjectPaths(element));
}

void QDvrListView::fillList(const QStringList &ids)
{
    // Painting is held back until all rows are in place, so a long list does not flicker. Clearing
    // deletes the old items, so no item pointer may be kept across this call.
    m_dvrTreeWidget->setUpdatesEnabled(false);
    m_dvrTreeWidget->clear();
    for (const QString &id : ids) {
        if (id.isEmpty())
            continue;
        auto *item = new QTreeWidgetItem(m_dvrTreeWidget);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        updateItem(item, m_controller->dvrInfo(id));
    }
    m_dvrTreeWidget->setUpdatesEnabled(true);
}

// Fills new rows and refreshes existing ones, so it must set each cell again, including those that
// become empty, and take back the alarm colour.
void QDvrListView::updateItem(QTreeWidgetItem *item, const QDvrInfo &info)
{
    item->setText(IdColumn, info.dvrId);
    item->setText(NameColumn, info.name);
    item->setText(DescriptionColumn, info.description);
    item->setText(AddressColumn, info.address);
    item->setText(PortColumn, QString::number(info.port));
    item->setText(BackupPortColumn, QString::number(info.backupPort));
    item->setText(TypeColumn, info.type == 1 ? tr("Passive") : tr("Active"));
    item->setText(ReportIntervalColumn,
        info.reportInterval > 0 ? tr("%1 min").arg(info.reportInterval) : QString());
    item->setText(StateColumn, info.online != 0 ? tr("Online") : tr("Offline"));
    const QDvrAlarm alarm = m_controller->dvrAlarm(info.lastAlarmId);
    // An alarm counts as present only when the lookup gives an ID above 0; the same test decides
    // the red colour below.
    item->setText(LastAlarmColumn, alarm.alarmId > 0 ? alarm.message : QString());
    // A passive recorder sends no reports.
    const QStringList report = reportTexts(info.type == 0 ? info.lastReportData : QString());
    // Relies on reportTexts returning its five texts in column order: index 0 goes to
    // AppUptimeColumn and index 4 to RecordUsedColumn.
    for (int i = 0; i < report.size(); ++i)
        item->setText(AppUptimeColumn + i, report.at(i));
    if (alarm.alarmId > 0) {
        for (int c = 0; c < kColumnCount; ++c)
            item->setForeground(c, QBrush(Qt::red));
    } else if (item->foreground(IdColumn) == QBrush(Qt::red)) {
        // Reached only for a row painted red earlier. All columns are painted together, so the ID
        // cell tells for the whole row, even while it is hidden. Rows that were not red keep their
        // default brush.
        const QBrush normal = palette().brush(QPalette::Current, foregroundRole());
        for (int c = 0; c < kColumnCount; ++c)
            item->setForeground(c, normal);
    }
}

void QDvrListView::onDvrChanged(IfMsgBase *message, int)
{
    // The interface ID has to be checked before the casts below, which do not check the message's
    // type themselves.
    if (!m_controller || !message || message->interfaceId() != IfDvrChanged::kId)
        return;
    const QString dvrId
        = static_cast<QDvrChangedData *>(static_cast<IfMsg *>(message)->data())->dvrId;
    // Searches the ID column whether it is shown or not. A recorder outside the chosen group has
    // no row, and its change is ignored.
    const QList<QTreeWidgetItem *> rows
        = m_dvrTreeWidget->findItems(dvrId, Qt::MatchExactly | Qt::MatchCaseSensitive, IdColumn);
    if (!rows.isEmpty())
        updateItem(rows.first(), m_controller->dvrInfo(dvrId));
}

void QDvrListView::chooseColumns()
{
    QBitArray visible(kColumnCount);
    QStringList titles;
    for (int c = 0; c < kColumnCount; ++c) {
        // Starts from what the table shows now rather than from the saved value, so the dialog
        // matches the screen.
        visible.setBit(c, !m_dvrTreeWidget->isColumnHidden(c));
        titles.append(m_dvrTreeWidget->headerItem()->text(c));
    }
    QDvrListColumnDialog dialog(visible, titles, this);
    if (QPopupRunner::execDialog(&dialog) == QDialog::Accepted) {
        visible = dialog.visibleColumns();
        for (int c = 0; c < visible.size() && c < kColumnCount; ++c)
            m_dvrTreeWidget->setColumnHidden(c, !visible.testBit(c));
    }
    // Also reached after Cancel, when visible still holds the columns as shown, so the current
    // state is what gets written.
    if (m_settings)
        m_settings->setValue(kListVisibleColumns, visible);
}

void QDvrListView::exportToCSV()
{
    exportTreeToCsvFile(m_dvrTreeWidget, this);
}

// Asks the controller afresh instead of going by the row's colour, and tests only the recorder's
// last alarm ID without looking the alarm up.
bool QDvrListView::hasAlarm(const QString &dvrId) const
{
    return m_controller && m_controller->dvrInfo(dvrId).lastAlarmId != 0;
}

void QDvrListView::showContextMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = m_dvrTreeWidget->itemAt(pos);
    if (!item)
        return;
    // Copied before the menu opens: a list notification handled while it is up would rebuild the
    // table and delete the item.
    const QString dvrId = item->text(IdColumn);
    if (!hasAlarm(dvrId))
        return;
    QMenu menu(this);
    QAction *confirm = menu.addAction(tr("Confirm alarm"));
    // The position is relative to the viewport, as itemAt expects, so it is mapped through the
    // viewport too. Mapping through the tree would put the menu off by the header's height.
    if (QPopupRunner::execMenu(&menu, m_dvrTreeWidget->viewport()->mapToGlobal(pos)) == confirm)
        confirmAlarm(dvrId);
}

// Sends the command through the controller and waits for it in a command dialog. It gives false
// when there is no controller or the command cannot be created. The row is not touched here; it
// loses its red colour when a later notification runs updateItem.
bool QDvrListView::confirmAlarm(const QString &dvrId)
{
    IfApp *app = &m_services.app();
    if (!m_controller)
        return false;
    QIfHolder<QDvrConfirmAlarm> command = qIoCreate<QDvrConfirmAlarm>(app->ioManager());
    if (!command)
        return false;
    command->requestRecord().dvrId = dvrId;
    // A command the controller did not take is finished here, so the wait
    // ends at once with "Destination object does not exist!".
    if (!m_controller->request(command.get()))
        command->finish(10);
    return QCmdDialog::runCommand(
        command.get(), this, &m_services.appLog(), QStringLiteral("DEFAULT_MESSAGE"));
}
