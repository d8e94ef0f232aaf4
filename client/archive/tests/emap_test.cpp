// The e-map manager and its scenes (emapfixture.h).

#include "client/archive/tests/emapfixture.h"
#include "client/shell/adminmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "client/window/kivcore.h"
#include "core/app.h"
#include "tests/support/client/shell/promptrecorder.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tolmarc::test;

namespace {

// Looks at the manager before the connection, when it has neither tree nor scene, and again after
// connectSettings(), when each row of the table is looked up by its e-map name through the same
// set of calls. A row with empty strings states that the lookup finds nothing and still has to
// return.
TEST_F(EmapTest, TheTreeIsTheRecorderTreeUnderEmapNames)
{
    ASSERT_NE(manager(), nullptr);
    EXPECT_EQ(shell().emapManager(), shell().emaps());
    // Nothing before a connection loads the settings.
    EXPECT_TRUE(manager()->emapTree().isNull());
    EXPECT_EQ(manager()->scene("emap.A"), nullptr);
    connectSettings();

    const QDomElement root = manager()->emapTree();
    EXPECT_EQ(root.attribute("object"), "group.root");
    // The five are emap.A, emap.001, emap.ACT7, emap.003 and emap.004. The root element keeps its
    // group.root name and does not count, because it has no scene.
    EXPECT_EQ(manager()->sceneNames().size(), 5);
    const struct
    {
        const char *emap;
        const char *parent;
        const char *text;
        const char *icon;
        const char *recorder;
    } rows[] = {
        {"emap.A", "group.root", "Site A", "folder", ""},
        {"emap.001", "emap.A", "Gate", "pelk", "pelk.001"},
        // An Active recorder's own id has no dot.
        {"emap.ACT7", "emap.A", "Hall", "pelk", "ACT7"},
        // Below an element without object: its parent has no object either.
        {"emap.003", "", "Yard", "pelk", "pelk.003"},
        {"emap.004", "group.root", "Top", "pelk", "pelk.004"},
        {"group.root", "", "DVRs", "folder", ""},
        {"emap.nothing", "", "", "", ""},
    };
    for (const auto &row : rows) {
        const QString emap = QLatin1String(row.emap);
        EXPECT_EQ(manager()->parentEmap(emap), QLatin1String(row.parent)) << row.emap;
        EXPECT_EQ(manager()->emapText(emap), QLatin1String(row.text)) << row.emap;
        EXPECT_EQ(manager()->emapIcon(emap), QLatin1String(row.icon)) << row.emap;
        EXPECT_EQ(manager()->recorderOf(emap), QLatin1String(row.recorder)) << row.emap;
        // Two rows have no scene for different reasons: group.root lacks the emap prefix, and
        // emap.nothing has the prefix but does not stand in the tree.
        const bool hasScene = emap.startsWith("emap.") && emap != "emap.nothing";
        EXPECT_EQ(manager()->scene(emap) != nullptr, hasScene) << row.emap;
    }
    EXPECT_EQ(manager()->emapRootName(), "emap.root");

    QDomDocument copy;
    QDomElement holder = copy.createElement("holder");
    copy.appendChild(holder);
    // The holder belongs to another document, so the manager has to bring its tree into that one.
    // The copy starts at the root element itself: its first child is Site A, and the first child
    // of that is Gate, emap.001.
    manager()->appendEmapTree(holder);
    const QDomElement copied = holder.firstChildElement();
    EXPECT_EQ(copied.attribute("object"), "group.root");
    EXPECT_EQ(copied.firstChildElement().firstChildElement().attribute("object"), "emap.001");
}

TEST_F(EmapTest, NewEmapsGetDefaultItemsThatAreStoredAtOnce)
{
    // The expected lists run from the item on top, which was added last, to the one at the bottom.
    // That is why they read from right to left and from the lowest row up to the cameras at y 0.
    connectSettings();
    // A group: its members in a row, an item's size apart.
    EXPECT_EQ(
        layout(manager()->scene("emap.A")), (QStringList {"emap.ACT7@110,0", "emap.001@0,0"}));
    // A recorder: one row per kind, a gap for the absent camera 1.
    EXPECT_EQ(layout(manager()->scene("emap.001")),
        (QStringList {channel("output", "pelk.001", 0) + "@0,192",
            channel("input", "pelk.001", 1) + "@110,128",
            channel("input", "pelk.001", 0) + "@0,128", channel("audio", "pelk.001", 0) + "@0,64",
            channel("video", "pelk.001", 2) + "@220,0", channel("video", "pelk.001", 0) + "@0,0"}));
    // No item's icon and label lie over another's.
    const QList<QGraphicsEmapItem *> items = manager()->scene("emap.001")->emapItems();
    for (int a = 0; a < items.size(); ++a)
        for (int b = a + 1; b < items.size(); ++b) {
            // This is the bounding rectangle of an item without a sector, 100 wide and 54 high.
            // Default items stand 110 apart across and 64 apart down, which leaves 10 units
            // between neighbours either way. A smaller step in the default layout would fail here.
            // The inner loop starts at a + 1, so a pair is compared once and an item is not
            // compared with itself.
            const QRectF label(-34, 0, 100, 54);
            EXPECT_FALSE(
                label.translated(items[a]->pos()).intersects(label.translated(items[b]->pos())))
                << a << " " << b;
        }
    for (QGraphicsEmapItem *item : manager()->scene("emap.001")->emapItems()) {
        EXPECT_EQ(item->rotation(), 0);
        EXPECT_EQ(item->angleOfView(), 50);
        // The default sector belongs to cameras: a video item starts with radius 200, while
        // inputs, outputs and audio start with 0 and so draw no sector.
        EXPECT_EQ(item->radius(), item->isVideo() ? 200 : 0);
    }
    // No save was asked for in this test. The groups are opened afresh, so the values found here
    // were written while the scenes were being made, in the same order as the layout lists.
    const auto group = stored("emap_A");
    EXPECT_EQ(group->value("objects").toStringList(), (QStringList {"emap.ACT7", "emap.001"}));
    EXPECT_EQ(stored("emap_001")->value("objects").toStringList().size(), 6);
}

TEST_F(EmapTest, AnEmapIsMadeWhenFirstAskedForAndARebuildBeforeKeepsNothingOfIt)
{
    // Connecting only lists the names from the tree. The checks of the stored groups have to come
    // before the first call of scene() for these names, since that call makes the e-map and stores
    // its defaults.
    connectSettings();
    // Listed, but nothing made or stored until a scene is asked for.
    EXPECT_TRUE(manager()->sceneNames().contains("emap.004"));
    EXPECT_TRUE(stored("emap_004")->allKeys().isEmpty());
    EXPECT_TRUE(stored("emap_A")->allKeys().isEmpty());

    // A rebuild that drops the e-map before anyone asked: nothing of it comes back.
    publish(QStringLiteral("<item text=\"DVRs\" object=\"group.root\" group=\"1\">"
                           "<item text=\"Gate\" object=\"pelk.001\"/></item>"),
        {"pelk.001"});
    EXPECT_EQ(manager()->scene("emap.004"), nullptr);
    EXPECT_EQ(manager()->sceneNames(), QStringList {"emap.001"});
    EXPECT_TRUE(stored("emap_004")->allKeys().isEmpty());

    // Asked after the rebuild: the defaults of the tree and description of now.
    publish(kTree, {"pelk.001", "ACT7", "pelk.003", "pelk.004"});
    QEmapScene *top = manager()->scene("emap.004");
    ASSERT_NE(top, nullptr);
    // A second request returns the same object, so asking for a scene twice neither makes a new
    // one nor lays out the defaults again.
    EXPECT_EQ(manager()->scene("emap.004"), top);
    EXPECT_EQ(top->objects().size(), 6);
    EXPECT_EQ(stored("emap_004")->value("objects").toStringList(), top->objects());
    // Finding an object asks every e-map.
    EXPECT_EQ(manager()->findEmapOfObject(channel("audio", "pelk.003", 0)), "emap.003");
    // Nothing asked for emap.003 by its name. The search alone made its scene, and making it
    // stored its six default objects as for the others.
    EXPECT_EQ(stored("emap_003")->value("objects").toStringList().size(), 6);
}

TEST_F(EmapTest, AStoredGroupWithOnlyABackgroundGetsNoDefaults)
{
    // Connects the settings without sending loadSettings, so the test can write to the group
    // before the manager reads it. The handle goes at the end of the block, ahead of the load.
    shell().settings()->onConnected(QStringLiteral("server1"));
    {
        auto group = stored("emap_A");
        group->validate();
        ASSERT_TRUE(group->lock());
        group->setValue("backgroundPath", "/nowhere/plan.png");
        group->commit();
    }
    emit shell().connection()->loadSettings();
    QEmapScene *scene = manager()->scene("emap.A");
    ASSERT_NE(scene, nullptr);
    // One stored key is enough to count as a stored e-map. The scene then takes the stored state,
    // which holds no objects, instead of the two members that the tree would give emap.A.
    EXPECT_TRUE(scene->objects().isEmpty());
    // The missing picture is kept; the rectangle stays.
    EXPECT_EQ(scene->backgroundPath(), "/nowhere/plan.png");
    EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 400, 300));
}

