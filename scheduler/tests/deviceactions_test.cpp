// The device actions: output switching, PTZ recalls and program starts, on
// a virtual clock and with observers that record what reaches the devices.

#include "itemsupport.h"

#include "core/ifsettings.h"
#include "media/channelproxies.h"
#include "media/videochannel.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerdeviceactions.h"
#include "scheduler/schedulerdeviceevents.h"
#include "scheduler/scheduleritemfactory.h"
#include "scheduler/schedulertask.h"

#include "tests/support/waitfor.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test gets its own app, virtual clock and recording task, with output 0 and camera 0 present
// and observed. An action is built from settings, driven through trigger, start, stop or
// handleCommand, and then the clock is moved by hand. What the observers' take() answers is what
// reached the device since the previous take. Time passes for the actions only in advance, so
// delays are checked to the millisecond. Actions are locals of the test body, so they are
// destroyed before the fixture members they point to.
class DeviceActionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        output = test.addOutput(channelPath("output", 0));
        outputObserver.attach(output);
        camera = test.addCamera(channelPath("video", 0));
        cameraObserver.attach(camera);
    }

    // Stores the values under the item's id and builds the item from that settings group. With an
    // empty hash nothing is written, so the item reads what an earlier item or a Set left under
    // the same id; the reload checks rely on that.
    template <class Item> std::unique_ptr<Item> make(const QString &id, const QVariantHash &values)
    {
        QIfHolder<IfSettings> settings = test.group(id);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings->setValue(it.key(), it.value());
        return std::make_unique<Item>(&test.app(), &task, settings.get(), &scheduler, id);
    }

    // Runs the step, lets the time pass and answers what the output got.
    template <class Step> QString atOutput(Step step, qint64 ms)
    {
        // The record is taken after the time has passed, so the answer holds both the immediate
        // effect and whatever became due within ms. Something recorded earlier and not yet taken
        // would be mixed into it.
        step();
        scheduler.advance(ms);
        return outputObserver.take();
    }

    // Declared first, so it is destroyed last: the observers, the task and the clock below go
    // while the app still exists.
    ItemsApp test;
    VirtualScheduler scheduler;
    JournalTask task;
    QOutput *output = nullptr;
    QVideoChannel *camera = nullptr;
    RecordingObserver outputObserver;
    RecordingObserver cameraObserver;
};

} // namespace

