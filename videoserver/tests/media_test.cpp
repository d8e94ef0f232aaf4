// Media of the real recorder stand-in through the plug-in's recorder
// connection: a camera's sound on its audio channel, the archive played
// backward, and a fisheye camera's mode on its live and archive channels.

#include "videoserver/tests/standin.h"

#include "messages/pelk_messages/pelkmessages.h"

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

TEST(VideoServerMedia, TheArchivePlaysBackwardOverItsKeyPicturesAndTurnsAgainDecodedForTiles)
{
    QTemporaryDir folder;
    const QString clip = makeClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    StandIn standIn(folder.path(), {clip});
    ASSERT_NE(standIn.port(), 0) << standIn.log().toStdString();
    Plugin plugin(standIn.port(), 1);
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();
    QArchiveSource *source = plugin.archive(0);
    ASSERT_TRUE(source);
    IfMediaStream *merged = plugin.app()->archive()->reader(0)->secondStream();
    // Five seconds recorded (a key picture every second), as the spans say.
    qint64 begin = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const qint64 now = liveTime(plugin);
            if (now <= 0 || !plugin.seekAnswered(now - 500))
                return false;
            begin = source->beginTime();
            return begin > 0 && source->endTime() - begin > 5000;
        },
        30000))
        << standIn.log().toStdString();

    // Backward from 3.5 s into the recording: the key pictures at 3, 2, 1 and
    // 0 s, then the beginning.
    merged->setPlayMode(1, 16);
    ASSERT_TRUE(plugin.seekAnswered(begin + 3500));
    std::vector<qint64> shown;
    for (int i = 0; i < 10; ++i) {
        if (!waitFor([&] { return merged->nextFrameTime() != 0; }, 10000))
            break;
        if (merged->nextFrameTime() < 0)
            break;
        const qint64 next = merged->nextFrameTime();
        ASSERT_TRUE(merged->step());
        shown.push_back(next);
    }
    EXPECT_EQ(merged->nextFrameTime(), IfMediaStream::kNoFrame);
    ASSERT_EQ(shown.size(), 4u) << shown.size();
    EXPECT_EQ(shown.back(), begin);
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GT(shown[i - 1] - shown[i], 800) << i;
        EXPECT_LT(shown[i - 1] - shown[i], 1200) << i;
    }
    EXPECT_EQ(source->currentTime(), begin);

    // Back from 2.5 s by two key pictures, then forward again: every frame
    // from the last one shown on, one after the other.
    ASSERT_TRUE(plugin.seekAnswered(begin + 2500));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(waitFor([&] { return merged->nextFrameTime() > 0; }, 10000));
        ASSERT_TRUE(merged->step());
    }
    const qint64 turnedAt = source->currentTime();
    EXPECT_LT(turnedAt, begin + 2000);
    // A tile on the recorded channel: it is shown decoded pictures, as a
    // live camera's tile is.
    QIfHolder<IfVideoChannel> recorded = plugin.app()->objectManager()->object<IfVideoChannel>(
        QStringLiteral("video..arch..0..%1..0").arg(kDvr));
    ASSERT_TRUE(recorded);
    recorded->stream(0)->addFirstConsumer(77, 320, 180);
    merged->setPlayMode(0, 16);
    qint64 last = 0;
    int forward = 0;
    for (int i = 0; i < 30 && waitFor([&] { return merged->nextFrameTime() > 0; }, 10000); ++i) {
        const qint64 next = merged->nextFrameTime();
        EXPECT_GE(next, last);
        last = next;
        forward += merged->step() ? 1 : 0;
    }
    EXPECT_EQ(forward, 30);
    EXPECT_GE(source->currentTime(), turnedAt + 1000);
    EXPECT_TRUE(waitFor(
        [&] {
            QIfHolder<IfFrame> picture;
            return recorded->stream(0)->picture(picture.slot()) && picture
                && picture->meta()->format() == QMediaFormat::Picture
                && picture->meta()->width() <= 320 && picture->meta()->time() > turnedAt;
        },
        10000));
    recorded->stream(0)->removeFirstConsumer(77);
    EXPECT_TRUE(standIn.stop()) << standIn.log().toStdString();
}

