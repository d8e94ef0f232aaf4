#pragma once

// The video display as its grid layout view and its overlay layers see it,
// the contract of an overlay layer, and the factory that makes displays.
// A display draws every view (cell) of one grid layout into the view's OpenGL
// widget on a video thread of its own; the GUI thread builds it, passes sizes
// and widget events, and blocks while it starts and stops.

#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QtPlugin>

class GridLayoutSettingsInterface;
class KivInterface;
class QAction;
class QEvent;
class QNotify;
class QRecursiveMutex;
class QWidget;
class VideoLayerFactoryInterface;
class VideoRendererFactoryInterface;
class VideoRendererGlInterface;
class VideoLayerInterface;
struct IfTaskScheduler;
struct IfFrame;
struct IfVideoChannel;

class VideoDisplayInterface
{
public:
    /** Slot 0. */
    virtual ~VideoDisplayInterface() = default;
    /** Slot 1: blocks until the video thread started the display. */
    virtual bool start() = 0;
    /** Slot 2: applied at the next refresh. */
    virtual void resize(const QSize &size) = 0;
    /** Slot 3: offered to the layers, topmost first; true when one took it. */
    virtual bool event(QEvent *event) = 0;
    /** Slot 4. */
    virtual QList<QRect> viewRects() = 0;
    /** Slot 5. */
    virtual QList<QAction *> contextActions(const QPoint &point, int view) = 0;
    /** Slot 6: raised after every rebuild of the views. */
    virtual QNotify *gridChangedNotify() = 0;
    /** Slot 7: raised after every applied size change. */
    virtual QNotify *resizedNotify() = 0;
};

// What the layers read. Per-view getters answer an empty value out of range.
class VideoDisplayInterfaceEx : public VideoDisplayInterface
{
public:
    virtual bool isGuiThread() = 0;
    virtual bool isVideoThread() = 0;
    virtual int layerCount() = 0;
    virtual VideoLayerInterface *layer(int index) = 0;
    virtual VideoRendererGlInterface *renderer() = 0;
    virtual GridLayoutSettingsInterface *gridLayoutSettings() = 0;
    virtual qint64 *animationClock() = 0;
    virtual QRecursiveMutex *mutex() = 0;
    virtual QSize size() = 0;
    virtual int viewCount() = 0;
    virtual QList<int> videoViews() = 0;
    virtual QList<int> visibleViews() = 0;
    virtual QRect viewRect(int view) = 0;
    virtual QRect viewPictureRect(int view) = 0;
    virtual QString viewName(int view) = 0;
    virtual bool hasViewChannel(int view) = 0;
    // A counted reference the caller releases.
    virtual bool viewChannel(int view, IfVideoChannel **out) = 0;
    virtual int viewPtzMode(int view) = 0;
    virtual bool isViewFisheye(int view) = 0;
    virtual bool isViewArchive(int view) = 0;
    virtual bool isViewStreamBusy(int view) = 0;
    // -1 without channel.
    virtual int viewStreamCount(int view) = 0;
    virtual QSize gridSize() = 0;
    virtual QRect viewGridRect(int view) = 0;
    // Cell units to widget pixels, one pixel of spacing around every cell.
    virtual QRect mapGridRect(const QRect &rect) = 0;
    virtual double viewFade(int view) = 0;
    // -1 on no view.
    virtual int viewAt(const QPoint &point) = 0;
    virtual bool isAdminMode() = 0;
    virtual int inputContext() = 0;
};

// An overlay layer of a display. The GUI thread calls the destructor,
// handleEvent and contextActions; the video thread the rest, under the
// display mutex.
class VideoLayerInterface
{
public:
    /** Slot 0. */
    virtual ~VideoLayerInterface() = default;
    /** Slot 1: true takes the event. */
    virtual bool handleEvent(QEvent *) { return false; }
    /** Slot 2. */
    virtual QList<QAction *> contextActions(const QPoint &, int) { return {}; }
    /** Slot 3: the layer makes its textures here. */
    virtual void start(IfTaskScheduler *) { }
    /** Slot 4: a frame of a view. */
    virtual void onFrame(int, IfFrame *) { }
    /** Slot 5: once per refresh period. */
    virtual void render() { }
    /** Slot 6. */
    virtual void resized() { }
    /** Slot 7. */
    virtual void viewsChanged() { }
    /** Slot 8: the layer frees its textures here. */
    virtual void stop() { }
};

class VideoDisplayFactoryInterface
{
public:
    /** Slot 0. */
    virtual ~VideoDisplayFactoryInterface() = default;
    /** Slot 1. */
    virtual void setKeepAspectRatio(bool keep) = 0;
    /** Slot 2. */
    virtual bool keepAspectRatio() = 0;
    /** Slot 3: replaces and deletes the previous one; owned from then on. */
    virtual void setRendererFactory(VideoRendererFactoryInterface *factory) = 0;
    /** Slot 4: ignores null; owned from then on; among equal orders the last added first. */
    virtual void addLayerFactory(int order, VideoLayerFactoryInterface *factory) = 0;
    /** Slot 5: a new display, or null. */
    virtual VideoDisplayInterfaceEx *createDisplay(KivInterface *shell,
        GridLayoutSettingsInterface *settings, QWidget *widget,
        const QHash<QString, QVariant> &context)
        = 0;
};

Q_DECLARE_INTERFACE(VideoDisplayInterfaceEx, "com.varnholt.Kiv.VideoDisplayInterfaceEx/1.0")
Q_DECLARE_INTERFACE(VideoLayerInterface, "com.varnholt.Kiv.VideoLayerInterface/1.0")
Q_DECLARE_INTERFACE(
    VideoDisplayFactoryInterface, "com.varnholt.Kiv.VideoDisplayFactoryInterface/1.0")
