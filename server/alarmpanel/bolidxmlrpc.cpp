/*
 * Speaks XML-RPC over HTTP with the alarm system in both directions. On the server side, a
 * connection from an allowed address gets an object that cuts its bytes into requests, decodes the
 * call, posts recorder events for known methods and writes the reply. On the client side, a
 * subscribe call is posted and its reply is decoded by an object made for that one call. Both
 * sides share the value codec and express failures as fault documents. Timers bound the wait for
 * requests and for replies to leave, and a connection's closing flag stops further reading.
 */
#include "server/alarmpanel/bolidxmlrpc.h"

#include "server/base/listeneroptions.h"

#include "core/dvrevent.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"

#include <QDateTime>
#include <QDebug>
#include <QHostInfo>
#include <QMetaType>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QXmlStreamReader>

#include <limits>
#include <mutex>
#include <utility>

namespace {

// The source of log lines, which differs by one capital letter from the "Bolid Server" of the
// posted events; the scheduler event searches for the latter with case respected, so the two are
// not interchangeable.
const QString kServerSource = QStringLiteral("Bolid server");
const QString kCore = QStringLiteral("Core");
// Used for encoding and decoding alike. It has no zone, so the time travels as the plain clock
// reading.
const QString kDateTimeFormat = QStringLiteral("yyyyMMdd'T'HH:mm:ss");

void logLine(IfApp *app, const QString &text, const QString &source, const QString &category)
{
    // Callers may pass a null app; the line is then dropped.
    if (app && app->log())
        app->log()->log(text, source, category);
}

QDomElement textElement(QDomDocument &document, const QString &tag, const QString &text)
{
    QDomElement element = document.createElement(tag);
    // A text node has its markup characters escaped when the document is written, so a "<" or "&"
    // in the text cannot break the structure.
    element.appendChild(document.createTextNode(text));
    return element;
}

QDomElement firstChildElement(const QDomNode &node)
{
    return node.firstChildElement();
}

// The first descendant element of that tag, depth first.
QDomElement firstDescendant(const QDomElement &element, const QString &tag)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == tag)
            return child;
        // A child's whole subtree comes before its next sibling, so a deeper match in an earlier
        // child wins over a direct match further on.
        const QDomElement inner = firstDescendant(child, tag);
        if (!inner.isNull())
            return inner;
    }
    return QDomElement();
}

// Qt's DOM parser descends once per element, and so do the value codec and
// the member search: a document nested deeper than this is refused before it
// is parsed, so that no peer can exhaust the stack.
constexpr int kMaxXmlDepth = 256;

// The line at which the document goes deeper than kMaxXmlDepth, else 0. The
// stream reader keeps no stack of its own calls; a document that is not
// well-formed is left to the DOM parser to report.
qint64 tooDeepAt(const QString &text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    // The loop also ends at a syntax error, which returns 0 and leaves the report to the DOM
    // parser.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The root counts as level 1, so 256 nested levels pass and the 257th is refused. The
        // result is raised to at least 1 because 0 means that the depth is acceptable.
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxXmlDepth)
            return qMax<qint64>(1, reader.lineNumber());
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return 0;
}

QString tooDeepText()
{
    return QStringLiteral("elements nested deeper than %1 levels").arg(kMaxXmlDepth);
}

} // namespace

// ---------------------------------------------------------------- faults

QBolidFault::QBolidFault(int code, const QString &text)
{
    // The static makes the registration run once, with the first fault created, so that the type
    // is known to Qt by name.
    static const int registered = qRegisterMetaType<QBolidFault>("QBolidFault");
    Q_UNUSED(registered)
    m_members.insert(QStringLiteral("faultCode"), code);
    m_members.insert(QStringLiteral("faultString"), text);
}

int QBolidFault::code() const
{
    return m_members.value(QStringLiteral("faultCode")).toInt();
}

QString QBolidFault::text() const
{
    return m_members.value(QStringLiteral("faultString")).toString();
}

QString QBolidFault::faultText() const
{
    // The members are kept in a map under their names on the wire, so encoding the map gives the
    // struct inside the fault element without further work.
    QDomDocument document = QBolidObject::newDocument();
    QDomElement response = document.createElement(QStringLiteral("methodResponse"));
    document.appendChild(response);
    QDomElement fault = document.createElement(QStringLiteral("fault"));
    response.appendChild(fault);
    fault.appendChild(QBolidObject::encodeValue(document, m_members));
    return QBolidObject::render(document);
}

QBolidFault QBolidFault::fromVariant(const QVariant &value)
{
    // A value that holds no fault gives a default-constructed one, so the caller needs no separate
    // check.
    if (value.canConvert<QBolidFault>())
        return value.value<QBolidFault>();
    return QBolidFault();
}

// ---------------------------------------------------------------- codec

QBolidObject::QBolidObject(IfApp *app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
    // Characters that XML does not allow are dropped from what is created.
    static std::once_flag policy;
    // The policy is a process-wide setting of Qt's DOM classes, so setting it once serves all
    // instances, whichever thread creates the first.
    std::call_once(policy,
        [] { QDomImplementation::setInvalidDataPolicy(QDomImplementation::DropInvalidChars); });
}

QDomDocument QBolidObject::newDocument()
{
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    return document;
}

QString QBolidObject::render(const QDomDocument &document)
{
    return document.toString(1);
}

