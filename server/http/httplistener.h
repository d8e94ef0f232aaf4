#pragma once

// The listening socket of the HTTP server, in the server's thread. It binds
// at construction, accepts at most kMaxConnections connections (one more is
// answered 503 and closed, unless an HTTPS connection still in its TLS
// handshake gives way to it) and owns their handlers; destroying it ends
// every connection.

#include "messages/http_messages/httprecords.h"

#include <QList>
#include <QString>
#include <QTcpServer>

struct IfApp;
class HttpConnectionHandler;
class QHttpServerStatus;

typedef qintptr tSocketDescriptor;

class HttpListener : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 1000;

    HttpListener(const QString &owner, QHttpServerStatus *status,
        const QHttpConfigurationInfo &config, IfApp *app, QObject *parent = nullptr);
    ~HttpListener() override;

    int connectionCount() const { return m_handlers.size(); }
    // The next request number of the server.
    int nextRequestNumber() { return m_requestNumber++; }

signals:
    void handleConnection(tSocketDescriptor descriptor);

public slots:
    void connectionFinished(HttpConnectionHandler *handler);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void log(const QString &text, const QString &category = QString());
    void updateCount();

    const QString m_owner;
    QHttpServerStatus *m_status;
    const QHttpConfigurationInfo m_config;
    IfApp *m_app;
    QList<HttpConnectionHandler *> m_handlers; // owned
    int m_requestNumber = 0;
};
