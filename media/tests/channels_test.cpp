/*
 * Checks the channel objects for cameras, audio, inputs, outputs and doors: which values they
 * keep, and which changes they tell their listeners. A test hangs a recorder on a notifier with
 * listen(), calls setters or pushes frames, and compares the number and order of the
 * notifications. Notifiers are cleared before a test ends, while the recorders still exist. The
 * camera tests also follow frames back to the allocator, which has to outlive the camera. The door
 * test alone needs a running scheduler, because its reset happens after a delay.
 */
#include "tests/support/notifyrecorder.h"
#include "tests/support/waitfor.h"

#include "core/taskscheduler.h"
#include "media/channelproxies.h"
#include "media/mediaframeallocator.h"
#include "media/videochannel.h"

#include <gtest/gtest.h>

namespace {

// Does nothing and refuses everything; attaching a channel just needs some observer to be given.
struct FakeObserver : IfObjectProxyObserver
{
    void takeCommand(IfMsgBase *) override { }
    bool attach(IfObjectProxyService *) override { return false; }
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override { return false; }
};

// The caller holds the returned recorder for as long as it reads the codes and ends the
// registration with clear() on the notifier.
QIfHolder<NotifyRecorder> listen(QNotify *notify)
{
    QIfHolder<NotifyRecorder> recorder(new NotifyRecorder);
    notify->add(recorder.get(), nullptr);
    return recorder;
}

QString statusText(IfVideoStream *stream)
{
    QIfHolder<IfFrame> picture;
    // A marker text tells a missing picture apart from one with an empty text.
    if (!stream->picture(picture.slot()))
        return QStringLiteral("<none>");
    EXPECT_EQ(picture->meta()->format(), QMediaFormat::Text);
    // Without a length fromUtf16 reads up to the terminating zero, so the frame data must contain
    // one.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(picture->data()));
}

class VideoStreamTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse. The allocator comes first since
    // the camera gets its address, and the camera must exist before the stream pointer and the two
    // recorders are taken from it.
    QMediaFrameAllocator allocator;
    QIfHolder<QVideoChannel> camera {new QVideoChannel(&allocator, "video..live..0..dev1..0")};
    IfVideoStream *stream = camera->stream(1);
    QIfHolder<NotifyRecorder> sizes = listen(camera->streamSizeNotify());
    QIfHolder<NotifyRecorder> uses = listen(camera->streamUseNotify());
    void TearDown() override
    {
        camera->streamSizeNotify()->clear();
        camera->streamUseNotify()->clear();
    }
    QSize wanted()
    {
        // Starts at -1 so that a size that was not written cannot pass for 0.
        int w = -1, h = -1;
        stream->size(&w, &h);
        return QSize(w, h);
    }
};

} // namespace

// Width and height are each the maximum over all consumers, so the result may be a size that no
// single consumer asked for. Here 640 comes from the first and 576 from the second.
TEST_F(VideoStreamTest, TheWantedSizeFollowsTheLargestConsumerPerDimension)
{
    EXPECT_TRUE(stream->addFirstConsumer(1, 640, 480));
    EXPECT_TRUE(stream->addFirstConsumer(2, 320, 576));
    EXPECT_EQ(wanted(), QSize(640, 576));
    EXPECT_EQ(sizes->codes(), (QList<int> {1, 1})); // (camera, stream index 1) twice
    // Use is told when the first consumer arrives; the second one changes nothing about the stream
    // being in use.
    EXPECT_EQ(uses->codes(), (QList<int> {1}));
    // The casts go by way of IfVideoChannel to name the base whose address the notification
    // carries.
    EXPECT_EQ(sizes->lastParameter(),
        static_cast<IfUnknownInterface *>(static_cast<IfVideoChannel *>(camera.get())));
    // First and second consumers share one set of keys, so key 1 is taken for both kinds.
    EXPECT_FALSE(stream->addSecondConsumer(1, 1000, 1000)); // key taken: nothing changes
    EXPECT_FALSE(stream->hasSecondConsumers());

    EXPECT_TRUE(stream->removeFirstConsumer(2));
    EXPECT_EQ(wanted(), QSize(640, 480));
    EXPECT_TRUE(stream->removeFirstConsumer(1));
    EXPECT_EQ(wanted(), QSize(0, 0));
    // Two arrivals and two departures, each of which changed the maximum. Use changed twice, at
    // the first arrival and at the last departure.
    EXPECT_EQ(sizes->codes().size(), 4);
    EXPECT_EQ(uses->codes().size(), 2);
    EXPECT_FALSE(stream->removeFirstConsumer(1));
    EXPECT_FALSE(stream->setConsumerSize(1, 5, 5));

    // Lowering the consumer that defined the maximum recomputes it.
    stream->addFirstConsumer(10, 300, 300);
    stream->addSecondConsumer(11, 200, 200);
    EXPECT_TRUE(stream->hasFirstConsumers());
    EXPECT_TRUE(stream->hasSecondConsumers());
    EXPECT_TRUE(camera->hasConsumers(1));
    EXPECT_EQ(camera->streamSize(1), QSize(300, 300));
    // Consumer 10 drops from 300 to 100, which leaves the 200 of consumer 11 as the largest.
    EXPECT_TRUE(stream->setConsumerSize(10, 100, 100));
    EXPECT_EQ(wanted(), QSize(200, 200));
    // Each consumer leaves with its own kind.
    EXPECT_TRUE(stream->removeFirstConsumer(10));
    EXPECT_TRUE(stream->removeSecondConsumer(11));
    EXPECT_FALSE(stream->hasConsumers());
    // Valid stream indexes are 0 to 3. Outside them the camera reports no consumers and an invalid
    // size.
    EXPECT_FALSE(camera->hasFirstConsumers(4));
    EXPECT_FALSE(camera->streamSize(-1).isValid());
}

