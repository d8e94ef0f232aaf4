/*
 * Drives a scheduler that is itself a QThread through start, posting and stop, and checks what
 * becomes of tasks at each stage. Tasks are accepted only between start and stop; they run one at
 * a time on the scheduler's thread, where Qt timers work too. Results come back through atomics
 * that the test thread polls with a time limit, and through flags that a task's deletion sets.
 * Each test stops its started scheduler before the locals its tasks refer to go out of scope.
 */
#include "server/base/taskscheduler3.h"

#include "tests/support/tasktestsupport.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

using tasktest::task;
using tasktest::ThreadObserver;
using tolmarc::test::waitFor;

namespace {

TEST(TaskScheduler3, IdentifiesItselfAsATaskScheduler)
{
    QCoreTaskScheduler3 scheduler;
    EXPECT_STREQ(scheduler.metaObject()->className(), "QCoreTaskScheduler3");
    EXPECT_EQ(scheduler.qt_metacast("IfTaskScheduler"), static_cast<IfTaskScheduler *>(&scheduler));
    void *out = nullptr;
    ASSERT_TRUE(scheduler.queryInterface(IfTaskQueue::kId, &out));
    EXPECT_EQ(out, static_cast<IfTaskQueue *>(&scheduler));
    EXPECT_FALSE(scheduler.queryInterface(IfTask::kId, &out));
    EXPECT_FALSE(scheduler.isConcurrent());
}

TEST(TaskScheduler3, RefusesTasksBeforeStartAndAfterStop)
{
    QCoreTaskScheduler3 scheduler;
    std::atomic<bool> ran {false};
    std::atomic<bool> deleted {false};
    {
        // The inner block ends the test's own reference; the flag checked after it is set only if
        // none of the three refused calls kept another.
        auto early = task([&] { ran = true; }, &deleted);
        EXPECT_FALSE(scheduler.post(early.get()));
        EXPECT_FALSE(scheduler.execute(early.get()));
        EXPECT_FALSE(scheduler.postDelayed(0, early.get()));
    }
    EXPECT_TRUE(deleted) << "a refused task is not kept";

    scheduler.start();
    scheduler.stop();
    EXPECT_FALSE(scheduler.post(task([&] { ran = true; }).get()));
    EXPECT_FALSE(ran);
}

TEST(TaskScheduler3, TasksRunOnItsOwnThreadWithAnEventLoop)
{
    ThreadObserver observer;
    QCoreTaskScheduler3 scheduler(&observer);
    scheduler.start();
    EXPECT_EQ(observer.startedOn.load(), &scheduler) << "told before start returned";

    // A Qt timer inside a task needs the thread's event loop.
    std::atomic<QThread *> timerRanOn {nullptr};
    ASSERT_TRUE(scheduler.post(task([&] {
        QTimer::singleShot(1, [&] { timerRanOn = QThread::currentThread(); });
    }).get()));
    EXPECT_TRUE(waitFor([&] { return timerRanOn.load() != nullptr; }, 5000));
    EXPECT_EQ(timerRanOn.load(), &scheduler);

    scheduler.stop();
    // Read after stop has returned, so the stopping notice must have been given by then, and on
    // the scheduler's thread.
    EXPECT_EQ(observer.stoppingOn.load(), &scheduler);
    EXPECT_TRUE(scheduler.isFinished());
}

// Many producers at once: every task runs exactly once, on the scheduler's
// thread, never two at a time.
TEST(TaskScheduler3, TasksFromSeveralProducersAllRunOneAtATime)
{
    constexpr int kProducers = 6;
    constexpr int kTasksEach = 300;
    QCoreTaskScheduler3 scheduler;
    scheduler.start();

    std::atomic<int> running {0};
    std::atomic<int> overlaps {0};
    std::atomic<int> wrongThread {0};
    std::atomic<int> done {0};
    QMutex seenLock;
    QSet<int> seen;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i) {
                // Gives each task a number of its own from 0 to 1799: producer 2 at i = 5 posts 2
                // * 300 + 5 = 605.
                const int id = p * kTasksEach + i;
                auto body = [&, id] {
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // that another body is between this line and its fetch_sub.
                    if (running.fetch_add(1) != 0)
                        ++overlaps;
                    if (QThread::currentThread() != &scheduler)
                        ++wrongThread;
                    {
                        // The lock keeps the set intact even if bodies do overlap, so that such a
                        // failure shows up in the counter and not as a crash.
                        QMutexLocker locker(&seenLock);
                        seen.insert(id);
                    }
                    running.fetch_sub(1);
                    // Comes last: once the test thread has counted 1800, no body has any of its
                    // checks left to do.
                    ++done;
                };
                // Every third task takes the delayed path with 0 to 4 ms: i = 2 waits 2 ms, i = 5
                // waits 0 and i = 8 waits 3. Immediate and delayed posts thus mix in each
                // producer.
                const bool posted = (i % 3 == 2) ? scheduler.postDelayed(i % 5, task(body).get())
                                                 : scheduler.post(task(body).get());
                EXPECT_TRUE(posted);
            }
        });
    }
    for (auto &producer : producers)
        producer.join();
    EXPECT_TRUE(waitFor([&] { return done.load() == kProducers * kTasksEach; }, 20000))
        << done.load();
    scheduler.stop();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(wrongThread.load(), 0);
    QMutexLocker locker(&seenLock);
    // The set ignores repeats, so 1800 entries show that no task was lost behind another that ran
    // twice.
    EXPECT_EQ(seen.size(), kProducers * kTasksEach);
}