// Runs the output action with a delay of 5 s, as persistent, with delay 0 and without an output.
// trigger() is a single firing whose last argument tells whether the task is running; start() and
// stop() enclose a running period.
TEST_F(DeviceActionTest, OutputActionTimelines)
{
    const QString path = channelPath("output", 0);
    // The callable holds the action by reference, so it must be used before the action is reset.
    // The action is fired with no event and no values, which switching an output does not need.
    auto fire = [](IfSchedulerAction &action, bool running) {
        return [&action, running] { action.trigger(nullptr, {}, running); };
    };

    // Fired while the task does not run: on now, off after the delay; a
    // second firing within the delay restarts it.
    auto action = make<QSchedulerOutputAction>(
        "SchedulerOutputAction.001", {{"outputId", path}, {"delayTime", 5}});
    // The text counts from 1 while the path counts from 0, so output 0 reads "Output 1".
    EXPECT_EQ(action->text(), QStringLiteral("Change Output 1 state for at least 5 sec."));
    EXPECT_EQ(atOutput(fire(*action, false), 3000), QStringLiteral("on"));
    // The second firing comes at 3000 ms and moves the switch-off from 5000 to 8000. After 4999 ms
    // more the clock stands at 7999 and the output is still on. The repeated firing sends "on"
    // again, it does not only extend the delay.
    EXPECT_EQ(atOutput(fire(*action, false), 4999), QStringLiteral("on"));
    // An empty step lets only the last millisecond pass, which reaches 8000.
    EXPECT_EQ(atOutput([] {}, 1), QStringLiteral("off"));
    // Fired while the task runs: the running state drives the output.
    EXPECT_EQ(atOutput(fire(*action, true), 10000), QString());

    // The running state: on at start, off the delay after stop; a start
    // before the switch-off cancels it.
    EXPECT_EQ(atOutput([&] { action->start(); }, 60000), QStringLiteral("on"));
    // 4000 of the 5000 ms have passed, so the switch-off is still pending when the next start
    // comes.
    EXPECT_EQ(atOutput([&] { action->stop(); }, 4000), QString());
    // Without the cancelling, an "off" would appear 1000 ms into this minute. The start sends "on"
    // again although the output never went off.
    EXPECT_EQ(atOutput([&] { action->start(); }, 60000), QStringLiteral("on"));
    EXPECT_EQ(atOutput([&] { action->stop(); }, 5000), QStringLiteral("off"));
    // The action is destroyed before the next one is made, so that only one action at a time
    // writes to the shared output record.
    action.reset();

    // Persistent: switched on, never off by the action.
    auto persistent = make<QSchedulerOutputAction>(
        "SchedulerOutputAction.002", {{"outputId", path}, {"delayTime", 5}, {"persistent", true}});
    // The text leaves the delay out although 5 is stored: for a persistent action the delay has no
    // effect.
    EXPECT_EQ(persistent->text(), QStringLiteral("Change Output 1 state"));
    EXPECT_EQ(atOutput(fire(*persistent, false), 60000), QStringLiteral("on"));
    // The output was switched on by the trigger, with no start() before this stop(). A minute is
    // far beyond the stored 5 s.
    EXPECT_EQ(atOutput([&] { persistent->stop(); }, 60000), QString());
    persistent.reset();
    // Destroying the persistent action leaves the output on as well. The take also proves that the
    // next block begins with an empty record.
    EXPECT_EQ(outputObserver.take(), QString());

    // Delay 0: firings do nothing; stop switches off at once.
    auto follow = make<QSchedulerOutputAction>(
        "SchedulerOutputAction.003", {{"outputId", path}, {"delayTime", 0}});
    // A single firing would have to hold the output for the delay, and with 0 there is nothing to
    // hold, so not even an "on" is sent.
    EXPECT_EQ(atOutput(fire(*follow, false), 60000), QString());
    // The clock is advanced by 0, so both the switch-on here and the switch-off below have to
    // happen without any time passing.
    EXPECT_EQ(atOutput([&] { follow->start(); }, 0), QStringLiteral("on"));
    EXPECT_EQ(atOutput([&] { follow->stop(); }, 0), QStringLiteral("off"));

    // Unconfigured: nothing at all.
    auto none = make<QSchedulerOutputAction>("SchedulerOutputAction.004", {{"delayTime", 5}});
    // A delay alone does not configure the action; the output is what counts.
    EXPECT_EQ(none->text(), QStringLiteral("(item not configured)"));
    // All three entry points are called in one step, since each of them has to cope with a missing
    // output.
    EXPECT_EQ(atOutput(
                  [&] {
                      none->trigger(nullptr, {}, false);
                      none->start();
                      none->stop();
                  },
                  60000),
        QString());
}

// Covers a Set that arrives inside a running period, between start() and stop(). The action has to
// remember which output it switched on, separately from the output it is configured for.
TEST_F(DeviceActionTest, OutputActionSetWhileRunningSwitchesTheOldOutputOffAtStop)
{
    QOutput *second = test.addOutput(channelPath("output", 1));
    RecordingObserver secondObserver;
    secondObserver.attach(second);

    auto action = make<QSchedulerOutputAction>(
        "SchedulerOutputAction.001", {{"outputId", channelPath("output", 0)}, {"delayTime", 2}});
    EXPECT_EQ(atOutput([&] { action->start(); }, 1000), QStringLiteral("on"));

    // Reconfigured while its task runs: the output it switched on is the one
    // that goes off when the run ends; the new output is left alone.
    QIfHolder<QSchedulerSetOutputAction> set(new QSchedulerSetOutputAction);
    // The request is filled in before handleCommand, which leaves its result in the command:
    // status 1 for success, 2 for a path that cannot be resolved.
    set->requestRecord().output = channelPath("output", 1);
    set->requestRecord().delayTime = 2;
    action->handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    // The Set alone switches nothing: the run goes on, so the old output stays on until stop().
    EXPECT_EQ(outputObserver.take(), QString());
    // The old and the new delay are both 2 s, so the "off" is due 2000 ms after stop whichever of
    // them counts.
    EXPECT_EQ(atOutput([&] { action->stop(); }, 2000), QStringLiteral("off"));
    EXPECT_EQ(secondObserver.take(), QString());

    // The next run uses the new output.
    action->start();
    // Start and stop fall on the same instant. The output still gets its full 2000 ms, because the
    // switch-off is counted from stop().
    action->stop();
    scheduler.advance(2000);
    EXPECT_EQ(secondObserver.take(), QStringLiteral("on|off"));
    // Output 0 gets nothing in the new run, so the action no longer holds on to it once its
    // switch-off is done.
    EXPECT_EQ(outputObserver.take(), QString());
}

