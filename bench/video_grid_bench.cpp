// A 4 x 4 grid display in a 1920 x 1080 OpenGL widget: 16 cameras showing a
// 1080p H.264 clip at 25 pictures a second, decoded by the core's decoder,
// scaled to the tile size, handed to the video thread, uploaded as YUV and
// drawn at the display's 60 Hz. Against it, in the same run, the reference:
// 16 bare loops paced alike (libavcodec decode, libswscale to the tile size,
// the newest picture of each kept) and one GL thread that presents a window
// of the same size at the same refresh, uploading each new picture as three
// planes and drawing the 16 tiles with a YUV shader before every swap.
//
// Two runs: the machine as it is, then loaded by a CPU hog (one busy thread
// on every core but four, started and ended here). Each prints pictures shown
// per second (ours, reference, ratio), missed refresh deadlines, pictures a
// newer one replaced before drawing, pictures never delivered and the GUI
// thread's processor time per second, how much of the surface the refreshes
// drew (they draw only what changed) and the process's processor time; and
// the same display drawing every view at every refresh, and presenting the
// whole surface at every changed refresh, for comparison in the same run.
// Then memory per tile (texture planes and the held frame) and the largest
// picture the stream-2 request of 65535 x 65535 produced. Run under scripts/with-xvfb.

#include "client/live/gridlayoutsettings.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videodisplay.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/video/videolayercamera.h"
#include "client/video/videorenderergl.h"
#include "client/window/kiv.h"
#include "core/ifframe.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tolmarc::test;

