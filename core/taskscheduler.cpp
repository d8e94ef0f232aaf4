#include "core/taskscheduler.h"

#include "core/check.h"

#include <QDeadlineTimer>

namespace {
constexpr qint64 kIdleWaitMs = 30000;
}

QCoreTaskScheduler::QCoreTaskScheduler(IfTaskSchedulerObserver *observer, QObject *parent)
    : QThread(parent)
    , m_observer(observer)
{ }

QCoreTaskScheduler::~QCoreTaskScheduler()
{
    // Destroying a running QThread aborts the process. The wait also covers a
    // thread that has left run() but is still ending: Qt already calls it not
    // running then. On a thread never started or long ended it returns at once.
    stop();
    clear();
}

bool QCoreTaskScheduler::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfTaskQueue, IfTaskScheduler>(this, id, out);
}

bool QCoreTaskScheduler::execute(IfTask *task)
{
    if (task && QThread::currentThread() == this) {
        task->run();
        return true;
    }
    return post(task);
}

bool QCoreTaskScheduler::post(IfTask *task)
{
    Q_CHECK_LOG(nullptr, task, "Core", return false);
    QMutexLocker locker(&m_lock);
    m_queue.post(task);
    m_work.wakeOne();
    return true;
}

bool QCoreTaskScheduler::postDelayed(int msec, IfTask *task)
{
    Q_CHECK_LOG(nullptr, task, "Core", return false);
    QMutexLocker locker(&m_lock);
    if (m_queue.postAt(m_queue.now() + msec, task))
        m_work.wakeOne();
    return true;
}

void QCoreTaskScheduler::start()
{
    QMutexLocker locker(&m_startLock);
    m_started = false;
    QThread::start(QThread::InheritPriority);
    while (!m_started)
        m_startedCondition.wait(&m_startLock);
}

void QCoreTaskScheduler::requestStop()
{
    QMutexLocker locker(&m_lock);
    m_stop = true;
    m_work.wakeAll();
}

void QCoreTaskScheduler::stop()
{
    requestStop();
    wait();
}

void QCoreTaskScheduler::clear()
{
    QCoreTaskQueue::Contents dropped;
    {
        QMutexLocker locker(&m_lock);
        dropped = m_queue.takeAll();
    }
    // Released here, outside the lock.
}

void QCoreTaskScheduler::run()
{
    if (m_observer)
        m_observer->threadStarted();
    {
        QMutexLocker locker(&m_startLock);
        m_started = true;
        m_startedCondition.wakeAll();
    }

    QMutexLocker locker(&m_lock);
    while (!m_stop) {
        QIfHolder<IfTask> task = m_queue.takeNext(m_queue.now());
        if (task) {
            locker.unlock();
            task->run();
            // Dropped before the lock is taken again: the last release may
            // delete an object that posts to this scheduler.
            task = nullptr;
            locker.relock();
            continue;
        }
        // Until the first timed task is due however far away, else 30 s.
        m_work.wait(&m_lock, QDeadlineTimer(m_queue.msecsToNext(kIdleWaitMs)));
    }
    locker.unlock();

    if (m_observer)
        m_observer->threadStopping();
}
