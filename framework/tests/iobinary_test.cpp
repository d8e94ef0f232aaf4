/*
 * Pins down the byte format and the failure rules of the binary reader and writer. Numbers are
 * little-endian; strings, byte arrays and lists start with a 32-bit count, while plain arrays have
 * none. The reader tests build their input with two small helpers instead of the writer, so an
 * error shared by both sides cannot hide, and the array test at the end sends data through both.
 * What a failed call leaves behind depends on the type: a fixed field does not move the cursor, a
 * list keeps the entries already read, and the writer keeps a count that still fitted.
 */
#include "framework/iobinary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// For example, 2 gives 02 00 00 00 and -1 gives ff ff ff ff.
QByteArray le32(qint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

// Writes the units alone, low byte first and without a count: "ab" gives 61 00 62 00. Tests put
// le32() in front, with the number of units rather than of bytes.
QByteArray utf16(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xff));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

TEST(IoBinaryReader, FixedFieldsFailWithTheCursorUnchangedWhenShort)
{
    const QByteArray body("\x01\x02\x03", 3);
    QIoBinaryReader r(body);
    qint32 i = 77;
    qint64 l = 77;
    // Three bytes are too few for the 4 of an int or the 8 of a long long. The targets start at 77
    // so that a failed read which wrote to one would show.
    EXPECT_FALSE(r.readInt(i));
    EXPECT_FALSE(r.readLongLong(l));
    EXPECT_EQ(i, 77);
    EXPECT_EQ(r.cursor, r.start);
    quint8 byte;
    EXPECT_TRUE(r.readByte(byte));
    EXPECT_EQ(byte, 1);
    bool flag = false;
    EXPECT_TRUE(r.readBool(flag)); // any non-zero byte is true
    EXPECT_TRUE(flag);
    char raw[2];
    // One byte is left and two are wanted. The failure consumes nothing, so the read of one byte
    // after it still succeeds.
    EXPECT_FALSE(r.readRaw(raw, 2));
    EXPECT_TRUE(r.readRaw(raw, 1));
    EXPECT_EQ(r.remaining(), 0);
}

TEST(IoBinaryReader, IntegersAreLittleEndianTwosComplement)
{
    // The first four bytes are 0xfffffffe, which is -2. The other eight have their lowest and
    // highest bytes set, so a wrong byte order or a lost upper half would change the value.
    const QByteArray body = QByteArray::fromHex("feffffff"
                                                "0500000000000080");
    QIoBinaryReader r(body);
    qint32 i;
    qint64 l;
    ASSERT_TRUE(r.readInt(i));
    ASSERT_TRUE(r.readLongLong(l));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(l, qint64(0x8000000000000005ULL));
}

struct StringCase
{
    const char *what;
    QByteArray body;
    bool ok;
    QString value;
    // Checked for successful cases alone; the failing rows carry -1 as a filler.
    qint64 consumed;
};

TEST(IoBinaryReader, StringCountRules)
{
    // The count is in units of two bytes, so the size check has to double it. In 32 bits
    // 0x7fffffff doubles to -2 and 0x40000000 to the lowest negative number, and both would pass a
    // plain "not more than what is left" test. In the second row 4 + 4 bytes are consumed and the
    // x stays unread.
    const StringCase cases[] = {
        {"zero count", le32(0), true, QString(), 4},
        {"two units", le32(2) + utf16("ab") + "x", true, QStringLiteral("ab"), 8},
        {"negative count", le32(-1) + "abcd", false, QString(), -1},
        {"count beyond body", le32(3) + utf16("ab"), false, QString(), -1},
        {"count near 2^31 doubles past 32 bits", le32(0x7fffffff) + QByteArray(8, 'a'), false,
            QString(), -1},
        {"count 2^30 doubles to 2^31", le32(0x40000000) + QByteArray(8, 'a'), false, QString(), -1},
        {"short count", QByteArray("\x01\x00", 2), false, QString(), -1},
    };
    for (const StringCase &c : cases) {
        SCOPED_TRACE(c.what);
        QIoBinaryReader r(c.body);
        // Old text in the target shows that a zero count empties it.
        QString s = QStringLiteral("old");
        EXPECT_EQ(r.readString(s), c.ok);
        if (c.ok) {
            EXPECT_EQ(s, c.value);
            EXPECT_TRUE(s.isEmpty() == c.value.isEmpty());
            EXPECT_EQ(r.cursor - r.start, c.consumed);
        }
    }
}

