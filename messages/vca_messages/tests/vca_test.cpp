// The video-analytics group: sizes, stored searches, reading rules,
// registration and the golden vectors of the independent encoder
// (tests/peers/groups/vca_messages.py).

#include "messages/vca_messages/vcamessages.h"
#include "messages/vca_messages/vcaservice.h"
#include "tests/support/framework/messagegrouptest.h"

#include <QSet>

using namespace tolmarc::test;

namespace {

// Rows stand in registration order, which RegistersTheTableInOrder checks. The last value is true
// for a type defined as a command, with a request and a response, and false for the one plain
// message.
const std::vector<QGroupTypeRow> kTable = {
    {"VcaEventNotify", "{237BF623-5A99-42BE-8BEB-3F4428B18332}", false},
    {"VcaQuery", "{581C5079-BE41-44A5-A150-46C2956D79AB}", true},
    {"VcaGetInfo", "{EDFD3409-D6BD-43CF-BB19-A0E34E1EFD44}", true},
    {"VcaSetSchedulerEvent", "{D51309FE-FC3F-427C-B2A2-A1CD1758C353}", true},
    {"VcaGetSchedulerEvent", "{8EEEB50E-4087-4583-9F56-E81EA40AFD47}", true},
};

// time2 and localTime2 are left at zero, so this is an event still going on. The id needs more
// than 32 bits, and rect and dir each hold a negative number, so a field narrowed or read as
// unsigned would show up in a comparison.
QVcaEvent sampleEvent()
{
    QVcaEvent e;
    e.id = qint64(1) << 40;
    e.source = 1;
    e.time1 = 1700000000000;
    e.localTime1 = 1700003600000;
    e.type = QStringLiteral("line");
    e.rect = {-5, 10, 300, 200};
    e.dir = {1, -1};
    e.speed = 12;
    // The second letter is outside ASCII: it is one UTF-16 unit but two bytes in UTF-8. The name
    // therefore counts as four units, or 8 bytes, in the size test.
    e.ruleName = QStringLiteral("r\u00fcle");
    e.zoneName = QStringLiteral("door");
    e.className = QStringLiteral("person");
    return e;
}

QVcaConfigItem sampleZone()
{
    // The explicit length keeps the zero byte in the middle; without it the array would end after
    // the first byte.
    return {3, QStringLiteral("door"), QByteArray("\x01\x00\x01", 3)};
}

// zones stays empty and types ends with an empty string, so both an empty list and an empty entry
// inside a list are covered.
QVcaQueryReq sampleQuery()
{
    QVcaQueryReq q;
    q.time1 = 1;
    q.time2 = 2;
    q.sources = {0, 3};
    q.rules = QStringList {QStringLiteral("a")};
    q.types = QStringList {QStringLiteral("line"), QString()};
    q.classes = QStringList {QStringLiteral("person")};
    q.limit = 500;
    return q;
}

} // namespace

