// The grid layout manager and its default layouts: the catalogue, the tree
// built from a recorder tree, the default layouts by camera count, the
// "All cameras" layouts, the stored layout items and the tree operations.

#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutmanagerplugin.h"
#include "client/live/gridlayoutsettings.h"
#include "client/live/livekivmodule.h"
#include "client/live/tests/layouttreefixture.h"
#include "client/shell/settingsmanager.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "media/deviceinfo.h"
#include "media/ifchannels.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QBitArray>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

// The ids follow the pattern gridNxNcM. A type missing from the catalogue is made up only when
// both sides are equal, M is N times N and N is at most 12, so 9x9c81 and 12x12c144 work while
// 13x13c169, 9x9c80 and 3x2c6 give null.
TEST_F(LayoutTree, CatalogueHoldsTheBuiltInTypesAndSquareGridsBeyondIt)
{
    const QDomElement types = manager()->layoutTypes();
    // The catalogue has two levels, groups and the types inside them, so the direct children are
    // counted first and the types are then summed over the groups.
    EXPECT_EQ(childIds(types).size(), 3);
    int count = 0;
    for (QDomElement group = types.firstChildElement(); !group.isNull();
         group = group.nextSiblingElement())
        count += childIds(group).size();
    EXPECT_EQ(count, 29);
    QGridData *grid = manager()->gridDataObject("layout.grid4x4c7");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->size(), QSize(4, 4));
    // 4x4c7 has seven areas on sixteen cells, so some areas span several cells; the first one
    // covers a 2 x 2 block. This is what a made-up square grid cannot express.
    EXPECT_EQ(grid->rects().at(0), QRect(0, 0, 2, 2));
    EXPECT_FALSE(shell().icons()->icon("layout.grid4x4c7").isNull());
    // Square types the catalogue lacks get their N x N single cells.
    const struct
    {
        const char *type;
        QSize size;
    } rows[] = {{"layout.grid1x1", {1, 1}}, {"layout.grid9x9c81", {9, 9}},
        {"layout.grid12x12c144", {12, 12}}, {"layout.grid13x13c169", {}}, {"layout.grid9x9c80", {}},
        {"layout.grid3x2c6", {}}, {"layout.nothing", {}}};
    for (const auto &row : rows) {
        // A null grid is mapped to a default QSize, which equals the {} in the rows, so refused
        // types and accepted ones go through the same comparison.
        QGridData *square = manager()->gridDataObject(row.type);
        EXPECT_EQ(square ? square->size() : QSize(), row.size) << row.type;
    }
    EXPECT_EQ(manager()->gridDataObject("layout.grid12x12c144")->rects().size(), 144);
    // ... and the listing stays the document's.
    EXPECT_EQ(QDvrGridLayoutManager::findItem(types, "layout.grid1x1"), QDomElement());
}

namespace {

// Puts a layouts.xml with the given text into the folder that LayoutTree hands to its callback.
// The derived fixtures differ in that text alone.
class LayoutsBesideTheProgram : public LayoutTree
{
protected:
    // The lambda keeps the bare pointer, so the text must outlive the call; the derived classes
    // pass string literals. The ASSERT is allowed in it because the lambda returns void, and a
    // failure leaves just the lambda, not the test.
    LayoutsBesideTheProgram(const char *text)
        : LayoutTree([text](const QString &folder) {
            // The file is local, so its destructor flushes and closes it when the lambda returns,
            // before anybody can read a half-written catalogue.
            QFile file(folder + "/layouts.xml");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        })
    { }
};

// A well-formed catalogue with one group and one type, small enough that a leftover built-in type
// would show at once.
class OwnLayouts : public LayoutsBesideTheProgram
{
protected:
    OwnLayouts()
        : LayoutsBesideTheProgram("<layouts><group text='Mine' icon='folder'>"
                                  "<layout id='layout.grid1x1' text='One' icon='x' w='1' h='1'>"
                                  "<rect x='0' y='0' w='1' h='1'/></layout></group></layouts>")
    { }
};

// The text breaks off inside the group tag, so it is not well-formed XML and cannot be parsed.
class BrokenLayouts : public LayoutsBesideTheProgram
{
protected:
    BrokenLayouts()
        : LayoutsBesideTheProgram("<layouts><group text='Mine'")
    { }
};

} // namespace

