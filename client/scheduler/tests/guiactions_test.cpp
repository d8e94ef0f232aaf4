// The scheduler actions that act on the console: their parameters through Set
// and Get and the settings group, their texts, and what a run does once it is
// delivered on the GUI thread (window state, message center, current audio
// channel, sound player).

#include "consolestandins.h"

#include "client/scheduler/schedulerguiactions.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifsettings.h"
#include "core/notifyparamstatus.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QBitArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::LayoutStandIn;
using tolmarc::test::waitFor;

namespace {

// Lets the unique_ptr end an action through its own deleteThis() instead of a plain delete, so a
// test can drop an action at a chosen moment with reset().
struct DeleteAction
{
    void operator()(IfSchedulerAction *action) const { action->deleteThis(); }
};
using ActionPtr = std::unique_ptr<IfSchedulerAction, DeleteAction>;

// Shared set-up for the tests below: a console shell, two named layouts and a sound player that
// only records paths. A test normally builds an action with make, configures it by running a Set
// command, calls trigger and then deliver, and looks at the shell or at played. Nothing is
// expected to have happened between trigger and deliver, except when the action has no shell.
class GuiActionTest : public ::testing::Test
{
protected:
    GuiActionTest()
        : m_modules({qSchedulerKivModule()})
    {
        // The command helper creates its objects through this same ioManager, so the scheduler
        // message classes are registered before any test body asks for one.
        registerSchedulerMessages(app()->ioManager());
        // QSignalSpy records signal arguments as QVariants, so the QAction * carried by
        // currentMessageChanged has to be a known metatype.
        qRegisterMetaType<QAction *>();
        // Settings groups work once a profile is loaded, as after a log-in.
        app()->connectionManager()->connect("guiactions", "admin", QString());
        layouts.install(shell());
        // These two ids are the only ones with a display text; tests use an id such as layout.gone
        // when they need an unknown layout.
        layouts.add("layout.yard", "Yard");
        layouts.add("layout.gate", "Gate");
        // The setter returns the player that was installed before, which is kept so that the
        // destructor can put it back.
        m_previousPlayer
            = setSchedulerSoundPlayer([this](const QString &path) { played.append(path); });
    }
    // The installed lambda captures this and appends to played, so it has to be replaced before
    // the members are destroyed; otherwise a later sound would write into a dead fixture.
    ~GuiActionTest() override { setSchedulerSoundPlayer(m_previousPlayer); }

    QKiv &shell() { return m_fixture.shell(); }
    IfApp *app() { return &m_fixture.app(); }

