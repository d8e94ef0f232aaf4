#pragma once

// Records of the video-server group "pelk_messages" for cameras, video
// channels, fisheye configuration, AVI export and the PTZ panorama. Plain
// values without locks. The camera, channel, fisheye and panorama records
// carry no camera or channel number: the object a command is sent to names
// what it applies to.

#include "framework/iorecord.h"

// A camera's stream settings and PTZ speed corrections; 32 bytes in binary.
struct QPelkCameraInfo
{
    qint32 codec = 1; // 1 MPEG-4, 2 Motion JPEG
    qint32 frameRate1 = 0; // index into the frame-rate choices of stream 1
    qint32 frameRate2 = 0;
    qint32 frameRate3 = 0;
    qint32 keyQuality = 100;
    qint32 deltaQuality = 100;
    qint32 panCorrection = 100;
    qint32 tiltCorrection = 100;
};
Q_IO_RECORD(QPelkCameraInfo, "pelk_messages", Q_IO_FIELD(codec), Q_IO_FIELD(frameRate1),
    Q_IO_FIELD(frameRate2), Q_IO_FIELD(frameRate3), Q_IO_FIELD(keyQuality),
    Q_IO_FIELD(deltaQuality), Q_IO_FIELD(panCorrection), Q_IO_FIELD(tiltCorrection))

// What a video channel supports. The is... flags say which settings of
// QPelkVideoChannelSettings the channel lets a client change.
struct QPelkVideoChannelInfo
{
    QString schema;
    QStringList primaryResolutions; // by name; an empty entry keeps its index but is not offered
    QStringList secondaryResolutions;
    QStringList codecs;
    bool isKeyQuality = false;
    bool isDeltaQuality = false;
    bool isBrightness = false;
    bool isContrast = false;
    bool isSaturation = false;
    bool isHue = false;
    bool isSharpness = false;
    bool isPrimaryFrameRate = false;
    bool isSecondaryFrameRate = false;
    bool isPrimaryResolution = false;
    bool isSecondaryResolution = false;
    bool isCodec = false;
    bool isVbr = false;
    bool isCbr = false;
    bool isPrimarySwDeinterlace = false;
    bool isSecondarySwDeinterlace = false;
    bool isPrimaryDynamicFps = false;
    bool isSecondaryDynamicFps = false;
    QString deviceName;
    qint32 maxBitrate = 0; // bounds of a free bit-rate value
    qint32 minBitrate = 0;
    QStringList bitrates; // bit-rate choices
    qint32 primaryMaxFps = 0;
    qint32 secondaryMaxFps = 0;
    bool isMuxEnable = false;
    bool isWatermark = false;
    bool isAnalogMonitor = false;
    QStringList extendedProperties;
    QStringList extendedFeatures;
};
Q_IO_RECORD(QPelkVideoChannelInfo, "pelk_messages", Q_IO_FIELD(schema),
    Q_IO_FIELD(primaryResolutions), Q_IO_FIELD(secondaryResolutions), Q_IO_FIELD(codecs),
    Q_IO_FIELD(isKeyQuality), Q_IO_FIELD(isDeltaQuality), Q_IO_FIELD(isBrightness),
    Q_IO_FIELD(isContrast), Q_IO_FIELD(isSaturation), Q_IO_FIELD(isHue), Q_IO_FIELD(isSharpness),
    Q_IO_FIELD(isPrimaryFrameRate), Q_IO_FIELD(isSecondaryFrameRate),
    Q_IO_FIELD(isPrimaryResolution), Q_IO_FIELD(isSecondaryResolution), Q_IO_FIELD(isCodec),
    Q_IO_FIELD(isVbr), Q_IO_FIELD(isCbr), Q_IO_FIELD(isPrimarySwDeinterlace),
    Q_IO_FIELD(isSecondarySwDeinterlace), Q_IO_FIELD(isPrimaryDynamicFps),
    Q_IO_FIELD(isSecondaryDynamicFps), Q_IO_FIELD(deviceName), Q_IO_FIELD(maxBitrate),
    Q_IO_FIELD(minBitrate), Q_IO_FIELD(bitrates), Q_IO_FIELD(primaryMaxFps),
    Q_IO_FIELD(secondaryMaxFps), Q_IO_FIELD(isMuxEnable), Q_IO_FIELD(isWatermark),
    Q_IO_FIELD(isAnalogMonitor), Q_IO_FIELD(extendedProperties), Q_IO_FIELD(extendedFeatures))