TEST(VideoServerMedia, ACameraWhoseItemTellsAFisheyeLensIsAFisheyeChannelLiveAndRecorded)
{
    // The description as the stand-in writes it for fisheye=1 and fisheye=2;
    // a value it never writes is no fisheye lens.
    QString schema = schemaOf(4);
    int n = 0;
    for (const char *properties : {"motionWindows=4;fisheye=1", "fisheye=2;exportFolder=/x",
             "fisheye=7", "motionWindows=4"}) {
        schema.replace(QStringLiteral("name=\"C%1\" properties=\"\"").arg(n),
            QStringLiteral("name=\"C%1\" properties=\"%2\"").arg(n).arg(properties));
        ++n;
    }
    Plugin plugin(1, 4, QString(), schema);
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();
    const int expected[] = {1, 2, 0, 0};
    for (int camera = 0; camera < 4; ++camera) {
        for (const char *archive : {"live", "arch"}) {
            QIfHolder<IfVideoChannel> channel
                = plugin.app()->objectManager()->object<IfVideoChannel>(
                    QStringLiteral("video..%1..0..%2..%3").arg(archive, kDvr).arg(camera));
            ASSERT_TRUE(channel) << archive << camera;
            EXPECT_EQ(channel->keptValue(), expected[camera]) << archive << camera;
        }
    }
}

// The lens circle an administrator sets goes to the recorder, and once the
// recorder has kept it the camera's channel holds it (the views dewarp by
// the channel's values); a stream the camera does not have changes nothing.
TEST(VideoServerMedia, AFisheyeCircleTheRecorderKeptBecomesTheChannels)
{
    QTemporaryDir folder;
    const QString clip = makeClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    StandIn standIn(folder.path(), {clip});
    ASSERT_NE(standIn.port(), 0) << standIn.log().toStdString();
    Plugin plugin(standIn.port(), 1);
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();
    QIfHolder<IfVideoChannel> camera = plugin.app()->objectManager()->object<IfVideoChannel>(
        QStringLiteral("video..live..0..%1..0").arg(kDvr));
    ASSERT_TRUE(camera);
    const QPointF centre = camera->fisheyeCenter(0);
    const double margin = camera->fisheyeMarginX(0);
    // The console's message group, as its built-in plug-in registers it.
    registerPelkMessages(plugin.app()->ioManager());

    const struct
    {
        qint32 stream;
        bool taken;
    } cases[] = {{1, true}, {7, false}};
    for (const auto &c : cases) {
        QIfHolder<QPelkSetFisheyeConfigurationCmd> set
            = qIoCreate<QPelkSetFisheyeConfigurationCmd>(plugin.app()->ioManager());
        ASSERT_TRUE(set);
        set->requestRecord() = {c.stream, 480, 510, 437, 20};
        camera->request(set.get());
        ASSERT_TRUE(waitFor([&] { return set->isFinished(); }, 15000)) << c.stream;
        EXPECT_TRUE(set->isSucceeded()) << c.stream;
        if (c.taken) {
            EXPECT_EQ(camera->fisheyeCenter(c.stream), QPointF(0.48, 0.51));
            EXPECT_DOUBLE_EQ(camera->fisheyeMarginX(c.stream), 0.437);
            EXPECT_DOUBLE_EQ(camera->fisheyeMarginY(c.stream), 0.02);
        }
        // The other stream keeps its circle.
        EXPECT_EQ(camera->fisheyeCenter(0), centre) << c.stream;
        EXPECT_EQ(camera->fisheyeMarginX(0), margin) << c.stream;
    }
    EXPECT_TRUE(standIn.stop()) << standIn.log().toStdString();
}