// Wraps the value in a typed element inside a value element: the int 5 becomes a value element
// holding an int element with the text "5". Lists and maps call this method again for their
// contents. A type not listed in the switch gives a null element, which callers must test before
// appending.
QDomElement QBolidObject::encodeValue(QDomDocument &document, const QVariant &value)
{
    QDomElement typed;
    switch (int(value.userType())) {
    case QMetaType::Bool:
        typed = textElement(document, QStringLiteral("boolean"),
            value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    case QMetaType::Int:
        typed = textElement(document, QStringLiteral("int"), QString::number(value.toInt()));
        break;
    case QMetaType::Double:
        // Fifteen significant digits write 0.1 as "0.1" and not with the tail of its binary form.
        typed = textElement(
            document, QStringLiteral("double"), QString::number(value.toDouble(), 'g', 15));
        break;
    case QMetaType::QString:
        typed = textElement(document, QStringLiteral("string"), value.toString());
        break;
    case QMetaType::QByteArray:
        typed = textElement(document, QStringLiteral("base64"),
            QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        typed = textElement(document, QStringLiteral("datetime.iso8601"),
            value.toDateTime().toString(kDateTimeFormat));
        break;
    case QMetaType::QVariantList: {
        typed = document.createElement(QStringLiteral("array"));
        QDomElement data = document.createElement(QStringLiteral("data"));
        typed.appendChild(data);
        for (const QVariant &item : value.toList()) {
            // An item of an unsupported type is left out, so the array becomes shorter and later
            // items move up by one.
            const QDomElement encoded = encodeValue(document, item);
            if (!encoded.isNull())
                data.appendChild(encoded);
        }
        break;
    }
    case QMetaType::QVariantMap: {
        typed = document.createElement(QStringLiteral("struct"));
        const QVariantMap map = value.toMap();
        // The map is walked in key order, so the members come out sorted by name and not in the
        // order they were inserted. Where the order matters, the struct has to be built by hand,
        // as buildSubscribeCall does.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            QDomElement member = document.createElement(QStringLiteral("member"));
            member.appendChild(textElement(document, QStringLiteral("name"), it.key()));
            const QDomElement encoded = encodeValue(document, it.value());
            if (!encoded.isNull())
                member.appendChild(encoded);
            typed.appendChild(member);
        }
        break;
    }
    default:
        return QDomElement();
    }
    QDomElement element = document.createElement(QStringLiteral("value"));
    element.appendChild(typed);
    return element;
}

// The reverse of encodeValue, with tag names compared in lower case. An element that is not a
// value, including a null one, gives an invalid variant, and so does an unknown type tag. Numbers
// that cannot be read become 0.
QVariant QBolidObject::decodeValue(const QDomElement &element)
{
    if (element.tagName().toLower() != QLatin1String("value"))
        return QVariant();
    // A value without a type element inside is a string in XML-RPC, so its text is returned as it
    // is.
    const QDomElement typed = element.firstChildElement();
    if (typed.isNull())
        return element.text();
    const QString tag = typed.tagName().toLower();
    const QString text = typed.text();
    if (tag == QLatin1String("boolean"))
        return text.toLower() == QLatin1String("true") || text == QLatin1String("1");
    if (tag == QLatin1String("i4") || tag == QLatin1String("int"))
        return text.toInt();
    if (tag == QLatin1String("double"))
        return text.toDouble();
    if (tag == QLatin1String("string"))
        return text;
    if (tag == QLatin1String("base64"))
        return QByteArray::fromBase64(text.toLatin1());
    if (tag == QLatin1String("datetime") || tag == QLatin1String("datetime.iso8601"))
        return QDateTime::fromString(text, kDateTimeFormat);
    if (tag == QLatin1String("array")) {
        QVariantList list;
        // The items sit one level down, inside the array's data element. An array without that
        // element gives an empty list, because the children of a null element are null too.
        for (QDomElement item = firstChildElement(typed).firstChildElement(); !item.isNull();
             item = item.nextSiblingElement())
            list.append(decodeValue(item));
        return list;
    }
    if (tag == QLatin1String("struct")) {
        QVariantMap map;
        // Insertion replaces an earlier entry, so of two members with the same name the last one
        // counts.
        for (QDomElement member = typed.firstChildElement(); !member.isNull();
             member = member.nextSiblingElement())
            map.insert(firstDescendant(member, QStringLiteral("name")).text(),
                decodeValue(firstDescendant(member, QStringLiteral("value"))));
        return map;
    }
    return QVariant();
}

// Searches the map depth first in key order and enters nested maps but not lists. For {"A":
// {"EVENT": "5"}, "EVENT": "7"} the name "EVENT" gives "5", since key "A" comes first and its
// content is searched before the next key. This finds address parts that lie in a nested struct. A
// missing member and an empty one both give an empty text.
QString QBolidObject::findMember(const QVariant &value, const QString &name)
{
    if (value.userType() != QMetaType::QVariantMap)
        return QString();
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const int type = it.value().userType();
        // A hit on a map or list has no single text, so the search stops here with an empty
        // result.
        if (it.key() == name)
            return type == QMetaType::QVariantMap || type == QMetaType::QVariantList
                ? QString()
                : it.value().toString();
        const QString inner = findMember(it.value(), name);
        if (!inner.isEmpty())
            return inner;
    }
    return QString();
}

