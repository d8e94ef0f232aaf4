/*
 * Turns the camera frames of each view into textures and draws them, with digital zoom, fisheye
 * pan, tilt and zoom, and the camera's context menu. onFrame uploads a frame and keeps a reference
 * to it, so that render, resized and switchFisheyeView can upload it again when zoom, size or mode
 * changes. Settings signals only set animation targets or post tasks, and render applies the
 * animated values. The per-view arrays are indexed by view and rebuilt together in viewsChanged.
 * Methods lock the display mutex and call each other while holding it, so it has to be recursive.
 */
#include "client/video/videolayercamera.h"

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/fisheyeconfigurationdialog.h"
#include "client/video/setstreamaction.h"
#include "client/video/videofisheyetexture.h"
#include "client/video/videoutils.h"
#include "client/widgets/popuprunner.h"
#include "core/corecallback.h"
#include "core/functiontask.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "media/ifchannels.h"

#include <QAction>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRecursiveMutex>

#include <cmath>
#include <utility>

namespace {

// Empties the slot before releasing, so the slot never holds a pointer whose reference is already
// given up. A null slot is left alone.
void releaseFrame(IfFrame *&frame)
{
    if (frame)
        std::exchange(frame, nullptr)->release();
}

} // namespace

QVideoLayerCamera::QVideoLayerCamera(
    const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_services(services)
    , m_displayWidget(widget)
    , m_renderer(display ? display->renderer() : nullptr)
    , m_display(display)
{
    // The settings are known here only by their interface, so a cross cast finds the QObject
    // behind it. The string form of connect matches signatures at run time: a signal renamed in
    // the settings still compiles here, but its connection fails.
    if (auto *object = dynamic_cast<QObject *>(settings())) {
        connect(object, SIGNAL(zoomChanged(int, const QRect &)), this,
            SLOT(setZoom(int, const QRect &)));
        connect(object, SIGNAL(fisheyePanChanged(int, qreal, qreal)), this,
            SLOT(fisheyePanChanged(int, qreal, qreal)));
        connect(object, SIGNAL(fisheyeTiltChanged(int, qreal)), this,
            SLOT(fisheyeTiltChanged(int, qreal)));
        connect(object, SIGNAL(fisheyeZoomChanged(int, qreal)), this,
            SLOT(fisheyeZoomChanged(int, qreal)));
        connect(object, SIGNAL(fisheyeViewChanged(int, bool)), this,
            SLOT(fisheyeViewChanged(int, bool)));
    }
    m_videoUtils = std::make_unique<QVideoUtils>(services.app().frameAllocator());
}

QVideoLayerCamera::~QVideoLayerCamera()
{
    // Callbacks and tasks go first. The frames are released here because stop leaves m_lastFrames
    // filled, and each entry holds a reference.
    m_callbackHolder.reset();
    m_taskPoster.reset();
    for (IfFrame *&frame : m_lastFrames)
        releaseFrame(frame);
}

GridLayoutSettingsInterface *QVideoLayerCamera::settings() const
{
    // Can be null, so callers check it and fall back to defaults such as stream 0 or the whole
    // picture.
    return m_display ? m_display->gridLayoutSettings() : nullptr;
}

// Static helpers

double QVideoLayerCamera::panOffset(double pan, double previous)
{
    // Pan is a fraction of a full turn, so there are two ways round and the shorter one wins. From
    // 0.9 to 0.1 the direct way is -0.8 and the way across the seam 1.1 - 0.9 = 0.2, so the result
    // is 0.2; from 0.1 to 0.9 it is -0.2. If both are equally long, the direct way is taken.
    const double direct = pan - previous;
    const double acrossSeam = pan > previous ? pan - (previous + 1) : (pan + 1) - previous;
    return std::abs(direct) > std::abs(acrossSeam) ? acrossSeam : direct;
}

QSize QVideoLayerCamera::textureSizeFor(const QSize &frameSize, const QSize &pictureSize)
{
    // Fits the frame into the picture area, rounds odd sides up to even ones and never enlarges a
    // frame that is smaller in both directions. A 1920 x 1080 frame in an area of 641 x 361 gets
    // 642 x 362; a 640 x 480 frame in 1280 x 960 stays 640 x 480 and is stretched only when drawn.
    QSize size = frameSize.scaled(pictureSize, Qt::KeepAspectRatio);
    if (size.width() % 2)
        size.rwidth() += 1;
    if (size.height() % 2)
        size.rheight() += 1;
    if (frameSize.width() < size.width() && frameSize.height() < size.height())
        size = frameSize;
    return size;
}

// Lifecycle

void QVideoLayerCamera::start(IfTaskScheduler *scheduler)
{
    QMutexLocker locker(m_display->mutex());
    m_shadersSupported = m_renderer && m_renderer->hasShaders();
    // Both objects are bound to this scheduler, so the work posted by the settings slots and the
    // fisheye notifications goes through it. They exist only until stop.
    m_taskPoster = std::make_unique<QCoreFunction>(scheduler);
    m_callbackHolder = std::make_unique<QCoreCallback>(scheduler);
    m_started = true;
}

void QVideoLayerCamera::stop()
{
    QMutexLocker locker(m_display->mutex());
    // Cleared under the lock together with the task poster; the slots check both before they post,
    // so nothing new is queued after this.
    m_started = false;
    m_callbackHolder.reset();
    m_taskPoster.reset();
    deleteTextures();
    m_rgbTextures.clear();
    m_pictureTextures.clear();
    m_panoramaTextures.clear();
    m_fisheyeStates.clear();
    m_zoomRects.clear();
    m_uploadedZoomRects.clear();
}

void QVideoLayerCamera::deleteTextures()
{
    // Empties the slots but keeps the arrays at their size, so view indexes stay valid.
    for (auto &texture : m_rgbTextures)
        texture.reset();
    for (auto &texture : m_pictureTextures)
        texture.reset();
    for (auto &texture : m_panoramaTextures)
        texture.reset();
    // ptzTexture points into the texture owned by the picture slot and does not own it. Wherever
    // that slot is emptied or refilled, this pointer has to be cleared or set as well, or
    // applyFisheyePtz would use a deleted object.
    for (FisheyeViewState &state : m_fisheyeStates)
        state.ptzTexture = nullptr;
}

void QVideoLayerCamera::resetFisheyeState(int count)
{
    GridLayoutSettingsInterface *grid = settings();
    // Cleared before resizing so that no entry survives from the old views. Running animations are
    // lost too: each view starts again at the values stored in the settings.
    m_rgbTextures.clear();
    m_pictureTextures.clear();
    m_panoramaTextures.clear();
    m_rgbTextures.resize(size_t(count));
    m_pictureTextures.resize(size_t(count));
    m_panoramaTextures.resize(size_t(count));
    m_fisheyeStates.clear();
    m_fisheyeStates.resize(size_t(count));
    qint64 *clock = m_display->animationClock();
    for (int i = 0; i < count; ++i) {
        FisheyeViewState &state = m_fisheyeStates[size_t(i)];
        state.ptzTexture = nullptr;
        state.zoom.setClock(clock);
        state.zoom.setEasingCurve(QEasingCurve::Linear);
        state.zoom.setRate(0.01);
        state.zoom.setValue(grid ? grid->fisheyeZoom(i) : 0.0);
        state.panDelta.setClock(clock);
        state.panDelta.setEasingCurve(QEasingCurve::InOutSine);
        state.panDelta.setRate(0.01);
        state.panDelta.setValue(0);
        // The pan shown is basePan plus panDelta. The split lets a move run across the seam in the
        // short direction, which an animation between two absolute values could not do.
        state.basePan = grid ? grid->fisheyePan(i) : 0.0;
        state.tilt.setClock(clock);
        state.tilt.setEasingCurve(QEasingCurve::InOutSine);
        state.tilt.setRate(0.01);
        state.tilt.setValue(grid ? grid->fisheyeTilt(i) : 1.0);
        // A single view is never a panorama, whatever the settings say; changeFisheyeView refuses
        // the change under the same condition.
        state.panorama = grid && count >= 2 && grid->isFisheyePanoramaView(i);
    }
}

void QVideoLayerCamera::viewsChanged()
{
    QMutexLocker locker(m_display->mutex());
    // Textures and frames of the old views are given up before the arrays are resized, because the
    // frames are counted by hand and clearing the array alone would leak them.
    deleteTextures();
    for (IfFrame *&frame : m_lastFrames)
        releaseFrame(frame);
    m_lastFrames.clear();
    m_uploadedZoomRects.clear();
    m_zoomRects.clear();
    const int count = qMax(0, m_display->viewCount());
    resetFisheyeState(count);
    GridLayoutSettingsInterface *grid = settings();
    m_uploadedZoomRects.resize(size_t(count));
    m_zoomRects.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        AnimatedRect &zoom = m_zoomRects[size_t(i)];
        zoom.setClock(m_display->animationClock());
        zoom.setEasingCurve(QEasingCurve::OutCirc);
        const QRect stored = grid ? grid->zoom(i) : QRect();
        // An empty stored rectangle means no zoom, as in setZoom.
        zoom.setRect(stored.isEmpty() ? QVideoUtils::wholePicture() : stored);
    }
    m_lastFrames.assign(size_t(count), nullptr);
    // Without a started layer there is nothing to deliver notifications, so only the arrays are
    // prepared.
    if (!m_callbackHolder)
        return;
    // Old connections carry old view numbers, so they are removed before the new ones are made.
    m_callbackHolder->clear();
    for (int i = 0; i < count; ++i) {
        IfVideoChannel *proxy = nullptr;
        if (!m_display->viewChannel(i, &proxy) || !proxy)
            continue;
        // The view number is bound to the connection, which is how onFisheyeNotify learns which
        // view to update. The proxy is a counted reference and is released after use.
        if (proxy->keptValue() != 0)
            m_callbackHolder->connect(
                proxy->fisheyeNotify(), this, &QVideoLayerCamera::onFisheyeNotify, i);
        proxy->release();
    }
}

