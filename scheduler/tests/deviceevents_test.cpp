// The device events and conditions: what they report to their task as the
// watched state changes, their Set and Get commands and their texts.

#include "itemsupport.h"

#include "core/ifsettings.h"
#include "media/channelproxies.h"
#include "media/objectproxy.h"
#include "media/videochannel.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/schedulerdeviceevents.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// One step of a notification sequence: change the state (or let time pass),
// then compare what the task was told.
struct Step
{
    // May be empty, in which case the step only lets time pass.
    std::function<void()> change;
    // Passes after the change, so a step that expects a report exactly at the end of a delay is
    // usually split into one that stops 1 ms short and one of 1 ms.
    qint64 advanceMs;
    // Everything the task was told since the previous step, in order and joined by "|"; empty for
    // nothing. "update 1|fire" means that the active state was reported before the firing.
    const char *told;
};

// Items under test report to a recording task, which keeps the calls as text until take() empties
// it. A test creates a device on the app, makes an item that watches it, and then plays steps that
// change the device and move the virtual clock. All items of a test share the one task, so an item
// that is no longer wanted has to be reset before the next one is checked.
class DeviceEventTest : public ::testing::Test
{
protected:
    // Stores the values before building the item, because the item reads its settings when it is
    // made. The id matters beyond the settings group: for the motion class it also selects the
    // mode.
    template <class Item> std::unique_ptr<Item> make(const QString &id, const QVariantHash &values)
    {
        QIfHolder<IfSettings> settings = test.group(id);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings->setValue(it.key(), it.value());
        return std::make_unique<Item>(&test.app(), &task, settings.get(), &scheduler, id);
    }

    // A mismatch is reported with the label and the step's index, and the sequence goes on. Since
    // take() empties the record, one wrong step does not spill its reports into the next.
    void play(const std::vector<Step> &steps, const char *label)
    {
        int index = 0;
        for (const Step &step : steps) {
            if (step.change)
                step.change();
            scheduler.advance(step.advanceMs);
            EXPECT_EQ(task.take(), QString::fromLatin1(step.told)) << label << " step " << index;
            ++index;
        }
    }

    // Makes a command ready to be handed to an item. Callers name Cmd explicitly, since it cannot
    // be deduced from the function type; that lets them pass a lambda that fills in the rest of
    // the request.
    template <class Cmd>
    QIfHolder<Cmd> command(const std::function<void(typename Cmd::Request &)> &fill = nullptr)
    {
        QIfHolder<Cmd> cmd(new Cmd);
        cmd->requestRecord().taskId = "journal";
        if (fill)
            fill(cmd->requestRecord());
        return cmd;
    }

    ItemsApp test;
    VirtualScheduler scheduler;
    JournalTask task;
};

} // namespace

// Plays several on and off patterns against the same output, with a new event for each row.
TEST_F(DeviceEventTest, OutputEventFiresOncePerOnPeriodAfterTheActivationTime)
{
    QOutput *output = test.addOutput(channelPath("output", 0));
    auto on = [&] { output->setActive(true); };
    auto off = [&] { output->setActive(false); };

    struct Row
    {
        const char *label;
        int seconds;
        std::vector<Step> steps;
    };
    // In the second row the reports come at 0, 1000 and 1900 ms, and the event fires at 2000, the
    // full time after the first of them; the later reports neither restart the delay nor fire
    // again. In the fourth row the first 1000 ms are lost with the "off", so the next period needs
    // its own 2000. An "off" before the event has fired tells the task nothing.
    const std::vector<Row> rows = {
        {"fires after the time", 2,
            {{on, 1999, ""}, {nullptr, 1, "update 1|fire"}, {off, 0, "update 0"}}},
        // Reports of "on" closer together than the activation time: the time
        // runs from the change to "on", so the event still fires.
        {"repeated on reports", 2,
            {{on, 1000, ""}, {on, 900, ""}, {on, 100, "update 1|fire"}, {on, 5000, ""},
                {on, 5000, ""}}},
        {"a new on period fires again", 2,
            {{on, 2000, "update 1|fire"}, {off, 0, "update 0"}, {on, 2000, "update 1|fire"}}},
        {"off before the time", 2,
            {{on, 1000, ""}, {off, 5000, ""}, {on, 1999, ""}, {nullptr, 1, "update 1|fire"}}},
        {"activation 0", 0, {{on, 0, "update 1|fire"}, {on, 0, ""}, {off, 0, "update 0"}}},
    };
    for (const Row &row : rows) {
        // A row may end with the output on, so it is switched off before the next event begins to
        // watch it.
        output->setActive(false);
        auto event = make<QSchedulerOutputEvent>("SchedulerOutputEvent.001",
            {{"outputId", channelPath("output", 0)}, {"activationTime", row.seconds}});
        scheduler.advance(0);
        // Drops whatever the new event reported while it was being set up, so the first step
        // starts from an empty record.
        task.take();
        play(row.steps, row.label);
        EXPECT_EQ(task.lastValues.value("SourceType").toString(), QStringLiteral("output"))
            << row.label;
        EXPECT_EQ(task.lastValues.value("SourceNumber").toInt(), 0) << row.label;
    }
}

