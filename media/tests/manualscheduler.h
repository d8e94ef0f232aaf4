#pragma once

// A task scheduler whose tasks run only when the test says so, so the
// flush interval of the descriptions is observed without waiting for it.

#include "core/iftask.h"

#include <QList>
#include <QMutex>
#include <QPair>

class ManualScheduler : public IfTaskScheduler
{
public:
    ~ManualScheduler() override { clear(); }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfTaskQueue, IfTaskScheduler>(this, id, out);
    }
    bool isConcurrent() override { return false; }
    bool execute(IfTask *task) override { return post(task); }
    bool post(IfTask *task) override { return postDelayed(0, task); }
    bool postDelayed(int msec, IfTask *task) override
    {
        QMutexLocker locker(&m_lock);
        task->addRef();
        m_tasks.append({msec, task});
        return true;
    }

    int pending()
    {
        QMutexLocker locker(&m_lock);
        return m_tasks.size();
    }
    int delayOf(int index)
    {
        QMutexLocker locker(&m_lock);
        return m_tasks.value(index).first;
    }
    // Runs the tasks waiting now (not those they post) and drops them.
    int runAll()
    {
        QList<QPair<int, IfTask *>> tasks;
        {
            QMutexLocker locker(&m_lock);
            tasks.swap(m_tasks);
        }
        for (const auto &entry : tasks) {
            entry.second->run();
            entry.second->release();
        }
        return tasks.size();
    }
    void clear()
    {
        QList<QPair<int, IfTask *>> tasks;
        {
            QMutexLocker locker(&m_lock);
            tasks.swap(m_tasks);
        }
        for (const auto &entry : tasks)
            entry.second->release();
    }

private:
    QMutex m_lock;
    QList<QPair<int, IfTask *>> m_tasks;
};
