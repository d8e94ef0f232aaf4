// The recorder events group: the registry table, sizes and defaults, XML
// reading rules, golden vectors against the independent peer encoder, and the
// log's notification records travelling in the group's notification.

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include "core/corelog.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The expected registry content, in the order of the calls in registerDvrEventsMessages, since the
// first test compares positions as well as names and ids. The last column is false for the one
// type declared with Q_IO_MESSAGE and true for the six declared with Q_IO_COMMAND. A new type
// needs a row here at the same position as its registration call.
const std::vector<QGroupTypeRow> kTypes = {
    {"DvrEventNotify", "{4CF93334-9F69-46F3-AB7E-CFFA26556093}", false},
    {"DvrEventBrowse", "{E4F17D43-DA38-47E5-BBF1-271D2BB0A743}", true},
    {"DvrEventGetServer", "{F293737B-477C-4658-91A5-152362A2F12E}", true},
    {"DvrEventSetServer", "{67EB9D10-874E-47DA-88AC-A02F7C0E9FC1}", true},
    {"DvrEventGetMyIPAddr", "{C8844E9B-29FF-4136-8052-BF218F484404}", true},
    {"DvrSetSchedulerEvent", "{BF64F95B-A790-4BB0-AD0C-37CE6A89228B}", true},
    {"DvrGetSchedulerEvent", "{B471A8CE-35B1-4F96-A97F-688BDC5EBBF2}", true},
};

// A filled event with values that a careless encoding would damage: the id does not fit in 32
// bits, the value is negative, and the texts hold markup characters and letters outside ASCII.
// time2, localTime2 and user are not set. The texts add up to 48 UTF-16 units (6 + 5 + 17 + 0 + 13
// + 7), which the size checks and the truncation test depend on.
QDvrEvent sampleEvent()
{
    QDvrEvent e;
    e.id = 123456789012;
    e.time1 = 1700000000000;
    // One hour (3600000 ms) ahead of time1, so a mix-up of the two clocks shows in a comparison.
    e.localTime1 = 1700003600000;
    e.dvrId = QStringLiteral("pelk.9");
    e.sourceType = QStringLiteral("video");
    e.source = 2;
    e.sourceName = QStringLiteral("C3 Einfahrt <S\u00fcd>");
    e.type = 31;
    e.severity = 2;
    e.message = QStringLiteral("Motion & more");
    e.value = -7;
    // The highest bit below the sign of a 64-bit integer; the shift needs the qint64 operand, as a
    // plain int has no bit 62.
    e.flags = qint64(1) << 62;
    e.data = QStringLiteral("opaque\u20ac");
    return e;
}

// The sixteen fields of an event element in their order, with "message" and
// "value" as the caller gives them.
QString eventFields(const QString &messageAndValue)
{
    // The numbers differ from field to field where the tests look at them, and the empty elements
    // stand for empty texts. The order has to follow the Q_IO_RECORD description of QDvrEvent,
    // because the reader rejects fields that are out of order.
    return QStringLiteral(
               "<id>5</id><time1>1</time1><time2>2</time2><localTime1>3</localTime1>"
               "<localTime2>4</localTime2><dvrId>d</dvrId><sourceType/><source>-1</source>"
               "<sourceName/><user/><type>11</type><severity>0</severity>")
        + messageAndValue + QStringLiteral("<flags>0</flags><data/>");
}
// Kept as one constant because the "value before message" case finds this exact text and swaps the
// pair. If the two spellings drifted apart, the replacement would change nothing and the case
// would read successfully.
const QString kMessageValue = QStringLiteral("<message>m</message><value>9</value>");

// Registers into a recording registry, compares the result with kTypes, then sends each listed
// type through a round trip. The repeated registration at the end relies on the registry skipping
// ids and names that it already holds.
TEST(DvrEventsMessages, RegistersTheTableInOrderAndEveryTypeRoundTrips)
{
    QRecordingIoManager registry;
    registerDvrEventsMessages(&registry);
    expectRegisteredInOrder(registry, kTypes);
    for (const QGroupTypeRow &row : kTypes)
        expectTypeRoundTrips(registry, row);
    // A second registration keeps one entry per type.
    registerDvrEventsMessages(&registry);
    // Still seven names after fourteen registration calls.
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
}

