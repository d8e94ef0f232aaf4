/*
 * Takes events that recorders send over the network, checks the sender, and hands the events to
 * the event queue, through the journal when there is one. A message passes a lockout test, the
 * password, the sender's address when no password is set, and the room in the queue; with a
 * journal, its acknowledgement waits for the sync notification. The same listener answers account
 * queries, while administrators read and change its port, interface and password through the
 * object path. The tables of connections, peer names and waiting acknowledgements are keyed by
 * socket id and have to be cleared together. init() comes before connect(), because it supplies
 * the scheduler and the server factory; disconnect() closes the listener but leaves the object
 * able to connect again.
 */
#include "server/events/dvreventsserver.h"

#include "server/events/dvreventjournal.h"
#include "server/events/dvreventqueue.h"
#include "server/events/publicaddress.h"

#include "server/users/ifusermanager.h"

#include "dvrcontroller/ifdvrcontroller.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/user_messages/usermessages.h"

#include "framework/cmd.h"
#include "framework/cmdsocket.h"
#include "framework/ifmsgsocket.h"
#include "framework/msg.h"
#include "framework/networkserver.h"
#include "framework/protectedvalue.h"
#include "server/base/listeneroptions.h"
#include "server/base/pluginlookup.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifobjectmanager.h"
#include "core/ifplugin.h"
#include "core/ifsettings.h"
#include "core/iftask.h"
#include "core/logtext.h"
#include "core/objectproxyobserver.h"
#include "core/threadpool.h"

#include <QHostAddress>

#include <chrono>

namespace {
const QString kSource = QStringLiteral("DvrEventsServer");
const QString kGroup = QStringLiteral("DvrEventsServer");
const QString kPasswordContext = QStringLiteral("DvrEventsServer/password");
// The event type of a recorder's report, which carries its description.
constexpr qint32 kReportType = 10;

// Feeds the rate limits below; a steady clock keeps them working when the system time is set back
// or forward.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Drops a reference on a later turn of the network thread: a socket closed
// from inside its own callback must outlive that callback.
class QReleaseLater final : public IfTask
{
    Q_IF_COUNTED
public:
    // The reference is moved in, so the caller's holder is empty afterwards and the task decides
    // when it goes.
    explicit QReleaseLater(QIfHolder<IfCmdSocket> socket)
        : m_socket(std::move(socket))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfTask>(this, id, out);
    }
    // Dropping the reference here ties it to the turn in which the task runs, not to the moment
    // the task object itself is destroyed.
    void run() override { m_socket = QIfHolder<IfCmdSocket>(); }

private:
    QIfHolder<IfCmdSocket> m_socket;
};

// The address detection on a pool thread; completes the command there.
class QDetectAddressTask final : public IfTask
{
    Q_IF_COUNTED
public:
    // The holder keeps the command alive while the task waits for a pool thread, after the handler
    // that posted it has returned.
    QDetectAddressTask(IfApp *app, IfDvrEventGetMyIPAddr *command)
        : m_app(app)
        , m_command(command)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfTask>(this, id, out);
    }
    void run() override
    {
        const QString address = detectPublicAddress(m_app);
        // An empty address is the sign that detection failed; either way the command is finished
        // exactly once.
        if (address.isEmpty()) {
            m_command->finish(QCmdResult::Failed);
            return;
        }
        // The response is filled before finish(), which hands the command back.
        qCmdResponse<QDvrEventGetMyIPAddr>(m_command.get())->address = address;
        m_command->finish(QCmdResult::Succeeded);
    }

private:
    IfApp *m_app;
    QIfHolder<IfDvrEventGetMyIPAddr> m_command;
};

// These limits are shared by all connections, so many recorders failing at once do not flood the
// log. The count of lines held back goes into the next line that gets through. Two separate limits
// keep one kind of refusal from silencing the other.
QCoreRateLimit g_queueFullLines(1000);
QCoreRateLimit g_foreignReportLines(1000);
} // namespace

