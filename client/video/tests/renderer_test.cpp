// The OpenGL renderer, its textures and the video painter on a real context
// (Mesa's software renderer under the test's own X server). The context stays
// on the test thread here; pixels are read back from the drawn back buffer.

#include "client/video/animatedvalue.h"
#include "client/video/tests/pictures.h"
#include "client/video/tests/support.h"
#include "client/video/videopainter.h"
#include "client/video/videorenderergl.h"
#include "client/video/videorenderergltexture.h"
#include "tests/support/client/shell/glcheck.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/waitfor.h"

#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tolmarc::test::QVideoTestWidget;
using tolmarc::test::solidPicture;
using tolmarc::test::useSoftwareRenderer;

namespace {

// Static initialisation runs this ahead of the test bodies, so the choice is made before a fixture
// creates its widget and context.
const bool g_rendererDriver = useSoftwareRenderer();

// Gives each test a visible 64 x 48 widget and an initialised renderer of the same size, so widget
// coordinates and pixels of the back buffer match one to one.
class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widget.resize(64, 48);
        widget.show();
        ASSERT_TRUE(tolmarc::test::waitFor([&] { return widget.isVisible(); }, 5000));
        QVideoRendererGlFactory factory;
        // The factory returns the interface, but the tests also need calls of the concrete class,
        // such as programsBuilt() and frameCounts(). The pointer owns the renderer from here on.
        renderer.reset(static_cast<QVideoRendererGl *>(factory.createRenderer(&widget)));
        ASSERT_TRUE(renderer);
        renderer->initialize();
        ASSERT_TRUE(renderer->programsBuilt());
        renderer->resize(QSize(64, 48));
    }
    void TearDown() override
    {
        // The pointer is null when SetUp stopped early, since TearDown runs even then, or when a
        // test has destroyed the renderer itself.
        if (renderer)
            renderer->release();
    }

    // The colour at a pixel of the back buffer, y counted from the top.
    QColor pixel(int x, int y) { return tolmarc::test::drawnPixel(renderer.get(), x, y); }

    // Declared before the renderer, so it is destroyed after it: the renderer draws on this
    // widget's window.
    QVideoTestWidget widget;
    std::unique_ptr<QVideoRendererGl> renderer;
};

// The shader's own conversion, in bytes.
QColor shaderColourOf(int y, int u, int v)
{
    // For (145, 54, 34) this gives Y = 0.506, U = -0.288 and V = -0.367. Red and blue fall just
    // below zero and are clamped to 0, and green is 0.867, or 221 in bytes: the result is (0, 221,
    // 0).
    const double Y = y / 255.0 - 0.0625, U = u / 255.0 - 0.5, V = v / 255.0 - 0.5;
    // Adding 0.5 before the cast rounds to the nearest byte, and the bounds catch sums outside 0
    // to 1, which strong colours do reach.
    auto byte = [](double c) { return qBound(0, int(c * 255.0 + 0.5), 255); };
    return QColor(byte(Y + 1.403 * V), byte(Y - 0.344 * U - 0.714 * V), byte(Y + 1.770 * U));
}

// Compares red, green and blue one by one and leaves alpha out. The checks are not fatal, so one
// call can report several channels, each with the whole colour that was read.
void expectNear(const QColor &actual, const QColor &expected, int tolerance = 2)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
}

} // namespace