// Turns a request body into a method name and at most one decoded parameter. A non-zero faultCode
// tells the caller that the body was unusable and that faultText is what to answer.
QBolidCall QBolidObject::parseCall(const QString &body)
{
    QBolidCall call;
    QDomDocument document;
    // The depth is measured first, and the || below skips the DOM parser altogether for a document
    // that goes too deep.
    const bool tooDeep = tooDeepAt(body) > 0;
    if (tooDeep || !document.setContent(body)) {
        call.faultCode = -32700;
        call.faultText = QStringLiteral("parse error: not well formed");
        // The peer gets the same fault text in both cases; only the log says that the nesting was
        // the reason.
        call.logText
            = tooDeep ? call.faultText + QStringLiteral(": ") + tooDeepText() : call.faultText;
        return call;
    }
    const QDomElement root = document.documentElement();
    const QDomElement methodName = root.firstChildElement(QStringLiteral("methodName"));
    if (methodName.isNull()) {
        call.faultCode = -32600;
        call.faultText = QStringLiteral("server error: invalid xml-rpc. not conforming to spec");
        call.logText = call.faultText;
        return call;
    }
    call.method = methodName.text();
    const QDomElement params = root.firstChildElement(QStringLiteral("params"));
    const QDomNode first = root.firstChild();
    if (!params.firstChild().isNull() && first.isElement()
        && first.toElement().tagName().toLower() == QLatin1String("methodname")) {
        // The parameter is reached by position: the node after methodName is params, its first
        // child is the first param, and that one's first element is the value. Further parameters
        // are not looked at.
        const QDomNode parameter = first.nextSibling().firstChild();
        if (!parameter.isNull()) {
            call.hasParameter = true;
            call.parameter = decodeValue(parameter.firstChildElement());
        }
    }
    return call;
}

QString QBolidObject::buildResponse()
{
    QDomDocument document = newDocument();
    // A successful call is answered with an empty methodResponse; what the handler returned is not
    // sent.
    document.appendChild(document.createElement(QStringLiteral("methodResponse")));
    return render(document);
}

// Builds the SETSUBSCRIBE call with a single struct parameter. It tells the alarm system the
// address and port at which this server is to be called, together with the login.
QString QBolidObject::buildSubscribeCall(const QBolidConfiguration &configuration)
{
    QDomDocument document = newDocument();
    QDomElement call = document.createElement(QStringLiteral("methodCall"));
    document.appendChild(call);
    call.appendChild(
        textElement(document, QStringLiteral("methodName"), QStringLiteral("SETSUBSCRIBE")));
    QDomElement params = document.createElement(QStringLiteral("params"));
    call.appendChild(params);
    QDomElement param = document.createElement(QStringLiteral("param"));
    params.appendChild(param);

    // The members in this order, which is not the name order of a map.
    QDomElement value = document.createElement(QStringLiteral("value"));
    param.appendChild(value);
    QDomElement members = document.createElement(QStringLiteral("struct"));
    value.appendChild(members);
    const auto add = [&](const QString &name, const QVariant &item) {
        QDomElement member = document.createElement(QStringLiteral("member"));
        member.appendChild(textElement(document, QStringLiteral("name"), name));
        member.appendChild(encodeValue(document, item));
        members.appendChild(member);
    };
    add(QStringLiteral("IPSERVER"), configuration.interfaceAddr);
    // The cast fixes the variant's type to int, which encodeValue knows; an unsigned or 64-bit
    // type would give a null element and a member without a value.
    add(QStringLiteral("PORTSERVER"), int(configuration.port));
    add(QStringLiteral("LOGIN"), configuration.orionUsername);
    add(QStringLiteral("PASSWORD"), configuration.orionPassword);
    add(QStringLiteral("SCRIBE"), 65535);
    QVariantList ports;
    // Makes six entries that differ only in ADDRPORT, from 1 to 6. The number lies in a struct of
    // its own under NUMBERPORT.
    for (int n = 1; n <= 6; ++n)
        ports.append(QVariantMap {
            {QStringLiteral("NUMBERPORT"), QVariantMap {{QStringLiteral("ADDRPORT"), n}}},
            {QStringLiteral("SCRIBEDEVICES"), QStringLiteral("SCRIBEALLDEVICES")}});
    add(QStringLiteral("PORTS"), ports);
    return render(document);
}

// Posts the text as a recorder event. Without an application log it does nothing; an empty text,
// as findMember gives for a missing member, is still posted.
void QBolidObject::postResult(const QString &text)
{
    if (!m_app || !m_app->log())
        return;
    QDvrEvent event;
    m_app->log()->makeNotification(&event, 1, 3);
    event.sourceType = QStringLiteral("Bolid client");
    event.source = 0;
    event.message = text;
    m_app->log()->postNotification(event);
}

