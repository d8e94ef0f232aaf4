// Device actions, audio, quick access and the single-camera view end to end:
// the console connected to the real server program, with two recorders added
// through the server's recorder commands; their output, input, audio and
// camera proxies are served in this process (their recorder plug-ins lie
// outside the console), the audio output records what the player writes.

#include "client/live/audiogroupaction.h"
#include "client/live/audioplayer.h"
#include "client/live/deviceactions.h"
#include "client/live/gridlayoutmanager.h"
#include "client/live/quickaccessdialog.h"
#include "client/live/quickaccessmanager.h"
#include "client/program/kiventry.h"
#include "client/shell/actionmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/video/videochannelview.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/quickaccessdialogmodel.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifframe.h"
#include "framework/iotype.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/client/live/devicefixture.h"
#include "tests/support/client/live/fakeaudio.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The clip is encoded at this size and ClipCamera is told the same size, so both uses must keep
// sharing this constant.
const QSize kDevicesClip(320, 180);

// The case and the console meet at two points here: camera, output, input and sound services
// registered with the console's own app, and a FakeAudioState that both the test and the audio
// output hold. Modules are made before the fixture and dropped after it.
class DevicesServerTest : public TolmarcServerTest
{
protected:
    void SetUp() override
    {
        // The base class comes first because the server port read from m_server goes into the
        // console's arguments below.
        TolmarcServerTest::SetUp();
        const QString clip = m_dir.filePath("clip.h264");
        // A failed assertion leaves SetUp at once and GoogleTest skips the case but still runs
        // TearDown; m_fixture is then null, hence the checks there.
        ASSERT_TRUE(makeClip(clip, kDevicesClip, 30));
        m_packets = readPackets(clip);
        // Set before the console is built, so a player made with it gets the recording output. The
        // lambda holds this, so TearDown has to take it back.
        QAudioOutputSeam::setDefaultFactory(
            [this] { return std::make_unique<FakeAudioSeam>(audio); });
        m_modules = std::make_unique<QKivModules>(kivShellModules());
        m_fixture = std::make_unique<KivFixture>(
            QStringList {"-serverManager.localPort", QString::number(m_server->localPort())},
            [](const QString &folder) { linkCorePlugins(folder); });
    }
    // The order runs from user to used: the view, the camera that feeds it, the connection, the
    // shell, the fixture, the modules, and the server side last.
    void TearDown() override
    {
        m_view.reset();
        m_camera.reset();
        if (m_fixture && shell().connection()->isConnected())
            shell().connection()->disconnect();
        if (m_fixture)
            m_fixture->deleteShell();
        m_fixture.reset();
        m_modules.reset();
        // The factory captured this test object, so it must not stay installed after the case
        // ends.
        QAudioOutputSeam::setDefaultFactory({});
        TolmarcServerTest::TearDown();
    }

    QKiv &shell() { return m_fixture->shell(); }
    IfApp *app() { return shell().app(); }
    // Creates an action by its registered name and checks its class. The result is null both when
    // no action was made and when it is of another class; a wrong one is deleted here, because the
    // unique_ptr would hold null and nobody would own it.
    template <class Action = QAction> std::unique_ptr<Action> action(const QString &name)
    {
        QAction *made = shell().actions()->createAction(nullptr, name, {});
        auto *typed = qobject_cast<Action *>(made);
        if (!typed)
            delete made;
        return std::unique_ptr<Action>(typed);
    }
    // The path is asked of the recorder's device info instead of being spelled out, so a served
    // channel and the action made for it use the same string.
    QString channel(const QString &recorder, const QString &type, int number)
    {
        QIfHolder<IfDeviceInfo> info;
        app()->deviceManager()->device(recorder, info.slot());
        return info->channelPath(type, number, -1);
    }

