#include "core/callbackqueued.h"
#include "core/corecallback.h"
#include "core/framequeue.h"
#include "media/mediaframe.h"
#include "media/mediaframeallocator.h"
#include "tests/support/faketaskqueue.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class Attachment : public IfUnknownObject
{
    Q_IF_COUNTED
public:
    explicit Attachment(bool answers)
        : m_answers(answers)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        if (m_answers && out && id == IfFrameMeta::kAttachmentId) {
            addRef();
            *out = static_cast<IfUnknownObject *>(this);
            return true;
        }
        return qIfQueryCounted<IfUnknownObject>(this, id, out);
    }

private:
    bool m_answers;
};

QIfHolder<IfFrame> allocate(IfFrameAllocator &allocator, int size)
{
    QIfHolder<IfFrame> frame;
    allocator.allocate(size, frame.slot());
    return frame;
}

QIfHolder<IfFrame> stamped(IfFrameAllocator &allocator, qint64 timeMs, bool key, int format = 5)
{
    QIfHolder<IfFrame> frame = allocate(allocator, 16);
    frame->meta()->setTime(timeMs);
    frame->meta()->setKey(key);
    frame->meta()->setFormat(format);
    return frame;
}

} // namespace

TEST(FrameAllocator, SizesMapToTheirClassesAndLargeFramesLiveOutsideThePool)
{
    QMediaFrameAllocator allocator;
    struct Case
    {
        int size;
        int classIndex; // -1: outside the pool
        int capacity;
    };
    const Case cases[] = {{1, 0, 1024 + 4096}, {1024, 0, 1024 + 4096}, {1025, 1, 2048 + 4096},
        {16777216, 14, 16777216 + 4096}, {16777217, -1, 16777217 + 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(QMediaFrameAllocator::classIndex(c.size), c.classIndex);
        QIfHolder<IfFrame> frame = allocate(allocator, c.size);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), c.size);
        EXPECT_EQ(frame->capacity(), c.capacity);
        EXPECT_EQ(frame->refCount(), 1);
        const qint64 expectedBytes = c.classIndex < 0 ? 0 : (1024LL << c.classIndex);
        EXPECT_EQ(allocator.allocatedBytes(), expectedBytes);
        EXPECT_EQ(allocator.inUseCount(), c.classIndex < 0 ? 0 : 1);
        frame = nullptr;
        EXPECT_EQ(allocator.inUseCount(), 0);
        EXPECT_EQ(allocator.freeCount(), c.classIndex < 0 ? 0 : 1);
        allocator.housekeeping();
        allocator.housekeeping(); // the second one frees what the first saw unused
        EXPECT_EQ(allocator.allocatedBytes(), 0);
    }

    IfFrame *none = nullptr;
    EXPECT_FALSE(allocator.allocate(0, &none));
    EXPECT_FALSE(allocator.allocate(134217729, &none));
    EXPECT_FALSE(allocator.allocate(1024, nullptr));
    EXPECT_EQ(none, nullptr);
}

TEST(FrameAllocator, AReleasedFrameComesBackWithAnEmptyDescription)
{
    QMediaFrameAllocator allocator;
    QIfHolder<IfFrame> first = allocate(allocator, 3000);
    IfFrame *address = first.get();
    first->meta()->setTime(1234);
    first->meta()->setFormat(5);
    first->meta()->setKey(true);
    QIfHolder<Attachment> attachment(new Attachment(true));
    first->meta()->setAttachment(3, attachment.get());
    EXPECT_EQ(attachment->refCount(), 2);
    first = nullptr;
    EXPECT_EQ(attachment->refCount(), 1); // released when the frame went back

    QIfHolder<IfFrame> second = allocate(allocator, 2500);
    EXPECT_EQ(second.get(), address);
    EXPECT_EQ(second->size(), 2500);
    EXPECT_EQ(second->meta()->time(), 0);
    EXPECT_EQ(second->meta()->format(), 0);
    EXPECT_FALSE(second->meta()->key());
    void *out = nullptr;
    EXPECT_FALSE(second->meta()->queryAttachment(3, IfUnknownObject::kId, &out));
}

// A decoder reads up to libavcodec's input padding past the compressed data:
// those bytes must be zero right after the used size, also in a reused frame
// whose old content was longer and after the size is lowered.
TEST(FrameAllocator, ThePaddingAfterTheUsedSizeIsZero)
{
    QMediaFrameAllocator allocator;
    const auto paddingIsZero = [](IfFrame *frame) {
        const quint8 *p = frame->data() + frame->size();
        for (int i = 0; i < QMediaFrame::kPaddingBytes; ++i)
            if (p[i] != 0)
                return false;
        return true;
    };
    {
        QIfHolder<IfFrame> frame = allocate(allocator, 4000);
        std::memset(frame->data(), 0xAB, size_t(frame->capacity()));
    }
    QIfHolder<IfFrame> reused = allocate(allocator, 3000);
    EXPECT_TRUE(paddingIsZero(reused.get()));
    std::memset(reused->data(), 0xCD, 3000);
    reused->setSize(100);
    EXPECT_TRUE(paddingIsZero(reused.get()));
    // The tail of the buffer is zero again too.
    const quint8 *tail = reused->data() + reused->capacity() - QMediaFrame::kTailBytes;
    EXPECT_EQ(std::count(tail, tail + QMediaFrame::kTailBytes, 0), QMediaFrame::kTailBytes);
}