// Defaults matter because -1 means "no filter" for channels, types and severities, while 0 is a
// valid channel and severity. A record that started at 0 would silently narrow a query or a
// trigger.
TEST(DvrEventsMessages, DefaultsOfNewRecords)
{
    const QDvrEvent e;
    EXPECT_EQ(e.source, -1);
    EXPECT_EQ(e.id, 0);
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(e.severity, 0);
    EXPECT_TRUE(e.dvrId.isEmpty() && e.message.isEmpty() && e.data.isEmpty());

    const QDvrEventBrowseReq browse;
    EXPECT_EQ(browse.source, -1);
    EXPECT_EQ(browse.limit, 50);
    EXPECT_TRUE(browse.types.isEmpty() && browse.severities.isEmpty() && browse.dvrIds.isEmpty());

    const QDvrGetSchedulerEventRes get;
    const QDvrSetSchedulerEventReq set;
    // The response that reads a trigger and the request that sets one must start from the same
    // "any" values.
    for (qint32 v : {get.type, get.severity, get.source, set.type, set.severity, set.source})
        EXPECT_EQ(v, -1);
    EXPECT_FALSE(QDvrEventBrowseRes().overflow);

    // A registry-made command holds the same defaults.
    QIoManager registry;
    registerDvrEventsMessages(&registry);
    QIfHolder<QDvrEventBrowse> cmd = qIoCreate<QDvrEventBrowse>(&registry);
    // Stops the test here if the registry made no object, as the next lines dereference the
    // holder.
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->requestRecord().limit, 50);
    EXPECT_EQ(cmd->requestRecord().source, -1);
    QIfHolder<QDvrGetSchedulerEvent> trigger = qIoCreate<QDvrGetSchedulerEvent>(&registry);
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->responseRecord().severity, -1);
}

// Checks the byte count of each record against a sum worked out by hand. The sums follow from the
// layout: 4 bytes for a qint32, 8 for a qint64, 1 for a bool, a 4-byte length before each text
// plus 2 bytes per UTF-16 unit, and a 4-byte count before each list.
TEST(DvrEventsMessages, BinarySizes)
{
    QDvrEventBrowseReq browse;
    // Three types and one severity make four list items of 4 bytes, the 4 * 4 in the expected sum.
    browse.types = {1, 2, 3};
    browse.severities = {2};
    browse.user = QStringLiteral("ab%");
    // The first id takes 4 + 12 bytes and the empty one still takes its 4-byte length. With the
    // list count that gives 4 + 4 + 12 + 4 = 24, and the whole request comes to 36 + 16 + 6 + 24 =
    // 82 bytes.
    browse.dvrIds = QStringList {QStringLiteral("pelk.1"), QString()};
    QDvrEventBrowseRes res;
    res.events = {sampleEvent(), QDvrEvent()};
    QDvrGetSchedulerEventRes sched;
    sched.user = QStringLiteral("u");
    // One entry adds two text lengths (8 bytes) and ten characters, 7 + 3, to the list count. The
    // record is 20 + 2 + 4 + 8 + 20 = 54 bytes.
    sched.dvrList = {QDvrEventDvrItem {QStringLiteral("tolmarc"), QStringLiteral("Srv")}};
    QDvrEventNotifyData notify;
    notify.password = QStringLiteral("pw");

    const QDvrEvent e = sampleEvent();
    // 48 for the sample event, so it takes 92 + 96 = 188 bytes. The fixed 92 are seven 64-bit
    // numbers (56), three 32-bit numbers (12) and six text lengths (24).
    const qint64 l = e.dvrId.size() + e.sourceType.size() + e.sourceName.size() + e.user.size()
        + e.message.size() + e.data.size();
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"default event", qIoBinarySize(QDvrEvent()), 92},
        {"event", qIoBinarySize(e), 92 + 2 * l},
        {"default notification", qIoBinarySize(QDvrEventNotifyData()), 96},
        {"notification", qIoBinarySize(notify), 100},
        {"default browse request", qIoBinarySize(QDvrEventBrowseReq()), 40},
        {"browse request", qIoBinarySize(browse), 36 + 4 * 4 + 2 * 3 + (4 + 4 + 12 + 4)},
        {"empty browse response", qIoBinarySize(QDvrEventBrowseRes()), 5},
        {"browse response", qIoBinarySize(res), 4 + (92 + 2 * l) + 92 + 1},
        {"server settings",
            qIoBinarySize(QDvrEventGetServerRes {QStringLiteral("a"), 1, QString()}), 14},
        {"set server", qIoBinarySize(QDvrEventSetServerReq()), 12},
        {"my address", qIoBinarySize(QDvrEventGetMyIPAddrRes()), 4},
        {"get trigger", qIoBinarySize(QDvrGetSchedulerEventReq()), 8},
        {"trigger", qIoBinarySize(sched), 20 + 2 + 4 + 8 + 2 * 10},
        {"set trigger", qIoBinarySize(QDvrSetSchedulerEventReq()), 32},
        {"empty records",
            qIoBinarySize(QDvrEventGetServerReq()) + qIoBinarySize(QDvrEventSetServerRes())
                + qIoBinarySize(QDvrEventGetMyIPAddrReq())
                + qIoBinarySize(QDvrSetSchedulerEventRes()),
            0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.size, r.expected) << r.what;
    // Four zero bytes for the count of events, then one for the overflow flag.
    EXPECT_EQ(qIoToBinary(QDvrEventBrowseRes()).toHex(), QByteArray("0000000000"));
    // limit 50 sits in the last four bytes of the default request.
    EXPECT_EQ(qIoToBinary(QDvrEventBrowseReq()).right(4).toHex(), QByteArray("32000000"));
}