void QVideoLayerCamera::resized()
{
    QMutexLocker locker(m_display->mutex());
    deleteTextures();
    // The count comes from the kept frames and not from the display, so the arrays rebuilt here
    // stay as long as m_lastFrames and the zoom arrays, which are not rebuilt. The loop then
    // uploads the kept frames at the new size, so a view need not wait for its next frame.
    resetFisheyeState(int(m_lastFrames.size()));
    for (int i = 0; i < int(m_lastFrames.size()); ++i) {
        if (IfFrame *frame = m_lastFrames[size_t(i)]) {
            // onFrame may replace the entry; the frame stays alive meanwhile.
            frame->addRef();
            onFrame(i, frame);
            frame->release();
        }
    }
}

// Frames

VideoRendererTextureYUVInterface *QVideoLayerCamera::createPtzTexture(
    int view, const QSize &size, IfVideoChannel *proxy)
{
    GridLayoutSettingsInterface *grid = settings();
    const int stream = grid ? grid->stream(view) : 0;
    VideoRendererTextureYUVInterface *texture = m_renderer->createFisheyePtzTexture(size,
        proxy->keptValue() == 2, proxy->fisheyeCenter(stream), proxy->fisheyeMarginX(stream),
        proxy->fisheyeMarginY(stream));
    // The slot takes ownership and remembers the size the texture was made for, which onFrame
    // compares with later frames.
    m_pictureTextures[size_t(view)].reset(texture, size);
    m_fisheyeStates[size_t(view)].ptzTexture
        = dynamic_cast<VideoTextureFisheyePTZInterface *>(texture);
    // Sets pan, tilt and zoom at once, so the new texture is correct before the next render.
    applyFisheyePtz(view);
    return texture;
}

