/*
 * Turns compressed frames into planar 4:2:0 pictures and such pictures into JPEG, one frame per
 * call of process. When decoding, fillPacket presents the input to libavcodec, receive takes a
 * finished picture and toFrame copies or converts it into a new frame from the allocator. The
 * decoder context carries state from frame to frame, so a stream's frames must arrive in decoding
 * order. The encoder opens its context on the first picture and keeps it while the size stays the
 * same. The create functions give out an object only after isValid has confirmed its allocations.
 */
#include "libavcodecs.h"

#include "core/ifframe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace {

// The largest picture side decoded, as a recorder's frame header may give it;
// libavcodec refuses a larger picture before it allocates one.
constexpr int kMaxPictureSide = 8192;

// The allocator zeroes this much after the used size of every frame.
constexpr int kFramePaddingBytes = 64;
// The no-copy path in fillPacket lets libavcodec read past the used size, so a library that wants
// more padding than the allocator zeroes must stop the build.
static_assert(kFramePaddingBytes >= AV_INPUT_BUFFER_PADDING_SIZE,
    "frames must carry libavcodec's input padding");

// Codec numbers outside these three give AV_CODEC_ID_NONE, which createDecoder answers with null.
AVCodecID codecId(int codec)
{
    switch (codec) {
    case QMediaFormat::Mpeg4:
        return AV_CODEC_ID_MPEG4;
    case QMediaFormat::Mjpeg:
        return AV_CODEC_ID_MJPEG;
    case QMediaFormat::H264:
        return AV_CODEC_ID_H264;
    default:
        return AV_CODEC_ID_NONE;
    }
}

// Runs when libavcodec drops its last reference to the packet buffer, which may be after process
// has returned, and gives back the reference fillPacket took.
void releaseFrame(void *frame, uint8_t *)
{
    static_cast<IfFrame *>(frame)->release();
}

// Owns the context, packet, picture and scaler; the allocator is only borrowed and must outlive
// the decoder.
class QLibavDecoder final : public IfMediaObject
{
public:
    QLibavDecoder(AVCodecContext *context, IfFrameAllocator *allocator)
        : m_context(context)
        , m_allocator(allocator)
        , m_packet(av_packet_alloc())
        , m_picture(av_frame_alloc())
    { }
    ~QLibavDecoder() override
    {
        // The free functions accept null, so this also cleans up an object whose constructor could
        // not allocate everything.
        avcodec_free_context(&m_context);
        av_packet_free(&m_packet);
        av_frame_free(&m_picture);
        sws_freeContext(m_scaler);
    }
    QLibavDecoder(const QLibavDecoder &) = delete;
    QLibavDecoder &operator=(const QLibavDecoder &) = delete;

    bool isValid() const { return m_context && m_packet && m_picture && m_allocator; }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfMediaObject>(this, id, out);
    }
    void deleteThis() override { delete this; }

    // Hands out at most one picture per call. False is also the normal answer while the decoder
    // still needs more input before it can give a picture.
    bool process(IfFrame *input, IfFrame **out) override
    {
        if (!input || !out || input->size() < 1 || !input->data())
            return false;
        if (!fillPacket(input))
            return false;
        int sent = avcodec_send_packet(m_context, m_packet);
        bool got = false;
        // On EAGAIN the packet was not consumed, so it can be sent again once a picture has been
        // taken. That picture becomes this call's result, and one made from the resent packet
        // waits in the decoder for a later call.
        if (sent == AVERROR(EAGAIN)) {
            // A picture waits to be taken before the decoder accepts more.
            got = receive();
            sent = avcodec_send_packet(m_context, m_packet);
        }
        // Drops only this object's reference; the decoder holds its own for as long as it reads
        // the data.
        av_packet_unref(m_packet);
        if (!got)
            got = receive();
        if (!got)
            return false;
        const bool done = toFrame(input, out);
        av_frame_unref(m_picture);
        return done;
    }

