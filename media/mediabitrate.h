#pragma once

// Bitrate and frame rate of a stream over windows of 2000 ms: the rates are
// those of the last complete window, and both fall to 0 once nothing arrived
// for more than 3000 ms after the current window began.
//
// Thread: guarded by its owner's lock. The operations without a time read
// the meter's monotonic clock; the ones with a time take milliseconds of that
// same clock's scale, so that a caller can drive it.

#include <QElapsedTimer>
#include <QtGlobal>

class QMediaBitrate
{
public:
    static constexpr int kWindowMs = 2000;

    QMediaBitrate() { m_clock.start(); }

    void add(int bytes) { add(bytes, m_clock.elapsed()); }
    qint64 bytesPerSecond() const { return bytesPerSecond(m_clock.elapsed()); }
    int framesPerSecond() const { return framesPerSecond(m_clock.elapsed()); }

    void add(int bytes, qint64 nowMs);
    qint64 bytesPerSecond(qint64 nowMs) const;
    int framesPerSecond(qint64 nowMs) const;

private:
    bool stalled(qint64 nowMs) const { return nowMs - m_windowStart > m_windowMs + 1000; }

    int m_frames = 0;
    int m_previousFrames = 0;
    qint64 m_bytes = 0;
    qint64 m_previousBytes = 0;
    qint64 m_windowStart = 0;
    int m_windowMs = kWindowMs;
    QElapsedTimer m_clock;
};
