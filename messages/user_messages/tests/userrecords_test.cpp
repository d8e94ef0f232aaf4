/*
 * Pins down how the user group's records are written and read in binary and XML. sampleUserData
 * builds one densely filled record, cases puts it and smaller records into a named list, and the
 * golden test hands that list to two checks. The remaining tests build their own records and cover
 * exact binary sizes, tolerated and failing input, records without fields, and clearing. Sizes
 * follow from the parts: an empty string or list costs its 4-byte count, and nested records are
 * added up without padding.
 */
#include "messages/user_messages/userpayloads.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tolmarc::test;

namespace {

// Fills user and group with values that a wrong encoding would change: a non-ASCII letter, the
// largest 64-bit id, negative numbers, an empty mask and a null string. The golden cases and the
// clear test both use it.
QUserData sampleUserData()
{
    QUserData d;
    d.user.login = QStringLiteral("anna");
    d.user.passwordMd5 = QStringLiteral("5f933566e6a228758725650790720349");
    d.user.description = QStringLiteral("Kasse \u00fc");
    d.user.groupId = std::numeric_limits<qint64>::max();
    d.user.ipList = {-1062731519};
    d.user.timeAccess = {true, false};
    d.user.data = {{QStringLiteral("k"), QStringLiteral("v")}};
    d.user.authType = QUserAuthType::Both;
    d.user.domain = QStringLiteral("CORP");
    d.user.sid = QStringLiteral("S-1-5-21");
    d.group.id = 7;
    d.group.name = QStringLiteral("Operators");
    d.group.domain = QStringLiteral("CORP");
    d.group.domainAuth = true;
    d.group.domainGroupSid = QStringLiteral("S-1-5-32");
    d.group.domainGroupMatchPriority = -3;
    d.group.defaultRights = QStringList {QStringLiteral("video"), QStringLiteral("audio")};
    QUserGroupDevice device;
    device.device = QStringLiteral("pelk");
    device.admin = true;
    // One type has a two-entry mask and the other none, so a filled and an empty nested list are
    // both encoded.
    device.types = {{QStringLiteral("video.arch"), {false, true}}, {QStringLiteral("audio"), {}}};
    device.data = {{QStringLiteral("a"), QString()}};
    d.group.devices = {device};
    return d;
}

// The cases ending in "_new" fix the encoding of default records; the rest change a few fields or
// fill lists. A record changed here no longer matches its golden data until that is changed too.
std::vector<QPeerCase> cases()
{
    QUserInfo lists;
    lists.ipList = {1, 2};
    lists.timeAccess = {true, false, true};

    QUserGroupDevice video;
    video.types = {{QStringLiteral("video"), {true}}};

    QUserGetGroupReq minusOne;
    minusOne.id = -1;

    QUserGetDomainUserListReq reload;
    reload.forceReload = true;

    QUserGetDomainGroupListRes x;
    x.resultMessage = QStringLiteral("x");

    QUserImpersonateMsg impersonate;
    impersonate.userData = sampleUserData();
    impersonate.flags = 3;
    // The second item has a null first string, which must still take its place in the encoding.
    impersonate.auxData
        = {{QStringLiteral("x"), QStringLiteral("y")}, {QString(), QStringLiteral("z")}};

    QUserGetUserListRes users;
    // The second entry starts from defaults and gets only a login, so a full and a nearly empty
    // entry follow each other.
    users.users = {{QStringLiteral("a"), QStringLiteral("d"), 1, QStringLiteral("D"), 5}, {}};
    users.users[1].login = QStringLiteral("b");

    QUserGetGroupListRes groups;
    groups.groups = {{1, QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("D"),
        QStringLiteral("S"), true}};

    QUserGetDomainUserListRes domainUsers;
    domainUsers.userList = {{QStringLiteral("l"), QStringLiteral("D"), QStringLiteral("S"),
        QStringLiteral("F"), QString(), QString()}};

    QUserGetDefaultRightsRes rights;
    rights.defaultRights = QStringList {QStringLiteral("video"), QStringLiteral("audio")};
    rights.descriptions = QStringList {QStringLiteral("Video"), QStringLiteral("Audio")};

    QUserGetDvrCredentialsRes credentials;
    credentials.login = QStringLiteral("svc");
    credentials.password = QStringLiteral("pw");
    // Above the 32-bit range, so a narrowed field would lose the value.
    credentials.validUntil = 1700000000000;
    credentials.auxData = {{QStringLiteral("i"), QStringLiteral("v")}};

    QUserGetDvrAccountDataReq account;
    account.dvrId = QStringLiteral("pelk.0123");
    account.login = QStringLiteral("anna");
    account.password = QStringLiteral("secret");

    QUserAddTemporaryAccountReq temporary;
    temporary.param1 = -2;
    // This is 2^32: cut to 32 bits it would become 0.
    temporary.param2 = 4294967296;
    temporary.flags = 1;
    temporary.userData.user.login = QStringLiteral("tmp");
    temporary.userData.group.id = 3;

    return {
        peerCase("user_info_new", QUserInfo {}),
        peerCase("group_info_new", QUserGroupInfo {}),
        peerCase("user_data_new", QUserData {}),
        peerCase("impersonate_new", QUserImpersonateMsg {}),
        peerCase("temporary_account_new", QUserAddTemporaryAccountReq {}),
        peerCase("dvr_account_res_new", QUserGetDvrAccountDataRes {}),
        peerCase("user_info_lists", lists),
        peerCase("group_device_video", video),
        peerCase("group_req_minus_one", minusOne),
        peerCase("domain_user_list_req_reload", reload),
        peerCase("domain_group_list_res_x", x),
        peerCase("impersonate_full", impersonate),
        peerCase("user_list_res", users),
        peerCase("group_list_res", groups),
        peerCase("domain_user_list_res", domainUsers),
        peerCase("default_rights_res", rights),
        peerCase("dvr_credentials_res", credentials),
        peerCase("dvr_account_req", account),
        peerCase("temporary_account_req", temporary),
    };
}

} // namespace

