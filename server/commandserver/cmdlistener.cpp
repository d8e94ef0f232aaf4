/*
 * Opens and closes the listener for command connections, and can try a port beforehand with a
 * short-lived listener of its own. A QCmdListener holds at most one server: open stores it only
 * for as long as listening succeeds, and close reports, runs the caller's hook and then releases
 * it. The free functions look up the owner's device and deal with frame sizes.
 */
#include "server/commandserver/cmdlistener.h"

#include "server/base/listeneroptions.h"

#include "framework/cmdsocket.h"
#include "framework/msgsocket.h"
#include "framework/networkserver.h"

#include "core/ifdevicemanager.h"

namespace {

// Accepts nothing: the probe's listener closes before the network thread
// could hand it a connection.
class QProbeObserver final : public IfCmdServerObserver, public IfCmdSocketObserver
{
public:
    void onNewConnection(qint32, IfCmdSocket *socket) override
    {
        if (socket)
            socket->close();
    }
    void onStateChanged(qint32, qint32) override { }
    void onCommand(qint32, const QString &, IfCmd *) override { }
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32, const QString &, IfMsg *) override { }
};

} // namespace

bool qCmdCanListen(IfNetworkServerFactory *factory, const QString &interface, qint32 port,
    qint32 ownPort, QString *error)
{
    if (port < 0 || port > 65535) {
        *error = QStringLiteral("the port must lie between 0 and 65535");
        return false;
    }
    // Declared before the probe so that it is destroyed after it; the server is given pointers to
    // this observer.
    QProbeObserver observer;
    IfNetworkServer *server = nullptr;
    if (!factory || !factory->createCmdServer(0, &observer, &observer, &server, false) || !server) {
        *error = QStringLiteral("no network server");
        return false;
    }
    QIfHolder<IfNetworkServer> probe = QIfHolder<IfNetworkServer>::adopt(server);
    // The caller's own port is taken by the caller itself, so binding it would fail. With port and
    // ownPort both 4000 the probe asks for port 0, any free one, and so tests just the interface.
    const quint16 at = port != 0 && port == ownPort ? 0 : quint16(port);
    const bool ok
        = interface.isEmpty() ? probe->listen(at) : probe->listenOn(interface.toLocal8Bit(), at);
    if (!ok)
        *error = QString::fromLocal8Bit(probe->errorString());
    probe->close();
    return ok;
}

qint32 QCmdListener::open(IfNetworkServerFactory *factory, IfCmdServerObserver *observer,
    IfCmdSocketObserver *sockets, const QString &interface, qint32 port)
{
    // A second open is refused until close has run; the listener in use is not replaced.
    if (!factory || m_server)
        return -1;
    IfNetworkServer *server = nullptr;
    if (!factory->createCmdServer(0, observer, sockets, &server, false))
        return -1;
    m_server = QIfHolder<IfNetworkServer>::adopt(server);
    const bool ok = interface.isEmpty()
        ? m_server->listen(quint16(port))
        : m_server->listenOn(interface.toLocal8Bit(), quint16(port));
    if (!ok) {
        // The error text is read from the server, so this comes before the server is closed and
        // released.
        qListenerFailed(m_app, m_name, port, interface,
            QString::fromLocal8Bit(m_server->errorString()), m_mover);
        m_server->close();
        m_server = nullptr;
        return -1;
    }
    // Port 0 listens on a free port: the line names the one bound.
    const qint32 bound = port == 0 ? qint32(localPort()) : port;
    m_openPort = bound;
    m_openInterface = interface;
    qListenerListening(m_app, m_name, bound);
    if (interface.isEmpty())
        m_log(QStringLiteral("Listening on port: %1").arg(bound));
    else
        m_log(QStringLiteral("Listening on port: %1 interface: %2").arg(bound).arg(interface));
    return bound;
}

void QCmdListener::close(const std::function<void()> &beforeClose)
{
    if (!m_server)
        return;
    m_log(QStringLiteral("Closing server on port %1 interface %2")
              .arg(m_openPort)
              .arg(m_openInterface));
    qListenerClosed(m_app, m_name);
    // The hook runs while m_server is still set, so isOpen() is still true inside it.
    if (beforeClose)
        beforeClose();
    m_server->close();
    m_server = nullptr;
}

quint16 QCmdListener::localPort() const
{
    auto *server = dynamic_cast<QNetworkServer *>(m_server.get());
    // Gives 0 as well when the server is not a QNetworkServer, since the port is asked from that
    // class.
    return server && server->state() == IfNetworkServer::Listening ? server->localPort() : 0;
}

bool qCmdServerOwner(IfApp *app, const QString &owner, QIfHolder<IfDeviceInfo> *device)
{
    if (!app || !app->deviceManager())
        return false;
    *device = QIfHolder<IfDeviceInfo>();
    // The holder was emptied just before, so its former reference is released before slot() takes
    // the new one.
    return app->deviceManager()->device(owner, device->slot());
}

bool qCmdFitsOneFrame(const QString &path, IfMsg *message)
{
    // The path counts two bytes per character: "ab/c" adds 8 to the fixed part and the message
    // data. Widening to qint64 before the multiplication keeps a very long path from overflowing.
    return IfMsgSocket::kHeaderSize + 16 + 4 + qint64(path.size()) * 2 + message->dataSize()
        <= IfMsgSocket::kMaxSendFrame;
}

void qCmdSetReceiveLimit(IfCmdSocket *socket, quint32 bytes)
{
    // A socket of another class, or one without a message socket, keeps its limit, and the caller
    // is not told.
    if (auto *cmd = dynamic_cast<QCmdSocket *>(socket); cmd && cmd->msgSocket())
        cmd->msgSocket()->setReceiveLimit(bytes);
}
