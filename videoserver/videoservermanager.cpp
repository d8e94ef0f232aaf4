/*
 * Keeps a table of recorder connections and brings it in line with what is asked for. In the
 * console, commands drive the table: takeCommand queues them and handle answers them. In the
 * server, followList copies the recorder controller's list instead. Either way setServer stores an
 * entry, and refresh alone decides whether that entry gets a connection, which has to be described
 * before it is served. m_entries and m_order hold the same ids, the latter giving the order of
 * answers, so both must change together.
 */
#include "videoserver/videoservermanager.h"

#include "videoserver/servedobjects.h"

#include "messages/pelk_messages/pelkmessages.h"

#include "dvrcontroller/ifdvrcontroller.h"

#include "framework/cmd.h"
#include "framework/cmddispatchframes.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/iftask.h"
#include "core/objectpath.h"

#include <QSet>

#include <utility>

namespace {

const QString kConsoleOwner = QStringLiteral("kiv");

// Tests whether the message is a command of type If and gives its request, or null if it is
// another type. The caller's holder keeps the interface while the request is in use; each call
// overwrites it, so handle can try one type after another with a single holder.
template <class Cmd, class If>
typename Cmd::Request *requestOf(IfMsgBase *message, QIfHolder<IfCmd> &held)
{
    held = QIfHolder<IfCmd>::adopt(qIfCast<If>(message));
    return held ? qCmdRequest<Cmd>(held.get()) : nullptr;
}

} // namespace

QVideoServerManager::QVideoServerManager() = default;

QVideoServerManager::~QVideoServerManager()
{
    closeAll();
}

// The cast goes through IfPlugin because the class has two bases: a plain this could be the wrong
// address for the caller. An unknown id sets the output to null as well as returning false.
bool QVideoServerManager::queryInterface(const QIfId &id, void **out)
{
    if (!out)
        return false;
    if (id == IfUnknownInterface::kId || id == IfPlugin::kId) {
        *out = static_cast<IfPlugin *>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

// Returns true both when ready and when switched off by the option; false means that something
// needed is not there. A program without a command line counts as switched on.
bool QVideoServerManager::init(IfUnknownInterface *app, const QString &)
{
    void *face = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &face) || !face)
        return false;
    m_app = static_cast<IfApp *>(face);
    // Off, the plug-in serves nothing (a program whose recorders another
    // component serves).
    if (m_app->cmdLine()
        && !m_app->cmdLine()->value(QString::fromLatin1(kEnabledOption), true).toBool()) {
        log(QStringLiteral("Video servers are off (option %1)").arg(kEnabledOption));
        // Cleared only after the message, since log needs it. A null m_app is the mark of the idle
        // state, on which start and stop return at once.
        m_app = nullptr;
        return true;
    }
    IfPluginManager *plugins = m_app->pluginManager();
    // Tested once here because later code uses the object and device managers without a check of
    // its own.
    if (!plugins || !m_app->objectManager() || !m_app->networkManager() || !m_app->deviceManager())
        return false;
    // The controller is optional. Without it refresh finds no record for any id, so entries can be
    // kept and listed but get no connection.
    void *controller = nullptr;
    if (plugins->queryPlugin(QStringLiteral("DvrController"), IfDvrController::kId, &controller))
        m_controller = static_cast<IfDvrController *>(controller);
    // The server keeps the recorder store; the console does not.
    m_serverSide = plugins->plugin(QStringLiteral("DvrManager")) != nullptr;
    m_callbacks = std::make_unique<QCoreCallback>(m_app->taskScheduler());
    return true;
}

void QVideoServerManager::start()
{
    if (!m_app)
        return;
    if (m_serverSide) {
        if (m_controller) {
            // Both notifications lead to the same full pass over the list, so it does not matter
            // which of them reports a change. The direct call below picks up recorders that were
            // listed before the connections were made.
            m_callbacks->connect(
                m_controller->dvrListNotify(), this, &QVideoServerManager::followList);
            m_callbacks->connect(
                m_controller->dvrChangedNotify(), this, &QVideoServerManager::followList);
            followList();
        }
        return;
    }
    QIfHolder<IfObjectProxy> proxy = m_app->objectManager()->object<IfObjectProxy>(
        QObjectPath(QString::fromLatin1(kManagerName), kConsoleOwner).toString());
    if (proxy)
        m_service = proxy.query<IfObjectProxyService>();
    if (!m_service || !m_service->attach(this)) {
        log(QStringLiteral("The connection manager cannot be served"));
        return;
    }
    offerManagerPage(true);
}

