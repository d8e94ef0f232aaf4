#include "core/framequeue.h"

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

} // namespace

void QFrameQueue::push(IfFrame *frame)
{
    if (!frame)
        return;
    const bool alone = standsAlone(frame->meta());
    if (!m_frames.isEmpty() && alone && timeOf(frame) - timeOf(m_frames.first()) > m_maxAgeMs)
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