TEST_F(VideoStreamTest, PushedFramesReachConsumersAndFeedTheInfo)
{
    QIfHolder<NotifyRecorder> frames = listen(stream->frameNotify());
    QIfHolder<NotifyRecorder> pictures = listen(stream->pictureNotify());
    int width = -1, height = -1, codec = -1, fps = -1;
    qint64 bps = -1;
    stream->info(&width, &height, &codec, &fps, &bps);
    EXPECT_EQ(width, 0); // the status text has no size
    // No frame has been pushed yet, so there is no codec to report.
    EXPECT_EQ(codec, 0);
    QIfHolder<IfFrame> h264;
    allocator.allocate(1000, h264.slot());
    h264->meta()->setFormat(QMediaFormat::H264);
    camera->pushFrame(1, h264.get());
    camera->pushFrame(9, h264.get()); // ignored
    // One notification for two pushes: index 9 is outside the streams.
    EXPECT_EQ(frames->codes().size(), 1);
    EXPECT_EQ(frames->lastParameter(), static_cast<IfUnknownInterface *>(h264.get()));
    QIfHolder<IfFrame> picture;
    allocator.allocateVideo(picture.slot(), 64, 48, 0);
    camera->setStatusFrame(1, picture.get());
    camera->setStatusFrame(1, picture.get());
    // A status picture is told each time it is set, even when it is the same object.
    EXPECT_EQ(pictures->codes().size(), 2);
    // Values the caller does not want may be null. The size comes from the status picture and the
    // codec from the pushed frame, so the two can have different origins.
    stream->info(&width, &height, &codec, nullptr, nullptr);
    EXPECT_EQ(QSize(width, height), QSize(64, 48));
    EXPECT_EQ(codec, QMediaFormat::H264);
    stream->frameNotify()->clear();
    stream->pictureNotify()->clear();
}

