// The camera pictures' costs, in one run under scripts/with-xvfb (Mesa's
// llvmpipe), each against a bare reference on the same machine:
// - fisheye dewarping of a 1080p frame: the camera layer's PTZ view uploads
//   every frame into its PTZ texture and into the panorama beside it, each
//   followed by a pass through its mesh into its frame-buffer object; the
//   reference uploads the three planes and draws the same hemisphere mesh
//   from them, converted to RGB as ours does, into a frame-buffer in a
//   minimal context, rounds of each in turn, in wall and in CPU time; the
//   same reference in grey (the luma plane alone) is printed beside it;
// - the RGB path's upload (uploadRgb: conversion to RGBA and the texture
//   upload) against the same two steps done bare (libswscale and
//   glTexSubImage2D), and its parts;
// - the camera layer's CPU time per refresh in a 4 x 4 grid of 16 clip
//   cameras (the grid of video_grid_bench), the base the overlay layers are
//   compared with;
// - the overlay layers' CPU time per refresh over the same grid (drawing
//   straight to the surface, as every refresh did before refreshes drew
//   only what changed), each layer
//   apart, idle but for the text layer's names, times and dates, and the
//   ratio camera layer alone / all layers, as measured and with every layer
//   less one stamp's own cost;
// - the text layer's drawing against its textures drawn bare on the same
//   renderer, and its painting per second over 64 views of one camera and
//   of 64 different cameras;
// - the PTZ layer's CPU time per refresh over 16 PTZ cameras in the "ptz"
//   context, with its pad and panorama strip shown on a large view, among
//   the other layers, and the ratio camera layer alone / all layers; then
//   the same grid again with the camera layer and the overlay layers each
//   measured as one block between two stamps, so that each side of the
//   ratio carries the cost of one stamp (in the first run the overlay
//   layers' sum carries seven);
// - the memory a fisheye view holds (planes, frame-buffers, panorama).
// With the one argument "ptz" only the PTZ grid runs, with "fisheye" or
// "rgb" only the fisheye or the RGB lines.
// In a sanitizer build run it with ASAN_OPTIONS=fast_unwind_on_malloc=1:
// the slow unwinder can deadlock inside llvmpipe's shader compiler.

#include "client/live/gridlayoutsettings.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/fisheyemesh.h"
#include "client/video/videodisplay.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videofisheyetexture.h"
#include "client/video/videokivmodule.h"
#include "client/video/videolayercamera.h"
#include "client/video/videolayerptz.h"
#include "client/video/videolayertext.h"
#include "client/video/videorenderergl.h"
#include "client/video/videoutils.h"
#include "client/window/kiv.h"
#include "core/ifframe.h"
#include "media/frameconverter.h"
#include "media/ifchannels.h"
#include "media/mediaframeallocator.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

constexpr int kRounds = 60;
constexpr int kGridSeconds = 8;
constexpr int kTextSeconds = 4;
const QSize kFrame(1920, 1080);
// Where the fisheye PTZ texture looks (pan in turns, tilt absolute).
constexpr double kPan = 0.1;
constexpr double kTilt = 0.5;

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

qint64 processCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One kind of round's wall and process CPU times (every thread's, the
// rasterizer's too), in ms.
struct Timings
{
    std::vector<double> wall, cpu;

    template <class F> void time(F &&work)
    {
        QElapsedTimer clock;
        const qint64 cpu0 = processCpuNs();
        clock.start();
        work();
        wall.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back((processCpuNs() - cpu0) / 1e6);
    }
    static double median(std::vector<double> v)
    {
        if (v.size() < 2)
            return 0.0;
        v.erase(v.begin()); // the first warms
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double wallMs() const { return median(wall); }
    double cpuMs() const { return median(cpu); }
};

// The reference: the hemisphere mesh drawn in a minimal context of its own
// into a frame-buffer of the frame's size, seen at the PTZ texture's angles.
// In colour it does the PTZ texture's visible work: the three planes
// uploaded, each sampled, and the same conversion to RGB; in grey only the
// luma plane is uploaded and drawn.
class BareFisheye
{
public:
    BareFisheye(IfFrame *frame, bool colour)
        : m_frame(frame)
        , m_planes(colour ? 3 : 1)
    {
        m_surface.create();
        m_context.create();
        m_context.makeCurrent(&m_surface);
        QOpenGLFunctions *f = m_context.functions();
        m_program.addShaderFromSourceCode(QOpenGLShader::Fragment,
            colour ? "varying highp vec2 v; uniform sampler2D tex0, tex1, tex2;"
                     "void main() {"
                     "  highp vec3 yuv = vec3(texture2D(tex0, v).r, texture2D(tex1, v).r,"
                     "    texture2D(tex2, v).r) - vec3(0.0625, 0.5, 0.5);"
                     "  gl_FragColor = vec4(yuv.x + 1.403 * yuv.z,"
                     "    yuv.x - 0.344 * yuv.y - 0.714 * yuv.z, yuv.x + 1.770 * yuv.y, 1.0);"
                     "}"
                   : "varying highp vec2 v; uniform sampler2D tex0;"
                     "void main() { gl_FragColor = vec4(texture2D(tex0, v).rrr, 1.0); }");
        m_program.addShaderFromSourceCode(QOpenGLShader::Vertex,
            "attribute highp vec4 a_vertex; attribute highp vec2 a_texCoord;"
            "uniform highp mat4 u_mvp; varying highp vec2 v;"
            "void main() { gl_Position = u_mvp * a_vertex; v = a_texCoord; }");
        m_program.link();
        const QFisheyeMesh mesh = fisheyeHemisphereMesh();
        m_indexCount = mesh.indexCount();
        m_vertices.create();
        m_vertices.bind();
        m_vertices.allocate(mesh.vertices.data(), int(mesh.vertices.size() * sizeof(float)));
        m_indices.create();
        m_indices.bind();
        m_indices.allocate(mesh.indices.data(), int(mesh.indices.size() * sizeof(quint32)));
        f->glGenTextures(3, m_textures);
        for (int k = 0; k < 3; ++k) {
            const QSize size = k ? kFrame / 2 : kFrame;
            f->glBindTexture(GL_TEXTURE_2D, m_textures[k]);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            f->glTexImage2D(GL_TEXTURE_2D, 0, 0x1909, size.width(), size.height(), 0, 0x1909,
                GL_UNSIGNED_BYTE, nullptr);
        }
        m_target = std::make_unique<QOpenGLFramebufferObject>(kFrame);
    }
    ~BareFisheye()
    {
        m_context.makeCurrent(&m_surface);
        m_context.functions()->glDeleteTextures(3, m_textures);
        m_vertices.destroy();
        m_indices.destroy();
        m_target.reset();
        m_context.doneCurrent();
    }

