/*
 * Runs the connection as a state machine driven from three sides: configuration commands on the
 * local object, state reports of the socket, and messages of the server. A new configuration tears
 * down the old connection and opens another; the socket's Connected report triggers sendLogin(),
 * and onMessage() then advances through login status and schema. init() has to run first, since it
 * stores the socket factory and creates the device client and the observer. closeConnection()
 * serves a close begun here, dropSocket() one that the socket reported. Configuration and socket
 * are used without the mutex, which covers the status fields.
 */
#include "framework/cmdclient.h"

#include "framework/authclient.h"
#include "framework/ifmsgsocket.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/iomanager.h"
#include "core/notifyparamstatus.h"
#include "core/objectpath.h"
#include "core/objectproxyobserver.h"

#include <QMutexLocker>

namespace {
const QString kCmdClientSource = QStringLiteral("CmdClient");
// The detail of a login that could not even be sent.
const QString kNoLoginRequest = QStringLiteral("Can't create login request !");

// Returns an empty holder when there is no application, no registry or no such message type, so
// callers test the result before using it.
template <class Msg> QIfHolder<IfMsg> createMessage(IfApp *app)
{
    IfIoManager *registry = app ? app->ioManager() : nullptr;
    QIfHolder<IfMsgBase> created;
    if (!registry || !registry->createById(Msg::InterfaceType::kId, created.slot()))
        return QIfHolder<IfMsg>();
    return created.query<IfMsg>();
}
} // namespace

QCmdClient::QCmdClient(
    IfApp *app, const QString &deviceName, const QString &ownerName, const QString &objectName)
    : m_app(app)
    , m_deviceName(deviceName)
    , m_ownerName(ownerName)
    , m_objectName(objectName)
{ }

// Unlike exit(), this neither calls close() on the socket nor notifies subscribers.
QCmdClient::~QCmdClient()
{
    m_configObserver.reset();
    m_socket = nullptr;
    m_deviceClient.reset();
}

QString QCmdClient::stateName(qint32 state)
{
    switch (state) {
    case Disconnected:
        return QStringLiteral("Disconnected");
    case Connecting:
        return QStringLiteral("Connecting");
    case Logging:
        return QStringLiteral("Logging");
    case Initializing:
        return QStringLiteral("Initializing");
    case Connected:
        return QStringLiteral("Connected");
    case Error:
        return QStringLiteral("Error");
    default:
        return QStringLiteral("Unknown state");
    }
}

QString QCmdClient::errorName(qint32 code)
{
    switch (code) {
    case NoError:
        return QString();
    case NetworkError:
        return QStringLiteral("Network error!");
    case AuthorizationFailed:
        return QStringLiteral("Authorization failed!");
    case UserBlocked:
        return QStringLiteral("User blocked!");
    default:
        return QStringLiteral("Unknown error!");
    }
}

void QCmdClient::log(const QString &text)
{
    if (IfAppLog *appLog = m_app ? m_app->log() : nullptr)
        appLog->log(text, kCmdClientSource, m_address);
}

void QCmdClient::init(
    IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets, IfNetworkServerFactory *)
{
    m_scheduler = scheduler;
    m_sockets = sockets;
    m_deviceClient
        = std::make_unique<QDeviceClient>(m_app, m_deviceName, m_ownerName, this, scheduler);
    m_configObserver = std::make_unique<QObjectProxyObserver>(scheduler, m_ownerName);
    // Handlers are added before the path is attached, so a command that arrives through it finds
    // them in place. Nothing connects yet, because m_enabled starts out false.
    m_configObserver->addHandler(this, &QCmdClient::onGetInfo);
    m_configObserver->addHandler(this, &QCmdClient::onSetInfo);
    m_configObserver->attachPath(
        m_app ? m_app->objectManager() : nullptr, objectPathString(m_objectName, m_ownerName));
}

void QCmdClient::exit()
{
    // The state is set first and survives the close, since m_closing keeps the Closed report from
    // turning it into an error. The device client goes after closeConnection(), which still uses
    // it.
    setState(Disconnected, NoError, QString());
    closeConnection();
    m_authenticator.reset();
    m_deviceClient.reset();
    m_configObserver.reset();
}

void QCmdClient::onGetInfo(int, IfNetGetCmdClientInfo *command)
{
    QCmdClientInfo &info = qCmdResponse<QNetGetCmdClientInfo>(command)->info;
    info.address = m_address;
    info.port = m_port;
    info.login = m_login;
    info.password = m_password;
    info.enabled = m_enabled;
    info.authType = m_authType;
    command->setResult(true);
}

// Reconnects even when the new settings equal the old ones. The fields are stored first, so the
// disconnect is already logged under the new address.
void QCmdClient::onSetInfo(int, IfNetSetCmdClientInfo *command)
{
    const QCmdClientInfo &info = qCmdRequest<QNetSetCmdClientInfo>(command)->info;
    m_address = info.address;
    m_port = info.port;
    m_login = info.login;
    m_password = info.password;
    m_enabled = info.enabled;
    m_authType = info.authType;
    setState(Disconnected, NoError, QString());
    closeConnection();
    // Completed once the old connection is gone, so that a caller that waited
    // for it reads state 0 and no login data of that connection.
    command->setResult(true);
    if (m_enabled)
        openConnection();
}

