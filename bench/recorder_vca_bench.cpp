// The recorder stand-in's video analytics:
//
// 1. The motion measure of 16 cameras (two rules each) on the same pictures
//    as a bare frame-difference loop (every pixel against the last picture,
//    counted over a threshold): ratio bare / ours, aim >= 0.8.
// 2. What one camera costs in all: its key pictures (360p H.264, one a
//    second, as the demo's cameras send them) decoded as the engine decodes
//    them and measured, in per cent of a core; aim < 5 % per camera, for 16
//    cameras on the engine's one thread.
// 3. VcaQuery over 100,000 stored events: the search and the answer's
//    encoding, the console's limit of 500 and all of them; aim <= 200 ms.

#include "recorder/vcaanalyzer.h"
#include "recorder/vcaevents.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace {

// One picture is 640 x 360 = 230,400 bytes, one byte a pixel, so the 100 pictures take about 22
// MiB. pictures() draws its square on rows 140 to 219 and needs kHeight of at least 220 and kWidth
// above 80.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kCameras = 16;
constexpr int kPictures = 100;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// User plus system time of the whole process. Unlike seconds(), which is wall time, it leaves out
// waiting and time taken by other processes, so it can be stated as a share of a core.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A grey picture with a bright square that moves a little each time.
std::vector<std::vector<uint8_t>> pictures()
{
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < kPictures; ++i) {
        std::vector<uint8_t> p(size_t(kWidth * kHeight));
        // The background runs from 60 to 75 and is the same in each picture, so only the square
        // causes changes: 230 against at most 75 is a step of 155 or more, far over the threshold
        // of 24.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                p[size_t(y * kWidth + x)] = uint8_t(60 + ((x + y) & 15));
        // The modulo keeps the square inside the row: picture 43 starts at 559 and ends at column
        // 638, picture 44 is back at 12. A normal step of 13 columns changes 2 x 13 x 80 = 2,080
        // pixels.
        const int left = (i * 13) % (kWidth - 80);
        for (int y = 140; y < 220; ++y)
            for (int x = left; x < left + 80; ++x)
                p[size_t(y * kWidth + x)] = 230;
        out.push_back(std::move(p));
    }
    return out;
}

// Volatile, so that the compiler must carry out the additions and cannot drop the measured loops
// as unused work.
volatile long g_sink = 0;

double bareLoop(const std::vector<std::vector<uint8_t>> &pics, int rounds)
{
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (int camera = 0; camera < kCameras; ++camera)
            for (size_t i = 1; i < pics.size(); ++i) {
                const uint8_t *a = pics[i - 1].data();
                const uint8_t *b = pics[i].data();
                long changed = 0;
                for (int k = 0; k < kWidth * kHeight; ++k)
                    changed += std::abs(int(a[k]) - int(b[k])) > 24;
                g_sink += changed;
            }
    return seconds(start);
}

double ours(const std::vector<std::vector<uint8_t>> &pics, int rounds)
{
    // One grid per camera, built before the clock starts and kept over the rounds, so its
    // construction is not timed.
    std::vector<QVcaMotionGrid> grids(kCameras);
    QVcaZone left, right;
    left.x2 = 50;
    right.x1 = 50;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (int camera = 0; camera < kCameras; ++camera)
            for (size_t i = 0; i < pics.size(); ++i) {
                // The rows are packed, so the stride equals the width; 24 is the threshold of
                // bareLoop too. Both zones are read after a single take, so the second rule costs
                // only its own changedPercent.
                if (grids[size_t(camera)].take(pics[i].data(), kWidth, kHeight, kWidth, 24))
                    g_sink += grids[size_t(camera)].changedPercent(left)
                        + grids[size_t(camera)].changedPercent(right);
            }
    return seconds(start);
}

// The key pictures of a 360p clip, one a second, as the camera hands them.
std::vector<QByteArray> keyPictures(const QString &clip)
{
    std::vector<QByteArray> keys;
    AVFormatContext *input = nullptr;
    // A clip that cannot be opened gives an empty list, which main reports as 0 per cent.
    if (avformat_open_input(&input, clip.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return keys;
    avformat_find_stream_info(input, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVBSFContext *annexB = nullptr;
    // MP4 stores H.264 units with length prefixes and the parameter sets in the header. The filter
    // writes start codes and puts the parameter sets before key pictures, so the decoder can be
    // opened without the container's header.
    const AVBitStreamFilter *filter = av_bsf_get_by_name("h264_mp4toannexb");
    av_bsf_alloc(filter, &annexB);
    // The filter reads the codec parameters when it is initialised, so they have to be copied in
    // first.
    avcodec_parameters_copy(annexB->par_in, input->streams[0]->codecpar);
    av_bsf_init(annexB);
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == 0 && (packet->flags & AV_PKT_FLAG_KEY)) {
            // Sending moves the packet's reference into the filter and leaves the packet blank, so
            // the same one can receive the output. The filter is drained before the next picture
            // is sent.
            av_bsf_send_packet(annexB, packet);
            while (av_bsf_receive_packet(annexB, packet) == 0) {
                // Copies the bytes, since the unref below may free the packet's buffer.
                keys.emplace_back(reinterpret_cast<const char *>(packet->data), packet->size);
                av_packet_unref(packet);
            }
        }
        av_packet_unref(packet);
    }
    av_bsf_free(&annexB);
    av_packet_free(&packet);
    avformat_close_input(&input);
    return keys;
}

// CPU seconds to decode and measure the key pictures once, as the engine does.
double decodeAndMeasure(const std::vector<QByteArray> &keys)
{
    const AVCodec *decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *dec = avcodec_alloc_context3(decoder);
    // These settings must precede avcodec_open2. One thread keeps the decoding from being spread
    // over cores and avoids the delay of frame threading; skipping the loop filter saves the
    // deblocking work.
    dec->thread_count = 1;
    dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    dec->skip_loop_filter = AVDISCARD_ALL;
    avcodec_open2(dec, decoder, nullptr);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    QVcaMotionGrid grid;
    QVcaZone zone;
    const double start = cpuSeconds();
    for (const QByteArray &key : keys) {
        // av_new_packet adds the zeroed padding that the decoder may read past the end of the
        // data.
        av_new_packet(packet, key.size());
        memcpy(packet->data, key.constData(), size_t(key.size()));
        packet->flags |= AV_PKT_FLAG_KEY;
        avcodec_send_packet(dec, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(dec, frame) == 0) {
            // The first plane is the luma. Its linesize can exceed the width because decoders pad
            // rows, so it is passed as the stride, and the plane must be measured before the frame
            // is unreferenced.
            if (grid.take(frame->data[0], frame->width, frame->height, frame->linesize[0], 24))
                g_sink += grid.changedPercent(zone);
            av_frame_unref(frame);
        }
    }
    // Taken before the frees, so neither opening nor closing the decoder is counted.
    const double used = cpuSeconds() - start;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&dec);
    return used;
}

} // namespace

