/*
 * Shows doors as small panels over live video and lets a user open a door's menu or move its
 * panel. The device's channel mask is turned into tables of doors by number and by camera; a
 * rebuild makes the panels of each live tile from those tables, and the layout step gives them
 * rectangles. Rendering reads the door states anew on every pass. A press by a logged-in
 * administrator only records the panel, and a delayed task decides between menu and drag. A drop
 * stores the new place first and leaves the move itself to a task on the video side. The display's
 * mutex joins the two sides and is released before a menu, a drag or a follow-up task starts.
 */
#include "client/plugins/doorcontrol/videolayerdoors.h"

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videopainter.h"
#include "client/widgets/popuprunner.h"
#include "core/corecallback.h"
#include "core/coretask.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/notify.h"
#include "media/ifchannels.h"

#include <QAction>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QStaticText>
#include <QTextOption>

// Q_INIT_RESOURCE must not stand in a namespace.
static void initDoorIcons()
{
    // Resources linked in from a static library may otherwise stay unregistered, so the layer's
    // constructor calls this before it asks for icons.
    Q_INIT_RESOURCE(doorcontrol);
}

namespace {

constexpr int kIconExtent = 64;
const QString kLayerDoor = QStringLiteral("door");
// Replaces "door" in the path a drag carries. DragEnter looks for this longer word, so text that
// merely holds a plain door path is not accepted.
const QString kDoorEx = QStringLiteral("doorEx");

// The door states the panels show.
constexpr int kNoAlarm = 10;
constexpr int kForcedOpen = 11;
constexpr int kOpenTooLong = 12;
// This value and the monitor fault are compared with the physical state, the three above with the
// alarm state.
constexpr int kOpen = 21;
constexpr int kMonitorFault = 23;
// The two access values take precedence over the mode: iconsFor looks at the mode only when
// neither matches.
constexpr int kAccessNotTaken = 42;
constexpr int kAccessDenied = 43;
constexpr int kModeAccessed = 3;

// Gives an empty pointer when there is no renderer, so each use of a texture has to test it first.
std::shared_ptr<VideoRendererTextureRGBInterface> makeTexture(
    VideoRendererInterface *renderer, int width, int height)
{
    return std::shared_ptr<VideoRendererTextureRGBInterface>(
        renderer ? renderer->createTextureRGB(width, height) : nullptr);
}

} // namespace

// Without a renderer the textures stay empty and no name is painted, yet the panel still has its
// path, rectangle and position and can be clicked or dragged.
QVideoLayerDoorItem::QVideoLayerDoorItem(VideoRendererInterface *renderer, IfDoor *door,
    const QString &path, const QHash<QString, QImage> &icons)
    : m_door(door)
    , m_path(path)
    , m_icons(icons)
{
    m_doorIcon.texture = makeTexture(renderer, kIconExtent, kIconExtent);
    m_keyIcon.texture = makeTexture(renderer, kIconExtent, kIconExtent);
    m_bellIcon.texture = makeTexture(renderer, kIconExtent, kIconExtent);
    m_name = makeTexture(renderer, 3 * kIconExtent, kIconExtent);
    if (!m_name || !m_door)
        return;
    QStaticText text(m_door->name());
    // Stops a door name that holds markup characters from being read as rich text.
    text.setTextFormat(Qt::PlainText);
    // Horizontal centring and word wrap need a width to work against: here 3 * 64 = 192 pixels,
    // the texture's full width.
    text.setTextWidth(3 * kIconExtent);
    QTextOption option(Qt::AlignHCenter | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WordWrap);
    text.setTextOption(option);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(25);
    font.setWeight(75);
    QVideoPainter painter(m_name.get());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    // Lays the text out in this font before its height is read; size() would otherwise measure the
    // default font. A text 30 pixels high then starts at (64 - 30) / 2 = 17, while one of 90
    // starts at -13 and is cut at both ends.
    text.prepare(QTransform(), font);
    // Centred vertically in the texture's height: the static text lays
    // out from its top.
    const int top = (kIconExtent - qRound(text.size().height())) / 2;
    // The dark copy, one pixel right and down, must be painted first so that it lies under the
    // light text as a shadow.
    painter.setPen(QColor(0, 0, 0, 153));
    painter.drawStaticText(1, top + 1, text);
    painter.setPen(QColor(255, 255, 255, 204));
    painter.drawStaticText(0, top, text);
    painter.end();
}

