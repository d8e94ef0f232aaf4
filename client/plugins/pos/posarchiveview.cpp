/*
 * Shows the POS events around the archive player's position as receipt rows and moves the
 * selection along with playback. A seek or a change of camera empties the table and asks the
 * device's POS object for events; the answer becomes rows that carry their time and cashier id.
 * While the player runs forward, a timer selects the last row already reached and asks for more
 * events when the rows run out. The selected row in turn chooses the product picture, the cashier
 * picture and the cashier name. Events and cashiers have separate commands and callbacks, with at
 * most one command of each kind held at a time.
 */
#include "client/plugins/pos/posarchiveview.h"
#include "client/plugins/pos/posreceiptrows.h"

#include "client/plugins/pos/posimagesclient.h"
#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/contextdata.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/objectpath.h"
#include "framework/iotype.h"
#include "messages/pos_messages/posmessages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace posreceipt;

QPosArchiveView::QPosArchiveView(const QString &connectionName, const QConsoleServices &services,
    const QString &, LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_eventsCallbacks(std::make_unique<QCoreCallback>(&services.taskScheduler()))
    , m_cashiersCallbacks(std::make_unique<QCoreCallback>(&services.taskScheduler()))
    , m_retry(&services.taskScheduler())
{
    // Both settings objects belong to the view, which has no use for them and frees them at once.
    delete localSettings;
    delete globalSettings;
    m_images = new QPosImagesClient(connectionName, services, this);
    setObjectName(QStringLiteral("QPosArchiveView"));
    setWindowTitle(tr("POS archive"));
    resize(348, 657);
    setContextMenuPolicy(Qt::CustomContextMenu);
    auto *layout = new QVBoxLayout(this);
    m_posNameLabel = new QLabel(tr("POS name"), this);
    m_posNameLabel->setObjectName(QStringLiteral("posNameLabel"));
    m_posNameLabel->setAlignment(Qt::AlignCenter);
    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("posArchiveTableWidget"));
    setUpTable(
        m_table, {QStringLiteral("Margin"), QStringLiteral("Text"), QStringLiteral("Margin")});
    m_cashierNameLabel = new QLabel(this);
    m_cashierNameLabel->setObjectName(QStringLiteral("cashierNameLabel"));
    QFont labelFont = m_cashierNameLabel->font();
    labelFont.setPointSize(10);
    m_cashierNameLabel->setFont(labelFont);
    m_cashierNameLabel->setAlignment(Qt::AlignCenter);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonRow->addStretch();
    m_headerButton = new QToolButton(this);
    m_headerButton->setObjectName(QStringLiteral("headerButton"));
    m_headerButton->setText(QStringLiteral("..."));
    m_headerButton->setArrowType(Qt::DownArrow);
    buttonRow->addWidget(m_headerButton);
    m_imageStackedWidget = new QStackedWidget(this);
    m_imageStackedWidget->setObjectName(QStringLiteral("imageStackedWidget"));
    m_imageStackedWidget->setMinimumHeight(250);
    m_productLabel = new QLabel;
    m_productLabel->setObjectName(QStringLiteral("productLabel"));
    m_cashierLabel = new QLabel;
    m_cashierLabel->setObjectName(QStringLiteral("cashierLabel"));
    // The order fixes the page numbers that changeImageType relies on: 0 is the product, 1 the
    // cashier.
    for (QLabel *label : {m_productLabel, m_cashierLabel}) {
        label->setAlignment(Qt::AlignCenter);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        label->setScaledContents(false);
        m_imageStackedWidget->addWidget(label);
    }
    m_imageTypeToolButton = new QToolButton(this);
    m_imageTypeToolButton->setObjectName(QStringLiteral("imageTypeToolButton"));
    m_imageTypeToolButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_imageTypeToolButton->setAutoRaise(true);
    m_imageTypeToolButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_posNameLabel);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_cashierNameLabel);
    layout->addLayout(buttonRow);
    layout->addWidget(m_imageStackedWidget);
    layout->addWidget(m_imageTypeToolButton);
    setTabOrder(m_table, m_headerButton);
    setTabOrder(m_headerButton, m_imageTypeToolButton);
    QPalette palette = m_table->palette();
    // A factor of 200 halves the brightness of the window colour. It is set for all three colour
    // groups so that the table looks the same when it loses focus or is disabled.
    const QColor base = this->palette().color(QPalette::Window).darker(200);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, base);
    m_table->setPalette(palette);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &QPosArchiveView::setPosImage);
    connect(this, &QWidget::customContextMenuRequested, this, &QPosArchiveView::showContextMenu);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &QPosArchiveView::onCellDoubleClicked);
    connect(m_headerButton, &QToolButton::clicked, this, &QPosArchiveView::showOrHideImages);
    connect(m_imageTypeToolButton, &QToolButton::clicked, this, &QPosArchiveView::changeImageType);
    // Hiding the pictures first makes the toggle below show them, with the arrow pointing down.
    // The second toggle moves from page 0 to page 1, so the view starts with the cashier photo.
    m_imageStackedWidget->hide();
    showOrHideImages();
    changeImageType();
    m_retry.set(this, &QPosArchiveView::retry);

    const QContextData data(context);
    ArchiveInterface *archive = services.shell().archive();
    // A panel of the archive browser gives its views no player number: they
    // follow the browser's first player, as the player view does.
    int number = data.archiveNumber();
    if (number < 0)
        number = 0;
    if (!archive || number >= archive->playerCount())
        return;
    // The player is needed in two forms: the interface for position and state, the QObject for its
    // signals. If either is missing, m_player stays null and the view remains passive.
    m_player = archive->player(number);
    QObject *player = archive->playerObject(number);
    if (!m_player || !player) {
        m_player = nullptr;
        return;
    }
    // These connections are matched by text at run time, so a renamed slot must be changed here
    // too, letter for letter; the compiler does not notice a mismatch.
    connect(player, SIGNAL(seeking(qint64)), this, SLOT(playerSeeking(qint64)));
    connect(player, SIGNAL(stateChanged()), this, SLOT(playerStateCahnged()));
    // The signal belongs to the concrete class, not to the interface, hence the cast. If it fails,
    // the view keeps the channel that was current at construction.
    if (auto *current = dynamic_cast<QCurrentItem *>(&services.current()))
        connect(current, &QCurrentItem::videoChannelChanged, this, &QPosArchiveView::resetProxy);
    resetProxy();
}