// A target that owns room enough is filled in place; one that shares its
// text with another string, or is too small, gets a block of its own, and the
// other string keeps its text.
TEST(IoBinaryReader, StringTargetsInPlaceOrOfTheirOwn)
{
    const QByteArray body = le32(2) + utf16("ab");
    {
        QString roomy(10, QLatin1Char('x')); // its own block, room for 10
        QIoBinaryReader r(body);
        ASSERT_TRUE(r.readString(roomy));
        EXPECT_EQ(roomy, QStringLiteral("ab"));
    }
    {
        QString shared(4, QLatin1Char('w'));
        // Qt strings share their text until one is changed, so writing into the block without
        // detaching would alter this copy too.
        const QString other = shared;
        QIoBinaryReader r(body);
        ASSERT_TRUE(r.readString(shared));
        EXPECT_EQ(shared, QStringLiteral("ab"));
        EXPECT_EQ(other, QStringLiteral("wwww"));
    }
    {
        QString small(1, QLatin1Char('q'));
        const QByteArray longer = le32(5) + utf16("hello");
        QIoBinaryReader r(longer);
        ASSERT_TRUE(r.readString(small));
        EXPECT_EQ(small, QStringLiteral("hello"));
    }
}

TEST(IoBinaryReader, ByteArrayLengthRules)
{
    QByteArray v;
    {
        const QByteArray body = le32(-1) + "abc";
        QIoBinaryReader r(body);
        EXPECT_FALSE(r.readBytes(v));
    }
    {
        const QByteArray body = le32(4) + "abc";
        QIoBinaryReader r(body);
        EXPECT_FALSE(r.readBytes(v));
    }
    {
        // Adding this length to the offset 4 would overflow a signed 32-bit sum, so a check done
        // that way could let it through.
        const QByteArray body = le32(0x7fffffff) + "abc";
        QIoBinaryReader r(body);
        EXPECT_FALSE(r.readBytes(v));
    }
    {
        const QByteArray body = le32(3) + "abcd";
        QIoBinaryReader r(body);
        ASSERT_TRUE(r.readBytes(v));
        EXPECT_EQ(v, QByteArray("abc"));
        EXPECT_EQ(r.remaining(), 1);
    }
}

TEST(IoBinaryReader, ListRules)
{
    // count -1: empty list, 4 bytes consumed, old entries gone
    {
        // A count of -1 is an error for strings and byte arrays but means an empty list here. The
        // 9 after it must stay unread.
        const QByteArray body = le32(-1) + le32(9);
        QIoBinaryReader r(body);
        QList<qint32> list {1, 2};
        ASSERT_TRUE(r.readIntList(list));
        EXPECT_TRUE(list.isEmpty());
        EXPECT_EQ(r.remaining(), 4);
    }
    // count 3, second element cut short: false, first element kept
    {
        // The first element reads as "a". The second announces 5 units, or 10 bytes, and finds 4.
        // The old entry is gone by then, so after a failure the list is neither the old nor the
        // complete new one.
        const QByteArray body = le32(3) + le32(1) + utf16("a") + le32(5) + utf16("ab");
        QIoBinaryReader r(body);
        QStringList list {QStringLiteral("old")};
        EXPECT_FALSE(r.readStringList(list));
        EXPECT_EQ(list, QStringList {QStringLiteral("a")});
    }
    // fewer than 4 bytes for the count: false and the old entries stay
    {
        const QByteArray body("\x01\x00", 2);
        QIoBinaryReader r(body);
        QList<bool> list {true};
        EXPECT_FALSE(r.readBoolList(list));
        EXPECT_EQ(list, QList<bool> {true});
    }
    // a huge count with few bytes fails when the bytes run out and reserves
    // nothing beyond them (no allocation of 2^31 entries)
    {
        const QByteArray body = le32(0x7fffffff) + le32(1) + le32(2);
        QIoBinaryReader r(body);
        QList<qint32> ints;
        EXPECT_FALSE(r.readIntList(ints));
        EXPECT_EQ(ints, (QList<qint32> {1, 2}));
        QIoBinaryReader r2(body);
        QList<QByteArray> blobs;
        // The same bytes read differently as blobs: length 1 takes the byte 02, and the three
        // bytes left are too few for the next length.
        EXPECT_FALSE(r2.readByteArrayList(blobs));
    }
    // bool list of three: 7 bytes, any non-zero byte true
    {
        // The length is given because the literal contains a zero byte, where a plain C string
        // would end.
        const QByteArray body = le32(3) + QByteArray("\x01\x00\x02", 3);
        QIoBinaryReader r(body);
        QList<bool> list;
        ASSERT_TRUE(r.readBoolList(list));
        EXPECT_EQ(list, (QList<bool> {true, false, true}));
    }
}

