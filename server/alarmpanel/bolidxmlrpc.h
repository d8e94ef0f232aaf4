#pragma once

// The alarm system speaks XML-RPC (XML documents in HTTP POST bodies) with two
// endpoints here: BolidXmlRpcServer takes the alarm system's notifications on
// its port, one BolidXmlRpcServerConnection per accepted socket, and
// BolidXmlRpcClient posts the subscription call to the alarm system's server.
// QBolidObject carries the value codec, the documents and the parsing of a
// reply; QBolidFault is the fault value.
//
// Where this dialect differs from plain XML-RPC: a successful call is answered
// with an empty "methodResponse"; integers are written as "int" and read as
// "i4" or "int"; "nil" reads as a null value; a value of another type is left
// out; a reply may also come in the form of a call.
//
// Thread: everything lives on the alarm-panel server thread, which runs an
// event loop; the status holder is the only part read elsewhere.

#include "messages/bolid_messages/bolidrecords.h"
#include "server/alarmpanel/boliddictionary.h"
#include "server/alarmpanel/bolidrequestreader.h"

#include <QDomDocument>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <functional>

class QNetworkReply;
class QTcpServer;
class QTcpSocket;
struct IfApp;

class QBolidFault
{
public:
    explicit QBolidFault(int code = 0, const QString &text = QString());

    int code() const;
    QString text() const;
    // "methodResponse" holding "fault" with the struct of "faultCode" and
    // "faultString".
    QString faultText() const;
    // The fault a variant holds, or converts to; else the fault 0 with an
    // empty text.
    static QBolidFault fromVariant(const QVariant &value);

private:
    QVariantMap m_members;
};
Q_DECLARE_METATYPE(QBolidFault)

// What the body of a request asks: a fault to answer (faultCode not 0), or
// the method and, when the call carries one, its first parameter's value.
struct QBolidCall
{
    int faultCode = 0;
    QString faultText;
    // The fault's log line: its text, with the cause where the text has none.
    QString logText;
    QString method;
    bool hasParameter = false;
    QVariant parameter;
};

class QBolidObject : public QObject
{
    Q_OBJECT
public:
    explicit QBolidObject(IfApp *app, QObject *parent = nullptr);

    // A "value" element with one typed child; null for a type that has no
    // XML-RPC form (an unsigned integer, for example).
    static QDomElement encodeValue(QDomDocument &document, const QVariant &value);
    // The value of a "value" element (tag compared lower-cased); null for
    // another element, "nil" or an unknown type.
    static QVariant decodeValue(const QDomElement &element);
    // The text of the first member of that name in a struct, nested structs
    // searched in member-name order; empty for anything else.
    static QString findMember(const QVariant &value, const QString &name);
    // Reads the body of a request: not well-formed XML (or elements nested
    // deeper than 256 levels) is the fault -32700, a document without
    // "methodName" the fault -32600.
    static QBolidCall parseCall(const QString &body);
    // The reply to a successful call: an empty "methodResponse".
    static QString buildResponse();
    // The "SETSUBSCRIBE" call document for the configuration.
    static QString buildSubscribeCall(const QBolidConfiguration &configuration);
    // Renders a document the way every document here is written.
    static QString render(const QDomDocument &document);
    static QDomDocument newDocument();

    // Posts the subscription's result text as an event of the server.
    void postResult(const QString &text);

public slots:
    // Reads the reply to a call; emits fault or posts the result, then
    // deletes this object.
    void parseResponse(const QString &text, QNetworkReply *reply);

signals:
    void fault(int code, const QString &text, QNetworkReply *reply);

private:
    IfApp *m_app;
};

class QHttpResponseHeader
{
public:
    QHttpResponseHeader(int code, const QString &reason);
    virtual ~QHttpResponseHeader() = default;

    void setValue(const QString &name, const QString &value) { m_fields.insert(name, value); }
    // "HTTP/1.1 <code> <reason>", the fields in name order, an empty line.
    virtual QString headerText() const;

private:
    int m_code;
    QString m_reason;
    QMap<QString, QString> m_fields;
};

class BolidXmlRpcServer;

// The time-outs of an alarm-panel connection, in milliseconds.
struct QBolidTimeouts
{
    int readRequestMs = 20000;
    int keepAliveMs = 20000;
};

