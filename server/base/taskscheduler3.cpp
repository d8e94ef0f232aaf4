/*
 * Runs tasks on a thread of its own by handing them to an inner scheduler that run() creates there
 * and publishes through m_inner. Posting calls read that pointer under m_mutex, and null means
 * refusal. execute() differs from post() only on the scheduler's own thread, where it runs the
 * task before returning instead of queueing it.
 */
#include "server/base/taskscheduler3.h"

#include "core/taskscheduler2.h"

QCoreTaskScheduler3::QCoreTaskScheduler3(IfTaskSchedulerObserver *observer, QObject *parent)
    : QThread(parent)
    , m_observer(observer)
{ }

QCoreTaskScheduler3::~QCoreTaskScheduler3() = default;

void QCoreTaskScheduler3::start()
{
    QThread::start(QThread::InheritPriority);
    std::unique_lock<std::mutex> locker(m_mutex);
    m_started.wait(locker, [this] { return m_ready; });
}

void QCoreTaskScheduler3::stop()
{
    {
        // The lock ends with this block. run() needs the mutex to clear m_inner before the thread
        // can end, so holding it across wait() would deadlock.
        std::lock_guard<std::mutex> locker(m_mutex);
        if (m_inner)
            m_inner->dropAll();
    }
    exit(0);
    wait();
}

bool QCoreTaskScheduler3::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfTaskQueue, IfTaskScheduler>(this, id, out);
}

bool QCoreTaskScheduler3::execute(IfTask *task)
{
    if (task && QThread::currentThread() == this) {
        // On the scheduler's own thread: runs at once, outside the mutex so
        // the task may post again.
        bool running;
        {
            std::lock_guard<std::mutex> locker(m_mutex);
            running = m_inner != nullptr;
        }
        if (!running)
            return false;
        task->run();
        return true;
    }
    return post(task);
}

bool QCoreTaskScheduler3::post(IfTask *task)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_inner && m_inner->post(task);
}

bool QCoreTaskScheduler3::postDelayed(int msec, IfTask *task)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_inner && m_inner->postDelayed(msec, task);
}

void QCoreTaskScheduler3::run()
{
    auto *inner = new QCoreTaskScheduler2();
    if (m_observer)
        m_observer->threadStarted();
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_inner = inner;
        m_ready = true;
        m_started.notify_all();
    }
    exec();
    if (m_observer)
        m_observer->threadStopping();
    {
        // Cleared before the delete: a post that already holds the lock finishes first, and later
        // ones find null and return false.
        std::lock_guard<std::mutex> locker(m_mutex);
        m_inner = nullptr;
    }
    delete inner;
}