    void pass()
    {
        m_context.makeCurrent(&m_surface);
        QOpenGLFunctions *f = m_context.functions();
        for (int k = m_planes - 1; k >= 0; --k) {
            const QSize size = k ? kFrame / 2 : kFrame;
            f->glActiveTexture(GL_TEXTURE0 + k);
            f->glBindTexture(GL_TEXTURE_2D, m_textures[k]);
            f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), 0x1909,
                GL_UNSIGNED_BYTE, m_frame->data() + m_frame->raw()->offset(k));
        }
        m_target->bind();
        f->glViewport(0, 0, kFrame.width(), kFrame.height());
        f->glClear(GL_COLOR_BUFFER_BIT);
        m_program.bind();
        m_program.setUniformValue("u_mvp", m_matrix);
        m_program.setUniformValue("tex0", 0);
        m_program.setUniformValue("tex1", 1);
        m_program.setUniformValue("tex2", 2);
        m_vertices.bind();
        m_indices.bind();
        m_program.enableAttributeArray("a_vertex");
        m_program.enableAttributeArray("a_texCoord");
        m_program.setAttributeBuffer("a_vertex", GL_FLOAT, 0, 3, 20);
        m_program.setAttributeBuffer("a_texCoord", GL_FLOAT, 12, 2, 20);
        f->glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr);
        m_program.disableAttributeArray("a_vertex");
        m_program.disableAttributeArray("a_texCoord");
        m_target->release();
        f->glFinish();
    }

private:
    IfFrame *m_frame;
    int m_planes;
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    QOpenGLShaderProgram m_program;
    QOpenGLBuffer m_vertices {QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_indices {QOpenGLBuffer::IndexBuffer};
    GLuint m_textures[3] = {};
    std::unique_ptr<QOpenGLFramebufferObject> m_target;
    const QMatrix4x4 m_matrix
        = QFisheyeMath::ptzMatrix(kPan, kTilt, 0, QFisheyeMath::TiltMapping::Absolute);
    int m_indexCount = 0;
};

// The fisheye rounds, one of each kind in turn (so that the load of the
// machine falls on all alike): the PTZ texture's upload and pass and the
// bare pass in colour, each first every other round, the bare pass in grey,
// the PTZ view's two uploads and passes.
struct FisheyeRounds
{
    Timings onePass, bare, grey, ptzView;
};

// The RGB path's upload against bare work in the same rounds, one round of
// each in turn (so that the load of the machine falls on all alike; the
// first two in either order every other round, so that neither always reads
// a frame the other has just brought into the cache), each
// ending when the widget context has finished: uploadRgb; libswscale into a
// buffer that glTexSubImage2D then writes into a texture (the same work
// done bare); libswscale straight into a mapped pixel-unpack buffer that
// the texture then takes; libswscale alone; glTexSubImage2D alone. Medians
// in ms.
struct RgbRounds
{
    double ours = 0, bare = 0, barePixelBuffer = 0, conversion = 0, texture = 0;
};