// A reader that runs out of bytes reports failure but leaves what it completed in the target
// record, so a caller has to look at the result and not at whether the record holds data.
TEST(DvrEventsMessages, ShortBinaryListKeepsTheEntriesReadBefore)
{
    QDvrEventBrowseRes res;
    res.events = {sampleEvent(), sampleEvent()};
    const QByteArray body = qIoToBinary(res);
    QDvrEventBrowseRes back;
    // The body is 4 + 188 + 188 + 1 = 381 bytes. Cutting 10 removes the flag and 9 of the 14 bytes
    // of the second event's last text, so that event is incomplete and is not kept in the list.
    EXPECT_FALSE(qIoFromBinary(body.left(body.size() - 10), back));
    ASSERT_EQ(back.events.size(), 1);
    EXPECT_TRUE(qIoEqual(back.events.front(), sampleEvent()));
    // Without the overflow byte.
    QDvrEventBrowseRes noFlag;
    EXPECT_FALSE(qIoFromBinary(body.left(body.size() - 1), noFlag));
    EXPECT_EQ(noFlag.events.size(), 2);
}

// Reading is strict about structure and lenient about numbers: missing, extra, misnamed or
// reordered elements fail, while an item that cannot be parsed as a number becomes 0.
TEST(DvrEventsMessages, XmlReadingRules)
{
    // The accepted text from which the notification cases further down are made, each by one
    // change, so that a rejection can be put down to that change.
    const QString good = QStringLiteral("<DvrEventNotifyData><event>") + eventFields(kMessageValue)
        + QStringLiteral("</event><password/></DvrEventNotifyData>");
    QDvrEventNotifyData notify;
    ASSERT_TRUE(qIoFromXml(good, notify));
    EXPECT_EQ(notify.event.id, 5);
    EXPECT_EQ(notify.event.value, 9);
    EXPECT_EQ(notify.event.type, 11);

    // A "types" element without children is an empty list; an item that is no number reads as 0.
    const QString browseHead
        = QStringLiteral("<DvrEventBrowseReq><time1>0</time1><time2>0</time2>");
    const QString browseTail = QStringLiteral(
        "<source>-1</source><user/><dvrIds/><limit>50</limit></DvrEventBrowseReq>");
    QDvrEventBrowseReq browse;
    // Filled beforehand to show that the empty element clears the list rather than leaving the old
    // entry in place.
    browse.types = {7};
    ASSERT_TRUE(qIoFromXml(browseHead
            + QStringLiteral("<types/><severities><item>x</item><item>3</item>"
                             "</severities>")
            + browseTail,
        browse));
    EXPECT_TRUE(browse.types.isEmpty());
    EXPECT_EQ(browse.severities, (QList<qint32> {0, 3}));

    QDvrGetSchedulerEventRes sched;
    // Ends inside the open dvrList after one complete entry, so each use appends its own further
    // entries and the closing tags.
    const QString schedHead
        = QStringLiteral("<DvrGetSchedulerEventRes><type>1</type><severity>2</severity>"
                         "<source>3</source><user/><dvrId/><dvrList>"
                         "<item><id>a</id><name>A</name></item>");
    ASSERT_TRUE(
        qIoFromXml(schedHead + QStringLiteral("</dvrList></DvrGetSchedulerEventRes>"), sched));
    ASSERT_EQ(sched.dvrList.size(), 1);
    EXPECT_EQ(sched.dvrList.front().name, QStringLiteral("A"));

    // A dvrList entry with only "id" fails; the entry before it stays.
    QDvrGetSchedulerEventRes onlyId;
    EXPECT_FALSE(qIoFromXml(
        schedHead + QStringLiteral("<item><id>b</id></item></dvrList></DvrGetSchedulerEventRes>"),
        onlyId));
    ASSERT_EQ(onlyId.dvrList.size(), 1);
    EXPECT_EQ(onlyId.dvrList.front().id, QStringLiteral("a"));

    // Each row must be rejected. The replacements work on a copy, because QString::replace changes
    // the string it is called on, and those that rename an element hit its opening and closing
    // tags alike, so the text stays well formed and fails for the name alone.
    struct Row
    {
        const char *what;
        QString text;
    } bad[] = {
        {"value before message",
            QString(good).replace(
                kMessageValue, QStringLiteral("<value>9</value><message>m</message>"))},
        {"event field missing",
            QString(good).replace(QStringLiteral("<flags>0</flags>"), QString())},
        {"extra event field",
            QString(good).replace(QStringLiteral("<data/>"), QStringLiteral("<data/><more/>"))},
        {"password missing", QString(good).replace(QStringLiteral("<password/>"), QString())},
        {"extra field",
            QString(good).replace(
                QStringLiteral("<password/>"), QStringLiteral("<password/><x/>"))},
        {"event misnamed", QString(good).replace(QStringLiteral("event>"), QStringLiteral("evt>"))},
        {"wrong root",
            QString(good).replace(
                QStringLiteral("DvrEventNotifyData"), QStringLiteral("DvrEvent"))},
        {"name before id",
            schedHead
                + QStringLiteral(
                    "<item><name>n</name><id>b</id></item></dvrList></DvrGetSchedulerEventRes>")},
        {"foreign element in a list",
            browseHead + QStringLiteral("<types><value>1</value></types><severities/>")
                + browseTail},
        {"unclosed", good.left(good.size() - 3)},
    };
    for (const Row &r : bad) {
        bool read = false;
        // The opening tag selects the record type to read into. The "wrong root" text begins with
        // DvrEvent and matches neither prefix, so it reaches the notification reader, which has to
        // refuse it.
        if (r.text.startsWith(QStringLiteral("<DvrGetSchedulerEventRes"))) {
            QDvrGetSchedulerEventRes s;
            read = qIoFromXml(r.text, s);
        } else if (r.text.startsWith(QStringLiteral("<DvrEventBrowseReq"))) {
            QDvrEventBrowseReq b;
            read = qIoFromXml(r.text, b);
        } else {
            QDvrEventNotifyData n;
            read = qIoFromXml(r.text, n);
        }
        EXPECT_FALSE(read) << r.what;
    }
}