// One accepted connection. A request that is not complete within the read
// time-out, or no new request within the keep-alive time-out after a reply,
// is answered 408 and the connection closed, as the HTTP server does; a peer
// that does not take a closing reply within the read time-out is cut off.
// Every close is logged with its reason.
class BolidXmlRpcServerConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxHeaderBytes = QBolidRequestReader::kMaxHeaderBytes;
    static constexpr qint64 kMaxBodyBytes = QBolidRequestReader::kMaxBodyBytes;
    // Five empty texts: four commas.
    static inline const QStringList kNoData {QString(), QString(), QString(), QString(), QString()};

    BolidXmlRpcServerConnection(QTcpSocket *socket, IfApp *app, BolidXmlRpcServer *server,
        const QBolidDictionary *events, const QList<QBolidActionItem> &actions,
        QBolidTimeouts timeouts = QBolidTimeouts());
    ~BolidXmlRpcServerConnection() override;

    void processRequest(const QString &body);
    void writeReply(const QString &text, bool close);
    // Posts one alarm-panel notification: data is the five texts joined by ",".
    void postBolidEvent(const QString &message, qint64 value, const QString &dvrId,
        const QStringList &data = kNoData);

public slots:
    void readFromSocket();

private:
    // What the four alarm-panel methods turn into: events, and the argument
    // for the handler.
    void processMethod(const QString &method, const QVariant &value, QVariantList *arguments);
    // Ends the connection at once.
    void drop(const QString &why);
    // Writes the reply and closes once it has left.
    void closeWith(const QString &why, const QByteArray &reply);
    void logClose(const QString &why);
    void onTimeout();
    void onDisconnected();

    QTcpSocket *m_socket;
    QList<QBolidActionItem> m_actions;
    QBolidRequestReader m_reader;
    IfApp *m_app;
    BolidXmlRpcServer *m_server;
    const QBolidDictionary *m_events;
    const QBolidTimeouts m_timeouts;
    QTimer m_timer;
    // Kept from the accept: a closed socket no longer knows its peer.
    const QString m_peer;
    bool m_closing = false;
};

// At most kMaxConnections connections at a time; one more is answered 503
// and closed. The time-outs of its connections are the options
// kReadRequestTimeoutOption and kKeepAliveTimeoutOption (milliseconds).
class BolidXmlRpcServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 64;
    static constexpr const char *kReadRequestTimeoutOption = "bolidServer.readRequestTimeout";
    static constexpr const char *kKeepAliveTimeoutOption = "bolidServer.keepAliveTimeout";

    // A handler: the parameter types it takes (QMetaType ids) and the call.
    struct Handler
    {
        QList<int> parameterTypes;
        std::function<QVariant(const QVariantList &)> call;
    };

    // Listens, loads both lists from the folder (the program's when empty)
    // and fills the method table.
    BolidXmlRpcServer(const QString &name, const QBolidConfiguration &configuration,
        QBolidStatus *status, IfApp *app, const QString &folder = QString());
    ~BolidXmlRpcServer() override;

    bool isListening() const;
    quint16 port() const;
    QList<QHostAddress> allowedPeers() const { return m_allowed; }

    // The handler bound to the method name, or null.
    const QList<Handler> *handlerOf(const QString &method) const;
    // Runs the first overload of the method's handler whose parameter types
    // are those of the arguments (at most 10); false when none matches.
    bool invokeHandler(const QString &method, const QVariantList &arguments, QVariant *result);

    const QBolidDictionary &events() const { return m_events; }
    // The connections open now (at most kMaxConnections).
    int connectionCount() const;

public slots:
    void newConnection();

private:
    void bind(const QString &method, const char *handlerName);
    bool isAllowed(const QHostAddress &peer) const;

    QTcpServer *m_listener;
    QBolidDictionary m_events;
    QBolidDictionary m_messages;
    QHash<QString, QString> m_methods; // method name -> handler name
    QHash<QString, QList<Handler>> m_handlers; // handler name -> its overloads
    QList<QHostAddress> m_allowed;
    QString m_name;
    QBolidStatus *m_status;
    QBolidConfiguration m_configuration;
    IfApp *m_app;
    QBolidTimeouts m_timeouts;
};

class BolidXmlRpcClient : public QObject
{
    Q_OBJECT
public:
    BolidXmlRpcClient(const QString &name, const QBolidConfiguration &configuration,
        QBolidStatus *status, IfApp *app);
    ~BolidXmlRpcClient() override;

    // Posts the subscription call; a failure goes to onFault (code, text).
    QNetworkReply *sendCall(std::function<void(int, const QString &)> onFault);
    QUrl url() const { return m_request.url(); }

signals:
    void sslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private slots:
    void replyFinished(QNetworkReply *reply);

private:
    QNetworkAccessManager m_network;
    QNetworkRequest m_request;
    QHash<QNetworkReply *, QPointer<QBolidObject>> m_calls;
    QString m_name;
    QBolidStatus *m_status;
    QBolidConfiguration m_configuration;
    IfApp *m_app;
};