// A readable file takes the place of the built-in catalogue instead of being merged with it.
TEST_F(OwnLayouts, ReplaceTheCatalogue)
{
    // In this notation children stand in parentheses behind their parent's id. The root and the
    // group have no id, which leaves two bare pairs around the single type.
    EXPECT_EQ(shape(manager()->layoutTypes()).toStdString(), "((layout.grid1x1))");
    // Seven areas do not fill a 4 x 4 grid with single cells, so the square rule cannot supply
    // this type either and null proves that the built-in one is gone.
    EXPECT_EQ(manager()->gridDataObject("layout.grid4x4c7"), nullptr);
}

// After a parse failure the built-in catalogue stays in use. Both types asked for here must come
// from it: 4x4c7 has merged cells and 9x7c63 is not square, so neither could be made up.
TEST_F(BrokenLayouts, AreIgnored)
{
    EXPECT_NE(manager()->gridDataObject("layout.grid4x4c7"), nullptr);
    EXPECT_NE(manager()->gridDataObject("layout.grid9x7c63"), nullptr);
}

// Below four cameras there is one 1x1 layout per camera. From four on there are enough 2x2 layouts
// for all cameras, rounded up, plus larger grids. For 40 cameras that is 40/4 = 10 of 2x2, 40/16 =
// 3 of 4x4 and 40/36 = 2 of 6x6.
TEST_F(LayoutTree, DefaultLayoutsFollowTheCameraCount)
{
    const struct
    {
        int cameras;
        QList<QPair<const char *, int>> types; // type, count
    } rows[] = {
        {3, {{"layout.grid1x1", 3}}},
        {4, {{"layout.grid2x2c4", 1}}},
        {9, {{"layout.grid2x2c4", 3}, {"layout.grid3x3c9", 1}}},
        {10, {{"layout.grid2x2c4", 3}, {"layout.grid4x4c16", 1}}},
        {20, {{"layout.grid2x2c4", 5}, {"layout.grid4x4c16", 2}, {"layout.grid5x5c25", 1}}},
        {26, {{"layout.grid2x2c4", 7}, {"layout.grid4x4c16", 2}, {"layout.grid6x6c36", 1}}},
        {40, {{"layout.grid2x2c4", 10}, {"layout.grid4x4c16", 3}, {"layout.grid6x6c36", 2}}},
        {81, {{"layout.grid2x2c4", 21}, {"layout.grid4x4c16", 6}, {"layout.grid6x6c36", 3}}},
        {100, {{"layout.grid2x2c4", 25}, {"layout.grid4x4c16", 7}, {"layout.grid6x6c36", 3}}},
    };
    QStringList recorders;
    for (const auto &row : rows) {
        const QString id = QString("pelk%1").arg(row.cameras);
        recorders.append(id);
        // The recorders are described before load(), so their layouts are there when it returns
        // and the test need not wait for events.
        describe(id, firstBits(row.cameras));
    }
    recorders.append("pelk0"); // no description: no layouts
    tree = recorderTree(recorders);
    load();
    for (const auto &row : rows) {
        const QString id = QString("pelk%1").arg(row.cameras);
        QStringList expected;
        // The number after the l runs on through the types of one recorder and does not restart.
        // With 20 cameras l1 to l5 are 2x2, l6 and l7 are 4x4 and l8 is 5x5.
        int k = 0;
        for (const auto &[type, count] : row.types)
            for (int i = 0; i < count; ++i)
                expected.append(QString("%1.l%2.%3").arg(type).arg(++k).arg(id));
        EXPECT_EQ(childIds(item("layoutGroup." + id)), expected) << row.cameras;
    }
    EXPECT_FALSE(item("layoutGroup.pelk0").hasChildNodes());
    EXPECT_EQ(item("layout.grid2x2c4.l1.pelk4").attribute("text"), "L1 2x2 4 cameras");
    EXPECT_EQ(item("layout.grid3x3c9.l4.pelk9").attribute("text"), "L4 3x3 9 cameras");
    EXPECT_EQ(item("layout.grid2x2c4.l1.pelk4").attribute("time"), "5");

    // 9 cameras: the third 2x2 layout shows camera 8 and three empty areas,
    // the 3x3 one all nine.
    QGridLayoutSettings *third = manager()->settingsObject("layout.grid2x2c4.l3.pelk9");
    // Layouts of one type share out the cameras in order: the third 2x2 one starts at 2 * 4 = 8,
    // the last of the nine cameras, and its other areas stay empty.
    EXPECT_EQ(third->view(0), path("pelk9", 8));
    EXPECT_EQ(third->view(1), "");
    QGridLayoutSettings *nine = manager()->settingsObject("layout.grid3x3c9.l4.pelk9");
    EXPECT_EQ(nine->view(8), path("pelk9", 8));
    // 20 cameras: the second 4x4 layout starts at camera 16.
    QGridLayoutSettings *second = manager()->settingsObject("layout.grid4x4c16.l7.pelk20");
    // Cameras 16 to 19 fill areas 0 to 3, so area 4 is the first empty one.
    EXPECT_EQ(second->view(0), path("pelk20", 16));
    EXPECT_EQ(second->view(4), "");
}

