// The text layer on the OpenGL renderer draws every view's texts from one
// texture, in one draw where nothing else drawn overlaps them, and the
// current camera's red frame in that texture's program; the
// pixels are those of the same layer drawing each text from a texture of
// its own and the frame in flat colours (as on a renderer other than the
// console's OpenGL one: here the same renderer behind a plain interface),
// read back from the surface, drawn straight and through the renderer's
// frames alike.

#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/tests/pictures.h"
#include "client/video/tests/support.h"
#include "client/video/videolayertext.h"
#include "client/video/videorenderergl.h"
#include "client/window/kiv.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QDateTime>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

const bool g_textDrawingDriver = useSoftwareRenderer();

const QString kTextDrawnA = QStringLiteral("video.rec1..live..0..cam..0");
const QString kTextDrawnB = QStringLiteral("video.rec1..live..0..cam..1");

// The OpenGL renderer seen only through the renderer interface, as a
// renderer other than the console's own: the text layer then gives every
// text a texture of its own.
class PlainRenderer final : public VideoRendererGlInterface
{
public:
    explicit PlainRenderer(QVideoRendererGl *gl)
        : m_gl(gl)
    { }
    void initialize() override { m_gl->initialize(); }
    VideoRendererTextureRGBInterface *createTextureRGB(int width, int height) override
    {
        return m_gl->createTextureRGB(width, height);
    }
    VideoRendererTextureYUVInterface *createTextureYUV(int width, int height) override
    {
        return m_gl->createTextureYUV(width, height);
    }
    VideoRendererTextureYUVInterface *createFisheyeTexture(const QSize &size, bool flip,
        const QPointF &centre, double marginX, double marginY) override
    {
        return m_gl->createFisheyeTexture(size, flip, centre, marginX, marginY);
    }
    VideoRendererTextureYUVInterface *createFisheyePtzTexture(const QSize &size, bool flip,
        const QPointF &centre, double marginX, double marginY) override
    {
        return m_gl->createFisheyePtzTexture(size, flip, centre, marginX, marginY);
    }
    bool isDesktopOpenGL() override { return m_gl->isDesktopOpenGL(); }
    bool hasShaders() override { return m_gl->hasShaders(); }
    void clear(const QColor &colour) override { m_gl->clear(colour); }
    void drawLine(const QPointF &from, const QPointF &to, const QColor &colour) override
    {
        m_gl->drawLine(from, to, colour);
    }
    void drawLine(const QPoint &from, const QPoint &to, const QColor &colour) override
    {
        m_gl->drawLine(from, to, colour);
    }
    void fillRect(const QRectF &rect, const QColor &colour) override
    {
        m_gl->fillRect(rect, colour);
    }
    void fillRect(const QRect &rect, const QColor &colour) override
    {
        m_gl->fillRect(rect, colour);
    }
    void drawRect(const QRectF &rect, const QColor &colour) override
    {
        m_gl->drawRect(rect, colour);
    }
    void drawRect(const QRect &rect, const QColor &colour) override
    {
        m_gl->drawRect(rect, colour);
    }
    void setPoints(const QVector<QPointF> &points) override { m_gl->setPoints(points); }
    void drawPoints(const QColor &colour) override { m_gl->drawPoints(colour); }
    QSize size() override { return m_gl->size(); }
    void resize(const QSize &size) override { m_gl->resize(size); }
    void swapBuffers() override { m_gl->swapBuffers(); }
    void release() override { m_gl->release(); }
    QOpenGLContext *context() override { return m_gl->context(); }
    QString description() override { return m_gl->description(); }

private:
    QVideoRendererGl *m_gl;
};

struct TextSide
{
    explicit TextSide(GridLayoutSettingsInterface *settings)
        : display(settings)
    { }
    QFakeDisplay display;
    std::unique_ptr<QVideoLayerText> layer;
};

} // namespace

