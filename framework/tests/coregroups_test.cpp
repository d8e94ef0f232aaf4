#include "core/app.h"
#include "core/iomanager.h"
#include "framework/cmdservermessages.h"
#include "framework/frameworkappextension.h"
#include "framework/generalmessages.h"
#include "framework/testing/iotypecheck.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tolmarc::test::IoTypeRow;

namespace {

QIfId id(const char *text)
{
    return QIfId::fromString(QString::fromLatin1(text));
}

const QList<IoTypeRow> kGeneralMessages = {
    {"PtzMoveMsg", id("{36E9A945-C733-4E77-AC51-1590F6904CAC}"), false},
    {"PtzZoomMsg", id("{01E428C1-396B-499A-80A0-7EBC3DD54050}"), false},
    {"PtzFocusMsg", id("{72CCF156-8D56-422E-8386-DE3AF5ABE9C5}"), false},
    {"PtzIrisMsg", id("{342B7FB5-A67B-4B30-A870-6F68B7C98692}"), false},
    {"PtzPresetSaveMsg", id("{596262F1-C51C-4763-AC4F-03BFF5FCA6C7}"), false},
    {"PtzPresetRecallMsg", id("{0CED6D44-8034-4359-A2A0-80E9A2C82230}"), false},
    {"PtzSetPresetNameMsg", id("{48AA5311-0060-4ECB-8EA2-8C93391ED915}"), false},
    {"PtzDelPresetNameMsg", id("{7D3A97EB-85AD-457E-B570-D404D069F070}"), false},
    {"PtzAbsoluteMoveMsg", id("{E3324719-7FC2-4018-80FA-6B58F6B9F7EE}"), false},
    {"PtzCenterOnPosMsg", id("{9951CD2E-1635-4F25-9EF7-0CE08D626868}"), false},
    {"PtzRelativeMoveMsg", id("{1971F843-965E-47CF-9A55-B37EC537E0CA}"), false},
    {"PtzAbsoluteZoomMsg", id("{F52A4006-120F-4189-BD8B-D53D8970B7AB}"), false},
    {"PtzAbsoluteFocusMsg", id("{11D6F77F-62AA-4E6F-B6A0-D052FA6A3AC5}"), false},
    {"PtzSetHomePositionMsg", id("{D98B61D9-4953-4EE7-8DC5-611BFDC29749}"), false},
    {"PtzGotoHomePositionMsg", id("{F0EB3773-B9AB-4152-8151-5A4332AD895F}"), false},
    {"PtzStartPresetTourMsg", id("{13888A2D-15EF-45B9-984E-F16D350351A0}"), false},
    {"PtzStopPresetTourMsg", id("{F64734F9-2CFD-41C2-A777-EAAD793D64A3}"), false},
    {"PtzSendAuxCommandMsg", id("{CE670B92-1618-4564-9E7E-2CF671131EE8}"), false},
    {"SetOutput", id("{66AFD260-5A20-4848-8B01-D70FA89BF83E}"), true},
    {"PtzCmd", id("{87265199-B8D7-4D32-89D3-EB6E4404C305}"), true},
    {"SnapshotGet", id("{11023C9D-0DF8-477C-8CD0-8B2CE80DFB4A}"), true},
};

const QList<IoTypeRow> kCmdServerMessages = {
    {"NetUserBlockedMsg", id("{6CA4C18F-B1C9-4829-9FD5-B8F0760BC3F8}"), false},
    {"NetSchemaMsg", id("{F224BA46-2E21-46C5-8F42-34DE022F0707}"), false},
    {"NetLoginMsg", id("{02FAD184-C50B-424A-A281-614D6FD7AC71}"), false},
    {"NetLoginStatusMsg", id("{9DB54047-16C1-4FDC-BFD1-BEC5D6EBF1F5}"), false},
    {"NetAuthDataMsg", id("{2BBB98F1-12F6-4DA2-9C65-83BA2949C801}"), false},
    {"NetSetCmdServerInfo", id("{903A1660-A028-4DC8-973C-282E3A838FBC}"), true},
    {"NetGetCmdServerInfo", id("{CAE144FD-D6AA-4B38-ADCB-12B01577B143}"), true},
    {"NetSetCmdClientInfo", id("{D3912E13-0F7B-476E-8DD3-D58605B16FFF}"), true},
    {"NetGetCmdClientInfo", id("{B8A5FC90-D405-4960-8D2D-9C40316EF66D}"), true},
    {"NetGetLoggedUsers", id("{5CEBC242-DB71-4118-A5AE-11C8027FDEE7}"), true},
    {"NetGetBlockedUsers", id("{3489F7CA-4A40-4610-A5C2-BD35A753855C}"), true},
    {"NetBlockUser", id("{B162520A-36A0-4E88-8F7A-3EEE06BFD20B}"), true},
};

} // namespace