VideoRendererTextureYUVInterface *QVideoLayerCamera::createPanoramaTexture(
    int view, const QSize &size, IfVideoChannel *proxy)
{
    GridLayoutSettingsInterface *grid = settings();
    const int stream = grid ? grid->stream(view) : 0;
    // The caller becomes the owner: uploadFisheye puts the result either in the picture slot or in
    // the panorama slot, depending on the view's mode.
    return m_renderer->createFisheyeTexture(size, proxy->keptValue() == 2,
        proxy->fisheyeCenter(stream), proxy->fisheyeMarginX(stream), proxy->fisheyeMarginY(stream));
}

void QVideoLayerCamera::uploadFisheye(
    int view, IfFrame *frame, const QSize &size, IfVideoChannel *proxy)
{
    FisheyeViewState &state = m_fisheyeStates[size_t(view)];
    auto &picture = m_pictureTextures[size_t(view)];
    if (!picture) {
        // In panorama mode the picture slot itself holds the panorama and there is no PTZ texture;
        // otherwise createPtzTexture fills the slot and sets ptzTexture.
        if (state.panorama) {
            picture.reset(createPanoramaTexture(view, size, proxy), size);
            state.ptzTexture = nullptr;
        } else {
            createPtzTexture(view, size, proxy);
        }
    }
    if (state.panorama) {
        if (picture)
            m_videoUtils->uploadYuv(frame, QVideoUtils::wholePicture(), picture.get());
        return;
    }
    // The panorama beside a PTZ view stays current for the zoom layer; both
    // take the same scaled picture.
    auto &panorama = m_panoramaTextures[size_t(view)];
    // onFrame has checked only the picture slot against the new size, so the panorama needs its
    // own check.
    if (panorama && panorama.madeFor() != size)
        panorama.reset();
    if (!panorama)
        panorama.reset(createPanoramaTexture(view, size, proxy), size);
    // If no PTZ texture could be made, the panorama is still kept up to date.
    if (!picture) {
        if (panorama)
            m_videoUtils->uploadYuv(frame, QVideoUtils::wholePicture(), panorama.get());
        return;
    }
    // The whole picture goes in, not the zoomed region: for a PTZ view the texture does the
    // zooming, through setPtzZoom.
    m_videoUtils->uploadYuv(
        frame, QVideoUtils::wholePicture(), picture.get(), panorama.get(), nullptr);
}

