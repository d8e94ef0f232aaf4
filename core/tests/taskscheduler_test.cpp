/*
 * Exercises QCoreTaskScheduler, a scheduler that runs its tasks one at a time on a thread of its
 * own, against real threads and clocks. The fixture starts a scheduler with an observer for each
 * test; the lifecycle tests at the end build their own. Tasks report back through atomics that
 * waitFor polls with a time limit, and a Gate holds the worker inside a task while the test queues
 * more behind it. The flag given to task() turns true when the task is destroyed, which shows when
 * the queue let go of its reference.
 */
#include "core/taskscheduler.h"

#include "tests/support/tasktestsupport.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <vector>

using tasktest::Gate;
using tasktest::task;
using tasktest::ThreadObserver;
using tolmarc::test::waitFor;

namespace {

// Gives each test a running scheduler. None of the tests stops it as cleanup: that is left to its
// destructor.
class TaskScheduler : public ::testing::Test
{
protected:
    void SetUp() override { scheduler.start(); }

    // Declared before the scheduler, which is given its address, so that it is also destroyed
    // after it.
    ThreadObserver observer;
    QCoreTaskScheduler scheduler {&observer};
};

// Reads the observer without waiting: start() must not return before the new thread has made its
// threadStarted call.
TEST_F(TaskScheduler, StartReturnsAfterThreadStartedRanOnTheNewThread)
{
    EXPECT_EQ(observer.startedOn.load(), &scheduler);
    EXPECT_FALSE(scheduler.isConcurrent());
}

TEST_F(TaskScheduler, AnswersItsInterfacesWithoutCounting)
{
    void *out = nullptr;
    ASSERT_TRUE(scheduler.queryInterface(IfTaskScheduler::kId, &out));
    EXPECT_EQ(out, static_cast<IfTaskScheduler *>(&scheduler));
    ASSERT_TRUE(scheduler.queryInterface(IfTaskQueue::kId, &out));
    EXPECT_EQ(out, static_cast<IfTaskQueue *>(&scheduler));
    // The scheduler belongs to its owner, so it answers as a plain interface but refuses the
    // counted IfUnknownObject.
    EXPECT_TRUE(scheduler.queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_FALSE(scheduler.queryInterface(IfUnknownObject::kId, &out));
}

TEST_F(TaskScheduler, TaskPostedFromAnotherThreadRunsOnTheSchedulerThread)
{
    std::atomic<QThread *> ranOn {nullptr};
    std::atomic<bool> deleted {false};
    EXPECT_TRUE(scheduler.post(task([&] { ranOn = QThread::currentThread(); }, &deleted).get()));
    // Waits for the destruction rather than the run. It comes later, so ranOn is already set when
    // it is read below.
    ASSERT_TRUE(waitFor([&] { return deleted.load(); }, 5000))
        << "the reference is dropped after the run";
    EXPECT_EQ(ranOn.load(), &scheduler);
}

TEST_F(TaskScheduler, ExecuteOnItsOwnThreadRunsAtOnceAndElsewhereOnlyQueues)
{
    Gate gate;
    std::atomic<bool> innerRan {false}, ranBeforeReturn {false}, returned {false}, outerRan {false};
    QIfHolder<IfTask> inner = task([&] { innerRan = true; });
    scheduler.post(task([&] {
        // On the scheduler's own thread execute() runs the inner task inside the call, so innerRan
        // is already true in the next statement.
        scheduler.execute(inner.get());
        ranBeforeReturn = innerRan.load();
        returned = true;
        gate.pass();
    }).get());
    // The worker is still held at the gate here, so this task can only be queued.
    scheduler.execute(task([&] { outerRan = true; }).get());
    // Wait for the outer task to have returned from execute, not merely for
    // the inner one to have run: the check is what execute did before returning.
    ASSERT_TRUE(waitFor([&] { return returned.load(); }, 5000));
    EXPECT_TRUE(ranBeforeReturn);
    EXPECT_FALSE(outerRan) << "execute from another thread must queue behind the running task";
    gate.open();
    EXPECT_TRUE(waitFor([&] { return outerRan.load(); }, 5000));
}

TEST_F(TaskScheduler, DelayedTaskRunsNotBeforeItsDelay)
{
    QElapsedTimer clock;
    clock.start();
    // -1 means not run yet, since 0 is a possible elapsed time.
    std::atomic<qint64> ranAfterMs {-1};
    scheduler.postDelayed(60, task([&] { ranAfterMs = clock.elapsed(); }).get());
    ASSERT_TRUE(waitFor([&] { return ranAfterMs >= 0; }, 5000));
    // Due times are whole milliseconds of the queue's clock, whose ticks need
    // not line up with this clock's.
    EXPECT_GE(ranAfterMs.load(), 60 - 1);
}

TEST_F(TaskScheduler, NewEarliestTimedTaskWakesTheSleepingWorker)
{
    // The far entry makes the worker sleep for up to 60000 ms. If the 20 ms entry did not wake it,
    // near would stay false past the 5000 ms limit.
    std::atomic<bool> far {false}, near {false};
    scheduler.postDelayed(60000, task([&] { far = true; }).get());
    // Let the worker go to sleep until the far entry is due.
    std::atomic<bool> idle {false};
    scheduler.post(task([&] { idle = true; }).get());
    ASSERT_TRUE(waitFor([&] { return idle.load(); }, 5000));
    scheduler.postDelayed(20, task([&] { near = true; }).get());
    EXPECT_TRUE(waitFor([&] { return near.load(); }, 5000));
    EXPECT_FALSE(far);
}

TEST_F(TaskScheduler, ZeroAndNegativeDelaysAlternateWithImmediateTasks)
{
    Gate gate;
    std::vector<char> order;
    QMutex orderLock;
    const auto record = [&](char c) {
        return task([&, c] {
            QMutexLocker locker(&orderLock);
            order.push_back(c);
        });
    };
    // Holds the worker until all four entries are queued; otherwise it could take 'a' before the
    // timed ones exist and the order would depend on timing.
    scheduler.post(task([&] { gate.pass(); }).get());
    scheduler.post(record('a').get());
    scheduler.post(record('b').get());
    scheduler.postDelayed(0, record('X').get());
    scheduler.postDelayed(-50, record('Y').get());
    gate.open();
    ASSERT_TRUE(waitFor(
        [&] {
            QMutexLocker locker(&orderLock);
            return order.size() == 4;
        },
        5000));
    // The gate task was immediate, so a due timed task goes first; -50 is due
    // before 0.
    EXPECT_EQ(order, (std::vector<char> {'Y', 'a', 'X', 'b'}));
}

TEST_F(TaskScheduler, StopLeavesWaitingTasksUnrunAndTellsTheObserverFirst)
{
    std::atomic<bool> waitingRan {false}, deleted {false};
    std::atomic<bool> stopAsked {false};
    scheduler.post(task([&] {
        // Both tasks are posted from the running task, so neither can start before requestStop()
        // is called.
        scheduler.post(task([&] { waitingRan = true; }, &deleted).get());
        scheduler.postDelayed(0, task([&] { waitingRan = true; }).get());
        scheduler.requestStop();
        stopAsked = true;
    }).get());
    ASSERT_TRUE(waitFor([&] { return stopAsked.load(); }, 5000));
    scheduler.stop();
    EXPECT_EQ(observer.stoppingOn.load(), &scheduler)
        << "threadStopping ran on the thread before stop returned";
    EXPECT_FALSE(scheduler.isRunning());
    EXPECT_FALSE(waitingRan);
    EXPECT_FALSE(deleted) << "tasks left stay queued until clear";
    // clear() drops the references of the tasks left over, which destroys them without running
    // them.
    scheduler.clear();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(waitingRan);
}

// The destructor must end the thread and drop the task that is due in a minute, without waiting
// for it.
TEST(TaskSchedulerLifecycle, StopWithoutObserverAndDestructionOfARunningScheduler)
{
    std::atomic<bool> deleted {false};
    {
        QCoreTaskScheduler scheduler;
        scheduler.start();
        scheduler.postDelayed(60000, task([] {}, &deleted).get());
    }
    EXPECT_TRUE(deleted);
}

// The scheduler is never started: the refusal comes from the posting call itself and needs no
// worker.
TEST(TaskSchedulerLifecycle, NullTaskIsRefused)
{
    QCoreTaskScheduler scheduler;
    EXPECT_FALSE(scheduler.post(nullptr));
    EXPECT_FALSE(scheduler.postDelayed(10, nullptr));
    EXPECT_FALSE(scheduler.execute(nullptr));
}

} // namespace
