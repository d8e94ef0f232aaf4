// The door panels on a real OpenGL display: clip cameras in layouts of the
// console's layout manager, the doors of the device "tolmarc" served by their
// observers as the door listener serves them, the door plug-in's layer drawn
// on the display's video thread, a click's menu and an administrator's drag.

#include "client/live/gridlayoutmanager.h"
#include "client/live/livekivmodule.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/plugins/doorcontrol/videolayerdoors.h"
#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/settingsmanager.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "media/channelproxies.h"
#include "tests/support/client/plugins/doorcontrol/doorfixture.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// The call runs during static initialisation, ahead of the fixture and so ahead of the first
// display a test builds; the constant exists just to trigger it.
const bool g_driver = useSoftwareRenderer();

// One size serves both the encoded clip and every ClipCamera, so the frames and what the cameras
// are told about them agree.
const QSize kClip(320, 180);

// live(2) gives "video.clip..live..0..cam..2". The archive path in the test differs from it only
// in "arch" for "live", which is what keeps the panels off that tile.
QString live(int n)
{
    return QStringLiteral("video.clip..live..0..cam..%1").arg(n);
}

// The fixture holds a whole console: addLayout() stores a layout and creates its cameras, show()
// replaces the display by one for that layout, and panels() and icons() read the door layer back
// under the display's mutex. Mouse and drag events go straight into display->event(), so the test
// depends on no window system for input.
class DoorLayerGl : public ::testing::Test
{
protected:
    // The members already exist when this body runs, so the shell can be used at once. The clip is
    // encoded and read a single time; the cameras share the packets by pointer.
    DoorLayerGl()
    {
        makeClip(dir.filePath("clip.h264"), kClip, 30);
        packets = readPackets(dir.filePath("clip.h264"));
        // The group "g1" in this tree is the one addLayout() names as "layoutGroup.g1"; the two
        // have to be changed together. The source is set before loadSettings is emitted, so that
        // the load can find the group.
        shell().layouts()->setTreeSource([] {
            return QString(
                "<item object='group.root' group='1'><item object='g1' group='1'/></item>");
        });
        shell().settings()->onConnected("srv");
        emit shell().connection()->loadSettings();
        plugin = new QKivPluginDoorControl("tolmarc", &shell());
        plugin->initialize(QString(), &shell());
    }
    // The display goes first, while the cameras it shows still exist, and the cameras go while the
    // packets and the app they were given are still there.
    ~DoorLayerGl() override
    {
        display.reset();
        cameras.clear();
    }

    QKiv &shell() const { return fixture.shell(); }

    // The index in views is the area's index, and an empty string leaves an area without a camera.
    // A failed addLayout is reported but does not stop the function, since it has to return a
    // value.
    QString addLayout(const QString &name, const QString &type, const QStringList &views)
    {
        GridLayoutManagerInterface *layouts = shell().gridLayoutManager();
        const QString id = layouts->addLayout(name, type, name, 0, "layoutGroup.g1");
        EXPECT_FALSE(id.isEmpty());
        GridLayoutSettingsInterface *settings = layouts->settings(id);
        for (int i = 0; i < views.size(); ++i)
            settings->setView(i, views[i]);
        for (const QString &view : views)
            if (!view.isEmpty() && !cameraPaths.contains(view)) {
                // A path gets one camera however often it is used: the layout "single" asks for
                // live(0) again and is served by the camera made for "doors".
                cameraPaths.append(view);
                cameras.push_back(
                    std::make_unique<ClipCamera>(shell().app(), view, &packets, kClip));
            }
        return id;
    }

