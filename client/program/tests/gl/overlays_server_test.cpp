// The overlays of live video end to end in an operator window connected to
// the real server program, with the console's built-in plug-ins: the POS
// receipt text of frames that carry one (a stand-in text source puts a new
// attachment on the clip cameras' frames every second) and the door panels
// of the server's device, whose doors are served by their observers as the
// door listener serves them. The POS configuration page's Apply moves and
// recolours the text, and a new tile reads the stored values.

#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutsettings.h"
#include "client/live/gridlayoutview.h"
#include "client/plugins/doorcontrol/dooreventlistener.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/plugins/doorcontrol/videolayerdoors.h"
#include "client/plugins/pos/kivpluginpos.h"
#include "client/plugins/pos/videolayerpos.h"
#include "client/plugins/pos/videolayerposconfig.h"
#include "client/program/kiventry.h"
#include "client/program/tests/gl/clipserverconsoletest.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/plugins/doorcontrol/doorfixture.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/frametext.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QComboBox>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>

using namespace tolmarc::test;

namespace {

const bool g_driver = [] {
    qputenv("GALLIUM_DRIVER", "softpipe");
    dlopen("swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    return true;
}();

QString camera(int n)
{
    return QStringLiteral("video..live..0..cam..%1").arg(n);
}

template <class Layer> Layer *layerOf(VideoDisplayInterfaceEx *display)
{
    for (int i = 0; display && i < display->layerCount(); ++i)
        if (auto *layer = dynamic_cast<Layer *>(display->layer(i)))
            return layer;
    return nullptr;
}

class OverlaysServerTest : public ClipServerConsoleTest
{
protected:
    void SetUp() override
    {
        ClipServerConsoleTest::SetUp();
        addGuiPlugins(shell(), m_fixture->applicationPath());
    }
    void TearDown() override
    {
        m_text.stop();
        m_windows.clear();
        m_doors.reset();
        m_cameras.clear();
        ClipServerConsoleTest::TearDown();
    }

    QDvrGridLayoutManager *layouts() { return shell().layouts(); }

    // The test device's four cameras, playing the clip.
    void serveCameras()
    {
        QIfHolder<IfDeviceInfo> info;
        ASSERT_TRUE(shell().app()->deviceManager()->device("cam", info.slot()));
        info->setActive(true);
        info->setName("CAM");
        info->setMask("video", QBitArray(4, true), 1, -1);
        for (int i = 0; i < 4; ++i) {
            info->setChannelName("video", i, QString("Till %1").arg(i + 1));
            m_cameras.push_back(
                std::make_unique<ClipCamera>(shell().app(), camera(i), s_packets, kClip));
            // Fewer pictures for Mesa's software renderer under the sanitizers.
            m_cameras.back()->setInterval(120);
        }
    }
    // Every second a new attachment of `lines` lines on every camera's frames.
    void sendText(const QString &prefix, int lines)
    {
        QObject::disconnect(&m_text, nullptr, nullptr, nullptr);
        auto tick = [this, prefix, lines] {
            QIfHolder<IfFrameTextAttachment> text(
                new QFrameTextStandIn(numberedLines(prefix, lines)));
            for (auto &cam : m_cameras)
                cam->setFrameText(text.get());
        };
        QObject::connect(&m_text, &QTimer::timeout, tick);
        tick();
        m_text.start(1000);
    }

    void openWindow()
    {
        QWindowSettings front;
        front.enabled = true;
        front.title = "Front";
        QWindowSettingsList records;
        records << front;
        shell().windows()->saveStartupWindows(records);
        for (const char *type : {"ConnectionView", "ConnectionBeginView", "ConnectionEndView"})
            if (!shell().viewManager()->contains(type))
                registerTestView(&shell(), type, "", "", 0);
        m_windows = createOperatorWindows(shell());
        shell().windows()->setCurrentWindow("window.n0");
    }

    QGridLayoutView *view()
    {
        return m_windows.empty() ? nullptr : m_windows.front()->findChild<QGridLayoutView *>();
    }
    VideoDisplayInterfaceEx *display() { return view() ? view()->display() : nullptr; }
    WindowStateInterface *state() { return shell().windows()->windowState("window.n0"); }
    bool shows(const QString &layout, int areas)
    {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                QGridLayoutView *v = view();
                return v && v->currentSettings() && v->currentSettings()->id() == layout
                    && v->display() && v->areaRects().size() == areas;
            },
            20000);
    }
    void doubleClick(int area)
    {
        QGridLayoutView *v = view();
        QMouseEvent event(QEvent::MouseButtonDblClick, v->areaRects().at(area).center(),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &event);
    }

