#pragma once

// The video link "videolink_messages" of the recorder stand-in
// (TolmarcRecorder): live media, stream start and stop and archive reads on
// the recorder's video port. This is the stand-in's own protocol, because the
// recorders' media protocol is not described: the stand-in and the console's
// and server's video-server plug-in agree on it between themselves. Its frame
// types stay clear of those the login and command framing uses (0, 1, 3,
// 18 to 21, 1501 to 1504). recorder/PROTOCOL.md describes the whole link.
//
// Frames are those of the message socket (8-byte header: int32 type, int32
// body length, little-endian). Request and reply bodies are the binary form
// of the records in videolinkrecords.h; a media frame has the fixed layout
// below, so that its payload is read in place, without a copy.

#include "messages/videolink_messages/videolinkrecords.h"

#include "framework/iobinary.h"

#include <QByteArray>

namespace QVideoLinkFrameType {
// client -> recorder
constexpr qint32 StreamStart = 2101; // QVideoLinkStreamStart
constexpr qint32 StreamStop = 2102; // QVideoLinkStop
constexpr qint32 ArchiveList = 2103; // QVideoLinkArchiveList
constexpr qint32 ArchiveOpen = 2104; // QVideoLinkArchiveOpen
constexpr qint32 ArchiveSeek = 2105; // QVideoLinkArchiveSeek
constexpr qint32 ArchiveRead = 2106; // QVideoLinkArchiveRead
constexpr qint32 ArchiveClose = 2107; // QVideoLinkStop
constexpr qint32 CameraList = 2108; // QVideoLinkCameraList
// recorder -> client
constexpr qint32 Reply = 2120; // QVideoLinkReply
constexpr qint32 StreamStatus = 2121; // QVideoLinkStreamStatus
constexpr qint32 Media = 2130; // QVideoLinkMediaFrame
constexpr qint32 Cameras = 2122; // QVideoLinkCameras, the answer to CameraList
} // namespace QVideoLinkFrameType

// One media frame. Layout of the body (little-endian, 40 bytes, then the
// payload):
//   0  int32  streamId      the stream or archive reader it belongs to
//   4  int32  codec         1 MPEG-4, 2 Motion JPEG, 5 H.264 (Annex B, with
//                           its parameter sets before every key frame),
//                           -60 PCM (signed 16-bit samples, one channel)
//   8  uint32 flags         kKey, kArchive, kDiscontinuity; other bits zero
//  12  int64  timeMs        capture time, milliseconds since 1970-01-01 UTC
//  20  int32  width         video: picture size in pixels; sound: 0
//  24  int32  height
//  28  int32  sampleRate    sound: samples a second; video: 0
//  32  int32  sampleCount   sound: samples in the payload; video: 0
//  36  int32  payloadSize   the bytes that follow; the body is 40 + payloadSize
struct QVideoLinkMediaFrame
{
    static constexpr qint32 kHeaderSize = 40;
    // A media frame with its frame header fits the message socket's 4 MiB
    // send limit.
    static constexpr qint32 kMaxPayload = 4194304 - 8 - kHeaderSize;
    static constexpr qint32 kMaxDimension = 16384;
    static constexpr qint32 kMaxSampleRate = 192000;

    static constexpr quint32 kKey = 1; // a key frame (always set for sound and JPEG)
    static constexpr quint32 kArchive = 2; // read from the recording
    static constexpr quint32 kDiscontinuity = 4; // first frame after a gap, a seek or a drop
    // Text lines travel after the payload: int32 textSize and that many
    // bytes of UTF-8, lines separated by "\n" (a terminal's receipt).
    static constexpr quint32 kText = 8;
    static constexpr quint32 kKnownFlags = kKey | kArchive | kDiscontinuity | kText;
    static constexpr qint32 kMaxText = 4096;

    qint32 streamId = 0;
    qint32 codec = 0;
    quint32 flags = 0;
    qint64 timeMs = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 sampleRate = 0;
    qint32 sampleCount = 0;
    const char *payload = nullptr; // not owned; points into the body it was read from
    qint32 payloadSize = 0;
    const char *text = nullptr; // not owned, as payload; with kText
    qint32 textSize = 0;

    bool key() const { return (flags & kKey) != 0; }
    bool isAudio() const;
};

// The codec numbers a media frame may carry.
bool videoLinkKnownCodec(qint32 codec);

// Reads a media frame body. Checks the whole header before anything is
// used: a body shorter than the header, a payloadSize that differs from the
// bytes present or exceeds kMaxPayload, an unknown codec or flag, a
// negative or too large size or rate, a video frame without a size, a
// sound frame whose sampleCount does not match its payload: false, and
// frame is left unchanged. On success frame.payload points into data.
bool readVideoLinkMediaFrame(const char *data, qint64 length, QVideoLinkMediaFrame &frame);

// The body of a media frame: header and payload. Empty when the frame
// would not pass readVideoLinkMediaFrame (so a writer cannot send what a
// reader refuses).
QByteArray writeVideoLinkMediaFrame(const QVideoLinkMediaFrame &frame);

// The binary body of a request or reply record.
template <class T> QByteArray encodeVideoLink(const T &record)
{
    QByteArray body(int(QIoCodec<T>::size(record)), Qt::Uninitialized);
    QIoBinaryWriter writer(body.data(), body.size());
    if (!QIoCodec<T>::write(writer, record))
        return QByteArray();
    return body;
}

// Reads a request or reply body: true only when every field was present
// (bytes after the last field are ignored, as elsewhere on the wire).
template <class T> bool decodeVideoLink(const char *data, qint64 length, T &record)
{
    T read;
    QIoBinaryReader reader(data, data ? length : 0);
    if (!QIoCodec<T>::read(reader, read))
        return false;
    record = std::move(read);
    return true;
}