// The journal may be null: events are then queued with sequence number 0 and no acknowledgement is
// deferred.
QDvrEventsServer::QDvrEventsServer(
    IfApp *app, QDvrEventQueue *queue, const QString &objectPath, QDvrEventJournal *journal)
    : m_app(app)
    , m_queue(queue)
    , m_journal(journal)
    , m_path(objectPath)
{
    // The owner is what follows the last "..": in "object.events..main" it is found at 13, so the
    // owner is "main". A path without it gives an empty owner.
    const int at = m_path.lastIndexOf(QLatin1String(".."));
    m_owner = at >= 0 ? m_path.mid(at + 2) : QString();
}

QDvrEventsServer::~QDvrEventsServer()
{
    // The sync callback goes first, so that no journal notification reaches an object whose tables
    // are being cleared. All steps can be repeated, since exit() may have done them already.
    m_syncCallback.reset();
    closeServer();
    if (m_observer)
        m_observer->detach();
}

void QDvrEventsServer::log(const QString &text, const QString &category)
{
    // Recorder names, logins and addresses come from outside.
    m_app->log()->log(qLogText(text), kSource, qLogText(category));
}

void QDvrEventsServer::init(
    IfTaskScheduler *scheduler, IfNetworkSocketFactory *, IfNetworkServerFactory *servers)
{
    m_scheduler = scheduler;
    m_servers = servers;
    // Without the user manager m_users stays null: account queries are then denied, and events are
    // checked without any lockout.
    void *users = nullptr;
    if (m_app->pluginManager()
        && m_app->pluginManager()->queryPlugin(
            QStringLiteral("UserManager"), IfUserManager::kId, &users))
        m_users = static_cast<IfUserManager *>(users);
    m_observer = std::make_unique<QObjectProxyObserver>(scheduler, m_owner);
    // One rule guards all three commands: reading the settings, changing them and detecting the
    // address need an administrator of the owner.
    const QObjectProxyAccessRule admin = QObjectProxyAccessRule::administratorOf(m_owner);
    m_observer->addHandler(this, &QDvrEventsServer::onGetServer, admin);
    m_observer->addHandler(this, &QDvrEventsServer::onSetServer, admin);
    m_observer->addHandler(this, &QDvrEventsServer::onGetMyIpAddr, admin);
    m_observer->attachPath(m_app->objectManager(), m_path);
    if (m_journal) {
        // The callback is bound to the same scheduler as the sockets' deferred releases, so that
        // onJournalSynced() works on the acknowledgement table without a lock.
        m_syncCallback = std::make_unique<QCoreCallback>(scheduler);
        m_syncCallback->connect(
            m_journal->syncNotifier(), this, &QDvrEventsServer::onJournalSynced);
    }
}

void QDvrEventsServer::connect()
{
    // Without the settings group nothing is read and nothing listens.
    IfSettings *settings = nullptr;
    if (!m_app->settingsManager() || !m_app->settingsManager()->coreGroup(kGroup, &settings)
        || !settings)
        return;
    m_settings = QIfHolder<IfSettings>::adopt(settings);
    // Created on the first connect and kept over later ones; saveSettings() relies on it whenever
    // m_settings is set.
    if (!m_protected)
        m_protected = std::make_unique<QProtectedValues>(
            QProtectedValues::keyFilePath(m_app->settingsManager()->root()));
    const QListenerDefaults defaults
        = qListenerDefaults(m_app, kPortOption, kInterfaceOption, kDefaultPort);
    m_port = m_settings->value(QStringLiteral("port"), defaults.port).toInt();
    m_interface = m_settings->value(QStringLiteral("interface"), defaults.interface).toString();
    const QString stored = m_settings->value(QStringLiteral("password"), QString()).toString();
    // Both are reset first, so that a second connect does not go on with the password or the
    // failure of the one before.
    m_password.clear();
    m_passwordUnreadable = false;
    if (!stored.isEmpty()) {
        const QCoreResult read = m_protected->read(
            stored, kPasswordContext, QProtectedValues::PlainValues::Accepted, &m_password);
        if (!read) {
            // Never fall back to no password: nothing is accepted until the
            // password is set again.
            log(QStringLiteral("The stored event password cannot be read: %1").arg(read.text()));
            m_passwordUnreadable = true;
        } else if (!QProtectedValues::isProtected(stored)) {
            // This also writes the port and the interface, so it has to stay after both have been
            // read above.
            saveSettings(); // written back protected
        }
    }
    if (m_password.isEmpty() && !m_passwordUnreadable)
        log(QStringLiteral("Warning: no event password is set; events on port %1 are taken "
                           "only from the address stored for each recorder. Set an event "
                           "password to take them from any address.")
                .arg(m_port));
    else if (!m_passwordUnreadable)
        log(QStringLiteral("Events on port %1 are taken with the event password from any "
                           "address.")
                .arg(m_port));
    // The login is shared before the port opens, so that deliveryLogin() has the new password by
    // the time a bound port is shown.
    shareLogin();
    listen();
}