TEST_F(RendererTest, DescribesItsContextInOneLine)
{
    EXPECT_GL30_CURRENT();
    const QString text = renderer->description();
    // Only the labels are matched, because the versions between them depend on the driver.
    EXPECT_TRUE(text.startsWith(QStringLiteral("OpenGL platform: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(", version: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(", shading language version: ")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_TRUE(renderer->isDesktopOpenGL());
    EXPECT_TRUE(renderer->hasShaders());
}

TEST_F(RendererTest, ClearsWithAlphaZeroAndFillsRectanglesInWidgetPixels)
{
    // An opaque colour is passed in on purpose: the renderer is expected to store alpha 0 whatever
    // the colour says.
    renderer->clear(QColor(10, 20, 30, 255));
    expectNear(pixel(5, 5), QColor(10, 20, 30));
    // A surface without alpha bits reads back as fully opaque in OpenGL, so the check makes sense
    // only where the format has them.
    if (renderer->context()->format().alphaBufferSize() > 0) {
        EXPECT_EQ(pixel(5, 5).alpha(), 0);
    }

    // Covers columns 16 to 23 and rows 8 to 11. The right and bottom edges are exclusive, so
    // column 24 and row 12 must keep the background.
    renderer->fillRect(QRect(16, 8, 8, 4), Qt::red);
    expectNear(pixel(16, 8), Qt::red);
    expectNear(pixel(23, 11), Qt::red);
    expectNear(pixel(24, 11), QColor(10, 20, 30));
    expectNear(pixel(16, 12), QColor(10, 20, 30));
    renderer->fillRect(QRectF(0, 0, 64, 48), Qt::green);
    expectNear(pixel(0, 0), Qt::green);
    expectNear(pixel(63, 47), Qt::green);
}

TEST_F(RendererTest, DrawsLinesRectanglesAndPoints)
{
    renderer->clear(Qt::black);
    // Lines run along pixel edges, so look at both rows the line may fall on.
    auto lit = [&](int x, int y, const QColor &colour) {
        const QColor a = pixel(x, y), b = pixel(x, y - 1);
        return a.rgb() == QColor(colour).rgb() || b.rgb() == QColor(colour).rgb();
    };
    // The probes at 4 and 38 lie two pixels inside the ends, so it does not matter how the driver
    // treats the end points.
    renderer->drawLine(QPoint(2, 10), QPoint(40, 10), Qt::white);
    EXPECT_TRUE(lit(4, 10, Qt::white) || lit(4, 11, Qt::white));
    EXPECT_TRUE(lit(38, 10, Qt::white) || lit(38, 11, Qt::white));
    expectNear(pixel(20, 20), Qt::black);

    renderer->drawRect(QRect(10, 20, 20, 10), Qt::blue);
    EXPECT_TRUE(lit(20, 20, Qt::blue) || lit(20, 21, Qt::blue));
    // The inside must stay black: drawRect draws the outline, unlike fillRect.
    expectNear(pixel(20, 25), Qt::black);

    // The points are handed over first and stay set in the renderer; the draw that follows
    // supplies only their colour.
    renderer->setPoints({QPointF(50, 40)});
    renderer->drawPoints(Qt::yellow);
    expectNear(pixel(50, 40), Qt::yellow);
}

TEST_F(RendererTest, RgbTexturesHoldTheirSizesAndDrawTheirPicture)
{
    std::unique_ptr<VideoRendererTextureRGBInterface> texture(renderer->createTextureRGB(20, 12));
    EXPECT_EQ(texture->size(), QSize(20, 12));
    // Here the storage has the picture's own size, although neither side is a power of two. The
    // next test covers the rounded case.
    EXPECT_EQ(texture->textureSize(), QSize(20, 12));
    QImage picture(20, 12, QImage::Format_RGB32);
    picture.fill(QColor(200, 100, 50));
    ASSERT_TRUE(texture->setImage(picture));
    renderer->clear(Qt::black);
    // The picture is stretched to twice its size, so (20, 12) is its middle and (50, 30) lies
    // outside it.
    ASSERT_TRUE(texture->draw(QRect(0, 0, 40, 24), 1.0));
    expectNear(pixel(20, 12), QColor(200, 100, 50));
    expectNear(pixel(50, 30), Qt::black);

    // Half opacity blends over the background.
    renderer->clear(Qt::black);
    // Over black, half of (200, 100, 50) is (100, 50, 25). The tolerance is one level wider
    // because blending rounds as well.
    ASSERT_TRUE(texture->draw(QRectF(0, 0, 40, 24), 0.5));
    expectNear(pixel(20, 12), QColor(100, 50, 25), 3);
}

// Asked by the environment, as for a driver that draws other sides wrongly,
// the renderer gives every texture power-of-two storage; the picture fills
// its top-left part and draws as before.
TEST_F(RendererTest, PowerOfTwoStorageOnRequestDrawsTheSamePictures)
{
    // The old renderer gives up its OpenGL objects first, since the new one is constructed on the
    // same context before the assignment destroys the old one.
    renderer->release();
    qputenv("TOLMARC_GL_POWER_OF_TWO_TEXTURES", "1");
    renderer = std::make_unique<QVideoRendererGl>(
        widget.context()->contextHandle(), widget.windowHandle());
    // The variable is set only while the constructor runs and is gone before initialize(), so
    // renderers made by later tests do not see it.
    qunsetenv("TOLMARC_GL_POWER_OF_TWO_TEXTURES");
    renderer->initialize();
    ASSERT_TRUE(renderer->programsBuilt());
    renderer->resize(QSize(64, 48));
    EXPECT_FALSE(renderer->hasNpotTextures());

    std::unique_ptr<VideoRendererTextureRGBInterface> rounded(renderer->createTextureRGB(484, 124));
    // Each side is rounded up on its own: 484 becomes 512 and 124 becomes 128, while size() still
    // reports the picture.
    EXPECT_EQ(rounded->textureSize(), QSize(512, 128));
    EXPECT_EQ(rounded->size(), QSize(484, 124));

    // Left half red, right half blue, 20 x 12 in storage of 32 x 16.
    std::unique_ptr<VideoRendererTextureRGBInterface> texture(renderer->createTextureRGB(20, 12));
    EXPECT_EQ(texture->textureSize(), QSize(32, 16));
    QImage picture(20, 12, QImage::Format_RGB32);
    picture.fill(QColor(200, 0, 0));
    for (int y = 0; y < 12; ++y)
        for (int x = 10; x < 20; ++x)
            picture.setPixelColor(x, y, QColor(0, 0, 200));
    ASSERT_TRUE(texture->setImage(picture));
    renderer->clear(Qt::black);
    ASSERT_TRUE(texture->draw(QRect(0, 0, 40, 24), 1.0));
    expectNear(pixel(2, 12), QColor(200, 0, 0));
    // Shows that the draw samples only the filled part. Stretching all 32 columns of storage over
    // 40 pixels would end the picture at column 25, and column 37 would not be blue.
    expectNear(pixel(37, 12), QColor(0, 0, 200));
    expectNear(pixel(50, 30), Qt::black);

    std::unique_ptr<VideoRendererTextureYUVInterface> yuv(renderer->createTextureYUV(60, 40));
    // The height of 40 rounds up to 64, not to the width's next step, so 24 rows of storage lie
    // below the picture.
    EXPECT_EQ(yuv->textureSize(), QSize(64, 64));
    IfFrame *frame = solidPicture(60, 40, 145, 54, 34);
    ASSERT_TRUE(yuv->setFrame(frame));
    // The test drops its own hold on the frame before drawing, so the draw depends only on what
    // setFrame() took from it.
    frame->release();
    renderer->clear(Qt::black);
    ASSERT_TRUE(yuv->draw(QRect(0, 0, 64, 48), 1.0));
    // The probes sit near opposite corners, where unused storage would show if the draw took in
    // too much of it.
    expectNear(pixel(2, 2), shaderColourOf(145, 54, 34));
    expectNear(pixel(61, 45), shaderColourOf(145, 54, 34));
}

TEST_F(RendererTest, RgbDataIsCheckedBeforeUpload)
{
    std::unique_ptr<VideoRendererTextureRGBInterface> texture(renderer->createTextureRGB(10, 10));
    // Ten pixels of four bytes make a row of 40 bytes, and ten such rows fill the buffer exactly.
    QByteArray bytes(40 * 10, '\x7f');
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    EXPECT_TRUE(texture->setData(data, 40, QSize(10, 10)));
    // 36 bytes cannot hold a row of ten pixels. The later calls are refused for a null pointer, an
    // empty row, and a picture 11 wide for a texture of 10.
    EXPECT_FALSE(texture->setData(data, 36, QSize(10, 10)));
    EXPECT_FALSE(texture->setData(nullptr, 40, QSize(10, 10)));
    EXPECT_FALSE(texture->setData(data, 0, QSize(10, 10)));
    EXPECT_FALSE(texture->setData(data, 44, QSize(11, 10)));
    // The refused calls must leave the texture's size as it was.
    EXPECT_EQ(texture->size(), QSize(10, 10));

    const struct
    {
        int bytesPerLine;
        int alignment;
    } alignments[] = {{40, 8}, {44, 4}, {42, 2}, {41, 1}, {64, 8}};
    for (const auto &row : alignments)
        EXPECT_EQ(QVideoRendererGlTextureRGB::unpackAlignment(row.bytesPerLine), row.alignment)
            << row.bytesPerLine;
}

// Parts of one texture drawn in one draw give the pixels of textures of the
// parts' own sizes drawn one by one, scaled and faded alike, and sub-images
// outside the storage are refused.
TEST_F(RendererTest, PartsOfOneTextureDrawAsTexturesOfTheirOwn)
{
    // Two gradients with some transparency, as painted texts are.
    auto gradient = [](const QSize &size, int seed) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const int a = (x * 37 + y * 11 + seed) % 256;
                image.setPixel(x, y,
                    qPremultiply(
                        qRgba((x * 9 + seed) % 256, (y * 23) % 256, (x * y + seed) % 256, a)));
            }
        return image;
    };
    const QImage first = gradient(QSize(27, 9), 5);
    const QImage second = gradient(QSize(14, 13), 90);
    const QPoint at[] = {QPoint(3, 4), QPoint(41, 30)};
    // OpenGL returns the bottom row first, so these images are upside down. That does not matter
    // when two of them are compared, but a single pixel has to be looked up with its row flipped.
    auto readAll = [&] {
        QImage image(renderer->size(), QImage::Format_RGBA8888);
        QOpenGLFunctions *gl = renderer->context()->functions();
        gl->glReadPixels(
            0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        return image;
    };

    std::unique_ptr<VideoRendererTextureRGBInterface> a(renderer->createTextureRGB(27, 9));
    std::unique_ptr<VideoRendererTextureRGBInterface> b(renderer->createTextureRGB(14, 13));
    ASSERT_TRUE(a->setImage(first));
    ASSERT_TRUE(b->setImage(second));
    renderer->clear(QColor(40, 80, 120));
    ASSERT_TRUE(a->draw(at[0], 1.0));
    // The second scaled and at half opacity.
    const QRectF scaled(at[1], QSizeF(20.5, 15));
    ASSERT_TRUE(b->draw(scaled, 0.5));
    const QImage apart = readAll();

    // The storage holds both pictures side by side: 27 + 14 = 41 columns, and 13 rows for the
    // taller one.
    std::unique_ptr<QVideoRendererGlTextureRGB> atlas(
        static_cast<QVideoRendererGlTextureRGB *>(renderer->createTextureRGB(41, 13)));
    ASSERT_TRUE(atlas->setSubImage(first, QPoint(0, 0)));
    // Touching the right edge is allowed, as 27 + 14 = 41. One column further, the picture would
    // end at 42 and is refused, as are a negative position and a null image.
    ASSERT_TRUE(atlas->setSubImage(second, QPoint(27, 0)));
    EXPECT_FALSE(atlas->setSubImage(second, QPoint(28, 0)));
    EXPECT_FALSE(atlas->setSubImage(second, QPoint(-1, 0)));
    EXPECT_FALSE(atlas->setSubImage(QImage(), QPoint(0, 0)));
    EXPECT_EQ(atlas->size(), QSize(41, 13));
    // The same background as before, so that blending starts from equal pixels in both pictures.
    renderer->clear(QColor(40, 80, 120));
    ASSERT_TRUE(atlas->drawParts(
        {{QRect(QPoint(0, 0), first.size()), QRectF(QRect(at[0], first.size()))}}));
    ASSERT_TRUE(atlas->drawParts({{QRect(QPoint(27, 0), second.size()), scaled}}, 0.5));
    const QImage together = readAll();

    int worst = 0;
    for (int y = 0; y < apart.height(); ++y)
        for (int x = 0; x < apart.width(); ++x) {
            const QRgb p = apart.pixel(x, y), q = together.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
        }
    EXPECT_LE(worst, 1);
    // Something was drawn at all.
    EXPECT_NE(apart.pixel(at[1].x() + 6, apart.height() - 1 - at[1].y() - 6), apart.pixel(60, 2));
}

// Frames keep their picture in a frame buffer of their own or, where the
// window's library copies parts of the back buffer to the window, in the
// back buffer itself.
class RendererFramesTest : public RendererTest, public ::testing::WithParamInterface<bool>
{
};

// A frame draws, into the picture it keeps, only where its draws differ
// from the last frame's, and presents the same pixels as drawing it all;
// a texture changed after it was drawn in the frame draws the frame whole.
TEST_P(RendererFramesTest, FramesRedrawOnlyWhatChangedAndLookAsDrawnWhole)
{
    const bool inBackBuffer = GetParam();
    // The mode is chosen before the first frame, so the whole run keeps its picture in one place.
    renderer->setPresentsPartially(inBackBuffer);
    if (inBackBuffer) {
        // Mesa's GLX, as under the tests' X server, copies parts.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no GLX window";
        ASSERT_TRUE(renderer->presentsChangesOnly());
        // The front buffer is read below, and OpenGL does not define the pixels of a window that
        // is not on the screen yet.
        ASSERT_TRUE(tolmarc::test::waitFor(
            [&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 5000));
    }
    // The four tiles cover the 64 x 48 surface without gaps or overlap, so a changed tile can be
    // told from its neighbours.
    const QRect tiles[]
        = {QRect(0, 0, 32, 24), QRect(32, 0, 32, 24), QRect(0, 24, 32, 24), QRect(32, 24, 32, 24)};
    const QColor colours[]
        = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200), QColor(200, 200, 40)};
    std::unique_ptr<VideoRendererTextureRGBInterface> pictures[4];
    auto paint = [&](int i, const QColor &colour) {
        QImage image(8, 8, QImage::Format_RGBA8888);
        image.fill(colour);
        // A failure here ends only the lambda, not the test, which then goes on with the old
        // picture.
        ASSERT_TRUE(pictures[i]->setImage(image));
    };
    for (int i = 0; i < 4; ++i) {
        pictures[i].reset(renderer->createTextureRGB(8, 8));
        paint(i, colours[i]);
    }
    // The scene: a background, the four pictures, a half-transparent line
    // across all of them.
    auto scene = [&] {
        renderer->clear(QColor(10, 20, 30));
        for (int i = 0; i < 4; ++i)
            pictures[i]->draw(tiles[i], 1.0);
        renderer->drawLine(QPoint(0, 20), QPoint(63, 20), QColor(255, 255, 255, 128));
    };
    auto read = [&](GLenum buffer) {
        QImage image(renderer->size(), QImage::Format_RGBA8888);
        renderer->context()->extraFunctions()->glReadBuffer(buffer);
        renderer->context()->functions()->glReadPixels(
            0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        // The read buffer is context state. Left on the front buffer, it would make every later
        // read look at the window instead of the back buffer.
        renderer->context()->extraFunctions()->glReadBuffer(GL_BACK);
        return image;
    };
    auto readAll = [&] { return read(GL_BACK); };
    // The pixels are read after endFrame(), which is where the frame's result reaches the back
    // buffer.
    auto frame = [&](const std::function<void()> &draw) {
        renderer->beginFrame();
        draw();
        renderer->endFrame();
        const QImage back = readAll();
        // Kept in the back buffer, what changed reached the window too.
        if (inBackBuffer) {
            EXPECT_EQ(read(GL_FRONT), back) << "the window shows what the frame drew";
        }
        return back;
    };
    // Draws outside a frame, straight over the back buffer, as the reference. It repeats what the
    // frame before it drew, so the back buffer keeps equal pixels even where it holds the kept
    // picture.
    auto whole = [&](const std::function<void()> &draw) {
        draw();
        return readAll();
    };
    auto expectSame = [](const QImage &a, const QImage &b, const char *step) {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)),
                    std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            }
        // No difference at all is allowed: a partly redrawn frame has to match the full drawing
        // exactly, alpha aside.
        EXPECT_EQ(worst, 0) << step;
    };
    const QRegion all(QRect(0, 0, 64, 48));

    QImage shown = frame(scene);
    // There is no earlier frame to compare with, so the damage is the full surface.
    EXPECT_EQ(renderer->lastDamage(), all) << "the first frame draws everything";
    expectSame(shown, whole(scene), "first");

    shown = frame(scene);
    // The same draws with unchanged textures leave nothing to redraw, and the frame is counted as
    // unchanged.
    EXPECT_TRUE(renderer->lastDamage().isEmpty());
    EXPECT_EQ(renderer->frameCounts().unchanged, 1);

    // One picture changes: only its tile, give or take a pixel of margin.
    paint(1, QColor(90, 90, 250));
    shown = frame(scene);
    const QRegion changed = renderer->lastDamage();
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(tiles[1].adjusted(-1, -1, 1, 1).contains(changed.boundingRect()))
        << changed.boundingRect().x() << "," << changed.boundingRect().y() << " "
        << changed.boundingRect().width() << "x" << changed.boundingRect().height();
    expectSame(shown, whole(scene), "one picture changed");

    // The line moves: its old and new places, across every tile.
    auto moved = [&] {
        renderer->clear(QColor(10, 20, 30));
        for (int i = 0; i < 4; ++i)
            pictures[i]->draw(tiles[i], 1.0);
        renderer->drawLine(QPoint(0, 30), QPoint(63, 30), QColor(255, 255, 255, 128));
    };
    // Puts the line at row 20 into the last frame, which the next one is compared with.
    frame(scene);
    shown = frame(moved);
    // Row 20 must be redrawn to remove the old line and row 30 to show the new one. Row 5 is
    // touched by neither.
    EXPECT_TRUE(renderer->lastDamage().contains(QPoint(10, 20)));
    EXPECT_TRUE(renderer->lastDamage().contains(QPoint(50, 30)));
    EXPECT_FALSE(renderer->lastDamage().contains(QPoint(10, 5)));
    expectSame(shown, whole(moved), "a line moved");

    // Parts of one texture in opposite corners and an outline in its
    // colour: when its content changes, the parts and the outline's lines,
    // not the rectangles around them.
    std::unique_ptr<QVideoRendererGlTextureRGB> atlas(
        static_cast<QVideoRendererGlTextureRGB *>(renderer->createTextureRGB(16, 8)));
    auto label = [&](const QColor &colour) {
        QImage image(16, 8, QImage::Format_RGBA8888);
        image.fill(colour);
        ASSERT_TRUE(atlas->setSubImage(image, QPoint(0, 0)));
    };
    // The two halves of the texture go to opposite corners, the second at half opacity, and the
    // outline takes its colour from a 4 x 4 patch of the first half.
    auto labelled = [&] {
        moved();
        atlas->drawParts({{QRect(0, 0, 8, 8), QRectF(2, 2, 8, 8)},
            {QRect(8, 0, 8, 8), QRectF(52, 36, 8, 8), 0.5f}});
        atlas->drawOutline(QRectF(14, 14, 24, 16), QRect(0, 0, 4, 4), 0.75);
    };
    label(Qt::white);
    // This frame shows the white label, so the next one differs from it in the texture's content
    // alone.
    frame(labelled);
    label(Qt::magenta);
    shown = frame(labelled);
    EXPECT_TRUE(renderer->lastDamage().contains(QPoint(5, 5)));
    EXPECT_TRUE(renderer->lastDamage().contains(QPoint(55, 40)));
    // (48, 12) lies between the two parts, inside the rectangle around both but in neither.
    // Likewise (26, 14) is on the outline's top edge, while (26, 22) is inside it and must not
    // count.
    EXPECT_FALSE(renderer->lastDamage().contains(QPoint(48, 12)));
    EXPECT_TRUE(renderer->lastDamage().contains(QPoint(26, 14)));
    EXPECT_FALSE(renderer->lastDamage().contains(QPoint(26, 22)));
    expectSame(shown, whole(labelled), "parts of one texture");

    // A picture changed between two draws of it in one frame.
    auto twice = [&] {
        scene();
        // The scene has already drawn this picture in blue. By the end of the frame the texture
        // holds only the new colour, so the first draw could not be repeated from it.
        paint(2, QColor(250, 120, 0));
        pictures[2]->draw(QRect(8, 30, 16, 12), 0.5);
    };
    // The counter runs on for the renderer's whole life, so the check is for one more than before.
    const qint64 fallbacks = renderer->frameCounts().fallbacks;
    shown = frame(twice);
    EXPECT_EQ(renderer->frameCounts().fallbacks, fallbacks + 1);
    EXPECT_EQ(renderer->lastDamage(), all);
    // The scene above leaves the texture orange. Without its first colour back, the repeated
    // drawing would start differently and could not serve as the reference.
    paint(2, colours[2]);
    const QImage expected = whole(twice);
    expectSame(shown, expected, "changed while drawn");

    if (inBackBuffer) {
        // Shows that the frames really went out in parts; equal pixels alone would not tell.
        EXPECT_GT(renderer->frameCounts().partial, 0);
    }

    // Off, a frame draws straight to the back buffer.
    renderer->setDrawsChangesOnly(false);
    paint(2, colours[2]);
    // (The window gets it at the next swap.)
    renderer->beginFrame();
    // The frame() helper is not used, because in the back-buffer run it also expects the window to
    // match at once.
    twice();
    renderer->endFrame();
    expectSame(readAll(), expected, "off");
}