TEST(FrameAllocator, HousekeepingFreesOnlyFramesUnusedForAWholePeriod)
{
    QMediaFrameAllocator allocator;
    QMediaFrameAllocatedList *sizeClass = allocator.sizeClass(0);
    const auto burst = [&](int count) {
        std::vector<QIfHolder<IfFrame>> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back(allocate(allocator, 100));
    };
    burst(10);
    EXPECT_EQ(sizeClass->total(), 10);
    EXPECT_EQ(allocator.housekeeping(), 15);
    EXPECT_EQ(sizeClass->total(), 10); // the mark was 0
    EXPECT_EQ(sizeClass->lowWaterMark(), 10);
    burst(3);
    allocator.housekeeping();
    EXPECT_EQ(sizeClass->total(), 3); // seven stayed unused all period
    allocator.housekeeping();
    EXPECT_EQ(sizeClass->total(), 0);
    EXPECT_EQ(allocator.allocatedBytes(), 0);
}

// The counters are read from other threads (statistics, housekeeping) while
// frames come and go; under ThreadSanitizer an unlocked read is a report.
TEST(FrameAllocator, CountersReadWhileOtherThreadsTakeAndReturnFrames)
{
    QMediaFrameAllocator allocator;
    std::atomic<bool> done {false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::vector<QIfHolder<IfFrame>> frames;
                for (int j = 0; j < 1 + i % 5; ++j)
                    frames.push_back(allocate(allocator, 100 + 1500 * j));
            }
        });
    }
    std::thread reader([&] {
        while (!done.load()) {
            EXPECT_GE(allocator.inUseCount(), 0);
            EXPECT_GE(allocator.freeCount(), 0);
            EXPECT_GE(allocator.allocatedBytes(), 0);
            EXPECT_GE(allocator.sizeClass(0)->lowWaterMark(), 0);
        }
    });
    for (std::thread &worker : workers)
        worker.join();
    done = true;
    reader.join();
    EXPECT_EQ(allocator.inUseCount(), 0);
    EXPECT_EQ(allocator.freeCount(),
        allocator.sizeClass(0)->total() + allocator.sizeClass(1)->total()
            + allocator.sizeClass(2)->total() + allocator.sizeClass(3)->total());
}

TEST(FrameAllocator, PictureGeometryWithAndWithoutBorders)
{
    QMediaFrameAllocator allocator;
    struct Case
    {
        int width, height, border;
        int lumaStride, chromaStride, size, offset0, offset1, offset2;
    };
    const Case cases[] = {{100, 50, 0, 128, 64, 9600, 0, 6400, 8000},
        {100, 50, 16, 160, 96, 24064, 2576, 14672, 20144}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.border);
        QIfHolder<IfFrame> frame;
        ASSERT_TRUE(allocator.allocateVideo(frame.slot(), c.width, c.height, c.border));
        EXPECT_EQ(frame->size(), c.size);
        EXPECT_EQ(frame->meta()->format(), QMediaFormat::Picture);
        EXPECT_EQ(frame->meta()->width(), c.width);
        EXPECT_EQ(frame->meta()->height(), c.height);
        EXPECT_EQ(frame->raw()->stride(0), c.lumaStride);
        EXPECT_EQ(frame->raw()->stride(1), c.chromaStride);
        EXPECT_EQ(frame->raw()->stride(2), c.chromaStride);
        EXPECT_EQ(frame->raw()->offset(0), c.offset0);
        EXPECT_EQ(frame->raw()->offset(1), c.offset1);
        EXPECT_EQ(frame->raw()->offset(2), c.offset2);
    }
    IfFrame *none = nullptr;
    EXPECT_FALSE(allocator.allocateVideo(&none, 0, 50, 0));
    EXPECT_FALSE(allocator.allocateVideo(&none, 100, 0, 0));
    EXPECT_FALSE(allocator.allocateAudio(&none, 0, 8000));
    EXPECT_EQ(allocator.inUseCount(), 0);
}

TEST(FrameAllocator, TextAndAudioFrames)
{
    QMediaFrameAllocator allocator;
    QIfHolder<IfFrame> text;
    ASSERT_TRUE(allocator.allocateText(text.slot(), QStringLiteral("abc")));
    EXPECT_EQ(text->size(), 8);
    EXPECT_EQ(text->meta()->format(), QMediaFormat::Text);
    EXPECT_TRUE(text->meta()->key());
    const auto *units = reinterpret_cast<const char16_t *>(text->data());
    EXPECT_EQ(std::u16string(units, 4), std::u16string(u"abc\0", 4));

    QIfHolder<IfFrame> audio;
    ASSERT_TRUE(allocator.allocateAudio(audio.slot(), 160, 8000));
    EXPECT_EQ(audio->size(), 320);
    EXPECT_EQ(audio->meta()->format(), QMediaFormat::Pcm);
    EXPECT_EQ(audio->meta()->sampleRate(), 8000);
    EXPECT_EQ(audio->meta()->sampleCount(), 160);
}

