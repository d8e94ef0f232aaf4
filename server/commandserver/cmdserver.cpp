/*
 * Runs the command endpoint from accept to close: a new socket enters the connection table keyed
 * by its id, login() turns it into a logged-in entry, and from then on commands and messages go to
 * the device table under that user's context. What the objects publish comes back through
 * onObjectMessage(), filtered per user. The table is the shared state, and a send can remove an
 * entry from it, so code looks the id up again after sending. init() must come before connect(),
 * which loads settings and block list and then listens; the derived class supplies the object
 * path, the user check and the message proxy.
 */
#include "server/commandserver/cmdserver.h"

#include "server/commandserver/authserver.h"
#include "server/messageproxy/msgproxyserver.h"
#include "server/users/ifusermanager.h"

#include "framework/cmd.h"
#include "framework/cmdsocket.h"
#include "framework/iobinary.h"
#include "framework/iotype.h"
#include "framework/msg.h"
#include "framework/msgsocket.h"
#include "framework/networkserver.h"
#include "server/base/listeneroptions.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"
#include "core/ifsettings.h"
#include "core/ifuserex.h"
#include "core/logtext.h"
#include "core/objectproxyobserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

const QString kCmdServerSource = QStringLiteral("CmdServer");
const QString kServerObject = QStringLiteral("object.network.server");

} // namespace

// An empty clock falls back to the system clock. The clock stamps login times and is handed to the
// blocked-user list; login deadlines run on the monotonic clock instead.
QCmdServer::QCmdServer(IfApp *app, const QString &owner, QCmdServerClock clock)
    : m_app(app)
    , m_owner(owner)
    , m_clock(clock ? std::move(clock) : qCmdServerSystemClock())
    , m_listener(app, kCmdServerSource, qListenerOptionMover(kPortOption),
          [this](const QString &text) { log(text); })
    , m_loginTimeoutMs(loginTimeoutMs(app))
{ }

// Falls back to the default without an application or command line, and also when the option is no
// integer: "5000" gives 5000, "abc" gives 30000.
int QCmdServer::loginTimeoutMs(IfApp *app)
{
    if (!app || !app->cmdLine())
        return kDefaultLoginTimeoutMs;
    bool ok = false;
    const int ms = app->cmdLine()
                       ->value(QString::fromLatin1(kLoginTimeoutOption), kDefaultLoginTimeoutMs)
                       .toInt(&ok);
    return ok ? ms : kDefaultLoginTimeoutMs;
}

// By the time this runs the derived part is gone, so onClosing() resolves to the empty base
// version. A derived class with something to stop there has to call close() in its own destructor.
QCmdServer::~QCmdServer()
{
    close();
    exit();
}

// Builds the working parts but opens nothing yet. When the owner's device cannot be found it
// leaves all members null, and connect() then stops at the missing observer. The three interfaces
// are kept as plain pointers without a reference, so they have to outlive their use here.
void QCmdServer::init(
    IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets, IfNetworkServerFactory *servers)
{
    QIfHolder<IfDeviceInfo> owner;
    if (!qCmdServerOwner(m_app, m_owner, &owner))
        return;
    m_scheduler = scheduler;
    m_socketFactory = sockets;
    m_serverFactory = servers;
    m_serverObserver = std::make_unique<QCmdServerObserver>(this);
    m_loginTimer = std::make_unique<QCoreTask>(scheduler);
    m_closing = std::make_unique<QOrderlyClose>(scheduler);
    m_table = std::make_unique<QDeviceServer>(this, owner.get(), m_app->objectManager(), scheduler);
    // The path is set by the derived constructor. Without it there is no object to administer, and
    // connect() does not listen either.
    if (!m_objectPath.isEmpty()) {
        m_commands = std::make_unique<QObjectProxyObserver>(scheduler, m_owner);
        const auto rule = QObjectProxyAccessRule::administratorOf(m_owner);
        m_commands->addHandler(this, &QCmdServer::onSetInfo, rule);
        m_commands->addHandler(this, &QCmdServer::onGetInfo, rule);
        m_commands->addHandler(this, &QCmdServer::onGetLoggedUsers, rule);
        m_commands->addHandler(this, &QCmdServer::onGetBlockedUsers, rule);
        m_commands->addHandler(this, &QCmdServer::onBlockUser, rule);
        m_commands->attachPath(m_app->objectManager(), m_objectPath);
    }
}