TEST(IoBinaryWriter, WritesAndFailsWhenOutOfRoom)
{
    char buffer[32];
    {
        QIoBinaryWriter w(buffer, 3);
        EXPECT_FALSE(w.writeInt(1));
        EXPECT_EQ(w.written(), 0);
    }
    {
        // The count fits, the units do not: false with the count written.
        QIoBinaryWriter w(buffer, 7);
        EXPECT_FALSE(w.writeString(QStringLiteral("ab")));
        EXPECT_EQ(w.written(), 4);
    }
    {
        QIoBinaryWriter w(buffer, 8);
        // The count and the five bytes need 9, one more than there is room for. The count stays
        // written, so written() after a failure does not mark a usable message.
        EXPECT_FALSE(w.writeBytes(QByteArray("abcde")));
        EXPECT_EQ(w.written(), 4);
    }
    {
        QIoBinaryWriter w(buffer, sizeof buffer);
        ASSERT_TRUE(w.writeString(QStringLiteral("ab")));
        ASSERT_TRUE(w.writeLongLong(-2));
        ASSERT_TRUE(w.writeBool(true));
        // Count 2, the two units, -2 in eight bytes and 01 for true: 4 + 4 + 8 + 1 = 17 bytes.
        EXPECT_EQ(QByteArray(buffer, int(w.written())).toHex(),
            QByteArray("0200000061006200feffffffffffffff01"));
    }
    {
        const QList<qint64> longs {1, 2};
        // The list count takes 4 bytes, "ab" takes 4 + 4, and the empty string still takes 4 for
        // its own count.
        EXPECT_EQ(binarySizeStringList(QStringList {QStringLiteral("ab"), QString()}), 4 + 8 + 4);
        QIoBinaryWriter w(buffer, 19);
        EXPECT_FALSE(w.writeLongLongList(longs)); // needs 20
        QIoBinaryWriter w2(buffer, 20);
        EXPECT_TRUE(w2.writeLongLongList(longs));
    }
}

TEST(IoBinaryArrays, StringArraysHaveNoCount)
{
    const QString in[2] = {QStringLiteral("x"), QString()};
    // The strings keep their own counts, but the number of strings is not stored, so the reader
    // has to be given the same 2. The sum of 10 is exactly the size of the buffer below.
    EXPECT_EQ(binarySizeStringArray(in, 2), 4 + 2 + 4);
    char buffer[10];
    QIoBinaryWriter w(buffer, sizeof buffer);
    ASSERT_TRUE(w.writeStringArray(in, 2));
    QString out[2] = {QStringLiteral("old"), QStringLiteral("old")};
    QIoBinaryReader r(buffer, sizeof buffer);
    ASSERT_TRUE(r.readStringArray(out, 2));
    EXPECT_EQ(out[0], in[0]);
    EXPECT_TRUE(out[1].isEmpty());
}

} // namespace
