// The channel actions: icon forms and enabled states from their proxies'
// states, the output's command, the input's blinking and acknowledgement, the
// camera's window, the audio selection and the virtual key.

#include "client/live/deviceactions.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/windowmanager.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "media/objectproxy.h"
#include "tests/support/client/live/devicefixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>

using namespace tolmarc::test;

namespace {

using DeviceActions = DeviceShellTest;

// Runs the channel actions on channels the tests serve themselves. A test changes the state of a
// service, the proxy reports it, and the action's icon form, enabled state and blinking must
// follow; in the other direction trigger() sends a command, acknowledges an alarm, or changes a
// window's view or the audio selection. Proxy reports arrive later, so the tests wait for them,
// while changes inside the shell are checked at once. Blinking is stepped by calling onTimer()
// directly.
constexpr int kOn = IconActive;
constexpr int kOff = IconInactive;
constexpr int kUnc = IconUnchecked;

TEST_F(DeviceActions, IconFormsAndEnabledStatesFollowTheProxyStates)
{
    // One state of a channel and the look expected from its action. The channel is created when
    // given is called, so each row gets its own number and path.
    struct Row
    {
        const char *what;
        std::function<QString(int number)> given; // serves a channel, gives its path
        int form;
        bool enabled;
    };
    // These keep the served channels alive past their rows, because the name checks after the loop
    // use the first output and the first camera again.
    std::vector<std::unique_ptr<ServedChannel<IfOutputService>>> outputs;
    std::vector<std::unique_ptr<ServedChannel<IfInputService>>> inputs;
    std::vector<std::unique_ptr<ServedChannel<IfVideoChannelService>>> cameras;
    const auto output = [&](bool attached, bool on) {
        // The row calls this lambda after the outer one has returned, so the outer parameters are
        // captured by value; the vectors are locals of the test and may be captured by reference.
        return [&, attached, on](int n) {
            outputs.push_back(std::make_unique<ServedChannel<IfOutputService>>(
                app(), channelPathOf("output", "out", n), attached));
            // Set for a detached output too: the row "output detached" is on and still expects the
            // unchecked form, so being detached outweighs the state.
            outputs.back()->service()->setActive(on);
            return outputs.back()->path();
        };
    };
    const auto input = [&](bool attached, bool active, bool committed) {
        return [&, attached, active, committed](int n) {
            inputs.push_back(std::make_unique<ServedChannel<IfInputService>>(
                app(), channelPathOf("input", "in", n), attached));
            IfInputService *s = inputs.back()->service();
            // An input has to have been active before its end counts as a finished alarm. One that
            // was never active shows the inactive form, not the unchecked one.
            s->setActive(true);
            s->setActive(active);
            // The acknowledgement is given on the user's side of the channel, not on the service.
            if (committed)
                inputs.back()->user<IfInput>()->commit();
            return inputs.back()->path();
        };
    };
    const auto camera = [&](bool attached, int motion, bool signal) {
        return [&, attached, motion, signal](int n) {
            cameras.push_back(std::make_unique<ServedChannel<IfVideoChannelService>>(
                app(), channelPathOf("video", "cam", n), true));
            IfVideoChannelService *s = cameras.back()->service();
            s->setName(QStringLiteral("Camera %1").arg(n));
            s->setMotionMask(motion);
            s->setSignal(signal);
            // The camera is served attached, gets its name and state, and is cut off last, so it
            // still has a signal when it is detached.
            if (!attached)
                cameras.back()->detach();
            return cameras.back()->path();
        };
    };
    const Row rows[] = {
        {"output on", output(true, true), kOn, true},
        {"output off", output(true, false), kOff, true},
        {"output detached", output(false, true), kUnc, false},
        {"input active", input(true, true, false), kOn, true},
        {"input finished, acknowledged", input(true, false, true), kOff, true},
        {"input finished, not acknowledged", input(true, false, false), kUnc, true},
        {"input detached", input(false, false, true), kUnc, false},
        {"camera with motion", camera(true, 4, true), kOn, true},
        {"camera with signal", camera(true, 0, true), kOff, true},
        {"camera without signal", camera(true, 0, false), kUnc, true},
        {"camera detached", camera(false, 0, true), kUnc, false},
    };
    // Counts on over all rows, whatever their kind, so no two channels share a number.
    int number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = row.given(number++);
        auto made = action<QChannelAction>(path);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->iconForm(), row.form);
        EXPECT_EQ(made->isEnabled(), row.enabled);
    }

    // Names: outputs and inputs show their proxy's name, cameras theirs.
    outputs.front()->service()->setName(QStringLiteral("Gate"));
    auto gate = action<QOutputAction>(outputs.front()->path());
    EXPECT_EQ(gate->text(), "Gate");
    outputs.front()->service()->setName(QStringLiteral("Gate 2"));
    // A rename reaches the action through the proxy's report, so it has to be waited for, unlike
    // the name read when the action was made.
    EXPECT_TRUE(waitFor([&] { return gate->text() == "Gate 2"; }, 5000));
    // Three output rows and four input rows come first and take the numbers 0 to 6, so the first
    // camera is number 7.
    EXPECT_EQ(action<QVideoAction>(cameras.front()->path())->text(), "Camera 7");

    // A path of an object of no channel kind: disabled, without text or
    // icon form (the audio action still shows the selection), deaf to icon
    // changes.
    for (const char *kind : {"output", "input", "video", "audio"}) {
        const QString path = QString(kind) + ".rec1..live..0..plain..0";
        // A bare QObjectProxy can be found under the path but offers none of the channel
        // interfaces the action for that kind works with.
        QIfHolder<IfObjectProxy> plain(static_cast<IfObjectProxy *>(new QObjectProxy(app(), path)));
        ASSERT_TRUE(app()->objectManager()->addObject(path, plain.get()));
        auto none = action<QChannelAction>(path);
        ASSERT_NE(none, nullptr) << kind;
        EXPECT_FALSE(none->isEnabled()) << kind;
        EXPECT_TRUE(none->text().isEmpty()) << kind;
        // Nothing is selected, so the audio action shows the inactive form; the other kinds have
        // no form, which reads as -1.
        const int form = QString(kind) == "audio" ? kOff : -1;
        EXPECT_EQ(none->iconForm(), form) << kind;
        shell().icons()->setObjectIcon(path, QStringLiteral("output"));
        EXPECT_EQ(none->iconForm(), form) << kind;
    }
}