// Reads the stored configuration, then starts listening. The block list is loaded and announced
// before listen(), so the first accepted connection is already checked against it.
void QCmdServer::connect()
{
    if (m_objectPath.isEmpty() || !m_app || !m_app->settingsManager() || !m_serverObserver)
        return;
    IfSettings *settings = nullptr;
    // The object path names the settings group, with its dots turned into underscores: "a.b.c" is
    // stored under "a_b_c".
    QString group = m_objectPath;
    group.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!m_app->settingsManager()->globalGroup(group, &settings) || !settings)
        return;
    m_settings = QIfHolder<IfSettings>::adopt(settings);
    m_enabled = m_settings->value(QStringLiteral("enabled"), true).toBool();
    // These defaults apply to values the settings lack; a stored port or interface wins over them.
    const QListenerDefaults defaults
        = qListenerDefaults(m_app, kPortOption, kInterfaceOption, kDefaultPort);
    m_port = m_settings->value(QStringLiteral("port"), defaults.port).toInt();
    m_interface = m_settings->value(QStringLiteral("interface"), defaults.interface).toString();
    IfSettings *child = nullptr;
    m_settings->openChild(QStringLiteral("blockedUsers"), &child);
    QIfHolder<IfSettings> blocked = QIfHolder<IfSettings>::adopt(child);
    m_blocked = std::make_unique<QBlockedUserList>(blocked.get(), m_clock);
    m_blocked->load();
    onBlockedUsersChanged();
    listen();
}

// Closes the connections while the block list and settings still exist, then drops both.
// Afterwards onBlockUser() cancels its command, as there is no list to change, and a later
// connect() loads everything afresh.
void QCmdServer::disconnect()
{
    close();
    m_blocked.reset();
    m_settings = nullptr;
}

// Undoes init(). The command handlers go before the device table, and with the table gone
// onCommand() refuses and onMessage() drops whatever still arrives. Connections are not closed
// here, so close() belongs before it.
void QCmdServer::exit()
{
    m_closing.reset();
    if (m_loginTimer)
        m_loginTimer->cancel();
    m_commands.reset();
    m_serverObserver.reset();
    m_table.reset();
    m_pendingSetInfo.clear();
}

// Does nothing when disabled or already open, so it can be called after any change of settings. A
// negative result from open() means no port was bound; onListening() is then skipped and the
// derived class starts no proxy.
void QCmdServer::listen()
{
    if (!m_enabled || m_listener.isOpen())
        return;
    const qint32 bound
        = m_listener.open(m_serverFactory, m_serverObserver.get(), this, m_interface, m_port);
    if (bound >= 0)
        onListening(m_interface, bound);
}

void QCmdServer::close(bool keepDraining)
{
    // A closing socket reports its state at once, which removes it from the
    // table: walk a copy.
    const QHash<qint32, QCmdServerConnection> connections = std::exchange(m_connections, {});
    for (const QCmdServerConnection &connection : connections)
        if (connection.socket)
            connection.socket->close();
    // Connections in m_closing have already left the table, so the loop above does not touch them.
    // onSetInfo() passes keepDraining to let the sender's answer still go out.
    if (!keepDraining && m_closing)
        m_closing->closeAll();
    m_pendingSetInfo.clear();
    if (m_loginTimer)
        m_loginTimer->cancel();
    m_listener.close([this] { onClosing(); });
}

// Lets queued data leave before the socket closes. The entry leaves the table at once, so the
// connection is no longer found for commands, publications or the list of logged-in users.
void QCmdServer::closeAfterSend(qint32 socketId)
{
    auto it = m_connections.find(socketId);
    if (it == m_connections.end())
        return;
    // A reference of its own: erasing the entry drops the table's one, and the socket is still
    // needed below.
    const QIfHolder<IfCmdSocket> socket = it->socket;
    // Logged before the erase, because the line takes its name and address from the entry.
    log(QStringLiteral("Closing connection (%1)").arg(it->name), &*it);
    m_connections.erase(it);
    // The recorded commands of this socket go too, so a handler that runs later finds no sender to
    // close.
    for (auto p = m_pendingSetInfo.begin(); p != m_pendingSetInfo.end();)
        p = p->second == socketId ? m_pendingSetInfo.erase(p) : std::next(p);
    if (m_closing)
        m_closing->add(socket.get());
    else
        socket->shutdown();
}