    // Every shown tile has a painted text box (at least `paints` times).
    bool textShown(int tiles, int paints = 1)
    {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                VideoDisplayInterfaceEx *d = display();
                auto *pos = layerOf<QVideoLayerPos>(d);
                if (!pos)
                    return false;
                QMutexLocker locker(d->mutex());
                for (int i = 0; i < tiles; ++i)
                    if (!pos->texture(i) || pos->paintCount(i) < paints)
                        return false;
                return true;
            },
            30000);
    }
    int paints(int tile)
    {
        VideoDisplayInterfaceEx *d = display();
        auto *pos = layerOf<QVideoLayerPos>(d);
        if (!pos)
            return -1;
        QMutexLocker locker(d->mutex());
        return pos->paintCount(tile);
    }
    // The icon names a door panel shows, once it was drawn in them.
    bool showsIcons(int tile, int k, const QString &icons)
    {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                VideoDisplayInterfaceEx *d = display();
                auto *doors = layerOf<QVideoLayerDoors>(d);
                if (!doors)
                    return false;
                QMutexLocker locker(d->mutex());
                const QList<const QVideoLayerDoorItem *> items = doors->items(tile);
                if (k >= items.size())
                    return false;
                const QVideoLayerDoorItem::Icons shown = items[k]->shown();
                return shown.door + " " + shown.key + " " + shown.bell == icons;
            },
            30000);
    }
    int doorPanels(int tile)
    {
        VideoDisplayInterfaceEx *d = display();
        auto *doors = layerOf<QVideoLayerDoors>(d);
        if (!doors)
            return -1;
        QMutexLocker locker(d->mutex());
        return doors->items(tile).size();
    }

    std::vector<std::unique_ptr<ClipCamera>> m_cameras;
    std::unique_ptr<ServerDoors> m_doors;
    std::vector<std::unique_ptr<QMainApplicationWindow>> m_windows;
    QTimer m_text;
};

} // namespace