private:
    bool fillPacket(IfFrame *input)
    {
        const int size = input->size();
        // With a padding size of 64, a frame of 1000 used bytes is wrapped when its capacity is at
        // least 1064 and copied when it is 1063.
        if (input->capacity() - size >= AV_INPUT_BUFFER_PADDING_SIZE) {
            // The packet keeps a reference to the frame instead of a copy.
            input->addRef();
            // The buffer spans the padding too, while the packet size below counts only the used
            // bytes. Read-only makes libavcodec copy the data before changing it, as others may
            // hold the same frame.
            AVBufferRef *buffer
                = av_buffer_create(input->data(), size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE,
                    releaseFrame, input, AV_BUFFER_FLAG_READONLY);
            if (!buffer) {
                // Without a buffer releaseFrame will never run, so the reference is returned here.
                input->release();
                return false;
            }
            m_packet->buf = buffer;
            m_packet->data = input->data();
            m_packet->size = size;
        } else if (av_new_packet(m_packet, size) == 0) {
            // av_new_packet has already added and zeroed the padding, so only the used bytes are
            // copied.
            std::memcpy(m_packet->data, input->data(), size_t(size));
        } else {
            return false;
        }
        m_packet->pts = input->meta()->time();
        m_packet->flags = input->meta()->key() ? AV_PKT_FLAG_KEY : 0;
        return true;
    }

    bool receive() { return avcodec_receive_frame(m_context, m_picture) == 0; }

    bool toFrame(IfFrame *input, IfFrame **out)
    {
        const int width = m_picture->width;
        const int height = m_picture->height;
        // max_pixels limits the area, not the sides: 16384 × 4096 is exactly 8192 × 8192 pixels,
        // yet it is refused here.
        if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide
            || !m_picture->data[0])
            return false;
        QIfHolder<IfFrame> frame;
        if (!m_allocator->allocateVideo(frame.slot(), width, height, 0))
            return false;
        IfFrameRaw *raw = frame->raw();
        uint8_t *planes[4] = {frame->data() + raw->offset(0), frame->data() + raw->offset(1),
            frame->data() + raw->offset(2), nullptr};
        int strides[4] = {raw->stride(0), raw->stride(1), raw->stride(2), 0};
        const auto format = AVPixelFormat(m_picture->format);
        if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
            copyPlane(planes[0], strides[0], m_picture->data[0], m_picture->linesize[0], width,
                height, width, height);
            // Chroma sizes round up for odd pictures, but the rows written stop at height / 2: a
            // height of 5 has 3 chroma rows, of which 2 are copied.
            for (int p = 1; p <= 2; ++p)
                copyPlane(planes[p], strides[p], m_picture->data[p], m_picture->linesize[p],
                    (width + 1) / 2, (height + 1) / 2, strides[p], height / 2);
        } else {
            // Full-range (JPEG) pictures stay full range, as 4:2:0 JPEG is copied.
            const bool fullRange = format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P
                || format == AV_PIX_FMT_YUVJ440P || m_picture->color_range == AVCOL_RANGE_JPEG;
            // Reuses the scaler while size and formats stay the same, otherwise frees it and makes
            // another. Source and target sizes are equal, so only the pixel format changes.
            m_scaler = sws_getCachedContext(m_scaler, width, height, format, width, height,
                fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                nullptr, nullptr);
            if (!m_scaler
                || sws_scale(
                       m_scaler, m_picture->data, m_picture->linesize, 0, height, planes, strides)
                    != height)
                return false;
        }
        IfFrameMeta *meta = frame->meta();
        // Copied first, because the setters below replace the values that described the compressed
        // input.
        meta->copyFrom(input->meta());
        meta->setFormat(QMediaFormat::Picture);
        meta->setWidth(width);
        meta->setHeight(height);
        meta->setKey(true);
        *out = frame.take();
        return true;
    }

    static void copyPlane(uint8_t *to, int toStride, const uint8_t *from, int fromStride, int width,
        int height, int maxWidth, int maxHeight)
    {
        if (!from)
            return;
        // The row length is bounded by both strides. libavcodec may give a negative stride for a
        // picture stored bottom-up, hence the absolute value here and the signed step in the loop.
        const int bytes = qMin(qMin(width, maxWidth), qMin(toStride, qAbs(fromStride)));
        const int rows = qMin(height, maxHeight);
        for (int y = 0; y < rows; ++y)
            std::memcpy(to + qint64(y) * toStride, from + qint64(y) * fromStride, size_t(bytes));
    }

    AVCodecContext *m_context;
    IfFrameAllocator *m_allocator;
    AVPacket *m_packet;
    AVFrame *m_picture;
    SwsContext *m_scaler = nullptr;
};

// JPEG pictures of planar 4:2:0 frames; the context follows the picture size.
class QLibavJpegEncoder final : public IfMediaObject
{
public:
    explicit QLibavJpegEncoder(IfFrameAllocator *allocator)
        : m_allocator(allocator)
        , m_packet(av_packet_alloc())
        , m_picture(av_frame_alloc())
    { }
    ~QLibavJpegEncoder() override
    {
        avcodec_free_context(&m_context);
        av_packet_free(&m_packet);
        av_frame_free(&m_picture);
    }
    QLibavJpegEncoder(const QLibavJpegEncoder &) = delete;
    QLibavJpegEncoder &operator=(const QLibavJpegEncoder &) = delete;