quint16 QCmdServer::localPort() const
{
    return m_listener.localPort();
}

// With 0 configured and 50123 chosen by the system this gives 50123 while listening and 0
// otherwise; with 4321 configured it gives 4321 either way.
qint32 QCmdServer::reportedPort() const
{
    const quint16 bound = m_listener.isOpen() ? m_listener.localPort() : 0;
    return bound > 0 ? qint32(bound) : m_port;
}

void QCmdServer::onListening(const QString &, qint32) { }

// onSetInfo() asks while the old listener is still open, so the port this server itself holds is
// passed along, or -1 when it holds none.
bool QCmdServer::canListen(const QString &interface, qint32 port, QString *error)
{
    return qCmdCanListen(m_serverFactory, interface, port,
        m_listener.isOpen() ? qint32(m_listener.localPort()) : -1, error);
}

void QCmdServer::onClosing() { }

// Enters the socket into the table with the small receive limit and a login deadline. Its
// loginTime stays 0, which is what marks it as not logged in.
void QCmdServer::onConnected(IfCmdSocket *socket)
{
    if (!socket)
        return;
    QIfHolder<IfCmdSocket> holder(socket);
    // No login is known yet, so this check goes by address; login() repeats it with the name.
    const bool blocked = m_blocked && m_blocked->isBlocked(QString(), socket->peerAddress());
    qCmdSetReceiveLimit(socket, kPreLoginReceiveLimit);
    QCmdServerConnection connection;
    connection.socket = holder;
    connection.name
        = socket->peerAddress() + QLatin1Char(':') + QString::number(socket->peerPort());
    connection.address = socket->peerAddress();
    connection.port = socket->peerPort();
    connection.loginDeadline = qCmdServerMonotonicMs() + m_loginTimeoutMs;
    const qint32 id = socket->id();
    connection.publications = qCmdPublicationQueue(
        m_app, m_scheduler, socket, &m_connections,
        [this](const QCmdServerConnection &c, const QString &path, IfMsg *message) {
            sendTo(c, path, message);
        },
        [this](const QString &text, const QCmdServerConnection *c) { log(text, c); });
    // A blocked peer is entered as well, since refuseBlocked() and closeAfterSend() find the
    // connection by its id.
    m_connections.insert(id, connection);
    if (blocked) {
        refuseBlocked(id, QString());
        return;
    }
    log(QStringLiteral("Client connected"), &m_connections[id]);
    armLoginTimer();
}

namespace {
// The test shared by the login timer and the publications. login() sets loginTime together with
// the user context.
bool loggedIn(const QCmdServerConnection &connection)
{
    return connection.loginTime != 0;
}
} // namespace

// Called whenever the set of waiting connections changes: after an accept, after a completed login
// and after the timer has run.
void QCmdServer::armLoginTimer()
{
    qCmdArmLoginTimer(m_loginTimer.get(), m_loginTimeoutMs, qAsConst(m_connections), loggedIn, this,
        &QCmdServer::onLoginTimer);
}

// Closes the connections whose deadline has passed, then arms the timer again for those still
// waiting.
void QCmdServer::onLoginTimer()
{
    qCmdCloseLateLogins(qAsConst(m_connections), loggedIn,
        [this](const QString &text, const QCmdServerConnection *c) { log(text, c); });
    armLoginTimer();
}

void QCmdServer::log(const QString &text, const QCmdServerConnection *connection)
{
    if (!m_app || !m_app->log())
        return;
    QString category;
    if (connection) {
        if (connection->userContext)
            category = connection->userContext->login();
        category += QLatin1Char('(') + connection->address + QLatin1Char(')');
    }
    // Logins and addresses come from outside.
    m_app->log()->log(qLogText(text), kCmdServerSource, qLogText(category));
}

