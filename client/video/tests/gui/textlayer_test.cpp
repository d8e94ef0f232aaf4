// The text layer on a display stand-in without OpenGL: size classes, the
// shared painting of times, the red frame of the current camera, the
// archive mark's count-down and renames, with camera proxies of a started
// console core.

#include "client/shell/inputcontext.h"
#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/tests/pictures.h"
#include "client/video/tests/support.h"
#include "client/video/videolayertext.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "media/ifchannels.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

const QString kTextCameraA = QStringLiteral("video.rec1..live..0..cam..0");
const QString kTextCameraB = QStringLiteral("video.rec1..live..0..cam..1");

// Views 0 and 1 show camera A at height 300, view 2 shows camera B at height 301. The one pixel
// puts view 2 into the next size class, so the tests can compare sharing within a class with
// separate painting across classes.
class TextLayerTest : public ::testing::Test
{
protected:
    TextLayerTest()
        : a(fixture.shell().app(), kTextCameraA, 3)
        , b(fixture.shell().app(), kTextCameraB, 3)
        , display(&settings)
    {
        const QRect rects[] = {{0, 0, 400, 300}, {401, 0, 400, 300}, {0, 301, 400, 301}};
        const QServedCamera *cameras[] = {&a, &a, &b};
        for (int i = 0; i < 3; ++i) {
            QFakeDisplay::View view;
            view.rect = rects[i];
            view.name = cameras[i]->channel()->name();
            view.channel = cameras[i]->channel();
            display.views.append(view);
        }
        // The views must be in the display before the layer is started and told of them, since
        // names and sizes are taken from there.
        layer = std::make_unique<QVideoLayerText>(fixture.services(), &widget, &display);
        display.layers.append(layer.get());
        layer->start(nullptr);
        layer->viewsChanged();
    }

    void frame(int view, qint64 ms, bool flag = false)
    {
        IfFrame *picture = solidPicture(16, 16, 128, 128, 128);
        // ASSERT leaves only this helper, so after a failure the calling test still runs on.
        ASSERT_NE(picture, nullptr);
        picture->meta()->setTime(ms);
        picture->meta()->setIndicator(flag);
        layer->onFrame(view, picture);
        // Gives up the helper's own reference once the layer has been handed the picture.
        picture->release();
    }

    // The order of the members matters: the cameras are built from the fixture's console core, and
    // the layer, declared last, is destroyed before the display and widget it was given.
    KivFixture fixture;
    QServedCamera a;
    QServedCamera b;
    QTestGridSettings settings {2, 2};
    QWidget widget;
    QFakeDisplay display;
    std::unique_ptr<QVideoLayerText> layer;
};

TEST(TextLayer, SizeClassesAndTheSmallestViewWithTexts)
{
    struct Row
    {
        int height;
        int sizeClass;
        int pixelSize;
        bool bold;
    };
    // The rows sit on both sides of each limit: 300, 600 and 900 still belong to the lower class,
    // one pixel more starts the next.
    const Row rows[] = {{128, 0, 12, true}, {300, 0, 12, true}, {301, 1, 18, false},
        {600, 1, 18, false}, {601, 2, 24, false}, {900, 2, 24, false}, {901, 3, 32, false}};
    KivFixture fixture;
    QFakeDisplay display(nullptr);
    QVideoLayerText layer(fixture.services(), nullptr, &display);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.height);
        const int c = QVideoLayerText::sizeClass(row.height);
        EXPECT_EQ(c, row.sizeClass);
        EXPECT_EQ(layer.classFont(c).pixelSize(), row.pixelSize);
        EXPECT_EQ(layer.classFont(c).bold(), row.bold);
        EXPECT_EQ(layer.classFont(c).family(), QStringLiteral("Arial"));
        // "Arial" is Liberation Sans of fonts-liberation2, metric-compatible.
        const QFontInfo resolved(layer.classFont(c));
        EXPECT_EQ(resolved.family(), QStringLiteral("Liberation Sans"));
        EXPECT_EQ(resolved.bold(), row.bold);
    }
    // Both sides have to exceed the limit of 192 x 128. One pixel more in a single direction is
    // not enough.
    EXPECT_FALSE(QVideoLayerText::showsTexts(QSize(192, 128)));
    EXPECT_FALSE(QVideoLayerText::showsTexts(QSize(193, 128)));
    EXPECT_FALSE(QVideoLayerText::showsTexts(QSize(192, 129)));
    EXPECT_TRUE(QVideoLayerText::showsTexts(QSize(193, 129)));
}

