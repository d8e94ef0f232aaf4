/*
 * Shows a recorder's POS events as a searchable, paged tree with filter lists for event types,
 * points of sale and cashiers, and links the rows to cameras and archive playback. The first show
 * loads the recorder's configuration, which decides the offered types, the column names and the
 * columns each type fills. A search copies the form into m_request; paging, expanded transactions
 * in transaction view and the CSV export then work from that copy, not from the form. Each page
 * fills the tree and puts its events as marks on the archive player's map. The recorder's events
 * are fetched through its "object.pos", so most work needs m_device, which is null while no device
 * is taken.
 */
#include "client/plugins/pos/posbrowserview.h"

#include "client/plugins/pos/posimagesclient.h"
#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/tableexport.h"
#include "client/shell/widgethelpers.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/exportprogress.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmdwait.h"
#include "framework/iotype.h"
#include "messages/pos_messages/posmessages.h"

#include <QApplication>
#include <QBitArray>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Image categories handed to the images client. Adding, removing and looking up a product picture
// must use the same string, or the tooltip would look for the picture in another place.
const QString kProducts = QStringLiteral("products");
const QString kCashiers = QStringLiteral("cashiers");

// Amounts are kept as integers in thousandths, so 2010 becomes "2.01" and 2000 becomes "2". The
// default number format keeps six significant digits.
QString amount(qint64 thousandths)
{
    return QString::number(double(thousandths) / 1000.0);
}

// Calls set(column, text) for each column that the event's type shows, of
// the fields a row shows as plain text (all but the overview, id, type, point
// of sale, time and cashier).
template <class Set>
void setTypeColumns(const QPosEvent &event, const QPosEventType &flags, Set set)
{
    using View = QPosBrowserView;
    // Set is a template parameter so that tree rows and export rows share this one list of
    // columns. A column whose flag is off is not touched and keeps what the caller put there.
    const auto shown = [&set](bool on, int column, const QString &text) {
        if (on)
            set(column, text);
    };
    shown(flags.isTransaction, View::TransactionColumn, QString::number(event.transactionId));
    shown(flags.isName, View::NameColumn, event.name);
    shown(flags.isQuantity, View::QuantityColumn, amount(event.quantity));
    shown(flags.isUnitPrice, View::UnitPriceColumn, amount(event.unitPrice));
    shown(flags.isTotalPrice, View::TotalPriceColumn, amount(event.totalPrice));
    shown(flags.isTax, View::TaxColumn, QString::number(event.tax));
    shown(flags.isDiscount, View::DiscountColumn, amount(event.discount));
    shown(flags.isToPay, View::ToPayColumn, amount(event.toPay));
    shown(flags.isPayment, View::PaymentColumn, amount(event.payment));
    shown(flags.isPaymentType, View::PaymentTypeColumn, event.paymentType);
    shown(flags.isChange, View::ChangeColumn, amount(event.change));
    shown(flags.isCardNo, View::CardColumn, event.cardNo);
    shown(flags.isCode, View::CodeColumn, event.code);
    // Relies on the four value columns being consecutive in the column enum, and likewise the four
    // data columns: i = 2 addresses the Value3 and Data3 columns.
    for (int i = 0; i < 4; ++i) {
        shown(flags.isValue[i], View::Value1Column + i, amount(event.value[i]));
        shown(flags.isData[i], View::Data1Column + i, event.data[i]);
    }
}

// Up to 6 significant digits, the shorter of fixed and exponent notation.
QString shortAmount(double value)
{
    return QString::number(value, 'g', 6);
}

// Entries start checked, so a search made right after loading names the listed keys until the user
// unchecks some.
QListWidgetItem *checkedItem(QListWidget *list, const QString &text, const QVariant &key)
{
    return addCheckItem(list, text, key, Qt::Checked);
}

} // namespace

// Compares the group id kept in the id column's user data, whichever column the tree is sorted by.
// The rows under one transaction share that id, so none is less than another and a click on a
// header gives no reason to reorder the receipt.
bool QSimpleTreeWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    return data(QPosBrowserView::IdColumn, Qt::UserRole).toLongLong()
        < other.data(QPosBrowserView::IdColumn, Qt::UserRole).toLongLong();
}

