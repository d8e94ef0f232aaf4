// The hardware discovery group: the registry table, the state notification
// without XML form, sizes and byte vectors, the XML reading rules and golden
// vectors against the independent peer encoder
// (tests/peers/groups/hardware_messages.py).

#include "messages/hardware_messages/hardwaremessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Expected name, id and kind of the types in registration order; the flag is false for the two
// notifications and true for the commands. The ids are written out as literals, so changing one in
// hardwaremessages.h without changing it here makes the registration test fail.
const std::vector<QGroupTypeRow> kTypes = {
    {"HardwareListNotify", "{CD82CB0B-01CE-4D60-B683-18008789F577}", false},
    {"HardwareStateNotify", "{A4D96C37-A2DE-4B32-8AED-109B37F905A6}", false},
    {"HardwareCategoryList", "{FF2EC184-4A0C-4C82-BE03-026D3FC2B75B}", true},
    {"HardwareTypeList", "{DB4DC2B4-FD1B-4307-AA58-6D1FFB124BEE}", true},
    {"HardwareDeviceList", "{88B4D8B7-F494-4100-B712-51D205CF4B13}", true},
    {"HardwareStateList", "{EA3CC0A5-7BDA-4545-8AFC-5D36D0463C78}", true},
    {"HardwareRemove", "{C6931611-32CE-446E-A9B4-17B400454DC3}", true},
    {"HardwareDiscoveryStart", "{75CB4271-080A-4DD4-924E-B1D3687CB406}", true},
    {"HardwareDiscoveryCancel", "{B95E90BE-6D72-4B61-B71E-8F1E398945BB}", true},
    {"HardwareDiscoveryData", "{0CE5D164-D901-4201-A4D3-53738B9042F4}", true},
    {"HardwareChannelList", "{5C145DB0-2853-48BE-BBC4-A83D76B39F00}", true},
    {"HardwareConnectChannel", "{113A0D96-654D-40BA-814A-1A4713606283}", true},
    {"HardwareDisconnectChannel", "{B15CF7C8-1935-4B7F-A510-837A97FA03C4}", true},
    {"HardwareGetConnectedChannel", "{F15B6538-306C-48A3-8207-0BB9D154C6D8}", true},
    {"HardwareConnect", "{748DBC17-E426-4CD9-B7D6-AF625D24C636}", true},
    {"HardwareDisconnect", "{B2BE5655-2AAD-4DBF-8CA2-F8800539850E}", true},
};

// Builds a device with all fields set to different values, so a dropped or swapped field shows up
// in a comparison. The eight texts hold 44 characters together (3 + 4 + 3 + 7 + 11 + 5 + 7 + 4), a
// sum the size table in NewRecordsEncodeAsStated relies on: a changed length here must be changed
// there too.
QHardwareDevice device()
{
    QHardwareDevice d;
    d.hardwareId = QStringLiteral("hw1");
    d.manufacturer = QStringLiteral("Acme");
    d.model = QStringLiteral("X-1");
    d.icon = QStringLiteral("cam.png");
    d.address = QStringLiteral("192.168.0.9");
    d.httpPort = 80;
    d.httpsPort = 443;
    d.login = QStringLiteral("admin");
    // The angle brackets in this text and in the schema have to be escaped in XML, which puts
    // escaping under test in the XML round trip of XmlReadingRules.
    d.password = QStringLiteral("s3<cr>t");
    d.schema = QStringLiteral("<s/>");
    // One filled entry and one new entry: 8 + 2 * 5 = 18 bytes and 8 bytes in binary.
    d.parameters = {QHardwareParam {QStringLiteral("fw"), QStringLiteral("1.2")}, QHardwareParam()};
    return d;
}

QHardwareChannelId channelId()
{
    // Filled by position: channelType, hardwareId, channel. The first two are both texts, so
    // swapping them would still compile.
    return {QStringLiteral("video"), QStringLiteral("hw1"), 2};
}

// Goes through the message's own writeDataXml instead of qIoToXml on the record. No XML
// declaration is started here, so a body that writes nothing leaves the text empty.
QString writeDataXml(IfMsg *msg, QIoXmlMode mode)
{
    QString text;
    QXmlStreamWriter stream(&text);
    QIoXmlWriter writer(stream, mode);
    msg->writeDataXml(writer);
    return text;
}

