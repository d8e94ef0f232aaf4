// The door panels over live video on a display without OpenGL: which tiles
// get panels and where, the icons for the door states, the stored places and
// the clicks and drags of the panels.

#include "client/live/gridlayoutmanager.h"
#include "client/live/livekivmodule.h"
#include "client/plugins/doorcontrol/videolayerdoors.h"
#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/video/videokivmodule.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "tests/support/client/plugins/doorcontrol/doorfixture.h"
#include "tests/support/client/video/fakevideo.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/virtualscheduler.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// The "door" actions: a menu with one entry, the door path, per action.
class DoorActionStandIn : public ActionFactoryInterface
{
public:
    // The list belongs to the caller; the names of the created actions are appended to it.
    explicit DoorActionStandIn(QStringList *created)
        : m_created(created)
    { }
    // Only a query without flags is answered with yes.
    bool hasFlags(int flags) override { return flags == 0; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        m_created->append(name);
        auto *action = new QAction(name, parent);
        auto *menu = new QMenu;
        menu->addAction(name);
        action->setMenu(menu);
        // QAction::setMenu does not take ownership, so the menu is deleted along with its action.
        // The menu is also the connection's context: if it goes first, the connection goes with it
        // and nothing is deleted twice.
        QObject::connect(action, &QObject::destroyed, menu, [menu] { delete menu; });
        return action;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    QStringList *m_created;
};

// camera(1) gives "video..live..0..cam..1", the form in which the tiles and the doors both name a
// camera.
QString camera(int n)
{
    return QStringLiteral("video..live..0..cam..%1").arg(n);
}

// The layer runs against a fake display, a fake renderer and a virtual scheduler in place of the
// video thread. A test publishes doors, calls build(), sends events through mouse() or the drag
// helpers, and reads the panels back with rects(). Work queued for the video thread waits until
// video.runAll(), but the drag delay runs in real time and needs waitFor.
class DoorLayer : public ::testing::Test
{
protected:
    DoorLayer()
    {
        display.glRenderer = &renderer;
        display.settings = &settings;
        // Four tiles of 400 x 300. Camera 0 is on tiles 0 and 2, so a test can tell what belongs
        // to a camera from what belongs to an area.
        setTiles({{QRect(0, 0, 400, 300), camera(0)}, {QRect(400, 0, 400, 300), camera(1)},
            {QRect(0, 300, 400, 300), camera(0)}, {QRect(400, 300, 400, 300), camera(2)}});
        fixture.shell().actionManager()->registerAction(
            "door", "", "", "", new DoorActionStandIn(&actions));
        // A door menu records its entries; a panel's drag runs onDrag.
        m_previousMenu = QPopupRunner::setMenuResponder([this](QMenu *menu) -> QAction * {
            for (QAction *entry : menu->actions())
                menus.append(entry->text());
            return nullptr;
        });
        m_previousDrag = QPopupRunner::setDragResponder([this](QDrag *drag) {
            // With no onDrag set, a started drag ends without any effect.
            if (onDrag)
                onDrag(drag);
            return Qt::IgnoreAction;
        });
    }
    // The layer is stopped under the lock while the display and the scheduler still exist. A test
    // may already have destroyed it, hence the check. The responders are shared by the whole
    // process and refer to this fixture, so the previous ones go back.
    ~DoorLayer() override
    {
        if (layer) {
            QMutexLocker locker(display.mutex());
            layer->stop();
        }
        QPopupRunner::setMenuResponder(m_previousMenu);
        QPopupRunner::setDragResponder(m_previousDrag);
    }

    void setTiles(const QVector<QFakeVideoDisplay::View> &views) { display.views = views; }

