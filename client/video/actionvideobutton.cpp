/*
 * Shows a shell action as a video button and turns presses into triggering or toggling it. When
 * the action changes, onChanged renders its icon and label into members under m_lock and sends a
 * notification; repaint copies these members under the lock and paints the texture without holding
 * it. The notification reaches repaint only between attach and detach, through the callback holder
 * that attach creates. A style change takes the same path, while a new geometry goes straight to
 * the inner button.
 */
#include "client/video/actionvideobutton.h"

#include "client/shell/actionmanager.h"
#include "client/shell/kivinterface.h"
#include "client/video/videopainter.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"
#include "core/objectpath.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kSide = 64;

// Style 0 gives 64 x 64 pixels, style 1 gives 128 x 64 and style 2 gives 192 x 64.
QSize textureSizeFor(int style)
{
    return QSize(kSide * (style + 1), kSide);
}

// What a button says of its action: a channel's action (its id is the
// channel's path) by the channel's name as the device tree shows it, with
// the device's name under it; any other action by its text.
QString labelOf(IfApp &app, const QString &actionId, const QString &actionText)
{
    IfDeviceManager *devices = app.deviceManager();
    if (!devices || !devices->isChannelPath(actionId))
        return actionText;
    const QString channel = devices->channelNameByPath(actionId);
    const QString device = devices->deviceName(devices->parseChannelPath(actionId).deviceId);
    // A channel "Gate" on a device "North" gives "Gate" with "North" on the second line. Without a
    // channel name the action's text takes the first line; without a device name there is no
    // second line.
    const QString name = channel.isEmpty() ? actionText : channel;
    return device.isEmpty() ? name : name + QLatin1Char('\n') + device;
}

// Tests the painted pixels rather than the icon, so an icon that paints nothing counts as no
// picture. Stops at the first pixel that is not fully transparent.
bool hasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

// The outline would follow the painter's current pen; repaint sets Qt::NoPen first, so only the
// fill is drawn.
void roundedRect(QPainter &painter, const QRect &rect, int radius, const QColor &colour)
{
    painter.setBrush(colour);
    painter.drawRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
}

} // namespace

