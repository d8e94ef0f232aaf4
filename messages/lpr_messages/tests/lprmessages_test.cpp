// The plate recognition group: the registry table, sizes, defaults and byte
// vectors, the XML reading rules and golden vectors against the independent
// peer encoder (tests/peers/groups/lpr_messages.py).

#include "messages/lpr_messages/lprmessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The rows stand in registration order. The flag is false for the one message and true for the
// commands.
const std::vector<QGroupTypeRow> kTypes = {
    {"LprEventNotify", "{C14BFDFA-05FC-46D3-8B64-D90183933450}", false},
    {"LprQuery", "{98BA8C9F-D7A6-4555-97EA-50AAD3880EA6}", true},
    {"LprGetDetails", "{4736A8AC-AC34-46D2-BE23-8AD972E5780D}", true},
    {"LprSetConfig", "{A8665A79-3FCF-4DDF-BBFC-33936DF27410}", true},
    {"LprGetConfig", "{A0F2D2DF-B796-43EF-86BE-046105787E82}", true},
    {"LprSetSchedulerEvent", "{0F9FB3B4-F1BE-4EB0-82EE-4355717B07F8}", true},
    {"LprGetSchedulerEvent", "{DC030EDA-8B49-496D-85D3-8333743482A7}", true},
};

// Gives every field a value other than its default, so that a field left out of the encoding shows
// up. The four times differ from one another, which also reveals exchanged fields. The sizes
// worked out further down depend on these exact texts and images.
QLprEvent fullEvent()
{
    QLprEvent e;
    e.id = 12;
    e.time = 1700000000000;
    e.localTime = 1700003600000;
    e.time2 = -1;
    // Seven characters, the last outside ASCII. Texts take two bytes per character, so this one
    // adds 14 bytes to its count.
    e.licenceNo = QStringLiteral("WX 123\u00c4");
    e.source = 2;
    e.direction = 1;
    e.regionId = 48;
    e.regionName = QStringLiteral("PL");
    e.plateImg = QByteArray::fromHex("89504e47");
    // The second image is empty on purpose: it must survive as an entry of its own, a count of 0
    // in 4 bytes, and not be dropped.
    e.screenshots = {QByteArray::fromHex("ffd8"), QByteArray()};
    e.owner = -5;
    e.status = 3;
    e.exData = QStringLiteral("<x a='1'/>");
    return e;
}

// Leaves screenshotStream, videoResize and detectMotion at their defaults, so set and unset flags
// alternate in the bytes. The two mask bytes bring the record from 37 to 39 bytes.
QLprChannel channel()
{
    QLprChannel c;
    c.number = 1;
    c.direction = 2;
    c.trace = true;
    c.stream = 1;
    c.screenshotChannel = 3;
    c.openGate = true;
    c.gate = 4;
    c.mask = QByteArray::fromHex("00ff");
    c.detectInput = true;
    c.input = 7;
    return c;
}

// Builds one list entry in the order the reader demands, number before name. The name is inserted
// as it is, without escaping, so pass only text free of markup.
QString itemName(qint32 number, const QString &name)
{
    return QStringLiteral("<item><number>%1</number><name>%2</name></item>").arg(number).arg(name);
}

TEST(LprMessages, RegistersTheTableInOrderAndEveryTypeRoundTrips)
{
    QRecordingIoManager registry;
    registerLprMessages(&registry);
    expectRegisteredInOrder(registry, kTypes);
    for (const QGroupTypeRow &row : kTypes)
        expectTypeRoundTrips(registry, row);
    // A repeated registration must add nothing, so the count still equals the rows of the table.
    registerLprMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
}

