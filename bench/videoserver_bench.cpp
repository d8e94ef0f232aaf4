// Live video through the video-server plug-in: 16 cameras of 1080p H.264
// from the real recorder stand-in (TolmarcRecorder, its own video link,
// paced at 25 frames a second) through the plug-in's recorder connection
// into 16 first-kind consumers of a 4x4 grid's tile size (480 x 270), as the
// live grid asks for them: once on a straight link, once through the server's
// message proxy (QMsgProxyServer in an application object of its own, with
// its user and recorder list, as the console reaches a recorder through the
// server). Against: 16 bare libavcodec decode loops of the same clip at the
// same pace, each scaling to the tile size with libswscale, in the same run.
// Prints pictures set per second of each path and the bare loops, the ratios
// ours / bare (aim: 0.8 or more), and the latency from a frame's capture time
// at the stand-in to its picture being set, p50 and p99, of both paths
// (aims: straight p50 under 100 ms and p99 under 250 ms; the proxy adds
// under 10 ms to the p50).
//
//   videoserver_bench [--seconds N]   (default 10 seconds per path)

#include "bench/proxyhost.h"
#include "videoserver/recorderconnection.h"

#include "framework/cmddispatchframes.h"
#include "framework/frameworkappmodule.h"
#include "media/ifchannels.h"
#include "media/mediaappmodule.h"
#include "media/videostream.h"

#include "core/app.h"
#include "core/corecallback.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kCameras = 16;
constexpr int kTileWidth = 480;
constexpr int kTileHeight = 270;
int g_seconds = 10;
QTemporaryDir *g_dir = nullptr;
QString g_clip;

bool makeClip(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("/usr/bin/ffmpeg",
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
            "-t", "8", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "25", "-pix_fmt",
            "yuv420p", path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

// Counts the pictures set on every camera's stream 0 and their latency.
class Counter
{
public:
    void onPicture(IfFrame *picture, int)
    {
        if (!picture || picture->meta()->format() != QMediaFormat::Picture)
            return;
        const qint64 latency = QDateTime::currentMSecsSinceEpoch() - picture->meta()->time();
        m_count.fetch_add(1);
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_measuring)
            m_latencies.push_back(latency);
    }
    void begin()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_latencies.clear();
        m_measuring = true;
        m_count = 0;
    }
    int end(std::vector<qint64> *latencies)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_measuring = false;
        *latencies = m_latencies;
        return m_count.load();
    }

private:
    std::atomic<int> m_count {0};
    std::mutex m_lock;
    bool m_measuring = false;
    std::vector<qint64> m_latencies;
};

struct PathResult
{
    double picturesPerSecond = 0;
    qint64 p50 = 0;
    qint64 p99 = 0;
};
PathResult g_direct;
PathResult g_proxied;
double g_bare = 0;

