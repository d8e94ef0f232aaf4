#pragma once

// Sends single commands or messages to other hosts that speak the command
// protocol, each over a connection of its own that is opened for the one
// entry and closed afterwards. Offered by the application object
// (IfApp::cmdDispatcher) between its start and stop sequences.
//
// The outcome reaches the caller only through the command's status: the
// peer's result; 8 when the connection failed while the request was out; 6
// when the peer did not answer within the time-out; 4 when the login was
// refused; 3 when no connection could be made, it ended before the request
// went out, or the login kind is unknown. Messages have no status.
//
// Thread: dispatch may be called from any thread.

#include <QString>

struct IfMsgBase;

struct IfNetworkCmdDispatcher
{
    enum LoginKind : qint32 {
        MessageLogin = 0, // NetLoginMsg, answered by NetLoginStatusMsg
        FrameLogin = 1, // a 60-byte frame of type 20, answered by type 21
    };

    /** Slot 0: queues the command or message (a reference is kept). address
        is a host or an at-sign proxy address; an empty login skips the login;
        only the low 32 bits of timeoutMs are used; tag is kept with the entry
        and has no effect. */
    virtual void dispatch(const QString &path, IfMsgBase *command, const QString &address,
        qint32 port, const QString &login, const QString &password, qint64 timeoutMs,
        qint32 loginKind, qint32 tag)
        = 0;
    /** Slot 1. */
    virtual ~IfNetworkCmdDispatcher() = default;
};