int main()
{
    // 1. The measure against the bare loop, best of three each.
    const auto pics = pictures();
    double bare = 1e9, mine = 1e9;
    // The two sides alternate, so that a change in the machine's load tends to fall on both.
    for (int i = 0; i < 3; ++i) {
        bare = std::min(bare, bareLoop(pics, 2));
        mine = std::min(mine, ours(pics, 2));
    }
    printf("motion measure, %d cameras x %d pictures of %dx%d: bare frame difference %.1f ms, "
           "ours %.1f ms; ratio bare / ours %.2f (aim >= 0.8)\n",
        kCameras, kPictures * 2, kWidth, kHeight, bare * 1000, mine * 1000, bare / mine);

    // 2. One camera in all.
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("camera.mp4"));
    const int clipSeconds = 20;
    QProcess ffmpeg;
    // At 25 pictures a second, "-g 25" forces a key picture at least once a second, and "-bf 0"
    // leaves out B pictures.
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t",
            QString::number(clipSeconds), "-c:v", "libx264", "-preset", "veryfast", "-bf", "0",
            "-g", "25", "-pix_fmt", "yuv420p", "-y", clip});
    ffmpeg.waitForFinished(120000);
    const std::vector<QByteArray> keys = keyPictures(clip);
    double perCamera = 1e9;
    for (int i = 0; i < 3; ++i)
        perCamera = std::min(perCamera, decodeAndMeasure(keys));
    // For example, 0.1 CPU seconds for the 20-second clip is 0.5 per cent, or 8 per cent for 16
    // cameras.
    const double percent = keys.empty() ? 0 : perCamera / clipSeconds * 100;
    printf("one camera (360p H.264, %zu key pictures in %d s): %.2f %% of a core (aim < 5 %%); "
           "16 cameras %.1f %% of the engine's thread\n",
        keys.size(), clipSeconds, percent, percent * kCameras);

    // 3. The search.
    QVcaEventStore store(dir.filePath(QStringLiteral("vca")),
        [](const QString &line) { fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); });
    const qint64 base = 1700000000000;
    const QString rules[]
        = {QStringLiteral("Door"), QStringLiteral("Yard"), QStringLiteral("Gate")};
    // Sources repeat every 16 events and rules every 3, so each pairing occurs once in 48. "Yard"
    // with sources 1, 4 and 7 fits 6,252 events, well over the limit of 500.
    for (int i = 0; i < 100000; ++i) {
        QVcaEvent e;
        e.id = i + 1;
        e.source = i % kCameras;
        e.time1 = base + qint64(i) * 5000;
        e.time2 = e.time1 + 2000;
        e.type = QStringLiteral("motion");
        e.ruleName = rules[i % 3];
        e.zoneName = rules[i % 3];
        e.className = QStringLiteral("Motion");
        store.add(e, 0);
    }
    const auto search = [&](int limit, bool filtered) {
        QVcaQueryReq q;
        q.time1 = base;
        q.time2 = base + qint64(100000) * 5000;
        q.limit = limit;
        if (filtered) {
            q.rules = QStringList {QStringLiteral("Yard")};
            q.sources = {1, 4, 7};
        }
        double best = 1e9;
        int found = 0;
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            const QVcaQueryRes res = store.query(q);
            const QByteArray answer = encodeVideoLink(res);
            best = std::min(best, seconds(start));
            // Adding isEmpty() uses the encoded answer; an empty one would show as one event too
            // many.
            found = res.events.size() + int(answer.isEmpty());
        }
        printf("VcaQuery over %zu events, limit %d%s: %d events in %.1f ms (aim <= 200 ms)\n",
            store.size(), limit, filtered ? ", 3 cameras and a rule" : "", found, best * 1000);
    };
    search(500, false);
    search(500, true);
    search(0, false);
    return 0;
}