// The expected sizes are worked out by hand: a string takes a 4-byte length plus 2 bytes per
// UTF-16 unit, a list a 4-byte count plus its entries, a bool one byte. A new event is 8 + 4 + 4 *
// 8 for id, source and times, 4 for the type, 16 + 8 + 4 for rect, dir and speed, and 3 * 4 for
// the names: 88. A byte array takes a 4-byte length and one byte per element, so the zone is 12 +
// 8 + 3 = 23.
TEST(VcaRecords, SizesFollowTheFieldTables)
{
    QVcaQueryRes oneEvent;
    oneEvent.events.append(sampleEvent());
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"rect", qIoBinarySize(QVcaRect()), 16},
        {"direction", qIoBinarySize(QVcaDirection()), 8},
        {"new event", qIoBinarySize(QVcaEvent()), 88},
        {"event with 20 units", qIoBinarySize(sampleEvent()), 88 + 2 * (4 + 4 + 4 + 6)},
        {"named item", qIoBinarySize(QVcaNamedItem()), 8},
        {"config item with 3 sources", qIoBinarySize(sampleZone()), 12 + 8 + 3},
        {"new notification", qIoBinarySize(QVcaEventNotifyData()), 92},
        {"new query", qIoBinarySize(QVcaQueryReq()), 40},
        {"query", qIoBinarySize(sampleQuery()),
            24 + 4 * 2 + (4 + 4 + 2) + 4 + (4 + 4 + 8 + 4) + (4 + 4 + 12)},
        {"query response", qIoBinarySize(oneEvent), 4 + qIoBinarySize(sampleEvent()) + 1},
        {"info request", qIoBinarySize(QVcaGetInfoReq()), 0},
        {"new info", qIoBinarySize(QVcaGetInfoRes()), 16},
        {"scheduler set", qIoBinarySize(QVcaSetSchedulerEventReq()), 44},
        {"scheduler set response", qIoBinarySize(QVcaSetSchedulerEventRes()), 0},
        {"scheduler get", qIoBinarySize(QVcaGetSchedulerEventReq()), 12},
        {"scheduler get response", qIoBinarySize(QVcaGetSchedulerEventRes()), 56},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.size, row.expected) << row.what;
}

TEST(VcaRecords, StoredSearchRoundTripsAndCutBytesGiveACleared)
{
    // Empty strings and lists are written as a zero length or count, so a new request is nothing
    // but zero bytes.
    EXPECT_EQ(QVcaQueryReq().toByteArray(), QByteArray(40, '\0'));
    const QByteArray stored = sampleQuery().toByteArray();
    EXPECT_TRUE(qIoEqual(QVcaQueryReq(stored), sampleQuery()));
    // The missing byte belongs to limit, the last field, so everything before it could still be
    // read. The result must be cleared all the same.
    EXPECT_TRUE(qIoEqual(QVcaQueryReq(stored.left(stored.size() - 1)), QVcaQueryReq()));
    // 17 bytes hold both times in full and one byte of the sources count; the times must not
    // survive either.
    EXPECT_TRUE(qIoEqual(QVcaQueryReq(stored.left(17)), QVcaQueryReq()));
}

TEST(VcaRecords, ReadingRules)
{
    QVcaQueryRes res;
    res.events.append(sampleEvent());
    QByteArray body = qIoToBinary(res);
    // overflow is the last field, so the last byte of the body is its flag. Any value but 0 and 1
    // would do here: 2 is read as true and written back as 1, so such a body does not come back
    // byte for byte.
    body[body.size() - 1] = 2;
    QVcaQueryRes read;
    ASSERT_TRUE(qIoFromBinary(body, read));
    EXPECT_TRUE(read.overflow);
    EXPECT_EQ(qIoToBinary(read).back(), char(1));

    QVcaGetInfoReq info;
    EXPECT_TRUE(qIoFromXml(QStringLiteral("<VcaGetInfoReq/>"), info));
    // A record without fields accepts its bare element only; a child element makes the read fail.
    EXPECT_FALSE(qIoFromXml(QStringLiteral("<VcaGetInfoReq><types/></VcaGetInfoReq>"), info));
    QVcaSetSchedulerEventRes setRes;
    EXPECT_FALSE(qIoFromXml(
        QStringLiteral("<VcaSetSchedulerEventRes><a/></VcaSetSchedulerEventRes>"), setRes));

    QVcaGetInfoRes empty;
    const QString emptyXml = qIoToXml(empty);
    EXPECT_EQ(emptyXml,
        QStringLiteral("<VcaGetInfoRes><types/><rules/><zones/><classes/></VcaGetInfoRes>"));
    QVcaGetInfoRes filled;
    // The target starts with a zone in it to show that reading replaces a list: the empty zones
    // element must remove the entry, not leave it or append to it.
    filled.zones.append(sampleZone());
    ASSERT_TRUE(qIoFromXml(emptyXml, filled));
    EXPECT_TRUE(filled.zones.isEmpty());
    // A byte array becomes two hexadecimal digits per byte in XML, so 01 00 01 is written as
    // 010001.
    EXPECT_TRUE(qIoToXml(
        QVcaGetInfoRes {{}, {}, {sampleZone()},
            {}}).contains(QStringLiteral("<sources>010001</sources>")));
}