// Builds the form, then picks the device and sets the defaults, but queries nothing: loading waits
// for the first showEvent, and events are fetched only by a search.
QPosBrowserView::QPosBrowserView(const QString &connectionName, const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QEventBrowser(services, context, PlayerNumber::Valid, parent)
    , m_transactionFont(QStringLiteral("Lucida Console"), 8)
{
    // The view owns the two settings objects it is given and has no use for them, so they go at
    // once. The caller must not use them afterwards.
    delete localSettings;
    delete globalSettings;
    // Must come before everything below that touches a widget, since the member pointers are
    // assigned in there.
    buildForm();
    setBrowserParts({m_hideButton, m_headerWidget, m_beginDateTimeEdit, m_endDateTimeEdit,
        m_timeButton, m_requestBox, QT_TR_NOOP("Add predefined request"), QT_TR_NOOP("POS"),
        QT_TR_NOOP("Are you sure you want to delete this element ?")});
    // Needed by imageHtml, and so by every cashier tooltip and event row; it has to exist before
    // the first load.
    m_images = new QPosImagesClient(connectionName, services, this);
    keepSearchesIn(QStringLiteral("posSearches"));
    // The device is whatever follows the first "..": "view..recorder" gives "recorder". A name
    // without ".." gives an empty text, and the view then follows the shell's current device.
    QString device = name.section(QStringLiteral(".."), 1, -1);
    if (device.isEmpty()) {
        m_followsCurrentDevice = true;
        // Only a QCurrentItem can report a change of device. With another implementation the
        // device name stays empty and takeDevice leaves m_device null.
        if (auto *current = dynamic_cast<QCurrentItem *>(&services.current())) {
            connect(current, &QCurrentItem::deviceChanged, this,
                &QPosBrowserView::currentDeviceChanged);
            device = current->device();
        }
    }
    followArchiveMapRange();
    takeDevice(device);

    // The label takes the tree's place only after a configuration load has failed.
    m_infoLabel->hide();
    // No column is shown before the first search; resetColumns and updateColumns decide from then
    // on.
    for (int c = 0; c < ColumnCount; ++c)
        m_treeWidget->hideColumn(c);
    m_treeWidget->sortByColumn(IdColumn, Qt::AscendingOrder);
    m_treeWidget->setMouseTracking(false);
    connect(m_treeWidget, &QTreeWidget::itemDoubleClicked, this, &QPosBrowserView::doubleClicked);
    connect(m_treeWidget, &QTreeWidget::itemPressed, this, &QPosBrowserView::startDrag);
    // Expanding a row is what fetches its transaction; until then the row holds only a placeholder
    // child.
    connect(m_treeWidget, &QTreeWidget::itemExpanded, this, &QPosBrowserView::showTransaction);
    showOrHideHeader();
    // The order of the tabs must match the panels array in searchTabChanged, which uses the tab
    // index to pick the panel.
    for (const QString &tab : {tr("Query"), tr("Type"), tr("POS"), tr("Cashier")})
        m_searchTab->addTab(tab);
    m_searchTab->setExpanding(false);
    m_searchTab->setUsesScrollButtons(false);
    connect(m_searchTab, &QTabBar::currentChanged, this, &QPosBrowserView::searchTabChanged);
    // The signal was connected after the tabs were added, so the first layout has to be asked for
    // directly.
    searchTabChanged();
    // The first two free columns are compared as numbers and get a validator like the prices. The
    // third, m_colDataEdit[2], is a text filter and takes anything.
    for (QLineEdit *edit : {m_minPriceEdit, m_maxPriceEdit, m_colDataEdit[0], m_colDataEdit[1]})
        edit->setValidator(new QDoubleValidator(edit));
    m_transactionEdit->setValidator(new QIntValidator(m_transactionEdit));
    // The default range is the whole current day, from midnight to the end of the day.
    const QDate today = QDate::currentDate();
    m_beginDateTimeEdit->setDateTime(QDateTime(today, QTime(0, 0)));
    m_endDateTimeEdit->setDateTime(endOfDay(today));
    updatePageLabel();
    m_request.clear();
}

// takeDevice received a counted reference through a plain pointer, so it must be given back by
// hand.
QPosBrowserView::~QPosBrowserView()
{
    if (m_device)
        m_device->release();
}

// Creates the widgets, lays them out and connects the signals. It reads no device data: the lists
// and field choices stay empty until loadPosConfig and loadPosList fill them.
void QPosBrowserView::buildForm()
{
    setObjectName(QStringLiteral("QPosBrowserView"));
    setWindowTitle(tr("POS Browser"));
    resize(1222, 634);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    // Narrower than the wide form's minimum: the search panel then switches
    // to its narrow layout.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    auto *top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout"));
    m_hideButton = browserButton<QPushButton>(this, "hideButton", "panel_resize_up");
    m_hideButton->setCheckable(true);
    m_requestBox = new QSavedSearchBox(this);
    m_requestBox->setObjectName(QStringLiteral("requestBox"));
    QFont boxFont = m_requestBox->font();
    boxFont.setPointSize(10);
    m_requestBox->setFont(boxFont);
    m_requestBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_configButton = browserButton<QPushButton>(this, "configButton", "edit");
    m_configButton->setToolTip(tr("Save request"));
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_beginDateLabel = new QLabel(tr("Begin:"), this);
    m_beginDateLabel->setObjectName(QStringLiteral("beginDateLabel"));
    m_beginDateLabel->setMinimumWidth(40);
    m_beginDateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_beginDateTimeEdit = new QDateTimeEdit(this);
    m_beginDateTimeEdit->setObjectName(QStringLiteral("beginDateTimeEdit"));
    m_beginDateTimeEdit->setToolTip(tr("Begin time"));
    m_beginDateTimeEdit->setCalendarPopup(true);
    m_endDateLabel = new QLabel(tr("End:"), this);
    m_endDateLabel->setObjectName(QStringLiteral("endDateLabel"));
    m_endDateLabel->setMinimumWidth(40);
    m_endDateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_endDateTimeEdit = new QDateTimeEdit(this);
    m_endDateTimeEdit->setObjectName(QStringLiteral("endDateTimeEdit"));
    m_endDateTimeEdit->setToolTip(tr("End time"));
    m_endDateTimeEdit->setCalendarPopup(true);
    auto *beginRow = new QHBoxLayout;
    beginRow->addWidget(m_beginDateTimeEdit);
    beginRow->addWidget(m_endDateLabel);
    beginRow->addWidget(m_endDateTimeEdit);
    form->addRow(m_beginDateLabel, beginRow);
    m_timeButton = browserButton<QPushButton>(this, "timeButton", "calendar");
    m_prevButton = browserButton<QToolButton>(this, "prevButton", "back", tr("Previous"));
    m_prevButton->setToolTip(tr("Previous page"));
    m_pageLabel = new QLabel(QStringLiteral("0/0"), this);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_nextButton = browserButton<QToolButton>(this, "nextButton", "forward", tr("Next"));
    m_nextButton->setToolTip(tr("Next page"));
    m_searchButton = browserButton<QPushButton>(this, "searchButton", "search", tr("Search"));
    m_searchButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    top->addWidget(m_hideButton);
    top->addWidget(m_requestBox);
    top->addWidget(m_configButton);
    top->addStretch();
    top->addLayout(form);
    top->addWidget(m_timeButton);
    top->addStretch();
    top->addWidget(m_prevButton);
    top->addWidget(m_pageLabel);
    top->addWidget(m_nextButton);
    top->addWidget(m_searchButton);

    m_headerWidget = new QWidget(this);
    m_headerWidget->setObjectName(QStringLiteral("headerWidget"));
    m_headerWidget->setMinimumHeight(130);
    auto *header = new QVBoxLayout(m_headerWidget);
    header->setObjectName(QStringLiteral("verticalLayout_2"));
    header->setSpacing(6);
    header->setContentsMargins(0, 0, 0, 0);
    m_searchTab = new QTabBar(m_headerWidget);
    m_searchTab->setObjectName(QStringLiteral("searchTab"));
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_queryWidget = new QWidget(m_headerWidget);
    m_queryWidget->setObjectName(QStringLiteral("queryWidget"));
    auto *grid = new QGridLayout(m_queryWidget);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(3);
    grid->setContentsMargins(0, 0, 0, 0);
    auto label = [this](const char *object, const QString &text) {
        auto *l = new QLabel(text, m_queryWidget);
        l->setObjectName(QLatin1String(object));
        return l;
    };
    auto edit = [this](const char *object, const QString &tip, int minimumWidth) {
        auto *e = new QLineEdit(m_queryWidget);
        e->setObjectName(QLatin1String(object));
        if (!tip.isEmpty())
            e->setToolTip(tip);
        e->setMinimumWidth(minimumWidth);
        return e;
    };
    // Object names count from 1 and the arrays from 0: colDataEdit3 is m_colDataEdit[2], the text
    // filter, while indexes 0 and 1 belong to the numeric comparisons with a compare box.
    m_transactionEdit = edit("transactionEdit", QString(), 0);
    m_nameEdit = edit("nameEdit", tr("Name"), 100);
    m_minPriceEdit = edit("minPriceEdit", tr("Minimum price"), 100);
    m_maxPriceEdit = edit("maxPriceEdit", tr("Maximum price"), 100);
    m_colDataEdit[2] = edit("colDataEdit3", tr("Card Number"), 100);
    m_colDataEdit[0] = edit("colDataEdit1", QString(), 0);
    m_colDataEdit[1] = edit("colDataEdit2", QString(), 0);
    QLabel *nameLabel = label("label_8", tr("Name:"));
    nameLabel->setMinimumWidth(45);
    grid->addWidget(label("label", tr("Transaction:")), 0, 0, 1, 2);
    grid->addWidget(m_transactionEdit, 0, 2);
    grid->addWidget(nameLabel, 1, 0, 1, 2);
    grid->addWidget(m_nameEdit, 1, 2);
    grid->addWidget(label("label_5", tr("Min. price:")), 2, 0, 1, 2);
    grid->addWidget(m_minPriceEdit, 2, 2);
    grid->addWidget(label("label_7", tr("Max. price:")), 3, 0, 1, 2);
    grid->addWidget(m_maxPriceEdit, 3, 2);
    const char *boxNames[] = {"colNameBox1", "colNameBox2", "colNameBox3"};
    for (int i = 0; i < 3; ++i) {
        m_colNameBox[i] = new QComboBox(m_queryWidget);
        m_colNameBox[i]->setObjectName(QLatin1String(boxNames[i]));
        m_colNameBox[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    m_colNameBox[2]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(m_colNameBox[2], 5, 0, 1, 2);
    grid->addWidget(m_colDataEdit[2], 5, 2);
    const char *compareNames[] = {"compareBox1", "compareBox2"};
    for (int i = 0; i < 2; ++i) {
        m_compareBox[i] = new QComboBox(m_queryWidget);
        m_compareBox[i]->setObjectName(QLatin1String(compareNames[i]));
        // These texts are sent as the filter's operator by buildRequest and looked up again by
        // applyRequest, so they must not be translated.
        m_compareBox[i]->addItems({QStringLiteral("="), QStringLiteral(">"), QStringLiteral("<")});
        grid->addWidget(m_colNameBox[i], 6 + i, 0);
        grid->addWidget(m_compareBox[i], 6 + i, 1);
        grid->addWidget(m_colDataEdit[i], 6 + i, 2);
    }
    auto list = [this](const char *object) {
        auto *l = new QListWidget(m_headerWidget);
        l->setObjectName(QLatin1String(object));
        // Without this policy customContextMenuRequested is not emitted, and the check list menus
        // connected below would not open.
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        l->setSelectionMode(QAbstractItemView::NoSelection);
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        return l;
    };
    m_eventTypeWidget = list("eventTypeWidget");
    // Sorting by text means that a row's position is not its event type. The type is kept as the
    // item's key instead.
    m_eventTypeWidget->setSortingEnabled(true);
    m_posWidget = list("posWidget");
    m_cashiersWidget = list("cashiersWidget");
    row->addWidget(m_queryWidget);
    row->addWidget(m_eventTypeWidget);
    row->addWidget(m_posWidget);
    row->addWidget(m_cashiersWidget);
    row->addStretch(1);
    header->addWidget(m_searchTab);
    header->addLayout(row);

    m_treeWidget = makeResultTree(this);
    m_treeWidget->setColumnCount(ColumnCount);
    // Top-level rows need the expander, because expanding is how a transaction is opened. A double
    // click is kept for seeking the player, so it must not expand as well.
    m_treeWidget->setRootIsDecorated(true);
    m_treeWidget->setExpandsOnDoubleClick(false);
    m_treeWidget->header()->setDefaultSectionSize(50);
    m_treeWidget->header()->setMinimumSectionSize(15);
    m_treeWidget->setHeaderLabels(
        {tr("Overview"), tr("ID"), tr("Type"), tr("POS camera"), tr("Time"), tr("Transaction"),
            tr("Name"), tr("Quantity"), tr("Unit price"), tr("Total price"), tr("Tax"),
            tr("Discount"), tr("To pay"), tr("Payment"), tr("Payment type"), tr("Change"),
            tr("Card"), tr("Code"), tr("Cashier"), tr("Value1"), tr("Value2"), tr("Value3"),
            tr("Value4"), tr("Data1"), tr("Data2"), tr("Data3"), tr("Data4")});
    m_infoLabel = new QLabel(tr("Can't get POS data from this server."), this);
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_infoLabel->setAlignment(Qt::AlignCenter);
    m_infoLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    layout->addLayout(top);
    layout->addWidget(m_headerWidget);
    layout->addWidget(m_treeWidget, 1);
    layout->addWidget(m_infoLabel);

    setTabOrderOf({m_hideButton, m_requestBox, m_configButton, m_beginDateTimeEdit,
        m_endDateTimeEdit, m_timeButton, m_colNameBox[2], m_colNameBox[0], m_compareBox[0],
        m_colNameBox[1], m_compareBox[1], m_nameEdit, m_minPriceEdit, m_maxPriceEdit,
        m_colDataEdit[2], m_colDataEdit[0], m_colDataEdit[1], m_eventTypeWidget, m_posWidget,
        m_cashiersWidget, m_searchButton, m_prevButton, m_nextButton, m_treeWidget});

    connect(m_prevButton, &QToolButton::released, this, &QPosBrowserView::prevPage);
    connect(m_nextButton, &QToolButton::released, this, &QPosBrowserView::nextPage);
    connect(m_searchButton, &QPushButton::released, this, &QPosBrowserView::searchEvents);
    connect(m_eventTypeWidget, &QWidget::customContextMenuRequested, this,
        &QPosBrowserView::showTypesContextMenu);
    connect(m_treeWidget, &QWidget::customContextMenuRequested, this,
        &QPosBrowserView::showTableContextMenu);
    connect(m_posWidget, &QWidget::customContextMenuRequested, this,
        &QPosBrowserView::showPosContextMenu);
    connect(m_cashiersWidget, &QWidget::customContextMenuRequested, this,
        &QPosBrowserView::showCashiersContextMenu);
    connect(m_configButton, &QPushButton::clicked, this, &QPosBrowserView::showConfigMenu);
}

// ---------------------------------------------------------------- device

void QPosBrowserView::takeDevice(const QString &name)
{
    // Gives back the old reference before the pointer is overwritten by the out-parameter below.
    // With an empty name or no device manager m_device stays null, which the other methods test
    // for.
    if (m_device) {
        m_device->release();
        m_device = nullptr;
    }
    IfApp *app = &m_services.app();
    IfDeviceManager *devices = app->deviceManager();
    if (devices && !name.isEmpty())
        devices->device(name, &m_device);
}

// Finds one of the recorder's objects by name. The holder is empty without a device, an object
// manager or a path for the name, so callers must test it before sending a request.
QIfHolder<IfObjectProxy> QPosBrowserView::posObject(const char *name) const
{
    IfApp *app = &m_services.app();
    if (!m_device || !app->objectManager())
        return {};
    const QString path = m_device->objectPath(QLatin1String(name));
    return path.isEmpty() ? QIfHolder<IfObjectProxy>()
                          : app->objectManager()->object<IfObjectProxy>(path);
}

void QPosBrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows keep the loaded lists and the user's checks. clearPosData resets the flag when
    // the device changes.
    if (m_loaded)
        return;
    // The configuration comes first and brings the cashiers with it; the point of sale list needs
    // only the device.
    loadPosConfig();
    loadPosList();
    loadSettings();
    m_loaded = true;
}

// Swaps the data of the old device for that of the new one. A visible view loads at once; a hidden
// one leaves m_loaded false, so its next showEvent does the loading.
void QPosBrowserView::currentDeviceChanged()
{
    if (!m_followsCurrentDevice)
        return;
    // Clearing comes before the new device is taken, so rows and filter keys of the old recorder
    // are never combined with the new one.
    clearPosData();
    CurrentItemInterface *current = &m_services.current();
    takeDevice(current->device());
    if (isVisible()) {
        loadPosConfig();
        loadPosList();
    }
}

// Empties everything that belongs to the current device: lists, rows, this view's marks on the
// player's map and the page counters. The search criteria in m_request and in the edit fields
// stay.
void QPosBrowserView::clearPosData()
{
    m_loaded = false;
    m_cashiersWidget->clear();
    m_posWidget->clear();
    m_eventTypeWidget->clear();
    m_treeWidget->clear();
    if (ArchivePlayerInterface *player = archivePlayer())
        player->removeEvents(this);
    m_page = m_lastPage = 0;
    updatePageLabel();
}

// Asks the recorder's "object.pos.manager" for event types and names, then loads the cashiers. The
// outcome is kept in m_loaded and decides whether the tree or the message label is visible.
// Without the object or the command it returns before touching either.
void QPosBrowserView::loadPosConfig()
{
    QIfHolder<IfObjectProxy> manager = posObject("object.pos.manager");
    if (!manager)
        return;
    QIfHolder<QPosGetConfig> command = qIoCreate<QPosGetConfig>(m_services.app().ioManager());
    if (!command)
        return;
    manager->request(command.get());
    m_loaded = QCmdDialog::runCommand(command.get(), this, &m_services.appLog(), QString());
    if (m_loaded) {
        setPosConfig(command->responseRecord());
        loadCashiers();
    }
    showAnswered(m_loaded, m_treeWidget, m_infoLabel);
    // m_device cannot be null here: posObject returns an empty holder without a device, and that
    // case has already left the method.
    if (!m_loaded)
        m_infoLabel->setText(recorderObjectFailureText(command.get(), m_device->name(), this,
            tr("POS not supported on this server."), tr("Error loading POS data !"),
            tr("No server selected.")));
}

// Stores all three parts before filling the widgets, since fillEventTypes reads the types and
// names and fillColumnChoices the column names.
void QPosBrowserView::setPosConfig(const QPosConfigResponse &config)
{
    m_eventTypes = config.events.eventTypes;
    m_columnNames = config.columns;
    m_eventNames = config.eventNames;
    fillEventTypes();
    fillColumnChoices();
}

// The key of an entry is its index in the configuration, which is also the type number events
// carry. Unsupported types are left out without renumbering: if 0 and 2 are supported and 1 is
// not, the keys are 0 and 2.
void QPosBrowserView::fillEventTypes()
{
    m_eventTypeWidget->clear();
    for (int i = 0; i < m_eventTypes.size(); ++i) {
        if (!m_eventTypes.at(i).supported)
            continue;
        // The list of names may be shorter than the list of types; a type without a name is still
        // offered, as "(?)".
        const QString text = i < m_eventNames.size()
            ? translateText(m_eventNames.at(i), "posevents.xml")
            : QStringLiteral("(?)");
        checkedItem(m_eventTypeWidget, text, i);
    }
}

// Puts the recorder's names on the value and data columns and offers the fields to filter by.
// Value and data fields without a name are not offered, although their columns exist.
void QPosBrowserView::fillColumnChoices()
{
    QTreeWidgetItem *header = m_treeWidget->headerItem();
    for (int i = 0; i < 4; ++i) {
        header->setText(Value1Column + i, m_columnNames.valueNames[i]);
        header->setText(Data1Column + i, m_columnNames.dataNames[i]);
    }
    // The first text of a pair is for the user. The second is the field name that goes into the
    // request and into saved searches, so it must stay untranslated and unchanged.
    const QList<QPair<QString, QString>> numeric
        = {{tr("Transaction"), "transactionId"}, {tr("Quantity"), "quantity"},
            {tr("Unit price"), "unitPrice"}, {tr("Tax"), "tax"}, {tr("Discount"), "discount"},
            {tr("To Pay"), "toPay"}, {tr("Payment"), "payment"}, {tr("Change"), "change"}};
    for (int b = 0; b < 2; ++b) {
        // The method runs again after a change of device; without clearing, the choices would pile
        // up.
        m_colNameBox[b]->clear();
        for (const auto &entry : numeric)
            m_colNameBox[b]->addItem(entry.first, entry.second);
        // Field names count from 1, so index 0 is sent as "value1".
        for (int i = 0; i < 4; ++i)
            if (!m_columnNames.valueNames[i].isEmpty())
                m_colNameBox[b]->addItem(
                    m_columnNames.valueNames[i], QStringLiteral("value%1").arg(i + 1));
    }
    m_colNameBox[2]->clear();
    const QList<QPair<QString, QString>> texts = {{tr("Code"), "code"}, {tr("Card"), "cardNo"},
        {tr("Payment Type"), "paymentType"}, {tr("Raw data"), "rawData"}};
    for (const auto &entry : texts)
        m_colNameBox[2]->addItem(entry.first, entry.second);
    for (int i = 0; i < 4; ++i)
        if (!m_columnNames.dataNames[i].isEmpty())
            m_colNameBox[2]->addItem(
                m_columnNames.dataNames[i], QStringLiteral("data%1").arg(i + 1));
}

// Fills the cashier list, which serves twice: as a search filter and as the table from which
// cashierName resolves ids. The old entries are removed only after the query has succeeded.
void QPosBrowserView::loadCashiers()
{
    QIfHolder<IfObjectProxy> pos = posObject("object.pos");
    if (!pos)
        return;
    QIfHolder<QPosCashiersQuery> command
        = qIoCreate<QPosCashiersQuery>(m_services.app().ioManager());
    if (!command)
        return;
    pos->request(command.get());
    if (!QCmdDialog::runCommand(command.get(), this, nullptr, tr("Cashiers query failed!")))
        return;
    m_cashiersWidget->clear();
    for (const QPosCashier &cashier : command->responseRecord().cashiers) {
        // The cashier's id is the key, as a 64-bit number; buildRequest reads the checked keys
        // back in the same type.
        QListWidgetItem *item = checkedItem(
            m_cashiersWidget, cashier.name, QVariant::fromValue<qlonglong>(cashier.id));
        // Zero or less means that no login time is known, and the entry then gets no tooltip.
        if (cashier.lastLogin > 0)
            item->setToolTip(
                tr("Last login: %1 on POS %2 <br> %3")
                    .arg(QDateTime::fromMSecsSinceEpoch(cashier.lastLogin).toString(Qt::TextDate))
                    .arg(cashier.posId)
                    .arg(imageHtml(cashier.name, kCashiers)));
    }
}

// Each set bit in the device's mask is one point of sale. Bits 0 and 2 give the entries "POS 1"
// and "POS 3" with the keys 0 and 2: the number is counted from 1 on screen and from 0 in
// requests.
void QPosBrowserView::loadPosList()
{
    m_posWidget->clear();
    if (!m_device)
        return;
    const QBitArray mask = m_device->mask(QStringLiteral("pos"), 3, -1);
    for (int i = 0; i < mask.size(); ++i)
        if (mask.testBit(i))
            checkedItem(m_posWidget,
                tr("POS %1: %2").arg(i + 1).arg(m_device->channelName(QStringLiteral("pos"), i)),
                i);
}

// Gives an empty text when the picture's file does not exist, so callers can use the result as a
// tooltip without a check of their own.
QString QPosBrowserView::imageHtml(const QString &name, const QString &category) const
{
    const QString path = m_images->imageFilePath(name, category);
    if (!QFileInfo::exists(path))
        return QString();
    return QPosImagesClient::imageTag(path);
}

// Searches the loaded cashier list. An id that is not in it, or any id before the list is loaded,
// is shown as its number.
QString QPosBrowserView::cashierName(qint64 id) const
{
    for (int i = 0; i < m_cashiersWidget->count(); ++i)
        if (m_cashiersWidget->item(i)->data(Qt::UserRole).toLongLong() == id)
            return m_cashiersWidget->item(i)->text();
    return QString::number(id);
}

// ---------------------------------------------------------------- search

void QPosBrowserView::buildRequest(QPosEventQueryRequest &request) const
{
    // Turns the form into a request. Clearing first matters because m_request is reused: a field
    // left empty in the form must not keep the value of the previous search.
    request.clear();
    request.transactionList = m_transactionView;
    request.time1 = m_beginDateTimeEdit->dateTime().toMSecsSinceEpoch();
    request.time2 = m_endDateTimeEdit->dateTime().toMSecsSinceEpoch();
    request.eventTypes = checkedKeys<qint32>(m_eventTypeWidget);
    QString name = m_nameEdit->text();
    // A plain word is searched anywhere in the name: "milk" becomes "%milk%". Text that already
    // holds % or _ is taken as the user's own pattern and sent as typed; an empty name stays
    // empty.
    if (!name.isEmpty() && !name.contains(QLatin1Char('%')) && !name.contains(QLatin1Char('_')))
        name = QLatin1Char('%') + name + QLatin1Char('%');
    request.name = name;
    for (int pos : checkedKeys<int>(m_posWidget))
        request.posId.append(pos);
    request.cashiers = checkedKeys<qlonglong>(m_cashiersWidget);
    if (!m_transactionEdit->text().isEmpty())
        request.transactionId = m_transactionEdit->text().toLongLong();
    QLocale locale;
    // Tries the user's locale first, so "2,01" works where the comma is the decimal sign, and then
    // the form with a point. Text that neither accepts counts as 0.
    auto number = [&locale](const QLineEdit *edit) {
        bool ok = false;
        double value = locale.toDouble(edit->text(), &ok);
        if (!ok)
            value = edit->text().toDouble();
        return value;
    };
    // Typed amounts are rounded to the stored unit: 2.01 x 1000 is
    // 2009.999... in binary, and truncating it would search for 2.009.
    auto scaled = [](double value, double scale) {
        // Just below the largest qint64, about 9.22e18, so that rounding cannot overflow: a typed
        // 1e20 becomes 9.0e18. NaN has no place in the range and is turned into 0 beforehand.
        constexpr double kLimit = 9.0e18;
        const double result = value * scale;
        if (std::isnan(result))
            return qint64(0);
        return qint64(std::llround(qBound(-kLimit, result, kLimit)));
    };
    // An empty price leaves the cleared value in place, which means no limit; a typed 0 is a real
    // limit. 2.5 is sent as 2500.
    if (!m_minPriceEdit->text().isEmpty())
        request.minPrice = scaled(number(m_minPriceEdit), 1000);
    if (!m_maxPriceEdit->text().isEmpty())
        request.maxPrice = scaled(number(m_maxPriceEdit), 1000);
    request.column3 = m_colDataEdit[2]->text();
    request.column3Name = m_colNameBox[2]->currentData().toString();
    QPosColumnFilter *columns[] = {&request.column1, &request.column2};
    // A numeric filter without a value is skipped entirely, even though its field and operator
    // boxes always show a choice.
    for (int i = 0; i < 2; ++i) {
        if (m_colDataEdit[i]->text().isEmpty())
            continue;
        columns[i]->name = m_colNameBox[i]->currentData().toString();
        columns[i]->op = m_compareBox[i]->currentText();
        // Transaction numbers are plain ids and go out unscaled, the other fields in thousandths:
        // 15 stays 15 for a transaction but becomes 15000 for a quantity. applyRequest must divide
        // by the same scale.
        const double scale = columns[i]->name == QLatin1String("transactionId") ? 1 : 1000;
        columns[i]->value = scaled(number(m_colDataEdit[i]), scale);
    }
    // Defaults only: runEventQuery replaces both for the page it asks for.
    request.startAt = 0;
    request.maxEventCount = kPageSize;
}

// Runs one event query with the criteria of the last search, so edits made in the form since then
// do not mix into its pages. A posId below 0 keeps the search's own list. With quiet set, as the
// export does, no prompt appears and the wait is limited. On failure, events and total are left as
// they were.
bool QPosBrowserView::runEventQuery(QList<QPosEvent> &events, int &total, qint64 startAt, int count,
    qint64 groupId, bool transactionList, int posId, bool quiet)
{
    QIfHolder<IfObjectProxy> pos = posObject("object.pos");
    // The command is made only if the object exists, so the single test below covers both, and pos
    // can be used after it.
    QIfHolder<QPosEventQuery> command = pos
        ? qIoCreate<QPosEventQuery>(m_services.app().ioManager())
        : QIfHolder<QPosEventQuery>();
    if (!command) {
        if (!quiet)
            QPrompt::critical(this, tr("Error!"), tr("Current DVR is not set!"));
        return false;
    }
    // The search's criteria are copied first and the page's own values written over them; the
    // other way round they would be lost.
    QPosEventQueryRequest &request = command->requestRecord();
    request = m_request;
    request.groupId = groupId;
    request.startAt = startAt;
    request.maxEventCount = count;
    request.transactionList = transactionList;
    if (posId >= 0)
        request.posId = {posId};
    pos->request(command.get());
    if (quiet) {
        IfApp *app = &m_services.app();
        // A command that has run out of time is cancelled, so that it does not go on after the
        // caller has given up on it.
        if (!waitForCmd(command.get(), app->log(), kExportPageTimeoutMs)) {
            command->cancel();
            return false;
        }
        if (!command->isSucceeded())
            return false;
    } else if (!QCmdDialog::runCommand(
                   command.get(), this, &m_services.appLog(), tr("Can't get transaction data!"))) {
        // The recorder may send its own explanation, which is shown besides the general message.
        if (!command->responseRecord().error.isEmpty())
            QPrompt::critical(this, tr("Error!"), command->responseRecord().error);
        return false;
    }
    // The total counts the matches of the whole search, not the events of this page; the callers
    // work out the number of pages from it.
    total = command->responseRecord().totalCount;
    events = command->responseRecord().events;
    return true;
}

// Loads page m_page into the tree and onto the map. The start position is -1 for page 0 and
// kPageSize - 1 for page 1; the export uses the same formula, so both cut the pages alike.
// Multiplying as qint64 keeps a high page number from overflowing. A false result leaves the rows
// and m_lastPage unchanged.
bool QPosBrowserView::queryPage()
{
    QList<QPosEvent> events;
    int total = 0;
    if (!runEventQuery(
            events, total, qint64(kPageSize) * m_page - 1, kPageSize, -1, m_transactionView, -1))
        return false;
    // No match is still a successful query: the user is told, and the tree and the marks are
    // emptied below.
    if (events.isEmpty())
        QPrompt::information(this, tr("POS"), tr("No POS event found matching these criteria!"));
    fillRows(events);
    publishArchiveMarks(events);
    // The index of the page that holds the last event: a full last page
    // is the last one.
    m_lastPage = total > 0 ? (total - 1) / kPageSize : 0;
    return true;
}

// Starts a new search from the form. This is where m_request is refilled, so changes in the form
// take effect here and not while paging. The player's map is set to the searched time range.
void QPosBrowserView::searchEvents()
{
    // Must precede queryPage, which computes its start position from m_page.
    m_page = m_lastPage = 0;
    if (ArchivePlayerInterface *player = archivePlayer())
        player->setMapRange(m_beginDateTimeEdit->dateTime().toMSecsSinceEpoch(),
            m_endDateTimeEdit->dateTime().toMSecsSinceEpoch());
    buildRequest(m_request);
    resetColumns();
    queryPage();
    updatePageLabel();
}

// The page number is moved first because queryPage reads it. If the query fails it is moved back,
// so the label still describes the rows on screen.
void QPosBrowserView::nextPage()
{
    if (m_page >= m_lastPage)
        return;
    ++m_page;
    if (queryPage())
        updatePageLabel();
    else
        --m_page;
}

// Mirrors nextPage, with the same step back after a failure.
void QPosBrowserView::prevPage()
{
    if (m_page <= 0)
        return;
    --m_page;
    if (queryPage())
        updatePageLabel();
    else
        ++m_page;
}

// Pages count from 0 inside and from 1 on screen, so an empty result reads "1/1" with both buttons
// off. The narrow layout's menu copies the buttons' enabled state from here.
void QPosBrowserView::updatePageLabel()
{
    m_pageLabel->setText(QStringLiteral("%1/%2").arg(m_page + 1).arg(m_lastPage + 1));
    m_prevButton->setEnabled(m_page > 0);
    m_nextButton->setEnabled(m_page != m_lastPage);
}

// Type numbers come from the recorder's events and may lie outside the loaded configuration; such
// a type gets default settings instead of an access past the list.
QPosEventType QPosBrowserView::typeSettings(int type) const
{
    return type >= 0 && type < m_eventTypes.size() ? m_eventTypes.at(type) : QPosEventType();
}

// Replaces the rows by one page of events. Sorting is off while rows are added, so that the tree
// does not reorder itself on each insertion; turning it on again sorts once. The columns come last
// because they depend on the types present.
void QPosBrowserView::fillRows(const QList<QPosEvent> &events)
{
    m_treeWidget->clear();
    m_treeWidget->setUpdatesEnabled(false);
    m_treeWidget->setSortingEnabled(false);
    for (const QPosEvent &event : events)
        addEventRow(event, false, nullptr);
    m_treeWidget->setUpdatesEnabled(true);
    m_treeWidget->setSortingEnabled(true);
    updateColumns();
}

// Adds one event, either as a search result (no parent) or as a line of an opened transaction. A
// result row shows its fields in columns and gets a placeholder child. A transaction line shows
// only the receipt text and the time, with a grey background if highlighted.
QTreeWidgetItem *QPosBrowserView::addEventRow(
    const QPosEvent &event, bool highlight, QTreeWidgetItem *parent)
{
    QTreeWidgetItem *item
        = parent ? new QSimpleTreeWidgetItem(parent) : new QTreeWidgetItem(m_treeWidget);
    const QPosEventType flags = typeSettings(event.type);
    item->setText(OverviewColumn, event.textOSD);
    // Stored as a number, not as text, so that sorting puts 9 before 10. The group id in the user
    // data is what showTransaction queries by and what transaction lines compare.
    item->setData(IdColumn, Qt::DisplayRole, event.id);
    item->setData(IdColumn, Qt::UserRole, event.groupId);
    item->setText(TypeColumn,
        event.type >= 0 && event.type < m_eventNames.size() ? m_eventNames.at(event.type)
                                                            : QString());
    item->setData(TypeColumn, Qt::UserRole, event.type);
    // The user sees the point of sale counted from 1; the user data keeps the number from 0 that
    // requests and channel paths need.
    item->setData(PosColumn, Qt::DisplayRole, event.posId + 1);
    item->setData(PosColumn, Qt::UserRole, event.posId);
    // An event without a time gets an empty cell rather than a date in 1970.
    if (event.time > 0) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(event.time);
        item->setData(TimeColumn, Qt::DisplayRole, time);
        item->setData(TimeColumn, Qt::UserRole, time);
    }
    setTypeColumns(
        event, flags, [item](int column, const QString &text) { item->setText(column, text); });
    // The id is stored even if the type hides the cashier, and the tooltip does not depend on that
    // flag either. A negative id means no cashier.
    item->setData(CashierColumn, Qt::UserRole, event.cashier);
    if (event.cashier >= 0) {
        const QString cashier = cashierName(event.cashier);
        if (flags.isCashier)
            item->setText(CashierColumn, cashier);
        item->setToolTip(CashierColumn, imageHtml(cashier, kCashiers));
    }
    // Only named events of type 1 get a product picture, on both the name and the overview column.
    if (flags.isName && event.type == 1) {
        const QString tip = imageHtml(event.name, kProducts);
        item->setToolTip(NameColumn, tip);
        item->setToolTip(OverviewColumn, tip);
    }
    if (!parent) {
        // The item type 1 marks the placeholder: showTransaction recognises it and replaces it.
        // Having a child also gives the row its expander.
        auto *placeholder = new QTreeWidgetItem(item, 1);
        placeholder->setText(OverviewColumn, QObject::tr("Loading data ..."));
        placeholder->setBackground(OverviewColumn, Qt::white);
        placeholder->setForeground(OverviewColumn, Qt::black);
        return item;
    }
    item->setBackground(OverviewColumn, highlight ? QColor(Qt::lightGray) : QColor(Qt::white));
    item->setForeground(OverviewColumn, Qt::black);
    item->setFont(OverviewColumn, m_transactionFont);
    item->setText(OverviewColumn, QLatin1Char(' ') + event.textOSD + QLatin1Char(' '));
    // Clears only what is displayed. The user data stays, so seeking, showing the camera, dragging
    // and updateColumns work on these lines as on result rows.
    for (int c = 1; c < ColumnCount; ++c)
        if (c != TimeColumn)
            item->setData(c, Qt::DisplayRole, QVariant());
    return item;
}

// Back to the three columns that are shown for each type of event; updateColumns adds the rest.
void QPosBrowserView::resetColumns()
{
    for (int c = 0; c < ColumnCount; ++c)
        m_treeWidget->setColumnHidden(c, true);
    for (int c : {OverviewColumn, PosColumn, TimeColumn})
        m_treeWidget->setColumnHidden(c, false);
}

// Shows the union of the columns that the types in the tree need. The iterator also visits child
// rows, so opening a transaction can bring in further columns.
void QPosBrowserView::updateColumns()
{
    resetColumns();
    QSet<int> types;
    for (QTreeWidgetItemIterator it(m_treeWidget); *it; ++it)
        types.insert((*it)->data(TypeColumn, Qt::UserRole).toInt());
    for (int type : types)
        showTypeColumns(type);
    // Widths are fitted after the visible set is final, and only for columns that are shown.
    for (int c = 0; c < ColumnCount; ++c)
        if (!m_treeWidget->isColumnHidden(c))
            m_treeWidget->resizeColumnToContents(c);
}

// The columns a type adds to the basic three. A type with a name and a second value gives Type,
// Name and Value2. In the simplified view, or for an unknown type, it adds none. The export uses
// it too, so a file follows the view's current setting.
QList<int> QPosBrowserView::typeColumns(int type) const
{
    if (m_simplified || type < 0 || type >= m_eventTypes.size())
        return {};
    const QPosEventType &f = m_eventTypes.at(type);
    QList<int> columns {TypeColumn};
    const std::pair<bool, int> flags[] = {{f.isTransaction, TransactionColumn},
        {f.isName, NameColumn}, {f.isQuantity, QuantityColumn}, {f.isUnitPrice, UnitPriceColumn},
        {f.isTotalPrice, TotalPriceColumn}, {f.isTax, TaxColumn}, {f.isDiscount, DiscountColumn},
        {f.isToPay, ToPayColumn}, {f.isPayment, PaymentColumn},
        {f.isPaymentType, PaymentTypeColumn}, {f.isChange, ChangeColumn}, {f.isCardNo, CardColumn},
        {f.isCode, CodeColumn}, {f.isCashier, CashierColumn}};
    for (const auto &flag : flags)
        if (flag.first)
            columns.append(flag.second);
    for (int i = 0; i < 4; ++i) {
        if (f.isValue[i])
            columns.append(Value1Column + i);
        if (f.isData[i])
            columns.append(Data1Column + i);
    }
    return columns;
}

void QPosBrowserView::showTypeColumns(int type)
{
    for (int column : typeColumns(type))
        m_treeWidget->setColumnHidden(column, false);
}

// Needs no new query: the rows carry all their texts in either view, and only the visibility of
// columns changes.
void QPosBrowserView::changeViewType()
{
    m_simplified = !m_simplified;
    updateColumns();
}

// Milliseconds added to an event's time wherever it meets the video archive, that is for map marks
// and seeking. With 5000, an event at 10:00:00 is sought at 10:00:05. The times shown in the tree
// and the export are not shifted.
qint64 QPosBrowserView::timeOffset() const
{
    CmdLineInterface *options = &m_services.cmdLine();
    return options->value(QStringLiteral("pos.timeOffset"), 0).toLongLong();
}

// Replaces this view's marks on the player's map by those of the current page. Each mark is a
// point, begin and end being equal, and its channel is the camera with the same number as the
// point of sale.
void QPosBrowserView::publishArchiveMarks(const QList<QPosEvent> &events)
{
    ArchivePlayerInterface *player = archivePlayer();
    const qint64 offset = timeOffset();
    replaceMarks(player, events, [&](QArchMapBarEvent &mark, const QPosEvent &event) {
        mark.begin = mark.end = event.time + offset;
        mark.color = Qt::white;
        const QString type = event.type >= 0 && event.type < m_eventNames.size()
            ? m_eventNames.at(event.type)
            : QString();
        // With a known type the text reads like "type : name"; without one the separator is
        // dropped as well.
        mark.text = type.isEmpty() ? event.name : type + QStringLiteral(" : ") + event.name;
        if (m_device)
            mark.channel = m_device->channelPath(
                QStringLiteral("video"), event.posId, player->archiveNumber());
    });
}

// ---------------------------------------------------------------- rows

bool QPosBrowserView::queryTransaction(QList<QPosEvent> &events, qint64 groupId, int posId)
{
    // Starts from a cleared request, not from m_request, so the search's filters do not apply: the
    // receipt is to show all lines of the transaction, up to kTransactionLimit.
    QIfHolder<IfObjectProxy> pos = posObject("object.pos");
    QIfHolder<QPosEventQuery> command = pos
        ? qIoCreate<QPosEventQuery>(m_services.app().ioManager())
        : QIfHolder<QPosEventQuery>();
    if (!command)
        return false;
    QPosEventQueryRequest &request = command->requestRecord();
    request.clear();
    request.posId = {posId};
    request.groupId = groupId;
    request.maxEventCount = kTransactionLimit;
    pos->request(command.get());
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Can't get transaction data!")))
        return false;
    events = command->responseRecord().events;
    return true;
}

// Fills a row when it is expanded for the first time. The check for a single child of type 1 lets
// only the placeholder through, so an opened row is not queried again. If the query fails the
// placeholder stays, and expanding once more tries again.
void QPosBrowserView::showTransaction(QTreeWidgetItem *item)
{
    if (!item || item->childCount() != 1 || item->child(0)->type() != 1)
        return;
    const qint64 id = item->data(IdColumn, Qt::DisplayRole).toLongLong();
    const qint64 groupId = item->data(IdColumn, Qt::UserRole).toLongLong();
    const int posId = item->data(PosColumn, Qt::UserRole).toInt();
    QList<QPosEvent> events;
    if (!queryTransaction(events, groupId, posId))
        return;
    // In transaction view a row stands for a whole transaction, so the lines that match the search
    // are fetched by a second query and marked. Otherwise the row is one event and only that line
    // is marked. If the second query fails, the lines are still shown, without a mark.
    QSet<qint64> highlight;
    if (m_transactionView) {
        QList<QPosEvent> matching;
        int total = 0;
        if (runEventQuery(matching, total, 0, kTransactionLimit, groupId, false, posId))
            for (const QPosEvent &event : matching)
                highlight.insert(event.id);
    } else {
        highlight.insert(id);
    }
    // takeChild hands the placeholder over to the caller, who has to delete it. It goes only now,
    // when the lines to replace it are at hand.
    delete item->takeChild(0);
    for (const QPosEvent &event : events)
        addEventRow(event, highlight.contains(event.id), item);
    updateColumns();
}

// The recorder groups the events, so the change needs a new search, which starts at the first
// page. With an empty tree only the flag changes, and the next search picks it up in buildRequest.
void QPosBrowserView::changeTransactionView()
{
    m_transactionView = !m_transactionView;
    if (m_treeWidget->topLevelItemCount() > 0)
        searchEvents();
}

// Seeks with the same offset as the map marks, so the player lands on the mark of the event.
void QPosBrowserView::doubleClicked(QTreeWidgetItem *item, int)
{
    ArchivePlayerInterface *player = archivePlayer();
    if (!item || !player)
        return;
    player->seek(
        item->data(TimeColumn, Qt::UserRole).toDateTime().toMSecsSinceEpoch() + timeOffset());
}

void QPosBrowserView::showCamera(int posId)
{
    if (m_device)
        showChannelInWindow(
            m_services, m_context, m_device->channelPath(QStringLiteral("video"), posId, -1));
}

bool QPosBrowserView::isAdmin() const
{
    AdminManagerInterface *admin = &m_services.admin();
    return admin->isLoggedIn();
}

// The picture actions are offered only to a logged-in administrator. The product name comes from
// the current row; without one a sample text is passed on.
void QPosBrowserView::showTableContextMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = m_treeWidget->currentItem();
    QMenu menu(this);
    QAction *show = menu.addAction(tr("Show camera for this event"));
    menu.addSeparator();
    // These stay null for other users. Since chosen is not null when it is compared below, a
    // missing action cannot match.
    QAction *update = nullptr;
    QAction *add = nullptr;
    QAction *remove = nullptr;
    if (isAdmin()) {
        update = menu.addAction(tr("Update images"));
        add = menu.addAction(tr("Add image"));
        remove = menu.addAction(tr("Remove image"));
    }
    const QString name = item ? item->text(NameColumn) : QStringLiteral("PRODUCT NAME");
    QAction *chosen = QPopupRunner::execMenu(&menu, m_treeWidget->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    if (chosen == show) {
        if (item) {
            // First brings up the camera, then moves the player to the event's time as a double
            // click does.
            showCamera(item->data(PosColumn, Qt::UserRole).toInt());
            doubleClicked(item, 0);
        }
    } else if (chosen == update) {
        m_images->updateImages();
    } else if (chosen == add) {
        m_images->addImage(name, kProducts);
        if (QPrompt::question(this, tr("Pos"),
                tr("Do you want to reload view? You can skip this step and continue to add other "
                   "images."),
                QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes) {
            // Tooltips are set when a row is created, so the rows have to be queried again before
            // a new picture can appear in them.
            m_images->updateImages();
            if (m_treeWidget->topLevelItemCount() > 0)
                searchEvents();
        }
    } else if (chosen == remove) {
        m_images->removeImage(name, kProducts);
    }
}

// Only an administrator can drag, and only from the point of sale column; all other cases give
// null. The dragged text is the path of the camera that belongs to the point of sale.
QMimeData *QPosBrowserView::dragMimeData(QTreeWidgetItem *item, int column) const
{
    if (!isAdmin() || !item || !m_device || column != PosColumn)
        return nullptr;
    const int posId = item->data(PosColumn, Qt::UserRole).toInt();
    // A missing value would read as 0, which is a real point of sale, so validity is tested as
    // well. The "Loading data ..." row is such a case.
    if (posId < 0 || !item->data(PosColumn, Qt::UserRole).isValid())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(m_device->channelPath(QStringLiteral("video"), posId, -1));
    return data;
}

void QPosBrowserView::startDrag(QTreeWidgetItem *item, int column)
{
    execChannelDrag(this, m_services, dragMimeData(item, column));
}

void QPosBrowserView::showTypesContextMenu(const QPoint &pos)
{
    execCheckListMenu(m_eventTypeWidget, pos);
}

void QPosBrowserView::showPosContextMenu(const QPoint &pos)
{
    execCheckListMenu(m_posWidget, pos);
}

void QPosBrowserView::showCashiersContextMenu(const QPoint &pos)
{
    execCheckListMenu(m_cashiersWidget, pos);
}

// ---------------------------------------------------------------- layout

void QPosBrowserView::resizeEvent(QResizeEvent *event)
{
    // The width decides between the wide and the narrow layout, so each resize works out anew what
    // is visible.
    QWidget::resizeEvent(event);
    searchTabChanged();
}

// In the wide layout all four filter panels stand side by side and the tab bar is hidden. In the
// narrow one only the panel of the current tab is shown, and the paging and hide buttons
// disappear; showConfigMenu offers them instead.
void QPosBrowserView::searchTabChanged()
{
    const bool wide = isWide();
    m_searchTab->setVisible(!wide);
    m_beginDateLabel->setVisible(wide);
    m_endDateLabel->setVisible(wide);
    m_pageLabel->setVisible(wide);
    m_prevButton->setVisible(wide);
    m_nextButton->setVisible(wide);
    m_hideButton->setVisible(wide);
    QWidget *panels[] = {m_queryWidget, m_eventTypeWidget, m_posWidget, m_cashiersWidget};
    for (int i = 0; i < 4; ++i)
        panels[i]->setVisible(wide || m_searchTab->currentIndex() == i);
}

void QPosBrowserView::applyTimePreset(int preset)
{
    const QTimeRange range = timePresetRange(QTimePreset(preset), now());
    m_beginDateTimeEdit->setDateTime(range.begin);
    m_endDateTimeEdit->setDateTime(range.end);
}

// Built anew at each opening, so its entries reflect the current page, layout and view settings.
void QPosBrowserView::showConfigMenu()
{
    IconManagerInterface *icons = &m_services.icons();
    auto icon = [icons](const char *name) { return icons->icon(QLatin1String(name)); };
    QMenu menu(this);
    // Replaces the controls that searchTabChanged hides in the narrow layout. A hidden button
    // still keeps its enabled state, so it can be read from there.
    if (!isWide()) {
        menu.addAction(tr("Page %1").arg(m_pageLabel->text()))->setEnabled(false);
        menu.addAction(icon("forward"), tr("Next page"), this, &QPosBrowserView::nextPage)
            ->setEnabled(m_nextButton->isEnabled());
        menu.addAction(icon("back"), tr("Previous page"), this, &QPosBrowserView::prevPage)
            ->setEnabled(m_prevButton->isEnabled());
        menu.addAction(
            tr("Show/hide configuration panel"), this, &QPosBrowserView::showOrHideHeader);
        menu.addSeparator();
    }
    addSearchEntries(menu, QT_TR_NOOP("Update list ..."));
    menu.addSeparator();
    QAction *transactions
        = menu.addAction(tr("Transaction view"), this, &QPosBrowserView::changeTransactionView);
    // Setting the check mark does not trigger the action, so building the menu does not switch the
    // view.
    transactions->setCheckable(true);
    transactions->setChecked(m_transactionView);
    QAction *simplified
        = menu.addAction(tr("Simplified view"), this, &QPosBrowserView::changeViewType);
    simplified->setCheckable(true);
    simplified->setChecked(m_simplified);
    menu.addSeparator();
    menu.addAction(tr("Export to CSV file ..."), this, &QPosBrowserView::exportList);
    QPopupRunner::execMenu(&menu, QCursor::pos());
}

// ---------------------------------------------------------------- searches

QList<QPosEventQueryRequest> QPosBrowserView::savedRequests() const
{
    return m_requestBox->requestsAs<QPosEventQueryRequest>(
        [](const QByteArray &bytes) { return QPosEventQueryRequest(bytes); });
}

// Saves the form, not the last search. The times are zeroed because a saved search describes what
// to look for and not when; applyRequest leaves the date fields alone.
QByteArray QPosBrowserView::savedRequest() const
{
    QPosEventQueryRequest request;
    buildRequest(request);
    request.time1 = request.time2 = 0;
    return request.toByteArray();
}

// Puts a saved search back into the form without running it. A name saved as "%milk%" appears that
// way, and buildRequest does not wrap it again because it already contains a %.
void QPosBrowserView::applyRequest(const QByteArray &bytes)
{
    const QPosEventQueryRequest request(bytes);
    m_nameEdit->setText(request.name);
    // -1 is the request's mark for no limit and gives an empty field; a stored 2010 is shown as
    // 2.01.
    m_minPriceEdit->setText(
        request.minPrice == -1 ? QString() : shortAmount(request.minPrice / 1000.0));
    m_maxPriceEdit->setText(
        request.maxPrice == -1 ? QString() : shortAmount(request.maxPrice / 1000.0));
    checkItemsWhere(m_eventTypeWidget,
        [&request](const QVariant &key) { return request.eventTypes.contains(key.toInt()); });
    checkItemsWhere(m_posWidget,
        [&request](const QVariant &key) { return request.posId.contains(key.toLongLong()); });
    checkItemsWhere(m_cashiersWidget,
        [&request](const QVariant &key) { return request.cashiers.contains(key.toLongLong()); });
    m_colDataEdit[2]->setText(request.column3);
    // The field may not exist on the current recorder, whose value and data names decide what is
    // offered. The box then keeps its present choice.
    const int key3 = m_colNameBox[2]->findData(request.column3Name);
    if (key3 >= 0)
        m_colNameBox[2]->setCurrentIndex(key3);
    const QPosColumnFilter *columns[] = {&request.column1, &request.column2};
    for (int i = 0; i < 2; ++i) {
        // An unused filter clears only its value, which is enough to make buildRequest skip it.
        if (columns[i]->value == -1) {
            m_colDataEdit[i]->clear();
            continue;
        }
        m_colNameBox[i]->setCurrentIndex(m_colNameBox[i]->findData(columns[i]->name));
        m_compareBox[i]->setCurrentIndex(
            m_compareBox[i]->findText(columns[i]->op, Qt::MatchExactly));
        // Undoes the scaling of buildRequest: a stored 15000 is shown as 15 for a quantity, while
        // a transaction number is shown unchanged.
        const double scale = columns[i]->name == QLatin1String("transactionId") ? 1 : 1000;
        m_colDataEdit[i]->setText(shortAmount(columns[i]->value / scale));
    }
}

// ---------------------------------------------------------------- export

void QPosBrowserView::exportList()
{
    const QString fileName = QPrompt::getSaveFileName(
        this, tr("Export list"), QDir::homePath(), tr("CSV files (*.csv)"));
    if (fileName.isEmpty())
        return;
    int written = 0;
    int pages = 0;
    QFile probe(fileName);
    // Opening the file before any query reports an unusable path at once, not after all pages have
    // been fetched. It also empties an existing file.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QPrompt::warning(this, tr("Export"), tr("Unable to open file: %1!").arg(fileName));
        return;
    }
    probe.close();
    bool cancelled = false;
    // Three outcomes are told apart: complete, stopped by the user, and ended by a failed query.
    // In the last two the file holds the pages read so far.
    const bool complete = exportToFile(fileName, &written, &pages, &cancelled);
    if (complete)
        QPrompt::information(this, tr("Export"), tr("Export finnished!"));
    else if (cancelled)
        QPrompt::information(this, tr("Export"),
            tr("Export cancelled: %1 of %2 pages written.").arg(written).arg(pages));
    else
        QPrompt::information(this, tr("Export"),
            tr("Export incomplete: %1 of %2 pages written.").arg(written).arg(pages));
}

QStringList QPosBrowserView::eventTexts(const QPosEvent &event) const
{
    // As addEventRow fills a result row; numbers and the time as the row's
    // display values read as text.
    QStringList texts;
    // Every column gets an empty text first, so that the entries can be set by column number and a
    // row always has ColumnCount cells.
    texts.reserve(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c)
        texts.append(QString());
    const QPosEventType flags = typeSettings(event.type);
    texts[OverviewColumn] = event.textOSD;
    texts[IdColumn] = QVariant(event.id).toString();
    if (event.type >= 0 && event.type < m_eventNames.size())
        texts[TypeColumn] = m_eventNames.at(event.type);
    texts[PosColumn] = QVariant(event.posId + 1).toString();
    if (event.time > 0)
        texts[TimeColumn] = QVariant(QDateTime::fromMSecsSinceEpoch(event.time)).toString();
    setTypeColumns(
        event, flags, [&texts](int column, const QString &text) { texts[column] = text; });
    if (event.cashier >= 0 && flags.isCashier)
        texts[CashierColumn] = cashierName(event.cashier);
    return texts;
}

// Reads all pages of the last search into memory and writes the file once at the end, because the
// set of columns is known only after the last page. Pages read before a cancel or a failure are
// still written. The three output pointers may be null.
bool QPosBrowserView::exportToFile(
    const QString &fileName, int *pagesWritten, int *pages, bool *cancelled)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Each page is read once, beside the rows the view shows; the file takes
    // one column set for all of them: the columns a page would show, of any
    // page, in column order. A cell of a column that its own page would not
    // show stays empty.
    QList<QStringList> rows;
    QBitArray shown(ColumnCount);
    int written = 0;
    int lastPage = 0;
    bool failed = false;
    // Fetches one page per call, while the progress dialog runs it repeatedly. The captured
    // variables carry the state from page to page.
    auto step = [&]() -> QExportProgress::Step {
        QList<QPosEvent> events;
        int total = 0;
        // The count of pages read so far is also the index of the next one. The query is quiet, so
        // a failure ends the export without a prompt for the page.
        if (!runEventQuery(events, total, qint64(kPageSize) * written - 1, kPageSize, -1,
                m_transactionView, -1, true)) {
            failed = true;
            return {rows.size(), 0, false, true};
        }
        // Index of the last page, worked out anew from each answer. With 100 events to a page, 100
        // matches give 99 / 100 = 0, one page, and 101 give 1, two pages.
        lastPage = total > 0 ? (total - 1) / kPageSize : 0;
        QBitArray pageShown(ColumnCount);
        for (int c : {OverviewColumn, PosColumn, TimeColumn})
            pageShown.setBit(c);
        QSet<int> types;
        for (const QPosEvent &event : events)
            types.insert(event.type);
        for (int type : types)
            for (int c : typeColumns(type))
                pageShown.setBit(c);
        // Collects the columns of all pages for the file, while pageShown stays limited to this
        // page and decides which of its cells are blanked.
        shown |= pageShown;
        for (const QPosEvent &event : events) {
            QStringList texts = eventTexts(event);
            for (int c = 0; c < ColumnCount; ++c)
                if (!pageShown.testBit(c))
                    texts[c].clear();
            rows.append(texts);
        }
        ++written;
        QExportProgress::Step progress;
        progress.done = rows.size();
        // Keeps the total from falling below the rows already read, should the recorder report a
        // smaller number.
        progress.total = qMax<qint64>(total, rows.size());
        // With a last page of 2 the export ends once three pages are read. A search without
        // matches ends after one page and leaves a file with only the header.
        progress.finished = written > lastPage;
        return progress;
    };
    const QExportProgress::Outcome outcome
        = QExportProgress::run(this, tr("Export"), tr("Exporting the POS events ..."), step);
    // The failure of a query is noted by the step itself, so the dialog's outcome alone does not
    // make the export complete.
    const bool complete = outcome == QExportProgress::Outcome::Done && !failed;
    if (cancelled)
        *cancelled = outcome == QExportProgress::Outcome::Cancelled;
    if (pagesWritten)
        *pagesWritten = written;
    if (pages)
        *pages = lastPage + 1;
    QList<int> columns;
    for (int c = 0; c < ColumnCount; ++c)
        if (shown.testBit(c))
            columns.append(c);
    const QChar separator = csvSeparator();
    QString line;
    // Puts each text in quotes and doubles the quotes inside it, so separators and line breaks in
    // a name cannot split a cell: 5" pipe is written as "5"" pipe". The separator follows every
    // cell, the last one included.
    auto cell = [&line, separator](const QString &text) {
        line += QLatin1Char('"');
        if (text.contains(QLatin1Char('"')))
            line += QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\""));
        else
            line += text;
        line += QLatin1Char('"');
        line += separator;
    };
    QByteArray out;
    // If not even the first page could be read, no header is written and the file stays empty.
    if (written > 0) {
        for (int c : columns)
            cell(m_treeWidget->headerItem()->text(c));
        out += line.toLocal8Bit() + "\r\n";
    }
    for (const QStringList &row : rows) {
        // The line is shared with the header and between rows, so it must be emptied before each
        // row.
        line.clear();
        for (int c : columns)
            cell(row.at(c));
        out += line.toLocal8Bit() + "\r\n";
    }
    file.write(out);
    return complete;
}
