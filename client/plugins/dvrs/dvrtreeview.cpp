/*
 * Builds the page from two reads of the recorder controller: the tree as XML, parsed into
 * m_document, and the settings of each recorder, which fill the cells. A new list runs reloadTree,
 * which refills the group selector and then the tree through currentGroupChanged; a change to one
 * recorder rewrites only its row, found through m_rows. Apart from that, a timer applies the last
 * answer about server states and sends the next query. Buttons, menu and drops end in m_controller
 * and leave the rows alone. m_rows points into the tree, so it must be cleared before the tree's
 * content is replaced.
 */
#include "client/plugins/dvrs/dvrtreeview.h"

#include "client/plugins/dvrs/dvrlistview.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/dvrdialogs.h"
#include "client/widgets/dvrtreecontroller.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/recordercontroller.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "core/iomanager.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmd.h"
#include "media/schemahelpers.h"
#include "messages/pelk_messages/pelkmessages.h"

#include <QApplication>
#include <QBitArray>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QXmlStreamReader>

// The item delegate of the page's tree: it paints and measures as the styled
// delegate does, and while the columns are being sized it measures each
// distinct cell once. The rows of a large site repeat most of their cells
// (types, ports, intervals, empty alarms), and measuring a cell lays out its
// text.
class QDvrCellSizes : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Sizes are kept from one begin to its end only: the view's font or
    // style may change between two sizings.
    void begin()
    {
        m_sizes.clear();
        m_sizing = true;
    }
    void end()
    {
        m_sizing = false;
        m_sizes.clear();
    }

    // During a sizing the known sizes are looked up by text first and then by the other inputs of
    // the size, so a port number repeated in 500 otherwise equal cells is laid out once.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!m_sizing)
            return QStyledItemDelegate::sizeHint(option, index);
        // A size set on the item itself wins over measuring, as it does in the styled delegate,
        // and is not kept.
        const QVariant given = index.data(Qt::SizeHintRole);
        if (given.isValid())
            return qvariant_cast<QSize>(given);
        QStyleOptionViewItem cell = option;
        // Must run before the lookup: it copies text, icon, font and check state from the index
        // into the option, and the text is the key.
        initStyleOption(&cell, index);
        // For a new text this inserts an empty list. The reference stays valid to the end of the
        // method because nothing else is inserted into m_sizes meanwhile.
        QVector<Known> &known = m_sizes[cell.text];
        for (const Known &k : qAsConst(known))
            if (k.sameAs(cell))
                return k.size;
        const QWidget *widget = cell.widget;
        // The widget's own style comes first, since it can differ from the application's.
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), widget);
        // The values follow the declaration order of Known; a field added there needs its value at
        // the same place here and a test in sameAs.
        known.append({cell.icon.cacheKey(), cell.font, cell.features, cell.state,
            cell.displayAlignment, cell.decorationAlignment, cell.decorationPosition,
            cell.decorationSize, cell.checkState, cell.rect, cell.direction, size});
        return size;
    }

private:
    // What besides its text the size of a cell depends on.
    struct Known
    {
        // QIcon has no comparison operator; the cache key is equal for icons that share their
        // contents.
        qint64 icon;
        QFont font;
        QStyleOptionViewItem::ViewItemFeatures features;
        QStyle::State state;
        Qt::Alignment displayAlignment;
        Qt::Alignment decorationAlignment;
        QStyleOptionViewItem::Position decorationPosition;
        QSize decorationSize;
        Qt::CheckState checkState;
        QRect rect;
        Qt::LayoutDirection direction;
        // The result for these inputs, and so not part of the comparison.
        QSize size;

        bool sameAs(const QStyleOptionViewItem &cell) const
        {
            return icon == cell.icon.cacheKey() && features == cell.features && state == cell.state
                && displayAlignment == cell.displayAlignment
                && decorationAlignment == cell.decorationAlignment
                && decorationPosition == cell.decorationPosition
                && decorationSize == cell.decorationSize && checkState == cell.checkState
                && rect == cell.rect && direction == cell.direction && font == cell.font;
        }
    };
    bool m_sizing = false;
    // Mutable because sizeHint is const in Qt's interface but has to add what it measures.
    mutable QHash<QString, QVector<Known>> m_sizes;
};

