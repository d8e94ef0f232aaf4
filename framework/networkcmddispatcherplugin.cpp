/*
 * Works off the dispatcher's queues, one connection per entry and one entry at a time per queue.
 * startNext takes an entry and connects; once connected, the entry is sent directly or after a
 * login or proxy exchange, and it ends through an acknowledgement, a finished command, a closed or
 * failed socket, a refusal or the time-out. These ends go through finishEntry, which cleans up
 * with endEntry and starts the next waiting entry. The queue number doubles as the socket id, so
 * callbacks find their record by it. A socket in the record marks the queue as busy, and callbacks
 * that find none do nothing.
 */
#include "framework/networkcmddispatcherplugin.h"

#include "framework/cmddispatchframes.h"
#include "framework/cmdservermessages.h"
#include "framework/cmdsocket.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifmsg.h"

#include <limits>

// The state of one queue and of the entry it is working on. The record is reused from entry to
// entry, so after finishEntry its fields may already describe the next one.
struct QNetworkCmdDispatcherPlugin::Queue
{
    Queue(QNetworkCmdDispatcherPlugin *owner, int number, IfTaskScheduler *scheduler)
        : plugin(owner)
        , index(number)
        , timer(scheduler)
    { }

    void onTimer() { plugin->onEntryTimeout(index); }

    QNetworkCmdDispatcherPlugin *plugin;
    int index;
    QIfHolder<IfCmdSocket> socket; // none while idle
    QNetworkCmdDispatchEntry entry;
    Phase phase = Phase::Idle;
    // Every message this connection sent (a login message too) is
    // acknowledged in order; the entry's message is acknowledged by the last.
    int messagesSent = 0;
    int acknowledged = 0;
    QCoreTask timer; // the entry's time-out, armed when it starts
};

namespace {

// An entry holds either a command or a message. commandOf and messageOf return null for the other
// kind and for an empty entry, so callers can test the result instead of the kind.
IfCmd *commandOf(const QNetworkCmdDispatchEntry &entry)
{
    IfMsgBase *item = entry.command.get();
    return item && item->isCommand() ? static_cast<IfCmd *>(item) : nullptr;
}

IfMsg *messageOf(const QNetworkCmdDispatchEntry &entry)
{
    IfMsgBase *item = entry.command.get();
    return item && !item->isCommand() ? static_cast<IfMsg *>(item) : nullptr;
}

// The socket's time-out rule: the low 32 bits; values below 2 become 1.
int entryTimeoutMs(const QNetworkCmdDispatchEntry &entry)
{
    // The low 32 bits are read as signed: 4294972296 (2^32 + 5000) gives 5000, while 0 and
    // 3000000000, which turns negative, both give 1.
    const qint32 ms = qint32(quint32(quint64(entry.timeoutMs) & 0xFFFFFFFFu));
    return ms < 2 ? 1 : ms;
}

} // namespace

QNetworkCmdDispatcherPlugin::QNetworkCmdDispatcherPlugin(
    IfApp *app, QNetworkCmdDispatcher *dispatcher)
    : m_app(app)
    , m_dispatcher(dispatcher)
{ }

QNetworkCmdDispatcherPlugin::~QNetworkCmdDispatcherPlugin()
{
    m_callbacks.reset();
    m_queues.clear();
}

QNetworkCmdDispatcherPlugin::Queue *QNetworkCmdDispatcherPlugin::record(qint32 queue) const
{
    // Callbacks pass their socket id or queue number straight in, so out-of-range values must
    // yield null. After exit the list is empty and every number does.
    if (queue < 0 || size_t(queue) >= m_queues.size())
        return nullptr;
    return m_queues[size_t(queue)].get();
}

bool QNetworkCmdDispatcherPlugin::isBusy(int queue) const
{
    Queue *q = record(queue);
    return q && !q->socket.isNull();
}

void QNetworkCmdDispatcherPlugin::init(
    IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets, IfNetworkServerFactory *)
{
    m_scheduler = scheduler;
    m_sockets = sockets;
    // exit leaves the flag set; without this reset a plug-in that is started again would not go on
    // to the next entry after finishing one.
    m_holding = false;
    m_queues.clear();
    for (int i = 0; i < m_dispatcher->queueCount(); ++i)
        m_queues.push_back(std::make_unique<Queue>(this, i, scheduler));
    m_callbacks = std::make_unique<QCoreCallback>(scheduler);
    // Subscribing comes before the scan in connect, so an entry that arrives between the two is
    // not missed. If both report the same entry, the socket test keeps it from being started
    // twice.
    m_callbacks->connect(
        m_dispatcher->stateNotify(), this, &QNetworkCmdDispatcherPlugin::onNewEntry);
    // Entries dispatched before the thread ran.
    connect();
}

