/*
 * Cuts, scales, copies and clears 8-bit planes, treating a picture as three separate grey images,
 * the second and third at half size both ways. A region request narrows step by step:
 * scaleFrameRegion obtains the target frame, resizePictureRegion turns the region into plane
 * pointers, resizePlanes picks one filter and grows the work buffer, and planeResize runs the
 * scaler on each plane. Whole pictures that keep their size leave that path early and are copied
 * or shared. Between calls, state lives only in the caller's buffer and in a per-thread cache of
 * scaling contexts.
 */
#include "media/pictureops.h"

#include "core/ifframe.h"

#include <QByteArray>
#include <QRect>

#include <climits>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr int kRegionUnits = 10000;
constexpr int kAlignment = 16;

int swsFlags(QResizeInterpolation interpolation)
{
    return interpolation == QResizeInterpolation::SuperSampling ? SWS_AREA : SWS_BICUBIC;
}

// A few scaling contexts per thread: one picture resize alternates between
// the luma size and the chroma size, and a view keeps its sizes for a while.
class ScalerCache
{
public:
    // Runs at thread exit, as the cache is thread_local; unused entries hold null, which
    // sws_freeContext accepts.
    ~ScalerCache()
    {
        for (Entry &entry : m_entries)
            sws_freeContext(entry.context);
    }

    // Looks for a context with the same four sizes and flags, else replaces the least recently
    // used entry. The cache keeps ownership: the pointer is good only until a later call evicts
    // it, so callers must not store or free it.
    SwsContext *get(
        int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight, int flags)
    {
        ++m_clock;
        Entry *oldest = &m_entries[0];
        // Finds a match and the eviction candidate in one pass. Unused entries have used 0 while
        // the clock starts at 1, so they are filled before a live context is evicted.
        for (Entry &entry : m_entries) {
            if (entry.context && entry.sourceWidth == sourceWidth
                && entry.sourceHeight == sourceHeight && entry.destinationWidth == destinationWidth
                && entry.destinationHeight == destinationHeight && entry.flags == flags) {
                entry.used = m_clock;
                return entry.context;
            }
            if (entry.used < oldest->used)
                oldest = &entry;
        }
        // The entry is blanked before the new context is requested, so a failed sws_getContext
        // leaves an empty slot rather than a freed pointer or sizes that could match later.
        sws_freeContext(oldest->context);
        *oldest = Entry {};
        oldest->context
            = sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_GRAY8, destinationWidth,
                destinationHeight, AV_PIX_FMT_GRAY8, flags, nullptr, nullptr, nullptr);
        if (!oldest->context)
            return nullptr;
        oldest->sourceWidth = sourceWidth;
        oldest->sourceHeight = sourceHeight;
        oldest->destinationWidth = destinationWidth;
        oldest->destinationHeight = destinationHeight;
        oldest->flags = flags;
        oldest->used = m_clock;
        return oldest->context;
    }

private:
    struct Entry
    {
        SwsContext *context = nullptr;
        int sourceWidth = 0;
        int sourceHeight = 0;
        int destinationWidth = 0;
        int destinationHeight = 0;
        int flags = 0;
        quint64 used = 0;
    };
    // One resize needs two contexts, luma and chroma size, so four entries hold two different
    // resizes without rebuilding.
    Entry m_entries[4];
    quint64 m_clock = 0;
};

// Rounds up to a multiple of 16 by clearing the low four bits: 100 gives 115 & ~15 = 112, and 112
// stays 112.
int alignedStride(int width)
{
    return (width + kAlignment - 1) & ~(kAlignment - 1);
}