    // The layer as the display builds and starts it.
    QVideoLayerDoors *build()
    {
        // The fixture owns the layer; the display only lists it, which is how events sent to the
        // display reach it. start() hands over the scheduler before viewsChanged() makes the
        // panels for the current tiles, both under the display's mutex.
        layer
            = std::make_unique<QVideoLayerDoors>("tolmarc", fixture.services(), &widget, &display);
        display.layers = {layer.get()};
        QMutexLocker locker(display.mutex());
        layer->start(&video);
        layer->viewsChanged();
        return layer.get();
    }

    // Copies the rectangles in door order, so the result stays valid when a rebuild replaces the
    // items. A tile without panels gives an empty list.
    QList<QRect> rects(int tile)
    {
        QMutexLocker locker(display.mutex());
        QList<QRect> list;
        for (const QVideoLayerDoorItem *item : layer->items(tile))
            list.append(item->rect());
        return list;
    }

    void render()
    {
        QMutexLocker locker(display.mutex());
        layer->render();
    }

    // The total over all textures; tests compare two totals to see how many images a step
    // uploaded.
    int uploads() const
    {
        int n = 0;
        for (QFakeTexture *texture : renderer.textures)
            n += texture->uploads;
        return n;
    }

    // The result tells whether the event was taken, which is false for a point outside the panels.
    bool mouse(QEvent::Type type, const QPoint &point, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(type, point, button, button, Qt::NoModifier);
        return display.event(&event);
    }

