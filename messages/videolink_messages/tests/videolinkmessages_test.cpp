// The video link of the recorder stand-in: the media frame layout, the
// reader's checks of a header, and request and reply records both ways.

#include "messages/videolink_messages/videolinkmessages.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

// The frame only points at the bytes of payload, so the array passed in must outlive the frame;
// the tests keep it in a local variable for that reason. The time needs more than 32 bits.
QVideoLinkMediaFrame videoFrame(const QByteArray &payload)
{
    QVideoLinkMediaFrame f;
    f.streamId = 7;
    f.codec = 5;
    f.flags = QVideoLinkMediaFrame::kKey;
    f.timeMs = 1700000000123;
    f.width = 1280;
    f.height = 720;
    f.payload = payload.constData();
    f.payloadSize = payload.size();
    return f;
}

TEST(VideoLinkMediaFrame, LayoutIsFixedAndReadsBackInPlace)
{
    // The length is given because the data begins with zero bytes, which would otherwise end the
    // array at once.
    const QByteArray payload("\x00\x00\x00\x01\x65", 5);
    const QByteArray body = writeVideoLinkMediaFrame(videoFrame(payload));
    // 40 bytes of header and 5 of payload.
    ASSERT_EQ(body.size(), 45);
    // The fields are read at fixed offsets, without the reader: a layout changed in writer and
    // reader alike would still read back well, but fails here.
    EXPECT_EQ(qFromLittleEndian<qint32>(body.constData()), 7);
    EXPECT_EQ(qFromLittleEndian<qint32>(body.constData() + 4), 5);
    EXPECT_EQ(qFromLittleEndian<quint32>(body.constData() + 8), 1u);
    EXPECT_EQ(qFromLittleEndian<qint64>(body.constData() + 12), 1700000000123);
    EXPECT_EQ(qFromLittleEndian<qint32>(body.constData() + 20), 1280);
    EXPECT_EQ(qFromLittleEndian<qint32>(body.constData() + 24), 720);
    EXPECT_EQ(qFromLittleEndian<qint32>(body.constData() + 36), 5);

    QVideoLinkMediaFrame read;
    ASSERT_TRUE(readVideoLinkMediaFrame(body.constData(), body.size(), read));
    EXPECT_EQ(read.streamId, 7);
    EXPECT_TRUE(read.key());
    EXPECT_FALSE(read.isAudio());
    // The pointers must be equal, not just the bytes: the reader copies no payload, so body has to
    // stay alive and unchanged while read is used.
    EXPECT_EQ(read.payload, body.constData() + 40);
    EXPECT_EQ(QByteArray(read.payload, read.payloadSize), payload);
}

TEST(VideoLinkMediaFrame, TextTravelsAfterThePayloadAndIsCheckedAsWhole)
{
    const QByteArray payload("\x00\x00\x00\x01\x65", 5);
    const QByteArray text("ITEM Coffee 3.20\nTOTAL 3.20");
    QVideoLinkMediaFrame f = videoFrame(payload);
    f.text = text.constData();
    f.textSize = text.size();
    const QByteArray body = writeVideoLinkMediaFrame(f);
    // The text adds its own 4-byte size and its 27 bytes behind the payload: 45 + 4 + 27 = 76.
    ASSERT_EQ(body.size(), 45 + 4 + text.size());
    // The caller set only the key flag, 1; the writer adds the text flag, 8, by itself.
    EXPECT_EQ(qFromLittleEndian<quint32>(body.constData() + 8), 1u | 8u);
    EXPECT_EQ(qFromLittleEndian<qint32>(body.constData() + 36), 5); // the payload alone
    QVideoLinkMediaFrame read;
    ASSERT_TRUE(readVideoLinkMediaFrame(body.constData(), body.size(), read));
    EXPECT_EQ(QByteArray(read.payload, read.payloadSize), payload);
    EXPECT_EQ(QByteArray(read.text, read.textSize), text);

    // A text size that does not match the bytes, a negative or too long one,
    // or the flag without the size: refused.
    for (qint32 size : {qint32(text.size()) + 1, qint32(text.size()) - 1, -1,
             QVideoLinkMediaFrame::kMaxText + 1}) {
        QByteArray broken = body;
        // The text size sits right behind the payload, at 40 + 5 = 45. One more or one less than
        // the real size breaks the exact length check, while -1 and a size above the cap fail the
        // range check.
        qToLittleEndian<qint32>(size, broken.data() + 45);
        EXPECT_FALSE(readVideoLinkMediaFrame(broken.constData(), broken.size(), read)) << size;
    }
    // The payload ends at byte 45, so 47 bytes leave only two of the four that the text size
    // needs. The reader must refuse before it reads them.
    EXPECT_FALSE(readVideoLinkMediaFrame(body.constData(), 47, read));
    // A text too long to go along is left out, and so is its flag.
    const QByteArray longText(QVideoLinkMediaFrame::kMaxText + 1, 'x');
    f.text = longText.constData();
    f.textSize = longText.size();
    // An overlong text does not make the write fail: the picture still goes out, as the same 45
    // bytes as a frame that never had a text.
    const QByteArray plain = writeVideoLinkMediaFrame(f);
    ASSERT_EQ(plain.size(), 45);
    ASSERT_TRUE(readVideoLinkMediaFrame(plain.constData(), plain.size(), read));
    EXPECT_EQ(read.textSize, 0);
    EXPECT_EQ(read.flags, 1u);
}

