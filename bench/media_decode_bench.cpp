// Decode plus YUV-to-RGB conversion of a 1080p H.264 clip: our path (frames
// from the allocator, QDecoder over the libav plug-in, QFrameConverter)
// against a bare libavcodec and libswscale loop on the same packets, with the
// same decoder threading and scaler flags. Prints the ratio bare / ours
// (1.0 means our path costs nothing extra).

#include "core/app.h"
#include "core/ifframe.h"
#include "media/decoder.h"
#include "media/frameconverter.h"
#include "media/mediaappmodule.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The clip is encoded at this size and both RGB buffers are sized from it, so the two must change
// together: the bare path scales to whatever size the decoder reports.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QTemporaryDir *g_dir = nullptr;
QApp *g_app = nullptr;
// Filled once by readPackets before the first run; both paths then read the same bytes, so file
// reading stays out of the timings.
std::vector<QByteArray> g_packets;

// Encodes 30 pictures without B-frames (-bf 0), so decode order is display order. The run loops
// rely on this: they take at most one picture per packet and never drain the decoder at the end.
bool makeClip(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("/usr/bin/ffmpeg",
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(kWidth).arg(kHeight), "-frames:v",
            "30", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "15", "-pix_fmt",
            "yuv420p", path});
    // False as well when ffmpeg cannot be started or runs longer than two minutes.
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

bool readPackets(const QString &path)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(format, nullptr);
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        // Copied, because the unref below gives up the packet's data.
        g_packets.emplace_back(reinterpret_cast<const char *>(packet->data), packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return !g_packets.empty();
}

int runOurs()
{
    IfFrameAllocator *allocator = g_app->frameAllocator();
    std::unique_ptr<QDecoder> decoder(
        static_cast<QDecoder *>(g_app->codecFactory()->createDecoder(nullptr)));
    QFrameConverter converter;
    // Static, so the 1920 x 1080 x 3 = 6,220,800 bytes are allocated in the first run and later
    // runs do not pay for it.
    static std::vector<quint8> rgb(size_t(kWidth) * kHeight * 3);
    int pictures = 0;
    for (size_t i = 0; i < g_packets.size(); ++i) {
        QIfHolder<IfFrame> frame;
        allocator->allocate(g_packets[i].size(), frame.slot());
        std::memcpy(frame->data(), g_packets[i].constData(), size_t(g_packets[i].size()));
        IfFrameMeta *meta = frame->meta();
        meta->setFormat(QMediaFormat::H264);
        meta->setWidth(kWidth);
        meta->setHeight(kHeight);
        meta->setKey(i == 0);
        // 40 ms a picture matches the clip's 25 pictures a second; the last one, i = 29, gets
        // 1160.
        meta->setTime(qint64(i) * 40);
        QIfHolder<IfFrame> picture;
        // A picture counts when both steps succeed; a failed decode never reaches the converter.
        if (decoder->process(frame.get(), picture.slot())
            && converter.toRgb24(picture.get(), rgb.data(), kWidth * 3))
            ++pictures;
    }
    return pictures;
}

int runBare()
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    // One thread also keeps output in step with input: frame threading would hold pictures back,
    // and the single receive per packet would come up short.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *scaler = nullptr;
    static std::vector<quint8> rgb(size_t(kWidth) * kHeight * 3);
    uint8_t *planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int strides[4] = {kWidth * 3, 0, 0, 0};
    int pictures = 0;
    for (const QByteArray &bytes : g_packets) {
        // Allocates the padding the decoder needs behind the data; allocation and copy also mirror
        // what runOurs does per packet.
        av_new_packet(packet, bytes.size());
        std::memcpy(packet->data, bytes.constData(), size_t(bytes.size()));
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        if (avcodec_receive_frame(context, frame) == 0) {
            // Builds the scaler at the first picture and returns the same one while the size stays
            // unchanged.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AV_PIX_FMT_YUV420P,
                frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_FAST_BILINEAR, nullptr, nullptr,
                nullptr);
            // sws_scale returns the rows written, so 1080 means the whole picture was converted.
            if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides)
                == frame->height)
                ++pictures;
            av_frame_unref(frame);
        }
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

void BM_DecodeRgbOurs(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(runOurs());
    // Pictures per second of wall time: 10 iterations over 30 packets count as 300.
    state.counters["fps"] = benchmark::Counter(
        double(g_packets.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeRgbOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeRgbBareLibav(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(runBare());
    state.counters["fps"] = benchmark::Counter(
        double(g_packets.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeRgbBareLibav)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fastest of three runs, which leaves out those slowed by other load on the machine.
double bestMs(int (*run)())
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = qMin(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_dir = new QTemporaryDir;
    const QString clip = g_dir->path() + "/clip1080.h264";
    if (!makeClip(clip) || !readPackets(clip)) {
        std::fprintf(stderr, "media_decode_bench: could not make the test clip\n");
        return 1;
    }
    QAppModules modules({qMediaAppModule()});
    // path() drops the last component of the plug-in directory, so the application gets its
    // parent.
    g_app = new QApp(QFileInfo(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR)).path(),
        {"media_decode_bench", "-log_path", g_dir->path() + "/logs", "-settings_path",
            g_dir->path()},
        false);
    g_app->initApplication();
    // Checks that both paths do the full work before their times are compared, and fills the
    // static buffers ahead of the timing.
    if (runOurs() != int(g_packets.size()) || runBare() != int(g_packets.size())) {
        std::fprintf(stderr, "media_decode_bench: a path did not decode every picture\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    // Timed apart from the registered benchmarks, so the ratio is printed even when a filter skips
    // them.
    const double ours = bestMs(runOurs);
    const double bare = bestMs(runBare);
    std::printf("decode+rgb 1080p: ours %.1f ms, bare libav %.1f ms, ratio bare/ours %.3f\n", ours,
        bare, bare / ours);
    g_app->exitApplication();
    // The application goes before the directory, which holds its logs and settings and is removed
    // on deletion.
    delete g_app;
    delete g_dir;
    benchmark::Shutdown();
    return 0;
}
