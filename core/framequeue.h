#pragma once

// The queue of frames in front of a consumer that may fall behind (an
// asynchronous codec, a queued frame callback). First in, first out, with
// one rule against a stale backlog: a frame that can be shown or decoded by
// itself (a key frame, a picture or PCM audio) clears the whole queue first
// when the oldest waiting frame is more than the maximum age older than it.
// Delta frames never clear the queue, so a decoder is never handed a delta
// frame whose key frame was dropped.
//
// No lock of its own: the owner locks around every call. Each queued frame
// holds one reference.

#include "core/ifframe.h"

#include <QList>

class QFrameQueue
{
public:
    static constexpr int kDefaultMaxAgeMs = 500;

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

    // Exchanges the frames (not the maximum age) with another queue.
    void swap(QFrameQueue &other) { m_frames.swap(other.m_frames); }

    bool isEmpty() const { return m_frames.isEmpty(); }
    int size() const { return m_frames.size(); }
    int maxAgeMs() const { return m_maxAgeMs; }
    void setMaxAgeMs(int maxAgeMs) { m_maxAgeMs = maxAgeMs; }

private:
    QList<IfFrame *> m_frames;
    int m_maxAgeMs = kDefaultMaxAgeMs;
};