QActionVideoButton::QActionVideoButton(
    const QConsoleServices &services, const QString &actionId, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_actionId(actionId)
    , m_image(kSide, kSide, QImage::Format_RGBA8888)
{
    // May give null. The pointer is a QPointer, so it also becomes null when the action is
    // deleted, which is why the methods below test it each time.
    m_action = services.actionManager().createAction(this, actionId, {});
    m_button.setOpacities(1.0, 1.0, 0.9);
    // A new QImage has undefined pixels, and without an action onChanged returns before it clears
    // them.
    m_image.fill(Qt::transparent);
    if (m_action) {
        m_button.setToolTip(m_action->text());
        connect(m_action, &QAction::changed, this, &QActionVideoButton::onChanged);
        m_icon = m_action->icon();
    }
    // Makes the first repaint choose the texture size from the style.
    m_textureSizeChanged = true;
    // Renders the first label and image; its notification has no receiver before attach.
    onChanged();
}

QActionVideoButton::~QActionVideoButton()
{
    // The callback holder goes before the members that repaint uses.
    m_callbacks.reset();
}

void QActionVideoButton::onChanged()
{
    if (!m_action)
        return;
    {
        QMutexLocker locker(&m_lock);
        m_text = labelOf(m_services.app(), m_actionId, m_action->text());
        m_icon = m_action->icon();
        m_button.setToolTip(m_text);
        // The icon is blended over what is there, so the old one would show through without this.
        m_image.fill(QColor(0, 0, 0, 0));
        QPainter painter(&m_image);
        painter.setRenderHints(
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // The 46 pixel square with a margin of 9 on each side fills the 64 pixel cell.
        m_icon.paint(&painter, QRect(9, 9, 46, 46), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        // Painting has to end before hasInk reads the image and before repaint may copy it.
        painter.end();
        m_hasIcon = hasInk(m_image);
    }
    // Sent after the lock is released, because repaint takes the same lock.
    m_changed.notify();
}

void QActionVideoButton::attach(
    IfTaskScheduler *scheduler, const qint64 *clock, VideoRendererInterface *renderer)
{
    m_attached = true;
    {
        QMutexLocker locker(&m_lock);
        m_renderer = renderer;
        m_clock = clock;
    }
    m_button.init(this, 0, QSize(kSide, kSide), clock, renderer);
    // Created after the renderer and clock are stored, so a repaint reached through it finds both.
    m_callbacks = std::make_unique<QCoreCallback>(scheduler);
    m_callbacks->connect(&m_changed, this, &QActionVideoButton::repaint);
    // Paints at once, without waiting for the action's next change.
    repaint();
}

void QActionVideoButton::detach()
{
    // The callbacks end first, so that no notified repaint sets up the texture again after its
    // release.
    m_callbacks.reset();
    m_button.releaseTexture();
    m_attached = false;
}

void QActionVideoButton::setStyle(int style)
{
    {
        QMutexLocker locker(&m_lock);
        if (style == m_style)
            return;
        m_style = style;
        m_textureSizeChanged = true;
    }
    // Before attach the flag alone is enough, as attach ends with a repaint that reads it.
    if (m_attached)
        m_changed.notify();
}

int QActionVideoButton::style() const
{
    QMutexLocker locker(&m_lock);
    return m_style;
}

QIcon QActionVideoButton::icon() const
{
    QMutexLocker locker(&m_lock);
    return m_icon;
}

bool QActionVideoButton::showsIcon() const
{
    QMutexLocker locker(&m_lock);
    return m_hasIcon;
}

QString QActionVideoButton::text() const
{
    QMutexLocker locker(&m_lock);
    return m_text;
}

QSize QActionVideoButton::textureSize() const
{
    QMutexLocker locker(&m_lock);
    return m_textureSize;
}

void QActionVideoButton::setGeometry(const QPoint &position, const QSize &cell)
{
    int style = 0;
    {
        QMutexLocker locker(&m_lock);
        m_position = position;
        m_cell = cell;
        style = m_style;
    }
    // The button spans style + 1 cells: a 100 x 80 cell in style 2 gives 300 x 80. After a style
    // change repaint repeats this with the stored cell.
    m_button.setGeometry(position, QSize(cell.width() * (style + 1), cell.height()));
}

void QActionVideoButton::setEnabled(bool enabled)
{
    m_button.setEnabled(enabled && m_action);
}

bool QActionVideoButton::event(QEvent *event)
{
    return m_action && m_button.event(event);
}

void QActionVideoButton::draw()
{
    if (m_action)
        m_button.draw();
}

void QActionVideoButton::pressed(QVideoButton *)
{
    if (!m_action)
        return;
    // A checkable action is toggled here and again in released, so an unchecked one is checked
    // only while the button is held. Any other action triggers on the press, and its release does
    // nothing.
    if (m_action->isCheckable())
        m_action->toggle();
    else
        m_action->trigger();
}

void QActionVideoButton::released(QVideoButton *)
{
    if (m_action && m_action->isCheckable())
        m_action->toggle();
}

void QActionVideoButton::repaint()
{
    int style = 0;
    QImage image;
    bool hasIcon = false;
    QString text;
    bool sizeChanged = false;
    QPoint position;
    QSize cell;
    QSize size;
    VideoRendererInterface *renderer = nullptr;
    const qint64 *clock = nullptr;
    {
        QMutexLocker locker(&m_lock);
        style = m_style;
        // QImage shares its data, so this copy is cheap, and a later onChanged paints into data of
        // its own.
        image = m_image;
        hasIcon = m_hasIcon;
        text = m_text;
        sizeChanged = m_textureSizeChanged;
        // Cleared under the same lock that reads the style, so a setStyle arriving later sets it
        // again for the next repaint.
        m_textureSizeChanged = false;
        if (sizeChanged)
            m_textureSize = textureSizeFor(style);
        size = m_textureSize;
        position = m_position;
        cell = m_cell;
        renderer = m_renderer;
        clock = m_clock;
    }
    if (sizeChanged) {
        m_button.releaseTexture();
        m_button.init(this, 0, size, clock, renderer);
        m_button.setGeometry(position, QSize(cell.width() * (style + 1), cell.height()));
    }
    if (m_button.texture()) {
        QVideoPainter painter(m_button.texture());
        painter.setRenderHints(
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // Source mode replaces pixels. Blending the transparent fill below would leave the old
        // content in place.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size), QColor(0, 0, 0, 0));
        QFont font = painter.font();
        font.setPixelSize(16);
        painter.setFont(font);
        painter.setPen(Qt::NoPen);
        const QRect r(QPoint(0, 0), size);
        // Three nested shapes form a soft edge, with alpha 8, 16 and 32 from the outside in. They
        // replace each other instead of adding up, and each radius shrinks with its inset, so the
        // corners stay parallel.
        roundedRect(painter, r.adjusted(1, 1, -1, -1), 12, QColor(0, 0, 0, 8));
        roundedRect(painter, r.adjusted(2, 2, -2, -2), 11, QColor(0, 0, 0, 16));
        roundedRect(painter, r.adjusted(3, 3, -3, -3), 10, QColor(0, 0, 0, 32));
        // Back to blending, so the smoothed edges of the white face and the text mix with what
        // lies under them.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        roundedRect(painter, r.adjusted(4, 4, -4, -4), 9, Qt::white);
        painter.setPen(Qt::black);
        switch (style) {
        case 1:
            painter.drawText(r.adjusted(0, 0, -9, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
            break;
        case 2:
            painter.drawImage(QRect(0, 0, kSide, kSide), image);
            // The text starts after the icon's cell and ends 9 pixels before the edge: 192 - 64 -
            // 9 leaves 119 pixels, the same width as in style 1.
            painter.drawText(r.adjusted(kSide, 0, -9, 0),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
            break;
        default:
            if (hasIcon) {
                painter.drawImage(QRect(0, 0, kSide, kSide), image);
            } else {
                // No picture to show: the text, small enough for one cell.
                font.setPixelSize(11);
                // The painter holds a copy of the font, so the smaller size has to be set again.
                painter.setFont(font);
                painter.drawText(
                    r.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWrapAnywhere, text);
            }
            break;
        }
    }
    m_button.updateTargets();
}