// Decodes one reply and then schedules this object's own deletion on each path, so an instance
// serves a single call and must not be used afterwards.
void QBolidObject::parseResponse(const QString &text, QNetworkReply *reply)
{
    QDomDocument document;
    QString error;
    int line = 0;
    if (const qint64 deep = tooDeepAt(text)) {
        // The line is a 64-bit number here but an int in the DOM parser's interface, so it is
        // capped before narrowing.
        line = int(qMin<qint64>(deep, std::numeric_limits<int>::max()));
        error = tooDeepText();
    }
    // When the depth check has already set the error, the || keeps setContent from running and
    // from overwriting the error and the line.
    if (!error.isEmpty() || !document.setContent(text, &error, &line)) {
        emit fault(-32700,
            QStringLiteral("parse error: response not well formed at line %1: %2")
                .arg(line)
                .arg(error),
            reply);
        // Deferred, because the object is still inside its own method and its signal has just been
        // delivered.
        deleteLater();
        return;
    }
    const QDomElement root = document.documentElement();
    const QDomNode first = root.firstChild();
    const QString tag = first.isElement() ? first.toElement().tagName().toLower() : QString();
    // The first child decides what the text is: params is a normal response, methodname is a call
    // sent in place of one, and fault is an error. Anything else is reported as a fault of its
    // own.
    if (tag == QLatin1String("params")) {
        const QDomNode param = first.firstChild();
        if (!param.isNull())
            postResult(
                findMember(decodeValue(param.firstChildElement()), QStringLiteral("RESULT")));
    } else if (tag == QLatin1String("methodname")) {
        const QDomNode parameter = first.nextSibling().firstChild();
        if (!parameter.isNull())
            postResult(
                findMember(decodeValue(parameter.firstChildElement()), QStringLiteral("EVENT")));
    } else if (tag == QLatin1String("fault")) {
        // Network errors arrive here as well, since replyFinished turns them into a fault document
        // first. A fault without a code is passed on with code 0.
        const QVariantMap members = decodeValue(first.firstChildElement()).toMap();
        emit fault(members.value(QStringLiteral("faultCode"), 0).toInt(),
            members.value(QStringLiteral("faultString")).toString(), reply);
    } else {
        emit fault(
            -32600, QStringLiteral("parse error: invalid xml-rpc. not conforming to spec."), reply);
    }
    deleteLater();
}

// ---------------------------------------------------------------- HTTP headers

QHttpResponseHeader::QHttpResponseHeader(int code, const QString &reason)
    : m_code(code)
    , m_reason(reason)
{ }

QString QHttpResponseHeader::headerText() const
{
    // Code 200 with reason "Ok" starts the text with "HTTP/1.1 200 Ok". The extra line end after
    // the fields is the empty line at which the body starts.
    QString text = QStringLiteral("HTTP/1.1 %1 %2\r\n").arg(m_code).arg(m_reason);
    for (auto it = m_fields.constBegin(); it != m_fields.constEnd(); ++it)
        text += it.key() + QStringLiteral(": ") + it.value() + QStringLiteral("\r\n");
    return text + QStringLiteral("\r\n");
}

// ---------------------------------------------------------------- connection

BolidXmlRpcServerConnection::BolidXmlRpcServerConnection(QTcpSocket *socket, IfApp *app,
    BolidXmlRpcServer *server, const QBolidDictionary *events,
    const QList<QBolidActionItem> &actions, QBolidTimeouts timeouts)
    : QObject(server)
    , m_socket(socket)
    , m_actions(actions)
    , m_app(app)
    , m_server(server)
    , m_events(events)
    , m_timeouts(timeouts)
    , m_peer(socket->peerAddress().toString())
{
    // The socket now belongs to the connection, and the connection to the server, so deleting the
    // server removes both.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &BolidXmlRpcServerConnection::readFromSocket);
    connect(socket, &QTcpSocket::disconnected, this, &BolidXmlRpcServerConnection::onDisconnected);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &BolidXmlRpcServerConnection::onTimeout);
    // Started at once, so that a peer which connects and sends nothing is also closed.
    m_timer.start(m_timeouts.readRequestMs);
}

BolidXmlRpcServerConnection::~BolidXmlRpcServerConnection() = default;

void BolidXmlRpcServerConnection::logClose(const QString &why)
{
    logLine(m_app,
        why + QStringLiteral(" from ") + m_peer + QStringLiteral(": closing the connection"),
        kServerSource, kCore);
}

void BolidXmlRpcServerConnection::drop(const QString &why)
{
    logClose(why);
    // Set before abort(), which reports the disconnect immediately: onDisconnected would otherwise
    // log that the peer closed the connection.
    m_closing = true;
    m_timer.stop();
    m_reader.reset();
    // Ends the connection without waiting, and a reply still in the buffer is discarded; closeWith
    // is the way out that lets a reply leave.
    m_socket->abort();
    deleteLater();
}

// Ends the connection after a last reply. From here on m_closing keeps readFromSocket from taking
// further requests and gives the next timeout the meaning that the peer did not take the reply.
void BolidXmlRpcServerConnection::closeWith(const QString &why, const QByteArray &reply)
{
    logClose(why);
    m_closing = true;
    m_reader.reset();
    m_socket->write(reply);
    // The socket closes once the reply has left; the timer bounds the wait.
    m_timer.start(m_timeouts.readRequestMs);
    // Called last, because with nothing left to send it may end the connection at once, and
    // onDisconnected must then find the timer running in order to stop it.
    m_socket->disconnectFromHost();
}

