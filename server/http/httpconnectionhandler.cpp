/*
 * Runs one client connection from accepted descriptor to close. Bytes from the socket go through
 * read into an HttpRequest, a complete request goes to an HttpRequestHandler with an HttpResponse
 * that writes to the same socket, and endRequest then either keeps the connection for the next
 * request or closes it. One timer bounds the waits for the handshake, the request, the next
 * request and the last reply. The flags m_closing, m_inService and m_finished keep socket signals
 * that arrive in the middle of another step from doing it twice. The connection ends through
 * finish, which tells the listener once.
 */
#include "server/http/httpconnectionhandler.h"

#include "server/http/httplistener.h"
#include "server/http/httprequest.h"
#include "server/http/httprequesthandler.h"
#include "server/http/httpresponse.h"

#include "core/app.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/taskscheduler2.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

#include <exception>
#include <limits>

namespace {

// These replies are written as raw bytes because no HttpResponse exists when a request fails to
// arrive or to parse. They carry no length, so the client finds the end of the body by the close
// that follows.
const QByteArray kTimeoutReply
    = "HTTP/1.1 408 request timeout\r\nConnection: close\r\n\r\nRequest timeout\r\n";
const QByteArray kTooLargeReply
    = "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";
const QByteArray kBadRequestReply
    = "HTTP/1.1 400 bad request\r\nConnection: close\r\n\r\n400 Bad request\r\n";

// A null app is fine: dynamic_cast gives null for it, and the folder of the executable is used.
QString programFolder(IfApp *app)
{
    if (auto *qapp = dynamic_cast<QApp *>(app))
        return qapp->applicationFolder();
    return QCoreApplication::applicationDirPath();
}

} // namespace

HttpConnectionHandler::HttpConnectionHandler(
    const QString &owner, IfApp *app, const QHttpConfigurationInfo &config, HttpListener *listener)
    : m_owner(owner)
    , m_app(app)
    , m_config(config)
    , m_listener(listener)
{
    // The time-outs are read once here, so a changed option takes effect for connections made
    // later.
    m_keepAliveTimeout = optionMs(kKeepAliveTimeoutOption);
    m_readRequestTimeout = optionMs(kReadRequestTimeoutOption);
    m_scheduler = new QCoreTaskScheduler2(this);
    if (m_config.https) {
        auto *socket = new QSslSocket(this);
        m_socket = socket;
        setUpTls();
    } else {
        m_socket = new QTcpSocket(this);
    }
    // While a handler answers, the connection reads nothing: what the client
    // sends meanwhile waits in the kernel, not in this process.
    m_socket->setReadBufferSize(kReadBufferSize);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HttpConnectionHandler::error);
    connect(m_socket, &QIODevice::readyRead, this, &HttpConnectionHandler::read);
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpConnectionHandler::disconnected);
    // Single shot, since timeoutDue decides each time whether the timer has to run again.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnectionHandler::timeoutDue);
}

HttpConnectionHandler::~HttpConnectionHandler()
{
    // The request handler goes first: it ends its subscriptions and writes
    // nothing more.
    delete m_handler;
    m_handler = nullptr;
    delete m_finishedHandler;
    m_finishedHandler = nullptr;
    // Response and request go after both handlers, which were given pointers to them, and before
    // the socket, a child that ~QObject deletes later.
    delete m_response;
    m_response = nullptr;
    delete m_request;
    m_request = nullptr;
    m_scheduler->dropAll();
}

// Text that is no number, zero and negative values all give the default: "abc" or "0" means 20000
// ms. A time-out can therefore not be switched off by the option.
int HttpConnectionHandler::optionMs(const char *name) const
{
    if (!m_app || !m_app->cmdLine())
        return kDefaultTimeoutMs;
    bool ok = false;
    const int value
        = m_app->cmdLine()->value(QString::fromLatin1(name), kDefaultTimeoutMs).toInt(&ok);
    return ok && value > 0 ? value : kDefaultTimeoutMs;
}

// The category comes before the source here, while logSoon takes the source first.
void HttpConnectionHandler::log(const QString &text, const QString &category, const QString &source)
{
    if (m_app && m_app->log())
        m_app->log()->logSoon(text, source, category);
}

