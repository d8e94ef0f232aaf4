// The POS text layer against a display and renderer without OpenGL: where
// and when the box is shown, which lines it holds and when it is repainted.

#include "client/plugins/pos/videolayerpos.h"
#include "client/plugins/pos/videolayerposconfig.h"
#include "media/mediaframeallocator.h"
#include "tests/support/client/video/fakevideo.h"
#include "tests/support/client/video/frametext.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// The fixture runs a real layer made by the real factory against fake display and renderer
// objects, with no video thread, so a test decides itself when a frame arrives and when a pass is
// rendered. The usual order is showTile, deliver, render. The configuration has no shell, so load
// finds no settings and the built-in defaults hold until a test sets others.
class PosLayer : public ::testing::Test
{
protected:
    PosLayer()
    {
        // Must come before create: the layer's constructor asks the display for its renderer, and
        // these tests do not call start, which would ask again.
        display.glRenderer = &renderer;
        display.displaySize = QSize(800, 600);
        layer.reset(factory.create(nullptr, &widget, &display));
    }

    // One view with the given tile; the layer sees the view set.
    void showTile(const QRect &tile)
    {
        // viewsChanged throws away the layer's records, including the text delivered so far, so a
        // test has to deliver its text after this call.
        display.views = {{tile, QStringLiteral("tolmarc/camera/0")}};
        layer->viewsChanged();
    }

    QIfHolder<IfFrame> frameWith(IfFrameTextAttachment *text)
    {
        QIfHolder<IfFrame> frame;
        allocator.allocate(16, frame.slot());
        attachText(frame.get(), text);
        return frame;
    }

    void deliver(IfFrameTextAttachment *text, int view = 0)
    {
        // The frame is let go on return; the layer keeps only the text attachment it took from it.
        QIfHolder<IfFrame> frame = frameWith(text);
        layer->onFrame(view, frame.get());
    }

    QFakeTexture *onlyTexture() const
    {
        // Null for no texture and also for more than one, so a check against null also proves that
        // no replaced texture is left behind.
        return renderer.textures.size() == 1 ? renderer.textures.first() : nullptr;
    }

    QMediaFrameAllocator allocator;
    QFakeRenderer renderer;
    QFakeVideoDisplay display;
    VideoLayerPosConfig config {nullptr};
    QWidget widget;
    QVideoLayerPosFactory factory {&config};
    // Declared last so that it is destroyed first, while the display, renderer and configuration
    // it points to still exist.
    std::unique_ptr<VideoLayerInterface> layer;
};

// Reaches the members that the layer interface lacks, such as paintCount and preset.
QVideoLayerPos *pos(const std::unique_ptr<VideoLayerInterface> &layer)
{
    return dynamic_cast<QVideoLayerPos *>(layer.get());
}

} // namespace

TEST(PosLayerFactory, MakesNoLayerForADisplayWithoutATileWidget)
{
    VideoLayerPosConfig config(nullptr);
    QVideoLayerPosFactory factory(&config);
    QFakeVideoDisplay display;
    EXPECT_EQ(factory.create(nullptr, nullptr, &display), nullptr);
    QWidget widget;
    std::unique_ptr<VideoLayerInterface> layer(factory.create(nullptr, &widget, &display));
    EXPECT_NE(dynamic_cast<QVideoLayerPos *>(layer.get()), nullptr);
}

TEST_F(PosLayer, ShowsTheTextOnlyOnTilesStrictlyLargerThanTheGridThreshold)
{
    // Display 800 x 600; threshold = size x factor, rounded.
    struct Case
    {
        int maxLayout;
        double factor;
    };
    // The thresholds are 560 x 420, 304 x 228, 256 x 192 and, for 3, again 560 x 420, since values
    // other than 1 and 2 share the default factor.
    const Case cases[] = {{0, 0.7}, {1, 0.38}, {2, 0.32}, {3, 0.7}};
    QIfHolder<IfFrameTextAttachment> text(new QFrameTextStandIn({QStringLiteral("total 3.50")}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.maxLayout);
        config.setMaxLayout(c.maxLayout);
        const int w = qRound(800 * c.factor);
        const int h = qRound(600 * c.factor);
        // Equal in both directions, one pixel over in one direction only, then over in both: just
        // the last tile may show the box, which rules out an "or" and a "greater or equal".
        for (const QSize &tile :
            {QSize(w, h), QSize(w + 1, h), QSize(w, h + 1), QSize(w + 1, h + 1)}) {
            renderer.textures.clear();
            showTile(QRect(QPoint(0, 0), tile));
            // The same attachment counts as new for every tile, because showTile has just emptied
            // the layer's records.
            deliver(text.get());
            layer->render();
            const bool shown = tile.width() > w && tile.height() > h;
            EXPECT_EQ(renderer.textures.size(), shown ? 1 : 0)
                << tile.width() << "x" << tile.height();
        }
    }
}

