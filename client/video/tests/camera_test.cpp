// The camera layer on a real OpenGL context (the test's own thread): one
// read-back per drawing path (YUV with its eased zoom, RGB, the fisheye PTZ
// view and the panorama) at points whose colour follows from the formulas of
// the shaders and the meshes; a status text removes the picture and a resize
// brings the last one back.

#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/tests/support.h"
#include "client/video/videofisheyetexture.h"
#include "client/video/videolayercamera.h"
#include "client/video/videorenderergl.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "media/ifchannels.h"
#include "media/mediaframeallocator.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace tolmarc::test;

namespace {

const bool g_driver = useSoftwareRenderer();

struct Yuv
{
    int y, u, v;
};

// A planar 4:2:0 picture whose samples come from a function of the pixel.
IfFrame *picture(int width, int height, const std::function<Yuv(int x, int y)> &colour)
{
    static QMediaFrameAllocator allocator;
    IfFrame *frame = nullptr;
    if (!allocator.allocateVideo(&frame, width, height, 0))
        return nullptr;
    IfFrameRaw *raw = frame->raw();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Yuv c = colour(x, y);
            frame->data()[raw->offset(0) + y * raw->stride(0) + x] = quint8(c.y);
            if (x % 2 == 0 && y % 2 == 0) {
                frame->data()[raw->offset(1) + y / 2 * raw->stride(1) + x / 2] = quint8(c.u);
                frame->data()[raw->offset(2) + y / 2 * raw->stride(2) + x / 2] = quint8(c.v);
            }
        }
    return frame;
}

QColor shaderColour(const Yuv &c)
{
    const double Y = c.y / 255.0 - 0.0625, U = c.u / 255.0 - 0.5, V = c.v / 255.0 - 0.5;
    auto byte = [](double v) { return qBound(0, int(v * 255.0 + 0.5), 255); };
    return QColor(byte(Y + 1.403 * V), byte(Y - 0.344 * U - 0.714 * V), byte(Y + 1.770 * U));
}

// The processor's conversion: BT.601 with the limited range.
QColor bt601Colour(const Yuv &c)
{
    const double Y = 1.164 * (c.y - 16), U = c.u - 128.0, V = c.v - 128.0;
    auto byte = [](double v) { return qBound(0, int(v + 0.5), 255); };
    return QColor(byte(Y + 1.596 * V), byte(Y - 0.392 * U - 0.813 * V), byte(Y + 2.017 * U));
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

const Yuv kA {80, 90, 200};
const Yuv kB {180, 160, 90};
const Yuv kC {120, 60, 60};

// A renderer whose shader check can be turned off once its programs are
// built, as on a context that offers no shaders.
class Renderer : public QVideoRendererGl
{
public:
    using QVideoRendererGl::QVideoRendererGl;
    bool hasShaders() override { return shaders && QVideoRendererGl::hasShaders(); }
    bool shaders = true;
};

class CameraLayerTest : public ::testing::Test
{
protected:
    CameraLayerTest()
        : served(
            fixture.shell().app(), QStringLiteral("video.rec1..live..0..cam..9"),
            [](IfMsgBase *) {}, false)
    {
        void *out = nullptr;
        if (served.proxy()->queryInterface(IfVideoChannelService::kId, &out))
            service = QIfHolder<IfVideoChannelService>::adopt(
                static_cast<IfVideoChannelService *>(out));
        out = nullptr;
        if (served.proxy()->queryInterface(IfVideoChannel::kId, &out))
            channel = QIfHolder<IfVideoChannel>::adopt(static_cast<IfVideoChannel *>(out));
        service->setStreamCount(1);
        served.attach();
    }

    void start(const QSize &size, const QList<QRect> &views, bool rgb = false)
    {
        widget.resize(size);
        widget.show();
        ASSERT_TRUE(waitFor([&] { return widget.isVisible(); }, 5000));
        widget.winId();
        ASSERT_TRUE(widget.context() && widget.context()->contextHandle() && widget.windowHandle());
        renderer
            = std::make_unique<Renderer>(widget.context()->contextHandle(), widget.windowHandle());
        renderer->initialize();
        ASSERT_TRUE(renderer->programsBuilt());
        // The layer takes the RGB path where the renderer has no shaders.
        renderer->shaders = !rgb;
        renderer->resize(size);
        display.glRenderer = renderer.get();
        for (const QRect &rect : views) {
            QFakeDisplay::View view;
            view.rect = rect;
            view.name = QStringLiteral("video.rec1..live..0..cam..9");
            view.channel = channel.get();
            view.streams = 1;
            display.views.append(view);
        }
        layer = std::make_unique<QVideoLayerCamera>(fixture.services(), &widget, &display);
        layer->start(nullptr);
        layer->viewsChanged();
    }

    void TearDown() override
    {
        if (layer)
            layer->stop();
        layer.reset();
        if (renderer)
            renderer->release();
    }

    void draw()
    {
        renderer->clear(Qt::black);
        layer->render();
    }

    // A refresh as the display makes it: drawn where it changed, if at all.
    void drawFrame()
    {
        renderer->beginFrame();
        draw();
        renderer->endFrame();
    }

    QColor pixel(int x, int y)
    {
        const QColor drawn = drawnPixel(renderer.get(), x, y);
        return QColor(drawn.red(), drawn.green(), drawn.blue());
    }

    void frame(int view, IfFrame *made)
    {
        ASSERT_TRUE(made);
        layer->onFrame(view, made);
        made->release();
    }

    KivFixture fixture;
    ServedObject served;
    QIfHolder<IfVideoChannelService> service;
    QIfHolder<IfVideoChannel> channel;
    QTestGridSettings settings {2, 1};
    QFakeDisplay display {&settings};
    QVideoTestWidget widget;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<QVideoLayerCamera> layer;
};

const auto kHalves = [](int x, int) { return x < 160 ? kA : kB; };

} // namespace