namespace {

// The top group. It is the fallback when no group is chosen, and it can be neither renamed nor
// removed from this page.
const QString kRootGroup = QStringLiteral("group.root");
// Holds a bit array without the Name column: bit i stands for column i + 1, so bit 0 is
// Description and bit 4 is State.
const QString kVisibleColumns = QStringLiteral("visibleColumns");
const QString kConnectionManager = QStringLiteral("object.PelkConnectionManager..kiv");
// The columns that exist only for a management server: type, interval,
// alarm and report.
constexpr int kLocalColumns = 6;

// Groups and recorders share one tree and are told apart by this prefix alone. An empty name
// counts as a recorder, so callers test for it first.
bool isGroup(const QString &object)
{
    return object.startsWith(QLatin1String("group"));
}

QIcon iconOf(const QConsoleServices &services, const QString &name)
{
    IconManagerInterface *icons = &services.icons();
    return icons->icon(name, 0);
}

// The element and the elements below it that carry "group", in the
// document, with their attributes.
QDomElement groupsOf(QDomDocument &document, const QDomElement &element)
{
    QDomElement copy = document.createElement(element.tagName());
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        copy.setAttribute(attribute.name(), attribute.value());
    }
    // A child without "group" is dropped together with everything below it. The element passed in
    // is copied without that test, so the top element is kept in any case.
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        if (child.hasAttribute(QStringLiteral("group")))
            copy.appendChild(groupsOf(document, child));
    return copy;
}

// A tool tip that Qt shows as the text it is, markup included.
QString plainToolTip(const QString &text)
{
    // Qt decides from the text itself whether a tool tip is markup. A name that holds a bold tag
    // would be drawn bold, so it is escaped and wrapped in a paragraph of its own, where "pre"
    // keeps its spaces and line breaks.
    return Qt::mightBeRichText(text)
        ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped())
        : text;
}

} // namespace

// The form comes first, because the later steps write into its widgets. Without a recorder
// controller the constructor stops early: the page exists, but m_controller stays null and nothing
// is polled, which is why the actions test m_controller.
QDvrTreeView::QDvrTreeView(const QConsoleServices &services, const QString &,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    buildForm();
    IconManagerInterface *icons = &services.icons();
    m_tree->setIconManager(icons);
    m_groups->setIconManager(icons);
    m_settings = localSettings;
    if (!m_settings)
        m_settings = services.settings().localSettings(QStringLiteral("DvrTreeView"));
    if (m_settings)
        m_settings->setParent(this);
    // Ownership of both settings objects passes to the page. Nothing is read from the global one,
    // so it is deleted at once and the caller must not use it afterwards; null is fine here.
    delete globalSettings;

    IfApp *app = &services.app();
    m_recorders = findDvrController(app);
    if (!m_recorders)
        return;
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    m_callbacks->connect(m_recorders->dvrListNotify(), this, &QDvrTreeView::onListChanged);
    m_controller = new QDvrTreeController(services, m_recorders, this);
    connect(m_controller, &QDvrTreeController::dvrChanged, this, &QDvrTreeView::onDvrChanged);
    // Loads the tree for the first time, so it needs m_recorders and m_settings to be set already.
    initColumns();

    if (IfObjectManager *objects = app->objectManager())
        m_connections = objects->object<IfObjectProxy>(kConnectionManager);
    // The first query goes out at once, so that the first tick, 500 ms later, may already find an
    // answer. Without the connection manager the "State" cells stay empty.
    if (m_connections) {
        requestStates();
        m_timer.start(kStateInterval, this);
    }
}

QDvrTreeView::~QDvrTreeView()
{
    // Polling stops first, so no tick can send another query, and the pending query is cancelled
    // while the page still holds it. The callbacks go before the base class deletes the widgets
    // that a list notification would write to.
    m_timer.stop();
    if (m_stateQuery)
        m_stateQuery->cancel();
    m_stateQuery = nullptr;
    m_connections = nullptr;
    m_callbacks.reset();
}

