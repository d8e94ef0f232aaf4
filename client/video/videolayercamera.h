#pragma once

// The layer of a video display that shows the camera pictures. For each view
// it keeps the textures that hold the view's picture, uploads every decoded
// frame into them, eases the view's digital zoom rectangle and, for fisheye
// cameras, dewarps the picture into a virtual pan/tilt/zoom view or a
// 360-degree panorama. It adds the camera entries of a view's context menu,
// makes a clicked camera the shell's current video channel and offers each
// view's panorama to the other layers.
//
// Two paths, chosen once at start: with shader programs the pictures stay
// planar YUV on the card (YUV, fisheye and fisheye PTZ textures); otherwise
// each frame is converted to RGBA on the processor into an RGB texture.
//
// Threads: construction, handleEvent, contextActions and the slots on the
// GUI thread; start, onFrame, render, resized, viewsChanged, stop, the posted
// tasks and the fisheye-configuration callbacks on the video thread. All of
// them hold the display's recursive mutex while they touch per-view state,
// except that the configuration dialog runs with the mutex released.

#include "client/shell/consoleservices.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/animatedvalue.h"
#include "client/video/fisheyepanoramamanager.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <vector>

class QCoreCallback;
class QCoreFunction;
class QVideoUtils;
class VideoRendererInterface;
class VideoRendererTextureRGBInterface;
class VideoRendererTextureYUVInterface;
class VideoTextureFisheyePTZInterface;

class QVideoLayerCamera : public QObject,
                          public VideoLayerInterface,
                          public VideoFisheyePanoramaManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface VideoFisheyePanoramaManagerInterface)

public:
    QVideoLayerCamera(
        const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display);
    ~QVideoLayerCamera() override;

    bool handleEvent(QEvent *event) override;
    QList<QAction *> contextActions(const QPoint &point, int view) override;
    void start(IfTaskScheduler *scheduler) override;
    void onFrame(int view, IfFrame *frame) override;
    void render() override;
    void resized() override;
    void viewsChanged() override;
    void stop() override;

    VideoRendererTextureInterface *panoramaTexture(int view) override;

    // The signed shortest turn from previous to pan across the 0/1 seam.
    static double panOffset(double pan, double previous);
    // The size of the texture a frame of frameSize gets in a picture
    // rectangle: fitted keeping the aspect ratio, odd sides made even, never
    // larger than the frame when the frame is smaller in both directions.
    static QSize textureSizeFor(const QSize &frameSize, const QSize &pictureSize);

    // Under the display mutex: the texture render() draws for a view (the
    // YUV one where the renderer has shaders, else the RGB one), and whether
    // a fisheye view shows the panorama (the view menu's check mark).
    VideoRendererTextureInterface *viewTexture(int view) const;
    bool isPanorama(int view) const;

public slots:
    void setZoom(int area, const QRect &zoom);
    void removeVideoChannel();
    void changeFisheyeConfiguration();
    void changeFisheyeView(bool isPanorama);
    void fisheyePanChanged(int area, qreal pan, qreal previousPan);
    void fisheyeTiltChanged(int area, qreal tilt);
    void fisheyeZoomChanged(int area, qreal zoom);
    void fisheyeViewChanged(int area, bool isPanorama);

private:
    // A texture with the size it was made for (the picture it holds may be
    // smaller, its storage larger).
    template <class T> class Owned
    {
    public:
        void reset(T *texture = nullptr, const QSize &size = QSize())
        {
            m_texture.reset(texture);
            m_size = texture ? size : QSize();
        }
        T *get() const { return m_texture.get(); }
        T *operator->() const { return m_texture.get(); }
        explicit operator bool() const { return bool(m_texture); }
        QSize madeFor() const { return m_size; }

    private:
        std::unique_ptr<T> m_texture;
        QSize m_size;
    };

    struct FisheyeViewState
    {
        VideoTextureFisheyePTZInterface *ptzTexture = nullptr;
        AnimatedValue panDelta;
        double basePan = 0;
        AnimatedValue tilt;
        AnimatedValue zoom;
        bool panorama = false;
    };

    bool validView(int view) const { return view >= 0 && view < int(m_fisheyeStates.size()); }
    void resetFisheyeState(int count);
    void deleteTextures();
    void applyFisheyePtz(int view);
    bool applyFisheyeConfiguration(int view);
    void onFisheyeNotify(int view);
    bool switchFisheyeView(int view, bool isPanorama);
    VideoRendererTextureYUVInterface *createPtzTexture(
        int view, const QSize &size, IfVideoChannel *proxy);
    VideoRendererTextureYUVInterface *createPanoramaTexture(
        int view, const QSize &size, IfVideoChannel *proxy);
    void uploadFisheye(int view, IfFrame *frame, const QSize &size, IfVideoChannel *proxy);
    GridLayoutSettingsInterface *settings() const;

    bool m_shadersSupported = false;
    bool m_started = false;
    int m_menuView = -1;
    const QConsoleServices m_services;
    QPointer<QWidget> m_displayWidget;
    VideoRendererInterface *m_renderer;
    VideoDisplayInterfaceEx *m_display;
    std::unique_ptr<QVideoUtils> m_videoUtils;
    std::vector<Owned<VideoRendererTextureRGBInterface>> m_rgbTextures;
    std::vector<Owned<VideoRendererTextureYUVInterface>> m_pictureTextures;
    std::vector<FisheyeViewState> m_fisheyeStates;
    std::vector<Owned<VideoRendererTextureYUVInterface>> m_panoramaTextures;
    std::vector<QRect> m_uploadedZoomRects;
    std::vector<AnimatedRect> m_zoomRects;
    std::vector<IfFrame *> m_lastFrames; // counted
    std::unique_ptr<QCoreFunction> m_taskPoster;
    std::unique_ptr<QCoreCallback> m_callbackHolder;
};