// The counterpart for a single firing: no run is open whose end could switch the old output off,
// only a pending delay. The Set therefore has to finish that delay itself.
TEST_F(DeviceActionTest, OutputActionSetSwitchesThePendingOutputOffAndNotTheNewOne)
{
    QOutput *second = test.addOutput(channelPath("output", 1));
    RecordingObserver secondObserver;
    secondObserver.attach(second);

    auto action = make<QSchedulerOutputAction>(
        "SchedulerOutputAction.001", {{"outputId", channelPath("output", 0)}, {"delayTime", 10}});
    action->trigger(nullptr, {}, false);
    // The rest of the test has a meaning only while the switch-off is still waiting, hence the
    // assertion that ends the test.
    ASSERT_TRUE(action->isSwitchOffPending());
    EXPECT_EQ(outputObserver.take(), QStringLiteral("on"));

    QIfHolder<QSchedulerSetOutputAction> set(new QSchedulerSetOutputAction);
    set->requestRecord().output = channelPath("output", 1);
    set->requestRecord().delayTime = 3;
    action->handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    // The "off" comes during the Set, with no time passed, and not when the old 10 s are over.
    EXPECT_EQ(outputObserver.take(), QStringLiteral("off"));
    // One minute covers both the old 10 s and the new 3 s. A timer left over from either would
    // show up as a second "off" or as a command to the new output.
    scheduler.advance(60000);
    EXPECT_EQ(outputObserver.take(), QString());
    EXPECT_EQ(secondObserver.take(), QString());
    EXPECT_EQ(action->text(), QStringLiteral("Change Output 2 state for at least 3 sec."));
    // This handle is read again after the failed Set below, to show that the failure wrote
    // nothing.
    QIfHolder<IfSettings> stored = test.group("SchedulerOutputAction.001");
    EXPECT_EQ(stored->value("outputId").toString(), channelPath("output", 1));
    EXPECT_EQ(stored->value("delayTime").toInt(), 3);

    // Unknown output: failure, unconfigured, stored values kept.
    QIfHolder<QSchedulerSetOutputAction> bad(new QSchedulerSetOutputAction);
    // No object factory serves this prefix.
    bad->requestRecord().output = channelPath("nowhere", 7);
    action->handleCommand(bad.get());
    EXPECT_EQ(bad->status(), 2);
    // A failed Set leaves this action without an output, unlike the device events, which go on
    // with their old one.
    EXPECT_EQ(action->text(), QStringLiteral("(item not configured)"));
    EXPECT_EQ(stored->value("outputId").toString(), channelPath("output", 1));
    QIfHolder<QSchedulerGetOutputAction> get(new QSchedulerGetOutputAction);
    action->handleCommand(get.get());
    EXPECT_EQ(get->status(), 1);
    // Get answers the last good values and neither the rejected path nor an empty one, although
    // the text already says that the item is not configured.
    EXPECT_EQ(get->responseRecord().output, channelPath("output", 1));
    EXPECT_EQ(get->responseRecord().delayTime, 3);
    // No Set asked for it and no setting was stored, so persistent reads as false.
    EXPECT_FALSE(get->responseRecord().persistent);
    EXPECT_TRUE(get->responseRecord().outputs.startsWith("<item"));
}