void BolidXmlRpcServerConnection::onTimeout()
{
    // Second expiry: the reply was written earlier but has not left, so the connection is cut
    // without a further one.
    if (m_closing) {
        drop(QStringLiteral("Reply not taken in time"));
        return;
    }
    // A header or part of one in the reader, or unread bytes in the socket, means that a request
    // had begun. This changes only the log line; the peer gets the 408 reply in both cases.
    const bool partial = !m_reader.isIdle() || m_socket->bytesAvailable() > 0;
    closeWith(partial ? QStringLiteral("Request not complete in time")
                      : QStringLiteral("No request in time"),
        "HTTP/1.1 408 request timeout\r\nConnection: close\r\n\r\nRequest timeout\r\n");
}

void BolidXmlRpcServerConnection::onDisconnected()
{
    // When this side is already closing, the reason has been logged, and the disconnect is just
    // its result.
    if (!m_closing)
        logLine(
            m_app, QStringLiteral("Connection closed by the peer ") + m_peer, kServerSource, kCore);
    m_closing = true;
    m_timer.stop();
    deleteLater();
}

void BolidXmlRpcServerConnection::readFromSocket()
{
    // Handling a request posts events and runs handlers, and either may lead to this object's
    // deletion; the guarded pointer ends the loop before a member is touched again.
    const auto alive = QPointer<BolidXmlRpcServerConnection>(this);
    // One readyRead may bring several requests, so the loop goes on until the reader wants more
    // bytes. A reply that closes the connection sets m_closing and ends it here.
    while (alive && !m_closing && m_socket->state() == QAbstractSocket::ConnectedState) {
        const QBolidRequestReader::Result result = m_reader.next(m_socket);
        switch (result.step) {
        case QBolidRequestReader::Step::NeedMore:
            return;
        case QBolidRequestReader::Step::Drop:
            drop(result.text);
            return;
        case QBolidRequestReader::Step::Refused:
            // The header stays held; the next data is its body.
            logLine(m_app, result.text, QString(), QString());
            m_timer.start(m_timeouts.readRequestMs);
            return;
        case QBolidRequestReader::Step::Header:
            // The body gets a full waiting period of its own, counted from the end of the header.
            m_timer.start(m_timeouts.readRequestMs);
            break;
        case QBolidRequestReader::Step::Request:
            // Started before the request is handled, because a closing reply restarts the same
            // timer with the shorter purpose of bounding its delivery; the other order would
            // overwrite that.
            m_timer.start(m_timeouts.keepAliveMs);
            processRequest(QString::fromUtf8(result.body));
            break;
        }
    }
}

// Takes a body through decoding, event posting, handler and reply. An unreadable body or a fault
// returned by the handler closes the connection after the answer, while an unknown method or
// unsuitable parameters leave it open for the next request.
void BolidXmlRpcServerConnection::processRequest(const QString &body)
{
    const QBolidCall call = QBolidObject::parseCall(body);
    if (call.faultCode != 0) {
        logLine(m_app, call.logText, kServerSource, QString());
        writeReply(QBolidFault(call.faultCode, call.faultText).faultText(), true);
        return;
    }
    const QString &method = call.method;
    // Tested before processMethod, so that a method nobody has bound posts no events.
    if (!m_server->handlerOf(method)) {
        logLine(
            m_app, QStringLiteral("requested method not found: ") + method, kServerSource, kCore);
        writeReply(QBolidFault(-32601, QStringLiteral("server error: requested method not found"))
                       .faultText(),
            false);
        return;
    }
    QVariantList arguments;
    // Without a parameter no event is posted and the argument list stays empty, which selects the
    // handler overload that takes nothing.
    if (call.hasParameter)
        processMethod(method, call.parameter, &arguments);
    QVariant result;
    if (!m_server->invokeHandler(method, arguments, &result)) {
        writeReply(QBolidFault(-32602, QStringLiteral("server error: invalid method parameters"))
                       .faultText(),
            false);
        return;
    }
    // A handler reports failure by returning a fault as its result, so the type of the result is
    // what tells the two outcomes apart.
    if (result.userType() == qMetaTypeId<QBolidFault>()) {
        writeReply(QBolidFault::fromVariant(result).faultText(), true);
        return;
    }
    writeReply(QBolidObject::buildResponse(), false);
}

