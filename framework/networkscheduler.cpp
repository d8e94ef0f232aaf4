/*
 * Turns tasks into completions on an I/O service: immediate ones are run by a posted drain or by a
 * socket through the link, delayed ones by a single timer. Completions hold a shared anchor
 * instead of the scheduler, so they can outlive it. The anchor's recursive lock is held while a
 * task runs, whereas m_mutex guards only the queue, flags and timer and is free during the task,
 * which may therefore post again.
 */
#include "framework/networkscheduler.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>

// Marks a task of the scheduler as running for its duration. The task may
// delete the scheduler, so the mark is cleared through the anchor.
class QNetworkScheduler::TaskMark
{
public:
    explicit TaskMark(Anchor &anchor)
        : m_anchor(anchor)
    {
        m_anchor.scheduler->m_inTask = true;
    }
    ~TaskMark()
    {
        if (m_anchor.scheduler)
            m_anchor.scheduler->m_inTask = false;
    }
    TaskMark(const TaskMark &) = delete;
    TaskMark &operator=(const TaskMark &) = delete;

private:
    Anchor &m_anchor;
};

QNetworkScheduler::QNetworkScheduler(boost::asio::io_context &io)
    : m_io(io)
    , m_link(QNetworkSchedulerLink::of(io))
    , m_timer(io)
    , m_anchor(std::make_shared<Anchor>())
{
    // Must be set before joining: from then on a socket can reach the scheduler through the link.
    m_anchor->scheduler = this;
    m_link.join(m_anchor);
}

QNetworkScheduler::~QNetworkScheduler()
{
    // Leaving first keeps new socket runs from finding this scheduler. The anchor's lock is
    // recursive, so a task that deletes the scheduler on its own thread does not block itself
    // here.
    m_link.leave(m_anchor);
    stop();
    // Waits for a completion that runs a task now; those that run later see
    // no scheduler.
    std::lock_guard<std::recursive_mutex> lock(m_anchor->lock);
    m_anchor->scheduler = nullptr;
}

bool QNetworkScheduler::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfTaskScheduler>(this, id, out);
}

bool QNetworkScheduler::isNetworkThread() const
{
    // True only inside the service's run loop; before the loop starts, even its future thread gets
    // false.
    return m_io.get_executor().running_in_this_thread();
}

bool QNetworkScheduler::execute(IfTask *task)
{
    if (!task)
        return true;
    // A task run directly overtakes immediate tasks already queued, and it runs even after stop().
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
        // The result is true although the task is dropped, so it does not tell the caller that the
        // task will run.
        if (m_stopped)
            return true;
        m_queue.post(task);
        m_link.m_queued.store(true, std::memory_order_relaxed);
        // Three posts made before the drain starts cost one completion, which runs all three in
        // order.
        if (m_drainPosted)
            return true;
        m_drainPosted = true;
    }
    boost::asio::post(m_io, [anchor = m_anchor] { runImmediate(anchor); });
    return true;
}

void QNetworkScheduler::runImmediate(const std::shared_ptr<Anchor> &anchor, Runner runner)
{
    std::lock_guard<std::recursive_mutex> hold(anchor->lock);
    // Looked up again after every task: a task may delete the scheduler.
    while (QNetworkScheduler *self = anchor->scheduler) {
        if (runner == Runner::Socket && self->m_inTask)
            return;
        QIfHolder<IfTask> task;
        {
            QMutexLocker lock(&self->m_mutex);
            task = self->m_queue.takeImmediate();
            if (!task) {
                // Cleared under the same lock that found the queue empty. A post can come only
                // before, and its task is taken, or after, and it sets the flags anew.
                self->m_link.m_queued.store(false, std::memory_order_relaxed);
                // The next post needs a completion of its own again.
                if (runner == Runner::Drain)
                    self->m_drainPosted = false;
                return;
            }
        }
        TaskMark mark(*anchor);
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
    // An overdue task gives a wait of 0: due at 1000 with the clock at 1040, it yields 0, not -40.
    // Setting the expiry cancels the previous wait, whose handler then returns on its error. The
    // caller holds m_mutex.
    const qint64 waitMs = std::max<qint64>(0, m_queue.firstDueMs() - m_queue.now());
    m_timer.expires_after(std::chrono::milliseconds(waitMs));
    m_timer.async_wait(
        [anchor = m_anchor](const boost::system::error_code &ec) { onTimer(anchor, ec); });
}

void QNetworkScheduler::onTimer(
    const std::shared_ptr<Anchor> &anchor, const boost::system::error_code &error)
{
    if (error)
        return; // cancelled: a newer wait or stop took over
    std::lock_guard<std::recursive_mutex> hold(anchor->lock);
    while (QNetworkScheduler *self = anchor->scheduler) {
        QIfHolder<IfTask> task;
        {
            QMutexLocker lock(&self->m_mutex);
            // The clock is read again on each pass, so tasks that fall due while another runs are
            // taken too. A wait that ended just before being replaced finds nothing due yet and
            // only arms the timer again.
            task = self->m_queue.takeDue(self->m_queue.now());
        }
        if (!task) {
            QMutexLocker lock(&self->m_mutex);
            if (!self->m_stopped && self->m_queue.hasTimed())
                self->armTimerLocked();
            return;
        }
        TaskMark mark(*anchor);
        task->run();
    }
}

void QNetworkScheduler::stop()
{
    QCoreTaskQueue::Contents dropped;
    {
        QMutexLocker lock(&m_mutex);
        m_stopped = true;
        dropped = m_queue.takeAll();
        // The timer object is not safe for concurrent use, so it is cancelled under the lock that
        // also covers arming it.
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

boost::asio::execution_context::id QNetworkSchedulerLink::id;

QNetworkSchedulerLink::QNetworkSchedulerLink(boost::asio::execution_context &context)
    : boost::asio::execution_context::service(context)
{ }

QNetworkSchedulerLink &QNetworkSchedulerLink::of(boost::asio::io_context &io)
{
    return boost::asio::use_service<QNetworkSchedulerLink>(io);
}

void QNetworkSchedulerLink::join(const std::shared_ptr<QNetworkScheduler::Anchor> &anchor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_anchors.push_back(anchor);
}

void QNetworkSchedulerLink::leave(const std::shared_ptr<QNetworkScheduler::Anchor> &anchor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_anchors.erase(std::remove(m_anchors.begin(), m_anchors.end(), anchor), m_anchors.end());
}

void QNetworkSchedulerLink::runQueued()
{
    std::shared_ptr<QNetworkScheduler::Anchor> anchor;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The anchor is copied and the mutex released before tasks run: a task may delete the
        // scheduler, whose leave() takes this non-recursive mutex.
        if (!m_anchors.empty())
            anchor = m_anchors.back();
    }
    if (anchor)
        QNetworkScheduler::runImmediate(anchor, QNetworkScheduler::Runner::Socket);
}