void QVideoLayerCamera::onFrame(int view, IfFrame *frame)
{
    QMutexLocker locker(m_display->mutex());
    if (!frame || !frame->meta() || !validView(view) || view >= int(m_lastFrames.size()))
        return;
    const int format = frame->meta()->format();
    if (format != QMediaFormat::Picture) {
        if (format == QMediaFormat::Text) {
            // A text frame removes the view's picture textures, so render draws nothing here and
            // the layer beneath stays visible. Frames of other kinds leave the last picture
            // standing.
            m_pictureTextures[size_t(view)].reset();
            m_fisheyeStates[size_t(view)].ptzTexture = nullptr;
            m_rgbTextures[size_t(view)].reset();
        }
        return;
    }
    if (!m_renderer)
        return;
    // The rectangle of this moment, which may lie midway in a zoom animation; validRegion turns it
    // into the region that is cut out of the frame.
    const QRect zoom = m_zoomRects[size_t(view)].rect().toRect();
    const QRect region = QVideoUtils::validRegion(zoom);
    const QSize frameSize(frame->meta()->width(), frame->meta()->height());
    const QSize size = textureSizeFor(frameSize, m_display->viewPictureRect(view).size());
    if (size.isEmpty())
        return;
    if (m_shadersSupported) {
        auto &picture = m_pictureTextures[size_t(view)];
        // A texture is reused as long as the target size stays the same. The PTZ pointer is
        // cleared with it because it points to the same object.
        if (picture && picture.madeFor() != size) {
            picture.reset();
            m_fisheyeStates[size_t(view)].ptzTexture = nullptr;
        }
        IfVideoChannel *proxy = nullptr;
        // A fisheye view whose channel cannot be had falls through to the plain path and shows the
        // undistorted region as an ordinary picture.
        if (m_display->isViewFisheye(view) && m_display->viewChannel(view, &proxy) && proxy) {
            uploadFisheye(view, frame, size, proxy);
            proxy->release();
        } else {
            if (!picture)
                picture.reset(m_renderer->createTextureYUV(size.width(), size.height()), size);
            if (picture)
                m_videoUtils->uploadYuv(frame, region, picture.get());
        }
    } else {
        auto &texture = m_rgbTextures[size_t(view)];
        if (texture && texture.madeFor() != size)
            texture.reset();
        if (!texture)
            texture.reset(m_renderer->createTextureRGB(size.width(), size.height()), size);
        if (texture)
            m_videoUtils->uploadRgb(frame, region, texture.get());
    }
    // Stores the rectangle as it was before validRegion, because render compares with that form.
    // Storing the region instead would cause an upload at each render whenever validRegion changes
    // the rectangle.
    m_uploadedZoomRects[size_t(view)] = zoom;
    IfFrame *&last = m_lastFrames[size_t(view)];
    // Render and resized pass in the frame that is already kept, and then the count must not
    // change. For a new frame the reference is taken before the old one is released.
    if (last != frame) {
        frame->addRef();
        releaseFrame(last);
        last = frame;
    }
}