// Plain mode writes bare element names; namespace mode puts the group name before each one and
// adds declarations. List entries are called "item" in both.
TEST(DvrEventsMessages, XmlFormsInBothModes)
{
    QDvrEventBrowseRes res;
    res.events = {sampleEvent()};
    res.overflow = true;
    const QString plain = qIoToXml(res);
    EXPECT_TRUE(plain.startsWith(
        QStringLiteral("<DvrEventBrowseRes><events><item><id>123456789012</id><time1>")));
    EXPECT_TRUE(plain.endsWith(
        QStringLiteral("</item></events><overflow>true</overflow></DvrEventBrowseRes>")));
    const QString ns = qIoToXml(res, QIoXmlMode::Namespaced);
    // The whole text, nested event included, holds as many declarations as the single element of
    // an empty record further down, so nested elements do not repeat them.
    EXPECT_EQ(ns.count(QStringLiteral("xmlns:")), 3);
    EXPECT_TRUE(ns.contains(QStringLiteral("<dvr_events_messages:item><dvr_events_messages:id>")));

    // Empty records: the element alone, with the declarations in namespace mode.
    EXPECT_EQ(qIoToXml(QDvrEventGetServerReq()), QStringLiteral("<DvrEventGetServerReq/>"));
    const QString emptyNs = qIoToXml(QDvrSetSchedulerEventRes(), QIoXmlMode::Namespaced);
    EXPECT_TRUE(emptyNs.startsWith(
        QStringLiteral("<dvr_events_messages:DvrSetSchedulerEventRes xmlns:base=")));
    EXPECT_EQ(emptyNs.count(QStringLiteral("xmlns:")), 3);
    QDvrSetSchedulerEventRes empty;
    EXPECT_TRUE(qIoFromXml(QStringLiteral("<DvrSetSchedulerEventRes/>"), empty));
    EXPECT_TRUE(qIoFromXml(emptyNs, empty));
}

