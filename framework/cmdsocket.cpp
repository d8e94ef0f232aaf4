#include "framework/cmdsocket.h"

#include "framework/iobinary.h"
#include "framework/msgsocket.h"
#include "framework/requestid.h"

#include "core/ifapplog.h"
#include "core/iftask.h"
#include "core/iomanager.h"

#include <QtEndian>

#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

namespace {

constexpr qint32 kIdSize = 16;

// A path travels as UTF-16 little-endian units without terminator.
void putPath(char *target, const QString &path)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (!path.isEmpty())
        std::memcpy(target, path.constData(), size_t(path.size()) * 2);
#else
    const ushort *units = path.utf16();
    for (int i = 0; i < path.size(); ++i)
        qToLittleEndian<quint16>(units[i], target + 2 * i);
#endif
}

QString pathFromBytes(const char *data, qint32 byteLength)
{
    if (byteLength < 2)
        return QString();
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return QString(reinterpret_cast<const QChar *>(data), byteLength / 2);
#else
    QString path(byteLength / 2, Qt::Uninitialized);
    ushort *units = reinterpret_cast<ushort *>(path.data());
    for (int i = 0; i < byteLength / 2; ++i)
        units[i] = qFromLittleEndian<quint16>(data + 2 * i);
    return path;
#endif
}

// The body of one outgoing frame: on the stack when it is small, as it is
// for almost every command, otherwise on the heap.
class FrameBody
{
public:
    explicit FrameBody(qint64 size)
    {
        if (size > kInline)
            m_heap.reset(new char[size_t(size)]); // not zeroed: written in full
        m_data = size > kInline ? m_heap.get() : m_inline;
    }
    char *data() { return m_data; }

private:
    static constexpr qint64 kInline = 512;
    char m_inline[kInline];
    std::unique_ptr<char[]> m_heap;
    char *m_data = nullptr;
};

void putInt(char *target, qint32 value)
{
    qToLittleEndian<qint32>(value, target);
}

qint64 clockMs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds of the monotonic clock: the time-out check's and the drop log's.
qint64 monotonicMs()
{
    return clockMs(CLOCK_MONOTONIC);
}

// The entry time of a tracked command, read for every command sent and
// received. The coarse clock costs a few nanoseconds where the precise one
// costs tens on a virtual machine. It lags the precise clock by up to its
// resolution, so it is moved up by twice that and a millisecond of rounding:
// the stamp is never earlier than the entry, a command never times out early,
// and it may time out that many milliseconds later.
qint64 trackedEntryMs()
{
    static const qint64 margin = [] {
        timespec resolution;
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0 || resolution.tv_sec > 0)
            return qint64(-1);
        return 2 * ((qint64(resolution.tv_nsec) + 999999) / 1000000) + 1;
    }();
    if (margin < 0)
        return monotonicMs();
    return clockMs(CLOCK_MONOTONIC_COARSE) + margin;
}

} // namespace

QCmdSocket::QCmdSocket(IfAppLog *log, IfIoManager *ioManager, IfMsgSocket *socket,
    IfTaskScheduler *scheduler, IfCmdSocketObserver *observer)
    : m_log(log)
    , m_ioManager(ioManager)
    , m_socket(socket)
    , m_observer(observer)
    , m_scheduler(scheduler)
    , m_task(scheduler)
{
    m_socket->setObserver(this, m_socket->id());
    // A socket handed over by the network server is already connected and will
    // not report state 2 again; its commands need the time-out check too.
    if (m_socket->state() == IfMsgSocket::Connected)
        armTimeoutCheck();
}

QCmdSocket::~QCmdSocket()
{
    m_socket->setObserver(nullptr, m_socket->id());
    m_observer = nullptr;
    abortAll();
    m_task.cancel();
}

bool QCmdSocket::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfCmdSocket, IfUnknownObject>(this, id, out);
}

qint32 QCmdSocket::id()
{
    return m_socket->id();
}

void QCmdSocket::setTimeout(qint64 ms)
{
    m_timeoutMs = ms < 2 ? 1 : ms;
    // An owner sets its time-out right after the connection came up (a server
    // in onNewConnection): the first check follows one new time-out later.
    if (m_socket->state() == IfMsgSocket::Connected)
        armTimeoutCheck();
}

