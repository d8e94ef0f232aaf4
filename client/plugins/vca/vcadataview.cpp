/*
 * Lets an operator search a recorder's stored video-analytics events and jump from a result to its
 * camera and time. Choosing a device fills the camera list first and then fetches the types,
 * rules, zones and classes, which are narrowed to the checked cameras. The checked entries and the
 * time range form a query, and its answer fills the table and marks the archive map. Loading waits
 * until the widget is visible, and m_loaded records whether it is still due. Saved searches reuse
 * the query record with its times set to 0.
 */
#include "client/plugins/vca/vcadataview.h"

#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/objectpath.h"
#include "framework/iotype.h"
#include "messages/vca_messages/vcamessages.h"
#include "messages/vca_messages/vcaservice.h"

#include <QBitArray>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

// The same channel type is used for the mask, the names and the paths, so the channel numbers
// agree among them.
const QString kVideo = QStringLiteral("video");

// For lists whose keys are strings. Keys that no longer have an entry are passed over, because the
// test runs over the existing items.
void checkKeys(QListWidget *list, const QStringList &keys)
{
    checkItemsWhere(list, [&keys](const QVariant &key) { return keys.contains(key.toString()); });
}

// An end that is not there sorts after every end that is.
qint64 endKey(const QTreeWidgetItem &item)
{
    // fillRow() leaves the cell unset for an ongoing event, so an invalid value means no end. With
    // the largest possible key such rows come last in ascending order and first in descending
    // order.
    const QVariant end = item.data(QVcaDataView::EndColumn, Qt::DisplayRole);
    return end.isValid() ? end.toDateTime().toMSecsSinceEpoch()
                         : std::numeric_limits<qint64>::max();
}

} // namespace

// An item outside a tree has no sort column, so column 0 is assumed. Columns other than the end
// time use Qt's comparison of the stored values, which orders start times as dates because
// fillRow() stores them as QDateTime.
bool QVcaEventItem::operator<(const QTreeWidgetItem &other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == QVcaDataView::EndColumn)
        return endKey(*this) < endKey(other);
    return QTreeWidgetItem::operator<(other);
}

QVcaDataView::QVcaDataView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QEventBrowser(services, context, PlayerNumber::Valid, parent)
{
    // The widgets must exist before their pointers are handed to the base class and connected
    // below.
    buildForm();
    // The view takes ownership of both settings objects and does not use them, so a caller must
    // not touch them after construction. Null is fine for delete.
    delete localSettings;
    delete globalSettings;
    // QT_TR_NOOP just marks these texts for translation; they are passed on untranslated.
    setBrowserParts({m_hideButton, m_headerWidget, m_beginDateTimeEdit, m_endDateTimeEdit,
        m_timeButton, m_requestBox, QT_TR_NOOP("Add predefined search"), QT_TR_NOOP("VCA"),
        QT_TR_NOOP("Are you sure you want to delete this element ?"), ApplySearch::OnIndexChange});
    keepSearchesIn(QStringLiteral("vcaSearches"));
    m_infoLabel->hide();
    followArchiveMapRange();
    connect(m_treeWidget, &QTreeWidget::itemDoubleClicked, this, &QVcaDataView::doubleClicked);
    connect(m_treeWidget, &QTreeWidget::itemPressed, this, &QVcaDataView::startDrag);
    connect(m_treeWidget, &QTreeWidget::customContextMenuRequested, this,
        &QVcaDataView::showTableContextMenu);
    // The default range is the whole current day, from today's midnight to the next one.
    const QDate today = QDate::currentDate();
    m_beginDateTimeEdit->setDateTime(QDateTime(today, QTime(0, 0)));
    m_endDateTimeEdit->setDateTime(QDateTime(today.addDays(1), QTime(0, 0)));
    for (int column : {RectColumn, DirectionColumn, SpeedColumn, SourceTypeColumn})
        m_treeWidget->hideColumn(column);
    // The advanced lists and the filter panel start shown (the form makes
    // them so), with the panel's button showing "hide".
    m_headerWidget->hide();
    showOrHideHeader();

    // Everything after the first dot names the device, and a ".." path is cut to its last part:
    // "View.rec1" and "View.object..rec1" both give "rec1". A name without a dot gives an empty
    // device, and the view then follows the current one.
    QString device = name.section(QLatin1Char('.'), 1);
    if (!device.isEmpty()) {
        device = device.section(QStringLiteral(".."), -1);
    } else if (auto *current = dynamic_cast<QCurrentItem *>(&services.current())) {
        // The signal belongs to the concrete class and not to the interface, hence the cast. A
        // view opened for a fixed device is never connected, so it stays with that device.
        connect(current, &QCurrentItem::deviceChanged, this, &QVcaDataView::currentDeviceChanged);
        device = current->device();
    }
    // The widget is not visible during construction, so this just looks up the device and its
    // object; the lists are loaded by the first showEvent().
    setDevice(device);
}

