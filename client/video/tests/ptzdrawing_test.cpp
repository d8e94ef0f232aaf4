// The PTZ layer on the OpenGL renderer draws its badges, cross-hairs and
// pad from one texture in one draw; the pixels are those of
// its pictures drawn one by one (the path of any other renderer), read back
// from the surface.

#include "client/shell/inputcontext.h"
#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/tests/support.h"
#include "client/video/videolayerptz.h"
#include "client/video/videorenderergl.h"
#include "client/window/kiv.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QMouseEvent>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

const bool g_ptzDrawingDriver = useSoftwareRenderer();

// The real renderer behind an interface that is not the OpenGL renderer's
// class: a layer then draws every picture and line on its own.
class OneByOne : public VideoRendererGlInterface
{
public:
    // The wrapped renderer is borrowed, not owned, and has to outlive this object. Drawing calls
    // pass straight through, so both paths end on the same surface.
    explicit OneByOne(QVideoRendererGl *gl)
        : m_gl(gl)
    { }
    // Starting, swapping and releasing do nothing here, because the test itself controls the
    // wrapped renderer, which the other layer draws with too.
    void initialize() override { }
    VideoRendererTextureRGBInterface *createTextureRGB(int w, int h) override
    {
        return m_gl->createTextureRGB(w, h);
    }
    VideoRendererTextureYUVInterface *createTextureYUV(int w, int h) override
    {
        return m_gl->createTextureYUV(w, h);
    }
    VideoRendererTextureYUVInterface *createFisheyeTexture(
        const QSize &, bool, const QPointF &, double, double) override
    {
        return nullptr;
    }
    VideoRendererTextureYUVInterface *createFisheyePtzTexture(
        const QSize &, bool, const QPointF &, double, double) override
    {
        return nullptr;
    }
    bool isDesktopOpenGL() override { return m_gl->isDesktopOpenGL(); }
    bool hasShaders() override { return m_gl->hasShaders(); }
    void clear(const QColor &c) override { m_gl->clear(c); }
    void drawLine(const QPointF &a, const QPointF &b, const QColor &c) override
    {
        m_gl->drawLine(a, b, c);
    }
    void drawLine(const QPoint &a, const QPoint &b, const QColor &c) override
    {
        m_gl->drawLine(a, b, c);
    }
    void fillRect(const QRectF &r, const QColor &c) override { m_gl->fillRect(r, c); }
    void fillRect(const QRect &r, const QColor &c) override { m_gl->fillRect(r, c); }
    void drawRect(const QRectF &r, const QColor &c) override { m_gl->drawRect(r, c); }
    void drawRect(const QRect &r, const QColor &c) override { m_gl->drawRect(r, c); }
    void setPoints(const QVector<QPointF> &p) override { m_gl->setPoints(p); }
    void drawPoints(const QColor &c) override { m_gl->drawPoints(c); }
    QSize size() override { return m_gl->size(); }
    void resize(const QSize &s) override { m_gl->resize(s); }
    void swapBuffers() override { }
    void release() override { }
    QOpenGLContext *context() override { return m_gl->context(); }
    QString description() override { return m_gl->description(); }

private:
    QVideoRendererGl *m_gl;
};

const QString kContinuous = QStringLiteral("video.rec1..live..0..cam..0");
const QString kAbsolute = QStringLiteral("video.rec1..live..0..cam..1");
// The view of the channel made current below. QRect::center() gives (199, 149) for it, the pixel
// later tested for yellow.
const QRect kPadView(0, 0, 400, 300);

// One drawing path with its own display and layer. The order of the members matters: the layer is
// built with a pointer to the display and, declared last, is destroyed first.
struct Side
{
    explicit Side(GridLayoutSettingsInterface *settings)
        : display(settings)
    { }
    QFakeDisplay display;
    std::unique_ptr<QVideoLayerPtz> layer;
};

} // namespace