TEST_F(DeviceEventTest, InputEventRestartsAFullDelayAfterAnInterruption)
{
    QInput *input = test.addInput(channelPath("input", 2));
    auto event = make<QSchedulerInputEvent>("SchedulerInputCondition.001",
        {{"inputId", channelPath("input", 2)}, {"activationTime", 3}});
    // 2000 of the 3000 ms had passed at the interruption and do not count: after the input comes
    // on again, 2999 ms are still too short and one more fires. Staying on for 10 s longer brings
    // no second firing.
    play({{[&] { input->setActive(true); }, 2000, ""}, {[&] { input->setActive(false); }, 0, ""},
             {[&] { input->setActive(true); }, 2999, ""}, {nullptr, 1, "update 1|fire"},
             {nullptr, 10000, ""}, {[&] { input->setActive(false); }, 0, "update 0"}},
        "input");
    EXPECT_EQ(task.lastValues.value("SourceNumber").toInt(), 2);
    // Channel number 2 in the values corresponds to "Input 3" in the text, which counts from 1.
    // The item also works under a condition id.
    EXPECT_EQ(event->text(), QStringLiteral("Input 3 is activated for at least 3 sec."));
}

TEST_F(DeviceEventTest, MotionAndNoMotionFollowTheWindowMask)
{
    QVideoChannel *camera = test.addCamera(channelPath("video", 0));
    // Bit n of the mask stands for window n. The step copies the camera pointer and the mask, as
    // it runs later, inside play.
    auto motion = [&](int mask) { return [=] { camera->setMotionMask(mask); }; };

    // Windows 0 and 2 count; motion in window 1 alone is outside the mask.
    auto motionEvent = make<QSchedulerVideoMotionEvent>("VideoMotionEvent.001",
        {{"videoId", channelPath("video", 0)}, {"activationTime", 1}, {"windowMask", 5u}});
    EXPECT_TRUE(motionEvent->isMotionMode());
    // The mask 5 is binary 101. Motion 2 gives 2 & 5 = 0 and does not count. Motion 6 gives 4 and
    // starts the delay. Motion 4 keeps it running, so the event fires after 999 + 1 ms. Motion 1
    // moves to the other watched window without a gap, so nothing is reported. Motion 2 leaves the
    // mask and ends the activity.
    play({{nullptr, 5000, ""}, {motion(2), 5000, ""}, {motion(6), 999, ""},
             {motion(4), 1, "update 1|fire"}, {motion(1), 5000, ""}, {motion(2), 0, "update 0"}},
        "motion");
    motionEvent.reset();

    // No motion in the mask when it subscribes: the delay starts at once.
    auto noMotion = make<QSchedulerVideoMotionEvent>("VideoNoMotionCondition.001",
        {{"videoId", channelPath("video", 0)}, {"activationTime", 1}, {"windowMask", 5u}});
    EXPECT_FALSE(noMotion->isMotionMode());
    // The camera still has motion 2 from the sequence before, which lies outside the mask, so the
    // item fires 1000 ms after it was made. Motion 1 ends the state; motion 2 begins a new full
    // delay.
    play({{nullptr, 1000, "update 1|fire"}, {motion(1), 0, "update 0"}, {motion(2), 999, ""},
             {nullptr, 1, "update 1|fire"}},
        "no motion");
    noMotion.reset();

    // Mask 0: motion never counts, no-motion holds for good.
    camera->setMotionMask(0xFF);
    auto never = make<QSchedulerVideoMotionEvent>("VideoMotionEvent.002",
        {{"videoId", channelPath("video", 0)}, {"activationTime", 0}, {"windowMask", 0u}});
    auto always = make<QSchedulerVideoMotionEvent>("VideoNoMotionEvent.002",
        {{"videoId", channelPath("video", 0)}, {"activationTime", 0}, {"windowMask", 0u}});
    // Both items report to the same task, and the single "update 1|fire" does not say whose it is;
    // the isActive checks below settle that. With mask 0 the motion value has no effect, since any
    // value & 0 is 0.
    play({{nullptr, 0, "update 1|fire"}, {motion(0), 0, ""}, {motion(3), 0, ""}}, "mask 0");
    EXPECT_FALSE(never->isActive());
    EXPECT_TRUE(always->isActive());
}

