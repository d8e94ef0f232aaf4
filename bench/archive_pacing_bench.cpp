// Frame pacing of the archive player: a synthetic 25 fps stream played at
// speeds 16, 32 and -16 on a real archive thread, each frame's lateness
// against its ideal wall time (from the clock's anchor frame on), beside a
// bare std::this_thread::sleep_until loop over the same schedule.
//
// Printed: p50 and p99 lateness of both in microseconds, their p99 ratio, the
// frame interval, the clock's re-anchors, and the time the calling (GUI)
// thread waits in playForw and seek.

#include "client/archive/kivarchive.h"
#include "core/taskscheduler.h"
#include "media/ifarchive.h"

#include <QCoreApplication>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr qint64 kStart = 1767222000000LL;
// 125 frames 40 ms apart span 124 intervals, 4960 ms of media, so a run at speed 16 lasts about
// five seconds and one at 32 about half that.
constexpr int kFrames = 125;
constexpr qint64 kFrameMs = 40;

// 25 fps frames from kStart on; records the wall time of each delivery.
class SyntheticStream : public IfMediaStream
{
public:
    // The index starts one place outside the range on the side playback comes from, so the first
    // step delivers frame 0 forwards (direction 0) and frame 124 backwards.
    explicit SyntheticStream(int direction)
        : m_direction(direction)
        , m_index(direction == 0 ? -1 : kFrames)
    { }
    bool setObserver(IfMediaStreamObserver *) override { return true; }
    bool removeObserver(IfMediaStreamObserver *) override { return true; }
    bool hasObserver() override { return true; }
    qint64 beginTime() override { return kStart; }
    qint64 endTime() override { return kStart + (kFrames - 1) * kFrameMs; }
    // Before the first step this is one frame interval ahead of kStart, in both directions.
    qint64 currentTime() override
    {
        QMutexLocker locker(&m_lock);
        return m_index < 0 || m_index >= kFrames ? kStart - kFrameMs : time(m_index);
    }
    void setPlayMode(int, int) override { }
    int direction() override { return m_direction; }
    int speed() override { return 16; }
    // Accepts any target and leaves the index alone, so the seek in run() cannot shift the
    // schedule and its timing covers only the player's side.
    bool seek(qint64) override { return true; }
    qint64 nextFrameTime() override
    {
        QMutexLocker locker(&m_lock);
        const int next = m_index + (m_direction == 0 ? 1 : -1);
        // Past the last frame in the playing direction the answer is -2, which no frame time can
        // equal.
        return next >= 0 && next < kFrames ? time(next) : -2;
    }
    bool step() override
    {
        QMutexLocker locker(&m_lock);
        const int next = m_index + (m_direction == 0 ? 1 : -1);
        // A step past the end changes nothing, so each frame is recorded at most once and
        // deliveries never outgrows kFrames.
        if (next < 0 || next >= kFrames)
            return false;
        m_index = next;
        deliveries.push_back({time(next), Clock::now()});
        // Set after the last entry is stored, so whoever sees done as true also finds the list
        // complete.
        if (deliveries.size() == size_t(kFrames))
            done = true;
        return true;
    }
    static qint64 time(int index) { return kStart + index * kFrameMs; }

    // Filled under m_lock, but run() reads it without the lock and therefore only after the player
    // and its thread were stopped.
    std::vector<std::pair<qint64, Clock::time_point>> deliveries;
    std::atomic<bool> done {false};

private:
    QMutex m_lock;
    int m_direction;
    int m_index;
};

class SyntheticReader : public IfArchiveReader
{
public:
    explicit SyntheticReader(int direction)
        : stream(direction)
    { }
    bool queryInterface(const QIfId &, void **) override { return false; }
    QString name() override { return QString(); }
    void setPair(qint64, qint64) override { }
    qint64 pairFirst() override { return 0; }
    qint64 pairSecond() override { return 0; }
    QNotify *notifier() override { return nullptr; }
    IfMediaStream *secondStream() override { return &stream; }
    IfMediaStream *firstStream() override { return nullptr; }
    bool attachToSecond(IfMediaStream *) override { return false; }
    bool detachFromSecond(IfMediaStream *) override { return false; }
    bool attachToFirst(IfMediaStream *) override { return false; }
    bool detachFromFirst(IfMediaStream *) override { return false; }
    SyntheticStream stream;
};