    // Opens the settings group for one action, for example "layout" becomes "guiactions.layout".
    // Two calls with the same name reach the same stored values, which is how a second action can
    // find what the first one saved.
    QIfHolder<IfSettings> group(const QString &name)
    {
        QIfHolder<IfSettings> settings;
        app()->settingsManager()->coreGroup("guiactions." + name, settings.slot());
        return settings;
    }
    // Builds an action on the fixture's shell with groupName as both its settings group and its
    // id. The holder returned by group() is a temporary that lets go of the settings once the
    // return statement ends, so the raw pointer passed here is only covered by it during
    // construction.
    template <class Action> ActionPtr make(const QString &groupName)
    {
        return ActionPtr(new Action(&shell(), nullptr, group(groupName).get(), nullptr, groupName));
    }
    // Creates a scheduler command addressed to one action of the fixed task "task.001". The item
    // given here matches the group name passed to make in these tests. If creation fails the
    // request is not touched and the empty holder is returned.
    template <class Command> QIfHolder<Command> command(const QString &item)
    {
        QIfHolder<Command> made = qIoCreate<Command>(app()->ioManager());
        if (made) {
            made->requestRecord().taskId = "task.001";
            made->requestRecord().actionId = item;
        }
        return made;
    }
    // Hands the command to the action and reads the outcome straight after the call, so it relies
    // on Set and Get being finished when handleCommand returns. No event processing is needed in
    // between.
    template <class Command> bool run(IfSchedulerAction &action, Command &command)
    {
        action.handleCommand(&command);
        return command.isSucceeded();
    }
    // Starts a run with the given event values, or with none. For an action built on the shell
    // this only queues the work; call deliver() before checking the effect.
    void trigger(IfSchedulerAction &action, const QSchedulerValues &values = {})
    {
        action.trigger(nullptr, values, true);
    }
    // Runs the GUI thread's waiting deliveries.
    void deliver()
    {
        // Several passes, so that work posted while an earlier pass was running also gets its turn
        // before the test looks at the result.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Sets up the device "testdvr" with two audio channels and returns the path of one of them.
    // The channel index counts from 0 while the display names count from 1, so audioPath(1) is the
    // channel shown as "Audio 2". Calls with 0 and 1 give two channels of the same device.
    QString audioPath(int channel)
    {
        QIfHolder<IfDeviceInfo> device;
        app()->deviceManager()->device("testdvr", device.slot());
        device->setName("Test recorder");
        // Two bits, both set: channels 0 and 1 exist, and these are the only indexes the tests ask
        // for.
        QBitArray live(2, true);
        device->setMask("audio", live, 1, -1);
        device->setActive(true);
        return device->channelPath("audio", channel, -1);
    }

    // Members are built in declaration order and destroyed in reverse, so the modules exist before
    // the fixture's application starts and outlive it. Keep this one first.
    QKivModules m_modules;
    KivFixture m_fixture;
    // Declared after m_fixture so that it is destroyed before the shell it is installed on.
    LayoutStandIn layouts;
    // Paths handed to the recording player, in the order they arrived; no sound is really played.
    QStringList played;

private:
    QSchedulerSoundPlayer m_previousPlayer;
};

} // namespace

// Set stores, Get reads back, and a new action on the same group starts
// with the stored values.
TEST_F(GuiActionTest, SetThenGetThenANewActionOnTheSameGroupKeepTheValues)
{
    {
        ActionPtr action = make<QSchedulerShowLayoutAction>("layout");
        auto set = command<QSchedulerSetLayoutAction>("layout");
        set->requestRecord().monitor = "Monitor 2";
        set->requestRecord().layout = "layout.yard";
        ASSERT_TRUE(run(*action, *set));
        // Built only after Set has run, so the values it returns can come only from the settings
        // group and not from the first action's memory.
        ActionPtr again = make<QSchedulerShowLayoutAction>("layout");
        for (IfSchedulerAction *a : {action.get(), again.get()}) {
            auto get = command<QSchedulerGetLayoutAction>("layout");
            ASSERT_TRUE(run(*a, *get));
            EXPECT_EQ(get->responseRecord().monitor, "Monitor 2");
            EXPECT_EQ(get->responseRecord().layout, "layout.yard");
        }
        // Reads the group directly, which pins the key names "monitor" and "layout"; renaming a
        // key would lose the configuration already stored under it.
        EXPECT_EQ(group("layout")->value("monitor").toString(), "Monitor 2");
        EXPECT_EQ(group("layout")->value("layout").toString(), "layout.yard");
    }
    {
        ActionPtr action = make<QSchedulerShowMessageAction>("message");
        auto set = command<QSchedulerSetMessageAction>("message");
        set->requestRecord().message = "<i>%EventName%</i>";
        set->requestRecord().action = "ToolboxViewAction";
        ASSERT_TRUE(run(*action, *set));
        ActionPtr again = make<QSchedulerShowMessageAction>("message");
        for (IfSchedulerAction *a : {action.get(), again.get()}) {
            auto get = command<QSchedulerGetMessageAction>("message");
            ASSERT_TRUE(run(*a, *get));
            EXPECT_EQ(get->responseRecord().message, "<i>%EventName%</i>");
            EXPECT_EQ(get->responseRecord().action, "ToolboxViewAction");
            EXPECT_EQ(a->text(), "Show message");
        }
    }
    // The device has to exist before the audio actions are asked for their text, because "Audio 2"
    // is looked up from the path.
    const QString path = audioPath(1);
    {
        ActionPtr action = make<QSchedulerAudioAction>("audio");
        auto set = command<QSchedulerSetAudioAction>("audio");
        set->requestRecord().audio = path;
        ASSERT_TRUE(run(*action, *set));
        ActionPtr again = make<QSchedulerAudioAction>("audio");
        for (IfSchedulerAction *a : {action.get(), again.get()}) {
            auto get = command<QSchedulerGetAudioAction>("audio");
            ASSERT_TRUE(run(*a, *get));
            EXPECT_EQ(get->responseRecord().audio, path);
            EXPECT_EQ(a->text(), "Set audio channel to: Audio 2");
        }
    }
    {
        ActionPtr action = make<QSchedulerPlaySoundAction>("sound");
        auto set = command<QSchedulerSetPlaySoundAction>("sound");
        // The file does not exist and its path contains a space; Set accepts it, and Get and the
        // text give it back unchanged.
        set->requestRecord().mediaSource = "/tmp/no such/bell.wav";
        ASSERT_TRUE(run(*action, *set));
        ActionPtr again = make<QSchedulerPlaySoundAction>("sound");
        for (IfSchedulerAction *a : {action.get(), again.get()}) {
            auto get = command<QSchedulerGetPlaySoundAction>("sound");
            ASSERT_TRUE(run(*a, *get));
            EXPECT_EQ(get->responseRecord().mediaSource, "/tmp/no such/bell.wav");
            EXPECT_EQ(a->text(), "Play sound: /tmp/no such/bell.wav");
        }
    }
}

// Unconfigured actions read so and their runs change nothing; the message
// action with only an action name is configured enough to show.
TEST_F(GuiActionTest, EmptyParametersReadNotConfiguredAndARunChangesNothing)
{
    // An unconfigured layout action has an empty monitor name, so the window state under the empty
    // name is the one a stray run would change.
    QSignalSpy views(shell().windows()->windowStateObject(""), SIGNAL(currentViewChanged(QString)));
    QSignalSpy audio(shell().current(), SIGNAL(audioChannelChanged()));
    const ActionPtr actions[]
        = {make<QSchedulerShowLayoutAction>("e1"), make<QSchedulerShowMessageAction>("e2"),
            make<QSchedulerAudioAction>("e3"), make<QSchedulerPlaySoundAction>("e4")};
    for (const ActionPtr &action : actions) {
        EXPECT_EQ(action->text(), "(item not configured)");
        // The values are passed on purpose: an event value alone must not make the unconfigured
        // message action show anything.
        trigger(*action, {{"EventName", "x"}});
    }
    deliver();
    EXPECT_EQ(views.count(), 0);
    EXPECT_EQ(shell().message()->messageCount(), 0);
    EXPECT_EQ(audio.count(), 0);
    // The sound action hands even an empty path on; the player plays nothing.
    EXPECT_EQ(played, QStringList {""});

    // A message action with an action alone reads not configured, yet shows.
    auto set = command<QSchedulerSetMessageAction>("e2");
    // Only the action name is filled in and the message stays empty, so the count going from 0 to
    // 1 below is due to the action name alone.
    set->requestRecord().action = "ToolboxViewAction";
    ASSERT_TRUE(run(*actions[1], *set));
    EXPECT_EQ(actions[1]->text(), "(item not configured)");
    trigger(*actions[1]);
    deliver();
    EXPECT_EQ(shell().message()->messageCount(), 1);
}

TEST_F(GuiActionTest, ShowLayoutSetsTheViewOfTheNamedWindowOnTheGuiThread)
{
    struct Row
    {
        const char *monitor;
        const char *layout;
        const char *text;
    } rows[] = {
        {"Monitor 1", "layout.yard", "Show layout: Yard on Monitor 1"},
        // The window state registered under the empty name.
        {"", "layout.gate", "Show layout: Gate on "},
        // An unknown layout: no display text, the view is still set.
        {"Monitor 1", "layout.gone", "Show layout:  on Monitor 1"},
    };
    // One action serves all rows, so each Set also has to replace the values left by the row
    // before.
    ActionPtr action = make<QSchedulerShowLayoutAction>("show");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.layout);
        auto set = command<QSchedulerSetLayoutAction>("show");
        set->requestRecord().monitor = row.monitor;
        set->requestRecord().layout = row.layout;
        ASSERT_TRUE(run(*action, *set));
        // The text is polled instead of read once, which leaves room for a layout name that
        // settles only after Set has returned.
        EXPECT_TRUE(waitFor([&] { return action->text() == row.text; }))
            << action->text().toStdString();
        // A fresh spy for each row starts at zero, so the single signal belongs to this run. The
        // rows always bring a new view: Monitor 1 goes to layout.yard and later to layout.gone,
        // the empty name goes to layout.gate.
        QSignalSpy views(
            shell().windows()->windowStateObject(row.monitor), SIGNAL(currentViewChanged(QString)));
        trigger(*action);
        // Handed over, not run on the triggering call.
        EXPECT_EQ(views.count(), 0);
        deliver();
        ASSERT_EQ(views.count(), 1);
        EXPECT_EQ(views.at(0).at(0).toString(), row.layout);
        EXPECT_EQ(shell().windows()->windowState(row.monitor)->view(), row.layout);
    }
    // A renamed layout reads its new text.
    layouts.setText("layout.yard", "Front yard");
    // After the last row the action still holds layout.gone, so it has to be pointed back at
    // layout.yard before the new name can appear in its text.
    auto set = command<QSchedulerSetLayoutAction>("show");
    set->requestRecord().monitor = "Monitor 1";
    set->requestRecord().layout = "layout.yard";
    ASSERT_TRUE(run(*action, *set));
    EXPECT_EQ(action->text(), "Show layout: Front yard on Monitor 1");
}

