// The door group: sizes, defaults, reading rules, registration and the golden
// vectors of the independent encoder (tests/peers/groups/door_messages.py).

#include "messages/door_messages/doormessages.h"
#include "tests/support/framework/messagegrouptest.h"

using namespace tolmarc::test;

namespace {

// Expected registration order, compared by position. The flag is false for DoorEventNotify, the
// one type declared as a message, and true for the commands, which have a request and a response.
// An id changed in doormessages.h has to be changed here too.
const std::vector<QGroupTypeRow> kTable = {
    {"DoorEventNotify", "{6AFA1B04-F839-4CA2-8A1A-9E241D6D42F4}", false},
    {"DoorControlSetConfig", "{054715BB-0097-4C41-9DC1-A9B91E856A67}", true},
    {"DoorGetList", "{A77BBA41-2CE1-4C44-8581-2358D04CDCD3}", true},
    {"DoorControlGetConfig", "{9E93B558-F207-4A92-9D9E-FF782C90BBBD}", true},
    {"DoorSetMode", "{276FDC72-30E2-47AE-9D26-77CFC745A3C8}", true},
    {"DoorSetLayout", "{352BFE90-16AC-463C-8358-95D587588A49}", true},
    {"DoorEventQuery", "{AB5F8785-4522-4178-90F8-CE8183023A03}", true},
    {"DoorGetAccessControllers", "{19686C5E-75FE-472F-A275-14675768575E}", true},
    {"DoorSetAccessControllerAddress", "{06A2293B-672E-44B0-A2E0-22C3AEDC511C}", true},
    {"DoorSetSchedulerEvent", "{9D0FAB8E-4D1C-4E39-AC14-E59D21D92839}", true},
    {"DoorGetSchedulerEvent", "{6152419C-0FE3-4C68-BE19-49B15282E9A2}", true},
    {"DoorSetSchedulerAction", "{D4C0AEC7-DB91-4B3B-B1A6-E9D623EF6B4E}", true},
    {"DoorGetSchedulerAction", "{E79DEDA2-249C-46E9-A462-752026599CEF}", true},
    {"DoorGetShortInfo", "{08751A7F-29A1-4F29-A382-0D674F3EF0F0}", true},
};

// An event with each field set. The two times differ by 500 ms, so exchanging them would show, and
// the door number is negative to cover the sign. The four strings hold 6 + 4 + 14 + 1 = 25 UTF-16
// units, a number the size test relies on.
QDoorEvent sampleEvent()
{
    QDoorEvent e;
    e.id = 5;
    e.doorNumber = -1;
    e.doorName = QStringLiteral("Gate \u00e4");
    e.cardNo = QStringLiteral("0042");
    e.userId = 17;
    e.time = 1700000000000;
    e.deivceTime = 1700000000500;
    e.direction = 1;
    e.type = 2;
    e.state = 41;
    e.stateString = QStringLiteral("Access granted");
    e.data = QStringLiteral("x");
    return e;
}

// A list of one door with its nested layout, string list and number list filled. The size test and
// the peer test both use it, so a changed string length alters the expected size as well.
QDoorGetListRes sampleList()
{
    QDoorInfo door;
    door.index = 3;
    door.name = QStringLiteral("Main");
    // Positional: layout, cameras, parentGroup, layoutText.
    door.layout
        = {QStringLiteral("L1"), QStringList {QStringLiteral("cam1"), QStringLiteral("cam2")},
            QStringLiteral("G"), QStringLiteral("T")};
    door.alarmState = 10;
    door.mode = 1;
    door.physicalState = 22;
    door.supportedActions = {1, 2, 7};
    door.accessControllerToken = QStringLiteral("tok");
    door.doorPluginName = QStringLiteral("onvif");
    QDoorGetListRes list;
    list.doors.append(door);
    return list;
}

} // namespace