TEST_F(EmapTest, ARebuildKeepsDropsAndAddsScenesAndAReturningRecorderGetsItsLayout)
{
    connectSettings();
    QEmapScene *group = manager()->scene("emap.A");
    // Moves the top item to a place that is no default position, so the layout can later be told
    // from a fresh one. The scene is looked up again for each use because the rebuild below
    // removes it.
    manager()->scene("emap.004")->emapItems().constFirst()->setPos(100, 40);
    const QStringList moved = layout(manager()->scene("emap.004"));

    const QString without = QStringLiteral(
        "<item text=\"DVRs\" object=\"group.root\" group=\"1\">"
        "<item text=\"Site A\" object=\"group.A\" group=\"1\">"
        "<item text=\"Gate\" object=\"pelk.001\"/><item text=\"Hall\" object=\"ACT7\"/></item>"
        "<item text=\"New\" object=\"pelk.005\"/></item>");
    publish(without, {"pelk.001", "ACT7", "pelk.005"});
    // The pointer is compared, not just the name: an e-map that is in both trees keeps its scene
    // object through the rebuild, so a view that shows it can stay attached.
    EXPECT_EQ(manager()->scene("emap.A"), group);
    EXPECT_EQ(manager()->scene("emap.004"), nullptr);
    EXPECT_EQ(manager()->scene("emap.003"), nullptr);
    ASSERT_NE(manager()->scene("emap.005"), nullptr);
    QStringList names = manager()->sceneNames();
    // Sorted because the test makes no demand on the order in which the manager lists its names.
    names.sort();
    EXPECT_EQ(names, (QStringList {"emap.001", "emap.005", "emap.A", "emap.ACT7"}));

    publish(kTree, {"pelk.001", "ACT7", "pelk.003", "pelk.004"});
    ASSERT_NE(manager()->scene("emap.004"), nullptr);
    // The scene of emap.004 was dropped and is made anew here. The position 100,40 can only have
    // come from the stored group, so a move is stored without an explicit save, and dropping a
    // scene leaves its group in place.
    EXPECT_EQ(layout(manager()->scene("emap.004")), moved);

    // A tree that does not parse empties the e-maps; nothing is reported.
    publish(QStringLiteral("<item"), {});
    EXPECT_TRUE(manager()->sceneNames().isEmpty());
}

