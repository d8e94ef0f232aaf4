#pragma once

// The observer bookkeeping of a test's playback stream: one observer at a
// time, set and removed under the stream's recursive lock, which the stream
// also holds while it reports to it.

#include "media/ifarchive.h"

#include <QMutex>
#include <QRecursiveMutex>

namespace tolmarc::test {

class ObservedStream : public IfMediaStream
{
public:
    bool setObserver(IfMediaStreamObserver *observer) override
    {
        QMutexLocker locker(&m_lock);
        if (m_observer)
            return false;
        m_observer = observer;
        return true;
    }
    bool removeObserver(IfMediaStreamObserver *observer) override
    {
        QMutexLocker locker(&m_lock);
        if (m_observer != observer)
            return false;
        m_observer = nullptr;
        return true;
    }
    bool hasObserver() override { return m_observer; }

protected:
    QRecursiveMutex m_lock;
    IfMediaStreamObserver *m_observer = nullptr;
};

} // namespace tolmarc::test
