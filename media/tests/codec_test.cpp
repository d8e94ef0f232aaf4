/*
 * Checks the path of a frame from the codec factory through decoders and encoders, plus the bit
 * rate meter and the conversion of pictures to RGB. The factory asks its registered backends in
 * turn until one creates a codec; fake backends record these requests and count the codecs alive.
 * The decoder and the encoder keep one backend codec open between frames and give it up when the
 * input no longer fits. The asynchronous decoder does the same work on a thread pool and answers
 * through an observer, so that test locks what the observer writes and waits before it compares.
 */
#include "tests/support/notifyrecorder.h"
#include "tests/support/waitfor.h"

#include "core/corecmdline.h"
#include "core/threadpool.h"
#include "media/asynccodec.h"
#include "media/decoder.h"
#include "media/frameconverter.h"
#include "media/mediabitrate.h"
#include "media/mediacodecfactory.h"
#include "media/mediaframeallocator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// A backend decoder or encoder that hands out a new picture for every frame.
class FakeCodec : public IfMediaObject
{
public:
    // Counts itself through a pointer into the backend that created it, so the backend must
    // outlive its codecs.
    FakeCodec(IfFrameAllocator *allocator, int *alive)
        : m_allocator(allocator)
        , m_alive(alive)
    {
        ++*m_alive;
    }
    ~FakeCodec() override { --*m_alive; }
    // The object is owned and not reference counted; its owner ends it through deleteThis.
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfMediaObject>(this, id, out);
    }
    void deleteThis() override { delete this; }
    bool process(IfFrame *input, IfFrame **out) override
    {
        ++processed;
        if (fail || !out)
            return false;
        // A new picture for each call, so the input and the result are different objects. The time
        // is copied from the input, which lets a test match results to inputs and check their
        // order.
        if (!m_allocator->allocateVideo(out, 16, 16, 0))
            return false;
        (*out)->meta()->setTime(input->meta()->time());
        return true;
    }
    int processed = 0;
    bool fail = false;

private:
    IfFrameAllocator *m_allocator;
    int *m_alive;
};

class FakeBackend : public IfMediaBackend
{
public:
    // Several backends can write their names into one shared list, which then shows the order in
    // which the factory asked them. A null list switches this off, and a backend without codecs
    // refuses every request.
    FakeBackend(std::vector<int> *asked, int name, std::vector<int> codecs = {})
        : m_asked(asked)
        , m_name(name)
        , m_codecs(std::move(codecs))
    { }
    IfMediaObject *createDecoder(int codec, IfFrameAllocator *allocator) override
    {
        if (m_asked)
            m_asked->push_back(m_name);
        // Counted before the codec is looked up, so refused requests are included.
        ++decodersAsked;
        if (std::find(m_codecs.begin(), m_codecs.end(), codec) == m_codecs.end())
            return nullptr;
        last = new FakeCodec(allocator, &alive);
        return last;
    }
    IfMediaObject *createEncoder(int codec, IfFrameAllocator *allocator) override
    {
        ++encodersAsked;
        // Goes through createDecoder, so a request for an encoder raises both counters;
        // encodersAsked alone tells the encoder requests apart.
        return createDecoder(codec, allocator);
    }
    void release() override { ++released; }

    int decodersAsked = 0;
    int encodersAsked = 0;
    int released = 0;
    int alive = 0;
    FakeCodec *last = nullptr;

private:
    std::vector<int> *m_asked;
    int m_name;
    std::vector<int> m_codecs;
};

std::unique_ptr<QCoreCmdLine> options(const QStringList &arguments, QTemporaryDir &dir)
{
    // The first entry takes the place of the program name, and the arguments under test follow it.
    auto cmdLine = std::make_unique<QCoreCmdLine>(dir.path(), QStringList {"test"} + arguments);
    // Loaded here so that a factory built from the result finds its options ready.
    cmdLine->load();
    return cmdLine;
}