// Visible channels need not be contiguous. The layout id counts the visible cameras from 1, while
// the text and the view carry the channel number: l2 shows channel 4 and is called "Gate 4".
TEST_F(LayoutTree, SingleCameraLayoutsAreNamedAfterTheChannelTheyShow)
{
    describe("pelkgap", mask({1, 4, 6}, 8), "Gate");
    tree = recorderTree({"pelkgap"});
    load();
    const QDomElement recorder = item("layoutGroup.pelkgap");
    const QList<int> shown {1, 4, 6};
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        const QString id = QString("layout.grid1x1.l%1.pelkgap").arg(i + 1);
        texts.append(item(id).attribute("text"));
        EXPECT_EQ(manager()->settingsObject(id)->view(0), path("pelkgap", shown[i]));
    }
    EXPECT_EQ(texts, (QStringList {"Gate 1", "Gate 4", "Gate 6"}));
    EXPECT_EQ(childIds(recorder).size(), 3);
}

// The grid is the smallest square one that holds the cameras below the group, counted through
// nested groups. Its type is part of the layout id, so growing past 9 cameras yields a new layout
// under a new id rather than a change to the old one.
TEST_F(LayoutTree, GroupsKeepAnAllCamerasLayoutThatGrowsWithTheirCameras)
{
    describe("pelka", firstBits(5));
    tree = "<item object='group.root' group='1'><item object='g1' group='1'>"
           "<item object='g2' group='1'><item object='pelka'/></item></item>"
           "<item object='pelkb'/></item>";
    load();
    EXPECT_EQ(shape(manager()->layouts()),
        "layoutGroup.group.root(layoutGroup.g1(layout.grid3x3c9.g1.allCameras "
        "layoutGroup.g2(layout.grid3x3c9.g2.allCameras layoutGroup.pelka("
        "layout.grid2x2c4.l1.pelka layout.grid2x2c4.l2.pelka layout.grid3x3c9.l3.pelka))) "
        "layoutGroup.pelkb)");
    // Five cameras in a 3x3 grid occupy areas 0 to 4; area 5 is the first empty one.
    QGridLayoutSettings *all = manager()->settingsObject("layout.grid3x3c9.g1.allCameras");
    EXPECT_EQ(all->view(4), path("pelka", 4));
    EXPECT_EQ(all->view(5), "");
    // The user may edit the contents of such a layout but not delete it, as the manager itself
    // creates and replaces it.
    EXPECT_FALSE(manager()->canDelete("layout.grid3x3c9.g1.allCameras"));
    EXPECT_TRUE(manager()->canModifyData("layout.grid3x3c9.g1.allCameras"));

    // The spy starts after load(), so it records what the growth causes and not the notices of
    // building the tree.
    QSignalSpy changes(manager(), &QDvrGridLayoutManager::layoutChanged);
    // Nine cameras still fit; the tenth replaces the layout in every group
    // above the recorder.
    describe("pelka", firstBits(9));
    // A changed description is announced with a delay, so the loop must keep processing events
    // until the new camera turns up. The settings object can be dereferenced because load() has
    // already made this layout.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return manager()->settingsObject("layout.grid3x3c9.g2.allCameras")->view(8)
            == path("pelka", 8);
    }));
    EXPECT_FALSE(item("layout.grid3x3c9.g1.allCameras").isNull());
    describe("pelka", firstBits(10));
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !item("layout.grid4x4c16.g1.allCameras").isNull();
    }));
    EXPECT_FALSE(item("layout.grid4x4c16.g2.allCameras").isNull());
    EXPECT_TRUE(item("layout.grid3x3c9.g1.allCameras").isNull());
    // The settings object outlives its item in the tree: it can still be fetched by the old id and
    // is merely disabled.
    EXPECT_FALSE(manager()->settingsObject("layout.grid3x3c9.g1.allCameras")->enabled());
    bool removed = false;
    // The id alone is not enough, since other notices may name the same layout; the second
    // argument must be 3 as well.
    for (const QList<QVariant> &change : changes)
        removed |= change.at(0).toString() == "layout.grid3x3c9.g1.allCameras"
            && change.at(1).toInt() == 3;
    EXPECT_TRUE(removed);
    // The replacement takes the first place in the group, where the old layout stood.
    EXPECT_EQ(childIds(item("layoutGroup.g1")).first(), "layout.grid4x4c16.g1.allCameras");
    // The stored layouts were made once: the recorder keeps them.
    EXPECT_EQ(childIds(item("layoutGroup.pelka")).size(), 3);
    // A recorder described later gets its layouts then; the root no
    // "All cameras" layout.
    describe("pelkb", firstBits(4));
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return item("layoutGroup.pelkb").hasChildNodes();
    }));
    EXPECT_EQ(
        childIds(manager()->layouts()), (QStringList {"layoutGroup.g1", "layoutGroup.pelkb"}));
}

