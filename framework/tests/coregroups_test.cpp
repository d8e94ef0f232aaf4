/*
 * Pins down the names, type ids, registration order and encoded forms of two message groups. Two
 * tables hold the expected rows; they are compared with what the registration functions give a
 * recording manager, and their sizes are used again to check the types of a whole application.
 * Other tests build messages with chosen field values and check their binary size, bytes or XML
 * text. A change to a message's fields or to the order of registration therefore has to be matched
 * here.
 */
#include "core/app.h"
#include "core/iomanager.h"
#include "framework/cmdservermessages.h"
#include "framework/frameworkappmodule.h"
#include "framework/generalmessages.h"
#include "tests/support/appfixture.h"

#include "tests/support/framework/messagegrouptest.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The rows stand in the order of registration, which is compared too, so a new message needs its
// row at the same place. The flag is true for the rows whose names do not end in Msg.
const std::vector<QGroupTypeRow> kGeneralMessages = {
    {"PtzMoveMsg", "{36E9A945-C733-4E77-AC51-1590F6904CAC}", false},
    {"PtzZoomMsg", "{01E428C1-396B-499A-80A0-7EBC3DD54050}", false},
    {"PtzFocusMsg", "{72CCF156-8D56-422E-8386-DE3AF5ABE9C5}", false},
    {"PtzIrisMsg", "{342B7FB5-A67B-4B30-A870-6F68B7C98692}", false},
    {"PtzPresetSaveMsg", "{596262F1-C51C-4763-AC4F-03BFF5FCA6C7}", false},
    {"PtzPresetRecallMsg", "{0CED6D44-8034-4359-A2A0-80E9A2C82230}", false},
    {"PtzSetPresetNameMsg", "{48AA5311-0060-4ECB-8EA2-8C93391ED915}", false},
    {"PtzDelPresetNameMsg", "{7D3A97EB-85AD-457E-B570-D404D069F070}", false},
    {"PtzAbsoluteMoveMsg", "{E3324719-7FC2-4018-80FA-6B58F6B9F7EE}", false},
    {"PtzCenterOnPosMsg", "{9951CD2E-1635-4F25-9EF7-0CE08D626868}", false},
    {"PtzRelativeMoveMsg", "{1971F843-965E-47CF-9A55-B37EC537E0CA}", false},
    {"PtzAbsoluteZoomMsg", "{F52A4006-120F-4189-BD8B-D53D8970B7AB}", false},
    {"PtzAbsoluteFocusMsg", "{11D6F77F-62AA-4E6F-B6A0-D052FA6A3AC5}", false},
    {"PtzSetHomePositionMsg", "{D98B61D9-4953-4EE7-8DC5-611BFDC29749}", false},
    {"PtzGotoHomePositionMsg", "{F0EB3773-B9AB-4152-8151-5A4332AD895F}", false},
    {"PtzStartPresetTourMsg", "{13888A2D-15EF-45B9-984E-F16D350351A0}", false},
    {"PtzStopPresetTourMsg", "{F64734F9-2CFD-41C2-A777-EAAD793D64A3}", false},
    {"PtzSendAuxCommandMsg", "{CE670B92-1618-4564-9E7E-2CF671131EE8}", false},
    {"SetOutput", "{66AFD260-5A20-4848-8B01-D70FA89BF83E}", true},
    {"PtzCmd", "{87265199-B8D7-4D32-89D3-EB6E4404C305}", true},
    {"SnapshotGet", "{11023C9D-0DF8-477C-8CD0-8B2CE80DFB4A}", true},
};

const std::vector<QGroupTypeRow> kCmdServerMessages = {
    {"NetUserBlockedMsg", "{6CA4C18F-B1C9-4829-9FD5-B8F0760BC3F8}", false},
    {"NetSchemaMsg", "{F224BA46-2E21-46C5-8F42-34DE022F0707}", false},
    {"NetLoginMsg", "{02FAD184-C50B-424A-A281-614D6FD7AC71}", false},
    {"NetLoginStatusMsg", "{9DB54047-16C1-4FDC-BFD1-BEC5D6EBF1F5}", false},
    {"NetAuthDataMsg", "{2BBB98F1-12F6-4DA2-9C65-83BA2949C801}", false},
    {"NetSetCmdServerInfo", "{903A1660-A028-4DC8-973C-282E3A838FBC}", true},
    {"NetGetCmdServerInfo", "{CAE144FD-D6AA-4B38-ADCB-12B01577B143}", true},
    {"NetSetCmdClientInfo", "{D3912E13-0F7B-476E-8DD3-D58605B16FFF}", true},
    {"NetGetCmdClientInfo", "{B8A5FC90-D405-4960-8D2D-9C40316EF66D}", true},
    {"NetGetLoggedUsers", "{5CEBC242-DB71-4118-A5AE-11C8027FDEE7}", true},
    {"NetGetBlockedUsers", "{3489F7CA-4A40-4610-A5C2-BD35A753855C}", true},
    {"NetBlockUser", "{B162520A-36A0-4E88-8F7A-3EEE06BFD20B}", true},
};

