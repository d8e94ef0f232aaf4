// The audio player on a real sound server: a PulseAudio daemon of the test's
// own (its own socket, a null sink), the player on the system's outputs, and
// the sink's monitor recorded with parec. The test tone must come out as a
// 400 Hz tone at full scale. Skipped where PulseAudio is not installed.

#include "client/live/audioplayer.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/pulseserver.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace tolmarc::test;

namespace {

class PulseAudioPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        const PulseServer::Start started = m_server.start(&why);
        if (started == PulseServer::Start::NotInstalled)
            GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(started, PulseServer::Start::Running) << why.toStdString();
        m_socket = m_server.socket();
        m_parec = m_server.parec();
    }
    void TearDown() override
    {
        if (m_recorder.state() != QProcess::NotRunning) {
            m_recorder.terminate();
            if (!m_recorder.waitForFinished(5000)) {
                m_recorder.kill();
                m_recorder.waitForFinished(5000);
            }
        }
        m_server.stop();
    }

    PulseServer m_server;
    QString m_parec, m_socket;
    QProcess m_recorder;
};

TEST_F(PulseAudioPlayer, TheTestToneReachesTheSinkAsA400HzToneAtFullScale)
{
    KivFixture fixture;
    QAudioPlayer player(fixture.services());
    ASSERT_FALSE(player.deviceName().isEmpty());
    ASSERT_NE(player.output(), nullptr);

    m_recorder.start(m_parec,
        {"-s", "unix:" + m_socket, "-d", "tolmarc_null.monitor", "--format=s16le", "--rate=44100",
            "--channels=1", "--raw", "--latency-msec=20"});
    ASSERT_TRUE(m_recorder.waitForStarted(5000));
    QByteArray recorded;
    // The monitor delivers once the recorder's stream runs.
    QTest::qWait(300);
    player.playTestTone();

    // At least half a second of loud samples.
    const auto loudSamples = [&recorded] {
        const auto *samples = reinterpret_cast<const qint16 *>(recorded.constData());
        int loud = 0;
        for (int i = 0; i < recorded.size() / 2; ++i)
            if (std::abs(int(samples[i])) > 16000)
                ++loud;
        return loud;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            recorded += m_recorder.readAllStandardOutput();
            return loudSamples() > 8000;
        },
        10000))
        << recorded.size() << " bytes recorded";
    // Then until half a second of silence follows the tone.
    const auto quietTail = [&recorded] {
        const auto *samples = reinterpret_cast<const qint16 *>(recorded.constData());
        const int count = recorded.size() / 2;
        if (count < 22050)
            return false;
        for (int i = count - 22050; i < count; ++i)
            if (std::abs(int(samples[i])) > 1000)
                return false;
        return true;
    };
    EXPECT_TRUE(waitFor(
        [&] {
            recorded += m_recorder.readAllStandardOutput();
            return quietTail();
        },
        10000));

    // Within the tone: 800 sign changes a second and a peak near 32767.
    const auto *samples = reinterpret_cast<const qint16 *>(recorded.constData());
    const int count = recorded.size() / 2;
    int first = 0;
    while (first < count && std::abs(int(samples[first])) < 1000)
        ++first;
    int last = count - 1;
    while (last > first && std::abs(int(samples[last])) < 1000)
        --last;
    const int span = last - first;
    ASSERT_GT(span, 44100 / 2);
    int crossings = 0;
    int peak = 0;
    for (int i = first + 1; i <= last; ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
        peak = std::max(peak, std::abs(int(samples[i])));
    }
    EXPECT_NEAR(crossings * 44100.0 / span, 800.0, 20.0) << span << " samples";
    EXPECT_GE(peak, 30000);
    EXPECT_NEAR(span, 44100, 2000);
}

TEST_F(PulseAudioPlayer, AStoredDeviceThatIsGoneFallsBackToTheDefault)
{
    KivFixture fixture;
    fixture.shell().settings()->localSettings("AudioPlayer")->setValue("audioDevice", "gone");
    QAudioPlayer player(fixture.services());
    EXPECT_FALSE(player.deviceName().isEmpty());
    EXPECT_NE(player.deviceName(), "gone");
}

} // namespace
