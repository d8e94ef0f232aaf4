#pragma once

// Task interfaces: all work that crosses threads travels as a task, a counted
// object with one operation, run. Users see a task scheduler only through
// IfTaskScheduler and a pool only through IfTaskQueue. Queues and schedulers
// are owned objects (their owner deletes them); they hold one reference to
// every waiting task and drop it after the task has run.

#include "core/ifunknown.h"

struct IfTask : IfUnknownObject
{
    Q_IF_ID("{13D2DF9D-0271-4C45-B4A4-D6D14DAD0A18}")

    /** Slot 4. */
    virtual void run() = 0;
};

struct IfTaskCancellable : IfTask
{
    Q_IF_ID("{99531E08-1A49-45A8-B556-5FEEBE581787}")

    /** Slot 5: a cancelled task still passes through its queue but does nothing. */
    virtual void cancel() = 0;
};

struct IfTaskQueue : IfUnknownInterface
{
    Q_IF_ID("{C2ADA27C-B880-41AB-A9BA-959AD5478141}")

    /** Slot 1: false for task schedulers (one thread), true for thread pools. */
    virtual bool isConcurrent() = 0;
    /** Slot 2: runs at once when called on the queue's own thread, else posts. */
    virtual bool execute(IfTask *task) = 0;
    /** Slot 3: appends the task (adding a reference) and wakes the worker. */
    virtual bool post(IfTask *task) = 0;
};

struct IfTaskScheduler : IfTaskQueue
{
    Q_IF_ID("{1513C2B7-47AB-4E18-997A-B5C831CB9680}")

    /** Slot 4: the task becomes due msec milliseconds from now (monotonic clock). */
    virtual bool postDelayed(int msec, IfTask *task) = 0;
};

// Told by a task scheduler's own thread when it starts and before it ends.
struct IfTaskSchedulerObserver
{
    /** Slot 0. */
    virtual void threadStarted() = 0;
    /** Slot 1. */
    virtual void threadStopping() = 0;

protected:
    virtual ~IfTaskSchedulerObserver() = default;
};
