#pragma once

// QNetworkScheduler: the task scheduler of the network thread. Immediate
// tasks ride on completions posted to the I/O service; delayed tasks wait in
// a queue ordered by due time on a monotonic clock, and one deadline timer is
// armed for the earliest of them. The scheduler's clock, not the timer,
// decides which tasks are due.
//
// Immediate tasks posted while a drain is already on the I/O service join it:
// one completion runs a burst of posts in their order.
//
// A socket that has just delivered received frames from its read completion
// may run the immediate tasks waiting so far at once (QNetworkSchedulerLink
// below), so that the answers those frames queued go out before the I/O
// service turns once more. They are the same tasks in the same order: each
// runs once, on the network thread, outside the scheduler's lock, and never
// inside another task of the scheduler.
//
// Thread: post, postDelayed and stop from any thread; tasks run on the thread
// that runs the I/O service, outside the scheduler's lock. Owned by the
// network manager, not counted. It may be deleted while the I/O service runs
// on: deleting waits for the task that runs (unless a task deletes it), and
// the completions it left on the service then do nothing.

#include "core/iftask.h"
#include "core/taskqueue.h"

#include <QMutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QNetworkSchedulerLink;

class QNetworkScheduler : public IfTaskScheduler
{
public:
    explicit QNetworkScheduler(boost::asio::io_context &io);
    ~QNetworkScheduler() override;
    QNetworkScheduler(const QNetworkScheduler &) = delete;
    QNetworkScheduler &operator=(const QNetworkScheduler &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    bool isConcurrent() override { return false; }
    // Runs the task at once when called on the network thread, else posts it.
    bool execute(IfTask *task) override;
    bool post(IfTask *task) override;
    bool postDelayed(int msec, IfTask *task) override;

    // Drops every waiting task unrun and cancels the timer; later posts are
    // dropped too.
    void stop();

    // True on the thread that runs the I/O service.
    bool isNetworkThread() const;
    int waitingCount();
    boost::asio::io_context &ioContext() { return m_io; }

private:
    friend class QNetworkSchedulerLink;

    // What the completions on the I/O service hold instead of the scheduler:
    // they run under its lock and find the scheduler null once it is gone.
    struct Anchor
    {
        std::recursive_mutex lock;
        QNetworkScheduler *scheduler;
    };

    // Runs the immediate tasks until the queue is empty. A drain, the
    // completion posted for them, clears m_drainPosted when it finds the
    // queue empty; a run from a socket leaves the flag alone, since that
    // completion is still on its way and will find the queue empty itself.
    enum class Runner { Drain, Socket };
    class TaskMark;
    static void runImmediate(const std::shared_ptr<Anchor> &anchor, Runner runner = Runner::Drain);
    static void onTimer(
        const std::shared_ptr<Anchor> &anchor, const boost::system::error_code &error);
    void armTimerLocked();

    boost::asio::io_context &m_io;
    QNetworkSchedulerLink &m_link;
    QMutex m_mutex;
    QCoreTaskQueue m_queue;
    boost::asio::steady_timer m_timer;
    bool m_stopped = false;
    // A completion that runs the immediate tasks is on the I/O service and
    // has not yet found the queue empty: further posts only queue their task.
    bool m_drainPosted = false;
    // A task of this scheduler runs now (network thread only): a socket's
    // run of the queue must not start inside it, ahead of the task's end.
    bool m_inTask = false;
    std::shared_ptr<Anchor> m_anchor;
};

// The network scheduler of one I/O service as its sockets reach it: a service
// of the I/O context, made on first use, that every scheduler built on that
// context joins for its lifetime. Where several share a context, the
// one built last that still lives is the one reached.
//
// Thread: runQueued on the thread that runs the I/O service, from a
// completion that is not a task of the scheduler; the scheduler joins and
// leaves from any thread.
class QNetworkSchedulerLink : public boost::asio::execution_context::service
{
public:
    static boost::asio::execution_context::id id;

    explicit QNetworkSchedulerLink(boost::asio::execution_context &context);

    static QNetworkSchedulerLink &of(boost::asio::io_context &io);

    // Runs the immediate tasks waiting on the scheduler, in their order;
    // nothing without a scheduler or while one of its tasks runs. A task may
    // close or delete the caller: the caller holds a reference to itself.
    void runQueued();
    // A hint, read without a lock: false when no immediate task has been
    // posted since a run last found the queue empty. A task missed on a false
    // hint is not lost; the completion posted for it runs it.
    bool mayHaveQueued() const { return m_queued.load(std::memory_order_relaxed); }

private:
    friend class QNetworkScheduler;

    void shutdown() override { }
    void join(const std::shared_ptr<QNetworkScheduler::Anchor> &anchor);
    void leave(const std::shared_ptr<QNetworkScheduler::Anchor> &anchor);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<QNetworkScheduler::Anchor>> m_anchors;
    std::atomic<bool> m_queued {false};
};
