/*
 * Listens on one TCP endpoint and hands each accepted connection to an observer. listen and
 * listenOn choose the endpoint, bindAndListen opens the acceptor on it, and startAccept then keeps
 * a chain going in which each completion starts the next accept. State changes reach the observer
 * through setState, and errors pass through handleError first. close raises m_closed, which tells
 * a late completion to stop quietly.
 */
#include "framework/networkserver.h"

#include "framework/cmdsocket.h"
#include "framework/msgsocket.h"

#include <boost/asio/ip/v6_only.hpp>

using boost::asio::ip::tcp;

QNetworkServer::QNetworkServer(qint32 id, boost::asio::io_context &io,
    IfMsgServerObserver *serverObserver, IfMsgSocketObserver *socketObserver)
    : m_id(id)
    , m_io(io)
    , m_msgServerObserver(serverObserver)
    , m_msgSocketObserver(socketObserver)
    , m_commandServer(false)
    , m_registry(QNetworkSocketRegistry::of(io))
    , m_acceptor(io)
{
    // Registered in the body, once all members are built, because the registry may ask for the
    // description or close the acceptor from then on.
    m_registry.add(this);
}

QNetworkServer::QNetworkServer(qint32 id, boost::asio::io_context &io, IfAppLog *log,
    IfIoManager *ioManager, IfTaskScheduler *scheduler, IfCmdServerObserver *serverObserver,
    IfCmdSocketObserver *socketObserver)
    : m_id(id)
    , m_io(io)
    , m_cmdServerObserver(serverObserver)
    , m_cmdSocketObserver(socketObserver)
    , m_commandServer(true)
    , m_log(log)
    , m_ioManager(ioManager)
    , m_scheduler(scheduler)
    , m_registry(QNetworkSocketRegistry::of(io))
    , m_acceptor(io)
{
    m_registry.add(this);
}

QNetworkServer::~QNetworkServer()
{
    // First: the network stop may be closing this server on its thread.
    m_registry.remove(this);
}

QString QNetworkServer::stopDescription()
{
    // Uses the bound port, not m_port, so a server asked for port 0 is described with the port the
    // system chose.
    return QStringLiteral("server %1 on port %2").arg(m_id).arg(localPort());
}

bool QNetworkServer::closeForStop()
{
    if (!m_acceptor.is_open())
        return false;
    // The pending accept ends as aborted and reports through its completion.
    boost::system::error_code ignored;
    // m_closed stays false here, unlike in close(), so the aborted accept goes to handleError when
    // its completion runs.
    m_acceptor.close(ignored);
    return true;
}

bool QNetworkServer::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfNetworkServer, IfUnknownObject>(this, id, out);
}

bool QNetworkServer::listen(qint32 port)
{
    // Keeps the port as asked for: after listen(0), port() returns 0 while localPort() returns the
    // real one.
    m_port = port;
    return bindAndListen(tcp::endpoint(boost::asio::ip::address_v4::any(), quint16(port)));
}

bool QNetworkServer::listenOn(const QByteArray &address, qint32 port)
{
    m_port = port;
    // Numeric addresses only: a listening address never goes through a resolver.
    const std::string text = address.toStdString();
    boost::system::error_code ec;
    boost::asio::ip::address parsed = boost::asio::ip::make_address_v6(text, ec);
    if (ec)
        parsed = boost::asio::ip::make_address_v4(text, ec);
    if (ec) {
        handleError(boost::asio::error::invalid_argument);
        return false;
    }
    return bindAndListen(tcp::endpoint(parsed, quint16(port)));
}

