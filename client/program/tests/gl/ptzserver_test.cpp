// PTZ end to end: the console connected to the real server program, clip
// cameras whose serving side takes a PTZ type and preset names and records
// every message and command it gets, and the operator driving them: the PTZ
// actions with the kept speed and a preset, the "PTZ Control" window across
// a reconnection, the PTZ layer's pad, press and hold, wheel and panorama
// strip on a real OpenGL display, and a gamepad through the stored bindings.

#include "client/live/gamepad/gamepadsource.h"
#include "client/live/joystickmanager.h"
#include "client/live/ptzcontrolview.h"
#include "client/live/ptzmanager.h"
#include "client/program/kiventry.h"
#include "client/shell/actionmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videolayerptz.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "framework/cmd.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/pelk_messages/ptzpanorama.h"
#include "tests/support/client/live/ptzcamera.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QMouseEvent>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <mutex>

using namespace tolmarc::test;

namespace {

// Two clip cameras stand in for PTZ hardware behind a console that is logged in to the real server
// program, and the test compares what the cameras receive with what the operator did. Input enters
// as console actions, mouse and wheel events given straight to the display, or calls on a gamepad
// source; it leaves as messages that a hook on each camera writes down as text lines. The steps
// share one session, so the chosen camera and the kept speed carry over from one to the next, and
// the lines must be taken between steps. The software renderer is set up during static
// initialisation, before the test body runs.
const bool g_ptzDriver = useSoftwareRenderer();

// The clip is encoded at this size and both cameras are told the same size, so the two uses have
// to stay in step.
const QSize kPtzClip(640, 360);
const QString kDome = QStringLiteral("video..live..0..pelk.a..0"); // continuous
const QString kSpeedDome = QStringLiteral("video..live..0..pelk.a..1"); // absolute

// What a clip camera's serving side got, one line each; commands kept.
class Recording
{
public:
    // The hook captures this, so the recording has to outlive the camera's use of it; TearDown
    // resets the cameras while the recordings still exist. A line is stored for each message, and
    // a command is also kept in a holder so that the test can answer it later. Both are stored
    // under one lock, so whoever sees the command also finds its line.
    void attach(ClipCamera &camera)
    {
        camera.setCommandHook([this](IfMsgBase *message) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lines << describePtzMessage(message);
            if (auto *command = dynamic_cast<IfCmd *>(message))
                m_commands << QIfHolder<IfCmd>(command);
        });
    }
    // Hands over the lines and leaves the list empty, so each line is compared once. The commands
    // stay, which is why lastCommand() still finds a request whose line has already been taken.
    QStringList take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_lines, {});
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.clear();
        m_commands.clear();
    }
    // Gives an empty holder while no command has come, which lets a wait poll it for the first
    // one.
    QIfHolder<IfCmd> lastCommand()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_commands.isEmpty() ? QIfHolder<IfCmd>() : m_commands.last();
    }

private:
    std::mutex m_lock;
    QStringList m_lines;
    QList<QIfHolder<IfCmd>> m_commands;
};

