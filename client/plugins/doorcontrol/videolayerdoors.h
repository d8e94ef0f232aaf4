#pragma once

// The door panels over live video: every display with a tile widget gets one
// layer, which draws over each live tile whose camera belongs to a door one
// panel per door (door, key and bell icons in the door's current states and
// the door's name below them). A door belongs to the cameras of its layout
// string: every camera of a grid layout ("layout.") or one camera
// ("video."). A left click on a panel opens the door's menu (the action
// registered for the door path); in administrator mode a panel held for
// 220 ms is dragged and may be dropped elsewhere in its tile. The place is
// kept in the displayed layout's settings, keyed by the door path: a layout
// parameter in a one-area layout, else a value of the tile's area.
//
// Threads: the constructor, the destructor, handleEvent, reloadDoors and
// startDrag run on the GUI thread; start, render, resized, viewsChanged,
// stop and the rebuild and drop tasks on the display's video thread. The
// display's mutex guards the items, the door tables and the drag state; no
// menu or drag runs while it is held.

#include "client/shell/consoleservices.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/videodisplayinterface.h"
#include "core/ifunknown.h"

#include <QBitArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QVector>

#include <memory>

class QCoreCallback;
class QCoreTask;
class QDropEvent;
class QMouseEvent;
class VideoRendererInterface;
class VideoRendererTextureRGBInterface;
struct IfDeviceInfo;
struct IfDoor;

// One door panel; owned by its layer. Video thread only, under the display
// mutex.
class QVideoLayerDoorItem
{
public:
    // Makes the four textures and paints the door's name once.
    QVideoLayerDoorItem(VideoRendererInterface *renderer, IfDoor *door, const QString &path,
        const QHash<QString, QImage> &icons);
    ~QVideoLayerDoorItem();
    QVideoLayerDoorItem(const QVideoLayerDoorItem &) = delete;
    QVideoLayerDoorItem &operator=(const QVideoLayerDoorItem &) = delete;

    // The three icon names for a door state.
    struct Icons
    {
        QString door;
        QString key;
        QString bell;
    };
    static Icons iconsFor(int alarm, int physical, int access, int mode);

    // Takes the rectangle, derives the icon size from it and renders.
    void setGeometry(const QRect &rect);
    // Uploads the icons whose state changed and draws the panel; nothing
    // while the rectangle is null.
    void render();

    QString path() const { return m_path; }
    QRect rect() const { return m_rect; }
    int iconSize() const { return m_iconSize; }
    // In [0, 1) of the tile; (0, 0) for no place of its own.
    QPointF position() const { return m_position; }
    void setPosition(const QPointF &position) { m_position = position; }
    // The icon names now shown (empty before the first render).
    Icons shown() const { return {m_doorIcon.name, m_keyIcon.name, m_bellIcon.name}; }

private:
    struct Icon
    {
        std::shared_ptr<VideoRendererTextureRGBInterface> texture;
        QString name;
    };
    void show(Icon &icon, const QString &name);

    QIfHolder<IfDoor> m_door;
    const QString m_path;
    QRect m_rect;
    QPointF m_position;
    int m_iconSize = 0;
    Icon m_doorIcon;
    Icon m_keyIcon;
    Icon m_bellIcon;
    std::shared_ptr<VideoRendererTextureRGBInterface> m_name;
    const QHash<QString, QImage> m_icons;
};

class QVideoLayerDoors : public QObject, public VideoLayerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface)

public:
    static constexpr int kDragDelayMs = 220;

    // device: the name of the device description whose doors are shown.
    QVideoLayerDoors(const QString &device, const QConsoleServices &services, QWidget *widget,
        VideoDisplayInterfaceEx *display);
    ~QVideoLayerDoors() override;

    bool handleEvent(QEvent *event) override;
    void start(IfTaskScheduler *scheduler) override;
    void render() override;
    void resized() override { layoutItems(); }
    void viewsChanged() override { rebuildItems(); }
    void stop() override;

    // Rereads the doors when the set of door channels changed (GUI thread).
    void reloadDoors();
    // The ten icon names.
    static QStringList iconNames();

    // The door items of a tile, under the display mutex.
    QList<const QVideoLayerDoorItem *> items(int tile) const;

private:
    void onDeviceChanged(IfUnknownObject *, int);
    void rebuildItems();
    void layoutItems();
    void loadItemPosition(QVideoLayerDoorItem *item, int tile);
    void storeItemPosition(const QString &path, int tile, const QPointF &position);
    QVideoLayerDoorItem *itemAt(const QPoint &point) const;
    bool isDropValid() const;
    bool mousePress(QMouseEvent *event);
    bool drop(QDropEvent *event);
    void startDrag();
    void applyDrop();
    void clearDrag();
    void deleteItems();
    void showDoorMenu(const QString &path);

    const QConsoleServices m_services;
    QObject *const m_widget;
    VideoDisplayInterfaceEx *const m_display;
    // Asked again on start: the display makes its renderer on its thread.
    VideoRendererInterface *m_renderer;
    QHash<QString, QImage> m_icons;
    QHash<int, QVector<QVideoLayerDoorItem *>> m_items;
    QIfHolder<IfDeviceInfo> m_device;
    QHash<int, QIfHolder<IfDoor>> m_doors;
    // Door numbers in ascending order per camera.
    QHash<QString, QVector<int>> m_doorCameras;
    std::unique_ptr<QCoreCallback> m_deviceCallbacks;
    QBitArray m_doorMask;
    std::unique_ptr<QCoreTask> m_rebuildTask;
    std::unique_ptr<QCoreTask> m_dropTask;
    std::unique_ptr<QCoreTask> m_dragTask;
    bool m_dragOver = false;
    int m_dragTile = -1;
    QVideoLayerDoorItem *m_dragItem = nullptr;
    QRect m_dropRect;
    QPointF m_dropPosition;
    bool m_clicked = false;
};

// Registered by the door plug-in with the display factory; builds one layer
// per display that has a tile widget.
class QVideoLayerDoorsFactory : public VideoLayerFactoryInterface
{
public:
    explicit QVideoLayerDoorsFactory(const QString &device)
        : m_device(device)
    { }
    // Null (logged) over a shell that lacks a console service.
    VideoLayerInterface *create(
        KivInterface *shell, QWidget *source, VideoDisplayInterfaceEx *display) override;

private:
    const QString m_device;
};
