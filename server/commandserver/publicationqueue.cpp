/*
 * Passes publications straight to the send callback while nothing holds them back, and otherwise
 * keeps them encoded in a deque. The socket's buffer signals switch between the two: full sets
 * m_full and starts a repeating timed check, empty clears it and drains the deque from the front.
 * m_bytes has to follow each push and pop, since the bound is tested against it alone. Once
 * m_closed is set, nothing more is sent or checked.
 */
#include "server/commandserver/publicationqueue.h"

#include "server/commandserver/cmdlistener.h"

#include "framework/cmdsocket.h"

#include "core/ifapp.h"
#include "core/ifcmdline.h"

namespace {

// Zero, negative and unparsable values give the fallback as well: "0" or "abc" for the slow
// reader's time leaves it at 10000.
qint64 optionOf(IfApp *app, const char *name, qint64 fallback)
{
    if (!app || !app->cmdLine())
        return fallback;
    bool ok = false;
    const qint64 value = app->cmdLine()->value(QString::fromLatin1(name), fallback).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

std::shared_ptr<QCmdPublicationQueue> QCmdPublicationQueue::create(
    IfApp *app, IfTaskScheduler *scheduler, IfCmdSocket *socket, Send send, Log log)
{
    std::shared_ptr<QCmdPublicationQueue> queue(new QCmdPublicationQueue(scheduler, socket,
        optionOf(app, kBytesOption, kDefaultBytes),
        optionOf(app, kSlowReaderOption, kDefaultSlowReaderMs), std::move(send), std::move(log)));
    // The socket gets a bare pointer, which is why the destructor has to unregister it.
    if (socket)
        socket->setWriteBufferObserver(queue.get());
    return queue;
}

QCmdPublicationQueue::QCmdPublicationQueue(IfTaskScheduler *scheduler, IfCmdSocket *socket,
    qint64 limit, qint64 slowMs, Send send, Log log)
    : m_socket(socket)
    , m_limit(limit)
    , m_slowMs(slowMs)
    , m_send(std::move(send))
    , m_log(std::move(log))
    , m_check(scheduler)
{ }

QCmdPublicationQueue::~QCmdPublicationQueue()
{
    m_check.cancel();
    if (m_socket)
        m_socket->setWriteBufferObserver(nullptr);
}

void QCmdPublicationQueue::publish(const QString &path, IfMsg *message)
{
    if (m_closed || !message)
        return;
    // One too large for a frame is not sent either way; the send logs it.
    if ((!m_full && m_waiting.empty()) || !qCmdFitsOneFrame(path, message)) {
        m_send(path, message);
        return;
    }
    // Encoded now: the message may change once this call is over.
    QByteArray frame;
    if (!QCmdSocket::buildMessageFrame(path, message, frame))
        return;
    m_bytes += qint64(frame.size()) + kEntryBytes;
    m_waiting.push_back(std::move(frame));
    // The newest frame stays even if it alone is over the limit. With a limit of 1000 and frames
    // of 452 bytes, each costs 500: two fit exactly, and a third makes 1500, so one is dropped.
    while (m_bytes > m_limit && m_waiting.size() > 1)
        drop();
}

void QCmdPublicationQueue::drop()
{
    m_bytes -= qint64(m_waiting.front().size()) + kEntryBytes;
    m_waiting.pop_front();
    ++m_dropped;
    ++m_droppedUnlogged;
    // The first drop is logged at once, as the timer has not started; those of the next ten
    // seconds add up for a later line.
    if (!m_dropLog.isValid() || m_dropLog.hasExpired(kDropLogMs))
        logDropped();
}

void QCmdPublicationQueue::logDropped()
{
    m_dropLog.start();
    m_log(QStringLiteral("%1 publications dropped (%2 in all): the connection reads slower than "
                         "they come and %3 bytes of them wait; the oldest go first")
              .arg(m_droppedUnlogged)
              .arg(m_dropped)
              .arg(m_limit));
    m_droppedUnlogged = 0;
}

void QCmdPublicationQueue::clear()
{
    m_waiting.clear();
    m_bytes = 0;
}

void QCmdPublicationQueue::onWriteBufferFull(qint32)
{
    if (m_full)
        return;
    m_full = true;
    // The buffer may have emptied into the system's without the peer taking
    // anything in: the time without progress runs on then. A socket that
    // cannot tell counts the emptied buffer as progress.
    const qint64 delivered = qCmdSocketDeliveredBytes(m_socket.get());
    if (!m_lastProgress.isValid() || delivered < 0 || delivered > m_lastDelivered) {
        m_lastDelivered = delivered;
        m_lastProgress.start();
    }
    armCheck();
}

void QCmdPublicationQueue::onWriteBufferEmpty(qint32)
{
    m_full = false;
    // Only the check stops here. m_lastProgress runs on, so a buffer that fills again without any
    // delivery does not win the peer new time.
    m_check.cancel();
    drain();
}

void QCmdPublicationQueue::armCheck()
{
    m_check.set(this, &QCmdPublicationQueue::check);
    // A quarter of the slow reader's time, held between 50 and 1000 ms: 10000 gives 1000, 2000
    // gives 500 and 100 gives 50. The close can therefore come about one such step late.
    m_check.postDelayed(int(qBound<qint64>(50, m_slowMs / 4, 1000)));
}

void QCmdPublicationQueue::check()
{
    if (m_closed || !m_full)
        return;
    const qint64 delivered = qCmdSocketDeliveredBytes(m_socket.get());
    if (delivered > m_lastDelivered) {
        m_lastDelivered = delivered;
        m_lastProgress.start();
    }
    if (!m_lastProgress.hasExpired(m_slowMs)) {
        armCheck();
        return;
    }
    const auto self = shared_from_this(); // the close takes the connection away
    // Set before the abort, so that a publish or drain it may trigger does nothing. The reason is
    // put together before clear() zeroes the figures it quotes.
    m_closed = true;
    QString reason = QStringLiteral("no reading progress for %1 ms with %2 publications (%3 "
                                    "bytes) waiting")
                         .arg(m_lastProgress.elapsed())
                         .arg(m_waiting.size())
                         .arg(m_bytes);
    if (m_dropped > 0)
        reason += QStringLiteral(" and %1 dropped").arg(m_dropped);
    reason += QStringLiteral(": closing the connection as a slow reader");
    clear();
    qCmdSocketAbort(m_socket.get(), reason);
}

void QCmdPublicationQueue::drain()
{
    const auto self = shared_from_this(); // a write may close the connection
    // The flags are read again before each frame: a full signal raised during a write leaves the
    // rest queued for the next empty one.
    while (!m_full && !m_closed && !m_waiting.empty()) {
        const QIfHolder<IfCmdSocket> socket = m_socket;
        const qint32 state = socket ? socket->state() : IfMsgSocket::Closed;
        if (state == IfMsgSocket::Closed || state == IfMsgSocket::Failed) {
            clear();
            return;
        }
        // Taken off and subtracted before the write, so that a call back into the queue finds
        // m_waiting and m_bytes in agreement.
        const QByteArray frame = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_bytes -= qint64(frame.size()) + kEntryBytes;
        if (!socket->writeFrame(IfCmdSocket::MessageFrame, frame.constData(), frame.size())) {
            clear();
            return;
        }
    }
    // Caught up: the drops not logged yet are.
    if (m_waiting.empty() && m_droppedUnlogged > 0 && !m_closed)
        logDropped();
}
