/*
 * Lets sockets finish sending before they are shut down. add() silences a socket and queues it
 * with its start time, and a delayed task polls the queue until it is empty. closeAll() cuts the
 * wait short and also runs on destruction.
 */
#include "server/commandserver/orderlyclose.h"

#include "framework/cmdsocket.h"
#include "framework/msgsocket.h"

#include <QElapsedTimer>

qint64 qCmdServerMonotonicMs()
{
    // Starts at the first call, so only differences between two readings mean anything.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

QOrderlyClose::QOrderlyClose(IfTaskScheduler *scheduler)
    : m_scheduler(scheduler)
    , m_task(scheduler)
{ }

QOrderlyClose::~QOrderlyClose()
{
    closeAll();
}

void QOrderlyClose::add(IfCmdSocket *socket)
{
    if (!socket)
        return;
    // The former owner gets no more callbacks for this socket.
    socket->setObserver(nullptr, socket->id());
    socket->setReadEnabled(false);
    if (!m_scheduler) {
        socket->shutdown();
        return;
    }
    m_waiting.append({QIfHolder<IfCmdSocket>(socket), qCmdServerMonotonicMs()});
    // Only the first entry starts the task; later ones join the polling already under way.
    if (m_waiting.size() == 1) {
        m_task.set(this, &QOrderlyClose::onPoll);
        m_task.postDelayed(kPollMs);
    }
}

void QOrderlyClose::closeAll()
{
    m_task.cancel();
    const QList<Entry> waiting = std::exchange(m_waiting, {});
    for (const Entry &entry : waiting)
        entry.socket->close();
}

void QOrderlyClose::onPoll()
{
    const qint64 now = qCmdServerMonotonicMs();
    QList<QIfHolder<IfCmdSocket>> done;
    // Walks backwards so that removeAt() does not shift entries still to be visited.
    for (int i = m_waiting.size() - 1; i >= 0; --i) {
        const Entry &entry = m_waiting.at(i);
        auto *cmd = dynamic_cast<QCmdSocket *>(entry.socket.get());
        auto *msg = cmd ? dynamic_cast<QMsgSocket *>(cmd->msgSocket()) : nullptr;
        const bool open = entry.socket->state() == IfMsgSocket::Connected;
        // A socket that still has data is given up at the bound: added at 5000, it is shut down by
        // the first poll at 7000 or later.
        if (!open || !msg || msg->sendPending() == 0 || now - entry.since >= kDrainBoundMs) {
            done.append(entry.socket);
            m_waiting.removeAt(i);
        }
    }
    for (const QIfHolder<IfCmdSocket> &socket : done)
        socket->shutdown();
    if (!m_waiting.isEmpty()) {
        m_task.set(this, &QOrderlyClose::onPoll);
        m_task.postDelayed(kPollMs);
    }
}