// The arguments follow the field order of the record, which is also the order in its XML: login,
// address, port, login time.
QNetLoggedUser loggedUser(const char *login, const char *address, qint32 port, qint64 time)
{
    return QNetLoggedUser {QString::fromLatin1(login), QString::fromLatin1(address), port, time};
}

} // namespace

TEST(CoreMessageGroups, RegisterTheirTablesInOrderAndEveryTypeRoundTrips)
{
    // Each group gets a recorder of its own, so its order is checked without entries from the
    // other.
    QRecordingIoManager general;
    registerGeneralMessages(&general);
    expectRegisteredInOrder(general, kGeneralMessages);
    for (const QGroupTypeRow &row : kGeneralMessages)
        expectTypeRoundTrips(general, row);

    QRecordingIoManager cmdServer;
    registerCmdServerMessages(&cmdServer);
    expectRegisteredInOrder(cmdServer, kCmdServerMessages);
    for (const QGroupTypeRow &row : kCmdServerMessages)
        expectTypeRoundTrips(cmdServer, row);
}

TEST(CoreMessageGroups, MatchTheGoldenVectorsOfTheIndependentEncoder)
{
    QSnapshotGetResponse snapshot;
    // Larger than 32 bits can hold, so a time cut to 32 bits would not match.
    snapshot.time = 1700000000123;
    snapshot.data = QByteArray::fromHex("ffd8ffe0");
    snapshot.width = 640;
    snapshot.height = 480;
    snapshot.codec = 2;
    QPtzRequest ptz;
    // Just two fields are set; the others go out with their defaults, and the -1 covers a negative
    // parameter.
    ptz.type = 1;
    ptz.param5 = -1;
    // The cases cover negative numbers, text, a record without fields, a flag followed by a
    // number, and raw bytes.
    expectPeerAgrees(QStringLiteral("general_messages"),
        {
            peerCase("ptz_move", QPtzMove {-3, 4}),
            peerCase("preset_name", QPtzSetPresetName {2, QStringLiteral("Gate")}),
            peerCase("goto_home", QPtzGotoHomePos {}),
            peerCase("stop_tour", QPtzStopPresetTour {true, 7}),
            peerCase("set_output", QSetOutputRequest {true}),
            peerCase("ptz_request", ptz),
            peerCase("snapshot_new", QSnapshotGetRequest {}),
            peerCase("snapshot_res", snapshot),
        });

    QNetLoginData login;
    login.login = QStringLiteral("admin");
    login.password = QStringLiteral("pw");
    // The counterpart of the login above: it carries a type and a token, and leaves the login and
    // password at their defaults.
    QNetLoginData domain;
    domain.authType = 1;
    domain.authData = QByteArray::fromHex("6082");
    QNetLoginStatus status;
    status.status = true;
    status.userLogin = QStringLiteral("admin");
    status.userDescription = QStringLiteral("Administrator");
    status.data.timeout = 30;
    QNetSetClientInfoReq client;
    client.info.port = 4321;
    client.info.address = QStringLiteral("127.0.0.1");
    client.info.enabled = true;
    QNetGetLoggedUsersRes logged;
    // The middle user has an empty address and port 0, so the entries differ in length and a
    // reader cannot step through them by a fixed size.
    logged.users = {loggedUser("a", "10.0.0.1", 50000, 1), loggedUser("b", "", 0, 2),
        loggedUser("c", "h", 1, 3)};
    QNetBlockUserReq block;
    block.user.login = QStringLiteral("ab");
    block.user.blockEndTime = 5;
    block.removeBlockade = true;
    expectPeerAgrees(QStringLiteral("cmd_server_messages"),
        {
            peerCase("login", login),
            peerCase("login_domain", domain),
            peerCase("login_status", status),
            peerCase("auth_data", QNetAuthData {0, QByteArray::fromHex("a1b2")}),
            peerCase("client_info", client),
            peerCase("logged_users", logged),
            peerCase("block_user", block),
        });
}