void QDvrTreeView::buildForm()
{
    setObjectName(QStringLiteral("QDvrTreeView"));
    resize(1381, 851);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    m_groups = new QXmlComboBox(this);
    m_groups->setObjectName(QStringLiteral("groupComboBox"));
    row->addWidget(m_groups);
    // The stretching spacer keeps the selector at the left and pushes the buttons to the right
    // edge.
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    const auto addButton = [this, row](const char *name, const QString &text, const char *icon) {
        auto *button = new QPushButton(text, this);
        // The name by which button() finds it again.
        button->setObjectName(QString::fromLatin1(name));
        if (icon)
            button->setIcon(QIcon(QString::fromLatin1(icon)));
        row->addWidget(button);
        return button;
    };
    m_addGroup = addButton("addGroupButton", tr("Add group"), ":/icons/add.png");
    m_editGroup = addButton("editGroupButton", tr("Edit group"), ":/icons/edit.png");
    m_removeGroup = addButton("removeGroupButton", tr("Remove group"), ":/icons/delete.png");
    m_addDvr = addButton("addDvrButton", tr("Add DVR"), ":/icons/add.png");
    m_editDvr = addButton("editDvrButton", tr("Edit DVR"), ":/icons/edit.png");
    m_removeDvr = addButton("removeDvrButton", tr("Remove DVR"), ":/icons/delete.png");
    m_columns = addButton("chooseColumnsButton", tr("Choose columns"), nullptr);
    layout->addLayout(row);

    m_tree = new QXmlTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("dvrTreeWidget"));
    m_tree->setFrameShape(QFrame::NoFrame);
    // One line of text and a small icon in every row: the tree need not
    // measure each row.
    m_tree->setUniformRowHeights(true);
    // A view does not take ownership of its delegate; the tree as parent deletes it.
    m_cellSizes = new QDvrCellSizes(m_tree);
    m_tree->setItemDelegate(m_cellSizes);
    m_tree->setColumnCount(ColumnCount);
    // The labels follow the order of the Column enumeration, one for each of its 14 columns.
    // chooseColumns takes its titles from this header too.
    m_tree->setHeaderLabels({QStringLiteral("Name"), tr("Description"), tr("Address"), tr("Port"),
        tr("Backup port"), tr("State"), tr("Type"), tr("Report interval"), tr("Last alarm"),
        tr("Application uptime"), tr("System uptime"), tr("Record time"), tr("Record size"),
        tr("Record space used")});
    layout->addWidget(m_tree);

    connect(m_addGroup, &QPushButton::clicked, this, &QDvrTreeView::addGroup);
    connect(m_editGroup, &QPushButton::clicked, this, &QDvrTreeView::editGroup);
    connect(m_removeGroup, &QPushButton::clicked, this, &QDvrTreeView::delGroup);
    connect(m_addDvr, &QPushButton::clicked, this, &QDvrTreeView::addDvr);
    connect(m_editDvr, &QPushButton::clicked, this, &QDvrTreeView::editDvr);
    connect(m_removeDvr, &QPushButton::clicked, this, &QDvrTreeView::delDvr);
    connect(m_columns, &QPushButton::clicked, this, &QDvrTreeView::chooseColumns);
}

QPushButton *QDvrTreeView::button(const QString &objectName) const
{
    // Null if no button has that name.
    return findChild<QPushButton *>(objectName);
}

void QDvrTreeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_sized) {
        m_sized = true;
        m_groups->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
}

bool QDvrTreeView::isLocal() const
{
    // Also false without a recorder controller, so the page then counts as one for a server.
    return m_recorders && m_recorders->isLocal();
}

void QDvrTreeView::initColumns()
{
    const int shown = ColumnCount - 1;
    const QBitArray visible = m_settings
        ? m_settings->value(kVisibleColumns, QBitArray(shown, true)).toBitArray()
        : QBitArray(shown, true);
    // Bits missing from a shorter array leave their columns as they are: 5 stored bits settle
    // columns 1 to 5 and do not touch columns 6 to 13.
    for (int i = 0; i < visible.size() && i < shown; ++i)
        m_tree->setColumnHidden(i + 1, !visible.testBit(i));
    // Comes after the stored bits, so that a set bit cannot bring back a column that a local
    // controller has no use for.
    if (isLocal())
        for (int c = kLocalColumns; c < ColumnCount; ++c)
            m_tree->setColumnHidden(c, true);

    connect(m_groups, &QXmlComboBox::currentItemChanged, this, &QDvrTreeView::currentGroupChanged);
    connect(m_tree, &QXmlTreeWidget::itemRightClicked, this, &QDvrTreeView::contextMenuForItem);
    connect(
        m_tree, &QXmlTreeWidget::itemDroppedOnAnother, this, &QDvrTreeView::itemDroppedOnAnother);
    connect(
        m_tree, &QXmlTreeWidget::currentItemChanged, this, &QDvrTreeView::showEditButtonsForItem);
    m_tree->setAcceptDrops(true);
    m_tree->setDragEnabled(true);
    reloadTree();
    m_tree->selectObject(kRootGroup);
    // Called directly, so the buttons fit the root whether or not selecting it emitted a change.
    showEditButtonsForItem(kRootGroup);
}

