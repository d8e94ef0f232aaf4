#pragma once
// What the client command server and the local configuration server do
// alike: the listener that accepts command connections, the observer that
// hands the accepted sockets over, each connection's publication queue, the
// closing of connections that have not logged in by their deadline, the
// dropping of closed ones, and the sending of one message frame.
//
// A connection record, as both servers keep them by socket id, has at least
// a socket, an address and a loginDeadline (monotonic milliseconds).
//
// Thread: the network thread of the server that uses them.
#include "server/base/pluginlookup.h"
#include "server/commandserver/orderlyclose.h"
#include "server/commandserver/publicationqueue.h"

#include "framework/cmdsocket.h"
#include "framework/ifcmdsocket.h"
#include "framework/ifmsgsocket.h"
#include "framework/ifnetwork.h"
#include "framework/ifnetworkserver.h"

#include "core/coretask.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifmsg.h"
#include "core/ifplugin.h"
#include "core/ifunknown.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// Hands each accepted socket to the server's onConnected.
template <class Server> class QCmdConnectObserver final : public IfCmdServerObserver
{
public:
    explicit QCmdConnectObserver(Server *server)
        : m_server(server)
    { }
    ~QCmdConnectObserver() override = default;
    void onNewConnection(qint32, IfCmdSocket *socket) override
    {
        if (m_server)
            m_server->onConnected(socket);
    }
    void onStateChanged(qint32, qint32) override { }

private:
    Server *m_server;
};

// The listening command server of one port and interface.
class QCmdListener
{
public:
    using Log = std::function<void(const QString &)>;

    // name: the server's log source; mover: what moves its port, for the
    // error line of a failed bind (see qListenerOptionMover).
    QCmdListener(IfApp *app, const QString &name, const QString &mover, Log log)
        : m_app(app)
        , m_name(name)
        , m_mover(mover)
        , m_log(std::move(log))
    { }

    // Listens on the port of the interface (every address when empty) and
    // logs "Listening on port: <port>" (with " interface: <interface>" when
    // one is named; for port 0 the port bound), else an error line that names
    // the port and the option that moves it (see qListenerFailed). The port
    // as logged, or -1 when not listening.
    qint32 open(IfNetworkServerFactory *factory, IfCmdServerObserver *observer,
        IfCmdSocketObserver *sockets, const QString &interface, qint32 port);
    // Logs "Closing server on port <port> interface <interface>" with the
    // port and interface it listens on (for port 0 the port bound; not the
    // ones the settings hold meanwhile), calls beforeClose and closes;
    // nothing when not listening.
    void close(const std::function<void()> &beforeClose = {});

    bool isOpen() const { return m_server != nullptr; }
    // The port listened on (the system's choice for port 0); 0 when not listening.
    quint16 localPort() const;

private:
    IfApp *m_app;
    QString m_name;
    QString m_mover;
    Log m_log;
    QIfHolder<IfNetworkServer> m_server;
    // What open listened on, as logged.
    qint32 m_openPort = 0;
    QString m_openInterface;
};

// Whether a listener could listen on the port of the interface (every
// address when empty) now: one is bound there and closed again at once, on
// the network thread, so that no connection reaches it. ownPort: the port
// the caller listens on already; that one is checked on the interface only
// (it is free once the caller's listener closes). False with the system's
// reason in *error.
bool qCmdCanListen(IfNetworkServerFactory *factory, const QString &interface, qint32 port,
    qint32 ownPort, QString *error);

// Looks the owner's device entry up into *device (adopting its reference);
// false when the application has no device manager or no such device.
bool qCmdServerOwner(IfApp *app, const QString &owner, QIfHolder<IfDeviceInfo> *device);

// Whether the message with its path fits into one frame of a message socket.
bool qCmdFitsOneFrame(const QString &path, IfMsg *message);
// Sets the largest frame the command socket takes.
void qCmdSetReceiveLimit(IfCmdSocket *socket, quint32 bytes);

