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

#include "core/ifunknown.h"

class QString;
struct IfMsgBase;
struct IfObjectManager;
struct IfObjectProxyService;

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