TEST(CoreMessageGroups, BinarySizesAndDefaults)
{
    EXPECT_EQ(qIoBinarySize(QPtzMove()), 8);
    // One byte for the flag and four for the number. The record without fields, further down,
    // takes no bytes at all.
    EXPECT_EQ(qIoBinarySize(QPtzStopPresetTour()), 5);
    EXPECT_EQ(qIoBinarySize(QPtzRequest()), 28);
    EXPECT_EQ(qIoBinarySize(QPtzGotoHomePos()), 0);

    QSnapshotGetRequest snapshot;
    EXPECT_EQ(snapshot.quality, -1);
    snapshot.format = QStringLiteral("jpeg");
    // Text takes two bytes per UTF-16 unit, so "jpeg" adds 8 to the 30 bytes of the otherwise
    // default request, 38 in all.
    EXPECT_EQ(qIoBinarySize(snapshot), 30 + 2 * 4);

    QNetBlockUserReq block;
    block.user.login = QStringLiteral("ab");
    block.user.address = QStringLiteral("10.0.0.1");
    // The fixed 17 bytes are two string counts of 4, an end time of 8 and a flag of 1. The texts
    // have 2 and 8 units and add 20, which makes 37.
    EXPECT_EQ(qIoBinarySize(block), 17 + 2 * (2 + 8));

    QNetGetLoggedUsersRes logged;
    logged.users = {QNetLoggedUser(), QNetLoggedUser(), QNetLoggedUser()};
    // The list starts with a count of 4 bytes. An empty user takes 20: two string counts of 4, a
    // port of 4 and a time of 8. Three users make 64.
    EXPECT_EQ(qIoBinarySize(logged), 4 + 3 * 20);
    EXPECT_EQ(qIoToBinary(logged).left(4), QByteArray::fromHex("03000000"));

    QNetGetBlockedUsersRes blocked;
    blocked.users = {QNetBlockedUser {QStringLiteral("u"), QStringLiteral("a"), 9}};
    // The list count takes 4 bytes, the entry 16 for two string counts and the time, and the two
    // one-letter texts 2 bytes each: 24 in all.
    EXPECT_EQ(qIoBinarySize(blocked), 4 + 16 + 2 * 2);
}

TEST(CoreMessageGroups, NetBlockUserWorkedExample)
{
    // Login "ab", empty address, end time 5, lifting the block: 21 bytes.
    QNetBlockUserReq block;
    block.user.login = QStringLiteral("ab");
    block.user.blockEndTime = 5;
    block.removeBlockade = true;
    // In order: count 2, the units 61 00 and 62 00, count 0 for the address, the time 5 in eight
    // bytes with the low byte first, and 01 for the flag. That is 4 + 4 + 4 + 8 + 1 = 21.
    EXPECT_EQ(
        qIoToBinary(block), QByteArray::fromHex("020000006100620000000000050000000000000001"));
}

TEST(CoreMessageGroups, XmlShapeOfNestedListsAndEmptyRecords)
{
    QNetGetLoggedUsersRes logged;
    logged.users = {loggedUser("a", "h", 1, 2)};
    // The list becomes an element named after its field, and its entry is wrapped in an item
    // element.
    EXPECT_EQ(qIoToXml(logged),
        QStringLiteral("<NetGetLoggedUsersRes><users><item><login>a</login><address>h</address>"
                       "<port>1</port><loginTime>2</loginTime></item></users>"
                       "</NetGetLoggedUsersRes>"));
    EXPECT_EQ(qIoToXml(QPtzGotoHomePos()), QStringLiteral("<PtzGotoHomePos/>"));

    // A password login carries no token: the empty byte array reads back.
    QNetLoginData login;
    login.login = QStringLiteral("admin");
    QNetLoginData back;
    // Set beforehand so that the comparison also shows whether reading replaces what the target
    // already held.
    back.authType = 5;
    ASSERT_TRUE(qIoFromXml(qIoToXml(login), back));
    EXPECT_TRUE(qIoEqual(login, back));
}

TEST(CoreMessageGroups, TheApplicationRegistersBothGroups)
{
    tolmarc::test::AppFixture fixture({qFrameworkAppModule()});
    QApp &app = fixture.build();
    const QList<QByteArray> names = app.ioManager()->typeNames();
    // 21 and 12 rows make 33 types. Equality also means that the module brings in no further
    // types, so registering another one without adding a row fails here.
    EXPECT_EQ(size_t(names.size()), kGeneralMessages.size() + kCmdServerMessages.size());
    // The holder takes the created message through its slot.
    QIfHolder<IfMsgBase> created;
    EXPECT_TRUE(app.ioManager()->createByName("NetLoginMsg", created.slot()));
}
