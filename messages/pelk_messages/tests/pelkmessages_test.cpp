// The video-server group: the registry table, sizes, defaults and byte
// vectors, the XML reading rules, golden vectors against the independent
// peer encoder, and the panorama geometry.

#include "messages/pelk_messages/pelkmessages.h"
#include "messages/pelk_messages/ptzpanorama.h"
#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The expected registry content in registration order: name, id and whether the type is a command
// (true) or a plain message (false). Names and ids are written out again here instead of being
// taken from the header, so an accidental change of either one there fails the test. There are 4
// messages and 22 commands, 26 rows together.
const std::vector<QGroupTypeRow> kTypes = {
    {"PelkCreatePtzPanoramaMsg", "{2789A5BA-D162-4573-8958-64ACB2BB0217}", false},
    {"PelkStopCreatingPtzPanoramaMsg", "{27E40E4B-36E6-4E5A-9F09-001A6B7A9934}", false},
    {"PelkExportAviCancel", "{02ABF6E2-B615-4898-A1E5-2E7F617A3879}", false},
    {"PelkExportAviFinished", "{0CBCE51F-2F53-4747-875B-C131FC22871E}", false},
    {"PelkGetServerList", "{8364C766-97BB-4FF2-B127-5B1C8E8B19AE}", true},
    {"PelkSetServer", "{E11C23BE-B9D8-420A-9047-C8D33605393C}", true},
    {"PelkDelServer", "{0F9F05E0-0A92-4A60-8A54-2BBD86FA8525}", true},
    {"PelkGetServerStates", "{A47EF9D3-6630-4D0F-ACC8-551E39127E28}", true},
    {"PelkGetServerStates2", "{A030F2FE-0581-42D9-9CBF-E7E2B40DAA7D}", true},
    {"PelkGetServerState", "{78F8C78A-9E4B-460C-9ADB-15D9225AFC95}", true},
    {"PelkConnectServer", "{0F8A9C99-746D-4EB9-AC89-7A57B26F76FD}", true},
    {"PelkCloseServer", "{C49CD6BC-1462-450B-A628-BEFB40A7E330}", true},
    {"PelkConnectServers", "{B42DEE10-5D33-44ED-994D-AD5FC20923EC}", true},
    {"PelkGetCameraInfo", "{57F993F7-631E-47D6-9120-567D7C908B95}", true},
    {"PelkSetCameraInfo", "{0475F611-4EED-4B9F-BE98-2923EBCEA632}", true},
    {"PelkGetPtzPanoramaCmd", "{DB62B005-2335-447E-A750-9954542BAB9E}", true},
    {"PelkGetVideoChannelInfo", "{976F3299-3418-4AF9-98F2-7DFF5079F707}", true},
    {"PelkGetVideoChannelSettings", "{A365B8DA-1C49-49EC-8E60-CB398CF42E21}", true},
    {"PelkSetVideoChannelSettings", "{6526D860-2EC9-4BF1-A4D7-D5B94CB164FA}", true},
    {"PelkSetServerManager", "{A77BF2F5-A295-42A7-9455-B55FF5CA40C8}", true},
    {"PelkGetServerManager", "{F332FC37-1BB9-42FB-9D9A-AF242B566CE4}", true},
    {"PelkGetServerManagerSystem", "{E253E9E1-F1D2-4565-9B09-D7DFF438D402}", true},
    {"PelkServerManagerSendReport", "{C17D85BC-25CE-4ADC-8FA6-CC6BA441F5F6}", true},
    {"PelkExportAviStart", "{4BAED822-7916-4CFF-B270-84D43D6FCCE4}", true},
    {"PelkExportAviProgress", "{E8EF8260-F896-4FF7-99A1-2C630C63EC64}", true},
    {"PelkSetFisheyeConfigurationCmd", "{22D8D2AC-7876-4107-AFE5-8D431B661E89}", true},
};

// A server whose password holds the characters XML must escape. The size test counts its texts: 8,
// 5 and 4 characters make 2 * 17 = 34 bytes, and with three counts and the port it takes 50 bytes.
QPelkServerInfo server1()
{
    return {QStringLiteral("10.1.2.3"), 9000, QStringLiteral("admin"), QStringLiteral("p<&>")};
}
// The opposite case to server1: empty texts and a negative port, which must keep its sign in the
// encoded form.
QPelkServerInfo server2()
{
    return {QString(), -1, QString(), QString()};
}