void QDvrTreeView::onListChanged(IfMsgBase *, int)
{
    // The message is not looked at; whatever changed, the whole list is read again.
    reloadTree();
}

void QDvrTreeView::reloadTree()
{
    if (!m_recorders)
        return;
    m_document = QDomDocument();
    const QString xml = m_recorders->dvrTree();
    QXmlStreamReader reader(xml);
    // Namespace processing is off, so names are taken as they are written.
    m_document.setContent(&reader, false);
    // Remembered before the selector is refilled, so that a reload keeps the user's group.
    const QString chosen
        = m_groups->selectedObject().isEmpty() ? kRootGroup : m_groups->selectedObject();
    // The groups alone, as a copy of the tree pruned of every element
    // without "group" would hold them, without copying the recorders first.
    QDomDocument groups;
    // Null when the text held no XML; the selector then gets an empty element.
    const QDomElement top = m_document.firstChild().toElement();
    if (!top.isNull())
        groups.appendChild(groupsOf(groups, top));
    m_groups->setContent(groups.firstChildElement(), true);
    // Silent, because currentGroupChanged is called directly below; a signal would fill the tree
    // twice.
    m_groups->setSelectedObjectNoSignals(chosen);
    currentGroupChanged(chosen);
}

void QDvrTreeView::currentGroupChanged(const QString &group)
{
    if (!m_recorders)
        return;
    // Kept by name, since the items are about to be replaced.
    const QString selected = m_tree->selectedObject();
    const QDomElement top = m_document.firstChildElement();
    // A group that no longer exists, for instance one just removed, falls back to the whole tree.
    QDomElement element = findDomElementByObject(top, group, true, false);
    if (element.isNull())
        element = top;
    // The items behind these pointers go away with the old content. The fill below enters the new
    // ones.
    m_rows.clear();
    // Every "State" cell starts empty again.
    m_shownIds.clear();
    // Painting stays off until the widths are set, so the half-built tree is not drawn.
    m_tree->setUpdatesEnabled(false);
    // Each recorder's row is filled before it joins the tree, which then
    // makes its layout once for all of them when expanded.
    m_tree->setContent(element, true, [this](QXmlTreeWidgetItem *item) {
        // Only recorders get settings. The prefix test is needed for an empty group, which has no
        // children and would otherwise be taken for a recorder.
        if (item->childCount() > 0 || item->object().startsWith(QLatin1String("group.")))
            return;
        m_rows.insert(item->object(), item);
        fillRecorderRow(item, item->object());
    });
    // Has to follow the fill: against the freshly cleared m_rows every text would look unused, and
    // all reports would be read again.
    forgetHiddenReports();
    m_tree->expandAll();
    // Follows expandAll because a column is measured by the rows laid out, and rows under a
    // collapsed group are not among them.
    adjustColumnWidths();
    m_tree->setUpdatesEnabled(true);
    m_tree->selectObject(selected);
    // Asks the tree again, since the item selected before may not be in the group now shown.
    showEditButtonsForItem(m_tree->selectedObject());
}

void QDvrTreeView::forgetHiddenReports()
{
    // Recorders no longer shown keep no report texts.
    for (auto it = m_reportTexts.begin();
         m_reportTexts.size() > m_rows.size() && it != m_reportTexts.end();) {
        // The loop ends as soon as there are no more texts than rows: with 10 rows and 12 texts it
        // erases two hidden ones and stops. Passive recorders add no texts, so a hidden recorder's
        // entry can stay as long as the total fits.
        if (m_rows.contains(it.key()))
            ++it;
        else
            it = m_reportTexts.erase(it);
    }
}