QIfHolder<IfFrame> compressed(
    IfFrameAllocator &allocator, int codec, int width, int height, bool key, qint64 timeMs = 0)
{
    QIfHolder<IfFrame> frame;
    // The 100 bytes are left as they are, because the fake codec looks at the description of a
    // frame and not at its data.
    allocator.allocate(100, frame.slot());
    frame->meta()->setFormat(codec);
    frame->meta()->setWidth(width);
    frame->meta()->setHeight(height);
    frame->meta()->setKey(key);
    frame->meta()->setTime(timeMs);
    return frame;
}

} // namespace

// Backends registered under the selected number come first, the latest of them in front; the
// others follow in the order of registration. With number 1 selected that is 21, 11 and then 10,
// 20.
TEST(CodecFactory, TheSelectedBackendIsAskedFirstTheLatestOfItFirst)
{
    QTemporaryDir dir;
    QMediaFrameAllocator allocator;
    struct Case
    {
        QStringList arguments;
        int selected;
        std::vector<int>
            order; // backends named by registration: (number 0) 10, (1) 11, (0) 20, (1) 21
    };
    const Case cases[]
        = {{{}, -1, {10, 11, 20, 21}}, {{"-media.backend", "ipp"}, 1, {21, 11, 10, 20}},
            {{"-media.backend", "libav"}, 0, {20, 10, 11, 21}},
            {{"-media.backend", "IPP"}, -1, {10, 11, 20, 21}},
            {{"-media.backend", "dxva20"}, 3, {10, 11, 20, 21}},
            {{"-media.backend", "mediasdk"}, 2, {10, 11, 20, 21}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        auto cmdLine = options(c.arguments, dir);
        QMediaCodecFactory factory(nullptr, cmdLine.get(), nullptr, &allocator);
        EXPECT_EQ(factory.selectedBackend(), c.selected);
        std::vector<int> asked;
        FakeBackend a(&asked, 10), b(&asked, 11), d(&asked, 20), e(&asked, 21);
        factory.registerBackend(0, &a);
        factory.registerBackend(1, &b);
        factory.registerBackend(0, &d);
        factory.registerBackend(1, &e);
        // A null backend is accepted without being stored: it does not show up in the order or in
        // the number of releases.
        EXPECT_TRUE(factory.registerBackend(0, nullptr));
        // None of the backends knows codec 7, so the factory has to go through all four.
        EXPECT_EQ(factory.createBackendDecoder(7, nullptr), nullptr);
        EXPECT_EQ(asked, c.order);
        factory.init();
        EXPECT_TRUE(factory.isStarted());
        factory.exit();
        EXPECT_FALSE(factory.isStarted());
        // exit() releases each registered backend once and empties the list.
        EXPECT_EQ(a.released + b.released + d.released + e.released, 4);
        EXPECT_EQ(factory.backendCount(), 0);
    }
}

TEST(CodecFactory, AnUnregisteredBackendIsReleasedAndNoLongerAsked)
{
    QMediaFrameAllocator allocator;
    QMediaCodecFactory factory(nullptr, nullptr, nullptr, &allocator);
    FakeBackend backend(nullptr, 1, {5});
    factory.registerBackend(0, &backend);
    EXPECT_TRUE(factory.unregisterBackend(&backend));
    // Unregistering releases the backend at once, without waiting for exit(). A second attempt no
    // longer finds it.
    EXPECT_EQ(backend.released, 1);
    EXPECT_FALSE(factory.unregisterBackend(&backend));
    EXPECT_EQ(factory.createBackendDecoder(5, nullptr), nullptr);
    EXPECT_EQ(backend.decodersAsked, 0);
}

TEST(Decoder, OpensOnlyAtAKeyFrameAndReopensWhenCodecOrSizeChanges)
{
    QMediaFrameAllocator allocator;
    QMediaCodecFactory factory(nullptr, nullptr, nullptr, &allocator);
    // Two codecs are known, so a change from 7 to 8 can reopen while 9 fails.
    FakeBackend backend(nullptr, 1, {7, 8});
    factory.registerBackend(0, &backend);
    // The test owns the decoder it gets. Declared after factory and backend, it is destroyed
    // before them, when the counter of its codec is still there.
    std::unique_ptr<QDecoder> decoder(static_cast<QDecoder *>(factory.createDecoder(nullptr)));

    struct Step
    {
        int codec, width, height;
        bool key;
        bool produces;
        // Counts from the start of the test and not per step, so an unchanged number means the
        // open codec was used again.
        int created; // backend decoders made so far
    };
    const Step steps[] = {
        {7, 704, 576, false, false, 0}, // a delta frame first: nothing
        {7, 704, 576, true, true, 1}, // key frame opens
        {7, 704, 576, false, true, 1}, // same codec and size: reused
        {7, 352, 288, false, false, 1}, // another size closes it
        {7, 352, 288, false, false, 1}, // still nothing up to a key frame
        {7, 352, 288, true, true, 2}, {8, 352, 288, true, true, 3}, // another codec
        {9, 352, 288, true, false, 3}, // no backend knows it
    };
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(i++);
        QIfHolder<IfFrame> input = compressed(allocator, s.codec, s.width, s.height, s.key);
        QIfHolder<IfFrame> output;
        // The result and the output slot must agree: a failed call leaves the slot empty.
        EXPECT_EQ(decoder->process(input.get(), output.slot()), s.produces);
        EXPECT_EQ(!output.isNull(), s.produces);
        // The last step asks the backend in vain, which raises its counter without creating a
        // codec. By then i is already 8, so that one request is subtracted.
        EXPECT_EQ(backend.decodersAsked - (i > 7 ? 1 : 0), s.created);
        // An old codec is gone by the time its successor has been used; two are not kept side by
        // side.
        EXPECT_LE(backend.alive, 1);
    }

    // A picture passes as the same object and closes the backend decoder.
    QIfHolder<IfFrame> key = compressed(allocator, 7, 704, 576, true);
    QIfHolder<IfFrame> ignored;
    // Opens the decoder again, so that there is something for the picture to close.
    decoder->process(key.get(), ignored.slot());
    EXPECT_EQ(backend.alive, 1);
    QIfHolder<IfFrame> picture;
    allocator.allocateVideo(picture.slot(), 32, 32, 0);
    QIfHolder<IfFrame> same;
    ASSERT_TRUE(decoder->process(picture.get(), same.slot()));
    EXPECT_EQ(same.get(), picture.get());
    // One reference is held by each of the two holders, so the decoder has kept none.
    EXPECT_EQ(picture->refCount(), 2);
    EXPECT_EQ(backend.alive, 0);
    EXPECT_FALSE(decoder->isOpen());
    EXPECT_EQ(decoder->codec(), 0);
}

