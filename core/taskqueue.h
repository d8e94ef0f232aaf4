#pragma once

// The task queue of both task schedulers: immediate tasks first in, first out,
// and timed tasks ordered by due time. Not thread-safe: its scheduler guards it
// with its own lock. Every waiting task holds one reference, dropped when the
// task is taken (the taker then holds it) or the queue is cleared.

#include "core/iftask.h"

#include <QElapsedTimer>

#include <deque>

class QCoreTaskQueue
{
public:
    QCoreTaskQueue();
    virtual ~QCoreTaskQueue();
    QCoreTaskQueue(const QCoreTaskQueue &) = delete;
    QCoreTaskQueue &operator=(const QCoreTaskQueue &) = delete;

    // Milliseconds of the queue's monotonic clock, started when the queue was
    // built. Every due time is a value of this clock.
    qint64 now() const { return m_clock.elapsed(); }

    // Appends to the immediate list, adding a reference.
    void post(IfTask *task);
    // Inserts a timed entry after every entry whose (due time, task address)
    // is less than or equal to its own. True when it became the first entry,
    // the only case in which the owner has to wake its worker or re-arm its
    // timer.
    bool postAt(qint64 dueMs, IfTask *task);

    // Alternates between the immediate list and due timed entries while both
    // have work, so neither starves the other. Null when nothing can run now.
    QIfHolder<IfTask> takeNext(qint64 nowMs);
    QIfHolder<IfTask> takeImmediate();
    // The first timed task when it is due (due time <= now), else null.
    QIfHolder<IfTask> takeDue(qint64 nowMs);

    // The time until the first timed entry is due, at least 0; defaultMs when
    // no timed entry waits.
    qint64 msecsToNext(qint64 nowMs, qint64 defaultMs) const;
    qint64 msecsToNext(qint64 defaultMs) const { return msecsToNext(now(), defaultMs); }

    bool hasImmediate() const { return !m_immediate.empty(); }
    bool hasTimed() const { return !m_timed.empty(); }
    // The due time of the first timed entry; only valid when hasTimed().
    qint64 firstDueMs() const { return m_timed.front().dueMs; }
    int size() const { return int(m_immediate.size() + m_timed.size()); }

    // Drops every waiting task without running it.
    void clear();
    // Moves every waiting task out, leaving the queue empty, so that an owner
    // can release them after dropping its lock: the last release of a task may
    // delete an object that posts to the same scheduler.
    struct Contents
    {
        std::deque<QIfHolder<IfTask>> immediate;
        std::deque<QIfHolder<IfTask>> timed;
    };
    Contents takeAll();

private:
    struct Entry
    {
        qint64 dueMs;
        QIfHolder<IfTask> task;
    };

    bool m_lastWasImmediate = false;
    QElapsedTimer m_clock;
    std::deque<QIfHolder<IfTask>> m_immediate;
    std::deque<Entry> m_timed;
};