void QVideoServerManager::offerManagerPage(bool offered)
{
    // The manager's page in the console's own description, so that its
    // configuration tree offers the video servers' list.
    QIfHolder<IfDeviceInfo> console;
    if (!m_app->deviceManager()->device(kConsoleOwner, console.slot()) || !console)
        return;
    if (offered)
        console->addObject(QStringLiteral("PelkManagerConfig"), QString::fromLatin1(kManagerName),
            QStringLiteral("Pelk manager"), QStringLiteral("config"));
    else
        console->removeObject(
            QStringLiteral("PelkManagerConfig"), QString::fromLatin1(kManagerName));
}

// The order matters: callbacks go first and the manager object is detached next, so that neither
// followList nor a new command refills the table that closeAll empties. A second call is harmless,
// which exit relies on: the service is null by then and the table is empty.
void QVideoServerManager::stop()
{
    if (!m_app)
        return;
    if (m_callbacks)
        m_callbacks->clear();
    if (m_service) {
        m_service->detach();
        offerManagerPage(false);
    }
    m_service = nullptr;
    closeAll();
}

void QVideoServerManager::exit()
{
    stop();
    m_callbacks.reset();
    m_controller = nullptr;
}

void QVideoServerManager::log(const QString &text)
{
    if (m_app && m_app->log())
        m_app->log()->log(text, QStringLiteral("VideoServer"), QStringLiteral("Core"));
}

bool QVideoServerManager::attach(IfObjectProxyService *service)
{
    return service && service->attach(this);
}

bool QVideoServerManager::detach()
{
    return m_service && m_service->detach();
}

// Without a scheduler the command is finished as Failed, so its sender gets an answer. Otherwise
// the task captures the holder by value, which keeps the command until handle has run. Running
// there is also what lets handle change the table without a lock.
void QVideoServerManager::takeCommand(IfMsgBase *command)
{
    if (!command)
        return;
    IfTaskScheduler *scheduler = m_app ? m_app->taskScheduler() : nullptr;
    if (!scheduler) {
        command->finish(QCmdResult::Failed);
        return;
    }
    // Never at once: the proxy holds its lock while it hands the command over.
    QIfHolder<IfMsgBase> held(command);
    scheduler->post(qVideoServerTask([this, held] { handle(held.get()); }).get());
}

