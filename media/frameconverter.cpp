#include "media/frameconverter.h"

#include "core/ifframe.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

QFrameConverter::~QFrameConverter()
{
    sws_freeContext(m_rgb24);
    sws_freeContext(m_rgba);
}

bool QFrameConverter::toRgb24(IfFrame *frame, quint8 *destination, int stride)
{
    return convert(frame, destination, stride, AV_PIX_FMT_RGB24, &m_rgb24);
}

bool QFrameConverter::toRgba(IfFrame *frame, quint8 *destination, int stride)
{
    return convert(frame, destination, stride, AV_PIX_FMT_RGBA, &m_rgba);
}

bool QFrameConverter::convert(
    IfFrame *frame, quint8 *destination, int stride, int pixelFormat, SwsContext **context)
{
    if (!frame || frame->size() < 1 || !destination)
        return false;
    IfFrameMeta *meta = frame->meta();
    const int width = meta->width();
    const int height = meta->height();
    if (width < 1 || height < 1)
        return false;
    *context = sws_getCachedContext(*context, width, height, AV_PIX_FMT_YUV420P, width, height,
        AVPixelFormat(pixelFormat), SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!*context)
        return false;
    const int bytesPerPixel = pixelFormat == AV_PIX_FMT_RGBA ? 4 : 3;
    const int rowBytes = width * bytesPerPixel;
    if (stride < rowBytes)
        return false;
    // The scaler writes whole SIMD blocks, past the end of a row whose width is
    // not a multiple of the block: within a row that has room up to the
    // aligned width, otherwise into the next row and, on the last row, past
    // the caller's buffer. Such pictures are converted into a scratch buffer
    // with aligned rows and then copied row by row.
    const int safeRowBytes = FFALIGN(width, kScalerBlockPixels) * bytesPerPixel;
    quint8 *target = destination;
    int targetStride = stride;
    if (stride < safeRowBytes) {
        targetStride = FFALIGN(safeRowBytes, kScalerBlockPixels);
        m_scratch.resize(size_t(targetStride) * size_t(height) + kScratchPaddingBytes);
        target = m_scratch.data();
    }
    uint8_t *planes[4] = {};
    const int lineSizes[4] = {targetStride, targetStride, targetStride, targetStride};
    if (av_image_fill_pointers(planes, AVPixelFormat(pixelFormat), height, target, lineSizes) < 0)
        return false;
    IfFrameRaw *raw = frame->raw();
    const uint8_t *source[4] = {frame->data() + raw->offset(0), frame->data() + raw->offset(1),
        frame->data() + raw->offset(2), nullptr};
    const int sourceStrides[4] = {raw->stride(0), raw->stride(1), raw->stride(2), 0};
    if (sws_scale(*context, source, sourceStrides, 0, height, planes, lineSizes) != height)
        return false;
    if (target != destination) {
        for (int y = 0; y < height; ++y)
            std::memcpy(destination + size_t(y) * size_t(stride),
                target + size_t(y) * size_t(targetStride), size_t(rowBytes));
    }
    return true;
}

bool frameToImage(IfFrame *frame, quint8 *destination, int stride)
{
    QFrameConverter converter;
    return converter.toRgb24(frame, destination, stride);
}
