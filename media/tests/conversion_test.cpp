/*
 * Checks audio resampling, block masking and picture copying and scaling against values worked out
 * from positions or written by hand. For pictures, a function of plane, x and y fills a frame, the
 * operation under test runs, and the result is read back through that frame's own offsets and
 * strides. The resampler and the mask carry state from one call to the next, so the order of calls
 * within those tests matters. Each allocator is declared before the frame holders filled from it,
 * so the holders are released first.
 */
#include "media/audioresampler.h"
#include "media/blockmask.h"
#include "media/mediaframeallocator.h"
#include "media/pictureops.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRect>

#include <functional>
#include <vector>

namespace {

// Writes the low byte first, whatever the byte order of the host. Going through quint16 gives
// negative samples a plain bit pattern to shift: -2 becomes 0xfffe and is stored as 0xfe, 0xff.
std::vector<quint8> pcmBytes(const std::vector<qint16> &samples)
{
    std::vector<quint8> bytes;
    for (qint16 sample : samples) {
        bytes.push_back(quint8(quint16(sample) & 0xff));
        bytes.push_back(quint8(quint16(sample) >> 8));
    }
    return bytes;
}

// Samples whose value tells their index: index × 100.
std::vector<quint8> indexedBlock(int count)
{
    // Sample 0 has the value 0, the same as the silence a new resampler starts with, so an
    // expected 0 cannot tell these two apart. Values fit in qint16 up to index 327; the longest
    // block used here ends at 1500.
    std::vector<qint16> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(qint16(i * 100));
    return pcmBytes(samples);
}

using PixelFunction = std::function<int(int plane, int x, int y)>;

// Allocates a frame and writes the function's value to each pixel inside the border. ASSERT_TRUE
// works only in functions returning void, so the allocation is checked with EXPECT_TRUE, which
// records a failure without leaving the function.
QIfHolder<IfFrame> picture(
    IfFrameAllocator &allocator, int width, int height, const PixelFunction &pixel, int border = 0)
{
    QIfHolder<IfFrame> frame;
    EXPECT_TRUE(allocator.allocateVideo(frame.slot(), width, height, border));
    for (int plane = 0; plane < 3; ++plane) {
        // Planes 1 and 2 have half the width and half the height of plane 0. A 100 × 50 picture
        // therefore has chroma planes of 50 × 25.
        const int shift = plane == 0 ? 0 : 1;
        // Rows are stepped by stride and not by width, because a border makes the distance between
        // two rows larger than the visible row. Border bytes are not written here.
        quint8 *base = frame->data() + frame->raw()->offset(plane);
        for (int y = 0; y < height >> shift; ++y)
            for (int x = 0; x < width >> shift; ++x)
                base[y * frame->raw()->stride(plane) + x] = quint8(pixel(plane, x, y));
    }
    return frame;
}

// Reads one pixel by the same offset and stride rule that picture() writes with. Returning int
// makes a failed comparison print a number instead of a character.
int at(IfFrame *frame, int plane, int x, int y)
{
    return frame->data()[frame->raw()->offset(plane) + y * frame->raw()->stride(plane) + x];
}

// Every pixel of every plane of frame against the expected function.
::testing::AssertionResult planesAre(
    IfFrame *frame, const PixelFunction &expected, int tolerance = 0)
{
    // The size comes from the frame being checked, so a result of the wrong size could still
    // match. Tests that depend on the size compare width and height separately. The scan ends at
    // the first pixel that differs by more than the tolerance; the default of 0 asks for equality.
    const int width = frame->meta()->width();
    const int height = frame->meta()->height();
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        for (int y = 0; y < height >> shift; ++y)
            for (int x = 0; x < width >> shift; ++x) {
                const int value = at(frame, plane, x, y);
                const int want = expected(plane, x, y);
                if (qAbs(value - want) > tolerance)
                    return ::testing::AssertionFailure()
                        << "plane " << plane << " at " << x << "," << y << ": " << value
                        << ", expected " << want;
            }
    }
    return ::testing::AssertionSuccess();
}

// The steps leave room for the offsets that tests add: 160 + 80 is 240, which still fits in a
// byte, so no expected value wraps around.
int planeValue(int plane)
{
    return 60 + 50 * plane; // 60, 110, 160
}

} // namespace

