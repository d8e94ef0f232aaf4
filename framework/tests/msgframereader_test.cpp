/*
 * Builds byte streams of frames, each an 8-byte header followed by its body, and passes them to
 * QMsgFrameReader in pieces. Data goes in through prepare and commit, and next then takes out
 * complete frames, asks for more or reports an oversized header.
 */
#include "framework/msgframereader.h"

#include <QByteArray>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The type comes first, then the body length, both little-endian; header(7, 3) is 07 00 00 00 03
// 00 00 00. Unsigned parameters allow values that are negative when read as signed.
QByteArray header(quint32 type, quint32 length)
{
    QByteArray out(8, '\0');
    qToLittleEndian<quint32>(type, out.data());
    qToLittleEndian<quint32>(length, out.data() + 4);
    return out;
}

// Writes the bytes the way a socket read would. prepare may offer less space than is left, so each
// round copies what fits, commits exactly that much and asks for new space.
void feed(QMsgFrameReader &reader, const QByteArray &bytes)
{
    int offset = 0;
    while (offset < bytes.size()) {
        QMsgFrameReader::Space space = reader.prepare();
        const int n = std::min<int>(int(space.size), bytes.size() - offset);
        std::memcpy(space.data, bytes.constData() + offset, size_t(n));
        reader.commit(size_t(n));
        offset += n;
    }
}

TEST(MsgFrameReader, HeaderLimits)
{
    struct Row
    {
        quint32 type;
        quint32 length;
        bool accepted;
    } rows[] = {
        {0, 0, true},
        {100000, 0, true},
        {100001, 0, false},
        {5, 104857600, true},
        {5, 104857601, false},
        {0xFFFFFFFFu, 0, false}, // -1 counts as too large
        {5, 0xFFFFFFFFu, false},
        {0x80000000u, 0, false},
    };
    for (const Row &row : rows) {
        QMsgFrameReader reader;
        feed(reader, header(row.type, row.length));
        QMsgFrameReader::Frame frame;
        const QMsgFrameReader::Result result = reader.next(frame);
        // Only the header is fed, so an accepted row gives a frame when its length is 0 and
        // NeedMore otherwise. Both limits are inclusive: 100000 passes, 100001 does not.
        if (row.accepted)
            EXPECT_NE(result, QMsgFrameReader::Result::Oversize) << row.type << " " << row.length;
        else
            EXPECT_EQ(result, QMsgFrameReader::Result::Oversize) << row.type << " " << row.length;
    }
}

TEST(MsgFrameReader, SplitsAStreamIntoFramesWhateverTheReadSizes)
{
    QByteArray stream = header(5, 0) + header(7, 3) + "abc" + header(9, 70000)
        + QByteArray(70000, 'x') + header(1, 1) + "z";
    // The steps split headers and bodies at different places; 8 is exactly one header, and 200000
    // delivers the whole stream at once.
    for (int step : {1, 5, 8, 9, 4096, 200000}) {
        QMsgFrameReader reader;
        std::vector<std::pair<qint32, QByteArray>> frames;
        int nulls = 0;
        for (int offset = 0; offset < stream.size(); offset += step) {
            const QByteArray piece = stream.mid(offset, step);
            feed(reader, piece);
            QMsgFrameReader::Frame frame;
            // One piece can complete several frames, so next is called until it has no more.
            while (reader.next(frame) == QMsgFrameReader::Result::Frame) {
                nulls += frame.data == nullptr;
                frames.push_back(
                    {frame.type, frame.data ? QByteArray(frame.data, frame.length) : QByteArray()});
            }
        }
        ASSERT_EQ(frames.size(), 4u) << "read size " << step;
        EXPECT_EQ(frames[0].first, 5);
        EXPECT_EQ(nulls, 1) << "an empty body comes without data";
        EXPECT_EQ(frames[1].second, QByteArray("abc"));
        EXPECT_EQ(frames[2].second, QByteArray(70000, 'x'));
        EXPECT_EQ(frames[3].second, QByteArray("z"));
        // No byte may remain once the last frame has been taken.
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(MsgFrameReader, AnAnnouncedLargeBodyDoesNotAllocateBeforeItsBytesArrive)
{
    QMsgFrameReader reader;
    // Only 108 bytes arrive, although the length is the largest one allowed.
    feed(reader, header(5, 104857600) + QByteArray(100, 'a'));
    QMsgFrameReader::Frame frame;
    EXPECT_EQ(reader.next(frame), QMsgFrameReader::Result::NeedMore);
    // The next read is offered space in proportion to what has arrived, not
    // the 100 MiB that the header announces.
    EXPECT_LE(reader.prepare().size, size_t(4 * QMsgFrameReader::kReadSize));
}

} // namespace