// Guards against one notice and one rebuild for each new layout, which would make a large login
// slow.
TEST_F(LayoutTree, RecordersDescribedInABurstGetLayoutsWithoutANoticePerLayout)
{
    // After a login to a large site the descriptions come in one burst,
    // after the tree was attached.
    QString text = "<item object='group.root' group='1'><item object='g1' group='1'>";
    for (int i = 0; i < 40; ++i)
        text += QString("<item object='pelkr%1'/>").arg(i);
    tree = text + "</item></item>";
    load();
    // Without this the test would prove nothing: the layouts must come from the later
    // descriptions, not from load().
    ASSERT_FALSE(item("layoutGroup.pelkr0").hasChildNodes());
    QSignalSpy changes(manager(), &QDvrGridLayoutManager::layoutChanged);
    for (int i = 0; i < 40; ++i)
        describe(QString("pelkr%1").arg(i), firstBits(4));
    // Each description is announced a flush delay after its change; a busy
    // console meets them all at once. Without this pause the first ones
    // could come alone, a few at a time, as single recorders do.
    QTest::qSleep(QDeviceInfo::kDefaultFlushDelayMs + 200);
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        for (int i = 0; i < 40; ++i)
            if (!item(QString("layoutGroup.pelkr%1").arg(i)).hasChildNodes())
                return false;
        return true;
    }));
    EXPECT_EQ(childIds(item("layoutGroup.pelkr39")), QStringList {"layout.grid2x2c4.l1.pelkr39"});
    // 160 cameras: the largest grid, filled from the first recorders.
    QGridLayoutSettings *all = manager()->settingsObject("layout.grid12x12c144.g1.allCameras");
    ASSERT_TRUE(all);
    // The grid has 144 areas and each recorder has 4 cameras, so 36 recorders fill it. The last
    // area, 143 = 35 * 4 + 3, shows camera 3 of recorder 35.
    EXPECT_EQ(all->view(143), path("pelkr35", 3));
    // The listeners hear that the tree changed once the burst is over,
    // never of each layout.
    ASSERT_TRUE(waitFor([&] {
        // The notice may come after the layouts are visible, so it gets a wait of its own before
        // the spy is checked.
        QCoreApplication::processEvents();
        return !changes.isEmpty();
    }));
    // An empty id with 0 stands for the tree as a whole; a notice that names a layout fails here.
    for (const QList<QVariant> &change : changes)
        EXPECT_EQ(change, (QList<QVariant> {QString(), 0})) << qPrintable(change.at(0).toString());
    EXPECT_LE(changes.count(), 2);
}