// Settings in which the five ids have different values, so two ids written in the wrong order
// change the bytes. The description stays empty between filled neighbours.
QPelkServerManagerSettings filledSettings()
{
    QPelkServerManagerSettings s;
    s.enabled = true;
    s.object = QStringLiteral("obj");
    s.address = QStringLiteral("host.example");
    s.port = 8080;
    s.reportInterval = 60;
    s.area = 1;
    s.brand = 2;
    s.city = 3;
    s.territory = 4;
    s.station = 5;
    // A letter outside ASCII, so the text encoding matters for this field.
    s.name = QStringLiteral("Station \u00fc");
    s.login = QStringLiteral("l");
    s.password = QStringLiteral("pw");
    return s;
}

// Channel settings that leave the defaults in scattered places. Neighbours such as
// primaryFrameRate0 (25) and primaryFrameRate1 (12) differ, which makes a swap visible. The tests
// below depend on the three-letter name and the two flags for their sizes and offsets.
QPelkVideoChannelSettings settingsAbc()
{
    QPelkVideoChannelSettings s;
    s.enabled = true;
    s.name = QStringLiteral("abc");
    s.cbr = true;
    s.primaryFrameRateSwitch = true;
    s.primaryFrameRate1 = 12;
    s.secondarySwDeinterlace = true;
    s.primaryResolution = 1;
    s.showOnAnalogMonitor = true;
    s.watermark = true;
    s.extendedProperties = {true, false};
    return s;
}

// Writes XML in the default mode, without namespace prefixes; tests of the prefixed form pass
// QIoXmlMode::Namespaced themselves.
template <class T> QString plainXml(const T &r)
{
    return qIoToXml(r);
}

// Checks names, ids, kinds and order against kTypes, then repeats the registration to show that it
// can be called twice on one registry.
TEST(PelkMessages, RegistersTheTableInOrderAndEveryTypeRoundTrips)
{
    QRecordingIoManager registry;
    registerPelkMessages(&registry);
    expectRegisteredInOrder(registry, kTypes);
    for (const QGroupTypeRow &row : kTypes)
        expectTypeRoundTrips(registry, row);

    // A second registration is refused type by type and changes nothing.
    registerPelkMessages(&registry);
    // Still 26 after 52 attempts: the repeated types were not appended.
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
    QIfHolder<IfMsgBase> created;
    // Creating by name and asking the object for its interface id ties the two keys of a type
    // together, here after the second registration.
    ASSERT_TRUE(registry.createByName("PelkConnectServers", created.slot()));
    EXPECT_EQ(created->interfaceId(), IfPelkConnectServers::kId);
}