TEST_F(GuiActionTest, DestroyingAnActionDropsItsPendingDelivery)
{
    ActionPtr action = make<QSchedulerShowLayoutAction>("gone");
    auto set = command<QSchedulerSetLayoutAction>("gone");
    set->requestRecord().monitor = "Monitor 3";
    set->requestRecord().layout = "layout.yard";
    ASSERT_TRUE(run(*action, *set));
    QSignalSpy views(
        shell().windows()->windowStateObject("Monitor 3"), SIGNAL(currentViewChanged(QString)));
    trigger(*action);
    // The order matters: the action goes while its run is still queued, and only then are events
    // processed. A delivery that survived would change the view of Monitor 3 or touch a deleted
    // action.
    action.reset();
    deliver();
    EXPECT_EQ(views.count(), 0);
}

TEST_F(GuiActionTest, ShowMessageSubstitutesEachRunsOwnValuesAndEscapesThem)
{
    // Each row pairs a configured message with the text expected on screen. An unknown variable
    // becomes empty, so "%NoSuch%gone" leaves "gone", and a single percent sign is kept. In the
    // last row the value's own tags and ampersand are escaped, while the <b> typed into the
    // message is left as markup.
    struct Row
    {
        const char *message;
        const char *shown;
    } rows[] = {
        {"%EventName% at %Time%", "Door opened at 10:00:01"},
        {"%NoSuch%gone", "gone"},
        {"100 % sure", "100 % sure"},
        // Values are text, the administrator's markup stays.
        {"<b>%Source%</b>", "<b>&lt;b&gt;Cam &amp; Co&lt;/b&gt;</b>"},
    };
    const QSchedulerValues values {
        {"EventName", "Door opened"}, {"Time", "10:00:01"}, {"Source", "<b>Cam & Co</b>"}};
    ActionPtr action = make<QSchedulerShowMessageAction>("msg");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        auto set = command<QSchedulerSetMessageAction>("msg");
        set->requestRecord().message = row.message;
        ASSERT_TRUE(run(*action, *set));
        // Removes the previous row's message, so the count of 1 below can only come from this run.
        shell().message()->clear();
        trigger(*action, values);
        deliver();
        ASSERT_EQ(shell().message()->messageCount(), 1);
        // The center puts text of its own before " : ", so only the end of the message is
        // compared.
        EXPECT_TRUE(shell().message()->currentMessage().endsWith(QString(" : ") + row.shown))
            << shell().message()->currentMessage().toStdString();
    }

    // An action name made of a variable reaches the center as its value.
    auto set = command<QSchedulerSetMessageAction>("msg");
    set->requestRecord().message = "Run %N%";
    set->requestRecord().action = "%Action%";
    ASSERT_TRUE(run(*action, *set));
    shell().message()->clear();
    // Three quick runs, delivered in order, each with its own values.
    QSignalSpy shown(shell().message(), SIGNAL(currentMessageChanged(QString, QAction *)));
    // The values differ per run and are integers: n = 2 has to arrive as "Run 2" even though the
    // third run is already queued before the first is delivered.
    for (int n = 1; n <= 3; ++n)
        trigger(*action, {{"N", n}, {"Action", "ToolboxViewAction"}});
    EXPECT_EQ(shell().message()->messageCount(), 0);
    deliver();
    ASSERT_EQ(shown.count(), 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(shown.at(n - 1).at(0).toString().endsWith(QString(" : Run %1").arg(n)));
    ASSERT_NE(shell().message()->currentAction(), nullptr);
}