    // A drag of the text from a drop at the point.
    bool dragTo(const QString &text, const QPoint &point, bool *entered = nullptr)
    {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Move and drop are sent even when the enter was refused, so a test sees that the drop is
        // refused by itself and not merely unreachable.
        const bool in = display.event(&enter);
        if (entered)
            *entered = in;
        QDragMoveEvent move(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        display.event(&move);
        QDropEvent drop(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        return display.event(&drop);
    }

    // Presses the panel, holds it and drops it at the point; true when the
    // drop was taken.
    bool dragPanel(const QRect &panel, const QPoint &point)
    {
        bool dropped = false;
        QString dragged;
        // Runs when the layer starts its drag, and drops the text that the layer itself put into
        // it. The lambda refers to locals, so it is cleared before the return.
        onDrag = [&](QDrag *drag) {
            dragged = drag->mimeData()->text();
            dropped = dragTo(dragged, point);
        };
        EXPECT_TRUE(mouse(QEvent::MouseButtonPress, panel.center()));
        // The press only starts the delay. A non-empty text shows that the drag has run, whether
        // or not its drop was taken.
        EXPECT_TRUE(waitFor([&] { return !dragged.isEmpty(); }, 5000));
        EXPECT_TRUE(dragged.contains("doorEx..live..0..tolmarc.."));
        mouse(QEvent::MouseButtonRelease, point);
        // The move of a dropped panel is queued for the video thread; without this the caller
        // would still read the old rectangles.
        video.runAll();
        onDrag = nullptr;
        return dropped;
    }

    // The modules come before the shell that is built with them.
    QKivModules modules {{qVideoKivModule(), qLiveKivModule()}};
    KivFixture fixture;
    ServerDoors doors {&fixture.shell()};
    VirtualScheduler video;
    QFakeRenderer renderer;
    StoringGridSettings settings {2, 2};
    QFakeVideoDisplay display;
    QWidget widget;
    QStringList actions;
    QStringList menus;
    std::function<void(QDrag *)> onDrag;
    // Declared after the display, the widget and the scheduler it points to, so it is destroyed
    // before them.
    std::unique_ptr<QVideoLayerDoors> layer;

private:
    QPopupRunner::MenuResponder m_previousMenu;
    QPopupRunner::DragResponder m_previousDrag;
};

} // namespace

TEST(DoorIcons, FollowTheDoorStateFirstMatchWinning)
{
    // Door and bell depend on the alarm and the physical state, the key on access and mode. The
    // cases are tried in order: alarm 12 with physical state 21 gives a yellow door, although 21
    // alone gives a green one, and state 23 without an alarm changes just the bell.
    const struct
    {
        int alarm, physical, access, mode;
        const char *door, *key, *bell;
    } rows[] = {
        {10, 20, 47, 0, "door_gray", "key_gray", "bell_gray"},
        {10, 21, 47, 0, "door_green", "key_gray", "bell_gray"},
        // The alarm wins over the open door.
        {12, 21, 47, 0, "door_yellow", "key_gray", "bell_red"},
        {11, 21, 47, 0, "door_red", "key_gray", "bell_red"},
        {10, 23, 47, 0, "door_gray", "key_gray", "bell_red"},
        // A denied access wins over the accessed mode.
        {10, 20, 43, 3, "door_gray", "key_red", "bell_gray"},
        {10, 20, 42, 3, "door_gray", "key_yellow", "bell_gray"},
        {10, 20, 47, 3, "door_gray", "key_green", "bell_gray"},
    };
    for (const auto &row : rows) {
        const QVideoLayerDoorItem::Icons icons
            = QVideoLayerDoorItem::iconsFor(row.alarm, row.physical, row.access, row.mode);
        EXPECT_EQ(icons.door, row.door) << row.alarm << " " << row.physical;
        EXPECT_EQ(icons.key, row.key) << row.access << " " << row.mode;
        EXPECT_EQ(icons.bell, row.bell) << row.alarm << " " << row.physical;
    }
}

TEST_F(DoorLayer, PanelsStackOnTheLiveTilesOfTheDoorsCamerasAndNotOnArchiveOrSmallTiles)
{
    doors.add(0, "Front", camera(0));
    doors.add(1, "Back", camera(0));
    doors.add(2, "Side", "object.elsewhere");
    doors.publish({0, 1, 2});
    // Tile 2 shows camera 0 like tile 0, so the archive flag is the only reason for it to stay
    // empty.
    display.views[2].archive = true;
    build();

    // g = min(400 / 21, 300 / 15) = 19; the margins are 14 and 8.
    const QList<QRect> stacked {
        QRect(QPoint(328, 253), QPoint(384, 290)), QRect(QPoint(328, 215), QPoint(384, 252))};
    // A panel is 3g = 57 pixels wide and 2g = 38 high. The first covers rows 253 to 290, so the
    // second starts at 253 - 38 = 215 and ends at 252, right above it.
    EXPECT_EQ(rects(0), stacked);
    EXPECT_TRUE(rects(1).isEmpty());
    EXPECT_TRUE(rects(2).isEmpty()) << "archive";
    EXPECT_TRUE(rects(3).isEmpty()) << "a door of no camera";
    // Four textures for each of the two panels: the three icons and the name.
    EXPECT_EQ(renderer.textures.size(), 8);
    // Forgets earlier draws, so that the count below covers one render() alone.
    for (QFakeTexture *texture : renderer.textures)
        texture->draws.clear();
    render();
    int drawn = 0;
    for (QFakeTexture *texture : renderer.textures)
        drawn += texture->draws.size();
    EXPECT_EQ(drawn, 8);
    // The fourth texture of the first panel is its name. It fills the lower half over the full
    // width, from row 253 + 19 = 272 to 290.
    QFakeTexture *name = renderer.textures[3];
    ASSERT_EQ(name->draws.size(), 1);
    EXPECT_EQ(name->draws[0].rect, QRect(QPoint(328, 272), QPoint(384, 290)));
    EXPECT_EQ(name->draws[0].opacity, 1.0);
    EXPECT_FALSE(name->image.isNull()) << "the name is painted once when made";

    // A tile too small for an icon of 10 pixels shows nothing until it grows.
    display.views[0].rect = QRect(0, 0, 209, 300);
    {
        QMutexLocker locker(display.mutex());
        layer->resized();
    }
    // 209 / 21 is 9 in whole pixels, one short of the 10 needed. The items stay in the list with
    // null rectangles, so growing the tile brings them back without a rebuild.
    EXPECT_EQ(rects(0), (QList<QRect> {QRect(), QRect()}));
    display.views[0].rect = QRect(0, 0, 400, 300);
    {
        QMutexLocker locker(display.mutex());
        layer->resized();
    }
    EXPECT_EQ(rects(0), stacked);
}

// The display's tiles are independent of the layout the door belongs to: what counts is whether a
// tile's camera is named in one of that layout's areas.
TEST_F(DoorLayer, ALayoutDoorGetsAPanelOverEveryTileOfItsCameras)
{
    // The layout's areas name cameras 0 and 2; camera 0 is shown twice.
    fixture.shell().layouts()->setTreeSource([] {
        return QString("<item object='group.root' group='1'><item object='g1' group='1'/></item>");
    });
    // The layouts can be added once the settings are loaded and the group "g1" from the tree
    // source is known.
    fixture.shell().settings()->onConnected("srv");
    emit fixture.shell().connection()->loadSettings();
    GridLayoutManagerInterface *layouts = fixture.shell().gridLayoutManager();
    const QString id
        = layouts->addLayout("doors", "layout.grid2x2c4", "Doors", 0, "layoutGroup.g1");
    ASSERT_FALSE(id.isEmpty());
    GridLayoutSettingsInterface *grid = layouts->settings(id);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->areaCount(), 4);
    grid->setView(0, camera(0));
    grid->setView(3, camera(2));
    doors.add(0, "Hall", id);
    doors.publish({0});
    build();
    EXPECT_EQ(rects(0).size(), 1);
    // Tile 1 shows camera 1, which no area of the layout names.
    EXPECT_EQ(rects(1).size(), 0);
    EXPECT_EQ(rects(2).size(), 1);
    EXPECT_EQ(rects(3).size(), 1);
}

TEST_F(DoorLayer, AnIconIsUploadedOnlyWhenTheDoorStateChangesIt)
{
    QDoorServiceObserver *door = doors.add(0, "Front", camera(1));
    doors.publish({0});
    build();
    render();
    EXPECT_FALSE(renderer.textures[0]->image.isNull()) << "the plug-in's door icon";
    // The count after the first render is the baseline; a second render with an unchanged state
    // must add nothing to it.
    const int first = uploads();
    render();
    EXPECT_EQ(uploads(), first);
    door->setAlarmState(12);
    door->setPhysicalState(21);
    render();
    // Alarm 12 turns the door yellow and the bell red. State 21 is outranked by the alarm, and the
    // key does not depend on either, so two uploads are enough for the two changes.
    EXPECT_EQ(uploads(), first + 2) << "door and bell";
    // Held to the end of the test, because items() gives pointers into the layer.
    QMutexLocker locker(display.mutex());
    const QVideoLayerDoorItem::Icons shown = layer->items(1).at(0)->shown();
    EXPECT_EQ(shown.door, "door_yellow");
    EXPECT_EQ(shown.bell, "bell_red");
}

TEST_F(DoorLayer, AClickOpensTheDoorMenuAtOnceAndInAdministratorModeAfterTheRelease)
{
    doors.add(1, "Back", camera(1));
    doors.publish({1});
    build();
    const QRect panel = rects(1).at(0);
    // One pixel outside the corner the press is left to others. Inside, a right press and a double
    // click are taken, so nothing beneath the panel gets them, but they open no menu.
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, panel.topLeft() - QPoint(1, 1)));
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, panel.center(), Qt::RightButton));
    EXPECT_TRUE(mouse(QEvent::MouseButtonDblClick, panel.center()));
    EXPECT_TRUE(menus.isEmpty());
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, panel.center()));
    EXPECT_EQ(menus, QStringList {ServerDoors::path(1)});
    EXPECT_EQ(actions, QStringList {ServerDoors::path(1)});

    menus.clear();
    // In administrator mode a press may be the start of a drag, so the menu can open only when the
    // delay has passed. The release before then decides for the menu and against the drag.
    ASSERT_TRUE(fixture.shell().admin()->logIn(QString()));
    bool dragged = false;
    onDrag = [&](QDrag *) { dragged = true; };
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, panel.center()));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, panel.center()));
    EXPECT_TRUE(menus.isEmpty()) << "the menu waits for the drag delay";
    ASSERT_TRUE(waitFor([&] { return !menus.isEmpty(); }, 5000));
    EXPECT_EQ(menus, QStringList {ServerDoors::path(1)});
    EXPECT_FALSE(dragged);
}

