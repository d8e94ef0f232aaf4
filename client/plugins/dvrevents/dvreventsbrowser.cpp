/*
 * Searches the stored recorder events: the form becomes a request, an object proxy sends it, and
 * the answer fills the result table. fillRequest() reads the widgets, searchEvents() runs the
 * command, and showResult() builds the rows through fillRow() before markEvents() passes the same
 * events to the archive player. A saved search holds the same request record in binary form, and
 * applyRequest() sets the user, source and tick lists from it. The controller pointer is null when
 * the view is made without an object path, and the code that needs recorder data checks for that.
 */
#include "client/plugins/dvrevents/dvreventsbrowser.h"

#include "client/plugins/dvrevents/dvreventstree.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/objectpage.h"
#include "client/widgets/recordercontroller.h"
#include "client/widgets/xmltreewidget.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifobjectproxy.h"
#include "core/objectpath.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/iorecord.h"
#include "media/eventtexts.h"
#include "media/schemahelpers.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// Objects with this prefix are groups in the recorder tree. setCheckedDvrIds() gives them no tick
// box, so checkedDvrIds() passes them over.
const QString kGroupPrefix = QStringLiteral("group.");

// Drops the milliseconds: 12:30:45.678 becomes 12:30:45.000. fillRequest() needs the end on a full
// second before it adds 999 ms.
QDateTime wholeSecond(const QDateTime &time)
{
    QDateTime truncated = time;
    truncated.setTime(QTime(time.time().hour(), time.time().minute(), time.time().second()));
    return truncated;
}

} // namespace