// Sets m_tlsReady, which handleConnection tests before it starts encryption. It becomes true with
// a key that could be read and decoded, and false again without a certificate. The cast holds
// because the constructor calls this in its HTTPS branch, right after creating the QSslSocket.
void HttpConnectionHandler::setUpTls()
{
    auto *socket = static_cast<QSslSocket *>(m_socket);
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
        &HttpConnectionHandler::sslErrors);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    const QString folder = programFolder(m_app);
    const QString keyPath = folder + QStringLiteral("/server.key");
    log(QStringLiteral("set private key: ") + keyPath, QStringLiteral("Core"),
        QStringLiteral("Http server "));
    QFile keyFile(keyPath);
    // Checked before the file is opened. A missing file has no permissions at all, so it passes
    // this test and fails at open, which leaves m_tlsReady false.
    const QFileDevice::Permissions permissions = keyFile.permissions();
    if (permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        // A private key that others on the machine can read is not used.
        log(QStringLiteral("private key refused, it can be read by group or others: ") + keyPath,
            QStringLiteral("Core"));
    } else if (keyFile.open(QIODevice::ReadOnly)) {
        QByteArray passphrase;
        if (m_app && m_app->cmdLine())
            passphrase = m_app->cmdLine()
                             ->value(QString::fromLatin1(kKeyPassphraseOption),
                                 QStringLiteral("BrindleHarbour"))
                             .toString()
                             .toUtf8();
        else
            passphrase = "BrindleHarbour";
        QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, passphrase);
        socket->setPrivateKey(key);
        m_tlsReady = !key.isNull();
    }
    const QString certificatePath = folder + QStringLiteral("/server.crt");
    log(QStringLiteral("set local certificate: ") + certificatePath, QStringLiteral("Core"));
    socket->setLocalCertificate(certificatePath, QSsl::Pem);
    if (socket->localCertificate().isNull())
        m_tlsReady = false;
}

void HttpConnectionHandler::handleConnection(qintptr descriptor)
{
    // Must run after the listener has connected connectionFinished: on failure finish emits it
    // from within this call.
    if (!m_socket->setSocketDescriptor(descriptor)) {
        log(QStringLiteral("Cannot initialize socket: ") + m_socket->errorString(),
            QStringLiteral("Core"));
        finish();
        return;
    }
    if (m_config.https) {
        if (!m_tlsReady) {
            // Without a usable key and certificate no handshake can succeed:
            // the client learns it at once instead of after its time-out.
            log(QStringLiteral("Cannot start TLS: no usable private key or certificate"),
                QStringLiteral("Core"));
            m_closing = true;
            m_socket->abort();
            finish();
            return;
        }
        static_cast<QSslSocket *>(m_socket)->startServerEncryption();
    }
    // For HTTPS this deadline covers the handshake as well as the first request, as it starts
    // before either.
    armTimeout(m_readRequestTimeout);
    delete m_request;
    m_request = nullptr;
}

void HttpConnectionHandler::closeWith(const QByteArray &reply)
{
    // Set before anything is written, so that a readyRead in the meantime starts no further
    // request and a time-out leads to abortWith instead of a second reply.
    m_closing = true;
    m_socket->write(reply);
    // The socket closes once the reply has left; the timer bounds the wait.
    armTimeout(m_readRequestTimeout);
    m_socket->disconnectFromHost();
}

// Several paths may end the same connection, for example abort emits disconnected, which calls
// this, and abortWith calls it again. The flag lets the first one through. The listener answers
// with deleteLater, so the object is still valid when the emit returns.
void HttpConnectionHandler::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit connectionFinished(this);
}

QString HttpConnectionHandler::peerAddressText()
{
    // The address is stored while the socket is connected, because a closed socket no longer knows
    // its peer. Until it has been stored, each call asks the socket again.
    if (!m_peerAddressKnown && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_peerAddress = m_socket->peerAddress().toString();
        m_peerAddressKnown = true;
    }
    return m_peerAddressKnown ? m_peerAddress : m_socket->peerAddress().toString();
}

// The listener uses this to choose a connection to give up when it is full. One that is closing or
// finished does not count, as it is on its way out already.
bool HttpConnectionHandler::isHandshaking() const
{
    auto *tls = m_config.https ? qobject_cast<QSslSocket *>(m_socket) : nullptr;
    return tls && !m_finished && !m_closing && !tls->isEncrypted();
}

