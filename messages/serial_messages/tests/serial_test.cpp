// The serial-port group: sizes, defaults, reading rules, registration and the
// golden vectors of the independent encoder (tests/peers/groups/serial_messages.py).

#include "messages/serial_messages/serialmessages.h"
#include "messages/serial_messages/serialservice.h"
#include "tests/support/framework/messagegrouptest.h"

using namespace tolmarc::test;

namespace {

// Each row holds the wire name, the id and whether the type is a command. The values are written
// out again instead of being taken from the classes, so that an accidental change of a name, id or
// position in the header or the registration shows up as a failure.
const std::vector<QGroupTypeRow> kTable = {
    {"SerialDataMsg", "{D11309FE-70C1-4C3A-B92C-F4785C39C9B1}", false},
    {"SerialStatusChangedMsg", "{13E596D2-4C0A-4D36-8AB7-55335EAB3D16}", false},
    {"SerialGetPortList", "{FC9719FB-5F39-4D7F-A72F-AA3C3054CA19}", true},
    {"SerialGetTypes", "{8783E99A-5AB5-4081-B881-71CE01F6BD6A}", true},
    {"SerialDelPort", "{1123D617-28FF-4AE1-B861-0D0FDD2754FC}", true},
    {"SerialSetConfig", "{A50AE340-EA58-411D-BA99-E570C31124F0}", true},
    {"SerialGetConfig", "{14A066B0-EDA8-452F-A29C-01D824A6AD57}", true},
    {"SerialGetStatus", "{0AC69292-B0D7-457A-A1CE-51BCCCE360CD}", true},
    {"SerialWriteData", "{0E66A961-0AFB-4376-8B59-80182C54077F}", true},
    {"SerialSetCapture", "{44CB5B71-2631-4659-9F72-8C3BF46EDAE9}", true},
    {"SerialGetCapture", "{88D6E6B8-DAE6-4D30-B6C0-4BD57A1D39A3}", true},
    {"SerialGetCaptureBuffer", "{A9F461AD-9F42-4312-B648-108ADF6122CD}", true},
    {"SerialSetPortWriteAction", "{9B21A29E-92D4-4F64-BE9D-0D282A982671}", true},
    {"SerialGetPortWriteAction", "{84EA1EB2-C02C-4F0B-B136-5DD16E1512BF}", true},
    {"SerialSetPortReadEvent", "{ED84FE68-69E2-43BD-BE2B-584567868A7E}", true},
    {"SerialGetPortReadEvent", "{EC8B3EAF-2E44-43EF-8AEB-29E9B60ACD88}", true},
    {"SerialMurrinSnifferAddPort", "{E38E4532-545F-40B5-A2B6-965B41AE647E}", true},
    {"SerialMurrinSnifferSetConfig", "{1C756C42-CF6F-4928-BED9-9B02806DD25B}", true},
    {"SerialMurrinSnifferGetConfig", "{0FF85D1C-EF63-48FA-80CE-8F2431F48506}", true},
    {"SerialMurrinSnifferGetList", "{CB160DB9-41D0-4F70-86AA-2925EFC3FBE9}", true},
    {"SerialVirtualFileAddPort", "{AA639083-6A77-4533-B279-D66725742B0A}", true},
    {"SerialVirtualFileSetConfig", "{1EF94FD3-0ECA-4B6E-B76E-6771411415B9}", true},
    {"SerialVirtualFileGetConfig", "{CFD3AC4A-587E-4BE9-9AA6-ADC8C2490B34}", true},
    {"SerialTcpAddPort", "{798020C8-AD9A-4285-9788-B6FC238772FD}", true},
    {"SerialTcpSetConfig", "{3B2B2F26-8E33-4160-95D1-28C9D1E4FD80}", true},
    {"SerialTcpGetConfig", "{E0E4B2AA-CE3B-49BB-B8DE-7804C31CAB8F}", true},
    {"SerialAddFuelPosClient", "{748A5C81-410D-40A4-8B5D-ED46CF7DBB16}", true},
    {"SerialSetFuelPosClientConfig", "{23A83CF0-6E18-4933-AB19-7DD1AD6E3F4F}", true},
    {"SerialGetFuelPosClientConfig", "{55D9EC08-9A56-4BA6-8F20-1A63DC493D91}", true},
};

// A port info with something in each string and list. Its state is left at the default of 1, on
// which the XML order check below relies.
QSerialPortInfo samplePort()
{
    QSerialPortInfo p;
    p.name = QStringLiteral("COM1");
    p.description = QStringLiteral("Till");
    p.isConfigurable = true;
    // The empty second client checks that an empty list entry is kept and still costs its 4-byte
    // length.
    p.clients = QStringList {QStringLiteral("pos"), QString()};
    p.status = QStringLiteral("open");
    p.supportedBitrates = {9600, 115200};
    return p;
}

QSerialMurrinSnifferConfig sampleSniffer()
{
    // Filled by position: id, ip, serverIp, gatewayIp, baud rate, then parity 3, which means
    // ignore in the sniffer coding.
    return {QStringLiteral("s1"), QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.1"),
        QStringLiteral("10.0.0.254"), 9600, 3};
}

} // namespace

