/*
 * Checks how a device description is written to XML and read back, on QDeviceInfo objects made
 * directly and not through a manager. Reading well-formed text replaces the name, icon, groups and
 * objects, while rights are added to those already there and the id stays. Malformed text makes
 * readXml() return false and changes nothing. Change notices pass through the shared virtual
 * scheduler, so a recorder sees them once runAll() has been called.
 */
#include "tests/support/notifyrecorder.h"
#include "tests/support/virtualscheduler.h"

#include "media/deviceinfo.h"

#include <gtest/gtest.h>

#include <QBitArray>
#include <QSet>
#include <QStringList>

namespace {

// Channel 0 is leftmost, as in the liveMask attribute, so a mask that was read can be compared
// with the attribute's own text. A mask of size zero gives an empty string.
QString bitsText(const QBitArray &bits)
{
    QString text;
    for (int i = 0; i < bits.size(); ++i)
        text += bits.testBit(i) ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

// The attributes go into the start tag as they are, so callers write their own quotes. Items alone
// are not enough: without a mask attribute that sets their bit, the reader skips them. Passing
// both values to one arg() call fills the two places in a single pass, so a place marker inside
// the first text would not be replaced by the second.
QString schemaWithType(const QString &typeAttributes, const QString &items = QString())
{
    return QStringLiteral("<device name=\"N\" icon=\"i\"><types><type id=\"video\" %1>%2</type>"
                          "</types></device>")
        .arg(typeAttributes, items);
}

class DeviceXmlTest : public ::testing::Test
{
protected:
    // Makes a separate object on every call, even for the same id, since no table is involved.
    // Pending work of all of them lands on the one scheduler of the fixture.
    QIfHolder<IfDeviceInfo> fresh(const QString &id = QStringLiteral("tolmarc"))
    {
        return QIfHolder<IfDeviceInfo>(new QDeviceInfo(nullptr, &scheduler, id));
    }
    VirtualScheduler scheduler;
};

} // namespace

TEST_F(DeviceXmlTest, WriteThenReadRestoresTheDescription)
{
    QIfHolder<IfDeviceInfo> source = fresh();
    source->setName("Server");
    source->setIcon("server");
    source->addObject("SmtpConfigView", "object.smtp", "SMTP configuration", "email");
    // A negative value shows that the number is written with its sign; as an unsigned byte the
    // same bits would read 200.
    source->setGroupShortcut("video", qint8(-56));
    source->setGroupConfigOnly("serial", true);
    QBitArray live(3);
    live.setBit(0);
    live.setBit(2);
    source->setMask("video", live, 1, -1);
    // Sets one bit of the second archive mask, which grows to fit: setting channel 1 gives "01".
    // Channel 1 is not in the live mask "101", so its name is written because of this bit.
    source->setChannel("video", 1, true, 2, 1);
    source->setChannelName("video", 0, "Gate");
    source->setChannelName("video", 1, "Back door");
    source->setChannelConfigView("video", 0, "CameraView");
    source->setChannelProperties("video", 0, {"ptz", "audio"});
    source->setChannelProperties("video", 2, {"one"});
    // Not written: channel 5 is in the vector but in no mask.
    source->setChannelName("video", 5, "hidden");
    source->setRight("video", "Video");

    const QString xml = source->writeXml();
    EXPECT_FALSE(xml.startsWith("<?xml"));
    EXPECT_FALSE(xml.contains("hidden"));
    EXPECT_TRUE(xml.contains("shortcut=\"-56\""));

    // The different id shows which parts belong to the XML and which to the object that reads it.
    QIfHolder<IfDeviceInfo> target = fresh("other");
    // Set before reading, so that the last check can tell adding rights from replacing them.
    target->setRight("output", "Outputs");
    ASSERT_TRUE(target->readXml(xml));
    EXPECT_EQ(target->name(), "Server");
    EXPECT_EQ(target->icon(), "server");
    EXPECT_EQ(target->id(), "other");
    EXPECT_EQ(target->groupKeys(), source->groupKeys());
    EXPECT_EQ(target->groupTitle("serial"), "Serial ports");
    EXPECT_EQ(bitsText(target->mask("video", 1, -1)), "101");
    EXPECT_EQ(bitsText(target->mask("video", 2, 1)), "01");
    EXPECT_EQ(target->channelName("video", 1), "Back door");
    EXPECT_EQ(target->channelConfigView("video", 0), "CameraView");
    EXPECT_EQ(target->channelProperties("video", 0), (QSet<QString> {"ptz", "audio"}));
    EXPECT_EQ(target->channelProperties("video", 2), (QSet<QString> {"one"}));
    EXPECT_TRUE(target->channelProperties("video", 1).isEmpty());
    EXPECT_TRUE(target->channelName("video", 5).isEmpty());
    // The path ends in the reader's id, not the writer's: "object.smtp" written by "tolmarc"
    // becomes "object.smtp..other".
    EXPECT_EQ(target->objectPaths(), (QStringList {"object.smtp..other"}));
    // Rights add to those present.
    EXPECT_EQ(target->rightText("video"), "Video");
    EXPECT_EQ(target->rightText("output"), "Outputs");
}

TEST_F(DeviceXmlTest, ReaderIsLenient)
{
    // Worked cases: "0101" sets bits 1 and 3, so item 1 is read, item 0 is skipped for its clear
    // bit and item -1 has no bit at all. Shortcut 200 does not fit a signed byte and becomes 200 -
    // 256 = -56. An item numbered "one" counts as item 0, whose bit is clear in "01", so its name
    // is dropped.
    struct Row
    {
        const char *name;
        QString xml;
        QString liveMask;
        qint8 shortcut;
        QString channel1;
        bool configOnly;
    } rows[] = {
        {"any character but 0 sets its bit", schemaWithType("liveMask=\"1x0\""), "110", 0, "",
            false},
        {"only items whose bit is set are read",
            schemaWithType("liveMask=\"0101\"",
                "<item number=\"0\" name=\"zero\"/>"
                "<item number=\"1\" name=\"one\"/>"
                "<item number=\"-1\" name=\"neg\"/>"),
            "0101", 0, "one", false},
        {"a shortcut out of range keeps its low 8 bits", schemaWithType("shortcut=\"200\""), "",
            -56, "", false},
        {"non-numbers read as 0",
            schemaWithType("shortcut=\"x\" configOnly=\"yes\" liveMask=\"01\"",
                "<item number=\"one\" name=\"n\"/><item number=\"1\" name=\"one\"/>"),
            "01", 0, "one", false},
        {"configOnly is any non-zero number", schemaWithType("configOnly=\"2\""), "", 0, "", true},
    };
    for (const Row &row : rows) {
        QIfHolder<IfDeviceInfo> info = fresh();
        ASSERT_TRUE(info->readXml(row.xml)) << row.name;
        // The single type in the document replaces the groups a new description starts with.
        EXPECT_EQ(info->groupKeys(), QStringList {"video"}) << row.name;
        EXPECT_EQ(bitsText(info->mask("video", 1, -1)), row.liveMask) << row.name;
        EXPECT_EQ(info->channelName("video", 1), row.channel1) << row.name;
        // Empty for two reasons: the first row sets bit 0 but has no items, and the other rows
        // leave bit 0 clear or have no mask.
        EXPECT_TRUE(info->channelName("video", 0).isEmpty()) << row.name;
        EXPECT_EQ(info->channelConfigView("video", 0), "") << row.name;
        EXPECT_EQ(info->name(), "N") << row.name;
        // The shortcut is only carried through the XML form.
        EXPECT_TRUE(info->writeXml().contains(QStringLiteral("shortcut=\"%1\"").arg(row.shortcut)))
            << row.name;
        // The flag is written back in one form: configOnly="2" is read as true and comes out as
        // "1", while "yes" counts as 0.
        EXPECT_EQ(info->writeXml().contains("configOnly=\"1\""), row.configOnly) << row.name;
    }
}

TEST_F(DeviceXmlTest, MaskTextBeyondTheChannelRangeIsCut)
{
    QIfHolder<IfDeviceInfo> info = fresh();
    // Far longer than the 4096 channels a mask can hold, so the text is cut to bits 0 to 4095.
    // Item 4095 is the last one accepted, and item 4096 is ignored even though the attribute has a
    // character for it.
    const QString longMask(20000, QLatin1Char('1'));
    ASSERT_TRUE(info->readXml(schemaWithType(QStringLiteral("liveMask=\"%1\"").arg(longMask),
        "<item number=\"4095\" name=\"last\"/>"
        "<item number=\"4096\" name=\"over\"/>")));
    EXPECT_EQ(info->mask("video", 1, -1).size(), 4096);
    EXPECT_EQ(info->channelName("video", 4095), "last");
    EXPECT_FALSE(info->hasChannelProperty("video", 4096, ""));
}

TEST_F(DeviceXmlTest, OtherRootEmptiesAndAnnouncesButTextThatIsNotXmlChangesNothing)
{
    QIfHolder<IfDeviceInfo> info = fresh();
    info->setName("Server");
    info->addObject("V", "object.a", "A", "a");
    // Runs what the setters queued before the recorder is attached, so the pending count and the
    // recorded codes below come from the reads alone.
    scheduler.runAll();
    QIfHolder<NotifyRecorder> recorder(new NotifyRecorder);
    info->notifier()->add(recorder.get(), nullptr);

    // Three ways to fail: plain text, elements left open and an empty string. The second has a
    // readable name attribute, so the check on the name shows that nothing is applied before the
    // whole text has parsed.
    for (const char *broken : {"not xml at all", "<device name=\"x\"><types>", ""}) {
        EXPECT_FALSE(info->readXml(QString::fromLatin1(broken))) << broken;
        EXPECT_EQ(info->name(), "Server") << broken;
        // These six are the groups a new description begins with.
        EXPECT_EQ(info->groupKeys().size(), 6) << broken;
        EXPECT_EQ(info->objectPaths(), QStringList {"object.a..tolmarc"}) << broken;
    }
    EXPECT_EQ(scheduler.pending(), 0) << "a failed read announces nothing";

    // Well-formed XML counts as a successful read whatever its root. The name and type under this
    // root are ignored, and the old contents are cleared all the same.
    ASSERT_TRUE(info->readXml("<schema name=\"x\"><types><type id=\"video\"/></types></schema>"));
    EXPECT_TRUE(info->name().isEmpty());
    EXPECT_TRUE(info->groupKeys().isEmpty());
    EXPECT_TRUE(info->objectPaths().isEmpty());
    // Name, groups and objects are all emptied, yet a single task is queued and it delivers a
    // single code.
    ASSERT_EQ(scheduler.pending(), 1);
    scheduler.runAll();
    EXPECT_EQ(recorder->codes(), (QList<int> {0x10}));
}

TEST_F(DeviceXmlTest, PropertyAttributeSplitsAtSemicolons)
{
    // Empty parts are dropped: "a;;b;" splits into "a", "", "b" and "", and leaves two properties.
    struct Row
    {
        const char *attribute;
        QSet<QString> expected;
    } rows[] = {{"a;b", {"a", "b"}}, {"ptz", {"ptz"}}, {"", {}}, {"a;;b;", {"a", "b"}}};
    for (const Row &row : rows) {
        QIfHolder<IfDeviceInfo> info = fresh();
        // The mask bit for channel 0 is needed, because otherwise the item would be skipped and
        // each row would see an empty set.
        ASSERT_TRUE(info->readXml(schemaWithType("liveMask=\"1\"",
            QStringLiteral("<item number=\"0\" properties=\"%1\"/>").arg(row.attribute))));
        EXPECT_EQ(info->channelProperties("video", 0), row.expected) << row.attribute;
    }
}
