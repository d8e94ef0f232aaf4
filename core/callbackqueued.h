#pragma once

// Queued callbacks: each notification becomes a task on the receiver's task
// queue, so the receiver runs on the queue's thread, under the callback's
// recursive call lock. The receiver is not counted; the holder disconnects
// before the receiver goes away, and tasks still queued then do nothing.
//
//  - QCoreCallbackQueued<R, P, V>: keeps (parameter, code) pairs in arrival
//    order and posts one task per notification; forms as the direct kind.
//  - QCoreCallbackQueuedEmpty<R, V>: posts one task per notification; each
//    task makes one call.
//  - QCoreCallbackQueuedFrame<R, V>: keeps a frame queue (parameters that
//    are not frames are dropped), which drops a stale backlog at the next
//    self-contained frame (see QFrameQueue). On a single-thread queue it posts one task
//    per waiting frame; on a concurrent queue (a pool) it keeps at most one
//    task posted, which delivers one frame and re-posts itself while frames
//    wait, so a burst costs one pending task and frames arrive in order.

#include "core/callbackbase.h"
#include "core/framequeue.h"
#include "core/ifframe.h"

#include <QList>
#include <QMutexLocker>

#include <type_traits>
#include <utility>

template <class R, class P = IfUnknownObject, class V = int>
class QCoreCallbackQueued final : public QCoreCallbackQueuedBase
{
public:
    using Value = std::decay_t<V>;
    using MethodCode = void (R::*)(P *, int);
    using MethodCodeValue = void (R::*)(P *, int, V);
    using MethodParameter = void (R::*)(P *);

    QCoreCallbackQueued(IfTaskQueue *queue, R *receiver, MethodCode withCode,
        MethodCodeValue withValue, MethodParameter parameterOnly, Value value = Value())
        : QCoreCallbackQueuedBase(queue)
        , m_receiver(receiver)
        , m_withCode(withCode)
        , m_withValue(withValue)
        , m_parameterOnly(parameterOnly)
        , m_value(std::move(value))
    { }

    void invoke(void *, IfUnknownInterface *parameter, int code) override
    {
        QIfHolder<P> typed;
        if (parameter) {
            typed = QIfHolder<P>::adopt(qIfCast<P>(parameter));
            if (!typed)
                return;
        }
        {
            QMutexLocker locker(&m_listLock);
            m_waiting.append(Waiting {std::move(typed), code});
        }
        postSelf();
    }

    void run() override
    {
        Waiting item;
        bool taken = false;
        {
            QMutexLocker locker(&m_listLock);
            if (!m_waiting.isEmpty()) {
                item = m_waiting.takeFirst();
                taken = true;
            }
        }
        if (!taken)
            return;
        std::lock_guard<std::recursive_timed_mutex> locker(m_callLock);
        if (!m_receiver)
            return;
        if (m_withCode)
            (m_receiver->*m_withCode)(item.parameter.get(), item.code);
        else if (m_withValue)
            (m_receiver->*m_withValue)(item.parameter.get(), item.code, m_value);
        else if (m_parameterOnly)
            (m_receiver->*m_parameterOnly)(item.parameter.get());
    }

protected:
    void dropWaiting() override
    {
        QList<Waiting> dropped;
        {
            QMutexLocker locker(&m_listLock);
            dropped.swap(m_waiting);
        }
    }
    void clearTarget() override
    {
        m_receiver = nullptr;
        m_withCode = nullptr;
        m_withValue = nullptr;
        m_parameterOnly = nullptr;
    }

private:
    struct Waiting
    {
        QIfHolder<P> parameter;
        int code = 0;
    };

    R *m_receiver;
    MethodCode m_withCode;
    MethodCodeValue m_withValue;
    MethodParameter m_parameterOnly;
    const Value m_value;
    QList<Waiting> m_waiting;
};

template <class R, class V = int>
class QCoreCallbackQueuedEmpty final : public QCoreCallbackQueuedBase
{
public:
    using Value = std::decay_t<V>;
    using MethodPlain = void (R::*)();
    using MethodValue = void (R::*)(V);

    QCoreCallbackQueuedEmpty(IfTaskQueue *queue, R *receiver, MethodPlain plain,
        MethodValue withValue, Value value = Value())
        : QCoreCallbackQueuedBase(queue)
        , m_receiver(receiver)
        , m_plain(plain)
        , m_withValue(withValue)
        , m_value(std::move(value))
    { }

    void invoke(void *, IfUnknownInterface *, int) override { postSelf(); }

    void run() override
    {
        std::lock_guard<std::recursive_timed_mutex> locker(m_callLock);
        if (!m_receiver)
            return;
        if (m_plain)
            (m_receiver->*m_plain)();
        else if (m_withValue)
            (m_receiver->*m_withValue)(m_value);
    }

protected:
    void dropWaiting() override { }
    void clearTarget() override
    {
        m_receiver = nullptr;
        m_plain = nullptr;
        m_withValue = nullptr;
    }

private:
    R *m_receiver;
    MethodPlain m_plain;
    MethodValue m_withValue;
    const Value m_value;
};

template <class R, class V = int>
class QCoreCallbackQueuedFrame final : public QCoreCallbackQueuedBase
{
public:
    using Value = std::decay_t<V>;
    using Method = void (R::*)(IfFrame *, V);

    QCoreCallbackQueuedFrame(IfTaskQueue *queue, R *receiver, Method method, Value value = Value())
        : QCoreCallbackQueuedBase(queue)
        , m_concurrent(queue && queue->isConcurrent())
        , m_receiver(receiver)
        , m_method(method)
        , m_value(std::move(value))
    { }

    void invoke(void *, IfUnknownInterface *parameter, int) override
    {
        auto frame = QIfHolder<IfFrame>::adopt(qIfCast<IfFrame>(parameter));
        if (!frame)
            return;
        bool post = false;
        {
            QMutexLocker locker(&m_listLock);
            m_frames.push(frame.get());
            if (m_concurrent ? m_posted == 0 : m_posted < m_frames.size()) {
                ++m_posted;
                post = true;
            }
        }
        if (post)
            postSelf();
    }

    void run() override
    {
        QIfHolder<IfFrame> frame;
        {
            QMutexLocker locker(&m_listLock);
            m_frames.pop(frame.slot());
            // Each run answers one post; a concurrent queue's single task
            // stays counted until it decides below whether to post again.
            if (!m_concurrent && m_posted > 0)
                --m_posted;
        }
        if (frame) {
            std::lock_guard<std::recursive_timed_mutex> locker(m_callLock);
            if (m_receiver && m_method)
                (m_receiver->*m_method)(frame.get(), m_value);
        }
        if (!m_concurrent)
            return;
        bool post = false;
        {
            QMutexLocker locker(&m_listLock);
            if (m_posted > 0)
                --m_posted;
            if (m_posted == 0 && !m_frames.isEmpty()) {
                m_posted = 1;
                post = true;
            }
        }
        if (post)
            postSelf();
    }

protected:
    void dropWaiting() override
    {
        QFrameQueue dropped;
        QMutexLocker locker(&m_listLock);
        dropped.swap(m_frames); // released below, outside the lock
        locker.unlock();
    }
    void clearTarget() override
    {
        m_receiver = nullptr;
        m_method = nullptr;
    }

private:
    const bool m_concurrent;
    R *m_receiver;
    Method m_method;
    const Value m_value;
    QFrameQueue m_frames;
    int m_posted = 0;
};
