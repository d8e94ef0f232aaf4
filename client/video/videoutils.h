#pragma once

// Brings a decoded picture, or a region of it, into a texture of the video
// renderer: the region is scaled to a size that fits the texture and either
// converted to RGBA for an RGB texture or handed as a planar 4:2:0 picture to
// a YUV texture. A region is in units of 1/10000 of the picture's width and
// height; (0, 0, 10000, 10000) is the whole picture.
//
// One layer uses one on its display's video thread; the buffers and the
// converter's scaling contexts live on between frames and are not shared.

#include "media/frameconverter.h"

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <vector>

struct IfFrame;
struct IfFrameAllocator;
class VideoRendererTextureInterface;
class VideoRendererTextureRGBInterface;
class VideoRendererTextureYUVInterface;

class QVideoUtils
{
public:
    explicit QVideoUtils(IfFrameAllocator *allocator);
    virtual ~QVideoUtils();
    QVideoUtils(const QVideoUtils &) = delete;
    QVideoUtils &operator=(const QVideoUtils &) = delete;

    // The region's pixel size rounded down to even, at least 2 x 2, each
    // side limited on its own by the texture's allocated size (rounded down
    // to even); the proportions are not kept.
    static QSize fittedSize(const QSize &frame, const QRect &region, const QSize &textureSize);
    QSize fittedSize(IfFrame *frame, const QRect &region, VideoRendererTextureInterface *texture);

    // True when the texture took the picture; false for a frame that is no
    // planar 4:2:0 picture or a region the scaler refuses.
    bool uploadRgb(IfFrame *frame, const QRect &region, VideoRendererTextureRGBInterface *texture);
    bool uploadYuv(IfFrame *frame, const QRect &region, VideoRendererTextureYUVInterface *texture);
    // The same picture into a second texture of the same allocated size
    // too, scaled once; true when the first took it.
    bool uploadYuv(IfFrame *frame, const QRect &region, VideoRendererTextureYUVInterface *texture,
        VideoRendererTextureYUVInterface *second, bool *secondTook);

    // The whole picture, and a zoom rectangle made a valid region (an empty
    // or outlying one is the whole picture).
    static QRect wholePicture() { return QRect(0, 0, 10000, 10000); }
    static QRect validRegion(const QRect &zoom);

private:
    // A new reference in out: the region of the frame at the texture's size.
    bool scaled(
        IfFrame *frame, const QRect &region, VideoRendererTextureInterface *texture, IfFrame **out);

    IfFrameAllocator *m_allocator;
    QByteArray m_work;
    QFrameConverter m_converter;
    std::vector<quint8> m_rgba;
};