TEST(LprMessages, NewInstancesHoldTheDefaultsAndSizes)
{
    QIoManager registry;
    registerLprMessages(&registry);
    auto query = qIoCreate<QLprQuery>(&registry);
    auto notify = qIoCreate<QLprEventNotify>(&registry);
    ASSERT_TRUE(query && notify);

    // plateImg is the group's only default that is not zero: the 15th field,
    // after 4 x 8 + 4 + 1 + 4 + 4 + 4 + 8 + 4 + 1 + 4 + 4 = 70 bytes.
    EXPECT_EQ(query->requestSize(), 73);
    // Everything but offset 70 is zero, so the comparison covers both the default of plateImg and
    // its position.
    QByteArray expected(73, '\0');
    expected[70] = 1;
    EXPECT_EQ(qIoToBinary(query->requestRecord()).toHex(), expected.toHex());
    EXPECT_TRUE(
        qIoToXml(query->requestRecord()).contains(QLatin1String("<plateImg>true</plateImg>")));

    // The empty event takes 76 bytes and the empty dvrId a count of 4.
    EXPECT_EQ(notify->dataSize(), 80);
    EXPECT_EQ(qIoToBinary(notify->dataRecord()), QByteArray(80, '\0'));
    // No image and no screenshots: zero counts, an empty element each.
    const QString xml = qIoToXml(notify->dataRecord());
    EXPECT_TRUE(xml.contains(QLatin1String("<plateImg/><screenshots/>"))) << xml.toStdString();

    // Initialised by position: id, name, cameras, cameraNames. Four counts make 16 bytes, the
    // three characters of id and name 6, the two cameras 8 and the one camera name 4 + 6, together
    // 40.
    QLprDeviceInfo device {
        QStringLiteral("d"), QStringLiteral("ab"), {1, 2}, QStringList {QStringLiteral("xyz")}};
    QGetLprConfigRes config;
    config.path = QStringLiteral("p");
    config.availableCountries = QStringList {QStringLiteral("PL")};
    config.availableGates = {QLprNumberedName {1, QStringLiteral("g")}};
    config.channels = {channel()};
    QLprQueryRes result;
    result.events = {fullEvent(), QLprEvent()};
    // The expected sums are split the way the records are: first the size of the empty record,
    // then what the filled fields add. For the full event that is 76 + 38 for 19 characters + 4
    // for the plate image + 6 + 4 for the two screenshots = 128.
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"event", qIoBinarySize(fullEvent()), 76 + 2 * (7 + 2 + 10) + 4 + (4 + 2) + (4 + 0)},
        {"channel", qIoBinarySize(channel()), 37 + 2},
        {"numbered name", qIoBinarySize(QLprNumberedName {0, QStringLiteral("abc")}), 8 + 6},
        {"device info", qIoBinarySize(device), 16 + 2 * 3 + 4 * 2 + 4 + 6},
        {"query response", qIoBinarySize(result), 4 + qIoBinarySize(fullEvent()) + 76 + 1},
        {"details request", qIoBinarySize(QLprGetDetailsReq {0, QStringLiteral("AB"), 0}), 16 + 4},
        {"get config response", qIoBinarySize(config), 32 + 2 + (4 + 4) + (8 + 2) + 39},
        {"set scheduler event", qIoBinarySize(QSetLprSchedulerEventReq()), 36},
        {"get scheduler event", qIoBinarySize(QGetLprSchedulerEventReq()), 8},
        {"scheduler event response", qIoBinarySize(QGetLprSchedulerEventRes()), 4 + 28},
        {"empty", qIoBinarySize(QGetLprConfigReq()), 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.size, r.expected) << r.what;
}

