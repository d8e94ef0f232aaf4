// Grid data and the settings of a grid layout: the grid's rules for areas,
// the zoom clamp, the signals, and the round trip through the server-scoped
// settings group.

#include "client/live/griddata.h"
#include "client/live/gridlayoutsettings.h"
#include "client/shell/settingsmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDomDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using tolmarc::test::KivFixture;

namespace {

// The parsed tree lives in the caller's document and the next call replaces it, so an element from
// an earlier call should not be used again. Text that does not parse fails the test here and gives
// a null element.
QDomElement element(QDomDocument &document, const QString &text)
{
    EXPECT_TRUE(document.setContent(text));
    return document.documentElement();
}

QList<QRect> singleCells(int w, int h)
{
    // Row by row, so the cell at x, y has the index y * w + x: in a grid of 4 by 4 the cell 1, 1
    // is number 5.
    QList<QRect> rects;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rects.append(QRect(x, y, 1, 1));
    return rects;
}

} // namespace

TEST(GridData, ReadsLayoutElementsAndNormalises)
{
    QDomDocument document;
    QGridData grid;
    // One bad dimension resets both: w is 0 while h is a valid 3, yet the result is 1 by 1 and not
    // 1 by 3.
    grid.fromElement(element(document, "<layout w='0' h='3'/>"));
    EXPECT_EQ(grid.size(), QSize(1, 1));
    EXPECT_EQ(grid.rects(), (QList<QRect> {QRect(0, 0, 1, 1)}));

    // An area is kept at the index of its top left cell. The first goes to 0 and covers cell 1,
    // the third goes to 0 + 1 * 2 = 2. The second begins in column 1 with width 2, past the two
    // columns, so it is dropped and cell 3 stays null.
    grid.fromElement(element(document,
        "<layout w='2' h='2'><rect x='0' y='0' w='2' h='1'/><rect x='1' y='1' w='2' h='1'/>"
        "<rect x='0' y='1' w='1' h='1'/></layout>"));
    EXPECT_EQ(grid.size(), QSize(2, 2));
    EXPECT_EQ(
        grid.rects(), (QList<QRect> {QRect(0, 0, 2, 1), QRect(), QRect(0, 1, 1, 1), QRect()}));
    EXPECT_EQ(grid.image().size(), QSize(32, 32));

    // An element that is no layout resets the grid instead of leaving the former 2 by 2.
    grid.fromElement(element(document, "<group/>"));
    EXPECT_EQ(grid.size(), QSize(1, 1));
}

TEST(GridData, NewAreasSwallowWholeAreasButNeverCutOne)
{
    QGridData grid;
    grid.setGrid(QSize(4, 4), singleCells(4, 4));
    // The refusals are a rectangle over columns 3 and 4 of a grid ending at column 3, the index 16
    // just past the last of 16 cells, a negative index and a negative width. A null rectangle is
    // allowed.
    const struct
    {
        int index;
        QRect rect;
        bool ok;
    } checks[] = {{0, QRect(0, 0, 2, 2), true}, {0, QRect(), true}, {0, QRect(3, 3, 2, 1), false},
        {16, QRect(0, 0, 1, 1), false}, {-1, QRect(0, 0, 1, 1), false},
        {0, QRect(0, 0, -2, 1), false}};
    for (const auto &row : checks)
        EXPECT_EQ(grid.checkRect(row.index, row.rect), row.ok) << row.index;

    // The 2 by 2 area covers the cells 0, 1, 4 and 5. The three swallowed ones turn null but keep
    // their places, so the list stays at 16 and an index keeps its meaning.
    ASSERT_TRUE(grid.setRect(0, QRect(0, 0, 2, 2)));
    for (int cell : {1, 4, 5})
        EXPECT_TRUE(grid.rects().at(cell).isNull()) << cell;
    EXPECT_EQ(grid.rects().size(), 16);

    // Shrinking gives the freed cells back as single-cell areas.
    ASSERT_TRUE(grid.setRect(0, QRect(0, 0, 1, 1)));
    EXPECT_EQ(grid.rects().at(1), QRect(1, 0, 1, 1));
    EXPECT_EQ(grid.rects().at(4), QRect(0, 1, 1, 1));
    EXPECT_EQ(grid.rects().at(5), QRect(1, 1, 1, 1));

    // This area takes the cells 5, 6, 9 and 10. A 2 by 2 area at 0 would need cell 5 and leave the
    // other three, which is a cut and not a swallow.
    ASSERT_TRUE(grid.setRect(5, QRect(1, 1, 2, 2)));
    EXPECT_FALSE(grid.setRect(0, QRect(0, 0, 2, 2))); // would cut the area at 5
}