// Commands are created through the registry, as a client does it, and looked at before anything is
// filled in. Changing a member initializer in a record changes what such a client sends, and this
// test reports it.
TEST(PelkMessages, NewCommandsHoldTheirDefaults)
{
    QIoManager registry;
    registerPelkMessages(&registry);

    auto setServer = qIoCreate<QPelkSetServer>(&registry);
    auto connectServer = qIoCreate<QPelkConnectServer>(&registry);
    // The commands are dereferenced from here on, so the test stops if one of them could not be
    // created.
    ASSERT_TRUE(setServer && connectServer);
    // The 9000 comes from the initializer of the request's server member, as a QPelkServerInfo by
    // itself starts with port 0. Both requests repeat that initializer, so both are checked. In
    // the bytes below, 9000 is 0x2328 with the low byte first: 28 23 00 00.
    EXPECT_EQ(setServer->requestRecord().server.port, 9000);
    EXPECT_EQ(connectServer->requestRecord().server.port, 9000);
    // id count, address count, port 9000, login count, password count
    EXPECT_EQ(qIoToBinary(setServer->requestRecord()).toHex(),
        QByteArray("00000000"
                   "00000000"
                   "28230000"
                   "00000000"
                   "00000000"));

    auto manager = qIoCreate<QPelkSetServerManager>(&registry);
    ASSERT_TRUE(manager);
    EXPECT_TRUE(qIoEqual(manager->requestRecord(), QPelkSetServerManagerRequest {}));
    // 4 bytes for number, 1 for check_only and 53 for the empty settings.
    EXPECT_EQ(manager->requestSize(), 58);

    // A response record has its defaults as soon as the command exists, before any answer has been
    // read into it.
    auto camera = qIoCreate<QPelkGetCameraInfo>(&registry);
    ASSERT_TRUE(camera);
    // codec 1, three frame rates 0, then 100 four times
    EXPECT_EQ(qIoToBinary(camera->responseRecord()).toHex(),
        QByteArray("01000000"
                   "00000000"
                   "00000000"
                   "00000000"
                   "64000000"
                   "64000000"
                   "64000000"
                   "64000000"));

    auto channel = qIoCreate<QPelkSetVideoChannelSettings>(&registry);
    ASSERT_TRUE(channel);
    // A reference into the command's own request, valid only while channel is held.
    const QPelkVideoChannelSettings &s = channel->requestRecord().settings;
    for (qint32 v : {s.brightness, s.contrast, s.saturation, s.hue})
        EXPECT_EQ(v, 5000);
    for (qint32 v : {s.sharpness, s.keyQuality, s.deltaQuality})
        EXPECT_EQ(v, 100);
    EXPECT_EQ(s.codec, 1);
    EXPECT_EQ(s.bitRate, 4000);
    // The two resolutions are list indexes, yet they start at 25 like the four frame rates.
    for (qint32 v : {s.primaryFrameRate0, s.primaryFrameRate1, s.secondaryFrameRate0,
             s.secondaryFrameRate1, s.primaryResolution, s.secondaryResolution})
        EXPECT_EQ(v, 25);
    // These are all 11 single flags of the record; the flag list is checked separately below.
    for (bool b : {s.enabled, s.cbr, s.muxEnabled, s.primaryFrameRateSwitch, s.primarySwDeinterlace,
             s.secondaryFrameRateSwitch, s.secondarySwDeinterlace, s.sendMotionEvents,
             s.showOnAnalogMonitor, s.showOsdOnAnalogMonitor, s.watermark})
        EXPECT_FALSE(b);
    EXPECT_TRUE(s.extendedProperties.isEmpty());
    // The answer of the get command and the request of the set command start from equal settings.
    EXPECT_TRUE(qIoEqual(channel->requestRecord().settings,
        qIoCreate<QPelkGetVideoChannelSettings>(&registry)->responseRecord().settings));
}

// Sizes are given as a fixed part plus the variable texts. A string takes a 4-byte count and 2
// bytes per UTF-16 unit, a list a 4-byte count and its entries, a number 4 or 8 bytes and a flag
// 1. Adding a field to a record changes the fixed part.
TEST(PelkMessages, BinarySizesFollowTheLengths)
{
    // 17 strings give 17 * 4 = 68 bytes of counts; the 2 + 3 characters set here add 10.
    QPelkServerManagerSystemInfo system;
    system.id = QStringLiteral("ab");
    system.schema_guest = QStringLiteral("xyz");
    // The settings (53) and the system data (68) follow each other without a header, 121 bytes in
    // all, plus 2 for each of the 1 + 5 characters.
    QPelkGetServerManagerSystemResponse systemResponse;
    systemResponse.settings.name = QStringLiteral("n");
    systemResponse.info = system;
    // The fixed 41 bytes are camera 4, three string counts 12, two 64-bit times 16, drawText 1, cx
    // and cy 8. The texts add 3 + 4 characters.
    QPelkExportAviStartRequest exportStart;
    exportStart.cameraName = QStringLiteral("Hof");
    exportStart.path = QStringLiteral("/tmp");
    // The fixed 45 bytes are 21 flags, four numbers (16) and two string counts (8). Six list
    // counts add 24. The codecs entries take 4 + 4 bytes for "ab" and 4 for the empty one, which
    // still needs its count.
    QPelkVideoChannelInfo info;
    info.schema = QStringLiteral("s");
    info.codecs = QStringList {QStringLiteral("ab"), QString()};
    // A byte array counts one byte per element, not two as a string does: 10 bytes here, on top of
    // its count (4), one flag and six numbers (24).
    QGetPtzPanoramaResponse panorama;
    panorama.data = QByteArray(10, 'x');
    // An id of one character takes 4 + 2 = 6 bytes and server1 takes 50; each of the two lists
    // puts a 4-byte count in front, which makes 64.
    QPelkConnectServersRequest connect;
    connect.ids = QStringList {QStringLiteral("a")};
    connect.servers = {server1()};
    QPelkSetServerManagerRequest setManager;
    setManager.settings.object = QStringLiteral("o");
    setManager.settings.password = QStringLiteral("pw");

    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"server info", qIoBinarySize(server1()), 16 + 2 * (8 + 5 + 4)},
        {"settings", qIoBinarySize(QPelkServerManagerSettings()), 53},
        {"system info", qIoBinarySize(system), 68 + 2 * 5},
        {"system response", qIoBinarySize(systemResponse), 121 + 2 * 6},
        {"set manager", qIoBinarySize(setManager), 58 + 2 * 3},
        {"connect servers", qIoBinarySize(connect), 4 + 6 + 4 + 50},
        {"camera info", qIoBinarySize(QPelkCameraInfo()), 32},
        {"fisheye", qIoBinarySize(QPelkSetFisheyeConfigurationCmdReq()), 20},
        {"panorama request", qIoBinarySize(QGetPtzPanoramaRequest()), 8},
        {"panorama response", qIoBinarySize(panorama), 29 + 10},
        {"progress", qIoBinarySize(QPelkExportAviProgressResponse()), 4},
        {"export start", qIoBinarySize(exportStart), 41 + 2 * 7},
        {"channel info", qIoBinarySize(info), 45 + 2 * 1 + 6 * 4 + (4 + 4) + 4},
        {"channel settings abc", qIoBinarySize(settingsAbc()), 87},
        {"empty", qIoBinarySize(QPelkGetServerListRequest()), 0},
    };
    // A wrong size does not end the loop, so one run names all the records that differ.
    for (const Row &r : rows)
        EXPECT_EQ(r.size, r.expected) << r.what;
}