// Posts the events for the four methods known here and appends the message as the one argument for
// the handler. For other methods it leaves the argument list as it was.
void BolidXmlRpcServerConnection::processMethod(
    const QString &method, const QVariant &value, QVariantList *arguments)
{
    const auto member = [&](const char *name) {
        return QBolidObject::findMember(value, QString::fromLatin1(name));
    };
    QString message;
    if (method == QLatin1String("ONRSEVENT")) {
        const QString event = member("EVENT");
        // The order element, device, pult, port is the order of the pieces in the event's data,
        // and the scheduler event reads them by position.
        const QStringList address
            = {member("ADDRELEMENT"), member("ADDRDEVICE"), member("ADDRPULT"), member("ADDRPORT")};
        // An empty address part in an action accepts whatever the alarm sent.
        const auto fits = [](const QString &wanted, const QString &given) {
            return wanted.isEmpty() || wanted == given;
        };
        // Each matching action posts its own camera event, ahead of the alarm's own event. An
        // action with code "110" and device "2" alone fits event 110 from device 2 whatever the
        // element, pult and port are.
        for (const QBolidActionItem &action : qAsConst(m_actions)) {
            if (action.messageCode != event || !fits(action.addrElement, address.at(0))
                || !fits(action.addrDevice, address.at(1)) || !fits(action.addrPult, address.at(2))
                || !fits(action.addrPort, address.at(3)))
                continue;
            postBolidEvent(QStringLiteral("Show camera: ") + QString::number(action.camera),
                action.camera, action.dvrId);
        }
        message = QStringLiteral("Bolid event: ")
            + (m_events ? m_events->messageText(event) : QStringLiteral("message code ") + event);
        // The data becomes the code and four parts joined by commas, such as "110,5,2,1,3". A part
        // the alarm did not send stays as an empty piece, as in "110,,2,,", so the positions hold.
        // The value is -1 because no camera belongs to this event.
        postBolidEvent(message, -1, QString(), QStringList {event} + address);
    } else if (method == QLatin1String("ONCHANGESTATEELEMENTS")) {
        message = QStringLiteral("Bolid message ONCHANGESTATEELEMENTS device: ")
            + member("ADDRDEVICE") + QStringLiteral(" address : ") + member("ADDRELEMENT")
            + QStringLiteral(" state: ") + member("NAMESTATE");
        postBolidEvent(message, -1, QString());
    } else if (method == QLatin1String("ONNEWDEVICE")) {
        message = QStringLiteral("Bolid message ONNEWDEVICE device: ") + member("ADDRDEVICE")
            + QStringLiteral(" device name : ") + member("NAMEDEVICE");
        postBolidEvent(message, -1, QString());
    } else if (method == QLatin1String("LockDown")) {
        message = QStringLiteral("Bolid message LockDown ");
        postBolidEvent(message, -1, QString());
    } else {
        return;
    }
    arguments->append(message);
}

void BolidXmlRpcServerConnection::postBolidEvent(
    const QString &message, qint64 value, const QString &dvrId, const QStringList &data)
{
    if (!m_app || !m_app->log())
        return;
    QDvrEvent event;
    m_app->log()->makeNotification(&event, 1, 90);
    event.sourceType = QStringLiteral("video");
    event.source = 0;
    // The scheduler event recognises alarm events by this exact text, so changing it would stop
    // those tasks from firing.
    event.sourceName = QStringLiteral("Bolid Server");
    event.dvrId = dvrId;
    event.message = message;
    event.value = value;
    // Joining an empty list gives an empty text, as for the messages posted without data.
    event.data = data.join(QLatin1Char(','));
    m_app->log()->postNotification(event);
}

void BolidXmlRpcServerConnection::writeReply(const QString &text, bool close)
{
    // Converted before the header is built, because Content-Length counts bytes: one Cyrillic
    // letter is one QString character but two bytes in UTF-8.
    const QByteArray body = text.toUtf8();
    // Faults use status 200 too, since XML-RPC carries the error in the body.
    QHttpResponseHeader header(200, QStringLiteral("Ok"));
    header.setValue(QStringLiteral("Server"), QStringLiteral("FrontierXmlRpc/0.1"));
    header.setValue(QStringLiteral("Content-Type"), QStringLiteral("text/xml"));
    // The length lets the peer read the reply without waiting for the
    // connection to end; "close" is said only when it does end.
    header.setValue(QStringLiteral("Content-Length"), QString::number(body.size()));
    if (close)
        header.setValue(QStringLiteral("Connection"), QStringLiteral("close"));
    if (!close) {
        m_socket->write(header.headerText().toUtf8() + body);
        return;
    }
    closeWith(QStringLiteral("Fault answered"), header.headerText().toUtf8() + body);
}

// ---------------------------------------------------------------- server