QPosArchiveView::~QPosArchiveView()
{
    // Callbacks are dropped before the commands are cancelled, so that a completion caused by the
    // cancelling does not reach a view that is being destroyed.
    m_retry.cancel();
    m_eventsCallbacks->clear();
    m_cashiersCallbacks->clear();
    if (m_eventsCommand)
        m_eventsCommand->cancel();
    if (m_cashiersCommand)
        m_cashiersCommand->cancel();
}

// Follows the current video channel. It uses m_player without a check, so it may run only after
// the constructor has accepted a player.
void QPosArchiveView::resetProxy()
{
    CurrentItemInterface *current = &m_services.current();
    const QChannelPath path = QChannelPath::fromString(current->videoChannel());
    IfApp *app = &m_services.app();
    QIfHolder<IfDeviceInfo> device;
    if (app->deviceManager() && !path.deviceId.isEmpty())
        app->deviceManager()->device(path.deviceId, device.slot());
    m_posNameLabel->setText(
        device ? device->channelName(QStringLiteral("pos"), path.channelNumber) : QString());
    // The POS object and the cashier names belong to the device, not to the channel. Going from
    // channel 1 to channel 2 of one device keeps both and changes only the name label, m_posNumber
    // and the events.
    if (path.deviceId != m_deviceName) {
        m_deviceName = path.deviceId;
        // Cleared before the lookup so that a device without a POS object does not go on using the
        // previous device's one.
        m_proxy = nullptr;
        if (!m_deviceName.isEmpty() && app->objectManager())
            m_proxy = app->objectManager()->object<IfObjectProxy>(
                objectPathString(QStringLiteral("object.pos"), m_deviceName));
        queryCashiers();
    }
    // Has to be set before playerSeeking, because queryEvents copies it into the request.
    m_posNumber = path.channelNumber;
    playerSeeking(m_player->position());
}