// Pins down positions, not just lengths: a reordered field would keep the size of a record but
// break these checks.
TEST(PelkMessages, BinaryFormsArePackedInFieldOrder)
{
    QPelkSetServerManagerRequest manager;
    manager.number = 2;
    manager.check_only = true;
    manager.settings.enabled = true;
    // number, check_only and enabled back to back, then the count of object
    EXPECT_TRUE(qIoToBinary(manager).toHex().startsWith("02000000"
                                                        "01"
                                                        "01"
                                                        "00000000"));

    QPelkExportAviStartRequest exportStart;
    exportStart.startTime = -1;
    exportStart.cx = -1;
    exportStart.cy = -1;
    // The body is 41 bytes long with empty texts. Its last 9 bytes are drawText, cx and cy, and
    // startTime begins at 16, after camera (4) and three empty string counts (12).
    const QByteArray body = qIoToBinary(exportStart);
    EXPECT_TRUE(body.toHex().endsWith("00"
                                      "ffffffff"
                                      "ffffffff"));
    EXPECT_EQ(
        body.mid(16, 8).toHex(), QByteArray("ffffffffffffffff")); // times before 1970 stay negative
    EXPECT_TRUE(plainXml(exportStart).contains(QLatin1String("<cx>-1</cx><cy>-1</cy>")));

    // The settings: enabled is byte 0, the name from byte 1 on.
    const QByteArray settings = qIoToBinary(settingsAbc());
    EXPECT_EQ(settings.left(5).toHex(), QByteArray("0103000000"));
    // Offset 35: enabled (1), the name's count (4) and its three characters (6) make 11, then six
    // numbers from brightness to codec make 24.
    EXPECT_EQ(settings.mid(11 + 24, 1).toHex(), QByteArray("01")); // cbr
    EXPECT_EQ(settings.right(6).toHex(),
        QByteArray("02000000"
                   "0100")); // the flag list
}

