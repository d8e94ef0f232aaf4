#include "core/taskscheduler2.h"

#include "core/check.h"
#include "core/tsanannotations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <limits>

namespace {

constexpr qint64 kHomeIdleWaitMs = 30000;

// One event type for the whole process, registered on first use.
QEvent::Type taskEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Tells the home thread that immediate tasks wait, or that a timed entry
// became the first one. The kind is carried apart from the due time, because
// every due time, 0 and negative ones included, is a real time of the clock.
class QTaskEvent : public QEvent
{
public:
    enum Kind { Immediate, Timed };

    static QTaskEvent *immediate() { return new QTaskEvent(Immediate, -1); }
    static QTaskEvent *timed(qint64 dueMs) { return new QTaskEvent(Timed, dueMs); }

    Kind kind() const { return m_kind; }
    qint64 dueMs() const { return m_dueMs; }

private:
    QTaskEvent(Kind kind, qint64 dueMs)
        : QEvent(taskEventType())
        , m_kind(kind)
        , m_dueMs(dueMs)
    { }

    Kind m_kind;
    qint64 m_dueMs;
};

} // namespace

QCoreTaskScheduler2::QCoreTaskScheduler2(QObject *parent)
    : QObject(parent)
    , m_homeThread(QThread::currentThread())
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(runTimerTask()));
}

QCoreTaskScheduler2::~QCoreTaskScheduler2()
{
    dropAll();
    // Posted events die with the object.
}

void QCoreTaskScheduler2::dropAll()
{
    QCoreTaskQueue::Contents dropped;
    {
        QMutexLocker locker(&m_lock);
        dropped = m_queue.takeAll();
    }
    // Released here, outside the lock.
}

bool QCoreTaskScheduler2::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfTaskQueue, IfTaskScheduler>(this, id, out);
}

bool QCoreTaskScheduler2::execute(IfTask *task)
{
    if (task && QThread::currentThread() == m_homeThread) {
        task->run();
        return true;
    }
    return post(task);
}

bool QCoreTaskScheduler2::post(IfTask *task)
{
    Q_CHECK_LOG(nullptr, task, "Core", return false);
    {
        QMutexLocker locker(&m_lock);
        m_queue.post(task);
        // One event runs every task posted before it is handled: while one
        // is on its way, a post wakes nobody (a burst of frames or notices
        // from another thread costs one wake-up of the home thread).
        if (m_immediatePosted)
            return true;
        m_immediatePosted = true;
    }
    QTaskEvent *event = QTaskEvent::immediate();
    qTsanRelease(event);
    QCoreApplication::postEvent(this, event);
    return true;
}

bool QCoreTaskScheduler2::postDelayed(int msec, IfTask *task)
{
    Q_CHECK_LOG(nullptr, task, "Core", return false);
    qint64 firstDueMs = 0;
    {
        QMutexLocker locker(&m_lock);
        if (!m_queue.postAt(m_queue.now() + msec, task))
            return true;
        firstDueMs = m_queue.firstDueMs();
    }
    QTaskEvent *event = QTaskEvent::timed(firstDueMs);
    qTsanRelease(event);
    QCoreApplication::postEvent(this, event);
    return true;
}

bool QCoreTaskScheduler2::event(QEvent *event)
{
    qTsanAcquire(event); // posted from another thread
    if (event->type() != taskEventType())
        return QObject::event(event);

    const auto *taskEvent = static_cast<QTaskEvent *>(event);
    if (taskEvent->kind() == QTaskEvent::Immediate) {
        runImmediateTasks();
        return true;
    }
    qint64 waitMs;
    {
        QMutexLocker locker(&m_lock);
        waitMs = taskEvent->dueMs() - m_queue.now();
    }
    if (waitMs < 1)
        runTimerTask();
    else
        armTimer(waitMs);
    return true;
}

void QCoreTaskScheduler2::runImmediateTasks()
{
    {
        // A post from here on sends an event of its own.
        QMutexLocker locker(&m_lock);
        m_immediatePosted = false;
    }
    for (;;) {
        QIfHolder<IfTask> task;
        {
            QMutexLocker locker(&m_lock);
            task = m_queue.takeImmediate();
        }
        if (!task)
            return;
        task->run();
    }
}

void QCoreTaskScheduler2::runTimerTask()
{
    for (;;) {
        QIfHolder<IfTask> task;
        {
            QMutexLocker locker(&m_lock);
            task = m_queue.takeDue(m_queue.now());
        }
        if (!task)
            break;
        task->run();
    }
    qint64 waitMs = -1;
    {
        QMutexLocker locker(&m_lock);
        if (m_queue.hasTimed())
            waitMs = m_queue.msecsToNext(kHomeIdleWaitMs);
    }
    if (waitMs >= 0)
        armTimer(waitMs);
}

void QCoreTaskScheduler2::armTimer(qint64 msec)
{
    m_timer->start(int(qMin<qint64>(msec, std::numeric_limits<int>::max())));
}