QVcaDataView::~QVcaDataView() = default;

// Creates the widgets and their connections without reading the device. The object names identify
// widgets from outside, for example to style sheets or findChild().
void QVcaDataView::buildForm()
{
    setObjectName(QStringLiteral("QVcaDataView"));
    setWindowTitle(tr("Form"));
    resize(1225, 652);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto named = [](auto *widget, const char *objectName) {
        widget->setObjectName(QLatin1String(objectName));
        return widget;
    };
    auto button = [this](const QString &text, const char *objectName, const char *icon) {
        return browserButton<QPushButton>(this, objectName, icon, text);
    };
    m_hideButton = button(QString(), "hideButton", "panel_resize_up");
    m_hideButton->setCheckable(true);
    m_requestBox = named(new QSavedSearchBox(this), "requestBox");
    QFont boxFont = m_requestBox->font();
    boxFont.setPointSize(10);
    m_requestBox->setFont(boxFont);
    m_requestBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_configButton = button(QString(), "configButton", "edit");
    auto *times = new QFormLayout;
    times->setObjectName(QStringLiteral("formLayout"));
    times->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    times->setRowWrapPolicy(QFormLayout::WrapLongRows);
    auto *beginLabel = named(new QLabel(tr("Begin:"), this), "beginTimeLabel");
    m_beginDateTimeEdit = named(new QDateTimeEdit(this), "beginDateTimeEdit");
    auto *endLabel = named(new QLabel(tr("End:"), this), "endTimeLabel");
    endLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_endDateTimeEdit = named(new QDateTimeEdit(this), "endDateTimeEdit");
    auto *labelColumn = new QHBoxLayout;
    labelColumn->addWidget(beginLabel);
    labelColumn->addWidget(m_beginDateTimeEdit);
    auto *fieldColumn = new QHBoxLayout;
    fieldColumn->addWidget(endLabel);
    fieldColumn->addWidget(m_endDateTimeEdit);
    // The form has a single row: the begin label and its field share the label cell, the end pair
    // takes the field cell. Each pair therefore stays together when the row wraps.
    times->setLayout(0, QFormLayout::LabelRole, labelColumn);
    times->setLayout(0, QFormLayout::FieldRole, fieldColumn);
    for (QDateTimeEdit *edit : {m_beginDateTimeEdit, m_endDateTimeEdit})
        edit->setCalendarPopup(true);
    m_timeButton = button(QString(), "timeButton", "calendar");
    m_queryButton = button(tr("Search"), "queryButton", "search");
    auto *top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout"));
    top->addWidget(m_hideButton);
    top->addWidget(m_requestBox);
    top->addWidget(m_configButton);
    top->addStretch();
    top->addLayout(times);
    top->addWidget(m_timeButton);
    top->addStretch();
    top->addWidget(m_queryButton);
    layout->addLayout(top);

    m_headerWidget = named(new QWidget(this), "headerWidget");
    auto *lists = new QHBoxLayout(m_headerWidget);
    lists->setContentsMargins(0, 0, 0, 0);
    // Each call appends its list to the panel, so the order of the calls below is the order on
    // screen from left to right.
    auto checkList = [&](const char *objectName, bool plain) {
        auto *list = named(new QListWidget(m_headerWidget), objectName);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        if (!plain) {
            list->setAlternatingRowColors(true);
            list->setUniformItemSizes(true);
        }
        lists->addWidget(list);
        return list;
    };
    m_sourcesWidget = checkList("sourcesWidget", true);
    m_rulesWidget = checkList("rulesWidget", false);
    m_zonesWidget = checkList("zonesWidget", false);
    m_classesWidget = checkList("classesWidget", false);
    m_typesWidget = checkList("typesWidget", false);
    lists->addStretch();
    layout->addWidget(m_headerWidget);

    m_treeWidget = makeResultTree(this);
    m_treeWidget->setItemsExpandable(false);
    m_treeWidget->setRootIsDecorated(false);
    m_treeWidget->header()->setSortIndicatorShown(true);
    m_treeWidget->header()->setDefaultSectionSize(150);
    // The labels are matched to columns by position, so their order has to follow the column
    // constants used in fillRow(). Hidden columns keep their place and need a label too.
    m_treeWidget->setHeaderLabels(
        {tr("Start time"), tr("Duration"), tr("Source type"), tr("Camera"), tr("Rule"), tr("Zone"),
            tr("Class"), tr("Type"), tr("Rect"), tr("Direction"), tr("Speed"), tr("End time")});
    layout->addWidget(m_treeWidget, 1);
    m_infoLabel = named(new QLabel(tr("Can't get VCA data for this server."), this), "infoLabel");
    m_infoLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_infoLabel);

    // Search comes after the filter lists here, although it sits in the row above them, so the
    // keyboard passes the filters before reaching it.
    setTabOrderOf({m_hideButton, m_requestBox, m_configButton, m_beginDateTimeEdit,
        m_endDateTimeEdit, m_timeButton, m_sourcesWidget, m_rulesWidget, m_zonesWidget,
        m_classesWidget, m_typesWidget, m_queryButton, m_treeWidget});

    connect(m_queryButton, &QPushButton::clicked, this, &QVcaDataView::sendQuery);
    connect(m_configButton, &QPushButton::clicked, this, &QVcaDataView::configMenu);
    // Pairs each list with its own handler, because the signal carries a position and not the list
    // it came from.
    const struct
    {
        QListWidget *list;
        void (QVcaDataView::*menu)(const QPoint &);
    } menus[] = {{m_typesWidget, &QVcaDataView::typesContextMenu},
        {m_rulesWidget, &QVcaDataView::rulesContextMenu},
        {m_zonesWidget, &QVcaDataView::zonesContextMenu},
        {m_classesWidget, &QVcaDataView::classesContextMenu},
        {m_sourcesWidget, &QVcaDataView::sourcesContextMenu}};
    for (const auto &entry : menus)
        connect(entry.list, &QListWidget::customContextMenuRequested, this, entry.menu);
    // A changed camera check rebuilds the rule, zone and class lists. Code that fills the camera
    // list has to block this signal.
    connect(m_sourcesWidget, &QListWidget::itemChanged, this, &QVcaDataView::sourcesChanged);
}