TEST_F(DoorLayer, ADroppedPanelKeepsItsPlaceInTheLayoutsSettings)
{
    ASSERT_TRUE(fixture.shell().admin()->logIn(QString()));
    doors.add(0, "Front", camera(0));
    doors.add(1, "Back", camera(0));
    doors.publish({0, 1});
    build();
    const QList<QRect> stacked = rects(0);
    ASSERT_EQ(stacked.size(), 2);

    // Over the other panel, and half out of the tile: refused, no move.
    EXPECT_FALSE(dragPanel(stacked[0], stacked[1].center()));
    // The panel is 57 pixels wide, so with its centre at x = 399 it would reach from 371 to 427,
    // past the tile's last column.
    EXPECT_FALSE(dragPanel(stacked[0], QPoint(399, 100)));
    EXPECT_EQ(rects(0), stacked);
    EXPECT_FALSE(settings.value(0, ServerDoors::path(0)).isValid());

    // Into the middle: the place is area 0's value, relative to the tile.
    EXPECT_TRUE(dragPanel(stacked[0], QPoint(100, 100)));
    // The centre lies 28 and 18 pixels from the top-left corner, so a drop at (100, 100) puts the
    // corner at (72, 82). It is stored as a fraction of the 400 x 300 tile, 0.18 across, and so
    // keeps its relative place when the tile's size changes.
    const QRect moved(QPoint(72, 82), stacked[0].size());
    EXPECT_EQ(rects(0), (QList<QRect> {moved, stacked[1]}));
    EXPECT_EQ(settings.value(0, ServerDoors::path(0)).toPointF(), QPointF(72 / 400.0, 82 / 300.0));
    EXPECT_FALSE(settings.param(ServerDoors::path(0)).isValid());
    EXPECT_FALSE(settings.value(2, ServerDoors::path(0)).isValid())
        << "area 2 shows the camera too";

    // Shown again, the panel sits where it was dropped; in area 2 stacked.
    {
        QMutexLocker locker(display.mutex());
        layer->viewsChanged();
    }
    EXPECT_EQ(rects(0), (QList<QRect> {moved, stacked[1]}));
    // Tile 2 shows the same door, but its area has no stored value, so the panel stays at the
    // stacked place, 300 pixels further down.
    EXPECT_EQ(rects(2).at(0), stacked[0].translated(0, 300));

    // The tile's top-left corner is a place of its own, not "no place".
    EXPECT_TRUE(dragPanel(rects(0).at(1), QPoint(28, 18)));
    EXPECT_EQ(rects(0).at(1).topLeft(), QPoint(0, 0));
    // A QPointF of (0, 0) counts as null, which would read as no place. The corner is therefore
    // stored one pixel in, and the panel may come back at 1 instead of 0.
    EXPECT_EQ(settings.value(0, ServerDoors::path(1)).toPointF(), QPointF(1 / 400.0, 1 / 300.0));
    {
        QMutexLocker locker(display.mutex());
        layer->viewsChanged();
    }
    EXPECT_LE(rects(0).at(1).left(), 1);
    EXPECT_LE(rects(0).at(1).top(), 1);
}