TEST(DoorRecords, SizesFollowTheCheckTable)
{
    QDoorEventNotifyData notify;
    notify.event = sampleEvent();
    QDoorAccessControllerInfo controller;
    controller.token = QStringLiteral("t");
    controller.doors = {1, 2};
    QDoorGetShortInfoRes shortInfo;
    shortInfo.doors.append({1, QStringLiteral("A")});
    shortInfo.users.append({9, QStringLiteral("Bo")});

    // Each expected size is the size of the empty record plus its content: 2 bytes per UTF-16
    // unit, 4 per qint32 in a list, and 4 plus the text for a string in a list. For the door,
    // subtracting 4 removes the count of the outer list. What remains is 48 fixed + 32 for 16
    // units + 12 for three actions + 24 for two camera names of 4 units, 116 in total.
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"new event", qIoBinarySize(QDoorEvent()), 64},
        {"event with 25 units", qIoBinarySize(notify), 64 + 2 * (6 + 4 + 14 + 1)},
        {"new layout", qIoBinarySize(QDoorLayout()), 16},
        {"door info", qIoBinarySize(sampleList()) - 4,
            48 + 2 * (4 + 2 + 1 + 1 + 3 + 5) + 4 * 3 + 2 * (4 + 8)},
        {"controller", qIoBinarySize(controller), 13 + 2 + 8},
        {"new event query", qIoBinarySize(QDoorEventQueryReq()), 49},
        {"set mode", qIoBinarySize(QDoorSetModeReq()), 8},
        {"set empty layout", qIoBinarySize(QDoorSetLayoutReq()), 4 + 16},
        {"control config", qIoBinarySize(QDoorControlSetConfigReq()), 16},
        {"controller address", qIoBinarySize(QDoorSetACAddressReq()), 8},
        {"scheduler event", qIoBinarySize(QDoorSetSchedulerEventReq()), 36},
        {"scheduler action", qIoBinarySize(QDoorSetSchedulerActionReq()), 25},
        {"scheduler event response", qIoBinarySize(QDoorGetSchedulerEventRes()), 36},
        {"scheduler action response", qIoBinarySize(QDoorGetSchedulerActionRes()), 21},
        {"short info", qIoBinarySize(shortInfo), 4 + 8 + 2 + 4 + 12 + 4},
        {"fieldless", qIoBinarySize(QDoorGetShortInfoReq()), 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.size, row.expected) << row.what;

    // index is written before newMode, each as 4 bytes with the low byte first.
    EXPECT_EQ(qIoToBinary(QDoorSetModeReq {2, 1}).toHex(), QByteArray("0200000001000000"));
    QDoorControlSetConfigReq set {
        QStringLiteral("h"), 443, QStringLiteral("u"), QStringLiteral("p")};
    QDoorControlGetConfigRes get {
        QStringLiteral("h"), 443, QStringLiteral("u"), QStringLiteral("p")};
    // The two configuration records are separate types, so only this comparison notices when a
    // field is added to or moved in just one of them.
    EXPECT_EQ(qIoToBinary(set), qIoToBinary(get));
}

TEST(DoorRecords, DefaultsAndTheirXml)
{
    // -1 means any type or state in a query, because 0 would be an ordinary value to search for.
    // The XML check shows that defaults are written out and not omitted, and that an empty list
    // becomes an empty element.
    const QDoorEventQueryReq query;
    EXPECT_EQ(query.type, -1);
    EXPECT_EQ(query.state, -1);
    const QString xml = qIoToXml(query);
    EXPECT_TRUE(xml.contains(QStringLiteral("<doors/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<type>-1</type><state>-1</state><desc>false</desc>")));

    const QDoorSetSchedulerActionReq action;
    EXPECT_EQ(action.doorNumber, -1);
    EXPECT_EQ(action.newState, -1);
    EXPECT_EQ(action.afterState, -1);
    const QDoorGetSchedulerActionRes actionRes;
    EXPECT_EQ(actionRes.doorNumber, -1);
    EXPECT_EQ(actionRes.afterState, -1);
    const QDoorSetSchedulerEventReq event;
    // The set request starts with door 0, whereas the matching get response below starts with -1.
    // The two defaults differ, so one record cannot stand in for the other.
    EXPECT_EQ(event.doorNumber, 0);
    EXPECT_EQ(event.type, -1);
    EXPECT_EQ(event.state, -1);
    const QDoorGetSchedulerEventRes eventRes;
    EXPECT_EQ(eventRes.doorNumber, -1);
    EXPECT_EQ(eventRes.type, -1);

    // The inner block destroys the writer and its stream before ns is examined, so the text is
    // complete by then.
    QString ns;
    {
        QXmlStreamWriter stream(&ns);
        QIoXmlWriter writer(stream, QIoXmlMode::Namespaced);
        qIoWriteXml(writer, QDoorGetListReq());
    }
    EXPECT_TRUE(ns.startsWith(QStringLiteral("<door_messages:DoorGetListReq xmlns:base=\"")));
    EXPECT_TRUE(ns.contains(QStringLiteral("xmlns:door_messages=\"")));
    EXPECT_TRUE(ns.endsWith(QStringLiteral("/>")));
}

