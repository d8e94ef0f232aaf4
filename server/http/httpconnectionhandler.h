#pragma once

// One accepted connection of the HTTP server: it reads requests with
// HttpRequest, hands every complete one to an HttpRequestHandler (the one
// that answered the last request, restarted, or a new one) and keeps the
// connection open after the answer unless the request asked to close it.
// A request that does not arrive in time (option
// "httpServer.readRequestTimeout") or an idle connection after an answer
// ("httpServer.keepAliveTimeout") is answered 408 and closed. With HTTPS on,
// the socket is a QSslSocket with the key "/server.key" and the certificate
// "/server.crt" of the program's folder. A connection that has not completed
// its TLS handshake by the read time-out is cut off without a reply: nothing
// can be written to it.
//
// Thread: the server thread only. Work of other threads reaches the request
// handler as tasks on this connection's task scheduler, which runs in the
// server thread's event loop.

#include "messages/http_messages/httprecords.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>

struct IfApp;
class HttpListener;
class HttpRequest;
class HttpRequestHandler;
class HttpResponse;
class QCoreTaskScheduler2;

class HttpConnectionHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kReadRequestTimeoutOption = "httpServer.readRequestTimeout";
    static constexpr const char *kKeepAliveTimeoutOption = "httpServer.keepAliveTimeout";
    static constexpr const char *kKeyPassphraseOption = "httpServer.keyPassphrase";
    static constexpr int kDefaultTimeoutMs = 20000;
    // Bytes of a connection held in the process before they are parsed.
    static constexpr qint64 kReadBufferSize = 128 * 1024;
    // Requests of one connection answered at once in a turn of the event
    // loop before other connections get theirs.
    static constexpr int kRequestsPerTurn = 8;

    HttpConnectionHandler(const QString &owner, IfApp *app, const QHttpConfigurationInfo &config,
        HttpListener *listener);
    ~HttpConnectionHandler() override;

    QAbstractSocket *socket() const { return m_socket; }
    // HTTPS: the connection has not completed its TLS handshake yet.
    bool isHandshaking() const;
    // Ends the connection at once (no reply), logging the reason.
    void abortWith(const QString &reason);
    QCoreTaskScheduler2 *taskScheduler() const { return m_scheduler; }
    // The peer's address as text, found once for the connection.
    QString peerAddressText();

signals:
    void connectionFinished(HttpConnectionHandler *handler);

public slots:
    void handleConnection(qintptr descriptor);
    void readTimeout();
    void read();
    void disconnected();
    void requestFinished();
    void sslErrors(const QList<QSslError> &errors);
    void error(QAbstractSocket::SocketError socketError);

private:
    void setUpTls();
    void log(const QString &text, const QString &category = QString(),
        const QString &source = QStringLiteral("Http server"));
    // Writes the reply and closes; a peer that does not take it within the
    // read time-out is cut off.
    void closeWith(const QByteArray &reply);
    void finish();
    // After an answer: keeps the connection for the next request (true; the
    // handler waits in m_finishedHandler) or closes it.
    bool endRequest();
    int optionMs(const char *name) const;
    // The time-out of the connection: after ms from now, or none. One timer
    // of the event loop serves one deadline after the other without being
    // set again for each request.
    void armTimeout(int ms);
    void disarmTimeout();
    void timeoutDue();

    const QString m_owner;
    IfApp *m_app;
    const QHttpConfigurationInfo m_config;
    HttpListener *m_listener;
    QAbstractSocket *m_socket = nullptr; // child
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    // When m_timer, while active, comes.
    QDeadlineTimer m_timerDue;
    bool m_timerArmed = false;
    QString m_peerAddress;
    bool m_peerAddressKnown = false;
    QCoreTaskScheduler2 *m_scheduler = nullptr; // child
    int m_keepAliveTimeout = kDefaultTimeoutMs;
    int m_readRequestTimeout = kDefaultTimeoutMs;
    HttpRequest *m_request = nullptr;
    HttpResponse *m_response = nullptr;
    HttpRequestHandler *m_handler = nullptr;
    // Finished and inert; restarted for the next request where it cannot be
    // on the stack, else deleted with the connection.
    HttpRequestHandler *m_finishedHandler = nullptr;
    // Within HttpRequestHandler::service, and whether it finished there.
    bool m_inService = false;
    bool m_finishedInService = false;
    bool m_tlsReady = false;
    bool m_closing = false;
    // Answered, kept alive, and nothing of a next request read yet.
    bool m_idleAfterAnswer = false;
    bool m_finished = false;
};
