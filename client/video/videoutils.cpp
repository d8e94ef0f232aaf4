/*
 * Scales the wanted region of a frame to a size the target texture can hold, then uploads the
 * result. Each upload goes through scaled(), which checks the frame and yields a new picture held
 * by a QIfHolder while it is used. The RGB path then converts into m_rgba before setData, while
 * the YUV path passes the picture straight to setFrame.
 */
#include "client/video/videoutils.h"

#include "client/shell/videorendererinterface.h"
#include "core/ifframe.h"
#include "media/pictureops.h"

QVideoUtils::QVideoUtils(IfFrameAllocator *allocator)
    : m_allocator(allocator)
{ }

QVideoUtils::~QVideoUtils() = default;

QSize QVideoUtils::fittedSize(const QSize &frame, const QRect &region, const QSize &textureSize)
{
    // The 64-bit product avoids overflow on very wide frames. A width of 1920 with a region of
    // 3333 gives 639, made even as 638.
    int w = int(qint64(frame.width()) * region.width() / 10000) & ~1;
    int h = int(qint64(frame.height()) * region.height() / 10000) & ~1;
    // The minimum comes before the texture's limit, so a texture one pixel wide still yields 0,
    // which scaled() refuses.
    w = qMax(w, 2);
    h = qMax(h, 2);
    w = qMin(w, textureSize.width() & ~1);
    h = qMin(h, textureSize.height() & ~1);
    return QSize(w, h);
}

QSize QVideoUtils::fittedSize(
    IfFrame *frame, const QRect &region, VideoRendererTextureInterface *texture)
{
    if (!frame || !frame->meta() || !texture)
        return QSize();
    return fittedSize(
        QSize(frame->meta()->width(), frame->meta()->height()), region, texture->textureSize());
}

QRect QVideoUtils::validRegion(const QRect &zoom)
{
    // A region partly outside is cut, not refused: 4000 wide starting at 8000 becomes 2000 wide.
    const QRect region = zoom.intersected(wholePicture());
    return region.isEmpty() ? wholePicture() : region;
}

bool QVideoUtils::scaled(
    IfFrame *frame, const QRect &region, VideoRendererTextureInterface *texture, IfFrame **out)
{
    *out = nullptr;
    if (!frame || !texture || !frame->meta() || frame->meta()->format() != QMediaFormat::Picture)
        return false;
    const QSize size = fittedSize(frame, region, texture);
    // A texture smaller than 2 x 2 takes no picture.
    if (size.width() < 2 || size.height() < 2)
        return false;
    IfFrame *result = nullptr;
    const bool ok = scaleFrameRegion(
        m_work, frame, m_allocator, &result, size.width(), size.height(), region);
    if (!ok) {
        // The scaler may have set result even though it failed; that reference is dropped here and
        // out stays null.
        if (result)
            result->release();
        return false;
    }
    *out = result;
    return result != nullptr;
}

bool QVideoUtils::uploadRgb(
    IfFrame *frame, const QRect &region, VideoRendererTextureRGBInterface *texture)
{
    QIfHolder<IfFrame> picture;
    if (!scaled(frame, region, texture, picture.slot()))
        return false;
    const int width = picture->meta()->width();
    const int height = picture->meta()->height();
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // The buffer only grows, so changing between picture sizes does not reallocate each time.
    if (m_rgba.size() < bytes)
        m_rgba.resize(bytes);
    if (!m_converter.toRgba(picture.get(), m_rgba.data(), width * 4))
        return false;
    return texture->setData(m_rgba.data(), width * 4, QSize(width, height));
}

bool QVideoUtils::uploadYuv(
    IfFrame *frame, const QRect &region, VideoRendererTextureYUVInterface *texture)
{
    QIfHolder<IfFrame> picture;
    if (!scaled(frame, region, texture, picture.slot()))
        return false;
    return texture->setFrame(picture.get());
}

bool QVideoUtils::uploadYuv(IfFrame *frame, const QRect &region,
    VideoRendererTextureYUVInterface *texture, VideoRendererTextureYUVInterface *second,
    bool *secondTook)
{
    if (secondTook)
        *secondTook = false;
    // One scaled picture can serve both textures only if their allocated sizes match. Otherwise
    // each is scaled separately, and the second is tried even when the first refuses.
    if (!second || !texture || second->textureSize() != texture->textureSize()) {
        const bool took = uploadYuv(frame, region, texture);
        const bool secondOk = second && uploadYuv(frame, region, second);
        if (secondTook)
            *secondTook = secondOk;
        return took;
    }
    QIfHolder<IfFrame> picture;
    if (!scaled(frame, region, texture, picture.slot()))
        return false;
    const bool took = texture->setFrame(picture.get());
    const bool secondOk = second->setFrame(picture.get());
    if (secondTook)
        *secondTook = secondOk;
    return took;
}