TEST(SerialRecords, SizesAndDefaults)
{
    // Ten bytes of content give 14 in all, because a byte array carries a 4-byte length.
    QSerialWriteDataReq ten;
    ten.buffer = QByteArray(10, 'x');
    QSerialSetPortReadReq read;
    // Two characters add 4 bytes to the fixed 24, as text is stored with 2 bytes per character.
    read.pattern = QStringLiteral("ab");
    // The sizes follow from simple rules: bool 1, qint32 4, qint64 8, and a 4-byte prefix for each
    // string, byte array and list. For the sample port, 21 covers three string prefixes (12), the
    // flag (1), the state (4) and the bit rate count (4). The three 4-letter strings add 24, the
    // client list 4 + (4 + 6) + 4 = 18 and the two bit rates 8, which makes 71.
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"line settings", qIoBinarySize(QSerialPortConfig()), 16},
        {"port info", qIoBinarySize(samplePort()), 21 + 2 * (4 + 4 + 4) + (4 + 4 + 6 + 4) + 4 * 2},
        {"empty port list", qIoBinarySize(QSerialGetPortsRes()), 12},
        {"delete port", qIoBinarySize(QSerialDelPortReq()), 4},
        {"status changed", qIoBinarySize(QSerialStatusChanged()), 4},
        {"set config", qIoBinarySize(QSerialSetConfigReq()), 16},
        {"get config", qIoBinarySize(QSerialGetConfigRes()), 16},
        {"write 10 bytes", qIoBinarySize(ten), 14},
        {"set capture", qIoBinarySize(QSerialSetCaptureReq()), 9},
        {"get capture", qIoBinarySize(QSerialGetCaptureRes()), 13},
        {"capture buffer", qIoBinarySize(QSerialGetCaptureBufferRes()), 12},
        {"read event", qIoBinarySize(read), 24 + 4},
        {"write action", qIoBinarySize(QSerialSetPortWriteReq()), 20},
        {"sniffer", qIoBinarySize(QSerialMurrinSnifferConfig()), 24},
        {"sniffer add", qIoBinarySize(QSerialMurrinSnifferAddPortReq()), 28},
        {"empty sniffer list", qIoBinarySize(QSerialMurrinSnifferGetListRes()), 4},
        {"virtual file", qIoBinarySize(QSerialVirtualFileAddPortReq()), 12},
        {"tcp add", qIoBinarySize(QSerialTcpAddPortReq()), 9},
        {"tcp set", qIoBinarySize(QSerialTcpSetConfigReq()), 8},
        {"fuel-pos", qIoBinarySize(QSerialFuelPosClientConfig()), 16},
        {"fieldless", qIoBinarySize(QSerialGetPortsReq()), 0},
    };
    // The row's label is printed on a mismatch, since all rows share this one check.
    for (const Row &row : rows)
        EXPECT_EQ(row.size, row.expected) << row.what;

    // The length prefix is little-endian and counts bytes: 10 becomes 0a 00 00 00.
    EXPECT_EQ(qIoToBinary(ten).left(4).toHex(), QByteArray("0a000000"));
    EXPECT_EQ(qIoToBinary(QSerialSetConfigReq()), QByteArray(16, '\0'));
    // The nonzero default must also hold when the port info is nested in a response, and it must
    // be written out in XML, not left out as a default.
    EXPECT_EQ(QSerialGetStatusRes().status.state, 1);
    EXPECT_TRUE(qIoToXml(QSerialGetStatusRes()).contains(QStringLiteral("<state>1</state>")));
    // One byte 01 for isServer, then four zero bytes for the empty address and four for port 0.
    EXPECT_EQ(qIoToBinary(QSerialTcpAddPortReq()).toHex(), QByteArray("010000000000000000"));
    // Four zero bytes for the empty address, 4c1d0000 for port 7500, then two empty strings of
    // four bytes each.
    EXPECT_EQ(qIoToBinary(QSerialAddFuelPosClientReq()).toHex(),
        QByteArray("000000004c1d00000000000000000000"));
    // Empty strings are written as self-closing elements and not dropped, and the nested record
    // appears under its field name.
    EXPECT_EQ(qIoToXml(QSerialAddFuelPosClientReq()),
        QStringLiteral(
            "<SerialAddFuelPosClientReq><config><address/><port>7500</port><user/><password/>"
            "</config></SerialAddFuelPosClientReq>"));
    // Empty lists keep their elements too.
    EXPECT_EQ(qIoToXml(QSerialGetPortsRes()),
        QStringLiteral("<SerialGetPortsRes><ports/><types/><status/></SerialGetPortsRes>"));
}