// Compares the two recall actions. The one with two presets works on a single firing: the first
// preset at once, the second after the wait. The one with a single preset works on a running
// period and recalls after the wait if the period lasts that long.
TEST_F(DeviceActionTest, PtzPresetsAndPresetWaits)
{
    const QString path = channelPath("video", 0);
    auto presets = make<QSchedulerPtzPresetsAction>("SchedulerPtzPresets.001",
        {{"videoId", path}, {"preset1", 3}, {"preset2", 8}, {"waitTime", 10}});
    EXPECT_EQ(presets->text(),
        QStringLiteral("Recall preset 3 on C1. In the end recall preset 8 after 10 sec."));
    presets->trigger(nullptr, {}, false);
    scheduler.advance(9999);
    // At 9999 ms only the first recall has been sent; the next millisecond completes the 10 s and
    // brings the second.
    EXPECT_EQ(cameraObserver.take(), QStringLiteral("preset 3"));
    scheduler.advance(1);
    EXPECT_EQ(cameraObserver.take(), QStringLiteral("preset 8"));
    // As with the output action, a firing marked as running sends nothing by itself.
    presets->trigger(nullptr, {}, true);
    scheduler.advance(60000);
    EXPECT_EQ(cameraObserver.take(), QString());

    // A running period shorter than the wait recalls nothing; a long one
    // recalls the preset once.
    auto preset = make<QSchedulerPtzPresetAction>(
        "SchedulerPtzPreset.001", {{"videoId", path}, {"preset", 5}, {"waitTime", 10}});
    EXPECT_EQ(preset->text(), QStringLiteral("Recall preset 5 on C1 after 10 sec."));
    preset->start();
    scheduler.advance(4000);
    // The wait began at start(), so 4000 of 10000 ms have passed. The stop drops the recall for
    // good, as the following minute shows.
    preset->stop();
    scheduler.advance(60000);
    EXPECT_EQ(cameraObserver.take(), QString());
    preset->start();
    scheduler.advance(10000);
    EXPECT_EQ(cameraObserver.take(), QStringLiteral("preset 5"));
    // This action ignores single firings, even one outside a running task; only start() begins a
    // wait.
    preset->trigger(nullptr, {}, false);
    scheduler.advance(60000);
    EXPECT_EQ(cameraObserver.take(), QString());

    // A Set cancels a pending recall: the new channel is not moved by it.
    QVideoChannel *other = test.addCamera(channelPath("video", 1));
    RecordingObserver otherObserver;
    otherObserver.attach(other);
    // Begins a new wait, so that a recall on camera 0 is pending when the Set arrives.
    preset->start();
    QIfHolder<QSchedulerSetPtzPreset> set(new QSchedulerSetPtzPreset);
    set->requestRecord().videoId = channelPath("video", 1);
    set->requestRecord().preset = 2;
    set->requestRecord().waitTime = 1;
    preset->handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    // The Set does not begin a wait of its own either. The new wait time is 1 s, yet neither
    // camera moves within a minute, so only a later start() would recall the new preset.
    scheduler.advance(60000);
    EXPECT_EQ(otherObserver.take(), QString());
    EXPECT_EQ(cameraObserver.take(), QString());
    QIfHolder<QSchedulerGetPtzPreset> get(new QSchedulerGetPtzPreset);
    preset->handleCommand(get.get());
    EXPECT_EQ(get->responseRecord().videoId, channelPath("video", 1));
    EXPECT_EQ(get->responseRecord().preset, 2);
    EXPECT_EQ(get->responseRecord().waitTime, 1);

    // Only the path is filled in. The stored 8 checked at the end shows that a failed Set does not
    // overwrite the preset numbers with those of the request.
    QIfHolder<QSchedulerSetPtzPresets> badPresets(new QSchedulerSetPtzPresets);
    badPresets->requestRecord().videoId = channelPath("nowhere", 0);
    presets->handleCommand(badPresets.get());
    EXPECT_EQ(badPresets->status(), 2);
    EXPECT_EQ(presets->text(), QStringLiteral("(item not configured)"));
    EXPECT_EQ(test.group("SchedulerPtzPresets.001")->value("preset2").toInt(), 8);
}