// ---------------------------------------------------------------- device

void QVcaDataView::currentDeviceChanged()
{
    // The device is read from the current item, so the slot does not depend on what the signal
    // carries.
    CurrentItemInterface *current = &m_services.current();
    setDevice(current->device());
}

// Setting the same name again does nothing, so the lists and their checks survive it. For a new
// name the old description and proxy are dropped first, so nothing can be sent to the previous
// recorder even if the lookups below bring no result.
void QVcaDataView::setDevice(const QString &name)
{
    if (name == m_deviceName)
        return;
    m_deviceName = name;
    m_device = nullptr;
    m_proxy = nullptr;
    m_loaded = false;
    if (name.isEmpty())
        return;
    // Either manager may be absent. The matching pointer then stays null, and the methods that use
    // it test for that.
    IfApp *app = &m_services.app();
    if (app->deviceManager())
        app->deviceManager()->device(name, m_device.slot());
    if (app->objectManager())
        m_proxy = app->objectManager()->object<IfObjectProxy>(
            objectPathString(QString::fromLatin1(QVcaService::kRecorderObject), name));
    // m_loaded is false at this point, so a hidden view catches up in its next showEvent().
    if (!isVisible())
        return;
    // The lists are rebuilt; what the operator chose to see stays as it is.
    fillCameras();
    // Comes after fillCameras() because the rules, zones and classes are filtered by the checked
    // cameras. The selected saved search is applied last, once there are entries to check.
    loadInfo();
    requestActivated(m_requestBox->currentIndex());
    m_loaded = true;
}