TEST_F(DeviceActions, AnOutputSwitchesWithSetOutputAndFollowsTheReportedState)
{
    ServedChannel<IfOutputService> output(app(), channelPathOf("output", "out", 0));
    output->setActive(true);
    auto made = action<QOutputAction>(output.path());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->iconForm(), kOn);

    made->trigger();
    // The output is on, so the press asks for the opposite, 0. take() also empties the list: the
    // next call returns just the second command.
    EXPECT_EQ(output.take(), QStringList {"SetOutput 0"});
    // Nothing changes until the proxy reports.
    EXPECT_EQ(made->iconForm(), kOn);
    // The served channel records the command without carrying it out, so the test reports the new
    // state in the device's place.
    output->setActive(false);
    EXPECT_TRUE(waitFor([&] { return made->iconForm() == kOff; }, 5000));
    made->trigger();
    EXPECT_EQ(output.take(), QStringList {"SetOutput 1"});

    // Detached: "unc" and disabled; attached again: the state once more.
    output.detach();
    EXPECT_TRUE(waitFor([&] { return made->iconForm() == kUnc; }, 5000));
    EXPECT_FALSE(made->isEnabled());
    output.attach();
    // The state was not touched while detached, so the inactive form from before returns.
    EXPECT_TRUE(waitFor([&] { return made->iconForm() == kOff; }, 5000));
    EXPECT_TRUE(made->isEnabled());
}

