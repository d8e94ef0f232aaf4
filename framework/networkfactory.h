#pragma once

// The factories of the network thread: message and command sockets, message
// and command servers, all bound to its I/O service. Owned by the network
// manager and living exactly as long as it. TLS is never configured: a TLS
// request is refused before anything is made.

#include "framework/ifnetwork.h"

#include <boost/asio/io_context.hpp>

struct IfAppLog;
struct IfIoManager;
struct IfTaskScheduler;

class QNetworkSocketFactory : public IfNetworkSocketFactory
{
public:
    QNetworkSocketFactory(boost::asio::io_context &io, IfAppLog *log, IfIoManager *ioManager,
        IfTaskScheduler *scheduler);

    bool createCmdSocket(
        qint32 id, IfCmdSocketObserver *observer, IfCmdSocket **out, bool tls) override;
    bool createMsgSocket(
        qint32 id, IfMsgSocketObserver *observer, IfMsgSocket **out, bool tls) override;
    // For the command sockets made from now on; 0 keeps their default.
    void setMaxRequestsInFlight(int count) { m_maxRequestsInFlight = count; }

private:
    boost::asio::io_context &m_io;
    IfAppLog *m_log;
    IfIoManager *m_ioManager;
    IfTaskScheduler *m_scheduler;
    int m_maxRequestsInFlight = 0;
};

class QNetworkServerFactory : public IfNetworkServerFactory
{
public:
    QNetworkServerFactory(boost::asio::io_context &io, IfAppLog *log, IfIoManager *ioManager,
        IfTaskScheduler *scheduler);

    bool createCmdServer(qint32 id, IfCmdServerObserver *serverObserver,
        IfCmdSocketObserver *socketObserver, IfNetworkServer **out, bool tls) override;
    bool createMsgServer(qint32 id, IfMsgServerObserver *serverObserver,
        IfMsgSocketObserver *socketObserver, IfNetworkServer **out, bool tls) override;
    // For the connections of the command servers made from now on; 0 keeps
    // the command socket's default.
    void setMaxRequestsInFlight(int count) { m_maxRequestsInFlight = count; }

private:
    boost::asio::io_context &m_io;
    IfAppLog *m_log;
    IfIoManager *m_ioManager;
    IfTaskScheduler *m_scheduler;
    int m_maxRequestsInFlight = 0;
};