TEST(SerialRecords, ReadingRules)
{
    QSerialSetCaptureReq capture;
    // One byte for the flag and two 4-byte integers. Cutting the data to 8 bytes leaves
    // maxBufferSize one byte short, and the read must fail instead of filling the gap.
    QByteArray nine = qIoToBinary(QSerialSetCaptureReq {true, 2, 65536});
    EXPECT_FALSE(qIoFromBinary(nine.left(8), capture));
    ASSERT_TRUE(qIoFromBinary(nine, capture));
    EXPECT_EQ(capture.maxBufferSize, 65536);

    QSerialVirtualFileGetConfigRes file;
    // Four zero bytes make an empty file name, and the 7 that follow are one too few for the
    // 8-byte interval.
    EXPECT_FALSE(qIoFromBinary(QByteArray(4 + 7, '\0'), file));
    QSerialTcpAddPortReq tcp;
    // Empty input is refused for a record that has fields; the registration test shows that it is
    // accepted for one without.
    EXPECT_FALSE(qIoFromBinary(QByteArray(), tcp));
    // A number that is not whole does not fail the XML read: the call succeeds and the interval is
    // 0.
    ASSERT_TRUE(
        qIoFromXml(QStringLiteral("<SerialVirtualFileGetConfigRes><fileName>f</fileName>"
                                  "<interval>1.5</interval></SerialVirtualFileGetConfigRes>"),
            file));
    EXPECT_EQ(file.interval, 0);

    QSerialGetTypesRes uneven;
    uneven.types
        = QStringList {QStringLiteral("pc"), QStringLiteral("tcp"), QStringLiteral("file")};
    // Two flags for three types on purpose. Each list has its own count, so both must come back
    // with their own length.
    uneven.canAddPort = {true, false};
    QSerialGetTypesRes back;
    ASSERT_TRUE(qIoFromBinary(qIoToBinary(uneven), back));
    EXPECT_TRUE(qIoEqual(back, uneven));

    QSerialGetStatusRes status {samplePort()};
    QString text = qIoToXml(status);
    // These two elements are neighbours in the field list, so swapping them changes nothing but
    // the order.
    const QString ordered = QStringLiteral("<isConfigurable>true</isConfigurable><state>1</state>");
    // Stops the test if the text is not found. The replacement would then do nothing, and the
    // check after it would no longer be about order.
    ASSERT_TRUE(text.contains(ordered));
    text.replace(ordered, QStringLiteral("<state>1</state><isConfigurable>true</isConfigurable>"));
    // The XML reader demands the listed order: the same elements with the same values are refused
    // when state comes before isConfigurable.
    EXPECT_FALSE(qIoFromXml(text, status));
}

TEST(SerialMessages, RegistersTheTableInOrder)
{
    // Stands in for the program's manager and keeps the registered types, so that their order can
    // be compared with the table.
    QRecordingIoManager registry;
    registerSerialMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);
    // The second call must leave the count at 29, since each type is already known by its id and
    // name.
    registerSerialMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTable.size()));

    // Objects are created through the registry, so these checks also cover the link from a class
    // to its registered type.
    QIfHolder<QSerialDelPort> del = qIoCreate<QSerialDelPort>(&registry);
    ASSERT_TRUE(del);
    // A reader over no bytes is enough for the response of the delete command, which has no
    // fields.
    QIoBinaryReader none(nullptr, 0);
    EXPECT_TRUE(del->readResponse(none));
    QIfHolder<QSerialGetCapture> capture = qIoCreate<QSerialGetCapture>(&registry);
    ASSERT_TRUE(capture);
    // bufferSize is a plain number and not the length of attached data, so even 1 << 30 leaves the
    // response at 1 + 4 + 4 + 4 = 13 bytes.
    capture->responseRecord().bufferSize = 1 << 30;
    EXPECT_EQ(capture->responseSize(), 13);
    QIfHolder<QSerialTcpAddPort> tcp = qIoCreate<QSerialTcpAddPort>(&registry);
    ASSERT_TRUE(tcp);
    // Record defaults that are not zero must reach objects made by the registry: the server role
    // here and port 7500 below.
    EXPECT_TRUE(tcp->requestRecord().isServer);
    QIfHolder<QSerialGetFuelPosClientConfig> fuel
        = qIoCreate<QSerialGetFuelPosClientConfig>(&registry);
    ASSERT_TRUE(fuel);
    EXPECT_EQ(fuel->responseRecord().config.port, 7500);

    // The ports' two notifications are the group's only messages.
    int messages = 0;
    // The counter moves only on message rows, so the first message is compared with entry 0 and
    // the second with entry 1. The message rows of the table and kPortNotifications must therefore
    // grow together and keep the same order.
    for (const QGroupTypeRow &row : kTable) {
        if (!row.command) {
            EXPECT_STREQ(row.name, QSerialService::kPortNotifications[messages]);
            ++messages;
        }
    }
    EXPECT_EQ(messages, 2);
}