INSTANTIATE_TEST_SUITE_P(KeptPicture, RendererFramesTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool> &info) {
        // The name becomes the end of the test's name, so a failure tells which of the two places
        // was in use.
        return std::string(info.param ? "InTheBackBuffer" : "InAFrameBuffer");
    });

TEST_F(RendererTest, YuvTexturesConvertThroughTheShaderCoefficients)
{
    std::unique_ptr<VideoRendererTextureYUVInterface> texture(renderer->createTextureYUV(64, 48));
    ASSERT_TRUE(texture);
    const struct
    {
        int y, u, v;
    } colours[] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {180, 128, 128}};
    for (const auto &c : colours) {
        IfFrame *frame = solidPicture(64, 48, c.y, c.u, c.v);
        ASSERT_TRUE(texture->setFrame(frame));
        frame->release();
        renderer->clear(Qt::black);
        ASSERT_TRUE(texture->draw(QRect(0, 0, 64, 48), 1.0));
        expectNear(pixel(32, 24), shaderColourOf(c.y, c.u, c.v));
    }
    // Once a frame is in, the texture reports two pixels less in each direction than the 64 x 48
    // it was given.
    EXPECT_EQ(texture->size(), QSize(62, 46));
}

TEST_F(RendererTest, YuvTexturesRefuseFramesThatDoNotFit)
{
    auto *texture = static_cast<QVideoRendererGlTextureYUV *>(renderer->createTextureYUV(64, 48));
    // The plain pointer is there for the calls of the concrete class; this one owns the texture
    // and deletes it at the end.
    std::unique_ptr<VideoRendererTextureYUVInterface> owner(texture);
    EXPECT_EQ(texture->textureSize(), QSize(64, 48));
    EXPECT_FLOAT_EQ(texture->scaleS(), 1.0f);

    // Only the width is too large, by two pixels; the height fits.
    IfFrame *larger = solidPicture(66, 48, 100, 128, 128);
    EXPECT_FALSE(texture->setFrame(larger));
    larger->release();

    IfFrame *text = solidPicture(64, 48, 100, 128, 128);
    // The buffer and layout would fit, so the refusal can only come from the format.
    text->meta()->setFormat(QMediaFormat::Text);
    EXPECT_FALSE(texture->setFrame(text));
    text->release();
    EXPECT_FALSE(texture->setFrame(nullptr));

    // Planes described outside the buffer are never read.
    IfFrame *shortStride = solidPicture(64, 48, 100, 128, 128);
    // A row of 64 pixels cannot fit into a stride of 32.
    shortStride->raw()->setStride(0, 32);
    EXPECT_FALSE(texture->setFrame(shortStride));
    shortStride->release();
    IfFrame *pastTheEnd = solidPicture(64, 48, 100, 128, 128);
    // The third plane needs 24 rows at a stride of 48, but only 8 bytes are left after this
    // offset.
    pastTheEnd->raw()->setOffset(2, pastTheEnd->size() - 8);
    EXPECT_FALSE(texture->setFrame(pastTheEnd));
    pastTheEnd->release();
    // The five refusals have left the texture as it was, at full size and without the two-pixel
    // reduction.
    EXPECT_EQ(texture->size(), QSize(64, 48));

    IfFrame *fits = solidPicture(64, 48, 100, 128, 128);
    EXPECT_TRUE(texture->setFrame(fits));
    fits->release();
    EXPECT_EQ(texture->size(), QSize(62, 46));
    // The scales are the reported size over the storage: 62 of 64 columns and 46 of 48 rows.
    EXPECT_FLOAT_EQ(texture->scaleS(), 62.0f / 64.0f);
    EXPECT_FLOAT_EQ(texture->scaleT(), 46.0f / 48.0f);
}

