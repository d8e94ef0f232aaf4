#pragma once

// Records of the encoding tests, the fuzz targets and the benchmarks. They
// cover every field form of the engine; the independent peer in tests/peers/
// knows the same layouts from the wire description.

#include "framework/iorecord.h"

#include <array>

namespace tolmarc::test {

enum class QTestMode {
    Off = 0,
    On = 1,
    Auto = 7,
};

struct QTestBlockedUser
{
    QString login;
    QString address;
    qint64 blockEndTime = 0;
};
Q_IO_RECORD(QTestBlockedUser, "test_messages", Q_IO_FIELD(login), Q_IO_FIELD(address),
    Q_IO_FIELD(blockEndTime))

// The layout of the block-user request of the server group.
struct QTestBlockUserReq
{
    QTestBlockedUser user;
    bool removeBlockade = false;
};
Q_IO_RECORD(QTestBlockUserReq, "test_messages", Q_IO_FIELD(user), Q_IO_FIELD(removeBlockade))

struct QTestPtzMove
{
    qint32 panSpeed = 0;
    qint32 tiltSpeed = 0;
};
Q_IO_RECORD_AS(
    QTestPtzMove, "PtzMove", "general_messages", Q_IO_FIELD(panSpeed), Q_IO_FIELD(tiltSpeed))

struct QTestEmpty
{
};
Q_IO_EMPTY_RECORD(QTestEmpty, "test_messages")

struct QTestEntry
{
    QString name;
    qint32 value = 0;
    bool on = false;
};
Q_IO_RECORD(QTestEntry, "test_messages", Q_IO_FIELD(name), Q_IO_FIELD(value), Q_IO_FIELD(on))

struct QTestInner
{
    qint64 stamp = 0;
    QByteArray blob;
};
Q_IO_RECORD(QTestInner, "test_messages", Q_IO_FIELD(stamp), Q_IO_FIELD(blob))

// Every field form once, in an order that mixes fixed and growing fields.
struct QTestAllForms
{
    qint32 number = -1;
    qint64 big = 0;
    bool flag = false;
    quint8 byte = 0;
    QString text;
    QByteArray data;
    QStringList names;
    QList<qint32> ints;
    QVector<qint64> longs;
    QList<bool> bools;
    QList<QByteArray> blobs;
    bool week[4] = {};
    QString labels[2];
    std::array<qint64, 2> stamps = {};
    quint8 block[3] = {};
    QTestInner inner;
    QList<QTestEntry> entries;
    QTestMode mode = QTestMode::Off;
    qint32 delete_ = 0;
};
Q_IO_RECORD(QTestAllForms, "test_messages", Q_IO_FIELD(number), Q_IO_FIELD(big), Q_IO_FIELD(flag),
    Q_IO_FIELD(byte), Q_IO_FIELD(text), Q_IO_FIELD(data), Q_IO_FIELD(names), Q_IO_FIELD(ints),
    Q_IO_FIELD(longs), Q_IO_FIELD(bools), Q_IO_FIELD(blobs), Q_IO_FIELD(week), Q_IO_FIELD(labels),
    Q_IO_FIELD(stamps), Q_IO_FIELD(block), Q_IO_FIELD(inner), Q_IO_FIELD(entries).item("row"),
    Q_IO_FIELD(mode), Q_IO_FIELD(delete_).named("delete"))

// A list of records without fields: every entry is zero bytes long.
struct QTestEmptyList
{
    QList<QTestEmpty> entries;
    qint32 tail = 0;
};
Q_IO_RECORD(QTestEmptyList, "test_messages", Q_IO_FIELD(entries), Q_IO_FIELD(tail))

// A large list, for the benchmarks.
struct QTestUserList
{
    std::vector<QTestBlockedUser> users;
};
Q_IO_RECORD(QTestUserList, "test_messages", Q_IO_FIELD(users))

// A value of QTestAllForms with every field away from its default.
QTestAllForms sampleAllForms();

} // namespace tolmarc::test