void QNetworkCmdDispatcherPlugin::connect()
{
    for (size_t i = 0; i < m_queues.size(); ++i) {
        if (m_queues[i]->socket.isNull() && m_dispatcher->hasEntries(int(i)))
            startNext(int(i));
    }
}

void QNetworkCmdDispatcherPlugin::disconnect()
{
    const bool holding = m_holding;
    // While this flag is set, finishEntry does not start the next entry, so the loop cannot open
    // new connections on queues it has just ended. Waiting entries stay in the dispatcher. The old
    // value is restored afterwards, so a hold that was already in force stays.
    m_holding = true;
    for (size_t i = 0; i < m_queues.size(); ++i) {
        if (!m_queues[i]->socket.isNull()) {
            log(int(i), QStringLiteral("Disconnecting"));
            finishEntry(int(i));
        }
    }
    m_holding = holding;
}

void QNetworkCmdDispatcherPlugin::exit()
{
    m_holding = true;
    // Dropping the callbacks first means that the cancels in endEntry do not come back as
    // onCommandFinished while the records are being taken down. endEntry also cancels each timer,
    // which refers to its record, before the records are freed.
    m_callbacks.reset();
    for (const std::unique_ptr<Queue> &q : m_queues)
        endEntry(*q);
    m_queues.clear();
    m_sockets = nullptr;
}

void QNetworkCmdDispatcherPlugin::log(int queue, const QString &text)
{
    IfAppLog *appLog = m_app ? m_app->log() : nullptr;
    if (!appLog)
        return;
    // The entry supplies the type name and address:port, so a line must be logged before endEntry
    // clears the entry.
    Queue *q = record(queue);
    const QNetworkCmdDispatchEntry empty;
    const QNetworkCmdDispatchEntry &entry = q ? q->entry : empty;
    const QString source = entry.command ? entry.command->typeName() : QString();
    const QString category = entry.address + QLatin1Char(':') + QString::number(entry.port);
    appLog->log(QStringLiteral("Queue %1:").arg(queue) + text, source, category);
}

void QNetworkCmdDispatcherPlugin::onNewEntry(IfUnknownObject *, int queue)
{
    Queue *q = record(queue);
    // A busy queue needs no action here: finishEntry looks for waiting entries when the current
    // one ends.
    if (q && q->socket.isNull() && m_dispatcher->hasEntries(queue))
        startNext(queue);
}

void QNetworkCmdDispatcherPlugin::startNext(int queue)
{
    Queue *q = record(queue);
    if (!q)
        return;
    // An entry that cannot even get a socket is ended and the loop takes the next one, so one bad
    // entry does not block its queue. The loop is left when the queue is empty or an entry has got
    // its socket.
    for (;;) {
        q->timer.cancel();
        q->entry = m_dispatcher->takeEntry(queue);
        q->phase = Phase::Idle;
        q->messagesSent = 0;
        q->acknowledged = 0;
        if (q->entry.isEmpty())
            return;
        q->socket = nullptr;

        const qint32 kind = q->entry.loginKind;
        if (kind != IfNetworkCmdDispatcher::MessageLogin
            && kind != IfNetworkCmdDispatcher::FrameLogin) {
            log(queue, QStringLiteral("Unknown login kind %1").arg(kind));
            endEntry(*q);
            continue;
        }

        QIfHolder<IfCmdSocket> socket;
        // The queue number is passed as the socket id and comes back as socketId in the callbacks.
        if (!m_sockets || !m_sockets->createCmdSocket(queue, this, socket.slot(), false)) {
            log(queue, QStringLiteral("Cannot create a socket"));
            endEntry(*q);
            continue;
        }
        if (const qint64 interval = m_checkIntervalMs.load(); interval > 0) {
            if (auto *concrete = dynamic_cast<QCmdSocket *>(socket.get()))
                concrete->setCheckInterval(interval);
        }
        // The record must hold the socket before connectTo, since onStateChanged ignores reports
        // for a record without one.
        q->socket = socket;
        q->phase = Phase::Connecting;
        log(queue, QStringLiteral("Connecting ..."));

        if (IfCmd *command = commandOf(q->entry)) {
            if (m_callbacks)
                m_callbacks->connect(command->notify(), this,
                    &QNetworkCmdDispatcherPlugin::onCommandFinished, qint32(queue));
            // Subscribed first, then tested: a command finished meanwhile (by
            // its caller) would never notify again.
            if (!command->isPending()) {
                log(queue, QStringLiteral("Finished before sending"));
                finishEntry(queue);
                // finishEntry may already have started the next entry in this record, so nothing
                // here may touch q afterwards.
                return;
            }
        }
        socket->setTimeout(entryTimeoutMs(q->entry));
        // One time-out for the whole entry: connecting, logging in (a peer
        // that accepts and stays silent) and the answer.
        q->timer.set(q, &Queue::onTimer);
        q->timer.postDelayed(entryTimeoutMs(q->entry));
        socket->connectTo(proxyAddressHost(q->entry.address).toLocal8Bit(), q->entry.port);
        return;
    }
}