void QDvrEventsServer::shareLogin()
{
    // The lock guards copies made for deliveryLogin(); the members themselves are used without it.
    // An unreadable password is shared as an empty one.
    QMutexLocker lock(&m_sharedLock);
    m_sharedPort = m_port;
    m_sharedPassword = m_passwordUnreadable ? QString() : m_password;
}

void QDvrEventsServer::deliveryLogin(qint32 *port, QString *password) const
{
    // The port really listened on wins over the configured one: with port 0 in the settings and
    // 50123 given by the system, the answer is 50123. While nothing listens the bound port is 0
    // and the configured port is given.
    const qint32 bound = m_boundPort.load();
    QMutexLocker lock(&m_sharedLock);
    *port = bound ? bound : m_sharedPort;
    *password = m_sharedPassword;
}

void QDvrEventsServer::disconnect()
{
    closeServer();
    // From here on saveSettings() does nothing until the next connect(); the command handlers stay
    // attached until exit().
    m_settings = QIfHolder<IfSettings>();
}

void QDvrEventsServer::exit()
{
    m_syncCallback.reset();
    closeServer();
    m_settings = QIfHolder<IfSettings>();
    if (m_observer)
        m_observer->detach();
    m_observer.reset();
}

// Opens a listener without touching the running one or any member, so that moveListener() can try
// a new place first. On failure *error is set and *out is left as it was.
bool QDvrEventsServer::bindListener(
    const QString &interface, qint32 port, QIfHolder<IfNetworkServer> *out, QString *error)
{
    IfNetworkServer *server = nullptr;
    // kServerId marks the listener's own state changes, which onStateChanged() tells from those of
    // connections by this id.
    if (!m_servers || !m_servers->createCmdServer(kServerId, this, this, &server, false)
        || !server) {
        *error = QStringLiteral("no network server");
        return false;
    }
    QIfHolder<IfNetworkServer> listener = QIfHolder<IfNetworkServer>::adopt(server);
    const bool ok = interface.isEmpty() ? listener->listen(port)
                                        : listener->listenOn(interface.toLocal8Bit(), port);
    if (!ok) {
        *error = QString::fromLocal8Bit(listener->errorString());
        listener->close();
        return false;
    }
    *out = listener;
    return true;
}

void QDvrEventsServer::listen()
{
    // A running listener is left alone, so a repeated call does no harm.
    if (!m_servers || m_listener)
        return;
    QString error;
    QIfHolder<IfNetworkServer> listener;
    if (!bindListener(m_interface, m_port, &listener, &error)) {
        // Nothing listens: a later start tries again, and no close is logged.
        qListenerFailed(
            m_app, kSource, m_port, m_interface, error, qListenerOptionMover(kPortOption));
        return;
    }
    adoptListener(listener);
}

void QDvrEventsServer::adoptListener(const QIfHolder<IfNetworkServer> &listener)
{
    m_listener = listener;
    qint32 port = m_port;
    // With port 0 the system chooses, and only the server object knows the result. m_port keeps
    // the configured 0, so that this is what gets saved, while m_boundPort holds the real number.
    if (auto *bound = dynamic_cast<QNetworkServer *>(m_listener.get()))
        port = bound->localPort();
    m_boundPort = port;
    qListenerListening(m_app, kSource, port);
    if (m_interface.isEmpty())
        log(QStringLiteral("Listening on port: %1").arg(port));
    else
        log(QStringLiteral("Listening on port: %1 interface: %2").arg(port).arg(m_interface));
}

