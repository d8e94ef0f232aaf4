// The audio player's path for a camera's audio: one second of 11025 Hz
// frames (ten of 1102 samples and one of 5) pushed on the channel's serving
// side from another thread, through the frame bridge to the GUI thread,
// resampled to the 44100 Hz the output takes and written; against the
// resampler alone on the same samples. The path is timed twice: in the CPU
// time it costs (the pushes on the serving thread and all the GUI thread
// spends, which sleeps in its event loop until a frame wakes it), against
// the resampler's CPU time, and in wall time from a second's first push to
// its last write, against the resampler's wall time: on a loaded machine the
// wall time also counts the waits of two threads for a processor. Beside
// them, the time from a frame's push to its write, and the floor a real
// output adds: its 32768-byte buffer, about 371 ms of 44100 Hz mono.

#include "client/live/audioplayer.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "media/audioresampler.h"
#include "media/ifchannels.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include <time.h>

using namespace tolmarc::test;

namespace {

constexpr int kRate = 11025;
constexpr int kSeconds = 200;
const std::vector<int> kBlocks {1102, 1102, 1102, 1102, 1102, 1102, 1102, 1102, 1102, 1102, 5};

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Timing
{
    QElapsedTimer clock;
    std::vector<qint64> pushedNs;
    std::vector<qint64> writtenNs;
    qint64 bytes = 0;
};

class TimedSink final : public QAudioSink
{
public:
    TimedSink(Timing *timing, const QAudioFormat &format)
        : m_timing(timing)
        , m_format(format)
    { }
    QAudioFormat format() const override { return m_format; }
    QAudio::State state() const override { return QAudio::IdleState; }
    QAudio::Error error() const override { return QAudio::NoError; }
    qint64 write(const char *, qint64 size) override
    {
        m_timing->writtenNs.push_back(m_timing->clock.nsecsElapsed());
        m_timing->bytes += size;
        return size;
    }
    int bytesFree() const override { return QAudioPlayer::kBufferBytes; }
    qint64 elapsedUSecs() const override { return 0; }
    qint64 processedUSecs() const override { return 0; }

private:
    Timing *m_timing;
    QAudioFormat m_format;
};

class TimedSeam final : public QAudioOutputSeam
{
public:
    explicit TimedSeam(Timing *timing)
        : m_timing(timing)
    { }
    QStringList outputNames() override { return {QStringLiteral("bench")}; }
    QString defaultOutputName() override { return QStringLiteral("bench"); }
    bool isFormatSupported(const QString &, const QAudioFormat &format) override
    {
        return format.sampleRate() == 44100;
    }
    QAudioFormat nearestFormat(const QString &, const QAudioFormat &format) override
    {
        QAudioFormat nearest = format;
        nearest.setSampleRate(44100);
        return nearest;
    }
    std::unique_ptr<QAudioSink> open(const QString &, const QAudioFormat &format, int) override
    {
        return std::make_unique<TimedSink>(m_timing, format);
    }

private:
    Timing *m_timing;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    KivFixture fixture;
    IfApp *app = fixture.shell().app();
    const QString path = QStringLiteral("audio.bench..live..0..audio..0");
    ServedObject served(app, path, [](IfMsgBase *) {});
    QIfHolder<IfAudioChannelService> service
        = QIfHolder<IfObjectProxy>(served.proxy()).query<IfAudioChannelService>();

    // One second of a 440 Hz tone in the camera's blocks.
    std::vector<QIfHolder<IfFrame>> frames;
    int offset = 0;
    for (int count : kBlocks) {
        QIfHolder<IfFrame> frame;
        app->frameAllocator()->allocateAudio(frame.slot(), count, kRate);
        auto *samples = reinterpret_cast<qint16 *>(frame->data());
        for (int i = 0; i < count; ++i)
            samples[i] = qint16(std::sin((offset + i) * 2 * M_PI * 440 / kRate) * 20000);
        offset += count;
        frames.push_back(frame);
    }

    Timing timing;
    timing.clock.start();
    QAudioPlayer player(fixture.services(), nullptr, std::make_unique<TimedSeam>(&timing));
    player.setChannel(path);