// Runs each time the widget is shown, but loads just once per device: setDevice() clears m_loaded
// when the name changes.
void QVcaDataView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    fillCameras();
    loadInfo();
    // The detailed columns start hidden; a later device change keeps them.
    if (!m_shownOnce)
        detailedView();
    // detailedView() is a toggle. Calling it again after a device change would flip the columns
    // the operator had chosen.
    m_shownOnce = true;
    loadSettings();
    // Set even if the recorder did not answer, so hiding and showing the view does not repeat a
    // failed request; a change of device does.
    m_loaded = true;
}

void QVcaDataView::fillCameras()
{
    // Labels and list are emptied before the device check, so a missing description leaves no
    // cameras of the previous device behind.
    m_cameraLabels.clear();
    {
        const QSignalBlocker quiet(m_sourcesWidget);
        m_sourcesWidget->clear();
    }
    if (!m_device)
        return;
    const QBitArray mask = m_device->mask(kVideo, 3, -1);
    // Without the blocker, filling the list could rebuild the rule, zone and class lists again for
    // each camera.
    const QSignalBlocker quiet(m_sourcesWidget);
    // Channel numbers may have gaps. With bits 0 and 3 set, the entries are "C1: ..." and "C4:
    // ..." with the keys 0 and 3, so labels count from 1 while keys and event sources count from
    // 0.
    for (int i = 0; i < mask.size(); ++i) {
        if (!mask.testBit(i))
            continue;
        const QString label = tr("C%1: %2").arg(i + 1).arg(m_device->channelName(kVideo, i));
        addCheckItem(m_sourcesWidget, label, i, Qt::Checked);
        m_cameraLabels.insert(i, label);
    }
}

void QVcaDataView::loadInfo()
{
    if (!m_proxy)
        return;
    IfApp *app = &m_services.app();
    // The holder keeps the command alive until the end of the method, because the response and the
    // failure reason are read from it after the dialog returns.
    QIfHolder<QVcaGetInfo> command = qIoCreate<QVcaGetInfo>(app->ioManager());
    if (!command)
        return;
    m_proxy->request(command.get());
    const bool answered
        = QCmdDialog::runCommand(command.get(), this, &m_services.appLog(), QString());
    if (answered)
        setInfo(command->responseRecord());
    // The table and the message label take turns in the same place. On failure the label gets a
    // reason worked out from the finished command.
    showAnswered(answered, m_treeWidget, m_infoLabel);
    if (!answered)
        m_infoLabel->setText(recorderObjectFailureText(command.get(), m_deviceName, this,
            tr("VCA not supported on this server."), tr("Error loading VCA data !"),
            tr("No server selected.")));
}

// Types are listed for every camera, while the other three groups are kept as members, so that a
// change of the checked cameras can filter them again without asking the recorder.
void QVcaDataView::setInfo(const QVcaGetInfoRes &info)
{
    m_typeNames.clear();
    m_typesWidget->clear();
    for (const QVcaNamedItem &type : info.types) {
        // The map keeps the name as received. A type without one is listed as "Unknown type", but
        // its table cell stays empty.
        m_typeNames.insert(type.id, type.name);
        addCheckItem(m_typesWidget, type.name.isEmpty() ? tr("Unknown type") : type.name, type.id,
            Qt::Unchecked);
    }
    m_rules = info.rules;
    m_zones = info.zones;
    m_classes = info.classes;
    setupVcaDataWidgets();
}

