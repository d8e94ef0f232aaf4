#include "recorder/snapshot.h"

#include "messages/videolink_messages/videolinkcodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {

struct Resources
{
    AVCodecContext *dec = nullptr;
    AVCodecContext *enc = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *out = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    ~Resources()
    {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&out);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
        avcodec_free_context(&dec);
    }
};

} // namespace

bool makeJpegSnapshot(const QRecorderPacket &key, int width, int height, QByteArray *jpeg,
    qint32 *outWidth, qint32 *outHeight)
{
    const AVCodec *decoder = avcodec_find_decoder(avCodecOfWire(key.codec));
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!decoder || !encoder || key.data.isEmpty())
        return false;
    Resources r;
    r.dec = avcodec_alloc_context3(decoder);
    r.frame = av_frame_alloc();
    r.out = av_frame_alloc();
    r.packet = av_packet_alloc();
    if (!r.dec || !r.frame || !r.out || !r.packet || avcodec_open2(r.dec, decoder, nullptr) < 0)
        return false;
    if (av_new_packet(r.packet, key.data.size()) < 0)
        return false;
    memcpy(r.packet->data, key.data.constData(), size_t(key.data.size()));
    r.packet->flags |= AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(r.dec, r.packet) < 0)
        return false;
    avcodec_send_packet(r.dec, nullptr); // flush: one picture is all there is
    if (avcodec_receive_frame(r.dec, r.frame) < 0)
        return false;
    const int w = width > 0 && height > 0 ? width & ~1 : r.frame->width;
    const int h = width > 0 && height > 0 ? height & ~1 : r.frame->height;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return false;
    r.enc = avcodec_alloc_context3(encoder);
    if (!r.enc)
        return false;
    r.enc->width = w;
    r.enc->height = h;
    r.enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    r.enc->time_base = AVRational {1, 25};
    r.enc->flags |= AV_CODEC_FLAG_QSCALE;
    r.enc->global_quality = FF_QP2LAMBDA * 4;
    if (avcodec_open2(r.enc, encoder, nullptr) < 0)
        return false;
    r.out->format = AV_PIX_FMT_YUVJ420P;
    r.out->width = w;
    r.out->height = h;
    r.out->quality = r.enc->global_quality;
    if (av_frame_get_buffer(r.out, 0) < 0)
        return false;
    r.sws = sws_getContext(r.frame->width, r.frame->height, AVPixelFormat(r.frame->format), w, h,
        AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!r.sws)
        return false;
    sws_scale(
        r.sws, r.frame->data, r.frame->linesize, 0, r.frame->height, r.out->data, r.out->linesize);
    r.out->pts = 0;
    if (avcodec_send_frame(r.enc, r.out) < 0)
        return false;
    av_packet_unref(r.packet);
    if (avcodec_receive_packet(r.enc, r.packet) < 0)
        return false;
    *jpeg = QByteArray(reinterpret_cast<const char *>(r.packet->data), r.packet->size);
    *outWidth = w;
    *outHeight = h;
    return true;
}