// Commands need a completed login. Without one, or after exit(), the command is finished with
// PermissionDenied so that the sender gets an answer.
void QCmdServer::onCommand(qint32 socketId, const QString &path, IfCmd *command)
{
    if (!command)
        return;
    auto it = m_connections.find(socketId);
    if (it == m_connections.end() || it->loginTime <= 0 || !m_table) {
        command->finish(QCmdResult::PermissionDenied);
        return;
    }
    // The context has to be set before execute(), since the objects judge the command by its user.
    command->setContext(it->userContext.get());
    // Recorded before execute(), because the handler may run inside that call and has to know
    // which socket to close last. The holder keeps the command alive, so its address stays a valid
    // key while the entry exists.
    if (command->interfaceId() == IfNetSetCmdServerInfo::kId)
        m_pendingSetInfo.insert(static_cast<IfMsgBase *>(command),
            {QIfHolder<IfMsgBase>(static_cast<IfMsgBase *>(command)), socketId});
    m_table->execute(path, command);
}

// An empty path addresses the server itself, where a login message is the one kind accepted. Other
// messages need a completed login and are dropped without an answer, unlike commands.
void QCmdServer::onMessage(qint32 socketId, const QString &path, IfMsg *message)
{
    if (!message)
        return;
    if (path.isEmpty()) {
        if (message->interfaceId() == IfNetLoginMsg::kId)
            login(socketId, message);
        return;
    }
    auto it = m_connections.find(socketId);
    if (it == m_connections.end() || it->loginTime <= 0 || !m_table)
        return;
    message->setContext(it->userContext.get());
    m_table->execute(path, message);
}

// Acts when the helper has removed the entry for a closed socket; for other states nothing
// changes. The recorded commands of that socket are then forgotten.
void QCmdServer::onStateChanged(qint32 socketId, qint32 state)
{
    if (!qCmdDropClosed(m_connections, socketId, state,
            [this](const QString &text, const QCmdServerConnection *c) { log(text, c); }))
        return;
    for (auto p = m_pendingSetInfo.begin(); p != m_pendingSetInfo.end();)
        p = p->second == socketId ? m_pendingSetInfo.erase(p) : std::next(p);
}

// May return an empty holder, which is why callers test it and carry on without sending.
template <class T> static QIfHolder<T> makeMessage(IfApp *app)
{
    return qIoCreate<T>(app ? app->ioManager() : nullptr);
}

// The send may close the socket and so erase the entry that connection refers to. Callers continue
// from the socket id, not from the reference.
void QCmdServer::sendTo(const QCmdServerConnection &connection, const QString &path, IfMsg *message)
{
    qCmdSend(connection, path, message,
        [this](const QString &text, const QCmdServerConnection *c) { log(text, c); });
}

// Tells the client it is blocked, then closes once that message has left. The login is empty for a
// peer refused at accept.
void QCmdServer::refuseBlocked(qint32 socketId, const QString &login)
{
    auto it = m_connections.find(socketId);
    if (it == m_connections.end())
        return;
    // Writes the log line itself instead of using log(): during a login the connection has no user
    // context yet, so the name has to come from the parameter.
    if (m_app && m_app->log())
        m_app->log()->log(QStringLiteral("User blocked! Closing connection."), kCmdServerSource,
            qLogText(login + QLatin1Char('(') + it->address + QLatin1Char(')')));
    QIfHolder<QNetUserBlockedMsg> message = makeMessage<QNetUserBlockedMsg>(m_app);
    if (message) {
        message->dataRecord().user = login;
        sendTo(*it, QString(), message.get());
    }
    closeAfterSend(socketId);
}