TEST(DoorRecords, XmlReadingRules)
{
    QDoorEventNotifyData notify;
    notify.event = sampleEvent();
    const QString text = qIoToXml(notify);
    // Asserts that deivceTime directly follows time, and that the spelling replaced below really
    // occurs in the text.
    ASSERT_TRUE(text.contains(QStringLiteral("<time>1700000000000</time><deivceTime>")));
    QDoorEventNotifyData read;
    // The replacement renames the opening and closing tags together, so the XML stays well-formed
    // and only the name is wrong. The usual spelling is refused because the reader expects the
    // field name exactly as declared.
    EXPECT_FALSE(qIoFromXml(
        QString(text).replace(QStringLiteral("deivceTime"), QStringLiteral("deviceTime")), read));
    // An additional element after the last field of the event is refused as well; unknown content
    // is not skipped.
    EXPECT_FALSE(qIoFromXml(
        QString(text).replace(QStringLiteral("</data>"), QStringLiteral("</data><extra/>")), read));
    // The reader is not told the mode; it accepts prefixed names as it accepts plain ones.
    ASSERT_TRUE(qIoFromXml(qIoToXml(notify, QIoXmlMode::Namespaced), read));
    EXPECT_TRUE(qIoEqual(read, notify));

    // A record without fields reads from an empty element, but a child element makes the read
    // fail.
    QDoorGetListReq empty;
    EXPECT_TRUE(qIoFromXml(QStringLiteral("<DoorGetListReq/>"), empty));
    EXPECT_FALSE(
        qIoFromXml(QStringLiteral("<DoorGetListReq><index>1</index></DoorGetListReq>"), empty));
}

TEST(DoorMessages, RegistersTheTableInOrder)
{
    QRecordingIoManager registry;
    registerDoorMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);
    // Registering the group again must add no names, so the count stays at the 14 rows of the
    // table.
    registerDoorMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTable.size()));

    QIfHolder<QDoorSetMode> setMode = qIoCreate<QDoorSetMode>(&registry);
    ASSERT_TRUE(setMode);
    EXPECT_EQ(setMode->requestSize(), 8);
    // index and newMode are both 0 in a new command, which gives 8 zero bytes.
    EXPECT_EQ(qIoToBinary(setMode->requestRecord()), QByteArray(8, '\0'));
    QIfHolder<QDoorEventQuery> query = qIoCreate<QDoorEventQuery>(&registry);
    ASSERT_TRUE(query);
    // The record inside a created command keeps its own defaults: type is -1 and not zero.
    EXPECT_EQ(query->requestRecord().type, -1);
    EXPECT_EQ(query->requestRecord().limit, 0);
    QIfHolder<QDoorGetShortInfo> info = qIoCreate<QDoorGetShortInfo>(&registry);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->responseRecord().doors.isEmpty());
}

// Compares new and filled records with the peer encoder. The new ones fix the defaults on the
// wire, notably the -1 fields, and the filled ones cover nested records, lists and non-ASCII text.
TEST(DoorPeer, GoldenVectorsAgreeBothWays)
{
    QDoorEventNotifyData notify;
    notify.event = sampleEvent();
    QDoorGetAccessControllersRes controllers;
    // Positional: token, doors, address, isAddressValid.
    controllers.controllers.append({QStringLiteral("t"), {1, 2}, QStringLiteral("10.0.0.9"), true});
    QDoorGetShortInfoRes shortInfo;
    shortInfo.doors.append({1, QStringLiteral("A")});
    shortInfo.users.append({9, QStringLiteral("Bo")});
    // The configuration is sent only as the get response; the size test has already shown that the
    // set request gives the same bytes.
    expectPeerAgrees(QStringLiteral("door_messages"),
        {peerCase("door_event", notify), peerCase("door_set_mode", QDoorSetModeReq {2, 1}),
            peerCase("door_query_new", QDoorEventQueryReq()),
            peerCase("door_set_layout_empty", QDoorSetLayoutReq()),
            peerCase("door_list", sampleList()), peerCase("door_controllers", controllers),
            peerCase("door_scheduler_event_get_new", QDoorGetSchedulerEventRes()),
            peerCase("door_scheduler_action_set_new", QDoorSetSchedulerActionReq()),
            peerCase("door_short_info", shortInfo),
            peerCase("door_config",
                QDoorControlGetConfigRes {
                    QStringLiteral("h"), 443, QStringLiteral("u"), QStringLiteral("p")}),
            peerCase("door_empty_request", QDoorGetListReq())});
}