// Takes over both settings objects and deletes them without reading them, so a caller must not use
// them after this call. The order matters: the form first, then the controller and proxy, then the
// lists and ticks, and the signal connections at the end.
QDvrEventsBrowser::QDvrEventsBrowser(const QString &objectPath, const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QEventBrowser(services, context, PlayerNumber::AsSet, parent)
{
    buildForm();
    delete localSettings;
    delete globalSettings;
    // These pointers are null until buildForm() has run, so the base class can only be given them
    // after it.
    setBrowserParts({m_hideButton, m_headerWidget, m_beginTimeEdit, m_endTimeEdit, m_timeButton,
        m_predefinedComboBox, QT_TR_NOOP("Add predefined search"),
        QT_TR_NOOP("Delete predefined search"),
        QT_TR_NOOP("Are you sure you want to delete this element?")});
    keepSearchesIn(QStringLiteral("dvrEventSearches"));
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    if (!objectPath.isEmpty()) {
        m_objectPath = objectPath;
        m_controller = findDvrController(&services.app());
    } else {
        // Takes everything after the first dot: "browser.site.events" gives "site.events", and a
        // name without a dot gives an empty path.
        m_objectPath = name.section(QLatin1Char('.'), 1);
    }
    m_proxy = qObjectProxy(services.app(), m_objectPath);

    // The event code is each item's key, which checkedKeys() reads back for the request. All types
    // start ticked, so a first search leaves none out.
    for (int code : dvrEventTypes())
        addCheckItem(m_eventTypesWidget, dvrEventTypeText(code), code, Qt::Checked);
    m_treeWidget->hideColumn(IdColumn);
    // The preset range is the whole of today. The end shows 23:59:59, and fillRequest() adds 999
    // ms, so the last millisecond of the day is still covered.
    const QDate today = QDate::currentDate();
    m_beginTimeEdit->setDateTime(QDateTime(today, QTime(0, 0)));
    m_endTimeEdit->setDateTime(QDateTime(today, QTime(23, 59, 59)));
    // fillRow() still writes these hidden columns. The type stays visible for an event without a
    // message, because its type text then stands in the message column.
    m_treeWidget->hideColumn(TypeColumn);
    m_treeWidget->hideColumn(SeverityColumn);
    m_treeWidget->hideColumn(DurationColumn);

    m_dvrTreeWidget->setIconManager(&services.icons());
    m_dvrTreeWidget->setDragEnabled(false);
    // The tree must be filled before the ticks are set, since setCheckedDvrIds() works on the
    // items that exist. Without a controller the tree stays empty, the request carries no recorder
    // ids, and the recorder column is hidden.
    if (m_controller) {
        buildTree();
        setCheckedDvrIds(m_controller->dvrIds());
        m_callbacks->connect(m_controller->dvrListNotify(), this, &QDvrEventsBrowser::rebuildTree);
    } else {
        m_treeWidget->hideColumn(DvrColumn);
    }

    auto *menu = new QMenu(m_predefinedButton);
    IconManagerInterface *icons = &services.icons();
    auto icon
        = [icons](const char *iconName) { return icons->icon(QString::fromLatin1(iconName)); };
    menu->addAction(
        icon("add"), tr("Add predefinied search..."), this, &QDvrEventsBrowser::addRequest);
    menu->addAction(
        icon("delete"), tr("Delete predefinied search..."), this, &QDvrEventsBrowser::delRequest);
    menu->addSeparator();
    menu->addAction(icon("save"), tr("Export to CSV ..."), this, &QDvrEventsBrowser::exportToCSV);
    m_predefinedButton->setMenu(menu);

    connect(m_searchButton, &QPushButton::clicked, this, &QDvrEventsBrowser::searchEvents);
    connect(m_severityWidget, &QWidget::customContextMenuRequested, this,
        &QDvrEventsBrowser::showSeverityContextMenu);
    connect(m_eventTypesWidget, &QWidget::customContextMenuRequested, this,
        &QDvrEventsBrowser::showTypesContextMenu);
    connect(m_dvrTreeWidget, &QWidget::customContextMenuRequested, this,
        &QDvrEventsBrowser::showDvrsContextMenu);
    connect(m_treeWidget, &QTreeWidget::itemDoubleClicked, this, &QDvrEventsBrowser::doubleClicked);
    followArchiveMapRange();
}

// Members are destroyed in reverse order of declaration, which already puts m_callbacks first. The
// explicit reset keeps that order even if the members are rearranged. The child widgets live
// longer, as QWidget's destructor deletes them.
QDvrEventsBrowser::~QDvrEventsBrowser()
{
    // No answer arrives once the callbacks are gone; the proxy goes after
    // them.
    m_callbacks.reset();
}

// Creates the widgets and sets the member pointers to them. It fills only the severity list; the
// event types and the recorder tree are filled by the constructor, which also makes the signal
// connections.
void QDvrEventsBrowser::buildForm()
{
    setObjectName(QStringLiteral("QDvrEventsBrowser"));
    resize(961, 647);
    setWindowTitle(tr("Browse DVR events"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("widget_2"));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    m_hideButton = browserButton<QPushButton>(top, "hideButton", "panel_resize_up");
    m_hideButton->setCheckable(true);
    auto *predefined = new QHBoxLayout;
    predefined->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_predefinedComboBox = new QSavedSearchBox(top);
    m_predefinedComboBox->setObjectName(QStringLiteral("predefinedComboBox"));
    m_predefinedComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_predefinedButton = browserButton<QToolButton>(top, "predefinedButton", "edit");
    m_predefinedButton->setPopupMode(QToolButton::InstantPopup);
    predefined->addWidget(m_predefinedComboBox);
    predefined->addWidget(m_predefinedButton);
    auto *beginLabel = new QLabel(tr("Begin time:"), top);
    beginLabel->setObjectName(QStringLiteral("beginTimeLabel"));
    m_beginTimeEdit = new QDateTimeEdit(top);
    m_beginTimeEdit->setObjectName(QStringLiteral("beginTimeEdit"));
    auto *endLabel = new QLabel(tr("End time:"), top);
    endLabel->setObjectName(QStringLiteral("endTimeLabel"));
    m_endTimeEdit = new QDateTimeEdit(top);
    m_endTimeEdit->setObjectName(QStringLiteral("endTimeEdit"));
    m_timeButton = browserButton<QPushButton>(top, "timeButton", "calendar");
    m_searchButton = browserButton<QPushButton>(top, "searchButton", "search", tr("Search"));
    m_searchButton->setMinimumWidth(150);
    topLayout->addWidget(m_hideButton);
    topLayout->addLayout(predefined);
    topLayout->addStretch();
    topLayout->addWidget(beginLabel);
    topLayout->addWidget(m_beginTimeEdit);
    topLayout->addWidget(endLabel);
    topLayout->addWidget(m_endTimeEdit);
    topLayout->addWidget(m_timeButton);
    topLayout->addStretch();
    topLayout->addWidget(m_searchButton);

    m_headerWidget = new QWidget(this);
    m_headerWidget->setObjectName(QStringLiteral("headerWidget"));
    auto *header = new QHBoxLayout(m_headerWidget);
    header->setObjectName(QStringLiteral("horizontalLayout"));
    header->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto *userLabel = new QLabel(tr("User:"), m_headerWidget);
    userLabel->setObjectName(QStringLiteral("userLabel"));
    m_userLineEdit = new QLineEdit(m_headerWidget);
    m_userLineEdit->setObjectName(QStringLiteral("userLineEdit"));
    auto *sourceLabel = new QLabel(tr("Source number:"), m_headerWidget);
    sourceLabel->setObjectName(QStringLiteral("sourceNumberLabel"));
    m_sourceNumberSpinBox = new QSpinBox(m_headerWidget);
    m_sourceNumberSpinBox->setObjectName(QStringLiteral("sourceNumberSpinBox"));
    // The lowest value, 0, is displayed as "All". The numbers 1 to 99 are one higher than the
    // source index in the request: fillRequest() subtracts one and applyRequest() adds it back.
    m_sourceNumberSpinBox->setRange(0, 99);
    m_sourceNumberSpinBox->setSpecialValueText(tr("All"));
    form->addRow(userLabel, m_userLineEdit);
    form->addRow(sourceLabel, m_sourceNumberSpinBox);
    m_severityWidget = new QListWidget(m_headerWidget);
    m_severityWidget->setObjectName(QStringLiteral("severityWidget"));
    // Each severity's item keeps its severity (0 to 3) as its key.
    const QString severities[] = {tr("Report"), tr("Normal"), tr("Warning"), tr("Critical")};
    for (int severity = 0; severity < 4; ++severity)
        addCheckItem(m_severityWidget, severities[severity], severity, Qt::Checked);
    m_eventTypesWidget = new QListWidget(m_headerWidget);
    m_eventTypesWidget->setObjectName(QStringLiteral("eventTypesWidget"));
    m_dvrTreeWidget = new QXmlTreeWidget(m_headerWidget);
    m_dvrTreeWidget->setObjectName(QStringLiteral("dvrTreeWidget"));
    m_dvrTreeWidget->setHeaderHidden(true);
    // Ticks carry the choice in these three views, so selection is switched off. The custom policy
    // is what makes Qt emit customContextMenuRequested, to which the constructor connects the
    // three menu slots.
    for (QAbstractItemView *view : std::initializer_list<QAbstractItemView *> {
             m_severityWidget, m_eventTypesWidget, m_dvrTreeWidget}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setSelectionMode(QAbstractItemView::NoSelection);
    }
    m_severityWidget->setAlternatingRowColors(true);
    m_eventTypesWidget->setAlternatingRowColors(true);
    header->addLayout(form);
    header->addWidget(m_severityWidget);
    header->addWidget(m_eventTypesWidget);
    header->addWidget(m_dvrTreeWidget);
    header->addStretch(1);

    m_treeWidget = new QTreeWidget(this);
    m_treeWidget->setObjectName(QStringLiteral("treeWidget"));
    m_treeWidget->setFrameShape(QFrame::NoFrame);
    m_treeWidget->setAlternatingRowColors(true);
    m_treeWidget->setRootIsDecorated(false);
    m_treeWidget->setUniformRowHeights(true);
    // The labels must stay in the order of the Column enum, because fillRow() addresses the cells
    // by those values.
    m_treeWidget->setHeaderLabels({tr("Begin time"), tr("End time"), tr("ID"), tr("Duration"),
        tr("DVR"), tr("Source"), tr("User"), tr("Type"), tr("Severity"), tr("Message")});
    // Sets the sort column and direction ahead of time. When showResult() switches sorting on, the
    // rows are sorted by it, with the latest begin time at the top.
    m_treeWidget->sortByColumn(BeginColumn, Qt::DescendingOrder);

    // The top row keeps its own height, and spare height is shared between the filters and the
    // results at 1 to 4.
    layout->addWidget(top, 0);
    layout->addWidget(m_headerWidget, 1);
    layout->addWidget(m_treeWidget, 4);

    setTabOrderOf({m_hideButton, m_predefinedComboBox, m_predefinedButton, m_beginTimeEdit,
        m_endTimeEdit, m_timeButton, m_searchButton, m_userLineEdit, m_sourceNumberSpinBox,
        m_severityWidget, m_eventTypesWidget, m_dvrTreeWidget, m_treeWidget});
}

// Parses the controller's recorder tree and puts an entry for the server itself in front of it.
// Since that entry's object lacks the group prefix, it gets a tick box like a recorder.
void QDvrEventsBrowser::buildTree()
{
    m_treeDocument = QDomDocument();
    m_treeDocument.setContent(m_controller->dvrTree());
    QDomElement root = m_treeDocument.documentElement();
    // An empty or unreadable tree text leaves no document element. A bare root is made then, so
    // that the server entry has a parent and the tree can still be shown.
    if (root.isNull()) {
        root = m_treeDocument.createElement(QStringLiteral("item"));
        m_treeDocument.appendChild(root);
    }
    QDomElement server = m_treeDocument.createElement(QStringLiteral("item"));
    server.setAttribute(QStringLiteral("text"), tr("Tolmarc"));
    server.setAttribute(QStringLiteral("object"), QStringLiteral("tolmarc"));
    server.setAttribute(QStringLiteral("icon"), QStringLiteral("server"));
    // The server entry goes before the first child element so that it leads the list; a root
    // without child elements simply gets it appended.
    const QDomElement first = root.firstChildElement();
    if (first.isNull())
        root.appendChild(server);
    else
        root.insertBefore(server, first);
    m_dvrTreeWidget->setContent(root, true);
    m_dvrTreeWidget->expandAll();
}

// Runs when the controller reports a changed recorder list. The ticks exist only in the tree
// items, so they are read before the new content is set and written back by object afterwards. A
// recorder that is new in the list comes up unticked, because its object is not among the
// remembered ones.
void QDvrEventsBrowser::rebuildTree()
{
    if (!m_controller)
        return;
    const QStringList checked = checkedDvrIds();
    m_treeDocument = QDomDocument();
    m_treeDocument.setContent(m_controller->dvrTree());
    m_dvrTreeWidget->setContent(m_treeDocument.documentElement(), true);
    m_dvrTreeWidget->expandAll();
    setCheckedDvrIds(checked);
}

// Walks the whole tree, nested items included, and collects the objects of ticked leaves. In a
// group with two recorders of which one is ticked, the result is that one recorder's object. The
// cast relies on the tree holding nothing but QXmlTreeWidgetItem.
QStringList QDvrEventsBrowser::checkedDvrIds() const
{
    QStringList ids;
    for (QTreeWidgetItemIterator it(m_dvrTreeWidget); *it; ++it) {
        auto *item = static_cast<QXmlTreeWidgetItem *>(*it);
        // A group without members is a leaf too; the test for a valid check state keeps such items
        // without a tick box out.
        if (item->childCount() == 0 && item->data(0, Qt::CheckStateRole).isValid()
            && item->checkState(0) == Qt::Checked)
            ids.append(item->object());
    }
    return ids;
}

// Replaces the whole choice rather than adding to it: an item whose object is not in the list is
// unticked, so an empty list clears all ticks. Ids that match no item are ignored. Groups are
// skipped and stay without a box.
void QDvrEventsBrowser::setCheckedDvrIds(const QStringList &ids)
{
    for (QTreeWidgetItemIterator it(m_dvrTreeWidget); *it; ++it) {
        auto *item = static_cast<QXmlTreeWidgetItem *>(*it);
        if (item->object().startsWith(kGroupPrefix))
            continue;
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, ids.contains(item->object()) ? Qt::Checked : Qt::Unchecked);
    }
}

// Reads the form at the moment of the call and changes nothing, so it serves both a search and the
// saving of one. A list with nothing ticked gives an empty list in the request.
QDvrEventBrowseReq QDvrEventsBrowser::fillRequest() const
{
    QDvrEventBrowseReq request;
    request.limit = kLimit;
    request.user = m_userLineEdit->text();
    // Shifts the shown number to a zero-based one: "All" is 0 in the box and becomes -1, while 5
    // becomes 4.
    request.source = m_sourceNumberSpinBox->value() - 1;
    // The edits show whole seconds; the end's whole second is included.
    request.time1 = wholeSecond(m_beginTimeEdit->dateTime()).toMSecsSinceEpoch();
    // With 10:00:00 in both edits the range runs from 10:00:00.000 to 10:00:00.999, so events
    // within that second are found.
    request.time2 = wholeSecond(m_endTimeEdit->dateTime()).toMSecsSinceEpoch() + 999;
    request.types = checkedKeys<int>(m_eventTypesWidget);
    request.severities = checkedKeys<int>(m_severityWidget);
    request.dvrIds = checkedDvrIds();
    return request;
}

QByteArray QDvrEventsBrowser::encodeRequest(const QDvrEventBrowseReq &request)
{
    return qIoToBinary(request);
}

// On a failed read it returns a new record instead of the one being filled, so that no half-read
// values reach the form. The caller gets no sign of the failure.
QDvrEventBrowseReq QDvrEventsBrowser::decodeRequest(const QByteArray &bytes)
{
    QDvrEventBrowseReq request;
    if (!qIoFromBinary(bytes, request))
        return QDvrEventBrowseReq();
    return request;
}

// Source -1 becomes 0 again and shows "All"; the spin box limits larger values to 99. Ticks are
// set by key, so a saved type or recorder that is no longer offered is dropped without a message.
void QDvrEventsBrowser::applyRequest(const QByteArray &bytes)
{
    const QDvrEventBrowseReq request = decodeRequest(bytes);
    m_userLineEdit->setText(request.user);
    m_sourceNumberSpinBox->setValue(request.source + 1);
    checkItemsWhere(m_eventTypesWidget,
        [&request](const QVariant &key) { return request.types.contains(key.toInt()); });
    checkItemsWhere(m_severityWidget,
        [&request](const QVariant &key) { return request.severities.contains(key.toInt()); });
    setCheckedDvrIds(request.dvrIds);
}

// Loading happens at each show and not in the constructor, so the list of saved searches is read
// again whenever the view reappears.
void QDvrEventsBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadSettings();
}

