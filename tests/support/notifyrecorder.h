#pragma once

// A callback that records every (parameter, code) a notifier tells it. A hook,
// when set, runs first on the notifying thread, so what it records is visible
// once the call is. Counted; readable from any thread.

#include "core/notify.h"

#include <QList>
#include <QMutex>
#include <QPair>

#include <functional>
#include <utility>

class NotifyRecorder : public IfCallback
{
    Q_IF_COUNTED
public:
    using Hook = std::function<void(IfUnknownInterface *, int)>;

    NotifyRecorder() = default;
    explicit NotifyRecorder(Hook hook)
        : m_hook(std::move(hook))
    { }
    // A hook that only wants the code.
    explicit NotifyRecorder(std::function<void(int)> onCode)
        : m_hook([onCode = std::move(onCode)](IfUnknownInterface *, int code) { onCode(code); })
    { }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfCallback>(this, id, out);
    }
    void invoke(void *, IfUnknownInterface *parameter, int code) override
    {
        if (m_hook)
            m_hook(parameter, code);
        QMutexLocker locker(&m_lock);
        m_calls.append({parameter, code});
    }

    int count()
    {
        QMutexLocker locker(&m_lock);
        return m_calls.size();
    }
    QList<int> codes()
    {
        QMutexLocker locker(&m_lock);
        QList<int> result;
        for (const auto &call : m_calls)
            result.append(call.second);
        return result;
    }
    // The last call's code; -1 before the first call.
    int lastCode()
    {
        QMutexLocker locker(&m_lock);
        return m_calls.isEmpty() ? -1 : m_calls.last().second;
    }
    // The last call's parameter; null before the first call.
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
    // Set before the recorder is subscribed.
    void setHook(Hook hook) { m_hook = std::move(hook); }

private:
    QMutex m_lock;
    QList<QPair<IfUnknownInterface *, int>> m_calls;
    Hook m_hook;
};