// A context of OpenGL ES has no unpack row length: padded planes go up row
// by row.
TEST(RendererEsTest, OpenGlEsUploadsRowByRowWhenRowsArePadded)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setVersion(2, 0);
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    // The format is set on the window and the context before either is created, since it has no
    // effect afterwards and the two must be compatible.
    window.setFormat(format);
    window.resize(64, 48);
    window.create();
    QOpenGLContext context;
    context.setFormat(format);
    ASSERT_TRUE(context.create());
    // A format is only a request, so the test makes sure that the driver really gave an OpenGL ES
    // context.
    ASSERT_TRUE(context.isOpenGLES());
    QVideoRendererGl renderer(&context, &window);
    renderer.initialize();
    ASSERT_TRUE(renderer.programsBuilt());
    renderer.resize(QSize(64, 48));
    EXPECT_FALSE(renderer.isDesktopOpenGL());
    std::unique_ptr<VideoRendererTextureYUVInterface> texture(renderer.createTextureYUV(64, 48));
    // With 24 bytes of padding the strides are 88 and 56 for rows of 64 and 32 pixels. Padding
    // taken for pixels would shift the rows.
    IfFrame *frame = solidPicture(64, 48, 145, 54, 34, 24);
    ASSERT_TRUE(texture->setFrame(frame));
    frame->release();
    renderer.clear(Qt::black);
    ASSERT_TRUE(texture->draw(QRect(0, 0, 64, 48), 1.0));
    expectNear(tolmarc::test::drawnPixel(&renderer, 32, 24), shaderColourOf(145, 54, 34));
    // The texture goes before the renderer that made it is released. The context and the window
    // are declared earlier and outlive both.
    texture.reset();
    renderer.release();
}