namespace {

// Plays one set of H.264 packets through two presenters, the client's own display and a
// hand-written reference, and compares what reaches the screen. main runs runOurs first because
// the tile size and refresh interval it reports are passed to runBare, so that both do like work.
// In runOurs a counting layer inside the display tallies pictures, and since the counters run on
// from the start, figures are differences between two readings. In runBare decoder threads leave
// pictures in locked slots for one GL thread, and its counters move only while a flag is set.
// Results are kept in plain structs and printed after the last run.
constexpr int kTiles = 16;
// Length of the measured stretch in both runOurs and runBare; each first spends two more seconds
// settling, which are not counted.
constexpr int kSeconds = 10;
const QSize kClip(1920, 1080);

// Reads the calling thread's clock, so two readings can be subtracted only if the same thread took
// both. runOurs takes both on the GUI thread.
qint64 threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Runs the GUI thread's event loop for the time given, idle between events.
void runEventLoop(int ms)
{
    QEventLoop loop;
    // The timer fires from inside exec(), so a busy loop can return later than asked; callers
    // divide by the time they measured, not by ms.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the pictures drawn: a picture is shown once the camera layer took
// it and a refresh drew the view. It uploads nothing itself.
class CountingLayer : public VideoLayerInterface
{
public:
    explicit CountingLayer(VideoDisplayInterfaceEx *display)
        : m_display(display)
    { }
    void onFrame(int view, IfFrame *frame) override
    {
        if (frame->meta()->format() != QMediaFormat::Picture)
            return;
        // delivered counts frames while m_fresh is only a flag: two pictures for one view between
        // two renders add 2 to delivered and 1 to shown.
        delivered.fetch_add(1);
        m_fresh[view] = true;
        // The camera layer holds the view's last picture until the next one.
        m_held[view] = frame->capacity();
    }
    void render() override
    {
        // Entries stay in the map with the flag cleared, so a view without a new picture adds
        // nothing at the next render.
        for (auto &[view, fresh] : m_fresh) {
            if (fresh)
                shown.fetch_add(1);
            fresh = false;
        }
        QVideoLayerCamera *camera = nullptr;
        for (int i = 0; i < m_display->layerCount() && !camera; ++i)
            camera = dynamic_cast<QVideoLayerCamera *>(m_display->layer(i));
        // Also guards the division by viewCount() below; bytesPerTile then keeps its earlier
        // value.
        if (!camera || m_display->viewCount() == 0)
            return;
        qint64 bytes = 0;
        for (int view = 0; view < m_display->viewCount(); ++view) {
            if (VideoRendererTextureInterface *texture = camera->viewTexture(view)) {
                const QSize t = texture->textureSize();
                // A full luma plane and two chroma planes of a quarter each make 1.5 bytes a
                // pixel: 478 x 268 gives 192156. Widening to qint64 comes before the
                // multiplications, and the halving comes last.
                bytes += qint64(t.width()) * t.height() * 3 / 2;
            }
            // find() rather than [], so that a view that has had no picture gains no entry.
            const auto held = m_held.find(view);
            if (held != m_held.end())
                bytes += held->second;
        }
        // An average over the display's views, those without a picture included. Each render
        // overwrites it, so runOurs reads the state at the last refresh.
        bytesPerTile = bytes / m_display->viewCount();
    }
    // Sizes are keyed by view number, so they are dropped when the views change. m_fresh stays: a
    // picture still waiting is counted at the next render.
    void viewsChanged() override { m_held.clear(); }
    // Pictures not yet drawn are forgotten without being counted; the totals themselves are kept.
    void stop() override
    {
        m_fresh.clear();
        m_held.clear();
    }

    // Atomic because runOurs reads these from the GUI thread while the display is running. The
    // maps below have no such protection and must be touched only from the layer's callbacks.
    std::atomic<qint64> shown {0};
    std::atomic<qint64> delivered {0};
    std::atomic<qint64> bytesPerTile {0};

private:
    VideoDisplayInterfaceEx *m_display;
    std::map<int, bool> m_fresh;
    std::map<int, qint64> m_held;
};

using CountingFactory = QTestLayerFactory<CountingLayer>;

// One run's results. A run that got no display returns the defaults, and the invalid default tile
// is how main recognises that.
struct Ours
{
    double shownPerSecond = 0;
    qint64 missed = 0;
    qint64 periods = 0;
    // Stream 0 pictures the cameras produced in the measured stretch, the starting point for
    // comparing delivered and shown.
    qint64 set = 0;
    qint64 delivered = 0;
    qint64 replaced = 0;
    double guiMsPerSecond = 0;
    // The whole process (decoders, video thread, the rasteriser's threads).
    double processMsPerSecond = 0;
    // Refreshes that drew the whole surface, a part of it, nothing; and the
    // part of the surface drawn on average.
    qint64 whole = 0;
    qint64 partial = 0;
    qint64 unchanged = 0;
    qint64 fallbacks = 0;
    // A fraction from 0 to 1; printDrawing turns it into a percentage.
    double drawnShare = 0;
    qint64 bytesPerTile = 0;
    QSize tile;
    QSize largestFallback;
    int refreshMs = 17;
};

// Sums the time of the process's threads, so it can outrun the wall clock: four busy threads use
// about 4000 ms per second.
qint64 processCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// changesOnly: refreshes draw only what changed (the display's default);
// false draws every view at every refresh.
Ours runOurs(const std::vector<QByteArray> *packets, bool changesOnly = true, bool partsOnly = true)
{
    // Declared before the fixture, so it is destroyed after it.
    QKivModules modules({qVideoKivModule()});
    KivFixture fixture({}, [](const QString &folder) { linkCorePlugins(folder); });
    auto *counting = new CountingFactory;
    // The raw pointer is kept to reach the created layer through counting->last, so the factory
    // has to stay alive until the last figure is read.
    fixture.shell().video()->addLayerFactory(20, counting);

    QSettingsManager *manager = fixture.shell().settings();
    manager->onConnected("bench");
    {
        // The block ends the settings group's life, after its commit, before the layout object
        // below is built.
        std::unique_ptr<GlobalSettingsInterface> group(manager->globalSettings("layout_bench"));
        group->validate();
        group->lock();
        QVariantList rects;
        // Row by row, so view i sits at column i % 4 and row i / 4, the order runBare uses too:
        // view 6 is at column 2, row 1.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                rects.append(QRect(x, y, 1, 1));
        group->setValue("gridDataSize", QSize(4, 4));
        group->setValue("gridData", rects);
        group->commit();
    }
    QGridLayoutSettings layout(fixture.services(), "layout.bench", QString());
    std::vector<std::unique_ptr<ClipCamera>> cameras;
    for (int i = 0; i < kTiles; ++i) {
        // The same path names the camera and is set on the view; the two must match for view i to
        // show camera i.
        const QString path = QStringLiteral("video.bench..live..0..cam..%1").arg(i);
        cameras.push_back(
            std::make_unique<ClipCamera>(fixture.shell().app(), path, packets, kClip));
        layout.setView(i, path);
    }

    QVideoTestWidget widget;
    widget.resize(1920, 1080);
    widget.show();
    QElapsedTimer wait;
    wait.start();
    // windowHandle() is null until the native window exists, hence the first test. After five
    // seconds without an expose the run goes on regardless.
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::unique_ptr<VideoDisplayInterfaceEx> display(fixture.shell().video()->createDisplay(
        &fixture.shell(), &layout, &widget, {{"window", "window.n0"}, {"winnum", 0}}));
    Ours result;
    if (!display)
        return result;
    display->resize(widget.size());
    auto *ours = dynamic_cast<QVideoDisplay *>(display.get());
    if (ours->glRenderer()) {
        // Both switches are set before start(), so no refresh of this run is drawn in another
        // mode.
        ours->glRenderer()->setDrawsChangesOnly(changesOnly);
        ours->glRenderer()->setPresentsPartially(partsOnly);
    }
    display->start();
    // Copies the counts under the display's mutex, so that the fields belong together. Without a
    // GL renderer they are all default, and the differences taken below come to nothing.
    auto frames = [&] {
        QMutexLocker locker(display->mutex());
        return ours->glRenderer() ? ours->glRenderer()->frameCounts()
                                  : QVideoRendererGl::FrameCounts();
    };

    // Two seconds to settle (fallback to stream 0, textures made), then measure.
    QElapsedTimer clock;
    clock.start();
    runEventLoop(2000);
    // Starting values: none of these counters is reset after settling, so each is subtracted from
    // its later reading.
    const qint64 shown0 = counting->last->shown;
    const qint64 delivered0 = counting->last->delivered;
    const qint64 missed0 = ours->missedPeriods();
    const qint64 periods0 = ours->frameNumber();
    const qint64 replaced0 = ours->replacedPictures();
    qint64 set0 = 0;
    for (const auto &camera : cameras)
        set0 += camera->pictures(0);
    const QVideoRendererGl::FrameCounts frames0 = frames();
    const qint64 cpu0 = threadCpuNs();
    const qint64 process0 = processCpuNs();
    clock.restart();
    runEventLoop(kSeconds * 1000);
    // The real length of the stretch is the divisor: 3900 pictures in 10.05 s are 388.1 a second,
    // not 390. With 16 cameras at 25 a second the ceiling is about 400.
    const double seconds = clock.elapsed() / 1000.0;
    result.guiMsPerSecond = (threadCpuNs() - cpu0) / 1e6 / seconds;
    result.processMsPerSecond = (processCpuNs() - process0) / 1e6 / seconds;
    const QVideoRendererGl::FrameCounts frames1 = frames();
    result.whole = frames1.whole - frames0.whole;
    result.partial = frames1.partial - frames0.partial;
    result.unchanged = frames1.unchanged - frames0.unchanged;
    result.fallbacks = frames1.fallbacks - frames0.fallbacks;
    // These three kinds make up the refreshes; fallbacks are reported beside them and not added
    // here.
    const qint64 framesDrawn = result.whole + result.partial + result.unchanged;
    const double surface = double(widget.width()) * widget.height();
    // Drawn pixels in units of the surface, averaged over the refreshes: 300 surfaces' worth over
    // 600 refreshes gives 0.5. With no refresh counted the share is set to 1.
    result.drawnShare = framesDrawn > 0
        ? (frames1.drawnPixels - frames0.drawnPixels) / surface / framesDrawn
        : 1.0;
    result.replaced = ours->replacedPictures() - replaced0;
    result.shownPerSecond = (counting->last->shown - shown0) / seconds;
    result.missed = ours->missedPeriods() - missed0;
    result.periods = ours->frameNumber() - periods0;
    result.delivered = counting->last->delivered - delivered0;
    // result.set first becomes the total since the cameras started; set0 is taken off after the
    // loop. expandedTo keeps the larger width and the larger height separately, so the two may
    // come from different cameras.
    for (const auto &camera : cameras) {
        result.set += camera->pictures(0);
        result.largestFallback = result.largestFallback.expandedTo(camera->largestPicture());
    }
    result.set -= set0;
    result.bytesPerTile = counting->last->bytesPerTile;
    result.tile = ours->viewRect(0).size();
    result.refreshMs = ours->refreshInterval();
    // With TOLMARC_SCREENSHOTS set: the window as the X server shows it.
    keepScreenScreenshot(changesOnly ? QStringLiteral("video_grid_4x4_changed_views_only")
                                     : QStringLiteral("video_grid_4x4_every_view"));
    // Anything read through ours or counting->last has to be read before this. The display goes
    // first, while the widget, cameras and layout it was built on still exist.
    display.reset();
    return result;
}

struct Bare
{
    double shownPerSecond = 0;
    qint64 missed = 0;
    qint64 periods = 0;
    qint64 replaced = 0;
};

// Positions are already in clip coordinates, so the quad fills whatever viewport is set; runBare
// places each tile with glViewport alone.
const char kBareVertex[] = R"(attribute highp vec4 a_position;
attribute highp vec2 a_texCoord;
varying highp vec2 v_texCoord;
void main()
{
    gl_Position = a_position;
    v_texCoord = a_texCoord;
}
)";

// Converts limited-range YUV to RGB with BT.601 weights. Luma 235 is 0.9216 as a texture value;
// less 0.0625 and times 1.164 it comes to 1.0, full white, while luma 16 comes to about 0.
const char kBareFragment[] = R"(uniform sampler2D u_y;
uniform sampler2D u_u;
uniform sampler2D u_v;
varying highp vec2 v_texCoord;
void main()
{
    highp vec3 yuv = vec3(texture2D(u_y, v_texCoord).r - 0.0625,
        texture2D(u_u, v_texCoord).r - 0.5, texture2D(u_v, v_texCoord).r - 0.5);
    gl_FragColor = vec4(dot(yuv, vec3(1.164, 0.0, 1.596)), dot(yuv, vec3(1.164, -0.392, -0.813)),
        dot(yuv, vec3(1.164, 2.017, 0.0)), 1.0);
}
)";