// The settings of a video channel with a primary and a secondary stream.
// "extendedProperties" holds flags here and texts in the capability record.
struct QPelkVideoChannelSettings
{
    bool enabled = false;
    QString name;
    qint32 brightness = 5000;
    qint32 contrast = 5000;
    qint32 saturation = 5000;
    qint32 hue = 5000;
    qint32 sharpness = 100;
    qint32 codec = 1; // index into the capability record's codecs
    bool cbr = false; // true constant, false variable bit rate
    qint32 keyQuality = 100;
    qint32 deltaQuality = 100;
    qint32 bitRate = 4000; // index into bitrates or a free value
    bool muxEnabled = false;
    bool primaryFrameRateSwitch = false; // offers primaryFrameRate1 beside primaryFrameRate0
    qint32 primaryFrameRate0 = 25;
    qint32 primaryFrameRate1 = 25;
    bool primarySwDeinterlace = false;
    bool secondaryFrameRateSwitch = false;
    qint32 secondaryFrameRate0 = 25;
    qint32 secondaryFrameRate1 = 25;
    bool secondarySwDeinterlace = false;
    qint32 primaryResolution = 25; // index into primaryResolutions
    qint32 secondaryResolution = 25;
    bool sendMotionEvents = false;
    bool showOnAnalogMonitor = false;
    bool showOsdOnAnalogMonitor = false;
    bool watermark = false;
    QList<bool> extendedProperties;
};
Q_IO_RECORD(QPelkVideoChannelSettings, "pelk_messages", Q_IO_FIELD(enabled), Q_IO_FIELD(name),
    Q_IO_FIELD(brightness), Q_IO_FIELD(contrast), Q_IO_FIELD(saturation), Q_IO_FIELD(hue),
    Q_IO_FIELD(sharpness), Q_IO_FIELD(codec), Q_IO_FIELD(cbr), Q_IO_FIELD(keyQuality),
    Q_IO_FIELD(deltaQuality), Q_IO_FIELD(bitRate), Q_IO_FIELD(muxEnabled),
    Q_IO_FIELD(primaryFrameRateSwitch), Q_IO_FIELD(primaryFrameRate0),
    Q_IO_FIELD(primaryFrameRate1), Q_IO_FIELD(primarySwDeinterlace),
    Q_IO_FIELD(secondaryFrameRateSwitch), Q_IO_FIELD(secondaryFrameRate0),
    Q_IO_FIELD(secondaryFrameRate1), Q_IO_FIELD(secondarySwDeinterlace),
    Q_IO_FIELD(primaryResolution), Q_IO_FIELD(secondaryResolution), Q_IO_FIELD(sendMotionEvents),
    Q_IO_FIELD(showOnAnalogMonitor), Q_IO_FIELD(showOsdOnAnalogMonitor), Q_IO_FIELD(watermark),
    Q_IO_FIELD(extendedProperties))

// Panorama building: start and stop carry nothing.
struct QCreatePtzPanorama
{
};
Q_IO_EMPTY_RECORD(QCreatePtzPanorama, "pelk_messages")
struct QStopCreatingPtzPanorama
{
};
Q_IO_EMPTY_RECORD(QStopCreatingPtzPanorama, "pelk_messages")

// The size of the wanted panorama picture in pixels; 8 bytes in binary.
struct QGetPtzPanoramaRequest
{
    qint32 cx = 0;
    qint32 cy = 0;
};
Q_IO_RECORD(QGetPtzPanoramaRequest, "pelk_messages", Q_IO_FIELD(cx), Q_IO_FIELD(cy))

// The part of the panorama built so far and its PTZ geometry (see
// ptzpanorama.h for how a point maps to a position).
struct QGetPtzPanoramaResponse
{
    QByteArray data; // cx x cy pixels of 32-bit ARGB, row after row
    bool isFinished = false;
    qint32 verticalCorrection = 0; // thousandths, applied to the horizontal position
    qint32 horizontalCorrection = 0; // thousandths, applied to the vertical position
    qint32 xMin = 0; // pan at the left edge
    qint32 xMax = 0; // pan at the right edge
    qint32 yMin = 0; // tilt at the bottom edge
    qint32 yMax = 0; // tilt at the top edge
};
Q_IO_RECORD(QGetPtzPanoramaResponse, "pelk_messages", Q_IO_FIELD(data), Q_IO_FIELD(isFinished),
    Q_IO_FIELD(verticalCorrection), Q_IO_FIELD(horizontalCorrection), Q_IO_FIELD(xMin),
    Q_IO_FIELD(xMax), Q_IO_FIELD(yMin), Q_IO_FIELD(yMax))