void QCmdSocket::connectTo(const QByteArray &host, qint32 port)
{
    const auto self = qIfKeepAlive(this);
    m_socket->connectTo(host, port);
}

void QCmdSocket::shutdown()
{
    const auto self = qIfKeepAlive(this);
    m_task.cancel();
    m_socket->shutdown();
    m_observer = nullptr;
}

void QCmdSocket::close()
{
    const auto self = qIfKeepAlive(this);
    m_task.cancel();
    m_socket->close();
    m_observer = nullptr;
}

bool QCmdSocket::writeFrame(qint32 type, const char *data, qint32 length)
{
    const auto self = qIfKeepAlive(this);
    return m_socket->write(type, data, length);
}

void QCmdSocket::setObserver(IfCmdSocketObserver *observer, qint32 id)
{
    m_socket->setObserver(this, id);
    m_observer = observer;
}

void QCmdSocket::setReadEnabled(bool enabled)
{
    const auto self = qIfKeepAlive(this);
    m_socket->setReadEnabled(enabled);
}

void QCmdSocket::setWriteBufferObserver(IfWriteBufferObserver *observer)
{
    m_socket->setWriteBufferObserver(observer);
}

QString QCmdSocket::peerAddress()
{
    return m_socket->peerAddress();
}

quint16 QCmdSocket::peerPort()
{
    return m_socket->peerPort();
}

qint32 QCmdSocket::state()
{
    return m_socket->state();
}

QString QCmdSocket::errorString()
{
    return m_socket->errorString();
}

QIfHolder<IfCallbackProxy> QCmdSocket::subscribeFinished(
    const QCmdRequestKey &requestId, IfCmd *command)
{
    using Finished = QCoreCallbackQueuedEmpty<QCmdSocket, QCmdRequestKey>;
    auto *callback
        = new Finished(m_scheduler, this, nullptr, &QCmdSocket::onCommandFinished, requestId);
    QIfHolder<IfCallbackProxy> held(callback);
    if (!callback->subscribe(command->notify()))
        return {};
    return held;
}

void QCmdSocket::track(const QCmdRequestKey &requestId, IfCmd *command, Direction direction,
    QIfHolder<IfCallbackProxy> finished, qint64 enteredMs)
{
    QCmdSocketPendingCommand &entry = m_table[requestId];
    QIfHolder<IfCallbackProxy> replaced = std::move(entry.finished);
    if (entry.command && entry.direction == Direction::Received)
        --m_received;
    entry.command = command;
    entry.enteredMs = enteredMs < 0 ? trackedEntryMs() : enteredMs;
    entry.direction = direction;
    entry.finished = std::move(finished);
    if (direction == Direction::Received)
        ++m_received;
    if (replaced)
        replaced->disconnect();
}

QCmdSocket::Table::iterator QCmdSocket::erase(Table::iterator it)
{
    if (it->second.direction == Direction::Received)
        --m_received;
    QIfHolder<IfCallbackProxy> finished = std::move(it->second.finished);
    it = m_table.erase(it);
    if (finished)
        finished->disconnect();
    return it;
}

void QCmdSocket::untrack(const QCmdRequestKey &requestId)
{
    auto it = m_table.find(requestId);
    if (it == m_table.end())
        return;
    // Moved out: the entry goes at once, and the command after it.
    QIfHolder<IfCmd> command = std::move(it->second.command);
    erase(it);
}

void QCmdSocket::logDropped(const QString &what)
{
    if (!m_log)
        return;
    int held = 0;
    if (!m_dropLog.allow(monotonicMs(), &held))
        return;
    QString text = QStringLiteral("%1 from %2:%3 dropped")
                       .arg(what, m_socket->peerAddress())
                       .arg(m_socket->peerPort());
    if (held > 0)
        text += QStringLiteral(" (%1 more since the last line)").arg(held);
    m_log->log(text, QStringLiteral("CmdSocket"), QStringLiteral("Network"));
}