bool QDvrEventsServer::moveListener(const QString &interface, qint32 port, QString *error)
{
    if (port < 0 || port > 65535) {
        *error = QStringLiteral("the port must lie between 0 and 65535");
        return false;
    }
    // The new listener is bound before the old one closes: a port in use or
    // an address that is not the machine's leaves the running one alone.
    QIfHolder<IfNetworkServer> listener;
    if (bindListener(interface, port, &listener, error)) {
        // The old listener closes before the members change, because closeServer() logs the old
        // interface. It also sets m_boundPort to 0, so adoptListener() must come after it.
        // Connections made through the old listener are closed with it.
        closeServer();
        m_port = port;
        m_interface = interface;
        adoptListener(listener);
        return true;
    }
    // The same port on another address of the machine may collide with the
    // running listener only: then it is closed first, and opened again
    // where it was when the new one cannot be bound either.
    if (!m_listener || port == 0 || port != m_boundPort.load())
        return false;
    // This path is reached, for example, when a listener on one interface is to move to all
    // interfaces on the same port. Port 0 is left out above because the system then picks a free
    // port, and closing the old listener would not help.
    const QString oldInterface = m_interface;
    const qint32 oldPort = m_port;
    closeServer();
    if (bindListener(interface, port, &listener, error)) {
        m_port = port;
        m_interface = interface;
        adoptListener(listener);
        return true;
    }
    m_interface = oldInterface;
    m_port = oldPort;
    // Opens the old place again from m_interface and m_port; the connections closed meanwhile have
    // to be made anew. *error still tells why the new place was refused.
    listen();
    return false;
}

void QDvrEventsServer::closeServer()
{
    // The tables are emptied before any socket closes: a state change reported from inside close()
    // then finds no entry and cannot alter the map being walked. The copy also holds the
    // references until the function returns, so a socket outlives its own close().
    const auto connections = m_connections;
    m_connections.clear();
    m_peerNames.clear();
    m_waitingAcks.clear();
    for (const QIfHolder<IfCmdSocket> &socket : connections)
        socket->close();
    if (m_listener) {
        // The port listened on, not one the settings hold meanwhile.
        const qint32 bound = m_boundPort.load();
        const qint32 port = bound ? bound : m_port;
        if (m_interface.isEmpty())
            log(QStringLiteral("Closing server on port: %1").arg(port));
        else
            log(QStringLiteral("Closing server on port: %1 interface: %2")
                    .arg(port)
                    .arg(m_interface));
        qListenerClosed(m_app, kSource);
        m_listener->close();
        m_listener = QIfHolder<IfNetworkServer>();
    }
    // Zero means that nothing is bound, which makes deliveryLogin() fall back to the configured
    // port.
    m_boundPort = 0;
}

void QDvrEventsServer::saveSettings()
{
    if (!m_settings)
        return;
    QString stored;
    if (!m_password.isEmpty()) {
        const QCoreResult made = m_protected->protect(m_password, kPasswordContext, &stored);
        // If the password cannot be protected, nothing is written, not even the port and the
        // interface, so the stored group stays as it was.
        if (!made) {
            log(QStringLiteral("The event password cannot be stored: %1").arg(made.text()));
            return;
        }
    }
    m_settings->setValue(QStringLiteral("port"), m_port);
    m_settings->setValue(QStringLiteral("interface"), m_interface);
    // A password that could not be read stays stored as it is. Writing the empty string over it
    // would make the next start take it for no password at all.
    if (!m_passwordUnreadable)
        m_settings->setValue(QStringLiteral("password"), stored);
    m_settings->sync();
}

void QDvrEventsServer::onNewConnection(qint32, IfCmdSocket *socket)
{
    if (!socket)
        return;
    m_connections.insert(socket->id(), QIfHolder<IfCmdSocket>(socket));
    // Address and port are noted now, so that the closing line can still name the peer when the
    // socket has gone.
    m_peerNames.insert(socket->id(),
        socket->peerAddress() + QLatin1Char(':') + QString::number(socket->peerPort()));
    log(QStringLiteral("Client connected"), socket->peerAddress());
}