TEST_F(PosLayer, PlacesAndSizesTheBoxByTheConfiguredFractions)
{
    // Layout 1 lowers the threshold to 304 x 228; under the default of 560 x 420 this 399 x 299
    // tile would show nothing.
    config.setMaxLayout(1);
    config.setRect(QRectF(0.1, 0.25, 0.5, 0.5));
    showTile(QRect(401, 301, 399, 299));
    QIfHolder<IfFrameTextAttachment> text(new QFrameTextStandIn({QStringLiteral("line")}));
    deliver(text.get());
    layer->render();
    QFakeTexture *texture = onlyTexture();
    ASSERT_NE(texture, nullptr);
    // Fractions are cut, not rounded: 399 x 0.5 = 199.5 gives 199 and 299 x 0.5 = 149.5 gives 149.
    // The offsets below follow the same rule, 39.9 giving 39 and 74.75 giving 74.
    EXPECT_EQ(texture->size(), QSize(199, 149));
    ASSERT_EQ(texture->draws.size(), 1);
    EXPECT_EQ(texture->draws[0].rect.topLeft(), QPoint(401 + 39, 301 + 74));
    EXPECT_EQ(texture->draws[0].opacity, 1.0);
}

TEST_F(PosLayer, ChoosesTheFontPresetByTileHeight)
{
    // Both sides of each limit: a height equal to the limit still gets the smaller preset.
    const std::pair<int, int> cases[]
        = {{300, 0}, {301, 1}, {600, 1}, {601, 2}, {900, 2}, {901, 3}};
    for (const auto &[height, preset] : cases)
        EXPECT_EQ(QVideoLayerPos::presetFor(height), preset) << height;
    QVideoLayerPos *layerPos = pos(layer);
    EXPECT_EQ(layerPos->preset(0).lineHeight, 12);
    EXPECT_EQ(layerPos->preset(0).font.pixelSize(), 8);
    EXPECT_EQ(layerPos->preset(1).font.pixelSize(), 12);
    EXPECT_EQ(layerPos->preset(2).lineHeight, 22);
    EXPECT_EQ(layerPos->preset(3).font.pixelSize(), 22);
    EXPECT_EQ(layerPos->preset(3).font.family(), QStringLiteral("Consolas"));
}

TEST_F(PosLayer, KeepsTheNewestLinesThatFitAndShadesTheWholeBox)
{
    // Tile 400 x 400 (preset 1, 16 px lines); box 100 x 100 holds 6 lines.
    display.displaySize = QSize(400, 400);
    config.setRect(QRectF(0, 0, 0.25, 0.25));
    config.setTransparency(200);
    config.setFontColor(Qt::red);
    showTile(QRect(0, 0, 400, 400));
    QIfHolder<IfFrameTextAttachment> text(new QFrameTextStandIn(numberedLines("item", 9)));
    deliver(text.get());
    layer->render();
    QFakeTexture *texture = onlyTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->size(), QSize(100, 100));
    const QImage &image = texture->image;
    // Rows of text: some pixel in the first 6 rows holds red; none below.
    auto rowHasText = [&](int row) {
        // Background and shadow are black, so only the red font colour can raise the red channel
        // above 100.
        for (int y = row * 16; y < row * 16 + 16 && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)).red() > 100)
                    return true;
        return false;
    };
    for (int row = 0; row < 6; ++row)
        EXPECT_TRUE(rowHasText(row)) << row;
    // The box's lowest rows lie below the sixth line: background only.
    EXPECT_EQ(image.pixelColor(90, 99).alpha(), 200);
    // Six lines of 16 pixels end at row 95, so row 99 shows the plain background with the
    // configured alpha.
    EXPECT_EQ(image.pixelColor(90, 99).red(), 0);
    // The text and its shadow are drawn over the box: no pixel of it is more
    // transparent than the box.
    int thinnest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            thinnest = qMin(thinnest, image.pixelColor(x, y).alpha());
    // Equality checks both directions: nothing is thinner than the box, and the background really
    // has the configured alpha of 200.
    EXPECT_EQ(thinnest, 200);
}

TEST_F(PosLayer, AnEmptyAttachmentGivesAFullyTransparentBox)
{
    display.displaySize = QSize(400, 400);
    showTile(QRect(0, 0, 400, 400));
    // An attachment without lines is still an attachment, so a texture is made and drawn, unlike
    // for a frame that carries none.
    QIfHolder<IfFrameTextAttachment> text(new QFrameTextStandIn({}));
    deliver(text.get());
    layer->render();
    QFakeTexture *texture = onlyTexture();
    ASSERT_NE(texture, nullptr);
    for (int y = 0; y < texture->image.height(); ++y)
        for (int x = 0; x < texture->image.width(); ++x)
            ASSERT_EQ(texture->image.pixelColor(x, y).alpha(), 0) << x << "," << y;
}

