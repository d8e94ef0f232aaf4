// The audio player on recording outputs: the device choice, frames at the
// output's rate, at a rate the device takes and at one it refuses, frames
// whose sample count does not fit, muting, the channel switch, the test tone,
// output errors; and the audio channel drop-down.

#include "client/live/audiogroupaction.h"
#include "client/live/audioplayer.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingslocal.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "media/audioresampler.h"
#include "tests/support/client/live/devicefixture.h"
#include "tests/support/client/live/fakeaudio.h"

#include <QAudioDeviceInfo>
#include <QToolBar>

#include <cmath>

using namespace tolmarc::test;

namespace {

// Runs QAudioPlayer on a fake output that records instead of playing. makePlayer() gives the
// player a FakeAudioSeam over the shared state in audio, where a test sets what the device accepts
// (rates, room) and reads what reached it (opens, openedFormat, written). Counters and log lines
// add up during a test, so the tests note a value before a step and compare afterwards. Frames are
// 16-bit mono, so byte counts are twice the sample counts.
class AudioPlayerTest : public DeviceShellTest
{
protected:
    AudioPlayerTest()
    {
        // Each call creates a new FakeAudioState that no test holds, so an output opened through
        // the default factory can't add to the counts and bytes in audio. The base class is
        // already constructed here, so the factory serves what asks for a seam later.
        QAudioOutputSeam::setDefaultFactory(
            [] { return std::make_unique<FakeAudioSeam>(std::make_shared<FakeAudioState>()); });
    }
    // The factory is a static setting and would outlive this fixture, so an empty one is put back.
    ~AudioPlayerTest() override { QAudioOutputSeam::setDefaultFactory({}); }

    std::unique_ptr<QAudioPlayer> makePlayer()
    {
        return std::make_unique<QAudioPlayer>(
            fixture->services(), nullptr, std::make_unique<FakeAudioSeam>(audio));
    }

    // A frame of count samples (0, 1, 2, ...) at the rate.
    QIfHolder<IfFrame> frame(int count, int rate)
    {
        QIfHolder<IfFrame> made;
        // The fatal ASSERT macros compile only in functions returning void, hence EXPECT_TRUE in
        // this one.
        EXPECT_TRUE(app()->frameAllocator()->allocateAudio(made.slot(), count, rate));
        auto *samples = reinterpret_cast<qint16 *>(made->data());
        // Sample i holds i * 7, so a shifted, lost or repeated sample shows up in a byte
        // comparison. The cast keeps the value up to i = 4681 (32767); the longest frame used here
        // has 1102 samples.
        for (int i = 0; i < count; ++i)
            samples[i] = qint16(i * 7);
        return made;
    }

    // The log runs on over the whole test, so callers take size() before a step and look at mid()
    // of that afterwards.
    QStringList playerLog() const
    {
        QStringList lines;
        for (const QString &line : fixture->logTexts())
            if (line.contains("Audio"))
                lines << line;
        return lines;
    }