TEST_F(GuiActionTest, TheStatusObjectsOfRunsAreFreedAfterTheirDelivery)
{
    ActionPtr action = make<QSchedulerShowMessageAction>("count");
    auto set = command<QSchedulerSetMessageAction>("count");
    set->requestRecord().message = "%EventName%";
    ASSERT_TRUE(run(*action, *set));
#ifndef TOLMARC_COUNT_OBJECTS
    GTEST_SKIP() << "objects are counted in the Test build only";
#else
    const auto live = [] { return QIfInternal::typeCounter<QNotifyParamStatus>().live.load(); };
    // Other status objects may already be alive, so the checks compare against this starting count
    // and not against zero.
    const qint64 before = live();
    for (int i = 0; i < 5; ++i)
        trigger(*action, {{"EventName", i}});
    // Each of the five waiting runs holds one status object of its own until it is delivered.
    EXPECT_EQ(live(), before + 5);
    deliver();
    EXPECT_EQ(live(), before);
    // Dropped undelivered when the action goes.
    trigger(*action, {{"EventName", 9}});
    // There is no deliver() before the next check, so the count can fall back only because
    // destroying the action released the queued run.
    action.reset();
    EXPECT_EQ(live(), before);
#endif
}

TEST_F(GuiActionTest, TheAudioActionMakesItsChannelCurrentOnce)
{
    const QString first = audioPath(0);
    const QString second = audioPath(1);
    // Separate groups, so that configuring one action does not overwrite the channel stored for
    // the other.
    ActionPtr a = make<QSchedulerAudioAction>("a1");
    ActionPtr b = make<QSchedulerAudioAction>("a2");
    auto setA = command<QSchedulerSetAudioAction>("a1");
    setA->requestRecord().audio = first;
    ASSERT_TRUE(run(*a, *setA));
    auto setB = command<QSchedulerSetAudioAction>("a2");
    setB->requestRecord().audio = second;
    ASSERT_TRUE(run(*b, *setB));
    EXPECT_EQ(a->text(), "Set audio channel to: Audio 1");

    QSignalSpy changed(shell().current(), SIGNAL(audioChannelChanged()));
    // Two actions of one task: the one delivered last wins.
    trigger(*a);
    // Delivery follows the order of triggering: first becomes current, then second, which gives
    // two change signals and leaves second in place.
    trigger(*b);
    deliver();
    EXPECT_EQ(shell().current()->audioChannel(), second);
    EXPECT_EQ(changed.count(), 2);
    // The current channel again: no change signal.
    trigger(*b);
    deliver();
    EXPECT_EQ(changed.count(), 2);

    // Get lists the audio channels of the device manager by device.
    auto get = command<QSchedulerGetAudioAction>("a1");
    ASSERT_TRUE(run(*a, *get));
    // The channel list arrives as one markup string, so the test looks for the device name and
    // both paths inside it rather than comparing the whole text.
    const QString channels = get->responseRecord().channels;
    EXPECT_TRUE(channels.startsWith("<item>")) << channels.toStdString();
    EXPECT_TRUE(channels.contains("text=\"Test recorder\""));
    EXPECT_TRUE(channels.contains(first));
    EXPECT_TRUE(channels.contains(second));

    // A path that names no audio channel: not configured, still set.
    auto setGone = command<QSchedulerSetAudioAction>("a1");
    // The display text depends on finding the channel, but the run passes the stored path on as it
    // is, so the two results differ here.
    setGone->requestRecord().audio = "object.notaudio";
    ASSERT_TRUE(run(*a, *setGone));
    EXPECT_EQ(a->text(), "(item not configured)");
    trigger(*a);
    deliver();
    EXPECT_EQ(shell().current()->audioChannel(), "object.notaudio");
}

