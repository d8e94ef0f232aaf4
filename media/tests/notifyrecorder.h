#pragma once

// Subscribes to a notifier and records every (parameter, code) it is told.

#include "core/notify.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <functional>

class NotifyRecorder : public IfCallback
{
    Q_IF_COUNTED
public:
    using Hook = std::function<void(IfUnknownInterface *, int)>;

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfCallback>(this, id, out);
    }
    void invoke(void *, IfUnknownInterface *parameter, int code) override
    {
        // The hook runs first, so what it records is visible once the call is.
        if (m_hook)
            m_hook(parameter, code);
        QMutexLocker locker(&m_lock);
        m_calls.append({parameter, code});
    }

    QList<int> codes()
    {
        QMutexLocker locker(&m_lock);
        QList<int> result;
        for (const auto &call : m_calls)
            result.append(call.second);
        return result;
    }
    IfUnknownInterface *lastParameter()
    {
        QMutexLocker locker(&m_lock);
        return m_calls.isEmpty() ? nullptr : m_calls.last().first;
    }
    void reset()
    {
        QMutexLocker locker(&m_lock);
        m_calls.clear();
    }
    void setHook(Hook hook) { m_hook = std::move(hook); }

private:
    QMutex m_lock;
    QList<QPair<IfUnknownInterface *, int>> m_calls;
    Hook m_hook;
};
