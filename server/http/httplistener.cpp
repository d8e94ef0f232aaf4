/*
 * Binds the server port and turns each accepted descriptor into an HttpConnectionHandler kept in
 * m_handlers. A descriptor is handed over by a signal that is connected to the new handler just
 * for that one emit. A handler reports its end through connectionFinished, which takes it off the
 * list and deletes it later. The length of the list is both the limit on connections and the count
 * shown in the status.
 */
#include "server/http/httplistener.h"

#include "server/http/httpconnectionhandler.h"
#include "server/http/httpserver.h"

#include "server/base/listeneroptions.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

HttpListener::HttpListener(const QString &owner, QHttpServerStatus *status,
    const QHttpConfigurationInfo &config, IfApp *app, QObject *parent)
    : QTcpServer(parent)
    , m_owner(owner)
    , m_status(status)
    , m_config(config)
    , m_app(app)
{
    // Registered by name so that the signal's argument type can be used in queued connections.
    qRegisterMetaType<tSocketDescriptor>("tSocketDescriptor");
    const QHostAddress address = m_config.interfaceAddr.isEmpty()
        ? QHostAddress(QHostAddress::Any)
        : QHostAddress(m_config.interfaceAddr);
    // The range is checked before the cast: 65536 would become 0, and port 0 lets the system pick
    // a free port. For that reason the messages below use serverPort, the port really bound.
    if (!address.isNull() && m_config.port >= 0 && m_config.port <= 65535
        && listen(address, quint16(m_config.port))) {
        const QString text = QStringLiteral("Listening on port ") + QString::number(serverPort());
        log(text, QStringLiteral("Core"));
        m_status->setStates(text, QString());
        qListenerListening(m_app, QStringLiteral("Http server"), serverPort());
        return;
    }
    const QString text
        = QStringLiteral("Listener: Cannot bind on port ") + QString::number(m_config.port);
    // With a null address listen was not tried, so errorString would say nothing about it.
    const QString reason = address.isNull()
        ? QStringLiteral("Invalid interface address ") + m_config.interfaceAddr
        : errorString();
    close();
    log(text, QStringLiteral("Core"));
    qListenerFailed(m_app, QStringLiteral("Http server"), m_config.port, m_config.interfaceAddr,
        reason,
        QStringLiteral("the HTTP settings in the console (port and interface; the keys "
                       "httpPort and httpInterface of the settings group HttpConfig)"));
    if (m_app && m_app->log()) {
        m_app->log()->log(reason, QStringLiteral("Http server "), QStringLiteral("Core"));
        m_app->log()->postText(QStringLiteral("HTTP"), text);
    }
    m_status->setStates(text, reason);
}

HttpListener::~HttpListener()
{
    qListenerClosed(m_app, QStringLiteral("Http server"));
    m_status->setStates(QStringLiteral("HTTP server turned off"), QString());
    close();
    // The list is emptied before the handlers are deleted, so a connectionFinished during the
    // deletion finds nothing to remove and cannot change the list being walked. The handlers have
    // no QObject parent and must be deleted here.
    const QList<HttpConnectionHandler *> handlers = m_handlers;
    m_handlers.clear();
    qDeleteAll(handlers);
    log(QStringLiteral("Closed"));
}

void HttpListener::log(const QString &text, const QString &category)
{
    if (m_app && m_app->log())
        m_app->log()->log(text, QStringLiteral("Http server"), category);
}

void HttpListener::updateCount()
{
    m_status->setState2(QStringLiteral("%1 connected clients.").arg(m_handlers.size()));
}

// Replaces QTcpServer's own queue of pending connections: the descriptor belongs to this method
// until a socket takes it.
void HttpListener::incomingConnection(qintptr descriptor)
{
    // A line per connection may wait a little before it reaches the file.
    if (m_app && m_app->log())
        m_app->log()->logSoon(
            QStringLiteral("New connection"), QStringLiteral("Http server"), QString());
    if (m_handlers.size() >= kMaxConnections) {
        // A connection that has not completed its TLS handshake has had no
        // service yet: the oldest one makes room, so that idle connections
        // cannot keep clients out until their time-out.
        const auto idle = std::find_if(m_handlers.cbegin(), m_handlers.cend(),
            [](const HttpConnectionHandler *handler) { return handler->isHandshaking(); });
        // Ending it takes it out of the list.
        if (idle != m_handlers.cend())
            (*idle)->abortWith(QStringLiteral("too many incoming connections, the oldest one "
                                              "without a TLS handshake gives way"));
    }
    if (m_handlers.size() >= kMaxConnections) {
        log(QStringLiteral("Too many incoming connections"));
        auto *socket = new QTcpSocket(this);
        if (socket->setSocketDescriptor(descriptor)) {
            // Connected before disconnectFromHost, which may emit disconnected at once; otherwise
            // the socket would stay until the listener goes.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->write("HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\n"
                          "Too many connections\r\n");
            socket->disconnectFromHost();
        } else {
            delete socket;
        }
        updateCount();
        return;
    }
    auto *handler = new HttpConnectionHandler(m_owner, m_app, m_config, this);
    // Listed and connected before the descriptor is handed over, because a handler that cannot use
    // it reports its end from within the emit.
    m_handlers.append(handler);
    connect(handler, &HttpConnectionHandler::connectionFinished, this,
        &HttpListener::connectionFinished);
    connect(
        this, &HttpListener::handleConnection, handler, &HttpConnectionHandler::handleConnection);
    emit handleConnection(descriptor);
    // Without this, the next descriptor would reach this handler as well.
    disconnect(
        this, &HttpListener::handleConnection, handler, &HttpConnectionHandler::handleConnection);
    updateCount();
}

void HttpListener::connectionFinished(HttpConnectionHandler *handler)
{
    // A handler that is no longer listed is ignored, so it is not deleted twice. deleteLater is
    // needed because the signal comes from a method of the handler that is still on the stack.
    if (m_handlers.removeOne(handler)) {
        handler->deleteLater();
        updateCount();
    }
}