// Drawing

void QVideoLayerCamera::applyFisheyePtz(int view)
{
    if (!validView(view))
        return;
    FisheyeViewState &state = m_fisheyeStates[size_t(view)];
    if (!state.ptzTexture)
        return;
    // While a move crosses the seam the sum can leave the range 0 to 1, for example 0.9 + 0.2 =
    // 1.1.
    state.ptzTexture->setPanTilt(state.basePan + state.panDelta.value(), state.tilt.value());
    state.ptzTexture->setPtzZoom(state.zoom.value());
}

void QVideoLayerCamera::render()
{
    QMutexLocker locker(m_display->mutex());
    const int count = m_display->viewCount();
    for (int i = 0; i < count && validView(i) && i < int(m_lastFrames.size()); ++i) {
        const QRect zoom = m_zoomRects[size_t(i)].rect().toRect();
        // A zoom animation changes the rectangle between frames, so the kept frame is uploaded
        // again with the new region; this way zooming works even when no new frames arrive. If
        // onFrame returns early, the stored rectangle stays old and the next render tries again.
        if (zoom != m_uploadedZoomRects[size_t(i)] && m_lastFrames[size_t(i)]) {
            IfFrame *frame = m_lastFrames[size_t(i)];
            frame->addRef();
            onFrame(i, frame);
            frame->release();
        }
        // Repeated at each render because the animated values move with the clock.
        applyFisheyePtz(i);
        VideoRendererTextureInterface *texture = viewTexture(i);
        if (texture)
            texture->draw(m_display->viewPictureRect(i), m_display->viewFade(i));
    }
}

VideoRendererTextureInterface *QVideoLayerCamera::viewTexture(int view) const
{
    if (!validView(view))
        return nullptr;
    if (m_shadersSupported)
        return m_pictureTextures[size_t(view)].get();
    return m_rgbTextures[size_t(view)].get();
}

VideoRendererTextureInterface *QVideoLayerCamera::panoramaTexture(int view)
{
    if (view < 0 || view >= int(m_panoramaTextures.size()))
        return nullptr;
    // Null for a view in panorama mode, whose panorama lies in the picture slot and is returned by
    // viewTexture.
    return m_panoramaTextures[size_t(view)].get();
}

bool QVideoLayerCamera::isPanorama(int view) const
{
    return validView(view) && m_fisheyeStates[size_t(view)].panorama;
}

// Events and menu

bool QVideoLayerCamera::handleEvent(QEvent *event)
{
    // Returns true only when the press changes the current camera; a press on the camera that is
    // already current is left for others to handle. The name is copied under the lock, so it stays
    // valid after the lock is released.
    if (!event || event->type() != QEvent::MouseButtonPress)
        return false;
    QString name;
    {
        QMutexLocker locker(m_display->mutex());
        const int view = m_display->viewAt(static_cast<QMouseEvent *>(event)->pos());
        if (view < 0 || !m_display->hasViewChannel(view))
            return false;
        name = m_display->viewName(view);
    }
    // The current item tells the whole console: not under the display's lock.
    CurrentItemInterface &current = m_services.current();
    if (name.isEmpty() || name == current.videoChannel())
        return false;
    current.setVideoChannel(name);
    return true;
}