// Holds the console, the two cameras and, once openDisplay() has run, the display. Several members
// are passed on by pointer: the cameras get m_packets and the display gets m_settings and the
// widget, so these must stay in place while their users live.
class PtzServerTest : public TolmarcServerTest
{
protected:
    void SetUp() override
    {
        TolmarcServerTest::SetUp();
        const QString clip = m_dir.filePath("clip.h264");
        ASSERT_TRUE(makeClip(clip, kPtzClip, 30));
        m_packets = readPackets(clip);
        m_modules = std::make_unique<QKivModules>(kivShellModules());
        // The console is started with the local port of this test's server, so that its server
        // manager and logInLocally() meet the same instance.
        m_fixture = std::make_unique<KivFixture>(
            QStringList {"-serverManager.localPort", QString::number(m_server->localPort())},
            [](const QString &folder) { linkCorePlugins(folder); });
        registerPelkMessages(shell().app()->ioManager());
        dome = std::make_unique<ClipCamera>(shell().app(), kDome, &m_packets, kPtzClip);
        speedDome = std::make_unique<ClipCamera>(shell().app(), kSpeedDome, &m_packets, kPtzClip);
        for (ClipCamera *camera : {dome.get(), speedDome.get()})
            camera->setInterval(120);
        // Type 1 makes the continuous camera and type 2 the absolute one, whose panorama strip is
        // tested. The preset name has to be set before the recall action is created, as the test
        // expects the action's text to be "Recall Gate".
        dome->service()->setPtzType(1);
        dome->service()->setPresetName(3, "Gate");
        speedDome->service()->setPtzType(2);
        domeLines.attach(*dome);
        speedDomeLines.attach(*speedDome);
    }
    // Takes things down from the outside in: the display before the widget it draws on, the
    // connection while there is still a shell, and the modules after the fixture that was built on
    // them. The checks for m_fixture cover a SetUp that stopped at a failed assertion before the
    // fixture was made.
    void TearDown() override
    {
        m_display.reset();
        m_widget.reset();
        if (m_fixture && shell().connection()->isConnected())
            shell().connection()->disconnect();
        if (m_fixture)
            m_fixture->deleteShell();
        // Lets go of the commands still held here before the cameras and the core are destroyed;
        // the test leaves its second panorama request unanswered, so there is normally one.
        domeLines.clear();
        speedDomeLines.clear();
        // The cameras before the core.
        dome.reset();
        speedDome.reset();
        m_fixture.reset();
        m_modules.reset();
        TolmarcServerTest::TearDown();
    }

    QKiv &shell() { return m_fixture->shell(); }
    // The action is created without a parent, so the returned pointer is its sole owner. In
    // action("...")->trigger() it is deleted at the end of that statement.
    std::unique_ptr<QAction> action(const QString &name)
    {
        return std::unique_ptr<QAction>(shell().actions()->createAction(nullptr, name, {}));
    }
    QPtzControlView *controlView()
    {
        return qobject_cast<QPtzControlView *>(shell().ptzControlView());
    }
    void reconnect()
    {
        ASSERT_TRUE(shell().connection()->disconnect());
        ASSERT_TRUE(logInLocally(*m_fixture, *m_server));
    }
    // A real OpenGL display with the two cameras side by side.
    void openDisplay()
    {
        m_settings.setView(0, kDome);
        m_settings.setView(1, kSpeedDome);
        m_widget = std::make_unique<QVideoTestWidget>();
        m_widget->resize(1280, 480);
        m_widget->show();
        // The OpenGL display is created only once the window is exposed, that is, really on the
        // screen.
        ASSERT_TRUE(waitFor([&] { return m_widget->windowHandle()->isExposed(); }));
        m_display.reset(shell().video()->createDisplay(
            &shell(), &m_settings, m_widget.get(), {{"window", "window.n0"}, {"winnum", 0}}));
        ASSERT_TRUE(m_display);
        m_display->resize(m_widget->size());
        ASSERT_TRUE(m_display->start());
        for (int i = 0; i < m_display->layerCount() && !layer; ++i)
            layer = dynamic_cast<QVideoLayerPtz *>(m_display->layer(i));
        ASSERT_TRUE(layer);
        // Start alone is not enough for the mouse steps: they take their points from the picture's
        // rectangle and the pad's buttons, so wait until both exist.
        ASSERT_TRUE(locked([&] {
            return !m_display->viewPictureRect(0).isEmpty() && layer->padButton(0) != nullptr;
        }));
    }
    // Polls a condition on the display's state for up to 30 seconds. The mutex is taken anew for
    // each try and released in between, so the display can make progress while the test waits.
    bool locked(const std::function<bool()> &check)
    {
        return waitFor(
            [&] {
                QMutexLocker locker(m_display->mutex());
                return check();
            },
            30000);
    }
    QRect picture(int view)
    {
        QMutexLocker locker(m_display->mutex());
        return m_display->viewPictureRect(view);
    }
    bool mouse(QEvent::Type type, const QPoint &at)
    {
        // Qt reports the buttons as they are after the event: the left one is down after a press
        // and up after a release. Moves carry no held button either, so they act as hovering.
        const Qt::MouseButtons held
            = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, Qt::LeftButton, held, Qt::NoModifier);
        return m_display->event(&event);
    }
    // Collects lines for up to 5 seconds until there are enough, then compares them exactly, order
    // included. Lines are appended to got, so the caller clears it before the next use; it also
    // serves as the failure text. A line that arrives after the count was reached stays in the
    // recording and would show up in the next comparison.
    bool linesArrive(Recording &recording, const QStringList &expected, QStringList *got)
    {
        const bool ok = waitFor(
            [&] {
                *got += recording.take();
                return got->size() >= expected.size();
            },
            5000);
        return ok && *got == expected;
    }

    QTemporaryDir m_dir;
    std::vector<QByteArray> m_packets;
    std::unique_ptr<QKivModules> m_modules;
    std::unique_ptr<KivFixture> m_fixture;
    std::unique_ptr<ClipCamera> dome;
    std::unique_ptr<ClipCamera> speedDome;
    Recording domeLines;
    Recording speedDomeLines;
    QTestGridSettings m_settings {2, 1};
    std::unique_ptr<QVideoTestWidget> m_widget;
    std::unique_ptr<VideoDisplayInterfaceEx> m_display;
    // Belongs to m_display and is valid only as long as that is.
    QVideoLayerPtz *layer = nullptr;
};

} // namespace