TEST(Encoder, TextPassesAndReopensCompressedInputIsRefused)
{
    QMediaFrameAllocator allocator;
    QMediaCodecFactory factory(nullptr, nullptr, nullptr, &allocator);
    FakeBackend backend(nullptr, 1, {2});
    factory.registerBackend(0, &backend);
    std::unique_ptr<QEncoder> encoder(static_cast<QEncoder *>(factory.createEncoder(nullptr)));
    // The encoder has to be told what to produce before its first picture, as a picture does not
    // say so.
    encoder->setCodec(2);

    QIfHolder<IfFrame> picture;
    allocator.allocateVideo(picture.slot(), 32, 32, 0);
    QIfHolder<IfFrame> jpeg;
    EXPECT_TRUE(encoder->process(picture.get(), jpeg.slot()));
    // The first picture opens the encoder and the second, equal in kind, uses it again.
    EXPECT_EQ(backend.encodersAsked, 1);
    jpeg = nullptr;
    EXPECT_TRUE(encoder->process(picture.get(), jpeg.slot()));
    EXPECT_EQ(backend.encodersAsked, 1);

    QIfHolder<IfFrame> text;
    allocator.allocateText(text.slot(), QStringLiteral("Camera not connected"));
    QIfHolder<IfFrame> passed;
    EXPECT_TRUE(encoder->process(text.get(), passed.slot()));
    // Text is handed through as the same object and closes the encoder, which is why the next
    // picture asks the backend a second time.
    EXPECT_EQ(passed.get(), text.get());
    EXPECT_FALSE(encoder->isOpen());
    jpeg = nullptr;
    EXPECT_TRUE(encoder->process(picture.get(), jpeg.slot()));
    EXPECT_EQ(backend.encodersAsked, 2);

    QIfHolder<IfFrame> h264 = compressed(allocator, 5, 32, 32, true);
    QIfHolder<IfFrame> none;
    // Compressed input is turned down before any backend is asked.
    EXPECT_FALSE(encoder->process(h264.get(), none.slot()));
    EXPECT_EQ(backend.encodersAsked, 2);
}

