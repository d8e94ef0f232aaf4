#pragma once

// QNetworkServer: a listening TCP endpoint on the network thread's I/O
// service. One accept is pending at a time, so connections are handed over
// strictly in accept order, each as a message socket (message server) or
// wrapped in a command socket (command server); socket ids count from 1.
//
// Thread: every operation, completion and observer call on the network
// thread; no lock. Counted (created with count 0); the pending accept holds a
// reference to the server and to the prepared socket.

#include "framework/ifnetworkserver.h"
#include "framework/networksocketregistry.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

struct IfAppLog;
struct IfIoManager;
struct IfTaskScheduler;
struct IfMsgSocketObserver;
struct IfCmdSocketObserver;
class QMsgSocket;

class QNetworkServer : public IfNetworkServer, private QNetworkClosable
{
    Q_IF_COUNTED
public:
    // A message server.
    QNetworkServer(qint32 id, boost::asio::io_context &io, IfMsgServerObserver *serverObserver,
        IfMsgSocketObserver *socketObserver);
    // A command server: accepted sockets are wrapped in command sockets built
    // with the log, the type registry and the network scheduler.
    QNetworkServer(qint32 id, boost::asio::io_context &io, IfAppLog *log, IfIoManager *ioManager,
        IfTaskScheduler *scheduler, IfCmdServerObserver *serverObserver,
        IfCmdSocketObserver *socketObserver);
    ~QNetworkServer() override;

    bool queryInterface(const QIfId &id, void **out) override;

    qint32 id() override { return m_id; }
    bool listen(qint32 port) override;
    bool listenOn(const QByteArray &address, qint32 port) override;
    qint32 port() override { return m_port; }
    qint32 state() override { return m_state; }
    void close() override;
    QByteArray errorString() override { return m_errorText; }

    // The port the acceptor is bound to (the system's choice for port 0);
    // 0 when not listening.
    quint16 localPort();
    qint32 errorCode() const { return m_errorCode; }
    // Command server: how many requests of the peer each accepted connection
    // may have in flight; those beyond are answered with 2.
    void setMaxRequestsInFlight(int count) { m_maxRequestsInFlight = count; }

private:
    bool bindAndListen(const boost::asio::ip::tcp::endpoint &endpoint);
    void startAccept();
    void setState(qint32 state);
    void handleError(const boost::system::error_code &error);
    QString stopDescription() override;
    bool closeForStop() override;

    qint32 m_id;
    qint32 m_nextSocketId = 1;
    int m_maxRequestsInFlight = 0;
    qint32 m_port = 0;
    qint32 m_errorCode = 0;
    QByteArray m_errorText;
    qint32 m_state = Idle;
    bool m_closed = false;

    boost::asio::io_context &m_io;
    IfMsgServerObserver *m_msgServerObserver = nullptr;
    IfMsgSocketObserver *m_msgSocketObserver = nullptr;
    IfCmdServerObserver *m_cmdServerObserver = nullptr;
    IfCmdSocketObserver *m_cmdSocketObserver = nullptr;
    const bool m_commandServer;
    IfAppLog *m_log = nullptr;
    IfIoManager *m_ioManager = nullptr;
    IfTaskScheduler *m_scheduler = nullptr;
    QNetworkSocketRegistry &m_registry;
    boost::asio::ip::tcp::acceptor m_acceptor;
};