    // Shows the layout in the widget; the door layer of its display.
    QVideoLayerDoors *show(const QString &id)
    {
        // The old display is destroyed before the new one is created on the same widget. The reset
        // below alone would not do that, because its argument is evaluated first and both displays
        // would exist for a moment.
        display.reset();
        display.reset(
            shell().video()->createDisplay(&shell(), shell().gridLayoutManager()->settings(id),
                &widget, {{"window", "window.n0"}, {"winnum", 0}}));
        EXPECT_TRUE(display);
        if (!display)
            return nullptr;
        display->resize(widget.size());
        EXPECT_TRUE(display->start());
        // The layer is reached through the display, which the next show() destroys, so callers
        // replace their pointer with each call. It stays null when the display has no door layer.
        QVideoLayerDoors *doors = nullptr;
        for (int i = 0; i < display->layerCount(); ++i)
            if (auto *layer = dynamic_cast<QVideoLayerDoors *>(display->layer(i)))
                doors = layer;
        return doors;
    }

    // The video thread works on the same items, hence the lock. The rectangles are copied out, so
    // the result can be compared after the mutex is released.
    QList<QRect> panels(QVideoLayerDoors *layer, int tile)
    {
        QMutexLocker locker(display->mutex());
        QList<QRect> rects;
        for (const QVideoLayerDoorItem *item : layer->items(tile))
            rects.append(item->rect());
        return rects;
    }
    // Gives the three icon names as one string, such as "door_yellow key_gray bell_red". A panel
    // that does not exist yet gives an empty string, so a polling waitFor just tries again instead
    // of reading past the list.
    QString icons(QVideoLayerDoors *layer, int tile, int k)
    {
        QMutexLocker locker(display->mutex());
        const QList<const QVideoLayerDoorItem *> items = layer->items(tile);
        if (k >= items.size())
            return QString();
        const QVideoLayerDoorItem::Icons shown = items[k]->shown();
        return shown.door + " " + shown.key + " " + shown.bell;
    }

    // Presses the panel, holds it and drops it at the point.
    void dragPanel(
        QVideoLayerDoors *layer, const QRect &panel, const QPoint &point, const QString &shot)
    {
        // Set by the responder, which gets the QDrag the layer starts and plays the user's part by
        // sending the enter, move and drop events itself. It works on this function's locals by
        // reference, so it must not stay installed after the return.
        bool ran = false;
        const QPopupRunner::DragResponder previous
            = QPopupRunner::setDragResponder([&](QDrag *drag) {
                  ran = true;
                  const QMimeData *data = drag->mimeData();
                  QDragEnterEvent enter(panel.center(), Qt::MoveAction, data, Qt::LeftButton, {});
                  EXPECT_TRUE(display->event(&enter));
                  for (int step = 1; step <= 4; ++step) {
                      // Multiplying before dividing makes the fourth step land exactly on the
                      // point. From (600, 500) to (200, 100) the moves go to (500, 400), (400,
                      // 300), (300, 200) and (200, 100).
                      const QPoint at = panel.center() + (point - panel.center()) * step / 4;
                      QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, {});
                      EXPECT_TRUE(display->event(&move));
                      QTest::qWait(60);
                  }
                  // Gives the video thread time to draw the panel at its last drag position before
                  // the screen is captured.
                  QTest::qWait(200);
                  keepScreenScreenshot(shot);
                  QDropEvent drop(point, Qt::MoveAction, data, Qt::LeftButton, {});
                  EXPECT_TRUE(display->event(&drop));
                  // The result handed back says nothing about the drop; callers judge it by where
                  // panels() finds the panel afterwards.
                  return Qt::IgnoreAction;
              });
        QMouseEvent press(QEvent::MouseButtonPress, panel.center(), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        EXPECT_TRUE(display->event(&press));
        // In administrator mode the drag begins after the button has been held for a delay, so the
        // press returns first and the responder runs while this waits. No release is sent before
        // that, as it would make the press a click.
        EXPECT_TRUE(waitFor([&] { return ran; }, 5000));
        // Reached also after a timeout, because the checks above are EXPECTs; an ASSERT there
        // would leave the responder with dangling references.
        QPopupRunner::setDragResponder(previous);
    }