TEST(AsyncDecoder, EveryQueuedFrameGivesOneObserverCallInOrderOnThePool)
{
    QMediaFrameAllocator allocator;
    QCoreThreadPoolCpu pool(nullptr);
    QMediaCodecFactory factory(nullptr, nullptr, &pool, &allocator);
    FakeBackend backend(nullptr, 1, {5});
    factory.registerBackend(0, &backend);

    // The hook runs on pool threads, so it guards times and nulls against the reads of this
    // thread.
    QMutex lock;
    std::vector<qint64> times;
    int nulls = 0;
    QIfHolder<NotifyRecorder> observer(new NotifyRecorder);
    QIfHolder<IfMediaObjectAsync> decoder;
    observer->setHook([&](IfUnknownInterface *parameter, int) {
        QMutexLocker locker(&lock);
        // A null parameter says that a frame gave no picture. It is still one call per frame.
        if (!parameter) {
            ++nulls;
            return;
        }
        // The cast adds a reference, which has to be released here; otherwise the frame would
        // still count as in use at the end.
        IfFrame *frame = qIfCast<IfFrame>(parameter);
        times.push_back(frame->meta()->time());
        frame->release();
    });
    ASSERT_TRUE(factory.createAsyncDecoder(decoder.slot(), observer.get(), nullptr));
    // The reference handed out is the only one: an idle decoder is not kept alive by anything
    // else.
    EXPECT_EQ(decoder->refCount(), 1);
    EXPECT_FALSE(factory.createAsyncDecoder(nullptr, observer.get(), nullptr));

    // A delta frame before any key frame yields a null result; the rest
    // are decoded, within the maximum age so nothing is dropped.
    decoder->push(compressed(allocator, 5, 64, 64, false, 0).get());
    // Just the frame at time 1 is a key frame; the other 49 depend on the codec it opens. Times
    // run from 1 to 50, so the position in the list gives the expected time.
    for (int t = 1; t <= 50; ++t)
        decoder->push(compressed(allocator, 5, 64, 64, t == 1, t).get());
    ASSERT_TRUE(tolmarc::test::waitFor([&] {
        QMutexLocker locker(&lock);
        // 50 pictures and one null make up the 51 frames pushed.
        return int(times.size()) + nulls == 51;
    }));
    // The last observer call can come before its pool task has ended. Waiting for the pool makes
    // the checks below reliable and lets times be read without the lock.
    pool.waitForDone();
    EXPECT_EQ(nulls, 1);
    for (int t = 1; t <= 50; ++t)
        EXPECT_EQ(times[size_t(t - 1)], t);
    EXPECT_FALSE(static_cast<QAsyncCodec *>(decoder.get())->isScheduled());
    // Releases the decoder first, as it may hold frames until then.
    decoder = nullptr;
    EXPECT_EQ(allocator.inUseCount(), 0);
}

TEST(Bitrate, ReportsTheLastCompleteWindowAndFallsToZeroWhenStalled)
{
    QMediaBitrate meter;
    qint64 t = 0;
    // Runs from 0 to 4040 in steps of 40, 102 frames of 10 bytes, and leaves t at 4080.
    for (; t <= 4040; t += 40)
        meter.add(10, t);
    // Windows [0, 2000] and [2040, 4040] each hold 51 frames.
    EXPECT_EQ(meter.bytesPerSecond(t), 255);
    EXPECT_EQ(meter.framesPerSecond(t), 25);
    // The stall limit counts from 2040, where the last window began, and not from the last frame
    // at 4040. At 3000 ms the rate still holds, one millisecond later it is 0.
    EXPECT_EQ(meter.bytesPerSecond(2040 + 3000), 255);
    EXPECT_EQ(meter.bytesPerSecond(2040 + 3001), 0);
    EXPECT_EQ(meter.framesPerSecond(2040 + 3001), 0);
    QMediaBitrate fresh;
    EXPECT_EQ(fresh.bytesPerSecond(0), 0);
    EXPECT_EQ(fresh.framesPerSecond(), 0);
}

