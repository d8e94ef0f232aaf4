#pragma once

// Plane and picture operations on planar 4:2:0 pictures (format 20) for the
// live views: copy, clear, resize, and cut-and-scale of a region given in
// units of 1/10000 of the picture (left, top, right, bottom, each 0 to 9999;
// (0, 0, 9999, 9999) is the whole picture).
//
// Copy and clear are plain loops; resizing runs on libswscale, area
// averaging for super-sampling and bicubic otherwise. The work buffer is a
// byte array that the caller keeps between calls: the resize operations grow
// it to the size the plane resizer asks for and never shrink it.
//
// Every operation returns false on a missing frame, a frame that is not a
// picture, a size mismatch, an invalid region or target size, an allocation
// failure or a plane operation that fails; the destination may then be
// partly written.
//
// Thread: no locks; the frames read are not changed while they are read and
// the work buffer belongs to its caller.

#include <QtGlobal>

class QByteArray;
class QRect;
struct IfFrame;
struct IfFrameAllocator;

enum class QResizeInterpolation {
    SuperSampling, // both factors below 0.3
    Cubic,
};

// Copies (clears to 0) the width × height rectangle; false for a null plane,
// an empty rectangle or a stride smaller than the width.
bool copyPlane(quint8 *destination, int destinationStride, const quint8 *source, int sourceStride,
    int width, int height);
bool clearPlane(quint8 *destination, int destinationStride, int width, int height);

// Both pictures given, same size and same strides of all three planes.
bool copyPicture(IfFrame *source, IfFrame *destination);

// The interpolation for scaling a sourceWidth × sourceHeight picture or
// region to destinationWidth × destinationHeight.
QResizeInterpolation resizeInterpolation(
    int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight);

// Scales the whole source picture into the destination picture (copies
// when the sizes are equal); the destination's description is not changed.
bool resizePicture(QByteArray &buffer, IfFrame *source, IfFrame *destination);

// Left, top, right and bottom all within 0 to 9999, left <= right, top <= bottom.
bool isValidRegion(const QRect &region);

// The pixels of plane 0 that a valid region covers in a width × height
// picture: even left, top, width and height, at least 2 × 2 and inside the
// picture. Null for an invalid region or a picture smaller than 2 × 2.
QRect regionPixels(const QRect &region, int width, int height);

// Scales the region of the source picture into the whole destination picture.
bool resizePictureRegion(
    QByteArray &buffer, IfFrame *source, IfFrame *destination, const QRect &region);

// A new width × height picture (both positive and even) of the region of the
// source, handed out in out with one reference even when the resize fails;
// its description holds only format, width and height. The source's own size
// with the whole region hands out the source itself with a reference.
bool scaleFrameRegion(QByteArray &buffer, IfFrame *source, IfFrameAllocator *allocator,
    IfFrame **out, int width, int height, const QRect &region);
