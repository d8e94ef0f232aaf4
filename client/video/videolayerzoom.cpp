/*
 * Turns mouse presses, moves and wheel turns into zoom rectangles, fisheye pan, tilt and zoom, and
 * draws the aids for them over the camera views. A press picks one gesture and sets its flag;
 * moves and the release then steer that gesture, and the results go to the grid's settings rather
 * than being kept here. The grid's zoomChanged signal brings a new zoom back into the cache and
 * the area lists that render draws from. Zoom rectangles count 10000 units along each side of the
 * full picture, whatever its size in pixels. Events, frames, signals and drawing share this state
 * under the display's mutex.
 */
#include "client/video/videolayerzoom.h"

#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/fisheyepanoramamanager.h"
#include "client/video/videoutils.h"
#include "core/ifapp.h"
#include "core/ifframe.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

namespace {

// The value of the display's input context in which this layer handles events and fills its zoom
// areas.
constexpr int kZoomContext = 3;
// The full picture in zoom units, also the answer for a view's zoom when there are no grid
// settings. As a QRect its right() and bottom() are 9999, not 10000.
const QRect kWhole(0, 0, 10000, 10000);

// An empty rectangle counts as not zoomed, just as the whole picture does; a right click sets an
// empty one.
bool isPartial(const QRect &zoom)
{
    return !zoom.isEmpty() && zoom != kWhole;
}

void setCursorShape(Qt::CursorShape shape)
{
    // Override cursors form a stack. Changing the top one keeps repeated moves from pushing an
    // entry each, which a single restore could not undo.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
}

// Only a cursor this layer set.
void restoreCursorShape(Qt::CursorShape shape)
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    // The shape tells the cursors apart: a move that takes back the cross leaves the closed hand
    // of a running drag alone.
    if (cursor && cursor->shape() == shape)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace

QVideoLayerZoom::QVideoLayerZoom(
    const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_services(services)
    , m_widget(widget)
    , m_display(display)
    , m_renderer(display ? display->renderer() : nullptr)
{
    m_videoUtils = std::make_unique<QVideoUtils>(services.app().frameAllocator());
    m_areaColors = {QColor(Qt::darkBlue), QColor(Qt::blue), QColor(Qt::green), QColor(Qt::yellow),
        QColor(Qt::darkYellow), QColor(Qt::red), QColor(Qt::magenta)};
    // 80 of 255, so that the picture stays visible through the area fills.
    for (QColor &colour : m_areaColors)
        colour.setAlpha(80);
    connect(&services.input(), SIGNAL(contextChanged(InputContext)), this,
        SLOT(inputContextChanged(InputContext)));
    // The settings interface is reached as a QObject only through this cast; without settings it
    // gives null and nothing is connected.
    if (auto *grid = dynamic_cast<QObject *>(settings())) {
        connect(grid, SIGNAL(zoomChanged(int, const QRect &)), this,
            SLOT(zoomChanged(int, const QRect &)));
        connect(
            grid, SIGNAL(fisheyeViewChanged(int, bool)), this, SLOT(refreshPanoramaAreaRects()));
    }
    rebuildZoomAreas();
}

QVideoLayerZoom::~QVideoLayerZoom() = default;

// Asked anew on each use and null without a display or without settings, so callers test the
// result before they use it.
GridLayoutSettingsInterface *QVideoLayerZoom::settings() const
{
    return m_display ? m_display->gridLayoutSettings() : nullptr;
}

bool QVideoLayerZoom::inZoomContext() const
{
    return m_display && m_display->inputContext() == kZoomContext;
}

QRect QVideoLayerZoom::zoomOf(int view) const
{
    GridLayoutSettingsInterface *grid = settings();
    return grid ? grid->zoom(view) : kWhole;
}

bool QVideoLayerZoom::isZoomed(int view) const
{
    GridLayoutSettingsInterface *grid = settings();
    return grid && grid->isZoom(view);
}

// Pure geometry

QPoint QVideoLayerZoom::toZoomUnits(const QPoint &p, const QRect &r)
{
    // The span is right minus left, one less than the width, so that the last pixel maps to
    // exactly 10000: with left 100 and right 599, x 599 gives 499 * 10000 / 499. A zero span gives
    // 0 instead of a division by zero. Points outside the rectangle give values below 0 or above
    // 10000.
    const int w = r.right() - r.left();
    const int h = r.bottom() - r.top();
    return QPoint(w ? int(qint64(p.x() - r.left()) * 10000 / w) : 0,
        h ? int(qint64(p.y() - r.top()) * 10000 / h) : 0);
}

// Maps each edge by itself, with the same span as toZoomUnits. With r from 0 to 1000, a zoom from
// 2500 to 7499 becomes pixels 250 to 749.
QRect QVideoLayerZoom::zoomToPixels(const QRect &z, const QRect &r)
{
    const qint64 w = r.right() - r.left();
    const qint64 h = r.bottom() - r.top();
    QRect pixels;
    pixels.setLeft(w ? int(r.left() + z.left() * w / 10000) : r.left());
    pixels.setRight(w ? int(r.left() + z.right() * w / 10000) : r.left());
    pixels.setTop(h ? int(r.top() + z.top() * h / 10000) : r.top());
    pixels.setBottom(h ? int(r.top() + z.bottom() * h / 10000) : r.top());
    return pixels;
}

// The way back from zoomToPixels, but both divisions truncate, so a round trip is not exact: with
// r from 0 to 1000, pixels 250 to 749 give 2500 to 7490, not 7499.
QRect QVideoLayerZoom::pixelsToZoom(const QRect &b, const QRect &r)
{
    const qint64 w = r.right() - r.left();
    const qint64 h = r.bottom() - r.top();
    QRect zoom;
    zoom.setLeft(w ? int((b.left() - r.left()) * 10000 / w) : 0);
    zoom.setRight(w ? int((b.right() - r.left()) * 10000 / w) : 0);
    zoom.setTop(h ? int((b.top() - r.top()) * 10000 / h) : 0);
    zoom.setBottom(h ? int((b.bottom() - r.top()) * 10000 / h) : 0);
    return zoom;
}

// Fits the picture's shape into 256 x 196, then into 30 percent of the view if that is smaller,
// and sets it 5 pixels off the lower right corner. A 1000 x 750 picture gets 256 x 192, a 400 x
// 300 one 120 x 90.
QRect QVideoLayerZoom::miniMapRect(const QRect &r)
{
    if (r.isEmpty())
        return QRect();
    QSize size = r.size().scaled(QSize(256, 196), Qt::KeepAspectRatio);
    const QSize limit(int(r.width() * 0.3), int(r.height() * 0.3));
    if (size.width() > limit.width() || size.height() > limit.height())
        size = r.size().scaled(limit, Qt::KeepAspectRatio);
    // Too small to be of use: a 100 x 75 picture would get 29 x 22. Callers read the empty
    // rectangle as no mini-map, and no point lies in it.
    if (size.width() <= 32 || size.height() <= 24)
        return QRect();
    return QRect(QPoint(r.right() - size.width() - 5, r.bottom() - size.height() - 5), size);
}

// A 4:1 strip within 80 percent of the width and 20 percent of the height: a 1280 x 960 picture
// gets 768 x 192 at its lower left.
QRect QVideoLayerZoom::overviewRect(const QRect &r)
{
    QSize size = QSize(4, 1).scaled(
        QSize(int(r.width() * 0.8), int(r.height() * 0.2)), Qt::KeepAspectRatio);
    // The minimum may break the 20 percent limit: 640 x 480 would give 384 x 96 and gets 440 x 110
    // instead.
    if (size.width() < 440 || size.height() < 110)
        size = QSize(440, 110);
    // No overview where it would cover a third of the height or nearly the full width. At 400 x
    // 300 the minimum height of 110 already exceeds 100.
    if (size.height() >= r.height() / 3 || size.width() >= r.width() - 20)
        return QRect();
    return QRect(QPoint(r.left() + 10, r.bottom() - size.height() - 10), size);
}

// The band keeps the picture's aspect ratio, so the zoomed part fills the view without distortion.
// It grows to cover the drag: in a 1000 x 500 picture a drag of 200 x 50 gives 200 x 100.
QSize QVideoLayerZoom::bandSize(const QRect &r, const QPoint &tl, const QPoint &p)
{
    const QPoint drag = p - tl;
    QSize size = r.size().scaled(QSize(drag.x(), drag.y()), Qt::KeepAspectRatioByExpanding);
    // A band that would leave the picture shrinks to what fits between its fixed top left corner
    // and the picture's lower right one.
    const QPoint corner = r.bottomRight() - tl;
    if (corner.x() < size.width() || corner.y() < size.height())
        size = r.size().scaled(QSize(corner.x(), corner.y()), Qt::KeepAspectRatio);
    // A drag up and to the left gives negative sizes; they become an empty band, which finishBand
    // does not turn into a zoom.
    return QSize(qMax(0, size.width()), qMax(0, size.height()));
}

// Moves every edge by a share of the present size, so each step feels alike at any depth. A notch
// of 120 on the whole picture moves each edge in by 120 * 10000 * 5 / 10000 = 600 and leaves 8800
// units.
QRect QVideoLayerZoom::wheelZoom(const QRect &zoom, int a)
{
    int dx = int(qint64(a) * zoom.width() * 5 / 10000);
    int dy = int(qint64(a) * zoom.height() * 5 / 10000);
    // Integer division can give 0 for a small turn on a small zoom; one unit at least keeps the
    // wheel working.
    if (dx == 0)
        dx = a > 0 ? 1 : -1;
    if (dy == 0)
        dy = a > 0 ? 1 : -1;
    const QRect changed = zoom.adjusted(dx, dy, -dx, -dy);
    // Zooming in ends once a side would be 1000 units or less, a tenth of the picture; the null
    // rectangle tells zoomByWheel to leave the zoom as it is. Zooming out passes this test at any
    // size.
    if (a < 0 || (changed.width() > 1000 && changed.height() > 1000))
        return changed;
    return QRect();
}

QColor QVideoLayerZoom::areaColor(int owner)
{
    static const Qt::GlobalColor colours[]
        = {Qt::darkBlue, Qt::blue, Qt::green, Qt::yellow, Qt::darkYellow, Qt::red, Qt::magenta};
    // The second modulo keeps the index in range for negative owners: -1 gives 6, magenta.
    QColor colour(colours[((owner % 7) + 7) % 7]);
    colour.setAlpha(80);
    return colour;
}

// Lifecycle

void QVideoLayerZoom::start(IfTaskScheduler *)
{
    // All animated values run on the display's one clock, which has to be set before they are
    // animated for drawing.
    QMutexLocker locker(m_display->mutex());
    qint64 *clock = m_display->animationClock();
    m_bandRect.setClock(clock);
    m_bandRect.setEasingCurve(QEasingCurve::OutCirc);
    m_bandShade.setClock(clock);
    m_bandShade.setRate(0.05);
    m_miniMapAlpha.setClock(clock);
    m_miniMapAlpha.setRate(0.02);
    m_overviewAlpha.setClock(clock);
    m_overviewAlpha.setEasingCurve(QEasingCurve::OutCirc);
    m_overviewAlpha.setRate(0.02);
    // As large as the largest mini-map miniMapRect can return.
    if (m_renderer)
        m_miniMapTexture.reset(m_renderer->createTextureRGB(256, 196));
    // The first layer that offers panoramas is used and not owned. It is looked up here, so it
    // must already be among the display's layers when this one starts; stop forgets it again.
    m_panoramaManager = nullptr;
    for (int i = 0; i < m_display->layerCount(); ++i) {
        auto *manager = dynamic_cast<VideoFisheyePanoramaManagerInterface *>(m_display->layer(i));
        if (manager) {
            m_panoramaManager = manager;
            break;
        }
    }
}

void QVideoLayerZoom::stop()
{
    QMutexLocker locker(m_display->mutex());
    m_miniMapTexture.reset();
    m_panoramaManager = nullptr;
}

void QVideoLayerZoom::onFrame(int view, IfFrame *frame)
{
    QMutexLocker locker(m_display->mutex());
    // Frames are uploaded only for the view in the mini-map and only while it is shown or fading
    // in, which spares the upload for all other views.
    if (!frame || !frame->meta() || frame->meta()->format() != QMediaFormat::Picture
        || view != m_miniMapView || m_miniMapAlpha.target() == 0 || !m_miniMapTexture)
        return;
    m_miniMapFilled = true;
    m_videoUtils->uploadRgb(frame, QVideoUtils::wholePicture(), m_miniMapTexture.get());
}

void QVideoLayerZoom::viewsChanged()
{
    QMutexLocker locker(m_display->mutex());
    m_miniMapAlpha.animateTo(0);
    m_miniMapVisible = false;
    // The cache is filled from the settings here, since zoomChanged reports only later changes and
    // ignores views beyond the cache's size.
    const int count = qMax(0, m_display->viewCount());
    m_zoomCache.resize(count);
    for (int i = 0; i < count; ++i)
        m_zoomCache[i] = zoomOf(i);
    refreshPanoramaAreaRects();
}

void QVideoLayerZoom::inputContextChanged(InputContext)
{
    QMutexLocker locker(m_display->mutex());
    m_miniMapAlpha.animateTo(0);
    m_miniMapVisible = false;
    // The fisheye overview belongs to the zoom context: outside it no move
    // reaches the layer that would fade it, so it goes now.
    if (!inZoomContext()) {
        m_overviewAlpha.animateTo(0);
        m_fisheyeDragging = false;
    }
    rebuildZoomAreas();
}

void QVideoLayerZoom::zoomChanged(int view, const QRect &rect)
{
    QMutexLocker locker(m_display->mutex());
    if (view >= 0 && view < m_zoomCache.size())
        m_zoomCache[view] = rect;
    rebuildZoomAreas();
}

// Gives each view that shows a full picture the zoom rectangles of its twins, the zoomed views
// with the same name. If views 0 and 2 show one camera and only 2 is zoomed, view 0 gets an area
// owned by 2. Outside the zoom context the lists stay empty, so render draws no areas.
void QVideoLayerZoom::rebuildZoomAreas()
{
    m_zoomAreas.clear();
    if (!inZoomContext())
        return;
    const int count = m_display->viewCount();
    for (int i = 0; i < count; ++i) {
        if (!m_display->hasViewChannel(i) || isZoomed(i))
            continue;
        const QString name = m_display->viewName(i);
        for (int j = 0; j < count; ++j)
            if (j != i && m_display->viewName(j) == name && isZoomed(j))
                m_zoomAreas[i].append({j, zoomOf(j)});
    }
}

void QVideoLayerZoom::refreshPanoramaAreaRects()
{
    // viewsChanged calls this with the mutex already held, so the mutex must be recursive.
    QMutexLocker locker(m_display->mutex());
    m_panoramaLinks.clear();
    const int count = qMax(0, m_display->viewCount());
    m_linkedToPanorama.fill(false, count);
    GridLayoutSettingsInterface *grid = settings();
    if (!grid)
        return;
    for (int i = 0; i < count; ++i) {
        if (!grid->isFisheyePanoramaView(i))
            continue;
        const QString name = m_display->viewName(i);
        QList<int> linked;
        for (int j = 0; j < count; ++j) {
            // Only ordinary views of the same camera are linked; another panorama view of it is
            // not turned by a press.
            if (j == i || m_display->viewName(j) != name || grid->isFisheyePanoramaView(j))
                continue;
            linked.append(j);
            m_linkedToPanorama[j] = true;
        }
        // The view's rectangle is stored with the link because pointView measures the press
        // against it; it must be refreshed when the layout changes, which viewsChanged does.
        if (!linked.isEmpty())
            m_panoramaLinks.insert(i, {m_display->viewRect(i), linked});
    }
}

// Returns the view under the point and the owner of the zoom area hit there, or -1 for either if
// there is none.
QPair<int, int> QVideoLayerZoom::areaHitTest(const QPoint &point) const
{
    const int view = m_display->viewAt(point);
    if (view < 0)
        return {view, -1};
    const QPoint units = toZoomUnits(point, m_display->viewPictureRect(view));
    int owner = -1;
    int best = 0;
    for (const ZoomArea &area : m_zoomAreas.value(view)) {
        if (!area.rect.contains(units))
            continue;
        // Where areas overlap, the one whose centre is nearest wins, and the earlier one on a tie:
        // distances 700 and 400 pick the second.
        const int distance = (area.rect.center() - units).manhattanLength();
        if (owner < 0 || distance < best) {
            owner = area.owner;
            best = distance;
        }
    }
    return {view, owner};
}

void QVideoLayerZoom::select(int view)
{
    // Callers may pass -1, as zoomByWheel does for a point outside the views.
    if (view < 0 || !m_display->hasViewChannel(view))
        return;
    m_services.current().setVideoChannel(m_display->viewName(view));
}

void QVideoLayerZoom::hideMiniMap()
{
    m_miniMapAlpha.animateTo(0);
    m_miniMapVisible = false;
}

void QVideoLayerZoom::showMiniMap(int view, const QRect &picture)
{
    const QRect rect = miniMapRect(picture);
    // View and rectangle are set only when the map goes from hidden to visible; later calls while
    // it is visible just keep it faded in.
    if (!m_miniMapVisible && m_display->hasViewChannel(view) && !rect.isEmpty()) {
        m_miniMapVisible = true;
        m_miniMapRect = rect;
        if (view != m_miniMapView) {
            // The texture still holds the former view's picture, so render must not draw it until
            // onFrame has uploaded one from the new view.
            m_miniMapFilled = false;
            m_miniMapView = view;
        }
    }
    m_miniMapAlpha.animateTo(1);
}

// Events

bool QVideoLayerZoom::handleEvent(QEvent *event)
{
    if (!event || !inZoomContext())
        return false;
    QMutexLocker locker(m_display->mutex());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return press(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return release(static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove:
        return move(static_cast<QMouseEvent *>(event));
    case QEvent::Wheel:
        return wheel(static_cast<QWheelEvent *>(event));
    default:
        return false;
    }
}

// The order of the tests decides the gesture. The mini-map lies inside a zoomed view, so it is
// tried before panning; a twin's area lies inside an unzoomed view, so it is tried before a new
// band.
bool QVideoLayerZoom::press(QMouseEvent *event)
{
    const QPoint p = event->pos();
    const int v = m_display->viewAt(p);
    if (v < 0)
        return false;
    GridLayoutSettingsInterface *grid = settings();
    if (event->button() == Qt::RightButton) {
        if (grid)
            grid->setZoom(v, QRect());
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    if (m_display->isViewFisheye(v))
        return fisheyePress(v, p);
    const QRect r = m_display->viewPictureRect(v);
    // The map takes presses only once it is fully faded in; before that a press falls through to
    // the gestures below.
    if (miniMapRect(r).contains(p) && m_miniMapAlpha.value() == 1.0) {
        const int under = m_display->viewAt(p);
        if (isZoomed(under)) {
            m_miniMapDragging = true;
            showMiniMap(under, m_display->viewPictureRect(under));
            moveZoomWindow(p);
            select(under);
            setCursorShape(Qt::ClosedHandCursor);
        }
        return true;
    }
    if (isZoomed(v)) {
        hideMiniMap();
        if (m_display->hasViewChannel(v)) {
            // Point and zoom at the press are both kept, so pan can work from the start each time
            // and rounding errors do not add up over many moves.
            m_panStartPoint = toZoomUnits(p, r);
            m_panStartZoom = zoomOf(v);
            m_selectionView = v;
            m_panning = true;
            select(v);
        }
        setCursorShape(Qt::ClosedHandCursor);
        return true;
    }
    const QPair<int, int> hit = areaHitTest(p);
    if (hit.second >= 0) {
        hideMiniMap();
        m_areaDragView = v;
        m_areaDragOwner = hit.second;
        m_areaDragging = true;
        return false;
    }
    hideMiniMap();
    if (m_display->hasViewChannel(v)) {
        // One pixel at the press fixes the band's top left corner. Setting the animated rectangle
        // directly lets it grow from here and not from an older band.
        m_bandTarget = QRect(p, QSize(1, 1));
        m_bandRect.setRect(m_bandTarget);
        m_selectionView = v;
        m_selecting = true;
        select(v);
    }
    return true;
}

bool QVideoLayerZoom::release(QMouseEvent *event)
{
    restoreCursorShape(Qt::ClosedHandCursor);
    const QPoint p = event->pos();
    if (m_fisheyeDragging) {
        m_fisheyeDragging = false;
        m_fisheyeDragPoint = QPoint();
        return true;
    }
    if (m_selecting) {
        // The release point is applied first, since it may differ from the last move; the other
        // gestures below do the same.
        updateBand(p);
        finishBand();
        return true;
    }
    if (m_panning) {
        pan(p);
        m_panning = false;
        m_panStartPoint = QPoint();
        m_panStartZoom = QRect();
        return true;
    }
    if (m_areaDragging) {
        moveArea(p);
        m_areaDragView = m_areaDragOwner = -1;
        m_areaDragging = false;
        return true;
    }
    if (m_miniMapDragging) {
        moveZoomWindow(p);
        m_miniMapDragging = false;
        return true;
    }
    return false;
}

bool QVideoLayerZoom::move(QMouseEvent *event)
{
    const QPoint p = event->pos();
    const int v = m_display->viewAt(p);
    const QRect r = v >= 0 ? m_display->viewPictureRect(v) : QRect();
    if (v >= 0 && m_display->isViewFisheye(v)) {
        m_fisheyeView = v;
        return fisheyeMove(v, r, p);
    }
    m_fisheyeView = -1;
    m_overviewAlpha.animateTo(0);
    restoreCursorShape(Qt::CrossCursor);
    // Running drags come before the hover test, so that crossing the mini-map's place does not
    // show or hide it during a drag.
    if (m_selecting) {
        updateBand(p);
        return true;
    }
    if (m_areaDragging) {
        moveArea(p);
        return true;
    }
    if (m_panning) {
        pan(p);
        return true;
    }
    if (m_miniMapDragging) {
        moveZoomWindow(p);
        return true;
    }
    // Outside the views r is empty, and so is its mini-map, so isZoomed is not reached with view
    // -1.
    if (miniMapRect(r).contains(p)) {
        if (isZoomed(v)) {
            showMiniMap(v, r);
            return true;
        }
        return false;
    }
    hideMiniMap();
    return false;
}

bool QVideoLayerZoom::wheel(QWheelEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int delta = event->angleDelta().y();
    const int v = m_display->viewAt(p);
    if (v >= 0 && m_display->isViewFisheye(v))
        return fisheyeWheel(v, delta);
    // zoomByWheel sets m_selectionView, which a running band or pan relies on, and pan would
    // overwrite the wheel's zoom from its stored start at the next move.
    if (m_selecting || m_panning || m_miniMapDragging)
        return false;
    return zoomByWheel(p, delta);
}

// Zoom actions

void QVideoLayerZoom::updateBand(const QPoint &p)
{
    // The number of views can have changed since the press, so the stored index is checked again.
    if (m_selectionView < 0 || m_selectionView >= m_display->viewCount())
        return;
    const QPoint tl = m_bandTarget.topLeft();
    const QSize size = bandSize(m_display->viewPictureRect(m_selectionView), tl, p);
    m_bandShade.animateTo(1);
    // The target takes the new size at once and is what finishBand uses; m_bandRect only follows
    // it for drawing.
    m_bandTarget = QRect(tl, size);
    m_bandRect.animateTo(m_bandTarget, 10);
}

void QVideoLayerZoom::finishBand()
{
    // A band of 10 pixels or less either way counts as a click: the press has already selected the
    // camera, and the zoom stays.
    GridLayoutSettingsInterface *grid = settings();
    if (grid && m_selectionView >= 0 && m_selectionView < m_display->viewCount()
        && m_bandTarget.width() > 10 && m_bandTarget.height() > 10)
        grid->setZoom(m_selectionView,
            pixelsToZoom(m_bandTarget, m_display->viewPictureRect(m_selectionView)));
    m_bandTarget = QRect();
    m_bandRect.setRect(QRect());
    m_bandShade.setValue(0);
    m_selectionView = -1;
    m_selecting = false;
}

void QVideoLayerZoom::pan(const QPoint &p)
{
    GridLayoutSettingsInterface *grid = settings();
    if (!grid || m_selectionView < 0)
        return;
    const QPoint u = toZoomUnits(p, m_display->viewPictureRect(m_selectionView));
    // The picture follows the pointer, so the zoom moves against the drag, scaled by its share of
    // the picture. With a zoom 5000 wide, a drag right by 1000 units moves it 500 to the left.
    QPoint d = m_panStartPoint - u;
    d.setX(int(m_panStartZoom.width() / 10000.0 * d.x()));
    d.setY(int(m_panStartZoom.height() / 10000.0 * d.y()));
    grid->setZoom(m_selectionView, m_panStartZoom.translated(d));
}

void QVideoLayerZoom::moveArea(const QPoint &p)
{
    GridLayoutSettingsInterface *grid = settings();
    if (!grid || m_areaDragView < 0 || m_areaDragOwner < 0)
        return;
    // The dragged view shows the full picture, so a point in it is directly a position for the
    // owner's zoom, which is centred there.
    QRect zoom = zoomOf(m_areaDragOwner);
    zoom.moveCenter(toZoomUnits(p, m_display->viewPictureRect(m_areaDragView)));
    grid->setZoom(m_areaDragOwner, zoom);
}

void QVideoLayerZoom::moveZoomWindow(const QPoint &p)
{
    GridLayoutSettingsInterface *grid = settings();
    if (!grid || m_miniMapView < 0)
        return;
    QRect zoom = zoomOf(m_miniMapView);
    // The mini-map shows the full picture too, so its rectangle takes the place of the view's for
    // the conversion.
    zoom.moveCenter(toZoomUnits(p, m_miniMapRect));
    grid->setZoom(m_miniMapView, zoom);
}

bool QVideoLayerZoom::zoomByWheel(const QPoint &p, int delta)
{
    const QPair<int, int> hit = areaHitTest(p);
    // Over a twin's area the wheel zooms the twin that owns it, otherwise the view under the
    // pointer.
    const int target = hit.second >= 0 ? hit.second : hit.first;
    select(target);
    m_selectionView = target;
    GridLayoutSettingsInterface *grid = settings();
    if (target < 0 || !m_display->hasViewChannel(target) || !grid)
        return false;
    const QRect zoom = wheelZoom(zoomOf(target), delta);
    if (!zoom.isNull())
        grid->setZoom(target, zoom);
    return true;
}

// Fisheye views

bool QVideoLayerZoom::fisheyePress(int v, const QPoint &p)
{
    m_fisheyeView = v;
    select(v);
    const auto link = m_panoramaLinks.constFind(v);
    if (link == m_panoramaLinks.constEnd()) {
        // render empties this rectangle once the overview has faded out, so a press there then
        // starts a drag instead.
        if (m_overviewRect.contains(p)) {
            pointView(v, p, m_overviewRect);
        } else {
            m_fisheyeDragging = true;
            m_fisheyeDragPoint = p;
            setCursorShape(Qt::ClosedHandCursor);
        }
    } else {
        // A press in a panorama view points all linked views of that camera at the same spot.
        for (int view : link->views)
            pointView(view, p, link->rect);
    }
    return true;
}

bool QVideoLayerZoom::fisheyeMove(int v, const QRect &r, const QPoint &p)
{
    GridLayoutSettingsInterface *grid = settings();
    if (grid && grid->isFisheyePanoramaView(v)) {
        m_overviewAlpha.animateTo(0);
        if (m_panoramaLinks.contains(v))
            setCursorShape(Qt::CrossCursor);
        else
            restoreCursorShape(Qt::CrossCursor);
        return false;
    }
    if (m_fisheyeDragging) {
        turnView(p);
        return true;
    }
    const QRect overview = overviewRect(r);
    // A view linked to a panorama view gets no overview, since that panorama already serves to
    // point it.
    if (m_linkedToPanorama.value(v) || !overview.contains(p)) {
        m_overviewAlpha.animateTo(0);
        restoreCursorShape(Qt::CrossCursor);
        return false;
    }
    // Kept while the overview fades out, as render still needs a place to draw it.
    m_overviewRect = overview;
    m_overviewAlpha.animateTo(1);
    setCursorShape(Qt::CrossCursor);
    return true;
}

bool QVideoLayerZoom::fisheyeWheel(int v, int delta)
{
    GridLayoutSettingsInterface *grid = settings();
    if (!grid || grid->isFisheyePanoramaView(v) || delta == 0)
        return false;
    m_fisheyeView = v;
    select(v);
    // The usual notch of 120 changes the zoom by 1/24, so 24 notches cover the range from 0 to 1.
    const double zoom = qBound(0.0, grid->fisheyeZoom(v) + delta / 2880.0, 1.0);
    grid->setFisheyeZoom(v, zoom);
    return true;
}

void QVideoLayerZoom::turnView(const QPoint &p)
{
    GridLayoutSettingsInterface *grid = settings();
    const int under = m_display->viewAt(p);
    if (!grid || m_fisheyeView < 0 || under < 0)
        return;
    const QRect r = m_display->viewPictureRect(under);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The drag point moves on only when a step over 0.01 is applied, so slow moves add up instead
    // of getting lost. At a width of 800, 5 pixels (0.00625) wait and 10 pixels (0.0125) turn the
    // view.
    const double dx = double(p.x() - m_fisheyeDragPoint.x()) / r.width();
    if (std::abs(dx) > 0.01) {
        // Pan is a full circle and wraps: 0.05 with a step of -0.1 gives 0.95. The added 1 is
        // needed because fmod keeps a negative sign. Tilt has ends and is clamped below.
        grid->setFisheyePan(m_fisheyeView, std::fmod(grid->fisheyePan(m_fisheyeView) + dx + 1, 1));
        m_fisheyeDragPoint.setX(p.x());
    }
    const double dy = double(m_fisheyeDragPoint.y() - p.y()) / r.height();
    if (std::abs(dy) > 0.01) {
        grid->setFisheyeTilt(
            m_fisheyeView, qBound(0.0, grid->fisheyeTilt(m_fisheyeView) + dy, 1.0));
        m_fisheyeDragPoint.setY(p.y());
    }
}

void QVideoLayerZoom::pointView(int view, const QPoint &p, const QRect &a)
{
    GridLayoutSettingsInterface *grid = settings();
    if (!grid || a.width() <= 0 || a.height() <= 0)
        return;
    // Pan runs from 1 at the left edge to 0 at the right, tilt from 0 at the top downwards. A
    // press a quarter of the way in from the left gives pan 0.75.
    grid->setFisheyePan(view, 1 - double(p.x() - a.x()) / a.width());
    grid->setFisheyeTilt(view, double(p.y() - a.y()) / a.height());
}

// Drawing

void QVideoLayerZoom::render()
{
    QMutexLocker locker(m_display->mutex());
    if (!m_renderer)
        return;
    // Mini-map.
    const double x = m_miniMapAlpha.value();
    if (m_miniMapView >= 0 && !m_miniMapRect.isEmpty() && x != 0) {
        m_renderer->fillRect(m_miniMapRect.translated(2, 2), QColor(0, 0, 0, int(x * 64)));
        m_renderer->fillRect(m_miniMapRect.translated(1, 1), QColor(0, 0, 0, int(x * 96)));
        if (m_miniMapFilled && m_miniMapTexture)
            m_miniMapTexture->draw(m_miniMapRect, x);
        const QRect zoom = zoomOf(m_miniMapView);
        // The red window marks the visible part and waits until the map is fully faded in.
        if (x == 1.0 && isPartial(zoom))
            m_renderer->fillRect(zoomToPixels(zoom, m_miniMapRect), QColor(255, 0, 0, 96));
    }
    // Rubber band.
    const QRect b = m_bandRect.rect().toRect();
    if (m_selecting && !b.isNull() && m_selectionView >= 0) {
        const QRect p = m_display->viewPictureRect(m_selectionView);
        const QColor shade(0, 0, 0, int(m_bandShade.value() * 128));
        const auto fill = [this, &shade](int l, int t, int r, int bottom) {
            m_renderer->fillRect(QRect(QPoint(l, t), QPoint(r, bottom)), shade);
        };
        // Left and right strips take the full height, the upper and lower ones only the band's
        // width. They must not overlap, or the translucent shade would be twice as dark there.
        fill(p.left() + 1, p.top() + 1, b.left(), p.bottom());
        fill(b.right() + 1, p.top() + 1, p.right(), p.bottom());
        fill(b.left() + 1, p.top() + 1, b.right(), b.top());
        fill(b.left() + 1, b.bottom() + 1, b.right(), p.bottom());
        m_renderer->drawRect(b.adjusted(0, 0, -1, -1), QColor(255, 255, 255, 128));
    }
    // Position bars.
    for (int i = 0; i < m_zoomCache.size() && i < m_display->viewCount(); ++i) {
        if (!m_display->hasViewChannel(i) || !isPartial(m_zoomCache[i]))
            continue;
        const QRect p = m_display->viewPictureRect(i);
        // The zoom is projected onto the view itself: one from 2500 to 7499 gives a bar under the
        // middle half of the bottom edge, and likewise one along the right edge.
        const QRect m = zoomToPixels(m_zoomCache[i], p);
        m_renderer->fillRect(
            QRect(QPoint(m.left(), p.bottom() - 7), QPoint(m.right(), p.bottom() - 2)),
            QColor(0, 0, 0, 128));
        m_renderer->fillRect(
            QRect(QPoint(p.right() - 7, m.top()), QPoint(p.right() - 2, m.bottom())),
            QColor(0, 0, 0, 128));
    }
    // Zoom areas of twins.
    for (auto it = m_zoomAreas.constBegin(); it != m_zoomAreas.constEnd(); ++it) {
        const QRect p = m_display->viewPictureRect(it.key());
        // Colours repeat after seven views, so areas owned by views 0 and 7 look alike.
        for (const ZoomArea &area : it.value())
            m_renderer->fillRect(zoomToPixels(area.rect, p), m_areaColors[area.owner % 7]);
    }
    // Fisheye overview.
    if (m_overviewRect.isEmpty() || m_fisheyeView < 0 || !m_panoramaManager)
        return;
    // The overview comes last because the returns around it leave the whole method; anything drawn
    // after it would be skipped with it.
    VideoRendererTextureInterface *panorama = m_panoramaManager->panoramaTexture(m_fisheyeView);
    if (!panorama)
        return;
    // At 0 the rectangle is dropped, which ends the drawing and also stops fisheyePress from
    // finding the overview.
    const double alpha = m_overviewAlpha.value();
    if (alpha > 0)
        panorama->draw(m_overviewRect, alpha);
    else
        m_overviewRect = QRect();
}