// The steps build on one another: each move changes the order that the next expectation starts
// from, so inserting or reordering calls shifts the later results.
TEST_F(LayoutTree, SequencesItemsAndMovesFollowTheTree)
{
    tree = "<item object='group.root' group='1'><item object='g1' group='1'>"
           "<item object='g2' group='1'/></item><item object='pelkx'/></item>";
    load();
    const QString a = manager()->addLayout("a", "layout.grid2x2c4", "A", 5, "layoutGroup.g1");
    const QString b = manager()->addLayout("b", "layout.grid2x2c4", "B", 0, "layoutGroup.g1");
    const QString c = manager()->addLayout("c", "layout.grid3x3c9", "C", 10, "layoutGroup.g1");
    const QString d = manager()->addLayout("d", "layout.grid2x2c4", "D", 3, "layoutGroup.g2");
    EXPECT_EQ(a, "layout.grid2x2c4.a");
    // Three refused calls: a parent id without its layoutGroup prefix, an unknown parent and an
    // empty name. Each returns an empty id, and the child list below shows that nothing was added.
    EXPECT_EQ(manager()->addLayout("e", "layout.grid2x2c4", "E", 3, "g1"), "");
    EXPECT_EQ(manager()->addLayout("e", "layout.grid2x2c4", "E", 3, "layoutGroup.none"), "");
    EXPECT_EQ(manager()->addLayout("", "layout.grid2x2c4", "E", 3, "layoutGroup.g1"), "");
    // In a folder a new layout goes after the first child.
    EXPECT_EQ(childIds(item("layoutGroup.g1")), (QStringList {"layoutGroup.g2", c, b, a}));

    using Seq = QList<QPair<QString, int>>;
    // The sequence walks the tree depth first, so d in the nested g2 comes before c. Layout b is
    // left out because its time is 0; items() below lists it all the same.
    EXPECT_EQ(manager()->sequence("layoutGroup.g1"), (Seq {{d, 3}, {c, 10}, {a, 5}}));
    EXPECT_EQ(manager()->sequence("layoutGroup.none"), Seq());
    using Items = QList<QPair<QString, QString>>;
    EXPECT_EQ(manager()->items("layoutGroup.g1"), (Items {{d, "D"}, {c, "C"}, {b, "B"}, {a, "A"}}));

    EXPECT_FALSE(manager()->canMove(a, "group.root"));
    EXPECT_TRUE(manager()->canMove(a, b));
    // Dropping on a layout puts the moved one right behind it, while dropping on a group makes it
    // the first child.
    manager()->move(a, c); // after c
    EXPECT_EQ(childIds(item("layoutGroup.g1")), (QStringList {"layoutGroup.g2", c, a, b}));
    manager()->move(b, "layoutGroup.g2"); // before g2's first child
    EXPECT_EQ(childIds(item("layoutGroup.g2")), (QStringList {b, d}));
    manager()->move(c, "layoutGroup.pelkx"); // into an empty recorder group
    EXPECT_EQ(childIds(item("layoutGroup.pelkx")), (QStringList {c}));
    EXPECT_EQ(manager()->parent(c), "layoutGroup.pelkx");

    manager()->setText(a, "A2");
    manager()->setTime(a, 7);
    EXPECT_EQ(manager()->text(a), "A2");
    EXPECT_EQ(manager()->time(a), 7);
    // Unknown ids are harmless to ask for: they give 0 and an empty text.
    EXPECT_EQ(manager()->time("layout.none"), 0);
    EXPECT_EQ(manager()->text("layout.none"), "");
    EXPECT_TRUE(manager()->contains("group.root"));
    EXPECT_TRUE(manager()->canAddChild("layoutGroup.g2"));
    EXPECT_FALSE(manager()->canAddChild("layoutGroup.none"));

    // Removing and adding the same layout again gives the same settings.
    QGridLayoutSettings *settings = manager()->settingsObject(d);
    settings->setView(1, "video..live..0..pelkx..1");
    manager()->remove(d);
    EXPECT_FALSE(manager()->contains(d));
    EXPECT_FALSE(settings->enabled());
    EXPECT_EQ(manager()->addLayout("d", "layout.grid2x2c4", "D", 3, "layoutGroup.g2"), d);
    EXPECT_EQ(manager()->settingsObject(d), settings);
    EXPECT_TRUE(settings->enabled());
    // Removing a group is ignored, since groups mirror the recorder tree; just layouts can be
    // taken out.
    manager()->remove("layoutGroup.g2");
    EXPECT_TRUE(manager()->contains("layoutGroup.g2"));

    QDomDocument copy;
    QDomElement parent = copy.createElement("item");
    // Takes the recorder's own id, without prefix, and adds its group with the layouts below it to
    // an element of another document. Layout c is there because it was moved into pelkx above.
    manager()->appendRecorderGroup("pelkx", parent);
    EXPECT_EQ(shape(parent), "(layoutGroup.pelkx(" + c + "))");
}