TEST_F(DoorLayer, InAOneAreaLayoutThePlaceIsALayoutParameter)
{
    ASSERT_TRUE(fixture.shell().admin()->logIn(QString()));
    // The display points to these local settings, so the test has to end the layer itself before
    // they go out of scope.
    StoringGridSettings single(1, 1);
    display.settings = &single;
    setTiles({{QRect(0, 0, 800, 600), camera(0)}});
    doors.add(0, "Front", camera(0));
    doors.publish({0});
    build();
    EXPECT_TRUE(dragPanel(rects(0).at(0), QPoint(400, 300)));
    const QPointF place = single.param(ServerDoors::path(0)).toPointF();
    EXPECT_FALSE(place.isNull());
    // With one area the place belongs to the layout, so the area's value stays unset; with several
    // areas it is the other way round.
    EXPECT_FALSE(single.value(0, ServerDoors::path(0)).isValid());
    const QRect dropped = rects(0).at(0);
    {
        QMutexLocker locker(display.mutex());
        layer->viewsChanged();
    }
    EXPECT_EQ(rects(0).at(0), dropped);
    // Stopped and destroyed here under the lock; the fixture's destructor then finds no layer and
    // leaves this step out.
    QMutexLocker locker(display.mutex());
    layer->stop();
    layer.reset();
}