void QDvrEventsBrowser::loadSettings()
{
    m_predefinedComboBox->load();
}

QList<QDvrEventBrowseReq> QDvrEventsBrowser::savedRequests() const
{
    return m_predefinedComboBox->requestsAs<QDvrEventBrowseReq>(&decodeRequest);
}

// A saved search keeps its time range too.
QByteArray QDvrEventsBrowser::savedRequest() const
{
    return encodeRequest(fillRequest());
}

void QDvrEventsBrowser::showSeverityContextMenu(const QPoint &pos)
{
    execCheckListMenu(m_severityWidget, pos);
}

void QDvrEventsBrowser::showTypesContextMenu(const QPoint &pos)
{
    execCheckListMenu(m_eventTypesWidget, pos);
}

void QDvrEventsBrowser::showDvrsContextMenu(const QPoint &pos)
{
    if (!m_controller)
        return;
    // The ticks are set through setCheckedDvrIds() so that group items stay without a box. True
    // passes the ids the controller lists at that moment, and false passes an empty list, which
    // unticks everything.
    execCheckListMenu(m_dvrTreeWidget, pos,
        [this](bool all) { setCheckedDvrIds(all ? m_controller->dvrIds() : QStringList()); });
}

// Runs one search from the form to the table. The request record has to be filled before the proxy
// receives the command, and the response may be read only after the dialog reports success.
void QDvrEventsBrowser::searchEvents()
{
    IfApp *app = &m_services.app();
    QIfHolder<QDvrEventBrowse> command = qIoCreate<QDvrEventBrowse>(app->ioManager());
    // Without a command or a proxy nothing can be sent; the search ends here and the table keeps
    // its rows.
    if (!command || !m_proxy)
        return;
    command->requestRecord() = fillRequest();
    m_proxy->request(command.get());
    // When this returns false, showResult() is not reached, so the rows and marks of the previous
    // search stay.
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Cannot retrieve requested data!")))
        return;
    showResult(command->responseRecord());
}

