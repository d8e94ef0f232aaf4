#pragma once
// Closes command sockets in order: each one stops being read, keeps sending
// what was queued for it and is shut down once its send buffer is empty (or
// after a bound), so that a last answer such as a refused login arrives.
//
// Thread: the network thread of the server that owns it.
#include "framework/ifcmdsocket.h"

#include "core/coretask.h"
#include "core/ifunknown.h"

#include <QList>

struct IfTaskScheduler;

class QOrderlyClose
{
public:
    static constexpr int kDrainBoundMs = 2000;
    static constexpr int kPollMs = 10;

    explicit QOrderlyClose(IfTaskScheduler *scheduler);
    ~QOrderlyClose();
    QOrderlyClose(const QOrderlyClose &) = delete;
    QOrderlyClose &operator=(const QOrderlyClose &) = delete;

    // Detaches the socket's observer and takes it over; without a scheduler
    // it is shut down at once.
    void add(IfCmdSocket *socket);
    // Closes every socket still waiting, at once.
    void closeAll();
    int count() const { return m_waiting.size(); }

private:
    struct Entry
    {
        QIfHolder<IfCmdSocket> socket;
        qint64 since = 0;
    };
    void onPoll();

    IfTaskScheduler *m_scheduler;
    QCoreTask m_task;
    QList<Entry> m_waiting;
};

// Monotonic milliseconds of the process.
qint64 qCmdServerMonotonicMs();