TEST_F(DoorLayer, OnlyDoorDragsAreTakenAndOnlyInAdministratorMode)
{
    doors.add(0, "Front", camera(0));
    doors.publish({0});
    build();
    // Starts as true, so the first refusal has to change it.
    bool entered = true;
    EXPECT_FALSE(dragTo("doorEx..live..0..tolmarc..0", QPoint(100, 100), &entered));
    EXPECT_FALSE(entered) << "not in administrator mode";
    ASSERT_TRUE(fixture.shell().admin()->logIn(QString()));
    // Administrator mode alone is not enough: the text names a camera, not a door.
    EXPECT_FALSE(dragTo(camera(3), QPoint(100, 100), &entered));
    EXPECT_FALSE(entered);
    // A door drag from elsewhere is shown, but without a pressed panel no
    // drop is taken.
    EXPECT_FALSE(dragTo("doorEx..live..0..tolmarc..0", QPoint(100, 100), &entered));
    EXPECT_TRUE(entered);
}

TEST_F(DoorLayer, APressedPanelThatGoesWithARebuildStartsNoDrag)
{
    ASSERT_TRUE(fixture.shell().admin()->logIn(QString()));
    doors.add(0, "Front", camera(0));
    doors.publish({0});
    build();
    bool dragged = false;
    onDrag = [&](QDrag *) { dragged = true; };
    // The press starts the delay, and the rebuild below replaces the pressed panel before it runs
    // out.
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, rects(0).at(0).center()));
    {
        QMutexLocker locker(display.mutex());
        layer->viewsChanged();
    }
    // Waits past the delay. The press must be forgotten with its panel, so neither a drag nor a
    // menu may follow.
    QTest::qWait(QVideoLayerDoors::kDragDelayMs + 100);
    EXPECT_FALSE(dragged);
    EXPECT_TRUE(menus.isEmpty());
}

TEST_F(DoorLayer, ANewDoorChannelRebuildsThePanelsOfAStartedLayer)
{
    doors.add(0, "Front", camera(0));
    doors.publish({0});
    build();
    doors.add(1, "Back", camera(1));
    doors.publish({0, 1});
    // Called without the mutex, since it only asks for the rebuild; the panels change when the
    // scheduler runs the queued work.
    layer->reloadDoors();
    video.runAll();
    EXPECT_EQ(rects(1).size(), 1);
}

TEST(DoorLayerFactory, BuildsALayerOnlyForADisplayWithATileWidget)
{
    KivFixture fixture;
    QFakeVideoDisplay display;
    QWidget widget;
    QVideoLayerDoorsFactory factory("tolmarc");
    EXPECT_EQ(factory.create(&fixture.shell(), nullptr, &display), nullptr);
    // The caller owns the created layer. A null widget, as above, gives no layer at all.
    std::unique_ptr<VideoLayerInterface> layer(factory.create(&fixture.shell(), &widget, &display));
    EXPECT_NE(dynamic_cast<QVideoLayerDoors *>(layer.get()), nullptr);
}
