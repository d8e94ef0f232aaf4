// The camera pictures' costs, in one run under scripts/with-xvfb (Mesa's
// llvmpipe), each against a bare reference on the same machine:
// - fisheye dewarping of a 1080p frame: the camera layer's PTZ view uploads
//   every frame into its PTZ texture and into the panorama beside it, each
//   followed by a pass through its mesh into its frame-buffer object; the
//   reference uploads the luma plane into one texture and draws the same
//   hemisphere mesh from it into a frame-buffer in a minimal context;
// - the RGB path's upload (uploadRgb: conversion to RGBA and the texture
//   upload) against a bare libswscale conversion of the same frame to RGBA;
// - the camera layer's CPU time per refresh in a 4 x 4 grid of 16 clip
//   cameras (the grid of video_grid_bench), the base the overlay layers are
//   compared with;
// - the memory a fisheye view holds (planes, frame-buffers, panorama).
// In a sanitizer build run it with ASAN_OPTIONS=fast_unwind_on_malloc=1:
// the slow unwinder can deadlock inside llvmpipe's shader compiler.

#include "client/live/gridlayoutsettings.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/fisheyemesh.h"
#include "client/video/videodisplay.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videofisheyetexture.h"
#include "client/video/videokivmodule.h"
#include "client/video/videolayercamera.h"
#include "client/video/videorenderergl.h"
#include "client/video/videoutils.h"
#include "client/window/kiv.h"
#include "core/ifframe.h"
#include "media/frameconverter.h"
#include "media/mediaframeallocator.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/window/kivfixture.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QTemporaryDir>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

constexpr int kRounds = 60;
constexpr int kGridSeconds = 8;
const QSize kFrame(1920, 1080);

class GlWidget : public QGLWidget
{
public:
    GlWidget() { setAutoBufferSwap(false); }

protected:
    void paintEvent(QPaintEvent *) override { }
    void resizeEvent(QResizeEvent *) override { }
};

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

IfFrame *pattern(QMediaFrameAllocator &allocator, const QSize &size)
{
    IfFrame *frame = nullptr;
    if (!allocator.allocateVideo(&frame, size.width(), size.height(), 0))
        return nullptr;
    IfFrameRaw *raw = frame->raw();
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? size.width() / 2 : size.width();
        const int h = plane ? size.height() / 2 : size.height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data()[raw->offset(plane) + y * raw->stride(plane) + x]
                    = quint8((x * 7 + y * 3 + plane * 50) & 0xff);
    }
    return frame;
}

void finish(QVideoRendererGl *renderer)
{
    if (renderer->makeUploadCurrent())
        QOpenGLContext::currentContext()->functions()->glFinish();
    if (renderer->makeWidgetCurrent())
        QOpenGLContext::currentContext()->functions()->glFinish();
}

template <class F> double msPer(F &&work)
{
    work(); // warm
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRounds; ++i)
        work();
    return clock.nsecsElapsed() / 1e6 / kRounds;
}

// The reference: one luma texture, the hemisphere mesh, a minimal shader.
double bareFisheyeMs(IfFrame *frame)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    context.create();
    context.makeCurrent(&surface);
    QOpenGLFunctions *f = context.functions();
    QOpenGLShaderProgram program;
    program.addShaderFromSourceCode(QOpenGLShader::Vertex,
        "attribute highp vec4 a_vertex; attribute highp vec2 a_texCoord;"
        "uniform highp mat4 u_mvp; varying highp vec2 v;"
        "void main() { gl_Position = u_mvp * a_vertex; v = a_texCoord; }");
    program.addShaderFromSourceCode(QOpenGLShader::Fragment,
        "varying highp vec2 v; uniform sampler2D tex0;"
        "void main() { gl_FragColor = vec4(texture2D(tex0, v).rrr, 1.0); }");
    program.link();
    const QFisheyeMesh mesh = fisheyeHemisphereMesh();
    QOpenGLBuffer vertices(QOpenGLBuffer::VertexBuffer);
    QOpenGLBuffer indices(QOpenGLBuffer::IndexBuffer);
    vertices.create();
    vertices.bind();
    vertices.allocate(mesh.vertices.data(), int(mesh.vertices.size() * sizeof(float)));
    indices.create();
    indices.bind();
    indices.allocate(mesh.indices.data(), int(mesh.indices.size() * sizeof(quint32)));
    GLuint texture = 0;
    f->glGenTextures(1, &texture);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexImage2D(GL_TEXTURE_2D, 0, 0x1909, kFrame.width(), kFrame.height(), 0, 0x1909,
        GL_UNSIGNED_BYTE, nullptr);
    QOpenGLFramebufferObject target(kFrame);
    const QMatrix4x4 mvp
        = QFisheyeMath::ptzMatrix(0.1, 0.5, 0.2, QFisheyeMath::TiltMapping::Relative);
    const double ms = msPer([&] {
        f->glBindTexture(GL_TEXTURE_2D, texture);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFrame.width(), kFrame.height(), 0x1909,
            GL_UNSIGNED_BYTE, frame->data() + frame->raw()->offset(0));
        target.bind();
        f->glViewport(0, 0, kFrame.width(), kFrame.height());
        f->glClear(GL_COLOR_BUFFER_BIT);
        program.bind();
        program.setUniformValue("u_mvp", mvp);
        program.setUniformValue("tex0", 0);
        vertices.bind();
        indices.bind();
        program.enableAttributeArray("a_vertex");
        program.enableAttributeArray("a_texCoord");
        program.setAttributeBuffer("a_vertex", GL_FLOAT, 0, 3, 20);
        program.setAttributeBuffer("a_texCoord", GL_FLOAT, 12, 2, 20);
        f->glDrawElements(GL_TRIANGLES, mesh.indexCount(), GL_UNSIGNED_INT, nullptr);
        program.disableAttributeArray("a_vertex");
        program.disableAttributeArray("a_texCoord");
        target.release();
        f->glFinish();
    });
    f->glDeleteTextures(1, &texture);
    vertices.destroy();
    indices.destroy();
    context.doneCurrent();
    return ms;
}