// The log's notification stream hands over QDvrEvent records; the server
// sends them on in the group's notification unchanged.
class Sink : public IfLogNotificationSink
{
public:
    // Stores a copy, so the records can be examined after the log has finished its call.
    void receive(const QDvrEvent &record) override { records.push_back(record); }
    std::vector<QDvrEvent> records;
};

// Follows one log entry from postEvent through the sink into a notification, then through the
// binary form and both XML forms, and compares the result with the captured record each time.
TEST(DvrEventsMessages, LogNotificationsTravelInTheEventNotification)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QCoreLog log(false, dir.path());
    Sink sink;
    log.setNotificationSink(&sink);
    log.postEvent(QStringLiteral("DVR manager"), QStringLiteral("Gate <1> & more"), 2, 3);
    // Detaches the sink while it still exists: it is declared after the log and therefore
    // destroyed first, which would leave the log with a dangling pointer.
    log.setNotificationSink(nullptr);
    ASSERT_EQ(sink.records.size(), 1u);

    QIoManager registry;
    registerDvrEventsMessages(&registry);
    QIfHolder<QDvrEventNotify> msg = qIoCreate<QDvrEventNotify>(&registry);
    ASSERT_TRUE(msg);
    msg->dataRecord().event = sink.records.front();
    // The writer fills a buffer it does not own, so the buffer must have the full size that
    // dataSize reports before writing starts.
    QByteArray body(int(msg->dataSize()), '\0');
    QIoBinaryWriter writer(body.data(), body.size());
    ASSERT_TRUE(msg->writeData(writer));
    // 96 bytes for an empty notification plus 11 characters of source name and 15 of message, 148
    // in total. The sum also shows that the log left the other texts of the event empty.
    EXPECT_EQ(body.size(), 96 + 2 * (11 + 15));

    QIfHolder<QDvrEventNotify> back = qIoCreate<QDvrEventNotify>(&registry);
    QIoBinaryReader reader(body.constData(), body.size());
    ASSERT_TRUE(back->readData(reader));
    const QDvrEvent &e = back->dataRecord().event;
    EXPECT_TRUE(qIoEqual(e, sink.records.front()));
    EXPECT_EQ(e.sourceName, QStringLiteral("DVR manager"));
    EXPECT_EQ(e.message, QStringLiteral("Gate <1> & more"));
    EXPECT_EQ(e.source, -1);
    // The third argument of postEvent arrives as the severity and the fourth as the type;
    // different numbers make a swap visible.
    EXPECT_EQ(e.severity, 2);
    EXPECT_EQ(e.type, 3);
    // The log takes the time itself, so the test can only require that it was set.
    EXPECT_GT(e.time1, 0);
    for (QIoXmlMode mode : {QIoXmlMode::Plain, QIoXmlMode::Namespaced}) {
        // A new record for each mode, so nothing read in the first pass can hide a gap in the
        // second.
        QDvrEventNotifyData data;
        ASSERT_TRUE(qIoFromXml(qIoToXml(msg->dataRecord(), mode), data));
        EXPECT_TRUE(qIoEqual(data.event, sink.records.front()));
    }
}