TEST_F(CameraLayerTest, TheYuvPathDrawsThePictureAndEasesItsZoomInTenTicks)
{
    start(QSize(200, 150), {QRect(0, 0, 200, 150)});
    frame(0, picture(320, 240, kHalves));
    ASSERT_TRUE(layer->viewTexture(0));
    ASSERT_FALSE(dynamic_cast<VideoRendererTextureRGBInterface *>(layer->viewTexture(0)));
    EXPECT_EQ(layer->viewTexture(0)->textureSize(), QSize(200, 150));
    draw();
    EXPECT_TRUE(near(pixel(40, 75), shaderColour(kA), 3)) << pixel(40, 75).name().toStdString();
    EXPECT_TRUE(near(pixel(160, 75), shaderColour(kB), 3)) << pixel(160, 75).name().toStdString();

    // The right half: while the rectangle moves the last picture is uploaded
    // again on every tick without a new frame, so each refresh changes the
    // picture; from the tenth tick on it rests, and refreshes change nothing.
    settings.setZoom(0, QRect(5000, 0, 5000, 10000));
    const QVideoRendererGl::FrameCounts before = renderer->frameCounts();
    for (int tick = 1; tick <= 13; ++tick) {
        ++display.clock;
        drawFrame();
        const QVideoRendererGl::FrameCounts counts = renderer->frameCounts();
        EXPECT_EQ(counts.unchanged - before.unchanged, qMax(0, tick - 10)) << tick;
        // The left edge shows the left half until the rectangle arrives.
        EXPECT_TRUE(near(pixel(0, 75), shaderColour(tick < 10 ? kA : kB), 3))
            << tick << " " << pixel(0, 75).name().toStdString();
    }
    EXPECT_TRUE(near(pixel(199, 75), shaderColour(kB), 3)) << pixel(199, 75).name().toStdString();

    // A status text removes the picture; the last picture frame stays and a
    // resize uploads it again.
    static QMediaFrameAllocator allocator;
    IfFrame *text = nullptr;
    ASSERT_TRUE(allocator.allocateText(&text, QStringLiteral("No video")));
    frame(0, text);
    EXPECT_EQ(layer->viewTexture(0), nullptr);
    draw();
    EXPECT_TRUE(near(pixel(100, 75), Qt::black, 1));
    layer->resized();
    EXPECT_NE(layer->viewTexture(0), nullptr);
    draw();
    EXPECT_TRUE(near(pixel(20, 75), shaderColour(kB), 3)) << pixel(20, 75).name().toStdString();
    // Textures are made again only for a new size.
    VideoRendererTextureInterface *texture = layer->viewTexture(0);
    frame(0, picture(320, 240, kHalves));
    EXPECT_EQ(layer->viewTexture(0), texture);
    frame(0, picture(640, 360, kHalves));
    EXPECT_NE(layer->viewTexture(0), nullptr);
    EXPECT_EQ(layer->viewTexture(0)->textureSize(), QSize(200, 112));
}

TEST_F(CameraLayerTest, TheRgbPathConvertsOnTheProcessor)
{
    start(QSize(200, 150), {QRect(0, 0, 200, 150)}, true);
    frame(0, picture(320, 240, kHalves));
    ASSERT_TRUE(dynamic_cast<VideoRendererTextureRGBInterface *>(layer->viewTexture(0)));
    draw();
    EXPECT_TRUE(near(pixel(40, 75), bt601Colour(kA), 4)) << pixel(40, 75).name().toStdString();
    EXPECT_TRUE(near(pixel(160, 75), bt601Colour(kB), 4)) << pixel(160, 75).name().toStdString();
}