void QCmdClient::openConnection()
{
    // An existing socket is never replaced here; closeConnection() has to release it first.
    if (!m_enabled || m_socket || !m_sockets)
        return;
    IfCmdSocket *created = nullptr;
    if (!m_sockets->createCmdSocket(0, this, &created, false) || !created) {
        setState(Error, NetworkError, QStringLiteral("Can't create socket !"));
        return;
    }
    m_socket = QIfHolder<IfCmdSocket>::adopt(created);
    {
        QMutexLocker locker(&m_mutex);
        // Cleared for each attempt and not in closeConnection(), because the lockout branch of
        // onMessage() closes after storing the count, which must remain readable.
        m_lockedSeconds = 0;
    }
    // Set before connecting: a failure reported later must not be overwritten.
    setState(Connecting, NoError, QString());
    // The mask keeps the low 16 bits of the port: 8080 stays 8080, while 70000 becomes 4464.
    m_socket->connectTo(m_address.toLocal8Bit(), m_port & 0xFFFF);
}

// For a socket that has already reported its end, so close() is not called. The caller must read
// errorString() beforehand.
void QCmdClient::dropSocket()
{
    m_socket = nullptr;
    if (m_deviceClient)
        m_deviceClient->loadSchema(QString());
    QMutexLocker locker(&m_mutex);
    m_loginData = QNetLoginStatusData();
}

void QCmdClient::closeConnection()
{
    m_closing = true;
    // The local holder keeps the socket alive during close(), whose report re-enters
    // onStateChanged() and clears m_socket through dropSocket().
    if (QIfHolder<IfCmdSocket> socket = m_socket)
        socket->close(); // reports state 3 at once, which releases the socket
    m_closing = false;
    // Repeats what dropSocket() did if the close was reported, and does it for the first time if
    // there was no socket.
    m_socket = nullptr;
    if (m_deviceClient)
        m_deviceClient->loadSchema(QString());
    QMutexLocker locker(&m_mutex);
    m_loginData = QNetLoginStatusData();
}

void QCmdClient::onStateChanged(qint32, qint32 state)
{
    switch (state) {
    case IfMsgSocket::Connected:
        // Logging is entered before sending, because sendLogin() may end in Error and that state
        // must be the last one set.
        setState(Logging, NoError, QString());
        sendLogin();
        break;
    case IfMsgSocket::Closed:
        // A report that arrives after the socket was released is ignored; the code below
        // dereferences m_socket.
        if (!m_socket)
            break;
        log(QStringLiteral("Socket closed."));
        {
            const QString reason = m_socket->errorString();
            dropSocket();
            // A socket that closed itself (its send buffer could not take a
            // frame) ends the connection just as a failure does; only a close
            // of our own leaves the state to its caller.
            if (!m_closing)
                setState(Error, NetworkError,
                    reason.isEmpty() ? QStringLiteral("Connection closed by the socket.") : reason);
        }
        break;
    case IfMsgSocket::Failed:
        if (!m_socket)
            break;
        {
            const QString reason = m_socket->errorString();
            dropSocket();
            setState(Error, NetworkError, reason);
        }
        break;
    default:
        break;
    }
}

void QCmdClient::sendLogin()
{
    QIfHolder<IfMsg> message;
    if (m_socket)
        message = createMessage<QNetLoginMsg>(m_app);
    IfAppLog *appLog = m_app ? m_app->log() : nullptr;
    // The authenticator is made anew for each login and kept after sending, since a domain
    // handshake needs the same session for the server's next token. The initial type -1 selects
    // the unknown authenticator, so the attempt ends in state 5.
    if (m_authType == 0)
        m_authenticator = std::make_unique<QAuthPasswordClient>(appLog);
    else if (m_authType == 1)
        m_authenticator = std::make_unique<QAuthDomainClient>(m_app, m_address);
    else
        m_authenticator = std::make_unique<QAuthUnknownClient>(appLog);
    if (message) {
        QNetLoginData *data = qMsgData<QNetLoginMsg>(message.get());
        if (m_authenticator->createLoginRequest(m_login, m_password, m_address, *data)) {
            m_socket->sendMessage(QString(), message.get());
            return;
        }
    }
    log(QStringLiteral("sendLogin: unknown error, disconnecting !!!!"));
    closeConnection();
    // Waiters look for the end of an attempt (states 0, 4 or 5): report it.
    setState(Error, AuthorizationFailed, kNoLoginRequest);
}

