/*
 * Turns mouse events and enable calls into three flags (enabled, pressed, hovered) and turns those
 * into an opacity and a rectangle to animate to. A flag change goes through an atomic exchange,
 * then updateTargets() picks the new targets, and draw() later reads the animated values as they
 * stand. The lock is taken separately by each small step, so setPressed(), setHovered() and
 * setEnabled() must be called without it. A new button is disabled and at opacity 0, so nothing
 * shows before setEnabled(true).
 */
#include "client/video/videobutton.h"

#include "client/shell/videorendererinterface.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QThread>
#include <QToolTip>

#include <cmath>

namespace {

constexpr double kOpacityRate = 0.02;
constexpr qint64 kRectTicks = 5;

} // namespace

QVideoButton::QVideoButton() = default;

QVideoButton::QVideoButton(QVideoButtonObserver *observer, int id, const QSize &size,
    const qint64 *clock, VideoRendererInterface *renderer)
{
    init(observer, id, size, clock, renderer);
}

QVideoButton::~QVideoButton()
{
    releaseTexture();
}

// The old texture is replaced under the lock, so draw() cannot use one that is being deleted. The
// observer is kept as a plain pointer and must outlive the button's notifications.
void QVideoButton::init(QVideoButtonObserver *observer, int id, const QSize &size,
    const qint64 *clock, VideoRendererInterface *renderer)
{
    QMutexLocker locker(&m_lock);
    m_id = id;
    m_size = size;
    m_rect.setClock(clock);
    m_rect.setRect(QRectF(QRect(m_position, m_size)));
    m_opacity.setClock(clock);
    m_opacity.setRate(kOpacityRate);
    m_opacity.setValue(0);
    m_renderer = renderer;
    delete m_texture;
    m_texture = renderer ? renderer->createTextureRGB(size.width(), size.height()) : nullptr;
    m_observer = observer;
}

void QVideoButton::releaseTexture()
{
    QMutexLocker locker(&m_lock);
    delete m_texture;
    m_texture = nullptr;
}

QPoint QVideoButton::position() const
{
    QMutexLocker locker(&m_lock);
    return m_position;
}

QSize QVideoButton::size() const
{
    QMutexLocker locker(&m_lock);
    return m_size;
}

QRect QVideoButton::rect() const
{
    QMutexLocker locker(&m_lock);
    return QRect(m_position, m_size);
}

QString QVideoButton::toolTip() const
{
    QMutexLocker locker(&m_lock);
    return m_toolTip;
}

double QVideoButton::currentOpacity() const
{
    QMutexLocker locker(&m_lock);
    return m_opacity.value();
}

QRectF QVideoButton::currentRect() const
{
    QMutexLocker locker(&m_lock);
    return m_rect.rect();
}

// Tests the resting rectangle, not the animated one: a 20x20 button at (10,10) is drawn up to
// 24x24 while pressed, but still hits only from 10 to 29 on each axis.
bool QVideoButton::contains(const QPoint &point) const
{
    return rect().contains(point);
}

bool QVideoButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_enabled || mouse->button() != Qt::LeftButton || !contains(mouse->pos()))
            return false;
        setPressed(true);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a button that was pressed reacts. The press ends and the observer hears of it
        // wherever the mouse is by now; the position decides only whether the event counts as
        // consumed.
        if (!m_enabled || !m_pressed.exchange(false))
            return false;
        updateTargets();
        notifyReleased();
        return contains(mouse->pos());
    }
    case QEvent::MouseButtonDblClick:
        // Consumed without a press. Qt sends press, release, double click, release, so the last
        // release finds m_pressed false and the observer hears of one click, not two.
        return m_enabled && contains(static_cast<QMouseEvent *>(event)->pos());
    case QEvent::MouseMove: {
        if (!m_enabled)
            return false;
        const bool on = contains(static_cast<QMouseEvent *>(event)->pos());
        setHovered(on);
        return on;
    }
    default:
        return false;
    }
}

void QVideoButton::setPressed(bool pressed)
{
    if (!m_enabled)
        pressed = false;
    // The exchange lets one caller see each change, even with two threads, so a repeated press
    // neither restarts the animation nor notifies twice.
    if (m_pressed.exchange(pressed) == pressed)
        return;
    updateTargets();
    if (pressed)
        notifyPressed();
    else
        notifyReleased();
}

