#pragma once

// The callback holder of one receiver. It builds the receiver's callbacks
// (queued on the task queue it was given, else direct without a call lock),
// subscribes them to their notifiers, keeps them and disconnects them all when
// it is cleared or destroyed, so that the receiver is never called after its
// holder is gone. Make the holder a member of the receiver, declared after
// whatever the receiver's methods use.
//
// A holder is used from one thread (its receiver's); connect and remove are
// not locked against each other.
//
// Method forms:
//   plain:  (P *, int), (P *, int, V) with a bound value, (P *)
//   empty:  (), (V) with a bound value
//   frame:  (IfFrame *, V) with a bound value
// P is the interface the parameter is looked up as (normally IfUnknownObject).

#include "core/callbackdirect.h"
#include "core/callbackqueued.h"

#include <QList>

class QCoreCallback
{
public:
    explicit QCoreCallback(IfTaskQueue *queue = nullptr);
    virtual ~QCoreCallback();
    QCoreCallback(const QCoreCallback &) = delete;
    QCoreCallback &operator=(const QCoreCallback &) = delete;

    IfTaskQueue *taskQueue() const { return m_queue; }

    // Plain kind, (parameter, code).
    template <class Receiver, class R, class P>
    bool connect(IfNotify *source, Receiver *receiver, void (R::*method)(P *, int))
    {
        R *r = receiver;
        if (m_queue)
            return keep(
                source, new QCoreCallbackQueued<R, P>(m_queue, r, method, nullptr, nullptr));
        return keep(source, new QCoreCallbackDirect<R, P>(r, method, nullptr, nullptr));
    }

    // Plain kind, (parameter, code, bound value).
    template <class Receiver, class R, class P, class V>
    bool connect(IfNotify *source, Receiver *receiver, void (R::*method)(P *, int, V),
        typename std::decay<V>::type value)
    {
        R *r = receiver;
        if (m_queue)
            return keep(source,
                new QCoreCallbackQueued<R, P, V>(
                    m_queue, r, nullptr, method, nullptr, std::move(value)));
        return keep(source,
            new QCoreCallbackDirect<R, P, V>(r, nullptr, method, nullptr, std::move(value)));
    }

    // Plain kind, (parameter).
    template <class Receiver, class R, class P>
    bool connect(IfNotify *source, Receiver *receiver, void (R::*method)(P *))
    {
        R *r = receiver;
        if (m_queue)
            return keep(
                source, new QCoreCallbackQueued<R, P>(m_queue, r, nullptr, nullptr, method));
        return keep(source, new QCoreCallbackDirect<R, P>(r, nullptr, nullptr, method));
    }

    // Empty kind, ().
    template <class Receiver, class R>
    bool connect(IfNotify *source, Receiver *receiver, void (R::*method)())
    {
        R *r = receiver;
        if (m_queue)
            return keep(source, new QCoreCallbackQueuedEmpty<R>(m_queue, r, method, nullptr));
        return keep(source, new QCoreCallbackDirectEmpty<R>(r, method, nullptr));
    }

    // Empty kind, (bound value).
    template <class Receiver, class R, class V>
    bool connect(IfNotify *source, Receiver *receiver, void (R::*method)(V),
        typename std::decay<V>::type value)
    {
        R *r = receiver;
        if (m_queue)
            return keep(source,
                new QCoreCallbackQueuedEmpty<R, V>(m_queue, r, nullptr, method, std::move(value)));
        return keep(
            source, new QCoreCallbackDirectEmpty<R, V>(r, nullptr, method, std::move(value)));
    }

    // Frame kind, (frame, bound value).
    template <class Receiver, class R, class V>
    bool connect(IfNotify *source, Receiver *receiver, void (R::*method)(IfFrame *, V),
        typename std::decay<V>::type value)
    {
        R *r = receiver;
        if (m_queue)
            return keep(
                source, new QCoreCallbackQueuedFrame<R, V>(m_queue, r, method, std::move(value)));
        return keep(source, new QCoreCallbackDirectFrame<R, V>(r, method, std::move(value)));
    }

    // Disconnects and drops every held callback subscribed to the notifier.
    void remove(IfNotify *source);
    // Disconnects and drops every held callback.
    void clear();

    int count() const { return m_callbacks.size(); }

private:
    // Subscribes the new callback and keeps it; a null notifier drops it.
    bool keep(IfNotify *source, QCoreCallbackBase *callback);

    IfTaskQueue *m_queue;
    QList<QIfHolder<IfCallbackProxy>> m_callbacks;
};