// Covers the order of the user's layouts both on reloading in the same shell and after a restart.
TEST_F(LayoutTree, StoredLayoutItemsComeBackInTheirOrder)
{
    describe("pelkr", firstBits(4));
    tree = "<item object='group.root' group='1'><item object='g1' group='1'>"
           "<item object='pelkr'/></item></item>";
    load();
    for (const char *name : {"x1", "x2", "x3"})
        manager()->addLayout(name, "layout.grid2x2c4", name, 5, "layoutGroup.g1");
    manager()->addLayout("y1", "layout.grid3x3c9", "y1", 5, "layoutGroup.pelkr");
    // Each new layout goes in after the first child, which gives x3, x2, x1. Moving x1 behind x3
    // makes it x3, x1, x2, which is neither the order of creation nor its reverse, so a restored
    // order cannot be right by chance.
    manager()->move("layout.grid2x2c4.x1", "layout.grid2x2c4.x3");
    const QString before = shape(manager()->layouts());
    // The second round saves what the first one restored and so catches an order that shifts with
    // each save and load.
    for (int round = 0; round < 2; ++round) {
        save();
        load();
        EXPECT_EQ(shape(manager()->layouts()), before) << round;
    }
    // A new shell on the same settings; the camera count changed, the
    // stored layouts stay and no defaults are made.
    restartShell();
    describe("pelkr", firstBits(9));
    tree = "<item object='group.root' group='1'><item object='g1' group='1'>"
           "<item object='pelkr'/></item></item>";
    load();
    const QString after = shape(manager()->layouts());
    // The "All cameras" layout is derived from the camera count and grows from 2x2 to 3x3. The
    // replaced text includes the g1 part, so the recorder's own 2x2 layouts must still match
    // unchanged.
    EXPECT_EQ(after, QString(before).replace("grid2x2c4.g1.allCameras", "grid3x3c9.g1.allCameras"));
}