BolidXmlRpcServer::BolidXmlRpcServer(const QString &name, const QBolidConfiguration &configuration,
    QBolidStatus *status, IfApp *app, const QString &folder)
    : m_listener(new QTcpServer(this))
    , m_name(name)
    , m_status(status)
    , m_configuration(configuration)
    , m_app(app)
{
    connect(m_listener, &QTcpServer::newConnection, this, &BolidXmlRpcServer::newConnection);
    // Reads a time from the command line. A value that is not a number, zero or negative gives way
    // to the default, so no timer is started with an unusable time.
    const auto optionMs = [app](const char *name, int fallback) {
        if (!app || !app->cmdLine())
            return fallback;
        bool ok = false;
        const int value = app->cmdLine()->value(QString::fromLatin1(name), fallback).toInt(&ok);
        return ok && value > 0 ? value : fallback;
    };
    m_timeouts.readRequestMs = optionMs(kReadRequestTimeoutOption, m_timeouts.readRequestMs);
    m_timeouts.keepAliveMs = optionMs(kKeepAliveTimeoutOption, m_timeouts.keepAliveMs);

    // The interface is what the alarm system is told to call; the server
    // binds to it when it is an address of this machine.
    QHostAddress address = QHostAddress::Any;
    // A host name or an empty text gives a null address; the server then listens on every address
    // without the log line below.
    const QHostAddress wanted(configuration.interfaceAddr);
    if (!wanted.isNull()) {
        bool local = false;
        // The tolerant comparison treats an IPv4 address and its IPv6-mapped form as equal.
        for (const QHostAddress &own : QNetworkInterface::allAddresses())
            local = local || own.isEqual(wanted, QHostAddress::TolerantConversion);
        if (local)
            address = wanted;
        else
            logLine(app,
                QStringLiteral("%1 is not an address of this machine: listening on every address")
                    .arg(configuration.interfaceAddr),
                kServerSource, kCore);
    }
    const bool listening = m_listener->listen(address, quint16(configuration.port));

    const QString dictionaryFolder
        = folder.isEmpty() ? QBolidDictionary::programFolder(app) : folder;
    m_events = QBolidDictionary::loadDictionary(app, dictionaryFolder);
    m_messages = QBolidDictionary::loadMessages(app, dictionaryFolder);

    if (listening) {
        // The port is asked from the listener and not taken from the configuration: with port 0
        // configured the system picks one, and this text names the one picked.
        const QString text = QStringLiteral("Listening on port ") + QString::number(port());
        logLine(app, text, kServerSource, kCore);
        qListenerListening(app, kServerSource, port());
        if (m_status) {
            m_status->setStatusText(text);
            m_status->setErrorText(QString());
        }
    } else {
        // A failed bind does not stop the construction; the object remains without a listener,
        // which isListening() shows, and the reason goes to the log and the status.
        const QString text = QStringLiteral("Listener: Cannot bind on port ")
            + QString::number(configuration.port);
        logLine(app, text, kServerSource, kCore);
        logLine(app, m_listener->errorString(), QStringLiteral("Bolid server "), kCore);
        qListenerFailed(app, kServerSource, configuration.port, configuration.interfaceAddr,
            m_listener->errorString(), QStringLiteral("the alarm-panel settings in the console"));
        if (m_status) {
            m_status->setStatusText(text);
            m_status->setErrorText(m_listener->errorString());
        }
        if (app && app->log())
            app->log()->postText(QStringLiteral("Bolid"), text);
    }

    // Calls are resolved in two steps: m_methods leads from the method name to a handler name, and
    // m_handlers from there to the overloads. Both tables and the list of allowed peers are filled
    // after listening has begun, which is in time because connections are reported through the
    // event loop.
    m_handlers.insert(QStringLiteral("clientResponse"),
        {{{},
             [](const QVariantList &) {
                 qDebug() << "Bolid response received";
                 return QVariant();
             }},
            // A notification that was processed hands its message over.
            {{QMetaType::QString}, [](const QVariantList &) {
                 qDebug() << "Bolid response received";
                 return QVariant();
             }}});
    m_handlers.insert(QStringLiteral("clientResponse2"),
        {{{QMetaType::QString}, [](const QVariantList &arguments) { return arguments.at(0); }}});
    // The names from the message list are bound first and the four fixed ones after them, so a
    // list entry with one of those names is replaced by the fixed binding.
    for (const QBolidDictionaryEntry &entry : m_messages.entries())
        bind(entry.id, "clientResponse2");
    for (const char *method : {"ONRSEVENT", "ONCHANGESTATEELEMENTS", "LockDown", "ONNEWDEVICE"})
        bind(QString::fromLatin1(method), "clientResponse");

    // The alarm system's server is the only peer let in.
    const QString orion = configuration.orionInterfaceAddr;
    QString host = QUrl(orion).host();
    if (host.isEmpty())
        host = orion;
    const QHostAddress literal(host);
    if (!literal.isNull())
        m_allowed.append(literal);
    else if (!host.isEmpty())
        m_allowed = QHostInfo::fromName(host).addresses();
}

BolidXmlRpcServer::~BolidXmlRpcServer()
{
    if (m_status) {
        // The status holder is not owned here and remains after the server, so it must be set to
        // the final state.
        m_status->setStatusText(QStringLiteral("Bolid server turned off"));
        m_status->setErrorText(QString());
    }
    logLine(m_app, QStringLiteral("Closed"), kServerSource, QString());
    qListenerClosed(m_app, kServerSource);
    m_listener->close();
}

// Counts the connection objects that are direct children. One that has closed still counts until
// its deferred deletion has run.
int BolidXmlRpcServer::connectionCount() const
{
    return findChildren<BolidXmlRpcServerConnection *>(QString(), Qt::FindDirectChildrenOnly)
        .size();
}

bool BolidXmlRpcServer::isListening() const
{
    return m_listener->isListening();
}

quint16 BolidXmlRpcServer::port() const
{
    // Gives 0 while the server is not listening.
    return m_listener->serverPort();
}

void BolidXmlRpcServer::bind(const QString &method, const char *handlerName)
{
    m_methods.insert(method, QString::fromLatin1(handlerName));
}

// Returns a pointer into m_handlers, which holds until that table is changed; null when the method
// is not bound or its handler name has no entry.
const QList<BolidXmlRpcServer::Handler> *BolidXmlRpcServer::handlerOf(const QString &method) const
{
    const auto it = m_methods.constFind(method);
    if (it == m_methods.constEnd())
        return nullptr;
    const auto handler = m_handlers.constFind(it.value());
    return handler == m_handlers.constEnd() ? nullptr : &handler.value();
}

// Runs the overload whose parameter types equal those of the arguments in number, order and type,
// without conversion. An ONRSEVENT call with a parameter brings one QString and gets the second
// clientResponse overload; without a parameter it gets the first. False means that nothing was
// called.
bool BolidXmlRpcServer::invokeHandler(
    const QString &method, const QVariantList &arguments, QVariant *result)
{
    const QList<Handler> *overloads = handlerOf(method);
    if (!overloads || arguments.size() > 10)
        return false;
    QList<int> types;
    for (const QVariant &argument : arguments)
        types.append(argument.userType());
    for (const Handler &handler : *overloads) {
        if (handler.parameterTypes != types)
            continue;
        const QVariant value = handler.call(arguments);
        if (result)
            *result = value;
        return true;
    }
    return false;
}