TEST(UserRecords, MatchTheGoldenVectorsOfTheIndependentEncoder)
{
    const std::vector<QPeerCase> all = cases();
    // The list is built once, so both checks see identical records.
    expectPeerAgrees(QStringLiteral("user_messages"), all);
    expectGoldenFiles(QStringLiteral("messages/user_messages/tests/golden"), all);
}

// Sizes are in bytes of the binary form. QUserGetDvrAccountDataReq shows the counting: three empty
// strings and one empty list at 4 each give 16. QUserData is 44 + 41 = 85, and the records that
// hold it add their own fields to that.
TEST(UserRecords, SizesOfNewAndSmallRecords)
{
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    };
    QUserInfo lists;
    // Two 4-byte integers and, below, three 1-byte bools join the 44 of a new user: 44 + 8 + 3 =
    // 55.
    lists.ipList = {1, 2};
    lists.timeAccess = {true, false, true};
    QUserGroupDevice video;
    // The entry adds 4 + 10 for "video" in two-byte characters, 4 for the mask count and 1 for its
    // bool: 14 + 19 = 33.
    video.types = {{QStringLiteral("video"), {true}}};
    QUserGetDomainGroupListRes x;
    // 4 for the empty list, 4 for the string length and 2 for one character give 10.
    x.resultMessage = QStringLiteral("x");
    QUserGetGroupReq group;
    // Integers have a fixed width, so the extreme value takes 8 bytes like any other.
    group.id = std::numeric_limits<qint64>::min();

    const Row rows[] = {
        {"QUserInfo", qIoBinarySize(QUserInfo {}), 44},
        {"QUserGroupInfo", qIoBinarySize(QUserGroupInfo {}), 41},
        {"QUserData", qIoBinarySize(QUserData {}), 85},
        {"QUserImpersonateMsg", qIoBinarySize(QUserImpersonateMsg {}), 93},
        {"QUserAddTemporaryAccountReq", qIoBinarySize(QUserAddTemporaryAccountReq {}), 109},
        {"QUserGetDvrAccountDataRes", qIoBinarySize(QUserGetDvrAccountDataRes {}), 89},
        {"QUserGetDvrAccountDataReq", qIoBinarySize(QUserGetDvrAccountDataReq {}), 16},
        {"QUserGetDvrCredentialsRes", qIoBinarySize(QUserGetDvrCredentialsRes {}), 20},
        {"QUserListItem", qIoBinarySize(QUserListItem {}), 24},
        {"QUserGroupListItem", qIoBinarySize(QUserGroupListItem {}), 25},
        {"QDomainUserInfo", qIoBinarySize(QDomainUserInfo {}), 24},
        {"QDomainGroupInfo", qIoBinarySize(QDomainGroupInfo {}), 20},
        {"QUserDataItem", qIoBinarySize(QUserDataItem {}), 8},
        {"QUserGroupDeviceType", qIoBinarySize(QUserGroupDeviceType {}), 8},
        {"QUserGroupDevice", qIoBinarySize(QUserGroupDevice {}), 14},
        {"QUserInfo with lists", qIoBinarySize(lists), 55},
        {"QUserGroupDevice with video", qIoBinarySize(video), 33},
        {"QUserGetDomainGroupListRes with x", qIoBinarySize(x), 10},
        {"QUserGetGroupReq", qIoBinarySize(group), 8},
        {"QUserGetDomainUserListReq", qIoBinarySize(QUserGetDomainUserListReq {}), 1},
        {"QUserGetUserListReq", qIoBinarySize(QUserGetUserListReq {}), 0},
        {"QUserGetDeviceListRes", qIoBinarySize(QUserGetDeviceListRes {}), 8},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.size, row.expected) << row.what;
}