TEST_F(RendererTest, ThePainterUploadsWhatItPaintedIntoTheTexture)
{
    std::unique_ptr<VideoRendererTextureRGBInterface> first(renderer->createTextureRGB(16, 16));
    std::unique_ptr<VideoRendererTextureRGBInterface> second(renderer->createTextureRGB(16, 16));
    {
        QVideoPainter painter(first.get());
        painter.fillRect(0, 0, 16, 16, QColor(0, 0, 255));
        // Moving on to the second texture also finishes the first, which therefore has to show its
        // blue below without a painter of its own.
        painter.begin(second.get());
        painter.fill(QColor(0, 255, 0));
    }
    renderer->clear(Qt::black);
    ASSERT_TRUE(first->draw(QRect(0, 0, 32, 24), 1.0));
    ASSERT_TRUE(second->draw(QRect(32, 24, 32, 24), 1.0));
    expectNear(pixel(16, 12), QColor(0, 0, 255));
    expectNear(pixel(48, 36), QColor(0, 255, 0));

    // A painter that paints nothing uploads a transparent picture.
    std::unique_ptr<VideoRendererTextureRGBInterface> empty(renderer->createTextureRGB(16, 16));
    {
        // The painter is destroyed at the end of this block, and that is when its picture is
        // uploaded, so the block must close before the draw.
        QVideoPainter painter(empty.get());
    }
    renderer->clear(QColor(30, 60, 90));
    ASSERT_TRUE(empty->draw(QRect(0, 0, 64, 48), 1.0));
    // The background shows through unchanged, so the new texture holds neither black nor leftover
    // memory.
    expectNear(pixel(32, 24), QColor(30, 60, 90));
}

