/*
 * Paints with QPainter into an in-memory image and hands it to the target texture in end, which
 * begin and the destructor also call, so a started target is uploaded before the next one.
 */
#include "client/video/videopainter.h"

#include "client/shell/videorendererinterface.h"

QVideoPainter::QVideoPainter(VideoRendererTextureRGBInterface *target)
{
    begin(target);
}

QVideoPainter::~QVideoPainter()
{
    end();
}

bool QVideoPainter::begin(VideoRendererTextureRGBInterface *target)
{
    end();
    if (!target)
        return false;
    m_target = target;
    m_image = QImage(target->textureSize(), QImage::Format_RGBA8888);
    m_image.fill(QColor(0, 0, 0, 0));
    const bool started = QPainter::begin(&m_image);
    setRenderHints(Antialiasing | TextAntialiasing | SmoothPixmapTransform);
    return started;
}

bool QVideoPainter::end()
{
    if (!m_target)
        return false;
    if (isActive())
        QPainter::end();
    const bool uploaded = m_target->setImage(m_image);
    m_target = nullptr;
    return uploaded;
}

void QVideoPainter::fill(const QColor &colour)
{
    if (!isActive()) {
        m_image.fill(colour);
        return;
    }
    save();
    // Source mode replaces pixels, so a transparent colour erases instead of leaving the old
    // paint.
    setCompositionMode(CompositionMode_Source);
    fillRect(m_image.rect(), colour);
    restore();
}