void QPosArchiveView::clearRows()
{
    // followPlayer starts its search at this row, so it must go back to 0 together with the rows.
    m_currentRow = 0;
    m_table->clearContents();
    m_table->setRowCount(0);
    m_productLabel->clear();
    m_cashierLabel->clear();
}

void QPosArchiveView::playerSeeking(qint64 time)
{
    if (time <= 0)
        return;
    clearRows();
    // A hidden view asks nothing and remembers just the latest time, which showEvent picks up.
    // This also covers the call made during construction, when the widget has not been shown yet.
    if (isHidden()) {
        m_pendingSeek = time;
        return;
    }
    if (!m_proxy) {
        m_cashierNameLabel->setText(tr("Select POS camera"));
        return;
    }
    m_cashierNameLabel->setText(tr("Seeking ..."));
    queryEvents(time);
}

// Starts a new question and gives up the one still running, so an answer for an old position or
// camera cannot fill the table. Without a POS object it only does the clearing up.
void QPosArchiveView::queryEvents(qint64 time)
{
    m_retry.set(this, &QPosArchiveView::retry);
    m_exhausted = false;
    m_eventsCallbacks->clear();
    if (m_eventsCommand) {
        m_eventsCommand->cancel();
        m_eventsCommand = nullptr;
    }
    if (!m_proxy)
        return;
    QIfHolder<QPosGetNextEvents> command
        = qIoCreate<QPosGetNextEvents>(m_services.app().ioManager());
    if (!command)
        return;
    QPosGetNextEventsReq &request = command->requestRecord();
    request.eventCount = kEventCount;
    request.time = time;
    request.groupRange1 = 4;
    request.groupRange2 = 4;
    request.posId = m_posNumber;
    // The command is stored and its callback connected before the request is sent, so that even an
    // immediate answer finds both in place.
    m_eventsCommand = QIfHolder<IfPosGetNextEvents>(command.get());
    m_eventsCallbacks->connect(command->notify(), this, &QPosArchiveView::onEventsDone);
    m_proxy->request(command.get());
}

void QPosArchiveView::onEventsDone()
{
    // Taking the command out of the member marks the question as finished; followPlayer, called
    // below, asks again only when none is held.
    QIfHolder<IfPosGetNextEvents> command = std::exchange(m_eventsCommand, {});
    m_eventsCallbacks->clear();
    if (!command)
        return;
    clearRows();
    if (command->isSucceeded()) {
        showEvents(qCmdResponse<QPosGetNextEvents>(command.get())->events);
        // A response with nothing after the player's time waits before the
        // next question, however often the player stands there.
        if (m_player && m_table->rowCount() > 0
            && rowTime(m_table->rowCount() - 1) <= m_player->position()) {
            bool later = false;
            // Looking at the last row is not enough, since a row without a time reads as 0. With
            // the player at 1000 and row times 900, 1100 and 0, the last row passes the test
            // above, but this search finds 1100 and the response still has something to show.
            for (int r = 0; r < m_table->rowCount() && !later; ++r)
                later = rowTime(r) > m_player->position();
            m_exhausted = !later;
        }
        followPlayer();
    } else {
        m_cashierNameLabel->setText(tr("Cannot get POS events for this camera."));
    }
}

void QPosArchiveView::showEvents(const QList<QPosEvent> &events)
{
    clearRows();
    for (const QPosEvent &event : events)
        addEventRow(event);
    addGapRow();
    m_table->resizeColumnsToContents();
    // Set after the automatic sizing, which would otherwise override the margin's width.
    m_table->setColumnWidth(0, 10);
}

void QPosArchiveView::addGapRow()
{
    const int rows = m_table->rowCount();
    if (rows == 0)
        return;
    QTableWidgetItem *last = m_table->item(rows - 1, 1);
    // A last row whose id is missing or below 1 already counts as a gap, so an event that asks for
    // a gap after itself and a next one that asks for a gap before itself do not need two.
    if (!last || last->data(IdRole).toLongLong() < 1)
        return;
    posreceipt::appendGapRow(m_table);
}