// The counterpart of writeDataXml above; false means that the message refused the text as its
// body.
bool readDataXml(IfMsg *msg, const QString &text)
{
    QXmlStreamReader stream(text);
    QIoXmlReader reader(stream);
    return msg->readDataXml(reader);
}

// Compares the order of registration with kTypes, then sends the types through the round trip one
// by one, leaving out the state notification because its body cannot be read back from XML.
TEST(HardwareMessages, RegistersTheTableInOrderAndEveryTypeRoundTrips)
{
    QRecordingIoManager registry;
    registerHardwareMessages(&registry);
    expectRegisteredInOrder(registry, kTypes);
    for (const QGroupTypeRow &row : kTypes) {
        if (qstrcmp(row.name, "HardwareStateNotify") != 0) // no XML form; see below
            expectTypeRoundTrips(registry, row);
    }
    // The second call meets ids and names that are already present, so the count has to stay at 16
    // and not grow to 32.
    registerHardwareMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
}

// Takes one filled notification through binary in both directions, then shows that its XML body is
// neither written nor read, and last puts the same record into a list. This guards the QIoCodec
// specialisation in hardwarerecords.h, which replaces the two root functions and inherits the rest
// from QIoRecordCodec.
TEST(HardwareMessages, StateNotificationHasBinaryButNoXmlForm)
{
    QIoManager registry;
    registerHardwareMessages(&registry);
    QIfHolder<IfMsgBase> created;
    ASSERT_TRUE(registry.createByName("HardwareStateNotify", created.slot()));
    EXPECT_EQ(created->interfaceId(), IfHardwareStateNotify::kId);
    EXPECT_EQ(created->typeName(), QStringLiteral("HardwareStateNotify"));
    // A static_cast checks nothing at run time; it is right here because the name is registered
    // for QHardwareStateNotify, which the two expectations above confirm by id and name.
    auto *notify = static_cast<QHardwareStateNotify *>(created.get());
    notify->dataRecord() = {channelId(), {QStringLiteral("ok"), true}};

    // Flat in binary: channelType, hardwareId, channel, message, error.
    EXPECT_EQ(notify->dataSize(), 17 + 2 * (5 + 3 + 2));
    // The buffer has exactly the announced size: three text lengths and a number of 4 bytes each
    // plus a flag of 1 byte make 17, and 10 characters of 2 bytes make 20, so 37 in all.
    QByteArray body(int(notify->dataSize()), '\0');
    QIoBinaryWriter writer(body.data(), body.size());
    ASSERT_TRUE(notify->writeData(writer));
    // The body equals its two parts encoded separately and laid end to end, so a nested record
    // adds no length or marker of its own.
    EXPECT_EQ(body,
        qIoToBinary(channelId()) + qIoToBinary(QHardwareStateInfo {QStringLiteral("ok"), true}));
    // The target starts with default values, so equality with the source can come only from the
    // bytes read.
    QHardwareStateNotify *back = new QHardwareStateNotify;
    QIfHolder<QHardwareStateNotify> hold(back);
    QIoBinaryReader reader(body.constData(), body.size());
    ASSERT_TRUE(back->readData(reader));
    EXPECT_TRUE(qIoEqual(back->dataRecord(), notify->dataRecord()));

    for (QIoXmlMode mode : {QIoXmlMode::Plain, QIoXmlMode::Namespaced})
        EXPECT_TRUE(writeDataXml(notify, mode).isEmpty());
    // The text has all elements in record order under a root named after the record, so the
    // refusal comes from readXmlRoot returning false and not from a malformed document.
    EXPECT_FALSE(readDataXml(back,
        QStringLiteral("<HardwareStateData><channel><channelType/><hardwareId/>"
                       "<channel>0</channel></channel><state><message/>"
                       "<error>false</error></state></HardwareStateData>")));

    // As an entry of the state list it has its elements, nested.
    QHardwareStateListRes list;
    // A list entry does not pass through the two replaced root functions, so the record that wrote
    // nothing as a body appears in full here.
    list.stateList = {notify->dataRecord()};
    EXPECT_EQ(qIoToXml(list),
        QStringLiteral("<HardwareStateListRes><stateList><item><channel><channelType>video"
                       "</channelType><hardwareId>hw1</hardwareId><channel>2</channel>"
                       "</channel><state><message>ok</message><error>true</error></state>"
                       "</item></stateList></HardwareStateListRes>"));
}