namespace {

// A fisheye picture: a disc of A around the centre (radius 0.2 of the
// picture), then B in the upper half and C in the lower half.
Yuv fisheyeColour(int x, int y)
{
    const double d = std::hypot(x + 0.5 - 128, y + 0.5 - 128);
    if (d < 0.2 * 256)
        return kA;
    return y < 128 ? kB : kC;
}

} // namespace

TEST_F(CameraLayerTest, AFisheyePtzViewLooksOutOfTheHemisphere)
{
    service->setKeptValue(1);
    settings.setFisheyeTilt(0, 0.0); // at the fisheye centre
    start(QSize(200, 200), {QRect(0, 0, 200, 200)});
    display.views[0].fisheye = true;
    frame(0, picture(256, 256, fisheyeColour));
    ASSERT_NE(ptzOf(layer, 0), nullptr);
    EXPECT_EQ(layer->viewTexture(0)->textureSize(), QSize(200, 200));
    ASSERT_NE(layer->panoramaTexture(0), nullptr); // kept beside for the zoom layer
    draw();
    // In a 90-degree view the disc of 36 degrees ends at tan(36) of the half width.
    EXPECT_TRUE(near(pixel(100, 100), shaderColour(kA), 4)) << pixel(100, 100).name().toStdString();
    EXPECT_TRUE(near(pixel(100, 40), shaderColour(kA), 4)) << pixel(100, 40).name().toStdString();
    EXPECT_TRUE(near(pixel(100, 8), shaderColour(kB), 4)) << pixel(100, 8).name().toStdString();
    EXPECT_TRUE(near(pixel(100, 192), shaderColour(kC), 4)) << pixel(100, 192).name().toStdString();

    // Tilting to the horizon eases over the ticks; then the centre of the
    // view is 45 degrees off the fisheye centre, outside the disc.
    settings.setFisheyeTilt(0, 1.0);
    display.clock += 200;
    draw();
    EXPECT_DOUBLE_EQ(ptzOf(layer, 0)->ptzTilt(), 1.0);
    EXPECT_FALSE(near(pixel(100, 100), shaderColour(kA), 20))
        << pixel(100, 100).name().toStdString();

    // New lens values from the channel reach the textures (the subscription
    // delivers at once without a scheduler).
    auto *fisheye = dynamic_cast<QVideoFisheyeTextureYUV *>(layer->viewTexture(0));
    ASSERT_TRUE(fisheye);
    const int renders = fisheye->renderCount();
    service->setFisheyeMargins(0, 0.25, 0.1);
    EXPECT_GT(fisheye->renderCount(), renders);
    EXPECT_DOUBLE_EQ(fisheye->marginX(), 0.25);
    EXPECT_DOUBLE_EQ(fisheye->marginY(), 0.1);
}

TEST_F(CameraLayerTest, APanoramaUnrollsTheCircleFromTheRimDownToTheCentre)
{
    service->setKeptValue(1);
    settings.changeFisheyeView(1, true);
    start(QSize(410, 200), {QRect(0, 0, 200, 200), QRect(210, 0, 200, 100)});
    display.views[0].fisheye = display.views[1].fisheye = true;
    frame(1, picture(256, 256, fisheyeColour));
    ASSERT_TRUE(layer->isPanorama(1));
    EXPECT_EQ(ptzOf(layer, 1), nullptr);
    EXPECT_EQ(layer->panoramaTexture(1), nullptr); // the picture itself is the panorama
    draw();
    const QRect r = display.views[1].rect;
    const auto at = [&](double gx, double gy) {
        return pixel(r.x() + int(gx * r.width()), r.y() + int(gy * r.height()));
    };
    // Bottom rows: the centre of the circle; top rows: its rim, the upper
    // half of the picture at both ends of the turn and the lower in the middle.
    EXPECT_TRUE(near(at(0.5, 0.92), shaderColour(kA), 4)) << at(0.5, 0.92).name().toStdString();
    EXPECT_TRUE(near(at(0.1, 0.92), shaderColour(kA), 4)) << at(0.1, 0.92).name().toStdString();
    EXPECT_TRUE(near(at(0.05, 0.1), shaderColour(kB), 4)) << at(0.05, 0.1).name().toStdString();
    EXPECT_TRUE(near(at(0.5, 0.1), shaderColour(kC), 4)) << at(0.5, 0.1).name().toStdString();
    EXPECT_TRUE(near(at(0.95, 0.1), shaderColour(kB), 4)) << at(0.95, 0.1).name().toStdString();
}