QString QCmdSocket::receivedPath(const char *data, qint32 byteLength)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const qint32 units = byteLength / 2;
    if (units == m_lastPath.size()
        && (units == 0 || std::memcmp(m_lastPath.constData(), data, size_t(units) * 2) == 0))
        return m_lastPath;
#endif
    m_lastPath = pathFromBytes(data, byteLength);
    return m_lastPath;
}

void QCmdSocket::sendCommand(const QString &path, IfCmd *command)
{
    const auto self = qIfKeepAlive(this);
    if (!command || !command->isPending())
        return;
    QIfHolder<IfCmd> hold(command);
    const qint64 pathSize = 2 * qint64(path.size());
    const qint64 requestSize = command->requestSize();
    const qint64 total = 36 + pathSize + requestSize;
    if (requestSize < 0 || total > std::numeric_limits<qint32>::max()) {
        command->finish(QCmdResult::SocketError);
        return;
    }
    // The socket refuses a frame longer than its limit by closing the
    // connection, which would end every other command with it: a request
    // too large for one frame fails on its own instead.
    if (total > IfMsgSocket::kMaxSendFrame - IfMsgSocket::kHeaderSize) {
        if (m_log)
            m_log->log(QStringLiteral("Command %1 (%2 bytes) does not fit one frame of %3 "
                                      "bytes: failed, not sent; the connection stays")
                           .arg(command->typeName())
                           .arg(total + IfMsgSocket::kHeaderSize)
                           .arg(IfMsgSocket::kMaxSendFrame),
                QStringLiteral("CmdSocket"), QStringLiteral("Network"));
        command->finish(QCmdResult::Failed);
        return;
    }
    FrameBody frame(total);
    char *p = frame.data();
    qCmdFreshRequestId(p);
    const QCmdRequestKey requestId = QCmdRequestKey::fromBytes(p);
    command->interfaceId().toBytes(p + 16);
    putInt(p + 32, qint32(pathSize));
    putPath(p + 36, path);
    QIoBinaryWriter writer(p + 36 + pathSize, requestSize);
    if (!command->writeRequest(writer)) {
        command->finish(QCmdResult::SocketError);
        return;
    }

    track(requestId, command, Direction::Sent, subscribeFinished(requestId, command));
    if (!command->isPending()) {
        // Finished by another thread before the subscription: nothing went out.
        untrack(requestId);
        return;
    }
    if (!m_socket->write(RequestFrame, frame.data(), qint32(total))) {
        // Closed, failed or refused: the request never leaves, so the command
        // must not wait for an answer. (A refused frame closes the socket,
        // which has already finished every tracked command with 8.)
        untrack(requestId);
        command->finish(QCmdResult::SocketError);
    }
}

bool QCmdSocket::buildMessageFrame(const QString &path, IfMsg *message, QByteArray &out)
{
    if (!message)
        return false;
    const qint64 pathSize = 2 * qint64(path.size());
    const qint64 dataSize = message->dataSize();
    const qint64 total = 20 + pathSize + dataSize;
    if (dataSize < 0 || total > std::numeric_limits<qint32>::max())
        return false;
    out = QByteArray(int(total), Qt::Uninitialized);
    char *p = out.data();
    message->interfaceId().toBytes(p);
    putInt(p + 16, qint32(pathSize));
    putPath(p + 20, path);
    QIoBinaryWriter writer(p + 20 + pathSize, dataSize);
    return message->writeData(writer);
}

void QCmdSocket::sendMessage(const QString &path, IfMsg *message)
{
    const auto self = qIfKeepAlive(this);
    QByteArray frame;
    if (!buildMessageFrame(path, message, frame))
        return;
    // As for a request: a message too large for one frame is dropped alone.
    if (frame.size() > IfMsgSocket::kMaxSendFrame - IfMsgSocket::kHeaderSize) {
        if (m_log)
            m_log->log(QStringLiteral("Message %1 (%2 bytes) does not fit one frame of %3 "
                                      "bytes: not sent; the connection stays")
                           .arg(message->typeName())
                           .arg(frame.size() + IfMsgSocket::kHeaderSize)
                           .arg(IfMsgSocket::kMaxSendFrame),
                QStringLiteral("CmdSocket"), QStringLiteral("Network"));
        return;
    }
    m_socket->write(MessageFrame, frame.constData(), frame.size());
}