void QDvrTreeView::fillRecorderRow(QXmlTreeWidgetItem *item, const QString &id)
{
    const QDvrInfo dvr = m_recorders->dvrInfo(id);
    item->setText(DescriptionColumn, dvr.description);
    item->setText(AddressColumn, dvr.address);
    item->setText(PortColumn, QString::number(dvr.port));
    item->setText(BackupPortColumn, QString::number(dvr.backupPort));
    // The state comes from the polling alone. Whoever calls this must also clear m_shownIds, or
    // applyStates would take an unchanged state as already shown and leave the cell empty.
    item->setText(StateColumn, QString());
    item->setText(TypeColumn, dvr.type == 1 ? tr("Passive") : tr("Active"));
    // An interval of 5 reads "5 min"; 0 or less leaves the cell empty.
    item->setText(ReportIntervalColumn,
        dvr.reportInterval >= 1 ? tr("%1 min").arg(dvr.reportInterval) : QString());
    const QDvrAlarm alarm = m_recorders->dvrAlarm(dvr.lastAlarmId);
    item->setText(LastAlarmColumn, alarm.alarmId >= 1 ? alarm.message : QString());
    if (dvr.type == 0) {
        QPair<QString, QStringList> &known = m_reportTexts[id];
        // The test for empty texts covers a new entry: its report is an empty string, which would
        // equal an empty lastReportData and leave the texts unread.
        if (known.second.isEmpty() || known.first != dvr.lastReportData)
            known = {dvr.lastReportData, QDvrListView::reportTexts(dvr.lastReportData)};
        const QStringList &report = known.second;
        // Text 0 goes to column 9, the application uptime, and text 4 to column 13, the record
        // space used. The list therefore has to be in column order and hold no more than five
        // texts.
        for (int i = 0; i < report.size(); ++i)
            item->setText(AppUptimeColumn + i, report.at(i));
    } else {
        // The row may be an existing one whose recorder has changed its type, so old report texts
        // are cleared.
        for (int c = AppUptimeColumn; c < ColumnCount; ++c)
            item->setText(c, QString());
    }
    if (alarm.alarmId >= 1) {
        const QBrush red(Qt::red, Qt::SolidPattern);
        for (int c = 0; c < ColumnCount; ++c)
            item->setForeground(c, red);
    } else if (item->foreground(NameColumn) == QBrush(Qt::red, Qt::SolidPattern)) {
        // Reached only for a row that was red, after its alarm has gone; other rows keep the
        // tree's default colour.
        const QBrush normal = palette().brush(QPalette::Current, foregroundRole());
        for (int c = 0; c < ColumnCount; ++c)
            item->setForeground(c, normal);
    }
}

void QDvrTreeView::adjustColumnWidths()
{
    // Cleared first, so a call still waiting in the event loop finds nothing left to do.
    m_widthsPending = false;
    m_cellSizes->begin();
    for (int c = 0; c < ColumnCount; ++c) {
        if (c == StateColumn) {
            // A fixed width, because the polling changes these texts without sizing the columns
            // again.
            m_tree->setColumnWidth(c, 190);
            continue;
        }
        m_tree->resizeColumnToContents(c);
        // Leaves 15 pixels of room beside the widest text: a column measured at 80 becomes 95.
        m_tree->setColumnWidth(c, m_tree->columnWidth(c) + 15);
    }
    m_cellSizes->end();
}

void QDvrTreeView::scheduleColumnWidths()
{
    if (m_widthsPending)
        return;
    m_widthsPending = true;
    // With the page as context object, Qt drops the queued call if the page is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct adjustColumnWidths in the meantime, such as that of a reload, has already
            // done the work.
            if (m_widthsPending)
                adjustColumnWidths();
        },
        Qt::QueuedConnection);
}

void QDvrTreeView::onDvrChanged(const QString &id)
{
    // Null for a recorder outside the group shown; its new settings are read when its row is next
    // built.
    QXmlTreeWidgetItem *item = m_rows.value(id);
    if (!item || !m_recorders)
        return;
    fillRecorderRow(item, id);
    // Its "State" cell is empty again: the next answer is shown in full.
    m_shownIds.clear();
    scheduleColumnWidths();
}