// One step of the login, run for each login message. A domain login may need several: the
// authenticator stays in the connection between them and the function returns after sending each
// token. Once credentials are complete, lockout, account and block list are checked in that order,
// and then the connection is marked as logged in. Further login messages on a logged-in connection
// are ignored.
void QCmdServer::login(qint32 socketId, IfMsg *message)
{
    auto it = m_connections.find(socketId);
    if (it == m_connections.end())
        return;
    QCmdServerConnection &connection = *it;
    if (connection.userContext)
        return;
    const QNetLoginData &data = *qMsgData<QNetLoginMsg>(message);
    const QIfHolder<IfCmdSocket> socket = connection.socket;
    auto fail = [&](const QString &text) {
        // Logged first, so the line is there once the client sees the refusal.
        log(text, &connection);
        QIfHolder<QNetLoginStatusMsg> status = makeMessage<QNetLoginStatusMsg>(m_app);
        if (status)
            sendTo(connection, QString(), status.get());
        closeAfterSend(socketId); // removes the connection
    };

    QUserCredentials credentials;
    if (connection.awaitingConfirmation) {
        // The client took the acceptor's final token and confirms.
        connection.awaitingConfirmation = false;
        // The confirmation has to be authType 1 with no data; anything else ends the connection.
        // The credentials were already established by the previous step.
        if (data.authType != 1 || !data.authData.isEmpty()) {
            fail(QStringLiteral("Domain authorization error !. Closing connection."));
            return;
        }
        credentials = connection.authenticator->credentials();
    } else {
        // Created once from the first message's authType, so later messages of the same exchange
        // continue with the same authenticator.
        if (!connection.authenticator)
            connection.authenticator = QAuthServer::create(m_app, data.authType);
        QNetAuthData token;
        const int result = connection.authenticator->processLogin(data, token);
        if (result == QAuthServer::Refused) {
            fail(QStringLiteral("Wrong domain login! Closing connection."));
            return;
        }
        if (result == QAuthServer::Error) {
            fail(QStringLiteral("Domain authorization error !. Closing connection."));
            return;
        }
        if (result == QAuthServer::Continue || !token.authData.isEmpty()) {
            // Another exchange, or the final token of a mutual
            // authentication that the client has to take and confirm.
            connection.awaitingConfirmation = result == QAuthServer::Ready;
            log(QStringLiteral("Sending back user authorization challenge data ..."), &connection);
            QIfHolder<QNetAuthDataMsg> reply = makeMessage<QNetAuthDataMsg>(m_app);
            if (reply) {
                reply->dataRecord() = token;
                sendTo(connection, QString(), reply.get());
            }
            return;
        }
        credentials = connection.authenticator->credentials();
    }

    // Address and entry are set here, from the accepted socket, so the checks below do not depend
    // on what the authenticator filled in.
    credentials.address = connection.address;
    credentials.entry = QLoginEntry::Command;
    // Asked before authorizeUser(), so a locked login is refused without its password being
    // checked.
    const qint64 lockedMs = loginLockedMs(credentials.address, credentials.login);
    if (lockedMs > 0) {
        // Rounded up, so a short remainder is not reported as 0: 1 ms gives 1 s, 1500 ms gives 2
        // s, 2000 ms gives 2 s.
        const qint64 seconds = (lockedMs + 999) / 1000;
        log(QStringLiteral("Login `%1` refused: too many failed logins, locked for %2 s more! "
                           "Closing connection.")
                .arg(credentials.login)
                .arg(seconds),
            &connection);
        // Answered here rather than through fail(), because this refusal carries a reason, the
        // remaining time and a text.
        QIfHolder<QNetLoginStatusMsg> status = makeMessage<QNetLoginStatusMsg>(m_app);
        if (status) {
            QNetLoginStatus &record = status->dataRecord();
            record.reason = kNetLoginLocked;
            record.data.timeout = seconds;
            record.data.message
                = QStringLiteral("Too many failed logins: locked for %1 s more").arg(seconds);
            sendTo(connection, QString(), status.get());
        }
        closeAfterSend(socketId);
        return;
    }
    log(QStringLiteral("Local database authorization ..."), &connection);
    QNetLoginStatusData statusData;
    IfUserEx *user = nullptr;
    QIfHolder<IfUserEx> account;
    if (!authorizeUser(credentials, &user, statusData, &account)) {
        fail(QStringLiteral("Wrong login `%1`! Closing connection.").arg(credentials.login));
        return;
    }
    // authorizeUser() hands over one reference; the holder releases it on each path out, the
    // blocked one included.
    QIfHolder<IfUserEx> context = QIfHolder<IfUserEx>::adopt(user);
    const QString login = context ? context->login() : QString();
    // Second block check, now with the login name. It comes before the user context is stored, so
    // a blocked user is at no time counted as logged in.
    if (m_blocked && m_blocked->isBlocked(login, connection.address)) {
        refuseBlocked(socketId, login);
        return;
    }
    // From these assignments on the connection passes the checks of onCommand() and onMessage()
    // and receives publications.
    connection.userContext = context;
    connection.account = account;
    connection.loginTime = m_clock();
    connection.authenticator.reset();
    // The larger frame size is granted after the login, and before the answer goes out, so the
    // client's next frame already falls under it.
    qCmdSetReceiveLimit(
        socket.get(), quint32(IfMsgSocket::kMaxSendFrame - IfMsgSocket::kHeaderSize));
    QIfHolder<QNetLoginStatusMsg> status = makeMessage<QNetLoginStatusMsg>(m_app);
    if (status) {
        QNetLoginStatus &record = status->dataRecord();
        record.status = true;
        record.reason = 0;
        record.userLogin = login;
        record.userDescription = context ? context->description() : QString();
        record.data = statusData;
        sendTo(connection, QString(), status.get());
    }
    // A send that closes the socket takes the connection out of the table.
    it = m_connections.find(socketId);
    if (it == m_connections.end())
        return;
    sendSchema(*it);
    it = m_connections.find(socketId);
    if (it == m_connections.end())
        return;
    log(QStringLiteral("User logged in ."), &*it);
    // This connection no longer waits for a login, so the timer is set anew for the others.
    armLoginTimer();
}