TEST(TextLayer, BusyBlocksRotateADarkToLightRamp)
{
    const QVector<QRect> small = QVideoLayerText::busyBlocks(QRect(0, 0, 400, 300));
    // ASSERT, because blocks 3 and 4 are indexed next.
    ASSERT_EQ(small.size(), 7);
    EXPECT_EQ(small[3].size(), QSize(5, 3));
    // A block 5 wide plus a gap of 1 gives the step of 6. The larger class doubles both: 10 plus 2
    // is 12.
    EXPECT_EQ(small[4].left() - small[3].left(), 6);
    const QVector<QRect> large = QVideoLayerText::busyBlocks(QRect(0, 0, 400, 301));
    EXPECT_EQ(large[3].size(), QSize(10, 6));
    EXPECT_EQ(large[4].left() - large[3].left(), 12);
    QList<int> greys;
    for (int i = 0; i < 7; ++i)
        greys.append(QVideoLayerText::busyGrey(i, 0));
    EXPECT_EQ(greys, (QList<int> {64, 78, 92, 106, 121, 135, 149}));
    // The second argument shifts the ramp along the blocks: at 5, block 1 has the darkest grey,
    // which block 0 has at 0.
    EXPECT_EQ(QVideoLayerText::busyGrey(1, 5), 64);
}

TEST_F(TextLayerTest, NamesAreReadFromTheChannelsAsPlainText)
{
    EXPECT_EQ(layer->shownName(0), kTextCameraA);
    EXPECT_EQ(layer->shownName(2), kTextCameraB);
    // The image is as wide as the view whatever the text, and its height follows the size class.
    // Its size therefore says nothing about how much room the letters take.
    EXPECT_EQ(layer->nameImage(0).size(), QSize(400, 21));
    EXPECT_EQ(layer->nameImage(2).size(), QSize(400, 27));

    // Markup in a recorder's name is drawn, not interpreted: the bold tag's
    // letters take room.
    a.service()->setName(QStringLiteral("<b>x</b>"));
    layer->viewsChanged();
    const QImage tagged = layer->nameImage(0);
    a.service()->setName(QStringLiteral("x"));
    layer->viewsChanged();
    const QImage plain = layer->nameImage(0);
    // Finds the rightmost column with ink. The alpha limit of 100 skips the faint edges of
    // smoothed letters, and an image without ink gives 0.
    auto inkWidth = [](const QImage &image) {
        int right = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 100)
                    right = std::max(right, x);
        return right;
    };
    // Interpreted markup would leave a single x about as wide as the plain one. Seven more drawn
    // characters take clearly more than 20 pixels.
    EXPECT_GT(inkWidth(tagged), inkWidth(plain) + 20);
}