TEST_F(PosLayer, RepaintsOnANewObjectOnlyAndDropsTheTextOfAFrameWithout)
{
    display.displaySize = QSize(400, 400);
    showTile(QRect(0, 0, 400, 400));
    const QStringList lines {QStringLiteral("a"), QStringLiteral("b")};
    QIfHolder<IfFrameTextAttachment> first(new QFrameTextStandIn(lines));
    deliver(first.get());
    layer->render();
    deliver(first.get());
    layer->render();
    EXPECT_EQ(pos(layer)->paintCount(0), 1);
    // Same lines in another object: the layer compares the attachment's identity, not its content,
    // so this one is painted again.
    QIfHolder<IfFrameTextAttachment> equal(new QFrameTextStandIn(lines));
    deliver(equal.get());
    layer->render();
    EXPECT_EQ(pos(layer)->paintCount(0), 2);
    QFakeTexture *texture = onlyTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->uploads, 2);
    // Three passes drew the box, though only two of them painted it.
    EXPECT_EQ(texture->draws.size(), 3);
    // A resize repaints; a frame without text stops the drawing.
    layer->resized();
    layer->render();
    EXPECT_EQ(pos(layer)->paintCount(0), 3);
    deliver(nullptr);
    layer->render();
    // The fourth draw came from the pass after the resize; the pass without text added none. The
    // texture pointer is still good, since the box size never changed and the layer keeps the
    // texture when the text goes.
    EXPECT_EQ(texture->draws.size(), 4);
    // Out-of-range views are ignored.
    deliver(first.get(), 5);
    // Neither index has a record, so the calls must return without touching one.
    deliver(first.get(), -1);
}

// The renderer may allocate more than asked, and the texture then reports
// the uploaded picture's size: the box is still painted only once.
TEST_F(PosLayer, ALargerAllocatedTextureIsKeptAndNotRepaintedEveryPass)
{
    // The box is 160 x 320 here, 0.4 and 0.8 of the tile, and neither side is a power of two. A
    // layer that compared its box with the texture's reported size could see a difference in every
    // pass.
    renderer.powerOfTwo = true;
    display.displaySize = QSize(400, 400);
    showTile(QRect(0, 0, 400, 400));
    QIfHolder<IfFrameTextAttachment> text(new QFrameTextStandIn({QStringLiteral("x")}));
    deliver(text.get());
    for (int pass = 0; pass < 3; ++pass)
        layer->render();
    EXPECT_EQ(renderer.created, 1);
    EXPECT_EQ(pos(layer)->paintCount(0), 1);
    ASSERT_NE(onlyTexture(), nullptr);
    EXPECT_EQ(onlyTexture()->draws.size(), 3);
}

TEST_F(PosLayer, AGrownTileGetsANewTextureWithTheLargerPreset)
{
    // The threshold is 560 x 280, so both tile heights, 300 and 301, show the box, while they fall
    // on different sides of the first preset limit.
    display.displaySize = QSize(800, 400);
    config.setRect(QRectF(0, 0, 0.4, 1.0));
    showTile(QRect(0, 0, 700, 300));
    QIfHolder<IfFrameTextAttachment> text(new QFrameTextStandIn({QStringLiteral("x")}));
    deliver(text.get());
    layer->render();
    ASSERT_EQ(renderer.created, 1);
    EXPECT_EQ(pos(layer)->paintCount(0), 1);
    // The rectangle is changed in place, as showTile would drop the text and set the paint count
    // back to 0.
    display.views[0].rect = QRect(0, 0, 700, 301);
    layer->resized();
    layer->render();
    EXPECT_EQ(renderer.created, 2);
    ASSERT_NE(onlyTexture(), nullptr);
    EXPECT_EQ(onlyTexture()->size(), QSize(280, 301));
    EXPECT_EQ(pos(layer)->paintCount(0), 2);
}

TEST_F(PosLayer, ARefusedTextureDrawsNothingAndIsAskedForAgain)
{
    display.displaySize = QSize(400, 400);
    showTile(QRect(0, 0, 400, 400));
    QIfHolder<IfFrameTextAttachment> text(new QFrameTextStandIn({QStringLiteral("x")}));
    deliver(text.get());
    renderer.refuse = true;
    layer->render();
    EXPECT_TRUE(renderer.textures.isEmpty());
    renderer.refuse = false;
    layer->render();
    ASSERT_NE(onlyTexture(), nullptr);
    EXPECT_EQ(onlyTexture()->draws.size(), 1);
    // The refused pass did not paint, and the box stayed marked for painting until a texture was
    // there.
    EXPECT_EQ(pos(layer)->paintCount(0), 1);
    // The view set changes: records and textures go.
    layer->viewsChanged();
    EXPECT_TRUE(renderer.textures.isEmpty());
    layer->stop();
    // The display still lists its view, but after stop the layer has no record for it, so the pass
    // must skip it.
    layer->render();
    EXPECT_TRUE(renderer.textures.isEmpty());
}