// Both fisheye meshes are on the card, whole, from the start; the release
// takes them away.
TEST_F(RendererTest, BuildsTheFisheyeMeshesOnceAndReleasesThem)
{
    struct Case
    {
        const QVideoRendererGl::MeshBuffers &mesh;
        int vertices;
        int indices;
    };
    for (const Case &c : {Case {renderer->panoramaMesh(), 1026, 3072},
             Case {renderer->hemisphereMesh(), 1105, 6144}}) {
        EXPECT_EQ(c.mesh.vertexCount, c.vertices);
        EXPECT_EQ(c.mesh.indexCount, c.indices);
        // Binding a buffer and asking for its size are OpenGL calls, so the widget's context has
        // to be current.
        ASSERT_TRUE(renderer->makeWidgetCurrent());
        // The mesh is const and bind() is not, so copies are used. Copies of a QOpenGLBuffer refer
        // to the same buffer on the card.
        QOpenGLBuffer vertices = c.mesh.vertices;
        QOpenGLBuffer indices = c.mesh.indices;
        ASSERT_TRUE(vertices.bind() && indices.bind());
        // A vertex takes 20 bytes and an index 4, so the first mesh has 20520 and 12288 bytes. The
        // size is known only while the buffer is bound.
        EXPECT_EQ(vertices.size(), c.vertices * 20);
        EXPECT_EQ(indices.size(), c.indices * 4);
        vertices.release();
        indices.release();
    }
    renderer->release();
    // The meshes can still be asked for after the release, but they are empty: no buffer is
    // created and the counts are back at zero.
    EXPECT_FALSE(renderer->panoramaMesh().vertices.isCreated());
    EXPECT_FALSE(renderer->hemisphereMesh().indices.isCreated());
    EXPECT_EQ(renderer->hemisphereMesh().vertexCount, 0);
    // Destroys the released renderer within the test and leaves a null pointer, so TearDown does
    // not release it again.
    renderer.reset();
}

TEST_F(RendererTest, IsReleasedOnceAndThenDrawsNothing)
{
    renderer->release();
    EXPECT_FALSE(renderer->programsBuilt());
    EXPECT_FALSE(renderer->hasUploadContext());
    // No pixel is read back: the call only has to return without harm once the programs and
    // buffers are gone.
    renderer->fillRect(QRect(0, 0, 64, 48), Qt::red);
    renderer.reset();
}

TEST(RendererFactory, MakesRenderersOnlyForOpenGlWidgets)
{
    QVideoRendererGlFactory factory;
    EXPECT_EQ(factory.name(), QStringLiteral("OpenGL"));
    // A label is a widget without an OpenGL context, so the factory answers with null, as it does
    // for no widget at all.
    QLabel label;
    EXPECT_EQ(factory.createRenderer(&label), nullptr);
    EXPECT_EQ(factory.createRenderer(nullptr), nullptr);
}