// Starts a real process. A small shell script writes down the arguments it receives, which shows
// how the stored arguments were substituted and passed on.
TEST_F(DeviceActionTest, StartProgramPassesSubstitutedArgumentsOneByOne)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("stub.sh");
    {
        // The inner scope closes the file before the script is started. Closing writes out the
        // buffered text, and a system may refuse to execute a file that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first argument names the record file. The script writes its working directory and
        // then each further argument in brackets on a line of its own, so the borders between
        // arguments stay visible. It writes to a temporary name and renames it at the end, so the
        // waiting test never reads a half-written record.
        file.write("#!/bin/sh\nout=\"$1\"; shift\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' "
                   "\"$a\"; done; } > \"$out.tmp\"\n"
                   "mv \"$out.tmp\" \"$out\"\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString record = dir.filePath("args.txt");

    auto action = make<QSchedulerStartProgramAction>("SchedulerStartProgram.001", {});
    EXPECT_EQ(action->text(), QStringLiteral("(item not configured)"));
    QIfHolder<QSchedulerSetStartProgram> set(new QSchedulerSetStartProgram);
    set->requestRecord().programName = script;
    // The arguments after the record path cover a space inside one argument, a variable with an
    // empty value, a known name followed by an unknown one, and a percent sign that comes from a
    // value.
    set->requestRecord().programArgs = QStringList {
        record, "two words", "%SourceName%", "%DateNumeric%_%Nothing%", "%Percent%x"};
    action->handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    EXPECT_EQ(action->text(), QStringLiteral("Start program: ") + script);

    const QSchedulerValues values {
        {"DateNumeric", "2024-03-05"}, {"Percent", "%"}, {"SourceName", ""}};
    action->trigger(nullptr, values, false);
    // The script runs in its own process, which the virtual clock does not drive, so the test
    // waits in real time for the record to appear.
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return QFile::exists(record); }));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // The working directory is that of the test. "two words" stays one argument. %SourceName%
    // becomes empty and is left out altogether, as there is no "[]" line.
    // "%DateNumeric%_%Nothing%" loses the unknown name and gives "2024-03-05_". "%Percent%x" gives
    // "%x", whose single sign encloses no name and stays.
    EXPECT_EQ(lines, (QStringList {QDir::currentPath(), "[two words]", "[2024-03-05_]", "[%x]"}));
    EXPECT_TRUE(test.schedulerLog().isEmpty());

    QIfHolder<QSchedulerGetStartProgram> get(new QSchedulerGetStartProgram);
    action->handleCommand(get.get());
    EXPECT_EQ(get->responseRecord().programName, script);
    // The arguments come back with their patterns: substitution works on the firing's copy and
    // does not change what is stored.
    EXPECT_EQ(get->responseRecord().programArgs, set->requestRecord().programArgs);
    auto reloaded = make<QSchedulerStartProgramAction>("SchedulerStartProgram.001", {});
    EXPECT_EQ(reloaded->text(), QStringLiteral("Start program: ") + script);
}

// Each row names a program that must not start. The argument would make touch create the marker
// file, so a marker at the end means that something was run after all.
TEST_F(DeviceActionTest, StartProgramRunsOnlyTheStoredAbsoluteProgram)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("ran");
    struct Row
    {
        QString program;
        // Null where the message contains the temporary directory, which is known only at run
        // time; the loop then builds it from the row. The texts end in the space that stands
        // before the argument.
        const char *logged;
    };
    // The firing's data never chooses the program; a relative name would be
    // looked up on the PATH.
    const std::vector<Row> rows = {
        {"%Program%", "Can't run program %Program% "},
        {"touch", "Can't run program touch "},
        {dir.filePath("missing"), nullptr},
    };
    for (const Row &row : rows) {
        auto action = make<QSchedulerStartProgramAction>("SchedulerStartProgram.002",
            {{"programName", row.program}, {"programArgs", QStringList {"%Target%"}}});
        // The values offer a real program for %Program%. The argument %Target% is substituted in
        // the log message while the program name keeps its percent signs, so the first row reads
        // "%Program%" followed by the marker path.
        action->trigger(nullptr, {{"Program", "/usr/bin/touch"}, {"Target", marker}}, false);
        const QString expected = row.logged
            ? QString::fromLatin1(row.logged) + marker
            : QStringLiteral("Can't run program %1 %2").arg(row.program, marker);
        // The index is -1 while the log is empty. value() then gives an empty text, so the
        // comparison fails instead of reading out of range.
        EXPECT_EQ(test.schedulerLog().value(test.schedulerLog().size() - 1), expected);
    }
    // One message for each row: a refused start is logged exactly once.
    EXPECT_EQ(test.schedulerLog().size(), 3);
    EXPECT_FALSE(QFile::exists(marker));
}