void QDvrTreeView::showEditButtonsForItem(const QString &object)
{
    if (object.isEmpty()) {
        // Nothing is selected, so nothing can be edited. The button for choosing columns does not
        // depend on the selection and stays.
        for (QPushButton *button :
            {m_addGroup, m_editGroup, m_removeGroup, m_addDvr, m_editDvr, m_removeDvr})
            button->hide();
        return;
    }
    const bool group = isGroup(object);
    const bool root = object == kRootGroup;
    QXmlTreeWidgetItem *item = m_tree->findItemByObject(object);
    m_addGroup->setVisible(group);
    m_addDvr->setVisible(group);
    m_editGroup->setVisible(group && !root);
    // Only an empty group other than the root can be removed. If the tree has no such item, its
    // children cannot be counted and the button stays hidden.
    m_removeGroup->setVisible(group && !root && item && item->childCount() == 0);
    m_editDvr->setVisible(!group);
    m_removeDvr->setVisible(!group);
}

void QDvrTreeView::contextMenuForItem(const QString &object)
{
    QXmlTreeWidgetItem *item = m_tree->findItemByObject(object);
    if (!item || !m_controller)
        return;
    // Copied now, because the item may be replaced by a reload while the menu or a dialog is open.
    // The functions below hold names, not item pointers, for the same reason.
    const QString name = item->text(NameColumn);
    QMenu menu(this);
    QHash<QAction *, std::function<void()>> flows;
    if (isGroup(object)) {
        flows.insert(menu.addAction(iconOf(m_services, QStringLiteral("add")), tr("Add group ...")),
            [this, object] { addGroupTo(object); });
        if (object != kRootGroup) {
            flows.insert(
                menu.addAction(iconOf(m_services, QStringLiteral("edit")), tr("Edit group ...")),
                [this, object, name] { renameGroupItem(object, name); });
            // The same condition as for the remove button in showEditButtonsForItem; keep the two
            // alike.
            if (item->childCount() == 0)
                flows.insert(menu.addAction(
                                 iconOf(m_services, QStringLiteral("delete")), tr("Remove group")),
                    [this, object, name] { removeGroupItem(object, name); });
        }
        menu.addSeparator();
        flows.insert(menu.addAction(iconOf(m_services, QStringLiteral("add")), tr("Add DVR ...")),
            [this, object] { addDvrTo(object); });
    } else {
        flows.insert(menu.addAction(iconOf(m_services, QStringLiteral("edit")), tr("Edit DVR ...")),
            [this, object] { editRecorder(object); });
        flows.insert(menu.addAction(iconOf(m_services, QStringLiteral("delete")), tr("Remove DVR")),
            [this, object, name] { removeRecorder(object, name); });
        // Read when the menu opens, so the entry appears only while the recorder has an alarm to
        // confirm.
        if (m_recorders->dvrInfo(object).lastAlarmId != 0) {
            menu.addSeparator();
            flows.insert(menu.addAction(tr("Confirm alarm")),
                [this, object] { m_controller->confirmAlarm(object); });
        }
    }
    QAction *chosen = QPopupRunner::execMenu(&menu, QCursor::pos());
    // Null when the menu was closed without a choice.
    if (chosen && flows.contains(chosen))
        flows.value(chosen)();
}

void QDvrTreeView::itemDroppedOnAnother(const QString &dropped, const QString &target)
{
    if (m_controller)
        m_controller->moveItem(dropped, target);
}

// This slot and the five after it run the flows of the context menu on the selected object. They
// do not check its kind; showEditButtonsForItem does so by hiding the buttons that do not fit.
void QDvrTreeView::addGroup()
{
    const QString object = m_tree->selectedObject();
    if (!object.isEmpty())
        addGroupTo(object);
}

void QDvrTreeView::editGroup()
{
    const QString object = m_tree->selectedObject();
    if (!object.isEmpty() && m_tree->currentItem())
        renameGroupItem(object, m_tree->currentItem()->text(NameColumn));
}

void QDvrTreeView::delGroup()
{
    const QString object = m_tree->selectedObject();
    if (!object.isEmpty() && m_tree->currentItem())
        removeGroupItem(object, m_tree->currentItem()->text(NameColumn));
}

void QDvrTreeView::addDvr()
{
    const QString object = m_tree->selectedObject();
    if (!object.isEmpty())
        addDvrTo(object);
}

void QDvrTreeView::editDvr()
{
    const QString object = m_tree->selectedObject();
    if (!object.isEmpty())
        editRecorder(object);
}