// Replaces the previous result. The table is cleared before the answer is examined, so an empty
// answer leaves an empty table behind its message.
void QDvrEventsBrowser::showResult(const QDvrEventBrowseRes &result)
{
    m_treeWidget->clear();
    if (result.events.isEmpty()) {
        QPrompt::information(
            this, tr("Browse events"), tr("No DVR events found matching these criteria!"));
    } else {
        // With sorting on, the table would sort during the insertion. It is switched off while the
        // rows are added in one go, and switching it on again sorts them once by the column chosen
        // in the header.
        m_treeWidget->setSortingEnabled(false);
        QList<QTreeWidgetItem *> rows;
        rows.reserve(result.events.size());
        for (const QDvrEvent &event : result.events) {
            auto *item = new QDvrEventItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            fillRow(item, event);
            rows.append(item);
        }
        m_treeWidget->addTopLevelItems(rows);
        m_treeWidget->setSortingEnabled(true);
        for (int c = 0; c < ColumnCount; ++c) {
            m_treeWidget->resizeColumnToContents(c);
            m_treeWidget->setColumnWidth(c, m_treeWidget->columnWidth(c) + 15);
        }
        // The flag comes with the response; the row count is not compared with the limit here.
        // Exactly 500 events without the flag therefore give no message.
        if (result.overflow)
            QPrompt::information(this, tr("Event limit exceeded"),
                tr("Only %1 recently finished events can be displayed.").arg(kLimit));
    }
    // Also called for an empty result, so that the marks follow the table.
    markEvents(result.events);
}