// The binary form carries no type or field names, so two string lists in a row decode into either
// record. A change to the fields of one record alone breaks this.
TEST(UserRecords, DeviceListAndDefaultRightsShareTheirBinaryForm)
{
    QUserGetDeviceListRes devices;
    devices.ids = QStringList {QStringLiteral("d1"), QStringLiteral("d2")};
    // Two ids but one name: uneven lists would reveal a swap, and they show that decoding does not
    // compare the lengths.
    devices.names = QStringList {QStringLiteral("Front")};
    QUserGetDefaultRightsRes rights;
    ASSERT_TRUE(qIoFromBinary(qIoToBinary(devices), rights));
    EXPECT_EQ(rights.defaultRights, devices.ids);
    EXPECT_EQ(rights.descriptions, devices.names);
    EXPECT_NE(qIoToXml(devices), qIoToXml(rights));
}

TEST(UserRecords, LenientNumbersAndBoolsInXml)
{
    QUserInfo user;
    // The read succeeds and gives 0, not the leading 12.
    ASSERT_TRUE(qIoFromXml(qIoToXml(user).replace(QStringLiteral("<groupId>0</groupId>"),
                               QStringLiteral("<groupId>12abc</groupId>")),
        user));
    EXPECT_EQ(user.groupId, 0);

    // A double cannot hold this value exactly, so a detour through floating point would be
    // noticed.
    user.groupId = std::numeric_limits<qint64>::max();
    const QString text = qIoToXml(user);
    EXPECT_TRUE(text.contains(QStringLiteral("<groupId>9223372036854775807</groupId>")));
    QUserInfo back;
    ASSERT_TRUE(qIoFromXml(text, back));
    EXPECT_EQ(back.groupId, user.groupId);

    QUserGroupDeviceType type;
    EXPECT_TRUE(qIoToXml(type).contains(QStringLiteral("<mask/>")));
    type.mask = {true};
    // The text is complete before the read writes into the same record. The digit 1 does not count
    // as true: it gives false in place of the true held before.
    ASSERT_TRUE(
        qIoFromXml(qIoToXml(type).replace(QStringLiteral(">true<"), QStringLiteral(">1<")), type));
    EXPECT_EQ(type.mask, QList<bool> {false});

    QUserGetUserListRes list;
    list.users = {QUserListItem {}};
    list.users[0].authType = 2;
    ASSERT_TRUE(qIoFromXml(qIoToXml(list), list));
    EXPECT_EQ(list.users[0].authType, 2);
    // The word "two" gives 0 although the list held 2 before the call, so the old value does not
    // survive.
    ASSERT_TRUE(qIoFromXml(
        qIoToXml(list).replace(QStringLiteral("<authType>2<"), QStringLiteral("<authType>two<")),
        list));
    EXPECT_EQ(list.users[0].authType, 0);
}

