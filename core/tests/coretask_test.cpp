/*
 * Checks how a task slot holds one bound method and queues it, using a virtual scheduler whose
 * queue can be inspected and then run by hand. Posting adds a queue entry, while cancelling or
 * replacing the held task leaves its entries in place and makes them do nothing.
 */
#include "core/coretask.h"
#include "tests/support/virtualscheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Owner
{
    void tick() { ++ticks; }
    void tock() { ++tocks; }
    int ticks = 0;
    int tocks = 0;
};

TEST(CoreTask, EachExecuteAndPostDelayedQueuesTheHeldTaskOnceMore)
{
    VirtualScheduler scheduler;
    Owner owner;
    QCoreTask task(&scheduler);
    task.execute();
    EXPECT_EQ(scheduler.pending(), 0) << "nothing is held yet";
    task.set(&owner, &Owner::tick);
    task.execute();
    task.postDelayed(10000);
    ASSERT_EQ(scheduler.pending(), 2);
    // Both entries point at one task object, so running the queue calls tick() twice.
    EXPECT_EQ(scheduler.taskAt(0), scheduler.taskAt(1));
    // The immediate post is recorded as -1, the delayed one with its own value.
    EXPECT_EQ(scheduler.delays(), (std::vector<int> {-1, 10000}));
    scheduler.runAll();
    EXPECT_EQ(owner.ticks, 2);
}

TEST(CoreTask, CancelledOrReplacedTaskRunsAsANoOpFromTheQueue)
{
    VirtualScheduler scheduler;
    Owner owner;
    {
        QCoreTask task(&scheduler);
        task.set(&owner, &Owner::tick);
        task.execute();
        task.cancel();
        EXPECT_FALSE(task.isSet());
        task.execute(); // nothing held: nothing queued
        EXPECT_EQ(scheduler.pending(), 1);

        task.set(&owner, &Owner::tick);
        task.postDelayed(220);
        task.set(&owner, &Owner::tock); // flags the previous task
        task.execute();
        // The entries are the cancelled tick, the replaced tick and the held tock, so only the
        // last one counts.
        EXPECT_EQ(scheduler.pending(), 3);
        scheduler.runAll();
        EXPECT_EQ(owner.ticks, 0);
        EXPECT_EQ(owner.tocks, 1) << "only the task still held runs";

        task.postDelayed(0);
    } // destruction cancels the held task
    EXPECT_EQ(scheduler.pending(), 1);
    scheduler.runAll();
    EXPECT_EQ(owner.tocks, 1);
}

TEST(CoreTask, QueueWithoutSchedulerHasNoDelayedExecution)
{
    VirtualScheduler scheduler;
    Owner owner;
    // The cast passes the scheduler as a plain queue, so postDelayed() queues nothing while
    // execute() still works.
    QCoreTask task(static_cast<IfTaskQueue *>(&scheduler));
    task.set(&owner, &Owner::tick);
    task.postDelayed(1000);
    EXPECT_EQ(scheduler.pending(), 0);
    task.execute();
    EXPECT_EQ(scheduler.pending(), 1);
}

TEST(CoreTask, TaskMethodAnswersItsIdsWithAReference)
{
    Owner owner;
    QIfHolder<IfTaskCancellable> task(new QCoreTaskMethod<Owner>(&owner, &Owner::tick));
    QIfHolder<IfTaskCancellable> again = task.query<IfTaskCancellable>();
    EXPECT_EQ(again.get(), task.get());
    // The query's reference is the second one; the holder takes it over without adding a third.
    EXPECT_EQ(task->refCount(), 2);
    EXPECT_TRUE(task.query<IfUnknownObject>());
    void *out = nullptr;
    EXPECT_FALSE(task->queryInterface(IfUnknownInterface::kId, &out));
}

} // namespace