void QDvrEventsServer::onStateChanged(qint32 id, qint32 state)
{
    // Only the end of a connection matters here; the listener's own states are ignored.
    if (id == kServerId || (state != IfMsgSocket::Closed && state != IfMsgSocket::Failed))
        return;
    auto it = m_connections.find(id);
    // A connection that abortConnection() or closeServer() has removed is no longer found, so its
    // end is neither logged nor released a second time.
    if (it == m_connections.end())
        return;
    // The reference is copied before the entry is erased; otherwise the erase could destroy the
    // socket that is making this call.
    QIfHolder<IfCmdSocket> socket = it.value();
    m_connections.erase(it);
    m_waitingAcks.remove(id);
    const QString name = m_peerNames.take(id);
    // The category is the peer without its port: "host:4000" becomes "host". Cutting at the last
    // colon keeps the colons inside an IPv6 address.
    log(QStringLiteral("Closing connection (%1): %2")
            .arg(name, qCmdSocketCloseReason(socket.get())),
        name.section(QLatin1Char(':'), 0, -2));
    if (m_scheduler)
        m_scheduler->post(new QReleaseLater(std::move(socket)));
}

// Gives an empty string for a connection that is no longer in the table.
QString QDvrEventsServer::peerOf(qint32 socketId)
{
    auto it = m_connections.constFind(socketId);
    return it == m_connections.cend() ? QString() : it.value()->peerAddress();
}

bool QDvrEventsServer::reportAllowedFrom(const QString &dvrId, const QString &peer)
{
    // The controller is looked up on first use and kept; as long as it is not found, events
    // without a password are refused and the next one looks again.
    if (!m_controller)
        m_controller = qQueryPlugin<IfDvrController>(m_app, "DvrController");
    if (!m_controller || !m_controller->containsDvr(dvrId))
        return false;
    // The text is parsed, not resolved: a recorder stored under a host name gives a null address
    // and is refused. The tolerant comparison lets an IPv4 address match its IPv6-mapped form, as
    // a dual-stack socket may report it.
    const QHostAddress stored(m_controller->dvrInfo(dvrId).address.trimmed());
    return !stored.isNull() && stored.isEqual(QHostAddress(peer), QHostAddress::TolerantConversion);
}

// Closes a connection from this side. An empty reason means that the caller has logged it already
// or wants no line. The entries go before close(), so that onStateChanged() finds nothing if it is
// called from there.
void QDvrEventsServer::abortConnection(qint32 socketId, const QString &reason)
{
    auto it = m_connections.find(socketId);
    if (it == m_connections.end())
        return;
    QIfHolder<IfCmdSocket> socket = it.value();
    m_connections.erase(it);
    m_waitingAcks.remove(socketId);
    const QString name = m_peerNames.take(socketId);
    if (!reason.isEmpty())
        log(QStringLiteral("Closing connection (%1): %2").arg(name, reason),
            name.section(QLatin1Char(':'), 0, -2));
    socket->close();
    if (m_scheduler)
        m_scheduler->post(new QReleaseLater(std::move(socket)));
}