// Cuts the device table's schema down to what the device manager gives this user; empty when the
// table or the manager is missing.
QString QCmdServer::userSchema(IfUserEx *user)
{
    if (!m_table || !m_app || !m_app->deviceManager())
        return QString();
    return m_app->deviceManager()->schemaForUser(
        m_table->deviceName(), m_table->schemaText(), user);
}

void QCmdServer::sendSchema(const QCmdServerConnection &connection)
{
    QIfHolder<QNetSchemaMsg> message = makeMessage<QNetSchemaMsg>(m_app);
    if (!message)
        return;
    message->dataRecord().schema = userSchema(connection.userContext.get());
    sendTo(connection, QString(), message.get());
}

// Hands a published object message to the logged-in connections. The message's own forward()
// decides per user whether there is anything to send and produces the version for that user;
// anything that is not an IfMsg is ignored.
void QCmdServer::onObjectMessage(QDeviceServer *, const QString &path, IfMsgBase *message)
{
    QIfHolder<IfMsg> msg = QIfHolder<IfMsg>::adopt(qIfCast<IfMsg>(message));
    if (!msg)
        return;
    qCmdForEachLoggedIn(m_connections, loggedIn, [&](const QCmdServerConnection &connection) {
        IfMsg *out = nullptr;
        if (msg->forward(connection.userContext.get(), connection.socket.get(), msg.get(), &out)
            && out) {
            // May close the connection, which takes it out of the table.
            if (const auto queue = connection.publications)
                queue->publish(path, out);
            else
                sendTo(connection, path, out);
        }
        // Released whatever forward() returned, since it may have set out and still declined.
        if (out)
            out->release();
    });
}

// The schema depends on the user, so it is worked out again for each logged-in connection instead
// of being sent as one common text.
void QCmdServer::onSchemaChanged(QDeviceServer *)
{
    qCmdForEachLoggedIn(m_connections, loggedIn,
        [this](const QCmdServerConnection &connection) { sendSchema(connection); });
}

// --- administration commands ----------------------------------------------

void QCmdServer::onSetInfo(int, IfNetSetCmdServerInfo *command)
{
    // Taking the entry out keeps the command referenced until this function returns. It is empty
    // when the command was not recorded by onCommand().
    const auto pending = m_pendingSetInfo.take(static_cast<IfMsgBase *>(command));
    const QCmdServerInfo &info = qCmdRequest<QNetSetCmdServerInfo>(command)->info;
    // What the page read back unchanged (the port the system chose for a
    // configured 0 included) changes nothing.
    if (info.enabled == m_enabled && info.networkInterface == m_interface
        && (info.port == m_port || info.port == reportedPort())) {
        command->setResult(true);
        return;
    }
    // A setting that cannot be listened on is refused before anything is
    // closed or stored.
    QString error;
    // Switching the server off needs no free port, so the check is skipped then.
    if (info.enabled && !canListen(info.networkInterface, info.port, &error)) {
        log(QStringLiteral("Cannot listen on port: %1 interface: %2: %3; the command server "
                           "settings are unchanged")
                .arg(info.port)
                .arg(qLogText(info.networkInterface), error));
        command->finish(QCmdResult::Failed);
        return;
    }
    m_enabled = info.enabled;
    m_interface = info.networkInterface;
    m_port = info.port;
    if (m_settings) {
        m_settings->setValue(QStringLiteral("enabled"), m_enabled);
        m_settings->setValue(QStringLiteral("port"), m_port);
        m_settings->setValue(QStringLiteral("interface"), m_interface);
        m_settings->sync();
    }
    // The answer goes out first: the sender's connection is closed in order
    // once it has left, every other one at once; then the listener restarts.
    command->setResult(true);
    // Has to precede close(true): it moves the sender from the table to m_closing, which
    // close(true) leaves alone. In the opposite order the sender would be cut off with the others.
    if (pending.first)
        closeAfterSend(pending.second);
    close(true);
    listen();
}

