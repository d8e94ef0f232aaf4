#include "client/video/videoutils.h"

#include "client/shell/videorendererinterface.h"
#include "client/video/videorenderergltexture.h"
#include "core/ifframe.h"
#include "media/pictureops.h"

#include <algorithm>

namespace {

// About a quarter of a processor core's second-level cache.
constexpr int kBandBytes = 256 * 1024;

} // namespace

QVideoUtils::QVideoUtils(IfFrameAllocator *allocator)
    : m_allocator(allocator)
{ }

QVideoUtils::~QVideoUtils() = default;

QSize QVideoUtils::fittedSize(const QSize &frame, const QRect &region, const QSize &textureSize)
{
    int w = int(qint64(frame.width()) * region.width() / 10000) & ~1;
    int h = int(qint64(frame.height()) * region.height() / 10000) & ~1;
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
    const int stride = width * 4;
    // On the OpenGL renderer the picture goes up in bands of rows that stay
    // in the processor's cache between the conversion and the upload: a
    // whole RGBA picture written out to memory and read back by the upload
    // costs as much again as the conversion. (Helper threads converting the
    // bands cost more: the uploading core then reads every band from another
    // core's cache.)
    if (auto *gl = dynamic_cast<QVideoRendererGlTextureRGB *>(texture)) {
        const QSize size(width, height);
        const int bandRows = std::max(2, (kBandBytes / stride) & ~1);
        const size_t bytes = size_t(stride) * size_t(std::min(bandRows, height));
        if (m_rgba.size() < bytes)
            m_rgba.resize(bytes);
        for (int y = 0; y < height; y += bandRows) {
            const int rows = std::min(bandRows, height - y);
            if (!m_converter.toRgbaRows(picture.get(), y, rows, m_rgba.data(), stride)
                || !gl->setRows(m_rgba.data(), stride, size, y, rows))
                return false;
        }
        return true;
    }
    const size_t bytes = size_t(stride) * size_t(height);
    if (m_rgba.size() < bytes)
        m_rgba.resize(bytes);
    if (!m_converter.toRgba(picture.get(), m_rgba.data(), stride))
        return false;
    return texture->setData(m_rgba.data(), stride, QSize(width, height));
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