void QCmdSocket::onData(qint32 /*socketId*/, qint32 type, const char *data, qint32 length)
{
    const auto self = qIfKeepAlive(this);
    switch (type) {
    case MessageFrame:
        handleMessage(data, length);
        break;
    case RequestFrame:
        handleRequest(data, length);
        break;
    case ResponseFrame:
        handleResponse(data, length);
        break;
    default:
        if (m_observer)
            m_observer->onFrame(m_socket->id(), type, data, length);
        break;
    }
}

void QCmdSocket::handleRequest(const char *data, qint32 length)
{
    const auto malformed
        = [&] { logDropped(QStringLiteral("Malformed request frame of %1 bytes").arg(length)); };
    if (length < kIdSize)
        return malformed();
    const QCmdRequestKey requestId = QCmdRequestKey::fromBytes(data);
    if (length < 36)
        return malformed();
    const QIfId typeId = QIfId::fromBytes(data + 16, kIdSize);
    const qint32 n = qFromLittleEndian<qint32>(data + 32);
    if (n < 0 || n > length - 36)
        return malformed();
    // The first request under an id stays the one that is answered.
    if (m_table.count(requestId) != 0) {
        logDropped(QStringLiteral("Request under an id in use"));
        sendResponse(requestId, QCmdResult::Failed);
        return;
    }
    if (m_received >= m_maxReceived) {
        logDropped(QStringLiteral("Request beyond %1 in flight").arg(m_maxReceived));
        sendResponse(requestId, QCmdResult::Failed);
        return;
    }
    const QString path = receivedPath(data + 36, n);

    QIfHolder<IfMsgBase> created;
    QIfHolder<IfCmd> command;
    if (m_ioManager && m_ioManager->createById(typeId, created.slot()))
        command = created.query<IfCmd>();
    if (!command) {
        sendResponse(requestId, QCmdResult::Unrecognized);
        return;
    }
    command->setSource(m_socket->peerAddress());
    QIoBinaryReader reader(data + 36 + n, length - 36 - n);
    if (!command->readRequest(reader)) {
        sendResponse(requestId, QCmdResult::Failed);
        return;
    }
    // Most handlers answer at once, on this thread: such a command needs no
    // entry, no subscription and no task; its answer goes out as soon as the
    // handler returns. Only a command still running afterwards is tracked,
    // with the time it arrived.
    const qint64 enteredMs = trackedEntryMs();
    const quint64 aborts = m_aborts;
    if (m_observer)
        m_observer->onCommand(m_socket->id(), path, command.get());
    if (m_aborts != aborts) {
        // The connection ended while the handler ran: nothing can answer.
        if (command->isPending())
            command->finish(QCmdResult::SocketError);
        return;
    }
    if (command->isPending()) {
        track(requestId, command.get(), Direction::Received,
            subscribeFinished(requestId, command.get()), enteredMs);
        if (command->isPending())
            return;
        // Finished by another thread before the subscription saw it: the
        // answer goes out here (a task it may have queued finds no entry).
        untrack(requestId);
    }
    answer(requestId, command.get());
}

void QCmdSocket::handleResponse(const char *data, qint32 length)
{
    const auto malformed
        = [&] { logDropped(QStringLiteral("Malformed response frame of %1 bytes").arg(length)); };
    if (length < kIdSize)
        return malformed();
    const QCmdRequestKey requestId = QCmdRequestKey::fromBytes(data);
    auto it = m_table.find(requestId);
    if (it == m_table.end())
        return;
    if (it->second.direction == Direction::Received) {
        // The peer's own request: it may end it (its echo of 3 or 6), but it
        // cannot answer it, and its bytes never reach our response.
        if (length < 20)
            return malformed();
        const qint32 code = qFromLittleEndian<qint32>(data + 16);
        if (code == QCmdResult::Succeeded) {
            logDropped(QStringLiteral("Response to the peer's own request"));
            return;
        }
        QIfHolder<IfCmd> command = std::move(it->second.command);
        erase(it);
        command->finish(code == QCmdResult::Pending ? qint32(QCmdResult::Failed) : code);
        return;
    }
    if (QIfHolder<IfCallbackProxy> finished = std::move(it->second.finished))
        finished->disconnect();
    if (length < 20) {
        malformed();
        return; // stays tracked until the time-out or the connection's end
    }
    QIfHolder<IfCmd> command = std::move(it->second.command);
    erase(it);
    const qint32 code = qFromLittleEndian<qint32>(data + 16);
    if (code == QCmdResult::Pending) {
        command->setResult(false);
    } else if (code == QCmdResult::Succeeded) {
        // A command already finished here keeps the response it has.
        if (command->isPending()) {
            QIoBinaryReader reader(data + 20, length - 20);
            command->setResult(command->readResponse(reader));
        }
    } else {
        command->finish(code);
    }
}

