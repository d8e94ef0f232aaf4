#include "core/callbackbase.h"

#include <QtGlobal>

bool QCoreCallbackBase::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<QIfAs<IfUnknownObject, IfCallback>, IfCallback, IfCallbackProxy>(
        this, id, out);
}

bool QCoreCallbackBase::subscribe(IfNotify *source)
{
    IfNotify *expected = nullptr;
    if (!source || !m_source.compare_exchange_strong(expected, source))
        return false;
    return source->add(callbackFace(), nullptr);
}

void QCoreCallbackBase::unsubscribe()
{
    if (IfNotify *source = m_source.exchange(nullptr))
        source->remove(callbackFace(), nullptr);
}

QCoreCallbackDirectBase::QCoreCallbackDirectBase(bool withCallLock)
    : m_callLock(withCallLock ? new QMutex : nullptr)
{ }

QCoreCallbackDirectBase::~QCoreCallbackDirectBase() = default;

void QCoreCallbackDirectBase::disconnect()
{
    // The notifier may hold the last reference besides the caller's.
    QIfHolder<IfCallback> keep(callbackFace());
    {
        CallLocker locker(this);
        clearTarget();
    }
    unsubscribe();
}

QCoreCallbackQueuedBase::QCoreCallbackQueuedBase(IfTaskQueue *queue)
    : m_queue(queue)
{ }

QCoreCallbackQueuedBase::~QCoreCallbackQueuedBase() = default;

bool QCoreCallbackQueuedBase::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<QIfAs<IfUnknownObject, IfCallback>, IfCallback, IfCallbackProxy, IfTask>(
        this, id, out);
}

void QCoreCallbackQueuedBase::postSelf()
{
    if (m_queue)
        m_queue->post(static_cast<IfTask *>(this));
}

void QCoreCallbackQueuedBase::disconnect()
{
    QIfHolder<IfCallback> keep(callbackFace());
    unsubscribe();
    dropWaiting();
    if (!m_callLock.tryLock(kDisconnectWaitMs))
        qFatal("Queued callback: a delivery did not finish within %d ms; the receiver cannot be "
               "disconnected safely",
            kDisconnectWaitMs);
    clearTarget();
    m_callLock.unlock();
}
