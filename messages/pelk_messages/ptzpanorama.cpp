/*
 * Turns a point of a drawn panorama into pan and tilt by linear interpolation between the
 * response's edge values, and checks the pixel data against a size. Both entry points refuse a
 * non-positive size first, which also keeps zero out of the divisions. Pan and tilt leave through
 * one helper that makes the conversion to int32 defined for any double.
 */
#include "messages/pelk_messages/ptzpanorama.h"

#include "messages/pelk_messages/pelkvideorecords.h"

#include <cmath>
#include <limits>

namespace {

qint32 truncated(double value)
{
    // A cast of a value outside the int32 range (or of NaN) is undefined.
    if (!(value == value))
        return 0;
    const double t = std::trunc(value);
    if (t <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    if (t >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return qint32(t);
}

} // namespace

bool qPtzPanoramaPosition(const QGetPtzPanoramaResponse &panorama, double px, double py,
    double left, double top, qint32 cx, qint32 cy, QPtzPanoramaPosition &out)
{
    if (cx <= 0 || cy <= 0)
        return false;
    const double verticalCorrection = panorama.verticalCorrection / 1000.0;
    const double horizontalCorrection = panorama.horizontalCorrection / 1000.0;

    double u = (px - left) / cx - verticalCorrection;
    // One turn is added at most: -0.25 becomes 0.75, while -1.25 stays negative.
    if (u < 0)
        u += 1;
    const double v = (py - top) / cy - horizontalCorrection;

    // Differences in double: xMax - xMin may not fit an int32.
    out.pan = truncated(panorama.xMin + (double(panorama.xMax) - double(panorama.xMin)) * u);
    // Picture y grows downwards and tilt upwards, hence the subtraction from yMax.
    out.tilt = truncated(panorama.yMax - (double(panorama.yMax) - double(panorama.yMin)) * v);
    return true;
}

bool qPtzPanoramaHasPicture(const QGetPtzPanoramaResponse &panorama, qint32 cx, qint32 cy)
{
    if (cx <= 0 || cy <= 0)
        return false;
    return qint64(panorama.data.size()) == qint64(cx) * qint64(cy) * 4;
}
