#pragma once

// The overlay layer through which an operator drives a PTZ camera with the
// mouse on the video, in the "ptz" input context only (elsewhere it marks PTZ
// views with a faint badge). On the view that shows the shell's current
// camera:
// - press and hold (200 ms): a continuous camera follows the pointer at a
//   speed set by its distance from the picture's centre until the release;
//   an absolute-position camera is centred on the point once; the first long
//   press on a digitally zoomed view only restores the whole picture;
// - the wheel zooms for 200 ms per step;
// - a pad of eleven buttons in the lower right corner (directions, zoom,
//   presets), shown while the pointer is over that corner;
// - on absolute-position cameras a panorama strip in the lower left corner,
//   fetched from the camera's video server, on which a press and hold turns
//   the camera to the point's direction;
// - for administrators the context-menu actions that start and stop the
//   building of the panorama.
// Every movement goes through the shell's PTZ manager (PTZManagerInterface),
// which acts on the current camera.
//
// Leaving the "ptz" context stops what the layer set moving, since the
// release no longer reaches it. A drag whose pointer leaves every view stops
// the camera once and goes on when the pointer is over a view again.
//
// Threads: handleEvent, the slots, the timers, the observer calls and the
// command completion run on the GUI thread; start, render and stop on the
// display's video thread; all of them under the display's mutex. The PTZ
// manager is called on the GUI thread only, after the display's mutex is
// released: the commands are gathered under it and made at the end of the
// entry point. A pad button reports its presses and releases from the GUI
// thread's event loop.

#include "client/shell/consoleservices.h"
#include "client/shell/inputcontext.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/animatedvalue.h"
#include "client/video/videobutton.h"
#include "client/video/videorenderergltexture.h"
#include "core/corecallback.h"
#include "core/ifunknown.h"
#include "messages/pelk_messages/pelkvideorecords.h"

#include <QAction>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class PTZManagerInterface;
class QMenu;
class QMouseEvent;
class QWheelEvent;
class VideoRendererInterface;
class VideoRendererTextureRGBInterface;
struct IfCmd;
struct IfObjectProxy;

class QVideoLayerPtz : public QObject, public VideoLayerInterface, public QVideoButtonObserver
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface QVideoButtonObserver)

public:
    static constexpr int kPanoramaWidth = 480;
    static constexpr int kPanoramaHeight = 120;
    static constexpr int kPadButtons = 11;
    static constexpr int kHoldMs = 200;
    static constexpr int kWheelMs = 200;

    QVideoLayerPtz(
        const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display);
    ~QVideoLayerPtz() override;

    bool handleEvent(QEvent *event) override;
    QList<QAction *> contextActions(const QPoint &point, int view) override;
    void start(IfTaskScheduler *scheduler) override;
    void onFrame(int, IfFrame *) override { }
    void render() override;
    void resized() override { }
    void viewsChanged() override;
    void stop() override;

    void pressed(QVideoButton *button) override;
    void released(QVideoButton *button) override;

    // The picture's point as pan and tilt, each clamped to -1000..1000: the
    // centre is (0, 0), the right edge pan +1000, the top edge tilt +1000.
    static QPoint panTilt(const QRect &picture, const QPoint &point);
    // Empty where the picture is too small for them.
    static QRect padRect(const QRect &picture);
    static QRect stripRect(const QRect &picture);

    // The layer's state as it draws and answers the pointer (under the
    // display mutex): the drag, wheel and hold under way, the pad and the
    // panorama strip, the panorama request and picture, the pad's buttons,
    // the preset menu while it is open and the zoom under way.
    bool isDragging() const { return m_dragging; }
    bool isWheelArmed() const { return m_wheelArmed; }
    bool isHolding() const { return m_holdTimer.isActive(); }
    bool isPadVisible() const { return m_padVisible; }
    bool isStripVisible() const { return m_stripVisible; }
    bool isStripDrawn() const { return m_stripDrawn; }
    bool isPanoramaFinished() const { return m_panoramaFinished; }
    bool isRequestPending() const { return m_pending.get() != nullptr; }
    QString panoramaView() const { return m_panoramaView; }
    QRect panoramaRect() const { return m_panoramaRect; }
    QImage panoramaImage() const { return m_panoramaImage; }
    QVideoButton *padButton(int index) const { return m_pad[index].get(); }
    QMenu *presetMenu() const { return m_presetMenu.get(); }
    int zoomDirection() const { return m_zoomDirection; }

public slots:
    void inputContextChanged(InputContext context);
    void stopZoom();
    void panoramaCreationStarted();
    void onMouseButtonTimer();

