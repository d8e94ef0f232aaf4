#pragma once

// The overlay layer with which an operator zooms into a view digitally, in
// the "zoom" input context only. A view's zoom is a rectangle in units of
// 1/10000 of its picture, kept per view in the grid layout settings; this
// layer edits and shows it:
// - a rubber band on an unzoomed view zooms into the band; a drag on a
//   zoomed view moves its window; the wheel zooms in and out; a right click
//   returns to the whole picture;
// - a mini-map in the lower right corner of a zoomed view shows the whole
//   picture with the window in red, and a drag on it moves the window;
// - position bars at the right and bottom edges of every zoomed view;
// - an unzoomed view of a camera shown zoomed elsewhere marks the twin's
//   window in colour, and the marker can be dragged.
// On fisheye views the same handlers steer the virtual PTZ camera (drag:
// pan and tilt, wheel: zoom), offer the panorama overview in the lower left
// corner and, on a panorama view, point its linked PTZ views.
//
// Threads: handleEvent and the slots on the GUI thread, start, onFrame,
// render and stop on the video thread, all under the display's mutex.

#include "client/shell/consoleservices.h"
#include "client/shell/inputcontext.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/animatedvalue.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>

#include <memory>

class QMouseEvent;
class QVideoUtils;
class QWheelEvent;
class VideoFisheyePanoramaManagerInterface;
class VideoRendererInterface;
class VideoRendererTextureRGBInterface;

class QVideoLayerZoom : public QObject, public VideoLayerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface)

public:
    QVideoLayerZoom(
        const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display);
    ~QVideoLayerZoom() override;

    bool handleEvent(QEvent *event) override;
    QList<QAction *> contextActions(const QPoint &, int) override { return {}; }
    void start(IfTaskScheduler *scheduler) override;
    void onFrame(int view, IfFrame *frame) override;
    void render() override;
    void resized() override { }
    void viewsChanged() override;
    void stop() override;

    // Conversions between display pixels and zoom units inside a picture
    // rectangle (integer arithmetic, 0 for a degenerate rectangle).
    static QPoint toZoomUnits(const QPoint &point, const QRect &picture);
    static QRect zoomToPixels(const QRect &zoom, const QRect &picture);
    static QRect pixelsToZoom(const QRect &pixels, const QRect &picture);
    // Empty where the picture is too small for one.
    static QRect miniMapRect(const QRect &picture);
    static QRect overviewRect(const QRect &picture);
    // The rubber band's size from its top-left to the pointer: the
    // picture's aspect ratio, never past the picture's bottom-right corner.
    static QSize bandSize(const QRect &picture, const QPoint &topLeft, const QPoint &pointer);
    // The window after a wheel step of angle delta a; null when the step
    // would magnify more than ten times.
    static QRect wheelZoom(const QRect &zoom, int delta);
    static QColor areaColor(int owner);

    // The state the layer draws and answers the pointer from (under the
    // display mutex): each view's zoom areas, the band or pan under way, the
    // mini map, the fisheye drag and overview, and the panorama links.
    struct ZoomArea
    {
        int owner;
        QRect rect;
    };
    QList<ZoomArea> zoomAreas(int view) const { return m_zoomAreas.value(view); }
    bool isSelecting() const { return m_selecting; }
    bool isPanning() const { return m_panning; }
    bool isMiniMapVisible() const { return m_miniMapVisible; }
    int miniMapView() const { return m_miniMapView; }
    bool isFisheyeDragging() const { return m_fisheyeDragging; }
    int fisheyeView() const { return m_fisheyeView; }
    QRect currentOverviewRect() const { return m_overviewRect; }
    // The opacity the fisheye overview is heading for (0 while it goes).
    double overviewAlphaTarget() const { return m_overviewAlpha.target(); }
    QList<int> panoramaLinks(int view) const { return m_panoramaLinks.value(view).views; }
    bool isLinkedToPanorama(int view) const { return m_linkedToPanorama.value(view); }

public slots:
    void inputContextChanged(InputContext context);
    void zoomChanged(int view, const QRect &rect);
    void refreshPanoramaAreaRects();

private:
    struct PanoramaLink
    {
        QRect rect;
        QList<int> views;
    };

    bool inZoomContext() const;
    GridLayoutSettingsInterface *settings() const;
    QRect zoomOf(int view) const;
    bool isZoomed(int view) const;
    void select(int view);
    void rebuildZoomAreas();
    // (view, owner or -1)
    QPair<int, int> areaHitTest(const QPoint &point) const;
    void hideMiniMap();
    void showMiniMap(int view, const QRect &picture);

    bool press(QMouseEvent *event);
    bool release(QMouseEvent *event);
    bool move(QMouseEvent *event);
    bool wheel(QWheelEvent *event);
    bool fisheyePress(int view, const QPoint &point);
    bool fisheyeMove(int view, const QRect &picture, const QPoint &point);
    bool fisheyeWheel(int view, int delta);

    void updateBand(const QPoint &point);
    void finishBand();
    void pan(const QPoint &point);
    void moveArea(const QPoint &point);
    void moveZoomWindow(const QPoint &point);
    bool zoomByWheel(const QPoint &point, int delta);
    void turnView(const QPoint &point);
    void pointView(int view, const QPoint &point, const QRect &panorama);

    const QConsoleServices m_services;
    QPointer<QWidget> m_widget;
    VideoDisplayInterfaceEx *m_display;
    VideoRendererInterface *m_renderer;
    std::unique_ptr<QVideoUtils> m_videoUtils;
    VideoFisheyePanoramaManagerInterface *m_panoramaManager = nullptr;

    int m_selectionView = -1;
    bool m_selecting = false;
    AnimatedRect m_bandRect;
    QRect m_bandTarget;
    AnimatedValue m_bandShade;
    bool m_panning = false;
    QRect m_panStartZoom;
    QPoint m_panStartPoint;
    QVector<QRect> m_zoomCache;

    int m_miniMapView = -1;
    QRect m_miniMapRect;
    bool m_miniMapVisible = false;
    bool m_miniMapDragging = false;
    bool m_miniMapFilled = false;
    AnimatedValue m_miniMapAlpha;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_miniMapTexture;

    QVector<QColor> m_areaColors;
    QHash<int, QList<ZoomArea>> m_zoomAreas;
    bool m_areaDragging = false;
    int m_areaDragView = -1;
    int m_areaDragOwner = -1;

    int m_fisheyeView = -1;
    bool m_fisheyeDragging = false;
    QPoint m_fisheyeDragPoint;
    QRect m_overviewRect;
    AnimatedValue m_overviewAlpha;
    QHash<int, PanoramaLink> m_panoramaLinks;
    QVector<bool> m_linkedToPanorama;
};
