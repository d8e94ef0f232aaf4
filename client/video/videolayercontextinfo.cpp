/*
 * Paints a banner for the chosen input context into a texture and lets it fade over the display.
 * inputContextChanged() stores the context and sets off repaint(), which draws the texts and
 * restarts m_visibility; each render() reads that value and draws nothing once it has reached
 * zero. The texture and the task exist only between start() and stop().
 */
#include "client/video/videolayercontextinfo.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videopainter.h"
#include "core/coretask.h"

#include <QMutexLocker>
#include <QRecursiveMutex>

#include <algorithm>

QVideoLayerContextInfo::QVideoLayerContextInfo(
    const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_services(services)
    , m_widget(widget)
    , m_display(display)
    , m_renderer(display ? display->renderer() : nullptr)
{
    // Read once, here: when it is false the signal is never connected and bandRect() stays empty.
    m_enabled = services.cmdLine().value(QStringLiteral("showInputContexInfo"), true).toBool();
    if (!m_enabled)
        return;
    connect(&services.input(), SIGNAL(setContextInvoked(InputContext)), this,
        SLOT(inputContextChanged(InputContext)));
}

QVideoLayerContextInfo::~QVideoLayerContextInfo() = default;

QString QVideoLayerContextInfo::title(int context)
{
    switch (context) {
    case InputContextDefault:
        return tr("Default mode");
    case InputContextPtz:
        return tr("PTZ mode");
    case InputContextView:
        return tr("VIEW mode");
    case InputContextZoom:
        return tr("ZOOM mode");
    case InputContextText:
        return tr("TEXT mode");
    default:
        return QString();
    }
}

// The default and text contexts have no hint, so their banner shows the title alone.
QString QVideoLayerContextInfo::hint(int context)
{
    switch (context) {
    case InputContextPtz:
        return tr("use mouse to control PTZ cameras");
    case InputContextView:
        return tr("use mouse to place cameras on layout");
    case InputContextZoom:
        return tr("use mouse to control digital zoom on cameras");
    default:
        return QString();
    }
}

void QVideoLayerContextInfo::start(IfTaskScheduler *scheduler)
{
    // Set up even when the layer is disabled, since visibility() can be asked for at any time.
    m_visibility.setClock(m_display->animationClock());
    m_visibility.setRate(0.1);
    m_visibility.setValue(0);
    if (!m_enabled)
        return;
    m_started = true;
    if (scheduler) {
        m_task = std::make_unique<QCoreTask>(scheduler);
        m_task->set(this, &QVideoLayerContextInfo::repaint);
    }
    if (m_renderer) {
        m_texture.reset(m_renderer->createTextureRGB(400, 200));
        if (m_texture)
            m_textureSize = m_texture->textureSize();
    }
}

void QVideoLayerContextInfo::stop()
{
    // The task goes before the texture that its repaint() draws into.
    m_task.reset();
    m_texture.reset();
    m_started = false;
}

void QVideoLayerContextInfo::inputContextChanged(InputContext context)
{
    if (!m_enabled)
        return;
    QMutexLocker locker(m_display->mutex());
    m_context = context;
    // Without a scheduler there is no task and the banner is painted right here; repaint() then
    // locks the mutex a second time, which a recursive mutex allows.
    if (m_task)
        m_task->execute();
    else if (m_started)
        repaint();
    if (context != InputContextPtz)
        return;
    const QString current = m_services.current().videoChannel();
    QString chosen;
    // Takes the first visible steerable view unless the current channel is among them. With A, B
    // and C steerable and C current, the choice goes from A to C; with none of them current it
    // stays A.
    for (int v = 0; v < m_display->viewCount(); ++v) {
        if (m_display->viewRect(v).isNull() || m_display->viewPtzMode(v) == 0)
            continue;
        const QString name = m_display->viewName(v);
        if (chosen.isEmpty() || name == current)
            chosen = name;
    }
    if (!chosen.isEmpty())
        m_services.current().setVideoChannel(chosen);
}

void QVideoLayerContextInfo::repaint()
{
    QMutexLocker locker(m_display->mutex());
    m_paintedTitle = title(m_context);
    if (m_texture) {
        QRect r(QPoint(0, 0), m_textureSize);
        // Of a texture 200 high this leaves 130 rows from row 50 on, with the title at their top
        // and the hint at their bottom.
        r.adjust(0, 50, 0, -20);
        QVideoPainter painter(m_texture.get());
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(QColor(255, 255, 255, 255));
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(32);
        painter.setFont(font);
        painter.drawText(r, Qt::AlignHCenter | Qt::AlignTop, m_paintedTitle);
        font.setPointSize(12);
        painter.setFont(font);
        painter.drawText(r, Qt::AlignHCenter | Qt::AlignBottom, hint(m_context));
    }
    // visibility() cuts the value at 1, so the banner stays at full strength while it falls from 3
    // to 1 and fades only after that.
    m_visibility.setValue(3.0);
    m_visibility.animateTo(0);
}

double QVideoLayerContextInfo::visibility() const
{
    return std::min(m_visibility.value(), 1.0);
}

QRect QVideoLayerContextInfo::bandRect() const
{
    if (!m_enabled || visibility() <= 0)
        return QRect();
    const QSize size = m_display->size();
    // The band must be lower than the display: a texture of 200 rows starts at row 200 on a
    // display 600 high and isn't shown on one of 200.
    if (m_textureSize.height() >= size.height())
        return QRect();
    return QRect(
        0, (size.height() - m_textureSize.height()) / 2, size.width(), m_textureSize.height());
}

void QVideoLayerContextInfo::render()
{
    QMutexLocker locker(m_display->mutex());
    const QRect band = bandRect();
    if (band.isEmpty() || !m_renderer)
        return;
    const double v = visibility();
    // The band stays translucent even at full visibility, with alpha 196; at 0.5 it is 98.
    m_renderer->fillRect(band, QColor(0, 0, 0, static_cast<int>(v * 196)));
    if (m_texture) {
        const QSize size = m_display->size();
        // The texture keeps its own size: on a display 300 wide, one of 400 starts at -50 and
        // loses both edges.
        m_texture->draw(QRect((size.width() - m_textureSize.width()) / 2, band.top(),
                            m_textureSize.width(), m_textureSize.height()),
            v);
    }
}