double bareRgbaMs(IfFrame *frame)
{
    std::vector<uint8_t> rgba(size_t(kFrame.width()) * kFrame.height() * 4);
    SwsContext *scaler = nullptr;
    const double ms = msPer([&] {
        scaler = sws_getCachedContext(scaler, kFrame.width(), kFrame.height(), AV_PIX_FMT_YUV420P,
            kFrame.width(), kFrame.height(), AV_PIX_FMT_RGBA, SWS_FAST_BILINEAR, nullptr, nullptr,
            nullptr);
        const uint8_t *src[3];
        int strides[3];
        for (int p = 0; p < 3; ++p) {
            src[p] = frame->data() + frame->raw()->offset(p);
            strides[p] = frame->raw()->stride(p);
        }
        uint8_t *dst[1] = {rgba.data()};
        int dstStride[1] = {kFrame.width() * 4};
        sws_scale(scaler, src, strides, 0, kFrame.height(), dst, dstStride);
    });
    sws_freeContext(scaler);
    return ms;
}

// Thread CPU time around the camera layer (order 20): a stamp layer before
// it (19) and one after it (21), in drawing and in frame order alike.
struct CameraClock
{
    std::atomic<qint64> renderNs {0};
    std::atomic<qint64> frameNs {0};
    std::atomic<qint64> renders {0};
    qint64 startedAt = 0;
};

class StampLayer : public VideoLayerInterface
{
public:
    StampLayer(CameraClock &clock, bool before)
        : m_clock(clock)
        , m_before(before)
    { }
    void onFrame(int, IfFrame *) override
    {
        if (m_before)
            m_clock.startedAt = threadCpuNs();
        else
            m_clock.frameNs += threadCpuNs() - m_clock.startedAt;
    }
    void render() override
    {
        if (m_before) {
            m_clock.startedAt = threadCpuNs();
        } else {
            m_clock.renderNs += threadCpuNs() - m_clock.startedAt;
            ++m_clock.renders;
        }
    }

private:
    CameraClock &m_clock;
    bool m_before;
};

class StampFactory : public VideoLayerFactoryInterface
{
public:
    StampFactory(CameraClock &clock, bool before)
        : m_clock(clock)
        , m_before(before)
    { }
    VideoLayerInterface *create(KivInterface *, QWidget *, VideoDisplayInterfaceEx *) override
    {
        return new StampLayer(m_clock, m_before);
    }

private:
    CameraClock &m_clock;
    bool m_before;
};

struct Grid
{
    double renderMsPerRefresh = 0;
    double frameMsPerRefresh = 0;
    // Every overlay layer above the camera layer, idle but for the text
    // layer's names, times and dates.
    double overlayMsPerRefresh = 0;
    qint64 refreshes = 0;
    QSize tile;
};

