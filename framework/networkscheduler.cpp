#include "framework/networkscheduler.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>

QNetworkScheduler::QNetworkScheduler(boost::asio::io_context &io) : m_io(io), m_timer(io) {}

QNetworkScheduler::~QNetworkScheduler()
{
    stop();
}

bool QNetworkScheduler::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfTaskScheduler>(this, id, out);
}

bool QNetworkScheduler::isNetworkThread() const
{
    return m_io.get_executor().running_in_this_thread();
}

bool QNetworkScheduler::execute(IfTask *task)
{
    if (!task)
        return true;
    if (isNetworkThread()) {
        QIfHolder<IfTask> hold(task);
        task->run();
        return true;
    }
    return post(task);
}

bool QNetworkScheduler::post(IfTask *task)
{
    if (!task)
        return true;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopped)
            return true;
        m_queue.post(task);
    }
    boost::asio::post(m_io, [this] { runImmediate(); });
    return true;
}

void QNetworkScheduler::runImmediate()
{
    for (;;) {
        QIfHolder<IfTask> task;
        {
            QMutexLocker lock(&m_mutex);
            task = m_queue.takeImmediate();
        }
        if (!task)
            return;
        task->run();
    }
}

bool QNetworkScheduler::postDelayed(int msec, IfTask *task)
{
    if (!task)
        return true;
    QMutexLocker lock(&m_mutex);
    if (m_stopped)
        return true;
    if (m_queue.postAt(m_queue.now() + msec, task))
        armTimerLocked();
    return true;
}

void QNetworkScheduler::armTimerLocked()
{
    const qint64 waitMs = std::max<qint64>(0, m_queue.firstDueMs() - m_queue.now());
    m_timer.expires_after(std::chrono::milliseconds(waitMs));
    m_timer.async_wait([this](const boost::system::error_code &ec) { onTimer(ec); });
}

void QNetworkScheduler::onTimer(const boost::system::error_code &error)
{
    if (error)
        return; // cancelled: a newer wait or stop took over
    for (;;) {
        QIfHolder<IfTask> task;
        {
            QMutexLocker lock(&m_mutex);
            task = m_queue.takeDue(m_queue.now());
        }
        if (!task)
            break;
        task->run();
    }
    QMutexLocker lock(&m_mutex);
    if (!m_stopped && m_queue.hasTimed())
        armTimerLocked();
}

void QNetworkScheduler::stop()
{
    QCoreTaskQueue::Contents dropped;
    {
        QMutexLocker lock(&m_mutex);
        m_stopped = true;
        dropped = m_queue.takeAll();
        m_timer.cancel();
    }
    // Released outside the lock: the last reference of a task may go to an
    // object that posts again.
}

int QNetworkScheduler::waitingCount()
{
    QMutexLocker lock(&m_mutex);
    return m_queue.size();
}