// Pins the binary form of new records, the records shared by the two connect commands, and a table
// of sizes. The sums follow one scheme: 4 bytes for a number, a text length or a list count, 1
// byte for a flag, 2 bytes per character, and nothing for an empty record.
TEST(HardwareMessages, NewRecordsEncodeAsStated)
{
    QIoManager registry;
    registerHardwareMessages(&registry);
    auto stateList = qIoCreate<QHardwareStateList>(&registry);
    auto connect = qIoCreate<QHardwareConnect>(&registry);
    auto disconnect = qIoCreate<QHardwareDisconnect>(&registry);
    auto connected = qIoCreate<QHardwareGetConnectedChannel>(&registry);
    auto channels = qIoCreate<QHardwareChannelList>(&registry);
    // Stops the test here if a type could not be created, since the pointers are dereferenced
    // below.
    ASSERT_TRUE(stateList && connect && disconnect && connected && channels);
    // Two empty texts give two lengths of 0, and the channel's start value -1 gives four ff bytes.
    // Changing that default in the record changes the encoded request and fails here.
    EXPECT_EQ(qIoToBinary(stateList->requestRecord()).toHex(),
        QByteArray("00000000"
                   "00000000"
                   "ffffffff"));
    // An empty text takes 4 bytes for its length and the flag takes 1, which makes 5.
    EXPECT_EQ(qIoToBinary(connect->requestRecord()), QByteArray(5, '\0'));
    EXPECT_EQ(qIoToBinary(connected->responseRecord()), QByteArray(4, '\0'));
    // The channel count, two empty texts and the list count take 4 bytes each, which makes 16.
    EXPECT_EQ(qIoToBinary(channels->responseRecord()), QByteArray(16, '\0'));
    EXPECT_EQ(channels->requestSize(), 0);

    // Both connect commands carry the same records and root elements.
    QString text;
    {
        // The inner block ends the stream and the writer before the text is compared.
        QXmlStreamWriter stream(&text);
        QIoXmlWriter writer(stream);
        disconnect->writeRequestXml(writer);
    }
    // The root element is named after the record and not after the command, so HardwareDisconnect
    // writes HardwareConnectReq.
    EXPECT_EQ(text,
        QStringLiteral("<HardwareConnectReq><hardwareId/><exit>false</exit></HardwareConnectReq>"));
    QXmlStreamReader stream(
        QStringLiteral("<HardwareConnectReq><hardwareId>h</hardwareId><exit>true</exit>"
                       "</HardwareConnectReq>"));
    QIoXmlReader reader(stream);
    ASSERT_TRUE(connect->readRequestXml(reader));
    EXPECT_TRUE(connect->requestRecord().exit);
    EXPECT_EQ(qIoToXml(QHardwareConnectRes()), QStringLiteral("<HardwareConnectRes/>"));

    QHardwareDeviceListRes devices;
    // One device takes 40 + 88 + 4 + 18 + 8 = 158 bytes, and the list count brings the response to
    // 162.
    devices.hardwareDeviceList = {device()};
    QHardwareChannelListRes list;
    list.deviceId = QStringLiteral("ab");
    // This entry takes 16 bytes for two text lengths and two numbers, plus 2 for "v". The fields
    // before it take 20, of which 4 are the characters of "ab", so the response has 38 bytes.
    list.channelList = {QHardwareChannel {QStringLiteral("v"), QString(), 1, 2}};
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"list data", qIoBinarySize(QHardwareListData {QStringLiteral("a"), QStringLiteral("bc")}),
            8 + 6},
        {"category",
            qIoBinarySize(QHardwareCategory {QStringLiteral("a"), QString(), QString(), 1}),
            16 + 2},
        {"type", qIoBinarySize(QHardwareType {QStringLiteral("ab"), {}, {}, {}, {}}), 20 + 4},
        {"device", qIoBinarySize(device()), 40 + 2 * 44 + 4 + (8 + 2 * 5) + 8},
        {"device list", qIoBinarySize(devices), 4 + qIoBinarySize(device())},
        {"channel list", qIoBinarySize(list), 12 + 4 + 4 + 16 + 2},
        {"connect channel", qIoBinarySize(QHardwareConnectChannelReq {channelId(), 1}), 16 + 16},
        {"disconnect channel", qIoBinarySize(QHardwareDisconnectChannelReq {channelId()}), 12 + 16},
        {"discovery data", qIoBinarySize(QHardwareDiscoveryDataRes {QStringLiteral("c"), true, {}}),
            5 + 2 + 4},
        {"connect", qIoBinarySize(QHardwareConnectReq {QStringLiteral("h"), false}), 5 + 2},
        {"empty", qIoBinarySize(QHardwareDiscoveryCancelReq()), 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.size, r.expected) << r.what;
}