namespace {

// A real task with an output event and an output action.
class TaskWithDevicesTest : public DeviceActionTest
{
protected:
    // Builds a real task through the factory the app uses. Each item's settings are written before
    // the item is created, in a group named after the task and the item id. Tests keep the result
    // in a local named task, which hides the recording task of the fixture.
    std::unique_ptr<QSchedulerTask> makeTask()
    {
        auto made = std::make_unique<QSchedulerTask>(&test.app(), test.group("task").get(), "task");
        IfSchedulerItemFactory *factory = test.app().schedulerItemFactory();
        input = test.addInput(channelPath("input", 0));
        // No activation time is stored, so the event holds as soon as the input is on and
        // advance(0) is enough to start the task.
        test.group("task.SchedulerInputEvent.001")->setValue("inputId", channelPath("input", 0));
        made->addEvent(factory->createEvent("SchedulerInputEvent", made.get(),
            test.group("task.SchedulerInputEvent.001").get(), &scheduler,
            "SchedulerInputEvent.001"));
        QIfHolder<IfSettings> settings = test.group("task.SchedulerOutputAction.001");
        settings->setValue("outputId", channelPath("output", 0));
        // The 30 s make an "off" after a normal stop easy to tell from one that comes at once.
        settings->setValue("delayTime", 30);
        made->addAction(factory->createAction("SchedulerOutputAction", made.get(), settings.get(),
            &scheduler, "SchedulerOutputAction.001"));
        return made;
    }

    QInput *input = nullptr;
};

} // namespace

// Follows a Set from the event through the task to the action: the event withdraws its active
// state, the task stops, and the action begins its switch-off delay.
TEST_F(TaskWithDevicesTest, ASetThatClearsTheMarkStopsTheRunningTask)
{
    auto task = makeTask();
    input->setActive(true);
    scheduler.advance(0);
    ASSERT_TRUE(task->isRunning());
    EXPECT_EQ(outputObserver.take(), QStringLiteral("on"));

    QIfHolder<QSchedulerSetInputEvent> set(new QSchedulerSetInputEvent);
    set->requestRecord().input = channelPath("input", 0);
    set->requestRecord().activationTime = 0;
    // The request repeats the input and leaves the activation time at 0, so no value differs. A
    // successful Set still resets the event, and the task has stopped when the call returns, with
    // no time passed.
    task->findEvent("SchedulerInputEvent.001")->handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    EXPECT_FALSE(task->isRunning());
    scheduler.advance(30000);
    // Only one "off" is recorded, the delay after the stop. The input is still on, but no new run
    // began in these 30 s, or an "on" would be in the record too.
    EXPECT_EQ(outputObserver.take(), QStringLiteral("off"));
}

// An action that leaves a running task has nobody left to stop it later, so removing it has to
// switch its output off at once.
TEST_F(TaskWithDevicesTest, AnActionRemovedWhileTheTaskRunsLeavesNoOutputOn)
{
    auto task = makeTask();
    input->setActive(true);
    scheduler.advance(0);
    ASSERT_TRUE(task->isRunning());
    EXPECT_EQ(outputObserver.take(), QStringLiteral("on"));
    EXPECT_TRUE(task->removeAction("SchedulerOutputAction.001"));
    // Taken before the clock moves: the removal does not wait for the 30 s. The minute that
    // follows shows that no delayed second "off" remains.
    EXPECT_EQ(outputObserver.take(), QStringLiteral("off"));
    scheduler.advance(60000);
    EXPECT_EQ(outputObserver.take(), QString());
}

