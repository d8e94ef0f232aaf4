/*
 * Builds sockets and servers on one shared I/O service and hands each to the caller through an out
 * pointer. A command socket is made in two layers: the factory first makes a message socket, then
 * puts the command socket on top of it. Both factories also store a request limit, which they
 * apply to objects of the command kind as they are made.
 */
#include "framework/networkfactory.h"

#include "framework/cmdsocket.h"
#include "framework/msgsocket.h"
#include "framework/networkserver.h"

QNetworkSocketFactory::QNetworkSocketFactory(
    boost::asio::io_context &io, IfAppLog *log, IfIoManager *ioManager, IfTaskScheduler *scheduler)
    : m_io(io)
    , m_log(log)
    , m_ioManager(ioManager)
    , m_scheduler(scheduler)
{ }

bool QNetworkSocketFactory::createCmdSocket(
    qint32 id, IfCmdSocketObserver *observer, IfCmdSocket **out, bool tls)
{
    if (tls || !out)
        return false;
    QIfHolder<IfMsgSocket> socket;
    // The lower socket takes the id but a null observer: the caller's observer belongs to the
    // command socket built on it below.
    if (!createMsgSocket(id, nullptr, socket.slot(), false))
        return false;
    QIfHolder<QCmdSocket> command(
        new QCmdSocket(m_log, m_ioManager, socket.get(), m_scheduler, observer));
    if (m_maxRequestsInFlight > 0)
        command->setMaxRequestsInFlight(m_maxRequestsInFlight);
    return command.handOut(out);
}

bool QNetworkSocketFactory::createMsgSocket(
    qint32 id, IfMsgSocketObserver *observer, IfMsgSocket **out, bool tls)
{
    if (tls || !out)
        return false;
    QIfHolder<QMsgSocket> socket(new QMsgSocket(id, m_io, observer));
    return socket.handOut(out);
}

QNetworkServerFactory::QNetworkServerFactory(
    boost::asio::io_context &io, IfAppLog *log, IfIoManager *ioManager, IfTaskScheduler *scheduler)
    : m_io(io)
    , m_log(log)
    , m_ioManager(ioManager)
    , m_scheduler(scheduler)
{ }

bool QNetworkServerFactory::createCmdServer(qint32 id, IfCmdServerObserver *serverObserver,
    IfCmdSocketObserver *socketObserver, IfNetworkServer **out, bool tls)
{
    if (tls || !out)
        return false;
    QIfHolder<QNetworkServer> server(new QNetworkServer(
        id, m_io, m_log, m_ioManager, m_scheduler, serverObserver, socketObserver));
    // Set before the server is handed out, so the caller never holds one that still lacks the
    // configured limit.
    if (m_maxRequestsInFlight > 0)
        server->setMaxRequestsInFlight(m_maxRequestsInFlight);
    return server.handOut(out);
}

bool QNetworkServerFactory::createMsgServer(qint32 id, IfMsgServerObserver *serverObserver,
    IfMsgSocketObserver *socketObserver, IfNetworkServer **out, bool tls)
{
    if (tls || !out)
        return false;
    // The shorter constructor serves the message kind, which takes no log, scheduler or request
    // limit.
    QIfHolder<QNetworkServer> server(new QNetworkServer(id, m_io, serverObserver, socketObserver));
    return server.handOut(out);
}
