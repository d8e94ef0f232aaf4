#pragma once

// QCmdSocket: the command channel over one message socket. It sends
// commands (frame 1502) and messages (1501) to object paths on the peer,
// completes its commands when their responses (1503) arrive, hands the
// peer's commands and messages to its observer, answers commands when they
// finish and acknowledges messages (1504).
//
// Every tracked command, sent or received, is keyed by the request id that
// travels in the frames and finishes exactly once: by its response, by its
// handler, with 6 when it outlives the time-out (the peer is told), with 3
// when cancelled (the peer is told), or with 8 when the connection ends.
// Each entry knows its direction: a response (1503) from the peer completes
// only a command this end sent; for one the peer sent, the peer can only
// cancel it with a code other than 1 (its echo of 3 or 6), and its bytes are
// never read into the command's response. A request under an id already
// tracked, or beyond the requests one connection may have in flight, is
// answered with 2. Malformed frames get no answer; they are logged, at most
// one line per socket in kDropLogIntervalMs.
//
// Thread: every operation on the network thread; the commands' completion may
// happen on any thread and reaches the socket as a task on the network
// scheduler. Counted (created with count 0); every operation and observer call
// keeps a reference for its duration, so an observer may release the socket
// from inside a callback.

#include "framework/ifcmdsocket.h"
#include "framework/ifmsgsocket.h"

#include "core/blockcache.h"
#include "core/check.h"
#include "core/corecallback.h"
#include "core/coretask.h"

#include <QByteArray>

#include <cstring>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>

struct IfAppLog;
struct IfIoManager;
struct IfTaskScheduler;

// The 16-byte request id of a command frame, held as two words: a table key
// and a bound value that cost no allocation.
struct QCmdRequestKey
{
    quint64 words[2] = {0, 0};

    static QCmdRequestKey fromBytes(const char *data)
    {
        QCmdRequestKey key;
        std::memcpy(key.words, data, sizeof key.words);
        return key;
    }
    void toBytes(char *out) const { std::memcpy(out, words, sizeof words); }
    QByteArray toByteArray() const
    {
        return QByteArray(reinterpret_cast<const char *>(words), sizeof words);
    }
    bool operator==(const QCmdRequestKey &other) const
    {
        return words[0] == other.words[0] && words[1] == other.words[1];
    }
};

struct QCmdRequestKeyHash
{
    std::size_t operator()(const QCmdRequestKey &key) const noexcept
    {
        // The ids are random: mixing both words is enough.
        return std::size_t(key.words[0] ^ (key.words[1] * 0x9E3779B97F4A7C15ull));
    }
};

struct QCmdSocketPendingCommand
{
    // Sent: this end waits for the peer's response. Received: the peer sent
    // it and this end executes it.
    enum class Direction { Sent, Received };

    QIfHolder<IfCmd> command;
    // Monotonic clock, never earlier than the entry (see trackedEntryMs).
    qint64 enteredMs = 0;
    Direction direction = Direction::Sent;
    // The queued subscription to the command's notifier that runs
    // onCommandFinished on the network scheduler; disconnected when the
    // entry goes.
    QIfHolder<IfCallbackProxy> finished;
};

class QCmdSocket : public IfCmdSocket, public IfMsgSocketObserver
{
    Q_IF_COUNTED
public:
    // How often the time-out check runs once it has started.
    static constexpr qint64 kCheckIntervalMs = 5000;
    // At most one line about dropped frames per socket in this time.
    static constexpr qint64 kDropLogIntervalMs = 10000;

    // Takes a reference on the message socket and becomes its observer under
    // its own id. log may be null; without a type registry every request is
    // answered with 7 and every message is dropped.
    QCmdSocket(IfAppLog *log, IfIoManager *ioManager, IfMsgSocket *socket,
        IfTaskScheduler *scheduler, IfCmdSocketObserver *observer);
    ~QCmdSocket() override;

    bool queryInterface(const QIfId &id, void **out) override;

    qint32 id() override;
    void setTimeout(qint64 ms) override;
    qint64 timeout() override { return m_timeoutMs; }
    void connectTo(const QByteArray &host, qint32 port) override;
    void shutdown() override;
    void close() override;
    void sendCommand(const QString &path, IfCmd *command) override;
    void sendMessage(const QString &path, IfMsg *message) override;
    bool writeFrame(qint32 type, const char *data, qint32 length) override;
    void setObserver(IfCmdSocketObserver *observer, qint32 id) override;
    void setReadEnabled(bool enabled) override;
    void setWriteBufferObserver(IfWriteBufferObserver *observer) override;
    QString peerAddress() override;
    quint16 peerPort() override;
    qint32 state() override;
    QString errorString() override;

    // IfMsgSocketObserver
    void onData(qint32 socketId, qint32 type, const char *data, qint32 length) override;
    void onStateChanged(qint32 socketId, qint32 state) override;