    // Two recorders through the server; their descriptions as the
    // video-server connection would fill them in.
    bool addRecorders()
    {
        // Registered on the same manager that qIoCreate uses for the QDvrAdd messages below.
        registerDvrManagerMessages(app()->ioManager());
        const QString dvrs = "object.dvrs..tolmarc";
        for (const char *id : {"pelk.a", "pelk.b"}) {
            QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(app()->ioManager());
            add->requestRecord().groupId = "group.root";
            add->requestRecord().dvr.dvrId = id;
            add->requestRecord().dvr.name = QString(id).toUpper();
            add->requestRecord().dvr.type = 1;
            // A failed command ends the helper, so the second recorder isn't sent if the first one
            // fails.
            if (!QCmdDialog::runObjectCommand(
                    dvrs, add.get(), nullptr, *shell().app(), shell().appLog(), "DEFAULT_MESSAGE"))
                return false;
        }
        // The counts matter later: "pelk.a" needs enough cameras for at least two layouts, and
        // "pelk.b" needs a camera 0 for the quick camera numbers.
        const struct
        {
            const char *id;
            int cameras;
        } described[] = {{"pelk.a", 3}, {"pelk.b", 2}};
        for (const auto &d : described) {
            QIfHolder<IfDeviceInfo> info;
            if (!app()->deviceManager()->device(d.id, info.slot()))
                return false;
            info->setActive(true);
            info->setName(QString(d.id).toUpper());
            // All bits are set, so the mask has no gaps: three cameras give 111, and channel
            // numbers run from 0 to 2.
            QBitArray cameras(d.cameras, true);
            info->setMask("video", cameras, 1, -1);
            for (int i = 0; i < d.cameras; ++i)
                info->setChannelName("video", i, QString("%1 cam %2").arg(d.id).arg(i));
            // Two channels of each type, numbered 0 and 1. The case serves output 0, input 0 and
            // audio 1 of "pelk.a" and looks up all four audio channels in the drop-down.
            for (const char *type : {"input", "output", "audio"}) {
                info->setMask(type, QBitArray(2, true), 1, -1);
                for (int i = 0; i < 2; ++i)
                    info->setChannelName(type, i, QString("%1 %2 %3").arg(d.id, type).arg(i));
            }
        }
        // The layouts arrive some time after the commands return, so the tree is polled until both
        // recorders are complete; running out of time makes the helper return false.
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                for (const char *id : {"pelk.a", "pelk.b"}) {
                    const QDomElement item = QDvrGridLayoutManager::findItem(
                        shell().layouts()->layouts(), QString("layoutGroup.") + id);
                    // A missing item means that the recorder's group hasn't arrived; an item
                    // without children means that its layouts haven't.
                    if (item.isNull() || !item.hasChildNodes())
                        return false;
                }
                return true;
            },
            30000);
    }
    // Null if the plug-in object is missing or has another class.
    QQuickAccessManager *quick()
    {
        return qobject_cast<QQuickAccessManager *>(shell().plugins()->object("QuickAccessManager"));
    }
    // Reads the state of the current window, so setCurrentWindow has to come before the first use.
    QString currentView()
    {
        return shell().windows()->windowState(shell().windows()->currentWindow())->view();
    }

    // Shared with the outputs the factory makes: the case sets the accepted rates here and reads
    // back the written sound.
    std::shared_ptr<FakeAudioState> audio = std::make_shared<FakeAudioState>();
    QTemporaryDir m_dir;
    // ClipCamera gets a pointer to this vector, so it must outlive m_camera; it is declared
    // earlier and TearDown drops the camera first.
    std::vector<QByteArray> m_packets;
    std::unique_ptr<QKivModules> m_modules;
    std::unique_ptr<KivFixture> m_fixture;
    std::unique_ptr<ClipCamera> m_camera;
    std::unique_ptr<QVideoChannelView> m_view;
};

} // namespace