TEST_F(PtzServerTest, TheOperatorDrivesPtzCamerasWithActionsWindowLayerAndGamepad)
{
    ASSERT_TRUE(logInLocally(*m_fixture, *m_server));
    shell().current()->setVideoChannel(kDome);
    ASSERT_TRUE(shell().ptz()->isPTZ());

    // Actions: held and released, the kept speed, a preset by its name.
    auto up = action("PtzMove.up");
    up->setChecked(true);
    up->setChecked(false);
    action("PtzSpeed.fast")->trigger();
    up->setChecked(true);
    up->setChecked(false);
    auto recall = action("PtzPreset.recall.3");
    EXPECT_EQ(recall->text(), "Recall Gate");
    recall->trigger();
    // Checking the action starts the move and unchecking it sends the zero move. The first pair
    // runs at 400, the speed in force at the start; after PtzSpeed.fast the same action gives 750.
    // The lines are read without a wait, so they must have been recorded by the time the calls
    // return.
    EXPECT_EQ(domeLines.take(),
        (QStringList {"PtzMoveMsg 0 400", "PtzMoveMsg 0 0", "PtzMoveMsg 0 750", "PtzMoveMsg 0 0",
            "PtzPresetRecallMsg 3"}));

    // The control window: the default keypad; a rearrangement and its
    // position come back with the next connection.
    action("PtzControlViewAction")->trigger();
    ASSERT_TRUE(controlView());
    EXPECT_TRUE(controlView()->isVisible());
    EXPECT_EQ(controlView()->windowTitle(), "PTZ");
    EXPECT_EQ(controlView()->findChildren<QToolButton *>().size(), 20);
    QTest::qWait(100);
    keepScreenshot(controlView(), "ptz_control_window");
    shell().admin()->enterAdministratorMode();
    controlView()->removeAllActions();
    ASSERT_TRUE(controlView()->placeAction(QRect(0, 0, 2, 1), "PtzSpeed.slow", 2));
    ASSERT_TRUE(controlView()->placeAction(QRect(0, 1, 1, 1), "PtzPreset.recall.3", 0));
    controlView()->setModified();
    controlView()->move(120, 80);
    QCoreApplication::processEvents();
    // The position is read back instead of assuming 120, 80, since a window manager may place the
    // window elsewhere.
    const QPoint kept = controlView()->pos();
    shell().admin()->logOut();
    reconnect();
    ASSERT_TRUE(controlView());
    EXPECT_EQ(controlView()->items().size(), 2);
    EXPECT_EQ(controlView()->pos(), kept);

    // The layer in the "ptz" context, on the current camera.
    shell().current()->setVideoChannel(kDome);
    shell().input()->setContext(InputContextPtz);
    openDisplay();
    const QRect left = picture(0);
    const QRect pad = QVideoLayerPtz::padRect(left);
    ASSERT_FALSE(pad.isEmpty()) << left.width() << "x" << left.height();
    mouse(QEvent::MouseMove, pad.center());
    EXPECT_TRUE(layer->isPadVisible());
    const QPoint upButton = layer->padButton(0)->rect().center();
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, upButton));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, upButton));
    QStringList got;
    // The pad's first button moves up at 750, the speed chosen by PtzSpeed.fast before the
    // reconnection, so this also shows that the speed was kept. Releasing it stops both the move
    // and the zoom.
    EXPECT_TRUE(
        linesArrive(domeLines, {"PtzMoveMsg 0 750", "PtzMoveMsg 0 0", "PtzZoomMsg 0"}, &got))
        << got.join(", ").toStdString();

    // Press and hold: the speed follows the pointer's distance from the centre.
    const QPoint quarter(left.x() + left.width() * 3 / 4, left.y() + left.height() / 2);
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, quarter));
    // The release has to wait until the layer reports the drag, otherwise the press would not yet
    // count as a hold.
    ASSERT_TRUE(waitFor([&] { return layer->isDragging(); }));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, quarter));
    got.clear();
    const QPoint speed = QVideoLayerPtz::panTilt(left, quarter);
    EXPECT_TRUE(linesArrive(domeLines,
        {QString("PtzMoveMsg %1 %2").arg(speed.x()).arg(speed.y()), "PtzMoveMsg 0 0",
            "PtzZoomMsg 0"},
        &got))
        << got.join(", ").toStdString();

    // The wheel zooms for 200 ms.
    QWheelEvent wheel(QPointF(left.center()), QPointF(left.center()), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle delta of 120 is one notch of a usual wheel. No further event follows, so the
    // closing PtzZoomMsg 0 has to come from the layer's own timing.
    EXPECT_TRUE(m_display->event(&wheel));
    got.clear();
    EXPECT_TRUE(linesArrive(domeLines, {"PtzZoomMsg 750", "PtzZoomMsg 0"}, &got))
        << got.join(", ").toStdString();

    // The absolute camera's panorama strip: loading, then the growing
    // picture, on which a hold turns the camera.
    shell().current()->setVideoChannel(kSpeedDome);
    domeLines.take();
    const QRect right = picture(1);
    const QRect strip = QVideoLayerPtz::stripRect(right);
    ASSERT_FALSE(strip.isEmpty()) << right.width() << "x" << right.height();
    mouse(QEvent::MouseMove, strip.center());
    EXPECT_TRUE(layer->isStripVisible());
    ASSERT_TRUE(waitFor([&] { return speedDomeLines.lastCommand().get() != nullptr; }));
    // The exact comparison also proves that nothing sent so far, while the other camera was
    // current, reached this one.
    EXPECT_EQ(speedDomeLines.take(), QStringList {"PelkGetPtzPanoramaCmd"});
    QIfHolder<IfCmd> request = speedDomeLines.lastCommand();
    // The response belongs to the command and is filled in place, so request must be kept while
    // answer is used, and the fields must be set before finish() is called.
    QGetPtzPanoramaResponse *answer = qCmdResponse<QPelkGetPtzPanoramaCmd>(request.get());
    QImage scene(480, 120, QImage::Format_ARGB32);
    for (int x = 0; x < 480; ++x)
        for (int y = 0; y < 120; ++y)
            scene.setPixelColor(x, y, QColor::fromHsv(x * 359 / 480, 160, 120 + y));
    // ARGB32 takes 4 bytes a pixel, so a row is 480 * 4 = 1920 bytes with no padding and the whole
    // picture is one block of 230400 bytes, which QByteArray copies.
    answer->data = QByteArray(reinterpret_cast<const char *>(scene.constBits()), 480 * 120 * 4);
    answer->isFinished = false;
    answer->xMin = -1800;
    answer->xMax = 1800;
    answer->yMin = -900;
    answer->yMax = 900;
    request->finish(QCmdResult::Succeeded);
    // Finishing the command does not mean the layer has taken the answer yet, so wait until its
    // request is no longer pending.
    ASSERT_TRUE(locked([&] { return !layer->isRequestPending(); }));
    // The strip, then the pad (the strip fades once the pointer is over it).
    mouse(QEvent::MouseMove, strip.center());
    QTest::qWait(600);
    keepScreenScreenshot("ptz_layer_strip");
    const QRect rightPad = QVideoLayerPtz::padRect(right);
    mouse(QEvent::MouseMove, rightPad.center());
    EXPECT_TRUE(layer->isPadVisible());
    EXPECT_TRUE(locked([&] { return layer->padButton(0)->currentOpacity() > 0.39; }));
    QTest::qWait(200);
    keepScreenScreenshot("ptz_layer_pad");
    // Back on the unfinished strip: it asks for the growing picture again.
    mouse(QEvent::MouseMove, strip.center());
    got.clear();
    EXPECT_TRUE(linesArrive(speedDomeLines, {"PelkGetPtzPanoramaCmd"}, &got))
        << got.join(", ").toStdString();

    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, strip.center()));
    got.clear();
    QPtzPanoramaPosition expected;
    // The second request is still open, so the position is worked out from the first answer: its
    // limits turn the pressed point on the strip into pan and tilt.
    ASSERT_TRUE(qPtzPanoramaPosition(
        *answer, strip.center().x(), strip.center().y(), strip.x(), strip.y(), 480, 120, expected));
    EXPECT_TRUE(linesArrive(speedDomeLines,
        {QString("PtzAbsoluteMoveMsg %1 %2").arg(expected.pan).arg(expected.tilt)}, &got))
        << got.join(", ").toStdString();
    mouse(QEvent::MouseButtonRelease, strip.center());

    // A gamepad: its stick through the stored "JoyPtzMove", a button bound
    // in the settings before it was plugged in.
    shell().current()->setVideoChannel(kDome);
    domeLines.take();
    {
        // The group's name ends in the id with which the gamepad is connected below, 7. The scope
        // closes the group before that happens.
        std::unique_ptr<LocalSettingsInterface> group(
            shell().settings()->localSettings("joystickManager.gamepad7"));
        group->setValue("button0", "PtzMove.left");
    }
    ASSERT_TRUE(shell().joysticks()->isRunning());
    QGamepadSource source(shell().joystickManager(), [](int) { return QString("Pad"); });
    source.onGamepadConnected(7);
    EXPECT_EQ(shell().joystickManager()->xyAction("gamepad7"), "JoyPtzMove");
    source.onAxisEvent(7, QGamepadManager::AxisLeftX, 1.0);
    source.onAxisEvent(7, QGamepadManager::AxisLeftX, 0.0);
    source.onButtonPressEvent(7, QGamepadManager::ButtonA, 1.0);
    source.onButtonReleaseEvent(7, QGamepadManager::ButtonA);
    // The stick at full deflection, 1.0, gives a pan of 1000 and its return to 0.0 gives the stop.
    // ButtonA arrives as "button0" and so runs PtzMove.left, at the kept speed: -750, then the
    // stop on release.
    EXPECT_EQ(domeLines.take(),
        (QStringList {
            "PtzMoveMsg 1000 0", "PtzMoveMsg 0 0", "PtzMoveMsg -750 0", "PtzMoveMsg 0 0"}));
    source.removeAll();
}