bool BolidXmlRpcServer::isAllowed(const QHostAddress &peer) const
{
    // An IPv4 peer may be reported in its IPv6-mapped form when the server listens on every
    // address, so the comparison has to be tolerant.
    for (const QHostAddress &allowed : m_allowed)
        if (allowed.isEqual(peer, QHostAddress::TolerantConversion))
            return true;
    return false;
}

void BolidXmlRpcServer::newConnection()
{
    // Takes each waiting connection in turn, so several that arrive together are handled in one
    // call.
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        logLine(m_app, QStringLiteral("New connection"), kServerSource, QString());
        // The address is tested before the count, so a refused peer gets no reply and takes up
        // none of the allowed number.
        if (!isAllowed(socket->peerAddress())) {
            logLine(m_app,
                QStringLiteral("Rejected connection attempt from")
                    + socket->peerAddress().toString(),
                QString(), kCore);
            // No connection object takes over this socket, so it has to delete itself. The signal
            // is connected first because the disconnect may complete at once.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            continue;
        }
        logLine(m_app, QStringLiteral("Allowed connection"), kServerSource, QString());
        if (connectionCount() >= kMaxConnections) {
            logLine(m_app,
                QStringLiteral("Too many incoming connections from ")
                    + socket->peerAddress().toString() + QStringLiteral(": closing the connection"),
                kServerSource, kCore);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->write("HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\n"
                          "Too many connections\r\n");
            socket->disconnectFromHost();
            // A peer that does not take the reply is cut off.
            if (socket->state() != QAbstractSocket::UnconnectedState)
                QTimer::singleShot(m_timeouts.readRequestMs, socket, &QTcpSocket::abort);
            continue;
        }
        // The constructor makes the new object a child of the server and takes over the socket, so
        // from here on the object looks after its own end.
        auto *connection = new BolidXmlRpcServerConnection(
            socket, m_app, this, &m_events, m_configuration.bolidActionsList, m_timeouts);
        // Data that came with the connection is read at once.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(
                connection, &BolidXmlRpcServerConnection::readFromSocket, Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------- client

BolidXmlRpcClient::BolidXmlRpcClient(
    const QString &name, const QBolidConfiguration &configuration, QBolidStatus *status, IfApp *app)
    : m_name(name)
    , m_status(status)
    , m_configuration(configuration)
    , m_app(app)
{
    const QUrl url(configuration.orionInterfaceAddr + QLatin1Char(':')
            + QString::number(configuration.orionPort),
        QUrl::TolerantMode);
    if (url.isValid())
        m_request.setUrl(url);
    m_request.setRawHeader("User-Agent", "Frontier / 3.1.2 (WinNT)");
    m_request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml"));
    connect(&m_network, &QNetworkAccessManager::finished, this, &BolidXmlRpcClient::replyFinished);
    connect(&m_network, &QNetworkAccessManager::sslErrors, this, &BolidXmlRpcClient::sslErrors);
}

BolidXmlRpcClient::~BolidXmlRpcClient()
{
    // Aborting a reply finishes it at once, and replyFinished would take it
    // out of the table under this loop: the table is taken first.
    disconnect(
        &m_network, &QNetworkAccessManager::finished, this, &BolidXmlRpcClient::replyFinished);
    const QHash<QNetworkReply *, QPointer<QBolidObject>> calls = std::exchange(m_calls, {});
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        // Ends a request still under way, so that no answer arrives for a client that is gone.
        it.key()->abort();
        // The guarded pointer is null if the call object is already gone, and deleting null does
        // nothing.
        delete it.value();
    }
}

// Posts the subscribe call and pairs its reply with a fresh object that will decode it. The
// returned reply is deleted by replyFinished, so the caller must neither delete it nor keep the
// pointer beyond its end. Without a callback, faults go unreported here.
QNetworkReply *BolidXmlRpcClient::sendCall(std::function<void(int, const QString &)> onFault)
{
    auto *call = new QBolidObject(m_app, this);
    if (onFault)
        connect(call, &QBolidObject::fault, this,
            [onFault](int code, const QString &text, QNetworkReply *) { onFault(code, text); });
    QNetworkReply *reply
        = m_network.post(m_request, QBolidObject::buildSubscribeCall(m_configuration).toUtf8());
    // Entered before control returns to the event loop, so replyFinished finds the pair when the
    // answer comes.
    m_calls.insert(reply, call);
    return reply;
}

void BolidXmlRpcClient::replyFinished(QNetworkReply *reply)
{
    const auto it = m_calls.find(reply);
    if (it == m_calls.end())
        return;
    QPointer<QBolidObject> call = it.value();
    // Removed before decoding, because the fault callback may send a new call, and inserting into
    // the table would invalidate the iterator.
    m_calls.erase(it);
    // A network error is written as a fault document and decoded like an answer, so the callback
    // hears of both in the same way, here with code -32300.
    const QString text = reply->error() != QNetworkReply::NoError
        ? QBolidFault(-32300, reply->errorString()).faultText()
        : QString::fromUtf8(reply->readAll());
    if (call)
        call->parseResponse(text, reply);
    // Released after decoding, since the fault signal passes the reply on to its receivers.
    reply->deleteLater();
}