TEST_F(EmapTest, ARecorderDescribedAfterItsEmapWasMadeGetsItsDefaultsThen)
{
    // The tree came before two new recorders' descriptions.
    const QString tree = QStringLiteral(
        "<item text=\"DVRs\" object=\"group.root\" group=\"1\">"
        "<item text=\"Dock\" object=\"pelk.005\"/><item text=\"Yard\" object=\"pelk.006\"/>"
        "</item>");
    QList<QDvrInfo> undescribed;
    for (const char *id : {"pelk.005", "pelk.006"}) {
        // Takes the fixture's full description and empties its schema, which leaves a recorder
        // that is known by id but whose channels are not known yet.
        undescribed.append(recorder(QLatin1String(id)));
        undescribed.last().schema.clear();
    }
    shell().settings()->onConnected(QStringLiteral("server1"));
    {
        // Something stored for one of them: its e-map stays as stored.
        auto yard = stored("emap_006");
        yard->validate();
        ASSERT_TRUE(yard->lock());
        yard->setValue("backgroundPath", "/nowhere/yard.png");
        yard->commit();
    }
    emit shell().connection()->loadSettings();
    m_store.set(tree, undescribed);
    int rebuilt = 0;
    // Connected before the list change is published, so that the signal cannot be missed. The
    // rebuild may come later than the publishing call, hence the wait on the counter.
    QObject::connect(manager(), &QEmapManager::emapTreeChanged, [&rebuilt] { ++rebuilt; });
    m_store.publishListChanged();
    ASSERT_TRUE(waitFor([&] { return rebuilt > 0; }));
    QEmapScene *dock = manager()->scene("emap.005");
    ASSERT_NE(dock, nullptr);
    // Without a description there are no channels to lay out, so the scene exists but is empty.
    // Asking for it now matters: the next step has to fill a scene that is already made.
    EXPECT_TRUE(dock->objects().isEmpty());

    publish(tree, {"pelk.005", "pelk.006"});
    // The description fills the existing scene, as the unchanged pointer shows, and the six
    // defaults are stored. The other recorder also gets its description but stays empty, because
    // its group already held a background path.
    EXPECT_EQ(manager()->scene("emap.005"), dock);
    EXPECT_EQ(dock->objects().size(), 6);
    EXPECT_EQ(stored("emap_005")->value("objects").toStringList().size(), 6);
    EXPECT_TRUE(manager()->scene("emap.006")->objects().isEmpty());
}

TEST_F(EmapTest, TheObjectOperationsRefuseEmptyObjectsAndUnknownEmaps)
{
    connectSettings();
    // A refused call returns false and changes nothing: emap.A still has its two objects
    // afterwards. Both an empty object and an e-map name that the manager does not list are
    // refused.
    EXPECT_FALSE(manager()->addObject("emap.A", ""));
    EXPECT_FALSE(manager()->addObject("emap.unknown", "video..live..0..pelk.001..0"));
    EXPECT_FALSE(manager()->removeObject("emap.A", ""));
    EXPECT_FALSE(manager()->removeObject("emap.unknown", "emap.001"));
    EXPECT_EQ(manager()->scene("emap.A")->objects().size(), 2);

    // The recorder pelk.009 is not in the tree, yet the object is taken: addObject does not check
    // it against the known recorders. The search then matches the whole string, so the same
    // address ending in 2 is not found.
    EXPECT_TRUE(manager()->addObject("emap.A", "input..live..0..pelk.009..1"));
    EXPECT_EQ(manager()->findEmapOfObject("input..live..0..pelk.009..1"), "emap.A");
    EXPECT_EQ(manager()->findEmapOfObject("input..live..0..pelk.009..2"), "");
    EXPECT_TRUE(manager()->removeObject("emap.A", "input..live..0..pelk.009..1"));
    // Removing an object that the e-map does not hold also returns true. The result tells that the
    // e-map and the object name were usable, not that an item went away.
    EXPECT_TRUE(manager()->removeObject("emap.A", "not.there"));
    EXPECT_EQ(manager()->scene("emap.A")->objects(), (QStringList {"emap.ACT7", "emap.001"}));
    EXPECT_EQ(
        stored("emap_A")->value("objects").toStringList(), (QStringList {"emap.ACT7", "emap.001"}));
}