TEST_F(DeviceActions, AnInputBlinksWhileActiveAndAPressAcknowledgesTheFinishedAlarm)
{
    ServedChannel<IfInputService> input(app(), channelPathOf("input", "in", 0));
    // The user's side of the same input, where the acknowledgement can be read.
    QIfHolder<IfInput> user = input.user<IfInput>();
    auto made = action<QInputAction>(input.path());
    ASSERT_NE(made, nullptr);
    // An input that was never active has no alarm to acknowledge, so it starts inactive and
    // without blinking.
    EXPECT_EQ(made->iconForm(), kOff);
    EXPECT_FALSE(made->blinkTimer().isActive());

    input->setActive(true);
    ASSERT_TRUE(waitFor([&] { return made->blinkTimer().isActive(); }, 5000));
    EXPECT_EQ(made->blinkTimer().interval(), 500);
    EXPECT_EQ(made->iconForm(), kOn);
    // Every tick flips the form; a press while active does nothing.
    made->onTimer();
    // No event loop runs between these calls, so the real 500 ms timer can't slip in a flip of its
    // own.
    EXPECT_EQ(made->iconForm(), kOff);
    made->onTimer();
    EXPECT_EQ(made->iconForm(), kOn);
    made->trigger();
    // An alarm can't be acknowledged ahead of its end; the press is ignored while the input is
    // active.
    EXPECT_FALSE(user->isCommitted());

    input->setActive(false);
    ASSERT_TRUE(waitFor([&] { return made->iconForm() == kUnc; }, 5000));
    // The first tick after the drop stops the blinking.
    made->onTimer();
    EXPECT_FALSE(made->blinkTimer().isActive());
    // The tick that stops the blinking must leave the form alone. One more flip would hide that an
    // alarm is still waiting for its acknowledgement.
    EXPECT_EQ(made->iconForm(), kUnc);

    made->trigger();
    EXPECT_TRUE(user->isCommitted());
    // The input counts as committed straight after the press, whereas the icon changes when the
    // report comes in.
    EXPECT_TRUE(waitFor([&] { return made->iconForm() == kOff; }, 5000));
}

TEST_F(DeviceActions, ACameraShowsInItsWindowOrTheCurrentOne)
{
    ServedChannel<IfVideoChannelService> camera(app(), channelPathOf("video", "cam", 0));
    camera->setSignal(true);
    QWindowManager *windows = shell().windows();
    // Set first, because an action with an empty window name shows its camera in whichever window
    // is current.
    windows->setCurrentWindow(QStringLiteral("window.n0"));

    auto here = action<QVideoAction>(camera.path(), {{"window", QString()}});
    ASSERT_NE(here, nullptr);
    here->trigger();
    EXPECT_EQ(windows->windowState(windows->currentWindow())->view(), camera.path());

    auto there = action<QVideoAction>(camera.path(), {{"window", QStringLiteral("window.n9")}});
    there->trigger();
    // The named window gets the camera although window.n0 is the current one.
    EXPECT_EQ(windows->windowState("window.n9")->view(), camera.path());

    // Motion blinks; its end stops at the next tick.
    camera->setMotionMask(1);
    ASSERT_TRUE(waitFor([&] { return here->blinkTimer().isActive(); }, 5000));
    EXPECT_EQ(here->iconForm(), kOn);
    camera->setMotionMask(0);
    // Without motion the signal decides: inactive while there is one, unchecked once it is lost.
    ASSERT_TRUE(waitFor([&] { return here->iconForm() == kOff; }, 5000));
    here->onTimer();
    EXPECT_FALSE(here->blinkTimer().isActive());
    camera->setSignal(false);
    EXPECT_TRUE(waitFor([&] { return here->iconForm() == kUnc; }, 5000));
}

