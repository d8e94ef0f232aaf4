/*
 * Copies a decoded picture frame into a QImage, either a new one of the frame's size or one the
 * caller provides, after checking that format and size match.
 */
#include "client/window/frameimage.h"

#include "core/ifframe.h"
#include "media/frameconverter.h"

QImage imageFromFrame(IfFrame *frame)
{
    if (!frame || !frame->meta())
        return QImage();
    QImage image(frame->meta()->width(), frame->meta()->height(), QImage::Format_RGB888);
    if (image.isNull() || !copyFrameToImage(frame, image))
        return QImage();
    return image;
}

bool copyFrameToImage(IfFrame *frame, QImage &image)
{
    if (!frame || image.isNull())
        return false;
    IfFrameMeta *meta = frame->meta();
    if (!meta || meta->format() != QMediaFormat::Picture || image.format() != QImage::Format_RGB888
        || meta->width() != image.width() || meta->height() != image.height())
        return false;
    // The stride is passed because QImage pads lines to four bytes: 5 pixels take 15 bytes in a
    // line of 16.
    return frameToImage(frame, image.bits(), image.bytesPerLine());
}