TEST(GridLayoutSettings, ClampsZoomWindows)
{
    // A window over the edge is moved, not cut: at 9900 with width 200 it would end at 10100, so x
    // becomes 10000 - 200 = 9800. A side over 10000 is shortened first, leaving 0 as its only
    // start. An empty rectangle means the full range. The last row has its corners swapped; put in
    // order it runs from 100 to 300, both included, hence 201.
    const struct
    {
        QRect given;
        QRect stored;
    } rows[]
        = {{QRect(-50, -50, 200, 200), QRect(0, 0, 200, 200)}, {QRect(), QRect(0, 0, 10000, 10000)},
            {QRect(9900, 9900, 200, 300), QRect(9800, 9700, 200, 300)},
            {QRect(100, 100, 20000, 50), QRect(0, 100, 10000, 50)},
            {QRect(QPoint(300, 300), QPoint(100, 100)), QRect(100, 100, 201, 201)}};
    for (const auto &row : rows)
        EXPECT_EQ(qClampGridZoom(row.given), row.stored)
            << row.given.x() << "," << row.given.width();

    KivFixture fixture;
    QGridLayoutSettings settings(fixture.services(), "layout.grid2x2c4.test", QString());
    QSignalSpy zoomed(&settings, &QGridLayoutSettings::zoomChanged);
    settings.setZoom(0, QRect(-50, -50, 200, 200));
    EXPECT_TRUE(settings.isZoom(0));
    // This equals the clamped value already held, so it raises no signal. The two counted below
    // come from the first window and from the empty rectangle that ends the zoom.
    settings.setZoom(0, QRect(0, 0, 200, 200));
    settings.setZoom(0, QRect());
    EXPECT_FALSE(settings.isZoom(0));
    EXPECT_EQ(zoomed.count(), 2);
    // An index with no zoom set reads as the full range.
    EXPECT_EQ(settings.zoom(9), QRect(0, 0, 10000, 10000));
}

TEST(GridLayoutSettings, FixedSettingsShowTheirIdAndIgnoreViewChanges)
{
    // The option asks for stream 7. The fixed camera settings stay at stream 0 regardless, while
    // the layout takes the option up to its bound.
    KivFixture fixture({"-layouts.defaultStream", "7"});
    QGridLayoutSettings camera(fixture.services(), "video.rec1..live..0..cam..0", QString());
    EXPECT_TRUE(camera.isFixed());
    EXPECT_EQ(camera.areaCount(), 1);
    EXPECT_EQ(camera.view(0), QStringLiteral("video.rec1..live..0..cam..0"));
    EXPECT_EQ(camera.stream(0), 0);
    QSignalSpy views(&camera, &QGridLayoutSettings::viewChanged);
    camera.setView(0, "video.other");
    EXPECT_EQ(views.count(), 0);
    // Setting the single cell an area already has succeeds even on fixed settings.
    EXPECT_TRUE(camera.setRect(0, QRect(0, 0, 1, 1)));

    QGridLayoutSettings layout(fixture.services(), "layout.x", QString());
    EXPECT_FALSE(layout.isFixed());
    EXPECT_EQ(layout.stream(0), 2); // the default stream, bounded to 2
    EXPECT_EQ(layout.scope(), 2);
    EXPECT_EQ(QGridLayoutSettings(fixture.services(), "layout.local.x", QString()).scope(), 0);
}