void runOurs(benchmark::State &state, bool proxied)
{
    PathResult &result = proxied ? g_proxied : g_direct;
    for (auto _ : state) {
        const QString ini = g_dir->path() + "/recorder.ini";
        QFile file(ini);
        file.open(QIODevice::WriteOnly);
        file.write("[recorder]\nname=Bench\ndvrId=pelk.bench\ninterface=127.0.0.1\nport=0\n"
                   "login=bench\npassword=bench-pw\nrecordFolder=rec\neventPort=0\n");
        for (int n = 0; n < kCameras; ++n)
            file.write(QStringLiteral("[camera.%1]\nname=C%1\nurl=%2\nrecord=false\n")
                           .arg(n)
                           .arg(g_clip)
                           .toUtf8());
        file.close();
        QProcess recorder;
        recorder.setProcessChannelMode(QProcess::MergedChannels);
        recorder.start(QStringLiteral(TOLMARC_RECORDER_PROGRAM), {ini});
        int port = 0;
        QByteArray output;
        const QRegularExpression listening("Listening on ports (\\d+)");
        for (int i = 0; i < 300 && port == 0; ++i) {
            recorder.waitForReadyRead(100);
            output += recorder.readAll();
            const auto match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch())
                port = match.captured(1).toInt();
        }
        if (port == 0) {
            state.SkipWithError("the recorder stand-in did not start");
            return;
        }

        QAppModules modules({qFrameworkAppModule(), qMediaAppModule()});
        // The folder beside "coreplugins": the codecs come from there.
        auto app = std::make_unique<QApp>(QFileInfo(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR)).path(),
            QStringList {"videoserver_bench", "-log_path", g_dir->path() + "/logs",
                "-settings_path", g_dir->path(), "-videoServer.enabled", "0"},
            false);
        app->initApplication();
        QString schema = "<device name=\"Bench\"><types><type id=\"video\" liveMask=\"";
        schema += QString(kCameras, '1') + "\" archMask=\"0\">";
        for (int n = 0; n < kCameras; ++n)
            schema += QStringLiteral("<item number=\"%1\" name=\"C%1\"/>").arg(n);
        schema += "</type></types></device>";
        std::unique_ptr<ProxyHost> proxy;
        QRecorderEndpoint video {"127.0.0.1", port, "bench", "bench-pw"};
        QRecorderEndpoint command {"127.0.0.1", port + 1, "bench", "bench-pw"};
        if (proxied) {
            // The controller's address of the recorder's video link (link 1)
            // on the proxy, with the server user's account.
            // The user "viewer" may see the recorder, which the proxy
            // reaches with the record's administrator account.
            proxy = std::make_unique<ProxyHost>(
                QStringLiteral("viewer"), QStringLiteral("viewer-pw"), QStringList {"pelk.bench"});
            QDvrInfo info;
            info.dvrId = QStringLiteral("pelk.bench");
            info.address = QStringLiteral("127.0.0.1");
            info.port = port;
            info.adminLogin = QStringLiteral("bench");
            info.adminPassword = QStringLiteral("bench-pw");
            proxy->addRecorder(info);
            const QString address = makeProxyAddress("127.0.0.1", "pelk.bench", 1);
            video = {address, proxy->port(), "viewer", "viewer-pw"};
            command = video;
        }
        auto connection = std::make_shared<QRecorderConnection>(
            app.get(), "pelk.bench", "Bench", schema, video, command);
        if (!connection->start()) {
            state.SkipWithError("the recorder connection did not start");
            return;
        }
        Counter counter;
        QCoreCallback callbacks;
        std::vector<QIfHolder<IfVideoChannel>> cameras;
        for (int n = 0; n < kCameras; ++n) {
            QIfHolder<IfVideoChannel> camera = app->objectManager()->object<IfVideoChannel>(
                QStringLiteral("video..live..0..pelk.bench..%1").arg(n));
            IfVideoStream *stream = camera ? camera->stream(0) : nullptr;
            if (!stream)
                continue;
            callbacks.connect(stream->pictureNotify(), &counter, &Counter::onPicture, 0);
            stream->addFirstConsumer(n + 1, kTileWidth, kTileHeight);
            cameras.push_back(camera);
        }
        // Warm up: every decoder open, the link settled.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        counter.begin();
        QElapsedTimer timer;
        timer.start();
        std::this_thread::sleep_for(std::chrono::seconds(g_seconds));
        std::vector<qint64> latencies;
        const int pictures = counter.end(&latencies);
        result.picturesPerSecond = pictures / (timer.nsecsElapsed() / 1e9);
        std::sort(latencies.begin(), latencies.end());
        if (!latencies.empty()) {
            result.p50 = latencies[latencies.size() / 2];
            result.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        }
        const bool linked = connection->isConnected();
        for (int n = 0; n < int(cameras.size()); ++n)
            cameras[size_t(n)]->stream(0)->removeFirstConsumer(n + 1);
        callbacks.clear();
        connection->stop();
        connection.reset();
        cameras.clear();
        app->exitApplication();
        app.reset();
        proxy.reset();
        recorder.terminate();
        recorder.waitForFinished(10000);
        if (!linked || pictures == 0) {
            state.SkipWithError("no pictures came over the link");
            return;
        }
        state.counters["pictures_per_s"] = result.picturesPerSecond;
        state.counters["latency_p50_ms"] = double(result.p50);
        state.counters["latency_p99_ms"] = double(result.p99);
    }
}
BENCHMARK_CAPTURE(runOurs, direct, false)
    ->Name("VideoServer/16x1080p_plugin")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(runOurs, proxied, true)
    ->Name("VideoServer/16x1080p_plugin_through_proxy")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// One bare decode loop of the clip at 25 frames a second, each picture
