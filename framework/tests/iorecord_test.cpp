/*
 * Encodes test records to binary and XML, decodes them into a second record and compares the two
 * with qIoEqual, which has its own check field by field. Bad input is made by cutting an encoding
 * short or by joining hand-made counts with le32Bytes. A decoder must then fail without running
 * past its end or growing a list beyond what the remaining bytes can hold.
 */
#include "tests/support/framework/testrecords.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolmarc::test;

namespace {

// Gives the four little-endian bytes of a count or integer whatever the host's byte order; -3
// becomes fd ff ff ff.
QByteArray le32Bytes(qint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

TEST(IoRecord, BlockUserRequestMatchesTheWorkedExample)
{
    QTestBlockUserReq req;
    req.user.login = QStringLiteral("ab");
    req.user.blockEndTime = 5;
    req.removeBlockade = true;
    EXPECT_EQ(qIoBinarySize(req), 17 + 2 * 2);
    // 02000000 counts two UTF-16 units, not bytes, and 61006200 are those units. The 05 starts
    // blockEndTime and the last byte is removeBlockade, which makes 21 bytes in all.
    EXPECT_EQ(qIoToBinary(req).toHex(),
        QByteArray("02000000610062000000000005000000000000000"
                   "1"));

    QTestBlockUserReq back;
    ASSERT_TRUE(qIoFromBinary(qIoToBinary(req), back));
    EXPECT_TRUE(qIoEqual(req, back));
}

TEST(IoRecord, EveryFormRoundTripsInBothEncodingsAndBothModes)
{
    const QTestAllForms sample = sampleAllForms();
    const QByteArray body = qIoToBinary(sample);
    // The computed size has to be exact, because callers such as the short-buffer test below size
    // their memory from it.
    EXPECT_EQ(body.size(), qIoBinarySize(sample));
    // fixed part: 4+8+1+1 + 4 bool[4] + 16 int64[2] + 3 block + 8 inner stamp + 4 mode + 4 delete
    // counted parts add their own sizes
    QTestAllForms fromBinary;
    ASSERT_TRUE(qIoFromBinary(body, fromBinary));
    EXPECT_TRUE(qIoEqual(sample, fromBinary));

    for (QIoXmlMode mode : {QIoXmlMode::Plain, QIoXmlMode::Namespaced}) {
        const QString xml = qIoToXml(sample, mode);
        QTestAllForms fromXml;
        // No mode is passed for reading: one reader has to accept both prefixed and plain element
        // names.
        ASSERT_TRUE(qIoFromXml(xml, fromXml)) << xml.toStdString();
        EXPECT_TRUE(qIoEqual(sample, fromXml)) << xml.toStdString();
    }
}

TEST(IoRecord, EveryPrefixOfAnEncodingFailsAndTrailingBytesAreIgnored)
{
    const QTestAllForms sample = sampleAllForms();
    const QByteArray body = qIoToBinary(sample);
    for (int n = 0; n < body.size(); ++n) {
        QTestAllForms r;
        // The reader gets the full data pointer but only n bytes as its length, so a read beyond n
        // would find valid data and wrongly succeed.
        QIoBinaryReader reader(body.constData(), n);
        EXPECT_FALSE(qIoRead(reader, r)) << "prefix " << n;
        // Even a failed read must leave the cursor within the given range.
        EXPECT_LE(reader.cursor, reader.end);
    }
    QTestAllForms r;
    EXPECT_TRUE(qIoFromBinary(body + QByteArray("trailing"), r));
    EXPECT_TRUE(qIoEqual(sample, r));
}

TEST(IoRecord, WriterFailsInABufferOneByteShort)
{
    const QTestAllForms sample = sampleAllForms();
    QByteArray buffer(int(qIoBinarySize(sample)) - 1, 0);
    QIoBinaryWriter writer(buffer.data(), buffer.size());
    EXPECT_FALSE(qIoWrite(writer, sample));
}

TEST(IoRecord, RecordWithoutFieldsIsZeroBytesAndOneElement)
{
    QTestEmpty e;
    EXPECT_EQ(qIoBinarySize(e), 0);
    // Neither writer nor reader has a buffer here; a record of zero bytes must succeed without
    // one.
    QIoBinaryWriter writer;
    EXPECT_TRUE(qIoWrite(writer, e));
    QIoBinaryReader reader;
    EXPECT_TRUE(qIoRead(reader, e));
    EXPECT_EQ(qIoToXml(e), QStringLiteral("<TestEmpty/>"));
    EXPECT_TRUE(qIoFromXml(QStringLiteral("<TestEmpty/>"), e));
}

TEST(IoRecord, ClearRestoresDefaultsAndEqualSeesEveryField)
{
    QTestAllForms r = sampleAllForms();
    qIoClear(r);
    EXPECT_TRUE(qIoEqual(r, QTestAllForms()));
    EXPECT_EQ(r.number, -1); // a default other than zero
    EXPECT_TRUE(r.entries.isEmpty());

    // Each change touches one field of a fresh copy and must differ from the sample's value there,
    // or the comparison proves nothing. A field added to QTestAllForms needs an entry of its own.
    const std::vector<std::function<void(QTestAllForms &)>> changes = {
        [](QTestAllForms &x) { x.number = 0; },
        [](QTestAllForms &x) { x.big = 1; },
        [](QTestAllForms &x) { x.flag = false; },
        [](QTestAllForms &x) { x.byte = 1; },
        [](QTestAllForms &x) { x.text += QLatin1Char('x'); },
        [](QTestAllForms &x) { x.data[0] = 1; },
        [](QTestAllForms &x) { x.names[1] = QStringLiteral("b"); },
        [](QTestAllForms &x) { x.ints.removeLast(); },
        [](QTestAllForms &x) { x.longs[1] = 6; },
        [](QTestAllForms &x) { x.bools[0] = false; },
        [](QTestAllForms &x) { x.blobs[1] = "z"; },
        [](QTestAllForms &x) { x.week[0] = true; },
        [](QTestAllForms &x) { x.labels[1] = QStringLiteral("right"); },
        [](QTestAllForms &x) { x.stamps[0] = 0; },
        [](QTestAllForms &x) { x.block[1] = 1; },
        [](QTestAllForms &x) { x.inner.blob.clear(); },
        [](QTestAllForms &x) { x.entries[1].on = true; },
        [](QTestAllForms &x) { x.mode = QTestMode::On; },
        [](QTestAllForms &x) { x.delete_ = 0; },
    };
    const QTestAllForms sample = sampleAllForms();
    for (size_t i = 0; i < changes.size(); ++i) {
        QTestAllForms changed = sample;
        changes[i](changed);
        EXPECT_FALSE(qIoEqual(sample, changed)) << "change " << i;
    }
}

TEST(IoRecord, NegativeListCountReadsEmptyAndTheNextFieldFollows)
{
    QTestEmptyList r;
    // The count -3 is consumed like any other, so the reader stands at the 9 for tail.
    ASSERT_TRUE(qIoFromBinary(le32Bytes(-3) + le32Bytes(9), r));
    EXPECT_TRUE(r.entries.isEmpty());
    EXPECT_EQ(r.tail, 9);
}

TEST(IoRecord, ListOfFieldlessRecordsCannotOutgrowTheBody)
{
    QTestEmptyList r;
    // A count of 2^31 - 1 zero-byte entries with 4 bytes left is refused at
    // once instead of appending two billion empty entries.
    EXPECT_FALSE(qIoFromBinary(le32Bytes(0x7fffffff) + le32Bytes(9), r));
    EXPECT_TRUE(r.entries.isEmpty());
    // Counts that the remaining bytes can hold still read.
    ASSERT_TRUE(qIoFromBinary(le32Bytes(2) + le32Bytes(9), r));
    // The limit is the number of bytes left, not the size of an entry: 2 entries pass with 4 bytes
    // left, and since they consume none, tail still gets its 9.
    EXPECT_EQ(r.entries.size(), 2);
    EXPECT_EQ(r.tail, 9);
}

TEST(IoRecord, FixedArraysAndBlocksTakeNoCount)
{
    QTestAllForms r;
    r.block[0] = 0xaa;
    r.block[2] = 0x55;
    const QByteArray body = qIoToBinary(r);
    // number, big, flag, byte, text, data, 5 list counts, week[4], 2 labels, 2 stamps, block
    const int blockAt = 4 + 8 + 1 + 1 + 4 + 4 + 5 * 4 + 4 + 2 * 4 + 2 * 8;
    // blockAt is 70. A count before any of the fixed arrays, or before the block itself, would
    // move these three bytes.
    EXPECT_EQ(body.mid(blockAt, 3).toHex(), QByteArray("aa0055"));
    // After the block come the inner stamp, the inner blob's count, the entries count, mode and
    // delete_: 24 bytes, 97 in total.
    EXPECT_EQ(qIoBinarySize(r), blockAt + 3 + 8 + 4 + 4 + 4 + 4);
}

} // namespace
