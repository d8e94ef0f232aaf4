#pragma once

// Records of the video link "videolink_messages": the bodies of the requests
// a client sends on the video link of the recorder stand-in (TolmarcRecorder)
// and of the recorder's answers. This is the stand-in's own protocol: the
// recorders' media protocol is not described anywhere we could follow, so the
// stand-in and its client plug-in agree on these frames between themselves.
// Frame types and the media frame's fixed layout: videolinkmessages.h.
//
// Every request carries a requestId chosen by the client; the recorder
// answers each request with exactly one QVideoLinkReply of the same
// requestId. A streamId, also chosen by the client, names one live stream or
// one archive reader on the link; every media frame carries it.

#include "framework/iorecord.h"

#include <QList>

// Results of QVideoLinkReply::result and of QVideoLinkStreamStatus::result.
namespace QVideoLinkResult {
constexpr qint32 Ok = 0;
constexpr qint32 UnknownCamera = 1; // no such camera, or no such stream of it
constexpr qint32 BadRequest = 2; // a body that cannot be read, a stream id in use or unknown
constexpr qint32 NotFound = 3; // no recording at or after the time asked for
constexpr qint32 NotLoggedIn = 4; // the link has not logged in
constexpr qint32 Busy = 5; // a limit of the recorder (streams or readers per link)
constexpr qint32 Failed = 6; // the recorder could not do it (a file, a codec)
} // namespace QVideoLinkResult

// StreamStart: live media of one stream of a camera. stream 0 is the main
// stream, 1 the second (smaller) stream, kSoundOnly (with audio) the sound
// alone, without pictures. With audio, the camera's sound comes too, as
// 16-bit PCM.
struct QVideoLinkStreamStart
{
    static constexpr qint32 kSoundOnly = -1;
    qint32 requestId = 0;
    qint32 streamId = 0;
    qint32 camera = 0; // 0-based camera number of the recorder
    qint32 stream = 0; // 0 main, 1 second, kSoundOnly
    bool audio = false;
};
Q_IO_RECORD(QVideoLinkStreamStart, "videolink_messages", Q_IO_FIELD(requestId),
    Q_IO_FIELD(streamId), Q_IO_FIELD(camera), Q_IO_FIELD(stream), Q_IO_FIELD(audio))

// StreamStop, ArchiveClose: ends a live stream or an archive reader.
struct QVideoLinkStop
{
    qint32 requestId = 0;
    qint32 streamId = 0;
};
Q_IO_RECORD(QVideoLinkStop, "videolink_messages", Q_IO_FIELD(requestId), Q_IO_FIELD(streamId))

// ArchiveList: the recorded spans of a camera that overlap [fromMs, toMs]
// (milliseconds since 1970-01-01 UTC; toMs 0 means "up to now").
struct QVideoLinkArchiveList
{
    qint32 requestId = 0;
    qint32 camera = 0;
    qint64 fromMs = 0;
    qint64 toMs = 0;
};
Q_IO_RECORD(QVideoLinkArchiveList, "videolink_messages", Q_IO_FIELD(requestId), Q_IO_FIELD(camera),
    Q_IO_FIELD(fromMs), Q_IO_FIELD(toMs))

// ArchiveOpen: an archive reader of a camera's recording (stream 0),
// positioned at the key frame at or before timeMs (or the first one after it
// when nothing was recorded before).
struct QVideoLinkArchiveOpen
{
    qint32 requestId = 0;
    qint32 streamId = 0;
    qint32 camera = 0;
    qint64 timeMs = 0;
    bool audio = false;
};
Q_IO_RECORD(QVideoLinkArchiveOpen, "videolink_messages", Q_IO_FIELD(requestId),
    Q_IO_FIELD(streamId), Q_IO_FIELD(camera), Q_IO_FIELD(timeMs), Q_IO_FIELD(audio))

// ArchiveSeek: moves a reader to the key frame at or before timeMs.
struct QVideoLinkArchiveSeek
{
    qint32 requestId = 0;
    qint32 streamId = 0;
    qint64 timeMs = 0;
};
Q_IO_RECORD(QVideoLinkArchiveSeek, "videolink_messages", Q_IO_FIELD(requestId),
    Q_IO_FIELD(streamId), Q_IO_FIELD(timeMs))