// Writes all columns of one row. The times are stored twice: as a date for display and as raw
// milliseconds under Qt::UserRole, from which doubleClicked() takes the position to seek.
void QDvrEventsBrowser::fillRow(QTreeWidgetItem *item, const QDvrEvent &event) const
{
    QString tip;
    item->setText(IdColumn, QString::number(event.id));
    if (event.localTime1 > 0) {
        item->setData(BeginColumn, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(event.time1));
        item->setData(BeginColumn, Qt::UserRole, event.time1);
    }
    // The test for equality comes first, so an event with both times 0 shows "-" and not
    // "ongoing". With a begin of 5000, an end of 5000 also gives "-", an end of 0 gives "ongoing
    // ...", and an end of 8000 gives a date and a duration tip.
    if (event.localTime2 == event.localTime1) {
        item->setText(EndColumn, QStringLiteral("-"));
    } else if (event.localTime2 <= 0) {
        item->setText(EndColumn, tr("ongoing ..."));
    } else {
        item->setData(EndColumn, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(event.time2));
        tip = tr("Event duration: %1").arg(eventDurationText(event.time1, event.time2));
    }
    item->setData(EndColumn, Qt::UserRole, event.time2);
    item->setText(DvrColumn, dvrNameText(m_controller, event.dvrId, "QDvrEventsBrowser"));
    QString duration;
    // The text stays empty for an event without a begin time and for one that begins and ends at
    // the same moment.
    if (event.time1 != 0 && event.time1 != event.time2)
        duration = event.time2 == 0 ? QObject::tr("ongoing ...")
                                    : eventDurationText(event.time1, event.time2);
    item->setText(DurationColumn, duration);
    const QString type = dvrEventTypeText(event.type);
    item->setText(SourceColumn, event.sourceName);
    item->setText(UserColumn, event.user);
    item->setText(TypeColumn, type);
    item->setText(SeverityColumn, eventSeverityText(event.severity));
    item->setText(MessageColumn, event.message.isEmpty() ? type : event.message);
    decorateEventRow(item, event.severity, tip, BeginColumn, EndColumn, ColumnCount);
}

