#pragma once

// The "libav" codec backend: decoders over libavcodec for the codec numbers
// 1 (MPEG-4), 2 (MJPEG/JPEG) and 5 (H.264), giving planar 4:2:0 pictures
// (format 20) from the frame allocator, and a JPEG encoder (codec 2) of such
// pictures. Compressed input is handed to libavcodec without a copy: frames
// of the allocator keep their padding after the used size zero.
//
// Ownership: the plug-in owns the backend; decoders and encoders belong to
// whoever asked for them (deleteThis). Thread: a decoder or encoder is used
// by one thread at a time; the backend may be asked from any thread.

#include "media/ifmediacodec.h"

class QLibavBackend final : public IfMediaBackend
{
public:
    IfMediaObject *createDecoder(int codec, IfFrameAllocator *allocator) override;
    IfMediaObject *createEncoder(int codec, IfFrameAllocator *allocator) override;
    // The plug-in owns the backend; the factory is only done with it.
    void release() override { }
};