void QDvrEventsServer::onMessage(qint32 socketId, const QString &, IfMsg *message)
{
    auto notify = QIfHolder<IfDvrEventNotify>::adopt(qIfCast<IfDvrEventNotify>(message));
    if (!notify)
        return;
    QDvrEventNotifyData *data = qMsgData<QDvrEventNotify>(notify.get());
    // A message from a connection already taken out of the table is dropped, so nothing is queued
    // for it after an abort.
    if (!data || !m_connections.contains(socketId))
        return;
    const QString peer = peerOf(socketId);
    // The event password is one for all recorders: its failures count per
    // address, in the event server's own table.
    const qint64 lockedMs
        = m_users ? m_users->loginLockedMs(QLoginEntry::Events, peer, QString()) : 0;
    // The seconds are rounded up: 1500 ms is told as 2 s, and 1 ms as 1 s, never 0.
    if (lockedMs > 0) {
        log(QStringLiteral("Events refused: too many failed attempts from this address, locked "
                           "for %1 s more")
                .arg((lockedMs + 999) / 1000),
            peer);
        abortConnection(socketId, QString());
        return;
    }
    // The flag is tested first because m_password is empty when the stored one is unreadable, and
    // a sender with an empty password would match it. With no password set, an empty one passes
    // here and the address decides below.
    if (m_passwordUnreadable || data->password != m_password) {
        log(QStringLiteral("Wrong password!"), peer);
        if (m_users)
            m_users->loginResult(QLoginEntry::Events, peer, QString(), false);
        abortConnection(socketId, QStringLiteral("wrong password"));
        return;
    }
    // Cleared once it has been compared, so that the message does not carry it any further.
    data->password.clear();
    // Without a password anyone could send in a recorder's name: an event
    // is then taken only from the address stored for that recorder. It is
    // dropped, so that the connection goes on.
    if (m_password.isEmpty() && !reportAllowedFrom(data->event.dvrId, peer)) {
        int held = 0;
        if (g_foreignReportLines.allow(steadyMs(), &held))
            log(QStringLiteral("%1 of DVR %2 refused: without an event password events are "
                               "taken only from the recorder's own address (%3 more)")
                    .arg(data->event.type == kReportType ? QStringLiteral("Report")
                                                         : QStringLiteral("Event"))
                    .arg(data->event.dvrId)
                    .arg(held),
                peer);
        return;
    }
    // A full queue closes the connection instead of acknowledging an event
    // that would be dropped: the recorder sends it again after reconnecting.
    if (m_queue->size() >= m_queue->limit()) {
        int held = 0;
        if (g_queueFullLines.allow(steadyMs(), &held))
            log(QStringLiteral("Event queue full: connection closed, the recorder will resend "
                               "(%1 more)")
                    .arg(held),
                peer);
        abortConnection(socketId, QString()); // said above, at a bounded rate
        return;
    }
    qint64 seq = 0;
    // The event is journaled before it is queued, because the queue entry takes the sequence
    // number along. A result of 0 means that the record was not written; closing without an
    // acknowledgement leaves the event with the recorder.
    if (m_journal) {
        seq = m_journal->append(data->event);
        if (seq == 0) {
            log(QStringLiteral("The event cannot be journaled: connection closed"), peer);
            abortConnection(socketId, QString());
            return;
        }
    }
    m_queue->enqueue(data->event, seq);
    if (seq == 0)
        return;
    // The acknowledgement waits until the record is on the disk.
    auto *socket = dynamic_cast<QCmdSocket *>(m_connections.value(socketId).get());
    const qint64 ticket = socket ? socket->deferAcknowledgement() : 0;
    // Without a ticket there is nothing to release later, so no entry is made.
    if (ticket == 0)
        return;
    // Entries are added in journal order, which lets acknowledgeSynced() stop at the first one
    // that is too new.
    m_waitingAcks[socketId].push_back({seq, ticket});
    // The sync thread may have synced it already and told before the entry
    // was there.
    acknowledgeSynced(socketId, m_journal->syncedSeq());
}

void QDvrEventsServer::acknowledgeSynced(qint32 socketId, qint64 synced)
{
    auto waiting = m_waitingAcks.find(socketId);
    if (waiting == m_waitingAcks.end())
        return;
    auto *socket = dynamic_cast<QCmdSocket *>(m_connections.value(socketId).get());
    std::deque<WaitingAck> &acks = waiting.value();
    // With 5, 6 and 9 waiting and 6 synced, 5 and 6 are acknowledged and 9 stays for a later sync.
    while (!acks.empty() && acks.front().journalSeq <= synced) {
        if (socket)
            socket->acknowledge(acks.front().ticket);
        acks.pop_front();
    }
    // Empty entries are removed, so that an empty table means that no connection waits;
    // onJournalSynced() tests for that.
    if (acks.empty())
        m_waitingAcks.erase(waiting);
}

void QDvrEventsServer::onJournalSynced()
{
    if (!m_journal)
        return;
    const qint64 synced = m_journal->syncedSeq();
    // The keys are copied because acknowledgeSynced() may erase entries during the loop.
    const QList<qint32> ids = m_waitingAcks.keys();
    for (qint32 id : ids)
        acknowledgeSynced(id, synced);
    // What was synced has been acknowledged above, so a failure hits only connections with records
    // still waiting.
    if (!m_journal->syncFailed() || m_waitingAcks.isEmpty())
        return;
    // Their records may not be on the disk: the recorders send them again.
    const QList<qint32> waiting = m_waitingAcks.keys();
    // The keys are taken afresh and by value, since abortConnection() removes each entry as it
    // goes.
    for (qint32 id : waiting) {
        log(QStringLiteral("The event journal cannot be synced: connection closed"), peerOf(id));
        abortConnection(id, QString());
    }
}

