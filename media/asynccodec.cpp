/*
 * Feeds queued frames to a codec one at a time on a thread pool and passes each outcome to an
 * observer. push starts a run when none is pending, and run handles one frame and puts itself back
 * on the pool while frames remain. m_scheduled, guarded by the same mutex as the queue, ties the
 * two together.
 */
#include "media/asynccodec.h"

#include "core/notify.h"
#include "media/decoder.h"

#include <QMutexLocker>

QAsyncCodec::QAsyncCodec(
    IfTaskQueue *pool, IfFrameAllocator *allocator, IfMediaObject *codec, IfCallback *observer)
    : m_pool(pool)
    , m_allocator(allocator)
    , m_codec(codec)
    , m_observer(observer)
{ }

QAsyncCodec::~QAsyncCodec()
{
    m_queue.clear();
    if (m_codec)
        m_codec->deleteThis();
}

bool QAsyncCodec::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<QIfAs<IfUnknownObject, IfMediaObjectAsync>, IfMediaObjectAsync, IfTask>(
        this, id, out);
}

bool QAsyncCodec::push(IfFrame *frame)
{
    bool schedule = false;
    {
        QMutexLocker locker(&m_mutex);
        m_queue.push(frame);
        if (!m_scheduled && m_pool) {
            m_scheduled = true;
            schedule = true;
        }
    }
    // Outside the lock: a pool may run the task before execute returns.
    if (schedule)
        m_pool->execute(static_cast<IfTask *>(this));
    return true;
}

void QAsyncCodec::clear()
{
    // The frames are swapped out so that they are released after the unlock, and push need not
    // wait for that.
    QFrameQueue dropped;
    QMutexLocker locker(&m_mutex);
    dropped.swap(m_queue);
    locker.unlock();
}

bool QAsyncCodec::isScheduled()
{
    QMutexLocker locker(&m_mutex);
    return m_scheduled;
}

int QAsyncCodec::queued()
{
    QMutexLocker locker(&m_mutex);
    return m_queue.size();
}

void QAsyncCodec::run()
{
    QIfHolder<IfFrame> frame;
    {
        QMutexLocker locker(&m_mutex);
        // clear may have emptied the queue since this run was scheduled; the run then ends without
        // an observer call.
        if (!m_queue.pop(frame.slot())) {
            m_scheduled = false;
            return;
        }
    }
    beforeProcess();
    QIfHolder<IfFrame> result;
    if (!m_codec || !m_codec->process(frame.get(), result.slot()))
        result = nullptr;
    if (m_observer)
        m_observer->invoke(nullptr, result.get(), 0);
    bool again = false;
    {
        // The emptiness test and the flag reset share one lock. Otherwise a push in between would
        // still see a run scheduled, and its frame would be left waiting.
        QMutexLocker locker(&m_mutex);
        if (m_queue.isEmpty())
            m_scheduled = false;
        else
            again = true;
    }
    if (again)
        m_pool->execute(static_cast<IfTask *>(this));
}

// m_encoder is the same object that the base class holds as its codec and deletes, so it must not
// be deleted here.
QAsyncEncoder::QAsyncEncoder(IfTaskQueue *pool, IfFrameAllocator *allocator, QEncoder *encoder,
    int codec, IfCallback *observer)
    : QAsyncCodec(pool, allocator, encoder, observer)
    , m_encoder(encoder)
    , m_targetCodec(codec)
{ }