struct QPelkExportAviCancelData
{
};
Q_IO_EMPTY_RECORD(QPelkExportAviCancelData, "pelk_messages")
// The text shown under "Export finished".
struct QPelkExportAviFinishedData
{
    QString message;
};
Q_IO_RECORD(QPelkExportAviFinishedData, "pelk_messages", Q_IO_FIELD(message))

struct QPelkGetCameraInfoRequest
{
};
Q_IO_EMPTY_RECORD(QPelkGetCameraInfoRequest, "pelk_messages")
struct QPelkGetCameraInfoResponse
{
    QPelkCameraInfo info;
};
Q_IO_RECORD(QPelkGetCameraInfoResponse, "pelk_messages", Q_IO_FIELD(info))

struct QPelkSetCameraInfoRequest
{
    QPelkCameraInfo info;
};
Q_IO_RECORD(QPelkSetCameraInfoRequest, "pelk_messages", Q_IO_FIELD(info))
struct QPelkSetCameraInfoResponse
{
};
Q_IO_EMPTY_RECORD(QPelkSetCameraInfoResponse, "pelk_messages")

struct QPelkGetVideoChannelInfoRequest
{
};
Q_IO_EMPTY_RECORD(QPelkGetVideoChannelInfoRequest, "pelk_messages")
struct QPelkGetVideoChannelInfoResponse
{
    QPelkVideoChannelInfo info;
};
Q_IO_RECORD(QPelkGetVideoChannelInfoResponse, "pelk_messages", Q_IO_FIELD(info))

struct QPelkGetVideoChannelSettingsRequest
{
};
Q_IO_EMPTY_RECORD(QPelkGetVideoChannelSettingsRequest, "pelk_messages")
struct QPelkGetVideoChannelSettingsResponse
{
    QPelkVideoChannelSettings settings;
};
Q_IO_RECORD(QPelkGetVideoChannelSettingsResponse, "pelk_messages", Q_IO_FIELD(settings))

struct QPelkSetVideoChannelSettingsRequest
{
    QPelkVideoChannelSettings settings;
};
Q_IO_RECORD(QPelkSetVideoChannelSettingsRequest, "pelk_messages", Q_IO_FIELD(settings))
struct QPelkSetVideoChannelSettingsResponse
{
    QString error;
};
Q_IO_RECORD(QPelkSetVideoChannelSettingsResponse, "pelk_messages", Q_IO_FIELD(error))

// The lens circle of a fisheye camera stream; 20 bytes in binary. The centre
// is in thousandths of the picture (neutral 500), the margins in thousandths
// of the largest radius that fits around the centre (neutral 0).
struct QPelkSetFisheyeConfigurationCmdReq
{
    qint32 stream = 0;
    qint32 centerX = 0;
    qint32 centerY = 0;
    qint32 marginX = 0;
    qint32 marginY = 0;
};
Q_IO_RECORD(QPelkSetFisheyeConfigurationCmdReq, "pelk_messages", Q_IO_FIELD(stream),
    Q_IO_FIELD(centerX), Q_IO_FIELD(centerY), Q_IO_FIELD(marginX), Q_IO_FIELD(marginY))
struct QPelkSetFisheyeConfigurationCmdRes
{
};
Q_IO_EMPTY_RECORD(QPelkSetFisheyeConfigurationCmdRes, "pelk_messages")

// One AVI export of recorded video, sent to the export object.
struct QPelkExportAviStartRequest
{
    qint32 camera = 0; // camera number on the video server
    QString cameraName;
    QString path; // folder of the output file
    QString baseName; // file name without folder and extension
    qint64 startTime = 0; // milliseconds since 1970-01-01 00:00 UTC
    qint64 endTime = 0;
    bool drawText = false;
    qint32 cx = 0; // even; cx and cy -1 keep the recorded size
    qint32 cy = 0;
};
Q_IO_RECORD(QPelkExportAviStartRequest, "pelk_messages", Q_IO_FIELD(camera), Q_IO_FIELD(cameraName),
    Q_IO_FIELD(path), Q_IO_FIELD(baseName), Q_IO_FIELD(startTime), Q_IO_FIELD(endTime),
    Q_IO_FIELD(drawText), Q_IO_FIELD(cx), Q_IO_FIELD(cy))
struct QPelkExportAviStartResponse
{
};
Q_IO_EMPTY_RECORD(QPelkExportAviStartResponse, "pelk_messages")

struct QPelkExportAviProgressRequest
{
};
Q_IO_EMPTY_RECORD(QPelkExportAviProgressRequest, "pelk_messages")
// 0 to 100.
struct QPelkExportAviProgressResponse
{
    qint32 progress = 0;
};
Q_IO_RECORD(QPelkExportAviProgressResponse, "pelk_messages", Q_IO_FIELD(progress))
