/*
 * Accepts command connections on the loopback address, holds each one behind a login, and then
 * passes its commands and messages to one device table. init() builds the table, the login timer
 * and the closing queue; connect() opens the listener, and accepted sockets arrive in
 * onConnected(). The connection hash is the shared state: the handlers look a socket up by id, and
 * a missing entry means its traffic is refused or ignored. Messages and schema changes from the
 * table go the other way, to the logged-in connections. A refused login leaves the hash at once
 * and its socket moves to the closing queue.
 */
#include "server/commandserver/configcmdserver.h"

#include "server/base/listeneroptions.h"
#include "server/commandserver/cmdserver.h"
#include "server/commandserver/coreplugintolmarc.h"
#include "server/users/ifusermanager.h"

#include "framework/cmdservermessages.h"
#include "framework/cmdsocket.h"
#include "framework/iotype.h"
#include "framework/msg.h"
#include "framework/networkserver.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"
#include "core/logtext.h"

namespace {

const QString kConfigCmdServerSource = QStringLiteral("ConfigCmdServer");

} // namespace

// Nothing listens yet: the port is only stored for connect(), and the table, login timer and
// closing queue need the scheduler that init() brings.
QConfigCmdServer::QConfigCmdServer(IfApp *app, const QString &owner, qint32 port, bool loginCheck)
    : m_app(app)
    , m_owner(owner)
    , m_loginCheck(loginCheck)
    , m_listener(app, kConfigCmdServerSource,
          qListenerOptionMover(
              QCorePluginTolmarc::kLocalPortOption, QListenerPortSource::OptionOnly),
          [this](const QString &text) { log(text); })
    , m_serverObserver(std::make_unique<QConfigCmdServerObserver>(this))
    , m_port(port)
    , m_loginTimeoutMs(QCmdServer::loginTimeoutMs(app))
    , m_consolePassword(QString::fromLatin1(kDefaultConsolePassword))
{
    if (app && app->cmdLine())
        m_consolePassword = app->cmdLine()
                                ->value(QString::fromLatin1(kConsolePasswordOption),
                                    QString::fromLatin1(kDefaultConsolePassword))
                                .toString();
}

// Both calls cope with an object whose init() never ran or stopped early, and with having been
// called before.
QConfigCmdServer::~QConfigCmdServer()
{
    disconnect();
    exit();
}

void QConfigCmdServer::init(
    IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets, IfNetworkServerFactory *servers)
{
    QIfHolder<IfDeviceInfo> owner;
    // Without the owner's device no table is built, and onCommand() then answers every command
    // with PermissionDenied.
    if (!qCmdServerOwner(m_app, m_owner, &owner))
        return;
    // loginChecked() tests this pointer, so with m_loginCheck false it stays null and connections
    // start out logged in.
    if (m_loginCheck)
        m_userManager = qQueryPlugin<IfUserManager>(m_app, "UserManager");
    m_socketFactory = sockets;
    m_serverFactory = servers;
    m_scheduler = scheduler;
    m_loginTimer = std::make_unique<QCoreTask>(scheduler);
    m_closing = std::make_unique<QOrderlyClose>(scheduler);
    m_table = std::make_unique<QDeviceServer>(this, owner.get(), m_app->objectManager(), scheduler);
}

void QConfigCmdServer::connect()
{
    m_interface = QString::fromLatin1(kInterface);
    // A repeated call while the listener is open changes nothing, and a failed open ends here too,
    // so the warning below appears only when the port was newly opened.
    if (m_listener.isOpen()
        || m_listener.open(m_serverFactory, m_serverObserver.get(), this, m_interface, m_port) < 0)
        return;
    if (!loginChecked())
        return;
    QString stored;
    const QLocalPasswordState state = m_userManager->localConfigurationPasswordState(&stored);
    if (state == QLocalPasswordState::None)
        log(QStringLiteral("No local configuration password is set: any password logs in as "
                           "\"localConfiguration\" from this machine"));
}

void QConfigCmdServer::disconnect()
{
    // The hash is emptied before any socket is closed, so a state change reported during close()
    // finds no entry and cannot alter the hash being walked. The local copy holds the sockets
    // until the loop is done.
    const QHash<qint32, Connection> connections = std::exchange(m_connections, {});
    for (const Connection &connection : connections)
        connection.socket->close();
    if (m_closing)
        m_closing->closeAll();
    if (m_loginTimer)
        m_loginTimer->cancel();
    m_listener.close();
}

