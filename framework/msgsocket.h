#pragma once

// QMsgSocket: one framed TCP connection on the network thread's I/O service.
//
// Thread: made, used and destroyed on the network thread; all completions and
// observer calls run there. Counted: created with count 0, the creator adds
// the first reference; every asynchronous operation holds a reference until
// its completion has run, so the socket outlives its owners' references while
// operations are pending. Completions that belong to a closed connection
// change nothing.

#include "framework/ifmsgsocket.h"
#include "framework/msgframereader.h"
#include "framework/msgsendbuffer.h"
#include "framework/networksocketregistry.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

class QNetworkSchedulerLink;

class QMsgSocket : public IfMsgSocket, private QNetworkClosable
{
    Q_IF_COUNTED
public:
    // Back-pressure: the write-buffer observer hears "full" once this many bytes
    // are unsent and "empty" once everything is sent.
    static constexpr qint32 kWriteBufferHighMark = 2097152;
    // Client connections ask the system for this receive buffer.
    static constexpr qint32 kClientReceiveBuffer = 524288;

    QMsgSocket(qint32 id, boost::asio::io_context &io, IfMsgSocketObserver *observer);
    ~QMsgSocket() override;

    bool queryInterface(const QIfId &id, void **out) override;

    qint32 id() override { return m_id; }
    qint32 state() override { return m_state; }
    QString errorString() override { return m_errorText; }
    QString peerAddress() override;
    quint16 peerPort() override;
    void setObserver(IfMsgSocketObserver *observer, qint32 id) override;
    void setSendBufferSize(qint32 bytes) override;
    void setReceiveBufferSize(qint32 bytes) override;
    bool write(qint32 type, const char *data, qint32 length) override;
    void connectTo(const QByteArray &host, qint32 port) override;
    void setReadEnabled(bool enabled) override;
    void setWriteBufferObserver(IfWriteBufferObserver *observer) override;
    void shutdown() override;
    void close() override;
    void setReceiveLimit(quint32 bytes) override;

    // Starts a connection that the network server has accepted into tcpSocket().
    void startAccepted();
    boost::asio::ip::tcp::socket &tcpSocket() { return m_socket; }

    qint32 errorCode() const { return m_errorCode; }
    // Why the connection ended, for the log: "the peer closed the
    // connection" (or reset it), the error text (an oversize frame, a full send buffer, a
    // network error) or "closed by this side"; empty while it is open.
    QString closeReason() const;
    qint32 sendPending() const { return m_send.pending(); }
    // The bytes of this connection that the peer's system has acknowledged:
    // what the peer has taken in so far. It stops growing once the peer's
    // receive buffer is full and its program reads nothing; it is read from
    // the system, so it also grows while the network thread is busy
    // elsewhere or a write is half done. 0 once the connection is closed,
    // -1 where the system does not tell.
    qint64 deliveredBytes();
    // Ends the connection at once with a reset: what is still unsent, here
    // and in the system, is dropped, and the peer sees the end at once even
    // when it has not read for a long time. reason becomes the close reason.
    void abort(const QString &reason);

private:
    using Endpoints = boost::asio::ip::tcp::resolver::results_type;

    void setState(qint32 state);
    void handleError(const boost::system::error_code &error);
    void connectNext(Endpoints endpoints, Endpoints::iterator it, quint64 attempt);
    bool canRead() const { return m_state == Connected && m_readEnabled && m_socket.is_open(); }
    void setNoDelay();
    QString stopDescription() override;
    bool closeForStop() override;
    void startReading();
    // Delivers the complete frames read; *any tells whether there was one.
    bool deliverBuffered(bool *any = nullptr);
    // After a read: delivers its frames, runs the tasks they queued on the
    // network scheduler, then starts the next read.
    void continueReading();
    // Takes the next frame out of the reader and hands it to the observer;
    // an oversize header closes the connection.
    QMsgFrameReader::Result deliverOne();
    // Every case of write but the common one.
    bool writeFrame(qint32 type, const char *data, qint32 length);
    // Bodies up to this size take the inline path of write.
    static constexpr qint32 kSmallFrame = 256;
    // Bodies from this size on go straight to the kernel when nothing is
    // queued before them; only what it does not take is copied.
    static constexpr qint32 kDirectFrame = 262144;
    // Hands header and body to the kernel without waiting, in one call;
    // the number of bytes it took (0 when it took none or failed).
    qint32 sendNow(const char *header, const char *data, qint32 length);
    // Ends the connection over a frame beyond the limits.
    void refuseOversize();
    void readSome();
    void startWriting();

    qint32 m_id;
    qint32 m_state = Idle;
    qint32 m_errorCode = 0;
    QString m_errorText;
    IfMsgSocketObserver *m_observer;
    IfWriteBufferObserver *m_writeObserver = nullptr;
    bool m_bufferFull = false;
    QString m_peerClose; // how the peer ended the connection, if it did
    bool m_readEnabled = true;
    bool m_readPending = false;
    bool m_writeIdle = true;
    bool m_delivering = false;
    bool m_resumePosted = false;
    bool m_drainOne = false;
    // Bumped whenever the connection is closed or a new connect starts, so
    // that late completions of the old one are recognised and ignored.
    quint64 m_generation = 0;
    // The peer's address as looked up in the generation m_peerGeneration
    // (none before the first look-up).
    QString m_peerAddress;
    quint64 m_peerGeneration = ~quint64(0);

    boost::asio::io_context &m_io;
    QNetworkSocketRegistry &m_registry;
    QNetworkSchedulerLink &m_tasks;
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::ip::tcp::resolver m_resolver;
    QMsgSendBuffer m_send;
    QMsgFrameReader m_reader;
};
