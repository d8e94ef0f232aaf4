// Arbitrary bytes as the recorder stand-in's media frames: as one media frame
// body of the video link, as the request bodies of the link, and as a
// segment file of its recording read record by record. Nothing may crash
// or read outside the input; a frame that is read must point into the input
// and write back to the same bytes.
#include "segments/segmentstore.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class T> void decodeRecord(const char *data, size_t size)
{
    T record;
    if (decodeVideoLink(data, qint64(size), record)) {
        const QByteArray again = encodeVideoLink(record);
        T back;
        if (!decodeVideoLink(again.constData(), again.size(), back))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    QVideoLinkMediaFrame frame;
    if (readVideoLinkMediaFrame(bytes, qint64(size), frame)) {
        if (size_t(frame.payloadSize) + QVideoLinkMediaFrame::kHeaderSize != size)
            abort();
        if (frame.payloadSize > 0 && frame.payload != bytes + QVideoLinkMediaFrame::kHeaderSize)
            abort();
        const QByteArray again = writeVideoLinkMediaFrame(frame);
        if (size_t(again.size()) != size || memcmp(again.constData(), bytes, size) != 0)
            abort();
    }
    decodeRecord<QVideoLinkStreamStart>(bytes, size);
    decodeRecord<QVideoLinkArchiveOpen>(bytes, size);
    decodeRecord<QVideoLinkArchiveRead>(bytes, size);
    decodeRecord<QVideoLinkReply>(bytes, size);
    decodeRecord<QVideoLinkStreamStatus>(bytes, size);

    if (size == 0)
        return 0;
    FILE *file = fmemopen(const_cast<char *>(bytes), size, "rb");
    if (!file)
        return 0;
    size_t records = 0;
    QSegmentFrame record;
    while (readSegmentRecord(file, &record)) {
        if (size_t(record.data.size()) > size)
            abort();
        if (++records > size)
            abort();
    }
    fclose(file);
    return 0;
}