// Shows what a reader leaves behind when the input is short or odd. A failed read is not rolled
// back, so the return value has to be checked before the record is used.
TEST(PelkMessages, BinaryReadingRules)
{
    // A settings body holding only the enabled byte fails at object; 2 reads as true.
    QPelkServerManagerSettings settings;
    EXPECT_FALSE(qIoFromBinary(QByteArray::fromHex("02"), settings));
    // The flag was read before the failure and keeps its new value.
    EXPECT_TRUE(settings.enabled);

    // Counts of 0 and below read as an empty list; a count beyond the entries
    // present fails after the complete entries.
    QPelkConnectServersRequest connect;
    // The list is filled beforehand, so finding it empty afterwards shows that reading replaces
    // old entries. The bytes are a count of 0 for ids and of -1 for servers.
    connect.servers = {server1()};
    ASSERT_TRUE(qIoFromBinary(QByteArray::fromHex("00000000"
                                                  "ffffffff"),
        connect));
    EXPECT_TRUE(connect.servers.isEmpty());
    QPelkConnectServersRequest two;
    two.servers = {server1(), server2()};
    const QByteArray full = qIoToBinary(two);
    QPelkConnectServersRequest cut;
    // One byte less cuts into the last field of server2, the 4-byte count of its password. The
    // second entry cannot be completed and only the first one remains.
    EXPECT_FALSE(qIoFromBinary(full.left(full.size() - 1), cut));
    // The size must hold before first() may be called on the list.
    ASSERT_EQ(cut.servers.size(), 1);
    EXPECT_TRUE(qIoEqual(cut.servers.first(), server1()));

    // A string list with count -1 reads as empty.
    QPelkVideoChannelInfo info;
    QByteArray body = qIoToBinary(QPelkVideoChannelInfo());
    // Bytes 0 to 3 are the count of the empty schema, so bytes 4 to 7 are the count of
    // primaryResolutions, which becomes -1.
    body.replace(4, 4, QByteArray::fromHex("ffffffff"));
    EXPECT_TRUE(qIoFromBinary(body, info));

    // A panorama whose data does not match cx x cy x 4 still decodes.
    QGetPtzPanoramaResponse panorama;
    // Seven bytes are no multiple of 4, so no picture size fits them. Decoding and the pixel check
    // are separate steps, and a caller has to do the second one itself.
    panorama.data = QByteArray(7, '\x01');
    QGetPtzPanoramaResponse back;
    ASSERT_TRUE(qIoFromBinary(qIoToBinary(panorama), back));
    EXPECT_EQ(back.data.size(), 7);
    EXPECT_FALSE(qPtzPanoramaHasPicture(back, 1, 1));
}

// Exercises QPelkServerListCodec in both directions: the writer must produce both wrappers, and
// the reader must insist on exactly that nesting.
TEST(PelkMessages, ServerListIsWrappedTwiceInXml)
{
    QPelkGetServerListResponse list;
    list.serverIds = QStringList {QStringLiteral("a")};
    list.serverList = {server1()};
    const QString xml = plainXml(list);
    EXPECT_TRUE(
        xml.contains(QLatin1String("<serverList><servers><item><address>10.1.2.3</address>")))
        << xml.toStdString();

    const QString item
        = QStringLiteral("<item><address>h</address><port>1</port><login/><password/></item>");
    // The ids come first in the record and their element has to be present even when the list is
    // empty, since fields are read in order.
    const QString ids = QStringLiteral("<serverIds/>");
    // Puts a serverList fragment into an otherwise valid document, so a failure in a row comes
    // from that fragment alone.
    auto doc = [&](const QString &serverList) {
        return QStringLiteral("<PelkGetServerListResponse>") + ids + serverList
            + QStringLiteral("</PelkGetServerListResponse>");
    };
    // Here entries is the list size after reading, also for rows that fail. With a second servers
    // element the codec fails where it expects the end of serverList. With a stray child the item
    // before it has already been stored, hence 1 entry although ok is false.
    struct Row
    {
        const char *what;
        QString text;
        bool ok;
        int entries;
    } rows[] = {
        {"wrapped",
            doc(QStringLiteral("<serverList><servers>") + item
                + QStringLiteral("</servers></serverList>")),
            true, 1},
        {"servers without items", doc(QStringLiteral("<serverList><servers/></serverList>")), true,
            0},
        {"items without servers",
            doc(QStringLiteral("<serverList>") + item + QStringLiteral("</serverList>")), false, 0},
        {"two servers elements",
            doc(QStringLiteral("<serverList><servers/><servers/></serverList>")), false, 0},
        {"missing serverList", doc(QString()), false, 0},
        {"stray child in the list",
            doc(QStringLiteral("<serverList><servers>") + item
                + QStringLiteral("<x/></servers></serverList>")),
            false, 1},
    };
    for (const Row &r : rows) {
        // A new record for each row, so entries of an earlier row cannot be counted again.
        QPelkGetServerListResponse read;
        EXPECT_EQ(qIoFromXml(r.text, read), r.ok) << r.what;
        EXPECT_EQ(read.serverList.size(), r.entries) << r.what;
    }
}