TEST(FrameConverter, AnEmptyOrMissingFrameLeavesTheDestinationUntouched)
{
    QMediaFrameAllocator allocator;
    QIfHolder<IfFrame> picture;
    ASSERT_TRUE(allocator.allocateVideo(picture.slot(), 16, 16, 0));
    // Kept so that the same frame can get its full size back further down.
    const int used = picture->size();
    picture->setSize(0);
    // Filled with a known value so that any byte written shows. The buffer is large enough for
    // four bytes per pixel, so both formats fit.
    std::vector<quint8> rgb(16 * 16 * 4, 0x5A);
    QFrameConverter converter;
    // The strides are those of tight rows: 16 * 3 = 48 and 16 * 4 = 64. The calls are therefore
    // refused for the frame and not for the stride.
    EXPECT_FALSE(converter.toRgb24(picture.get(), rgb.data(), 48));
    EXPECT_FALSE(converter.toRgba(nullptr, rgb.data(), 64));
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0x5A), qint64(rgb.size()));

    // Mid grey stays mid grey.
    picture->setSize(used);
    std::memset(picture->data(), 128, size_t(used));
    ASSERT_TRUE(frameToImage(picture.get(), rgb.data(), 48));
    // 130 is what 128 gives when the range 16 to 235 is stretched to 0 to 255: (128 - 16) * 255 /
    // 219. The tolerance leaves room for rounding.
    for (int i = 0; i < 48 * 16; ++i)
        ASSERT_NEAR(rgb[size_t(i)], 130, 3) << i;
    // The picture ends at byte 48 * 16 = 768, so the next byte must still have the fill value.
    EXPECT_EQ(rgb[48 * 16], 0x5A);
}

TEST(FrameConverter, NarrowPicturesWithTightRowsStayInsideTheDestination)
{
    QMediaFrameAllocator allocator;
    QFrameConverter converter;
    // Widths that are not a multiple of the scaler's blocks, rows packed
    // tightly: nothing may be written past the last pixel.
    for (int width : {2, 4, 6, 18, 34}) {
        for (bool rgba : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << width << (rgba ? " rgba" : " rgb24"));
            const int height = 4;
            QIfHolder<IfFrame> picture;
            ASSERT_TRUE(allocator.allocateVideo(picture.slot(), width, height, 0));
            std::memset(picture->data(), 128, size_t(picture->size()));
            const int stride = width * (rgba ? 4 : 3);
            // 64 bytes more than the picture needs, as a guard behind the last row. For width 2 in
            // RGB the picture takes 6 * 4 = 24 bytes and the buffer has 88.
            std::vector<quint8> rgb(size_t(stride * height) + 64, 0x5A);
            ASSERT_TRUE(rgba ? converter.toRgba(picture.get(), rgb.data(), stride)
                             : converter.toRgb24(picture.get(), rgb.data(), stride));
            EXPECT_NEAR(rgb[0], 130, 3);
            // The last byte but one belongs to a colour in both formats; in RGBA the very last one
            // is alpha. This shows that the final pixel was written and not just skipped to stay
            // inside.
            EXPECT_NEAR(rgb[size_t(stride * height) - 2], rgba ? 130 : 130, 3);
            EXPECT_EQ(std::count(rgb.begin() + stride * height, rgb.end(), 0x5A), 64);
        }
    }
    // A stride shorter than a row is refused.
    QIfHolder<IfFrame> picture;
    ASSERT_TRUE(allocator.allocateVideo(picture.slot(), 16, 16, 0));
    std::vector<quint8> rgb(16 * 16 * 3, 0);
    // A row needs 16 * 3 = 48 bytes, so 47 is the largest stride that must fail.
    EXPECT_FALSE(converter.toRgb24(picture.get(), rgb.data(), 47));
}
