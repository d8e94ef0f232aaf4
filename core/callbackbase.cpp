#include "core/callbackbase.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <thread>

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
    // The common case, no delivery under way (or this thread's own), takes
    // the lock at once. A delivery on another thread is waited for with
    // plain tries: the timed lock of the C library is one that ThreadSanitizer
    // does not see taken, and this wait is rare.
    if (!m_callLock.try_lock()) {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + milliseconds(kDisconnectWaitMs);
        auto pause = microseconds(10);
        while (!m_callLock.try_lock()) {
            if (steady_clock::now() >= deadline)
                qFatal("Queued callback: a delivery did not finish within %d ms; the receiver "
                       "cannot be disconnected safely",
                    kDisconnectWaitMs);
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, microseconds(1000));
        }
    }
    clearTarget();
    m_callLock.unlock();
}