void QCmdSocket::handleMessage(const char *data, qint32 length)
{
    const auto malformed
        = [&] { logDropped(QStringLiteral("Malformed message frame of %1 bytes").arg(length)); };
    if (length < 20)
        return malformed();
    const QIfId typeId = QIfId::fromBytes(data, kIdSize);
    const qint32 n = qFromLittleEndian<qint32>(data + 16);
    if (n < 0 || n > length - 20)
        return malformed();
    const QString path = receivedPath(data + 20, n);
    QIfHolder<IfMsgBase> created;
    QIfHolder<IfMsg> message;
    if (m_ioManager && m_ioManager->createById(typeId, created.slot()))
        message = created.query<IfMsg>();
    if (!message)
        return;
    message->setSource(m_socket->peerAddress());
    QIoBinaryReader reader(data + 20 + n, length - 20 - n);
    if (!message->readData(reader))
        return;
    const qint64 ticket = m_firstAck + qint64(m_acks.size());
    m_acks.push_back(false);
    const qint64 outer = m_handlingAck;
    const bool outerDeferred = m_ackDeferred;
    m_handlingAck = ticket;
    m_ackDeferred = false;
    if (m_observer)
        m_observer->onMessage(m_socket->id(), path, message.get());
    const bool deferred = m_ackDeferred;
    m_handlingAck = outer;
    m_ackDeferred = outerDeferred;
    if (!deferred)
        acknowledge(ticket);
}

qint64 QCmdSocket::deferAcknowledgement()
{
    if (m_handlingAck == 0)
        return 0;
    m_ackDeferred = true;
    return m_handlingAck;
}

void QCmdSocket::acknowledge(qint64 ticket)
{
    const qint64 at = ticket - m_firstAck;
    if (at < 0 || at >= qint64(m_acks.size()))
        return; // sent already, or of a connection that ended
    m_acks[size_t(at)] = true;
    sendDueAcknowledgements();
}

void QCmdSocket::sendDueAcknowledgements()
{
    const auto self = qIfKeepAlive(this);
    while (!m_acks.empty() && m_acks.front()) {
        m_acks.pop_front();
        ++m_firstAck;
        m_socket->write(AckFrame, nullptr, 0);
    }
}

void QCmdSocket::sendResponse(const QCmdRequestKey &requestId, qint32 code)
{
    char body[20];
    requestId.toBytes(body);
    putInt(body + 16, code);
    m_socket->write(ResponseFrame, body, sizeof body);
}

void QCmdSocket::sendResponseData(const QCmdRequestKey &requestId, IfCmd *command)
{
    const qint64 responseSize = command->responseSize();
    if (responseSize < 0) {
        sendResponse(requestId, QCmdResult::Failed);
        return;
    }
    // The socket refuses a frame longer than its limit by closing the
    // connection; an answer too large for one frame fails on its own instead.
    if (responseSize > IfMsgSocket::kMaxSendFrame - IfMsgSocket::kHeaderSize - 20) {
        if (m_log)
            m_log->log(QStringLiteral("Response to %1 (%2 bytes) does not fit one frame of %3 "
                                      "bytes: answered as failed")
                           .arg(command->typeName())
                           .arg(responseSize)
                           .arg(IfMsgSocket::kMaxSendFrame),
                QStringLiteral("CmdSocket"), QStringLiteral("Network"));
        sendResponse(requestId, QCmdResult::Failed);
        return;
    }
    FrameBody frame(20 + responseSize);
    requestId.toBytes(frame.data());
    putInt(frame.data() + 16, QCmdResult::Succeeded);
    QIoBinaryWriter writer(frame.data() + 20, responseSize);
    if (!command->writeResponse(writer)) {
        sendResponse(requestId, QCmdResult::Failed);
        return;
    }
    m_socket->write(ResponseFrame, frame.data(), qint32(20 + responseSize));
}