// Byte i tells whether the item applies to camera i, and a nonzero value counts as yes: the bytes
// 0, 0, 0, 2 give the set {3}. Cameras beyond the end of the array are not covered.
QSet<int> QVcaDataView::itemCameras(const QByteArray &sources)
{
    QSet<int> cameras;
    for (int i = 0; i < sources.size(); ++i)
        if (sources.at(i) != 0)
            cameras.insert(i);
    return cameras;
}

// Rebuilds the rule, zone and class lists from the stored items. Entries come back unchecked, so
// whoever restores checks must do it after this has run.
void QVcaDataView::setupVcaDataWidgets()
{
    QSet<int> checked;
    for (int key : checkedKeys<int>(m_sourcesWidget))
        checked.insert(key);
    const struct
    {
        QListWidget *list;
        // Refers to the member list instead of copying it; the table lives no longer than this
        // call.
        const QList<QVcaConfigItem> &items;
        QString unknown;
    } groups[] = {{m_rulesWidget, m_rules, tr("Unknown rule")},
        {m_zonesWidget, m_zones, tr("Unknown zone")},
        {m_classesWidget, m_classes, tr("Unknown class")}};
    // An item is listed if it applies to at least one checked camera, so with no camera checked
    // the lists are empty. The key is the recorder's own name even where it is empty and "Unknown
    // rule" is shown, so a query never carries the substitute label.
    for (const auto &group : groups) {
        group.list->clear();
        for (const QVcaConfigItem &item : group.items)
            if (itemCameras(item.sources).intersects(checked))
                addCheckItem(group.list, item.name.isEmpty() ? group.unknown : item.name, item.name,
                    Qt::Unchecked);
        group.list->sortItems(Qt::AscendingOrder);
    }
}

void QVcaDataView::sourcesChanged()
{
    setupVcaDataWidgets();
}

// ---------------------------------------------------------------- search

QVcaQueryReq QVcaDataView::buildRequest() const
{
    QVcaQueryReq request;
    request.time1 = m_beginDateTimeEdit->dateTime().toMSecsSinceEpoch();
    request.time2 = m_endDateTimeEdit->dateTime().toMSecsSinceEpoch();
    // The keys are channel numbers counted from 0, the same numbering as the source of an event.
    for (int key : checkedKeys<int>(m_sourcesWidget))
        request.sources.append(key);
    // Types are sent by id, while rules, zones and classes are sent by name, matching the keys
    // given when the lists were filled.
    request.types = checkedKeys<QString>(m_typesWidget);
    request.rules = checkedKeys<QString>(m_rulesWidget);
    request.zones = checkedKeys<QString>(m_zonesWidget);
    request.classes = checkedKeys<QString>(m_classesWidget);
    // The same constant appears in the overflow message of sendQuery(), so the number shown is the
    // one requested.
    request.limit = kLimit;
    return request;
}

