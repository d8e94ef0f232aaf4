/*
 * Follows the POS channel that belongs to the current camera and writes its events into a receipt
 * table. updateVideoChannel() starts each run: it empties the view, looks up the channel, replays
 * the events it holds and then subscribes, after which onNotify() passes new events on. Both
 * routes meet in addEvent(), which selects the new row, and the selection change makes
 * setPosImage() load the matching picture. The picture therefore follows the newest line until the
 * user selects another one.
 */
#include "client/plugins/pos/posliveview.h"

#include "client/plugins/pos/posimagesclient.h"
#include "client/plugins/pos/posreceiptrows.h"
#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/objectpath.h"
#include "framework/msg.h"
#include "messages/pos_messages/posmessages.h"
#include "poschannel/poschannel.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

using posreceipt::IdRole;
using posreceipt::NameRole;
using posreceipt::TypeRole;

} // namespace

QPosLiveView::QPosLiveView(const QString &connectionName, const QConsoleServices &services,
    const QString &, LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_callbacks(std::make_unique<QCoreCallback>(&services.taskScheduler()))
{
    // The view takes ownership of both settings objects and, as it uses neither, frees them at
    // once. The caller must not touch them after this constructor.
    delete localSettings;
    delete globalSettings;
    setObjectName(QStringLiteral("QPosLiveView"));
    setWindowTitle(tr("POS live"));
    resize(355, 629);
    setContextMenuPolicy(Qt::CustomContextMenu);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_posNameLabel = new QLabel(tr("POS name"), this);
    m_posNameLabel->setObjectName(QStringLiteral("posNameLabel"));
    m_posNameLabel->setAlignment(Qt::AlignCenter);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    m_table = new QTableWidget(0, 3, splitter);
    m_table->setObjectName(QStringLiteral("tableWidget"));
    posreceipt::setUpTable(
        m_table, {QStringLiteral("Margin1"), QStringLiteral("Text"), QStringLiteral("Margin2")});
    m_table->setDropIndicatorShown(false);
    m_table->setDragDropOverwriteMode(false);
    m_imageLabel = new QLabel(splitter);
    m_imageLabel->setObjectName(QStringLiteral("label"));
    m_imageLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout->addWidget(m_posNameLabel);
    layout->addWidget(splitter);
    QPalette palette = m_table->palette();
    // A factor of 200 halves the brightness of the window colour. It is set for all three groups
    // so that the table looks the same when the window loses focus or is disabled.
    const QColor base = this->palette().color(QPalette::Window).darker(200);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, base);
    m_table->setPalette(palette);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &QPosLiveView::setPosImage);
    connect(this, &QWidget::customContextMenuRequested, this, &QPosLiveView::showContextMenu);
    // Needed before updateVideoChannel(), because replayed events reach addEvent() and
    // setPosImage(), which both ask this object for file paths.
    m_images = new QPosImagesClient(connectionName, services, this);
    updateVideoChannel();
    // The signal belongs to QCurrentItem, not to the interface the services return, hence the
    // cast. If it fails, the view shows the camera that was current at construction and does not
    // follow later changes by itself.
    if (auto *current = dynamic_cast<QCurrentItem *>(&services.current()))
        connect(
            current, &QCurrentItem::videoChannelChanged, this, &QPosLiveView::updateVideoChannel);
}

QPosLiveView::~QPosLiveView()
{
    // Ends the subscription while the members that onNotify() uses still exist.
    m_callbacks->clear();
}

