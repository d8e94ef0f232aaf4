/*
 * Checks how device descriptions collect changes, announce them through notifiers, and turn
 * channels and objects into paths and XML items. A change queues one delayed flush with the
 * scheduler, and running it sends a single combined code to the description's own subscribers and
 * to those of its manager. Activation changes are sent at once instead. Most tests run the queue
 * by hand, so they see what is pending before anything is delivered; the last one uses a real
 * scheduler thread.
 */
#include "tests/support/notifyrecorder.h"
#include "tests/support/virtualscheduler.h"

#include "core/taskscheduler.h"
#include "media/deviceinfo.h"
#include "media/devicemanager.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QBitArray>
#include <QDomDocument>
#include <QStringList>
#include <QThread>

namespace {

// Character i sets bit i, so the leftmost character is channel 0: "1011" means channels 0, 2 and
// 3. The length counts too when two masks are compared.
QBitArray bitsOf(const char *text)
{
    const QByteArray bytes(text);
    QBitArray bits(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        bits.setBit(i, bytes.at(i) == '1');
    return bits;
}

// Given a manager with a manual scheduler and a description "tolmarc" whose
// construction flush has run, with recorders on both notifiers.
class DeviceInfoTest : public ::testing::Test
{
protected:
    // Passed to the manager and compared with the delay of the queued flush, which shows that the
    // manager hands its delay on to the descriptions it makes.
    static constexpr int kDelayMs = 25;

    void SetUp() override
    {
        ASSERT_TRUE(manager.device(QStringLiteral("tolmarc"), info.slot()));
        // Running the queue before the recorders are added keeps the construction code 0x10 out of
        // their lists and leaves nothing pending when a test begins.
        scheduler.runAll();
        info->notifier()->add(own.get(), nullptr);
        manager.notifier()->add(relayed.get(), nullptr);
    }

    // Members are destroyed in reverse order, so the scheduler outlives the manager and the
    // description, which were given its address.
    VirtualScheduler scheduler;
    QDeviceManager manager {&scheduler, kDelayMs};
    QIfHolder<IfDeviceInfo> info;
    QIfHolder<NotifyRecorder> own {new NotifyRecorder};
    QIfHolder<NotifyRecorder> relayed {new NotifyRecorder};
};

} // namespace

TEST(DeviceInfo, NewDescriptionHasDefaultGroupsAndIsAnnouncedOnceAfterTheDelay)
{
    VirtualScheduler scheduler;
    // There is no manager here, so just the description's own notifier is involved. The recorder
    // can still catch the construction code because the flush waits in the queue until runAll().
    QIfHolder<IfDeviceInfo> info(
        new QDeviceInfo(nullptr, &scheduler, QStringLiteral("tolmarc"), 40));
    QIfHolder<NotifyRecorder> own(new NotifyRecorder);
    info->notifier()->add(own.get(), nullptr);

    EXPECT_EQ(
        info->groupKeys(), (QStringList {"audio", "input", "output", "pos", "serial", "video"}));
    EXPECT_EQ(info->groupTitle("serial"), "Serial ports");
    EXPECT_TRUE(info->mask("video", 3, -1).isEmpty());
    EXPECT_EQ(info->icon(), "item");
    EXPECT_EQ(info->itemIcon(), "item.tolmarc");
    EXPECT_FALSE(info->isActive());

    ASSERT_EQ(scheduler.pending(), 1);
    EXPECT_EQ(scheduler.delayOf(0), 40);
    scheduler.runAll();
    EXPECT_EQ(own->codes(), (QList<int> {0x10}));
    EXPECT_EQ(own->lastParameter(), static_cast<IfUnknownInterface *>(info.get()));
}

TEST(DeviceInfo, AnswersItsTwoInterfaceIds)
{
    VirtualScheduler scheduler;
    QIfHolder<IfDeviceInfo> info(new QDeviceInfo(nullptr, &scheduler, QStringLiteral("d")));
    EXPECT_EQ(IfDeviceInfo::kId, QIfId::fromRegistry("{66D3B94B-F8DE-438F-91D7-27A1FA9A8872}"));
    // The query hands out a second reference to the same object, hence the count of 2 while both
    // holders live. IfUnknownInterface is refused although notifications pass the description as
    // that type, and the output pointer stays null.
    QIfHolder<IfUnknownObject> unknown = info.query<IfUnknownObject>();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(info->refCount(), 2);
    void *out = nullptr;
    EXPECT_FALSE(info->queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(DeviceInfoTest, ChangesWithinTheIntervalAreCoalescedIntoOneFlush)
{
    info->setName("Server");
    info->setChannelName("video", 2, "Gate");
    info->addObject("SmtpConfigView", "object.smtp", "SMTP configuration", "email");
    // Three changes of different kinds queue one task; only the first of them has to arm it.
    ASSERT_EQ(scheduler.pending(), 1);
    EXPECT_EQ(scheduler.delayOf(0), kDelayMs);
    scheduler.runAll();
    // The code joins the kinds of change gathered since the last flush: 0x30 is 0x10 and 0x20
    // together. The configuration view changed further down yields 0x20 alone. Recorders keep
    // their codes, so later checks list the earlier ones as well.
    EXPECT_EQ(own->codes(), (QList<int> {0x30}));
    EXPECT_EQ(relayed->codes(), (QList<int> {0x30}));
    EXPECT_EQ(relayed->lastParameter(), static_cast<IfUnknownInterface *>(info.get()));

    // The flush re-arms: the next change starts a new interval.
    info->setChannelName("video", 2, "Gate");
    info->setName("Server");
    info->setGroupTitle("video", info->groupTitle("video"));
    EXPECT_EQ(scheduler.pending(), 0) << "storing the same values is no change";
    info->setChannelConfigView("video", 2, "CameraView");
    EXPECT_EQ(scheduler.pending(), 1);
    scheduler.runAll();
    EXPECT_EQ(own->codes(), (QList<int> {0x30, 0x20}));
}

TEST_F(DeviceInfoTest, SetActiveFalseClearsCancelsThePendingFlushAndNotifiesOne)
{
    // The fixture's description starts inactive, so this call changes nothing and must not be
    // announced.
    info->setActive(false);
    EXPECT_TRUE(own->codes().isEmpty()) << "already inactive";

    info->setActive(true);
    // Code 1 arrives without running the scheduler, so activation does not wait for the delay.
    EXPECT_EQ(own->codes(), (QList<int> {1}));
    EXPECT_EQ(relayed->codes(), (QList<int> {1}));
    info->setName("Server");
    info->setIcon("dvr");
    info->setRight("video", "Video");
    info->addObject("V", "object.a", "A", "a");
    ASSERT_EQ(scheduler.pending(), 1);

    // The manager hears it first, then the description's own subscribers.
    QList<QString> order;
    // Both hooks write to one list, which shows the order between two notifiers; their separate
    // code lists could not.
    relayed->setHook([&](IfUnknownInterface *, int) { order.append("manager"); });
    own->setHook([&](IfUnknownInterface *, int) { order.append("own"); });
    info->setActive(false);
    EXPECT_EQ(order, (QList<QString> {"manager", "own"}));
    // The second 1 is the deactivation. No 0x10 or 0x20 follows for the changes made before it,
    // because their flush was cancelled.
    EXPECT_EQ(own->codes(), (QList<int> {1, 1}));
    EXPECT_TRUE(info->name().isEmpty());
    EXPECT_TRUE(info->groupKeys().isEmpty());
    EXPECT_TRUE(info->objectPaths().isEmpty());
    // Deactivation clears the name, the groups and the objects, but the icon and the right texts
    // stay.
    EXPECT_EQ(info->icon(), "dvr");
    EXPECT_EQ(info->rightText("video"), "Video");

    // The cancelled flush announces nothing, and the next change arms anew.
    scheduler.runAll();
    EXPECT_EQ(own->codes(), (QList<int> {1, 1}));
    info->setName("Again");
    EXPECT_EQ(scheduler.pending(), 1);
}

TEST(DeviceInfo, PendingFlushOfADestroyedDescriptionDoesNothing)
{
    VirtualScheduler scheduler;
    QIfHolder<NotifyRecorder> relayed(new NotifyRecorder);
    QDeviceManager manager(&scheduler);
    manager.notifier()->add(relayed.get(), nullptr);
    {
        // The holder lives only in this block, while the queued task remains: one is still pending
        // afterwards. Running it must not announce a description that has been released.
        QIfHolder<IfDeviceInfo> info;
        ASSERT_TRUE(manager.createDevice("d", info.slot()));
    }
    ASSERT_EQ(scheduler.pending(), 1);
    scheduler.runAll();
    EXPECT_TRUE(relayed->codes().isEmpty());
}

TEST_F(DeviceInfoTest, ChannelNumbersAndMasksStopAt4096)
{
    // Valid channel numbers are 0 to 4095. Numbers outside are ignored without arming a flush,
    // which is why nothing is pending after three calls.
    info->setChannelName("video", 4096, "x");
    info->setChannelName("video", -1, "x");
    info->setChannel("video", 4096, true, 3, -1);
    EXPECT_EQ(scheduler.pending(), 0);
    EXPECT_TRUE(info->mask("video", 3, -1).isEmpty());

    info->setChannelName("video", 4095, "last");
    EXPECT_EQ(info->channelName("video", 4095), "last");
    EXPECT_TRUE(info->hasChannelProperty("video", 4095, ""));
    EXPECT_FALSE(info->hasChannelProperty("video", 4096, ""));

    // An oversized mask is cut to 4096 bits, not refused. The value 3 stores the bits under both 1
    // and 2, and reading with archive 0 gives the same mask as -1.
    QBitArray huge(100000, true);
    info->setMask("audio", huge, 3, -1);
    EXPECT_EQ(info->mask("audio", 1, -1).size(), 4096);
    EXPECT_EQ(info->mask("audio", 2, 0).size(), 4096);
    EXPECT_TRUE(info->hasChannelProperty("audio", 4095, ""));
    EXPECT_FALSE(info->hasChannelProperty("audio", 4096, ""));
}

TEST_F(DeviceInfoTest, MasksSelectorsAndPaths)
{
    info->setMask("video", bitsOf("1011"), 1, -1);
    EXPECT_TRUE(info->hasChannelProperty("video", 3, ""));
    EXPECT_FALSE(info->hasChannelProperty("video", 4, ""));
    EXPECT_EQ(info->channelPaths("video", -1),
        (QStringList {"video..live..0..tolmarc..0", "video..live..0..tolmarc..2",
            "video..live..0..tolmarc..3"}));
    EXPECT_EQ(info->channelPath("video", 3, -1), "video..live..0..tolmarc..3");
    EXPECT_EQ(info->channelPath("video", 3, 1), "video..arch..1..tolmarc..3");
    EXPECT_TRUE(info->channelPaths("missing", -1).isEmpty());

    // Archive 1 has its own mask; every other number picks archive 0.
    info->setChannel("video", 5, true, 2, 1);
    info->setChannel("video", 1, true, 2, 0);
    EXPECT_EQ(info->mask("video", 2, 1), bitsOf("000001"));
    EXPECT_EQ(info->mask("video", 2, -1), bitsOf("01"));
    EXPECT_EQ(info->mask("video", 3, -1), bitsOf("1111"));
    EXPECT_TRUE(info->hasChannel("video", 5, 2, 1));
    EXPECT_FALSE(info->hasChannel("video", 5, 3, -1));
    EXPECT_EQ(info->channelPaths("video", 1), (QStringList {"video..arch..1..tolmarc..5"}));

    info->addChannelProperty("video", 2, "ptz");
    // Every listed property has to be present, so "audio" makes the second check fail, and an
    // empty list is always satisfied.
    EXPECT_TRUE(info->hasChannelProperties("video", 2, {"ptz"}));
    EXPECT_FALSE(info->hasChannelProperties("video", 2, {"ptz", "audio"}));
    EXPECT_TRUE(info->hasChannelProperties("video", 2, {}));
    info->removeChannelProperty("video", 2, "ptz");
    EXPECT_FALSE(info->hasChannelProperty("video", 2, "ptz"));
}

TEST_F(DeviceInfoTest, ObjectsAndAllPaths)
{
    info->addObject("ViewA", "object.smtp", "SMTP", "email");
    info->addObject("ViewB", "object.smtp", "SMTP", "email");
    info->addObject("Standalone", "", "Stand", "s");
    info->setMask("input", bitsOf("01"), 1, -1);
    // Two views of one object give one path, and the object added without a path is left out. In
    // the full list, object paths come before channel paths.
    EXPECT_EQ(info->objectPaths(), (QStringList {"object.smtp..tolmarc"}));
    EXPECT_EQ(info->objectPath(""), "");
    EXPECT_EQ(
        info->allPaths(), (QStringList {"object.smtp..tolmarc", "input..live..0..tolmarc..1"}));

    // Clearing the views merges the two entries of one object.
    info->clearObjectViews();
    QDomDocument document;
    QDomElement root = document.createElement("root");
    document.appendChild(root);
    info->buildItems("", root, true, 1, -1, false, "");
    const QDomElement first = root.firstChildElement();
    EXPECT_EQ(first.attribute("object"), "object.smtp..tolmarc");
    EXPECT_EQ(first.attribute("text"), "SMTP");
    // The element right after the object is already the input group. So the two views became one
    // item, and the entry without a path yields none once its view is gone.
    EXPECT_EQ(first.nextSiblingElement().attribute("text"), "Inputs");
}

TEST_F(DeviceInfoTest, BuildItemsInConfigurationModeWithViews)
{
    info->addObject("SmtpConfigView", "object.smtp", "SMTP configuration", "email");
    info->addObject("GeneralView", "", "General", "gear");
    info->setMask("video", bitsOf("11"), 1, -1);
    info->setChannelName("video", 0, "Gate");
    info->setChannelName("video", 1, "Yard");
    info->setChannelConfigView("video", 1, "CameraView");
    info->setGroupConfigOnly("serial", true);
    info->setMask("serial", bitsOf("1"), 1, -1);

    QDomDocument document;
    QDomElement root = document.createElement("root");
    document.appendChild(root);
    info->buildItems("", root, true, 1, -1, true, "");
    // Each item is flattened to object, text and icon. A missing attribute reads as an empty
    // string, so the group, which has no object, begins with a bar. An object with a view is
    // written as view, dot, path, and without a path as the view alone. The items do not follow
    // the order in which the objects were added.
    QStringList objects;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        objects.append(
            e.attribute("object") + "|" + e.attribute("text") + "|" + e.attribute("icon"));
    // The channel without a configuration view is left out in configuration
    // mode; the config-only group stays empty here and is therefore dropped.
    EXPECT_EQ(objects,
        (QStringList {"GeneralView|General|gear",
            "SmtpConfigView.object.smtp..tolmarc|SMTP configuration|email",
            "|Video|video.tolmarc"}));
    const QDomElement channel = root.lastChildElement().firstChildElement();
    EXPECT_EQ(channel.attribute("object"), "CameraView.video..live..0..tolmarc..1");
    EXPECT_EQ(channel.attribute("icon"), "video..live..0..tolmarc..1");
    EXPECT_TRUE(channel.nextSiblingElement().isNull());

    // Outside configuration mode: no objects, no config-only groups, plain paths.
    QDomElement view = document.createElement("view");
    info->buildItems("vid", view, false, 1, -1, true, "");
    ASSERT_EQ(view.childNodes().size(), 1);
    EXPECT_FALSE(view.firstChildElement().hasAttribute("icon"));
    // Channel 0 has no configuration view and was skipped before; outside configuration mode it
    // comes first, with its path free of any view prefix.
    EXPECT_EQ(view.firstChildElement().firstChildElement().attribute("object"),
        "video..live..0..tolmarc..0");

    QDomElement list = document.createElement("list");
    // Two channels are in the mask, but just channel 1 has the property, so the filtered list
    // holds a single item, named by its channel name.
    info->addChannelProperty("video", 1, "ptz");
    info->buildChannelItems("video", list, 1, "ptz");
    ASSERT_EQ(list.childNodes().size(), 1);
    EXPECT_EQ(list.firstChildElement().attribute("text"), "Yard");
}

TEST(DeviceInfo, FlushRunsOnTheSchedulerThreadAfterTheConfiguredDelay)
{
    QCoreTaskScheduler scheduler;
    scheduler.start();
    {
        QDeviceManager manager(&scheduler, 20);
        QIfHolder<NotifyRecorder> relayed(new NotifyRecorder);
        QThread *flushThread = nullptr;
        // Set before the description is created, so that the first flush is caught as well. The
        // hook runs on the scheduler's thread and stores which thread that was; the test reads it
        // after waiting for the code to be recorded.
        relayed->setHook(
            [&](IfUnknownInterface *, int) { flushThread = QThread::currentThread(); });
        manager.notifier()->add(relayed.get(), nullptr);

        QIfHolder<IfDeviceInfo> info;
        ASSERT_TRUE(manager.device("tolmarc", info.slot()));
        ASSERT_TRUE(tolmarc::test::waitFor([&] { return relayed->codes().size() == 1; }, 5000));
        EXPECT_EQ(relayed->codes(), (QList<int> {0x10}));
        // The scheduler is itself the QThread its tasks run on, so its address can be compared
        // with the current thread seen in the hook.
        EXPECT_EQ(flushThread, static_cast<QThread *>(&scheduler));

        // Fifty channel names and one description name come out as a single further code, 0x30,
        // when they fall into the same interval.
        for (int n = 0; n < 50; ++n)
            info->setChannelName("video", n, QStringLiteral("c%1").arg(n));
        info->setName("Server");
        ASSERT_TRUE(tolmarc::test::waitFor([&] { return relayed->codes().size() == 2; }, 5000));
        EXPECT_EQ(relayed->codes().last(), 0x30);
        // Released while a flush is pending: the flush finds nothing to do.
        info->setName("Again");
        info = nullptr;
        manager.removeDevice("tolmarc");
    }
    // Stopped after the inner block, so the manager, the description and the recorder are gone
    // before the thread ends.
    scheduler.stop();
}
