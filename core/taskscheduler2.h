#pragma once

// A task scheduler without a thread of its own: its tasks run in the Qt event
// loop of the thread that built it (the home thread), outside its lock. Any
// thread may post. Immediate tasks arrive as posted events; all timed tasks
// share one single-shot precise timer. The owner deletes it (not counted);
// destruction drops the waiting tasks unrun.

#include "core/taskqueue.h"

#include <QMutex>
#include <QObject>

class QThread;
class QTimer;

class QCoreTaskScheduler2 : public QObject, public IfTaskScheduler
{
    Q_OBJECT
public:
    explicit QCoreTaskScheduler2(QObject *parent = nullptr);
    ~QCoreTaskScheduler2() override;

    bool queryInterface(const QIfId &id, void **out) override;
    bool isConcurrent() override { return false; }
    // Runs at once on the home thread, else posts.
    bool execute(IfTask *task) override;
    bool post(IfTask *task) override;
    bool postDelayed(int msec, IfTask *task) override;

    QThread *homeThread() const { return m_homeThread; }
    // Drops every waiting task unrun (immediate and timed); any thread.
    void dropAll();

    bool event(QEvent *event) override;

public slots:
    // Runs every due timed task, then re-arms the timer for the next one.
    void runTimerTask();

private:
    void runImmediateTasks();
    void armTimer(qint64 msec);

    QThread *m_homeThread;
    QCoreTaskQueue m_queue;
    QTimer *m_timer;
    QMutex m_lock;
    // An immediate event is posted and not handled yet (under m_lock).
    bool m_immediatePosted = false;
};