RgbRounds rgbRounds(IfFrame *frame, QVideoUtils &utils, VideoRendererTextureRGBInterface *rgb,
    QVideoRendererGl *renderer)
{
    RgbRounds result;
    if (!renderer->makeWidgetCurrent())
        return result;
    QOpenGLContext *context = renderer->context();
    QOpenGLExtraFunctions *f = context->extraFunctions();
    const int w = kFrame.width(), h = kFrame.height();
    const size_t bytes = size_t(w) * h * 4;
    std::vector<uint8_t> rgba(bytes);
    SwsContext *scaler = sws_getCachedContext(nullptr, w, h, AV_PIX_FMT_YUV420P, w, h,
        AV_PIX_FMT_RGBA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t *src[3];
    int strides[3];
    for (int p = 0; p < 3; ++p) {
        src[p] = frame->data() + frame->raw()->offset(p);
        strides[p] = frame->raw()->stride(p);
    }
    const int dstStride[1] = {w * 4};
    GLuint texture = 0;
    f->glGenTextures(1, &texture);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const bool pixelBuffers = context->format().majorVersion() >= 3 || context->isOpenGLES();
    GLuint buffer = 0;
    if (pixelBuffers)
        f->glGenBuffers(1, &buffer);
    std::vector<double> ours, bare, mapped, conversion, upload;
    QElapsedTimer clock;
    uint8_t *dst[1] = {rgba.data()};
    auto oursRound = [&] {
        clock.start();
        utils.uploadRgb(frame, QVideoUtils::wholePicture(), rgb);
        renderer->makeWidgetCurrent();
        f->glFinish();
        ours.push_back(clock.nsecsElapsed() / 1e6);
    };
    auto bareRound = [&] {
        clock.start();
        sws_scale(scaler, src, strides, 0, h, dst, dstStride);
        f->glBindTexture(GL_TEXTURE_2D, texture);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        f->glFinish();
        bare.push_back(clock.nsecsElapsed() / 1e6);
    };
    for (int round = 0; round <= kRounds; ++round) {
        // The second of two reads the frame from a warm cache: each goes
        // second every other round.
        if (round % 2) {
            bareRound();
            oursRound();
        } else {
            oursRound();
            bareRound();
        }

        if (pixelBuffers) {
            clock.start();
            f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
            f->glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
            auto *target = static_cast<uint8_t *>(f->glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0,
                GLsizeiptr(bytes), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
            if (target) {
                uint8_t *into[1] = {target};
                sws_scale(scaler, src, strides, 0, h, into, dstStride);
                f->glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
                f->glBindTexture(GL_TEXTURE_2D, texture);
                f->glTexSubImage2D(
                    GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            }
            f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            f->glFinish();
            mapped.push_back(clock.nsecsElapsed() / 1e6);
        }

        clock.start();
        sws_scale(scaler, src, strides, 0, h, dst, dstStride);
        conversion.push_back(clock.nsecsElapsed() / 1e6);

        clock.start();
        f->glBindTexture(GL_TEXTURE_2D, texture);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        f->glFinish();
        upload.push_back(clock.nsecsElapsed() / 1e6);
    }
    auto median = [](std::vector<double> v) {
        if (v.size() < 2)
            return 0.0;
        v.erase(v.begin()); // the first warms
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    result = {median(ours), median(bare), median(mapped), median(conversion), median(upload)};
    f->glDeleteTextures(1, &texture);
    if (buffer)
        f->glDeleteBuffers(1, &buffer);
    sws_freeContext(scaler);
    return result;
}

// The layers measured, by their order. A stamp layer sits just before the
// first and just after each one, in drawing and in frame order alike, so a
// layer's CPU time is what the display's thread spends between two stamps.
struct Measured
{
    int order;
    const char *name;
};
const Measured kLayers[] = {
    {20, "camera"},
    // Nothing between two stamps: what the measuring itself costs.
    {22, "(stamps alone)"},
    {25, "channel editor"},
    {30, "text"},
    {40, "PTZ"},
    {50, "zoom"},
    {60, "grid editor"},
    {90, "context info"},
    {100, "actions"},
};
constexpr int kMeasured = int(sizeof kLayers / sizeof kLayers[0]);
constexpr int kStampsAlone = 22;

int measuredIndex(int order)
{
    for (int k = 0; k < kMeasured; ++k)
        if (kLayers[k].order == order)
            return k;
    return 0;
}

struct LayerClock
{
    std::atomic<qint64> renderNs[kMeasured] {};
    std::atomic<qint64> frameNs[kMeasured] {};
    std::atomic<qint64> renders {0};
    // The last stamp's thread CPU time; each pass runs on one thread under
    // the display's mutex.
    qint64 last = 0;
};

class StampLayer : public VideoLayerInterface
{
public:
    StampLayer(LayerClock &clock, int index, bool last)
        : m_clock(clock)
        , m_index(index)
        , m_last(last)
    { }
    void onFrame(int, IfFrame *) override { stamp(m_clock.frameNs); }
    void render() override
    {
        stamp(m_clock.renderNs);
        if (m_last)
            ++m_clock.renders;
    }

private:
    void stamp(std::atomic<qint64> *ns)
    {
        const qint64 now = threadCpuNs();
        if (m_index > 0)
            ns[m_index - 1] += now - m_clock.last;
        m_clock.last = now;
    }

    LayerClock &m_clock;
    int m_index;
    bool m_last;
};

class StampFactory : public VideoLayerFactoryInterface
{
public:
    StampFactory(LayerClock &clock, int index, bool last)
        : m_clock(clock)
        , m_index(index)
        , m_last(last)
    { }
    VideoLayerInterface *create(KivInterface *, QWidget *, VideoDisplayInterfaceEx *) override
    {
        return new StampLayer(m_clock, m_index, m_last);
    }

private:
    LayerClock &m_clock;
    int m_index;
    bool m_last;
};

struct Grid
{
    // Per measured layer, milliseconds of CPU a refresh.
    double renderMs[kMeasured] = {};
    double frameMs[kMeasured] = {};
    qint64 refreshes = 0;
    double seconds = 0;
    // The text layer's paintings of names, times and dates in the window.
    int textPaints = 0;
    QSize tile;
};

// A display of columns x rows views over clip cameras, measured for the
// given seconds after two of settling; with distinctCameras every view
// has a camera of its own, else all show the first. With ptz, 16 views of
// PTZ cameras (every other one continuous, the rest absolute) in an 8 x 8
// grid where the first view takes a quarter (room for the pad and the
// strip), in the "ptz" context with the pointer over that view's strip and
// then its pad. With blocks, stamps stand only before and after the camera
// layer and after the last measured layer: the first row is the camera
// layer's, the second every overlay layer's together.
Grid runGrid(const std::vector<QByteArray> *packets, const QSize &clipSize, int columns, int rows,
    bool distinctCameras, int seconds, bool ptz = false, bool blocks = false)
{
    QKivModules modules({qVideoKivModule()});
    KivFixture fixture({}, [](const QString &folder) { linkCorePlugins(folder); });
    LayerClock clock;
    fixture.shell().video()->addLayerFactory(
        kLayers[0].order - 1, new StampFactory(clock, 0, false));
    if (blocks) {
        fixture.shell().video()->addLayerFactory(
            kLayers[0].order + 1, new StampFactory(clock, 1, false));
        fixture.shell().video()->addLayerFactory(
            kLayers[kMeasured - 1].order + 1, new StampFactory(clock, 2, true));
    } else {
        for (int k = 0; k < kMeasured; ++k)
            fixture.shell().video()->addLayerFactory(
                kLayers[k].order + 1, new StampFactory(clock, k + 1, k + 1 == kMeasured));
    }
    QSettingsManager *manager = fixture.shell().settings();
    manager->onConnected("bench");
    {
        std::unique_ptr<GlobalSettingsInterface> group(manager->globalSettings("layout_bench"));
        group->validate();
        group->lock();
        QVariantList rects;
        if (ptz) {
            columns = rows = 8;
            rects.append(QRect(0, 0, 4, 4));
            for (int i = 0; i < 4; ++i)
                rects.append(QRect(4 + i % 2, i / 2, 1, 1));
            for (const QPoint &block : {QPoint(6, 0), QPoint(4, 2), QPoint(6, 2)})
                rects.append(QRect(block, QSize(2, 2)));
            for (int y = 4; y < 8; y += 2)
                for (int x = 0; x < 8; x += 2)
                    rects.append(QRect(x, y, 2, 2));
        } else {
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                    rects.append(QRect(x, y, 1, 1));
        }
        group->setValue("gridDataSize", QSize(columns, rows));
        group->setValue("gridData", rects);
        group->commit();
    }
    QGridLayoutSettings layout(fixture.services(), "layout.bench", QString());
    // Every camera stamps its frames with the time of the run's start, as a
    // recorder does with its clock.
    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
    std::vector<std::unique_ptr<ClipCamera>> cameras;
    const int views = ptz ? 16 : columns * rows;
    for (int i = 0; i < views; ++i) {
        const QString path
            = QStringLiteral("video.bench..live..0..cam..%1").arg(distinctCameras ? i : 0);
        if (distinctCameras || cameras.empty()) {
            cameras.push_back(
                std::make_unique<ClipCamera>(fixture.shell().app(), path, packets, clipSize));
            cameras.back()->setTimeBase(startedAt);
            // Every other one moves continuously, with its cross-hair.
            if (ptz)
                cameras.back()->service()->setPtzType(i % 2 ? 1 : 2);
        }
        layout.setView(i, path);
    }
    if (ptz) {
        fixture.shell().current()->setVideoChannel(QStringLiteral("video.bench..live..0..cam..0"));
        fixture.shell().input()->setContext(InputContextPtz);
    }
    QVideoTestWidget widget;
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
    QVideoLayerText *text = nullptr;
    for (int i = 0; i < display->layerCount() && !text; ++i)
        text = dynamic_cast<QVideoLayerText *>(display->layer(i));
    auto textPaints = [&] {
        QMutexLocker locker(display->mutex());
        return text ? text->textPaintCount() : 0;
    };
    display->resize(widget.size());
    // The layers draw straight to the surface here: where a refresh draws
    // only what changed, their draws are recorded and made after the last
    // layer, where no stamp would see them.
    if (auto *ours = dynamic_cast<QVideoDisplay *>(display.get()))
        if (ours->glRenderer())
            ours->glRenderer()->setDrawsChangesOnly(false);
    display->start();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (ptz) {
        const QRect picture = display->viewPictureRect(0);
        for (const QRect &area :
            {QVideoLayerPtz::stripRect(picture), QVideoLayerPtz::padRect(picture)}) {
            QMouseEvent move(
                QEvent::MouseMove, area.center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            display->event(&move);
        }
    }
    qint64 render0[kMeasured], frame0[kMeasured];
    for (int k = 0; k < kMeasured; ++k) {
        render0[k] = clock.renderNs[k];
        frame0[k] = clock.frameNs[k];
    }
    const qint64 refreshes0 = clock.renders;
    const int paints0 = textPaints();
    timer.restart();
    while (timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    result.seconds = timer.elapsed() / 1000.0;
    result.textPaints = textPaints() - paints0;
    result.refreshes = clock.renders - refreshes0;
    if (result.refreshes > 0)
        for (int k = 0; k < kMeasured; ++k) {
            result.renderMs[k] = (clock.renderNs[k] - render0[k]) / 1e6 / result.refreshes;
            result.frameMs[k] = (clock.frameNs[k] - frame0[k]) / 1e6 / result.refreshes;
        }
    result.tile = display->viewRect(ptz ? 1 : 0).size();
    keepScreenScreenshot(QStringLiteral("video_layers_%1x%2%3")
                             .arg(columns)
                             .arg(rows)
                             .arg(ptz ? QStringLiteral("_ptz") : QString()));
    display.reset();
    return result;
}

// The text layer's drawing done bare on the same renderer: the name, time
// and date textures of 16 tiles of 478 x 268 (48 RGB quads), drawn with no
// layer around them; thread CPU microseconds a pass, swap and clear apart.
double bareTextDrawingUs(QVideoRendererGl *renderer)
{
    std::vector<std::unique_ptr<VideoRendererTextureRGBInterface>> textures;
    std::vector<QPoint> places;
    for (int i = 0; i < 16; ++i) {
        const QPoint tile((i % 4) * 480, (i / 4) * 270);
        for (const QSize &size : {QSize(478, 21), QSize(96, 16), QSize(96, 16)}) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(0, 224, 0, 128));
            textures.emplace_back(renderer->createTextureRGB(size.width(), size.height()));
            if (!textures.back())
                return 0;
            textures.back()->setImage(image);
        }
        places.push_back(tile + QPoint(15, 5));
        places.push_back(tile + QPoint(377, 5));
        places.push_back(tile + QPoint(377, 21));
    }
    qint64 ns = 0;
    for (int round = 0; round <= kRounds; ++round) {
        renderer->swapBuffers();
        renderer->clear(Qt::black);
        const qint64 before = threadCpuNs();
        for (size_t t = 0; t < textures.size(); ++t)
            textures[t]->draw(places[t], 1.0);
        if (round > 0) // the first warms
            ns += threadCpuNs() - before;
    }
    return ns / 1e3 / kRounds;
}

// The same 48 quads in bare OpenGL on the renderer's context: one program
// and one buffer holding every quad, bound once; a texture bind and a draw
// a quad.
double bareGlTextDrawingUs(QVideoRendererGl *renderer, const QSize &screen)
{
    if (!renderer->makeWidgetCurrent())
        return 0;
    QOpenGLFunctions *f = renderer->context()->functions();
    QOpenGLShaderProgram program;
    program.addShaderFromSourceCode(QOpenGLShader::Vertex,
        "attribute highp vec4 a_position; attribute highp vec2 a_texCoord;"
        "varying highp vec2 v; void main() { gl_Position = a_position; v = a_texCoord; }");
    program.addShaderFromSourceCode(QOpenGLShader::Fragment,
        "varying highp vec2 v; uniform sampler2D texture;"
        "void main() { gl_FragColor = texture2D(texture, v); }");
    if (!program.link())
        return 0;
    std::vector<GLuint> textures;
    std::vector<float> quads; // x, y, s, t of four corners a quad
    for (int i = 0; i < 16; ++i) {
        const QPoint tile((i % 4) * 480, (i / 4) * 270);
        const QPoint at[] = {tile + QPoint(15, 5), tile + QPoint(377, 5), tile + QPoint(377, 21)};
        const QSize sizes[] = {QSize(478, 21), QSize(96, 16), QSize(96, 16)};
        for (int k = 0; k < 3; ++k) {
            QImage image(sizes[k], QImage::Format_RGBA8888);
            image.fill(QColor(0, 224, 0, 128));
            GLuint texture = 0;
            f->glGenTextures(1, &texture);
            f->glBindTexture(GL_TEXTURE_2D, texture);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA,
                GL_UNSIGNED_BYTE, image.constBits());
            textures.push_back(texture);
            const QRect r(at[k], sizes[k]);
            const float l = 2.0f * r.left() / screen.width() - 1;
            const float rt = 2.0f * (r.right() + 1) / screen.width() - 1;
            const float t = 1 - 2.0f * r.top() / screen.height();
            const float b = 1 - 2.0f * (r.bottom() + 1) / screen.height();
            quads.insert(quads.end(), {l, b, 0, 1, rt, b, 1, 1, l, t, 0, 0, rt, t, 1, 0});
        }
    }
    QOpenGLBuffer buffer(QOpenGLBuffer::VertexBuffer);
    buffer.create();
    buffer.bind();
    buffer.allocate(quads.data(), int(quads.size() * sizeof(float)));
    buffer.release();
    qint64 ns = 0;
    for (int round = 0; round <= kRounds; ++round) {
        renderer->swapBuffers();
        renderer->clear(Qt::black);
        renderer->makeWidgetCurrent();
        const qint64 before = threadCpuNs();
        program.bind();
        buffer.bind();
        program.setUniformValue("texture", 0);
        program.enableAttributeArray("a_position");
        program.enableAttributeArray("a_texCoord");
        program.setAttributeBuffer("a_position", GL_FLOAT, 0, 2, 16);
        program.setAttributeBuffer("a_texCoord", GL_FLOAT, 8, 2, 16);
        f->glActiveTexture(GL_TEXTURE0);
        for (size_t q = 0; q < textures.size(); ++q) {
            f->glBindTexture(GL_TEXTURE_2D, textures[q]);
            f->glDrawArrays(GL_TRIANGLE_STRIP, GLint(q * 4), 4);
        }
        program.disableAttributeArray("a_position");
        program.disableAttributeArray("a_texCoord");
        buffer.release();
        program.release();
        if (round > 0)
            ns += threadCpuNs() - before;
    }
    f->glDeleteTextures(GLsizei(textures.size()), textures.data());
    buffer.destroy();
    return ns / 1e3 / kRounds;
}

// Camera layer alone / all layers, each layer's figure (the camera layer's
// too) less what one stamp costs, as the row with nothing between two
// stamps measures it.
double netRatio(const Grid &grid)
{
    const int stamps = measuredIndex(kStampsAlone);
    const double stamp = grid.renderMs[stamps] + grid.frameMs[stamps];
    double overlays = 0;
    for (int k = 1; k < kMeasured; ++k)
        if (k != stamps)
            overlays += std::max(0.0, grid.renderMs[k] + grid.frameMs[k] - stamp);
    const double camera = std::max(0.0, grid.renderMs[0] + grid.frameMs[0] - stamp);
    return camera > 0 ? camera / (camera + overlays) : 0.0;
}

// The PTZ layer where it draws most while idle: the "ptz" context over 16
// PTZ cameras, its pad and strip shown on the current large view.
void printPtzGrid(const std::vector<QByteArray> &packets)
{
    const Grid ptzGrid = runGrid(&packets, kFrame, 8, 8, true, kGridSeconds, true);
    std::printf(
        "PTZ layer over 16 PTZ cameras in the \"ptz\" context (one 960x540 view with the "
        "pad and the panorama strip, 4 of %dx%d and 11 twice as large, all with badges, "
        "half with cross-hairs), %lld refreshes, CPU us a refresh (drawing + taking frames):\n",
        ptzGrid.tile.width(), ptzGrid.tile.height(), ptzGrid.refreshes);
    double ptzRender = 0, ptzFrames = 0;
    for (int k = 1; k < kMeasured; ++k) {
        std::printf("  %-15s %7.1f + %6.1f\n", kLayers[k].name, ptzGrid.renderMs[k] * 1000,
            ptzGrid.frameMs[k] * 1000);
        if (kLayers[k].order == kStampsAlone)
            continue;
        ptzRender += ptzGrid.renderMs[k];
        ptzFrames += ptzGrid.frameMs[k];
    }
    const double ptzCamera = ptzGrid.renderMs[0] + ptzGrid.frameMs[0];
    std::printf("  all overlays    %7.1f + %6.1f; camera layer alone %.1f + %.1f\n",
        ptzRender * 1000, ptzFrames * 1000, ptzGrid.renderMs[0] * 1000, ptzGrid.frameMs[0] * 1000);
    std::printf("  ratio camera alone / all layers with the PTZ layer: drawing %.2f, in all %.2f "
                "(aim >= 0.8)\n",
        ptzGrid.renderMs[0] > 0 ? ptzGrid.renderMs[0] / (ptzGrid.renderMs[0] + ptzRender) : 0.0,
        ptzCamera > 0 ? ptzCamera / (ptzCamera + ptzRender + ptzFrames) : 0.0);
    std::printf(
        "  the same, every layer less one stamp's own cost (the stamps alone): in all %.2f\n",
        netRatio(ptzGrid));
    // The rows above carry a stamp's own cost each (a thread clock read at
    // every frame and refresh), the overlay layers' sum seven of them and the
    // camera layer one; measured as two blocks, each side carries one.
    const Grid blocks = runGrid(&packets, kFrame, 8, 8, true, kGridSeconds, true, true);
    const double blockCamera = blocks.renderMs[0] + blocks.frameMs[0];
    const double blockOverlays = blocks.renderMs[1] + blocks.frameMs[1];
    std::printf("  again, %lld refreshes, the camera layer and the overlay layers measured as two "
                "blocks, one stamp each: camera %.1f + %.1f, overlays %.1f + %.1f; ratio camera "
                "alone / all layers in all %.2f (aim >= 0.8)\n",
        blocks.refreshes, blocks.renderMs[0] * 1000, blocks.frameMs[0] * 1000,
        blocks.renderMs[1] * 1000, blocks.frameMs[1] * 1000,
        blockCamera > 0 ? blockCamera / (blockCamera + blockOverlays) : 0.0);
}

void printFisheye(const FisheyeRounds &rounds)
{
    const double one = rounds.onePass.wallMs(), bare = rounds.bare.wallMs();
    const double grey = rounds.grey.wallMs(), view = rounds.ptzView.wallMs();
    const double oneCpu = rounds.onePass.cpuMs(), bareCpu = rounds.bare.cpuMs();
    const double greyCpu = rounds.grey.cpuMs();
    auto ratio = [](double bare, double ours) { return ours > 0 ? bare / ours : 0.0; };
    std::printf("fisheye dewarp of a 1920x1080 frame, %d rounds in turn, medians\n", kRounds);
    std::printf("  one PTZ texture (upload, one mesh pass): %.2f ms; bare mesh pass in colour "
                "(three planes, the same conversion) %.2f ms; ratio %.3f (aim >= 0.7)\n",
        one, bare, ratio(bare, one));
    std::printf("  the same in CPU time of every thread (the rasterizer's too): %.2f ms; bare "
                "%.2f ms; ratio %.3f\n",
        oneCpu, bareCpu, ratio(bareCpu, oneCpu));
    std::printf("  bare pass in grey (the luma plane alone, one texture read a pixel instead of "
                "three): %.2f ms, CPU %.2f ms; ratio to the PTZ texture %.3f, CPU %.3f\n",
        grey, greyCpu, ratio(grey, one), ratio(greyCpu, oneCpu));
    std::printf("  PTZ view (PTZ and panorama, uploading twice): %.2f ms; ratio against the bare "
                "pass in colour %.3f\n",
        view, ratio(bare, view));
}

void printRgb(const RgbRounds &rgbTurns)
{
    std::printf("RGB path upload of a 1920x1080 frame, rounds in turn, medians: uploadRgb %.2f ms; "
                "the same work bare (libswscale into a buffer, glTexSubImage2D) %.2f ms, ratio "
                "%.3f (aim >= 0.8)\n",
        rgbTurns.ours, rgbTurns.bare, rgbTurns.ours > 0 ? rgbTurns.bare / rgbTurns.ours : 0.0);
    std::printf(
        "  parts: libswscale alone %.2f ms (ratio to uploadRgb %.3f), glTexSubImage2D alone "
        "%.2f ms; libswscale straight into a mapped pixel buffer that the texture then takes "
        "%.2f ms (the driver copies the buffer into the texture all the same)\n",
        rgbTurns.conversion, rgbTurns.ours > 0 ? rgbTurns.conversion / rgbTurns.ours : 0.0,
        rgbTurns.texture, rgbTurns.barePixelBuffer);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // "ptz" as the only argument runs the PTZ grid alone.
    if (argc == 2 && qstrcmp(argv[1], "ptz") == 0) {
        QTemporaryDir folder;
        const QString clip = folder.filePath("clip1080.h264");
        if (!makeClip(clip, kFrame, 50)) {
            std::fprintf(stderr, "video_layers_bench: ffmpeg could not make the clip\n");
            return 1;
        }
        printPtzGrid(readPackets(clip));
        return 0;
    }
    const QByteArray only = argc == 2 ? QByteArray(argv[1]) : QByteArray();
    QMediaFrameAllocator allocator;
    QIfHolder<IfFrame> frame = QIfHolder<IfFrame>::adopt(pattern(allocator, kFrame));
    if (!frame)
        return 1;

    QVideoTestWidget widget;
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
    dynamic_cast<VideoTextureFisheyePTZInterface *>(ptz.get())->setPanTilt(kPan, kTilt);
    const QRect whole = QVideoUtils::wholePicture();
    FisheyeRounds fisheye;
    {
        BareFisheye colour(frame.get(), true);
        BareFisheye grey(frame.get(), false);
        auto onePass = [&] {
            fisheye.onePass.time([&] {
                utils.uploadYuv(frame.get(), whole, ptz.get());
                finish(renderer.get());
            });
        };
        for (int round = 0; round <= kRounds; ++round) {
            // Each of the two compared goes second every other round.
            if (round % 2 == 0)
                onePass();
            fisheye.bare.time([&] { colour.pass(); });
            if (round % 2)
                onePass();
            fisheye.grey.time([&] { grey.pass(); });
            fisheye.ptzView.time([&] {
                utils.uploadYuv(frame.get(), whole, ptz.get(), panorama.get(), nullptr);
                finish(renderer.get());
            });
        }
    }
    if (only == "fisheye") {
        printFisheye(fisheye);
        return 0;
    }
    std::unique_ptr<VideoRendererTextureRGBInterface> rgb(
        renderer->createTextureRGB(kFrame.width(), kFrame.height()));
    const RgbRounds rgbTurns = rgbRounds(frame.get(), utils, rgb.get(), renderer.get());
    if (only == "rgb") {
        printRgb(rgbTurns);
        return 0;
    }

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
    const double bareText = bareTextDrawingUs(renderer.get());
    const double bareGlText = bareGlTextDrawingUs(renderer.get(), kFrame);
    ptz.reset();
    panorama.reset();
    rgb.reset();
    renderer->release();
    renderer.reset();
    widget.close();

    printFisheye(fisheye);
    printRgb(rgbTurns);

    QTemporaryDir folder;
    const QString clip = folder.filePath("clip1080.h264");
    if (!makeClip(clip, kFrame, 50)) {
        std::fprintf(stderr, "video_layers_bench: ffmpeg could not make the clip\n");
        return 1;
    }
    const std::vector<QByteArray> packets = readPackets(clip);
    const Grid grid = runGrid(&packets, kFrame, 4, 4, true, kGridSeconds);
    std::printf("camera layer in a 4x4 grid of 16 x 1080p at 25/s (tile %dx%d), %lld refreshes: "
                "CPU %.3f ms a refresh drawing, %.3f ms a refresh taking frames, %.3f ms in all\n",
        grid.tile.width(), grid.tile.height(), grid.refreshes, grid.renderMs[0], grid.frameMs[0],
        grid.renderMs[0] + grid.frameMs[0]);
    std::printf("overlay layers over the same grid, idle but for the text layer's names, times "
                "and dates, CPU us a refresh (drawing + taking frames):\n");
    double overlayRender = 0, overlayFrames = 0;
    for (int k = 1; k < kMeasured; ++k) {
        std::printf("  %-15s %7.1f + %6.1f\n", kLayers[k].name, grid.renderMs[k] * 1000,
            grid.frameMs[k] * 1000);
        if (kLayers[k].order == kStampsAlone)
            continue;
        overlayRender += grid.renderMs[k];
        overlayFrames += grid.frameMs[k];
    }
    const double cameraAll = grid.renderMs[0] + grid.frameMs[0];
    std::printf("  all overlays    %7.1f + %6.1f; camera layer alone %.1f + %.1f\n",
        overlayRender * 1000, overlayFrames * 1000, grid.renderMs[0] * 1000,
        grid.frameMs[0] * 1000);
    const int textLayer = measuredIndex(30);
    std::printf("  the text layer's drawing against its 48 textures drawn bare on the same "
                "renderer: %.1f us / %.1f us, ratio %.2f\n",
        grid.renderMs[textLayer] * 1000, bareText,
        grid.renderMs[textLayer] > 0 ? bareText / (grid.renderMs[textLayer] * 1000) : 0.0);
    std::printf("  the same 48 quads in bare OpenGL (one program and buffer bound once): %.1f us, "
                "ratio to the text layer %.2f\n",
        bareGlText,
        grid.renderMs[textLayer] > 0 ? bareGlText / (grid.renderMs[textLayer] * 1000) : 0.0);
    std::printf("  ratio camera alone / all layers: drawing %.2f, in all %.2f (aim >= 0.8)\n",
        grid.renderMs[0] > 0 ? grid.renderMs[0] / (grid.renderMs[0] + overlayRender) : 0.0,
        cameraAll > 0 ? cameraAll / (cameraAll + overlayRender + overlayFrames) : 0.0);
    std::printf(
        "  the same, every layer less one stamp's own cost (the stamps alone): in all %.2f\n",
        netRatio(grid));

    // The text layer's painting over 64 views of 240 x 135: one camera in
    // every view, against a camera of its own in each.
    const QSize small(320, 180);
    const QString smallClip = folder.filePath("clip180.h264");
    if (!makeClip(smallClip, small, 50)) {
        std::fprintf(stderr, "video_layers_bench: ffmpeg could not make the small clip\n");
        return 1;
    }
    const std::vector<QByteArray> smallPackets = readPackets(smallClip);
    const int textIndex = textLayer;
    std::printf("text layer over 8x8 views, after the first paintings:\n");
    double perSecond[2] = {};
    for (bool distinct : {false, true}) {
        const Grid views = runGrid(&smallPackets, small, 8, 8, distinct, kTextSeconds);
        const double cpuMs = (views.renderMs[textIndex] + views.frameMs[textIndex])
            * views.refreshes / views.seconds;
        perSecond[distinct] = cpuMs;
        std::printf("  %-22s (tile %dx%d): %.1f paintings a second, CPU %.2f ms a second "
                    "(%.1f us a refresh drawing, %.1f us taking frames)\n",
            distinct ? "64 different cameras" : "64 views of one camera", views.tile.width(),
            views.tile.height(), views.textPaints / views.seconds, cpuMs,
            views.renderMs[textIndex] * 1000, views.frameMs[textIndex] * 1000);
    }
    std::printf("  64 cameras / one camera: %.2f (at most 64)\n",
        perSecond[0] > 0 ? perSecond[1] / perSecond[0] : 0.0);

    printPtzGrid(packets);
    return 0;
}