// XML is strict about structure and lenient about values: an unknown, extra or misplaced element
// fails the read, while a number or flag that cannot be understood gets a plain value.
TEST(PelkMessages, XmlReadingRules)
{
    const QString server
        = QStringLiteral("<server><address>a</address><port>%1</port><login>l</login>"
                         "<password>p</password></server>");
    // The port text goes into the %1 of the server fragment; the tail lands after the last field,
    // where the reader expects the end of the request.
    auto setServer = [&](const QString &port, const QString &tail = QString()) {
        return QStringLiteral("<PelkSetServerRequest><id>x</id>") + server.arg(port) + tail
            + QStringLiteral("</PelkSetServerRequest>");
    };
    QPelkSetServerRequest r;
    ASSERT_TRUE(qIoFromXml(setServer(QStringLiteral("abc")), r));
    // A new request starts with port 9000, so the 0 was really written by the reader and is not a
    // leftover default.
    EXPECT_EQ(r.server.port, 0); // no number reads as 0
    EXPECT_FALSE(qIoFromXml(setServer(QStringLiteral("1"), QStringLiteral("<extra/>")), r));
    EXPECT_FALSE(qIoFromXml(QStringLiteral("<PelkSetServerRequest>") + server.arg(1)
            + QStringLiteral("<id>x</id></PelkSetServerRequest>"),
        r)); // fields swapped
    // The response's root element does not match the request's, so a document of another record is
    // refused.
    EXPECT_FALSE(qIoFromXml(
        QStringLiteral("<PelkSetServerResponse><serverId/></PelkSetServerResponse>"), r));

    // None of these spellings counts as true, and none of them is an error: the read succeeds and
    // the flag is false.
    for (const char *text : {"True", "1", "TRUE", " true"}) {
        QPelkSetServerManagerRequest m;
        // Starting from the writer's own output keeps the rest of the document valid, and only the
        // text of check_only varies.
        QString xml = plainXml(QPelkSetServerManagerRequest());
        xml.replace(QLatin1String("<check_only>false</check_only>"),
            QStringLiteral("<check_only>%1</check_only>").arg(QLatin1String(text)));
        ASSERT_TRUE(qIoFromXml(xml, m)) << xml.toStdString();
        EXPECT_FALSE(m.check_only) << text;
    }

    // An empty record reads from its bare root element, in either mode.
    QPelkGetServerListRequest empty;
    EXPECT_EQ(plainXml(empty), QStringLiteral("<PelkGetServerListRequest/>"));
    EXPECT_TRUE(qIoFromXml(qIoToXml(empty, QIoXmlMode::Namespaced), empty));
    // An empty record still checks its content: a child element makes the read fail.
    EXPECT_FALSE(qIoFromXml(
        QStringLiteral("<PelkGetServerListRequest><x/></PelkGetServerListRequest>"), empty));

    // The settings' flag list and an empty one.
    QPelkVideoChannelSettings none;
    // An empty list is written as an empty element and not left out, which the ordered reading of
    // fields relies on.
    EXPECT_TRUE(plainXml(QPelkSetVideoChannelSettingsRequest {none})
                    .contains(QLatin1String("<extendedProperties/>")));
}

// In this mode the root declares three namespaces and the elements carry the group's prefix,
// including the item elements inside lists.
TEST(PelkMessages, NamespaceModePrefixesEveryElement)
{
    QPelkConnectServersRequest connect;
    connect.ids = QStringList {QStringLiteral("r1")};
    connect.servers = {server1()};
    const QString xml = qIoToXml(connect, QIoXmlMode::Namespaced);
    const QString base = QIoXmlWriter::namespaceBase();
    // A single arg call fills all three places marked %1.
    EXPECT_TRUE(xml.startsWith(
        QStringLiteral("<pelk_messages:PelkConnectServersRequest xmlns:base=\"%1/wsdl/base\" "
                       "xmlns:common=\"%1/wsdl/common\" "
                       "xmlns:pelk_messages=\"%1/wsdl/pelk_messages\">")
            .arg(base)))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(
        QLatin1String("<pelk_messages:servers><pelk_messages:item><pelk_messages:address>")));
    QPelkConnectServersRequest back;
    // The reader is not told the mode; it accepts the prefixed document through the same call as
    // the plain one.
    ASSERT_TRUE(qIoFromXml(xml, back));
    EXPECT_TRUE(qIoEqual(back, connect));
    // The root name is the record's name without its leading Q, not the name of the message
    // PelkCreatePtzPanoramaMsg that carries it. Even an empty record declares all three
    // namespaces.
    EXPECT_EQ(qIoToXml(QCreatePtzPanorama(), QIoXmlMode::Namespaced),
        QStringLiteral(
            "<pelk_messages:CreatePtzPanorama xmlns:base=\"%1/wsdl/base\" "
            "xmlns:common=\"%1/wsdl/common\" xmlns:pelk_messages=\"%1/wsdl/pelk_messages\"/>")
            .arg(base));
}

