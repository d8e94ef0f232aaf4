#pragma once

// The two sides of an object proxy as its serving observer sees them.
//
// IfObjectProxyService is the serving side of a proxy (the proxy itself
// implements it): it takes one observer, which receives every command run on
// the proxy, and publishes messages to the proxy's subscribers.
//
// IfObjectProxyObserver is what the proxy calls: takeCommand runs while the
// proxy holds its own (non-recursive) lock, so it only queues the command and
// returns, and never calls back into the proxy.
//
// QObjectProxyIntake is how a proxy hands a command over: it holds one around
// its locked call of takeCommand. An observer called on its own thread, where
// it would deliver at once, leaves that delivery to the intake, which runs it
// when it ends, after the proxy released its lock. So a handler may run
// commands on its own object, publish through it and detach, and the proxy's
// other callers never wait for a handler.

#include "core/ifunknown.h"

#include <QList>

class QString;
struct IfMsgBase;
struct IfObjectManager;
struct IfObjectProxyService;
struct IfObjectProxyObserver;
struct IfTask;

// A local of the proxy's hand-over, constructed before its lock is taken:
//     QObjectProxyIntake intake;
//     { QMutexLocker locker(&m_mutex); m_observer->takeCommand(command); }
// One thread's intakes nest; each belongs to the thread that made it.
class QObjectProxyIntake
{
public:
    QObjectProxyIntake();
    // Runs the deliveries left to it, in the order they were left, on this
    // thread and after the proxy's lock was released.
    ~QObjectProxyIntake();
    QObjectProxyIntake(const QObjectProxyIntake &) = delete;
    QObjectProxyIntake &operator=(const QObjectProxyIntake &) = delete;

    // The innermost intake of the calling thread; null outside one.
    static QObjectProxyIntake *current();

    // For observers, inside takeCommand: marks the observer whose delivery
    // task may now run at once (null when its takeCommand ends) ...
    void setTaking(IfObjectProxyObserver *observer) { m_taking = observer; }
    bool isTaking(IfObjectProxyObserver *observer) const
    {
        return observer && m_taking == observer;
    }
    // ... and keeps that task (with a reference) to run when the intake ends.
    void defer(IfTask *delivery);

private:
    QObjectProxyIntake *m_outer;
    IfObjectProxyObserver *m_taking = nullptr;
    QList<IfTask *> m_deferred; // one reference each
};

// Not counted: owned by the serving object, which detaches it before
// destroying it.
struct IfObjectProxyObserver
{
    /** Slot 0: takes a command (or message) for handling, adding its own reference. */
    virtual void takeCommand(IfMsgBase *command) = 0;
    /** Slot 1. */
    virtual ~IfObjectProxyObserver() = default;
    /** Slot 2: attaches to the proxy's serving side; false when null or already attached. */
    virtual bool attach(IfObjectProxyService *service) = 0;
    /** Slot 3: attaches to the proxy at the path (created on demand by the manager). */
    virtual bool attachPath(IfObjectManager *manager, const QString &path) = 0;
    /** Slot 4: false when not attached. */
    virtual bool detach() = 0;
};

struct IfObjectProxyService : IfUnknownObject
{
    Q_IF_ID("{797B2B58-FEE8-4B14-8B1A-83856F85290A}")

    /** Slot 4: makes the observer the one observer; false when null or one is attached. */
    virtual bool attach(IfObjectProxyObserver *observer) = 0;
    /** Slot 5: removes the attached observer; false when none. */
    virtual bool detach() = 0;
    /** Slot 6: notifies the proxy's message subscribers with (message, 0); false for null. */
    virtual bool notifyObservers(IfMsgBase *message) = 0;
};

struct IfCmdBase;
class QNotify;

// The users' side of an object proxy: whoever holds the proxy runs commands
// on it, subscribes to the messages it publishes and watches whether an
// observer serves it. Every operation may be called from any thread.
struct IfObjectProxy : IfUnknownObject
{
    Q_IF_ID("{05C9881E-EE64-4896-9FD1-E4084225135E}")

    /** Slot 4: whether an observer is attached. */
    virtual bool isAttached() = 0;
    /** Slot 5: notified with (null, 0) on every attach and detach; borrowed. */
    virtual QNotify *connectionNotify() = 0;
    /** Slot 6: hands the command or message to the observer; with none attached a
        command is finished with 10 and a message goes nowhere. */
    virtual void request(IfMsgBase *command) = 0;
    /** Slot 7: notified with (message, 0) for every published message; borrowed. */
    virtual QNotify *messageNotify() = 0;
};