void QPosArchiveView::addEventRow(const QPosEvent &event)
{
    // Type 0 is set off from the rows before it, types 6 and 7 from those after it; other types
    // follow on directly.
    if (event.type == 0)
        addGapRow();
    int row = 0;
    QTableWidgetItem *text = posreceipt::appendEventRow(m_table, event, &row);
    text->setData(TimeRole, event.time);
    text->setData(CashierRole, event.cashier);
    // From here on the table owns the item. This must precede the trimming below, since removing
    // the top row shifts the index held in row.
    m_table->setItem(row, 1, text);
    if (m_table->rowCount() > kMaxRows)
        m_table->removeRow(0);
    if (event.type == 6 || event.type == 7)
        addGapRow();
}

// Gives 0 for a row without a text item or a time; followPlayer therefore treats such a row as
// already reached, and a double click on it does nothing.
qint64 QPosArchiveView::rowTime(int row) const
{
    QTableWidgetItem *text = m_table->item(row, 1);
    return text ? text->data(TimeRole).toLongLong() : 0;
}

void QPosArchiveView::followPlayer()
{
    const int rows = m_table->rowCount();
    if (!m_player || rows == 0)
        return;
    const qint64 now = m_player->position();
    // The search goes forward from the last selected row, as playback only moves on; jumps come
    // through playerSeeking, which resets the start. With times 100, 200 and 300 and the player at
    // 250, i stops at 2 and row 1 is selected. At 300 it reaches 3, the row count, and row 2 is
    // selected.
    int i = qBound(0, m_currentRow, rows);
    while (i < rows && rowTime(i) <= now)
        ++i;
    const int selected = i - 1 > 0 ? i - 1 : 0;
    m_currentRow = selected;
    // A changed selection triggers setPosImage, which is how the pictures and the cashier name
    // keep up with playback.
    m_table->selectRow(selected);
    if (QTableWidgetItem *text = m_table->item(selected, 1))
        m_table->scrollToItem(text);
    if (i != rows)
        return;
    if (m_exhausted) {
        if (!m_retry.isSet())
            m_retry.set(this, &QPosArchiveView::retry);
        m_retry.postDelayed(m_retryDelayMs);
        m_exhausted = false; // one delayed question per response
        return;
    }
    // Without this check each timer tick would cancel the running question and start it again.
    if (!m_eventsCommand)
        queryEvents(now);
}

bool QPosArchiveView::playsForward() const
{
    return m_player
        && (m_player->state() == ArchivePlayerInterface::PlayForward
            || m_player->state() == ArchivePlayerInterface::FastForward);
}

void QPosArchiveView::retry()
{
    m_retry.set(this, &QPosArchiveView::retry);
    // The state is tested when the task runs, because the player may have stopped or the view been
    // hidden since it was posted. playsForward also rules out a null player before its position is
    // read.
    if (playsForward() && isVisible() && !m_eventsCommand)
        queryEvents(m_player->position());
}

// The one place that starts and stops the follow timer, called on player state changes and when
// the view is shown or hidden. A negative m_timer means that no timer runs, which keeps repeated
// calls from starting a second one.
void QPosArchiveView::playerStateCahnged()
{
    if (!m_player)
        return;
    if (isHidden() || !playsForward()) {
        if (m_timer >= 0) {
            killTimer(m_timer);
            m_timer = -1;
        }
        return;
    }
    if (m_timer < 0)
        m_timer = startTimer(kFollowMs, Qt::CoarseTimer);
}

void QPosArchiveView::timerEvent(QTimerEvent *)
{
    // A view inside a hidden parent is not visible although isHidden is false. The timer then
    // keeps ticking, but the selection stays put.
    if (isVisible())
        followPlayer();
    else
        playerStateCahnged();
}

void QPosArchiveView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and do not change whether the view counts as hidden.
    if (event->spontaneous())
        return;
    if (m_pendingSeek > 0) {
        // Reset before the call, so that the same seek is not replayed the next time the view is
        // shown.
        const qint64 time = std::exchange(m_pendingSeek, 0);
        playerSeeking(time);
    }
    playerStateCahnged();
}