TEST(GridLayoutSettings, SignalsChangesOnlyAndSwapsWholeAreas)
{
    KivFixture fixture;
    QGridLayoutSettings settings(fixture.services(), "layout.test", QString());
    QSignalSpy views(&settings, &QGridLayoutSettings::viewChanged);
    QSignalSpy streams(&settings, &QGridLayoutSettings::streamChanged);
    QSignalSpy contexts(&settings, &QGridLayoutSettings::contextChanged);
    QSignalSpy pans(&settings, &QGridLayoutSettings::fisheyePanChanged);

    settings.setView(0, "video.a");
    settings.setView(0, "video.a");
    // These settings have one area, so index 3 does not exist and the call is ignored. With the
    // repeated "video.a" ignored too, one signal remains.
    settings.setView(3, "video.b");
    EXPECT_EQ(views.count(), 1);
    EXPECT_TRUE(settings.setStream(0, 1));
    // False covers two cases, a stream that is already set and, in the next line, an area that
    // does not exist.
    EXPECT_FALSE(settings.setStream(0, 1));
    EXPECT_FALSE(settings.setStream(4, 1));
    EXPECT_EQ(streams.count(), 1);
    QContextData context;
    context.setWindow("window.n1");
    settings.setContext(0, context);
    settings.setContext(0, context);
    EXPECT_EQ(contexts.count(), 1);
    EXPECT_EQ(settings.context(0).window(), QStringLiteral("window.n1"));
    settings.setFisheyePan(0, 0.25);
    settings.setFisheyePan(0, 0.25);
    // NaN is not equal to itself, so setting it twice counts as two changes. With the first 0.25
    // that makes three; the repeated 0.25 adds none.
    settings.setFisheyePan(0, std::nan(""));
    settings.setFisheyePan(0, std::nan(""));
    EXPECT_EQ(pans.count(), 3);

    settings.setValue(0, "mark", 5);
    EXPECT_TRUE(settings.swap(0, 0));
    // Cleared so that the count below belongs to the refused swap with the missing area 1 alone.
    views.clear();
    EXPECT_FALSE(settings.swap(0, 1));
    EXPECT_EQ(views.count(), 0);
}

TEST(GridLayoutSettings, RoundTripsThroughTheServerGroup)
{
    KivFixture fixture;
    QSettingsManager *manager = fixture.shell().settings();
    // Connected before any settings object is made, as the group belongs to a server.
    manager->onConnected("server1");
    {
        QGridLayoutSettings settings(fixture.services(), "layout.round", QString());
        settings.setView(0, "video.rec1..live..0..cam..1");
        settings.setStream(0, 2);
        settings.setParam("time", 30);
        settings.setValue(0, "mark", "x");
        settings.setFisheyeTilt(0, 0.5);
        settings.changeFisheyeView(0, true);
        settings.setZoom(0, QRect(0, 0, 100, 100)); // never stored
        // Disabled settings are not saved.
        settings.setEnabled(false);
        manager->saveAll();
        {
            // A second object with the same id reads from the store while the first still holds
            // its values, so an empty view proves that saveAll() passed the disabled one over.
            QGridLayoutSettings unsaved(fixture.services(), "layout.round", QString());
            EXPECT_EQ(unsaved.view(0), QString());
        }
        settings.setEnabled(true);
        // Changed after enabling. The view, stream and other values set earlier must be saved
        // along with it.
        settings.setParam("time", 31);
        manager->saveAll();
    }
    // Made after the block has ended, so the values below come from the store and not from a
    // living object.
    QGridLayoutSettings again(fixture.services(), "layout.round", QString());
    EXPECT_EQ(again.areaCount(), 1);
    EXPECT_EQ(again.view(0), QStringLiteral("video.rec1..live..0..cam..1"));
    EXPECT_EQ(again.stream(0), 2);
    EXPECT_EQ(again.param("time").toInt(), 31);
    EXPECT_EQ(again.value(0, "mark").toString(), QStringLiteral("x"));
    EXPECT_DOUBLE_EQ(again.fisheyeTilt(0), 0.5);
    EXPECT_TRUE(again.isFisheyePanoramaView(0));
    EXPECT_FALSE(again.isZoom(0));
    manager->onDisconnected();
}