TEST_F(EmapTest, SavingTheSettingsDropsTheScenesAndTheNextLoadRestoresThem)
{
    connectSettings();
    manager()->scene("emap.A")->emapItems().constFirst()->setRotation(90);
    // Saving ends the manager's loaded state and removes its scenes, so pointers to scenes or
    // items taken earlier must not be used past this point. The test looks the scene up again
    // after the next load.
    emit shell().connection()->saveSettings();
    EXPECT_FALSE(manager()->isLoaded());
    EXPECT_TRUE(manager()->sceneNames().isEmpty());
    // The list no longer reaches the manager.
    m_store.publishListChanged();
    emit shell().connection()->loadSettings();
    ASSERT_NE(manager()->scene("emap.A"), nullptr);
    EXPECT_EQ(manager()->scene("emap.A")->emapItems().constFirst()->rotation(), 90);
}

TEST(EmapManagerAlone, WithoutTheRecorderControllerTheManagerStaysEmpty)
{
    // A console over a core without its plug-ins: no recorder controller.
    AppFixture folders(kivAppModules());
    std::unique_ptr<QApp> app = folders.make();
    auto shell = std::make_unique<QKiv>(
        qobject_cast<QApplication *>(QCoreApplication::instance()), app.get(), folders.arguments());
    const std::optional<QConsoleServices> services = QConsoleServices::resolve(shell.get());
    ASSERT_TRUE(services);
    {
        // The manager lives in a block of its own so that it is destroyed before the shell and the
        // core whose services it was given. Loading is called directly here, since the manager
        // stands apart from the shell's own.
        QEmapManager manager(*services, nullptr);
        manager.onLoadSettings();
        EXPECT_TRUE(manager.emapTree().isNull());
        EXPECT_EQ(manager.scene("emap.A"), nullptr);
        EXPECT_FALSE(manager.addObject("emap.A", "video..live..0..x..0"));
    }
    // The part up to the first dot is replaced and the rest is kept, dots included: group.A.b
    // becomes emap.A.b. An id without a dot, such as ACT7, is kept whole behind the prefix.
    EXPECT_EQ(QEmapManager::emapName("group.A.b"), "emap.A.b");
    EXPECT_EQ(QEmapManager::emapName("ACT7"), "emap.ACT7");
    // The shell was built with a plain pointer to the core, so it has to go before the core is
    // shut down.
    shell.reset();
    app->exitApplication();
}

// Scenes on a stored group of their own.
class EmapSceneTest : public EmapTest
{
protected:
    // Connecting makes the groups writable. The loadSettings signal is not sent, so these tests
    // work on scenes that they build themselves and not on those of the manager.
    EmapSceneTest() { shell().settings()->onConnected(QStringLiteral("server1")); }

    // The group's name is the e-map's with dots turned into underscores, so emap.test is stored as
    // emap_test. release() gives up the helper's hold on the group as it is passed to the scene.
    std::unique_ptr<QEmapScene> scene(const QString &name = QStringLiteral("emap.test"))
    {
        return std::make_unique<QEmapScene>(
            services(), stored(QString(name).replace('.', '_')).release(), name, nullptr);
    }
    // To be called before scene(), which reads the group as it is built. The values are set
    // between lock() and commit(), the same order that the other tests follow when they write a
    // group.
    void store(const QHash<QString, QVariant> &values)
    {
        auto group = stored("emap_test");
        group->validate();
        ASSERT_TRUE(group->lock());
        group->setValues(values);
        group->commit();
    }
    QTemporaryDir m_folder;
};

TEST_F(EmapSceneTest, UnequalStoredListsFillInTheDefaults)
{
    // The lists belong together by index but differ in length: three objects, one radius, two
    // angles, one position and no rotations. The second camera therefore has its own angle of 30,
    // but the default radius 200 and the position 0,0.
    store({{"objects", QStringList {"video..live..0..d..0", "video..live..0..d..1", "input"}},
        {"radiuses", QVariantList {80}}, {"angles", QVariantList {90, 30}},
        {"positions", QVariantList {QPointF(10, 20)}}});
    auto s = scene();
    const QList<QGraphicsEmapItem *> items = s->emapItems();
    ASSERT_EQ(items.size(), 3);
    // The stacking follows the stored order: the first entry is on top.
    EXPECT_EQ(
        s->objects(), (QStringList {"video..live..0..d..0", "video..live..0..d..1", "input"}));
    EXPECT_EQ(items[0]->radius(), 80);
    EXPECT_EQ(items[0]->angleOfView(), 90);
    EXPECT_EQ(items[0]->pos(), QPointF(10, 20));
    EXPECT_EQ(items[1]->radius(), 200);
    EXPECT_EQ(items[1]->angleOfView(), 30);
    EXPECT_EQ(items[1]->pos(), QPointF(0, 0));
    EXPECT_EQ(items[2]->angleOfView(), 50);
    EXPECT_EQ(items[2]->rotation(), 0);
    // Not a camera: no sector.
    EXPECT_EQ(items[2]->radius(), 0);
}

