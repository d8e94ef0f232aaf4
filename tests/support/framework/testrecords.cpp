/*
 * Builds one filled-in QTestAllForms value that mixes ordinary contents with edge values: integer
 * limits, non-ASCII text, and empty strings and byte arrays inside lists.
 */
#include "tests/support/framework/testrecords.h"

namespace tolmarc::test {

QTestAllForms sampleAllForms()
{
    QTestAllForms r;
    r.number = -123456;
    r.big = std::numeric_limits<qint64>::max();
    r.flag = true;
    r.byte = 200;
    r.text = QStringLiteral("Grüße <&> \"z\" \u20ac");
    // Four bytes, the first of them zero, so handling the data as a C string would lose them all.
    r.data = QByteArray::fromHex("00ab10ff");
    r.names = QStringList {QStringLiteral("a"), QString(), QStringLiteral("ccc")};
    r.ints = {1, -2, 2147483647};
    r.longs = {std::numeric_limits<qint64>::min(), 5};
    r.bools = {true, false, true};
    r.blobs = {QByteArray("\x01\x02", 2), QByteArray()};
    // Elements not assigned keep their defaults: week[0] and week[2] stay false.
    r.week[1] = true;
    r.week[3] = true;
    r.labels[0] = QStringLiteral("left");
    r.stamps = {-1, 1700000000000};
    r.block[0] = 0x7f;
    r.block[2] = 0x80;
    r.inner.stamp = 42;
    r.inner.blob = QByteArray("xyz");
    r.entries = {QTestEntry {QStringLiteral("one"), 1, true}, QTestEntry {QString(), -7, false}};
    r.mode = QTestMode::Auto;
    r.delete_ = 9;
    return r;
}

} // namespace tolmarc::test
