/*
 * Builds single-colour frames that the tests upload as video textures: one allocator, kept for all
 * calls, supplies the buffer, then the format, size and plane layout are filled in and the three
 * planes painted. A failed allocation gives null; otherwise the caller releases the frame.
 */
#pragma once

// Decoded pictures for the video tests.

#include "core/ifframe.h"
#include "media/mediaframeallocator.h"

#include <cstring>

namespace tolmarc::test {

// A planar 4:2:0 picture of one colour (Y, U, V) with rows padded to stride.
inline IfFrame *solidPicture(int width, int height, int y, int u, int v, int padding = 16)
{
    static QMediaFrameAllocator allocator;
    const int strideY = width + padding;
    const int strideC = width / 2 + padding;
    // For 64 x 48 with padding 16 the strides are 80 and 48, so 3840 + 2 * 1152 = 6144 bytes.
    const int size = strideY * height + 2 * strideC * (height / 2);
    IfFrame *frame = nullptr;
    if (!allocator.allocate(size, &frame))
        return nullptr;
    frame->setSize(size);
    frame->meta()->setFormat(QMediaFormat::Picture);
    frame->meta()->setWidth(width);
    frame->meta()->setHeight(height);
    frame->raw()->setOffset(0, 0);
    frame->raw()->setStride(0, strideY);
    frame->raw()->setOffset(1, strideY * height);
    frame->raw()->setStride(1, strideC);
    frame->raw()->setOffset(2, strideY * height + strideC * (height / 2));
    frame->raw()->setStride(2, strideC);
    memset(frame->data(), y, strideY * height);
    memset(frame->data() + strideY * height, u, strideC * (height / 2));
    memset(frame->data() + strideY * height + strideC * (height / 2), v, strideC * (height / 2));
    return frame;
}

} // namespace tolmarc::test