TEST_F(OverlaysServerTest, ReceiptTextAndDoorPanelsOverTheLiveTilesOfAnOperatorWindow)
{
    ASSERT_FALSE(s_packets->empty());
    auto *pos = qobject_cast<QKivPluginPos *>(shell().plugins()->object("Pos"));
    ASSERT_NE(pos, nullptr);
    VideoLayerPosConfig *config = pos->videoLayerConfig();
    ASSERT_NE(config, nullptr);
    // The console's door listener publishes the server's doors (it has none)
    // on the server's device once their list comes after the login; the
    // test's doors take the device's door channels after that.
    auto *doorControl
        = qobject_cast<QKivPluginDoorControl *>(shell().plugins()->object("DoorControl"));
    ASSERT_NE(doorControl, nullptr);
    auto *listener = qobject_cast<QDoorEventListener *>(doorControl->listener());
    ASSERT_NE(listener, nullptr);
    QSignalSpy doorList(listener, &QDoorEventListener::doorListLoaded);
    // A reconnection makes the listener load the list again, which takes
    // back the test's door channels: a failure below says whether one came.
    auto *connection = dynamic_cast<QObject *>(shell().connectionManager());
    ASSERT_NE(connection, nullptr);
    QSignalSpy connectionChanges(connection, SIGNAL(connectionStateChanged(bool)));
    serveCameras();
    openWindow();
    ASSERT_TRUE(logInLocally(*m_fixture, *m_server));
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !layouts()->layouts().isNull();
    }));
    // The tree's top group (the server's recorder root).
    const QString top = layouts()->layouts().attribute("object");
    const QString grid = layouts()->addLayout("overlays", "layout.grid2x2c4", "Overlays", 0, top);
    ASSERT_FALSE(grid.isEmpty()) << top.toStdString();
    GridLayoutSettingsInterface *settings = layouts()->settings(grid);
    for (int i = 0; i < 4; ++i)
        settings->setView(i, camera(i));

    // "2x2, 1x1": the text shows on the 2 x 2 tiles. Every new text layer
    // reads the stored values, so the values are set over the stored ones
    // as the configuration page sets them: the page loads them first.
    config->load();
    config->setMaxLayout(1);
    ASSERT_TRUE(config->save());
    sendText("Item", 6);
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !doorList.isEmpty();
    }));
    m_doors = std::make_unique<ServerDoors>(&shell());
    QDoorServiceObserver *hall = m_doors->add(0, "Hall", grid);
    QDoorServiceObserver *office = m_doors->add(1, "Office", camera(0));
    m_doors->publish({0, 1});
    // While it has no doors of its own the listener loads the server's list
    // again at any door event, and that list (none) takes the channels
    // back: the test's doors take them again after every load.
    QObject::connect(listener, &QDoorEventListener::doorListLoaded, listener, [this] {
        if (m_doors)
            m_doors->publish({0, 1});
    });
    state()->setView(grid);
    ASSERT_TRUE(shows(grid, 4));
    ASSERT_TRUE(textShown(4));
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return doorPanels(0) == 2 && doorPanels(3) == 1;
    })) << "panels "
        << doorPanels(0) << " and " << doorPanels(3) << ", door channels "
        << m_doors->device()->mask("door", 3, -1).count(true) << ", list loads " << doorList.size()
        << ", connection changes " << connectionChanges.size();
    // The next attachments carry nine lines: every box is painted again
    // (twice: a frame on its way may still carry the six).
    int before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = paints(i);
    sendText("Line", 9);
    ASSERT_TRUE(waitFor(
        [&] {
            QCoreApplication::processEvents();
            for (int i = 0; i < 4; ++i)
                if (paints(i) < before[i] + 2)
                    return false;
            return true;
        },
        30000));
    hall->setAlarmState(12);
    office->setMode(3);
    office->setAccessState(43);
    // Tile 0: the office's panel above the hall's.
    EXPECT_TRUE(showsIcons(0, 0, "door_yellow key_gray bell_red"));
    EXPECT_TRUE(showsIcons(0, 1, "door_gray key_red bell_gray"));
    EXPECT_TRUE(showsIcons(3, 0, "door_yellow key_gray bell_red"));
    QTest::qWait(500);
    keepScreenScreenshot("overlays_2x2");

    // "1x1" only: a new display of the 2 x 2 layout makes no text box, a
    // single camera filling the window shows its text.
    config->setMaxLayout(0);
    ASSERT_TRUE(config->save());
    doubleClick(1);
    ASSERT_TRUE(shows(camera(1), 1));
    ASSERT_TRUE(textShown(1));
    QTest::qWait(500);
    keepScreenScreenshot("overlays_single");
    doubleClick(0);
    ASSERT_TRUE(shows(grid, 4));
    QTest::qWait(1500);
    {
        auto *text = layerOf<QVideoLayerPos>(display());
        ASSERT_NE(text, nullptr);
        QMutexLocker locker(display()->mutex());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(text->texture(i), nullptr) << i;
    }
    keepScreenScreenshot("overlays_2x2_maxlayout0");

    // The page's Apply: "2x2, 1x1", left 10 %, width 50 %, red, no
    // transparency; stored, and read by the tiles of a new display.
    PromptRecorder prompts;
    std::unique_ptr<QWidget> page(shell().viewManager()->createView(
        nullptr, "ConfigViewSimple.PosConfigView", nullptr, nullptr, {}));
    ASSERT_TRUE(page);
    page->findChild<QComboBox *>("layoutBox")->setCurrentIndex(1);
    page->findChild<QComboBox *>("colorBox")->setCurrentIndex(2);
    page->findChild<QSpinBox *>("transparencyBox")->setValue(0);
    page->findChild<QSpinBox *>("xBox")->setValue(10);
    page->findChild<QSpinBox *>("widthBox")->setValue(50);
    QPushButton *apply = nullptr;
    for (QPushButton *button : page->findChildren<QPushButton *>())
        if (button->text().contains("Apply"))
            apply = button;
    ASSERT_NE(apply, nullptr);
    apply->click();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].text, QStringLiteral("Configuration saved."));
    VideoLayerPosConfig reread(&shell());
    reread.load();
    EXPECT_EQ(reread.fontColor(), QColor(Qt::red));
    EXPECT_EQ(reread.transparency(), 255);
    EXPECT_DOUBLE_EQ(reread.rect().x(), 0.1);
    EXPECT_DOUBLE_EQ(reread.rect().width(), 0.5);
    doubleClick(2);
    ASSERT_TRUE(shows(camera(2), 1));
    doubleClick(0);
    ASSERT_TRUE(shows(grid, 4));
    ASSERT_TRUE(textShown(4));
    QTest::qWait(1500);
    keepScreenScreenshot("overlays_2x2_applied");
}
