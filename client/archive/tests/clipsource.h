#pragma once

// A minute of synthetic 25 fps frames from a fixed start, as a source of the
// core archive's merged playback stream (IfArchiveReader::attachToSecond):
// it tells its observer when its next frame time changes other than from one
// frame to the next. Any thread.

#include "client/archive/tests/observedstream.h"

#include <QMutex>

#include <algorithm>
#include <atomic>

namespace tolmarc::test {

class SyntheticClipSource : public ObservedStream
{
public:
    static constexpr qint64 kBegin = 1767222000000LL;
    static constexpr qint64 kFrameMs = 40;
    static constexpr int kFrames = 60 * 25;

    qint64 beginTime() override { return kBegin; }
    qint64 endTime() override { return kBegin + (kFrames - 1) * kFrameMs; }
    qint64 currentTime() override
    {
        QMutexLocker locker(&m_lock);
        return m_current;
    }
    void setPlayMode(int direction, int) override
    {
        QMutexLocker locker(&m_lock);
        m_direction = direction;
    }
    int direction() override { return m_direction; }
    int speed() override { return 16; }
    bool seek(qint64 time) override
    {
        QMutexLocker locker(&m_lock);
        m_current = time;
        m_index = int(std::clamp<qint64>((time - kBegin) / kFrameMs, 0, kFrames - 1));
        return true;
    }
    qint64 nextFrameTime() override
    {
        QMutexLocker locker(&m_lock);
        if (m_waiting)
            return 0;
        if (m_index < 0 || m_index >= kFrames)
            return kNoFrame;
        return kBegin + m_index * kFrameMs;
    }
    bool step() override
    {
        QMutexLocker locker(&m_lock);
        if (m_waiting || m_index < 0 || m_index >= kFrames)
            return false;
        m_current = kBegin + m_index * kFrameMs;
        m_index += m_direction == 0 ? 1 : -1;
        ++steps;
        return true;
    }
    // The source waits for data, or has it again.
    void setWaiting(bool waiting)
    {
        QMutexLocker locker(&m_lock);
        m_waiting = waiting;
        if (m_observer)
            m_observer->streamChanged(this, waiting ? 0 : kBegin + m_index * kFrameMs);
    }

    std::atomic<int> steps {0};

private:
    qint64 m_current = kBegin - kFrameMs;
    int m_index = 0;
    int m_direction = 0;
    bool m_waiting = false;
};

} // namespace tolmarc::test
