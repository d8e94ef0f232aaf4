#pragma once

// The queue of frames in front of a consumer that may fall behind (an
// asynchronous codec, a queued frame callback). First in, first out, with
// one rule against a stale backlog: a frame that can be shown or decoded by
// itself (a key frame, a picture or PCM audio) clears the whole queue first
// when the oldest waiting frame is more than the maximum age older than it.
// Delta frames never clear the queue, so a decoder is never handed a delta
// frame whose key frame was dropped.
//
// The queue also holds at most a maximum count of frames, so a burst of delta
// frames without a key frame cannot grow it without limit. The default bound
// lies far beyond the age rule's window (500 ms are 30 frames at 60 frames a
// second): it holds ten seconds of such a stream, longer than the key-frame
// interval of ordinary encoders, so it only acts when the age rule cannot. A
// frame that finds the queue full drops the whole backlog, as the age rule
// does. When the frame stands alone it is queued; when it is a delta frame
// of a stream that has shown frames standing alone, it and every delta frame
// after it are dropped up to the next frame that stands alone; a stream that
// never had one (audio of a codec without key frames) is queued on.
//
// No lock of its own: the owner locks around every call. Each queued frame
// holds one reference.

#include "core/ifframe.h"

#include <QList>

class QFrameQueue
{
public:
    static constexpr int kDefaultMaxAgeMs = 500;
    static constexpr int kDefaultMaxFrames = 600;

    QFrameQueue() = default;
    ~QFrameQueue() { clear(); }
    QFrameQueue(const QFrameQueue &) = delete;
    QFrameQueue &operator=(const QFrameQueue &) = delete;

    // Appends the frame with a reference of its own, first dropping a stale
    // backlog (see above). A null frame is ignored.
    void push(IfFrame *frame);
    // Removes the first frame. With out given it receives the frame with one
    // reference and the result is true; with out null the frame is dropped
    // and the result is false. False for an empty queue.
    bool pop(IfFrame **out);
    // Releases and removes every frame.
    void clear();

    // Exchanges the frames (not the bounds, nor the wait for a frame that
    // stands alone) with another queue.
    void swap(QFrameQueue &other) { m_frames.swap(other.m_frames); }

    bool isEmpty() const { return m_frames.isEmpty(); }
    int size() const { return m_frames.size(); }
    int maxAgeMs() const { return m_maxAgeMs; }
    void setMaxAgeMs(int maxAgeMs) { m_maxAgeMs = maxAgeMs; }
    int maxFrames() const { return m_maxFrames; }
    // At least 1; a queue that holds more keeps them until the next push.
    void setMaxFrames(int maxFrames) { m_maxFrames = qMax(1, maxFrames); }

private:
    QList<IfFrame *> m_frames;
    int m_maxAgeMs = kDefaultMaxAgeMs;
    int m_maxFrames = kDefaultMaxFrames;
    bool m_hadStandAlone = false; // a frame that stands alone was pushed
    bool m_waitStandAlone = false; // the bound dropped the backlog of such a stream
};