// The records are chosen so that the two encoders would disagree on typical slips: empty and
// filled texts side by side, negative numbers, characters beyond ASCII and markup inside values.
// Changing a value here changes the bytes that the peer is compared with.
TEST(PelkMessages, GoldenVectorsAgreeWithThePeerEncoder)
{
    QPelkGetServerListResponse list;
    list.serverIds = QStringList {QStringLiteral("a"), QStringLiteral("b")};
    list.serverList = {server1(), server2()};
    QPelkConnectServersRequest connect;
    connect.ids = QStringList {QStringLiteral("pelk.1"), QStringLiteral("pelk.2")};
    connect.servers = {server1(), server2()};
    QPelkGetServerStates2Response states;
    states.ids = QStringList {QStringLiteral("x")};
    states.serverStates = QStringList {QStringLiteral("Connected \u2713")};
    QPelkSetServerManagerRequest setManager;
    setManager.number = 7;
    setManager.check_only = true;
    setManager.settings = filledSettings();
    QPelkGetServerManagerSystemResponse system;
    system.settings = filledSettings();
    system.info.id = QStringLiteral("sys-1");
    system.info.password_guest = QStringLiteral("g");
    // Markup as a plain text value: in XML it must come out escaped, not as a child element.
    system.info.schema_admin = QStringLiteral("<a/>");
    QPelkGetVideoChannelInfoResponse info;
    // An alias for the member inside the response, so the lines below fill the record that is
    // encoded.
    QPelkVideoChannelInfo &i = info.info;
    i.schema = QStringLiteral("s");
    // The empty first entry has to survive, because resolutions are chosen by index: "704x576" is
    // index 1.
    i.primaryResolutions = QStringList {QString(), QStringLiteral("704x576")};
    i.codecs = QStringList {QStringLiteral("H.264"), QStringLiteral("MJPEG")};
    // Four flags spread over the record, each with false neighbours, so a flag shifted by one
    // place shows up.
    i.isHue = i.isCbr = i.isSecondaryDynamicFps = i.isAnalogMonitor = true;
    i.deviceName = QStringLiteral("Cam");
    i.maxBitrate = 8000;
    i.minBitrate = 64;
    i.bitrates = QStringList {QStringLiteral("512"), QStringLiteral("1024")};
    i.primaryMaxFps = 25;
    i.secondaryMaxFps = 12;
    i.extendedProperties = QStringList {QStringLiteral("x")};
    i.extendedFeatures = QStringList {QStringLiteral("f1"), QStringLiteral("f2")};
    // Values go in by member order, so reordering the struct would silently change their meaning.
    // The start lies one day before 1970 (-86400000 ms), and the end needs more than 32 bits.
    QPelkExportAviStartRequest exportStart {3, QStringLiteral("Hof"), QStringLiteral("/tmp/x"),
        QStringLiteral("clip"), -86400000, 1700000000000LL, true, -1, -1};
    // Two pixels of 4 bytes, then isFinished, the vertical correction 250, the horizontal
    // correction -100, and the pan and tilt bounds.
    QGetPtzPanoramaResponse panorama {
        QByteArray::fromHex("ff102030ff405060"), true, 250, -100, 0, 3600, -900, 900};

    expectPeerAgrees(QStringLiteral("pelk_messages"),
        {peerCase("pelk_set_server_new", QPelkSetServerRequest()),
            peerCase("pelk_server_list", list),
            peerCase("pelk_server_list_empty", QPelkGetServerListResponse()),
            peerCase("pelk_connect_servers", connect), peerCase("pelk_states2", states),
            peerCase("pelk_state",
                QPelkGetServerStateResponse {QStringLiteral("x"), QStringLiteral("Offline")}),
            peerCase("pelk_set_manager", setManager),
            peerCase("pelk_get_manager", QPelkGetServerManagerResponse {filledSettings()}),
            peerCase("pelk_manager_system", system),
            peerCase("pelk_camera_new", QPelkSetCameraInfoRequest()),
            peerCase("pelk_channel_info", info),
            peerCase("pelk_channel_settings", QPelkSetVideoChannelSettingsRequest {settingsAbc()}),
            peerCase("pelk_fisheye", QPelkSetFisheyeConfigurationCmdReq {1, 500, 480, 0, -20}),
            peerCase("pelk_export_start", exportStart),
            peerCase("pelk_export_finished",
                QPelkExportAviFinishedData {QStringLiteral("Done: 3 files")}),
            peerCase("pelk_panorama_request", QGetPtzPanoramaRequest {640, 360}),
            peerCase("pelk_panorama_response", panorama),
            peerCase("pelk_create_panorama", QCreatePtzPanorama())});
}