TEST_F(EmapSceneTest, ALoadAndASaveKeepTheStackingAndTheFormat)
{
    const QStringList objects {"input..live..0..d..0", "input..live..0..d..1", "emap.x"};
    store({{"objects", objects}, {"positions", QVariantList {QPointF(5, 5), QPointF(6, 6)}}});
    auto s = scene();
    // Saving has to write the items from the top down, because loading puts the first entry on
    // top. Writing them from the bottom up would turn the stacking over with each load and save.
    s->saveSettings();
    auto group = stored("emap_test");
    EXPECT_EQ(group->value("objects").toStringList(), objects);
    const QVariantList positions = group->value("positions").toList();
    // Two positions were stored for three objects. After the save each list is as long as the
    // object list, with the defaults written out: 0,0 for the third position and 50 for the
    // angles.
    ASSERT_EQ(positions.size(), 3);
    EXPECT_EQ(positions[0].toPointF(), QPointF(5, 5));
    EXPECT_EQ(positions[2].toPointF(), QPointF(0, 0));
    EXPECT_EQ(group->value("radiuses").toList().size(), 3);
    EXPECT_EQ(group->value("angles").toList().value(0).toInt(), 50);
}

TEST_F(EmapSceneTest, ScenesWithoutWritableSettingsStoreNothing)
{
    // Another holder keeps the group's lock.
    auto other = stored("emap_test");
    other->validate();
    ASSERT_TRUE(other->lock());
    auto s = scene();
    s->addEmapItem("input..live..0..d..0", QPointF(1, 1), 0, 50, 200);
    EXPECT_TRUE(stored("emap_test")->allKeys().isEmpty());
    other->commit();

    // Not connected: the group is read-only.
    shell().settings()->onDisconnected();
    auto readOnly = scene("emap.other");
    readOnly->addEmapItem("input..live..0..d..0", QPointF(1, 1), 0, 50, 200);
    // The item is in the scene although the group cannot be written: editing goes on in memory and
    // only the storing is left out.
    EXPECT_EQ(readOnly->objects().size(), 1);
    // Connected again so that the check reads the server's group. Read while disconnected, an
    // empty group would prove nothing.
    shell().settings()->onConnected(QStringLiteral("server1"));
    EXPECT_TRUE(stored("emap_other")->allKeys().isEmpty());

    // Without a settings object at all.
    QEmapScene bare(services(), nullptr, "emap.bare", nullptr);
    bare.addEmapItem("input..live..0..d..0", QPointF(1, 1), 0, 50, 200);
    EXPECT_EQ(bare.objects().size(), 1);
}

