#pragma once

// Decoded video frames as images: a 24-bit RGB copy of a picture frame.

#include <QImage>

struct IfFrame;

// A null image for a null frame or one that cannot be converted.
QImage imageFromFrame(IfFrame *frame);
// False unless the frame is a decoded picture of the image's size and the
// image is 24-bit RGB; otherwise the conversion's result.
bool copyFrameToImage(IfFrame *frame, QImage &image);