TEST_F(DeviceEventTest, NoSignalAndNoDeviceStartAtSubscription)
{
    QVideoChannel *camera = test.addCamera(channelPath("video", 1));
    auto noSignal = make<QSchedulerVideoNoSignalEvent>(
        "VideoNoSignalEvent.001", {{"videoId", channelPath("video", 1)}, {"activationTime", 2}});
    // A newly added camera has no signal, so the delay runs from the start. Later the signal is
    // lost for 1000 of the 2000 ms and returns, which cancels the delay; the next loss needs the
    // full 2000 ms.
    play({{nullptr, 2000, "update 1|fire"}, {[&] { camera->setSignal(true); }, 0, "update 0"},
             {[&] { camera->setSignal(false); }, 1000, ""},
             {[&] { camera->setSignal(true); }, 5000, ""},
             {[&] { camera->setSignal(false); }, 2000, "update 1|fire"}},
        "no signal");
    EXPECT_EQ(task.lastValues.value("SourceType").toString(), QStringLiteral("video"));
    EXPECT_EQ(task.lastValues.value("SourceNumber").toInt(), 1);
    // Removed so that the reports that follow come from the device event alone.
    noSignal.reset();

    QObjectProxy *device = test.addDevice("pelk.dev1");
    RecordingObserver observer;
    auto noDevice = make<QSchedulerNoDeviceEvent>(
        "NoDeviceEvent.001", {{"deviceId", "pelk.dev1"}, {"activationTime", 1}});
    // Attaching an observer to the device ends the "no connection" state, and detaching it lets
    // the state begin again, with a new delay of 1000 ms.
    play({{nullptr, 1000, "update 1|fire"}, {[&] { observer.attach(device); }, 0, "update 0"},
             {[&] { observer.detach(); }, 999, ""}, {nullptr, 1, "update 1|fire"}},
        "no device");
    // A device has no channel, so the source type, number and name are absent rather than empty.
    // The variables that the item describes match the ones it delivers.
    EXPECT_EQ(task.lastValues.keys(), QStringList {"DeviceName"});
    EXPECT_EQ(noDevice->parameters().keys(), QStringList {"DeviceName"});
}

TEST_F(DeviceEventTest, AnItemDeletedWhilePendingNeverFires)
{
    QInput *input = test.addInput(channelPath("input", 0));
    auto event = make<QSchedulerInputEvent>(
        "SchedulerInputEvent.001", {{"inputId", channelPath("input", 0)}, {"activationTime", 1}});
    input->setActive(true);
    // Lets the input's report reach the event, so that the 1 s delay is running when the event is
    // deleted.
    scheduler.advance(0);
    event.reset();
    input->setActive(false);
    // Neither the running delay nor the later change of the input may reach the deleted item, and
    // its deletion itself tells the task nothing.
    scheduler.advance(5000);
    EXPECT_EQ(task.take(), QString());
}