void QCmdSocket::onCommandFinished(QCmdRequestKey requestId)
{
    const auto self = qIfKeepAlive(this);
    auto it = m_table.find(requestId);
    if (it == m_table.end())
        return;
    QIfHolder<IfCmd> command = std::move(it->second.command);
    erase(it);
    answer(requestId, command.get());
}

void QCmdSocket::answer(const QCmdRequestKey &requestId, IfCmd *command)
{
    const qint32 status = command->status();
    if (status == QCmdResult::Pending)
        return;
    if (status == QCmdResult::Succeeded)
        sendResponseData(requestId, command);
    else
        sendResponse(requestId, status);
}

void QCmdSocket::armTimeoutCheck()
{
    m_task.set(this, &QCmdSocket::checkTimeouts);
    m_task.postDelayed(int(qMin<qint64>(m_timeoutMs, std::numeric_limits<int>::max())));
}

void QCmdSocket::checkTimeouts()
{
    const auto self = qIfKeepAlive(this);
    const qint64 now = monotonicMs();
    // A copy: finishing a command may change the table.
    const Table table = m_table;
    for (const auto &[id, entry] : table) {
        if (!entry.command->isFinished() && now - entry.enteredMs > m_timeoutMs)
            entry.command->finish(QCmdResult::TimedOut);
    }
    m_task.postDelayed(int(qMin<qint64>(m_checkIntervalMs, std::numeric_limits<int>::max())));
}

void QCmdSocket::onStateChanged(qint32 /*socketId*/, qint32 state)
{
    const auto self = qIfKeepAlive(this);
    if (state == IfMsgSocket::Connected) {
        armTimeoutCheck();
    } else if (state == IfMsgSocket::Closed || state == IfMsgSocket::Failed) {
        m_task.cancel();
        abortAll();
    }
    if (m_observer)
        m_observer->onStateChanged(m_socket->id(), state);
}

void QCmdSocket::abortAll()
{
    // What waits for an acknowledgement is not acknowledged on a connection
    // that ended; a new connection starts with none waiting.
    ++m_aborts;
    m_firstAck += qint64(m_acks.size());
    m_acks.clear();
    const Table table = std::move(m_table);
    m_table.clear();
    m_received = 0;
    // Every subscription goes first: the finish below must not come back as
    // onCommandFinished.
    for (const auto &[id, entry] : table) {
        if (entry.finished)
            entry.finished->disconnect();
    }
    for (const auto &[id, entry] : table)
        entry.command->finish(QCmdResult::SocketError);
}

QString qCmdSocketCloseReason(IfCmdSocket *socket)
{
    auto *cmd = dynamic_cast<QCmdSocket *>(socket);
    if (auto *msg = cmd ? dynamic_cast<QMsgSocket *>(cmd->msgSocket()) : nullptr)
        return msg->closeReason();
    return socket ? socket->errorString() : QString();
}

qint64 qCmdSocketDeliveredBytes(IfCmdSocket *socket)
{
    auto *cmd = dynamic_cast<QCmdSocket *>(socket);
    if (auto *msg = cmd ? dynamic_cast<QMsgSocket *>(cmd->msgSocket()) : nullptr)
        return msg->deliveredBytes();
    return -1;
}

void qCmdSocketAbort(IfCmdSocket *socket, const QString &reason)
{
    if (!socket)
        return;
    const QIfHolder<IfCmdSocket> held(socket); // the close may release the last other reference
    auto *cmd = dynamic_cast<QCmdSocket *>(socket);
    if (auto *msg = cmd ? dynamic_cast<QMsgSocket *>(cmd->msgSocket()) : nullptr) {
        msg->abort(reason);
        cmd->close();
        return;
    }
    socket->close();
}
