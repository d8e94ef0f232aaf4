#pragma once

// A task scheduler with a thread of its own running a Qt event loop: tasks run
// on that thread inside its event loop, so they may use Qt objects that need
// one (network access, timers). It builds an event-loop scheduler
// (QCoreTaskScheduler2) inside its thread and forwards to it.
//
// Lifecycle: created -> start() (returns once the thread's scheduler exists)
// -> stop() (drops what is queued, ends the loop, joins) -> deleted. Started
// once, stopped once; the owner stops it before deleting it. Any thread may
// execute and post; before start and after the thread ended they refuse
// (false) and the task never runs.

#include "core/iftask.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

class QCoreTaskScheduler2;

class QCoreTaskScheduler3 : public QThread, public IfTaskScheduler
{
    Q_OBJECT
public:
    // Both may be null; the observer is not owned and is told on the
    // scheduler's thread when it starts and before it ends.
    explicit QCoreTaskScheduler3(
        IfTaskSchedulerObserver *observer = nullptr, QObject *parent = nullptr);
    ~QCoreTaskScheduler3() override;

    // Starts the thread and waits until its scheduler exists, also when the
    // thread got there before this call began to wait.
    void start();
    // Drops the queued tasks, ends the event loop (exit code 0) and waits for
    // the thread.
    void stop();

    bool queryInterface(const QIfId &id, void **out) override;
    bool isConcurrent() override { return false; }
    bool execute(IfTask *task) override;
    bool post(IfTask *task) override;
    bool postDelayed(int msec, IfTask *task) override;

protected:
    void run() override;

private:
    // Standard primitives rather than QMutex and QWaitCondition: their waits
    // are visible to the thread sanitizer, which cannot see inside Qt's.
    std::mutex m_mutex;
    std::condition_variable m_started;
    // Written by the thread only, under the mutex; the forwarding calls read
    // it under the mutex, so none reaches a scheduler being deleted.
    QCoreTaskScheduler2 *m_inner = nullptr;
    bool m_ready = false;
    IfTaskSchedulerObserver *m_observer;
};