// The steps build on each other: the camera served for the actions also feeds the view at the end,
// and one quick access dialog is reused with changing delays.
TEST_F(DevicesServerTest, ChannelActionsAudioQuickAccessAndTheSingleCameraView)
{
    ASSERT_TRUE(logInLocally(*m_fixture, *m_server));
    ASSERT_TRUE(addRecorders());
    shell().windows()->setCurrentWindow("window.n0");

    // An output: on, off, "unc"; switched with "SetOutput".
    ServedChannel<IfOutputService> output(app(), channel("pelk.a", "output", 0));
    output->setName("Gate relay");
    output->setActive(true);
    // Made after the name and state are set, so the first checks need no waiting; later changes
    // reach the action through the channel and are waited for.
    auto relay = action<QOutputAction>(output.path());
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->iconForm(), IconActive);
    EXPECT_EQ(relay->text(), "Gate relay");
    // The relay is on, so the press asks for 0. It sends a request only: the icon follows the
    // channel's state, which the test changes itself in the next step.
    relay->trigger();
    EXPECT_EQ(output.take(), QStringList {"SetOutput 0"});
    output->setActive(false);
    EXPECT_TRUE(waitFor([&] { return relay->iconForm() == IconInactive; }, 5000));
    // Without its service the output's state is unknown, which differs from off.
    output.detach();
    EXPECT_TRUE(waitFor([&] { return relay->iconForm() == IconUnchecked; }, 5000));

    // An input blinks while active and shows "unc" until a press acknowledges it.
    ServedChannel<IfInputService> input(app(), channel("pelk.a", "input", 0));
    auto alarm = action<QInputAction>(input.path());
    input->setActive(true);
    ASSERT_TRUE(waitFor([&] { return alarm->blinkTimer().isActive(); }, 5000));
    input->setActive(false);
    ASSERT_TRUE(waitFor([&] { return alarm->iconForm() == IconUnchecked; }, 5000));
    alarm->trigger();
    EXPECT_TRUE(waitFor([&] { return alarm->iconForm() == IconInactive; }, 5000));

    // A camera: shown in its window, blinking on motion, "unc" without signal.
    const QString cameraPath = channel("pelk.a", "video", 0);
    m_camera = std::make_unique<ClipCamera>(app(), cameraPath, &m_packets, kDevicesClip);
    // The signal is present before the action exists, so the later "unc" icon can't be left over
    // from a camera that never had one.
    m_camera->service()->setSignal(true);
    auto camera = action<QVideoAction>(cameraPath);
    ASSERT_NE(camera, nullptr);
    camera->trigger();
    EXPECT_EQ(currentView(), cameraPath);
    m_camera->service()->setMotionMask(1);
    ASSERT_TRUE(waitFor([&] { return camera->blinkTimer().isActive(); }, 5000));
    // Motion ends before the signal goes, so the icon checked next comes from the lost signal
    // alone.
    m_camera->service()->setMotionMask(0);
    m_camera->service()->setSignal(false);
    EXPECT_TRUE(waitFor([&] { return camera->iconForm() == IconUnchecked; }, 5000));

    // Audio: the action selects the channel, its frames play resampled where
    // the device refuses their rate, and the drop-down lists every channel.
    audio->rates = {44100};
    ServedChannel<IfAudioChannelService> sound(app(), channel("pelk.a", "audio", 1));
    auto listen = action<QAudioAction>(sound.path());
    listen->trigger();
    EXPECT_EQ(shell().current()->audioChannel(), sound.path());
    EXPECT_EQ(listen->iconForm(), IconActive);
    // Selecting the channel must have made the player listen; otherwise the frame pushed below
    // would reach nobody.
    ASSERT_TRUE(sound->hasFirstListeners());
    QIfHolder<IfFrame> frame;
    ASSERT_TRUE(app()->frameAllocator()->allocateAudio(frame.slot(), 1102, 11025));
    // Drops whatever was written before, so the size counts this frame alone: 1102 samples become
    // 1102 x 4 = 4408, at two bytes each 8816.
    audio->written.clear();
    sound->pushFirstFrame(frame.get());
    EXPECT_TRUE(waitFor([&] { return audio->written.size() == 4408 * 2; }, 5000));
    shell().audio()->playTestTone();
    // The tone is appended to the frame's bytes: 8816 plus one second at 44100 with two bytes per
    // sample, 88200, gives 97016.
    EXPECT_EQ(audio->written.size(), 4408 * 2 + 44100 * 2);

    auto group = action<QAudioGroupAction>("audioGroup");
    QToolBar bar;
    // The action makes its combo box for the toolbar that it joins, so combos() is read after this
    // line and holds one entry.
    bar.addAction(group.get());
    ASSERT_EQ(group->combos().size(), 1);
    QXmlComboBox *combo = group->combos().first();
    EXPECT_EQ(combo->selectedObject(), sound.path());
    EXPECT_EQ(combo->tree()->findItemByObject("audioGroup")->text(0), "Audio channels");
    for (const char *recorder : {"pelk.a", "pelk.b"})
        for (int i = 0; i < 2; ++i)
            EXPECT_NE(combo->tree()->findItemByObject(channel(recorder, "audio", i)), nullptr)
                << recorder << i;
    // A second press on the selected channel deselects it; the drop-down follows and falls back to
    // its root entry.
    listen->trigger();
    EXPECT_EQ(shell().current()->audioChannel(), QString());
    EXPECT_EQ(combo->selectedObject(), "audioGroup");

    // Quick access through the action a key is bound to (the shortcut sets
    // create it by name): the current recorder's layouts, numbered.
    shell().current()->setDevice("pelk.a");
    // A short delay lets a typed number run by itself, without Enter.
    quick()->setDelay(100);
    auto layouts = action("QuickAccessAction.layouts");
    ASSERT_NE(layouts, nullptr);
    layouts->trigger();
    QQuickAccessDialog *dialog = quick()->dialog();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }, 5000));
    EXPECT_EQ(dialog->findChild<QLabel *>("quickAccessDialogInfo")->text(), "Set current layout");
    EXPECT_EQ(dialog->findChild<QLabel *>("quickAccessDialogDevice")->text(), "PELK.A");
    QStringList layoutIds;
    // The expected order is read from the layout tree itself, so the test doesn't depend on the
    // names of the generated layouts.
    const QDomNodeList items
        = QDvrGridLayoutManager::findItem(shell().layouts()->layouts(), "layoutGroup.pelk.a")
              .elementsByTagName("item");
    for (int i = 0; i < items.size(); ++i)
        layoutIds << items.at(i).toElement().attribute("object");
    ASSERT_GE(layoutIds.size(), 2) << qPrintable(layoutIds.join(", "));
    QTest::qWait(50);
    keepScreenshot(dialog, "quick_access_dialog");
    keepScreenScreenshot("quick_access_dialog_screen");
    // The dialog counts from 1, so key 2 means layoutIds.at(1). No Enter follows: the delay runs
    // out and isPending() turns false.
    QTest::keyClick(dialog->findChild<QLineEdit *>("quickAccessDialogLineEdit"), Qt::Key_2);
    ASSERT_TRUE(waitFor([&] { return !dialog->isPending(); }, 5000));
    EXPECT_EQ(currentView(), layoutIds.at(1));
    // Rows count from 0, so row 1 is the second layout; its name is what the tool tip has to show.
    const QString secondName = dialog->model()->index(1, 1).data().toString();
    EXPECT_FALSE(secondName.isEmpty());
    EXPECT_EQ(dialog->lastToolTip(),
        QString("<p style='white-space:pre'><H1>%1</H1></p>").arg(secondName));

    // Enter runs at once, Escape closes, a wrong number is an invalid function.
    quick()->setDelay(60000);
    layouts->trigger();
    QTest::keyClick(dialog->findChild<QLineEdit *>("quickAccessDialogLineEdit"), Qt::Key_1);
    QTest::keyClick(dialog->findChild<QLineEdit *>("quickAccessDialogLineEdit"), Qt::Key_Enter);
    EXPECT_EQ(currentView(), layoutIds.at(0));
    layouts->trigger();
    QTest::keyClick(dialog->findChild<QLineEdit *>("quickAccessDialogLineEdit"), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(currentView(), layoutIds.at(0));
    layouts->trigger();
    QTest::keyClicks(dialog->findChild<QLineEdit *>("quickAccessDialogLineEdit"), "99");
    // Return here and Enter above are different key codes in Qt (main key and keypad), so both
    // ways to confirm are covered.
    QTest::keyClick(dialog->findChild<QLineEdit *>("quickAccessDialogLineEdit"), Qt::Key_Return);
    EXPECT_EQ(dialog->lastToolTip(), "<p style='white-space:pre'><H1>Invalid function !</H1></p>");

    // "quickshowcamera": 32 numbers per recorder of the server's list.
    auto showCamera = action("QuickAccessAction.quickshowcamera");
    showCamera->trigger();
    ASSERT_TRUE(dialog->isVisible());
    // "pelk.a" takes 1 to 32 although it has three cameras, so 33 is the first number of "pelk.b",
    // its camera 0.
    QTest::keyClicks(dialog->findChild<QLineEdit *>("quickAccessDialogLineEdit"), "33");
    QTest::keyClick(dialog->findChild<QLineEdit *>("quickAccessDialogLineEdit"), Qt::Key_Return);
    EXPECT_EQ(currentView(), channel("pelk.b", "video", 0));
    EXPECT_EQ(shell().current()->videoChannel(), channel("pelk.b", "video", 0));

    // The "video" view: before the first frame the info line knows nothing;
    // then the picture, the chosen stream kept with the view, the cell mask.
    const auto makeView = [&] {
        // The settings name is the path with its dots replaced. Both calls of makeView use the
        // same name, which lets the second view find what the first one stored.
        const QString name = QString(cameraPath).replace('.', '_');
        QWidget *made = shell().views()->createView(nullptr, cameraPath,
            shell().settings()->localSettings(name), shell().settings()->globalSettings(name), {});
        return std::unique_ptr<QVideoChannelView>(qobject_cast<QVideoChannelView *>(made));
    };
    // The camera part above ended with the signal off.
    m_camera->service()->setSignal(true);
    m_view = makeView();
    ASSERT_NE(m_view, nullptr);
    // Streams count from 0 in the code and from 1 in the text: stream 2 is shown as "Stream3".
    EXPECT_EQ(m_view->stream(), 2);
    EXPECT_EQ(m_view->infoText(), "Stream3: Unknown, 0x0, 0.00 Mbps, 0 fps");
    m_view->setProperty("showInfo", true);
    m_view->resize(480, 270);
    m_view->show();
    ASSERT_TRUE(waitFor([&] { return m_view->process()->isRunning(); }, 5000));
    // The codec appears in the text once the clip's pictures have come through, so this waits for
    // real video and not just for a running process.
    ASSERT_TRUE(waitFor([&] { return m_view->infoText().contains("H264"); }, 20000))
        << qPrintable(m_view->infoText());
    EXPECT_EQ(m_view->menuActions().size(), 3);
    m_view->streamActions().at(1)->trigger();
    EXPECT_EQ(m_view->stream(), 1);
    ASSERT_TRUE(waitFor([&] { return m_view->infoText().startsWith("Stream2: H264"); }, 20000))
        << qPrintable(m_view->infoText());
    // One byte per cell. Setting each third one from 0 to 255 gives 86 set cells, cell 0 among
    // them, so a drag that starts there has something to clear.
    QByteArray mask(256, 0);
    for (int i = 0; i < 256; i += 3)
        mask[i] = 1;
    m_view->setProperty("maskEnabled", true);
    m_view->setProperty("mask", mask);
    // A left drag with Ctrl held edits the mask. It starts in the top left corner, on the set cell
    // 0, and the edit clears cells: the count falls below 86. sendEvent delivers at once, so the
    // checks need no wait.
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(1, 1), m_view->mapToGlobal(QPoint(1, 1)),
        Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(m_view.get(), &press);
    // The left button is the one released, and no button is down any more, hence NoButton as the
    // held state.
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(100, 60),
        m_view->mapToGlobal(QPoint(100, 60)), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(m_view.get(), &release);
    EXPECT_LT(m_view->mask().count(char(1)), mask.count(char(1)));
    EXPECT_EQ(m_view->mask().at(0), 0);
    QTest::qWait(100);
    keepScreenshot(m_view.get(), "video_channel_view");

    // The stream comes back with the next view of the camera.
    m_view.reset();
    m_view = makeView();
    EXPECT_EQ(m_view->stream(), 1);
}