// scaled to the tile size; the pictures it made.
int bareLoop(std::atomic<bool> *stop)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(g_clip).constData(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec *codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    avcodec_open2(context, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    AVFrame *scaled = av_frame_alloc();
    scaled->format = AV_PIX_FMT_YUV420P;
    scaled->width = kTileWidth;
    scaled->height = kTileHeight;
    av_frame_get_buffer(scaled, 0);
    SwsContext *scaler = nullptr;
    int pictures = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop->load()) {
        if (av_read_frame(format, packet) < 0) {
            av_seek_frame(format, index, 0, AVSEEK_FLAG_BACKWARD);
            continue;
        }
        if (packet->stream_index == index) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(40);
            if (avcodec_send_packet(context, packet) >= 0) {
                while (avcodec_receive_frame(context, frame) >= 0) {
                    scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                        AVPixelFormat(frame->format), kTileWidth, kTileHeight, AV_PIX_FMT_YUV420P,
                        SWS_AREA, nullptr, nullptr, nullptr);
                    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, scaled->data,
                        scaled->linesize);
                    ++pictures;
                }
            }
        }
        av_packet_unref(packet);
    }
    sws_freeContext(scaler);
    av_frame_free(&scaled);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return pictures;
}

void runBare(benchmark::State &state)
{
    for (auto _ : state) {
        std::atomic<bool> stop {false};
        std::atomic<int> total {0};
        std::vector<std::thread> loops;
        for (int n = 0; n < kCameras; ++n)
            loops.emplace_back([&] { total += bareLoop(&stop); });
        // The same warm-up as ours, counted out by measuring the difference.
        std::this_thread::sleep_for(std::chrono::seconds(g_seconds + 3));
        stop = true;
        for (std::thread &loop : loops)
            loop.join();
        g_bare = total.load() / double(g_seconds + 3);
        state.counters["pictures_per_s"] = g_bare;
    }
}
BENCHMARK(runBare)
    ->Name("VideoServer/16x1080p_bare_libav")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--seconds")
            g_seconds = qMax(1, QByteArray(argv[i + 1]).toInt());
    benchmark::Initialize(&argc, argv);
    g_dir = new QTemporaryDir;
    g_clip = g_dir->path() + "/clip1080.mp4";
    if (!makeClip(g_clip)) {
        std::fprintf(stderr, "videoserver_bench: could not make the test clip\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    const auto ratio = [](double ours) { return g_bare > 0 ? ours / g_bare : 0.0; };
    std::printf("16 x 1080p into a 4x4 grid: bare libav %.1f pictures/s\n"
                "  straight link: %.1f pictures/s, ratio %.3f (aim 0.8); latency capture to "
                "picture p50 %lld ms (aim < 100), p99 %lld ms (aim < 250)\n"
                "  through the message proxy: %.1f pictures/s, ratio %.3f (aim 0.8); latency "
                "p50 %lld ms, p99 %lld ms; the proxy adds %lld ms to the p50 (aim < 10), %lld ms "
                "to the p99\n",
        g_bare, g_direct.picturesPerSecond, ratio(g_direct.picturesPerSecond),
        static_cast<long long>(g_direct.p50), static_cast<long long>(g_direct.p99),
        g_proxied.picturesPerSecond, ratio(g_proxied.picturesPerSecond),
        static_cast<long long>(g_proxied.p50), static_cast<long long>(g_proxied.p99),
        static_cast<long long>(g_proxied.p50 - g_direct.p50),
        static_cast<long long>(g_proxied.p99 - g_direct.p99));
    delete g_dir;
    benchmark::Shutdown();
    return 0;
}