TEST(VideoChannel, NameStatusAndStateAcrossAttachAndDetach)
{
    QMediaFrameAllocator allocator;
    QIfHolder<QVideoChannel> camera(new QVideoChannel(&allocator, "video..live..0..dev1..0"));
    // The default name counts from one the last number of the path: 0 gives C1 here, as 2 gives
    // Audio 3 further down.
    EXPECT_EQ(camera->name(), "C1");
    EXPECT_EQ(camera->streamCount(), 3);
    // Four streams can be reached although the count is 3, and each shows a status picture from
    // the start.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(statusText(camera->stream(i)), "Camera not connected");
    EXPECT_EQ(camera->stream(4), nullptr);

    struct CountCase
    {
        int value, stored;
    };
    // The count is brought into 1 to 3 and still accepted: 7 is stored as 3 and 0 as 1.
    for (const CountCase &c : {CountCase {7, 3}, CountCase {0, 1}, CountCase {2, 2}}) {
        EXPECT_TRUE(camera->setStreamCount(c.value));
        EXPECT_EQ(camera->streamCount(), c.stored);
    }
    auto motion = listen(camera->motionNotify());
    auto signal = listen(camera->signalNotify());
    auto fisheye = listen(camera->fisheyeNotify());
    auto active = listen(camera->stream(0)->activeNotify());
    camera->setFisheyeCenter(1, QPointF(0.5, 0.5));
    camera->setFisheyeMargins(1, 0, 0);
    // Centre (0.5, 0.5) and margins 0 are the starting values, so setting them again is not told.
    EXPECT_TRUE(fisheye->codes().isEmpty());
    camera->setFisheyeCenter(1, QPointF(0.4, 0.5));
    camera->setFisheyeMargins(5, 1, 1); // ignored
    EXPECT_EQ(fisheye->codes().size(), 1);
    // An index out of range gives the default centre.
    EXPECT_EQ(camera->fisheyeCenter(7), QPointF(0.5, 0.5));

    FakeObserver observer;
    ASSERT_TRUE(camera->attach(&observer));
    EXPECT_EQ(statusText(camera->stream(2)), "Camera connected");
    // The number of streams is fixed while an observer is attached, so the 2 from the last case
    // above stays.
    EXPECT_FALSE(camera->setStreamCount(1));
    EXPECT_EQ(camera->streamCount(), 2);
    camera->setName("Gate");
    camera->setMotionMask(3);
    camera->setMotionMask(3);
    camera->setSignal(true);
    camera->setServedValue(5);
    camera->setKeptValue(6);
    camera->setStreamActive(0, true);
    camera->setPresetName(2, "Door");
    // Two calls with the same mask give one notification.
    EXPECT_EQ(motion->codes().size(), 1);
    EXPECT_EQ(camera->presetName(2), "Door");

    ASSERT_TRUE(camera->detach());
    // Detaching empties the name; it does not bring back C1.
    EXPECT_EQ(camera->name(), "");
    EXPECT_EQ(camera->motionMask(), 0);
    EXPECT_FALSE(camera->hasSignal());
    EXPECT_EQ(camera->servedValue(), 0);
    // Detaching resets what was received while attached, but this value and the presets survive
    // it.
    EXPECT_EQ(camera->keptValue(), 6);
    EXPECT_FALSE(camera->stream(0)->isActive());
    // One notification for setting the mask and one for its return to 0. Signal and active state
    // count the same way.
    EXPECT_EQ(motion->codes().size(), 2);
    EXPECT_EQ(signal->codes().size(), 2);
    EXPECT_EQ(active->codes().size(), 2);
    EXPECT_EQ(statusText(camera->stream(3)), "Camera not connected");
    EXPECT_EQ(camera->presets().size(), 1);
    for (QNotify *n : {camera->motionNotify(), camera->signalNotify(), camera->fisheyeNotify(),
             camera->stream(0)->activeNotify()})
        n->clear();
    // Releasing the last reference must return every frame, the status pictures included, or the
    // allocator still counts some in use.
    camera = nullptr;
    EXPECT_EQ(allocator.inUseCount(), 0);
}

TEST(AudioChannel, ListenerCountsNotifyAtFirstAndLast)
{
    QIfHolder<QAudioChannel> audio(new QAudioChannel("audio..live..0..dev1..2"));
    EXPECT_EQ(audio->name(), "Audio 3");
    auto listeners = listen(audio->listenersNotify());
    EXPECT_TRUE(audio->subscribeFirst());
    EXPECT_TRUE(audio->subscribeFirst());
    EXPECT_TRUE(audio->hasFirstListeners());
    // The result says whether listeners remain: true with one left, false when the last one goes.
    EXPECT_TRUE(audio->unsubscribeFirst());
    EXPECT_FALSE(audio->unsubscribeFirst());
    // Told on the way from 0 to 1 and from 1 to 0; the second subscriber in between is silent.
    EXPECT_EQ(listeners->codes().size(), 2);
    EXPECT_FALSE(audio->unsubscribeSecond()); // below zero: no notification
    EXPECT_EQ(listeners->codes().size(), 2);
    EXPECT_FALSE(audio->hasListeners());

    QMediaFrameAllocator allocator;
    QIfHolder<IfFrame> pcm;
    allocator.allocateAudio(pcm.slot(), 160, 8000);
    auto frames = listen(audio->firstFrameNotify());
    // A null frame is ignored, so the single notification belongs to the real one.
    audio->pushFirstFrame(nullptr);
    audio->pushFirstFrame(pcm.get());
    EXPECT_EQ(frames->codes().size(), 1);
    int rate = 0, count = 0;
    // The format is taken from the last pushed frame: 160 samples at a rate of 8000.
    audio->audioFormat(&rate, &count);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(count, 160);
    audio->listenersNotify()->clear();
    audio->firstFrameNotify()->clear();
}

