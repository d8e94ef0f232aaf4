#pragma once

// One compressed picture or one block of sound as the recorder stand-in
// passes it from a camera to its links and its recording. Immutable once
// made; shared between threads by a shared pointer.

#include "messages/videolink_messages/videolinkmessages.h"
#include "segments/segmentstore.h"

#include <QByteArray>

#include <memory>

struct QRecorderPacket : QSegmentFrame
{
    // The media frame body of this packet for a stream of the link, with
    // the text lines that go with it (UTF-8, "\n" between lines).
    QByteArray frameBody(
        qint32 streamId, quint32 extraFlags, const QByteArray &text = QByteArray()) const
    {
        QVideoLinkMediaFrame f;
        f.streamId = streamId;
        f.codec = codec;
        f.flags = (key ? QVideoLinkMediaFrame::kKey : 0u) | extraFlags;
        f.timeMs = timeMs;
        f.width = width;
        f.height = height;
        f.sampleRate = sampleRate;
        f.sampleCount = sampleCount;
        f.payload = data.constData();
        f.payloadSize = data.size();
        f.text = text.constData();
        f.textSize = text.size();
        return writeVideoLinkMediaFrame(f);
    }
};
using QRecorderPacketPtr = std::shared_ptr<const QRecorderPacket>;

// Takes packets of one stream of a camera. offer is called on the camera's
// thread and must not block for long.
struct IfRecorderPacketSink
{
    virtual void offer(int stream, const QRecorderPacketPtr &packet) = 0;

protected:
    virtual ~IfRecorderPacketSink() = default;
};
