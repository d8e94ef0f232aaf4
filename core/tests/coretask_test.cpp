#include "core/coretask.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A scheduler that only keeps what it is given, so the test decides when the
// queued copies run.
class HeldScheduler : public IfTaskScheduler
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfTaskQueue, IfTaskScheduler>(this, id, out);
    }
    bool isConcurrent() override { return false; }
    bool execute(IfTask *task) override { return post(task); }
    bool post(IfTask *task) override
    {
        queued.emplace_back(task);
        delays.push_back(-1);
        return true;
    }
    bool postDelayed(int msec, IfTask *task) override
    {
        queued.emplace_back(task);
        delays.push_back(msec);
        return true;
    }
    void runAll()
    {
        for (QIfHolder<IfTask> &task : queued)
            task->run();
        queued.clear();
        delays.clear();
    }

    std::vector<QIfHolder<IfTask>> queued;
    std::vector<int> delays;
};

struct Owner
{
    void tick() { ++ticks; }
    void tock() { ++tocks; }
    int ticks = 0;
    int tocks = 0;
};

TEST(CoreTask, EachExecuteAndPostDelayedQueuesTheHeldTaskOnceMore)
{
    HeldScheduler scheduler;
    Owner owner;
    QCoreTask task(&scheduler);
    task.execute();
    EXPECT_TRUE(scheduler.queued.empty()) << "nothing is held yet";
    task.set(&owner, &Owner::tick);
    task.execute();
    task.postDelayed(10000);
    ASSERT_EQ(scheduler.queued.size(), 2u);
    EXPECT_EQ(scheduler.queued[0], scheduler.queued[1]);
    EXPECT_EQ(scheduler.delays, (std::vector<int>{-1, 10000}));
    scheduler.runAll();
    EXPECT_EQ(owner.ticks, 2);
}

TEST(CoreTask, CancelledOrReplacedTaskRunsAsANoOpFromTheQueue)
{
    HeldScheduler scheduler;
    Owner owner;
    {
        QCoreTask task(&scheduler);
        task.set(&owner, &Owner::tick);
        task.execute();
        task.cancel();
        EXPECT_FALSE(task.isSet());
        task.execute(); // nothing held: nothing queued
        EXPECT_EQ(scheduler.queued.size(), 1u);

        task.set(&owner, &Owner::tick);
        task.postDelayed(220);
        task.set(&owner, &Owner::tock); // flags the previous task
        task.execute();
        EXPECT_EQ(scheduler.queued.size(), 3u);
        scheduler.runAll();
        EXPECT_EQ(owner.ticks, 0);
        EXPECT_EQ(owner.tocks, 1) << "only the task still held runs";

        task.postDelayed(0);
    } // destruction cancels the held task
    EXPECT_EQ(scheduler.queued.size(), 1u);
    scheduler.runAll();
    EXPECT_EQ(owner.tocks, 1);
}

TEST(CoreTask, QueueWithoutSchedulerHasNoDelayedExecution)
{
    HeldScheduler scheduler;
    Owner owner;
    QCoreTask task(static_cast<IfTaskQueue *>(&scheduler));
    task.set(&owner, &Owner::tick);
    task.postDelayed(1000);
    EXPECT_TRUE(scheduler.queued.empty());
    task.execute();
    EXPECT_EQ(scheduler.queued.size(), 1u);
}

TEST(CoreTask, TaskMethodAnswersItsIdsWithAReference)
{
    Owner owner;
    QIfHolder<IfTaskCancellable> task(new QCoreTaskMethod<Owner>(&owner, &Owner::tick));
    QIfHolder<IfTaskCancellable> again = task.query<IfTaskCancellable>();
    EXPECT_EQ(again.get(), task.get());
    EXPECT_EQ(task->refCount(), 2);
    EXPECT_TRUE(task.query<IfUnknownObject>());
    void *out = nullptr;
    EXPECT_FALSE(task->queryInterface(IfUnknownInterface::kId, &out));
}

} // namespace
