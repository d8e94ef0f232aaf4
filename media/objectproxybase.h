#pragma once

// The common base of every object proxy: the meeting point of an object's
// users (IfX, IfObjectProxy or an interface derived from it) and the one
// observer that serves it (IfXService, IfObjectProxyService or derived).
// Both faces share one reference count.
//
// Threads: any. The mutex guards the observer pointer (and, in derived
// classes, their own state); the observer's takeCommand runs under it, so it
// must only queue the command: a delivery that the observer would run at once
// on its own thread runs when the intake ends, after the mutex was released
// (see QObjectProxyIntake). Notifications are sent after the mutex is
// released, on the thread that attached, detached or published. The proxy
// holds no reference on its observer, which detaches before it is destroyed;
// a proxy does not detach its observer when it is destroyed itself.

#include "core/ifmsg.h"
#include "core/ifobjectproxy.h"
#include "core/notify.h"

#include <QMutex>
#include <QMutexLocker>

template <class IfX, class IfXService> class QObjectProxyBase : public IfX, public IfXService
{
    Q_IF_COUNTED
public:
    QObjectProxyBase() = default;
    QObjectProxyBase(const QObjectProxyBase &) = delete;
    QObjectProxyBase &operator=(const QObjectProxyBase &) = delete;

    // Answers IfUnknownObject, the users' interface and IfObjectProxy with the
    // users' face, the serving interface and IfObjectProxyService with the
    // serving face.
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<QIfAs<IfUnknownObject, IfX>, IfX, QIfAs<IfObjectProxy, IfX>,
            IfXService, QIfAs<IfObjectProxyService, IfXService>>(this, id, out);
    }

    bool isAttached() override
    {
        QMutexLocker locker(&m_mutex);
        return m_observer != nullptr;
    }

    QNotify *connectionNotify() override { return &m_connectionNotify; }
    QNotify *messageNotify() override { return &m_messageNotify; }

    void request(IfMsgBase *command) override
    {
        if (!command)
            return;
        // Destroyed after the locker below.
        QObjectProxyIntake intake;
        {
            QMutexLocker locker(&m_mutex);
            if (m_observer) {
                m_observer->takeCommand(command);
                return;
            }
        }
        // Nobody serves the object; a command completed before keeps its
        // result, and a message ignores the completion.
        command->finish(QCmdResult::NoDestination);
    }

    bool attach(IfObjectProxyObserver *observer) override
    {
        {
            QMutexLocker locker(&m_mutex);
            if (!observer || m_observer)
                return false;
            m_observer = observer;
        }
        m_connectionNotify.notify(nullptr, 0);
        return true;
    }

    bool detach() override
    {
        {
            QMutexLocker locker(&m_mutex);
            if (!m_observer)
                return false;
            m_observer = nullptr;
        }
        m_connectionNotify.notify(nullptr, 0);
        return true;
    }

    bool notifyObservers(IfMsgBase *message) override
    {
        if (!message)
            return false;
        m_messageNotify.notify(message, 0);
        return true;
    }

protected:
    ~QObjectProxyBase() override = default;

    QMutex m_mutex;

private:
    QNotify m_connectionNotify;
    QNotify m_messageNotify;
    IfObjectProxyObserver *m_observer = nullptr;
};