// The rows draw the panorama at (10, 20) with 400 x 100 pixels. One pixel to the right is
// therefore 3600 / 400 = 9 units of pan, and one pixel down is 1800 / 100 = 18 units of tilt.
TEST(PtzPanorama, PointsMapToPanAndTilt)
{
    QGetPtzPanoramaResponse p;
    p.xMin = 0;
    p.xMax = 3600;
    p.yMin = -900;
    p.yMax = 900;
    // At the right edge u is exactly 1 and gives xMax, since only negative values wrap. In the
    // last row v is 0.5 - 0.25 = 0.25, so tilt is 900 - 1800 * 0.25 = 450.
    struct Row
    {
        const char *what;
        qint32 verticalCorrection;
        qint32 horizontalCorrection;
        double px, py;
        qint32 pan, tilt;
    } rows[] = {
        {"top left", 0, 0, 10, 20, 0, 900},
        {"centre", 0, 0, 10 + 200, 20 + 50, 1800, 0},
        {"bottom right edge", 0, 0, 10 + 400, 20 + 100, 3600, -900},
        {"truncated towards zero", 0, 0, 10 + 1, 20 + 1, 9, 882},
        // u = 0.25 - 0.5 < 0 wraps round to 0.75
        {"negative u wraps", 500, 0, 10 + 100, 20, 2700, 900},
        {"horizontal correction moves tilt", 0, 250, 10, 20 + 50, 0, 450},
    };
    for (const Row &r : rows) {
        // Both corrections are set for each row, so none carries over from the row before.
        p.verticalCorrection = r.verticalCorrection;
        p.horizontalCorrection = r.horizontalCorrection;
        QPtzPanoramaPosition pos;
        ASSERT_TRUE(qPtzPanoramaPosition(p, r.px, r.py, 10, 20, 400, 100, pos)) << r.what;
        EXPECT_EQ(pos.pan, r.pan) << r.what;
        EXPECT_EQ(pos.tilt, r.tilt) << r.what;
    }

    // Tilt truncates towards zero on the negative side too.
    p.verticalCorrection = p.horizontalCorrection = 0;
    QPtzPanoramaPosition pos;
    ASSERT_TRUE(qPtzPanoramaPosition(p, 10, 20 + 60.3, 10, 20, 400, 100, pos));
    // Rounding down would give -186 here; truncation gives -185.
    EXPECT_EQ(pos.tilt, -185); // 900 - 1800 * 0.603 = -185.4
    // Extreme ranges stay within int32.
    QGetPtzPanoramaResponse wide;
    // The range is 4294967295 wide, too much for an int32 difference. At u = 1 the sum is exactly
    // the largest int32.
    wide.xMin = std::numeric_limits<qint32>::min();
    wide.xMax = std::numeric_limits<qint32>::max();
    ASSERT_TRUE(qPtzPanoramaPosition(wide, 400, 0, 0, 0, 400, 100, pos));
    EXPECT_EQ(pos.pan, std::numeric_limits<qint32>::max());
}

TEST(PtzPanorama, PictureWithoutPointsOrPixelsIsRefused)
{
    QGetPtzPanoramaResponse p;
    // Recognizable values in out, which must still be there after both refused calls.
    QPtzPanoramaPosition pos {7, 8};
    // A zero width and a negative height are tried separately, so each half of the size check is
    // needed.
    EXPECT_FALSE(qPtzPanoramaPosition(p, 1, 1, 0, 0, 0, 100, pos));
    EXPECT_FALSE(qPtzPanoramaPosition(p, 1, 1, 0, 0, 100, -1, pos));
    EXPECT_EQ(pos.pan, 7);
    EXPECT_EQ(pos.tilt, 8);

    p.data = QByteArray(2 * 3 * 4, '\0');
    EXPECT_TRUE(qPtzPanoramaHasPicture(p, 2, 3));
    // 24 bytes are present, while 3 x 3 pixels would need 36.
    EXPECT_FALSE(qPtzPanoramaHasPicture(p, 3, 3));
    // Empty data would match 0 x 0 x 4 = 0 bytes, so it is the check for a positive size that
    // refuses this case.
    EXPECT_FALSE(qPtzPanoramaHasPicture(QGetPtzPanoramaResponse(), 0, 0));
    EXPECT_FALSE(qPtzPanoramaHasPicture(p, 65536, 65536)); // no int overflow
}

} // namespace
