#pragma once

// The shared part of every callback object: one reference count behind the
// IfCallback face (what the notifier calls) and the IfCallbackProxy face (what
// the holder keeps), and the notifier the callback is subscribed to.
//
// The notifier is not counted: a connection must be disconnected before its
// notifier is destroyed (holders live inside their receivers and are cleared
// by them; commands are kept alive by whoever waits on them).

#include "core/blockcache.h"
#include "core/ifcallbackproxy.h"
#include "core/iftask.h"
#include "core/notify.h"

#include <QMutex>

#include <atomic>
#include <memory>
#include <mutex>

class QCoreCallbackBase : public IfCallback, public IfCallbackProxy
{
    Q_IF_COUNTED
public:
    QCoreCallbackBase(const QCoreCallbackBase &) = delete;
    QCoreCallbackBase &operator=(const QCoreCallbackBase &) = delete;

    // Answers IfUnknownObject (with the IfCallback face), IfCallback and
    // IfCallbackProxy.
    bool queryInterface(const QIfId &id, void **out) override;
    IfNotify *source() override { return m_source.load(); }

    // Subscribes this callback to the notifier with a null user pointer; false
    // for a null notifier or when already subscribed.
    bool subscribe(IfNotify *source);

    IfCallback *callbackFace() { return this; }

protected:
    QCoreCallbackBase() = default;
    ~QCoreCallbackBase() override = default;

    // Forgets the notifier and unsubscribes from it (once).
    void unsubscribe();

private:
    std::atomic<IfNotify *> m_source {nullptr};
};

// Direct kinds: the receiver runs on the notifying thread, under the
// notifier's lock and, when the callback was built with one, under its own
// non-recursive call lock (a receiver that disconnects its own callback from
// inside the call must not use one).
class QCoreCallbackDirectBase : public QCoreCallbackBase
{
public:
    void disconnect() override;

protected:
    explicit QCoreCallbackDirectBase(bool withCallLock);
    ~QCoreCallbackDirectBase() override;

    // Clears receiver and method; called under the call lock.
    virtual void clearTarget() = 0;

    // Locks the call lock when the callback has one.
    class CallLocker
    {
    public:
        explicit CallLocker(QCoreCallbackDirectBase *callback)
            : m_lock(callback->m_callLock.get())
        {
            if (m_lock)
                m_lock->lock();
        }
        ~CallLocker()
        {
            if (m_lock)
                m_lock->unlock();
        }
        CallLocker(const CallLocker &) = delete;
        CallLocker &operator=(const CallLocker &) = delete;

    private:
        QMutex *m_lock;
    };

private:
    std::unique_ptr<QMutex> m_callLock;
};

// Queued kinds: every notification becomes a task on the receiver's task
// queue, so the receiver runs on the queue's thread. The recursive call lock
// is held while the receiver runs and while disconnecting, so a disconnect
// from inside the receiver's own delivery succeeds at once and one from any
// other thread waits for the delivery in progress.
class QCoreCallbackQueuedBase : public QCoreCallbackBase, public IfTask
{
public:
    // One is made per subscription, so once per command in flight.
    Q_CORE_BLOCK_CACHED
    // How long a disconnect waits for a delivery in progress before the
    // process ends: returning earlier would let the receiver be destroyed
    // while it still runs.
    static constexpr int kDisconnectWaitMs = 60000;

    bool addRef() override { return QCoreCallbackBase::addRef(); }
    bool release() override { return QCoreCallbackBase::release(); }
    qint32 refCount() override { return QCoreCallbackBase::refCount(); }

    // Answers IfUnknownObject (with the IfCallback face), IfCallback,
    // IfCallbackProxy and IfTask.
    bool queryInterface(const QIfId &id, void **out) override;

    void disconnect() override;

    IfTaskQueue *taskQueue() const { return m_queue; }

protected:
    explicit QCoreCallbackQueuedBase(IfTaskQueue *queue);
    ~QCoreCallbackQueuedBase() override;

    void postSelf();

    // Drops every waiting notification; called without any lock held.
    virtual void dropWaiting() = 0;
    // Clears receiver and method; called under the call lock.
    virtual void clearTarget() = 0;

    // Standard mutexes: one callback is made per subscription (one per command
    // in flight), and these cost no heap block of their own.
    std::recursive_timed_mutex m_callLock;
    QMutex m_listLock;

private:
    IfTaskQueue *m_queue;
};
