/*
 * Steers a PTZ camera from the mouse on the picture and draws the controls for it: badges,
 * cross-hairs, button pad, drag arrow, zoom picture and panorama strip. Event and timer handlers
 * work under the display's mutex and only queue their calls to the PTZ manager, which run once the
 * mutex is released. They leave their results in animated values and flags, from which render
 * draws. start builds the pictures and textures that render needs, and stop lets the textures go.
 * The panorama is asked for when the pointer enters the strip and arrives later through a
 * callback; two menu actions start and stop its creation.
 */
#include "client/video/videolayerptz.h"

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/ptzmanagerinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videorenderergl.h"
#include "client/video/videorenderergltexture.h"
#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "framework/iotype.h"
#include "media/ifchannels.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/pelk_messages/ptzpanorama.h"

#include <QMenu>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QRecursiveMutex>
#include <QStaticText>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

// Q_INIT_RESOURCE must not stand in a namespace.
static void registerVideoResources()
{
    Q_INIT_RESOURCE(video);
}

namespace {

constexpr int kPtzContext = 1;
// Extra pixels right of and below the panorama in its image, which hold its shadow.
constexpr int kShadow = 4;

// Where the layer's small pictures sit in its one texture on the OpenGL
// renderer; the pad's buttons in a row below the rest. The cross-hair is
// one picture of its yellow lines over their shade, drawn texel for pixel.
const QRect kAtlasBadge(0, 0, 32, 32);
const QRect kAtlasZoomIn(32, 0, 32, 32);
const QRect kAtlasZoomOut(64, 0, 32, 32);
const QRect kAtlasMarker(96, 0, 32, 32);
const QRect kAtlasArrow(128, 0, 32, 32);
// Twelve wide, since the yellow lines run from -5 to 5 about the centre and their shade reaches 6.
const QRect kAtlasCross(160, 0, 12, 12);
// The cross-hair's picture's top left from the picture's centre.
const QPoint kCrossOffset(-5, -5);
constexpr int kAtlasButtonsTop = 32;
constexpr int kAtlasSlot = 32;
// One slot for each button, in a second row: button i starts at x 32 * i, y 32. The row above must
// fit in the same width; with 11 buttons the texture is 352 by 64.
const QSize kAtlasSize(QVideoLayerPtz::kPadButtons *kAtlasSlot, kAtlasButtonsTop + kAtlasSlot);
const QColor kShade(0, 0, 0, 64);
// The zoom rectangle that counts as not zoomed in.
const QRect kPtzWhole(0, 0, 10000, 10000);

struct PadButton
{
    const char *icon; // empty: the letter "P"
    QPoint offset;
};

// The index is the button's id, on which pressed() switches, so the order here and the cases there
// must change together. Offsets step by 28, a button of 24 and a gap of 4.
const PadButton kPadLayout[QVideoLayerPtz::kPadButtons] = {
    {"icons:pad/up.png", {28, 0}},
    {"icons:pad/down.png", {28, 56}},
    {"icons:pad/left.png", {0, 28}},
    {"icons:pad/right.png", {56, 28}},
    {"icons:pad/up_left.png", {0, 0}},
    {"icons:pad/up_right.png", {56, 0}},
    {"icons:pad/down_left.png", {0, 56}},
    {"icons:pad/down_right.png", {56, 56}},
    {"icons:pad/zoom_in.png", {0, 88}},
    {"icons:pad/zoom_out.png", {56, 88}},
    {"", {28, 88}},
};

QPen padPen()
{
    return QPen(QBrush(QColor(96, 96, 96, 255)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void prepare(QPainter &painter)
{
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

int truncated(double value)
{
    // Clamping matters for points outside the picture, which would give more than full speed.
    return std::clamp(int(std::trunc(value)), -1000, 1000);
}

} // namespace

QVideoLayerPtz::QVideoLayerPtz(
    const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_services(services)
    , m_widget(widget)
    , m_display(display)
    , m_renderer(display ? display->renderer() : nullptr)
    , m_callbacks(&services.taskScheduler())
{
    registerVideoResources();
    connect(&services.input(), SIGNAL(setContextInvoked(InputContext)), this,
        SLOT(inputContextChanged(InputContext)));
    // The signal tells of later changes only, so the present context is read here.
    m_ptzContext = services.input().context() == kPtzContext;
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &QVideoLayerPtz::onMouseButtonTimer);
    m_wheelTimer.setSingleShot(true);
    connect(&m_wheelTimer, &QTimer::timeout, this, &QVideoLayerPtz::stopZoom);
}

QVideoLayerPtz::~QVideoLayerPtz()
{
    // The pending command is released, not cancelled.
    m_callbacks.clear();
    m_pending = nullptr;
}

PTZManagerInterface *QVideoLayerPtz::manager() const
{
    // The PTZ layer's manager comes and goes with its module.
    return m_services.shell().ptzManager();
}

void QVideoLayerPtz::command(std::function<void()> call)
{
    // Needs a CommandsAfterUnlock in the caller's scope; without one the call would wait in the
    // list until some later handler ends.
    m_commands.push_back(std::move(call));
}

QVideoLayerPtz::CommandsAfterUnlock::~CommandsAfterUnlock()
{
    // The calls may end the layer: nothing of it is touched after the list
    // is taken.
    const std::vector<std::function<void()>> calls = std::exchange(m_layer->m_commands, {});
    for (const std::function<void()> &call : calls)
        call();
}

// Geometry

QPoint QVideoLayerPtz::panTilt(const QRect &r, const QPoint &p)
{
    if (r.width() <= 0 || r.height() <= 0)
        return QPoint();
    // The centre gives 0, the edges about 1000 either way, right and up positive. In a picture of
    // 400 by 200 at the origin, the point (300, 50) gives pan (300 - 200) / 400 * 2000 = 500 and
    // tilt (100 - 50) / 200 * 2000 = 500.
    const double pan = (p.x() - r.width() / 2 - r.x()) / double(r.width()) * 2000;
    const double tilt = (r.height() / 2 + r.y() - p.y()) / double(r.height()) * 2000;
    return QPoint(truncated(pan), truncated(tilt));
}

QRect QVideoLayerPtz::padRect(const QRect &r)
{
    // With the integer divisions the picture must be at least 288 wide and 252 high. The null
    // rectangle for smaller ones contains no point, so the pad does not appear there.
    if (!(125 < r.height() / 2 && 95 < r.width() / 3))
        return QRect();
    // For a picture of 640 by 480 at the origin this is x 544, y 354.
    return QRect(r.right() - 95, r.bottom() - 125, 95, 125);
}

QRect QVideoLayerPtz::stripRect(const QRect &r)
{
    // The 110 leaves room for the left margin of 10 and the pad of 95, so that strip and pad do
    // not overlap: at the smallest width allowed, 5 pixels stay between them.
    if (!(r.height() / 2 > kPanoramaHeight && r.width() > kPanoramaWidth + 110))
        return QRect();
    return QRect(r.left() + 10, r.bottom() - kPanoramaHeight - 10, kPanoramaWidth, kPanoramaHeight);
}

bool QVideoLayerPtz::qualifies(int view) const
{
    if (view < 0 || m_display->viewPtzMode(view) == 0)
        return false;
    // PTZ commands go to the current channel's camera, so a view of another channel does not react
    // even if it has PTZ.
    return m_display->viewName(view) == m_services.current().videoChannel();
}

// Events

bool QVideoLayerPtz::handleEvent(QEvent *event)
{
    // Must stand before the locker: locals are destroyed in reverse order, so the mutex is free
    // when this one runs the queued commands. The other handlers rely on the same order.
    const CommandsAfterUnlock after(this);
    if (!event || !m_display)
        return false;
    QMutexLocker locker(m_display->mutex());
    // The buttons come first, so a press that one of them takes does not also start the hold timer
    // below.
    for (const std::unique_ptr<QVideoButton> &button : m_pad) {
        if (button && button->event(event))
            return true;
    }
    if (!m_ptzContext)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return press(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return release();
    case QEvent::MouseButtonDblClick:
        // Qt sends this in place of the second press. The gesture is left to others, and no hold
        // may turn it into a camera move.
        m_holdTimer.stop();
        return false;
    case QEvent::MouseMove:
        return move(static_cast<QMouseEvent *>(event));
    case QEvent::Wheel:
        return wheel(static_cast<QWheelEvent *>(event));
    default:
        return false;
    }
}

bool QVideoLayerPtz::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    if (!qualifies(m_display->viewAt(event->pos())))
        return false;
    // Nothing moves yet. The press gets its meaning in onMouseButtonTimer, if the button is still
    // down after kHoldMs.
    m_pressPoint = event->pos();
    m_holdTimer.start(kHoldMs);
    return true;
}

void QVideoLayerPtz::endDrag()
{
    // Clears the layer's state but does not stop the camera; the callers queue that themselves.
    // Without a view and a point render leaves the arrow out.
    m_dragArrowAlpha.animateTo(0);
    m_dragView = -1;
    m_dragging = false;
    m_dragOutside = false;
    m_dragPoint = QPoint();
}

bool QVideoLayerPtz::release()
{
    // A release before the hold time ends the click with no command sent, and the event is passed
    // on.
    m_holdTimer.stop();
    if (!m_dragging)
        return false;
    endDrag();
    if (PTZManagerInterface *ptz = manager()) {
        command([=] { ptz->move(0, 0); });
        command([=] { ptz->zoom(0); });
    }
    return true;
}

bool QVideoLayerPtz::move(QMouseEvent *event)
{
    const QPoint p = event->pos();
    const int view = m_display->viewAt(p);
    const QRect r = view >= 0 ? m_display->viewPictureRect(view) : QRect();
    if (m_dragging) {
        PTZManagerInterface *ptz = manager();
        if (r.isEmpty()) {
            // Outside every view: stop once, go on when back over a view.
            if (!m_dragOutside && ptz)
                command([=] { ptz->move(0, 0); });
            m_dragOutside = true;
        } else {
            m_dragOutside = false;
            // Each move sends a new speed, which grows with the distance from the picture's
            // centre.
            const QPoint speed = panTilt(r, p);
            if (ptz)
                command([=] { ptz->move(speed.x(), speed.y()); });
        }
        m_dragPoint = p;
        return true;
    }
    if (!qualifies(view)) {
        hidePad();
        return false;
    }
    const QRect pad = padRect(r);
    const QRect strip = stripRect(r);
    if (m_display->viewPtzMode(view) == 2 && strip.contains(p)) {
        // A failed request clears m_stripDrawn. If the finished flag is still set for this view,
        // hovering does not bring the strip back; panoramaCreationStarted resets both flags.
        if (!m_stripDrawn && m_panoramaFinished && m_display->viewName(view) == m_panoramaView)
            fadeStrip();
        else
            showStrip(strip, view);
        hidePad();
        return false;
    }
    if (pad.contains(p))
        showPad(pad);
    else
        hidePad();
    fadeStrip();
    return false;
}

bool QVideoLayerPtz::wheel(QWheelEvent *event)
{
    PTZManagerInterface *ptz = manager();
    // One zoom step at a time: until the timer or a context change arms the wheel again, further
    // notches are not taken and go on to others.
    if (!m_wheelArmed || !ptz || !ptz->isPTZ())
        return false;
    m_wheelArmed = false;
    const bool in = event->angleDelta().y() > 0;
    const int speed = ptz->speed();
    command([=] { ptz->zoom(in ? speed : -speed); });
    // A little below and right of the pointer, so that the cursor does not cover it.
    m_zoomIndicatorPoint = event->position().toPoint() + QPoint(8, 8);
    // render caps the opacity at 0.4, so the picture stays at that strength while the value falls
    // from 4 to 0.4 and fades only after that.
    m_zoomIndicatorAlpha.animateFromTo(4, 0);
    m_zoomDirection = in ? 1 : -1;
    m_wheelTimer.start(kWheelMs);
    return true;
}

void QVideoLayerPtz::stopZoom()
{
    const CommandsAfterUnlock after(this);
    QMutexLocker locker(m_display->mutex());
    m_wheelTimer.stop();
    if (PTZManagerInterface *ptz = manager())
        command([=] { ptz->zoom(0); });
    // Armed again even if the manager has gone in the meantime; otherwise the wheel would stay
    // dead.
    m_wheelArmed = true;
}

void QVideoLayerPtz::onMouseButtonTimer()
{
    const CommandsAfterUnlock after(this);
    QMutexLocker locker(m_display->mutex());
    // The view is looked up anew, as the layout may have changed since the press.
    const int view = m_display->viewAt(m_pressPoint);
    if (!qualifies(view))
        return;
    if (GridLayoutSettingsInterface *grid = m_display->gridLayoutSettings()) {
        const QRect zoom = grid->zoom(view);
        // A view zoomed in on the screen is first set back to the whole picture, and this press
        // does no more. The camera is steered only from an unzoomed view, where a point's place in
        // the picture matches the camera's.
        if (!zoom.isNull() && zoom != kPtzWhole) {
            command([=] { grid->setZoom(view, kPtzWhole); });
            return;
        }
    }
    PTZManagerInterface *ptz = manager();
    const QPoint speed = panTilt(m_display->viewPictureRect(view), m_pressPoint);
    // In views of mode 2 a held press sends the camera to a position instead of starting a drag.
    // m_dragging stays false, so the release sends no stop that could cut the movement short.
    if (m_display->viewPtzMode(view) == 2) {
        if (m_stripDrawn && m_panoramaRect.contains(m_pressPoint)) {
            clickStrip(m_pressPoint);
        } else {
            if (ptz)
                command([=] { ptz->setViewPos(speed.x(), -speed.y()); });
            const QPointF p = m_pressPoint;
            // The ring grows from the pressed point to 32 by 32 around it while it fades.
            m_clickMarkerRect.animate(
                QRectF(p.x(), p.y(), 0, 0), QRectF(p.x() - 16, p.y() - 16, 32, 32), 15);
            m_clickMarkerAlpha.animateFromTo(0.8, 0);
        }
        m_dragging = false;
        return;
    }
    m_dragPoint = m_pressPoint;
    m_dragView = view;
    m_dragArrowAlpha.animateTo(1);
    m_dragging = true;
    m_dragOutside = false;
    if (ptz)
        command([=] { ptz->move(speed.x(), speed.y()); });
}

void QVideoLayerPtz::clickStrip(const QPoint &point)
{
    QPtzPanoramaPosition position;
    // Uses the geometry of the last answer. A point with no position in the panorama leaves the
    // camera where it is.
    if (!qPtzPanoramaPosition(m_answer, point.x(), point.y(), m_panoramaRect.x(),
            m_panoramaRect.y(), kPanoramaWidth, kPanoramaHeight, position))
        return;
    if (PTZManagerInterface *ptz = manager())
        command([=] { ptz->setDomePos(position.pan, position.tilt); });
}

void QVideoLayerPtz::inputContextChanged(InputContext context)
{
    const CommandsAfterUnlock after(this);
    QMutexLocker locker(m_display->mutex());
    m_ptzContext = context == kPtzContext;
    if (m_ptzContext) {
        // On entering the context the badge shrinks from double size to its normal 16 pixels,
        // which draws the eye to the PTZ views.
        m_badgeRect.animate(QRectF(0, 0, 32, 32), QRectF(0, 0, 16, 16), 15);
        return;
    }
    // The release no longer reaches this layer: stop what it set moving.
    m_holdTimer.stop();
    PTZManagerInterface *ptz = manager();
    if (m_dragging) {
        endDrag();
        if (ptz)
            command([=] { ptz->move(0, 0); });
    }
    // An unarmed wheel means that a zoom step is still running. Its timer is stopped, so the zoom
    // must be ended here.
    if (!m_wheelArmed) {
        m_wheelTimer.stop();
        m_wheelArmed = true;
        if (ptz)
            command([=] { ptz->zoom(0); });
    }
    fadeStrip();
    hidePad();
}

void QVideoLayerPtz::viewsChanged()
{
    QMutexLocker locker(m_display->mutex());
    // The buttons stand where the old layout put them; the next mouse move shows the pad at its
    // new place.
    hidePad();
}

// The pad

void QVideoLayerPtz::showPad(const QRect &pad)
{
    // Positions are set only on the change from hidden to shown, so a pad that has to move must be
    // hidden first.
    if (m_padVisible)
        return;
    m_padVisible = true;
    for (int i = 0; i < kPadButtons; ++i) {
        if (!m_pad[i])
            continue;
        // For a pad at (544, 354) button 0 lands at (576, 358).
        m_pad[i]->setPosition(pad.topLeft() + QPoint(4, 4) + kPadLayout[i].offset);
        m_pad[i]->setEnabled(true);
    }
}

void QVideoLayerPtz::hidePad()
{
    if (!m_padVisible)
        return;
    m_padVisible = false;
    for (const std::unique_ptr<QVideoButton> &button : m_pad) {
        if (button)
            button->setEnabled(false);
    }
}

void QVideoLayerPtz::pressed(QVideoButton *button)
{
    const CommandsAfterUnlock after(this);
    QMutexLocker locker(m_display->mutex());
    PTZManagerInterface *ptz = manager();
    if (!button || !ptz)
        return;
    // The speed is read under the lock and copied into the queued calls, which must not use the
    // button or other locals by reference. Positive values mean up, right and zoom in; the corner
    // buttons drive both axes at once.
    const int s = ptz->speed();
    switch (button->id()) {
    case 0:
        command([=] { ptz->moveTilt(s); });
        break;
    case 1:
        command([=] { ptz->moveTilt(-s); });
        break;
    case 2:
        command([=] { ptz->movePan(-s); });
        break;
    case 3:
        command([=] { ptz->movePan(s); });
        break;
    case 4:
        command([=] { ptz->move(-s, s); });
        break;
    case 5:
        command([=] { ptz->move(s, s); });
        break;
    case 6:
        command([=] { ptz->move(-s, -s); });
        break;
    case 7:
        command([=] { ptz->move(s, -s); });
        break;
    case 8:
        command([=] { ptz->zoom(s); });
        break;
    case 9:
        command([=] { ptz->zoom(-s); });
        break;
    case 10: {
        // The menu's entries are the action manager's: made after the lock.
        const QPoint at = button->position() + QPoint(12, 12);
        command([this, at] { openPresetMenu(at); });
        break;
    }
    default:
        break;
    }
}

void QVideoLayerPtz::released(QVideoButton *)
{
    const CommandsAfterUnlock after(this);
    QMutexLocker locker(m_display->mutex());
    if (PTZManagerInterface *ptz = manager()) {
        // One handler serves the arrows and the zoom buttons, so it stops both kinds of movement
        // without asking which button it was.
        command([=] { ptz->move(0, 0); });
        command([=] { ptz->zoom(0); });
    }
}

void QVideoLayerPtz::openPresetMenu(const QPoint &at)
{
    if (!m_presetMenu)
        m_presetMenu = std::make_unique<QMenu>();
    // The menu object is kept and filled anew at each opening, since the current channel and its
    // presets may have changed.
    m_presetMenu->clear();
    IfObjectManager *objects = m_services.app().objectManager();
    const QString path = m_services.current().videoChannel();
    QIfHolder<IfVideoChannel> channel;
    if (objects && !path.isEmpty())
        channel = objects->object<IfVideoChannel>(path);
    if (!channel)
        return;
    QList<int> numbers = channel->presets().keys();
    // A channel that lists no presets gets numbered entries instead: with the default of 10 these
    // are PtzPreset.recall.0 to PtzPreset.recall.9.
    if (numbers.isEmpty()) {
        const int count
            = QShellFactories::intOption(m_services.shell(), QStringLiteral("presets"), 10);
        for (int n = 0; n < count; ++n)
            numbers.append(n);
    }
    ActionManagerInterface &actions = m_services.actionManager();
    for (int n : std::as_const(numbers)) {
        QAction *action = actions.createAction(
            m_presetMenu.get(), QStringLiteral("PtzPreset.recall.%1").arg(n), {});
        if (action)
            m_presetMenu->addAction(action);
    }
    if (m_widget)
        m_presetMenu->popup(m_widget->mapToGlobal(at));
}

// The panorama strip

void QVideoLayerPtz::showStrip(const QRect &strip, int view)
{
    const QString name = m_display->viewName(view);
    IfVideoChannel *out = nullptr;
    QIfHolder<IfVideoChannel> channel;
    if (m_display->viewChannel(view, &out))
        channel = QIfHolder<IfVideoChannel>::adopt(out);
    // Mouse moves over the strip come here again and again; while it is shown they change nothing
    // and send no new request.
    if (m_stripVisible || !channel)
        return;
    m_panoramaRect = strip;
    m_panoramaAlpha.animateTo(1);
    m_stripVisible = true;
    m_stripDrawn = true;
    // A different view needs a new picture, and the loading text covers the old one meanwhile. For
    // the same view another request goes out only if the last answer was unfinished and none is
    // under way, so each return of the pointer fetches the progress made.
    if (name != m_panoramaView) {
        paintLoading();
        requestPanorama(channel.get());
        m_panoramaView = name;
    } else if (!m_panoramaFinished && !m_pending) {
        requestPanorama(channel.get());
    }
}

void QVideoLayerPtz::fadeStrip()
{
    if (!m_stripVisible)
        return;
    // The picture, m_stripDrawn and any request under way are kept, so that render can draw the
    // fade and a return of the pointer finds the image again.
    m_panoramaAlpha.animateTo(0);
    m_stripVisible = false;
}

void QVideoLayerPtz::paintCentredText(const QString &text)
{
    // The image does not exist before start has built it.
    if (m_panoramaImage.isNull())
        return;
    QPainter painter(&m_panoramaImage);
    prepare(painter);
    painter.setFont(QFont(QStringLiteral("Arial"), 10));
    painter.setPen(QColor(Qt::yellow));
    painter.drawText(QRect(0, 0, kPanoramaWidth, kPanoramaHeight), Qt::AlignCenter, text);
}

void QVideoLayerPtz::paintLoading()
{
    if (m_panoramaImage.isNull())
        return;
    {
        // This painter has its own block because it must end before paintCentredText opens
        // another: an image takes one painter at a time.
        QPainter painter(&m_panoramaImage);
        painter.fillRect(QRect(0, 0, kPanoramaWidth, kPanoramaHeight), QColor(0, 0, 0, 255));
    }
    paintCentredText(tr("Loading panorama. Please wait ..."));
    // The texture is not touched here. render uploads the image when it sees the flag.
    m_imageDirty = true;
}

void QVideoLayerPtz::dropPending()
{
    if (!m_pending)
        return;
    // The callback is taken off first, so that the command cannot report to this layer after it
    // has let go of it.
    m_callbacks.remove(m_pending->notify());
    m_pending = nullptr;
}

void QVideoLayerPtz::requestPanorama(IfObjectProxy *proxy)
{
    if (m_pending) {
        // Removing the callback before the cancel keeps the old command's end from being taken for
        // an answer to the new one.
        m_callbacks.remove(m_pending->notify());
        m_pending->cancel();
        m_pending = nullptr;
    }
    QIfHolder<QPelkGetPtzPanoramaCmd> command
        = qIoCreate<QPelkGetPtzPanoramaCmd>(m_services.app().ioManager());
    // With nothing to send, m_pending stays null and a later request is not blocked.
    if (!command || !proxy)
        return;
    // Stored and connected before the request goes out, so that even an immediate answer finds its
    // command in m_pending.
    m_pending = command.get();
    m_callbacks.connect(command->notify(), this, &QVideoLayerPtz::onPanoramaAnswer);
    command->requestRecord().cx = kPanoramaWidth;
    command->requestRecord().cy = kPanoramaHeight;
    proxy->request(command.get());
}

void QVideoLayerPtz::onPanoramaAnswer()
{
    QMutexLocker locker(m_display->mutex());
    // Notices that come before the command has finished are passed over, as are those after it was
    // dropped.
    if (!m_pending || !m_pending->isFinished())
        return;
    if (m_pending->isSucceeded()) {
        const QGetPtzPanoramaResponse *answer
            = qCmdResponse<QPelkGetPtzPanoramaCmd>(m_pending.get());
        // The picture must match the strip's size, because the image below reads width * height *
        // 4 bytes straight from the answer.
        if (qPtzPanoramaHasPicture(*answer, kPanoramaWidth, kPanoramaHeight)
            && !m_panoramaImage.isNull()) {
            // This QImage wraps the answer's bytes without copying them, so it must be drawn while
            // the command is still held.
            const QImage picture(reinterpret_cast<const uchar *>(answer->data.constData()),
                kPanoramaWidth, kPanoramaHeight, kPanoramaWidth * 4, QImage::Format_ARGB32);
            {
                QPainter painter(&m_panoramaImage);
                // Source mode replaces the pixels together with their alpha; blending would let
                // the loading text show through.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(0, 0, picture);
            }
            if (!answer->isFinished)
                paintCentredText(tr("Creating panorama. Please wait ..."));
            m_imageDirty = true;
        }
        m_panoramaFinished = answer->isFinished;
        // clickStrip needs the answer's geometry later, but not its pixels, which are already
        // painted, so those bytes are let go.
        m_answer = *answer;
        m_answer.data.clear();
    } else {
        m_stripDrawn = false;
    }
    // Comes last, since the answer read above belongs to the command.
    dropPending();
}

void QVideoLayerPtz::panoramaCreationStarted()
{
    QMutexLocker locker(m_display->mutex());
    // The next time the pointer enters the strip, the cleared flag makes showStrip ask for the new
    // panorama.
    m_panoramaFinished = false;
    m_stripDrawn = true;
}

QList<QAction *> QVideoLayerPtz::contextActions(const QPoint &, int view)
{
    // The actions are offered only to a logged-in administrator, in the PTZ context and for a view
    // of mode 2.
    if (!m_services.admin().isLoggedIn() || !m_ptzContext || view < 0
        || m_display->viewPtzMode(view) != 2)
        return {};
    const QString name = m_display->viewName(view);
    auto *create = new QCreatePtzPanoramaAction(m_services, name, nullptr);
    connect(create, &QCreatePtzPanoramaAction::panoramaCreationStarted, this,
        &QVideoLayerPtz::panoramaCreationStarted);
    // Both actions are made without a parent, so this layer does not delete them.
    return {create, new QStopCreatingPtzPanoramaAction(m_services, name, nullptr)};
}

// Graphics

void QVideoLayerPtz::buildImages()
{
    m_arrowSource = QImage(32, 32, QImage::Format_RGBA8888);
    m_arrowSource.fill(Qt::transparent);
    {
        QPainter painter(&m_arrowSource);
        prepare(painter);
        // The arrow fills only the middle 16 by 16: its diagonal of about 23 pixels fits into 32,
        // so no corner is cut off when render turns it.
        painter.drawImage(QRect(8, 8, 16, 16), QImage(QStringLiteral("icons:pad/down.png")));
    }
    m_panoramaImage
        = QImage(kPanoramaWidth + kShadow, kPanoramaHeight + kShadow, QImage::Format_RGBA8888);
    m_panoramaImage.fill(Qt::transparent);
    QPainter painter(&m_panoramaImage);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect area(0, 0, kPanoramaWidth, kPanoramaHeight);
    // The shadow is built from outside to inside: alpha 16 moved by 4 pixels, then 32 by 3, 64 by
    // 2 and 96 by 1. In source mode each rectangle replaces the one before, leaving steps of one
    // pixel that darken towards the panorama.
    const int alphas[] = {16, 32, 64, 96};
    for (int i = 0; i < 4; ++i)
        painter.fillRect(area.translated(4 - i, 4 - i), QColor(0, 0, 0, alphas[i]));
}

void QVideoLayerPtz::start(IfTaskScheduler *)
{
    QMutexLocker locker(m_display->mutex());
    const qint64 *clock = m_display->animationClock();
    // All animations run on the display's clock, so they move in step with its frames.
    m_badgeRect.setClock(clock);
    m_panoramaAlpha.setClock(clock);
    m_zoomIndicatorAlpha.setClock(clock);
    m_clickMarkerRect.setClock(clock);
    m_clickMarkerAlpha.setClock(clock);
    m_dragArrowAlpha.setClock(clock);
    m_panoramaAlpha.setRate(0.05);
    m_clickMarkerAlpha.setRate(0.05);
    m_zoomIndicatorAlpha.setRate(0.05);
    m_badgeRect.setRect(QRectF(0, 0, 16, 16));

    for (int i = 0; i < kPadButtons; ++i) {
        m_pad[i] = std::make_unique<QVideoButton>(this, i, QSize(24, 24), clock, m_renderer);
        // Buttons made here replace earlier ones, so a pad that is already shown must have them
        // enabled again.
        if (m_padVisible)
            m_pad[i]->setEnabled(true);
    }
    buildImages();
    // Without a renderer the buttons and images still exist, and event handling works; only the
    // textures are left out.
    if (!m_renderer)
        return;

    m_badge.reset(m_renderer->createTextureRGB(32, 32));
    m_zoomIn.reset(m_renderer->createTextureRGB(32, 32));
    m_zoomOut.reset(m_renderer->createTextureRGB(32, 32));
    m_clickMarker.reset(m_renderer->createTextureRGB(32, 32));
    m_dragArrow.reset(m_renderer->createTextureRGB(32, 32));
    m_panoramaTexture.reset(
        m_renderer->createTextureRGB(m_panoramaImage.width(), m_panoramaImage.height()));

    // Each picture is painted once into an image of its own texture's
    // storage size, which the texture takes, and into the layer's one
    // texture where the renderer can draw parts of it.
    auto *gl = dynamic_cast<QVideoRendererGl *>(m_renderer);
    // The shared texture exists only with the OpenGL renderer. Elsewhere m_atlas stays null, and
    // render takes that as the sign to draw picture by picture.
    if (gl)
        m_atlas.reset(static_cast<QVideoRendererGlTextureRGB *>(
            gl->createTextureRGB(kAtlasSize.width(), kAtlasSize.height())));
    auto paint = [&](VideoRendererTextureRGBInterface *texture, const QPoint &atlasAt,
                     const std::function<void(QPainter &)> &draw) {
        if (!texture)
            return;
        QImage image(texture->textureSize(), QImage::Format_RGBA8888);
        image.fill(QColor(0, 0, 0, 0));
        {
            QPainter painter(&image);
            prepare(painter);
            draw(painter);
        }
        texture->setImage(image);
        // The texture's storage may be larger than its visible size, so only the visible part is
        // copied; the rest could spill into the neighbouring slot.
        if (m_atlas)
            m_atlas->setSubImage(image.copy(QRect(QPoint(0, 0), texture->size())), atlasAt);
    };
    for (int i = 0; i < kPadButtons; ++i) {
        paint(
            m_pad[i]->texture(), QPoint(i * kAtlasSlot, kAtlasButtonsTop), [i](QPainter &painter) {
                painter.setPen(padPen());
                painter.setBrush(QColor(0, 0, 0, 255));
                painter.drawRect(QRect(1, 1, 22, 22));
                if (*kPadLayout[i].icon) {
                    painter.drawImage(
                        QRect(2, 2, 20, 20), QImage(QString::fromLatin1(kPadLayout[i].icon)));
                } else {
                    painter.setFont(QFont(QStringLiteral("Arial"), 14));
                    painter.drawStaticText(QPoint(6, 1), QStaticText(QStringLiteral("P")));
                }
            });
    }
    paint(m_clickMarker.get(), kAtlasMarker.topLeft(), [](QPainter &painter) {
        painter.setPen(QPen(QBrush(Qt::yellow), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRect(2, 2, 28, 28));
    });
    const QPair<VideoRendererTextureRGBInterface *, const char *> indicators[]
        = {{m_zoomIn.get(), "icons:pad/zoom_in.png"}, {m_zoomOut.get(), "icons:pad/zoom_out.png"}};
    for (const auto &indicator : indicators) {
        const QString icon = QString::fromLatin1(indicator.second);
        paint(indicator.first,
            indicator.first == m_zoomIn.get() ? kAtlasZoomIn.topLeft() : kAtlasZoomOut.topLeft(),
            [&icon](QPainter &painter) {
                painter.setPen(padPen());
                painter.setBrush(QColor(0, 0, 0, 255));
                painter.drawEllipse(QRect(2, 2, 28, 28));
                painter.drawImage(QRect(6, 6, 20, 20), QImage(icon));
            });
    }
    paint(m_badge.get(), kAtlasBadge.topLeft(), [](QPainter &painter) {
        painter.setPen(QColor(Qt::black));
        painter.setBrush(QColor(Qt::white));
        painter.drawRect(QRect(0, 0, 32, 32));
        painter.drawImage(QRect(3, 3, 26, 26), QImage(QStringLiteral("icons:pad/ptz.png")));
    });
    if (m_atlas) {
        // As the other renderers draw it: the shade's two lines one pixel
        // below and right of the yellow ones, the yellow over them.
        QImage cross(kAtlasCross.size(), QImage::Format_RGBA8888);
        cross.fill(QColor(0, 0, 0, 0));
        // The centre within the picture, (5, 5).
        const QPoint c = -kCrossOffset;
        for (int i = -4; i <= 6; ++i) {
            cross.setPixelColor(c.x() + 1, c.y() + i, kShade);
            cross.setPixelColor(c.x() + i, c.y() + 1, kShade);
        }
        // Where the two shades cross, the surface is shaded twice.
        const int twice = 255 - (255 - kShade.alpha()) * (255 - kShade.alpha()) / 255;
        cross.setPixelColor(c + QPoint(1, 1), QColor(0, 0, 0, twice));
        for (int i = -5; i <= 5; ++i) {
            cross.setPixelColor(c.x(), c.y() + i, Qt::yellow);
            cross.setPixelColor(c.x() + i, c.y(), Qt::yellow);
        }
        m_atlas->setSubImage(cross, kAtlasCross.topLeft());
    }
    // The new panorama texture holds no picture yet, so the first render must upload it.
    m_imageDirty = true;
}

void QVideoLayerPtz::stop()
{
    QMutexLocker locker(m_display->mutex());
    // Only textures go; the images and buttons stay. With m_badge null render draws nothing until
    // start has run again.
    m_panoramaTexture.reset();
    m_atlas.reset();
    m_badge.reset();
    m_zoomIn.reset();
    m_zoomOut.reset();
    m_clickMarker.reset();
    m_dragArrow.reset();
    for (const std::unique_ptr<QVideoButton> &button : m_pad) {
        if (button)
            button->releaseTexture();
    }
}

void QVideoLayerPtz::render()
{
    QMutexLocker locker(m_display->mutex());
    // The badge's texture stands for all of them: start makes them together and stop drops them
    // together.
    if (!m_renderer || !m_badge)
        return;
    const int views = m_display->viewCount();
    const QRectF badge = m_badgeRect.rect();
    // On the OpenGL renderer every small picture and cross-hair comes from
    // one texture, in as few draws as the panorama strip between them leaves
    // (a draw costs a software rasteriser far more than its pixels); a
    // view's marks keep their order, and views do not overlap.
    QVector<QVideoRendererGlTextureRGB::Part> &parts = m_parts;
    parts.clear();
    auto place = [&](VideoRendererTextureRGBInterface *texture, const QRect &atlas,
                     const QRectF &where, double opacity) {
        // Queues the part for the next flush or, without the shared texture, draws it at once.
        // Either way the order of the calls is the order of drawing.
        if (m_atlas)
            parts.append({QRect(atlas.topLeft(), texture->size()), where, float(opacity)});
        else
            texture->draw(where, opacity);
    };
    auto flush = [&] {
        if (m_atlas)
            m_atlas->drawParts(parts);
        parts.clear();
    };
    // Outside the PTZ context the PTZ views carry a faint badge and nothing else.
    if (!m_ptzContext) {
        for (int v = 0; v < views; ++v) {
            if (m_display->viewPtzMode(v) != 0)
                place(m_badge.get(), kAtlasBadge,
                    badge.translated(m_display->viewPictureRect(v).topLeft()), 0.4);
        }
        flush();
        return;
    }
    // Other methods paint only into the image; the upload is done here, where the renderer is in
    // use.
    if (m_imageDirty && !m_panoramaImage.isNull() && m_panoramaTexture) {
        m_panoramaTexture->setImage(m_panoramaImage);
        m_imageDirty = false;
    }
    const double arrowAlpha = m_dragArrowAlpha.value();
    const bool arrowShown = arrowAlpha != 0 && !m_dragPoint.isNull() && m_dragView != -1;
    // The turned arrow goes up before anything is drawn from the textures.
    if (arrowShown && m_dragPoint != m_lastArrowPoint) {
        const QPoint d = m_display->viewPictureRect(m_dragView).center() - m_dragPoint;
        QTransform turn;
        // The source arrow points down and is turned to point from the centre to the pointer, the
        // way the camera moves. Pointer below the centre: angle 0. Above it, d is (0, 50) and
        // atan2(0, -50) is half a turn. To the right, a quarter turn makes it point right.
        turn.rotateRadians(std::atan2(double(d.x()), double(-d.y())));
        const QImage turned = m_arrowSource.transformed(turn, Qt::SmoothTransformation);
        // Turning enlarges the image, to about 45 pixels at 45 degrees, so the middle 32 by 32 is
        // cut out to fit the texture.
        const QImage arrow = turned.copy(turned.width() / 2 - 16, turned.height() / 2 - 16, 32, 32);
        m_dragArrow->setImage(arrow);
        if (m_atlas)
            m_atlas->setSubImage(arrow, kAtlasArrow.topLeft());
        m_lastArrowPoint = m_dragPoint;
    }
    // Every draw costs the same whatever its opacity: faded pictures are skipped.
    const double markerAlpha = m_clickMarkerAlpha.value();
    if (markerAlpha != 0)
        place(m_clickMarker.get(), kAtlasMarker, m_clickMarkerRect.rect(), markerAlpha);
    const double stripAlpha = m_panoramaAlpha.value();
    if (m_stripDrawn && m_panoramaTexture && stripAlpha != 0) {
        // The marker queued so far has to be drawn before the strip to stay beneath it.
        flush();
        m_panoramaTexture->draw(
            QRect(m_panoramaRect.topLeft(), m_panoramaImage.size()), stripAlpha);
    }
    const double indicatorAlpha = std::min(m_zoomIndicatorAlpha.value(), 0.4);
    if (m_zoomDirection != 0 && indicatorAlpha != 0) {
        VideoRendererTextureRGBInterface *indicator
            = m_zoomDirection > 0 ? m_zoomIn.get() : m_zoomOut.get();
        place(indicator, m_zoomDirection > 0 ? kAtlasZoomIn : kAtlasZoomOut,
            QRect(m_zoomIndicatorPoint, indicator->size()), indicatorAlpha);
    }
    if (arrowShown)
        place(m_dragArrow.get(), kAtlasArrow,
            QRect(m_dragPoint - QPoint(16, 16), m_dragArrow->size()), arrowAlpha);
    // The cross-hairs: a shade one pixel below and right of each yellow
    // line, each line a rectangle one pixel wide (lines of the rasteriser
    // would bend by a pixel on some drivers); from the one texture, each
    // cross-hair is one picture.
    QVector<QPoint> &centres = m_crossCentres;
    QVector<QRectF> &badges = m_badgePlaces;
    centres.clear();
    badges.clear();
    for (int v = 0; v < views; ++v) {
        const int kind = m_display->viewPtzMode(v);
        if (kind == 0)
            continue;
        const QRect picture = m_display->viewPictureRect(v);
        // The cross-hair marks the point of zero speed for dragging. Views of mode 2 are steered
        // by position and need none.
        if (kind != 2)
            centres.append(picture.center());
        badges.append(badge.translated(picture.topLeft()));
    }
    if (m_atlas) {
        for (const QPoint &c : qAsConst(centres))
            parts.append(
                {kAtlasCross, QRectF(QRect(c + kCrossOffset, kAtlasCross.size())), 1.0f, true});
    } else {
        for (const QPoint &c : qAsConst(centres)) {
            // The same pixels as in the cross-hair's picture, rows -4 to 6 about the centre, so
            // both ways of drawing look alike.
            m_renderer->fillRect(QRectF(c.x() + 1, c.y() - 4, 1, 11), kShade);
            m_renderer->fillRect(QRectF(c.x() - 4, c.y() + 1, 11, 1), kShade);
        }
        for (const QPoint &c : qAsConst(centres)) {
            m_renderer->fillRect(QRectF(c.x(), c.y() - 5, 1, 11), QColor(Qt::yellow));
            m_renderer->fillRect(QRectF(c.x() - 5, c.y(), 11, 1), QColor(Qt::yellow));
        }
    }
    for (const QRectF &where : qAsConst(badges))
        place(m_badge.get(), kAtlasBadge, where, 0.8);
    for (int i = 0; i < kPadButtons; ++i) {
        QVideoButton *button = m_pad[i].get();
        if (!button)
            continue;
        if (!m_atlas) {
            button->draw();
            continue;
        }
        // The button's own animation gives its opacity and place. It goes into the shared batch
        // instead of being drawn by itself, and a fully faded button is left out.
        const double opacity = button->currentOpacity();
        const QRectF rect = button->currentRect();
        if (button->texture() && opacity != 0 && !rect.isEmpty())
            parts.append(
                {QRect(QPoint(i * kAtlasSlot, kAtlasButtonsTop), button->texture()->size()), rect,
                    float(opacity)});
    }
    flush();
}

// The panorama actions

namespace {

QIfHolder<IfObjectProxy> findProxy(IfApp &app, const QString &name)
{
    IfObjectManager *objects = app.objectManager();
    // An empty name or an app without an object manager gives an empty holder, which the actions
    // take as "nothing to do".
    return objects && !name.isEmpty() ? objects->object<IfObjectProxy>(name)
                                      : QIfHolder<IfObjectProxy>();
}

template <class Msg> void sendMessage(IfApp &app, IfObjectProxy *proxy)
{
    QIfHolder<Msg> message = qIoCreate<Msg>(app.ioManager());
    // If the message cannot be created, nothing is sent. The proxy must not be null; the callers
    // check it.
    if (message)
        proxy->request(message.get());
}

} // namespace

QCreatePtzPanoramaAction::QCreatePtzPanoramaAction(
    const QConsoleServices &services, const QString &objectName, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_proxy(findProxy(services.app(), objectName))
{
    setText(tr("Create PTZ panorama"));
    // The object is looked up once, when the action is made. If it is not found, the entry appears
    // but does nothing.
    if (m_proxy)
        connect(this, &QAction::triggered, this, &QCreatePtzPanoramaAction::createPanorama);
}

QCreatePtzPanoramaAction::~QCreatePtzPanoramaAction() = default;

void QCreatePtzPanoramaAction::createPanorama()
{
    // Tested at the click, since the object may have been detached while the menu was open.
    if (!m_proxy || !m_proxy->isAttached())
        return;
    // The zoom is set before the message goes out, so that the creation is asked for after the
    // camera got its zoom command.
    if (PTZManagerInterface *ptz = m_services.shell().ptzManager())
        ptz->setDomeZoom(-1000);
    sendMessage<QPelkCreatePtzPanoramaMsg>(m_services.app(), m_proxy.get());
    // Sent only after the request, so the layer does not expect a new panorama when the click came
    // to nothing.
    emit panoramaCreationStarted();
}

QStopCreatingPtzPanoramaAction::QStopCreatingPtzPanoramaAction(
    const QConsoleServices &services, const QString &objectName, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_proxy(findProxy(services.app(), objectName))
{
    setText(tr("Stop creating PTZ panorama"));
    if (m_proxy)
        connect(
            this, &QAction::triggered, this, &QStopCreatingPtzPanoramaAction::stpCreatingPanorama);
}

QStopCreatingPtzPanoramaAction::~QStopCreatingPtzPanoramaAction() = default;

void QStopCreatingPtzPanoramaAction::stpCreatingPanorama()
{
    // Only sends the message. The layer's strip keeps its state, and an unfinished picture is
    // asked for again when the pointer returns.
    if (m_proxy && m_proxy->isAttached())
        sendMessage<QPelkStopCreatingPtzPanoramaMsg>(m_services.app(), m_proxy.get());
}
