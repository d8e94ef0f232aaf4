#include "server/users/userex.h"
#include "server/users/usergroup.h"

#include <gtest/gtest.h>

namespace {

QUserGroupDeviceType type(const QString &name, QList<bool> mask)
{
    return QUserGroupDeviceType {name, std::move(mask)};
}

QUserGroupDevice entry(
    const QString &device, bool defaultRights, bool admin, QList<QUserGroupDeviceType> types = {})
{
    QUserGroupDevice e;
    e.device = device;
    e.defaultRights = defaultRights;
    e.admin = admin;
    e.types = std::move(types);
    return e;
}

// A group with every kind of device entry:
//   "admin"    administrator, no types
//   "default"  the group's default rights ["video", "door"]
//   "custom"   video [false, true], audio [false, false], ptz [true]
//   "twice"    first administrator, then a later entry with video [true]
//   "types"    video [true], then video again [false, false, true]
QUserGroupInfo sampleGroup()
{
    QUserGroupInfo group;
    group.id = 7;
    group.name = QStringLiteral("Operators");
    group.defaultRights = QStringList {QStringLiteral("video"), QStringLiteral("door")};
    group.devices = {entry(QStringLiteral("admin"), false, true),
        entry(QStringLiteral("default"), true, false, {type(QStringLiteral("audio"), {true})}),
        entry(QStringLiteral("custom"), false, false,
            {type(QStringLiteral("video"), {false, true}),
                type(QStringLiteral("audio"), {false, false}),
                type(QStringLiteral("ptz"), {true})}),
        entry(QStringLiteral("twice"), false, true),
        entry(QStringLiteral("twice"), false, false, {type(QStringLiteral("video"), {true})}),
        entry(QStringLiteral("types"), false, false,
            {type(QStringLiteral("video"), {true}),
                type(QStringLiteral("video"), {false, false, true})})};
    return group;
}

QIfHolder<QUserEx> makeUser(const QUserGroupInfo &group)
{
    QUserInfo user;
    user.login = QStringLiteral("alice");
    user.passwordMd5 = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
    user.description = QStringLiteral("Night shift");
    user.groupId = group.id;
    user.ipList = {0x7f000001};
    user.timeAccess = {true, false, true};
    user.data
        = {{QStringLiteral("k"), QStringLiteral("1")}, {QStringLiteral("k"), QStringLiteral("2")}};
    return QIfHolder<QUserEx>(new QUserEx(user, new QUserGroup(group)));
}

} // namespace

