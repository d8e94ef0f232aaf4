#pragma once

// A task queue that runs nothing until the test says so, holding a reference
// to every waiting task as real queues do.

#include "core/iftask.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

class FakeTaskQueue : public IfTaskQueue
{
public:
    explicit FakeTaskQueue(bool concurrent = false)
        : m_concurrent(concurrent)
    { }
    ~FakeTaskQueue() override = default;

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfTaskQueue>(this, id, out);
    }
    bool isConcurrent() override { return m_concurrent; }
    bool execute(IfTask *task) override { return post(task); }
    bool post(IfTask *task) override
    {
        QMutexLocker locker(&m_lock);
        m_tasks.append(QIfHolder<IfTask>(task));
        ++m_posts;
        return true;
    }

    int pending() const
    {
        QMutexLocker locker(&m_lock);
        return m_tasks.size();
    }
    int posts() const
    {
        QMutexLocker locker(&m_lock);
        return m_posts;
    }

    // Runs the first waiting task; false when none waits.
    bool runOne()
    {
        QIfHolder<IfTask> task;
        {
            QMutexLocker locker(&m_lock);
            if (m_tasks.isEmpty())
                return false;
            task = m_tasks.takeFirst();
        }
        task->run();
        return true;
    }
    // Runs tasks, including those posted meanwhile, until none waits.
    int runAll()
    {
        int n = 0;
        while (runOne())
            ++n;
        return n;
    }

private:
    const bool m_concurrent;
    mutable QMutex m_lock;
    QList<QIfHolder<IfTask>> m_tasks;
    int m_posts = 0;
};