void QPosLiveView::updateVideoChannel()
{
    // The old subscription goes first, so that no event of the previous channel lands in the
    // emptied table. Every lookup that fails below leaves the view empty and m_channel null.
    m_callbacks->clear();
    m_table->clearContents();
    m_table->setRowCount(0);
    m_imageLabel->clear();
    m_channel = nullptr;
    CurrentItemInterface *current = &m_services.current();
    IfApp *app = &m_services.app();
    QChannelPath path = QChannelPath::fromString(current->videoChannel());
    QIfHolder<IfDeviceInfo> device;
    if (app->deviceManager() && !path.deviceId.isEmpty())
        app->deviceManager()->device(path.deviceId, device.slot());
    m_posNameLabel->setText(
        device ? device->channelName(QStringLiteral("pos"), path.channelNumber) : QString());
    // The POS channel shares the device and the channel number with the camera and differs only in
    // the group: number 3 of the camera leads to number 3 in the "pos" group.
    path.groupKey = QStringLiteral("pos");
    // The object manager makes a POS channel proxy for any path: only a
    // channel that the recorder describes is followed.
    if (device && path.isValid() && app->objectManager()
        && device->hasChannel(QStringLiteral("pos"), path.channelNumber, 3, -1)) {
        void *out = nullptr;
        if (app->objectManager()->queryObject(path.toString(), IfPosChannel::kId, &out) && out)
            m_channel = QIfHolder<IfPosChannel>::adopt(static_cast<IfPosChannel *>(out));
    }
    if (m_channel) {
        // The held events are added before subscribing, so they stand above the live ones. The
        // columns are fitted once after the whole replay, not per event.
        for (const QPosEvent &event : m_channel->events())
            addEvent(event);
        m_callbacks->connect(m_channel->messageNotify(), this, &QPosLiveView::onNotify);
    }
    fitColumns();
}

void QPosLiveView::onNotify(IfMsgBase *message)
{
    // A null message leaves the holder empty, and no row is added.
    const auto notify = QIfHolder<IfPosEventNotify>::adopt(
        message ? qIfCast<IfPosEventNotify>(message) : nullptr);
    if (const QPosEventNotifyData *data
        = notify ? qMsgData<QPosEventNotify>(notify.get()) : nullptr)
        addEvent(data->event);
    fitColumns();
}

void QPosLiveView::fitColumns()
{
    m_table->resizeColumnsToContents();
    // Set after the automatic sizing, which would otherwise overwrite the fixed width of the first
    // margin.
    m_table->setColumnWidth(0, 10);
}

void QPosLiveView::addGapRow()
{
    posreceipt::appendGapRow(m_table);
}

// Adds one receipt line. Type 0 gets a gap row before it, types 6 and 7 get one after it, and type
// 1 gets a tooltip with its product picture if that file exists.
void QPosLiveView::addEvent(const QPosEvent &event)
{
    if (event.type == 0)
        addGapRow();
    int row = 0;
    QTableWidgetItem *text = posreceipt::appendEventRow(m_table, event, &row);
    if (event.type == 1) {
        const QString path = m_images->imageFilePath(event.name, QStringLiteral("products"));
        text->setToolTip(QFileInfo::exists(path) ? QPosImagesClient::imageTag(path) : QString());
    }
    // The item must be in column 1 before the row is selected, because the selection runs
    // setPosImage(), which looks for it there.
    m_table->setItem(row, 1, text);
    m_table->selectRow(row);
    m_table->scrollToBottom();
    // Removing the first row shifts the others, so row is no longer used from here on. If a full
    // table of 100 rows gets a gap and a type 0 line, it has 102 rows; this step leaves 101 and
    // the loop below 100.
    if (m_table->rowCount() > kMaxRows)
        m_table->removeRow(0);
    if (event.type == 6 || event.type == 7)
        addGapRow();
    // Gap rows count too, or every receipt would leave the table longer.
    while (m_table->rowCount() > kMaxRows)
        m_table->removeRow(0);
}

void QPosLiveView::setPosImage()
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    QTableWidgetItem *text = nullptr;
    // Selecting a row selects its cells, and only the one in column 1 carries the event data.
    for (QTableWidgetItem *item : selected)
        if (item->column() == 1)
            text = item;
    QPixmap picture;
    if (text && text->data(TypeRole).isValid()) {
        const int type = text->data(TypeRole).toInt();
        // Type 1 is looked up among the products, types 11 and 12 among the cashiers. Other types,
        // and items without a type, leave the picture null, which clears the label.
        const QString category = type == 1 ? QStringLiteral("products")
            : (type == 11 || type == 12)   ? QStringLiteral("cashiers")
                                           : QString();
        if (!category.isEmpty())
            picture.load(m_images->imageFilePath(text->data(NameRole).toString(), category));
    }
    if (picture.isNull())
        m_imageLabel->clear();
    else
        m_imageLabel->setPixmap(picture);
}

void QPosLiveView::showContextMenu(const QPoint &pos)
{
    AdminManagerInterface *admin = &m_services.admin();
    if (!admin->isLoggedIn())
        return;
    // The position is relative to this widget, whose own signal delivers it, while the menu needs
    // screen coordinates.
    posreceipt::runImagesMenu(this, m_table, m_images, mapToGlobal(pos));
}