TEST_F(GuiActionTest, ThePlaySoundActionAsksThePlayerForItsFile)
{
    ActionPtr action = make<QSchedulerPlaySoundAction>("bell");
    auto set = command<QSchedulerSetPlaySoundAction>("bell");
    set->requestRecord().mediaSource = "/sounds/bell.wav";
    ASSERT_TRUE(run(*action, *set));
    trigger(*action);
    // Still empty after trigger: the player is called from the queued delivery, not from the
    // triggering call.
    EXPECT_TRUE(played.isEmpty());
    deliver();
    EXPECT_EQ(played, QStringList {"/sounds/bell.wav"});
}

// Without a shell there is no GUI thread to hand over to: the delivery runs at
// once on the triggering thread.
TEST_F(GuiActionTest, WithoutAGuiThreadTheDeliveryRunsAtOnce)
{
    // Built by hand because make always passes the shell; here the shell argument is null.
    ActionPtr action(
        new QSchedulerPlaySoundAction(nullptr, nullptr, group("direct").get(), nullptr, "direct"));
    auto set = command<QSchedulerSetPlaySoundAction>("direct");
    set->requestRecord().mediaSource = "/sounds/now.wav";
    ASSERT_TRUE(run(*action, *set));
    trigger(*action);
    // Checked without calling deliver(), so the path must have been recorded before trigger
    // returned, and exactly once.
    EXPECT_EQ(played, QStringList {"/sounds/now.wav"});
}