// The reference: decode and scale on 16 threads paced at 25 a second, each
// keeping its newest picture; one GL thread presents a window of the
// display's size on the same grid of refresh deadlines, uploading every new
// picture and drawing all 16 tiles before each swap.
Bare runBare(
    const std::vector<QByteArray> &packets, const QSize &tile, const QSize &cell, int refreshMs)
{
    struct Slot
    {
        // Guards planes and fresh. The decoder thread takes it to put a picture in, the GL thread
        // to upload one.
        std::mutex lock;
        std::vector<uint8_t> planes[3];
        bool fresh = false;
    };
    // Sized once at construction: a Slot holds a mutex and cannot be moved, so the vector must not
    // grow.
    std::vector<Slot> tiles(kTiles);
    std::atomic<bool> stop {false};
    // The counters below move only while this is set, which is why, unlike runOurs, no starting
    // values are subtracted.
    std::atomic<bool> measuring {false};
    std::atomic<qint64> shown {0};
    std::atomic<qint64> missed {0};
    std::atomic<qint64> periods {0};
    std::atomic<qint64> replaced {0};
    // Both must be even, since the chroma planes are w / 2 by h / 2; main clears the lowest bit
    // before calling.
    const int w = tile.width(), h = tile.height();

    std::vector<std::thread> loops;
    for (int t = 0; t < kTiles; ++t)
        loops.emplace_back([&, t] {
            const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            AVCodecContext *context = avcodec_alloc_context3(codec);
            // Keeps each decoder on its own loop's thread, so that 16 tiles mean 16 decoding
            // threads.
            context->thread_count = 1;
            avcodec_open2(context, codec, nullptr);
            AVPacket *packet = av_packet_alloc();
            AVFrame *frame = av_frame_alloc();
            SwsContext *scaler = nullptr;
            std::vector<uint8_t> planes[3];
            auto next = std::chrono::steady_clock::now();
            // Wraps to the first packet after the last, so the clip repeats. packets must not be
            // empty, or the modulo divides by zero; main returns before that.
            for (size_t i = 0; !stop; i = (i + 1) % packets.size()) {
                std::this_thread::sleep_until(next);
                // Counts from the previous deadline, not from now: a loop 100 ms late finds its
                // next two deadlines already past and does not sleep, so the average stays at 25 a
                // second.
                next += std::chrono::milliseconds(40);
                // av_new_packet adds the padding the decoder needs behind the data, which the
                // QByteArray does not promise; hence the copy.
                av_new_packet(packet, packets[i].size());
                std::memcpy(packet->data, packets[i].constData(), size_t(packets[i].size()));
                avcodec_send_packet(context, packet);
                av_packet_unref(packet);
                // No picture yet, or an error: the loop goes on to the next packet at its own
                // time.
                if (avcodec_receive_frame(context, frame) != 0)
                    continue;
                // Returns the same scaler while the sizes stay the same and makes a new one if the
                // decoded size changes.
                scaler
                    = sws_getCachedContext(scaler, frame->width, frame->height, AV_PIX_FMT_YUV420P,
                        w, h, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
                // After the swap below, planes holds the slot's previous buffers. From the third
                // picture on these already have the right size and nothing is allocated.
                planes[0].resize(size_t(w) * h);
                planes[1].resize(size_t(w / 2) * (h / 2));
                planes[2].resize(size_t(w / 2) * (h / 2));
                uint8_t *dst[4] = {planes[0].data(), planes[1].data(), planes[2].data(), nullptr};
                int strides[4] = {w, w / 2, w / 2, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, strides);
                av_frame_unref(frame);
                Slot &slot = tiles[size_t(t)];
                // Taken only after decoding and scaling, so the GL thread never waits for that
                // work.
                std::lock_guard<std::mutex> guard(slot.lock);
                // A flag still set means the GL thread did not take the previous picture, which is
                // now lost.
                if (slot.fresh && measuring)
                    replaced.fetch_add(1);
                // Swapping vectors exchanges pointers and copies no pixels, so the lock is held
                // briefly.
                for (int p = 0; p < 3; ++p)
                    slot.planes[p].swap(planes[p]);
                slot.fresh = true;
            }
            sws_freeContext(scaler);
            av_frame_free(&frame);
            av_packet_free(&packet);
            avcodec_free_context(&context);
        });

    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(1920, 1080);
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (!window.isExposed() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Read here on the GUI thread before the GL thread starts; the drawing does not follow a later
    // resize.
    const QSize size = window.size();
    // The context is created, used and released inside this thread, since a context can be current
    // in only one thread at a time.
    QThread *gl = QThread::create([&] {
        QOpenGLContext context;
        context.setFormat(window.requestedFormat());
        context.create();
        context.makeCurrent(&window);
        QOpenGLFunctions *f = context.functions();
        QOpenGLShaderProgram program;
        program.addShaderFromSourceCode(QOpenGLShader::Vertex, kBareVertex);
        program.addShaderFromSourceCode(QOpenGLShader::Fragment, kBareFragment);
        // Locations take effect at linking, so they must be bound before link(). The drawing below
        // relies on 0 and 1.
        program.bindAttributeLocation("a_position", 0);
        program.bindAttributeLocation("a_texCoord", 1);
        program.link();
        program.bind();
        // Uniforms can be set only on the bound program. The units 0, 1 and 2 match GL_TEXTURE0 +
        // p at upload and at drawing.
        program.setUniformValue("u_y", 0);
        program.setUniformValue("u_u", 1);
        program.setUniformValue("u_v", 2);
        // Three textures a tile, at t * 3 + p: the second plane of tile 5 is texture 16.
        std::vector<GLuint> textures(kTiles * 3);
        f->glGenTextures(GLsizei(textures.size()), textures.data());
        for (size_t i = 0; i < textures.size(); ++i) {
            const bool luma = i % 3 == 0;
            f->glBindTexture(GL_TEXTURE_2D, textures[i]);
            // The default minifying filter expects mipmaps, and only level 0 is given here;
            // without this line the texture would be incomplete.
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            f->glTexImage2D(GL_TEXTURE_2D, 0, 0x1909, luma ? w : w / 2, luma ? h : h / 2, 0, 0x1909,
                GL_UNSIGNED_BYTE, nullptr);
        }
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        // The first row uploaded is the picture's top and lies at texture coordinate 0, so the
        // quad's upper corners get 0 and the lower ones 1.
        const float coords[] = {0, 1, 1, 1, 0, 0, 1, 0};
        // The scaler's rows are packed without padding. With the default alignment of 4, a chroma
        // row of 239 bytes would be read as 240 and the picture would shear.
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const auto start = std::chrono::steady_clock::now();
        qint64 frameNo = 0;
        while (!stop) {
            // Shows what the previous pass drew, right after its sleep until the deadline; the
            // first pass swaps before anything is drawn.
            context.swapBuffers(&window);
            f->glViewport(0, 0, size.width(), size.height());
            f->glClearColor(0, 0, 0, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
            // Remembers which tiles were uploaded in this pass, so that shown is counted at the
            // draw, after the slot's lock is gone.
            bool fresh[kTiles] = {};
            for (int t = 0; t < kTiles; ++t) {
                Slot &slot = tiles[size_t(t)];
                // Held through the upload because the decoder may swap these buffers.
                // glTexSubImage2D has read the memory by the time it returns, so the lock can then
                // go.
                std::lock_guard<std::mutex> guard(slot.lock);
                // The texture keeps the tile's last picture, which is drawn again below.
                if (!slot.fresh)
                    continue;
                slot.fresh = false;
                fresh[t] = true;
                for (int p = 0; p < 3; ++p) {
                    f->glActiveTexture(GL_TEXTURE0 + p);
                    f->glBindTexture(GL_TEXTURE_2D, textures[size_t(t * 3 + p)]);
                    f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p == 0 ? w : w / 2,
                        p == 0 ? h : h / 2, 0x1909, GL_UNSIGNED_BYTE, slot.planes[p].data());
                }
            }
            program.bind();
            program.enableAttributeArray(0);
            program.enableAttributeArray(1);
            program.setAttributeArray(0, GL_FLOAT, quad, 2);
            program.setAttributeArray(1, GL_FLOAT, coords, 2);
            for (int t = 0; t < kTiles; ++t) {
                for (int p = 0; p < 3; ++p) {
                    f->glActiveTexture(GL_TEXTURE0 + p);
                    f->glBindTexture(GL_TEXTURE_2D, textures[size_t(t * 3 + p)]);
                }
                // Tiles stand one pixel apart and one from the edge: with 478 x 268 cells, tile 5
                // starts at x 480, y 270.
                const int x = 1 + (t % 4) * (cell.width() + 1);
                const int y = 1 + (t / 4) * (cell.height() + 1);
                // GL counts y from the bottom, so the top edge is turned over: in a height of 1080
                // that tile's viewport starts at 1080 - 270 - 268 = 542.
                f->glViewport(x, size.height() - y - cell.height(), cell.width(), cell.height());
                f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                if (fresh[t] && measuring)
                    shown.fetch_add(1);
            }
            program.disableAttributeArray(0);
            program.disableAttributeArray(1);
            // The same grid of deadlines as the display's refresh.
            const auto now = std::chrono::steady_clock::now();
            std::chrono::steady_clock::time_point deadline;
            int passed = 0;
            // Finds the first deadline not yet past. With 17 ms and frameNo 3, a pass ending at 90
            // ms skips 51, 68 and 85 and waits for 102: passed is 4, three of them missed. A pass
            // in time gives 1 and none missed.
            do {
                deadline = start + std::chrono::milliseconds(refreshMs * frameNo);
                ++frameNo;
                ++passed;
            } while (deadline < now);
            if (measuring) {
                missed.fetch_add(passed - 1);
                periods.fetch_add(passed);
            }
            std::this_thread::sleep_until(deadline);
        }
        // Needs the context current, so it comes before doneCurrent().
        f->glDeleteTextures(GLsizei(textures.size()), textures.data());
        context.doneCurrent();
    });
    gl->start();

    // The same two seconds of settling as in runOurs, before any counter moves.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    measuring = true;
    QElapsedTimer clock;
    clock.start();
    runEventLoop(kSeconds * 1000);
    measuring = false;
    Bare result;
    const double seconds = clock.elapsed() / 1000.0;
    result.shownPerSecond = shown / seconds;
    result.missed = missed;
    result.periods = periods;
    result.replaced = replaced;
    // The threads use this function's locals by reference, so each must have ended before it
    // returns. A decoder loop may first sleep out its current wait.
    stop = true;
    for (std::thread &loop : loops)
        loop.join();
    // QThread::create leaves the object to the caller, and a QThread must not be destroyed while
    // it runs.
    gl->wait();
    delete gl;
    return result;
}

// One busy thread on every core but four, for as long as it lives.
class CpuHog
{
public:
    CpuHog()
    {
        // Cast to int so that few cores, or the 0 returned when the number is unknown, give a
        // negative limit and no threads; 8 cores give 4 threads.
        const int cores = int(std::thread::hardware_concurrency());
        for (int i = 0; i < cores - 4; ++i)
            m_threads.emplace_back([this] {
                // volatile keeps the compiler from dropping a calculation whose result nobody
                // reads.
                volatile quint64 sink = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 100000; ++k)
                        sink = sink * 6364136223846793005ULL + 1;
            });
    }
    ~CpuHog()
    {
        // Must come before the joins, or they would never return. Each thread looks at the flag
        // after every 100000 steps.
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }
    int threads() const { return int(m_threads.size()); }

private:
    std::atomic<bool> m_stop {false};
    std::vector<std::thread> m_threads;
};

// The one-minute average, or -1 if the system gives none. It trails the real load, so main reads
// it after the runs it describes.
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

// Declared here because printRun calls it before its definition.
void printDrawing(const Ours &ours);

void printRun(const char *title, const Ours &ours, const Bare &bare, double load)
{
    // Above 1 our display showed more than the reference; 0 also stands for a reference that
    // showed nothing.
    const double ratio = bare.shownPerSecond > 0 ? ours.shownPerSecond / bare.shownPerSecond : 0;
    std::printf("%s (load average %.1f):\n", title, load);
    std::printf("  pictures shown per second: ours %.1f, reference %.1f, ratio %.3f (aim >= 0.8)\n",
        ours.shownPerSecond, bare.shownPerSecond, ratio);
    std::printf("  refresh periods %lld, missed deadlines %lld (reference %lld of %lld)\n",
        ours.periods, ours.missed, bare.missed, bare.periods);
    std::printf("  pictures set %lld, delivered to the video thread %lld, replaced before drawing "
                "%lld (reference %lld)\n",
        ours.set, ours.delivered, ours.replaced, bare.replaced);
    std::printf("  GUI thread processor time: %.1f ms per second\n", ours.guiMsPerSecond);
    printDrawing(ours);
}

void printDrawing(const Ours &ours)
{
    std::printf("  refreshes drawing everything %lld, a part %lld, nothing %lld (%lld drew at once "
                "after a texture changed); %.0f %% of the surface drawn a refresh; process CPU "
                "%.0f ms per second\n",
        ours.whole, ours.partial, ours.unchanged, ours.fallbacks, ours.drawnShare * 100,
        ours.processMsPerSecond);
}

void printEveryView(const Ours &every, const Ours &ours)
{
    std::printf("  the same display drawing every view at every refresh: pictures shown per "
                "second %.1f (changed views only / every view %.3f), missed deadlines %lld\n",
        every.shownPerSecond,
        every.shownPerSecond > 0 ? ours.shownPerSecond / every.shownPerSecond : 0, every.missed);
    printDrawing(every);
}

void printWholePresent(const Ours &whole, const Ours &ours)
{
    // The last figure compares cost per shown picture: 4000 ms at 400 pictures is 10 ms each, 3000
    // ms at 400 is 7.5, so it prints 1.333. Above 1, presenting the changed parts costs less; 0
    // means a divisor was missing.
    std::printf("  the same display presenting the whole surface at every changed refresh (the "
                "kept picture in a frame buffer of its own): pictures shown per second %.1f, "
                "process CPU %.0f ms per second; process CPU per shown picture, whole surface / "
                "changed parts only: %.3f\n",
        whole.shownPerSecond, whole.processMsPerSecond,
        ours.processMsPerSecond > 0 && whole.shownPerSecond > 0 && ours.shownPerSecond > 0
            ? (whole.processMsPerSecond / whole.shownPerSecond)
                / (ours.processMsPerSecond / ours.shownPerSecond)
            : 0);
    printDrawing(whole);
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const QString clip = folder.filePath("clip1080.h264");
    if (!makeClip(clip, kClip, 50)) {
        std::fprintf(stderr, "video_grid_bench: ffmpeg could not make the clip\n");
        return 1;
    }
    const std::vector<QByteArray> packets = readPackets(clip);
    if (packets.empty())
        return 1;
    const Ours ours = runOurs(&packets);
    if (!ours.tile.isValid()) {
        std::fprintf(stderr, "video_grid_bench: no display\n");
        return 1;
    }
    // Fits the clip's shape into the tile and rounds down to even sides for the chroma planes: a
    // 478 x 269 tile gives 478 x 269, then 478 x 268.
    const QSize picture = kClip.scaled(ours.tile, Qt::KeepAspectRatio);
    const QSize tile(picture.width() & ~1, picture.height() & ~1);
    const double quietLoad = loadAverage();
    const Bare bare = runBare(packets, tile, ours.tile, ours.refreshMs);
    const Ours every = runOurs(&packets, false);
    const Ours wholePresent = runOurs(&packets, true, false);
    // Declared outside the block so that the results outlive the hog.
    Ours loadedOurs;
    Ours loadedEvery;
    Bare loadedBare;
    int hogThreads = 0;
    double loadedLoad = 0;
    {
        // Lives to the end of the block, so the three runs below share its load and its threads
        // are joined before anything is printed.
        CpuHog hog;
        hogThreads = hog.threads();
        loadedOurs = runOurs(&packets);
        // Takes the tile and refresh interval of the quiet run, so both references do the same
        // work.
        loadedBare = runBare(packets, tile, ours.tile, ours.refreshMs);
        loadedEvery = runOurs(&packets, false);
        // Read while the hog is still running.
        loadedLoad = loadAverage();
    }
    std::printf("4x4 grid, 16 x 1080p at 25/s, tile %dx%d, refresh %d ms, %d s per measure\n",
        ours.tile.width(), ours.tile.height(), ours.refreshMs, kSeconds);
    printRun("as the machine is", ours, bare, quietLoad);
    printEveryView(every, ours);
    printWholePresent(wholePresent, ours);
    char title[96];
    std::snprintf(title, sizeof title, "loaded by %d busy threads", hogThreads);
    printRun(title, loadedOurs, loadedBare, loadedLoad);
    printEveryView(loadedEvery, loadedOurs);
    std::printf("memory per tile (planes and held frame): %lld bytes\n", ours.bytesPerTile);
    std::printf("largest picture for the stream-2 request: %dx%d (clip %dx%d)\n",
        ours.largestFallback.width(), ours.largestFallback.height(), kClip.width(), kClip.height());
    return 0;
}