bool QNetworkServer::bindAndListen(const tcp::endpoint &endpoint)
{
    boost::system::error_code ec;
    // Cleared for a server that was closed before; otherwise the accept completion would return at
    // once.
    m_closed = false;
    if (m_acceptor.is_open())
        m_acceptor.close(ec);
    m_acceptor.open(endpoint.protocol(), ec);
    // Lets an IPv6 listener on the any-address take IPv4 peers too. Like address reuse it must be
    // set before bind, and each step runs only while ec is clear, so the first failure is the one
    // reported.
    if (!ec && endpoint.address().is_v6())
        m_acceptor.set_option(boost::asio::ip::v6_only(false), ec);
    // Address reuse must be on before bind to let a restarted server listen
    // again while old connections of the port linger in TIME_WAIT.
    if (!ec)
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (ec) {
        handleError(ec);
        return false;
    }
    // Announced before the listen call, so if that call fails the observer hears Listening and
    // then Failed.
    if (m_state != Listening)
        setState(Listening);
    m_acceptor.listen(tcp::socket::max_listen_connections, ec);
    if (ec) {
        handleError(ec);
        return false;
    }
    startAccept();
    return true;
}

quint16 QNetworkServer::localPort()
{
    boost::system::error_code ec;
    const tcp::endpoint endpoint = m_acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void QNetworkServer::startAccept()
{
    // The id is spent when the socket is prepared, not when a peer arrives: with two connections
    // accepted, the waiting socket already has id 3.
    QIfHolder<QMsgSocket> socket(new QMsgSocket(m_nextSocketId++, m_io, m_msgSocketObserver));
    QIfHolder<QNetworkServer> self(this);
    m_acceptor.async_accept(
        socket->tcpSocket(), [self, socket](const boost::system::error_code &ec) {
            QNetworkServer *s = self.get();
            if (s->m_closed)
                return; // closing ended the pending accept; the state stays "closed"
            if (ec) {
                // An error ends the chain; no accept is pending until the server is told to listen
                // again.
                s->handleError(ec);
                return;
            }
            socket->startAccepted();
            if (s->m_msgServerObserver) {
                s->m_msgServerObserver->onNewConnection(s->m_id, socket.get());
            } else if (s->m_cmdServerObserver) {
                // This holder lets go at the end of the block, so the command socket then lives
                // only by references taken elsewhere.
                QIfHolder<QCmdSocket> cmd(new QCmdSocket(s->m_log, s->m_ioManager, socket.get(),
                    s->m_scheduler, s->m_cmdSocketObserver));
                // With 0, the default, nothing is passed on and the command socket keeps the limit
                // it was built with.
                if (s->m_maxRequestsInFlight > 0)
                    cmd->setMaxRequestsInFlight(s->m_maxRequestsInFlight);
                s->m_cmdServerObserver->onNewConnection(s->m_id, cmd.get());
            }
            // Checked again because the observer may have closed the server during the call above.
            if (!s->m_closed && s->m_acceptor.is_open())
                s->startAccept();
        });
}

void QNetworkServer::close()
{
    boost::system::error_code ec;
    m_closed = true;
    m_acceptor.close(ec);
    if (ec)
        handleError(ec);
    else if (m_state != Closed)
        setState(Closed);
    // Dropped only after the state change, so the observer still hears Closed but nothing later.
    m_msgServerObserver = nullptr;
    m_msgSocketObserver = nullptr;
    m_cmdServerObserver = nullptr;
    m_cmdSocketObserver = nullptr;
}

void QNetworkServer::setState(qint32 state)
{
    // Stored before the call, so an observer that asks for state() gets the new value. The holder
    // below keeps the server alive if the observer drops the last reference.
    m_state = state;
    const QIfHolder<QNetworkServer> self = qIfKeepAlive(this);
    if (m_msgServerObserver)
        m_msgServerObserver->onStateChanged(m_id, state);
    else if (m_cmdServerObserver)
        m_cmdServerObserver->onStateChanged(m_id, state);
}

void QNetworkServer::handleError(const boost::system::error_code &error)
{
    // Text and code are set before the state change so the observer can read them in its callback.
    // A second error while Failed updates them without another call.
    m_errorText = QByteArray::fromStdString(error.message());
    m_errorCode = error.value();
    if (m_state != Failed)
        setState(Failed);
}
