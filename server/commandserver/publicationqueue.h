#pragma once
// The publications on their way to one connection of a command server. While
// the socket's send buffer is above its high mark (the peer reads slower than
// a burst comes), further publications wait here, encoded, instead of filling
// the buffer up to its limit, which would reset the connection; they go out
// in their order as the buffer empties. What waits is bounded in bytes (the
// option "tolmarc.publicationQueueBytes", 64 MiB by default): past it the
// oldest publications are dropped, counted and logged (at most one line in
// ten seconds per connection, and one when it has caught up), and the
// connection stays.
//
// Only a connection that makes no reading progress for a while (the option
// "tolmarc.slowReaderMs", 10 s by default) is closed as a slow reader: while
// the send buffer is full, a check on the network thread compares what the
// peer's system has acknowledged (read from the system, so a network thread
// held up by a long burst does not count against the peer). The close is a
// reset, so the peer sees the end at once although it does not read.
//
// Thread: the network thread of the server; the socket calls the observer
// on it.
#include "framework/ifcmdsocket.h"
#include "framework/ifmsgsocket.h"

#include "core/coretask.h"
#include "core/ifmsg.h"
#include "core/ifunknown.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

struct IfApp;

class QCmdPublicationQueue final : public IfWriteBufferObserver,
                                   public std::enable_shared_from_this<QCmdPublicationQueue>
{
public:
    static constexpr const char *kBytesOption = "tolmarc.publicationQueueBytes";
    static constexpr qint64 kDefaultBytes = 64LL * 1024 * 1024;
    static constexpr const char *kSlowReaderOption = "tolmarc.slowReaderMs";
    static constexpr qint64 kDefaultSlowReaderMs = 10000;
    static constexpr qint64 kDropLogMs = 10000;
    // What one waiting publication costs beside its frame.
    static constexpr qint64 kEntryBytes = 48;

    // send writes one publication to the socket now (and may close it); log
    // writes one line about the connection.
    using Send = std::function<void(const QString &path, IfMsg *message)>;
    using Log = std::function<void(const QString &text)>;

    // Watches the socket's send buffer until destroyed.
    static std::shared_ptr<QCmdPublicationQueue> create(
        IfApp *app, IfTaskScheduler *scheduler, IfCmdSocket *socket, Send send, Log log);
    ~QCmdPublicationQueue() override;
    QCmdPublicationQueue(const QCmdPublicationQueue &) = delete;
    QCmdPublicationQueue &operator=(const QCmdPublicationQueue &) = delete;

    // Sends the publication now, or keeps it while the peer is behind. May
    // close the connection.
    void publish(const QString &path, IfMsg *message);

    // IfWriteBufferObserver
    void onWriteBufferFull(qint32 socketId) override;
    void onWriteBufferEmpty(qint32 socketId) override;

    qint64 queuedBytes() const { return m_bytes; }
    qint64 queuedCount() const { return qint64(m_waiting.size()); }
    qint64 dropped() const { return m_dropped; }

private:
    QCmdPublicationQueue(IfTaskScheduler *scheduler, IfCmdSocket *socket, qint64 limit,
        qint64 slowMs, Send send, Log log);
    void drain();
    void drop();
    void logDropped();
    void clear();
    // While the send buffer is full: closes the connection when the peer took
    // in nothing for the slow reader's time, else looks again later.
    void check();
    void armCheck();

    QIfHolder<IfCmdSocket> m_socket;
    const qint64 m_limit;
    const qint64 m_slowMs;
    const Send m_send;
    const Log m_log;
    std::deque<QByteArray> m_waiting; // message frame bodies, oldest first
    qint64 m_bytes = 0;
    qint64 m_dropped = 0; // in all
    qint64 m_droppedUnlogged = 0;
    QElapsedTimer m_dropLog;
    bool m_full = false;
    bool m_closed = false;
    qint64 m_lastDelivered = -1;
    QElapsedTimer m_lastProgress;
    QCoreTask m_check; // last: cancelled first
};