TEST(LprMessages, XmlReadingRules)
{
    // The text breaks off inside availableChannels, so each row can put its own entries between
    // head and tail. The x in maxChannelCount is there to show that a text which is no number does
    // not make the read fail.
    const QString head
        = QStringLiteral("<GetLprConfigRes><path/><maxChannelCount>x</maxChannelCount>"
                         "<availableCountries/><availableChannels>");
    const QString tail
        = QStringLiteral("</availableChannels><availableGates/><availableInputs/><countries/>"
                         "<channels/></GetLprConfigRes>");
    // Elements must come complete and in field order. A failed read does not roll back: entries
    // finished before the fault stay in the list, so entries can be 1 although ok is false.
    struct Row
    {
        const char *what;
        QString text;
        bool ok;
        int entries; // of availableChannels after the read
    } rows[] = {
        {"two items", head + itemName(1, QStringLiteral("a")) + itemName(2, QString()) + tail, true,
            2},
        {"name before number",
            head + QStringLiteral("<item><name>a</name><number>1</number></item>") + tail, false,
            0},
        {"stray child keeps the complete items",
            head + itemName(1, QStringLiteral("a")) + QStringLiteral("<x/>") + tail, false, 1},
        {"cut item",
            head + itemName(1, QStringLiteral("a"))
                + QStringLiteral("<item><number>2</number></item>") + tail,
            false, 1},
        {"missing list",
            QStringLiteral("<GetLprConfigRes><path/><maxChannelCount>0</maxChannelCount>"
                           "<availableCountries/><availableGates/><availableInputs/><countries/>"
                           "<channels/></GetLprConfigRes>"),
            false, 0},
        {"extra field",
            head + tail.left(tail.size() - int(qstrlen("</GetLprConfigRes>")))
                + QStringLiteral("<more/></GetLprConfigRes>"),
            false, 0},
        {"other root", QStringLiteral("<GetLprConfigReq/>"), false, 0},
    };
    for (const Row &r : rows) {
        // A new record for each row, so the entries counted below come from this read alone.
        QGetLprConfigRes read;
        EXPECT_EQ(qIoFromXml(r.text, read), r.ok) << r.what;
        EXPECT_EQ(read.availableChannels.size(), r.entries) << r.what;
        EXPECT_EQ(read.maxChannelCount, 0) << r.what; // no number reads as 0
    }

    // Only the exact spelling "true" counts as true. Other spellings are no error either: the read
    // succeeds and the flag becomes false.
    for (const char *text : {"True", "1", "TRUE", "yes"}) {
        QString xml = qIoToXml(QLprQueryReq());
        xml.replace(QLatin1String("<plateImg>true</plateImg>"),
            QStringLiteral("<plateImg>%1</plateImg>").arg(QLatin1String(text)));
        // plateImg starts true here, so a false afterwards proves that the read stored a value and
        // did not just skip the element.
        QLprQueryReq read;
        ASSERT_TRUE(qIoFromXml(xml, read));
        EXPECT_FALSE(read.plateImg) << text;
    }

    // A list is emptied first; a binary list cut after its first entry keeps it.
    QLprQueryRes result;
    // The body takes 4 + 128 + 128 + 1 = 261 bytes. Without the last two, the overflow flag and
    // the final byte of the second event are gone, so only the first event is complete.
    result.events = {fullEvent(), fullEvent()};
    const QByteArray body = qIoToBinary(result);
    QLprQueryRes cut;
    // Three old entries make it visible that the list is emptied: if new entries were appended,
    // four would remain instead of one.
    cut.events = {QLprEvent(), QLprEvent(), QLprEvent()};
    EXPECT_FALSE(qIoFromBinary(body.left(body.size() - 2), cut));
    ASSERT_EQ(cut.events.size(), 1);
    EXPECT_TRUE(qIoEqual(cut.events.first(), fullEvent()));
}

TEST(LprMessages, NamespaceModePrefixesItemsAndNestedRecords)
{
    QLprEventNotifyData data;
    data.event = fullEvent();
    const QString xml = qIoToXml(data, QIoXmlMode::Namespaced);
    // The namespaces are declared once on the root element, and the nested event follows directly
    // with the prefix of the group.
    EXPECT_TRUE(xml.startsWith(
        QStringLiteral("<lpr_messages:LprEventNotifyData xmlns:base=\"%1/wsdl/base\" "
                       "xmlns:common=\"%1/wsdl/common\" "
                       "xmlns:lpr_messages=\"%1/wsdl/lpr_messages\"><lpr_messages:event>")
            .arg(QIoXmlWriter::namespaceBase())))
        << xml.toStdString();
    // The item elements of a list carry the prefix too, both for plain values as here and for
    // whole records as in the query response below. Binary values appear as hex digits.
    EXPECT_TRUE(xml.contains(
        QLatin1String("<lpr_messages:screenshots><lpr_messages:item>ffd8</lpr_messages:item>")));
    QLprQueryRes result;
    result.events = {QLprEvent()};
    EXPECT_TRUE(qIoToXml(result, QIoXmlMode::Namespaced)
                    .contains(QLatin1String("<lpr_messages:item><lpr_messages:id>")));
    // Without the namespaced mode a record that has no fields is one bare element with neither
    // prefix nor declarations.
    EXPECT_EQ(qIoToXml(QSetLprSchedulerEventRes()), QStringLiteral("<SetLprSchedulerEventRes/>"));
}

