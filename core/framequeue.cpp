#include "core/framequeue.h"

#include <limits>

namespace {

// A frame without a description (only test doubles have none) counts as a
// delta frame and never clears the queue.
bool standsAlone(IfFrameMeta *meta)
{
    if (!meta)
        return false;
    const int format = meta->format();
    return meta->key() || format == QMediaFormat::Picture || format == QMediaFormat::Pcm;
}

qint64 timeOf(IfFrame *frame)
{
    IfFrameMeta *meta = frame->meta();
    return meta ? meta->time() : 0;
}

// later - earlier, held at the ends of the range: the times come from a peer
// and may lie anywhere in it.
qint64 saturatedDifference(qint64 later, qint64 earlier)
{
    qint64 difference = 0;
    if (!__builtin_sub_overflow(later, earlier, &difference))
        return difference;
    return earlier < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace

void QFrameQueue::push(IfFrame *frame)
{
    if (!frame)
        return;
    const bool alone = standsAlone(frame->meta());
    if (!m_frames.isEmpty() && alone
        && saturatedDifference(timeOf(frame), timeOf(m_frames.first())) > m_maxAgeMs)
        clear();
    if (alone) {
        m_hadStandAlone = true;
        m_waitStandAlone = false;
    } else if (m_waitStandAlone) {
        return;
    }
    if (m_frames.size() >= m_maxFrames) {
        clear();
        if (!alone && m_hadStandAlone) {
            m_waitStandAlone = true;
            return;
        }
    }
    frame->addRef();
    m_frames.append(frame);
}

bool QFrameQueue::pop(IfFrame **out)
{
    if (m_frames.isEmpty())
        return false;
    IfFrame *frame = m_frames.takeFirst();
    if (!out) {
        frame->release();
        return false;
    }
    *out = frame; // the queue's reference goes to the caller
    return true;
}

void QFrameQueue::clear()
{
    QList<IfFrame *> frames;
    frames.swap(m_frames);
    for (IfFrame *frame : qAsConst(frames))
        frame->release();
}
