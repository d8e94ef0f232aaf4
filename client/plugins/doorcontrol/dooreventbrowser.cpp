/*
 * Searches the door events of a device and shows them as table rows and as marks on the archive
 * player's map. The filter widgets and a query request are turned into each other by
 * requestFromFilters and applyRequest, which serve both the live search and the saved searches,
 * stored as encoded bytes. The constructor must fill the door, type, state and user lists before
 * it loads the saved searches, since the first of these is applied at once. Rows carry door
 * number, user id and time as item data, from which the mouse handlers find the door, the person
 * or the moment to play.
 */
#include "client/plugins/doorcontrol/dooreventbrowser.h"

#include "client/plugins/doorcontrol/dooreventrows.h"
#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/contextdata.h"
#include "client/shell/kivinterface.h"
#include "client/shell/personcontrollerinterface.h"
#include "client/shell/personviewinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/objectpath.h"
#include "framework/cmd.h"
#include "framework/iobinary.h"
#include "media/eventtexts.h"
#include "media/ifchannels.h"
#include "messages/door_messages/doormessages.h"

#include <QBitArray>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace QDoorEventRows;

namespace {

// The channel type under which the device is asked for the mask, names and paths of its doors.
const QString kDoor = QStringLiteral("door");

// The groups in the order of the type list, the configuration group last.
const QList<int> kGroupOrder {0, 2, 3, 4, 5, 6, 7, 8, 9, 1};

QLabel *formLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Selects the entry of the value; a value the list lacks is added under its
// own text, so that a stored search is applied as it was saved.
void selectValue(QComboBox *box, const QVariant &value)
{
    int index = box->findData(value);
    // A stored user id 17 that is no longer in the list becomes an entry reading "17", and the
    // search still filters by it.
    if (index < 0) {
        box->addItem(value.toString(), value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

} // namespace

QDoorEventBrowser::QDoorEventBrowser(const QString &owner, const QConsoleServices &services,
    const QString &, LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QEventBrowser(services, context, PlayerNumber::Valid, parent)
{
    // Has to come first: the calls below are given the widgets and the layout it creates.
    buildForm();
    setBrowserParts({m_hideButton, m_header, m_beginEdit, m_endEdit, m_timeButton, m_requestBox,
        QT_TR_NOOP("Add predefined search"), QT_TR_NOOP("Access Control"),
        QT_TR_NOOP("Are you sure you want to delete this element?")});
    m_personsPlugin = personsPlugin(services);
    m_personWidget = addPersonPanel(services, context, this, layout(), &m_personView);
    delete localSettings;
    delete globalSettings;
    keepSearchesIn(QStringLiteral("doorSearches"));
    // The default range is the whole current day, from its midnight to the next one.
    const QDateTime begin(QDate::currentDate(), QTime(0, 0));
    m_beginEdit->setDateTime(begin);
    m_endEdit->setDateTime(begin.addDays(1));
    showOrHideHeader();

    // Must succeed before the filling below, as fillDoors uses m_device without a check. On
    // failure the page stays open with empty lists, and no saved search is loaded.
    if (!findDoorEvents(services, owner, m_device, m_events))
        return;
    // The names are matched at run time, so renaming the signal or the slot still compiles and
    // shows up only as a warning when the page opens.
    if (m_personsPlugin)
        connect(m_personsPlugin, SIGNAL(personListChanged()), this, SLOT(onPersonListChanged()));
    // The order matters from here: the states depend on the type box, and loadSettings selects
    // entries in the lists filled before it.
    fillDoors();
    fillTypes();
    initStatesComboBox();
    fillUsers();
    loadSettings();
    followArchiveMapRange();
}

QDoorEventBrowser::~QDoorEventBrowser() = default;

void QDoorEventBrowser::buildForm()
{
    setObjectName(QStringLiteral("QDoorEventBrowser"));
    resize(1147, 874);
    setWindowTitle(tr("Form"));
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));

    auto *tools = new QHBoxLayout;
    tools->setObjectName(QStringLiteral("horizontalLayout_3"));
    m_hideButton = browserButton<QToolButton>(this, "hideButton", "panel_resize_up");
    m_hideButton->setCheckable(true);
    tools->addWidget(m_hideButton);
    m_requestBox = new QSavedSearchBox(this);
    m_requestBox->setObjectName(QStringLiteral("requestBox"));
    QFont font = m_requestBox->font();
    font.setPointSize(10);
    m_requestBox->setFont(font);
    m_requestBox->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    m_requestBox->setToolTip(tr("Predefined searches"));
    tools->addWidget(m_requestBox);
    m_configButton = browserButton<QToolButton>(this, "configButton", "edit");
    m_configButton->setToolTip(tr("Configure ..."));
    tools->addWidget(m_configButton);
    tools->addStretch();
    auto *times = new QFormLayout;
    times->setObjectName(QStringLiteral("formLayout"));
    times->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    times->setRowWrapPolicy(QFormLayout::WrapLongRows);
    auto *range = new QHBoxLayout;
    QLabel *beginLabel = formLabel("beginDateLabel", tr("Begin:"), this);
    m_beginEdit = new QDateTimeEdit(this);
    m_beginEdit->setObjectName(QStringLiteral("beginDateTimeEdit"));
    m_beginEdit->setToolTip(tr("Begin time"));
    QLabel *endLabel = formLabel("endDateLabel", tr("End:"), this);
    endLabel->setToolTip(tr("End time"));
    m_endEdit = new QDateTimeEdit(this);
    m_endEdit->setObjectName(QStringLiteral("endDateTimeEdit"));
    m_endEdit->setToolTip(tr("End time"));
    for (QLabel *label : {beginLabel, endLabel}) {
        label->setMinimumWidth(40);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    for (QDateTimeEdit *edit : {m_beginEdit, m_endEdit})
        edit->setCalendarPopup(true);
    range->addWidget(beginLabel);
    range->addWidget(m_beginEdit);
    range->addWidget(endLabel);
    range->addWidget(m_endEdit);
    times->addRow(range);
    tools->addLayout(times);
    m_timeButton = browserButton<QToolButton>(this, "timeButton", "calendar");
    m_timeButton->setToolTip(tr("Time ranges"));
    tools->addWidget(m_timeButton);
    tools->addStretch();
    m_searchButton = browserButton<QPushButton>(this, "searchButton", "search", tr("Search"));
    tools->addWidget(m_searchButton);
    column->addLayout(tools, 0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("headerWidget"));
    m_header->setMaximumHeight(200);
    auto *filters = new QHBoxLayout(m_header);
    filters->setObjectName(QStringLiteral("horizontalLayout"));
    filters->setContentsMargins(3, 3, 3, 3);
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout_2"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_directionBox = new QComboBox(m_header);
    m_directionBox->setObjectName(QStringLiteral("directionComboBox"));
    // Each entry's data equals its index. The filters send and restore the index itself, so
    // reordering these entries would change the meaning of stored searches.
    m_directionBox->addItem(tr("Unknown"), 0);
    m_directionBox->addItem(tr("In"), 1);
    m_directionBox->addItem(tr("Out"), 2);
    m_typeBox = new QComboBox(m_header);
    m_typeBox->setObjectName(QStringLiteral("typeComboBox"));
    m_stateBox = new QComboBox(m_header);
    m_stateBox->setObjectName(QStringLiteral("stateComboBox"));
    m_cardEdit = new QLineEdit(m_header);
    m_cardEdit->setObjectName(QStringLiteral("cardNumberLineEdit"));
    m_userBox = new QComboBox(m_header);
    m_userBox->setObjectName(QStringLiteral("userComboBox"));
    form->addRow(formLabel("directionLabel", tr("Direction:"), m_header), m_directionBox);
    form->addRow(formLabel("typeLabel", tr("Type:"), m_header), m_typeBox);
    form->addRow(formLabel("stateLabel", tr("State:"), m_header), m_stateBox);
    form->addRow(formLabel("cardNumberLabel", tr("Card Number:"), m_header), m_cardEdit);
    form->addRow(formLabel("userLabel", tr("User:"), m_header), m_userBox);
    filters->addLayout(form);
    m_doorList = new QListWidget(m_header);
    m_doorList->setObjectName(QStringLiteral("doorListWidget"));
    filters->addWidget(m_doorList);
    filters->addStretch();
    column->addWidget(m_header, 1);
    // Hidden until the first showOrHideHeader, which shows it.
    m_header->hide();

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setRootIsDecorated(false);
    // The handlers and the width loop address these columns through the column constants, so
    // labels and constants must change together.
    m_tree->setHeaderLabels(
        {tr("Time"), tr("Door"), tr("Direction"), tr("Type"), tr("State"), tr("Card"), tr("User")});
    column->addWidget(m_tree, 4);

    // Tabbing starts at the time range and goes through the filters to the search button; the
    // buttons and the search box that come first in the layout come later here.
    setTabOrderOf({m_beginEdit, m_endEdit, m_timeButton, m_directionBox, m_typeBox, m_stateBox,
        m_cardEdit, m_userBox, m_doorList, m_searchButton, m_hideButton, m_requestBox,
        m_configButton, m_tree});

    connect(m_searchButton, &QPushButton::clicked, this, &QDoorEventBrowser::searchEvents);
    connect(m_configButton, &QToolButton::clicked, this, &QDoorEventBrowser::showConfigMenu);
    // The signal has more than one overload in Qt 5, which is why it is picked by argument type.
    // The slot ignores the index and reads the box itself.
    connect(m_typeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QDoorEventBrowser::initStatesComboBox);
    // Pressing, clicking and double-clicking are handled separately: a press may begin a drag, a
    // click shows the person, and a double click opens the view and seeks. A double click is
    // preceded by a click, so it shows the person as well.
    connect(m_tree, &QTreeWidget::itemPressed, this, &QDoorEventBrowser::startDrag);
    connect(m_tree, &QTreeWidget::itemClicked, this, &QDoorEventBrowser::onItemClicked);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &QDoorEventBrowser::onItemDoubleClicked);
}

// Keeps m_doors indexed by door number, which is how events refer to doors. With a mask of 1, 0, 1
// the visible list has doors 0 and 2, but m_doors has three entries with an empty one at 1, so
// door 2 is still found at index 2.
void QDoorEventBrowser::fillDoors()
{
    m_doorList->clear();
    m_doors.clear();
    const QBitArray mask = m_device->mask(kDoor, 3, -1);
    IfObjectManager *objects = m_services.app().objectManager();
    for (int i = 0; i < mask.size(); ++i) {
        // The empty holder keeps the later doors at their own numbers. Without an object manager
        // the visible list stays empty as well.
        if (!mask.testBit(i) || !objects) {
            m_doors.append(QIfHolder<IfDoor>());
            continue;
        }
        addCheckItem(m_doorList, m_device->channelName(kDoor, i), i, Qt::Checked);
        m_doors.append(objects->object<IfDoor>(m_device->channelPath(kDoor, i, -1)));
    }
}

void QDoorEventBrowser::fillTypes()
{
    // Clearing and filling change the current index, and each change would rebuild the state list
    // through the connected slot. The constructor builds it once afterwards.
    m_typeBox->blockSignals(true);
    m_typeBox->clear();
    m_typeBox->addItem(tr("All"), -1);
    for (int group : kGroupOrder)
        m_typeBox->addItem(doorStateGroupText(group), group);
    m_typeBox->blockSignals(false);
}

// Lists the state codes of a group in the order in which the state box shows them; -1 stands for
// all groups. An unknown group gives an empty list, which leaves "All" as the only choice.
QList<int> QDoorEventBrowser::stateCodes(int group)
{
    // Both ends are included: 10 to 12 gives 10, 11 and 12.
    auto span = [](int from, int to) {
        QList<int> codes;
        for (int code = from; code <= to; ++code)
            codes << code;
        return codes;
    };
    switch (group) {
    case 0:
        return span(0, 7);
    case 2:
        // Written out because the order is not numeric: 44 comes last.
        return {40, 41, 42, 43, 45, 46, 44};
    case 3:
        return span(10, 12);
    case 4:
        return span(20, 23);
    case 5:
        return span(50, 53);
    case 6:
        return span(54, 57);
    case 7:
        return {58, 59};
    case 8:
        return span(60, 62);
    case 9:
        return span(63, 65);
    case 1:
        return span(30, 32);
    // Joins the groups in the order of the type list, so it begins with 0 to 7, goes on with 40,
    // and ends with 30 to 32. The recursion is one level deep, as the group order does not contain
    // -1.
    case -1: {
        QList<int> all;
        for (int each : kGroupOrder)
            all += stateCodes(each);
        return all;
    }
    default:
        return {};
    }
}

void QDoorEventBrowser::initStatesComboBox()
{
    // Rebuilding always returns to "All", so a state of the former type cannot stay selected. Type
    // 3 gives "All", 10, 11 and 12. A type box without a current entry counts as -1.
    m_stateBox->clear();
    m_stateBox->addItem(tr("All"), -1);
    for (int code :
        stateCodes(m_typeBox->currentData().isValid() ? m_typeBox->currentData().toInt() : -1))
        m_stateBox->addItem(doorStateText(code), code);
}

void QDoorEventBrowser::fillUsers()
{
    m_userBox->clear();
    // Id 0 means no filter by user. Without a person controller this is the only entry.
    m_userBox->addItem(tr("All"), qint64(0));
    if (PersonControllerInterface *persons = personController(m_personsPlugin))
        for (const QPersonInfo &person : persons->persons())
            m_userBox->addItem(
                QStringLiteral("%1 %2").arg(person.firstName, person.lastName), person.dbId);
}

void QDoorEventBrowser::onPersonListChanged()
{
    // Refilling puts the user filter back to "All". The current row is then handled as if clicked,
    // so the person panel shows the new data.
    fillUsers();
    if (QTreeWidgetItem *current = m_tree->currentItem())
        onItemClicked(current, 0);
}

// The one place where the widgets become a query, used for searching and for saving. Times are in
// milliseconds since the epoch, and a box without a current entry gives -1, the same value as
// "All".
void QDoorEventBrowser::requestFromFilters(QDoorEventQueryReq &request) const
{
    request.time1 = m_beginEdit->dateTime().toMSecsSinceEpoch();
    request.time2 = m_endEdit->dateTime().toMSecsSinceEpoch();
    request.doors = checkedKeys<int>(m_doorList);
    request.userId = m_userBox->currentData().toLongLong();
    request.cardNo = m_cardEdit->text();
    request.direction = m_directionBox->currentIndex();
    request.type = m_typeBox->currentData().isValid() ? m_typeBox->currentData().toInt() : -1;
    request.state = m_stateBox->currentData().isValid() ? m_stateBox->currentData().toInt() : -1;
    // Newest first, so that a range with more events than the limit shows
    // its most recent ones, as the limit's notice says.
    request.desc = true;
    request.limit = kLimit;
}

void QDoorEventBrowser::searchEvents()
{
    if (!m_events)
        return;
    QIfHolder<IfDoorEventQuery> command = qCreateCommand<IfDoorEventQuery>(m_services.app());
    if (!command)
        return;
    QDoorEventQueryReq *request = qCmdRequest<QDoorEventQuery>(command.get());
    requestFromFilters(*request);
    QIfHolder<IfObjectProxy> target = m_events;
    target->request(command.get());
    // The map range is set before the query runs, so it follows the chosen times even if the query
    // fails.
    if (ArchivePlayerInterface *player = archivePlayer())
        player->setMapRange(request->time1, request->time2);
    // On failure the method leaves before the table is touched, so the previous rows and marks
    // remain.
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Unable to get access control events!")))
        return;
    const QList<QDoorEvent> events = qCmdResponse<QDoorEventQuery>(command.get())->events;
    // With sorting on, rows would be rearranged while they are inserted. Turning it on again below
    // sorts once, by the column the user last chose, so the order of the response need not be the
    // one shown.
    m_tree->setSortingEnabled(false);
    m_tree->clear();
    PersonControllerInterface *persons = personController(m_personsPlugin);
    QList<QTreeWidgetItem *> rows;
    for (const QDoorEvent &event : events)
        rows << makeRow(event, m_device.get(), persons);
    m_tree->addTopLevelItems(rows);
    m_tree->setSortingEnabled(true);
    for (int column = 0; column < ColumnCount; ++column) {
        m_tree->resizeColumnToContents(column);
        m_tree->setColumnWidth(column, m_tree->columnWidth(column) + 10);
    }
    // A result of exactly the limit also brings the notice, because it cannot be told from one
    // that was cut off.
    if (events.isEmpty())
        QPrompt::information(this, tr("Access Control"),
            tr("No access control event found matching these criteria!"));
    else if (events.size() >= kLimit)
        QPrompt::information(this, tr("Event limit exceeded"),
            tr("Only %1 recently finished events can be displayed.").arg(kLimit));
    // Runs for an empty result too, so that marks of an earlier search do not stay beside an empty
    // table.
    markEvents(events);
}

// Gives null for a number outside the list, for a door left out by the mask and for one without an
// object, so callers need a single check. The pointer is borrowed from m_doors, which keeps the
// door.
IfDoor *QDoorEventBrowser::doorObject(int index) const
{
    return index >= 0 && index < m_doors.size() ? m_doors.at(index).get() : nullptr;
}

void QDoorEventBrowser::markEvents(const QList<QDoorEvent> &events)
{
    const int archive = archivePlayerNumber();
    // Without a device no player is passed on, since the marks below take the door names from
    // m_device.
    replaceMarks(m_device ? archivePlayer() : nullptr, events,
        [this, archive](QArchMapBarEvent &mark, const QDoorEvent &event) {
            // A door event is a moment, not a span, so begin and end are equal.
            mark.begin = event.time;
            mark.end = event.time;
            mark.color = Qt::darkMagenta;
            mark.text = m_device->channelName(kDoor, event.doorNumber) + QStringLiteral(": ")
                + event.stateString;
            IfDoor *door = doorObject(event.doorNumber);
            const QString layout = door ? door->layout() : QString();
            // A door whose layout is a video channel links its mark to that camera's recording:
            // the path is parsed, switched to the archive and given the number of this page's
            // player. Other layouts, or a missing door object, leave the mark's channel unset.
            if (layout.startsWith(QLatin1String("video."))) {
                QChannelPath camera = QChannelPath::fromString(layout);
                camera.archive = QChannelPath::Arch;
                camera.archiveNumber = archive;
                mark.channel = camera.toString();
            }
        });
}

void QDoorEventBrowser::onItemClicked(QTreeWidgetItem *item, int)
{
    // The id comes from the row's user cell; without an item it is 0, the value that also stands
    // for no particular user in the filter.
    showPersonOf(personController(m_personsPlugin),
        item ? item->data(UserColumn, Qt::UserRole).toLongLong() : 0, m_personWidget, m_personView);
}

void QDoorEventBrowser::onItemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    // A row whose door has no object ends here, so it neither changes the view nor seeks.
    IfDoor *door = doorObject(item->data(DoorColumn, Qt::UserRole).toInt());
    if (!door)
        return;
    const QString layout = door->layout();
    WindowManagerInterface *windows = &m_services.windows();
    if (!layout.isEmpty()) {
        // The window this page was opened for comes first, and the current window is used only if
        // the context names none. If neither has a state object the view stays as it is, but the
        // player still seeks.
        QString window = m_context.window();
        if (window.isEmpty())
            window = windows->currentWindow();
        if (WindowStateInterface *state = windows->windowState(window))
            state->setView(layout);
    }
    if (ArchivePlayerInterface *player = archivePlayer())
        player->seek(item->data(TimeColumn, Qt::UserRole).toLongLong());
}

void QDoorEventBrowser::startDrag(QTreeWidgetItem *item, int column)
{
    // A press in another column is an ordinary selection. Dragging a door also requires an
    // administrator login.
    if (!item || column != DoorColumn || !m_device)
        return;
    AdminManagerInterface *admin = &m_services.admin();
    if (!admin->isLoggedIn())
        return;
    const int index = item->data(DoorColumn, Qt::UserRole).toInt();
    if (index < 0)
        return;
    // The dragged text is the same channel path by which fillDoors looks up the door object.
    const QString path = m_device->channelPath(kDoor, index, -1);
    auto *mime = new QMimeData;
    mime->setText(path);
    execChannelDrag(this, m_services, mime);
}

QByteArray QDoorEventBrowser::encodeRequest(const QDoorEventQueryReq &request)
{
    // The size is computed from the request beforehand, so the buffer fits its content, including
    // the variable door list and card number. A failed write gives an empty array, not a
    // half-filled one.
    QByteArray bytes(int(qIoBinarySize(request)), '\0');
    QIoBinaryWriter writer(bytes.data(), bytes.size());
    if (!qIoWrite(writer, request))
        return QByteArray();
    return bytes;
}

QDoorEventQueryReq QDoorEventBrowser::decodeRequest(const QByteArray &bytes)
{
    QIoBinaryReader reader(bytes);
    QDoorEventQueryReq request;
    // A failed read may have set some fields already, so a fresh default request is returned in
    // place of the partly read one.
    if (!qIoRead(reader, request))
        return QDoorEventQueryReq();
    return request;
}

void QDoorEventBrowser::loadSettings()
{
    m_requestBox->load();
    // The built-in searches are added only if nothing was loaded, so they do not mix with the
    // user's own. Each pair must fit stateCodes: state 12 belongs to type 3, and states 40 and 43
    // to type 2.
    if (m_requestBox->count() == 0) {
        const struct
        {
            const char *name;
            int type, state;
        } builtIns[] = {
            {QT_TR_NOOP("All events"), -1, -1},
            {QT_TR_NOOP("Door open too long"), 3, 12},
            {QT_TR_NOOP("Door forced open"), 3, 11},
            {QT_TR_NOOP("Access denied"), 2, 43},
            {QT_TR_NOOP("Access granted"), 2, 40},
        };
        for (const auto &builtIn : builtIns) {
            QDoorEventQueryReq request;
            request.type = builtIn.type;
            request.state = builtIn.state;
            // The names are only marked for translation in the table and are translated here.
            // Times and the other filters keep the defaults of the request.
            m_requestBox->addSearch(tr(builtIn.name), encodeRequest(request));
        }
    }
    m_requestBox->setCurrentIndex(0);
    // Setting the index in code does not emit the box's activated signal, so the first search has
    // to be applied by an explicit call.
    requestActivated(0);
}

QList<QDoorEventQueryReq> QDoorEventBrowser::requests() const
{
    return m_requestBox->requestsAs<QDoorEventQueryReq>(&decodeRequest);
}

// Puts a stored search into the widgets without running it. The times in the request are not used,
// so the range the user has set stays.
void QDoorEventBrowser::applyRequest(const QByteArray &bytes)
{
    const QDoorEventQueryReq request = decodeRequest(bytes);
    checkItemsWhere(m_doorList,
        [&request](const QVariant &key) { return request.doors.contains(key.toInt()); });
    selectValue(m_userBox, request.userId);
    m_cardEdit->setText(request.cardNo);
    m_directionBox->setCurrentIndex(request.direction);
    // Unlike users and states, an unknown type is not added to the box but falls back to "All" at
    // index 0.
    const int type = m_typeBox->findData(request.type);
    m_typeBox->setCurrentIndex(type < 0 ? 0 : type);
    // If the type index did not change, no signal has rebuilt the states, so it is done here.
    // Selecting the state must come last, as a rebuild returns to "All". A search with type 3 and
    // state 12 thus first gets the list "All", 10, 11, 12 and then index 3.
    initStatesComboBox();
    selectValue(m_stateBox, request.state);
}

QByteArray QDoorEventBrowser::savedRequest() const
{
    QDoorEventQueryReq request;
    requestFromFilters(request);
    // A saved search describes filters, not a period. Zeroed times also make equal filters encode
    // to equal bytes, whatever range was set when saving.
    request.time1 = 0;
    request.time2 = 0;
    return encodeRequest(request);
}

void QDoorEventBrowser::showConfigMenu()
{
    // The menu lives on the stack and goes with its entries when this method returns. The texts
    // handed over as marked strings are translated by the callee.
    QMenu menu;
    addSearchEntries(menu, QT_TR_NOOP("Update search list ..."));
    menu.addSeparator();
    menu.addAction(tr("Export to CSV file ..."), this, &QDoorEventBrowser::exportCSV);
    QPopupRunner::execMenu(&menu, QCursor::pos());
}

void QDoorEventBrowser::exportCSV()
{
    // Writes what the table holds from the last search; filters changed since then have no effect
    // on it.
    exportTreeToCsvFile(m_tree, this, tr("Export table"));
}
