/*
 * Passes one held task to a borrowed queue or scheduler and cancels it on request.
 */
#include "core/coretask.h"

QCoreTask::QCoreTask(IfTaskQueue *queue)
    : m_queue(queue)
    , m_scheduler(nullptr)
{ }

QCoreTask::QCoreTask(IfTaskScheduler *scheduler)
    : m_queue(scheduler)
    , m_scheduler(scheduler)
{ }

QCoreTask::~QCoreTask()
{
    // Copies still queued must not call into an owner that is being destroyed.
    cancel();
}

void QCoreTask::execute()
{
    if (m_task && m_queue)
        m_queue->execute(m_task.get());
}

void QCoreTask::postDelayed(int msec)
{
    if (m_task && m_scheduler)
        m_scheduler->postDelayed(msec, m_task.get());
}

void QCoreTask::cancel()
{
    if (!m_task)
        return;
    m_task->cancel();
    m_task = nullptr;
}
