// The frame queue's bound by count, beside its age rule.

#include "core/framequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <vector>

namespace {

// A frame with a description holding only a time and the key flag; every
// other part of the description is empty.
class StampedFrame final : public IfFrame, public IfFrameMeta
{
    Q_IF_COUNTED
public:
    StampedFrame(qint64 timeMs, bool key, std::atomic<int> *alive)
        : m_time(timeMs)
        , m_key(key)
        , m_alive(alive)
    {
        ++*m_alive;
    }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfFrame, IfUnknownObject>(this, id, out);
    }
    quint8 *data() override { return nullptr; }
    void setSize(int) override { }
    int size() override { return 0; }
    IfFrameRaw *raw() override { return nullptr; }
    IfFrameMeta *meta() override { return this; }
    int capacity() override { return 0; }

    void setIndicator(bool) override { }
    void setTag(int) override { }
    void setTime(qint64 timeMs) override { m_time = timeMs; }
    void setFormat(int) override { }
    void setKey(bool key) override { m_key = key; }
    void setFlags(int) override { }
    void setWidth(int) override { }
    void setHeight(int) override { }
    void setSampleCount(int) override { }
    void setSampleRate(int) override { }
    bool indicator() override { return false; }
    qint64 time() override { return m_time; }
    int tag() override { return 0; }
    int format() override { return QMediaFormat::H264; }
    bool key() override { return m_key; }
    int flags() override { return 0; }
    int width() override { return 0; }
    int height() override { return 0; }
    int sampleRate() override { return 0; }
    int sampleCount() override { return 0; }
    int attachmentCount() override { return kAttachmentSlots; }
    void setAttachment(int, IfUnknownObject *) override { }
    bool queryAttachment(int, const QIfId &, void **) override { return false; }
    void reset() override { }
    bool copyFrom(IfFrameMeta *) override { return false; }

private:
    ~StampedFrame() override { --*m_alive; }

    qint64 m_time;
    bool m_key;
    std::atomic<int> *m_alive;
};

struct FrameQueueTest : ::testing::Test
{
    std::atomic<int> alive {0};
    QFrameQueue queue;

    void push(qint64 timeMs, bool key)
    {
        QIfHolder<StampedFrame> frame(new StampedFrame(timeMs, key, &alive));
        queue.push(frame.get());
    }
    std::vector<qint64> drain()
    {
        std::vector<qint64> times;
        IfFrame *frame = nullptr;
        while (queue.pop(&frame)) {
            times.push_back(frame->meta()->time());
            frame->release();
        }
        return times;
    }
};

} // namespace

TEST_F(FrameQueueTest, TheDefaultBoundHoldsMoreThanTheAgeWindowOfAFastStream)
{
    EXPECT_EQ(queue.maxFrames(), QFrameQueue::kDefaultMaxFrames);
    // Ten seconds of 60 frames a second fit below the bound.
    EXPECT_GE(QFrameQueue::kDefaultMaxFrames, 600);
    queue.setMaxFrames(0);
    EXPECT_EQ(queue.maxFrames(), 1) << "at least one frame";
}

// A burst of delta frames past the bound: the backlog goes, and the delta
// frames that follow are dropped up to the next key frame, so a decoder is
// never handed a delta frame whose key frame was dropped.
TEST_F(FrameQueueTest, ABurstOfDeltaFramesPastTheBoundWaitsForTheNextKeyFrame)
{
    queue.setMaxFrames(8);
    push(0, true);
    for (int t = 1; t <= 100; ++t) {
        push(t, false);
        ASSERT_LE(queue.size(), 8) << "at frame " << t;
    }
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(alive.load(), 0) << "every dropped frame is released";

    push(101, true);
    push(102, false);
    EXPECT_EQ(drain(), (std::vector<qint64> {101, 102}));

    // Below the bound nothing changes: eight frames stay.
    for (int t = 200; t < 208; ++t)
        push(t, t == 200);
    EXPECT_EQ(queue.size(), 8);
    drain();
    EXPECT_EQ(alive.load(), 0);
}

// A key frame that arrives when the queue is full starts it afresh; a stream
// that never had a frame standing alone keeps flowing, its backlog dropped.
TEST_F(FrameQueueTest, AtTheBoundAKeyFrameOrAStreamWithoutKeyFramesGoesOn)
{
    queue.setMaxFrames(4);
    push(0, true);
    for (int t = 1; t < 4; ++t)
        push(t, false);
    push(4, true);
    EXPECT_EQ(drain(), (std::vector<qint64> {4}));

    QFrameQueue deltas;
    deltas.setMaxFrames(4);
    QIfHolder<StampedFrame> frame;
    for (int t = 0; t < 10; ++t) {
        frame = QIfHolder<StampedFrame>(new StampedFrame(t, false, &alive));
        deltas.push(frame.get());
        ASSERT_LE(deltas.size(), 4);
    }
    frame = nullptr;
    EXPECT_EQ(deltas.size(), 2) << "frames 8 and 9 after the backlog of 4 to 7 was dropped";
    deltas.clear();
    EXPECT_EQ(alive.load(), 0);
}

// A peer's times may lie anywhere in the range: the age rule's difference is
// held at its ends instead of overflowing, so the extremes behave as far
// apart in the order they came.
TEST_F(FrameQueueTest, TimesAtTheEndsOfTheRangeDoNotOverflowTheAgeRule)
{
    const qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 highest = std::numeric_limits<qint64>::max();
    struct Case
    {
        qint64 first, second;
        size_t kept; // frames left after the second key frame
    } const cases[] = {
        {lowest, highest, 1}, // far newer: the backlog goes
        {highest, lowest, 2}, // far older: no clearing
        {lowest, 0, 1},
        {-1, highest, 1},
        {highest, highest, 2},
        {lowest, lowest, 2},
    };
    for (const Case &c : cases) {
        push(c.first, true);
        push(c.second, true);
        EXPECT_EQ(drain().size(), c.kept) << c.first << " then " << c.second;
    }
    EXPECT_EQ(alive.load(), 0);
}