Grid runGrid(const std::vector<QByteArray> *packets)
{
    QKivModules modules({qVideoKivModule()});
    KivFixture fixture({}, [](const QString &folder) { linkCorePlugins(folder); });
    CameraClock clock;
    fixture.shell().video()->addLayerFactory(19, new StampFactory(clock, true));
    fixture.shell().video()->addLayerFactory(21, new StampFactory(clock, false));
    CameraClock overlays;
    fixture.shell().video()->addLayerFactory(22, new StampFactory(overlays, true));
    fixture.shell().video()->addLayerFactory(101, new StampFactory(overlays, false));
    QSettingsManager *manager = fixture.shell().settings();
    manager->onConnected("bench");
    {
        std::unique_ptr<GlobalSettingsInterface> group(manager->globalSettings("layout_bench"));
        group->validate();
        group->lock();
        QVariantList rects;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                rects.append(QRect(x, y, 1, 1));
        group->setValue("gridDataSize", QSize(4, 4));
        group->setValue("gridData", rects);
        group->commit();
    }
    QGridLayoutSettings layout(&fixture.shell(), "layout.bench", QString());
    std::vector<std::unique_ptr<ClipCamera>> cameras;
    for (int i = 0; i < 16; ++i) {
        const QString path = QStringLiteral("video.bench..live..0..cam..%1").arg(i);
        cameras.push_back(
            std::make_unique<ClipCamera>(fixture.shell().app(), path, packets, kFrame));
        layout.setView(i, path);
    }
    GlWidget widget;
    widget.resize(1920, 1080);
    widget.show();
    QElapsedTimer wait;
    wait.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::unique_ptr<VideoDisplayInterfaceEx> display(fixture.shell().video()->createDisplay(
        &fixture.shell(), &layout, &widget, {{"window", "window.n0"}, {"winnum", 0}}));
    Grid result;
    if (!display)
        return result;
    display->resize(widget.size());
    display->start();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 render0 = clock.renderNs, frame0 = clock.frameNs, refreshes0 = clock.renders;
    const qint64 overlay0 = overlays.renderNs, overlayRefreshes0 = overlays.renders;
    timer.restart();
    while (timer.elapsed() < kGridSeconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    result.refreshes = clock.renders - refreshes0;
    if (result.refreshes > 0) {
        result.renderMsPerRefresh = (clock.renderNs - render0) / 1e6 / result.refreshes;
        result.frameMsPerRefresh = (clock.frameNs - frame0) / 1e6 / result.refreshes;
    }
    if (overlays.renders > overlayRefreshes0)
        result.overlayMsPerRefresh
            = (overlays.renderNs - overlay0) / 1e6 / (overlays.renders - overlayRefreshes0);
    result.tile = display->viewRect(0).size();
    display.reset();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QMediaFrameAllocator allocator;
    QIfHolder<IfFrame> frame = QIfHolder<IfFrame>::adopt(pattern(allocator, kFrame));
    if (!frame)
        return 1;

    GlWidget widget;
    widget.resize(kFrame);
    widget.show();
    QElapsedTimer wait;
    wait.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QVideoRendererGlFactory factory;
    std::unique_ptr<QVideoRendererGl> renderer(
        static_cast<QVideoRendererGl *>(factory.createRenderer(&widget)));
    if (!renderer) {
        std::fprintf(stderr, "video_layers_bench: no OpenGL widget\n");
        return 1;
    }
    renderer->initialize();
    renderer->resize(kFrame);
    QVideoUtils utils(&allocator);

    std::unique_ptr<VideoRendererTextureYUVInterface> ptz(
        renderer->createFisheyePtzTexture(kFrame, false, QPointF(0.5, 0.5), 0, 0));
    std::unique_ptr<VideoRendererTextureYUVInterface> panorama(
        renderer->createFisheyeTexture(kFrame, false, QPointF(0.5, 0.5), 0, 0));
    if (!ptz || !panorama) {
        std::fprintf(stderr, "video_layers_bench: no fisheye textures (no shaders)\n");
        return 1;
    }
    dynamic_cast<VideoTextureFisheyePTZInterface *>(ptz.get())->setPanTilt(0.1, 0.5);
    const QRect whole = QVideoUtils::wholePicture();
    const double onePass = msPer([&] {
        utils.uploadYuv(frame.get(), whole, ptz.get());
        finish(renderer.get());
    });
    const double ptzView = msPer([&] {
        utils.uploadYuv(frame.get(), whole, ptz.get(), panorama.get(), nullptr);
        finish(renderer.get());
    });
    std::unique_ptr<VideoRendererTextureRGBInterface> rgb(
        renderer->createTextureRGB(kFrame.width(), kFrame.height()));
    const double rgbMs = msPer([&] {
        utils.uploadRgb(frame.get(), whole, rgb.get());
        finish(renderer.get());
    });
    // Its two parts: the conversion alone and the texture upload alone.
    QFrameConverter converter;
    std::vector<quint8> rgba(size_t(kFrame.width()) * kFrame.height() * 4);
    const double convertMs
        = msPer([&] { converter.toRgba(frame.get(), rgba.data(), kFrame.width() * 4); });
    const double textureMs = msPer([&] {
        rgb->setData(rgba.data(), kFrame.width() * 4, kFrame);
        finish(renderer.get());
    });

    // Memory of a fisheye view: at a 4 x 4 tile of a 1080p display a square
    // fisheye picture gets 270 x 270 textures; full screen 1080 x 1080.
    std::printf("memory per fisheye PTZ view (planes, frame-buffer, panorama beside it):\n");
    for (const QSize &size : {QSize(270, 270), QSize(1080, 1080)}) {
        std::unique_ptr<VideoRendererTextureYUVInterface> a(
            renderer->createFisheyePtzTexture(size, false, QPointF(0.5, 0.5), 0, 0));
        std::unique_ptr<VideoRendererTextureYUVInterface> b(
            renderer->createFisheyeTexture(size, false, QPointF(0.5, 0.5), 0, 0));
        qint64 bytes = 0;
        for (auto *texture : {a.get(), b.get()}) {
            const QSize t = texture->textureSize();
            const QSize fbo = dynamic_cast<QVideoFisheyeTextureYUV *>(texture)->frameBufferSize();
            bytes
                += qint64(t.width()) * t.height() * 3 / 2 + qint64(fbo.width()) * fbo.height() * 4;
        }
        std::printf("  %dx%d: %lld bytes (two textures of 1.5 bytes a pixel and two RGBA "
                    "frame-buffers), plus the held frame\n",
            size.width(), size.height(), bytes);
    }
    ptz.reset();
    panorama.reset();
    rgb.reset();
    renderer->release();
    renderer.reset();
    widget.close();

    const double bare = bareFisheyeMs(frame.get());
    const double bareRgb = bareRgbaMs(frame.get());
    std::printf("fisheye dewarp of a 1920x1080 frame, %d rounds\n", kRounds);
    std::printf("  one PTZ texture (upload, one mesh pass): %.2f ms; bare one-texture mesh pass "
                "%.2f ms; ratio %.3f (aim >= 0.7)\n",
        onePass, bare, onePass > 0 ? bare / onePass : 0.0);
    std::printf("  PTZ view (PTZ and panorama, uploading twice): %.2f ms; ratio against the bare "
                "pass %.3f\n",
        ptzView, ptzView > 0 ? bare / ptzView : 0.0);
    std::printf("RGB path upload of a 1920x1080 frame: uploadRgb %.2f ms; bare libswscale to RGBA "
                "%.2f ms; ratio %.3f (aim >= 0.8)\n",
        rgbMs, bareRgb, rgbMs > 0 ? bareRgb / rgbMs : 0.0);
    std::printf(
        "  of which the conversion %.2f ms (ratio against the bare conversion %.3f) and the "
        "texture upload %.2f ms\n",
        convertMs, convertMs > 0 ? bareRgb / convertMs : 0.0, textureMs);

    QTemporaryDir folder;
    const QString clip = folder.filePath("clip1080.h264");
    if (!makeClip(clip, kFrame, 50)) {
        std::fprintf(stderr, "video_layers_bench: ffmpeg could not make the clip\n");
        return 1;
    }
    const std::vector<QByteArray> packets = readPackets(clip);
    const Grid grid = runGrid(&packets);
    std::printf("camera layer in a 4x4 grid of 16 x 1080p at 25/s (tile %dx%d), %lld refreshes: "
                "CPU %.3f ms a refresh drawing, %.3f ms a refresh taking frames, %.3f ms in all\n",
        grid.tile.width(), grid.tile.height(), grid.refreshes, grid.renderMsPerRefresh,
        grid.frameMsPerRefresh, grid.renderMsPerRefresh + grid.frameMsPerRefresh);
    const double withOverlays = grid.renderMsPerRefresh + grid.overlayMsPerRefresh;
    std::printf("overlay layers (channel editor, text with names, times and dates, grid editor, "
                "context info, actions) over the same grid: %.1f us a refresh; camera layer "
                "alone %.1f us; ratio camera alone / all layers %.2f (aim >= 0.8)\n",
        grid.overlayMsPerRefresh * 1000, grid.renderMsPerRefresh * 1000,
        withOverlays > 0 ? grid.renderMsPerRefresh / withOverlays : 0.0);
    return 0;
}