void QCmdServer::onGetInfo(int, IfNetGetCmdServerInfo *command)
{
    QCmdServerInfo &info = qCmdResponse<QNetGetCmdServerInfo>(command)->info;
    info.enabled = m_enabled;
    info.port = reportedPort();
    info.networkInterface = m_interface;
    command->setResult(true);
}

// Connections still logging in have no user context and are left out.
void QCmdServer::onGetLoggedUsers(int, IfNetGetLoggedUsers *command)
{
    auto &users = qCmdResponse<QNetGetLoggedUsers>(command)->users;
    for (const QCmdServerConnection &connection : qAsConst(m_connections)) {
        if (!connection.userContext)
            continue;
        QNetLoggedUser item;
        item.login = connection.userContext->login();
        item.address = connection.address;
        item.port = connection.port;
        item.loginTime = connection.loginTime;
        users.append(item);
    }
    command->setResult(true);
}

QList<QNetBlockedUser> QCmdServer::blockedUsers() const
{
    return m_blocked ? m_blocked->activeList() : QList<QNetBlockedUser>();
}

void QCmdServer::onGetBlockedUsers(int, IfNetGetBlockedUsers *command)
{
    if (m_blocked)
        qCmdResponse<QNetGetBlockedUsers>(command)->users = m_blocked->activeList();
    command->setResult(true);
}

// Adds or removes a block. Adding one also disconnects the users it now covers, by login or by
// address; removing one leaves connections as they are.
void QCmdServer::onBlockUser(int, IfNetBlockUser *command)
{
    // The list exists between connect() and disconnect().
    if (!m_blocked) {
        command->cancel();
        return;
    }
    const QNetBlockUserReq &request = *qCmdRequest<QNetBlockUser>(command);
    if (request.removeBlockade) {
        // Removing a block that does not exist changes nothing.
        if (m_blocked->unblock(request.user.login, request.user.address)) {
            onBlockedUsersChanged();
            command->setResult(true);
        } else
            command->finish(QCmdResult::InvalidArgument);
        return;
    }
    if (!m_blocked->block(request.user)) {
        command->setResult(false);
        return;
    }
    onBlockedUsersChanged();
    command->setResult(true);
    // Collected first and refused afterwards, because refuseBlocked() erases from m_connections
    // and would invalidate the iterator. The answer is already given by then, so an administrator
    // covered by the new block has it sent before the refusal.
    QList<QPair<qint32, QString>> kicked;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (!it->userContext)
            continue;
        const QString login = it->userContext->login();
        if (m_blocked->isBlocked(login, it->address))
            kicked.append({it.key(), login});
    }
    for (const auto &entry : qAsConst(kicked))
        refuseBlocked(entry.first, entry.second);
}

// --- QTolmarcCmdServer ------------------------------------------------------

QTolmarcCmdServer::QTolmarcCmdServer(IfApp *app, const QString &owner, QCmdServerClock clock)
    : QCmdServer(app, owner, std::move(clock))
{
    IfDeviceInfo *device = nullptr;
    if (app && app->deviceManager() && app->deviceManager()->device(owner, &device) && device) {
        m_device = device;
        m_objectPath = m_device->objectPath(kServerObject);
        m_device->addObject(QStringLiteral("CmdServerConfigView"), kServerObject,
            QCoreApplication::translate("QTolmarcCmdServer", "Network server"),
            QStringLiteral("network"));
    }
}

// Calls close() here, while the overrides still apply, so that onClosing() can stop the proxy. The
// base destructor repeats both calls, which then find nothing left to do.
QTolmarcCmdServer::~QTolmarcCmdServer()
{
    close();
    exit();
    if (m_device)
        m_device->release();
}

// Without a user manager the server can still listen, but authorizeUser() then refuses each login.
void QTolmarcCmdServer::init(
    IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets, IfNetworkServerFactory *servers)
{
    QCmdServer::init(scheduler, sockets, servers);
    m_userManager = qQueryPlugin<IfUserManager>(m_app, "UserManager");
}