void QConfigCmdServer::exit()
{
    // Destroying the queue also closes the sockets that still wait in it.
    m_closing.reset();
    if (m_loginTimer)
        m_loginTimer->cancel();
    m_table.reset();
}

quint16 QConfigCmdServer::localPort() const
{
    return m_listener.localPort();
}

void QConfigCmdServer::log(const QString &text, const Connection *connection)
{
    if (m_app && m_app->log())
        m_app->log()->log(qLogText(text), kConfigCmdServerSource,
            connection ? QLatin1Char('(') + connection->address + QLatin1Char(')') : QString());
}

void QConfigCmdServer::onConnected(IfCmdSocket *socket)
{
    if (!socket)
        return;
    Connection connection;
    connection.socket = socket;
    // With no login check the connection counts as logged in from the start and gets the schema
    // straight away; otherwise the login timer watches its deadline.
    connection.loggedIn = !loginChecked();
    connection.address = socket->peerAddress();
    connection.name = connection.address + QLatin1Char(':') + QString::number(socket->peerPort());
    connection.loginDeadline = qCmdServerMonotonicMs() + m_loginTimeoutMs;
    // Until the login succeeds a peer may send only small frames; login() raises the limit.
    if (!connection.loggedIn)
        qCmdSetReceiveLimit(socket, QCmdServer::kPreLoginReceiveLimit);
    connection.publications = qCmdPublicationQueue(
        m_app, m_scheduler, socket, &m_connections,
        [this](
            const Connection &c, const QString &path, IfMsg *message) { send(c, message, path); },
        [this](const QString &text, const Connection *c) { log(text, c); });
    // The entry must be in the hash before anything is sent, since a send can close the socket and
    // drop the entry. The local copy is what sendSchema() gets, so its reference stays valid even
    // then.
    m_connections.insert(socket->id(), connection);
    log(QStringLiteral("Client connected"), &connection);
    if (connection.loggedIn)
        sendSchema(connection);
    else
        armLoginTimer();
}

void QConfigCmdServer::armLoginTimer()
{
    qCmdArmLoginTimer(
        m_loginTimer.get(), m_loginTimeoutMs, qAsConst(m_connections),
        [](const Connection &c) { return c.loggedIn; }, this, &QConfigCmdServer::onLoginTimer);
}

void QConfigCmdServer::onLoginTimer()
{
    qCmdCloseLateLogins(
        qAsConst(m_connections), [](const Connection &c) { return c.loggedIn; },
        [this](const QString &text, const Connection *c) { log(text, c); });
    // Connections with a later deadline may remain, so the timer is set again for them.
    armLoginTimer();
}

void QConfigCmdServer::onCommand(qint32 socketId, const QString &path, IfCmd *command)
{
    if (!command)
        return;
    auto it = m_connections.find(socketId);
    // A command is finished even when refused, so that its sender gets a result; onMessage() drops
    // a refused message silently.
    if (it == m_connections.end() || !it->loggedIn || !m_table) {
        command->finish(QCmdResult::PermissionDenied);
        return;
    }
    m_table->execute(path, command);
}

void QConfigCmdServer::onMessage(qint32 socketId, const QString &path, IfMsg *message)
{
    if (!message)
        return;
    // An empty path addresses the server itself, and a login is the only such message it handles.
    // This branch comes before the login test because the peer is not logged in yet.
    if (path.isEmpty()) {
        if (message->interfaceId() == IfNetLoginMsg::kId)
            login(socketId, message);
        return;
    }
    auto it = m_connections.find(socketId);
    if (it != m_connections.end() && it->loggedIn && m_table)
        m_table->execute(path, message);
}

void QConfigCmdServer::onStateChanged(qint32 socketId, qint32 state)
{
    qCmdDropClosed(m_connections, socketId, state,
        [this](const QString &text, const Connection *c) { log(text, c); });
}

void QConfigCmdServer::send(const Connection &connection, IfMsg *message, const QString &path)
{
    qCmdSend(connection, path, message,
        [this](const QString &text, const Connection *c) { log(text, c); });
}

