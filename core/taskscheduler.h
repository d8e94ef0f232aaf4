#pragma once

// A task scheduler with a thread of its own. Tasks run one at a time on that
// thread, outside the scheduler lock, alternating between immediate and due
// timed tasks. post, postDelayed, execute and clear may be called from any
// thread; start and stop from the owner's thread, once each. The owner deletes
// the scheduler (it is not counted).

#include "core/taskqueue.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

class QCoreTaskScheduler : public QThread, public IfTaskScheduler
{
public:
    // The observer (not owned, may be null) is told on the scheduler's thread
    // when it starts and before it ends.
    explicit QCoreTaskScheduler(
        IfTaskSchedulerObserver *observer = nullptr, QObject *parent = nullptr);
    // Stops the thread when it still runs, then drops the waiting tasks.
    ~QCoreTaskScheduler() override;

    bool queryInterface(const QIfId &id, void **out) override;
    bool isConcurrent() override { return false; }
    // Runs the task at once when called on the scheduler's thread (re-entrant
    // in the caller: a caller holding a lock the task needs must post), else
    // posts it.
    bool execute(IfTask *task) override;
    bool post(IfTask *task) override;
    // Due msec milliseconds from now on the queue's monotonic clock; 0 or a
    // negative delay is due at once.
    bool postDelayed(int msec, IfTask *task) override;

    // Starts the thread and returns after the observer's threadStarted ran.
    void start();
    // Asks the worker to end after the task it runs, without waiting. Tasks
    // still waiting stay in the queue unrun. Any thread, the scheduler's own
    // included; lets an owner ask several threads first and join them after.
    void requestStop();
    // requestStop, then waits without limit for the thread to end; the
    // observer's threadStopping has finished when it returns. Not from the
    // scheduler's own thread.
    void stop();
    // Drops every waiting task of both lists without running it.
    void clear();

protected:
    void run() override;

private:
    QMutex m_lock;
    QWaitCondition m_work;
    QMutex m_startLock;
    QWaitCondition m_startedCondition;
    bool m_started = false;
    QCoreTaskQueue m_queue;
    IfTaskSchedulerObserver *m_observer;
    bool m_stop = false;
};