QVideoLayerDoorItem::~QVideoLayerDoorItem() = default;

// Each icon is chosen by the first test that matches, so the order of the tests is the priority.
// Alarm 10, physical 21, access 0 and mode 3 give door_green, key_green and bell_gray; with alarm
// 11 the door turns red although it is also open, and the bell turns red too.
QVideoLayerDoorItem::Icons QVideoLayerDoorItem::iconsFor(
    int alarm, int physical, int access, int mode)
{
    Icons icons;
    icons.door = alarm == kForcedOpen ? QStringLiteral("door_red")
        : alarm == kOpenTooLong       ? QStringLiteral("door_yellow")
        : physical == kOpen           ? QStringLiteral("door_green")
                                      : QStringLiteral("door_gray");
    icons.key = access == kAccessDenied ? QStringLiteral("key_red")
        : access == kAccessNotTaken     ? QStringLiteral("key_yellow")
        : mode == kModeAccessed         ? QStringLiteral("key_green")
                                        : QStringLiteral("key_gray");
    // Every alarm value other than 10, unknown ones included, gives the red bell. A monitor fault
    // does so even with alarm 10, while the door icon stays gray.
    icons.bell = alarm == kNoAlarm && physical != kMonitorFault ? QStringLiteral("bell_gray")
                                                                : QStringLiteral("bell_red");
    return icons;
}

void QVideoLayerDoorItem::setGeometry(const QRect &rect)
{
    m_rect = rect;
    // The panel is three icons wide and two rows high, so a rectangle of 150 x 100 gives min(50,
    // 50) = 50. A null rectangle gives 0 and hides the panel, because render then returns early.
    m_iconSize = rect.isNull() ? 0 : qMin(qMin(rect.width() / 3, rect.height() / 2), kIconExtent);
    render();
}

void QVideoLayerDoorItem::show(Icon &icon, const QString &name)
{
    // The texture keeps its picture between renders, so an upload is needed only when the name
    // changes. With no texture the name is not recorded either.
    if (icon.name == name || !icon.texture)
        return;
    icon.texture->setImage(m_icons.value(name));
    icon.name = name;
}

void QVideoLayerDoorItem::render()
{
    if (m_rect.isNull() || !m_door)
        return;
    // The states are polled here, so a change shows at the next render without a callback for the
    // door itself.
    const Icons icons = iconsFor(
        m_door->alarmState(), m_door->physicalState(), m_door->accessState(), m_door->mode());
    show(m_doorIcon, icons.door);
    show(m_keyIcon, icons.key);
    show(m_bellIcon, icons.bell);
    const int s = m_iconSize;
    // Moves the key left by a twentieth of the icon size, so that it slightly overlaps the door.
    // For s = 64, d is 3: the key covers 61 to 124 from the left edge and the bell starts at 128.
    // The corners are inclusive, hence each - 1 below.
    const int d = int(s * 0.05);
    const int left = m_rect.left();
    const int top = m_rect.top();
    if (m_doorIcon.texture)
        m_doorIcon.texture->draw(QRect(QPoint(left, top), QPoint(left + s - 1, top + s - 1)), 0.8);
    if (m_keyIcon.texture)
        m_keyIcon.texture->draw(
            QRect(QPoint(left + s - d, top), QPoint(left + 2 * s - d - 1, top + s - 1)), 0.8);
    if (m_bellIcon.texture)
        m_bellIcon.texture->draw(
            QRect(QPoint(left + 2 * s, top), QPoint(left + 3 * s - 1, top + s - 1)), 0.8);
    // The row under the icons is 3s by s, the same 3:1 shape as the name's texture, so the text is
    // scaled without distortion.
    if (m_name)
        m_name->draw(QRect(QPoint(left, top + s), QPoint(left + 3 * s - 1, top + 2 * s - 1)), 1.0);
}

