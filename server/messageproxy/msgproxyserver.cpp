#include "server/messageproxy/msgproxyserver.h"

#include "server/base/listeneroptions.h"

#include "server/messageproxy/msgproxyframes.h"

#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmdservermessages.h"
#include "framework/cmdsocket.h"
#include "framework/ifnetwork.h"
#include "framework/iotype.h"
#include "framework/msgsocket.h"
#include "framework/networkserver.h"
#include "messages/user_messages/usermessages.h"
#include "server/base/pluginlookup.h"
#include "server/users/ifusergroup.h"
#include "server/users/ifusermanager.h"
#include "server/users/userex.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifplugin.h"
#include "core/ifuserex.h"

using namespace QMsgProxyFrames;

namespace {

const QString kObjectSource = QStringLiteral("ProxyConnection");
const QString kServerSource = QStringLiteral("Proxy");
const QString kAccessDenied = QStringLiteral("Access denied!");
// The recorder's name for itself in the device list of the impersonation.
const QString kRecorderSelf = QStringLiteral("pelk");
constexpr int kDrainPollMs = 20;

qint64 pendingOf(IfMsgSocket *socket)
{
    auto *concrete = dynamic_cast<QMsgSocket *>(socket);
    return concrete ? concrete->sendPending() : 0;
}

} // namespace

