#pragma once

// A command channel over one framed connection: commands sent to an object
// path on the peer complete when the peer's response arrives; commands and
// messages that the peer sends are handed to the observer.
//
// Thread: every operation on the network thread (from network-scheduler tasks
// or from observer calls); every observer call arrives there. The observer is
// a plain pointer, forgotten by close and shutdown.

#include "core/ifunknown.h"

#include <QString>

struct IfCmd;
struct IfMsg;
struct IfWriteBufferObserver;

struct IfCmdSocketObserver
{
    /** Slot 0: the peer asks this end to execute a command; its answer goes
        out when the command finishes. */
    virtual void onCommand(qint32 socketId, const QString &path, IfCmd *command) = 0;
    /** Slot 1: a frame of a type the command channel does not interpret. */
    virtual void onFrame(qint32 socketId, qint32 type, const char *data, qint32 length) = 0;
    /** Slot 2: the peer sent a message; it is acknowledged after this call. */
    virtual void onMessage(qint32 socketId, const QString &path, IfMsg *message) = 0;
    /** Slot 3: the message socket's state (IfMsgSocket::State). */
    virtual void onStateChanged(qint32 socketId, qint32 state) = 0;

protected:
    virtual ~IfCmdSocketObserver() = default;
};

struct IfCmdSocket : IfUnknownObject
{
    Q_IF_ID("{F8F68834-0D58-4D63-8077-5211807A2A4D}")

    // Frame types of the command channel.
    enum FrameType : qint32 {
        MessageFrame = 1501,
        RequestFrame = 1502,
        ResponseFrame = 1503,
        AckFrame = 1504,
    };
    static constexpr qint64 kDefaultTimeoutMs = 300000;
    // How many of the peer's requests one connection may have in flight; a
    // request beyond is answered with 2 (option "networkMaxRequestsInFlight").
    static constexpr int kDefaultMaxRequestsInFlight = 1000;

    /** Slot 4: the message socket's id. */
    virtual qint32 id() = 0;
    /** Slot 5: values below 2 become 1; while connected the check is re-armed. */
    virtual void setTimeout(qint64 ms) = 0;
    /** Slot 6. */
    virtual qint64 timeout() = 0;
    /** Slot 7. */
    virtual void connectTo(const QByteArray &host, qint32 port) = 0;
    /** Slot 8. */
    virtual void shutdown() = 0;
    /** Slot 9. */
    virtual void close() = 0;
    /** Slot 10: the command completes later through its own status. */
    virtual void sendCommand(const QString &path, IfCmd *command) = 0;
    /** Slot 11. */
    virtual void sendMessage(const QString &path, IfMsg *message) = 0;
    /** Slot 12: false when the frame could not be queued. */
    virtual bool writeFrame(qint32 type, const char *data, qint32 length) = 0;
    /** Slot 13: the id is reported in every later observer call. */
    virtual void setObserver(IfCmdSocketObserver *observer, qint32 id) = 0;
    /** Slot 14. */
    virtual void setReadEnabled(bool enabled) = 0;
    /** Slot 15. */
    virtual void setWriteBufferObserver(IfWriteBufferObserver *observer) = 0;
    /** Slot 16. */
    virtual QString peerAddress() = 0;
    /** Slot 17. */
    virtual quint16 peerPort() = 0;
    /** Slot 18. */
    virtual qint32 state() = 0;
    /** Slot 19. */
    virtual QString errorString() = 0;
};