QVideoLayerDoors::QVideoLayerDoors(const QString &device, const QConsoleServices &services,
    QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_services(services)
    , m_widget(widget)
    , m_display(display)
    , m_renderer(display ? display->renderer() : nullptr)
{
    initDoorIcons();
    IconManagerInterface *iconManager = &services.icons();
    for (const QString &name : iconNames()) {
        QImage image;
        // QPixmap belongs to the GUI thread. Converting to QImage here lets the panels upload
        // their icons on the video thread.
        image = iconManager->icon(name)
                    .pixmap(kIconExtent, QIcon::Normal, QIcon::Off)
                    .toImage()
                    .convertToFormat(QImage::Format_RGBA8888);
        m_icons.insert(name, image);
    }

    IfApp *app = &services.app();
    IfDeviceManager *devices = app->deviceManager();
    // If the device is not found, no callbacks are made and the door tables stay empty.
    if (devices && devices->device(device, m_device.slot()) && m_device) {
        m_deviceCallbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
        // Connected before the first load, so that a change between the two steps is not missed.
        m_deviceCallbacks->connect(m_device->notifier(), this, &QVideoLayerDoors::onDeviceChanged);
        // No rebuild task exists yet, so this call only fills the tables; panels come with the
        // first rebuildItems.
        reloadDoors();
    }

    clearDrag();
    // Uses the console's scheduler, not the one passed to start, because startDrag opens menus and
    // drags, which need the GUI thread.
    m_dragTask = std::make_unique<QCoreTask>(&services.taskScheduler());
    m_dragTask->set(this, &QVideoLayerDoors::startDrag);
}

QVideoLayerDoors::~QVideoLayerDoors()
{
    // The tasks and callbacks that call into this object go first, before the panels they work on
    // are deleted.
    m_dragTask.reset();
    m_deviceCallbacks.reset();
    m_rebuildTask.reset();
    m_dropTask.reset();
    // Normally gone with stop; a layer that was never stopped frees them here.
    deleteItems();
}

QStringList QVideoLayerDoors::iconNames()
{
    return {QStringLiteral("door_green"), QStringLiteral("door_red"), QStringLiteral("door_yellow"),
        QStringLiteral("door_gray"), QStringLiteral("key_gray"), QStringLiteral("key_green"),
        QStringLiteral("key_yellow"), QStringLiteral("key_red"), QStringLiteral("bell_gray"),
        QStringLiteral("bell_red")};
}

// The arguments are not needed: reloadDoors compares the channel mask itself and returns early
// when it is unchanged.
void QVideoLayerDoors::onDeviceChanged(IfUnknownObject *, int)
{
    reloadDoors();
}

void QVideoLayerDoors::reloadDoors()
{
    if (!m_display || !m_device)
        return;
    QMutexLocker locker(m_display->mutex());
    const QBitArray mask = m_device->mask(kLayerDoor, 3, -1);
    // Keeps notices that leave the door channels as they were from rebuilding the panels.
    if (mask == m_doorMask)
        return;
    m_doors.clear();
    m_doorCameras.clear();
    m_doorMask = mask;
    IfApp *app = &m_services.app();
    IfObjectManager *objects = app->objectManager();
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    for (int n = 0; n < mask.size(); ++n) {
        if (!mask.testBit(n) || !objects)
            continue;
        QIfHolder<IfDoor> door = objects->object<IfDoor>(m_device->channelPath(kLayerDoor, n, -1));
        if (!door)
            continue;
        m_doors.insert(n, door);
        const QString layout = door->layout();
        // A door whose layout string has neither prefix stays in m_doors but gets no camera, and
        // therefore no panel.
        if (layout.startsWith(QLatin1String("layout."))) {
            GridLayoutSettingsInterface *settings = layouts ? layouts->settings(layout) : nullptr;
            const int areas = settings ? settings->areaCount() : 0;
            for (int area = 0; area < areas; ++area) {
                const QString view = settings->view(area);
                // One camera may fill several areas of a layout. Without the contains test, views
                // video.1, video.2, video.1 would list the door twice under video.1 and give its
                // tile two panels.
                if (view.startsWith(QLatin1String("video.")) && !m_doorCameras[view].contains(n))
                    m_doorCameras[view].append(n);
            }
        } else if (layout.startsWith(QLatin1String("video."))) {
            // Needs no duplicate test, since the loop visits each door number once. Its rising
            // order also keeps every camera's list ascending.
            m_doorCameras[layout].append(n);
        }
    }
    if (!m_rebuildTask)
        return;
    // The rebuild takes the same mutex, so it is released before the task is started.
    locker.unlock();
    m_rebuildTask->execute();
}

// Only prepares the tasks that touch panels, bound to the display's scheduler. It builds nothing:
// panels appear with viewsChanged or the next change of doors.
void QVideoLayerDoors::start(IfTaskScheduler *scheduler)
{
    if (m_display && m_display->renderer())
        m_renderer = m_display->renderer();
    m_rebuildTask = std::make_unique<QCoreTask>(scheduler);
    m_rebuildTask->set(this, &QVideoLayerDoors::rebuildItems);
    m_dropTask = std::make_unique<QCoreTask>(scheduler);
    m_dropTask->set(this, &QVideoLayerDoors::applyDrop);
}

void QVideoLayerDoors::stop()
{
    // The tasks go before the tables and panels they read. A later viewsChanged then finds no
    // cameras and makes no panels.
    m_dropTask.reset();
    m_rebuildTask.reset();
    m_doors.clear();
    m_doorCameras.clear();
    deleteItems();
}

// Clearing the drag also disarms pending work: startDrag returns when it finds no panel, and
// applyDrop moves nothing.
void QVideoLayerDoors::deleteItems()
{
    for (const QVector<QVideoLayerDoorItem *> &tile : qAsConst(m_items))
        qDeleteAll(tile);
    m_items.clear();
    // A pressed or dragged panel is gone with them.
    if (m_dragItem)
        clearDrag();
}

void QVideoLayerDoors::rebuildItems()
{
    if (!m_display)
        return;
    QMutexLocker locker(m_display->mutex());
    deleteItems();
    for (int tile : m_display->videoViews()) {
        if (m_display->isViewArchive(tile))
            continue;
        // value() gives an empty list for a camera without doors and adds no entry to the table.
        const QVector<int> doors = m_doorCameras.value(m_display->viewName(tile));
        for (int n : doors) {
            auto *item = new QVideoLayerDoorItem(m_renderer, m_doors.value(n).get(),
                m_device->channelPath(kLayerDoor, n, -1), m_icons);
            m_items[tile].append(item);
            // Must come before layoutItems, which puts a panel without a position on the default
            // stack.
            loadItemPosition(item, tile);
        }
    }
    layoutItems();
}

void QVideoLayerDoors::loadItemPosition(QVideoLayerDoorItem *item, int tile)
{
    GridLayoutSettingsInterface *settings = m_display->gridLayoutSettings();
    if (!settings)
        return;
    // A setting that was never stored converts to (0, 0), which layoutItems takes as no place of
    // its own.
    const QVariant value = settings->areaCount() == 1 ? settings->param(item->path())
                                                      : settings->value(tile, item->path());
    item->setPosition(value.toPointF());
}

void QVideoLayerDoors::storeItemPosition(const QString &path, int tile, const QPointF &position)
{
    GridLayoutSettingsInterface *settings = m_display->gridLayoutSettings();
    if (!settings)
        return;
    // Has to split on the area count just as loadItemPosition does, or a stored place would not be
    // found again.
    if (settings->areaCount() == 1)
        settings->setParam(path, position);
    else
        settings->setValue(tile, path, position);
}

void QVideoLayerDoors::layoutItems()
{
    if (!m_display)
        return;
    for (int tile : m_display->videoViews()) {
        const auto found = m_items.constFind(tile);
        if (found == m_items.constEnd())
            continue;
        const QRect r = m_display->viewRect(tile);
        // QRect::right() and bottom() are the last pixels inside, so the size needs the + 1.
        const int w = r.right() - r.left() + 1;
        const int h = r.bottom() - r.top() + 1;
        // g is the icon size, and a panel measures 3g by 2g. A tile of 840 x 480 gives min(40, 32)
        // = 32, so a panel of 96 x 64.
        const int g = qMin(qMin(w / 21, kIconExtent), qMin(h / 15, kIconExtent));
        for (int k = 0; k < found->size(); ++k) {
            QVideoLayerDoorItem *item = found->at(k);
            // Reached in tiles narrower than 210 or lower than 150 pixels. The null rectangle
            // stops both drawing and mouse hits, but the position is kept for when the tile grows
            // again.
            if (g < 10) {
                item->setGeometry(QRect());
                continue;
            }
            const QPointF p = item->position();
            // Only fractions inside the tile count; anything else goes to the stack below. In a
            // tile of 840 x 480 at the origin, (0.5, 0.25) puts the top-left corner at (420, 120).
            if (!p.isNull() && p.x() >= 0 && p.x() < 1 && p.y() >= 0 && p.y() < 1) {
                const int left = int(w * p.x() + r.left());
                const int top = int(h * p.y() + r.top());
                item->setGeometry(
                    QRect(QPoint(left, top), QPoint(left + 3 * g - 1, top + 2 * g - 1)));
                continue;
            }
            // Stacks the panels upwards from the bottom-right corner. For 840 x 480 at the origin
            // with g = 32, mx is 29 and my is 13: panel 0 starts at (839 - 29 - 96, 479 - 64 - 13)
            // = (714, 402), panel 1 at (714, 338).
            const int mx = qMin(w / 30 + 1, kIconExtent);
            const int my = qMin(h / 40 + 1, kIconExtent);
            const int left = r.right() - mx - 3 * g;
            const int top = r.bottom() - (k + 1) * 2 * g - my;
            item->setGeometry(
                QRect(QPoint(left, top), QPoint(r.right() - mx - 1, top + 2 * g - 1)));
            // Remembered in the panel only, not in the settings. The next layout places it by this
            // fraction, until a rebuild reads the settings again.
            item->setPosition(QPointF(double(left - r.left()) / w, double(top - r.top()) / h));
        }
    }
}

void QVideoLayerDoors::render()
{
    for (const QVector<QVideoLayerDoorItem *> &tile : qAsConst(m_items))
        for (QVideoLayerDoorItem *item : tile)
            item->render();
    // Painted after the panels so that it lies on top. A drag begun on another layer leaves
    // m_dropRect null here, as moveCenter does not change its size, and nothing is painted.
    if (m_dragOver && !m_dropRect.isNull() && m_renderer)
        m_renderer->fillRect(
            m_dropRect, isDropValid() ? QColor(0, 0, 0, 196) : QColor(255, 0, 0, 60));
}

QList<const QVideoLayerDoorItem *> QVideoLayerDoors::items(int tile) const
{
    QList<const QVideoLayerDoorItem *> list;
    for (QVideoLayerDoorItem *item : m_items.value(tile))
        list.append(item);
    return list;
}

QVideoLayerDoorItem *QVideoLayerDoors::itemAt(const QPoint &point) const
{
    const int tile = m_display->viewAt(point);
    // Panels are tested in door order, so the first one wins where two overlap.
    for (QVideoLayerDoorItem *item : m_items.value(tile))
        if (item->rect().contains(point))
            return item;
    return nullptr;
}

// A panel may only land wholly within the tile it came from and clear of the other panels there.
// Its own old place is skipped, so that a short move is possible.
bool QVideoLayerDoors::isDropValid() const
{
    if (!m_display->viewRect(m_dragTile).contains(m_dropRect))
        return false;
    for (QVideoLayerDoorItem *item : m_items.value(m_dragTile))
        if (item != m_dragItem && item->rect().intersects(m_dropRect))
            return false;
    return true;
}

void QVideoLayerDoors::clearDrag()
{
    m_dragTile = -1;
    m_dragItem = nullptr;
    m_dropRect = QRect();
    m_dragOver = false;
    m_dropPosition = QPointF();
    m_clicked = false;
}

bool QVideoLayerDoors::handleEvent(QEvent *event)
{
    if (!m_display || !event)
        return false;
    AdminManagerInterface *admin = &m_services.admin();
    // Drag events count only while an administrator is logged in; the mouse events in the second
    // switch are handled for everyone.
    if (admin->isLoggedIn()) {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto *enter = static_cast<QDragEnterEvent *>(event);
            const QMimeData *data = enter->mimeData();
            if (!data || !data->hasFormat(QStringLiteral("text/plain"))
                || !data->text().contains(kDoorEx))
                return false;
            QMutexLocker locker(m_display->mutex());
            m_dragOver = true;
            enter->acceptProposedAction();
            return true;
        }
        case QEvent::DragMove: {
            QMutexLocker locker(m_display->mutex());
            if (!m_dragOver)
                return false;
            // The rectangle keeps the size startDrag gave it, and its centre follows the cursor.
            m_dropRect.moveCenter(static_cast<QDragMoveEvent *>(event)->pos());
            static_cast<QDragMoveEvent *>(event)->acceptProposedAction();
            return true;
        }
        case QEvent::DragLeave: {
            QMutexLocker locker(m_display->mutex());
            if (!m_dragOver)
                return false;
            // Only this flag falls. The panel and its rectangle stay, so the drag can return to
            // the widget and go on.
            m_dragOver = false;
            return true;
        }
        case QEvent::Drop:
            if (drop(static_cast<QDropEvent *>(event)))
                return true;
            break;
        default:
            break;
        }
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return mousePress(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease: {
        QMutexLocker locker(m_display->mutex());
        if (!m_dragItem || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        // Tells the waiting startDrag that the button came up before the delay ran out, which
        // makes the press a click.
        m_clicked = true;
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        QMutexLocker locker(m_display->mutex());
        // A double click on a panel does nothing but is reported as handled.
        return itemAt(static_cast<QMouseEvent *>(event)->pos()) != nullptr;
    }
    default:
        return false;
    }
}

bool QVideoLayerDoors::mousePress(QMouseEvent *event)
{
    QMutexLocker locker(m_display->mutex());
    const QPoint point = event->pos();
    if (event->button() != Qt::LeftButton)
        return itemAt(point) != nullptr;
    // Cleared for each left press, or an earlier release would turn this one into a click.
    m_clicked = false;
    QVideoLayerDoorItem *item = itemAt(point);
    if (!item)
        return false;
    AdminManagerInterface *admin = &m_services.admin();
    if (admin->isLoggedIn()) {
        m_dragTile = m_display->viewAt(point);
        m_dragItem = item;
        // Menu or drag is decided when the delay ends: a release after 100 ms opens the menu, a
        // button still held at 220 ms starts the drag.
        m_dragTask->postDelayed(kDragDelayMs);
        return true;
    }
    // Copied while the mutex is held, because a rebuild may delete the panel once it is released.
    const QString path = item->path();
    locker.unlock();
    showDoorMenu(path);
    return true;
}

void QVideoLayerDoors::startDrag()
{
    if (!m_display)
        return;
    QMutexLocker locker(m_display->mutex());
    if (!m_dragItem)
        return;
    const QString path = m_dragItem->path();
    if (m_clicked) {
        clearDrag();
        locker.unlock();
        showDoorMenu(path);
        return;
    }
    // Starts as the panel's own rectangle, which gives the drop area its size.
    m_dropRect = m_dragItem->rect();
    auto *data = new QMimeData;
    QString text = path;
    data->setText(text.replace(kLayerDoor, kDoorEx));
    auto *drag = new QDrag(m_widget);
    // The drag object owns the data from here on.
    drag->setMimeData(data);
    IconManagerInterface *icons = &m_services.icons();
    drag->setPixmap(icons->icon(QStringLiteral("door_gray"))
                        .pixmap(kIconExtent)
                        .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    drag->setHotSpot(QPoint(12, 12));
    // The drag runs its own event loop, in which this layer's handleEvent takes the mutex for each
    // drag event, and rendering must go on meanwhile.
    locker.unlock();
    QPopupRunner::execDrag(drag, Qt::CopyAction | Qt::MoveAction);
    delete drag;
}

bool QVideoLayerDoors::drop(QDropEvent *event)
{
    QMutexLocker locker(m_display->mutex());
    // Also turns down a panel dragged from another layer, since no panel was pressed here.
    if (!m_dragOver || !m_dragItem)
        return false;
    m_dragOver = false;
    m_dropRect.moveCenter(event->pos());
    if (!isDropValid()) {
        clearDrag();
        return false;
    }
    const QRect tile = m_display->viewRect(m_dragTile);
    const int w = tile.right() - tile.left() + 1;
    const int h = tile.bottom() - tile.top() + 1;
    // The reverse of the placement in layoutItems: a corner at (420, 120) in an 840 x 480 tile at
    // the origin gives (0.5, 0.25). A valid drop lies inside the tile, so both fractions stay
    // below 1.
    m_dropPosition = QPointF(
        double(m_dropRect.left() - tile.left()) / w, double(m_dropRect.top() - tile.top()) / h);
    // (0, 0) reads back as "no place" and would put the panel back on the
    // stack: the tile's top-left corner is kept as its smallest step.
    if (m_dropPosition.isNull())
        m_dropPosition = QPointF(1.0 / w, 1.0 / h);
    // Stored before the panel moves: if a rebuild replaces the panel before applyDrop runs, the
    // new one loads this place.
    storeItemPosition(m_dragItem->path(), m_dragTile, m_dropPosition);
    event->acceptProposedAction();
    // The move draws the panel, so it is left to the video side. m_dragItem and m_dropRect stay
    // set for applyDrop, which clears them.
    locker.unlock();
    if (m_dropTask)
        m_dropTask->execute();
    return true;
}

void QVideoLayerDoors::applyDrop()
{
    if (!m_display)
        return;
    QMutexLocker locker(m_display->mutex());
    // False when the panel was deleted after the drop; then only the drag state is reset.
    if (m_dragItem && !m_dropRect.isNull() && !m_dropPosition.isNull()) {
        m_dragItem->setGeometry(m_dropRect);
        m_dragItem->setPosition(m_dropPosition);
    }
    clearDrag();
}

// Call it without the mutex, as the menu blocks until it closes. A path that yields no action, or
// an action without a menu, shows nothing.
void QVideoLayerDoors::showDoorMenu(const QString &path)
{
    ActionManagerInterface *actions = &m_services.actionManager();
    QAction *action = actions->createAction(this, path, {});
    if (!action)
        return;
    if (QMenu *menu = action->menu())
        QPopupRunner::execMenu(menu, QCursor::pos());
    delete action;
}

VideoLayerInterface *QVideoLayerDoorsFactory::create(
    KivInterface *shell, QWidget *source, VideoDisplayInterfaceEx *display)
{
    if (!source || !display)
        return nullptr;
    QConsoleServicesSource services(shell);
    const QConsoleServices *resolved = services.services(QStringLiteral("door layer"));
    // The layer holds the services by value, so it does not depend on the local source object,
    // which ends with this function.
    return resolved ? new QVideoLayerDoors(m_device, *resolved, source, display) : nullptr;
}