TEST(LprMessages, GoldenVectorsAgreeWithThePeerEncoder)
{
    QLprEventNotifyData full {fullEvent(), QStringLiteral("dvr.1")};
    QLprQueryReq query;
    query.time1 = 1;
    query.time2 = 2;
    query.licenceNo = QStringLiteral("AB");
    query.fuzzyMatch = true;
    // A negative entry and two lists of different length show whether the signs and the separate
    // counts are kept.
    query.sources = {1, -2};
    query.regions = {3};
    query.limit = 100;
    // Turned against its default, while screenshots and sortDesc become true, so none of the three
    // trailing flags matches a new request.
    query.plateImg = false;
    query.screenshots = true;
    query.sortDesc = true;
    QLprQueryRes result;
    result.events = {fullEvent(), QLprEvent()};
    result.overflow = true;
    QSetLprConfigReq setConfig {QStringLiteral("C:/lpr"),
        QStringList {QStringLiteral("PL"), QStringLiteral("DE")}, {channel()}};
    QGetLprConfigRes config;
    config.path = QStringLiteral("p");
    config.maxChannelCount = 4;
    config.availableCountries = QStringList {QStringLiteral("PL")};
    config.availableChannels = {QLprNumberedName {1, QStringLiteral("Cam 1")}};
    // An entry with an empty name still has to be written in full, its number followed by a count
    // of 0.
    config.availableGates = {QLprNumberedName {2, QString()}};
    config.countries = QStringList {QStringLiteral("PL")};
    config.channels = {channel()};
    QGetLprSchedulerEventRes scheduler;
    scheduler.devicesInfo = {QLprDeviceInfo {QStringLiteral("d1"), QStringLiteral("Gate"), {1, 2},
        QStringList {QStringLiteral("a"), QStringLiteral("b")}}};
    scheduler.deviceId = QStringLiteral("d1");
    scheduler.licenceNo = QStringLiteral("X");
    scheduler.direction = -1;
    // Does not fit into 32 bits, so an encoder that shortened owner would write 0. The cast is
    // needed because shifting a plain int by 40 is undefined.
    scheduler.owner = qint64(1) << 40;
    scheduler.source = 1;
    scheduler.status = 2;

    // New and filled records are compared side by side: the new ones cover defaults and empty
    // lists, the filled ones nested records and lists of records. The positional values of
    // lpr_scheduler_set end with direction 1, owner -1, source 2 and status 3, all different, so
    // an exchange of two fields changes the bytes.
    expectPeerAgrees(QStringLiteral("lpr_messages"),
        {peerCase("lpr_query_new", QLprQueryReq()),
            peerCase("lpr_notify_new", QLprEventNotifyData()), peerCase("lpr_notify_full", full),
            peerCase("lpr_query_full", query), peerCase("lpr_query_res", result),
            peerCase("lpr_details_res",
                QLprGetDetailsRes {QByteArray("\x01", 1), {QByteArray("\x02\x03", 2)}}),
            peerCase("lpr_set_config", setConfig), peerCase("lpr_get_config_res", config),
            peerCase("lpr_scheduler_get_res", scheduler),
            peerCase("lpr_scheduler_set",
                QSetLprSchedulerEventReq {QStringLiteral("t"), QStringLiteral("e"),
                    QStringLiteral("d"), QStringLiteral("L"), 1, -1, 2, 3}),
            peerCase("lpr_get_config_req", QGetLprConfigReq())});
}

} // namespace