    // The period of the time-out check (5000 ms by default, at least 1 ms).
    void setCheckInterval(qint64 ms) { m_checkIntervalMs = ms < 1 ? 1 : ms; }
    int trackedCount() const { return int(m_table.size()); }
    // How many of the peer's requests may be in flight at once (at least 1).
    void setMaxRequestsInFlight(int count) { m_maxReceived = count < 1 ? 1 : count; }
    int maxRequestsInFlight() const { return m_maxReceived; }
    IfMsgSocket *msgSocket() const { return m_socket.get(); }

    // A message is acknowledged when the observer's onMessage returns,
    // unless onMessage calls deferAcknowledgement: then the acknowledgement
    // goes out once acknowledge is called with the ticket it answered (on
    // the network thread, later). Acknowledgements keep the order of the
    // messages: the ones of later messages wait behind a deferred one. 0
    // outside onMessage. The tickets of a connection that ended are void.
    qint64 deferAcknowledgement();
    void acknowledge(qint64 ticket);
    // Acknowledgements not sent yet.
    int unacknowledgedCount() const { return int(m_acks.size()); }

    // The frame of a message publication (the publication queue's frames).
    static bool buildMessageFrame(const QString &path, IfMsg *message, QByteArray &out);

private:
    void handleRequest(const char *data, qint32 length);
    void handleResponse(const char *data, qint32 length);
    void handleMessage(const char *data, qint32 length);
    void sendResponse(const QCmdRequestKey &requestId, qint32 code);
    void sendResponseData(const QCmdRequestKey &requestId, IfCmd *command);
    void onCommandFinished(QCmdRequestKey requestId);
    // Sends the answer of a received command that has finished.
    void answer(const QCmdRequestKey &requestId, IfCmd *command);
    void armTimeoutCheck();
    void checkTimeouts();
    void abortAll();
    void sendDueAcknowledgements();
    using Direction = QCmdSocketPendingCommand::Direction;
    // Its nodes come from the thread's block cache: one is made and dropped
    // for every command.
    using Table = std::unordered_map<QCmdRequestKey, QCmdSocketPendingCommand, QCmdRequestKeyHash,
        std::equal_to<QCmdRequestKey>,
        QCoreBlockAllocator<std::pair<const QCmdRequestKey, QCmdSocketPendingCommand>>>;

    // Subscribes onCommandFinished for requestId to the command's notifier;
    // null when the command has no notifier.
    QIfHolder<IfCallbackProxy> subscribeFinished(const QCmdRequestKey &requestId, IfCmd *command);
    // enteredMs < 0: now.
    void track(const QCmdRequestKey &requestId, IfCmd *command, Direction direction,
        QIfHolder<IfCallbackProxy> finished, qint64 enteredMs = -1);
    void untrack(const QCmdRequestKey &requestId);
    // Removes the entry and disconnects its subscription.
    Table::iterator erase(Table::iterator it);
    void logDropped(const QString &what);
    // The path of a received frame: the previous one's string, shared, when
    // the bytes are the same, as they are for most frames of a connection.
    QString receivedPath(const char *data, qint32 byteLength);

    IfAppLog *m_log;
    IfIoManager *m_ioManager;
    QIfHolder<IfMsgSocket> m_socket;
    IfCmdSocketObserver *m_observer;
    qint64 m_timeoutMs = kDefaultTimeoutMs;
    qint64 m_checkIntervalMs = kCheckIntervalMs;
    Table m_table;
    int m_received = 0; // entries of the table that the peer sent
    quint64 m_aborts = 0; // how often abortAll ran
    int m_maxReceived = kDefaultMaxRequestsInFlight;
    QCoreRateLimit m_dropLog {kDropLogIntervalMs};
    IfTaskScheduler *m_scheduler;
    // The acknowledgements not sent yet, oldest first: whether each is due.
    std::deque<bool> m_acks;
    qint64 m_firstAck = 1; // the ticket of m_acks.front()
    qint64 m_handlingAck = 0; // the ticket of the message in onMessage
    bool m_ackDeferred = false;
    QString m_lastPath;
    QCoreTask m_task;
};

// Why the socket's connection ended, for the log line of its close: "the
// peer closed the connection", an oversize frame, a full send buffer (the
// peer does not read), a network error, or "closed by this side" (whose
// reason its owner logged, such as a login time-out). Network thread.
QString qCmdSocketCloseReason(IfCmdSocket *socket);

// What the peer of the socket's connection has taken in so far, in bytes
// (QMsgSocket::deliveredBytes); -1 for a socket that cannot tell. Network
// thread.
qint64 qCmdSocketDeliveredBytes(IfCmdSocket *socket);
// Ends the socket's connection at once with a reset and reason as its close
// reason (QMsgSocket::abort); a socket that cannot is closed. Network thread.
void qCmdSocketAbort(IfCmdSocket *socket, const QString &reason);
