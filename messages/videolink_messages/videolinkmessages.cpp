/*
 * Packs a media frame into one little-endian body and reads it back: a 40-byte header, the payload
 * and, when flagged, a 4-byte text size with the text. Both directions pass the header through
 * validHeader, so they agree on which field values are allowed. The reader copies no media data:
 * its payload and text pointers lead into the caller's buffer, which must outlive the frame. The
 * writer copies everything into a new array and returns an empty one when it refuses.
 */
#include "messages/videolink_messages/videolinkmessages.h"

#include <QtEndian>

namespace {

constexpr qint32 kPcm = -60;

// Checks the fields against each other only; whether the body is long enough and the pointers are
// set is left to the callers.
bool validHeader(const QVideoLinkMediaFrame &f)
{
    if (!videoLinkKnownCodec(f.codec) || (f.flags & ~QVideoLinkMediaFrame::kKnownFlags) != 0)
        return false;
    if (f.payloadSize < 0 || f.payloadSize > QVideoLinkMediaFrame::kMaxPayload)
        return false;
    if (f.isAudio()) {
        // A sample takes two bytes, so 160 samples go with a payload of 320. The count is widened
        // to 64 bits first, since doubling a large one from the wire could overflow.
        return f.width == 0 && f.height == 0 && f.sampleRate > 0
            && f.sampleRate <= QVideoLinkMediaFrame::kMaxSampleRate && f.sampleCount >= 0
            && qint64(f.sampleCount) * 2 == f.payloadSize;
    }
    // Video must leave both sound fields at zero, just as sound leaves the picture size at zero.
    return f.width > 0 && f.height > 0 && f.width <= QVideoLinkMediaFrame::kMaxDimension
        && f.height <= QVideoLinkMediaFrame::kMaxDimension && f.sampleRate == 0
        && f.sampleCount == 0;
}

} // namespace

bool QVideoLinkMediaFrame::isAudio() const
{
    return codec == kPcm;
}

bool videoLinkKnownCodec(qint32 codec)
{
    return codec == 1 || codec == 2 || codec == 5 || codec == kPcm;
}

bool readVideoLinkMediaFrame(const char *data, qint64 length, QVideoLinkMediaFrame &frame)
{
    // This must come first: the reads below use fixed offsets up to byte 40.
    if (!data || length < QVideoLinkMediaFrame::kHeaderSize)
        return false;
    QVideoLinkMediaFrame f;
    f.streamId = qFromLittleEndian<qint32>(data);
    f.codec = qFromLittleEndian<qint32>(data + 4);
    f.flags = qFromLittleEndian<quint32>(data + 8);
    f.timeMs = qFromLittleEndian<qint64>(data + 12);
    f.width = qFromLittleEndian<qint32>(data + 20);
    f.height = qFromLittleEndian<qint32>(data + 24);
    f.sampleRate = qFromLittleEndian<qint32>(data + 28);
    f.sampleCount = qFromLittleEndian<qint32>(data + 32);
    f.payloadSize = qFromLittleEndian<qint32>(data + 36);
    if (!validHeader(f))
        return false;
    // Where the payload ends and the text size, if any, begins: 45 for 5 bytes of payload.
    const qint64 end = qint64(QVideoLinkMediaFrame::kHeaderSize) + f.payloadSize;
    if (f.flags & QVideoLinkMediaFrame::kText) {
        if (length < end + 4)
            return false;
        f.textSize = qFromLittleEndian<qint32>(data + end);
        // The length must match exactly, so extra bytes behind the text are refused as well. A
        // flagged text of size 0 passes and gives a null pointer.
        if (f.textSize < 0 || f.textSize > QVideoLinkMediaFrame::kMaxText
            || length != end + 4 + f.textSize)
            return false;
        f.text = f.textSize > 0 ? data + end + 4 : nullptr;
    } else if (length != end) {
        return false;
    }
    f.payload = f.payloadSize > 0 ? data + QVideoLinkMediaFrame::kHeaderSize : nullptr;
    // The caller's frame is assigned only after the last check, so a refused body leaves it
    // unchanged.
    frame = f;
    return true;
}

QByteArray writeVideoLinkMediaFrame(const QVideoLinkMediaFrame &frame)
{
    if (!validHeader(frame) || (frame.payloadSize > 0 && !frame.payload))
        return QByteArray();
    // The text goes along when it fits; a frame without one has no flag.
    const bool text = frame.textSize > 0 && frame.text
        && frame.textSize <= QVideoLinkMediaFrame::kMaxText
        && frame.payloadSize <= QVideoLinkMediaFrame::kMaxPayload - 4 - frame.textSize;
    // The flag follows from the text actually written, whatever the caller set. A flag left on
    // without a text would make the reader look for a size that is not there.
    const quint32 flags = text ? frame.flags | QVideoLinkMediaFrame::kText
                               : frame.flags & ~QVideoLinkMediaFrame::kText;
    // A text shares the payload's cap together with its 4 size bytes, so the body never grows
    // beyond the header plus kMaxPayload.
    QByteArray body(
        QVideoLinkMediaFrame::kHeaderSize + frame.payloadSize + (text ? 4 + frame.textSize : 0),
        Qt::Uninitialized);
    char *p = body.data();
    qToLittleEndian<qint32>(frame.streamId, p);
    qToLittleEndian<qint32>(frame.codec, p + 4);
    qToLittleEndian<quint32>(flags, p + 8);
    qToLittleEndian<qint64>(frame.timeMs, p + 12);
    qToLittleEndian<qint32>(frame.width, p + 20);
    qToLittleEndian<qint32>(frame.height, p + 24);
    qToLittleEndian<qint32>(frame.sampleRate, p + 28);
    qToLittleEndian<qint32>(frame.sampleCount, p + 32);
    qToLittleEndian<qint32>(frame.payloadSize, p + 36);
    // An empty payload may come with a null pointer, which must not reach memcpy even for zero
    // bytes.
    if (frame.payloadSize > 0)
        memcpy(p + QVideoLinkMediaFrame::kHeaderSize, frame.payload, size_t(frame.payloadSize));
    if (text) {
        char *t = p + QVideoLinkMediaFrame::kHeaderSize + frame.payloadSize;
        qToLittleEndian<qint32>(frame.textSize, t);
        memcpy(t + 4, frame.text, size_t(frame.textSize));
    }
    return body;
}
