// A 4 x 4 grid display in a 1920 x 1080 OpenGL widget: 16 cameras showing a
// 1080p H.264 clip at 25 pictures a second, decoded by the core's decoder,
// scaled to the tile size, queued to the video thread, uploaded as YUV and
// drawn at the display's 60 Hz. Against it, in the same run, 16 bare loops
// paced alike: libavcodec decode, libswscale to the tile size, and
// glTexSubImage2D of the three planes plus one quad in a minimal context.
//
// Prints pictures shown per second (ours, bare, ratio), missed refresh
// deadlines, pictures set but never delivered (frame queue drops and
// pictures superseded before the video thread took them), memory per tile
// (texture planes and the held frame) and the largest picture the stream-2
// request of 65535 x 65535 produced. Run under scripts/with-xvfb.

#include "client/live/gridlayoutsettings.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videodisplay.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "core/ifframe.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/window/kivfixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tolmarc::test;

namespace {

constexpr int kTiles = 16;
constexpr int kSeconds = 10;
const QSize kClip(1920, 1080);

class GlWidget : public QGLWidget
{
public:
    GlWidget() { setAutoBufferSwap(false); }

protected:
    void paintEvent(QPaintEvent *) override { }
    void resizeEvent(QResizeEvent *) override { }
};

// Counts the pictures drawn: a picture is shown once it was uploaded and
// drawn in a refresh.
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
        delivered.fetch_add(1);
        Tile &tile = m_tiles[view];
        const QSize size(frame->meta()->width(), frame->meta()->height());
        if (!tile.texture || tile.texture->textureSize() != size)
            tile.texture.reset(
                m_display->renderer()->createTextureYUV(size.width(), size.height()));
        if (tile.texture->setFrame(frame))
            tile.fresh = true;
        tile.frameBytes = frame->capacity();
    }
    void render() override
    {
        for (auto &[view, tile] : m_tiles) {
            tile.texture->draw(m_display->viewPictureRect(view), 1.0);
            if (tile.fresh)
                shown.fetch_add(1);
            tile.fresh = false;
        }
        qint64 bytes = 0;
        for (auto &[view, tile] : m_tiles) {
            const QSize t = tile.texture->textureSize();
            bytes += qint64(t.width()) * t.height() * 3 / 2 + tile.frameBytes;
        }
        if (!m_tiles.empty())
            bytesPerTile = bytes / qint64(m_tiles.size());
    }
    void stop() override { m_tiles.clear(); }

    std::atomic<qint64> shown {0};
    std::atomic<qint64> delivered {0};
    std::atomic<qint64> bytesPerTile {0};

private:
    struct Tile
    {
        std::unique_ptr<VideoRendererTextureYUVInterface> texture;
        bool fresh = false;
        int frameBytes = 0;
    };
    VideoDisplayInterfaceEx *m_display;
    std::map<int, Tile> m_tiles;
};

class CountingFactory : public VideoLayerFactoryInterface
{
public:
    VideoLayerInterface *create(
        KivInterface *, QWidget *, VideoDisplayInterfaceEx *display) override
    {
        last = new CountingLayer(display);
        return last;
    }
    CountingLayer *last = nullptr;
};

struct Ours
{
    double shownPerSecond = 0;
    qint64 missed = 0;
    qint64 periods = 0;
    qint64 set = 0;
    qint64 delivered = 0;
    qint64 bytesPerTile = 0;
    QSize tile;
    QSize largestFallback;
};