// Goes through Set, Get, stored settings and texts of the classes, with the output event in full
// detail and the others for what is special to them.
TEST_F(DeviceEventTest, SetAndGetOfEveryClass)
{
    QOutput *output = test.addOutput(channelPath("output", 0));
    auto event = make<QSchedulerOutputEvent>("SchedulerOutputEvent.001", {});
    EXPECT_EQ(event->text(), QStringLiteral("(item not configured)"));

    // A new item answers an empty path and 0.
    auto get = command<QSchedulerGetOutputEvent>();
    event->handleCommand(get.get());
    EXPECT_EQ(get->status(), 1);
    // The list of outputs to choose from is answered even while the item has none configured.
    EXPECT_TRUE(get->responseRecord().outputs.startsWith("<item"));
    EXPECT_TRUE(get->responseRecord().output.isEmpty());
    EXPECT_EQ(get->responseRecord().activationTime, 0);

    auto set = command<QSchedulerSetOutputEvent>([](auto &r) {
        r.output = channelPath("output", 0);
        r.activationTime = 7;
    });
    event->handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    EXPECT_EQ(event->text(), QStringLiteral("Output 1 is activated for at least 7 sec."));
    // A successful Set reports the inactive state even though the event was never active. This is
    // what stops a task that runs because of the old configuration.
    EXPECT_EQ(task.take(), QStringLiteral("update 0"));

    // An unknown path fails and changes nothing: the item keeps watching
    // what the stored and answered values say.
    auto bad = command<QSchedulerSetOutputEvent>([](auto &r) {
        r.output = channelPath("nowhere", 9); // no object factory serves it
        r.activationTime = 1;
    });
    event->handleCommand(bad.get());
    EXPECT_EQ(bad->status(), 2);
    EXPECT_EQ(event->text(), QStringLiteral("Output 1 is activated for at least 7 sec."));
    EXPECT_EQ(task.take(), QString()); // nothing changed
    output->setActive(true);
    // Shows that the rejected request left no trace: the item still watches output 0, and with the
    // 7 s of the earlier Set, not the 1 s of the failed one.
    scheduler.advance(7000);
    EXPECT_EQ(task.take(), QStringLiteral("update 1|fire"));
    output->setActive(false);
    scheduler.advance(0);
    // Discards the "update 0" of the switch-off, which is not the point here.
    task.take();
    auto again = command<QSchedulerGetOutputEvent>();
    event->handleCommand(again.get());
    EXPECT_EQ(again->responseRecord().output, channelPath("output", 0));
    EXPECT_EQ(again->responseRecord().activationTime, 7);
    QIfHolder<IfSettings> stored = test.group("SchedulerOutputEvent.001");
    EXPECT_EQ(stored->value("outputId").toString(), channelPath("output", 0));
    EXPECT_EQ(stored->value("activationTime").toInt(), 7);

    // The other classes: their own records and keys.
    test.addInput(channelPath("input", 0));
    test.addCamera(channelPath("video", 0));
    test.addDevice("pelk.dev1");
    auto input = make<QSchedulerInputEvent>("SchedulerInputEvent.001", {});
    auto motion = make<QSchedulerVideoMotionEvent>("VideoMotionEvent.001", {});
    auto noSignal = make<QSchedulerVideoNoSignalEvent>("VideoNoSignalEvent.001", {});
    auto noDevice = make<QSchedulerNoDeviceEvent>("NoDeviceEvent.001", {});

    auto setInput = command<QSchedulerSetInputEvent>([](auto &r) {
        r.input = channelPath("input", 0);
        r.activationTime = 1;
    });
    input->handleCommand(setInput.get());
    auto setMotion = command<QSchedulerSetVideoMotionEvent>([](auto &r) {
        r.video = channelPath("video", 0);
        r.activationTime = 2;
        // The request field is signed, so a mask with window 31 becomes a negative number. The
        // checks below convert it back: both bit 31 and bit 0 have to survive the message and the
        // settings.
        r.windowMask = qint32(0x80000001u);
    });
    motion->handleCommand(setMotion.get());
    auto setSignal = command<QSchedulerSetVideoNoSignalEvent>([](auto &r) {
        r.video = channelPath("video", 0);
        r.activationTime = 3;
    });
    noSignal->handleCommand(setSignal.get());
    auto setDevice = command<QSchedulerSetNoDeviceEvent>([](auto &r) {
        r.device = "pelk.dev1";
        r.activationTime = 4;
    });
    noDevice->handleCommand(setDevice.get());
    // A failure names the command type, since the four checks share one line.
    for (IfCmdBase *cmd : std::vector<IfCmdBase *> {
             setInput.get(), setMotion.get(), setSignal.get(), setDevice.get()})
        EXPECT_EQ(cmd->status(), 1) << cmd->typeName().toStdString();

    EXPECT_EQ(test.group("SchedulerInputEvent.001")->value("inputId").toString(),
        channelPath("input", 0));
    EXPECT_EQ(test.group("VideoMotionEvent.001")->value("windowMask").toUInt(), 0x80000001u);
    EXPECT_EQ(
        test.group("VideoNoSignalEvent.001")->value("videoId").toString(), channelPath("video", 0));
    EXPECT_EQ(
        test.group("NoDeviceEvent.001")->value("deviceId").toString(), QStringLiteral("pelk.dev1"));

    auto getMotion = command<QSchedulerGetVideoMotionEvent>();
    motion->handleCommand(getMotion.get());
    EXPECT_EQ(getMotion->responseRecord().video, channelPath("video", 0));
    EXPECT_EQ(getMotion->responseRecord().activationTime, 2);
    EXPECT_EQ(quint32(getMotion->responseRecord().windowMask), 0x80000001u);
    auto getDevice = command<QSchedulerGetNoDeviceEvent>();
    noDevice->handleCommand(getDevice.get());
    EXPECT_EQ(getDevice->responseRecord().device, QStringLiteral("pelk.dev1"));
    EXPECT_EQ(getDevice->responseRecord().activationTime, 4);
    EXPECT_TRUE(getDevice->responseRecord().devices.startsWith("<item"));

    EXPECT_EQ(motion->text(), QStringLiteral("Motion lasting more than 2 sec detected on C1."));
    EXPECT_EQ(noSignal->text(), QStringLiteral("No signal for at least 3 sec on C1."));
    // Only the end of the text is compared, because it begins with the name shown for the device.
    EXPECT_TRUE(noDevice->text().endsWith(" has not been connected for 4 sec."));

    // A reloaded item reads what the Set stored.
    auto reloaded = make<QSchedulerVideoMotionEvent>("VideoMotionEvent.001", {});
    // Nothing is passed to make, so these values can come only from the settings the Set wrote.
    // The time is stored as 2 seconds and answered as 2000 ms.
    EXPECT_EQ(reloaded->windowMask(), 0x80000001u);
    EXPECT_EQ(reloaded->activationMs(), 2000);
    EXPECT_NE(reloaded->device(), nullptr);
}