TEST(PtzLayerDrawing, OneTextureGivesThePixelsOfItsPicturesDrawnOneByOne)
{
    KivFixture fixture;
    QVideoTestWidget widget;
    std::unique_ptr<QVideoRendererGl> gl = shownGlRenderer(widget, QSize(800, 600));
    ASSERT_TRUE(gl);
    OneByOne apart(gl.get());

    QTestGridSettings settings(2, 2);
    Side batched(&settings), single(&settings);
    // Both sides draw through one context and differ only in the type of renderer they see.
    batched.display.glRenderer = gl.get();
    single.display.glRenderer = &apart;
    for (Side *side : {&batched, &single}) {
        side->display.displaySize = QSize(800, 600);
        // The four views leave one free pixel between them: 400 + 1 + 399 = 800 across and 300 + 1
        // + 299 = 600 down.
        side->display.views = {{kPadView, kContinuous, nullptr, false, false, 3, 1},
            {QRect(401, 0, 399, 300), kAbsolute, nullptr, false, false, 3, 2},
            {QRect(0, 301, 400, 299), QStringLiteral("plain"), nullptr, false, false, 3, 0},
            {QRect(401, 301, 399, 299), QStringLiteral("third"), nullptr, false, false, 3, 1}};
        side->layer = std::make_unique<QVideoLayerPtz>(fixture.services(), &widget, &side->display);
        side->display.layers.append(side->layer.get());
        side->layer->start(nullptr);
    }
    // Set once for both sides, since their layers share the fixture's services.
    fixture.shell().input()->setContext(InputContextPtz);
    fixture.shell().current()->setVideoChannel(kContinuous);

    auto readAll = [&] {
        const QImage image = drawnImage(gl.get());
        // EXPECT rather than ASSERT, since a fatal assertion cannot leave a lambda that returns a
        // value.
        EXPECT_FALSE(image.isNull());
        return image;
    };
    // The surface is shared, so one side's pixels must be read before the other side draws. The
    // clear wipes what the previous draw left.
    auto drawn = [&](Side &side) {
        gl->clear(QColor(40, 80, 120));
        side.layer->render();
        return readAll();
    };
    // Takes both sides through the same step, so that their clocks and pointer positions stay
    // equal and only the drawing path differs.
    auto both = [&](const std::function<void(Side &)> &step) {
        for (Side *side : {&batched, &single})
            step(*side);
    };
    auto send = [](Side &side, QEvent::Type type, const QPoint &at) {
        QMouseEvent event(type, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        side.display.event(&event);
    };
    const QPoint overButton = QVideoLayerPtz::padRect(kPadView).topLeft() + QPoint(40, 40);

    // The rows build on each other, so their order matters: the pointer stays where the second row
    // put it, and the clock runs on, by 3 and then by 200 more.
    const struct
    {
        const char *state;
        std::function<void(Side &)> step;
    } states[] = {
        {"badges and cross-hairs", [](Side &) {}},
        {"the pad fading in, one button under the pointer",
            [&](Side &side) {
                send(side, QEvent::MouseMove, overButton);
                EXPECT_TRUE(side.layer->isPadVisible());
                side.display.clock += 3;
            }},
        {"the pad shown", [](Side &side) { side.display.clock += 200; }},
        {"outside the ptz context", [](Side &) {}},
    };
    for (const auto &row : states) {
        // The context belongs to the shared fixture, so it is switched here once, not in a step
        // that runs for each side.
        if (std::string(row.state) == "outside the ptz context")
            fixture.shell().input()->setContext(InputContextDefault);
        both(row.step);
        const QImage one = drawn(single);
        const QImage together = drawn(batched);
        // The largest difference in one colour channel, and the first pixel that has it. Colours
        // (100, 80, 50) and (101, 80, 47) differ by 3.
        int worst = 0;
        QPoint at;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x) {
                const QRgb p = one.pixel(x, y), q = together.pixel(x, y);
                const int d = std::max({std::abs(qRed(p) - qRed(q)),
                    std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
                if (d > worst) {
                    worst = d;
                    at = QPoint(x, y);
                }
            }
        EXPECT_LE(worst, 1) << row.state << " at " << at.x() << "," << at.y();
        // The badge of the first view and the yellow centre of its cross-hair.
        EXPECT_NE(together.pixel(8, 8), QColor(40, 80, 120).rgb()) << row.state;
        if (std::string(row.state) != "outside the ptz context") {
            EXPECT_EQ(QColor(together.pixel(kPadView.center())), QColor(Qt::yellow)) << row.state;
        }
    }
    // The layers stop while the renderer still works. It is released after them, and once, as the
    // wrapper's own release does nothing.
    both([](Side &side) { side.layer->stop(); });
    gl->release();
}