// Sends the message on the connection's socket when it fits into one frame;
// logs "Message <type> does not fit into one frame; not sent" otherwise.
template <class Connection, class Log>
void qCmdSend(const Connection &connection, const QString &path, IfMsg *message, Log log)
{
    if (!connection.socket || !message)
        return;
    if (!qCmdFitsOneFrame(path, message)) {
        log(QStringLiteral("Message %1 does not fit into one frame; not sent")
                .arg(message->typeName()),
            &connection);
        return;
    }
    connection.socket->sendMessage(path, message);
}

// Calls f (connection) for every connection of the table that is logged in.
// A send may close its socket, which takes the connection out of the table
// at once (the socket reports its state before the send returns): the walk
// goes over a snapshot of the table, skips what has left it since, and f gets
// the table's own entry, which it must not touch after the send.
template <class Connections, class LoggedIn, class F>
void qCmdForEachLoggedIn(const Connections &connections, LoggedIn loggedIn, F f)
{
    // A shared copy: only a connection that leaves while the walk is under
    // way makes the table copy its entries.
    const Connections snapshot = connections;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const auto live = connections.constFind(it.key());
        if (live != connections.cend() && loggedIn(*live))
            f(*live);
    }
}

// Posts the timer for the earliest login deadline of the connections that
// have not logged in, else cancels it; nothing without a time-out.
template <class Connections, class LoggedIn, class Receiver>
void qCmdArmLoginTimer(QCoreTask *timer, int timeoutMs, const Connections &connections,
    LoggedIn loggedIn, Receiver *receiver, void (Receiver::*onTimer)())
{
    if (!timer || timeoutMs <= 0)
        return;
    qint64 earliest = -1;
    for (const auto &c : connections)
        if (!loggedIn(c) && (earliest < 0 || c.loginDeadline < earliest))
            earliest = c.loginDeadline;
    timer->cancel();
    if (earliest < 0)
        return;
    timer->set(receiver, onTimer);
    timer->postDelayed(int(qBound<qint64>(1, earliest - qCmdServerMonotonicMs() + 1, 1 << 30)));
}

// Closes the connections that have not logged in by their deadline, each
// logged with "No login in time! Closing connection.".
template <class Connections, class LoggedIn, class Log>
void qCmdCloseLateLogins(const Connections &connections, LoggedIn loggedIn, Log log)
{
    const qint64 now = qCmdServerMonotonicMs();
    QList<QIfHolder<IfCmdSocket>> late;
    for (const auto &c : connections) {
        if (!loggedIn(c) && c.loginDeadline <= now) {
            log(QStringLiteral("No login in time! Closing connection."), &c);
            late.append(c.socket);
        }
    }
    for (const QIfHolder<IfCmdSocket> &socket : late)
        socket->close();
}

// The publication queue of the socket's connection: send(connection, path,
// message) and log(text, connection) get the entry that the socket's id
// finds in the table when they run (log gets null once it has left; send
// is not called then). The table outlives the queue.
template <class Connections, class Send, class Log>
std::shared_ptr<QCmdPublicationQueue> qCmdPublicationQueue(IfApp *app, IfTaskScheduler *scheduler,
    IfCmdSocket *socket, const Connections *connections, Send send, Log log)
{
    const qint32 id = socket->id();
    return QCmdPublicationQueue::create(
        app, scheduler, socket,
        [connections, id, send](const QString &path, IfMsg *message) {
            const auto it = connections->constFind(id);
            if (it != connections->cend())
                send(*it, path, message); // may close the connection
        },
        [connections, id, log](const QString &text) {
            const auto it = connections->constFind(id);
            log(text, it != connections->cend() ? &*it : nullptr);
        });
}

// On the Closed or Failed state of a connection's socket: logs "Closing
// connection (<name>): <reason>" and takes the connection out of the
// table. False when the state closes nothing or the socket has no
// connection.
template <class Connections, class Log>
bool qCmdDropClosed(Connections &connections, qint32 socketId, qint32 state, Log log)
{
    if (state != IfMsgSocket::Closed && state != IfMsgSocket::Failed)
        return false;
    const auto it = connections.find(socketId);
    if (it == connections.end())
        return false;
    log(QStringLiteral("Closing connection (%1): %2")
            .arg(it->name, qCmdSocketCloseReason(it->socket.get())),
        &*it);
    connections.erase(it);
    return true;
}