// Compares this encoder with one written separately. A round trip cannot notice a field order or
// width that is wrong in the same way on both sides, and this comparison can.
TEST(DvrEventsMessages, GoldenVectorsAgreeWithThePeerEncoder)
{
    QDvrEventNotifyData notify;
    notify.event = sampleEvent();
    notify.password = QStringLiteral("s3cret");
    QDvrEventBrowseReq browse;
    browse.time1 = 1;
    // 2199023255552, beyond 32 bits, so a time that was cut short would differ.
    browse.time2 = qint64(1) << 41;
    browse.types = {11, 31, 40};
    browse.severities = {0, 3};
    browse.source = 4;
    browse.user = QStringLiteral("ad%");
    // The empty second id checks that a list keeps an entry without text.
    browse.dvrIds = QStringList {QStringLiteral("pelk.1"), QString()};
    browse.limit = 500;
    QDvrEventBrowseRes res;
    res.events = {sampleEvent(), QDvrEvent()};
    res.overflow = true;
    QDvrGetSchedulerEventRes sched;
    // The type and source stay at -1, which brings negative numbers into the comparison.
    sched.severity = 1;
    sched.user = QStringLiteral("u");
    sched.dvrId = QStringLiteral("tolmarc");
    sched.dvrList = {QDvrEventDvrItem {QStringLiteral("tolmarc"), QStringLiteral("Server")},
        QDvrEventDvrItem {QStringLiteral("pelk.2"), QString()}};
    QDvrSetSchedulerEventReq set;
    set.taskId = QStringLiteral("task.1");
    set.eventId = QStringLiteral("event.2");
    set.deviceId = QStringLiteral("tolmarc");
    set.type = 40;
    // Channel 0 is a real filter here, unlike the default -1, which accepts any channel.
    set.source = 0;
    set.dvrId = QStringLiteral("pelk.2");

    // Twelve cases that pair default or empty records with filled ones where both forms matter.
    // Changing a field's order or type in the group's records changes these encodings, so the peer
    // has to change with them.
    expectPeerAgrees(QStringLiteral("dvr_events_messages"),
        {peerCase("event_default", QDvrEvent()), peerCase("event", sampleEvent()),
            peerCase("notify", notify), peerCase("browse_default", QDvrEventBrowseReq()),
            peerCase("browse", browse), peerCase("browse_res", res),
            peerCase("browse_res_empty", QDvrEventBrowseRes()),
            peerCase("get_server_res",
                QDvrEventGetServerRes {QStringLiteral("0.0.0.0"), 1234, QStringLiteral("pw")}),
            peerCase("my_ip_res", QDvrEventGetMyIPAddrRes {QStringLiteral("203.0.113.5")}),
            peerCase("get_scheduler_res", sched), peerCase("set_scheduler_req", set),
            peerCase("get_server_req", QDvrEventGetServerReq())});
}

} // namespace