TEST_F(TextLayerTest, TwoViewsOfOneSecondPaintItOnce)
{
    // A whole second, so that t + 300 and t + 400 stay within it and t + 1000 begins the next.
    const qint64 t = QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12)).toMSecsSinceEpoch();
    frame(0, t); // forced first painting: time and date
    // The first count is only a baseline; the checks below count the paintings added to it.
    const int first = layer->textPaintCount();
    frame(1, t + 300); // same second, same size class: copied
    EXPECT_EQ(layer->textPaintCount(), first);
    EXPECT_EQ(layer->timeImage(1), layer->timeImage(0));
    frame(2, t + 400); // another size class paints its own
    EXPECT_EQ(layer->textPaintCount(), first + 2);
    frame(0, t + 1000); // next second: the time once, the date shared
    frame(1, t + 1100);
    EXPECT_EQ(layer->textPaintCount(), first + 3);
    frame(0, t + 1500); // same second again: nothing
    EXPECT_EQ(layer->textPaintCount(), first + 3);
    // A time stamp of 0 paints an empty picture.
    frame(2, 0);
    const QImage empty = layer->timeImage(2);
    EXPECT_FALSE(empty.isNull());
    bool ink = false;
    for (int y = 0; y < empty.height() && !ink; ++y)
        for (int x = 0; x < empty.width() && !ink; ++x)
            ink = qAlpha(empty.pixel(x, y)) != 0;
    EXPECT_FALSE(ink);
    layer->onFrame(7, nullptr); // outside the records: ignored
}

TEST_F(TextLayerTest, CurrentCameraFrameOvershootsAndTheOldOneGoesAtOnce)
{
    fixture.shell().current()->setVideoChannel(kTextCameraB);
    layer->render();
    double peak = 0;
    // The test moves the display's clock by hand. The loop ends with it at 101, after the
    // overshoot, so the checks that follow read the settled value.
    for (display.clock = 0; display.clock <= 100; ++display.clock)
        peak = std::max(peak, layer->highlight(2));
    EXPECT_GT(peak, 1.05);
    EXPECT_DOUBLE_EQ(layer->highlight(2), 1.0);
    EXPECT_EQ(layer->highlight(0), 0.0);

    fixture.shell().current()->setVideoChannel(kTextCameraA);
    // The clock has not moved since the change, so the old frame has to vanish without fading.
    // Views 0 and 1 show the same camera and both get the frame.
    layer->render();
    EXPECT_EQ(layer->highlight(2), 0.0);
    display.clock += 100;
    EXPECT_DOUBLE_EQ(layer->highlight(0), 1.0);
    EXPECT_DOUBLE_EQ(layer->highlight(1), 1.0);
}

TEST_F(TextLayerTest, ArchiveMarkAndFrameFlagFollowTheFrames)
{
    display.views[0].archive = true;
    frame(0, 1000, true);
    EXPECT_EQ(layer->frameTicks(0), 60);
    // The count goes down by one for each render, not with the clock, which this loop leaves
    // alone: 59 renders take 60 to 1.
    for (int i = 0; i < 59; ++i)
        layer->render();
    EXPECT_EQ(layer->frameTicks(0), 1);
    layer->render();
    EXPECT_EQ(layer->frameTicks(0), 0);
    // The flag, unlike the count, follows the clock: ten units bring it fully in, and ten more
    // after an unflagged picture take it out.
    display.clock += 10;
    EXPECT_DOUBLE_EQ(layer->frameFlag(0), 1.0);
    frame(0, 2000, false);
    display.clock += 10;
    EXPECT_DOUBLE_EQ(layer->frameFlag(0), 0.0);
}

TEST_F(TextLayerTest, SmallViewsDrawNoTextsAndRenamesShowWithinTwoSeconds)
{
    layer->render();
    EXPECT_TRUE(layer->drewTexts(0));
    display.views[0].rect = QRect(0, 0, 192, 128);
    layer->render();
    EXPECT_FALSE(layer->drewTexts(0));

    b.service()->setName(QStringLiteral("Gate"));
    QElapsedTimer timer;
    timer.start();
    // No viewsChanged() here: rendering alone has to pick up the new name. The 5000 ms only end
    // the loop if it never appears, and the check below leaves half a second of slack over the two
    // seconds.
    while (layer->shownName(2) != QStringLiteral("Gate") && timer.elapsed() < 5000)
        layer->render();
    EXPECT_EQ(layer->shownName(2), QStringLiteral("Gate"));
    EXPECT_LT(timer.elapsed(), 2500);
}

} // namespace