void QNetworkCmdDispatcherPlugin::onCommand(qint32, const QString &, IfCmd *)
{
    // The peer's commands are not served on these connections.
}

void QNetworkCmdDispatcherPlugin::onStateChanged(qint32 socketId, qint32 state)
{
    Queue *q = record(socketId);
    if (!q || q->socket.isNull())
        return;
    switch (state) {
    case IfMsgSocket::Connected:
        // The phase test lets only the first Connected report of an entry lead to sending.
        if (q->phase == Phase::Connecting)
            onConnected(socketId);
        break;
    case IfMsgSocket::Closed:
        log(socketId, QStringLiteral("Closed"));
        finishEntry(socketId);
        break;
    case IfMsgSocket::Failed:
        // The error text is read before finishEntry, which removes the socket from the record. A
        // command still pending at this point is cancelled by endEntry.
        log(socketId, q->socket->errorString());
        finishEntry(socketId);
        break;
    default:
        break;
    }
}

void QNetworkCmdDispatcherPlugin::onConnected(int queue)
{
    Queue *q = record(queue);
    const QNetworkCmdDispatchEntry &entry = q->entry;
    // The proxy test comes first, so a proxy entry takes this path even with an empty login; its
    // login and password travel in the connect record. Other entries without a login are sent at
    // once.
    if (isProxyAddress(entry.address)) {
        sendProxyConnect(queue);
        return;
    }
    if (entry.login.isEmpty()) {
        sendEntry(queue);
        return;
    }
    // This extra reference keeps the socket alive through the calls below, even if one of them
    // ends the entry and clears the record.
    QIfHolder<IfCmdSocket> socket = q->socket;
    q->phase = Phase::LoggingIn;
    if (entry.loginKind == IfNetworkCmdDispatcher::MessageLogin) {
        QIfHolder<QNetLoginMsg> login
            = qIoCreate<QNetLoginMsg>(m_app ? m_app->ioManager() : nullptr);
        if (!login) {
            log(queue, QStringLiteral("Cannot create the login message"));
            finishEntry(queue);
            return;
        }
        login->dataRecord().login = entry.login;
        login->dataRecord().password = entry.password;
        log(queue, QStringLiteral("Sending login ..."));
        // The login message is counted because it is acknowledged too. The frame login below and
        // the proxy connect are plain frames and leave the count alone.
        ++q->messagesSent;
        socket->sendMessage(QString(), login.get());
    } else {
        log(queue, QStringLiteral("Sending login ..."));
        const QByteArray body = makeFrameLogin(entry.login, entry.password);
        socket->writeFrame(QCmdDispatchFrames::FrameLoginFrame, body.constData(), body.size());
    }
}

void QNetworkCmdDispatcherPlugin::sendProxyConnect(int queue)
{
    Queue *q = record(queue);
    QIfHolder<IfCmdSocket> socket = q->socket;
    // Sharing the login phase lets onFrame and onMessage handle the proxy's answer like a login
    // answer, and an accepted one leads to sendEntry.
    q->phase = Phase::LoggingIn;
    log(queue, QStringLiteral("Sending proxy connect ..."));
    const QByteArray body
        = makeProxyConnectRecord(q->entry.address, q->entry.login, q->entry.password);
    socket->writeFrame(QCmdDispatchFrames::ProxyConnectFrame, body.constData(), body.size());
}

void QNetworkCmdDispatcherPlugin::sendEntry(int queue)
{
    Queue *q = record(queue);
    QIfHolder<IfCmdSocket> socket = q->socket;
    // The phase is set before sending, so an acknowledgement or answer that arrives from here on
    // is judged against the sent entry.
    q->phase = Phase::Sent;
    if (IfCmd *command = commandOf(q->entry)) {
        log(queue,
            QStringLiteral("Sending command `%1` to `%2` ...")
                .arg(command->typeName(), q->entry.path));
        // The hold keeps the command alive during the call even if the entry is cleared meanwhile.
        // A command entry ends when the command finishes, not on an acknowledgement.
        QIfHolder<IfCmd> hold(command);
        socket->sendCommand(q->entry.path, command);
        return;
    }
    IfMsg *message = messageOf(q->entry);
    if (!message)
        return;
    log(queue, QStringLiteral("Sending message ..."));
    QIfHolder<IfMsg> hold(message);
    ++q->messagesSent;
    socket->sendMessage(q->entry.path, message);
}

