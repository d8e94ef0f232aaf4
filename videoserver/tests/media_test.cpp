// Media of the real recorder stand-in through the plug-in's recorder
// connection: a camera's sound on its audio channel.

#include "videoserver/tests/standin.h"

#include "core/corecallback.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace videoservertest;

namespace {

// What the audio channel's first feed delivered.
class SoundCounter
{
public:
    void onFrame(IfFrame *frame, int)
    {
        if (!frame)
            return;
        QMutexLocker locker(&m_lock);
        IfFrameMeta *meta = frame->meta();
        if (meta->format() != QMediaFormat::Pcm || meta->sampleCount() <= 0
            || frame->size() != 2 * meta->sampleCount()) {
            ++m_bad;
            return;
        }
        m_rate = meta->sampleRate();
        m_samples += meta->sampleCount();
    }
    qint64 samples()
    {
        QMutexLocker locker(&m_lock);
        return m_samples;
    }
    int rate()
    {
        QMutexLocker locker(&m_lock);
        return m_rate;
    }
    int bad()
    {
        QMutexLocker locker(&m_lock);
        return m_bad;
    }

private:
    QMutex m_lock;
    qint64 m_samples = 0;
    int m_rate = 0;
    int m_bad = 0;
};

} // namespace

TEST(VideoServerMedia, TheSoundOfACameraReachesItsAudioChannelAsPcm)
{
    QTemporaryDir folder;
    const QString clip = makeClip(folder.path(), true);
    ASSERT_FALSE(clip.isEmpty());
    StandIn standIn(folder.path(), {clip});
    ASSERT_NE(standIn.port(), 0) << standIn.log().toStdString();
    Plugin plugin(standIn.port(), 1, "1");
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();
    QIfHolder<IfAudioChannel> audio = plugin.app()->objectManager()->object<IfAudioChannel>(
        QStringLiteral("audio..live..0..%1..0").arg(kDvr));
    ASSERT_TRUE(audio && audio->isAttached()) << plugin.log().toStdString();

    SoundCounter sound;
    QCoreCallback callbacks;
    callbacks.connect(audio->firstFrameNotify(), &sound, &SoundCounter::onFrame, 0);
    ASSERT_TRUE(audio->subscribeFirst());
    // Two seconds of the tone, at the clip's rate, while the pictures go on.
    EXPECT_TRUE(waitFor([&] { return sound.samples() >= 16000; }, 20000))
        << sound.samples() << "\n"
        << standIn.log().toStdString() << plugin.log().toStdString();
    EXPECT_EQ(sound.rate(), 8000);
    EXPECT_EQ(sound.bad(), 0);
    EXPECT_TRUE(plugin.moving(0));
    audio->unsubscribeFirst();
    callbacks.clear();
    EXPECT_TRUE(standIn.stop()) << standIn.log().toStdString();
}