    std::shared_ptr<FakeAudioState> audio = std::make_shared<FakeAudioState>();
};

TEST_F(AudioPlayerTest, TheStoredDeviceIsUsedWhenPresentElseTheDefault)
{
    {
        auto player = makePlayer();
        EXPECT_EQ(player->deviceName(), "fake-a");
        // 44100 Hz, mono, signed 16 bit is the format the byte counts in the later tests rest on.
        EXPECT_EQ(audio->openedFormat.sampleRate(), 44100);
        EXPECT_EQ(audio->openedFormat.channelCount(), 1);
        EXPECT_EQ(audio->openedFormat.sampleSize(), 16);
        EXPECT_EQ(audio->openedFormat.sampleType(), QAudioFormat::SignedInt);

        // The same name does nothing; another switches and is stored.
        const int opens = audio->opens;
        player->setAudioDeviceName("fake-a");
        EXPECT_EQ(audio->opens, opens);
        player->setAudioDeviceName("fake-b");
        EXPECT_EQ(audio->opens, opens + 1);
        EXPECT_EQ(audio->openedDevice, "fake-b");
        EXPECT_FALSE(player->isMuted());
    }
    // Read through a settings object of its own, after the player is gone, so the name must have
    // been stored and not just held by the player.
    EXPECT_EQ(QSettingsLocal("AudioPlayer").value("audioDevice").toString(), "fake-b");
    EXPECT_EQ(makePlayer()->deviceName(), "fake-b");

    // The fake has no device of this name, so the stored choice is passed over and the default
    // fake-a is opened.
    QSettingsLocal("AudioPlayer").setValue("audioDevice", "gone");
    EXPECT_EQ(makePlayer()->deviceName(), "fake-a");
}

TEST_F(AudioPlayerTest, FramesAtTheOutputsRateOrAnAcceptedRateAreWrittenUnchanged)
{
    auto player = makePlayer();
    const int opens = audio->opens;
    QIfHolder<IfFrame> same = frame(441, 44100);
    player->play(same.get());
    // 441 samples of 2 bytes make 882 bytes.
    EXPECT_EQ(audio->written, QByteArray(reinterpret_cast<const char *>(same->data()), 882));
    EXPECT_EQ(audio->opens, opens);

    // 8000 Hz is taken: one log line, one new output, then plain writes.
    audio->written.clear();
    const int logged = playerLog().size();
    QIfHolder<IfFrame> low = frame(80, 8000);
    player->play(low.get());
    // By now the output runs at 8000 Hz, so the second frame adds neither a new output nor a log
    // line.
    player->play(low.get());
    EXPECT_EQ(audio->opens, opens + 1);
    EXPECT_EQ(audio->openedFormat.sampleRate(), 8000);
    const QStringList lines = playerLog().mid(logged);
    ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines.first().contains("Audio output 8000 Hz.")) << qPrintable(lines.first());
    // Two frames of 80 samples give 2 * 80 * 2 = 320 bytes. Converted to 44100 Hz they would be
    // far longer, so the size also shows that nothing was resampled.
    EXPECT_EQ(audio->written.size(), 320);
    EXPECT_EQ(
        audio->written.left(160), QByteArray(reinterpret_cast<const char *>(low->data()), 160));
}

TEST_F(AudioPlayerTest, ARefusedRateIsResampledToTheNearestWithTheSameDuration)
{
    // The fake now refuses every rate but 44100 Hz, which forces the 11025 Hz frames through the
    // resampler.
    audio->rates = {44100};
    auto player = makePlayer();
    const int opens = audio->opens;
    const int logged = playerLog().size();
    QIfHolder<IfFrame> first = frame(1102, 11025);
    QIfHolder<IfFrame> second = frame(1102, 11025);
    player->play(first.get());
    player->play(second.get());
    // The output already runs at 44100 Hz: no log, no new output.
    EXPECT_EQ(audio->opens, opens);
    EXPECT_EQ(playerLog().size(), logged);
    // 1102 * 44100 / 11025 is exactly 4408, four output samples for each input sample.
    EXPECT_EQ(QAudioPlayer::convertedCount(1102, 11025, 44100), 4408);
    EXPECT_EQ(QAudioPlayer::convertedCount(1000, 48000, 44100), 919); // 918.75 rounded
    ASSERT_EQ(audio->written.size(), 2 * 4408 * 2);

    // Sample for sample what the resampler makes of the same blocks.
    QAudioResampler reference;
    std::vector<qint16> expected(2 * 4408);
    // One reference object takes both blocks in order, as the player is expected to do. A new one
    // for the second block would lose whatever the first block left in it.
    reference.process(first->data(), 1102, expected.data(), 4408);
    reference.process(second->data(), 1102, expected.data() + 4408, 4408);
    EXPECT_EQ(audio->written,
        QByteArray(reinterpret_cast<const char *>(expected.data()), int(expected.size() * 2)));
}