// Nearest rank on a sorted copy; empty input gives 0. With 123 values, p = 0.99 gives 0.99 * 122 +
// 0.5 = 121.28, so index 121, the second largest.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void run(int speed)
{
    const int direction = speed < 0 ? 1 : 0;
    // Speed 16 is real time: 16 and -16 give 40 ms between frames, 32 gives 20 ms.
    const double intervalMs = double(kFrameMs) * 16 / std::abs(speed);
    SyntheticReader reader(direction);
    QCoreTaskScheduler thread;
    thread.start();
    thread.setPriority(QThread::HighPriority);
    double playUs = 0;
    double seekUs = 0;
    int reanchors = 0;
    {
        // The inner block ends the player's life before the thread is stopped, while the reader it
        // points to still exists.
        QKivArchivePlayer player(nullptr, &thread, 0, &reader, nullptr);
        auto before = Clock::now();
        player.seek(kStart);
        seekUs = micros(Clock::now() - before);
        // The speed goes in as a magnitude; the sign only chooses between playForw and playBack.
        player.setPlaybackSpeed(std::abs(speed));
        before = Clock::now();
        if (direction == 0)
            player.playForw();
        else
            player.playBack();
        playUs = micros(Clock::now() - before);
        // Bounds the wait if the stream stalls; the statistics then cover just the frames that
        // came, and the printed frame count shows it.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!reader.stream.done && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        player.stop();
        reanchors = player.reanchorCount();
    }
    thread.stop();

    // Ideal wall times from the anchor frame (the second delivered) on.
    std::vector<double> lateness;
    const auto &d = reader.stream.deliveries;
    // With all 125 frames this yields 123 values; the anchor itself is left out, as its lateness
    // is zero by definition.
    for (size_t i = 2; i < d.size(); ++i) {
        // The absolute value serves backward play, where times fall. At speed 32 a frame 80 ms of
        // media from the anchor is due 40000 us after it.
        const double mediaMs = double(std::abs(d[i].first - d[1].first));
        const auto ideal = d[1].second
            + std::chrono::microseconds(qint64(mediaMs * 16 / std::abs(speed) * 1000));
        lateness.push_back(micros(d[i].second - ideal));
    }

    // The bare loop over the same schedule.
    std::vector<double> bare;
    const auto start = Clock::now();
    // Runs from 1 to 123, giving as many samples as the player's list.
    for (int i = 1; i < kFrames - 1; ++i) {
        // Each target is counted from the start, not from the last wake-up, so one late wake-up
        // does not push back the following ones.
        const auto ideal = start + std::chrono::microseconds(qint64(i * intervalMs * 1000));
        std::this_thread::sleep_until(ideal);
        bare.push_back(micros(Clock::now() - ideal));
    }

    const double p50 = percentile(lateness, 0.5);
    const double p99 = percentile(lateness, 0.99);
    const double bareP50 = percentile(bare, 0.5);
    const double bareP99 = percentile(bare, 0.99);
    std::printf("speed %4d: interval %.0f ms, %zu frames; player p50 %.0f us p99 %.0f us; "
                "bare loop p50 %.0f us p99 %.0f us; p99 ratio %.2f; p99 below one interval: %s; "
                "re-anchors %d; GUI waits playForw %.0f us, seek %.0f us\n",
        speed, intervalMs, d.size(), p50, p99, bareP50, bareP99, bareP99 > 0 ? p99 / bareP99 : 0.0,
        p99 < intervalMs * 1000 ? "yes" : "no", reanchors, playUs, seekUs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    for (int speed : {16, 32, -16})
        run(speed);
    return 0;
}