void QConfigCmdServer::login(qint32 socketId, IfMsg *message)
{
    auto it = m_connections.find(socketId);
    if (it == m_connections.end())
        return;
    QIfHolder<QNetLoginStatusMsg> status = qIoCreate<QNetLoginStatusMsg>(m_app->ioManager());
    if (!status)
        return;
    QNetLoginStatus &record = status->dataRecord();
    record.status = true;
    // Where logins are not checked, a client that sends one anyway is told it succeeded, whatever
    // the data.
    if (!loginChecked()) {
        send(*it, status.get());
        return;
    }
    if (it->loggedIn)
        return; // a second login changes nothing
    const QNetLoginData &data = *qMsgData<QNetLoginMsg>(message);
    const qint64 lockedMs
        = m_userManager->loginLockedMs(QLoginEntry::LocalConfiguration, it->address, data.login);
    if (lockedMs > 0) {
        // Rounds up to whole seconds, so a remaining lock is never reported as 0: 1 ms gives 1 s,
        // 2000 ms gives 2 s and 2001 ms gives 3 s.
        const qint64 seconds = (lockedMs + 999) / 1000;
        record.status = false;
        record.reason = kNetLoginLocked;
        record.data.timeout = seconds;
        record.data.message
            = QStringLiteral("Too many failed logins: locked for %1 s more").arg(seconds);
        log(QStringLiteral("Login refused: too many failed logins, locked for %1 s more! Closing "
                           "connection.")
                .arg(seconds),
            &*it);
        send(*it, status.get());
        refuse(it);
        return;
    }
    QString stored;
    const QLocalPasswordState state = m_userManager->localConfigurationPasswordState(&stored);
    // A stored password that does not open refuses every login: reading it
    // as no password would let any password in.
    record.status = state != QLocalPasswordState::Unreadable && data.login == QLatin1String(kLogin)
        && (state == QLocalPasswordState::None || data.password == stored);
    // The console's first automatic try with its built-in password is no
    // guess.
    if (record.status || data.password != m_consolePassword)
        m_userManager->loginResult(
            QLoginEntry::LocalConfiguration, it->address, data.login, record.status);
    if (!record.status)
        log(QStringLiteral("Wrong login `%1`! Closing connection.").arg(data.login), &*it);
    // The answer goes out before the connection is refused or the schema is sent, so the client
    // sees the login status first.
    send(*it, status.get());
    // A send that closes the socket takes the connection out of the table.
    it = m_connections.find(socketId);
    if (it == m_connections.end()) {
        armLoginTimer();
        return;
    }
    if (!record.status) {
        refuse(it);
        return;
    }
    it->loggedIn = true;
    // The limit now allows the largest frame less its header.
    qCmdSetReceiveLimit(
        it->socket.get(), quint32(IfMsgSocket::kMaxSendFrame - IfMsgSocket::kHeaderSize));
    log(QStringLiteral("User logged in ."), &*it);
    // This connection no longer waits for a login, so the timer is set anew for those that still
    // do.
    armLoginTimer();
    sendSchema(*it);
}

void QConfigCmdServer::refuse(QHash<qint32, Connection>::iterator it)
{
    // Erasing the entry destroys its holder, so this copy keeps the socket alive until the closing
    // queue has taken it. With the entry gone, connectionCount() no longer includes the peer.
    const QIfHolder<IfCmdSocket> socket = it->socket;
    m_connections.erase(it);
    m_closing->add(socket.get());
    armLoginTimer();
}

void QConfigCmdServer::sendSchema(const Connection &connection)
{
    if (!m_table)
        return;
    QIfHolder<QNetSchemaMsg> message = qIoCreate<QNetSchemaMsg>(m_app->ioManager());
    if (!message)
        return;
    message->dataRecord().schema = m_table->schemaText();
    send(connection, message.get());
}

void QConfigCmdServer::onObjectMessage(QDeviceServer *, const QString &path, IfMsgBase *message)
{
    // Only messages that offer IfMsg can be sent on; others end here.
    QIfHolder<IfMsg> msg = QIfHolder<IfMsg>::adopt(qIfCast<IfMsg>(message));
    if (!msg)
        return;
    // The queue pointer is copied out of the entry, so the queue outlives an entry that is dropped
    // while it publishes.
    qCmdForEachLoggedIn(
        m_connections, [](const Connection &c) { return c.loggedIn; },
        [&](const Connection &connection) {
            // May close the connection, which takes it out of the table.
            if (const auto queue = connection.publications)
                queue->publish(path, msg.get());
            else
                send(connection, msg.get(), path);
        });
}

void QConfigCmdServer::onSchemaChanged(QDeviceServer *)
{
    // Each client gets the whole schema text again, not a difference.
    qCmdForEachLoggedIn(
        m_connections, [](const Connection &c) { return c.loggedIn; },
        [this](const Connection &connection) { sendSchema(connection); });
}