TEST(AudioResampler, PicksTheNearestEarlierSampleUpAndDown)
{
    struct Case
    {
        int inputCount;
        int outputCount;
        std::vector<int> indexes; // -1: the kept sample of the previous block
    };
    const Case cases[] = {
        {8, 16, {-1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 7}},
        {16, 8, {2, 4, 6, 8, 10, 12, 14, 15}},
        {4, 4, {1, 2, 3, 3}},
        {3, 1, {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputCount << " to " << c.outputCount);
        // A new resampler for each case makes the kept sample 0 again. One shared between the
        // cases would start the next block with the last sample of the one before.
        QAudioResampler resampler;
        const std::vector<quint8> input = indexedBlock(c.inputCount);
        // 12345 is not a multiple of 100, so a position the resampler fails to write cannot pass
        // for a sample.
        std::vector<qint16> output(size_t(c.outputCount), 12345);
        resampler.process(input.data(), c.inputCount, output.data(), c.outputCount);
        for (int i = 0; i < c.outputCount; ++i)
            EXPECT_EQ(output[size_t(i)], c.indexes[size_t(i)] < 0 ? 0 : c.indexes[size_t(i)] * 100)
                << "position " << i;
    }
}

TEST(AudioResampler, LeadingPositionsContinueFromThePreviousBlock)
{
    QAudioResampler resampler;
    std::vector<qint16> output(16);
    const std::vector<quint8> first = pcmBytes({1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000});
    resampler.process(first.data(), 8, output.data(), 16);
    EXPECT_EQ(output[0], 0); // silence before the first block
    EXPECT_EQ(output[15], 8000);

    // The signs differ from the first block, so it is clear which block a value came from.
    // Position 0 repeats 8000, the last sample of the first block, and position 1 takes index 1 of
    // this block, which is -2; index 0 is never picked.
    const std::vector<quint8> second = pcmBytes({-1, -2, -3, -4, -5, -6, -7, -8});
    resampler.process(second.data(), 8, output.data(), 16);
    EXPECT_EQ(output[0], 8000);
    EXPECT_EQ(output[1], -2);
}

TEST(AudioResampler, FullScaleSamplesSurviveTheFloatRoundTrip)
{
    QAudioResampler resampler;
    // Low byte first, these are the samples 32767, -32768, 0 and 1. Since 32767 corresponds to
    // 1.0, -32768 lies slightly below -1.0, and a clamp at -1.0 would lose it.
    const std::vector<quint8> input = {0xff, 0x7f, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00};
    EXPECT_EQ(input.size(), 8u);
    std::vector<qint16> output(4);
    resampler.process(input.data(), 4, output.data(), 4);
    // Positions take samples 1, 2, 3, 3.
    EXPECT_EQ(output[0], -32768);
    EXPECT_EQ(output[1], 0);
    EXPECT_EQ(output[2], 1);

    // With four samples in and four out, index 0 was skipped, so 32767 has not been seen yet. A
    // block of one sample reaches it: position 0 gives index 1, capped to 0.
    resampler.process(input.data(), 1, output.data(), 1);
    EXPECT_EQ(output[0], 32767);
    EXPECT_FLOAT_EQ(resampler.lastSample(), 1.0f);
}

TEST(AudioResampler, EmptyBlocksWriteNothingAndKeepTheSample)
{
    QAudioResampler resampler;
    const std::vector<quint8> input = pcmBytes({500, 600});
    std::vector<qint16> output(4, 77);
    resampler.process(input.data(), 2, output.data(), 2);
    // The first call overwrote two of the four values, so the marker is restored before the empty
    // calls. Those have either no input or no output, and neither may touch the buffer.
    output.assign(4, 77);
    resampler.process(input.data(), 0, output.data(), 4);
    resampler.process(input.data(), 2, output.data(), 0);
    EXPECT_EQ(output, std::vector<qint16>(4, 77));
    // The kept sample is still 600 from the first call, held as a fraction of 32767. An empty
    // input must not reset it to silence.
    EXPECT_FLOAT_EQ(resampler.lastSample(), float(600 / 32767.0));
}

// The grid has 16 × 16 cells, one byte each. A refused array leaves the earlier cells in place,
// hence 256 after the attempt with 100, while an empty array is accepted and removes the mask.
TEST(BlockMask, CellsAreEitherEmptyOrTheWholeGrid)
{
    QMediaFrameAllocator allocator;
    QBlockMask mask(&allocator);
    EXPECT_TRUE(mask.setCells(QByteArray(256, 1)));
    EXPECT_FALSE(mask.setCells(QByteArray(100, 0)));
    EXPECT_EQ(mask.cells().size(), 256);
    EXPECT_TRUE(mask.setCells(QByteArray()));
    EXPECT_TRUE(mask.cells().isEmpty());
}

TEST(BlockMask, WithoutAMaskOrForOtherFramesTheSourcePassesThrough)
{
    QMediaFrameAllocator allocator;
    QBlockMask mask(&allocator);
    QIfHolder<IfFrame> source = picture(allocator, 32, 32, [](int, int, int) { return 9; });
    QIfHolder<IfFrame> out;
    ASSERT_TRUE(mask.apply(source.get(), out.slot()));
    // Comparing pointers shows that the source frame itself is handed on, without a copy.
    EXPECT_EQ(out.get(), source.get());

    // From here on a mask is set, so the audio frame passes through because of its kind and not
    // for want of cells. A null source or a null target slot is refused.
    mask.setCells(QByteArray(256, 1));
    QIfHolder<IfFrame> audio;
    allocator.allocateAudio(audio.slot(), 10, 8000);
    QIfHolder<IfFrame> passed;
    ASSERT_TRUE(mask.apply(audio.get(), passed.slot()));
    EXPECT_EQ(passed.get(), audio.get());
    EXPECT_FALSE(mask.apply(nullptr, passed.slot()));
    EXPECT_FALSE(mask.apply(source.get(), nullptr));
}

TEST(BlockMask, MasksCellsInEveryPlaneAndCopiesTheRest)
{
    QMediaFrameAllocator allocator;
    // Values run from 1 to 250, so a pixel of 0 in a result can only come from masking, and
    // nothing wraps in a byte.
    const auto pattern = [](int plane, int x, int y) { return 1 + (x * 7 + y * 3 + plane) % 250; };
    // A bordered source: the new picture has other strides than the source.
    QIfHolder<IfFrame> source = picture(allocator, 100, 50, pattern, 8);
    source->meta()->setTime(123456);
    QBlockMask mask(&allocator);

    // A full grid of zeros still counts as a mask: the result is a new frame with equal pixels,
    // and the time and the size carry over from the source.
    mask.setCells(QByteArray(256, 0));
    QIfHolder<IfFrame> copy;
    ASSERT_TRUE(mask.apply(source.get(), copy.slot()));
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(copy->meta()->time(), 123456);
    EXPECT_EQ(copy->meta()->width(), 100);
    EXPECT_TRUE(planesAre(copy.get(), pattern));

    // A cell masks when its byte is not zero; 5 works like 1. The 0xff used further down is
    // negative where char is signed, so a test for greater than zero would miss it.
    mask.setCells(QByteArray(256, 5));
    QIfHolder<IfFrame> blank;
    ASSERT_TRUE(mask.apply(source.get(), blank.slot()));
    EXPECT_TRUE(planesAre(blank.get(), [](int, int, int) { return 0; }));

    // Cell (0, 0) of a 100 × 50 picture is x 0 to 5 and y 0 to 2 of plane 0,
    // x 0 to 2 and y 0 of the 50 × 25 chroma planes; cell (15, 15) reaches the
    // last column and row.
    QByteArray cells(256, 0);
    cells[0] = 1;
    cells[255] = char(0xff);
    mask.setCells(cells);
    QIfHolder<IfFrame> masked;
    ASSERT_TRUE(mask.apply(source.get(), masked.slot()));
    EXPECT_TRUE(planesAre(masked.get(), [&](int plane, int x, int y) {
        const int width = plane == 0 ? 100 : 50;
        const int height = plane == 0 ? 50 : 25;
        const bool first = x < width / 16 && y < height / 16;
        // Multiplying before dividing puts the start of the last cell at 15 × 100 / 16 = 93 and 15
        // × 50 / 16 = 46 in plane 0, and at 46 and 23 in the chroma planes. Dividing first would
        // give 90 for the width, and the last cell would begin too early.
        const bool last = x >= 15 * width / 16 && y >= 15 * height / 16;
        return first || last ? 0 : pattern(plane, x, y);
    }));
}

TEST(PictureRegion, ValidRegionsLieWithinTheUnitsInOrder)
{
    struct Case
    {
        QRect region;
        bool valid;
    };
    // A QRect built from two points keeps both corners inclusive, so equal corners describe a
    // region one unit wide and high. The valid range is 0 to 9999, and the invalid cases miss a
    // limit or the order of the corners by one.
    const Case cases[] = {
        {QRect(QPoint(0, 0), QPoint(9999, 9999)), true},
        {QRect(QPoint(5000, 5000), QPoint(5000, 5000)), true},
        {QRect(QPoint(0, 0), QPoint(10000, 9999)), false},
        {QRect(QPoint(5000, 0), QPoint(4999, 9999)), false},
        {QRect(QPoint(0, 100), QPoint(9999, 99)), false},
        {QRect(QPoint(-1, 0), QPoint(9999, 9999)), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isValidRegion(c.region), c.valid)
            << c.region.left() << "," << c.region.top() << "," << c.region.right() << ","
            << c.region.bottom();
}

TEST(PictureRegion, RegionsBecomeEvenPixelRectanglesOfAtLeastTwoByTwo)
{
    struct Case
    {
        QRect region;
        int width;
        int height;
        QRect pixels; // left, top, width, height
    };
    // Start and length are scaled separately, rounded down and then made even. In the third case
    // the top is 1000 × 77 / 10000 = 7, then 6, and the height 3000 × 77 / 10000 = 23, then 22. In
    // the last case 100 + 2 would pass the width of 101, so the left edge moves to 99, and such a
    // moved start may be odd.
    const Case cases[] = {
        {QRect(QPoint(2500, 2500), QPoint(7499, 7499)), 704, 576, QRect(176, 144, 352, 288)},
        {QRect(QPoint(0, 0), QPoint(4999, 9999)), 704, 576, QRect(0, 0, 352, 576)},
        // Odd results lose their lowest bit.
        {QRect(QPoint(1000, 1000), QPoint(3999, 3999)), 101, 77, QRect(10, 6, 30, 22)},
        // Too small for a pixel: 2 × 2 at the start.
        {QRect(QPoint(5000, 5000), QPoint(5000, 5000)), 704, 576, QRect(352, 288, 2, 2)},
        // At the far corner of an odd-sized picture the square moves inside.
        {QRect(QPoint(9999, 9999), QPoint(9999, 9999)), 101, 77, QRect(99, 75, 2, 2)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(regionPixels(c.region, c.width, c.height), c.pixels)
            << c.region.left() << "," << c.region.top() << " in " << c.width << "x" << c.height;
    // A null rectangle is the answer both to an invalid region and to a picture too narrow for two
    // pixels.
    EXPECT_TRUE(regionPixels(QRect(QPoint(0, 0), QPoint(10000, 9999)), 704, 576).isNull());
    EXPECT_TRUE(regionPixels(QRect(QPoint(0, 0), QPoint(9999, 9999)), 1, 576).isNull());
}

TEST(PictureResize, InterpolationIsSuperSamplingOnlyWhenBothFactorsAreSmall)
{
    // The factors are target divided by source. Here they are about 0.18 and 0.27; the next case
    // has 0.37 and 0.53. The third has 0.18 and 0.53, which shows that one small factor is not
    // enough.
    EXPECT_EQ(resizeInterpolation(1920, 1080, 352, 288), QResizeInterpolation::SuperSampling);
    EXPECT_EQ(resizeInterpolation(1920, 1080, 704, 576), QResizeInterpolation::Cubic);
    EXPECT_EQ(resizeInterpolation(1920, 1080, 352, 576), QResizeInterpolation::Cubic);
    EXPECT_EQ(resizeInterpolation(352, 288, 1920, 1080), QResizeInterpolation::Cubic);
}

TEST(PictureResize, EveryPlaneIsScaledWithItsOwnStride)
{
    QMediaFrameAllocator allocator;
    // Left half and right half of each plane differ.
    struct Case
    {
        int fromWidth, fromHeight, toWidth, toHeight;
    };
    const Case cases[] = {{1920, 1080, 352, 288}, {1920, 1080, 704, 576}, {176, 144, 704, 576}};
    // One scratch buffer serves all the resizes, as it would for a caller who keeps it between
    // pictures, and its size is checked after the loop.
    QByteArray buffer;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x" << c.toHeight);
        QIfHolder<IfFrame> source = picture(
            allocator, c.fromWidth, c.fromHeight,
            [&](int p, int x, int) {
                // The edge between the halves is placed by the width of the plane itself, so a
                // chroma plane read with the size or stride of plane 0 would show its halves in
                // the wrong place.
                const int planeWidth = p == 0 ? c.fromWidth : c.fromWidth / 2;
                return x < planeWidth / 2 ? planeValue(p) : planeValue(p) + 80;
            },
            4);
        QIfHolder<IfFrame> target;
        ASSERT_TRUE(allocator.allocateVideo(target.slot(), c.toWidth, c.toHeight, 0));
        // The target's own time must survive, since resizing writes pixels and does not copy the
        // time of the source.
        target->meta()->setTime(77);
        ASSERT_TRUE(resizePicture(buffer, source.get(), target.get()));
        EXPECT_EQ(target->meta()->time(), 77);
        // Away from the edge between the halves the values are the source's.
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : 1;
            const int planeWidth = c.toWidth >> shift;
            const int planeHeight = c.toHeight >> shift;
            for (int y = 0; y < planeHeight; y += 7) {
                EXPECT_EQ(at(target.get(), p, 1, y), planeValue(p)) << "plane " << p;
                EXPECT_EQ(at(target.get(), p, planeWidth - 2, y), planeValue(p) + 80)
                    << "plane " << p;
            }
        }
    }
    // Without a size above 0 here, the later comparison would also hold for a buffer that was
    // never used.
    const int grown = buffer.size();
    EXPECT_GT(grown, 0);
    // A smaller resize keeps the grown buffer.
    QIfHolder<IfFrame> small = picture(allocator, 64, 64, [](int, int, int) { return 1; });
    QIfHolder<IfFrame> smaller;
    allocator.allocateVideo(smaller.slot(), 32, 32, 0);
    ASSERT_TRUE(resizePicture(buffer, small.get(), smaller.get()));
    EXPECT_EQ(buffer.size(), grown);
}

TEST(PictureResize, SameSizeCopiesAndOtherFramesAreRefused)
{
    QMediaFrameAllocator allocator;
    const auto pattern = [](int plane, int x, int y) { return (x + 2 * y + plane) % 256; };
    QIfHolder<IfFrame> source = picture(allocator, 64, 48, pattern);
    QIfHolder<IfFrame> same;
    allocator.allocateVideo(same.slot(), 64, 48, 0);
    QByteArray buffer;
    ASSERT_TRUE(resizePicture(buffer, source.get(), same.get()));
    EXPECT_TRUE(planesAre(same.get(), pattern));
    // Equal sizes take the copying path, which needs no scratch space, so the buffer stays empty.
    EXPECT_TRUE(buffer.isEmpty());

    // Same size but other strides: the copy refuses.
    QIfHolder<IfFrame> bordered;
    allocator.allocateVideo(bordered.slot(), 64, 48, 16);
    EXPECT_FALSE(copyPicture(source.get(), bordered.get()));
    EXPECT_FALSE(copyPicture(source.get(), nullptr));

    QIfHolder<IfFrame> audio;
    allocator.allocateAudio(audio.slot(), 100, 8000);
    EXPECT_FALSE(resizePicture(buffer, source.get(), audio.get()));
    EXPECT_FALSE(resizePicture(buffer, audio.get(), same.get()));
    EXPECT_FALSE(resizePicture(buffer, nullptr, same.get()));
}

TEST(PictureResize, PlaneOperationsRefuseBadRectangles)
{
    quint8 plane[16] = {};
    const quint8 source[16] = {1, 1, 1, 1};
    // One row of four bytes is copied, and plane[3] is its last byte, so the whole width was
    // covered. Below, a width of 0, a null plane and a stride of 2 under a width of 4 are refused.
    EXPECT_TRUE(copyPlane(plane, 4, source, 4, 4, 1));
    EXPECT_EQ(plane[3], 1);
    EXPECT_TRUE(clearPlane(plane, 4, 4, 4));
    EXPECT_EQ(plane[3], 0);
    EXPECT_FALSE(copyPlane(plane, 4, nullptr, 4, 4, 1));
    EXPECT_FALSE(copyPlane(plane, 4, source, 4, 0, 1));
    EXPECT_FALSE(clearPlane(plane, 2, 4, 1));
    EXPECT_FALSE(clearPlane(nullptr, 4, 4, 1));
}

TEST(PictureRegionScale, TheRegionOfEveryPlaneFillsTheTarget)
{
    QMediaFrameAllocator allocator;
    // Four quadrants of distinct values in each plane.
    const auto quadrants = [](int width, int height) {
        // The returned function outlives this call, so width and height are captured by value;
        // references to them would dangle once the outer lambda returns.
        return [=](int p, int x, int y) {
            const int w = p == 0 ? width : width / 2;
            const int h = p == 0 ? height : height / 2;
            return planeValue(p) + (x >= w / 2 ? 10 : 0) + (y >= h / 2 ? 20 : 0);
        };
    };
    QIfHolder<IfFrame> source = picture(allocator, 704, 576, quadrants(704, 576), 8);
    source->meta()->setTime(999);
    QByteArray buffer;

    struct Case
    {
        QRect region;
        int offset; // the quadrant's value above the plane's
        int width, height;
    };
    // Each region stays inside one quadrant. The first starts at 5000 × 704 / 10000 = 352, exactly
    // on the dividing column, so a start one pixel too early would mix in a neighbour. The third
    // covers columns 422 to 561 and rows 56 to 169, in the upper right.
    const Case cases[] = {
        {QRect(QPoint(5000, 5000), QPoint(9999, 9999)), 30, 352, 288},
        {QRect(QPoint(0, 5000), QPoint(4999, 9999)), 20, 704, 576},
        {QRect(QPoint(6000, 1000), QPoint(8000, 3000)), 10, 1408, 1152},
        {QRect(QPoint(1000, 1000), QPoint(1000, 1000)), 0, 64, 64}, // 2 × 2 pixels
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.left() << "," << c.region.top());
        QIfHolder<IfFrame> out;
        ASSERT_TRUE(scaleFrameRegion(
            buffer, source.get(), &allocator, out.slot(), c.width, c.height, c.region));
        EXPECT_EQ(out->meta()->width(), c.width);
        EXPECT_EQ(out->meta()->height(), c.height);
        // The source carries 999, but a newly scaled frame does not inherit it.
        EXPECT_EQ(out->meta()->time(), 0);
        EXPECT_TRUE(
            planesAre(out.get(), [&](int p, int, int) { return planeValue(p) + c.offset; }));
    }
}

TEST(PictureRegionScale, RefusesBadTargetsAndPassesTheWholePictureThrough)
{
    QMediaFrameAllocator allocator;
    QIfHolder<IfFrame> source = picture(allocator, 64, 48, [](int, int, int) { return 3; });
    const QRect whole(QPoint(0, 0), QPoint(9999, 9999));
    QByteArray buffer;
    QIfHolder<IfFrame> out;
    EXPECT_FALSE(scaleFrameRegion(buffer, source.get(), &allocator, out.slot(), 33, 48, whole));
    EXPECT_FALSE(scaleFrameRegion(buffer, source.get(), &allocator, out.slot(), 32, 0, whole));
    EXPECT_FALSE(scaleFrameRegion(buffer, source.get(), &allocator, out.slot(), 32, 32,
        QRect(QPoint(0, 0), QPoint(10000, 9999))));
    EXPECT_FALSE(scaleFrameRegion(buffer, source.get(), nullptr, out.slot(), 32, 32, whole));
    EXPECT_FALSE(scaleFrameRegion(buffer, nullptr, &allocator, out.slot(), 32, 32, whole));
    // None of the refused calls may leave a frame in the slot. The reasons were, in order, an odd
    // width, a zero height, an invalid region, no allocator and no source.
    EXPECT_EQ(out.get(), nullptr);

    ASSERT_TRUE(scaleFrameRegion(buffer, source.get(), &allocator, out.slot(), 64, 48, whole));
    EXPECT_EQ(out.get(), source.get());
    // The slot received the source itself with a reference of its own: one belongs to source, the
    // other to out.
    EXPECT_EQ(source->refCount(), 2);
}