void HttpConnectionHandler::abortWith(const QString &reason)
{
    log(QStringLiteral("Closing connection: ") + reason);
    // Comes before abort, which can emit disconnected at once. The explicit finish below covers a
    // socket that was not connected and so emits nothing.
    m_closing = true;
    disarmTimeout();
    delete m_request;
    m_request = nullptr;
    m_socket->abort();
    finish();
}

// Serves as many complete requests as the socket holds and returns when one is incomplete, is
// answered later or ends the connection. While m_handler is set, readyRead has no effect here, so
// whoever ends a request must see to the bytes that arrived meanwhile: readyRead does not come
// again for them.
void HttpConnectionHandler::read()
{
    for (int served = 0;; ++served) {
        if (m_handler || m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        // Of 20 requests sent in one go, 8 are answered in this turn, 8 in the next and 4 in the
        // third.
        if (served == kRequestsPerTurn) {
            // Other connections get their turn before the next request of
            // this one.
            QMetaObject::invokeMethod(this, &HttpConnectionHandler::read, Qt::QueuedConnection);
            return;
        }
        // A request that is only partly read stays in m_request between calls, and the next
        // readyRead continues it.
        if (!m_request)
            m_request = new HttpRequest(
                m_listener ? m_listener->nextRequestNumber() : 0, m_app ? m_app->log() : nullptr);
        if (m_socket->bytesAvailable() > 0)
            m_idleAfterAnswer = false;
        // Each call takes one line or one block of the body. The comparison relies on Complete and
        // Abort coming after the waiting states in the enum.
        while (m_socket->bytesAvailable() > 0 && m_request->status() < HttpRequest::Complete) {
            m_request->readFromSocket(m_socket);
            // Each block of the body moves the deadline, so a long upload goes on as long as data
            // keeps coming. Header lines do not move it: they have to arrive within the deadline
            // that was already running.
            if (m_request->status() == HttpRequest::WaitForBody)
                armTimeout(m_readRequestTimeout);
        }
        if (m_request->status() == HttpRequest::Abort) {
            disarmTimeout();
            closeWith(m_request->abortCode() == 400 ? kBadRequestReply : kTooLargeReply);
            delete m_request;
            m_request = nullptr;
            return;
        }
        if (m_request->status() != HttpRequest::Complete)
            return;
        // No time-out runs while the handler works, however long it takes. endRequest arms the
        // next one.
        disarmTimeout();
        delete m_response;
        m_response = nullptr;
        const int number = m_request->number();
        m_response = new HttpResponse(number, m_app ? m_app->log() : nullptr, m_socket);
        if (m_finishedHandler) {
            // Never on the stack here: read runs from the event loop only.
            m_handler = m_finishedHandler;
            m_finishedHandler = nullptr;
            m_handler->restart(number);
        } else {
            m_handler = new HttpRequestHandler(number, m_owner, this, m_app, m_scheduler, m_config);
            // Connected once per handler; a restarted one keeps the connection. It has to be
            // direct, so that requestFinished runs inside service and can see m_inService.
            connect(m_handler, &HttpRequestHandler::requestFinished, this,
                &HttpConnectionHandler::requestFinished, Qt::DirectConnection);
        }
        m_inService = true;
        m_finishedInService = false;
        // Exceptions stop here, because Qt does not support letting them pass from a slot into the
        // event loop.
        try {
            m_handler->service(m_request, m_response);
        } catch (...) {
            log(QStringLiteral("An uncatched exception occured in the request handler"));
        }
        m_inService = false;
        if (!m_finishedInService)
            return; // answered later
        // The handler has returned: it waits for the next request.
        if (!endRequest())
            return;
        // Bytes left over are the start of the next request and are taken in the next round of the
        // loop.
        if (m_socket->bytesAvailable() <= 0)
            return;
    }
}

void HttpConnectionHandler::requestFinished()
{
    // A direct call has no sender and passes. A second signal for the same request finds m_handler
    // null, or the connection closing, and changes nothing that matters.
    if (!m_handler || (sender() && sender() != m_handler))
        return;
    // Ending the request here would delete request and response while service still works with
    // them.
    if (m_inService) {
        m_finishedInService = true; // read goes on when service returns
        return;
    }
    // The handler is on the stack (a command's completion, a file's last
    // block): it is restarted when the next request comes, or deleted with
    // the connection.
    if (endRequest() && m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnectionHandler::read, Qt::QueuedConnection);
}

bool HttpConnectionHandler::endRequest()
{
    if (m_handler && m_response && m_request) {
        // A handler may finish without marking its last part; the empty write completes the
        // response.
        if (!m_response->hasSentLastPart())
            m_response->write(QByteArray(), true);
        const QByteArray connection = m_request->header("Connection");
        // The size is compared first, then the letters without regard to case, so "Close" counts
        // too.
        const bool close
            = connection.size() == 5 && qstrnicmp(connection.constData(), "close", 5) == 0;
        if (!close && !m_closing && m_socket->state() == QAbstractSocket::ConnectedState) {
            armTimeout(m_keepAliveTimeout);
            m_idleAfterAnswer = true;
            delete m_response;
            m_response = nullptr;
            delete m_request;
            m_request = nullptr;
            // The handler is parked, not deleted, since it may be the caller.
            m_finishedHandler = m_handler;
            m_handler = nullptr;
            return true;
        }
    }
    // Handler, request and response stay in place for the destructor. disconnectFromHost still
    // sends what is waiting in the socket before it closes.
    m_closing = true;
    m_socket->disconnectFromHost();
    return false;
}

// With 20000 ms, arming at 0 starts the timer. Arming again at 5000 only moves the deadline to
// 25000. The timer comes at 20000, finds 5000 ms left and starts itself for those.
void HttpConnectionHandler::armTimeout(int ms)
{
    m_deadline = QDeadlineTimer(ms);
    m_timerArmed = true;
    // A timer already due before the new deadline stays: it sets itself
    // again for what is left when it comes.
    if (!m_timer.isActive() || m_timerDue > m_deadline) {
        m_timer.start(ms);
        m_timerDue = m_deadline;
    }
}

void HttpConnectionHandler::disarmTimeout()
{
    // The timer itself runs on; timeoutDue returns when it finds nothing armed.
    m_timerArmed = false;
}

void HttpConnectionHandler::timeoutDue()
{
    if (!m_timerArmed)
        return;
    // Also catches a timer that comes slightly early, as Qt's coarse timers may.
    if (!m_deadline.hasExpired()) {
        const qint64 left = m_deadline.remainingTime();
        m_timer.start(int(qBound<qint64>(0, left, std::numeric_limits<int>::max())));
        m_timerDue = m_deadline;
        return;
    }
    m_timerArmed = false;
    readTimeout();
}

void HttpConnectionHandler::readTimeout()
{
    // The order of these tests matters: a closing connection already has its reply or needs none,
    // so it is cut off before the other cases are looked at.
    if (m_closing) {
        abortWith(QStringLiteral("the peer did not take the last reply in time"));
        return;
    }
    log(QStringLiteral("Socket timeout"));
    if (m_idleAfterAnswer) {
        // A kept-alive connection that asked for nothing more is closed
        // without a reply: an unasked 408 would be read by the client as the
        // answer to the request it sends next.
        m_closing = true;
        armTimeout(m_readRequestTimeout);
        m_socket->disconnectFromHost();
        delete m_request;
        m_request = nullptr;
        return;
    }
    if (isHandshaking()) {
        // Until the handshake completes nothing can be written: a reply would
        // wait in the socket, and so would the close.
        abortWith(QStringLiteral("no TLS handshake in time"));
        return;
    }
    closeWith(kTimeoutReply);
    delete m_request;
    m_request = nullptr;
}

// Reached when either side closes. A request still being answered is left alone here and goes with
// the connection object.
void HttpConnectionHandler::disconnected()
{
    log(QStringLiteral("Socket disconnected"));
    m_socket->close();
    disarmTimeout();
    finish();
}

// Logs and does not call ignoreSslErrors, so the socket's own verify mode decides whether the
// handshake goes on.
void HttpConnectionHandler::sslErrors(const QList<QSslError> &errors)
{
    for (const QSslError &e : errors)
        log(QStringLiteral("SSL error `%1`").arg(e.errorString()), QStringLiteral("Core"));
}

// Closes nothing: when the peer hangs up, this is followed by disconnected, which ends the
// connection.
void HttpConnectionHandler::error(QAbstractSocket::SocketError)
{
    log(QStringLiteral("Socket error `%1`").arg(m_socket->errorString()), QStringLiteral("Core"));
}