void QVcaDataView::sendQuery()
{
    // The proxy is null when no device is set or its object could not be obtained.
    if (!m_proxy) {
        QPrompt::critical(this, tr("Error!"), tr("Current DVR is not set!"));
        return;
    }
    IfApp *app = &m_services.app();
    QIfHolder<QVcaQuery> command = qIoCreate<QVcaQuery>(app->ioManager());
    if (!command)
        return;
    command->requestRecord() = buildRequest();
    m_proxy->request(command.get());
    // The map moves to the requested range before the answer is known, so it shows that range even
    // if the query fails.
    if (ArchivePlayerInterface *player = archivePlayer())
        player->setMapRange(command->requestRecord().time1, command->requestRecord().time2);
    // On failure the method ends here, and the table and the marks keep the previous result.
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Unable to get VCA events!")))
        return;
    const QVcaQueryRes &result = command->responseRecord();
    // The table is filled before the messages, so the operator already sees the rows when a box
    // opens. An overflow does not discard the events that did arrive.
    showEvents(result.events);
    if (result.overflow)
        QPrompt::information(
            this, tr("VCA"), tr("Only %1 recently finished events can be displayed.").arg(kLimit));
    if (result.events.isEmpty())
        QPrompt::information(this, tr("VCA"), tr("No VCA event found matching these criteria!"));
    // Runs for an empty result as well, so the marks of the previous search are not kept beside an
    // empty table.
    markEvents(result.events);
}

// An end of 0 means the event is still running. It has to be caught here, since subtracting the
// start from 0 would give a large negative duration.
QString QVcaDataView::durationText(qint64 time1, qint64 time2)
{
    if (time2 == 0)
        return tr("ongoing ...");
    return eventDurationText(time1, time2);
}

QString QVcaDataView::cameraLabel(int source) const
{
    // An event can come from a camera the device's mask does not list. It then gets just its
    // number: source 4 becomes "C5".
    const auto label = m_cameraLabels.constFind(source);
    return label != m_cameraLabels.constEnd() ? *label : tr("C%1").arg(source + 1);
}

void QVcaDataView::fillRow(QTreeWidgetItem *item, const QVcaEvent &event) const
{
    // Stored as a date and not as text, so the column sorts by time and doubleClicked() can read
    // the exact moment back.
    item->setData(StartColumn, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(event.time1));
    item->setText(DurationColumn, durationText(event.time1, event.time2));
    item->setText(CameraColumn, cameraLabel(event.source));
    // The label is for reading; showing and dragging the camera use this number.
    item->setData(CameraColumn, Qt::UserRole, event.source);
    item->setText(RuleColumn, event.ruleName);
    item->setText(ZoneColumn, event.zoneName);
    item->setText(ClassColumn, event.className);
    // An id missing from the loaded names gives an empty cell. The id itself is kept under the
    // user role.
    item->setText(TypeColumn, m_typeNames.value(event.type));
    item->setData(TypeColumn, Qt::UserRole, event.type);
    // Stored as the value and not converted to text, so that speeds would sort by size.
    item->setData(SpeedColumn, Qt::DisplayRole, event.speed);
    // An ongoing event has no end yet: the cell stays empty.
    if (event.time2 != 0)
        item->setData(EndColumn, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(event.time2));
}

void QVcaDataView::showEvents(const QList<QVcaEvent> &events)
{
    // With sorting on, adding rows would make the tree reorder itself while it is being filled.
    // Switching it on again below sorts the finished table by the column the header indicates.
    m_treeWidget->setSortingEnabled(false);
    m_treeWidget->clear();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(events.size());
    for (const QVcaEvent &event : events) {
        // The subclass is needed for its comparison, which places ongoing events by their missing
        // end. The tree owns the rows once they are added.
        auto *item = new QVcaEventItem;
        fillRow(item, event);
        rows.append(item);
    }
    m_treeWidget->addTopLevelItems(rows);
    m_treeWidget->setSortingEnabled(true);
    widenColumns();
}

// The width is fitted to the contents first and 25 pixels are added to that, so repeated calls do
// not make the columns grow.
void QVcaDataView::widenColumns()
{
    for (int c = 0; c < ColumnCount; ++c) {
        m_treeWidget->resizeColumnToContents(c);
        m_treeWidget->setColumnWidth(c, m_treeWidget->columnWidth(c) + 25);
    }
}