// Structure is read strictly and values leniently: a missing, extra or reordered element fails the
// read, while an unreadable number or flag becomes 0 or false and the read goes on.
TEST(HardwareMessages, XmlReadingRules)
{
    const QString param = QStringLiteral("<item><name>n</name><value>v</value></item>");
    // Wraps the given text in a response with one device whose elements are complete up to the
    // schema, so the rows differ only in what stands in the place of the parameters. The port "x"
    // is deliberately not a number.
    auto deviceList = [&](const QString &parameters) {
        return QStringLiteral("<HardwareDeviceListRes><hardwareDeviceList><item><hardwareId/"
                              "><manufacturer/><model/>"
                              "<icon/><address/><httpPort>x</httpPort><httpsPort>1</"
                              "httpsPort><login/><password/>"
                              "<schema/>")
            + parameters + QStringLiteral("</item></hardwareDeviceList></HardwareDeviceListRes>");
    };
    struct Row
    {
        const char *what;
        QString text;
        bool ok;
    } rows[] = {
        {"parameters",
            deviceList(QStringLiteral("<parameters>") + param + QStringLiteral("</parameters>")),
            true},
        {"no parameters", deviceList(QStringLiteral("<parameters/>")), true},
        {"missing parameters", deviceList(QString()), false},
        {"stray child",
            deviceList(
                QStringLiteral("<parameters>") + param + QStringLiteral("<x/></parameters>")),
            false},
        {"swapped entry fields",
            deviceList(QStringLiteral(
                "<parameters><item><value>v</value><name>n</name></item></parameters>")),
            false},
        {"extra field", deviceList(QStringLiteral("<parameters/><more/>")), false},
    };
    for (const Row &r : rows) {
        QHardwareDeviceListRes read;
        EXPECT_EQ(qIoFromXml(r.text, read), r.ok) << r.what;
        // Contents are checked only after a successful read, and the size is asserted first
        // because first() needs a non-empty list.
        if (r.ok) {
            ASSERT_EQ(read.hardwareDeviceList.size(), 1);
            EXPECT_EQ(read.hardwareDeviceList.first().httpPort, 0); // no number reads as 0
        }
    }

    // These spellings do not count as true, yet they do not fail the read either; lower-case
    // "true" is the form that sets the flag in NewRecordsEncodeAsStated.
    for (const char *text : {"True", "1", "TRUE"}) {
        QHardwareDiscoveryDataRes read;
        ASSERT_TRUE(
            qIoFromXml(QStringLiteral("<HardwareDiscoveryDataRes><categoryId/><running>%1</running>"
                                      "<discoveredHardware/></HardwareDiscoveryDataRes>")
                           .arg(QLatin1String(text)),
                read));
        EXPECT_FALSE(read.running) << text;
    }

    // Namespace mode prefixes the entries; both modes read to equal records.
    QHardwareDeviceListRes devices;
    devices.hardwareDeviceList = {device()};
    const QString xmlns = qIoToXml(devices, QIoXmlMode::Namespaced);
    EXPECT_TRUE(
        xmlns.contains(QLatin1String("<hardware_messages:parameters><hardware_messages:item>")));
    // Comparing the two results with each other is not enough, since both modes could lose the
    // same field; the comparison with the source catches that.
    QHardwareDeviceListRes a, b;
    ASSERT_TRUE(qIoFromXml(xmlns, a));
    ASSERT_TRUE(qIoFromXml(qIoToXml(devices), b));
    EXPECT_TRUE(qIoEqual(a, b));
    EXPECT_TRUE(qIoEqual(a, devices));

    // Binary: counts of 0 and below read as empty; a short list keeps the complete entries.
    QHardwareCategoryListRes categories;
    // Four ff bytes are a count of -1, which succeeds with an empty list and does not fail the
    // read.
    ASSERT_TRUE(qIoFromBinary(QByteArray::fromHex("ffffffff"), categories));
    EXPECT_TRUE(categories.categoryList.isEmpty());
    QHardwareCategoryListRes two;
    two.categoryList = {QHardwareCategory {QStringLiteral("a"), {}, {}, 1},
        QHardwareCategory {QStringLiteral("b"), {}, {}, 2}};
    // An entry takes 12 + 2 + 4 = 18 bytes, so the body has 4 + 36 = 40. Without its last byte the
    // flags of "b" are incomplete: the read returns false but leaves "a" in the list, so a failed
    // read does not mean an untouched record.
    const QByteArray body = qIoToBinary(two);
    QHardwareCategoryListRes cut;
    EXPECT_FALSE(qIoFromBinary(body.left(body.size() - 1), cut));
    ASSERT_EQ(cut.categoryList.size(), 1);
    EXPECT_EQ(cut.categoryList.first().id, QStringLiteral("a"));
}