// The fields of an entry must come in their fixed order. Entries read before the failure stay in
// the result, so a caller must go by the return value and not by a filled list.
TEST(UserRecords, AListEntryWithFieldsOutOfOrderFailsAndKeepsTheEarlierEntries)
{
    QUserGetUserListRes list;
    list.users = {QUserListItem {}, QUserListItem {}};
    list.users[0].login = QStringLiteral("first");
    list.users[1].login = QStringLiteral("second");
    list.users[1].description = QStringLiteral("d");
    QString text = qIoToXml(list);
    // Swap login and description of the second entry only.
    text.replace(QStringLiteral("<login>second</login><description>d</description>"),
        QStringLiteral("<description>d</description><login>second</login>"));
    QUserGetUserListRes back;
    EXPECT_FALSE(qIoFromXml(text, back));
    // ASSERT stops the test here, because the next line indexes the list.
    ASSERT_EQ(back.users.size(), 1);
    EXPECT_EQ(back.users[0].login, QStringLiteral("first"));
}

TEST(UserRecords, ShortAndNegativeBinaryCounts)
{
    // A count of -1 followed by nothing is an empty list.
    QUserGetUserListRes list;
    // Starts with one entry, so that an empty result proves the read cleared it.
    list.users = {QUserListItem {}};
    EXPECT_TRUE(qIoFromBinary(QByteArray::fromHex("ffffffff"), list));
    EXPECT_TRUE(list.users.isEmpty());

    // A user whose last string is cut off fails.
    QByteArray bytes = qIoToBinary(QUserInfo {});
    // Leaves 43 of the 44 bytes, so the final 4-byte length is incomplete.
    bytes.chop(1);
    QUserInfo user;
    EXPECT_FALSE(qIoFromBinary(bytes, user));
}

// Without fields the binary form has zero bytes, and a child element in the XML makes the read
// fail.
TEST(UserRecords, EmptyRecordsAreARootElementAlone)
{
    QUserGetUserListReq req;
    EXPECT_TRUE(qIoFromXml(QStringLiteral("<UserGetUserListReq/>"), req));
    EXPECT_FALSE(qIoFromXml(QStringLiteral("<UserGetUserListReq><x/></UserGetUserListReq>"), req));
    EXPECT_EQ(qIoToBinary(req).size(), 0);
    // In this mode the root carries the group name as its prefix and declares the namespaces.
    const QString ns = qIoToXml(req, QIoXmlMode::Namespaced);
    EXPECT_TRUE(ns.startsWith(QStringLiteral("<user_messages:UserGetUserListReq xmlns:base=")));
    EXPECT_TRUE(ns.contains(QStringLiteral("/wsdl/user_messages\"")));
}

// Clearing must reach the nested user, group and device lists as well as flags. The size returns
// to 85 + 4 + 4 = 93, so no string content or list entry is left.
TEST(UserRecords, ClearRestoresTheNewRecord)
{
    QUserImpersonateMsg msg;
    msg.userData = sampleUserData();
    msg.flags = 9;
    qIoClear(msg);
    EXPECT_TRUE(qIoEqual(msg, QUserImpersonateMsg {}));
    EXPECT_EQ(qIoBinarySize(msg), 93);
}
