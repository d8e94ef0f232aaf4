#pragma once

// A framed TCP connection: every frame is an 8-byte header of two 32-bit
// little-endian integers (type, body length) followed by the body.
//
// Thread: every operation is made on the network thread and every observer
// call arrives there. Observers are plain pointers, not counted; they are
// detached by close.

#include "core/ifunknown.h"

#include <QString>

// Told of every received frame and every change of the connection state.
struct IfMsgSocketObserver
{
    /** Slot 0: data is null when length is 0; it is valid only during the call. */
    virtual void onData(qint32 socketId, qint32 type, const char *data, qint32 length) = 0;
    /** Slot 1: one of IfMsgSocket::State. */
    virtual void onStateChanged(qint32 socketId, qint32 state) = 0;

protected:
    virtual ~IfMsgSocketObserver() = default;
};

// Told when the send buffer fills past its high mark and when it has drained
// completely, each once per crossing.
struct IfWriteBufferObserver
{
    /** Slot 0. */
    virtual void onWriteBufferFull(qint32 socketId) = 0;
    /** Slot 1. */
    virtual void onWriteBufferEmpty(qint32 socketId) = 0;

protected:
    virtual ~IfWriteBufferObserver() = default;
};

struct IfMsgSocket : IfUnknownObject
{
    Q_IF_ID("{210C2985-95EB-4B5B-AE51-AB9DB0C43A73}")

    enum State : qint32 { Idle = 0, Connecting = 1, Connected = 2, Closed = 3, Failed = 4 };

    // Limits on receipt, compared as unsigned values: a larger type or length
    // ends the connection.
    static constexpr quint32 kMaxFrameType = 100000;
    static constexpr quint32 kMaxFrameLength = 104857600;
    // Limit on sending: a frame with its header can be at most this long.
    static constexpr qint32 kMaxSendFrame = 4194304;
    static constexpr qint32 kHeaderSize = 8;

    /** Slot 4. */
    virtual qint32 id() = 0;
    /** Slot 5. */
    virtual qint32 state() = 0;
    /** Slot 6: the last error text, empty until the first error; also why
        the socket closed itself (a frame beyond the limits, a full send
        buffer). */
    virtual QString errorString() = 0;
    /** Slot 7: numeric text; empty when not connected. */
    virtual QString peerAddress() = 0;
    /** Slot 8: 0 when not connected. */
    virtual quint16 peerPort() = 0;
    /** Slot 9: replaces the observer and the id reported to it. */
    virtual void setObserver(IfMsgSocketObserver *observer, qint32 id) = 0;
    /** Slot 10: a failure (or a socket that is not open) is a socket error. */
    virtual void setSendBufferSize(qint32 bytes) = 0;
    /** Slot 11: as slot 10. */
    virtual void setReceiveBufferSize(qint32 bytes) = 0;
    /** Slot 12: queues one frame. False when the socket is closed or failed,
        and false (closing the socket) when the send buffer cannot take it. */
    virtual bool write(qint32 type, const char *data, qint32 length) = 0;
    /** Slot 13: resolves the host and connects asynchronously. */
    virtual void connectTo(const QByteArray &host, qint32 port) = 0;
    /** Slot 14: pauses or resumes the delivery of frames. */
    virtual void setReadEnabled(bool enabled) = 0;
    /** Slot 15: null clears it. */
    virtual void setWriteBufferObserver(IfWriteBufferObserver *observer) = 0;
    /** Slot 16: shuts both directions down, then closes. */
    virtual void shutdown() = 0;
    /** Slot 17: closes and detaches the observers. */
    virtual void close() = 0;
    /** Slot 18: the longest frame body this socket takes from now on
        (kMaxFrameLength at first); a longer one ends the connection. A
        server lowers it for a connection that has not logged in. */
    virtual void setReceiveLimit(quint32 bytes) = 0;
};