void QDvrTreeView::delDvr()
{
    const QString object = m_tree->selectedObject();
    if (!object.isEmpty() && m_tree->currentItem())
        removeRecorder(object, m_tree->currentItem()->text(NameColumn));
}

void QDvrTreeView::addDvrTo(const QString &group)
{
    if (!m_controller)
        return;
    QNewDvrDialog dialog(m_services, isLocal(), this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    QDvrInfo dvr = QNewDvrDialog::lastDvr;
    // Only a recorder that the server took is worth the hint about rights.
    if (m_controller->configureDvr(QNewDvrDialog::serverAccount, dvr)
        && m_controller->addDvr(group, dvr) && !isLocal())
        QPrompt::information(this, tr("Information"),
            tr("New DVR was added. To make it visible to the users you have to configure "
               "apropriate access rights in User accounts section."));
}

void QDvrTreeView::addGroupTo(const QString &parent)
{
    if (!m_controller)
        return;
    bool ok = false;
    const QString name = QPrompt::getText(
        this, tr("New group"), tr("Group name:"), QLineEdit::Normal, QString(), &ok);
    // Cancelling and confirming an empty name both leave the list unchanged.
    if (ok && !name.isEmpty())
        m_controller->addGroup(parent, name);
}

void QDvrTreeView::editRecorder(const QString &id)
{
    if (!m_controller)
        return;
    const QDvrInfo dvr = m_recorders->dvrInfo(id);
    // An empty id means that the controller has no such recorder, for instance because it was
    // removed since the row was drawn.
    if (dvr.dvrId.isEmpty())
        return;
    QEditDvrDialog dialog(dvr, isLocal(), this);
    if (QPopupRunner::execDialog(&dialog) == QDialog::Accepted)
        m_controller->updateDvr(dialog.dvrSetData());
}

void QDvrTreeView::renameGroupItem(const QString &id, const QString &name)
{
    if (!m_controller)
        return;
    bool ok = false;
    const QString renamed
        = QPrompt::getText(this, tr("Edit group"), tr("Group name:"), QLineEdit::Normal, name, &ok);
    if (ok && !renamed.isEmpty())
        m_controller->renameGroup(id, renamed);
}

void QDvrTreeView::removeRecorder(const QString &id, const QString &name)
{
    if (m_controller)
        m_controller->removeDvrAsking(id, name);
}

void QDvrTreeView::removeGroupItem(const QString &id, const QString &name)
{
    if (!m_controller)
        return;
    // Shown as plain text, so markup in a group's name appears as it was typed.
    if (QPrompt::message(QMessageBox::Question, this, tr("Remove group"),
            tr("Do you really want to remove group: %1?").arg(name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, Qt::PlainText)
        == QMessageBox::Yes)
        m_controller->removeGroup(id);
}

void QDvrTreeView::chooseColumns()
{
    QBitArray stored
        = m_settings ? m_settings->value(kVisibleColumns, QBitArray()).toBitArray() : QBitArray();
    // These are Description to State, the columns a local page offers. They are cleared so that
    // the merge below can set only what is chosen now; a leftover bit would bring a hidden column
    // back.
    for (int i = 0; i < 5 && i < stored.size(); ++i)
        stored.clearBit(i);
    const int n = isLocal() ? kLocalColumns : int(ColumnCount);
    QBitArray visible(n - 1);
    QStringList titles;
    // Starts at 1 because the Name column is not offered for hiding; column c has bit c - 1.
    for (int c = 1; c < n; ++c) {
        visible.setBit(c - 1, !m_tree->isColumnHidden(c));
        titles.append(m_tree->headerItem()->text(c));
    }
    QDvrListColumnDialog dialog(visible, titles, this);
    if (QPopupRunner::execDialog(&dialog) == QDialog::Accepted) {
        visible = dialog.visibleColumns();
        for (int j = 0; j < visible.size(); ++j)
            m_tree->setColumnHidden(j + 1, !visible.testBit(j));
        // Columns just made visible need a width measured for them.
        adjustColumnWidths();
    }
    if (isLocal()) {
        // The server columns keep the bits stored for them.
        QBitArray merged = stored;
        // With nothing stored yet the array grows from 0 to 5 bits. If all 13 bits were stored and
        // only Address and Port are chosen, bits 1 and 2 join the untouched bits 5 to 12.
        if (merged.size() < visible.size())
            merged.resize(visible.size());
        for (int j = 0; j < visible.size(); ++j)
            if (visible.testBit(j))
                merged.setBit(j);
        visible = merged;
    }
    if (m_settings)
        m_settings->setValue(kVisibleColumns, visible);
}

void QDvrTreeView::timerEvent(QTimerEvent *event)
{
    // Other timers of the widget belong to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    pollStates();
}

void QDvrTreeView::pollStates()
{
    // Must come before requestStates, which cancels and releases the query whose answer is read
    // here. A query without an answer by the next tick is thus replaced.
    applyStates();
    requestStates();
}

void QDvrTreeView::applyStates()
{
    // No answer yet, or a failed query: the cells keep what they show.
    if (!m_stateQuery || !m_stateQuery->isSucceeded())
        return;
    const QPelkGetServerStates2Response *response
        = qCmdResponse<QPelkGetServerStates2>(m_stateQuery.get());
    if (!response)
        return;
    // Ids and states belong together by position. With 5 ids and 4 states, only the first 4 pairs
    // are used.
    const int count = qMin(response->ids.size(), response->serverStates.size());
    const QStringList ids = response->ids.mid(0, count);
    const QStringList states = response->serverStates.mid(0, count);
    // Equal id lists have equal lengths, so m_shownStates can be read at the same index. Clearing
    // m_shownIds alone is therefore enough to force the full pass below for an answer that names
    // any server.
    if (ids == m_shownIds) {
        // The same servers in the same order: only the states that changed.
        for (int i = 0; i < count; ++i)
            if (states.at(i) != m_shownStates.at(i))
                showState(ids.at(i), states.at(i));
    } else {
        QHash<QString, QString> byId;
        for (int i = 0; i < count; ++i)
            byId.insert(ids.at(i), states.at(i));
        // Goes over the rows rather than the answer, so a recorder that the answer does not name
        // loses its old state.
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            showState(it.key(), byId.value(it.key()));
    }
    m_shownIds = ids;
    m_shownStates = states;
}

void QDvrTreeView::showState(const QString &id, const QString &state)
{
    if (!id.startsWith(QLatin1String("pelk.")))
        return;
    QXmlTreeWidgetItem *item = m_rows.value(id);
    // An unchanged text needs no new icon or tool tip, which spares the tree needless updates at
    // every tick.
    if (!item || item->text(StateColumn) == state)
        return;
    item->setText(StateColumn, state);
    // Yellow stands for any text that contains "Connecting"; all others, an empty one included,
    // are red.
    const QString icon = state == QLatin1String("Connected") ? QStringLiteral("circle_green")
        : state.contains(QLatin1String("Connecting"))        ? QStringLiteral("circle_yellow")
                                                             : QStringLiteral("circle_red");
    item->setIcon(StateColumn, iconOf(m_services, icon));
    if (state != QLatin1String("Connected"))
        return;
    IfApp *app = &m_services.app();
    IfDeviceManager *devices = app->deviceManager();
    if (!devices)
        return;
    // The name is looked up only on a change to "Connected"; on other states the earlier tool tip
    // stays.
    const QString tip = plainToolTip(devices->deviceName(id));
    for (int c = 0; c < ColumnCount; ++c)
        item->setToolTip(c, tip);
}

void QDvrTreeView::requestStates()
{
    if (m_stateQuery)
        m_stateQuery->cancel();
    m_stateQuery = nullptr;
    // Rows shown: recorders listed (the list is not copied for each tick).
    if (!m_recorders || !m_connections || (m_rows.isEmpty() && m_recorders->dvrIds().isEmpty()))
        return;
    IfApp *app = &m_services.app();
    IfIoManager *registry = app->ioManager();
    QIfHolder<IfMsgBase> created;
    // The registry makes the command from its message id and puts it into the holder; without it
    // there is no query this time, and the next tick tries again.
    if (!registry || !registry->createById(IfPelkGetServerStates2::kId, created.slot()))
        return;
    // The member keeps the command alive until the next tick, when applyStates reads the answer
    // from this same object.
    m_stateQuery = created.query<IfCmd>();
    if (m_stateQuery)
        m_connections->request(m_stateQuery.get());
}