// Tries the command types in turn; the first match answers and returns, and a message that matches
// none ends as NotSupported. Every branch must either finish with an error or fill its response
// and then set the result, so that no sender is left waiting.
void QVideoServerManager::handle(IfMsgBase *message)
{
    // The command may have ended while it waited in the queue.
    if (!message->isPending())
        return;
    // Only the console's own commands (no user context) reach the manager.
    if (message->context()) {
        message->finish(QCmdResult::PermissionDenied);
        return;
    }
    QIfHolder<IfCmd> command;
    if (auto *request = requestOf<QPelkConnectServers, IfPelkConnectServers>(message, command)) {
        // The two lists are paired by index, so unequal sizes would read past the end of one. The
        // check comes before any change: a refused command leaves the table as it was. 10000 ids
        // pass, 10001 do not.
        if (request->ids.size() != request->servers.size() || request->ids.size() > kMaxServers) {
            log(QStringLiteral("PelkConnectServers: %1 ids for %2 servers refused")
                    .arg(request->ids.size())
                    .arg(request->servers.size()));
            command->finish(QCmdResult::InvalidArgument);
            return;
        }
        const QStringList ids = request->ids;
        const QSet<QString> kept(ids.cbegin(), ids.cend());
        // Loops over a copy, since removeServer edits m_order. With a, b, c in the table and b, d
        // in the request, a and c go, b stays in place and d is appended. Removing first also
        // keeps the table within kMaxServers while the new ids are added.
        for (const QString &id : QStringList(m_order))
            if (!kept.contains(id))
                removeServer(id);
        beginBatch();
        // Opens each listed entry again, even one closed by PelkCloseServer. If an id comes twice,
        // the later record wins.
        for (int i = 0; i < ids.size(); ++i)
            if (!ids[i].isEmpty())
                setServer(ids[i], request->servers[i], true);
        endBatch();
        command->setResult(true);
        return;
    }
    if (requestOf<QPelkGetServerList, IfPelkGetServerList>(message, command)) {
        QPelkGetServerListResponse *response = qCmdResponse<QPelkGetServerList>(command.get());
        for (const QString &id : qAsConst(m_order)) {
            // A copy, so clearing the password below leaves the stored one intact.
            QPelkServerInfo server = m_entries.value(id).server;
            server.password.clear();
            response->serverIds.append(id);
            response->serverList.append(server);
        }
        command->setResult(true);
        return;
    }
    if (auto *request = requestOf<QPelkSetServer, IfPelkSetServer>(message, command)) {
        // A server without an address can never be reached: refused, so
        // that no entry is kept that only says "Connecting".
        if (request->server.address.trimmed().isEmpty()) {
            log(QStringLiteral("A video server without an address is refused (id \"%1\")")
                    .arg(request->id));
            command->finish(QCmdResult::InvalidArgument);
            return;
        }
        QString id = request->id;
        if (id.isEmpty()) {
            // Skips numbers already taken: with "server.1" in the table and the counter at 1, the
            // new id is "server.2".
            do
                id = QStringLiteral("server.%1").arg(m_nextId++);
            while (m_entries.contains(id));
        }
        // The limit holds only for new ids; a full table still lets its entries be changed.
        if (!m_entries.contains(id) && m_entries.size() >= kMaxServers) {
            command->finish(QCmdResult::Failed);
            return;
        }
        QPelkServerInfo server = request->server;
        // An empty password keeps the stored one.
        if (server.password.isEmpty() && m_entries.contains(id))
            server.password = m_entries.value(id).server.password;
        setServer(id, server, true);
        qCmdResponse<QPelkSetServer>(command.get())->serverId = id;
        command->setResult(true);
        return;
    }
    if (auto *request = requestOf<QPelkDelServer, IfPelkDelServer>(message, command)) {
        if (!m_entries.contains(request->serverId)) {
            command->finish(QCmdResult::InvalidArgument);
            return;
        }
        removeServer(request->serverId);
        command->setResult(true);
        return;
    }
    // Gives states without ids, in the order of PelkGetServerList; the next command adds the ids
    // at matching positions.
    if (requestOf<QPelkGetServerStates, IfPelkGetServerStates>(message, command)) {
        QPelkGetServerStatesResponse *response = qCmdResponse<QPelkGetServerStates>(command.get());
        for (const QString &id : qAsConst(m_order))
            response->serverStates.append(stateOf(id));
        command->setResult(true);
        return;
    }
    if (requestOf<QPelkGetServerStates2, IfPelkGetServerStates2>(message, command)) {
        QPelkGetServerStates2Response *response
            = qCmdResponse<QPelkGetServerStates2>(command.get());
        for (const QString &id : qAsConst(m_order)) {
            response->ids.append(id);
            response->serverStates.append(stateOf(id));
        }
        command->setResult(true);
        return;
    }
    if (auto *request = requestOf<QPelkGetServerState, IfPelkGetServerState>(message, command)) {
        if (!m_entries.contains(request->id)) {
            command->finish(QCmdResult::InvalidArgument);
            return;
        }
        QPelkGetServerStateResponse *response = qCmdResponse<QPelkGetServerState>(command.get());
        response->id = request->id;
        response->state = stateOf(request->id);
        command->setResult(true);
        return;
    }
    // Unlike PelkSetServer, this makes up no id and stores the password just as sent, even when
    // empty.
    if (auto *request = requestOf<QPelkConnectServer, IfPelkConnectServer>(message, command)) {
        if (request->id.isEmpty()
            || (!m_entries.contains(request->id) && m_entries.size() >= kMaxServers)) {
            command->finish(QCmdResult::InvalidArgument);
            return;
        }
        setServer(request->id, request->server, true);
        command->setResult(true);
        return;
    }
    if (auto *request = requestOf<QPelkCloseServer, IfPelkCloseServer>(message, command)) {
        if (!m_entries.contains(request->id)) {
            command->finish(QCmdResult::InvalidArgument);
            return;
        }
        // Only the flag changes; refresh then stops the connection. The entry stays listed as
        // "Closed" until a command that goes through setServer opens it again.
        m_entries[request->id].open = false;
        refresh(request->id);
        command->setResult(true);
        return;
    }
    message->finish(QCmdResult::NotSupported);
}

// Adds or updates an entry. The test for a new id must come before m_entries[id], which creates
// the entry and would hide that the id was missing from m_order.
void QVideoServerManager::setServer(const QString &id, const QPelkServerInfo &server, bool open)
{
    if (!m_entries.contains(id))
        m_order.append(id);
    Entry &entry = m_entries[id];
    // Compared before the new values are stored. A connection gets its address and account when it
    // is built, so a change in these means a new one; with no change the running links are left
    // alone.
    const bool changed = entry.server.address != server.address || entry.server.port != server.port
        || entry.server.login != server.login || entry.server.password != server.password
        || entry.open != open;
    entry.server = server;
    entry.open = open;
    if (changed && entry.connection) {
        // Stopped explicitly because dropping this pointer may not destroy the connection:
        // m_unserved can still share it during a batch.
        entry.connection->stop();
        entry.connection.reset();
    }
    // Runs even without a change, as the recorder's record may have appeared or altered since, or
    // an earlier attempt may have failed.
    refresh(id);
}