// The plane resizer. Its work buffer holds an aligned copy of a source
// region that does not start on an aligned address (a cut-out region), so
// that the scaler always reads aligned rows.
bool planeResizeBufferSize(
    int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight, int *size)
{
    if (sourceWidth < 1 || sourceHeight < 1 || destinationWidth < 1 || destinationHeight < 1)
        return false;
    // The extra 16 bytes leave room to move the start of the buffer up to an aligned address. A
    // 100 × 50 source needs 112 × 50 + 16 = 5616 bytes. The product is formed in 64 bits so that
    // the INT_MAX test sees the true value.
    const qint64 bytes = qint64(alignedStride(sourceWidth)) * sourceHeight + kAlignment;
    if (bytes > INT_MAX)
        return false;
    *size = int(bytes);
    return true;
}

// Scales one plane. The buffer must already be large enough, which growBuffer ensures; here a
// short one is refused, not grown.
bool planeResize(const quint8 *source, int sourceStride, int sourceWidth, int sourceHeight,
    quint8 *destination, int destinationStride, int destinationWidth, int destinationHeight,
    QResizeInterpolation interpolation, QByteArray &buffer)
{
    int needed = 0;
    if (!source || !destination || sourceStride < sourceWidth
        || destinationStride < destinationWidth
        || !planeResizeBufferSize(
            sourceWidth, sourceHeight, destinationWidth, destinationHeight, &needed)
        || buffer.size() < needed)
        return false;
    // One cache per thread, because a scaling context must not be used by two threads at once.
    static thread_local ScalerCache cache;
    SwsContext *context = cache.get(
        sourceWidth, sourceHeight, destinationWidth, destinationHeight, swsFlags(interpolation));
    if (!context)
        return false;
    // Staging is needed when either the first row or the step between rows is unaligned; with both
    // aligned the source is read in place.
    if ((quintptr(source) % kAlignment) != 0 || (sourceStride % kAlignment) != 0) {
        auto *base = reinterpret_cast<quint8 *>(buffer.data());
        // Skips to the next multiple of 16: a base address with remainder 5 moves by 11 bytes. The
        // outer modulo turns a move of 16 into 0 when the base is already aligned.
        quint8 *staged = base + (kAlignment - quintptr(base) % kAlignment) % kAlignment;
        const int stagedStride = alignedStride(sourceWidth);
        copyPlane(staged, stagedStride, source, sourceStride, sourceWidth, sourceHeight);
        source = staged;
        sourceStride = stagedStride;
    }
    // The format is single-plane grey, so only the first of the four plane slots is filled.
    const uint8_t *sourcePlanes[4] = {source, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {sourceStride, 0, 0, 0};
    uint8_t *destinationPlanes[4] = {destination, nullptr, nullptr, nullptr};
    const int destinationStrides[4] = {destinationStride, 0, 0, 0};
    // sws_scale returns the number of rows written, so anything but the full target height counts
    // as failure.
    return sws_scale(context, sourcePlanes, sourceStrides, 0, sourceHeight, destinationPlanes,
               destinationStrides)
        == destinationHeight;
}

bool isPicture(IfFrame *frame)
{
    return frame && frame->meta()->format() == QMediaFormat::Picture;
}

// Sized for plane 0, which also covers the chroma planes since they are half as wide and high.
// Growing here, before planeResize takes pointers into the buffer, keeps those pointers valid.
bool growBuffer(QByteArray &buffer, int sourceWidth, int sourceHeight, int destinationWidth,
    int destinationHeight)
{
    int needed = 0;
    if (!planeResizeBufferSize(
            sourceWidth, sourceHeight, destinationWidth, destinationHeight, &needed))
        return false;
    if (buffer.size() < needed)
        buffer.resize(needed);
    return true;
}

// Resizes the three planes; sourcePlanes point at the first pixel of the
// part of each source plane to scale, of width × height (plane 0).
bool resizePlanes(QByteArray &buffer, quint8 *const sourcePlanes[3], IfFrame *source, int width,
    int height, IfFrame *destination)
{
    IfFrameMeta *out = destination->meta();
    const int destinationWidth = out->width();
    const int destinationHeight = out->height();
    // Chosen once from the plane 0 sizes, so that all three planes go through the same filter.
    const QResizeInterpolation interpolation
        = resizeInterpolation(width, height, destinationWidth, destinationHeight);
    if (!growBuffer(buffer, width, height, destinationWidth, destinationHeight))
        return false;
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma has one sample per 2 × 2 pixels: a 640 × 480 picture has 320 × 240 chroma planes.
        const int shift = plane == 0 ? 0 : 1;
        quint8 *target = destination->data() + destination->raw()->offset(plane);
        if (!planeResize(sourcePlanes[plane], source->raw()->stride(plane), width >> shift,
                height >> shift, target, destination->raw()->stride(plane),
                destinationWidth >> shift, destinationHeight >> shift, interpolation, buffer))
            return false;
    }
    return true;
}

