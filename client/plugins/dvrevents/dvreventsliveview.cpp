/*
 * Shows recent recorder events as they arrive, filtered by a minimum severity and a recorder
 * group. The event list supplies both the stock of events and the signals for new and finished
 * ones; refreshEventsList() rebuilds the table from the stock, while the two signal slots change
 * single rows. Both ways go through passes(), which depends on the severity box and on the
 * recorder set that refreshEventsList() derives from the chosen group. m_rows finds a row by event
 * id and holds bare pointers to items the table owns, so it has to change together with the table.
 */
#include "client/plugins/dvrevents/dvreventsliveview.h"

#include "client/plugins/dvrevents/dvreventstree.h"
#include "client/plugins/dvrevents/recentdvreventslist.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/recordercontroller.h"
#include "client/widgets/xmlcombobox.h"
#include "core/corecallback.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "media/eventtexts.h"
#include "media/schemahelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDomDocument>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The category starts at warning level, so the debug lines for new and finished events stay silent
// until it is enabled.
Q_LOGGING_CATEGORY(lcLive, "tolmarc.dvrevents.live", QtWarningMsg)

const QString kRootGroup = QStringLiteral("group.root");

} // namespace

// Deletes both settings objects without reading them, so the caller must not use them afterwards.
// The event list may be null; the view then has no source of events and stays empty.
QDvrEventsLiveView::QDvrEventsLiveView(QRecentDvrEventsList *list, const QConsoleServices &services,
    const QString &, LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_list(list)
{
    buildForm();
    m_dvrGroupBox->setIconManager(&services.icons());
    delete localSettings;
    delete globalSettings;

    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    m_controller = findDvrController(&services.app());
    if (m_controller) {
        connect(
            m_dvrGroupBox, &QXmlComboBox::currentItemChanged, this, [this](const QString &group) {
                m_group = group;
                refreshEventsList();
            });
        m_callbacks->connect(m_controller->dvrListNotify(), this, &QDvrEventsLiveView::loadGroups);
        loadGroups();
        m_filter = m_controller->dvrIds();
        m_filterSet = QSet<QString>(m_filter.begin(), m_filter.end());
    } else {
        m_treeWidget->hideColumn(DvrColumn);
    }
    if (m_list) {
        connect(m_list, &QRecentDvrEventsList::newEvent, this, &QDvrEventsLiveView::onNewEvent);
        connect(m_list, &QRecentDvrEventsList::eventFinished, this,
            &QDvrEventsLiveView::onEventFinished);
    }
    m_treeWidget->hideColumn(IdColumn);
    // Indexed by column number. The loop begins at BeginColumn and stops before MessageColumn, so
    // the table needs an entry for each column number below MessageColumn.
    const int widths[] = {0, 110, 110, 100, 80, 80, 80, 140, 60};
    for (int c = BeginColumn; c < MessageColumn; ++c)
        m_treeWidget->setColumnWidth(c, widths[c]);
    // The time columns show date and time of day as the locale writes them:
    // sized to the widest such text, so that the time is never cut off.
    const QString widest = locale().toString(
        QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    // Adds the width of two capital M and the style's margin on both sides to the sample text, as
    // the bare text width would leave no room around it.
    const int timeWidth
        = m_treeWidget->fontMetrics().horizontalAdvance(widest + QLatin1String("MM"))
        + 2
            * m_treeWidget->style()->pixelMetric(
                QStyle::PM_FocusFrameHMargin, nullptr, m_treeWidget);
    // Only ever widens: a computed 95 keeps the preset 110, and a computed 140 replaces it.
    for (int c : {int(BeginColumn), int(EndColumn)})
        m_treeWidget->setColumnWidth(c, std::max(m_treeWidget->columnWidth(c), timeWidth));
}

// Drops the callbacks first, so that no notice of a changed recorder list runs loadGroups() on a
// view that is being taken apart.
QDvrEventsLiveView::~QDvrEventsLiveView()
{
    m_callbacks.reset();
}

void QDvrEventsLiveView::buildForm()
{
    setObjectName(QStringLiteral("QDvrEventsLiveView"));
    resize(821, 592);
    setWindowTitle(tr("Recent DVR events"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    auto *label = new QLabel(tr("Min. severity:"), this);
    label->setObjectName(QStringLiteral("label"));
    m_severityBox = new QComboBox(this);
    m_severityBox->setObjectName(QStringLiteral("severityBox"));
    // The index of an entry is the lowest severity it lets through, as passes() compares the two
    // directly: "Warning" is index 2 and admits 2 and 3. New entries must keep that match.
    m_severityBox->addItems({tr("All"), tr("Normal"), tr("Warning"), tr("Critical")});
    auto *label2 = new QLabel(tr("DVR group:"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    m_dvrGroupBox = new QXmlComboBox(this);
    m_dvrGroupBox->setObjectName(QStringLiteral("dvrGroupBox"));
    m_dvrGroupBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(label);
    row->addWidget(m_severityBox);
    row->addWidget(label2);
    row->addWidget(m_dvrGroupBox);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(row);

    m_treeWidget = new QDvrEventsTree(this);
    m_treeWidget->setObjectName(QStringLiteral("treeWidget"));
    m_treeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    m_treeWidget->setFrameShape(QFrame::NoFrame);
    m_treeWidget->setAlternatingRowColors(true);
    m_treeWidget->setRootIsDecorated(false);
    m_treeWidget->setUniformRowHeights(true);
    m_treeWidget->header()->setDefaultSectionSize(120);
    m_treeWidget->setHeaderLabels({tr("ID"), tr("Begin time"), tr("End time"), tr("Duration"),
        tr("DVR"), tr("Source"), tr("User"), tr("Type"), tr("Severity"), tr("Message")});
    layout->addWidget(m_treeWidget);
    setTabOrder(m_severityBox, m_dvrGroupBox);
    setTabOrder(m_dvrGroupBox, m_treeWidget);

    // Connected after the entries were added, because adding the first one changes the current
    // index and would call refreshEventsList() while the table does not exist yet.
    connect(m_severityBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QDvrEventsLiveView::refreshEventsList);
    connect(m_treeWidget, &QTreeWidget::customContextMenuRequested, this,
        &QDvrEventsLiveView::showContextMenu);
}

// Reads the recorder tree again, at the start and whenever the controller reports a change, and
// keeps the user's group across it. The choice is read before the box gets its new content; with
// nothing chosen the root group is used.
void QDvrEventsLiveView::loadGroups()
{
    if (!m_controller)
        return;
    QDomDocument document;
    document.setContent(m_controller->dvrTree());
    const QString chosen
        = m_dvrGroupBox->selectedObject().isEmpty() ? kRootGroup : m_dvrGroupBox->selectedObject();
    m_treeRoot = document.documentElement();
    // The box should offer groups only, but refreshEventsList() needs the recorders inside them.
    // QDomElement copies share their nodes, so the pruning works on a deep clone; otherwise it
    // would cut the recorders out of m_treeRoot as well.
    QDomElement groups = m_treeRoot.cloneNode(true).toElement();
    pruneDomElementsWithoutAttribute(groups, QStringLiteral("group"));
    m_treeWidget->hideColumn(SeverityColumn);
    m_treeWidget->hideColumn(TypeColumn);
    m_treeWidget->hideColumn(DurationColumn);
    m_dvrGroupBox->setContent(groups, true);
    // Selecting without signals keeps the box's handler from running, so the group is stored by
    // hand and the table is rebuilt once.
    m_dvrGroupBox->setSelectedObjectNoSignals(chosen);
    m_group = chosen;
    refreshEventsList();
}

// Derives the recorder set from the chosen group, then rebuilds the table from the event list. It
// runs on each change of severity, group or recorder tree.
void QDvrEventsLiveView::refreshEventsList()
{
    m_filter.clear();
    if (m_controller) {
        const QDomElement group = m_treeRoot.isNull()
            ? QDomElement()
            : findDomElementByObject(
                m_treeRoot, m_group.isEmpty() ? kRootGroup : m_group, true, false);
        // If the group is not in the tree, for example after it was removed, all recorders of the
        // controller are used instead of none.
        m_filter = group.isNull() ? m_controller->dvrIds() : collectSchemaObjectPaths(group);
    }
    m_filterSet = QSet<QString>(m_filter.begin(), m_filter.end());
    m_treeWidget->clear();
    // Clearing the table deleted the items, so the pointers in m_rows must go with them.
    m_rows.clear();
    if (m_list) {
        for (const QDvrEvent &event : m_list->events())
            if (passes(event))
                appendRow(event);
    }
    applyScrollRule();
}

bool QDvrEventsLiveView::passes(const QDvrEvent &event) const
{
    return event.severity >= m_severityBox->currentIndex() && m_filterSet.contains(event.dvrId);
}

// Adds the event at the bottom if it passes the filter, then trims the table from the top. One
// call removes at most one row: with a limit of 100, the 101st row pushes out the first.
void QDvrEventsLiveView::onNewEvent(qint64 id)
{
    const QDvrEvent *found = m_list ? m_list->find(id) : nullptr;
    const QDvrEvent event = found ? *found : QDvrEvent();
    qCDebug(lcLive) << "new event" << event.id << event.time1 << event.time2;
    if (passes(event)) {
        appendRow(event);
        applyScrollRule();
    }
    if (m_treeWidget->topLevelItemCount() > maxRows()) {
        QTreeWidgetItem *top = m_treeWidget->topLevelItem(0);
        // Must come before the delete, because forgetRow() reads the id from the item's text.
        forgetRow(top);
        delete top;
    }
}

// Rewrites the event's row and moves it to the bottom, so finished events stand in the order of
// their end.
void QDvrEventsLiveView::onEventFinished(qint64 id)
{
    const QDvrEvent *found = m_list ? m_list->find(id) : nullptr;
    const QDvrEvent event = found ? *found : QDvrEvent();
    qCDebug(lcLive) << "finished event" << event.id << event.time1 << event.time2;
    QTreeWidgetItem *item = m_rows.value(id);
    const int row = m_treeWidget->rowOf(item);
    if (row >= 0) {
        // Taking the item out hands it to this method, and adding it gives it back to the table.
        // It remains the same object, so its pointer in m_rows stays valid.
        m_treeWidget->takeTopLevelItem(row);
        fillRow(item, event);
        m_treeWidget->addTopLevelItem(item);
    } else if (passes(event)) {
        // An end whose row is not shown is judged like a new event.
        appendRow(event);
    }
}

QTreeWidgetItem *QDvrEventsLiveView::appendRow(const QDvrEvent &event)
{
    auto *item = new QDvrEventItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    fillRow(item, event);
    m_treeWidget->addTopLevelItem(item);
    // If an id is added twice, both rows are shown but the map keeps the first one.
    if (!m_rows.contains(event.id))
        m_rows.insert(event.id, item);
    return item;
}

void QDvrEventsLiveView::forgetRow(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const qint64 id = item->text(IdColumn).toLongLong();
    const auto it = m_rows.find(id);
    // The pointer is compared as well as the id, so removing a second row with the same id does
    // not drop the entry of the first.
    if (it != m_rows.end() && *it == item)
        m_rows.erase(it);
}

void QDvrEventsLiveView::fillRow(QTreeWidgetItem *item, const QDvrEvent &event) const
{
    QString tip;
    item->setText(IdColumn, QString::number(event.id));
    if (event.time1 > 0) {
        item->setData(BeginColumn, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(event.time1));
        item->setData(BeginColumn, Qt::UserRole, event.time1);
    }
    QString message = event.message.isEmpty() ? dvrEventTypeText(event.type) : event.message;
    // Equality is tested first: times 1000 and 1000 give "-", 1000 and 0 give "ongoing ...", and
    // 1000 and 4000 give an end date, a duration and "(finished)" after the message.
    if (event.time2 == event.time1) {
        item->setText(EndColumn, QStringLiteral("-"));
        item->setData(EndColumn, Qt::UserRole, event.time2);
    } else if (event.time2 <= 0) {
        const QString ongoing = tr("ongoing ...");
        item->setText(EndColumn, ongoing);
        item->setText(DurationColumn, ongoing);
        item->setData(EndColumn, Qt::UserRole, event.time2);
    } else {
        const QString duration = eventDurationText(event.time1, event.time2);
        item->setData(EndColumn, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(event.time2));
        item->setData(EndColumn, Qt::UserRole, event.time2);
        item->setText(DurationColumn, duration);
        tip = tr("Event duration: %1").arg(duration);
        message += QStringLiteral(" ") + tr("(finished)");
    }
    item->setText(DvrColumn, dvrNameText(m_controller, event.dvrId, "QDvrEventsLiveView"));
    item->setText(SourceColumn, event.sourceName);
    item->setText(UserColumn, event.user);
    item->setText(TypeColumn, dvrEventTypeText(event.type));
    item->setText(SeverityColumn, eventSeverityText(event.severity));
    item->setText(MessageColumn, message);
    decorateEventRow(item, event.severity, tip, BeginColumn, EndColumn, ColumnCount);
}

void QDvrEventsLiveView::applyScrollRule()
{
    QScrollBar *bar = m_treeWidget->verticalScrollBar();
    // Follows new rows only while the view stands at its end and no mouse button is down, so a
    // user who scrolled up or is dragging is not pulled away.
    if (QApplication::mouseButtons() != Qt::NoButton || bar->value() != bar->maximum())
        return;
    // Scrolling lays the whole table out: once per turn of the event loop,
    // not once per event of a burst.
    if (m_scrollPending)
        return;
    m_scrollPending = true;
    // With this view as the context object, Qt drops the queued call if the view is destroyed
    // before the event loop gets to it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scrollPending = false;
            m_treeWidget->scrollToBottom();
        },
        Qt::QueuedConnection);
}

// Reads the limit from the command line on each call. A missing or non-numeric option fails the
// conversion and gives the list's default size; "200" gives 200.
int QDvrEventsLiveView::maxRows() const
{
    CmdLineInterface *options = &m_services.cmdLine();
    bool ok = false;
    const int size = options->value(QStringLiteral("dvrEvents.recentListSize")).toInt(&ok);
    return ok ? size : QRecentDvrEventsList::kDefaultSize;
}

void QDvrEventsLiveView::showContextMenu(const QPoint &pos)
{
    QMenu menu(this);
    QAction *clear = menu.addAction(tr("Clear list"));
    // The position arrives in viewport coordinates, so the viewport does the mapping; the tree's
    // own origin lies above the header.
    if (QPopupRunner::execMenu(&menu, m_treeWidget->viewport()->mapToGlobal(pos)) == clear)
        clearEvents();
}

// Empties only this view. The event list keeps its events, so the next refreshEventsList(), for
// example after a change of severity, shows them again.
void QDvrEventsLiveView::clearEvents()
{
    m_treeWidget->clear();
    m_rows.clear();
}
