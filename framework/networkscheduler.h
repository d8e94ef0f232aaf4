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

#include <memory>
#include <mutex>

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
    // What the completions on the I/O service hold instead of the scheduler:
    // they run under its lock and find the scheduler null once it is gone.
    struct Anchor
    {
        std::recursive_mutex lock;
        QNetworkScheduler *scheduler;
    };

    static void runImmediate(const std::shared_ptr<Anchor> &anchor);
    static void onTimer(
        const std::shared_ptr<Anchor> &anchor, const boost::system::error_code &error);
    void armTimerLocked();

    boost::asio::io_context &m_io;
    QMutex m_mutex;
    QCoreTaskQueue m_queue;
    boost::asio::steady_timer m_timer;
    bool m_stopped = false;
    // A completion that runs the immediate tasks is on the I/O service and
    // has not yet found the queue empty: further posts only queue their task.
    bool m_drainPosted = false;
    std::shared_ptr<Anchor> m_anchor;
};