// QRect edges are inclusive, so the last unit is 9999, not 10000.
bool isWholePicture(const QRect &region)
{
    return region.left() == 0 && region.top() == 0 && region.right() == kRegionUnits - 1
        && region.bottom() == kRegionUnits - 1;
}

} // namespace

bool copyPlane(quint8 *destination, int destinationStride, const quint8 *source, int sourceStride,
    int width, int height)
{
    if (!destination || !source || width < 1 || height < 1 || destinationStride < width
        || sourceStride < width)
        return false;
    // Goes row by row because the strides may differ; bytes between width and stride are left
    // untouched. The 64-bit row offset cannot overflow int on large planes.
    for (int y = 0; y < height; ++y)
        std::memcpy(destination + qint64(y) * destinationStride, source + qint64(y) * sourceStride,
            size_t(width));
    return true;
}

bool clearPlane(quint8 *destination, int destinationStride, int width, int height)
{
    if (!destination || width < 1 || height < 1 || destinationStride < width)
        return false;
    for (int y = 0; y < height; ++y)
        std::memset(destination + qint64(y) * destinationStride, 0, size_t(width));
    return true;
}

// Does not look at the format; resizePicture checks it before coming here.
bool copyPicture(IfFrame *source, IfFrame *destination)
{
    if (!source || !destination)
        return false;
    IfFrameMeta *in = source->meta();
    IfFrameMeta *out = destination->meta();
    if (in->width() != out->width() || in->height() != out->height())
        return false;
    for (int plane = 0; plane < 3; ++plane) {
        if (source->raw()->stride(plane) != destination->raw()->stride(plane))
            return false;
    }
    bool ok = true;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        // copyPlane stands left of && so that the remaining planes are still copied after one has
        // failed.
        ok = copyPlane(destination->data() + destination->raw()->offset(plane),
                 destination->raw()->stride(plane), source->data() + source->raw()->offset(plane),
                 source->raw()->stride(plane), in->width() >> shift, in->height() >> shift)
            && ok;
    }
    return ok;
}

QResizeInterpolation resizeInterpolation(
    int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight)
{
    const double x = double(destinationWidth) / sourceWidth;
    const double y = double(destinationHeight) / sourceHeight;
    // Both factors must be small: 1920 × 1080 to 480 × 270 gives 0.25 twice and uses area
    // averaging, while 640 × 360 gives 0.33 and stays bicubic.
    return x < 0.3 && y < 0.3 ? QResizeInterpolation::SuperSampling : QResizeInterpolation::Cubic;
}

bool resizePicture(QByteArray &buffer, IfFrame *source, IfFrame *destination)
{
    if (!isPicture(source) || !isPicture(destination))
        return false;
    IfFrameMeta *in = source->meta();
    IfFrameMeta *out = destination->meta();
    // The copy path also requires equal strides, which the scaling path does not.
    if (in->width() == out->width() && in->height() == out->height())
        return copyPicture(source, destination);
    quint8 *const planes[3] = {source->data() + source->raw()->offset(0),
        source->data() + source->raw()->offset(1), source->data() + source->raw()->offset(2)};
    return resizePlanes(buffer, planes, source, in->width(), in->height(), destination);
}

