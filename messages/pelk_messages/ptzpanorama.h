#pragma once

// The geometry of a PTZ panorama picture (PelkGetPtzPanoramaCmd): which pan
// and tilt position a point of the picture stands for, and whether the
// response's pixels make a picture of the requested size. Pure functions
// without GUI types (the client's video layer draws with them); any thread.

#include <QtGlobal>

struct QGetPtzPanoramaResponse;

struct QPtzPanoramaPosition
{
    qint32 pan = 0;
    qint32 tilt = 0;
};

// The position of the point (px, py) on a panorama drawn at (left, top) with
// the requested width cx and height cy:
//   u = (px - left) / cx - verticalCorrection / 1000, plus 1 when negative;
//   pan = xMin + (xMax - xMin) * u;
//   v = (py - top) / cy - horizontalCorrection / 1000;
//   tilt = yMax - (yMax - yMin) * v;
// both truncated towards zero (and kept within the int32 range). False, and
// out untouched, when cx or cy is not positive: such a picture has no points.
bool qPtzPanoramaPosition(const QGetPtzPanoramaResponse &panorama, double px, double py,
    double left, double top, qint32 cx, qint32 cy, QPtzPanoramaPosition &out);

// True when the response's data holds exactly cx x cy pixels of 4 bytes; any
// other length leaves the shown picture as it was.
bool qPtzPanoramaHasPicture(const QGetPtzPanoramaResponse &panorama, qint32 cx, qint32 cy);
