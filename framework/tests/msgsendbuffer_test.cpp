/*
 * Checks the send buffer against a plain byte queue, a std::deque that receives the same bytes in
 * the same order. One helper writes through reserve, fill and append; the other compares the front
 * of the current chunk with the queue before it consumes those bytes. Lost, repeated or reordered
 * bytes therefore show up as a mismatch at the next send. A random run covers mixed sizes, and the
 * remaining tests fix the wrap, overflow and capacity cases with small numbers.
 */
#include "framework/msgsendbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace {

// Writes n bytes of a running sequence; false when the buffer refuses them.
bool writeBytes(QMsgSendBuffer &buffer, std::deque<char> &model, int n, unsigned &counter)
{
    char *target = buffer.reserve(n);
    // Refusal leaves before the model or the counter changes, so a refused frame must leave no
    // trace in the buffer either.
    if (!target)
        return false;
    for (int i = 0; i < n; ++i) {
        // Neighbouring bytes differ by 7 modulo 256, and since 7 is odd the sequence repeats only
        // after 256 bytes.
        target[i] = char(counter * 7 + 3);
        model.push_back(target[i]);
        ++counter;
    }
    buffer.append(n);
    return true;
}

// Sends k bytes of the current chunk and checks them against the model.
void sendBytes(QMsgSendBuffer &buffer, std::deque<char> &model, int k)
{
    ASSERT_LE(k, buffer.chunkSize());
    for (int i = 0; i < k; ++i) {
        ASSERT_FALSE(model.empty());
        ASSERT_EQ(buffer.chunkData()[i], model.front()) << "byte " << i << " of a send of " << k;
        model.pop_front();
    }
    buffer.consume(k);
}

TEST(MsgSendBuffer, MatchesAByteQueueUnderRandomWritesAndPartialSends)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        QMsgSendBuffer buffer(1024);
        std::deque<char> model;
        unsigned counter = 0;
        for (int step = 0; step < 3000; ++step) {
            if (random() % 3 != 0) {
                // Mostly small frames, now and then one larger than the ring.
                const int n
                    = random() % 20 == 0 ? 8 + int(random() % 5000) : 8 + int(random() % 300);
                const size_t before = model.size();
                if (!writeBytes(buffer, model, n, counter)) {
                    ASSERT_EQ(model.size(), before);
                }
            } else if (buffer.chunkSize() > 0) {
                // The branch guarantees a nonzero divisor; k runs from 1 to the whole chunk, so
                // many sends stop partway.
                const int k = 1 + int(random() % buffer.chunkSize());
                sendBytes(buffer, model, k);
                // A failed ASSERT inside sendBytes leaves only that helper, so the test has to
                // stop itself here.
                if (HasFatalFailure())
                    return;
            }
            ASSERT_EQ(buffer.pending(), qint32(model.size()))
                << "seed " << seed << " step " << step;
            ASSERT_TRUE(model.empty() || buffer.chunkSize() > 0) << "unsent bytes but no chunk";
        }
        // The size is read again on each pass because using up one chunk can expose the next,
        // wrapped or overflowed.
        while (buffer.chunkSize() > 0) {
            sendBytes(buffer, model, buffer.chunkSize());
            if (HasFatalFailure())
                return;
        }
        EXPECT_TRUE(model.empty()) << "seed " << seed;
        EXPECT_EQ(buffer.pending(), 0);
    }
}

TEST(MsgSendBuffer, WrapsToTheBeginAndSendsWrappedBytesAfterTheRest)
{
    QMsgSendBuffer buffer(100);
    std::deque<char> model;
    unsigned counter = 0;
    ASSERT_TRUE(writeBytes(buffer, model, 60, counter));
    sendBytes(buffer, model, 50); // read position 50, write position 60
    ASSERT_TRUE(writeBytes(buffer, model, 45, counter)); // does not fit before the end: wraps
    // The chunk holds 60 - 50 = 10 bytes; the 45 wrapped ones count only in pending, giving 55.
    EXPECT_EQ(buffer.chunkSize(), 10) << "bytes after a wrap are not part of the current chunk";
    EXPECT_EQ(buffer.pending(), 55);
    sendBytes(buffer, model, 10);
    EXPECT_EQ(buffer.chunkSize(), 45);
    sendBytes(buffer, model, 45);
    EXPECT_EQ(buffer.pending(), 0);
}

TEST(MsgSendBuffer, AFrameEndingExactlyAtTheReadPositionGoesToTheOverflow)
{
    QMsgSendBuffer buffer(100);
    std::deque<char> model;
    unsigned counter = 0;
    ASSERT_TRUE(writeBytes(buffer, model, 80, counter));
    sendBytes(buffer, model, 40); // read 40, write 80; 20 free at the end, 40 at the begin
    // Wrapping would fill 0 to 40 and leave the write position equal to the read position, so the
    // frame must go elsewhere.
    ASSERT_TRUE(writeBytes(buffer, model, 40, counter));
    EXPECT_GT(buffer.overflowCapacity(), 0);
    // For this 40-byte frame and 100-byte ring that is 280 bytes.
    EXPECT_EQ(buffer.overflowCapacity(), 2 * (40 + 100));
    while (buffer.chunkSize() > 0)
        sendBytes(buffer, model, buffer.chunkSize());
    EXPECT_TRUE(model.empty());
}

TEST(MsgSendBuffer, CapacityLimits)
{
    {
        QMsgSendBuffer buffer;
        EXPECT_NE(buffer.reserve(QMsgSendBuffer::kMaxCapacity), nullptr)
            << "a 4 MiB frame fits an empty buffer";
    }
    {
        QMsgSendBuffer buffer;
        EXPECT_EQ(buffer.reserve(QMsgSendBuffer::kMaxCapacity + 1), nullptr);
    }
    {
        // With unsent bytes in the ring the overflow grows up to the cap and
        // then refuses.
        QMsgSendBuffer buffer(1024);
        std::deque<char> model;
        unsigned counter = 0;
        // Leaves 24 bytes of the 1024, far too few for the 65536-byte frames that follow.
        ASSERT_TRUE(writeBytes(buffer, model, 1000, counter));
        int accepted = 0;
        while (writeBytes(buffer, model, 65536, counter))
            ++accepted;
        EXPECT_EQ(buffer.overflowCapacity(), QMsgSendBuffer::kMaxCapacity);
        EXPECT_LE(buffer.pending(), 1000 + QMsgSendBuffer::kMaxCapacity);
        // 4 MiB is 64 frames of 65536 bytes, so 60 leaves a little slack.
        EXPECT_GE(accepted, 60);
        while (buffer.chunkSize() > 0)
            sendBytes(buffer, model, buffer.chunkSize());
        EXPECT_TRUE(model.empty());
        // Drained: a frame fits again.
        EXPECT_TRUE(writeBytes(buffer, model, 65536, counter));
    }
}

} // namespace
