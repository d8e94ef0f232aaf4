#include "media/frameconverter.h"

#include "core/ifframe.h"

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

bool QFrameConverter::convert(IfFrame *frame, quint8 *destination, int stride, int pixelFormat,
                              SwsContext **context)
{
    if (!frame || frame->size() < 1 || !destination)
        return false;
    IfFrameMeta *meta = frame->meta();
    const int width = meta->width();
    const int height = meta->height();
    if (width < 1 || height < 1)
        return false;
    *context = sws_getCachedContext(*context, width, height, AV_PIX_FMT_YUV420P, width, height,
                                    AVPixelFormat(pixelFormat), SWS_FAST_BILINEAR, nullptr,
                                    nullptr, nullptr);
    if (!*context)
        return false;
    uint8_t *planes[4] = {};
    const int lineSizes[4] = {stride, stride, stride, stride};
    if (av_image_fill_pointers(planes, AVPixelFormat(pixelFormat), height, destination,
                               lineSizes)
        < 0)
        return false;
    IfFrameRaw *raw = frame->raw();
    const uint8_t *source[4] = {frame->data() + raw->offset(0), frame->data() + raw->offset(1),
                                frame->data() + raw->offset(2), nullptr};
    const int sourceStrides[4] = {raw->stride(0), raw->stride(1), raw->stride(2), 0};
    return sws_scale(*context, source, sourceStrides, 0, height, planes, lineSizes) == height;
}

bool frameToImage(IfFrame *frame, quint8 *destination, int stride)
{
    QFrameConverter converter;
    return converter.toRgb24(frame, destination, stride);
}