TEST_F(EmapSceneTest, TheBackgroundWidensTheSceneAndKeepsTheItemsInside)
{
    auto s = scene();
    // The picture is smaller than the default scene, 200 by 100 against 400 by 300, and does not
    // shrink it.
    s->setBackground(writePicture(m_folder.path(), "small.png", 200, 100));
    EXPECT_EQ(s->sceneRect(), QRectF(0, 0, 400, 300));
    // Both items lie to the right of the 400 wide scene, and adding does not move them. The larger
    // picture then brings them inside: the limit is the scene's size less the 32 of an icon, 1000
    // - 32 = 968. So 990 becomes 968, and 900 stays.
    s->addEmapItem("input..live..0..d..0", QPointF(900, 10), 0, 50, 200);
    s->addEmapItem("input..live..0..d..1", QPointF(990, 10), 0, 50, 200);
    s->setBackground(writePicture(m_folder.path(), "plan.png", 1000, 800));
    EXPECT_EQ(s->sceneRect(), QRectF(0, 0, 1000, 800));
    EXPECT_EQ(layout(s.get()),
        (QStringList {"input..live..0..d..1@968,10", "input..live..0..d..0@900,10"}));
    // A drag cannot leave the scene either.
    QGraphicsEmapItem *item = s->emapItems().constFirst();
    item->setPos(-40, 900);
    // The same limits hold for a single move: -40 is raised to 0, and 900 is cut to 800 - 32 =
    // 768.
    EXPECT_EQ(item->pos(), QPointF(0, 768));

    // Drawn from the file; a changed file shows at the next paint.
    const auto colourAt = [&](int x, int y) {
        // Draws a 50 by 50 piece of the scene at its own size and reads the middle, so the colour
        // is that of the scene point 25 right of and 25 below the one given.
        QImage target(50, 50, QImage::Format_RGB32);
        target.fill(Qt::black);
        QPainter painter(&target);
        s->render(&painter, QRectF(0, 0, 50, 50), QRectF(x, y, 50, 50));
        painter.end();
        return target.pixelColor(25, 25);
    };
    EXPECT_EQ(colourAt(500, 500), QColor(Qt::yellow));
    QImage red(1000, 800, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QDir(m_folder.path()).filePath("plan.png"), "PNG"));
    QFile file(QDir(m_folder.path()).filePath("plan.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time is set a minute ahead so that it differs from the first picture's even if both were
    // written in the same moment. QFile sets a file time only on an open file, which is why the
    // file is opened just for this.
    file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(colourAt(500, 500), QColor(Qt::red));
}

TEST_F(EmapSceneTest, SectorsOfCameras)
{
    auto s = scene();
    s->addEmapItem("video..live..0..d..0", QPointF(100, 100), 0, 50, 35);
    s->addEmapItem("video..live..0..d..1", QPointF(100, 100), 0, 50, 36);
    const QList<QGraphicsEmapItem *> items = s->emapItems();
    // The smallest radius is 36: a value of 35 becomes 0, which means no sector and the plain
    // label rectangle. The items are listed from the top, so the camera added first has index 1.
    EXPECT_EQ(items[1]->radius(), 0);
    EXPECT_EQ(items[1]->boundingRect(), QRectF(-34, 0, 100, 54));
    EXPECT_EQ(items[0]->radius(), 36);
    // The square around the sector has twice the radius as its side, 72. Its middle is at 30,16,
    // towards the right edge of the 32 wide icon, and not at the icon's own middle.
    EXPECT_EQ(items[0]->boundingRect(), QRectF(-6, -20, 72, 72));
    // The sector is centred on angle 0, so it starts half the angle of view before a full turn:
    // 360 - 25 = 335. Half of 91 is cut to 45, which gives 315.
    EXPECT_EQ(items[0]->startAngle(), 335);
    items[0]->setAngleOfView(91);
    EXPECT_EQ(items[0]->startAngle(), 315);

    // Drawn: shaded in front of the lens, not behind the icon.
    auto painted = scene("emap.paint");
    painted->addEmapItem("video..live..0..d..0", QPointF(200, 100), 0, 50, 150);
    // The scene is drawn at one pixel for each unit, so scene points can be read as pixels. The
    // camera at 200,100 looks right when unturned: the point at x 330 lies in front of it and the
    // one at x 120 behind. Turning it by 180 shades the second point.
    const auto shadeAt = [&](QPointF point) {
        QImage target(400, 300, QImage::Format_RGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        painted->render(&painter, QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300));
        painter.end();
        return target.pixelColor(point.toPoint());
    };
    EXPECT_LT(shadeAt(QPointF(330, 116)).red(), 200);
    EXPECT_EQ(shadeAt(QPointF(120, 116)), QColor(Qt::white));
    painted->emapItems().constFirst()->setRotation(180);
    EXPECT_LT(shadeAt(QPointF(120, 116)).red(), 200);
    EXPECT_EQ(stored("emap_paint")->value("rotations").toList().value(0).toDouble(), 180);
}

TEST_F(EmapSceneTest, ScenesNotShownRunNoTimerAndAViewFindsTheirItems)
{
    // A site's login makes an e-map for every recorder: an item index each
    // would run a timer each on the GUI thread.
    std::vector<std::unique_ptr<QEmapScene>> scenes;
    for (int i = 0; i < 300; ++i) {
        scenes.push_back(scene(QStringLiteral("emap.s%1").arg(i)));
        scenes.back()->addEmapItem("video..live..0..d..0", QPointF(100 + i, 100), 0, 50, 120);
    }
    int timers = 0;
    for (const auto &s : scenes) {
        // Timers are counted for the scene object and for its children, since an index may keep
        // its timer in either.
        timers += QAbstractEventDispatcher::instance()->registeredTimers(s.get()).size();
        for (QObject *child : s->findChildren<QObject *>())
            timers += QAbstractEventDispatcher::instance()->registeredTimers(child).size();
    }
    EXPECT_EQ(timers, 0);
    QEmapScene &shown = *scenes[42];
    // Turns on the item index for this one scene, as is needed before a view shows it. The index
    // must also find items added earlier: scene 42 has its item at 100 + 42 = 142.
    shown.indexForViews();
    QGraphicsView view(&shown);
    EXPECT_EQ(shown.itemIndexMethod(), QGraphicsScene::BspTreeIndex);
    const QList<QGraphicsItem *> found = shown.items(QPointF(142, 100));
    const QList<QGraphicsEmapItem *> items = shown.emapItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](QGraphicsItem *item) {
        // The hit may be a child of the e-map item, so a found item counts if it is the item
        // itself or lies below it.
        return item == items.first() || items.first()->isAncestorOf(item);
    }));
}