private:
    // Made when the entry point that holds it has released the display's
    // mutex (declared before the mutex's locker).
    class CommandsAfterUnlock
    {
    public:
        explicit CommandsAfterUnlock(QVideoLayerPtz *layer)
            : m_layer(layer)
        { }
        ~CommandsAfterUnlock();
        CommandsAfterUnlock(const CommandsAfterUnlock &) = delete;
        CommandsAfterUnlock &operator=(const CommandsAfterUnlock &) = delete;

    private:
        QVideoLayerPtz *m_layer;
    };

    PTZManagerInterface *manager() const;
    // A call to the PTZ manager, the layout or the preset menu, made after
    // the lock.
    void command(std::function<void()> call);
    bool qualifies(int view) const;
    bool press(QMouseEvent *event);
    bool release();
    bool move(QMouseEvent *event);
    bool wheel(QWheelEvent *event);
    void endDrag();
    void showPad(const QRect &pad);
    void hidePad();
    void showStrip(const QRect &strip, int view);
    void fadeStrip();
    void paintLoading();
    void paintCentredText(const QString &text);
    void requestPanorama(IfObjectProxy *proxy);
    void dropPending();
    void onPanoramaAnswer();
    void clickStrip(const QPoint &point);
    void openPresetMenu(const QPoint &at);
    void buildImages();

    const QConsoleServices m_services;
    QPointer<QWidget> m_widget;
    VideoDisplayInterfaceEx *const m_display;
    VideoRendererInterface *m_renderer;

    bool m_ptzContext = false;
    bool m_dragging = false;
    bool m_dragOutside = false;
    bool m_wheelArmed = true;
    int m_zoomDirection = 0;
    QPoint m_pressPoint;
    QTimer m_holdTimer;
    QTimer m_wheelTimer;

    QIfHolder<IfCmd> m_pending;
    QRect m_panoramaRect;
    QImage m_panoramaImage;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_panoramaTexture;
    bool m_imageDirty = false;
    bool m_stripVisible = false;
    bool m_panoramaFinished = false;
    bool m_stripDrawn = false;
    QString m_panoramaView;
    // The last answer's geometry (its picture is in the image).
    QGetPtzPanoramaResponse m_answer;

    std::unique_ptr<QMenu> m_presetMenu;
    std::vector<std::function<void()>> m_commands;
    QImage m_arrowSource;
    int m_dragView = -1;
    QPoint m_dragPoint;
    QPoint m_lastArrowPoint;
    QPoint m_zoomIndicatorPoint;

    AnimatedRect m_badgeRect;
    AnimatedValue m_panoramaAlpha;
    AnimatedValue m_zoomIndicatorAlpha;
    AnimatedRect m_clickMarkerRect;
    AnimatedValue m_clickMarkerAlpha;
    AnimatedValue m_dragArrowAlpha;

    // On the OpenGL renderer: the badge, the pad's buttons, the zoom
    // indicators, the click marker, the drag arrow and the cross-hairs'
    // colours in one texture.
    std::unique_ptr<QVideoRendererGlTextureRGB> m_atlas;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_badge;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_zoomIn;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_zoomOut;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_clickMarker;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_dragArrow;

    // Kept from refresh to refresh, so that a refresh allocates nothing.
    QVector<QVideoRendererGlTextureRGB::Part> m_parts;
    QVector<QPoint> m_crossCentres;
    QVector<QRectF> m_badgePlaces;

    std::array<std::unique_ptr<QVideoButton>, kPadButtons> m_pad;
    bool m_padVisible = false;

    // Last: completions stop before what they use goes.
    QCoreCallback m_callbacks;
};

// The context-menu actions of an absolute-position view for administrators:
// the camera's video server starts or stops building its panorama. Each acts
// on the camera object named at construction; one whose object was not found
// does nothing.
class QCreatePtzPanoramaAction : public QAction
{
    Q_OBJECT

public:
    QCreatePtzPanoramaAction(
        const QConsoleServices &services, const QString &objectName, QObject *parent);
    ~QCreatePtzPanoramaAction() override;

signals:
    void panoramaCreationStarted();

public slots:
    void createPanorama();

private:
    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
};

class QStopCreatingPtzPanoramaAction : public QAction
{
    Q_OBJECT

public:
    QStopCreatingPtzPanoramaAction(
        const QConsoleServices &services, const QString &objectName, QObject *parent);
    ~QStopCreatingPtzPanoramaAction() override;

public slots:
    void stpCreatingPanorama();

private:
    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
};