// Checks the credentials with the user manager and fills the status data: the recorder account,
// and the user and group records as one compressed block.
bool QTolmarcCmdServer::authorizeUser(const QUserCredentials &credentials, IfUserEx **user,
    QNetLoginStatusData &data, QIfHolder<IfUserEx> *account)
{
    if (!m_userManager || !user)
        return false;
    IfUserEx *context = nullptr;
    if (!m_userManager->authorise(credentials, &context) || !context)
        return false;
    *user = context;
    const QUserLoginData login = m_userManager->loginData(context);
    data.dvrLogin = login.dvrLogin;
    data.dvrPassword = login.dvrPassword;
    // The size is worked out first so both records fit one buffer. If either write fails, the
    // block is emptied rather than sent half filled.
    const qint64 size = qIoBinarySize(login.user) + qIoBinarySize(login.group);
    QByteArray bytes(int(size), Qt::Uninitialized);
    QIoBinaryWriter writer(bytes.data(), size);
    if (!qIoWrite(writer, login.user) || !qIoWrite(writer, login.group))
        bytes.clear();
    data.userData = qCompress(bytes, -1);
    // A login with a temporary account gets no account of its own.
    if (!m_userManager->cacheLoginData(context, login)) {
        data.dvrLogin.clear();
        data.dvrPassword.clear();
        return true;
    }
    // Held by the connection, the account is not unused while its console
    // is logged in, and ends at the latest at its maximum login time.
    IfUserEx *held = nullptr;
    if (account && m_userManager->login(login.dvrLogin, login.dvrPassword, &held) && held)
        *account = QIfHolder<IfUserEx>::adopt(held);
    else if (held)
        held->release();
    return true;
}

qint64 QTolmarcCmdServer::loginLockedMs(const QString &address, const QString &login)
{
    return m_userManager ? m_userManager->loginLockedMs(QLoginEntry::Command, address, login) : 0;
}

// Passes on the complete list of active entries, not the single change.
void QTolmarcCmdServer::onBlockedUsersChanged()
{
    if (m_userManager)
        m_userManager->setBlockedUsers(blockedUsers());
}

// Starts a fresh proxy for each listening period, on the same interface. The port comes from its
// option, with the command port as input.
void QTolmarcCmdServer::onListening(const QString &interface, qint32 port)
{
    m_proxy
        = std::make_unique<QMsgProxyServer>(m_app, m_serverFactory, m_socketFactory, m_scheduler);
    m_proxy->start(interface, QMsgProxyServer::portOption(m_app, port));
    // The command server's settings carry no proxy port: consoles take the
    // command port plus one.
    const qint32 proxyPort = m_proxy->localPort();
    // With command port 4321, a proxy on 4322 gives no warning and one on 5000 does. A port of 0
    // gives none here either.
    if (proxyPort > 0 && proxyPort != port + 1 && m_app && m_app->log())
        m_app->log()->log(QStringLiteral("The message proxy listens on port %1 (option %2), not "
                                         "on the command port plus one (%3) where consoles look "
                                         "for it: their links to recorders through this server "
                                         "fail")
                              .arg(proxyPort)
                              .arg(QString::fromLatin1(QMsgProxyServer::kPortOption))
                              .arg(port + 1),
            kCmdServerSource, QString());
}

// Both ports have to be available, so a configuration is refused as a whole before the running
// listener is touched. error must not be null, since a refused proxy port rewrites its text with
// the port in front.
bool QTolmarcCmdServer::canListen(const QString &interface, qint32 port, QString *error)
{
    if (!QCmdServer::canListen(interface, port, error))
        return false;
    const qint32 proxyPort = QMsgProxyServer::portOption(m_app, port);
    if (qCmdCanListen(
            m_serverFactory, interface, proxyPort, m_proxy ? m_proxy->localPort() : -1, error))
        return true;
    *error = QStringLiteral("message proxy port %1: %2").arg(proxyPort).arg(*error);
    return false;
}

// Also reached when no proxy was started, for example when the listener did not open.
void QTolmarcCmdServer::onClosing()
{
    if (m_proxy)
        m_proxy->stop();
    m_proxy.reset();
}