void QCmdClient::onMessage(qint32, const QString &path, IfMsg *message)
{
    if (!message)
        return;
    // A path addresses a mirrored object and belongs to the device client. Messages without one
    // concern the connection itself and are handled below.
    if (!path.isEmpty()) {
        if (m_deviceClient)
            m_deviceClient->deliver(path, message);
        return;
    }
    const QIfId id = message->interfaceId();
    if (id == IfNetLoginStatusMsg::kId) {
        // The server's verdict ends the handshake, so auth data arriving after it finds no
        // authenticator and is reported as unexpected.
        m_authenticator.reset();
        const QNetLoginStatus &status = *qMsgData<QNetLoginStatusMsg>(message);
        if (status.status) {
            bool logging;
            {
                QMutexLocker locker(&m_mutex);
                m_loginData = status.data;
                // The schema may have arrived before this status and moved the state to Connected;
                // only Logging may advance to Initializing, or the state would go backwards. The
                // login data is stored first so that subscribers can read it in the notification.
                logging = m_state == Logging;
            }
            if (logging)
                setState(Initializing, NoError, QString());
        } else if (status.reason == kNetLoginLocked) {
            {
                QMutexLocker locker(&m_mutex);
                // At least 1, because 0 means that no lockout happened: a timeout of 0 is stored
                // as 1, one of 30 as 30.
                m_lockedSeconds = qMax<qint64>(1, status.data.timeout);
            }
            setState(Error, AuthorizationFailed, status.data.message);
            closeConnection();
        } else {
            setState(Error, AuthorizationFailed, QString());
            closeConnection();
        }
    } else if (id == IfNetSchemaMsg::kId) {
        // The device client receives the schema before Connected is reported. A further schema
        // while connected is loaded without a state change.
        if (m_deviceClient)
            m_deviceClient->loadSchema(qMsgData<QNetSchemaMsg>(message)->schema);
        const qint32 current = state();
        if (current == Logging || current == Initializing)
            setState(Connected, NoError, QString());
    } else if (id == IfNetUserBlockedMsg::kId) {
        closeConnection();
        setState(Error, UserBlocked, QString());
    } else if (id == IfNetAuthDataMsg::kId) {
        if (m_authenticator && m_socket) {
            // Each round of the handshake is answered with a fresh login message, filled by the
            // authenticator that sent the first one.
            QIfHolder<IfMsg> reply = createMessage<QNetLoginMsg>(m_app);
            if (reply
                && m_authenticator->processServerReply(
                    *qMsgData<QNetAuthDataMsg>(message), *qMsgData<QNetLoginMsg>(reply.get()))) {
                m_socket->sendMessage(QString(), reply.get());
                return;
            }
        }
        setState(Error, AuthorizationFailed, QStringLiteral("Unexpected auth data !"));
    }
}

// Requires a socket but not state 4. A command that can't be sent is cancelled, so its sender is
// not left waiting for a result.
void QCmdClient::forwardCommand(QDeviceClient *, const QString &path, IfCmdBase *command)
{
    if (!command)
        return;
    auto typed = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(command));
    if (m_socket && typed)
        m_socket->sendCommand(path, typed.get());
    else
        command->cancel();
}

// A message has no result to report, so without a socket it is dropped silently.
void QCmdClient::forwardMessage(QDeviceClient *, const QString &path, IfMsgBase *message)
{
    auto typed = QIfHolder<IfMsg>::adopt(qIfCast<IfMsg>(message));
    if (m_socket && typed)
        m_socket->sendMessage(path, typed.get());
}

void QCmdClient::setState(qint32 state, qint32 error, const QString &detail)
{
    {
        QMutexLocker locker(&m_mutex);
        // An unchanged triple is neither logged nor notified, so exit() on a client that never
        // connected is silent. A new detail alone counts as a change.
        if (m_state == state && m_error == error && m_detail == detail)
            return;
        m_state = state;
        m_error = error;
        m_detail = detail;
    }
    log(stateName(state) + QLatin1Char(' ') + errorName(error) + QLatin1Char(' ') + detail);
    // Outside the lock: a subscriber called directly may read the state. All
    // changes happen on the network thread, so the order is kept.
    QIfHolder<QNotifyParamStatus> parameter(new QNotifyParamStatus(state, error, detail));
    m_notify.notify(static_cast<IfNotifyParamStatus *>(parameter.get()), state);
}

// Each accessor locks separately, so state() followed by errorCode() may straddle a change when
// called from another thread. The notification parameter carries state, error and detail of one
// change together.
qint32 QCmdClient::state()
{
    QMutexLocker locker(&m_mutex);
    return m_state;
}

qint32 QCmdClient::errorCode()
{
    QMutexLocker locker(&m_mutex);
    return m_error;
}

QString QCmdClient::errorText()
{
    QMutexLocker locker(&m_mutex);
    return m_detail;
}

qint64 QCmdClient::lockedSeconds()
{
    QMutexLocker locker(&m_mutex);
    return m_lockedSeconds;
}

// Returns a copy, which stays valid when a close resets the member. Until a login succeeds it is a
// default record.
QNetLoginStatusData QCmdClient::loginData()
{
    QMutexLocker locker(&m_mutex);
    return m_loginData;
}

QTolmarcCmdClient::QTolmarcCmdClient(
    IfApp *app, const QString &deviceName, const QString &ownerName, const QString &objectName)
    : QCmdClient(app, deviceName, ownerName, objectName)
{ }