TEST(CoreMessageGroups, EveryTypeIsRegisteredCreatableAndRoundTrips)
{
    QIoManager general;
    registerGeneralMessages(&general);
    tolmarc::test::checkRegisteredTypes(general, kGeneralMessages);

    QIoManager cmdServer;
    registerCmdServerMessages(&cmdServer);
    tolmarc::test::checkRegisteredTypes(cmdServer, kCmdServerMessages);
}

TEST(CoreMessageGroups, BinarySizesAndDefaults)
{
    EXPECT_EQ(qIoBinarySize(QPtzMove()), 8);
    EXPECT_EQ(qIoBinarySize(QPtzStopPresetTour()), 5);
    EXPECT_EQ(qIoBinarySize(QPtzRequest()), 28);
    EXPECT_EQ(qIoBinarySize(QPtzGotoHomePos()), 0);

    QSnapshotGetRequest snapshot;
    EXPECT_EQ(snapshot.quality, -1);
    snapshot.format = QStringLiteral("jpeg");
    EXPECT_EQ(qIoBinarySize(snapshot), 30 + 2 * 4);

    QNetBlockUserReq block;
    block.user.login = QStringLiteral("ab");
    block.user.address = QStringLiteral("10.0.0.1");
    EXPECT_EQ(qIoBinarySize(block), 17 + 2 * (2 + 8));

    QNetGetLoggedUsersRes logged;
    logged.users = {QNetLoggedUser(), QNetLoggedUser(), QNetLoggedUser()};
    EXPECT_EQ(qIoBinarySize(logged), 4 + 3 * 20);
    const QByteArray body = qIoToBinary(logged);
    EXPECT_EQ(body.left(4), QByteArray::fromHex("03000000"));

    QNetGetBlockedUsersRes blocked;
    blocked.users = {QNetBlockedUser{QStringLiteral("u"), QStringLiteral("a"), 9}};
    EXPECT_EQ(qIoBinarySize(blocked), 4 + 16 + 2 * 2);
}

TEST(CoreMessageGroups, NetBlockUserWorkedExample)
{
    // A request for login "ab", empty address, end time 5, lifting the block:
    // 4+4 + 4 + 8 + 1 = 21 bytes.
    QNetBlockUserReq block;
    block.user.login = QStringLiteral("ab");
    block.user.blockEndTime = 5;
    block.removeBlockade = true;
    EXPECT_EQ(qIoToBinary(block),
              QByteArray::fromHex("020000006100620000000000050000000000000001"));
}

TEST(CoreMessageGroups, XmlShapeOfNestedListsAndEmptyRecords)
{
    QNetGetLoggedUsersRes logged;
    logged.users = {QNetLoggedUser{QStringLiteral("a"), QStringLiteral("h"), 1, 2}};
    EXPECT_EQ(qIoToXml(logged),
              QStringLiteral("<NetGetLoggedUsersRes><users><item><login>a</login><address>h</address>"
                             "<port>1</port><loginTime>2</loginTime></item></users>"
                             "</NetGetLoggedUsersRes>"));
    EXPECT_EQ(qIoToXml(QPtzGotoHomePos()), QStringLiteral("<PtzGotoHomePos/>"));

    const QString ns = qIoToXml(QPtzMove{1, 2}, QIoXmlMode::Namespaced);
    EXPECT_TRUE(ns.startsWith(QStringLiteral("<general_messages:PtzMove xmlns:base=")));
    EXPECT_TRUE(ns.contains(QStringLiteral("xmlns:general_messages=")));
    EXPECT_TRUE(ns.contains(QStringLiteral("<general_messages:panSpeed>1</general_messages:panSpeed>")));

    // A password login carries no token: the empty byte array reads back.
    QNetLoginData login;
    login.login = QStringLiteral("admin");
    QNetLoginData back;
    back.authType = 5;
    ASSERT_TRUE(qIoFromXml(qIoToXml(login), back));
    EXPECT_TRUE(qIoEqual(login, back));
}

TEST(CoreMessageGroups, ApplicationRegistersBothGroupsInOrder)
{
    QTemporaryDir home;
    qFrameworkAddAppExtension();
    QApp app(QCoreApplication::applicationDirPath(),
             {QStringLiteral("test"), QStringLiteral("-settings_path"), home.path(),
              QStringLiteral("-log_path"), home.path()},
             false);
    const QList<QByteArray> names = app.ioManager()->typeNames();
    EXPECT_EQ(names.size(), kGeneralMessages.size() + kCmdServerMessages.size());
    QIfHolder<IfMsgBase> created;
    EXPECT_TRUE(app.ioManager()->createByName("NetLoginMsg", created.slot()));
}