TEST_F(AudioPlayerTest, AFrameWhoseSampleCountExceedsItsSizeIsDropped)
{
    audio->rates = {44100};
    auto player = makePlayer();
    // The rates take different routes: 44100 is written directly, 11025 needs resampling, and 0 is
    // no usable rate at all.
    for (int rate : {44100, 11025, 0}) {
        SCOPED_TRACE(rate);
        // Allocation gets a valid rate even in the 0 case; the metadata is falsified afterwards.
        QIfHolder<IfFrame> bad = frame(50, rate ? rate : 44100);
        bad->meta()->setSampleRate(rate);
        // 100000 samples would be 200000 bytes, but the frame was allocated for 50 samples, or 100
        // bytes.
        bad->meta()->setSampleCount(100000);
        player->play(bad.get());
        EXPECT_TRUE(audio->written.isEmpty());
    }
    // A count that fits plays.
    QIfHolder<IfFrame> good = frame(50, 11025);
    player->play(good.get());
    // Fifty samples become 200 at 44100 Hz, so 400 bytes. Nothing was written before, and the
    // dropped frames have not stopped the player from playing a good one.
    EXPECT_EQ(audio->written.size(), 2 * QAudioPlayer::convertedCount(50, 11025, 44100));
}

TEST_F(AudioPlayerTest, MutedWritesNothingAndTheStoredValueIsOnlyKept)
{
    auto player = makePlayer();
    player->storeValue(42);
    EXPECT_EQ(player->storedValue(), 42);
    player->setMuted(true);
    // The temporary holder lives until the end of the statement, so the frame stays valid
    // throughout play().
    player->play(frame(100, 44100).get());
    player->play(frame(100, 8000).get());
    EXPECT_TRUE(audio->written.isEmpty());
    player->setMuted(false);
    player->play(frame(100, 8000).get());
    // 100 samples of 2 bytes: the last frame alone. The two muted frames were dropped and are not
    // caught up on.
    EXPECT_EQ(audio->written.size(), 200);
}

TEST_F(AudioPlayerTest, TheCurrentChannelsFramesPlayAndASwitchUnsubscribesTheOld)
{
    ServedChannel<IfAudioChannelService> one(app(), channelPathOf("audio", "audio", 0));
    ServedChannel<IfAudioChannelService> two(app(), channelPathOf("audio", "audio", 1));
    auto player = makePlayer();
    shell().current()->setAudioChannel(one.path());
    EXPECT_TRUE(one->hasFirstListeners());
    EXPECT_EQ(player->channel(), one.user<IfAudioChannel>().get());

    one->pushFirstFrame(frame(441, 44100).get());
    // Frames from a channel arrive later than the push, hence the wait; direct calls to play() are
    // checked at once.
    EXPECT_TRUE(waitFor([&] { return audio->written.size() == 882; }, 5000));

    shell().current()->setAudioChannel(two.path());
    // Two players listen: the shell's own and this one; neither on the old.
    EXPECT_FALSE(one->hasFirstListeners());
    EXPECT_TRUE(two->hasFirstListeners());
    one->pushFirstFrame(frame(441, 44100).get());
    two->pushFirstFrame(frame(100, 44100).get());
    // 882 bytes from before the switch plus 200 from the new channel. The old channel's second
    // frame would have added another 882.
    EXPECT_TRUE(waitFor([&] { return audio->written.size() == 882 + 200; }, 5000));

    // No channel, or a path that names none: silence.
    shell().current()->setAudioChannel("nothing.here");
    EXPECT_EQ(player->channel(), nullptr);
    EXPECT_FALSE(two->hasFirstListeners());
}

TEST_F(AudioPlayerTest, TheTestToneIsOneSecondOf400HzAtFullScale)
{
    auto player = makePlayer();
    player->playTestTone();
    ASSERT_EQ(audio->written.size(), 44100 * 2);
    const auto *samples = reinterpret_cast<const qint16 *>(audio->written.constData());
    int crossings = 0;
    int peak = 0;
    for (int i = 1; i < 44100; ++i) {
        // Zero counts as non-negative, so a sample of exactly 0 can't be counted as two changes
        // when the wave passes through it.
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
        peak = std::max(peak, std::abs(int(samples[i])));
    }
    // 400 periods with two sign changes each give 800; the tolerance covers the two ends of the
    // tone.
    EXPECT_NEAR(crossings, 800, 2);
    // A period is 110.25 samples long, so a crest can fall between samples, and the cast to qint16
    // cuts off the fraction. That is why 32766 is enough.
    EXPECT_GE(peak, 32766);
    EXPECT_EQ(samples[10], qint16(std::sin(10 * 2 * M_PI * 400 / 44100) * 32767));
}