void QNetworkCmdDispatcherPlugin::onFrame(
    qint32 socketId, qint32 type, const char *data, qint32 length)
{
    Queue *q = record(socketId);
    if (!q || q->socket.isNull())
        return;
    if (type == QCmdDispatchFrames::FrameLoginAnswerFrame) {
        if (q->phase != Phase::LoggingIn)
            return;
        // The status takes four bytes at its offset, so a shorter frame counts as a refusal and is
        // not decoded.
        if (length < QCmdDispatchFrames::kFrameLoginStatusOffset + 4)
            onLoginAnswer(socketId, false, QStringLiteral("Login answer too short!"));
        else
            onLoginAnswer(
                socketId, isFrameLoginAccepted(data, length), QStringLiteral("Wrong login!"));
    } else if (type == IfCmdSocket::AckFrame) {
        // Acknowledgements count in every phase. After a message login, messagesSent is 2 once the
        // entry is out: the first acknowledgement belongs to the login (1 of 2) and only the
        // second finishes the entry. Without a login the first one is enough.
        ++q->acknowledged;
        if (q->phase == Phase::Sent && messageOf(q->entry) && q->acknowledged >= q->messagesSent) {
            log(socketId, QStringLiteral("Acknowledged"));
            finishEntry(socketId);
        }
    }
}

void QNetworkCmdDispatcherPlugin::onMessage(qint32 socketId, const QString &path, IfMsg *message)
{
    // Only a login status with an empty path, received during the login phase, is taken as the
    // answer. The interface id test is what permits the cast of the data below.
    Queue *q = record(socketId);
    if (!q || q->socket.isNull() || q->phase != Phase::LoggingIn || !path.isEmpty() || !message
        || message->interfaceId() != IfNetLoginStatusMsg::kId)
        return;
    const bool accepted = static_cast<QNetLoginStatus *>(message->data())->status;
    onLoginAnswer(socketId, accepted, QStringLiteral("Wrong login!"));
}

void QNetworkCmdDispatcherPlugin::onLoginAnswer(int queue, bool accepted, const QString &refusal)
{
    if (accepted) {
        sendEntry(queue);
        return;
    }
    // The command gets its result before the entry ends, because the cancel in endEntry would
    // otherwise decide it. A message carries no result, so its refusal shows only in the log.
    Queue *q = record(queue);
    log(queue, refusal);
    if (IfCmd *command = commandOf(q->entry))
        command->finish(QCmdResult::PermissionDenied);
    finishEntry(queue);
}

void QNetworkCmdDispatcherPlugin::onCommandFinished(qint32 queue)
{
    Queue *q = record(queue);
    if (!q || q->socket.isNull())
        return;
    IfCmd *command = commandOf(q->entry);
    // The current command is tested rather than the notification trusted: a late one from an
    // earlier entry finds an unfinished command, or a message, and changes nothing.
    if (command && command->isFinished())
        finishEntry(queue);
}

void QNetworkCmdDispatcherPlugin::onEntryTimeout(int queue)
{
    Queue *q = record(queue);
    if (!q || q->socket.isNull())
        return;
    log(queue, QStringLiteral("Timed out"));
    if (IfCmd *command = commandOf(q->entry))
        command->finish(QCmdResult::TimedOut);
    finishEntry(queue);
}

// Releases what an entry holds without starting another. It also works on a record that has no
// socket or entry, as startNext's early failures and exit need.
void QNetworkCmdDispatcherPlugin::endEntry(Queue &q)
{
    q.timer.cancel();
    q.phase = Phase::Idle;
    if (QIfHolder<IfCmdSocket> socket = std::move(q.socket)) {
        // The close reports state 3 at once; with no socket in the record
        // that report is ignored.
        socket->close();
    }
    if (IfCmd *command = commandOf(q.entry)) {
        // Unsubscribing before the cancel keeps this command's end from being reported back for an
        // entry that is already over.
        if (m_callbacks)
            m_callbacks->remove(command->notify());
        // No effect on a finished command; a pending one ends with 3.
        command->cancel();
    }
    // Cleared last, since the command is still needed above; this also drops the entry's login and
    // password.
    q.entry = QNetworkCmdDispatchEntry();
}

void QNetworkCmdDispatcherPlugin::finishEntry(int queue)
{
    Queue *q = record(queue);
    if (!q)
        return;
    endEntry(*q);
    // The next entry may start within this call, so callers return right after it and do not use
    // the record again.
    if (!m_holding && m_dispatcher->hasEntries(queue))
        startNext(queue);
}
