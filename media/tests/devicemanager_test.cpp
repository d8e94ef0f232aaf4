/*
 * Tests a device manager through its calls: the table of device descriptions, the notice sent on
 * removal, path parsing and rebasing, the item lists built as DOM elements, and the narrowing of a
 * device schema to one user's rights. Every test gets its own scheduler and manager from the
 * fixture, and most reach descriptions through its device() helper. A description stays out of the
 * lists and name lookups until setActive(true), so tests activate devices before they build or
 * look up anything. The schema tests read the narrowed XML into a detached description and compare
 * what comes back.
 */
#include "tests/support/deviceuser.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/virtualscheduler.h"

#include "core/ifuserex.h"
#include "core/objectpath.h"
#include "media/deviceinfo.h"
#include "media/devicemanager.h"

#include <gtest/gtest.h>

#include <QBitArray>
#include <QDomDocument>
#include <QMap>
#include <QSet>
#include <QStringList>

namespace {

// Bit 0 comes first, so the text has the same order as the mask attributes in kSchema: three bits
// with 0 and 2 set give "101". An empty mask gives an empty string.
QString maskText(const QBitArray &bits)
{
    QString text;
    for (int i = 0; i < bits.size(); ++i)
        text += bits.testBit(i) ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

// Visits direct child elements in document order. A child without the attribute still adds an
// empty string, so positions match the elements and two lists taken from one parent can be
// compared index by index.
QStringList attributes(const QDomNode &parent, const QString &name)
{
    QStringList values;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        values.append(e.attribute(name));
    return values;
}

// Rights of a user of every device: administrator or not, and per right key
// the channels it allows (a key that is held allows -1, "any channel").
tolmarc::test::UserRights userRights(bool admin, const QMap<QString, QSet<int>> &keys)
{
    tolmarc::test::UserRights rights;
    rights.login = QStringLiteral("operator");
    rights.devices = QStringList {QStringLiteral("*")};
    // Without this entry the user may still use every device but administers none. The schema
    // tests rely on that difference for the configuration and object views.
    if (admin)
        rights.administered = QStringList {QStringLiteral("*")};
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        rights.rights.append({QStringLiteral("*"), it.key(), it.value()});
    return rights;
}

class DeviceManagerTest : public ::testing::Test
{
protected:
    // The result of manager.device() is dropped, so a refused id shows up as an empty holder. Each
    // returned holder owns one reference and gives it back when it goes out of scope, which the
    // reference counts below depend on.
    QIfHolder<IfDeviceInfo> device(const QString &id)
    {
        QIfHolder<IfDeviceInfo> info;
        manager.device(id, info.slot());
        return info;
    }

    // Declared before the manager because the manager is given its address: members are destroyed
    // in reverse order, so the scheduler outlives it.
    VirtualScheduler scheduler;
    QDeviceManager manager {&scheduler, 5};
};

// Mask positions are channel numbers: live "111" covers channels 0 to 2, archive "110" covers 0
// and 1, and the second archive mask "0001" covers channel 3 alone. Channel 3 therefore shows what
// happens to an item that neither of the first two masks holds.
const QString kSchema = QStringLiteral(
    "<device name=\"Recorder\" icon=\"dvr\">"
    "<config><item object=\"object.dvr\" view=\"DvrView\" name=\"DVR\" icon=\"d\"/></config>"
    "<types><type id=\"video\" name=\"Video\" liveMask=\"111\" archMask=\"110\" archMask2=\"0001\">"
    "<item number=\"0\" name=\"c0\" properties=\"ptz;audio\" configView=\"CamView\"/>"
    "<item number=\"1\" name=\"c1\" properties=\"ptz\" configView=\"CamView\"/>"
    "<item number=\"2\" name=\"c2\" properties=\"\" configView=\"CamView\"/>"
    "<item number=\"3\" name=\"c3\" properties=\"audio\" configView=\"CamView\"/>"
    "</type></types><accessRights/></device>");

} // namespace

TEST_F(DeviceManagerTest, TableKeepsOneDescriptionPerIdAndListsOnlyActiveOnes)
{
    // An empty id is refused: the output pointer stays null and no work is queued.
    IfDeviceInfo *none = nullptr;
    EXPECT_FALSE(manager.device("", &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(scheduler.pending(), 0) << "nothing was created";

    QIfHolder<IfDeviceInfo> first = device("tolmarc");
    QIfHolder<IfDeviceInfo> second = device("tolmarc");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // Two holders plus the table's own entry make three references.
    EXPECT_EQ(first->refCount(), 3);
    EXPECT_FALSE(manager.device("kiv", nullptr)) << "still created";
    // The table already holds "tolmarc", but deviceIds() lists active descriptions and this one
    // has not been activated.
    EXPECT_TRUE(manager.deviceIds().isEmpty());
    EXPECT_FALSE(manager.isDeviceActive("tolmarc"));

    first->setName("Server");
    first->setChannelName("video", 1, "Gate");
    EXPECT_TRUE(manager.deviceName("tolmarc").isEmpty()) << "inactive";
    first->setActive(true);
    // The temporary holder is gone at the end of this statement; the table's reference is what
    // keeps "kiv" alive for the next check.
    device("kiv")->setActive(true);
    // "kiv" comes first although "tolmarc" was created and activated before it, so callers must
    // not expect the order of activation.
    EXPECT_EQ(manager.deviceIds(), (QStringList {"kiv", "tolmarc"}));
    EXPECT_EQ(manager.deviceName("tolmarc"), "Server");
    EXPECT_EQ(manager.channelName("tolmarc", "video", 1), "Gate");
    // The fourth field of a channel path is the device id and the last is the channel, here
    // "tolmarc" and 1. With the id field empty, as in the next check, there is no device to ask
    // and the name is empty.
    EXPECT_EQ(manager.channelNameByPath("video..live..0..tolmarc..1"), "Gate");
    EXPECT_EQ(manager.channelNameByPath("video..live..0....1"), "");

    QIfHolder<IfDeviceInfo> detached;
    // Unlike device(), createDevice() accepts an empty id and leaves the table alone: the holder
    // has the sole reference and the id list does not change.
    ASSERT_TRUE(manager.createDevice("", detached.slot()));
    EXPECT_EQ(detached->refCount(), 1);
    EXPECT_EQ(manager.deviceIds(), (QStringList {"kiv", "tolmarc"}));
}

TEST_F(DeviceManagerTest, RemoveDeviceAnnouncesFourAlsoForUnknownIds)
{
    QIfHolder<NotifyRecorder> recorder(new NotifyRecorder);
    QStringList ids;
    // Reads the id while the notice is being delivered. The cast relies on a removal notice
    // carrying a description, which must hold even for an id the table has no entry for.
    recorder->setHook([&](IfUnknownInterface *parameter, int) {
        ids.append(static_cast<IfDeviceInfo *>(parameter)->id());
    });
    manager.notifier()->add(recorder.get(), nullptr);

    manager.removeDevice("never");
    EXPECT_EQ(ids, (QStringList {"never"}));
    QIfHolder<IfDeviceInfo> held = device("tolmarc");
    held->setActive(true);
    // Clears the record of the first removal, so the checks below see the notice of the second one
    // alone.
    recorder->reset();
    ids.clear();
    manager.removeDevice("tolmarc");
    EXPECT_EQ(recorder->codes(), (QList<int> {4}));
    // The notice carries the very object that was in the table, not a copy; both sides are
    // compared as base interface pointers.
    EXPECT_EQ(recorder->lastParameter(), static_cast<IfUnknownInterface *>(held.get()));
    EXPECT_EQ(ids, (QStringList {"tolmarc"}));
    EXPECT_FALSE(manager.isDeviceActive("tolmarc"));
    EXPECT_EQ(held->refCount(), 1) << "the table let go of its reference";
    // The old description is still alive through held, so a new one cannot reuse its address and
    // the comparison of pointers is meaningful.
    EXPECT_NE(device("tolmarc"), held) << "a new description is made on next use";
}

TEST_F(DeviceManagerTest, PathOperations)
{
    // Rebasing swaps the device id and keeps the other fields, so "video..live..0..kiv..3" for
    // "tolmarc" becomes "video..live..0..tolmarc..3". An empty result means refusal: here for an
    // empty owner, text of neither path form, a channel path without a device id, and one whose
    // third field is not a number.
    struct Row
    {
        const char *path;
        const char *owner;
        const char *rebased;
    } rows[] = {
        {"video..live..0..kiv..3", "tolmarc", "video..live..0..tolmarc..3"},
        {"video..arch..1..kiv..3", "tolmarc", "video..arch..1..tolmarc..3"},
        {"object.dvrs..kiv", "tolmarc", "object.dvrs..tolmarc"},
        {"object.dvrs..kiv", "", ""},
        {"video..live..0..kiv..3", "", ""},
        {"plain text", "tolmarc", ""},
        {"video..live..0....3", "tolmarc", ""},
        {"video..live..x..kiv..3", "tolmarc", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(manager.rebasePath(row.path, row.owner), QString::fromLatin1(row.rebased))
            << row.path;
    // rebasePath() takes either form, but the two specific functions each refuse the other's,
    // again with an empty result.
    EXPECT_EQ(manager.rebaseChannelPath("object.dvrs..kiv", "tolmarc"), "");
    EXPECT_EQ(manager.rebaseObjectPath("video..live..0..kiv..3", "tolmarc"), "");
    EXPECT_TRUE(manager.isChannelPath("audio..live..0..kiv..0"));
    EXPECT_FALSE(manager.isChannelPath("object.dvrs..kiv"));
    EXPECT_TRUE(manager.isObjectPath("object.dvrs..kiv"));
    // Parsing and formatting must undo each other, so the text has to come back unchanged.
    const QChannelPath channel = manager.parseChannelPath("video..arch..1..kiv..3");
    EXPECT_EQ(channel.deviceId, "kiv");
    EXPECT_EQ(manager.channelPathText(channel), "video..arch..1..kiv..3");
    EXPECT_EQ(
        manager.objectPathText(manager.parseObjectPath("object.dvrs..kiv")), "object.dvrs..kiv");
}

TEST_F(DeviceManagerTest, ListBuilders)
{
    QIfHolder<IfDeviceInfo> withChannels = device("dvr1");
    withChannels->setName("First");
    // Two channels wide with just bit 1 set: channel 0 has a place in the mask but is not allowed,
    // which is why a single channel is listed further down.
    QBitArray live(2);
    live.setBit(1);
    withChannels->setMask("video", live, 1, -1);
    withChannels->setChannelName("video", 1, "Gate");
    withChannels->setActive(true);
    QIfHolder<IfDeviceInfo> empty = device("dvr2");
    empty->setName("Second");
    empty->setActive(true);
    device("dvr3"); // inactive: never listed
    // Active, but its id does not match "dvr", so it is absent from the lists built with that
    // text.
    device("other")->setActive(true);

    QDomDocument document;
    QDomElement root = document.createElement("root");
    document.appendChild(root);

    QDomElement devices = document.createElement("devices");
    ASSERT_TRUE(manager.buildDeviceItems("dvr", devices));
    EXPECT_EQ(attributes(devices, "object"), (QStringList {"dvr1", "dvr2"}));
    // The icon is derived from the id, "item." followed by "dvr1", and not from anything set on
    // the description.
    EXPECT_EQ(attributes(devices, "icon"), (QStringList {"item.dvr1", "item.dvr2"}));
    // The same items without a document.
    const QVector<QDeviceItem> items = manager.deviceItems("dvr");
    ASSERT_EQ(items.size(), 2);
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, attributes(devices, "object").at(i));
        EXPECT_EQ(items[i].name, attributes(devices, "text").at(i));
        EXPECT_EQ(items[i].icon, attributes(devices, "icon").at(i));
    }

    QDomElement channels = document.createElement("channels");
    // Channels are nested under an element for their device. "dvr2" has no video channel and is
    // left out here, whereas the tree below keeps it as an element without children.
    ASSERT_TRUE(manager.buildChannelItems("dvr", "video", channels, 1));
    EXPECT_EQ(attributes(channels, "text"), (QStringList {"First"}));
    EXPECT_EQ(attributes(channels.firstChildElement(), "object"),
        (QStringList {"video..live..0..dvr1..1"}));

    QDomElement tree = document.createElement("tree");
    ASSERT_TRUE(manager.buildDeviceTree("dvr", "", tree, false, 1, false));
    EXPECT_EQ(attributes(tree, "text"), (QStringList {"First", "Second"}));
    EXPECT_FALSE(tree.lastChildElement().hasChildNodes());

    QDomNode null;
    EXPECT_FALSE(manager.buildDeviceItems("", null));

    QDomElement schema = document.createElement("schema");
    EXPECT_FALSE(manager.buildSchemaItems("no xml", schema));
    ASSERT_TRUE(manager.buildSchemaItems(kSchema, schema));
    // A schema belongs to no device yet, so the id field of these paths is empty; rebasePath()
    // refuses such a path. Channel 3 is missing because the live mask "111" ends at channel 2.
    EXPECT_EQ(attributes(schema.firstChildElement(), "object"),
        (QStringList {"video..live..0....0", "video..live..0....1", "video..live..0....2"}));
}

TEST_F(DeviceManagerTest, SchemaForUserNarrowsToTheUsersRights)
{
    // The key "video" narrows the live mask and "video.arch" the archive mask, each with its own
    // set of channels.
    const QMap<QString, QSet<int>> all {{"video", {0, 1, 2, 3}}, {"video.arch", {0, 1, 2, 3}}};
    // A narrowed mask keeps the channels found both in the schema and in the user's set. In the
    // last row {0, 2} turns live "111" into "101", and {1} turns archive "110" into "010", so c1
    // survives through the archive mask alone. Holding "ptz" but not "audio" cuts the properties
    // of c0 from "ptz;audio" to "ptz". An administrator keeps the properties of the channels that
    // remain without holding their keys.
    struct Row
    {
        const char *name;
        bool admin;
        QMap<QString, QSet<int>> rights;
        QString live, archive;
        // Indexed by channel number, like the properties; an empty name means the item was not
        // written. For an administrator c3 stays through the second archive mask even when the
        // channel sets leave it out.
        QStringList names;
        QList<QSet<QString>> properties;
        QString configView0;
        bool objectViews;
    } rows[] = {
        {"full access", true, all, "111", "110", {"c0", "c1", "c2", "c3"},
            {{"ptz", "audio"}, {"ptz"}, {}, {"audio"}}, "CamView", true},
        // Channels left in no mask are not written at all.
        {"administrator still passes the channel question", true, {{"video", {0}}}, "100", "000",
            {"c0", "", "", "c3"}, {{"ptz", "audio"}, {}, {}, {"audio"}}, "CamView", true},
        {"no rights", false, {}, "000", "000", {"", "", "", ""}, {{}, {}, {}, {}}, "", false},
        {"some channels and one property", false,
            {{"video", {0, 2}}, {"video.arch", {1}}, {"ptz", {}}}, "101", "010",
            {"c0", "c1", "c2", ""}, {{"ptz"}, {"ptz"}, {}, {}}, "", false},
    };
    for (const Row &row : rows) {
        QIfHolder<tolmarc::test::DeviceUser> user(
            new tolmarc::test::DeviceUser(userRights(row.admin, row.rights)));
        const QString narrowed = manager.schemaForUser("dvr1", kSchema, user.get());
        QIfHolder<IfDeviceInfo> info;
        // Reads the result into a description outside the table, so the rows cannot affect each
        // other. It gets the same id because object paths are completed with it.
        ASSERT_TRUE(manager.createDevice("dvr1", info.slot()));
        ASSERT_TRUE(info->readXml(narrowed)) << row.name;
        // In the mask calls 1 selects live and 2 archive; a last argument of -1 means the main
        // mask and 1 the second archive mask.
        EXPECT_EQ(maskText(info->mask("video", 1, -1)), row.live) << row.name;
        EXPECT_EQ(maskText(info->mask("video", 2, -1)), row.archive) << row.name;
        // The second archive mask is never narrowed.
        EXPECT_EQ(maskText(info->mask("video", 2, 1)), "0001") << row.name;
        // The object itself is kept for all four users; its view attribute is what depends on
        // being an administrator.
        EXPECT_EQ(info->objectPaths(), QStringList {"object.dvr..dvr1"}) << row.name;
        EXPECT_EQ(narrowed.contains("view=\"DvrView\""), row.objectViews) << row.name;
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(info->channelName("video", n), row.names.value(n)) << row.name << n;
            EXPECT_EQ(info->channelProperties("video", n), row.properties.value(n))
                << row.name << n;
        }
        EXPECT_EQ(info->channelConfigView("video", 0), row.configView0) << row.name;
        EXPECT_EQ(info->channelConfigView("video", 3), row.admin ? "CamView" : "") << row.name;
        EXPECT_EQ(info->rightText("video"), "") << row.name;
    }
}

TEST_F(DeviceManagerTest, SchemaForUserWithoutUserOrDescription)
{
    // Without a user the text comes back as given, even when it is not XML.
    EXPECT_EQ(manager.schemaForUser("dvr1", "not xml", nullptr), "not xml");
    EXPECT_EQ(manager.schemaForUser("dvr1", kSchema, nullptr), kSchema);

    QIfHolder<tolmarc::test::DeviceUser> admin(new tolmarc::test::DeviceUser(userRights(true, {})));
    // With a user, broken text is not passed through: the result is a device element without
    // items.
    const QString fromBroken = manager.schemaForUser("dvr1", "not xml", admin.get());
    EXPECT_TRUE(fromBroken.startsWith("<device"));
    EXPECT_FALSE(fromBroken.contains("<item"));

    // A manager that cannot make the detached description hands out nothing
    // rather than the whole schema.
    class Failing : public QDeviceManager
    {
    public:
        using QDeviceManager::QDeviceManager;
        // schemaForUser() gets its working description through this virtual call, so returning
        // false here simulates a failed creation.
        bool createDevice(const QString &, IfDeviceInfo **) override { return false; }
    } failing(&scheduler);
    EXPECT_EQ(failing.schemaForUser("dvr1", kSchema, admin.get()), "");
}