TEST(TextLayerDrawing, OneTextureAndItsProgramGiveThePixelsOfTexturesAndLinesApart)
{
    KivFixture fixture;
    QServedCamera a(fixture.shell().app(), kTextDrawnA, 3);
    QServedCamera b(fixture.shell().app(), kTextDrawnB, 3);
    QVideoTestWidget widget;
    std::unique_ptr<QVideoRendererGl> gl = shownGlRenderer(widget, QSize(800, 600));
    ASSERT_TRUE(gl);

    // The current camera's view is of odd size and place, where a line's
    // pixel falls between two.
    const QRect rects[] = {{0, 0, 400, 300}, {401, 0, 399, 300}, {0, 301, 401, 299}};
    const QServedCamera *cameras[] = {&a, &a, &b};
    QTestGridSettings settings(2, 2);
    TextSide atlas(&settings), apart(&settings);
    PlainRenderer plain(gl.get());
    const qint64 t = QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12)).toMSecsSinceEpoch();
    for (TextSide *side : {&atlas, &apart}) {
        side->display.glRenderer
            = side == &atlas ? static_cast<VideoRendererGlInterface *>(gl.get()) : &plain;
        side->display.displaySize = QSize(800, 600);
        for (int i = 0; i < 3; ++i) {
            QFakeDisplay::View view;
            view.rect = rects[i];
            view.name = cameras[i]->channel()->name();
            view.channel = cameras[i]->channel();
            side->display.views.append(view);
        }
        side->layer
            = std::make_unique<QVideoLayerText>(fixture.services(), &widget, &side->display);
        side->display.layers.append(side->layer.get());
        side->layer->start(nullptr);
        side->layer->viewsChanged();
        for (int v = 0; v < 3; ++v) {
            IfFrame *picture = solidPicture(16, 16, 128, 128, 128);
            ASSERT_NE(picture, nullptr);
            picture->meta()->setTime(t + v * 1000);
            side->layer->onFrame(v, picture);
            picture->release();
        }
    }
    fixture.shell().current()->setVideoChannel(kTextDrawnB);
    // The frame starts growing at the first refresh.
    for (TextSide *side : {&atlas, &apart})
        side->layer->render();

    auto readAll = [&] {
        const QImage image = drawnImage(gl.get());
        EXPECT_FALSE(image.isNull());
        return image;
    };
    qint64 draws = 0;
    auto drawn = [&](TextSide &side, bool frames) {
        if (frames)
            gl->beginFrame();
        gl->clear(QColor(40, 80, 120));
        const qint64 before = gl->frameCounts().draws;
        side.layer->render();
        draws = gl->frameCounts().draws - before;
        if (frames)
            gl->endFrame();
        return readAll();
    };
    const QRect current = rects[2];
    auto onTheFrame = [&](const QPoint &p) {
        const QRect outside = current.adjusted(-2, -2, 3, 3);
        const QRect inside = current.adjusted(3, 3, -2, -2);
        return outside.contains(p) && !inside.contains(p);
    };
    const struct
    {
        const char *state;
        qint64 clock;
        int outlines;
    } states[] = {
        // All three outlines, the inner two faint.
        {"the frame overshooting", 60, 3},
        // The outer outline alone.
        {"the frame settled", 400, 1},
    };
    bool overshot = false;
    for (const auto &row : states) {
        for (TextSide *side : {&atlas, &apart})
            side->display.clock = row.clock;
        if (row.clock == 60)
            overshot = apart.layer->highlight(2) > 1.01;
        for (bool frames : {false, true}) {
            const QImage one = drawn(apart, frames);
            const QImage together = drawn(atlas, frames);
            // The texts of the views before the current one overlap none of
            // its outlines: every text goes in one draw.
            if (!frames)
                EXPECT_EQ(draws, row.outlines + 1) << row.state;
            EXPECT_TRUE(atlas.layer->usesAtlas());
            EXPECT_FALSE(apart.layer->usesAtlas());
            int worst = 0, onFrame = 0;
            QPoint at;
            for (int y = 0; y < one.height(); ++y)
                for (int x = 0; x < one.width(); ++x) {
                    const QRgb p = one.pixel(x, y), q = together.pixel(x, y);
                    const int d = std::max({std::abs(qRed(p) - qRed(q)),
                        std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
                    if (onTheFrame(QPoint(x, y)))
                        onFrame = std::max(onFrame, d);
                    if (d > worst) {
                        worst = d;
                        at = QPoint(x, y);
                    }
                }
            const char *how = frames ? "in frames" : "straight";
            // Texts sampled from another texture may round apart by one;
            // the frame's lines are the same pixels in the same colour.
            EXPECT_LE(worst, 1) << row.state << ", " << how << ", at " << at.x() << "," << at.y();
            EXPECT_EQ(onFrame, 0) << row.state << ", " << how;
            // The frame is drawn: red over the background at its corner.
            const QColor corner(together.pixel(current.topLeft()));
            EXPECT_GT(corner.red(), 150) << row.state << ", " << how;
            EXPECT_LT(corner.blue(), 100) << row.state << ", " << how;
        }
    }
    EXPECT_TRUE(overshot);
    for (TextSide *side : {&atlas, &apart})
        side->layer->stop();
    gl->release();
}