TEST_F(DeviceActions, AudioActionsSelectTheirChannelAndSwitchOffWhenSelectedAgain)
{
    ServedChannel<IfAudioChannelService> one(app(), channelPathOf("audio", "audio", 0));
    ServedChannel<IfAudioChannelService> two(app(), channelPathOf("audio", "audio", 1));
    auto first = action<QAudioAction>(one.path());
    auto second = action<QAudioAction>(two.path());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->iconForm(), kOff);

    QCurrentItem *current = shell().current();
    first->trigger();
    // The selection is kept in the shell's current item and does not pass through a proxy, so no
    // wait is needed here.
    EXPECT_EQ(current->audioChannel(), one.path());
    EXPECT_EQ(first->iconForm(), kOn);
    EXPECT_EQ(second->iconForm(), kOff);
    second->trigger();
    EXPECT_EQ(current->audioChannel(), two.path());
    // The first action was not pressed; it changes because it follows the shared selection.
    EXPECT_EQ(first->iconForm(), kOff);
    EXPECT_EQ(second->iconForm(), kOn);
    second->trigger();
    // Pressing the selected channel again leaves an empty path, meaning no audio channel.
    EXPECT_EQ(current->audioChannel(), QString());
    EXPECT_EQ(second->iconForm(), kOff);

    two.detach();
    EXPECT_TRUE(waitFor([&] { return second->iconForm() == kUnc; }, 5000));
    EXPECT_FALSE(second->isEnabled());
}

TEST_F(DeviceActions, AnIconChangeRefreshesOnlyTheActionsOfItsPath)
{
    ServedChannel<IfOutputService> a(app(), channelPathOf("output", "out", 0));
    ServedChannel<IfOutputService> b(app(), channelPathOf("output", "out", 1));
    auto first = action<QOutputAction>(a.path());
    auto second = action<QOutputAction>(b.path());
    // The spies are attached after both actions exist, so signals from setting them up are not
    // counted.
    QSignalSpy firstChanged(first.get(), &QAction::changed);
    QSignalSpy secondChanged(second.get(), &QAction::changed);
    shell().icons()->setObjectIcon(a.path(), QStringLiteral("output"));
    // QAction emits changed() for each property that changes, so one refresh may send several; the
    // exact number doesn't matter.
    EXPECT_GE(firstChanged.count(), 1);
    EXPECT_EQ(secondChanged.count(), 0);
}

TEST_F(DeviceActions, AVirtualKeyPostsOnePressAndOneReleaseToTheFocusedWidget)
{
    QLineEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    // Key events go to the focused widget, and the window system may grant the focus late. Without
    // this wait the key could be posted before the edit has it.
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == &edit; }, 5000));

    // Notes key presses and releases as "press 55 7", that is kind, key code and text, and ignores
    // other events.
    struct Recorder : QObject
    {
        QStringList seen;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
                auto *key = static_cast<QKeyEvent *>(event);
                seen << QString("%1 %2 %3")
                            .arg(event->type() == QEvent::KeyPress ? "press" : "release")
                            .arg(key->key())
                            .arg(key->text());
            }
            // Returning false lets the event through to the edit, which the check of its text at
            // the end relies on.
            return false;
        }
    } recorder;
    edit.installEventFilter(&recorder);

    auto key = action("VirtualKey.7");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->isCheckable());
    EXPECT_TRUE(key->property("uncheckAfterRelease").toBool());
    // Checking the action stands for pressing the key and unchecking it for letting go, so the
    // pair gives one press and one release.
    key->setChecked(true);
    key->setChecked(false);
    // The events are posted, not sent, and arrive once the event loop runs.
    EXPECT_TRUE(waitFor([&] { return recorder.seen.size() == 2; }, 5000));
    EXPECT_EQ(recorder.seen,
        (QStringList {
            QString("press %1 7").arg(Qt::Key_7), QString("release %1 7").arg(Qt::Key_7)}));
    EXPECT_EQ(edit.text(), "7");
}

} // namespace