TEST(UserRights, DecisionsFollowTheGroupsDeviceEntries)
{
    QIfHolder<QUserEx> user = makeUser(sampleGroup());
    struct Case
    {
        const char *device;
        const char *right;
        int channel;
        bool granted;
    };
    const Case cases[] = {
        // An administrator entry grants every right, named or not, on any channel.
        {"admin", "video", 0, true},
        {"admin", "nothing.named", 4095, true},
        {"admin", "door", -1, true},
        // A device the group does not list grants nothing.
        {"unlisted", "video", -1, false},
        {"unlisted", "video", 0, false},
        // Default rights: one bit per default right, granted on every channel;
        // the entry's own types are not used.
        {"default", "video", 7, true},
        {"default", "door", -1, true},
        {"default", "audio", -1, false},
        {"default", "audio", 0, false},
        // Custom masks: the channel's bit, any channel when some bit is set.
        {"custom", "video", 1, true},
        {"custom", "video", 0, false},
        {"custom", "video", 2, false},
        {"custom", "video", -1, true},
        {"custom", "video", -2, false},
        {"custom", "audio", -1, false},
        {"custom", "audio", 0, false},
        {"custom", "audio", 1, false},
        {"custom", "output", -1, false},
        {"custom", "video.arch", -1, false},
        // Later entries and later types of one name decide.
        {"twice", "video", 0, true},
        {"twice", "audio", -1, false},
        {"types", "video", 0, false},
        {"types", "video", 2, true},
    };
    for (const Case &c : cases) {
        const QString device = QString::fromLatin1(c.device);
        EXPECT_EQ(user->hasRight(device, QString::fromLatin1(c.right), c.channel), c.granted)
            << c.device << " " << c.right << " " << c.channel;
        const int index = QUserDevice::indexedTypeNames().indexOf(QString::fromLatin1(c.right));
        if (index >= 0) {
            EXPECT_EQ(user->hasChannelRight(device, index, c.channel), c.granted)
                << "index form: " << c.device << " " << c.right << " " << c.channel;
        }
    }

    // Access and administration per device, the later duplicate deciding.
    EXPECT_TRUE(user->hasAccess(QStringLiteral("custom")));
    EXPECT_FALSE(user->isAdmin(QStringLiteral("custom")));
    EXPECT_TRUE(user->isAdmin(QStringLiteral("admin")));
    EXPECT_FALSE(user->isAdmin(QStringLiteral("twice")));
    EXPECT_FALSE(user->hasAccess(QStringLiteral("unlisted")));
    EXPECT_FALSE(user->isAdmin(QStringLiteral("unlisted")));

    // Type indexes outside 0..5 name no type: only an administrator passes.
    EXPECT_TRUE(user->hasChannelRight(QStringLiteral("admin"), 6, 0));
    EXPECT_FALSE(user->hasChannelRight(QStringLiteral("default"), 6, -1));
    EXPECT_FALSE(user->hasChannelRight(QStringLiteral("default"), -1, -1));
    // Index 0 is "video": the default right holds on channel 3.
    EXPECT_TRUE(user->hasChannelRight(QStringLiteral("default"), 0, 3));
}

TEST(UserRights, GroupAndUserExposeTheirRecordsWithoutThePasswordDigest)
{
    const QUserGroupInfo record = sampleGroup();
    QIfHolder<QUserEx> user = makeUser(record);

    const QUserInfo info = user->userInfo();
    EXPECT_TRUE(info.passwordMd5.isEmpty());
    EXPECT_EQ(info.login, QStringLiteral("alice"));
    EXPECT_EQ(info.ipList, QList<qint32>({0x7f000001}));
    EXPECT_EQ(info.timeAccess, QList<bool>({true, false, true}));
    EXPECT_EQ(user->timeAccess().size(), 3);
    EXPECT_TRUE(user->timeAccess().testBit(2));
    EXPECT_EQ(user->data().value(QStringLiteral("k")), QStringLiteral("2"));
    EXPECT_EQ(user->description(), QStringLiteral("Night shift"));

    IfUserGroup *group = user->group();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name(), QStringLiteral("Operators"));
    EXPECT_TRUE(qIoEqual(group->groupInfo(), record));
    EXPECT_TRUE(group->hasDevice(QStringLiteral("types")));
    EXPECT_FALSE(group->hasDevice(QStringLiteral("unlisted")));
    // The empty device of an unlisted name is never null and grants nothing.
    IfUserDevice *empty = group->device(QStringLiteral("unlisted"));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isListed());
    EXPECT_FALSE(empty->hasRight(QStringLiteral("video"), -1));
    // The device entry of a duplicate name is the later one.
    EXPECT_FALSE(group->device(QStringLiteral("twice"))->entry().admin);
    EXPECT_EQ(group->device(QStringLiteral("default"))->typeNames().size(), 2);

    // Interfaces: the user answers IfUserEx, the group IfUserGroup.
    QIfHolder<IfUserEx> asUser = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(user.get()));
    EXPECT_EQ(asUser.get(), user.get());
    QIfHolder<IfUserGroup> asGroup = QIfHolder<IfUserGroup>::adopt(qIfCast<IfUserGroup>(group));
    EXPECT_EQ(asGroup.get(), group);
    EXPECT_EQ(qIfCast<IfUserGroup>(user.get()), nullptr);
}