TEST_F(EmapSceneTest, AViewShowsTheItemsAsDrawnAfterScrollsZoomsAndChanges)
{
    // The count of picture bytes is shared by every item in the process, so it is compared with
    // its value at the start and not with zero. Scene and view live in the inner block, and after
    // it the count must be back where it was.
    const qint64 heldBefore = QGraphicsEmapItem::pictureBytes();
    {
        auto s = scene();
        s->setBackground(writePicture(m_folder.path(), "plan.png", 900, 700));
        // Around the middle, where the view starts.
        s->addEmapItem("video..live..0..d..0", QPointF(400, 300), 37, 120, 90);
        // Turned over, with its label outside the small sector's square.
        s->addEmapItem("video..live..0..d..2", QPointF(500, 390), 200, 60, 40);
        s->addEmapItem("input..live..0..d..0", QPointF(330, 420), 0, 50, 200);
        const QList<QGraphicsEmapItem *> items = s->emapItems();
        QGraphicsView view(s.get());
        view.resize(420, 320);
        view.show();

        // What the view shows against the items drawn directly (a render
        // without a view) through the view's transform: the largest
        // difference of a colour channel. Not at the view's edges, where a
        // glyph cut by the edge is drawn a little differently when drawn
        // directly.
        const auto difference = [&] {
            const QImage shown
                = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QImage drawn(shown.size(), QImage::Format_RGB32);
            drawn.fill(Qt::white);
            QPainter painter(&drawn);
            // Hints, font and transform are taken from the view, so that both images differ only
            // in how the items reached them: through the view's painting or drawn directly.
            painter.setRenderHints(view.renderHints());
            painter.setFont(view.viewport()->font());
            painter.setWorldTransform(view.viewportTransform());
            s->render(&painter, s->sceneRect(), s->sceneRect());
            painter.end();
            int largest = 0;
            constexpr int kEdge = 32;
            for (int y = kEdge; y < shown.height() - kEdge; ++y)
                for (int x = kEdge; x < shown.width() - kEdge; ++x) {
                    const QRgb a = shown.pixel(x, y);
                    const QRgb b = drawn.pixel(x, y);
                    largest = std::max({largest, std::abs(qRed(a) - qRed(b)),
                        std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                }
            return largest;
        };
        const auto scroll = [&](int dx, int dy) {
            view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->value() + dx);
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + dy);
        };
        // The steps build on each other: each change is made in the state that the earlier ones
        // left, so the order is part of the test. Each aims at something that a kept picture
        // depends on, such as rotation, selection, font, scale or scroll position.
        const struct
        {
            const char *step;
            std::function<void()> change;
        } steps[] = {
            {"first paint", [] {}},
            {"turned item", [&] { items[2]->setRotation(250); }},
            {"angle of view", [&] { items[2]->setAngleOfView(200); }},
            {"radius", [&] { items[1]->setRadius(120); }},
            {"selected", [&] { items[0]->setSelected(true); }},
            {"font",
                [&] {
                    QFont font = view.viewport()->font();
                    font.setPointSize(font.pointSize() + 6);
                    view.viewport()->setFont(font);
                }},
            {"scrolled", [&] { scroll(17, 23); }},
            {"scrolled back", [&] { scroll(-9, -23); }},
            {"zoomed", [&] { view.scale(2, 2); }},
            {"zoomed and scrolled", [&] { scroll(31, 40); }},
            {"turned view", [&] { view.rotate(30); }},
            {"zoomed out", [&] { view.resetTransform(); }},
        };
        for (const auto &step : steps) {
            step.change();
            // A stale picture differs by far more than rounding.
            EXPECT_LE(difference(), 4) << step.step;
        }
        // Shows that pictures were really held during the steps. Without this the comparison could
        // pass with nothing kept at all.
        EXPECT_GT(QGraphicsEmapItem::pictureBytes(), heldBefore);
    }
    EXPECT_EQ(QGraphicsEmapItem::pictureBytes(), heldBefore);
}

