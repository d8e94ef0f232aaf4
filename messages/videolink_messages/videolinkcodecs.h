#pragma once

// The video link's codec numbers (QVideoLinkMediaFrame::codec: 1 MPEG-4,
// 2 MJPEG, 5 H.264) against libav's codec ids, both ways: for the recorder
// stand-in's camera readers, snapshots and exports, and for the backup copies.
// Header only: whoever includes it links libavcodec itself.

extern "C" {
#include <libavcodec/avcodec.h>
}

inline AVCodecID avCodecOfWire(int wire)
{
    switch (wire) {
    case 1:
        return AV_CODEC_ID_MPEG4;
    case 2:
        return AV_CODEC_ID_MJPEG;
    case 5:
        return AV_CODEC_ID_H264;
    default:
        return AV_CODEC_ID_NONE;
    }
}

// 0 for a codec the link does not carry.
inline int wireOfAvCodec(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264:
        return 5;
    case AV_CODEC_ID_MPEG4:
        return 1;
    case AV_CODEC_ID_MJPEG:
        return 2;
    default:
        return 0;
    }
}
