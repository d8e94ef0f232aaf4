// Arbitrary bytes as what a recorder sends to the video-server plug-in: its
// login answer and the message proxy's status frame, a media frame made into
// a core frame, the device description read when the link starts, and a
// sequence of frames with arbitrary times and key flags pushed through a
// frame queue with an arbitrary bound. Nothing may crash, overflow or read
// outside the input; a core frame that is made keeps the limits, and the
// queue never holds more than its bound.
#include "videoserver/mediaframes.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include "media/deviceinfo.h"
#include "media/mediaframeallocator.h"

#include "core/framequeue.h"
#include "core/ifframe.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QMediaFrameAllocator &allocator()
{
    static QMediaFrameAllocator frames;
    return frames;
}

void linkFrames(const char *bytes, size_t size)
{
    const qint32 length = qint32(qMin<size_t>(size, 1 << 20));
    isLoginAnswerAccepted(bytes, length);
    QString text;
    qint32 code = 0;
    if (readProxyStatus(bytes, length, &text, &code) && text.size() > 127)
        abort();
}

void coreFrame(const char *bytes, size_t size)
{
    QVideoLinkMediaFrame frame;
    if (!readVideoLinkMediaFrame(bytes, qint64(size), frame))
        return;
    QIfHolder<IfFrame> made;
    if (!makeCoreFrame(frame, &allocator(), made.slot()))
        return;
    IfFrameMeta *meta = made->meta();
    if (made->size() != frame.payloadSize || meta->time() < 0
        || meta->time() > QVideoServerFrames::kMaxFrameTimeMs
        || meta->width() > QVideoServerFrames::kMaxPictureSide
        || meta->height() > QVideoServerFrames::kMaxPictureSide)
        abort();
    if (frame.payloadSize > 0
        && memcmp(made->data(), frame.payload, size_t(frame.payloadSize)) != 0)
        abort();
}

void description(const char *bytes, size_t size)
{
    if (size > 65536)
        return;
    QIfHolder<IfDeviceInfo> device(new QDeviceInfo(nullptr, nullptr, QStringLiteral("fuzz")));
    if (device->readXml(QString::fromUtf8(bytes, int(size)))) {
        device->channelPaths(QStringLiteral("video"), -1);
        device->channelPaths(QStringLiteral("audio"), 0);
    }
}

// The first byte bounds the queue; then 9 bytes a frame: its time and a byte
// whose bit 0 is the key flag, bit 1 a pop before the push and bit 2 the
// sound format.
void queued(const char *bytes, size_t size)
{
    if (size < 1)
        return;
    QFrameQueue queue;
    queue.setMaxFrames(1 + quint8(bytes[0]) % 64);
    queue.setMaxAgeMs(quint8(bytes[0]) * 4);
    for (size_t at = 1; at + 9 <= size; at += 9) {
        const qint64 time = qFromLittleEndian<qint64>(bytes + at);
        const quint8 flags = quint8(bytes[at + 8]);
        if (flags & 2) {
            IfFrame *out = nullptr;
            if (queue.pop(&out))
                out->release();
        }
        QIfHolder<IfFrame> frame;
        if (!allocator().allocate(1, frame.slot()))
            abort();
        frame->setSize(1);
        frame->meta()->setTime(time);
        frame->meta()->setKey(flags & 1);
        frame->meta()->setFormat(flags & 4 ? QMediaFormat::Pcm : QMediaFormat::H264);
        queue.push(frame.get());
        if (queue.size() > queue.maxFrames())
            abort();
    }
    queue.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    linkFrames(bytes, size);
    coreFrame(bytes, size);
    description(bytes, size);
    queued(bytes, size);
    return 0;
}