TEST(SerialPeer, GoldenVectorsAgreeBothWays)
{
    // Two port numbers but one type and one status, as the three lists need not have equal
    // lengths.
    QSerialGetPortsRes ports;
    ports.ports = {1, 2};
    ports.types = QStringList {QStringLiteral("pc")};
    ports.status.append(samplePort());
    QSerialGetTypesRes uneven;
    uneven.types
        = QStringList {QStringLiteral("pc"), QStringLiteral("tcp"), QStringLiteral("file")};
    uneven.canAddPort = {true, false};
    QSerialData data;
    // Bytes 0 to 9, starting with a zero byte, so that treating the data as a terminated string
    // would lose it all.
    for (char c = 0; c < 10; ++c)
        data.buffer.append(c);
    QSerialGetCaptureBufferRes off;
    // A negative port is how the response reports that capturing is off.
    off.port = -1;
    // The length is given because the data starts with a zero byte. The 6 bytes are 00, %, 4, 1,
    // CR and LF, and the text %41 must stay as it is instead of turning into the letter A.
    QSerialSetPortWriteReq write {QStringLiteral("t"), QStringLiteral("a"),
        QStringLiteral("object.serial.1"), QStringLiteral("COM1"), QByteArray("\x00%41\r\n", 6)};
    // A lone 0xff is not valid UTF-8, so the data field must be handled as bytes and not as text.
    QSerialGetPortWriteRes writeGet {
        QStringLiteral("<items/>"), QStringLiteral("p"), QByteArray("\xff", 1)};
    // The doubled backslash is C++ escaping; the pattern that travels is ^A.*\d$.
    QSerialSetPortReadReq readEvent {QStringLiteral("t"), QStringLiteral("e"), QStringLiteral("p"),
        QStringLiteral("COM1"), QStringLiteral("^A.*\\d$"), 256};
    // The negative maxLength checks that the sign is kept.
    QSerialGetPortReadRes readGet {
        QStringLiteral("<items/>"), QStringLiteral("p"), QStringLiteral("x"), -1};
    QSerialMurrinSnifferGetListRes sniffers;
    // A filled entry followed by a default one shows where the second begins when its strings are
    // empty.
    sniffers.sniffers = {sampleSniffer(), QSerialMurrinSnifferConfig()};
    // Each case name selects the vector of the independent encoder, so both sides must use the
    // same names and values. The line settings 19200, 3, 2, -1 mean one and a half stop bits, odd
    // parity and unknown data bits. The capture response holds a maximum of 1 and a size of -1,
    // since the encoding does not compare them. The file interval is 2147483648 + 5 = 2147483653,
    // which does not fit a signed 32-bit integer. The "new" and "empty" cases pin the defaults.
    expectPeerAgrees(QStringLiteral("serial_messages"),
        {peerCase("serial_ports_empty", QSerialGetPortsRes()), peerCase("serial_ports", ports),
            peerCase("serial_types_uneven", uneven),
            peerCase("serial_status_new", QSerialGetStatusRes()),
            peerCase("serial_set_config_new", QSerialSetConfigReq()),
            peerCase("serial_set_config", QSerialSetConfigReq {{19200, 3, 2, -1}}),
            peerCase("serial_data", data),
            peerCase("serial_status_changed", QSerialStatusChanged {4}),
            peerCase("serial_capture_set", QSerialSetCaptureReq {true, 2, 65536}),
            peerCase("serial_capture_get", QSerialGetCaptureRes {true, 2, 1, -1}),
            peerCase("serial_capture_buffer_off", off), peerCase("serial_write_action", write),
            peerCase("serial_write_action_get", writeGet), peerCase("serial_read_event", readEvent),
            peerCase("serial_read_event_get", readGet),
            peerCase("serial_sniffer_add",
                QSerialMurrinSnifferAddPortReq {QStringLiteral("s1"), sampleSniffer()}),
            peerCase("serial_sniffers_empty", QSerialMurrinSnifferGetListRes()),
            peerCase("serial_sniffers", sniffers),
            peerCase("serial_file",
                QSerialVirtualFileGetConfigRes {
                    QStringLiteral("/tmp/pos.log"), qint64(2147483648LL) + 5}),
            peerCase("serial_tcp_new", QSerialTcpAddPortReq()),
            peerCase("serial_tcp_get", QSerialTcpGetConfigRes {QStringLiteral("h"), 4001}),
            peerCase("serial_fuelpos_new", QSerialAddFuelPosClientReq()),
            peerCase("serial_empty_request", QSerialGetPortsReq())});
}