// Answers account queries; each path finishes the command once, and a command of another type is
// finished as unrecognized.
void QDvrEventsServer::onCommand(qint32 socketId, const QString &, IfCmd *command)
{
    auto account
        = QIfHolder<IfUserGetDvrAccountData>::adopt(qIfCast<IfUserGetDvrAccountData>(command));
    if (!account) {
        command->finish(QCmdResult::Unrecognized);
        return;
    }
    const QString peer = peerOf(socketId);
    if (!m_users) {
        command->finish(QCmdResult::PermissionDenied);
        return;
    }
    const QUserGetDvrAccountDataReq &request = *qCmdRequest<QUserGetDvrAccountData>(account.get());
    // Unlike the event password, failures here are asked for and reported with the login as well
    // as the address.
    const qint64 lockedMs = m_users->loginLockedMs(QLoginEntry::Events, peer, request.login);
    if (lockedMs > 0) {
        log(QStringLiteral("User account query refused: too many failed attempts, locked for %3 s "
                           "more. %1@%2 ")
                .arg(request.login, request.dvrId)
                .arg((lockedMs + 999) / 1000),
            peer);
        command->finish(QCmdResult::PermissionDenied);
        return;
    }
    const QUserLoginData data
        = m_users->dvrAccountData(request.dvrId, request.login, request.password);
    // An empty recorder login is how the lookup tells that it failed. The log and the failure
    // count get the details, while the sender sees the same denial as for a lockout.
    if (data.dvrLogin.isEmpty()) {
        m_users->loginResult(QLoginEntry::Events, peer, request.login, false);
        log(QStringLiteral("User account query failed! %1@%2 ").arg(request.login, request.dvrId),
            peer);
        command->finish(QCmdResult::PermissionDenied);
        return;
    }
    m_users->loginResult(QLoginEntry::Events, peer, request.login, true);
    log(QStringLiteral("User account query success. %1@%2 ")
            .arg(data.user.description, request.dvrId),
        peer);
    QUserGetDvrAccountDataRes *response = qCmdResponse<QUserGetDvrAccountData>(account.get());
    // Only the user and the group are copied; the recorder login in the looked-up data is not part
    // of the answer.
    response->userData.user = data.user;
    response->userData.group = data.group;
    command->finish(QCmdResult::Succeeded);
}

void QDvrEventsServer::onGetServer(int, IfDvrEventGetServer *command)
{
    QDvrEventGetServerRes *response = qCmdResponse<QDvrEventGetServer>(command);
    response->interfaceAddr = m_interface;
    // This is the configured port, so 0 is answered as 0 even while the system's choice is in use.
    response->port = m_port;
    response->password.clear(); // a stored password is never answered
    command->finish(QCmdResult::Succeeded);
}

void QDvrEventsServer::onSetServer(int, IfDvrEventSetServer *command)
{
    const QDvrEventSetServerReq &request = *qCmdRequest<QDvrEventSetServer>(command);
    // The listener moves only if its place changes, so setting just the password leaves the
    // connections open.
    if (request.port != m_port || request.interfaceAddr != m_interface) {
        QString error;
        if (!moveListener(request.interfaceAddr, request.port, &error)) {
            // Refused before anything was closed or stored.
            log(QStringLiteral("Cannot listen on port: %1 interface: %2: %3; the event server "
                               "settings are unchanged")
                    .arg(request.port)
                    .arg(qLogText(request.interfaceAddr), error));
            command->finish(QCmdResult::Failed);
            return;
        }
    }
    // An empty password means no change. onGetServer() answers it empty, so a client that sends
    // back what it read keeps the stored one.
    if (!request.password.isEmpty()) {
        m_password = request.password;
        m_passwordUnreadable = false;
    }
    // Saved and shared only after a needed move has succeeded, so a refused place is never stored.
    saveSettings();
    shareLogin();
    command->finish(QCmdResult::Succeeded);
    // If an earlier bind failed and the request names the same place, no move was tried above;
    // this call makes another attempt.
    if (!m_listener)
        listen();
}

void QDvrEventsServer::onGetMyIpAddr(int, IfDvrEventGetMyIPAddr *command)
{
    // Detection runs on a pool thread so that it does not hold up the network thread; once posted,
    // the task finishes the command.
    QCoreThreadPool *pool = m_app->taskThreadPool();
    if (!pool) {
        command->finish(QCmdResult::Failed);
        return;
    }
    pool->post(new QDetectAddressTask(m_app, command));
}