// Marks one entry into the object from a socket or a timer. Removing the
// object while a call is under way (a shut-down socket reports its new state
// at once, inside the caller) waits for the outermost call to return.
class QMsgProxyObject::Call
{
public:
    explicit Call(QMsgProxyObject *object)
        : m_object(object)
    {
        ++m_object->m_depth;
    }
    ~Call()
    {
        if (--m_object->m_depth == 0 && m_object->m_finished && m_object->m_server)
            m_object->m_server->remove(m_object->m_id); // deletes the object
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

private:
    QMsgProxyObject *m_object;
};

QMsgProxyObject::QMsgProxyObject(IfApp *app, QMsgProxyServer *server, qint32 id,
    IfMsgSocket *client, IfMsgSocket *recorder, IfTaskScheduler *scheduler, int openTimeoutMs)
    : m_id(id)
    , m_app(app)
    , m_server(server)
    , m_client(client)
    , m_recorder(recorder)
    , m_scheduler(scheduler)
    , m_openTimer(scheduler)
    , m_drainTimer(scheduler)
    , m_findTimer(scheduler)
{
    m_controller = qQueryPlugin<IfDvrController>(app, "DvrController");
    m_userManager = qQueryPlugin<IfUserManager>(app, "UserManager");
    // One frame, header included, is at most kMaxSendFrame long: a longer one
    // could not be passed on, so it ends the connection it came from.
    const quint32 limit = quint32(IfMsgSocket::kMaxSendFrame - IfMsgSocket::kHeaderSize);
    if (m_client) {
        m_client->setObserver(this, ClientSocket);
        m_client->setWriteBufferObserver(this);
        m_client->setReceiveLimit(limit);
    }
    if (m_recorder) {
        m_recorder->setObserver(this, RecorderSocket);
        m_recorder->setWriteBufferObserver(this);
        m_recorder->setReceiveLimit(limit);
    }
    if (scheduler && openTimeoutMs > 0) {
        m_openTimer.set(this, &QMsgProxyObject::onOpenTimeout);
        m_openTimer.postDelayed(openTimeoutMs);
    }
}

QMsgProxyObject::~QMsgProxyObject()
{
    m_server = nullptr;
    m_openTimer.cancel();
    m_drainTimer.cancel();
    m_findTimer.cancel();
    if (QIfHolder<IfMsgSocket> client = std::move(m_client)) {
        client->setObserver(nullptr, ClientSocket);
        client->setWriteBufferObserver(nullptr);
        client->close();
    }
    if (QIfHolder<IfMsgSocket> recorder = std::move(m_recorder)) {
        recorder->setObserver(nullptr, RecorderSocket);
        recorder->setWriteBufferObserver(nullptr);
        recorder->close();
    }
    m_user = nullptr;
    m_controller = nullptr;
    m_userManager = nullptr;
}

qint64 QMsgProxyObject::clientPending() const
{
    return pendingOf(m_client.get());
}

qint64 QMsgProxyObject::recorderPending() const
{
    return pendingOf(m_recorder.get());
}

void QMsgProxyObject::onData(qint32 socketId, qint32 type, const char *data, qint32 length)
{
    Call call(this);
    if (m_finished)
        return;
    if (socketId == ClientSocket)
        checkClientFrame(type, data, length);
    else
        onRecorderFrame(type, data, length);
}

void QMsgProxyObject::onStateChanged(qint32 socketId, qint32 state)
{
    Call call(this);
    if (m_finished)
        return;
    if (socketId == ClientSocket)
        onClientState(state);
    else
        onRecorderState(state);
}

void QMsgProxyObject::onWriteBufferFull(qint32 socketId)
{
    Call call(this);
    if (socketId == ClientSocket)
        m_clientFull = true;
    else
        m_recorderFull = true;
    updateReading();
}

void QMsgProxyObject::onWriteBufferEmpty(qint32 socketId)
{
    Call call(this);
    if (socketId == ClientSocket)
        m_clientFull = false;
    else
        m_recorderFull = false;
    updateReading();
    if (socketId == ClientSocket && m_closing && !m_finished && clientPending() == 0)
        shutdownClient();
}

void QMsgProxyObject::updateReading()
{
    // A slow recorder throttles the client and a slow client the recorder;
    // the client also waits while its frames are held for the login.
    if (m_client)
        m_client->setReadEnabled(!m_recorderFull && !m_holding && !m_closing);
    if (m_recorder)
        m_recorder->setReadEnabled(!m_clientFull && !m_closing);
}

void QMsgProxyObject::checkClientFrame(qint32 type, const char *data, qint32 length)
{
    if (m_kind == NoLink) {
        if (type == OpenFrame && length == kOpenRequestSize)
            openLink(data, length);
        return;
    }
    // One link per connection: a second open request would check another
    // user on a link that is already open.
    if (type == OpenFrame && length == kOpenRequestSize) {
        refuse(kAccessDenied);
        return;
    }
    if (isHeldBack(m_kind, type)) {
        log(heldBackText(m_kind));
        return;
    }
    if (isLoginMessage(type, data, length)) {
        log(QStringLiteral("Login message not allowed !"));
        return;
    }
    if (!m_recorder)
        return;
    if (m_holding) {
        m_held.emplace_back(type, QByteArray(data, length));
        return;
    }
    m_recorder->write(type, data, length);
}

void QMsgProxyObject::openLink(const char *data, qint32 length)
{
    m_openTimer.cancel();
    OpenRequest request;
    if (!parseOpenRequest(data, length, request))
        return;
    m_recorderInfo = m_controller ? m_controller->dvrInfo(request.dvrId) : QDvrInfo();
    if (m_recorderInfo.dvrId.isEmpty()) {
        // The client is told what every refused link is told, after the same
        // check of its login: an answer of its own would tell anyone which
        // recorder ids exist. The log says which.
        QString refusal;
        checkUser(request.login, request.password, refusal);
        // A recorder added a moment ago reaches the controller's list after
        // its addition was answered: a user with rights on that id waits a
        // little for it, with the client's frames held meanwhile.
        if (m_user && m_user->hasAccess(request.dvrId) && request.kind != NoLink && m_scheduler) {
            m_request = request;
            m_kind = request.kind;
            m_holding = true;
            updateReading();
            m_findTimer.set(this, &QMsgProxyObject::onFindRetry);
            m_findTimer.postDelayed(kFindRetryMs);
            return;
        }
        log(QStringLiteral("Unable to find configutation of DVR: %1!").arg(request.dvrId));
        refuse(kAccessDenied);
        return;
    }
    // Kind 0 names no link: it would leave the connection unopened behind a
    // checked user.
    if (request.kind == NoLink) {
        refuse(kAccessDenied);
        return;
    }
    m_kind = request.kind;
    QString refusal;
    if (!checkUser(request.login, request.password, refusal)) {
        refuse(refusal);
        return;
    }
    m_videoOption = request.videoOption;
    connectRecorder();
}

void QMsgProxyObject::onFindRetry()
{
    Call call(this);
    if (m_finished || m_closing)
        return;
    m_findWaitedMs += kFindRetryMs;
    m_recorderInfo = m_controller ? m_controller->dvrInfo(m_request.dvrId) : QDvrInfo();
    if (m_recorderInfo.dvrId.isEmpty()) {
        if (m_findWaitedMs < kFindWaitMs) {
            m_findTimer.postDelayed(kFindRetryMs);
            return;
        }
        log(QStringLiteral("Unable to find configutation of DVR: %1!").arg(m_request.dvrId));
        refuse(kAccessDenied);
        return;
    }
    // The user was checked when the request came; the account for the link
    // follows from the record now found.
    if (!chooseAccount()) {
        refuse(kAccessDenied);
        return;
    }
    m_videoOption = m_request.videoOption;
    connectRecorder();
}

bool QMsgProxyObject::checkUser(const QString &login, const QString &password, QString &refusal)
{
    refusal = kAccessDenied;
    if (!m_userManager || m_user)
        return false;
    const QString address = m_client ? m_client->peerAddress() : QString();
    if (m_userManager->loginLockedMs(QLoginEntry::Proxy, address, login) > 0)
        return false;
    // Through authorise, so the throttle counts the outcome and a temporary
    // account's owner is checked against blocks at this address too.
    QUserCredentials credentials;
    credentials.kind = QUserCredentials::Password;
    credentials.login = login;
    credentials.password = password;
    credentials.address = address;
    credentials.entry = QLoginEntry::Proxy;
    IfUserEx *out = nullptr;
    if (!m_userManager->authorise(credentials, &out)) {
        QIfHolder<IfUserEx>::adopt(out);
        return false;
    }
    m_user = QIfHolder<IfUserEx>::adopt(out);
    return chooseAccount();
}

bool QMsgProxyObject::chooseAccount()
{
    const QString &dvrId = m_recorderInfo.dvrId;
    if (!m_user || dvrId.isEmpty() || !m_user->hasAccess(dvrId))
        return false;

    // The administrator account is for users who administer the recorder.
    // Video and control links begin with the user impersonation, which
    // carries the user's own rights, so on an active recorder (type 0, whose
    // user account is kept from the console) they log in as administrator;
    // command and backup links carry no such rights and take the recorder's
    // user account, and without one they are refused.
    const bool admin = m_user->isAdmin(dvrId);
    const bool impersonated = m_kind == VideoLink || m_kind == ControlLink;
    if (admin || (m_recorderInfo.type == 0 && impersonated)) {
        m_login = m_recorderInfo.adminLogin;
        m_password = m_recorderInfo.adminPassword;
        return true;
    }
    if (m_recorderInfo.type == 0 && m_recorderInfo.userLogin.isEmpty()) {
        log(QStringLiteral("No user account on the DVR for this link"));
        return false;
    }
    m_login = m_recorderInfo.userLogin;
    m_password = m_recorderInfo.userPassword;
    return true;
}

void QMsgProxyObject::connectRecorder()
{
    if (!m_recorder)
        return;
    const qint32 port = linkPort(m_kind, m_recorderInfo.port, m_recorderInfo.backupPort);
    log(QStringLiteral("Connecting to: %1:%2 ").arg(m_recorderInfo.address).arg(port));
    // Client frames wait until the recorder login has gone out.
    m_holding = true;
    updateReading();
    m_recorder->connectTo(m_recorderInfo.address.toLocal8Bit(), port);
}

void QMsgProxyObject::refuse(const QString &text)
{
    log(text);
    sendStatus(text, Error);
    closeClient();
}

void QMsgProxyObject::onRecorderState(qint32 state)
{
    switch (state) {
    case IfMsgSocket::Idle:
        sendStatus(QStringLiteral("Proxy ready"), Ready);
        break;
    case IfMsgSocket::Connecting:
        sendStatus(QStringLiteral("Proxy connecting..."), Connecting);
        break;
    case IfMsgSocket::Connected:
        log(QStringLiteral("DVR connected!"));
        sendLinkLogin();
        sendStatus(QStringLiteral("Proxy connected.\r\nSending login..."), Connected);
        break;
    case IfMsgSocket::Closed: {
        const QString why = m_recorder ? m_recorder->errorString() : QString();
        log(why.isEmpty() ? QStringLiteral("DVR closed!") : QStringLiteral("DVR closed! ") + why);
        sendStatus(QStringLiteral("Proxy closed"), Closed);
        closeClient();
        break;
    }
    case IfMsgSocket::Failed: {
        const QString error = m_recorder ? m_recorder->errorString() : QString();
        log(QStringLiteral("DVR error! ") + error);
        sendStatus(QStringLiteral("Proxy: ") + error, Error);
        closeClient();
        break;
    }
    default:
        break;
    }
}

void QMsgProxyObject::onClientState(qint32 state)
{
    if (state != IfMsgSocket::Closed && state != IfMsgSocket::Failed)
        return;
    if (state == IfMsgSocket::Failed)
        log(QStringLiteral("Client error! ") + (m_client ? m_client->errorString() : QString()));
    else
        log(QStringLiteral("Client closed!"));
    if (m_recorder) {
        m_recorder->setObserver(nullptr, RecorderSocket);
        m_recorder->setWriteBufferObserver(nullptr);
        m_recorder->close();
    }
    finish();
}

void QMsgProxyObject::onRecorderFrame(qint32 type, const char *data, qint32 length)
{
    if (type == ChallengeFrame) {
        if (m_kind == BackupLink)
            answerChallenge(data, length);
        return;
    }
    if (m_client && !m_closing)
        m_client->write(type, data, length);
}

void QMsgProxyObject::sendLinkLogin()
{
    switch (m_kind) {
    case VideoLink:
        if (sendImpersonation()) {
            const QByteArray body = makeVideoLogin(m_login, m_password, m_videoOption);
            m_recorder->write(VideoLoginFrame, body.constData(), body.size());
        }
        loginDone();
        break;
    case ControlLink:
        if (sendImpersonation()) {
            const QByteArray body = makeControlLogin(m_login, m_password);
            m_recorder->write(LoginFrame, body.constData(), body.size());
        }
        loginDone();
        break;
    case CommandLink: {
        QIfHolder<QNetLoginMsg> message
            = qIoCreate<QNetLoginMsg>(m_app ? m_app->ioManager() : nullptr);
        QByteArray body;
        if (message) {
            message->dataRecord().login = m_login;
            message->dataRecord().password = m_password;
            if (QCmdSocket::buildMessageFrame(QString(), message.get(), body))
                m_recorder->write(MessageFrame, body.constData(), body.size());
        }
        loginDone();
        break;
    }
    case BackupLink:
        // The login follows the recorder's challenge.
        m_recorder->write(ChallengeRequestFrame, nullptr, 0);
        break;
    default:
        loginDone();
        break;
    }
}

bool QMsgProxyObject::sendImpersonation()
{
    QUserEx *user = QUserEx::from(m_user.get());
    if (!m_recorder || !user || !user->groupObject())
        return false;
    QIfHolder<QUserImpersonate> message
        = qIoCreate<QUserImpersonate>(m_app ? m_app->ioManager() : nullptr);
    if (!message)
        return false;
    QUserImpersonateMsg &data = message->dataRecord();
    data = QUserImpersonateMsg();
    data.userData.user = user->userInfo();
    data.userData.group = user->groupObject()->groupInfo();
    QUserGroupDevice entry = user->groupObject()->device(m_recorderInfo.dvrId)->entry();
    entry.device = kRecorderSelf;
    data.userData.group.devices = {entry};
    QByteArray body;
    if (!QCmdSocket::buildMessageFrame(QString(), message.get(), body))
        return false;
    return m_recorder->write(MessageFrame, body.constData(), body.size());
}

void QMsgProxyObject::answerChallenge(const char *data, qint32 length)
{
    // The challenge is read into a fixed area; a longer one is refused
    // rather than cut, since an answer to a cut challenge cannot pass.
    if (length > kMaxChallengeSize) {
        log(QStringLiteral("Challenge of %1 bytes is too long").arg(length));
        sendStatus(kAccessDenied, Error);
        closeClient();
        return;
    }
    const QString answer = challengeAnswer(m_password, challengeText(data, length));
    const QByteArray body = makeBackupAnswer(m_login, answer);
    m_recorder->write(LoginFrame, body.constData(), body.size());
    loginDone();
}

void QMsgProxyObject::loginDone()
{
    if (!m_holding)
        return;
    m_holding = false;
    std::vector<std::pair<qint32, QByteArray>> held;
    held.swap(m_held);
    for (const auto &frame : held)
        if (m_recorder)
            m_recorder->write(frame.first, frame.second.constData(), frame.second.size());
    updateReading();
}

void QMsgProxyObject::sendStatus(const QString &text, qint32 code)
{
    if (!m_client || m_closing)
        return;
    const QByteArray body = makeStatus(text, code);
    m_client->write(StatusFrame, body.constData(), body.size());
}

void QMsgProxyObject::closeClient()
{
    // Frames already relayed to the client go out first.
    if (m_closing)
        return;
    m_closing = true;
    m_held.clear();
    updateReading();
    checkDrained();
}

void QMsgProxyObject::checkDrained()
{
    if (m_client && m_scheduler && clientPending() > 0 && m_drainWaitedMs < kDrainTimeoutMs) {
        if (!m_drainTimer.isSet())
            m_drainTimer.set(this, &QMsgProxyObject::onDrainTimer);
        m_drainWaitedMs += kDrainPollMs;
        m_drainTimer.postDelayed(kDrainPollMs);
        return;
    }
    shutdownClient();
}

void QMsgProxyObject::shutdownClient()
{
    m_drainTimer.cancel();
    // Reports the closed state at once, which tears the link down; a socket
    // that was no longer open reports nothing, so the link ends here anyway.
    if (m_client)
        m_client->shutdown();
    if (m_recorder) {
        m_recorder->setObserver(nullptr, RecorderSocket);
        m_recorder->setWriteBufferObserver(nullptr);
        m_recorder->close();
    }
    finish();
}

void QMsgProxyObject::onDrainTimer()
{
    Call call(this);
    if (!m_finished)
        checkDrained();
}

void QMsgProxyObject::onOpenTimeout()
{
    Call call(this);
    if (m_finished || m_kind != NoLink || m_closing)
        return;
    log(QStringLiteral("No open request in time"));
    closeClient();
}

void QMsgProxyObject::finish()
{
    m_finished = true;
    m_openTimer.cancel();
    m_drainTimer.cancel();
    m_findTimer.cancel();
}

void QMsgProxyObject::log(const QString &text)
{
    if (!m_app || !m_app->log())
        return;
    const QString clientAddress = m_client ? m_client->peerAddress() : QString();
    const QString recorderAddress = m_recorder ? m_recorder->peerAddress() : QString();
    const QString category
        = clientAddress.isEmpty() ? QString() : QStringLiteral("(") + clientAddress + ") ";
    const QString message = recorderAddress.isEmpty()
        ? text
        : QStringLiteral("(") + recorderAddress + QStringLiteral(") ") + text;
    m_app->log()->log(message, kObjectSource, category);
}

qint32 QMsgProxyServer::portOption(IfApp *app, qint32 commandPort)
{
    const qint32 fallback = commandPort + 1;
    if (!app || !app->cmdLine())
        return fallback;
    bool ok = false;
    const int port = app->cmdLine()->value(QString::fromLatin1(kPortOption), fallback).toInt(&ok);
    return ok && port >= 0 && port <= 65535 ? port : fallback;
}

QMsgProxyServer::QMsgProxyServer(IfApp *app, IfNetworkServerFactory *serverFactory,
    IfNetworkSocketFactory *socketFactory, IfTaskScheduler *scheduler)
    : m_app(app)
    , m_serverFactory(serverFactory)
    , m_socketFactory(socketFactory)
    , m_scheduler(scheduler)
{
    if (m_serverFactory) {
        IfNetworkServer *listener = nullptr;
        if (m_serverFactory->createMsgServer(kServerId, this, nullptr, &listener, false))
            m_listener = QIfHolder<IfNetworkServer>::adopt(listener);
    }
    if (app && app->cmdLine()) {
        bool ok = false;
        const int ms = app->cmdLine()
                           ->value(QString::fromLatin1(kOpenTimeoutOption), kDefaultOpenTimeoutMs)
                           .toInt(&ok);
        if (ok)
            m_openTimeoutMs = ms;
    }
}

QMsgProxyServer::~QMsgProxyServer()
{
    stopProxies();
    if (m_listener)
        m_listener->close();
    m_listener = nullptr;
}

bool QMsgProxyServer::start(const QString &interface, qint32 port)
{
    if (!m_listener)
        return false;
    const bool ok = interface.isEmpty() ? m_listener->listen(port)
                                        : m_listener->listenOn(interface.toLocal8Bit(), port);
    if (!ok) {
        qListenerFailed(m_app, kServerSource, port, interface,
            QString::fromLocal8Bit(m_listener->errorString()),
            qListenerOptionMover(kPortOption, QListenerPortSource::OptionOnly));
        return false;
    }
    // Port 0 listens on a free port: the line names the one bound.
    auto *server = dynamic_cast<QNetworkServer *>(m_listener.get());
    const qint32 bound = port == 0 && server ? qint32(server->localPort()) : port;
    qListenerListening(m_app, kServerSource, bound);
    if (!interface.isEmpty())
        log(QStringLiteral("Listening on port: %1 interface: %2").arg(bound).arg(interface),
            QStringLiteral("Core"));
    else
        log(QStringLiteral("Listening on port: %1").arg(bound), QStringLiteral("Core"));
    return true;
}

void QMsgProxyServer::stopProxies()
{
    // Each deletion closes the object's sockets; the table is emptied first
    // so that nothing reached from a closing socket finds a deleted object.
    const QHash<qint32, QMsgProxyObject *> proxies = std::exchange(m_proxies, {});
    for (QMsgProxyObject *proxy : proxies)
        delete proxy;
}

void QMsgProxyServer::stop()
{
    stopProxies();
    if (m_listener)
        m_listener->close();
    qListenerClosed(m_app, kServerSource);
    log(QStringLiteral("Stopped"));
}

void QMsgProxyServer::remove(qint32 id)
{
    QMsgProxyObject *proxy = m_proxies.take(id);
    delete proxy;
}

void QMsgProxyServer::onNewConnection(qint32, IfMsgSocket *socket)
{
    if (!socket)
        return;
    QIfHolder<IfMsgSocket> client(socket);
    IfMsgSocket *made = nullptr;
    if (!m_socketFactory || !m_socketFactory->createMsgSocket(0, nullptr, &made, false)) {
        log(QStringLiteral("Cannot create the DVR connection"));
        client->close();
        return;
    }
    QIfHolder<IfMsgSocket> recorder = QIfHolder<IfMsgSocket>::adopt(made);
    const qint32 id = m_nextId++;
    m_proxies.insert(id,
        new QMsgProxyObject(
            m_app, this, id, client.get(), recorder.get(), m_scheduler, m_openTimeoutMs));
    log(QStringLiteral("Client connected"), QStringLiteral("(") + client->peerAddress() + ")");
}

void QMsgProxyServer::onStateChanged(qint32, qint32 state)
{
    if (state == IfNetworkServer::Failed && m_listener)
        log(QString::fromLocal8Bit(m_listener->errorString()));
}

qint32 QMsgProxyServer::localPort() const
{
    auto *server = dynamic_cast<QNetworkServer *>(m_listener.get());
    return server && server->state() == IfNetworkServer::Listening ? server->localPort() : 0;
}

void QMsgProxyServer::log(const QString &text, const QString &category)
{
    if (m_app && m_app->log())
        m_app->log()->log(text, kServerSource, category);
}