QList<QAction *> QVideoLayerCamera::contextActions(const QPoint &, int view)
{
    QMutexLocker locker(m_display->mutex());
    // The actions created here have no parent, so deleting them falls to the caller. Operators who
    // are not logged in as administrator get the snapshot at most.
    QList<QAction *> actions;
    if (QAction *snapshot
        = m_services.actionManager().createAction(nullptr, QStringLiteral("Snapshot"), {}))
        actions.append(snapshot);
    if (!m_services.admin().isLoggedIn())
        return actions;
    IconManagerInterface &icons = m_services.icons();
    const auto icon = [&icons](const char *name) { return icons.icon(QLatin1String(name)); };
    const int count = m_display->viewCount();
    auto *grid = dynamic_cast<GridLayoutSettingsInterfaceEx *>(settings());
    if (grid && view >= 0 && view < count) {
        // The triggered signal does not say which view the menu was opened on, so it is remembered
        // here. The views can change while the menu is open, which is why the slots check the
        // number again.
        m_menuView = view;
        auto *remove = new QAction(icon("delete"), tr("Remove this camera"), nullptr);
        connect(remove, &QAction::triggered, this, &QVideoLayerCamera::removeVideoChannel);
        actions.append(remove);
        auto *separator = new QAction(nullptr);
        separator->setSeparator(true);
        actions.append(separator);
        const int streams = m_display->viewStreamCount(view);
        for (int i = 0; i < streams; ++i)
            actions.append(new QSetStreamAction(grid, view, i));
    }
    if (m_display->isViewFisheye(view) && !m_display->isViewArchive(view)) {
        auto *separator = new QAction(nullptr);
        separator->setSeparator(true);
        actions.append(separator);
        auto *configure = new QAction(icon("fisheye"), tr("Fisheye lens configuration"), nullptr);
        connect(
            configure, &QAction::triggered, this, &QVideoLayerCamera::changeFisheyeConfiguration);
        actions.append(configure);
        // The switch is offered only with two or more views, the same condition that
        // changeFisheyeView checks.
        if (count > 1) {
            auto *panorama = new QAction(tr("Panorama view"), nullptr);
            panorama->setCheckable(true);
            panorama->setChecked(isPanorama(view));
            connect(panorama, &QAction::triggered, this, &QVideoLayerCamera::changeFisheyeView);
            actions.append(panorama);
        }
        m_menuView = view;
    }
    return actions;
}

void QVideoLayerCamera::removeVideoChannel()
{
    QMutexLocker locker(m_display->mutex());
    auto *grid = dynamic_cast<GridLayoutSettingsInterfaceEx *>(settings());
    const int view = m_menuView;
    if (!grid || view < 0 || view >= m_display->viewCount())
        return;
    // The view number is already copied, so the lock is not needed while the settings tell their
    // listeners.
    locker.unlock();
    // The settings signal the change; the display rebuilds at its refresh.
    grid->setView(view, QString());
}

void QVideoLayerCamera::changeFisheyeView(bool isPanorama)
{
    QMutexLocker locker(m_display->mutex());
    GridLayoutSettingsInterface *grid = settings();
    const int view = m_menuView;
    if (!m_started || !grid || m_display->viewCount() < 2 || view < 0
        || view >= m_display->viewCount())
        return;
    locker.unlock();
    // Changes only the setting. The textures follow by way of the settings' signal:
    // fisheyeViewChanged posts a task, and that task runs switchFisheyeView.
    grid->changeFisheyeView(view, isPanorama);
}

void QVideoLayerCamera::fisheyeViewChanged(int area, bool isPanorama)
{
    QMutexLocker locker(m_display->mutex());
    if (!m_started || !m_taskPoster || !m_taskPoster->queue())
        return;
    using Task = QCoreFunctionTask2<bool, QVideoLayerCamera, int, bool>;
    // The switch moves and creates textures, so it is posted to the scheduler's queue instead of
    // being done in the slot.
    QIfHolder<Task> task(new Task(this, &QVideoLayerCamera::switchFisheyeView, area, isPanorama));
    m_taskPoster->queue()->execute(task.get());
}

bool QVideoLayerCamera::switchFisheyeView(int view, bool isPanorama)
{
    QMutexLocker locker(m_display->mutex());
    // Checked again because the views may have changed between posting and running.
    if (view < 0 || view >= m_display->viewCount() || !validView(view))
        return false;
    FisheyeViewState &state = m_fisheyeStates[size_t(view)];
    if (state.panorama == isPanorama)
        return false;
    state.panorama = isPanorama;
    auto &picture = m_pictureTextures[size_t(view)];
    auto &panorama = m_panoramaTextures[size_t(view)];
    if (isPanorama) {
        picture.reset();
        state.ptzTexture = nullptr;
        // The panorama kept beside the PTZ view becomes the picture, so it can be drawn at once
        // without a new upload. If there is none, the next frame creates it.
        picture = std::move(panorama);
        panorama.reset();
    } else {
        // The reverse move: the panorama goes back to its own slot, and the emptied picture slot
        // makes onFrame create a PTZ texture from the kept frame. Without a kept frame the view
        // has no picture until one arrives.
        panorama = std::move(picture);
        picture.reset();
        state.ptzTexture = nullptr;
        if (IfFrame *frame = m_lastFrames[size_t(view)]) {
            frame->addRef();
            onFrame(view, frame);
            frame->release();
        }
    }
    return true;
}

