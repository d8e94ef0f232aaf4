/*
 * Collects bytes and frames in a running window and derives the rates from the window before it.
 */
#include "media/mediabitrate.h"

void QMediaBitrate::add(int bytes, qint64 nowMs)
{
    if (nowMs - m_windowStart > m_windowMs) {
        m_windowStart = nowMs;
        m_previousBytes = m_bytes;
        // The sample that ends a window already counts for the new one.
        m_bytes = bytes;
        m_previousFrames = m_frames;
        m_frames = 1;
    } else {
        m_bytes += bytes;
        m_frames += 1;
    }
}

qint64 QMediaBitrate::bytesPerSecond(qint64 nowMs) const
{
    if (stalled(nowMs))
        return 0;
    // Divides by the window in seconds: 500000 bytes in 2000 ms give 250000.
    return qint64(double(m_previousBytes) / (m_windowMs / 1000.0));
}

int QMediaBitrate::framesPerSecond(qint64 nowMs) const
{
    if (stalled(nowMs))
        return 0;
    return int(double(m_previousFrames) / (m_windowMs / 1000.0));
}