bool isValidRegion(const QRect &region)
{
    const auto inRange = [](int value) { return value >= 0 && value < kRegionUnits; };
    return region.left() <= region.right() && region.top() <= region.bottom()
        && inRange(region.left()) && inRange(region.top()) && inRange(region.right())
        && inRange(region.bottom());
}

// Scales units to pixels and rounds down to even numbers, so that the edges fall on whole chroma
// samples. For width 1920, left 2500 and right 7499 give left 480, width 960 and right 1439. Start
// and width both round down, so their sum cannot pass the picture edge.
QRect regionPixels(const QRect &region, int width, int height)
{
    // A 2 × 2 square is the least a region becomes; a smaller picture has none.
    if (!isValidRegion(region) || width < 2 || height < 2)
        return QRect();
    // 64-bit, since width × 10000 overflows int from a width of about 214,749.
    const qint64 w = width;
    const qint64 h = height;
    int left = int(w * region.left() / kRegionUnits) & ~1;
    int top = int(h * region.top() / kRegionUnits) & ~1;
    const int regionWidth = int(w * (region.right() - region.left() + 1) / kRegionUnits) & ~1;
    const int regionHeight = int(h * (region.bottom() - region.top() + 1) / kRegionUnits) & ~1;
    int right = left + regionWidth - 1;
    int bottom = top + regionHeight - 1;
    // A side that rounded to zero leaves right below left, or bottom below top. Both sides then
    // become 2 pixels, even if only one had collapsed.
    if (right < left || bottom < top) {
        right = left + 1;
        bottom = top + 1;
        if (right > width - 1) {
            left = width - 2;
            right = left + 1;
        }
        if (bottom > height - 1) {
            top = height - 2;
            bottom = top + 1;
        }
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool resizePictureRegion(
    QByteArray &buffer, IfFrame *source, IfFrame *destination, const QRect &region)
{
    if (!isPicture(source) || !isPicture(destination) || !isValidRegion(region))
        return false;
    // Handled apart so that an unchanged size is copied instead of scaled, and no rounding to even
    // pixels trims the picture.
    if (isWholePicture(region))
        return resizePicture(buffer, source, destination);
    const QRect pixels = regionPixels(region, source->meta()->width(), source->meta()->height());
    if (pixels.isNull())
        return false;
    IfFrameRaw *raw = source->raw();
    // Top and left are halved for chroma: pixel (480, 270) starts at column 240 of row 135. Such a
    // start may be unaligned, which planeResize handles by staging.
    quint8 *const planes[3]
        = {source->data() + raw->offset(0) + qint64(pixels.top()) * raw->stride(0) + pixels.left(),
            source->data() + raw->offset(1) + qint64(pixels.top() / 2) * raw->stride(1)
                + pixels.left() / 2,
            source->data() + raw->offset(2) + qint64(pixels.top() / 2) * raw->stride(2)
                + pixels.left() / 2};
    return resizePlanes(buffer, planes, source, pixels.width(), pixels.height(), destination);
}

bool scaleFrameRegion(QByteArray &buffer, IfFrame *source, IfFrameAllocator *allocator,
    IfFrame **out, int width, int height, const QRect &region)
{
    if (!allocator || !out || !isPicture(source) || width < 1 || height < 1 || width % 2 != 0
        || height % 2 != 0 || !isValidRegion(region))
        return false;
    // No pixels are copied here: the caller shares the source frame, so writing to the result
    // would change the source too. The added reference lets the caller release the result the same
    // way in both cases.
    if (width == source->meta()->width() && height == source->meta()->height()
        && isWholePicture(region)) {
        source->addRef();
        *out = source;
        return true;
    }
    if (!allocator->allocateVideo(out, width, height, 0))
        return false;
    // Relies on allocateVideo having set the format and size of the new frame, because
    // resizePictureRegion checks the first and scales to the second.
    return resizePictureRegion(buffer, source, *out, region);
}