void QVcaDataView::markEvents(const QList<QVcaEvent> &events)
{
    // Read once, so the channel paths of all marks refer to the same archive player.
    const int archive = archivePlayerNumber();
    // The callback uses m_device, so without a device no player is passed and there is nothing to
    // put marks on.
    replaceMarks(m_device ? archivePlayer() : nullptr, events,
        [this, archive](QArchMapBarEvent &mark, const QVcaEvent &event) {
            mark.begin = event.time1;
            mark.end = event.time2;
            mark.color = Qt::darkMagenta;
            mark.text = event.type;
            mark.channel = m_device->channelPath(kVideo, event.source, archive);
        });
}

// ---------------------------------------------------------------- form

void QVcaDataView::applyTimePreset(QTimePreset preset, const QDateTime &now)
{
    // Both ends come from one range based on the given time, so they cannot disagree about the
    // moment the preset was chosen.
    const QTimeRange range = timePresetRange(preset, now);
    m_beginDateTimeEdit->setDateTime(range.begin);
    m_endDateTimeEdit->setDateTime(range.end);
}

void QVcaDataView::advancedSearch()
{
    // The types list decides for all three, so they are shown or hidden together; cameras and
    // rules are left as they are. isHidden() tells the list's own setting even while the
    // surrounding panel is collapsed.
    const bool show = m_typesWidget->isHidden();
    for (QListWidget *list : {m_typesWidget, m_zonesWidget, m_classesWidget})
        list->setVisible(show);
    setupVcaDataWidgets();
}

void QVcaDataView::detailedView()
{
    // The end column stands for the group, so the three columns must be switched together or the
    // next toggle goes by the wrong state.
    const bool show = m_treeWidget->isColumnHidden(EndColumn);
    for (int column : {EndColumn, TypeColumn, ZoneColumn})
        m_treeWidget->setColumnHidden(column, !show);
    // Done after the columns are switched, because a hidden column reports a width of 0 and could
    // not be fitted properly before.
    widenColumns();
}

// An empty list opens no menu, as there would be nothing to check. The four handlers below follow
// the same rule for their lists.
void QVcaDataView::typesContextMenu(const QPoint &pos)
{
    if (m_typesWidget->count() > 0)
        execCheckListMenu(m_typesWidget, pos);
}

void QVcaDataView::rulesContextMenu(const QPoint &pos)
{
    if (m_rulesWidget->count() > 0)
        execCheckListMenu(m_rulesWidget, pos);
}

void QVcaDataView::zonesContextMenu(const QPoint &pos)
{
    if (m_zonesWidget->count() > 0)
        execCheckListMenu(m_zonesWidget, pos);
}

void QVcaDataView::classesContextMenu(const QPoint &pos)
{
    if (m_classesWidget->count() > 0)
        execCheckListMenu(m_classesWidget, pos);
}

void QVcaDataView::sourcesContextMenu(const QPoint &pos)
{
    if (m_sourcesWidget->count() > 0)
        execCheckListMenu(m_sourcesWidget, pos);
}

void QVcaDataView::configMenu()
{
    // Built anew for each use, so the check marks show the present state of the widgets and no
    // separate flags have to be kept in step.
    QMenu menu(this);
    addSearchEntries(menu, QT_TR_NOOP("Update list ..."));
    menu.addSeparator();
    QAction *advanced = menu.addAction(tr("Advanced search"), this, &QVcaDataView::advancedSearch);
    advanced->setCheckable(true);
    // setChecked() does not emit triggered, so setting the mark does not run the toggle itself.
    advanced->setChecked(!m_typesWidget->isHidden());
    QAction *detailed = menu.addAction(tr("Detailed view"), this, &QVcaDataView::detailedView);
    detailed->setCheckable(true);
    detailed->setChecked(!m_treeWidget->isColumnHidden(EndColumn));
    menu.addSeparator();
    menu.addAction(tr("Export to CSV file ..."), this, &QVcaDataView::exportCSV);
    QPopupRunner::execMenu(&menu, QCursor::pos());
}

// ---------------------------------------------------------------- searches

QList<QVcaQueryReq> QVcaDataView::savedRequests() const
{
    // The box keeps saved searches as bytes, and each one is decoded into a request here.
    return m_requestBox->requestsAs<QVcaQueryReq>(
        [](const QByteArray &bytes) { return QVcaQueryReq(bytes); });
}