    // The player's path, one second after the other, from one feeder thread.
    const size_t perSecond = kBlocks.size();
    std::atomic<int> ordered {0};
    qint64 pushCpuNs = 0; // the feeder's, read after it ended
    std::thread feeder([&] {
        for (int second = 0; second < kSeconds; ++second) {
            while (ordered.load() <= second)
                std::this_thread::yield();
            const qint64 before = threadCpuNs();
            for (const QIfHolder<IfFrame> &frame : frames) {
                timing.pushedNs.push_back(timing.clock.nsecsElapsed());
                service->pushFirstFrame(frame.get());
            }
            pushCpuNs += threadCpuNs() - before;
        }
    });
    // The reference on the same blocks, in turn with the player's second on
    // the same thread, so that both meet the machine alike.
    QAudioResampler resampler;
    std::vector<qint16> out(4408 + 8);
    qint64 guiCpuNs = 0, resamplerCpuNs = 0, resamplerWallNs = 0;
    QElapsedTimer run;
    run.start();
    for (int second = 0; second < kSeconds; ++second) {
        const qint64 gui0 = threadCpuNs();
        ordered = second + 1;
        // Asleep until the frames' events come: the last write of the
        // second ends the wait.
        while (timing.writtenNs.size() < (second + 1) * perSecond)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        guiCpuNs += threadCpuNs() - gui0;
        QElapsedTimer wall;
        wall.start();
        const qint64 reference0 = threadCpuNs();
        for (size_t i = 0; i < frames.size(); ++i) {
            const int n = QAudioPlayer::convertedCount(kBlocks[i], kRate, 44100);
            resampler.process(frames[i]->data(), kBlocks[i], out.data(), n);
        }
        resamplerCpuNs += threadCpuNs() - reference0;
        resamplerWallNs += wall.nsecsElapsed();
    }
    feeder.join();
    const double handedMs = (run.nsecsElapsed() - resamplerWallNs) / 1e6 / kSeconds;
    const double resamplerMs = resamplerWallNs / 1e6 / kSeconds;
    const double resamplerCpuMs = resamplerCpuNs / 1e6 / kSeconds;
    const double pathCpuMs = (guiCpuNs + pushCpuNs) / 1e6 / kSeconds;
    // The player's path of a second: from its first frame's push to its last
    // write. The hand-over that starts each second (the feeder waits for its
    // turn, this thread for the feeder) is the bench's own: the resampler
    // alone pays none, and under load either waiting thread may lose its
    // processor for a while.
    double pathMs = 0;
    for (int second = 0; second < kSeconds; ++second) {
        const size_t first = size_t(second) * perSecond;
        const size_t last = first + perSecond - 1;
        pathMs += (timing.writtenNs[last] - timing.pushedNs[first]) / 1e6;
    }
    const double playerMs = pathMs / kSeconds;

    // The player's own part: the same frames handed to it on this thread,
    // without the channel and the thread between.
    run.restart();
    for (int second = 0; second < kSeconds; ++second)
        for (const QIfHolder<IfFrame> &frame : frames)
            player.play(frame.get());
    const double playMs = run.nsecsElapsed() / 1e6 / kSeconds;

    double latencyMs = 0;
    const size_t count = std::min(timing.pushedNs.size(), timing.writtenNs.size());
    for (size_t i = 0; i < count; ++i)
        latencyMs += (timing.writtenNs[i] - timing.pushedNs[i]) / 1e6;
    latencyMs /= std::max<size_t>(count, 1);
    const double floorMs = QAudioPlayer::kBufferBytes / 2.0 / 44100.0 * 1000.0;

    std::printf(
        "audio_player_bench: one second of 11025 Hz audio (%zu frames) to 44100 Hz\n", perSecond);
    std::printf("  player (bridge, resampling, writes) in CPU time %.3f ms, resampler alone "
                "%.3f ms, ratio %.2f (aim >= 0.5)\n",
        pathCpuMs, resamplerCpuMs, resamplerCpuMs / pathCpuMs);
    std::printf("  the same in wall time, first push to last write %.3f ms, resampler alone "
                "%.3f ms, ratio %.2f\n",
        playerMs, resamplerMs, resamplerMs / playerMs);
    std::printf("  with the bench's hand-over between its threads at each second %.3f ms, "
                "ratio %.2f\n",
        handedMs, resamplerMs / handedMs);
    std::printf("  of it the player's own part (no channel, no thread) %.3f ms, ratio %.2f\n",
        playMs, resamplerMs / playMs);
    std::printf("  push to write %.3f ms per frame; a real output adds its buffer: %.1f ms\n",
        latencyMs, floorMs);
    std::printf("  bytes written %lld of %lld\n", static_cast<long long>(timing.bytes),
        static_cast<long long>(kSeconds) * 44100 * 2 * 2);
    return 0;
}