void QVideoServerManager::removeServer(const QString &id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    if (it->connection)
        it->connection->stop();
    m_entries.erase(it);
    m_order.removeAll(id);
}

void QVideoServerManager::closeAll()
{
    for (Entry &entry : m_entries) {
        if (entry.connection)
            entry.connection->stop();
        entry.connection.reset();
    }
    m_entries.clear();
    m_order.clear();
}

// The id must already be in the table, since m_entries[id] would otherwise create an entry that
// m_order lacks. Calling it repeatedly is fine: a wanted connection with an unchanged schema is
// kept.
void QVideoServerManager::refresh(const QString &id)
{
    Entry &entry = m_entries[id];
    const QDvrInfo record = m_controller ? m_controller->dvrInfo(id) : QDvrInfo();
    const bool wanted = entry.open && !record.dvrId.isEmpty() && !entry.server.address.isEmpty()
        && entry.server.port > 0 && entry.server.port <= 65535;
    // entry.schema is the one the connection was built with, so a different schema in the record
    // forces a rebuild. A new name alone does not.
    if (entry.connection && (!wanted || entry.schema != record.schema)) {
        entry.connection->stop();
        entry.connection.reset();
    }
    if (!wanted || entry.connection)
        return;
    QRecorderEndpoint video {
        entry.server.address, entry.server.port, entry.server.login, entry.server.password};
    QRecorderEndpoint command = video;
    // Through the proxy the command link goes to the same proxy; straight, to
    // the recorder's next port.
    if (!isProxyAddress(video.address))
        command.port = video.port + 1;
    entry.schema = record.schema;
    entry.connection = std::make_shared<QRecorderConnection>(
        m_app, id, record.name, record.schema, video, command);
    if (!entry.connection->describe()) {
        log(QStringLiteral("%1: not served").arg(id));
        // With the pointer empty, the next refresh of this id tries again from the start.
        entry.connection.reset();
        return;
    }
    if (m_batching) {
        m_unserved.emplace_back(id, entry.connection);
        return;
    }
    if (!entry.connection->serve()) {
        log(QStringLiteral("%1: not served").arg(id));
        entry.connection.reset();
    }
}

void QVideoServerManager::beginBatch()
{
    m_batching = true;
}

// Batches do not nest, as the mark is a single flag. It is cleared and the list moved out before
// the loop, so a refresh from here on serves directly and cannot grow the list being walked.
void QVideoServerManager::endBatch()
{
    m_batching = false;
    const auto unserved = std::exchange(m_unserved, {});
    for (const auto &[id, connection] : unserved) {
        // Replaced or removed later in the batch: stopped already.
        const auto it = m_entries.find(id);
        // Compares the connection as well as the id: if an id came twice with different ports, the
        // list holds two connections for it and only the second is still the entry's own.
        if (it == m_entries.end() || it->connection != connection)
            continue;
        if (!connection->serve()) {
            log(QStringLiteral("%1: not served").arg(id));
            it->connection.reset();
        }
    }
}

// An unknown id gives an empty text. The "Connecting" text here covers every open entry without a
// connection, whether its record is not known or an attempt to describe or serve it failed.
QString QVideoServerManager::stateOf(const QString &id) const
{
    const auto it = m_entries.constFind(id);
    if (it == m_entries.constEnd())
        return QString();
    if (!it->open)
        return QStringLiteral("Closed");
    if (!it->connection)
        return QStringLiteral("Connecting... (no description of the recorder yet)");
    return it->connection->state();
}

// Makes the table match the controller's list. It can run on every notification because setServer
// leaves unchanged recorders connected.
void QVideoServerManager::followList()
{
    if (!m_controller)
        return;
    const QStringList ids = m_controller->dvrIds();
    const QSet<QString> kept(ids.cbegin(), ids.cend());
    for (const QString &id : QStringList(m_order))
        if (!kept.contains(id))
            removeServer(id);
    beginBatch();
    for (const QString &id : ids) {
        const QDvrInfo record = m_controller->dvrInfo(id);
        // The upper limit is 65534 because a straight command link uses the next port, here 65535
        // at most.
        if (record.address.isEmpty() || record.port <= 0 || record.port >= 65535)
            continue;
        if (!m_entries.contains(id) && m_entries.size() >= kMaxServers)
            break;
        QPelkServerInfo server;
        server.address = record.address;
        server.port = record.port;
        server.login = record.adminLogin;
        server.password = record.adminPassword;
        setServer(id, server, true);
    }
    endBatch();
}