Ours runOurs(const std::vector<QByteArray> *packets)
{
    QKivModules modules({qVideoKivModule()});
    KivFixture fixture({}, [](const QString &folder) { linkCorePlugins(folder); });
    auto *counting = new CountingFactory;
    fixture.shell().video()->addLayerFactory(20, counting);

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
    for (int i = 0; i < kTiles; ++i) {
        const QString path = QStringLiteral("video.bench..live..0..cam..%1").arg(i);
        cameras.push_back(
            std::make_unique<ClipCamera>(fixture.shell().app(), path, packets, kClip));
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
    Ours result;
    if (!display)
        return result;
    display->resize(widget.size());
    display->start();
    auto *ours = dynamic_cast<QVideoDisplay *>(display.get());

    // Two seconds to settle (fallback to stream 0, textures made), then measure.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 shown0 = counting->last->shown;
    const qint64 delivered0 = counting->last->delivered;
    const qint64 missed0 = ours->missedPeriods();
    const qint64 periods0 = ours->frameNumber();
    qint64 set0 = 0;
    for (const auto &camera : cameras)
        set0 += camera->pictures(0);
    clock.restart();
    while (clock.elapsed() < kSeconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double seconds = clock.elapsed() / 1000.0;
    result.shownPerSecond = (counting->last->shown - shown0) / seconds;
    result.missed = ours->missedPeriods() - missed0;
    result.periods = ours->frameNumber() - periods0;
    result.delivered = counting->last->delivered - delivered0;
    for (const auto &camera : cameras) {
        result.set += camera->pictures(0);
        result.largestFallback = result.largestFallback.expandedTo(camera->largestPicture());
    }
    result.set -= set0;
    result.bytesPerTile = counting->last->bytesPerTile;
    result.tile = ours->viewRect(0).size();
    display.reset();
    return result;
}

// The bare loops: decode and scale on 16 threads paced at 25 a second; one
// GL thread uploads every scaled picture as three planes and draws a quad.
double runBare(const std::vector<QByteArray> &packets, const QSize &tile)
{
    struct Picture
    {
        int tileIndex;
        std::vector<uint8_t> planes[3];
    };
    std::mutex lock;
    std::vector<Picture> pending;
    std::atomic<bool> stop {false};
    std::atomic<qint64> uploaded {0};
    const int w = tile.width(), h = tile.height();

    std::vector<std::thread> loops;
    for (int t = 0; t < kTiles; ++t)
        loops.emplace_back([&, t] {
            const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            AVCodecContext *context = avcodec_alloc_context3(codec);
            context->thread_count = 1;
            avcodec_open2(context, codec, nullptr);
            AVPacket *packet = av_packet_alloc();
            AVFrame *frame = av_frame_alloc();
            SwsContext *scaler = nullptr;
            auto next = std::chrono::steady_clock::now();
            for (size_t i = 0; !stop; i = (i + 1) % packets.size()) {
                std::this_thread::sleep_until(next);
                next += std::chrono::milliseconds(40);
                av_new_packet(packet, packets[i].size());
                std::memcpy(packet->data, packets[i].constData(), size_t(packets[i].size()));
                avcodec_send_packet(context, packet);
                av_packet_unref(packet);
                if (avcodec_receive_frame(context, frame) != 0)
                    continue;
                scaler
                    = sws_getCachedContext(scaler, frame->width, frame->height, AV_PIX_FMT_YUV420P,
                        w, h, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
                Picture picture;
                picture.tileIndex = t;
                picture.planes[0].resize(size_t(w) * h);
                picture.planes[1].resize(size_t(w / 2) * (h / 2));
                picture.planes[2].resize(size_t(w / 2) * (h / 2));
                uint8_t *dst[4] = {picture.planes[0].data(), picture.planes[1].data(),
                    picture.planes[2].data(), nullptr};
                int strides[4] = {w, w / 2, w / 2, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, strides);
                av_frame_unref(frame);
                std::lock_guard<std::mutex> guard(lock);
                pending.push_back(std::move(picture));
            }
            sws_freeContext(scaler);
            av_frame_free(&frame);
            av_packet_free(&packet);
            avcodec_free_context(&context);
        });

    QOffscreenSurface surface;
    surface.create();
    std::thread gl([&] {
        QOpenGLContext context;
        context.create();
        context.makeCurrent(&surface);
        QOpenGLFunctions *f = context.functions();
        QOpenGLShaderProgram program;
        program.addShaderFromSourceCode(QOpenGLShader::Vertex,
            "attribute highp vec4 a_position; void main() { gl_Position = a_position; }");
        program.addShaderFromSourceCode(QOpenGLShader::Fragment,
            "uniform sampler2D tex0; void main() { gl_FragColor = texture2D(tex0, vec2(0.5)); }");
        program.link();
        std::vector<GLuint> textures(kTiles * 3);
        f->glGenTextures(GLsizei(textures.size()), textures.data());
        for (size_t i = 0; i < textures.size(); ++i) {
            const bool luma = i % 3 == 0;
            f->glBindTexture(GL_TEXTURE_2D, textures[i]);
            f->glTexImage2D(GL_TEXTURE_2D, 0, 0x1909, luma ? w : w / 2, luma ? h : h / 2, 0, 0x1909,
                GL_UNSIGNED_BYTE, nullptr);
        }
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        while (!stop) {
            std::vector<Picture> work;
            {
                std::lock_guard<std::mutex> guard(lock);
                work.swap(pending);
            }
            for (const Picture &picture : work) {
                for (int p = 0; p < 3; ++p) {
                    f->glActiveTexture(GL_TEXTURE0 + p);
                    f->glBindTexture(GL_TEXTURE_2D, textures[size_t(picture.tileIndex * 3 + p)]);
                    f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p == 0 ? w : w / 2,
                        p == 0 ? h : h / 2, 0x1909, GL_UNSIGNED_BYTE, picture.planes[p].data());
                }
                program.bind();
                program.enableAttributeArray(0);
                program.setAttributeArray(0, GL_FLOAT, quad, 2);
                f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                program.disableAttributeArray(0);
                uploaded.fetch_add(1);
            }
            f->glFinish();
            if (work.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        f->glDeleteTextures(GLsizei(textures.size()), textures.data());
        context.doneCurrent();
    });

    std::this_thread::sleep_for(std::chrono::seconds(2));
    const qint64 start = uploaded;
    QElapsedTimer clock;
    clock.start();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const double perSecond = (uploaded - start) / (clock.elapsed() / 1000.0);
    stop = true;
    for (std::thread &loop : loops)
        loop.join();
    gl.join();
    return perSecond;
}

} // namespace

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
    const QSize picture = kClip.scaled(ours.tile, Qt::KeepAspectRatio);
    const double bare = runBare(packets, QSize(picture.width() & ~1, picture.height() & ~1));
    std::printf("4x4 grid, 16 x 1080p at 25/s, tile %dx%d, %d s\n", ours.tile.width(),
        ours.tile.height(), kSeconds);
    std::printf("pictures shown per second: ours %.1f, bare loops %.1f, ratio %.3f (aim >= 0.8)\n",
        ours.shownPerSecond, bare, bare > 0 ? ours.shownPerSecond / bare : 0.0);
    std::printf("refresh periods %lld, missed deadlines %lld\n", ours.periods, ours.missed);
    std::printf("pictures set %lld, delivered to the video thread %lld, not delivered %lld\n",
        ours.set, ours.delivered, ours.set - ours.delivered);
    std::printf("memory per tile (planes and held frame): %lld bytes\n", ours.bytesPerTile);
    std::printf("largest picture for the stream-2 request: %dx%d (clip %dx%d)\n",
        ours.largestFallback.width(), ours.largestFallback.height(), kClip.width(), kClip.height());
    return 0;
}