// Hands named records to the comparison with the peer encoder, which can reveal an encoding
// mistake that a round trip through one codec would hide when writing and reading share it.
TEST(HardwareMessages, GoldenVectorsAgreeWithThePeerEncoder)
{
    QHardwareStateListReq stateListNew;
    // Includes a negative device channel and a schema with markup characters, so sign and escaping
    // are covered too.
    QHardwareChannelListRes channels {16, QStringLiteral("dev"), QStringLiteral("<d/>"),
        {QHardwareChannel {QStringLiteral("video"), QStringLiteral("hw1"), 1, -1}}};
    QHardwareCategoryListRes categories;
    categories.categoryList = {QHardwareCategory {
        QStringLiteral("c1"), QStringLiteral("Cameras"), QStringLiteral("Camera"), 5}};
    QHardwareTypeListRes types;
    types.hardwareTypeList = {QHardwareType {QStringLiteral("t1"), QStringLiteral("IP camera"),
        QStringLiteral("c1"), QStringLiteral("add"), QStringLiteral("cfg")}};
    QHardwareDeviceListRes devices;
    // A filled device followed by a new one puts empty texts and an empty nested list in the
    // middle of real data; the state list below does the same.
    devices.hardwareDeviceList = {device(), QHardwareDevice()};
    QHardwareStateListRes states;
    states.stateList = {QHardwareStateData {channelId(), {QStringLiteral("no signal"), true}},
        QHardwareStateData()};

    // The cases range from new records, whose defaults are thereby pinned, through filled and
    // nested ones to a request without fields.
    expectPeerAgrees(QStringLiteral("hardware_messages"),
        {peerCase("hw_state_list_new", stateListNew),
            peerCase("hw_connect_new", QHardwareConnectReq()),
            peerCase("hw_connect_exit", QHardwareConnectReq {QStringLiteral("hw1"), true}),
            peerCase("hw_channel_list_new", QHardwareChannelListRes()),
            peerCase("hw_channel_list", channels), peerCase("hw_categories", categories),
            peerCase("hw_types", types), peerCase("hw_devices", devices),
            peerCase(
                "hw_discovery", QHardwareDiscoveryDataRes {QStringLiteral("c1"), true, {device()}}),
            peerCase("hw_states", states),
            peerCase("hw_connect_channel", QHardwareConnectChannelReq {channelId(), 3}),
            peerCase("hw_get_connected", QHardwareGetConnectedChannelReq {channelId()}),
            peerCase("hw_connected_new", QHardwareGetConnectedChannelRes()),
            peerCase("hw_list_notify",
                QHardwareListData {QStringLiteral("hw1"), QStringLiteral("removed")}),
            peerCase("hw_empty", QHardwareCategoryListReq())});
}

} // namespace