// The texts hold what is easily lost in XML: markup characters, both kinds of quotes, the end of a
// CDATA section, line breaks and tabs that a parser turns into spaces in attributes, non-Latin
// letters and outer spaces.
TEST_F(LayoutTree, StoredLayoutTextsComeBackAsTyped)
{
    const QStringList texts {"Gate & yard", "<b>bold</b>", "say \"cheese\"", "it's ]]> here",
        "two\nlines\tand a tab\r", "Ворота 3", "  spaced  "};
    describe("pelkt", firstBits(4));
    tree = recorderTree({"pelkt"});
    load();
    QStringList ids;
    // The index doubles as the time, so the values differ and a mix-up between layouts would show;
    // the first layout also covers a time of 0.
    for (int i = 0; i < texts.size(); ++i)
        ids.append(manager()->addLayout(
            QString("t%1").arg(i), "layout.grid2x2c4", texts[i], i, "layoutGroup.pelkt"));
    // A default layout is renamed too, which shows that after the restart it is read from the
    // store and not made anew with its default text.
    manager()->setText("layout.grid2x2c4.l1.pelkt", texts.first());
    restartShell();
    describe("pelkt", firstBits(4));
    tree = recorderTree({"pelkt"});
    load();
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(manager()->text(ids[i]), texts[i]) << i;
        EXPECT_EQ(manager()->time(ids[i]), i) << i;
    }
    EXPECT_EQ(manager()->text("layout.grid2x2c4.l1.pelkt"), texts.first());
}

// Making default layouts must not create a channel object for each camera, which would be costly
// on a large site. A served camera's stream count is known; for the others the last of
// kUnservedStreamCount streams is assumed.
TEST_F(LayoutTree, DefaultLayoutsShowEachCamerasLastStreamWithoutMakingTheCameras)
{
    describe("pelks", firstBits(4));
    IfObjectManager *objects = shell().app()->objectManager();
    // Camera 1 is served already, with one stream.
    QIfHolder<IfVideoChannelService> served
        = objects->object<IfVideoChannelService>(path("pelks", 1));
    ASSERT_TRUE(served);
    // Set before load(), because the stream is chosen when the layouts are made. With one stream
    // the last index is 0.
    ASSERT_TRUE(served->setStreamCount(1));
    tree = recorderTree({"pelks"});
    load();
    QGridLayoutSettings *layout = manager()->settingsObject("layout.grid2x2c4.l1.pelks");
    ASSERT_EQ(layout->view(1), path("pelks", 1));
    EXPECT_EQ(layout->stream(1), 0);
    // Area 1 is left out because the test itself has put that camera into the object manager.
    for (int area : {0, 2, 3}) {
        EXPECT_EQ(layout->stream(area), IfVideoChannel::kUnservedStreamCount - 1) << area;
        EXPECT_FALSE(objects->contains(path("pelks", area))) << area;
    }
}

// An edit must reach the store before the disconnect drops the settings, or it would be lost on
// the next login.
TEST_F(LayoutTree, PendingLayoutEditsAreWrittenBeforeTheSettingsGo)
{
    tree = recorderTree({"pelkq"});
    load();
    const QString id = manager()->addLayout("z", "layout.grid2x2c4", "Z", 5, "layoutGroup.pelkq");
    manager()->settingsObject(id)->setView(2, "video..live..0..pelkq..3");
    save();
    shell().settings()->onDisconnected();
    emit shell().connection()->connectionStateChanged(Disconnected);
    shell().settings()->onConnected("server1");
    // A fresh object is built directly instead of asking the manager, whose existing object would
    // still hold the edit in memory and hide a missing write.
    QGridLayoutSettings again(services(), id, QString());
    EXPECT_EQ(again.areaCount(), 4);
    EXPECT_EQ(again.view(2), "video..live..0..pelkq..3");
}