    bool isValid() const { return m_packet && m_picture && m_allocator; }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfMediaObject>(this, id, out);
    }
    void deleteThis() override { delete this; }

    bool process(IfFrame *input, IfFrame **out) override
    {
        if (!input || !out || input->meta()->format() != QMediaFormat::Picture)
            return false;
        const int width = input->meta()->width();
        const int height = input->meta()->height();
        if (width < 2 || height < 2 || !open(width, height))
            return false;
        IfFrameRaw *raw = input->raw();
        m_picture->format = AV_PIX_FMT_YUVJ420P;
        m_picture->width = width;
        m_picture->height = height;
        for (int p = 0; p < 3; ++p) {
            // The planes are borrowed from the input without a reference, so the pointers are
            // cleared again before returning.
            m_picture->data[p] = input->data() + raw->offset(p);
            m_picture->linesize[p] = raw->stride(p);
        }
        // Counts pictures in time base units to keep timestamps rising, also across a reopened
        // context; the frame's real time travels in its metadata.
        m_picture->pts = m_pts++;
        bool done = false;
        if (avcodec_send_frame(m_context, m_picture) == 0
            && avcodec_receive_packet(m_context, m_packet) == 0) {
            QIfHolder<IfFrame> frame;
            if (m_allocator->allocate(m_packet->size, frame.slot())) {
                std::memcpy(frame->data(), m_packet->data, size_t(m_packet->size));
                IfFrameMeta *meta = frame->meta();
                meta->copyFrom(input->meta());
                meta->setFormat(QMediaFormat::Mjpeg);
                meta->setKey(true);
                meta->setWidth(width);
                meta->setHeight(height);
                *out = frame.take();
                done = true;
            }
            // Needed whether or not a frame could be allocated, as the packet is reused by the
            // next call.
            av_packet_unref(m_packet);
        }
        for (int p = 0; p < 3; ++p)
            m_picture->data[p] = nullptr;
        return done;
    }

private:
    // Makes the context fit the size: a second 1920 × 1080 picture returns at once, a following
    // 1280 × 720 one closes the context and opens another.
    bool open(int width, int height)
    {
        if (m_context && m_context->width == width && m_context->height == height)
            return true;
        avcodec_free_context(&m_context);
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        if (!codec || !(m_context = avcodec_alloc_context3(codec)))
            return false;
        m_context->width = width;
        m_context->height = height;
        m_context->pix_fmt = AV_PIX_FMT_YUVJ420P;
        m_context->color_range = AVCOL_RANGE_JPEG;
        m_context->time_base = AVRational {1, 25};
        m_context->flags |= AV_CODEC_FLAG_QSCALE;
        // Together with the flag above this asks for a fixed quantiser of 3, expressed in
        // libavcodec's lambda units (118 × 3 = 354).
        m_context->global_quality = FF_QP2LAMBDA * 3;
        // Without frame threads the encoder has no delay, so process can expect the packet right
        // after sending the picture.
        m_context->thread_count = 1;
        if (avcodec_open2(m_context, codec, nullptr) < 0) {
            // Resets the pointer to null; otherwise the next call with this size would take the
            // unopened context for a usable one.
            avcodec_free_context(&m_context);
            return false;
        }
        return true;
    }

    IfFrameAllocator *m_allocator;
    AVCodecContext *m_context = nullptr;
    AVPacket *m_packet;
    AVFrame *m_picture;
    qint64 m_pts = 0;
};

} // namespace

IfMediaObject *QLibavBackend::createDecoder(int codec, IfFrameAllocator *allocator)
{
    const AVCodecID id = codecId(codec);
    const AVCodec *decoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!decoder || !allocator)
        return nullptr;
    AVCodecContext *context = avcodec_alloc_context3(decoder);
    if (!context)
        return nullptr;
    // One task per codec on the CPU pool: the decoder itself stays single-threaded.
    context->thread_count = 1;
    // The bitstream's own size is a peer's word as much as the frame's header.
    context->max_pixels = qint64(kMaxPictureSide) * kMaxPictureSide;
    if (avcodec_open2(context, decoder, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    // The object owns the context from here on, so deleting it below frees the context as well.
    auto *object = new QLibavDecoder(context, allocator);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    return object;
}

// No context is opened yet, since the picture size is known only in process; a failure to open
// therefore shows there as false.
IfMediaObject *QLibavBackend::createEncoder(int codec, IfFrameAllocator *allocator)
{
    if (codec != QMediaFormat::Mjpeg || !allocator)
        return nullptr;
    auto *object = new QLibavJpegEncoder(allocator);
    if (!object->isValid()) {
        delete object;
        return nullptr;
    }
    return object;
}