TEST_F(AudioPlayerTest, WhatTheOutputHasNoRoomForIsHandedOnLater)
{
    auto player = makePlayer();
    audio->room = 32768;
    player->playTestTone();
    // room counts bytes: of the tone's 88200 the output takes 32768, and 55432 stay with the
    // player.
    EXPECT_EQ(audio->written.size(), 32768);
    EXPECT_EQ(player->pendingBytes(), 44100 * 2 - 32768);
    audio->room = 1 << 20; // the device played some
    // No further play call is made, so the player has to pass on the waiting bytes by itself.
    ASSERT_TRUE(waitFor([&] { return audio->written.size() == 44100 * 2; }, 5000));
    EXPECT_EQ(player->pendingBytes(), 0);
    const auto *samples = reinterpret_cast<const qint16 *>(audio->written.constData());
    // Sample 20000 starts at byte 40000, beyond the first 32768, so it comes from the part that
    // waited. Its value shows that the join neither lost nor repeated anything.
    EXPECT_EQ(samples[20000], qint16(std::sin(20000 * 2 * M_PI * 400 / 44100) * 32767));

    // At most two seconds wait; the oldest go first.
    audio->room = 0;
    for (int i = 0; i < 3; ++i)
        player->playTestTone();
    // Three tones are 264600 bytes, and 176400 are kept, which is two seconds at 88200 bytes a
    // second.
    EXPECT_EQ(player->pendingBytes(), 2 * 44100 * 2);
}

TEST_F(AudioPlayerTest, OutputErrorsAreLoggedByTheirCode)
{
    const struct
    {
        QAudio::Error error;
        const char *text;
    } rows[] = {
        {QAudio::OpenError, "Error opening the audio device!"},
        {QAudio::IOError, "Error writing the audio device!"},
        {QAudio::UnderrunError,
            "Audio data is not being fed to the audio device at a fast enough rate."},
        {QAudio::FatalError,
            "A non-recoverable error has occurred, the audio device is not usable at this time."},
    };
    for (const auto &row : rows) {
        // A new player for each row gives each error a newly opened output, and audio->current
        // then refers to that one.
        auto player = makePlayer();
        const int logged = playerLog().size();
        ASSERT_NE(audio->current, nullptr);
        audio->current->fail(row.error);
        const QStringList lines = playerLog().mid(logged);
        ASSERT_EQ(lines.size(), 1) << row.text;
        EXPECT_TRUE(lines.first().contains(row.text)) << qPrintable(lines.first());
        EXPECT_TRUE(lines.first().contains("AudioPlayer")) << qPrintable(lines.first());
    }
}

TEST_F(AudioPlayerTest, TheDropDownListsTheAudioChannelsAndFollowsTheSelection)
{
    auto group = action<QAudioGroupAction>("audioGroup");
    ASSERT_NE(group, nullptr);
    QToolBar bar;
    bar.addAction(group.get());
    // Asserted because first() on an empty list is undefined.
    ASSERT_EQ(group->combos().size(), 1);
    QXmlComboBox *combo = group->combos().first();
    EXPECT_EQ(combo->selectedObject(), "audioGroup");
    EXPECT_EQ(combo->currentText(), "Audio channels");

    const QString path = channelPathOf("audio", "audio", 0);
    // Emitted in place of a user's pick. No channel is served at this path, so just the selection
    // is checked.
    emit combo->currentItemChanged(path);
    EXPECT_EQ(shell().current()->audioChannel(), path);
    // Triggering the group action itself clears the selection, which switches the audio off.
    group->trigger();
    EXPECT_EQ(shell().current()->audioChannel(), QString());
}

} // namespace