// Uses the two classes whose state holds without any change to the device, so both items are
// active when the bad requests arrive. A failed Set must neither reset that state nor detach the
// item.
TEST_F(DeviceEventTest, AFailedSetLeavesTheRunningItemAsItWas)
{
    test.addCamera(channelPath("video", 0));
    test.addDevice("pelk.dev1");
    auto noSignal = make<QSchedulerVideoNoSignalEvent>(
        "VideoNoSignalEvent.001", {{"videoId", channelPath("video", 0)}, {"activationTime", 0}});
    auto noDevice = make<QSchedulerNoDeviceEvent>(
        "NoDeviceEvent.001", {{"deviceId", "pelk.dev1"}, {"activationTime", 0}});
    // With an activation time of 0 both items become active here without time passing.
    scheduler.advance(0);
    ASSERT_TRUE(noSignal->isActive());
    ASSERT_TRUE(noDevice->isActive());
    // Empties the record of the two activations, so that the later takes show only effects of the
    // failed commands.
    task.take();
    const QString signalText = noSignal->text();
    const QString deviceText = noDevice->text();

    auto badSignal = command<QSchedulerSetVideoNoSignalEvent>(
        [](auto &r) { r.video = channelPath("nowhere", 0); });
    noSignal->handleCommand(badSignal.get());
    auto badDevice
        = command<QSchedulerSetNoDeviceEvent>([](auto &r) { r.device = "nowhere.dev1"; });
    noDevice->handleCommand(badDevice.get());
    EXPECT_EQ(badSignal->status(), 2);
    EXPECT_EQ(badDevice->status(), 2);
    // Still watching the camera and the device that the settings name.
    EXPECT_TRUE(noSignal->isActive());
    EXPECT_TRUE(noDevice->isActive());
    EXPECT_EQ(noSignal->text(), signalText);
    EXPECT_EQ(noDevice->text(), deviceText);
    EXPECT_NE(noSignal->device(), nullptr);
    // A successful Set would have reported "update 0" here.
    EXPECT_EQ(task.take(), QString());
    // A minute more shows that the failed requests started no delay that would fire the items a
    // second time.
    scheduler.advance(60000);
    EXPECT_EQ(task.take(), QString());
}