// Checks the factory's catalogue as a whole, then the object made for a condition kind, then how
// the factory reads task and item ids out of commands. The full texts are compared, so adding,
// renaming or reordering a kind means changing them here.
TEST(BuiltinKinds, ListedByCategoryAndDispatchingTheirCommands)
{
    ItemsApp test;
    IfSchedulerItemFactory *factory = test.app().schedulerItemFactory();
    // Turns the catalogue of the kinds selected by the mask into one line:
    // category(object/text/icon/config, ...), with categories separated by semicolons.
    auto list = [&](int mask) {
        QDomDocument document;
        QDomElement root = document.createElement("item");
        document.appendChild(root);
        // Copies of a QDomNode refer to the same node, so what the factory adds below node is
        // found below root afterwards.
        QDomNode node = root;
        factory->fillFactoryList(node, QString(), mask);
        QStringList parts;
        for (QDomElement category = root.firstChildElement(); !category.isNull();
             category = category.nextSiblingElement()) {
            QStringList kinds;
            for (QDomElement kind = category.firstChildElement(); !kind.isNull();
                 kind = kind.nextSiblingElement())
                kinds << kind.attribute("object") + "/" + kind.attribute("text") + "/"
                        + kind.attribute("icon") + "/" + kind.attribute("config");
            parts << category.attribute("category") + "(" + kinds.join(", ") + ")";
        }
        return parts.join("; ");
    };
    EXPECT_EQ(list(QSchedulerKind::Event),
        "inputs(SchedulerInputEvent/Input activated/input/SchedulerInputEventConfig); "
        "outputs(SchedulerOutputEvent/Output activated/output/SchedulerOutputEventConfig); "
        "time(SchedulerDatesEvent/Date range/calendar/SchedulerDatesEventConfig, "
        "TimeTableEvent/Time table/time_table/TimeTableEventConfig); "
        "system(NoDeviceEvent/No connection/server/SchedulerNoDeviceConfig); "
        "video(VideoMotionEvent/Motion detected/video/VideoMotionConfig, "
        "VideoNoMotionEvent/No motion detected/video/VideoMotionConfig, "
        "VideoNoSignalEvent/No video signal/video/VideoNoSignalConfig)");
    // Each condition kind has its own id but shares the configuration page of the matching event
    // kind.
    EXPECT_EQ(list(QSchedulerKind::Condition),
        "inputs(SchedulerInputCondition/Input is active/input/SchedulerInputEventConfig); "
        "outputs(SchedulerOutputCondition/Output is active/output/SchedulerOutputEventConfig); "
        "time(SchedulerDatesCondition/Date range/calendar/SchedulerDatesEventConfig, "
        "TimeTableCondition/Time range/time_table/TimeTableEventConfig); "
        "system(NoDeviceCondition/No connection/server/SchedulerNoDeviceConfig); "
        "video(VideoMotionCondition/Motion detected/video/VideoMotionConfig, "
        "VideoNoMotionCondition/No motion detected/video/VideoMotionConfig, "
        "VideoNoSignalCondition/No video signal/video/VideoNoSignalConfig)");
    EXPECT_EQ(list(QSchedulerKind::Action),
        "outputs(SchedulerOutputAction/Activate output/output/SchedulerOutputActionConfig); "
        "ptz(SchedulerPtzPreset/Recall preset/preset_save/SchedulerPtzPresetActionConfig, "
        "SchedulerPtzPresets/Recall preset and "
        "return/preset_save/SchedulerPtzPresetsActionConfig); "
        "system(SchedulerStartProgram/Execute program/run/SchedulerStartProgramActionConfig)");

    // A condition kind makes the same class; the no-motion ids switch mode.
    VirtualScheduler scheduler;
    JournalTask task;
    IfSchedulerEvent *noMotion = factory->createEvent("VideoNoMotionCondition", &task,
        test.group("a").get(), &scheduler, "VideoNoMotionCondition.001");
    // The assertion guards the static_cast in the next check, which needs an object of exactly
    // this class or one derived from it.
    ASSERT_NE(dynamic_cast<QSchedulerVideoMotionEvent *>(noMotion), nullptr);
    EXPECT_FALSE(static_cast<QSchedulerVideoMotionEvent *>(noMotion)->isMotionMode());
    void *out = nullptr;
    EXPECT_TRUE(noMotion->queryInterface(IfSchedulerEvent::kId, &out));
    EXPECT_FALSE(noMotion->queryInterface(IfSchedulerAction::kId, &out));
    // The event was not handed to a task or a holder, so the test has to delete it itself.
    noMotion->deleteThis();

    // After a log-in the Set and Get commands name their task and item.
    static_cast<QSchedulerItemFactory *>(factory)->attachFactories();
    QIfHolder<QSchedulerGetPtzPresets> get(new QSchedulerGetPtzPresets);
    get->requestRecord().taskId = "t";
    get->requestRecord().actionId = "SchedulerPtzPresets.004";
    QString taskId;
    QString itemId;
    // The factory only reports where the command belongs; it writes the ids into the two texts and
    // does not need such an item to exist.
    EXPECT_TRUE(factory->handleCommand(get.get(), taskId, itemId));
    EXPECT_EQ(taskId + " " + itemId, QStringLiteral("t SchedulerPtzPresets.004"));
    QIfHolder<QSchedulerSetNoDeviceEvent> set(new QSchedulerSetNoDeviceEvent);
    // Event commands carry the id in eventId and action commands in actionId, and both arrive in
    // the same output text. A condition is addressed through eventId as well.
    set->requestRecord().eventId = "NoDeviceCondition.002";
    EXPECT_TRUE(factory->handleCommand(set.get(), taskId, itemId));
    EXPECT_EQ(itemId, QStringLiteral("NoDeviceCondition.002"));
}