TEST(VcaMessages, RegistersTheTableInOrder)
{
    QRecordingIoManager registry;
    registerVcaMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);
    // Registering again must add nothing: the count stays at the five rows of the table.
    registerVcaMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTable.size()));

    QIfHolder<QVcaGetInfo> info = qIoCreate<QVcaGetInfo>(&registry);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->requestSize(), 0);
    QString xml;
    {
        QXmlStreamWriter stream(&xml);
        QIoXmlWriter writer(stream);
        info->writeRequestXml(writer);
    }
    EXPECT_EQ(xml, QStringLiteral("<VcaGetInfoReq/>"));
    QIfHolder<QVcaSetSchedulerEvent> set = qIoCreate<QVcaSetSchedulerEvent>(&registry);
    ASSERT_TRUE(set);
    // The response record has no fields, so a reader over no bytes at all, even with a null
    // pointer, must succeed.
    QIoBinaryReader none(nullptr, 0);
    EXPECT_TRUE(set->readResponse(none));
}

TEST(VcaMessages, RecorderObjectsServeTheGroup)
{
    QSet<QString> names;
    for (const QGroupTypeRow &row : kTable)
        names.insert(QString::fromLatin1(row.name));
    // Comparing whole sets works in both directions: a type of the table that no service list
    // names fails, and so does a listed name that is not in the table. Order does not matter here.
    QSet<QString> served {QString::fromLatin1(QVcaService::kRecorderNotification)};
    for (const char *name : QVcaService::kRecorderCommands)
        served.insert(QString::fromLatin1(name));
    for (const char *name : QVcaService::kSchedulerTaskCommands)
        served.insert(QString::fromLatin1(name));
    EXPECT_EQ(served, names);
    EXPECT_STREQ(QVcaService::kRecorderObject, "object.vca");
}

// Each case name pairs a record with the peer's case of the same name, so both sides have to be
// changed together. Default records are compared next to filled ones, since empty strings and
// lists are encoded too.
TEST(VcaPeer, GoldenVectorsAgreeBothWays)
{
    QVcaEventNotifyData notify {sampleEvent(), QStringLiteral("dvr1")};
    QVcaQueryRes res;
    res.events.append(sampleEvent());
    res.overflow = true;
    QVcaGetInfoRes info;
    info.types.append({QStringLiteral("line"), QStringLiteral("Line")});
    info.zones.append(sampleZone());
    QVcaSetSchedulerEventReq set;
    set.taskId = QStringLiteral("t");
    set.eventId = QStringLiteral("e");
    set.deviceId = QStringLiteral("dvr1");
    // A negative number in a 64-bit field: all eight bytes must carry the sign.
    set.source = -1;
    set.maxDuration = 30000;
    QVcaGetSchedulerEventRes get;
    get.devices.append({QStringLiteral("dvr1"), QStringLiteral("Hall")});
    get.rules.append(sampleZone());
    get.source = 2;
    get.deviceId = QStringLiteral("dvr1");
    get.type = QStringLiteral("line");
    // 8589934592 does not fit in 32 bits, so a narrowed duration would be noticed.
    get.maxDuration = qint64(1) << 33;
    expectPeerAgrees(QStringLiteral("vca_messages"),
        {peerCase("vca_notify", notify), peerCase("vca_notify_new", QVcaEventNotifyData()),
            peerCase("vca_query_new", QVcaQueryReq()), peerCase("vca_query", sampleQuery()),
            peerCase("vca_query_res", res), peerCase("vca_info", info),
            peerCase("vca_scheduler_set", set), peerCase("vca_scheduler_get", get),
            peerCase("vca_empty_request", QVcaGetInfoReq())});
}