TEST(FrameMeta, CopyTakesScalarsAndOnlyAnsweringAttachments)
{
    QMediaFrameAllocator allocator;
    QIfHolder<IfFrame> from = allocate(allocator, 10);
    QIfHolder<IfFrame> to = allocate(allocator, 10);
    QIfHolder<Attachment> answering(new Attachment(true));
    QIfHolder<Attachment> silent(new Attachment(false));
    IfFrameMeta *meta = from->meta();
    meta->setIndicator(true);
    meta->setTag(7);
    meta->setTime(99);
    meta->setFormat(21);
    meta->setKey(true);
    meta->setFlags(0x10);
    meta->setWidth(3);
    meta->setHeight(4);
    meta->setSampleCount(5);
    meta->setSampleRate(6);
    meta->setAttachment(0, answering.get());
    meta->setAttachment(1, silent.get());
    meta->setAttachment(16, silent.get()); // ignored
    to->meta()->setAttachment(1, answering.get());
    EXPECT_TRUE(to->meta()->copyFrom(meta));
    EXPECT_FALSE(to->meta()->copyFrom(nullptr));
    IfFrameMeta *copy = to->meta();
    EXPECT_TRUE(copy->indicator());
    EXPECT_EQ(copy->tag(), 7);
    EXPECT_EQ(copy->time(), 99);
    EXPECT_EQ(copy->format(), 21);
    EXPECT_TRUE(copy->key());
    EXPECT_EQ(copy->flags(), 0x10);
    EXPECT_EQ(copy->width(), 3);
    EXPECT_EQ(copy->height(), 4);
    EXPECT_EQ(copy->sampleCount(), 5);
    EXPECT_EQ(copy->sampleRate(), 6);
    void *out = nullptr;
    EXPECT_TRUE(copy->queryAttachment(0, IfUnknownObject::kId, &out));
    static_cast<IfUnknownObject *>(out)->release();
    EXPECT_FALSE(copy->queryAttachment(1, IfUnknownObject::kId, &out)); // cleared
    EXPECT_EQ(answering->refCount(), 3);
    EXPECT_EQ(silent->refCount(), 2);
    from = nullptr;
    to = nullptr;
    EXPECT_EQ(answering->refCount(), 1);
    EXPECT_EQ(silent->refCount(), 1);
}

TEST(FrameQueue, ASelfContainedFrameDropsABacklogOlderThanTheMaximumAge)
{
    QMediaFrameAllocator allocator;
    struct Case
    {
        const char *name;
        qint64 time;
        bool key;
        int format;
        int expectedSize;
    };
    const Case cases[]
        = {{"key frame past the age", 1501, true, 5, 1}, {"key frame at the age", 1500, true, 5, 3},
            {"picture past the age", 1501, false, QMediaFormat::Picture, 1},
            {"audio past the age", 1501, false, QMediaFormat::Pcm, 1},
            {"delta frame", 5000, false, 5, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFrameQueue queue;
        queue.push(stamped(allocator, 1000, true).get());
        queue.push(stamped(allocator, 1200, false).get());
        QIfHolder<IfFrame> newest = stamped(allocator, c.time, c.key, c.format);
        queue.push(newest.get());
        EXPECT_EQ(queue.size(), c.expectedSize);
        EXPECT_EQ(allocator.inUseCount(), c.expectedSize);
    }
    QFrameQueue queue;
    IfFrame *out = nullptr;
    EXPECT_FALSE(queue.pop(&out));
    queue.push(stamped(allocator, 1, true).get());
    queue.push(stamped(allocator, 2, false).get());
    EXPECT_FALSE(queue.pop(nullptr)); // drops the first
    ASSERT_TRUE(queue.pop(&out));
    EXPECT_EQ(out->meta()->time(), 2);
    out->release();
    EXPECT_EQ(allocator.inUseCount(), 0);
}

namespace {
struct FrameSink
{
    void onFrame(IfFrame *frame, int) { times.push_back(frame->meta()->time()); }
    std::vector<qint64> times;
};
} // namespace

// A queued frame callback that fell behind skips the stale backlog at the
// next key frame, like a codec's queue does.
TEST(FrameQueue, AQueuedFrameCallbackDropsAStaleBacklog)
{
    QMediaFrameAllocator allocator;
    FakeTaskQueue queue;
    FrameSink sink;
    QNotify notify;
    {
        QCoreCallback callbacks(&queue);
        callbacks.connect(&notify, &sink, &FrameSink::onFrame, 0);
        notify.notify(stamped(allocator, 1000, true).get());
        notify.notify(stamped(allocator, 1040, false).get());
        notify.notify(stamped(allocator, 1600, true).get());
        notify.notify(stamped(allocator, 1640, false).get());
        queue.runAll();
        EXPECT_EQ(sink.times, (std::vector<qint64> {1600, 1640}));
    }
    EXPECT_EQ(allocator.inUseCount(), 0);
}
