#pragma once

// A listening TCP endpoint on the network thread that hands every accepted
// connection to its observer, as a message socket or as a command socket.
//
// Thread: every operation and every observer call on the network thread.
// Observers are plain pointers, not counted; close detaches them. The observer
// adds its own reference to a socket it keeps.

#include "core/ifunknown.h"

#include <QByteArray>

struct IfMsgSocket;
struct IfCmdSocket;

struct IfNetworkServer : IfUnknownObject
{
    Q_IF_ID("{1DAA3C6D-2068-4ED7-85C9-CA471DED925B}")

    enum State : qint32 { Idle = 0, Listening = 1, Failed = 2, Closed = 3 };

    /** Slot 4. */
    virtual qint32 id() = 0;
    /** Slot 5: listens on every IPv4 address. */
    virtual bool listen(qint32 port) = 0;
    /** Slot 6: listens on one numeric IPv6 or IPv4 address; names are not resolved. */
    virtual bool listenOn(const QByteArray &address, qint32 port) = 0;
    /** Slot 7: the port given to the last listen call (0 asks the system for one). */
    virtual qint32 port() = 0;
    /** Slot 8. */
    virtual qint32 state() = 0;
    /** Slot 9: stops listening and detaches every observer. */
    virtual void close() = 0;
    /** Slot 10. */
    virtual QByteArray errorString() = 0;
};

struct IfMsgServerObserver
{
    /** Slot 0: the socket is already in state 2 and reading. */
    virtual void onNewConnection(qint32 serverId, IfMsgSocket *socket) = 0;
    /** Slot 1: one of IfNetworkServer::State. */
    virtual void onStateChanged(qint32 serverId, qint32 state) = 0;

protected:
    virtual ~IfMsgServerObserver() = default;
};

struct IfCmdServerObserver
{
    /** Slot 0: the command socket's message socket is already in state 2 and reading. */
    virtual void onNewConnection(qint32 serverId, IfCmdSocket *socket) = 0;
    /** Slot 1. */
    virtual void onStateChanged(qint32 serverId, qint32 state) = 0;

protected:
    virtual ~IfCmdServerObserver() = default;
};