TEST(InputOutput, ActivationNeedsOneCommitAndOutputsNotifyEveryTime)
{
    QIfHolder<QInput> input(new QInput("input..live..0..dev1..0"));
    EXPECT_EQ(input->name(), "Input 1");
    QList<QString> order;
    auto state = listen(input->stateNotify());
    auto committed = listen(input->committedNotify());
    // Both hooks append to one list, which shows the order across two separate notifiers.
    state->setHook([&](IfUnknownInterface *, int) { order.append("state"); });
    committed->setHook([&](IfUnknownInterface *, int) { order.append("committed"); });
    input->setActive(true);
    EXPECT_FALSE(input->isCommitted());
    input->commit();
    input->commit();
    // The state is told once and ahead of the commit; committing again repeats the commit
    // notification but not the state.
    EXPECT_EQ(order, (QList<QString> {"state", "committed", "committed"}));
    input->stateNotify()->clear();
    input->committedNotify()->clear();

    QIfHolder<QOutput> output(new QOutput("output..live..0..dev1..1"));
    EXPECT_EQ(output->name(), "Output 2");
    auto outputState = listen(output->stateNotify());
    output->setActive(true);
    output->setActive(true);
    EXPECT_TRUE(output->isActive());
    // Setting an output to the state it already has is told again.
    EXPECT_EQ(outputState->codes().size(), 2);
    output->stateNotify()->clear();
}

// The reset puts the access state back once; it does not re-arm itself.
TEST(Door, TheAccessStateIsResetOnceAfterTheDelay)
{
    QCoreTaskScheduler scheduler;
    scheduler.start();
    {
        // The last argument is the reset delay, kept short so the test finishes quickly.
        QIfHolder<QDoor> door(
            new QDoor(static_cast<IfTaskScheduler *>(&scheduler), "door..live..0..dev1..0", 30));
        EXPECT_EQ(door->name(), "Door 1");
        EXPECT_EQ(door->accessState(), 47);
        EXPECT_EQ(door->alarmState(), 10);
        EXPECT_EQ(door->physicalState(), 20);
        EXPECT_FALSE(door->supportsAction(3));
        auto access = listen(door->accessNotify());
        door->setAccessState(40);
        EXPECT_EQ(door->accessState(), 40);
        EXPECT_TRUE(door->isResetPending());
        // The reset runs on the scheduler and not in this thread, so its result has to be polled
        // for. 47 is the state the door started with.
        ASSERT_TRUE(tolmarc::test::waitFor([&] { return door->accessState() == 47; }));
        EXPECT_FALSE(door->isResetPending());
        // A delayed probe task runs after the time a re-armed reset would
        // have been due: no further notification came.
        std::atomic<bool> probed {false};
        struct Probe : IfTask
        {
            Q_IF_COUNTED
        public:
            explicit Probe(std::atomic<bool> *flag)
                : m_flag(flag)
            { }
            bool queryInterface(const QIfId &id, void **out) override
            {
                return qIfQueryCounted<IfUnknownObject, IfTask>(this, id, out);
            }
            void run() override { *m_flag = true; }
            // Points to a local of the test, which is why the test waits for the probe before it
            // leaves the block.
            std::atomic<bool> *m_flag;
        };
        // 100 is more than three times the delay of 30, so a second reset would have shown by
        // then.
        scheduler.postDelayed(100, new Probe(&probed));
        ASSERT_TRUE(tolmarc::test::waitFor([&] { return probed.load(); }));
        // One notification for setting 40 and one for the return to 47.
        EXPECT_EQ(access->codes().size(), 2);
        EXPECT_EQ(door->accessState(), 47);

        door->setSupportedActions({3});
        EXPECT_TRUE(door->supportsAction(3));
        door->accessNotify()->clear();
    }
    scheduler.stop();
}
