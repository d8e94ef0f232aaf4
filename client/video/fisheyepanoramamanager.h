#pragma once

// What the camera layer offers the other layers of its display: the
// panorama picture of each fisheye view (kept beside a PTZ view and fed with
// every frame), for the zoom layer's overview. Video thread, under the
// display mutex.

#include <QtPlugin>

class VideoRendererTextureInterface;

class VideoFisheyePanoramaManagerInterface
{
public:
    virtual ~VideoFisheyePanoramaManagerInterface() = default;
    /** Slot 1: none out of range or without a panorama. */
    virtual VideoRendererTextureInterface *panoramaTexture(int view) = 0;
};

Q_DECLARE_INTERFACE(VideoFisheyePanoramaManagerInterface,
    "com.varnholt.Kiv.VideoFisheyePanoramaManagerInterface/1.0")