    // Declared ahead of the fixture, so the modules exist before the shell is built and outlive
    // it.
    QKivModules modules {{qVideoKivModule(), qLiveKivModule()}};
    KivFixture fixture {{}, [](const QString &folder) { linkCorePlugins(folder); }};
    QTemporaryDir dir;
    // The cameras keep the address of this vector, so it is declared before them and filled before
    // the first addLayout().
    std::vector<QByteArray> packets;
    QStringList cameraPaths;
    std::vector<std::unique_ptr<ClipCamera>> cameras;
    QKivPluginDoorControl *plugin = nullptr;
    ServerDoors doors {&shell()};
    QVideoTestWidget widget;
    std::unique_ptr<VideoDisplayInterfaceEx> display;
};

} // namespace

TEST_F(DoorLayerGl, PanelsShowTheDoorStatesOverLiveTilesAndMoveWhereTheAdministratorDropsThem)
{
    // Without packets the cameras would have no picture to send, and everything below would run
    // over empty tiles.
    ASSERT_FALSE(packets.empty());
    // Door 0 belongs to the cameras of the 2 x 2 layout, door 1 to camera 0;
    // area 3 plays camera 2's archive.
    const QString grid = addLayout("doors", "layout.grid2x2c4",
        {live(0), live(1), live(2), QStringLiteral("video.clip..arch..0..cam..2")});
    const QString single = addLayout("single", "layout.grid1x1c1", {live(0)});
    // The single area matters for the last part of the test, where a dropped place goes to the
    // layout's parameters instead of an area's values.
    ASSERT_EQ(shell().gridLayoutManager()->settings(single)->areaCount(), 1);
    widget.resize(800, 600);
    widget.show();
    ASSERT_TRUE(
        waitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
    QVideoLayerDoors *layer = show(grid);
    ASSERT_NE(layer, nullptr);

    // The server's door list arrives after the display started.
    QDoorServiceObserver *hall = doors.add(0, "Hall", grid);
    QDoorServiceObserver *office = doors.add(1, "Office", live(0));
    doors.publish({0, 1});
    // The list is handled asynchronously, so the panels are polled for. Tile 0 gets two, the
    // hall's through the layout and the office's through camera 0; tiles 1 and 2 show other
    // cameras of the layout and get the hall's alone.
    ASSERT_TRUE(waitFor([&] { return panels(layer, 0).size() == 2; }, 10000));
    EXPECT_EQ(panels(layer, 1).size(), 1);
    EXPECT_EQ(panels(layer, 2).size(), 1);
    EXPECT_TRUE(panels(layer, 3).isEmpty()) << "archive";
    const QList<QRect> stacked = panels(layer, 0);
    EXPECT_EQ(stacked[0].right(), stacked[1].right());
    // The first door sits lowest and the second directly on top of it, so their tops are one panel
    // height apart.
    EXPECT_EQ(stacked[0].top() - stacked[1].top(), stacked[0].height()) << "2g above";
    EXPECT_LT(stacked[0].bottom(), display->viewRect(0).bottom());

    // Alarm 12 on the hall's door, access denied in mode 3 at the office.
    hall->setAlarmState(12);
    office->setMode(3);
    office->setAccessState(43);
    ASSERT_TRUE(waitFor([&] {
        return icons(layer, 0, 0) == "door_yellow key_gray bell_red"
            && icons(layer, 0, 1) == "door_gray key_red bell_gray";
    }));
    // On tile 1 the hall's panel is the first and only one, and it shows the same state as on tile
    // 0, since both follow one door.
    EXPECT_EQ(icons(layer, 1, 0), "door_yellow key_gray bell_red");
    QTest::qWait(300);
    keepScreenScreenshot(QStringLiteral("doorlayer_2x2_states"));
    // The door object resets its access state; the key shows the mode again.
    ASSERT_TRUE(waitFor([&] { return icons(layer, 0, 1) == "door_gray key_green bell_gray"; },
        QDoor::kAccessResetMs * 2));

    // A click opens the door action's menu at the cursor.
    QCursor::setPos(widget.mapToGlobal(stacked[1].center()));
    QStringList entries;
    // The press below does not return while the menu is open, so a timer started beforehand has to
    // read and close it. It fires every 50 ms and does nothing until a popup is there.
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            entries.append(action->text());
        QTest::qWait(200);
        keepScreenScreenshot(QStringLiteral("doorlayer_menu"));
        // Closing the menu ends its event loop, which lets the display->event() call below return.
        menu->close();
    });
    closer.start();
    QMouseEvent press(QEvent::MouseButtonPress, stacked[1].center(), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    EXPECT_TRUE(display->event(&press));
    closer.stop();
    // The plug-in's own door action: the door's name and state, then its
    // commands.
    ASSERT_FALSE(entries.isEmpty());
    // The name also proves that the click reached the upper panel of the stack and not the hall's.
    EXPECT_TRUE(entries.first().startsWith("Office: ")) << qPrintable(entries.join('|'));
    EXPECT_TRUE(entries.contains("Set unlocked")) << qPrintable(entries.join('|'));

    // The administrator drags the hall's panel on tile 0 into the tile's
    // middle: an area value of the 2 x 2 layout.
    ASSERT_TRUE(shell().admin()->logIn(QString()));
    const QPoint middle = display->viewRect(0).center();
    dragPanel(layer, stacked[0], middle, QStringLiteral("doorlayer_2x2_dragging"));
    ASSERT_TRUE(waitFor([&] { return panels(layer, 0).value(0) != stacked[0]; }));
    const QRect dropped = panels(layer, 0).value(0);
    // The panel is held by its centre, so the centre ends at the drop point; two pixels are
    // allowed for rounding.
    EXPECT_LE((dropped.center() - middle).manhattanLength(), 2);
    GridLayoutSettingsInterface *settings = shell().gridLayoutManager()->settings(grid);
    EXPECT_TRUE(settings->value(0, ServerDoors::path(0)).isValid());
    EXPECT_FALSE(settings->param(ServerDoors::path(0)).isValid());
    QTest::qWait(300);
    keepScreenScreenshot(QStringLiteral("doorlayer_2x2_dropped"));

    // Shown again, the panel is where it was dropped.
    layer = show(single);
    ASSERT_NE(layer, nullptr);
    // The 1 x 1 layout shows camera 0, which belongs to the hall's layout as well as to the
    // office, so both panels appear here too.
    ASSERT_TRUE(waitFor([&] { return panels(layer, 0).size() == 2; }));
    layer = show(grid);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(waitFor([&] { return panels(layer, 0).size() == 2; }));
    // The place is read back through the tile's size: within a pixel.
    EXPECT_LE((panels(layer, 0).value(0).topLeft() - dropped.topLeft()).manhattanLength(), 2);

    // In the 1 x 1 layout the place is the layout's parameter.
    layer = show(single);
    ASSERT_TRUE(waitFor([&] { return panels(layer, 0).size() == 2; }));
    const QRect big = panels(layer, 0).value(1);
    dragPanel(layer, big, QPoint(200, 150), QStringLiteral("doorlayer_1x1_dragging"));
    ASSERT_TRUE(waitFor([&] { return panels(layer, 0).value(1) != big; }));
    const QRect placed = panels(layer, 0).value(1);
    GridLayoutSettingsInterface *one = shell().gridLayoutManager()->settings(single);
    EXPECT_TRUE(one->param(ServerDoors::path(1)).isValid());
    // Going through the other layout destroys the display that took the drop, so the place found
    // next can come only from the stored settings.
    layer = show(grid);
    layer = show(single);
    ASSERT_TRUE(waitFor([&] { return panels(layer, 0).size() == 2; }));
    EXPECT_LE((panels(layer, 0).value(1).topLeft() - placed.topLeft()).manhattanLength(), 2);
    // Only the place is stored; the size follows from the tile, which is the same as before, so it
    // has to match exactly.
    EXPECT_EQ(panels(layer, 0).value(1).size(), placed.size());
    QTest::qWait(300);
    keepScreenScreenshot(QStringLiteral("doorlayer_1x1"));
}
