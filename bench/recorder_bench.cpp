// CPU and memory of the recorder stand-in per camera: a 720p H.264 file
// played in real time with stream 0 passed through, and with stream 1 made
// from it (decoded, scaled to 640x360, encoded as MPEG-4). Each is measured
// against raw libav doing the same work on the same frames (reading; reading,
// decoding, scaling and encoding) in the same run, and the ratio printed:
// the stand-in's cost over the codec work itself.

#include "recorder/recordercamera.h"

#include "bench/residentmemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kSeconds = 3; // of video per measurement

// CPU ms per second of video of each measurement, for the ratios.
double g_passThrough = 0, g_scaled = 0, g_rawRead = 0, g_rawScale = 0;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const QString &clip()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
            {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-t", "5", "-c:v",
                "libx264", "-g", "25", "-b:v", "4M", "-pix_fmt", "yuv420p", "-y", file});
        ffmpeg.waitForFinished(120000);
        return file;
    }();
    return path;
}

struct Counter : IfRecorderPacketSink
{
    std::atomic<int> packets {0};
    void offer(int, const QRecorderPacketPtr &) override { ++packets; }
};

// The stand-in: one camera for kSeconds of video, with a sink on the stream.
void camera(benchmark::State &state, int stream)
{
    for (auto _ : state) {
        QRecorderCameraConfig config;
        config.url = clip();
        QRecorderCamera camera(config, nullptr, nullptr);
        Counter counter;
        camera.subscribe(stream, &counter);
        const qint64 rssBefore = residentKb();
        const double cpuBefore = cpuSeconds();
        camera.start();
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        const double cpu = cpuSeconds() - cpuBefore;
        const qint64 rss = residentKb() - rssBefore;
        camera.stop();
        state.SetIterationTime(cpu);
        state.counters["cpu_ms_per_video_s"] = cpu * 1000 / kSeconds;
        state.counters["rss_growth_kib"] = double(rss);
        state.counters["packets"] = counter.packets.load();
        (stream == 0 ? g_passThrough : g_scaled) = cpu * 1000 / kSeconds;
    }
}

void BM_CameraPassThrough(benchmark::State &state)
{
    camera(state, 0);
}
BENCHMARK(BM_CameraPassThrough)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CameraScaledSecondStream(benchmark::State &state)
{
    camera(state, 1);
}
BENCHMARK(BM_CameraScaledSecondStream)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Raw libav on the same kSeconds of the clip: read (and, with scale, decode,
// scale to 640x360 and encode as MPEG-4), as fast as it goes.
void raw(benchmark::State &state, bool scale)
{
    for (auto _ : state) {
        AVFormatContext *fmt = nullptr;
        if (avformat_open_input(&fmt, clip().toLocal8Bit().constData(), nullptr, nullptr) < 0
            || avformat_find_stream_info(fmt, nullptr) < 0) {
            state.SkipWithError("clip");
            return;
        }
        const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodecParameters *par = fmt->streams[video]->codecpar;
        AVCodecContext *dec = nullptr, *enc = nullptr;
        SwsContext *sws = nullptr;
        AVFrame *frame = av_frame_alloc(), *scaled = av_frame_alloc();
        AVPacket *packet = av_packet_alloc(), *out = av_packet_alloc();
        if (scale) {
            const AVCodec *d = avcodec_find_decoder(par->codec_id);
            const AVCodec *e = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
            dec = avcodec_alloc_context3(d);
            avcodec_parameters_to_context(dec, par);
            avcodec_open2(dec, d, nullptr);
            enc = avcodec_alloc_context3(e);
            enc->width = 640;
            enc->height = 360;
            enc->pix_fmt = AV_PIX_FMT_YUV420P;
            enc->time_base = AVRational {1, 1000};
            enc->gop_size = 25;
            enc->bit_rate = 600000;
            avcodec_open2(enc, e, nullptr);
            scaled->format = AV_PIX_FMT_YUV420P;
            scaled->width = 640;
            scaled->height = 360;
            av_frame_get_buffer(scaled, 0);
        }
        const double cpuBefore = cpuSeconds();
        int frames = 0;
        qint64 pts = 0;
        while (frames < 25 * kSeconds && av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == video) {
                ++frames;
                if (scale && avcodec_send_packet(dec, packet) >= 0) {
                    while (avcodec_receive_frame(dec, frame) >= 0) {
                        sws = sws_getCachedContext(sws, frame->width, frame->height,
                            AVPixelFormat(frame->format), 640, 360, AV_PIX_FMT_YUV420P,
                            SWS_BILINEAR, nullptr, nullptr, nullptr);
                        av_frame_make_writable(scaled);
                        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, scaled->data,
                            scaled->linesize);
                        scaled->pts = pts += 40;
                        avcodec_send_frame(enc, scaled);
                        while (avcodec_receive_packet(enc, out) >= 0)
                            av_packet_unref(out);
                    }
                }
            }
            av_packet_unref(packet);
        }
        const double cpu = cpuSeconds() - cpuBefore;
        state.SetIterationTime(cpu);
        state.counters["cpu_ms_per_video_s"] = cpu * 1000 / kSeconds;
        (scale ? g_rawScale : g_rawRead) = cpu * 1000 / kSeconds;
        sws_freeContext(sws);
        av_packet_free(&out);
        av_packet_free(&packet);
        av_frame_free(&scaled);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }
}

void BM_RawReadReference(benchmark::State &state)
{
    raw(state, false);
}
BENCHMARK(BM_RawReadReference)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawScaleEncodeReference(benchmark::State &state)
{
    raw(state, true);
}
BENCHMARK(BM_RawScaleEncodeReference)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The pass-through is paced in real time and opens and probes the file,
    // raw reading does neither: its ratio is an upper bound of our overhead.
    if (g_rawRead > 0)
        printf("pass-through / raw read: %.1f (%.2f against %.2f CPU ms per video second)\n",
            g_passThrough / g_rawRead, g_passThrough, g_rawRead);
    if (g_rawScale > 0)
        printf("made stream 1 / raw decode+scale+encode: %.2f (%.1f against %.1f CPU ms per "
               "video second)\n",
            g_scaled / g_rawScale, g_scaled, g_rawScale);
    return 0;
}
