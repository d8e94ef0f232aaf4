#pragma once

// A scheduler task that keeps the values of every firing, in order, from any
// thread: what the server's event sources and actions hand to the task they
// belong to.

#include "scheduler/ifscheduleritem.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

class RecordingSchedulerTask : public IfSchedulerTask
{
public:
    QString taskId() override { return QStringLiteral("t"); }
    QString name() override { return QStringLiteral("t"); }
    QSchedulerParameters parameters() override { return {}; }
    void fireEvent(IfSchedulerEvent *, const QSchedulerValues &values) override
    {
        QMutexLocker locker(&m_lock);
        m_fired.append(values);
    }
    void update(IfSchedulerEvent *) override { }

    QList<QSchedulerValues> fired()
    {
        QMutexLocker locker(&m_lock);
        return m_fired;
    }
    // One value of every firing, as text.
    QStringList fired(const QString &name)
    {
        QMutexLocker locker(&m_lock);
        QStringList values;
        for (const QSchedulerValues &firing : qAsConst(m_fired))
            values.append(firing.value(name).toString());
        return values;
    }

private:
    QMutex m_lock;
    QList<QSchedulerValues> m_fired;
};