// Turns each event into a bar on the archive player's time bar, from its begin to its end time.
void QDvrEventsBrowser::markEvents(const QList<QDvrEvent> &events)
{
    replaceMarks(archivePlayer(), events, [this](QArchMapBarEvent &mark, const QDvrEvent &event) {
        mark.begin = event.time1;
        mark.end = event.time2;
        mark.text = event.message;
        // Severity 2 is yellow, 3 is red and the rest are gray. The alpha of 96 out of 255 leaves
        // the bar see-through.
        QColor color = event.severity == 2 ? QColor(Qt::yellow)
            : event.severity == 3          ? QColor(Qt::red)
                                           : QColor(Qt::gray);
        color.setAlpha(96);
        mark.color = color;
        // Only events from a video source name a channel, built from the archive number, the
        // recorder and the source; for others the field is left as it was.
        if (event.sourceType == QLatin1String("video"))
            mark.channel = QChannelPath(
                QStringLiteral("video"), 1, m_context.archiveNumber(), event.dvrId, event.source)
                               .toString();
    });
}

// Works for a double click in any column, since the time is read from the begin column's raw
// milliseconds. Without an archive player the click has no effect.
void QDvrEventsBrowser::doubleClicked(QTreeWidgetItem *item, int)
{
    ArchivePlayerInterface *player = archivePlayer();
    if (player && item)
        player->seek(item->data(BeginColumn, Qt::UserRole).toLongLong());
}

void QDvrEventsBrowser::exportToCSV()
{
    exportTreeToCsvFile(m_treeWidget, this);
}