TEST(TaskScheduler3, StopDropsQueuedAndPendingDelayedTasks)
{
    QCoreTaskScheduler3 scheduler;
    scheduler.start();
    tasktest::Gate gate;
    std::atomic<bool> blocking {false};
    std::atomic<bool> queuedRan {false};
    std::atomic<bool> delayedRan {false};
    std::atomic<bool> queuedDeleted {false};
    std::atomic<bool> delayedDeleted {false};
    ASSERT_TRUE(scheduler.post(task([&] {
        blocking = true;
        gate.pass();
    }).get()));
    // The first task must be running before more are posted; were it still queued, stop could drop
    // it too and nothing would hold the thread.
    ASSERT_TRUE(waitFor([&] { return blocking.load(); }, 5000));
    ASSERT_TRUE(scheduler.post(task([&] { queuedRan = true; }, &queuedDeleted).get()));
    // A minute is far longer than the waits in this test, so the task is still pending when stop
    // is called.
    ASSERT_TRUE(
        scheduler.postDelayed(60000, task([&] { delayedRan = true; }, &delayedDeleted).get()));

    // Runs on a thread of its own because stop waits for the scheduler's thread, which the gate
    // holds until this test opens it.
    std::thread stopper([&] { scheduler.stop(); });
    // stop drops the queue before it ends the loop; open the gate once the
    // queued task is gone.
    EXPECT_TRUE(waitFor([&] { return queuedDeleted.load() && delayedDeleted.load(); }, 5000));
    gate.open();
    stopper.join();
    EXPECT_FALSE(queuedRan);
    EXPECT_FALSE(delayedRan);
}

// The thread may reach its ready point before start begins to wait; start must
// return all the same. Repeated to meet both orders.
TEST(TaskScheduler3, StartReturnsWhateverOrderTheHandshakeTakes)
{
    for (int i = 0; i < 50; ++i) {
        QCoreTaskScheduler3 scheduler;
        scheduler.start();
        std::atomic<bool> ran {false};
        EXPECT_TRUE(scheduler.execute(task([&] { ran = true; }).get()));
        EXPECT_TRUE(waitFor([&] { return ran.load(); }, 5000));
        scheduler.stop();
    }
}

} // namespace