// ArchiveRead: the next frames of a reader, at most maxFrames frames and
// about maxBytes bytes of payload (at least one frame is sent when one is
// left). The media frames come first, then the reply, whose frames field
// says how many were sent and endOfArchive whether the recording ended.
struct QVideoLinkArchiveRead
{
    qint32 requestId = 0;
    qint32 streamId = 0;
    qint32 maxFrames = 25;
    qint32 maxBytes = 1048576;
};
Q_IO_RECORD(QVideoLinkArchiveRead, "videolink_messages", Q_IO_FIELD(requestId),
    Q_IO_FIELD(streamId), Q_IO_FIELD(maxFrames), Q_IO_FIELD(maxBytes))

// The answer to every request. The fields after error are filled where
// they apply: width, height and codec of the stream (StreamStart,
// ArchiveOpen); the position of the next frame (ArchiveOpen, ArchiveSeek,
// ArchiveRead; 0 at the end); the recorded spans as pairs starts[i],
// ends[i] (ArchiveList, ArchiveOpen: the spans of the camera); frames sent
// and the end of the recording (ArchiveRead).
struct QVideoLinkReply
{
    qint32 requestId = 0;
    qint32 result = 0;
    QString error;
    qint32 streamId = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 codec = 0;
    qint64 positionMs = 0;
    QList<qint64> starts;
    QList<qint64> ends;
    qint32 frames = 0;
    bool endOfArchive = false;
};
Q_IO_RECORD(QVideoLinkReply, "videolink_messages", Q_IO_FIELD(requestId), Q_IO_FIELD(result),
    Q_IO_FIELD(error), Q_IO_FIELD(streamId), Q_IO_FIELD(width), Q_IO_FIELD(height),
    Q_IO_FIELD(codec), Q_IO_FIELD(positionMs), Q_IO_FIELD(starts), Q_IO_FIELD(ends),
    Q_IO_FIELD(frames), Q_IO_FIELD(endOfArchive))

// StreamStatus, sent by the recorder on its own: the signal of a live stream
// was lost or is back, or a stream ended (its camera was removed, or the
// link dropped its backlog: then frames resume at the next key frame).
struct QVideoLinkStreamStatus
{
    qint32 streamId = 0;
    qint32 state = 0; // QVideoLinkStreamState
    QString text;
};
Q_IO_RECORD(QVideoLinkStreamStatus, "videolink_messages", Q_IO_FIELD(streamId), Q_IO_FIELD(state),
    Q_IO_FIELD(text))

namespace QVideoLinkStreamState {
constexpr qint32 Running = 0; // frames flow (again)
constexpr qint32 SignalLost = 1; // the camera's source is lost; the recorder reconnects
constexpr qint32 Ended = 2; // the stream is gone; no more frames for this streamId
constexpr qint32 Dropped = 3; // frames were dropped for a slow link; next frame is a key frame
} // namespace QVideoLinkStreamState

// CameraList: what the recorder knows of each camera, for the client to set
// up its channels (answered with QVideoLinkCameras, frame type Cameras).
struct QVideoLinkCameraList
{
    qint32 requestId = 0;
};
Q_IO_RECORD(QVideoLinkCameraList, "videolink_messages", Q_IO_FIELD(requestId))

struct QVideoLinkCamera
{
    qint32 number = 0;
    QString name;
    qint32 ptzType = 0; // 0 no PTZ, 2 absolute positions, other values relative PTZ
    bool audio = false; // the camera has sound
    bool signal = false; // its source delivers pictures now
    qint32 width = 0; // stream 0 as last seen (0 before the first picture)
    qint32 height = 0;
    qint32 codec = 0;
    qint32 width2 = 0; // stream 1
    qint32 height2 = 0;
    qint32 codec2 = 0;
};
Q_IO_RECORD(QVideoLinkCamera, "videolink_messages", Q_IO_FIELD(number), Q_IO_FIELD(name),
    Q_IO_FIELD(ptzType), Q_IO_FIELD(audio), Q_IO_FIELD(signal), Q_IO_FIELD(width),
    Q_IO_FIELD(height), Q_IO_FIELD(codec), Q_IO_FIELD(width2), Q_IO_FIELD(height2),
    Q_IO_FIELD(codec2))

struct QVideoLinkCameras
{
    qint32 requestId = 0;
    qint32 result = 0;
    QList<QVideoLinkCamera> cameras;
};
Q_IO_RECORD(QVideoLinkCameras, "videolink_messages", Q_IO_FIELD(requestId), Q_IO_FIELD(result),
    Q_IO_FIELD(cameras))