TEST_F(EmapSceneTest, AShortClickTriggersTheAction)
{
    qint64 now = 1000;
    // Replaces the clock for all items with a local counter, so the length of a click is exact.
    // The function refers to a local variable and has to be taken out again at the end of the
    // test.
    QGraphicsEmapItem::setClock([&now] { return now; });
    auto s = scene();
    s->addEmapItem("input..live..0..d..0", QPointF(10, 10), 0, 50, 200);
    const auto click = [&](qint64 heldMs) {
        for (QEvent::Type type :
            {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
            QGraphicsSceneMouseEvent event(type);
            event.setScenePos(QPointF(20, 20));
            event.setButton(Qt::LeftButton);
            event.setButtons(
                type == QEvent::GraphicsSceneMousePress ? Qt::LeftButton : Qt::NoButton);
            QCoreApplication::sendEvent(s.get(), &event);
            // Time moves on after the press, so the release sees exactly heldMs. A click of 119
            // triggers and one of 120 does not: the limit itself is already too long.
            now += heldMs;
        }
    };
    click(119);
    EXPECT_EQ(m_actions.triggered, (QStringList {"input..live..0..d..0"}));
    click(120);
    EXPECT_EQ(m_actions.triggered.size(), 1);
    // A neighbour 32 to the left, added later, lies above with its label
    // over the icon: the press still reaches the icon's item.
    s->addEmapItem("input..live..0..d..1", QPointF(-22, 10), 0, 50, 200);
    // The neighbour's icon covers x from -22 to 10, but its label rectangle reaches from -56 to 44
    // and so includes the press at 20,20. Choosing the topmost rectangle would trigger the wrong
    // object.
    click(10);
    EXPECT_EQ(m_actions.triggered, (QStringList {"input..live..0..d..0", "input..live..0..d..0"}));
    // An object without action on top: blank, and a click does nothing.
    s->addEmapItem("nothing.served", QPointF(10, 10), 0, 50, 200);
    EXPECT_EQ(s->emapItems().constFirst()->action(), nullptr);
    click(10);
    EXPECT_EQ(m_actions.triggered.size(), 2);
    QImage target(100, 100, QImage::Format_RGB32);
    QPainter painter(&target);
    // Nothing is compared here. The drawing has to get through with an item whose action is null.
    s->render(&painter, QRectF(0, 0, 100, 100), QRectF(-40, 0, 100, 100));
    painter.end();
    QGraphicsEmapItem::setClock({});
}

TEST_F(EmapSceneTest, DropsAddItemsOnlyForServedObjectsInAdministratorMode)
{
    auto s = scene();
    const auto accepted = [&](const QString &text) {
        QMimeData data;
        data.setText(text);
        QGraphicsSceneDragDropEvent enter(QEvent::GraphicsSceneDragEnter);
        enter.setMimeData(&data);
        enter.setScenePos(QPointF(40, 50));
        enter.setProposedAction(Qt::CopyAction);
        QCoreApplication::sendEvent(s.get(), &enter);
        // The drop is sent only if the enter event was accepted, as a view would do. The result is
        // thus the scene's answer to the enter event, and the layout check below shows what the
        // drop did.
        if (!enter.isAccepted())
            return false;
        QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
        drop.setMimeData(&data);
        drop.setScenePos(QPointF(40, 50));
        drop.setProposedAction(Qt::CopyAction);
        QCoreApplication::sendEvent(s.get(), &drop);
        return true;
    };
    EXPECT_FALSE(accepted("input..live..0..d..0"));
    shell().admin()->enterAdministratorMode();
    // An e-map is refused on its own scene, even in administrator mode. The next text is refused
    // because no action serves it.
    EXPECT_FALSE(accepted("emap.test"));
    EXPECT_FALSE(accepted("nothing.served"));
    EXPECT_TRUE(accepted("input..live..0..d..0"));
    EXPECT_EQ(layout(s.get()), (QStringList {"input..live..0..d..0@40,50"}));
    // Items move only in administrator mode.
    EXPECT_TRUE(s->emapItems().constFirst()->flags() & QGraphicsItem::ItemIsMovable);
    shell().admin()->logOut();
    // Leaving administrator mode also changes items that are already in the scene, not just those
    // added later.
    EXPECT_FALSE(s->emapItems().constFirst()->flags() & QGraphicsItem::ItemIsMovable);
}

TEST_F(EmapSceneTest, TheContextMenuRemovesItemsAndLoadsBackgrounds)
{
    auto s = scene();
    s->addEmapItem("input..live..0..d..0", QPointF(10, 10), 0, 50, 200);
    QStringList offered;
    QString choose;
    // Answers in place of a shown menu: it records the entries offered and picks the one whose
    // text is in choose, or none. It refers to local variables, so it is taken out at the end of
    // the test.
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        for (QAction *entry : menu->actions())
            offered.append(entry->text());
        for (QAction *entry : menu->actions())
            if (entry->text() == choose)
                return entry;
        return nullptr;
    });
    const auto menuAt = [&](QPointF at, const char *entry) {
        offered.clear();
        choose = QLatin1String(entry);
        QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
        event.setScenePos(at);
        // Qt events start out accepted. Ignoring the event first makes isAccepted() tell what the
        // scene decided.
        event.ignore();
        QCoreApplication::sendEvent(s.get(), &event);
        return event.isAccepted();
    };
    // Outside administrator mode there is no menu.
    EXPECT_FALSE(menuAt(QPointF(20, 20), "Remove action"));
    EXPECT_TRUE(offered.isEmpty());

    shell().admin()->enterAdministratorMode();
    PromptRecorder prompts;
    const QString plan = writePicture(m_folder.path(), "plan.png", 1000, 800);
    // The answer is queued before the menu opens, because choosing the entry asks for the file
    // while the menu event is still being handled.
    prompts.queueText(plan);
    EXPECT_TRUE(menuAt(QPointF(300, 200), "Load a new background image..."));
    EXPECT_EQ(offered, (QStringList {"Load a new background image..."}));
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].kind, QPromptRequest::OpenFile);
    EXPECT_EQ(prompts.requests()[0].title, "Open Image");
    EXPECT_EQ(prompts.requests()[0].folder, QDir::homePath());
    EXPECT_EQ(prompts.requests()[0].filter, "Image Files (*.png *.jpg *.bmp)");
    EXPECT_EQ(s->sceneRect(), QRectF(0, 0, 1000, 800));
    EXPECT_EQ(stored("emap_test")->value("backgroundPath").toString(), plan);

    // On the label, below the icon: still the background's menu.
    EXPECT_FALSE(menuAt(QPointF(20, 50), ""));
    EXPECT_EQ(offered, (QStringList {"Load a new background image..."}));
    EXPECT_TRUE(menuAt(QPointF(20, 20), "Remove action"));
    EXPECT_TRUE(s->objects().isEmpty());
    EXPECT_TRUE(stored("emap_test")->value("objects").toStringList().isEmpty());
    QPopupRunner::setMenuResponder({});
}

} // namespace