void QVideoLayerCamera::changeFisheyeConfiguration()
{
    QMutexLocker locker(m_display->mutex());
    const int view = m_menuView;
    IfVideoChannel *proxy = nullptr;
    if (!m_display->viewChannel(view, &proxy) || !proxy)
        return;
    // The dialog runs its own event loop; holding the mutex through it would stop drawing for as
    // long as it is open. The proxy reference is kept until the end, so the channel outlives a
    // change of views in the meantime.
    locker.unlock();
    {
        QFisheyeConfigurationDialog dialog(m_services, proxy, nullptr);
        QPopupRunner::execDialog(&dialog);
    }
    locker.relock();
    // The layer may have been stopped while the dialog was open, so this is tested after locking
    // again. The dialog's result is not looked at: the channel's present values are applied either
    // way.
    if (m_started && m_taskPoster && m_taskPoster->queue()) {
        using Task = QCoreFunctionTask1<bool, QVideoLayerCamera, int>;
        QIfHolder<Task> task(new Task(this, &QVideoLayerCamera::applyFisheyeConfiguration, view));
        m_taskPoster->queue()->execute(task.get());
    }
    proxy->release();
}

void QVideoLayerCamera::onFisheyeNotify(int view)
{
    applyFisheyeConfiguration(view);
}

bool QVideoLayerCamera::applyFisheyeConfiguration(int view)
{
    QMutexLocker locker(m_display->mutex());
    if (!validView(view))
        return false;
    IfVideoChannel *proxy = nullptr;
    if (!m_display->viewChannel(view, &proxy) || !proxy)
        return false;
    GridLayoutSettingsInterface *grid = settings();
    const int stream = grid ? grid->stream(view) : 0;
    const QPointF centre = proxy->fisheyeCenter(stream);
    const double marginX = proxy->fisheyeMarginX(stream);
    const double marginY = proxy->fisheyeMarginY(stream);
    // The values are copied by now, so the channel can go before the textures are touched.
    proxy->release();
    // Both slots are updated, since a PTZ view also keeps a panorama. The cast skips empty slots
    // and ordinary textures, so true means that the view was valid, not that a texture changed.
    for (auto *texture :
        {m_pictureTextures[size_t(view)].get(), m_panoramaTextures[size_t(view)].get()})
        if (auto *fisheye = dynamic_cast<VideoTextureFisheyeInterface *>(texture))
            fisheye->setFisheyeParameters(centre, marginX, marginY);
    return true;
}

// Settings changes

void QVideoLayerCamera::setZoom(int area, const QRect &zoom)
{
    QMutexLocker locker(m_display->mutex());
    if (area < 0 || area >= int(m_uploadedZoomRects.size()) || area >= int(m_zoomRects.size()))
        return;
    AnimatedRect &rect = m_zoomRects[size_t(area)];
    const QRect target = zoom.isEmpty() ? QVideoUtils::wholePicture() : zoom;
    // Starts from the rectangle shown at this moment, so a new zoom during a running animation
    // continues without a jump. Render notices the changing rectangle and does the uploads.
    rect.animate(rect.rect(), target, 10);
}

void QVideoLayerCamera::fisheyePanChanged(int area, qreal pan, qreal previousPan)
{
    QMutexLocker locker(m_display->mutex());
    if (!validView(area))
        return;
    FisheyeViewState &state = m_fisheyeStates[size_t(area)];
    // The base becomes the old pan and the offset runs from 0 to the short way round. From 0.9 to
    // 0.1 the base is 0.9 and the offset ends at 0.2; the sum 1.1 is the same direction as 0.1,
    // one turn on.
    state.basePan = previousPan;
    state.panDelta.animateFromTo(0, panOffset(pan, previousPan));
}

void QVideoLayerCamera::fisheyeTiltChanged(int area, qreal tilt)
{
    QMutexLocker locker(m_display->mutex());
    if (validView(area))
        m_fisheyeStates[size_t(area)].tilt.animateTo(tilt);
}

void QVideoLayerCamera::fisheyeZoomChanged(int area, qreal zoom)
{
    QMutexLocker locker(m_display->mutex());
    if (validView(area))
        m_fisheyeStates[size_t(area)].zoom.animateTo(zoom);
}