void QVideoButton::setHovered(bool hovered)
{
    if (!m_enabled)
        hovered = false;
    if (m_hovered.exchange(hovered) == hovered)
        return;
    const QString text = toolTip();
    // Tool tips are widgets: only the GUI thread shows or hides them.
    if (!text.isEmpty() && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        if (hovered)
            // Action and camera names are plain text, whatever they hold.
            QToolTip::showText(
                QCursor::pos(), QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()));
        else
            QToolTip::hideText();
    }
    updateTargets();
}

void QVideoButton::setEnabled(bool enabled)
{
    if (m_enabled.exchange(enabled) == enabled)
        return;
    // A button disabled while held still reports a release, so an observer that heard the press is
    // not left waiting. m_enabled is already false here, so updateTargets() fades the button out.
    if (!enabled) {
        setHovered(false);
        if (m_pressed.exchange(false)) {
            updateTargets();
            notifyReleased();
        }
    }
    updateTargets();
}

void QVideoButton::notifyPressed()
{
    notify(true);
}

void QVideoButton::notifyReleased()
{
    notify(false);
}

void QVideoButton::notify(bool pressed)
{
    QVideoButtonObserver *observer = m_observer;
    if (!observer)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        if (pressed)
            observer->pressed(this);
        else
            observer->released(this);
        return;
    }
    // The observer runs from the GUI thread's event loop, never inside the
    // event handling or the task that changed the state: that code holds
    // the display's lock, and an observer may run a dialog or end the
    // window the button lives in.
    std::weak_ptr<int> life = m_life;
    QMetaObject::invokeMethod(
        app,
        [life, observer, pressed, this] {
            // The button owns m_life, so once it is destroyed the weak pointer is empty and a call
            // still queued ends before it touches the dangling pointer.
            if (!life.lock())
                return;
            if (pressed)
                observer->pressed(this);
            else
                observer->released(this);
        },
        Qt::QueuedConnection);
}

void QVideoButton::setPosition(const QPoint &position)
{
    {
        QMutexLocker locker(&m_lock);
        m_position = position;
        m_rect.setRect(QRectF(QRect(m_position, m_size)));
    }
}

void QVideoButton::setGeometry(const QPoint &position, const QSize &size)
{
    QMutexLocker locker(&m_lock);
    m_position = position;
    m_size = size;
    m_rect.setRect(QRectF(QRect(m_position, m_size)));
}

// Only stores the levels. They show from the next updateTargets(), so set them before enabling the
// button or call that afterwards.
void QVideoButton::setOpacities(double pressed, double hovered, double normal)
{
    QMutexLocker locker(&m_lock);
    m_opacityPressed = pressed;
    m_opacityHovered = hovered;
    m_opacityNormal = normal;
}

void QVideoButton::setToolTip(const QString &text)
{
    QMutexLocker locker(&m_lock);
    m_toolTip = text;
}

// Pressed wins over hovered, and hovered over normal; a disabled button goes to opacity 0 and its
// bare rectangle. With the default margins, a pressed 20x20 button at (10,10) goes to 24x24 at
// (8,8).
void QVideoButton::updateTargets()
{
    QMutexLocker locker(&m_lock);
    const bool enabled = m_enabled;
    const bool pressed = m_pressed;
    const bool hovered = m_hovered;
    double target = 0;
    if (enabled)
        target = pressed ? m_opacityPressed : hovered ? m_opacityHovered : m_opacityNormal;
    m_opacity.animateTo(target);
    QRect rect(m_position, m_size);
    if (enabled) {
        const int margin = pressed ? m_marginPressed : hovered ? m_marginHovered : m_marginNormal;
        rect.adjust(-margin, -margin, margin, margin);
    }
    m_rect.animateTo(QRectF(rect), kRectTicks);
}

void QVideoButton::draw()
{
    // Under the lock: the texture may be released from another thread.
    QMutexLocker locker(&m_lock);
    const QRectF rect = m_rect.rect();
    const double opacity = m_opacity.value();
    // Visibility hangs on the animated opacity, not on m_enabled, so a button just disabled is
    // still drawn while it fades.
    if (m_texture && opacity != 0 && !rect.isEmpty())
        m_texture->draw(rect, opacity);
}