void QPosArchiveView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        playerStateCahnged();
}

void QPosArchiveView::onCellDoubleClicked(int row, int)
{
    QTableWidgetItem *text = m_table->item(row, 1);
    if (!m_player || !text)
        return;
    const qint64 time = text->data(TimeRole).toLongLong();
    if (time > 0)
        m_player->seek(time);
}

void QPosArchiveView::queryCashiers()
{
    m_cashiersCallbacks->clear();
    if (m_cashiersCommand) {
        m_cashiersCommand->cancel();
        m_cashiersCommand = nullptr;
    }
    // Cleared even when no new question follows, since ids of one device must not be matched with
    // names of another.
    m_cashierNames.clear();
    if (!m_proxy)
        return;
    QIfHolder<QPosCashiersQuery> command
        = qIoCreate<QPosCashiersQuery>(m_services.app().ioManager());
    if (!command)
        return;
    m_cashiersCommand = QIfHolder<IfPosCashiersQuery>(command.get());
    m_cashiersCallbacks->connect(command->notify(), this, &QPosArchiveView::onCashiersDone);
    m_proxy->request(command.get());
}

void QPosArchiveView::onCashiersDone()
{
    QIfHolder<IfPosCashiersQuery> command = std::exchange(m_cashiersCommand, {});
    m_cashiersCallbacks->clear();
    if (!command)
        return;
    if (command->isSucceeded())
        for (const QPosCashier &cashier : qCmdResponse<QPosCashiersQuery>(command.get())->cashiers)
            m_cashierNames.insert(cashier.id, cashier.name);
    // Events may arrive before the names, so the selected row is drawn again now that its cashier
    // id can be resolved.
    setPosImage();
}

void QPosArchiveView::setPosImage()
{
    QTableWidgetItem *text = nullptr;
    // Whole rows are selected, margins included, but the event data sits in column 1. With no
    // selection the pictures and the name stay as they are.
    for (QTableWidgetItem *item : m_table->selectedItems())
        if (item->column() == 1) {
            text = item;
            break;
        }
    if (!text)
        return;
    const QString product = text->data(NameRole).toString();
    // An id that is not in the list gives an empty name, which is then used both for the picture
    // lookup and for the label.
    const QString cashier = m_cashierNames.value(text->data(CashierRole).toLongLong());
    QPixmap picture;
    if (!picture.load(m_images->imageFilePath(product, QStringLiteral("products"))))
        picture.load(QStringLiteral(":/icons/help.png"));
    m_productLabel->setPixmap(picture);
    QPixmap face;
    if (!face.load(m_images->imageFilePath(cashier, QStringLiteral("cashiers"))))
        face.load(QStringLiteral(":/icons/user.png"));
    m_cashierLabel->setPixmap(face);
    m_cashierNameLabel->setText(cashier);
}

void QPosArchiveView::showOrHideImages()
{
    // isHidden reports the widget's own state, so the toggle also works in the constructor, before
    // anything is on screen.
    const bool show = m_imageStackedWidget->isHidden();
    m_imageStackedWidget->setVisible(show);
    m_imageTypeToolButton->setVisible(show);
    m_headerButton->setArrowType(show ? Qt::DownArrow : Qt::UpArrow);
}

// Switches between the two pages; the button text names the picture now shown, not the one a click
// would bring.
void QPosArchiveView::changeImageType()
{
    if (m_imageStackedWidget->currentIndex() == 0) {
        m_imageStackedWidget->setCurrentIndex(1);
        m_imageTypeToolButton->setText(tr("Cashier photo"));
    } else {
        m_imageStackedWidget->setCurrentIndex(0);
        m_imageTypeToolButton->setText(tr("Product photo"));
    }
}

void QPosArchiveView::showContextMenu(const QPoint &pos)
{
    AdminManagerInterface *admin = &m_services.admin();
    if (!admin->isLoggedIn())
        return;
    // The signal gives the position relative to the view, while a popup menu needs screen
    // coordinates.
    posreceipt::runImagesMenu(this, m_table, m_images, mapToGlobal(pos));
}