// A saved search holds the filters without a period, so it can be applied to whatever time range
// is set later.
QByteArray QVcaDataView::savedRequest() const
{
    QVcaQueryReq request = buildRequest();
    request.time1 = request.time2 = 0;
    return request.toByteArray();
}

void QVcaDataView::applyRequest(const QByteArray &bytes)
{
    const QVcaQueryReq request(bytes);
    // Cameras come first because changing one rebuilds the other lists and clears their checks. A
    // search for camera 3 and zone "Lot" needs the camera checked before "Lot" is listed at all.
    // The times are left as the operator set them.
    checkItemsWhere(m_sourcesWidget,
        [&request](const QVariant &key) { return request.sources.contains(key.toInt()); });
    checkKeys(m_typesWidget, request.types);
    checkKeys(m_zonesWidget, request.zones);
    checkKeys(m_rulesWidget, request.rules);
    checkKeys(m_classesWidget, request.classes);
}

void QVcaDataView::exportCSV()
{
    exportTreeToCsvFile(m_treeWidget, this, tr("Export table"));
}

// ---------------------------------------------------------------- results

void QVcaDataView::doubleClicked(QTreeWidgetItem *item, int)
{
    ArchivePlayerInterface *player = archivePlayer();
    // Seeks to the start of the event whichever column was clicked; without an archive player the
    // click has no effect.
    if (item && player)
        player->seek(item->data(StartColumn, Qt::DisplayRole).toDateTime().toMSecsSinceEpoch());
}

void QVcaDataView::showCamera(int source)
{
    // The channel path comes from the device description, so without one nothing is shown.
    if (m_device)
        showChannelInWindow(m_services, m_context, m_device->channelPath(kVideo, source, -1));
}

void QVcaDataView::showTableContextMenu(const QPoint &pos)
{
    QMenu menu(this);
    QAction *show = menu.addAction(tr("Show camera for this event"));
    menu.addSeparator();
    // The position of the request is relative to the viewport. Mapping it from the tree itself
    // would shift the menu by the height of the header.
    QAction *chosen = QPopupRunner::execMenu(&menu, m_treeWidget->viewport()->mapToGlobal(pos));
    QTreeWidgetItem *item = m_treeWidget->currentItem();
    // Closing the menu without a choice returns null, which differs from the action and ends here
    // too.
    if (chosen != show || !item)
        return;
    // The camera is put into the window first, and the archive player is then moved to the start
    // of the event.
    showCamera(item->data(CameraColumn, Qt::UserRole).toInt());
    doubleClicked(item, StartColumn);
}

// Has a side effect besides building the drag data: it makes the row's camera the current video
// channel. It needs a logged-in user, a device and a valid camera number, and returns null
// otherwise.
QMimeData *QVcaDataView::dragMimeData(QTreeWidgetItem *item, int column)
{
    AdminManagerInterface *admin = &m_services.admin();
    if (!admin->isLoggedIn() || !item)
        return nullptr;
    const QVariant source = item->data(CameraColumn, Qt::UserRole);
    if (!m_device || !source.isValid() || source.toInt() < 0)
        return nullptr;
    const QString path = m_device->channelPath(
        kVideo, source.toInt(), m_context.validArchiveNumber(m_services.shell()));
    {
        CurrentItemInterface *current = &m_services.current();
        // Comes before the column check, so pressing any cell of a row selects its camera, while
        // just the camera cell can be dragged.
        current->setVideoChannel(path);
    }
    if (column != CameraColumn)
        return nullptr;
    auto *data = new QMimeData;
    data->setText(path);
    return data;
}

void QVcaDataView::startDrag(QTreeWidgetItem *item, int column)
{
    // The data is null for presses outside the camera column, so a press there selects the camera
    // without offering anything to drag.
    execChannelDrag(this, m_services, dragMimeData(item, column));
}