// Sound leaves width and height at zero and takes two bytes per sample, so 160 samples need
// exactly 320 bytes.
TEST(VideoLinkMediaFrame, SoundCarriesRateAndSamples)
{
    const QByteArray samples(320, '\x01');
    QVideoLinkMediaFrame f;
    f.codec = -60;
    f.flags = QVideoLinkMediaFrame::kKey;
    f.sampleRate = 8000;
    f.sampleCount = 160;
    f.payload = samples.constData();
    f.payloadSize = samples.size();
    const QByteArray body = writeVideoLinkMediaFrame(f);
    QVideoLinkMediaFrame read;
    ASSERT_TRUE(readVideoLinkMediaFrame(body.constData(), body.size(), read));
    EXPECT_TRUE(read.isAudio());
    EXPECT_EQ(read.sampleCount, 160);
    // 161 samples would need 322 bytes, and the payload still has 320.
    f.sampleCount = 161; // does not match the payload
    EXPECT_TRUE(writeVideoLinkMediaFrame(f).isEmpty());
}

// Each broken header is refused and leaves the frame as it was.
TEST(VideoLinkMediaFrame, ReaderRefusesBrokenHeaders)
{
    // With 16 bytes of payload the good body is 56 bytes long, and the sizes 17 and 15 below miss
    // it by one on either side.
    const QByteArray payload(16, 'x');
    const QByteArray good = writeVideoLinkMediaFrame(videoFrame(payload));
    struct Case
    {
        const char *what;
        int offset; // -1: cut the body instead
        qint32 value;
    };
    // Each row overwrites one 32-bit header field of a good video frame at the given offset and
    // leaves the rest valid, so a refusal comes from that field. The value 8 in the flags
    // announces a text, but the body ends at byte 56 and has no room for the text size.
    const Case cases[] = {
        {"unknown codec", 4, 3},
        {"unknown flag", 8, 8},
        {"negative width", 20, -1},
        {"zero height", 24, 0},
        {"too wide", 20, QVideoLinkMediaFrame::kMaxDimension + 1},
        {"video with a sample rate", 28, 8000},
        {"payload longer than the body", 36, 17},
        {"payload shorter than the body", 36, 15},
        {"negative payload", 36, -1},
        {"payload above the cap", 36, QVideoLinkMediaFrame::kMaxPayload + 1},
        {"body shorter than the header", -1, 39},
    };
    for (const Case &c : cases) {
        QByteArray body = good;
        if (c.offset < 0)
            body.truncate(c.value);
        else
            qToLittleEndian<qint32>(c.value, body.data() + c.offset);
        QVideoLinkMediaFrame read;
        // The good header carries stream id 7, so finding 99 afterwards shows that the reader did
        // not store the id before it refused.
        read.streamId = 99;
        EXPECT_FALSE(readVideoLinkMediaFrame(body.constData(), body.size(), read)) << c.what;
        EXPECT_EQ(read.streamId, 99) << c.what;
    }
    QVideoLinkMediaFrame read;
    EXPECT_FALSE(readVideoLinkMediaFrame(nullptr, 0, read));
}

TEST(VideoLinkMediaFrame, WriterRefusesWhatTheReaderWould)
{
    const QByteArray payload(QVideoLinkMediaFrame::kMaxPayload + 1, 'x');
    EXPECT_TRUE(writeVideoLinkMediaFrame(videoFrame(payload)).isEmpty());
    const QByteArray fits(QVideoLinkMediaFrame::kMaxPayload, 'x');
    const QByteArray body = writeVideoLinkMediaFrame(videoFrame(fits));
    // The largest payload, the 40 header bytes and 8 more fill exactly 4 MiB, which makes
    // kMaxPayload 4194256. A change to the header size or to the cap has to keep this sum.
    EXPECT_EQ(body.size() + 8, 4194304);
}

TEST(VideoLinkRecords, RequestAndReplyReadBack)
{
    QVideoLinkArchiveOpen open;
    open.requestId = 3;
    open.streamId = 9;
    open.camera = 1;
    open.timeMs = 1700000000000;
    open.audio = true;
    const QByteArray body = encodeVideoLink(open);
    // Three 4-byte numbers, the 8-byte time and one byte for the bool: 21 bytes, with nothing
    // added around the fields.
    EXPECT_EQ(body.size(), 4 + 4 + 4 + 8 + 1);
    QVideoLinkArchiveOpen back;
    ASSERT_TRUE(decodeVideoLink(body.constData(), body.size(), back));
    EXPECT_EQ(back.streamId, 9);
    EXPECT_EQ(back.timeMs, 1700000000000);
    EXPECT_TRUE(back.audio);
    // A body cut short is refused and the record untouched.
    QVideoLinkArchiveOpen cut;
    EXPECT_FALSE(decodeVideoLink(body.constData(), body.size() - 1, cut));
    EXPECT_EQ(cut.timeMs, 0);

    // Unlike the request, the reply holds a string and two lists, so this covers fields of
    // variable length; endOfArchive is set to true so that a lost flag would differ from the
    // default.
    QVideoLinkReply reply;
    reply.requestId = 3;
    reply.error = QStringLiteral("no recording");
    reply.starts = {1, 5};
    reply.ends = {2, 9};
    reply.endOfArchive = true;
    const QByteArray replyBody = encodeVideoLink(reply);
    QVideoLinkReply replyBack;
    ASSERT_TRUE(decodeVideoLink(replyBody.constData(), replyBody.size(), replyBack));
    EXPECT_EQ(replyBack.error, reply.error);
    EXPECT_EQ(replyBack.ends, reply.ends);
    EXPECT_TRUE(replyBack.endOfArchive);
}

} // namespace
