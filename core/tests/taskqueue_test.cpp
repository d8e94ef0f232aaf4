/*
 * Checks the order in which a task queue gives out immediate and timed tasks, with the time passed
 * in as a number so that nothing has to wait. A table of small scripts posts tasks, moves the
 * clock and takes tasks, and compares the numbers that come out. Separate tests cover the report
 * of a new first entry, the waiting time until the next timed task, the queue's own clock, and the
 * dropping of references for tasks that never ran.
 */
#include "core/taskqueue.h"

#include "tests/support/tasktestsupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <vector>

namespace {

// A scripted use of the queue with an injected clock: "i<n>" posts task n
// immediately, "t<n>@<due>" posts it timed, "now=<ms>" moves the clock, "take"
// takes the next task and records its number (0 when none).
struct QueueCase
{
    const char *name;
    std::vector<std::string> script;
    std::vector<int> taken;
};

void PrintTo(const QueueCase &c, std::ostream *os)
{
    *os << c.name;
}

class QueueOrder : public ::testing::TestWithParam<QueueCase>
{
};

TEST_P(QueueOrder, TakesInTheExpectedOrder)
{
    const QueueCase &c = GetParam();
    // Tasks are numbered 1..4 in the order of their addresses, so that equal
    // due times must come out in number order.
    std::vector<int> ran;
    // The tasks must exist before their addresses can be sorted, so each looks its number up here
    // when it runs instead of capturing it.
    std::vector<int> numberOf(4);
    std::vector<QIfHolder<IfTask>> made;
    for (int i = 0; i < 4; ++i)
        made.push_back(tasktest::task([&ran, &numberOf, i] { ran.push_back(numberOf[i]); }));
    std::vector<int> order {0, 1, 2, 3};
    // std::less gives a total order even for pointers to unrelated objects, which a plain < does
    // not promise.
    std::sort(order.begin(), order.end(),
        [&](int a, int b) { return std::less<IfTask *>()(made[a].get(), made[b].get()); });
    // Index 0 stays unused, so that the numbers in a script can serve as indexes.
    std::vector<IfTask *> tasks(5, nullptr);
    for (int n = 1; n <= 4; ++n) {
        numberOf[order[n - 1]] = n;
        tasks[n] = made[order[n - 1]].get();
    }

    {
        // The queue lives in an inner block so that it is gone before the reference counts are
        // checked below, including those of tasks a script never took.
        QCoreTaskQueue queue;
        qint64 now = 0;
        std::vector<int> taken;
        for (const std::string &step : c.script) {
            if (step.rfind("now=", 0) == 0) {
                now = std::stoll(step.substr(4));
            } else if (step == "take") {
                // Taking gives null when nothing is ready at the current time, and the script
                // records that as 0.
                QIfHolder<IfTask> t = queue.takeNext(now);
                if (!t) {
                    taken.push_back(0);
                    continue;
                }
                t->run();
                taken.push_back(ran.back());
            } else if (step[0] == 'i') {
                queue.post(tasks[std::stoi(step.substr(1))]);
            } else {
                // Reached only after "take" has been ruled out, which also starts with t. For
                // "t2@10" the sign is at index 2, so task 2 is posted with due time 10.
                const auto at = step.find('@');
                queue.postAt(
                    std::stoll(step.substr(at + 1)), tasks[std::stoi(step.substr(1, at - 1))]);
            }
        }
        EXPECT_EQ(taken, c.taken);
    }

    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(tasks[n]->refCount(), 1) << "the queue let go of task " << n;
}

// In AlternatesWhileBothHaveWork, tasks 1 and 2 are immediate and 3 and 4 are due, so turns give
// 1, 3, 2, 4 and then 0. The turn is remembered across takes: once an immediate task was taken, a
// due timed one goes next even if both were posted later. The case names become test names, so
// they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, QueueOrder,
    ::testing::Values(QueueCase {"ImmediateFirstInFirstOut",
                          {"i2", "i1", "i3", "take", "take", "take", "take"}, {2, 1, 3, 0}},
        QueueCase {"TimedByDueTime", {"t1@30", "t2@10", "t3@20", "now=30", "take", "take", "take"},
            {2, 3, 1}},
        QueueCase {"TimedWaitsUntilDue", {"t1@50", "now=49", "take", "now=50", "take"}, {0, 1}},
        // With both kinds ready the queue alternates, starting with an
        // immediate task.
        QueueCase {"AlternatesWhileBothHaveWork",
            {"i1", "i2", "t3@0", "t4@0", "take", "take", "take", "take", "take"}, {1, 3, 2, 4, 0}},
        QueueCase {"AfterImmediateTheDueTimedRunsNext",
            {"i1", "take", "i2", "t3@0", "take", "take"}, {1, 3, 2}},
        QueueCase {"AfterTimedAnImmediateRunsNext", {"t1@0", "take", "t2@0", "i3", "take", "take"},
            {1, 3, 2}},
        QueueCase {"ImmediateRunsWhileTimedIsNotDue",
            {"t1@100", "i2", "i3", "take", "take", "take"}, {2, 3, 0}},
        // Delays of 0 and below are due at once and still alternate.
        QueueCase {"NegativeDueTimeIsDueAtOnce",
            {"now=1000", "i1", "i2", "t3@995", "take", "take", "take"}, {1, 3, 2}},
        QueueCase {"EqualDueTimesByTaskAddress",
            {"t4@10", "t2@10", "t3@10", "t1@10", "now=10", "take", "take", "take", "take"},
            {1, 2, 3, 4}},
        QueueCase {"SameTaskTwiceRunsTwice",
            {"t2@10", "t1@10", "t2@10", "now=10", "take", "take", "take", "i2", "i2", "take",
                "take", "take"},
            {1, 2, 2, 2, 2, 0}},
        QueueCase {"LongDelayIsNotCappedAtTheIdleWait",
            {"t1@45000", "now=30000", "take", "now=44999", "take", "now=45000", "take"},
            {0, 0, 1}}),
    [](const ::testing::TestParamInfo<QueueCase> &info) { return std::string(info.param.name); });

TEST(TaskQueue, PostAtReportsWhetherTheEntryBecameFirst)
{
    QCoreTaskQueue queue;
    QIfHolder<IfTask> a = tasktest::task([] {});
    QIfHolder<IfTask> b = tasktest::task([] {});
    EXPECT_TRUE(queue.postAt(100, a.get()));
    EXPECT_FALSE(queue.postAt(200, b.get()));
    // The later address of the two loses the tie at 100, so whichever task that is, the entry
    // already in front stays first.
    EXPECT_FALSE(queue.postAt(100, std::max(a.get(), b.get(), std::less<IfTask *>())));
    EXPECT_TRUE(queue.postAt(99, b.get()));
    EXPECT_EQ(queue.firstDueMs(), 99);
}

TEST(TaskQueue, MsecsToNext)
{
    QCoreTaskQueue queue;
    EXPECT_EQ(queue.msecsToNext(0, 30000), 30000) << "the default when nothing is timed";
    QIfHolder<IfTask> t = tasktest::task([] {});
    queue.post(t.get());
    EXPECT_EQ(queue.msecsToNext(0, 30000), 30000) << "immediate tasks do not count";
    queue.postAt(45000, t.get());
    // 45000 - 1000 = 44000, more than the default of 30000: the default applies only when nothing
    // is timed and is no upper limit.
    EXPECT_EQ(queue.msecsToNext(1000, 30000), 44000) << "a far due time is waited for in full";
    EXPECT_EQ(queue.msecsToNext(45000, 30000), 0);
    EXPECT_EQ(queue.msecsToNext(50000, 30000), 0) << "an overdue task gives 0, never less";
}

TEST(TaskQueue, ClockIsMonotonicMilliseconds)
{
    EXPECT_EQ(QElapsedTimer::clockType(), QElapsedTimer::MonotonicClock);
    QCoreTaskQueue queue;
    const qint64 first = queue.now();
    // The clock counts from about the queue's creation, so a fresh queue reads less than a second.
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 1000);
    EXPECT_GE(queue.now(), first);
}

TEST(TaskQueue, ClearAndDestructionDropEveryReferenceUnrun)
{
    std::atomic<bool> deletedA {false}, deletedB {false};
    bool ran = false;
    {
        QCoreTaskQueue queue;
        // The temporary holder is gone at the end of the statement, which leaves the queue with
        // the only reference. The flag therefore turns true as soon as the queue lets go.
        queue.post(tasktest::task([&] { ran = true; }, &deletedA).get());
        queue.postAt(5, tasktest::task([&] { ran = true; }, &deletedB).get());
        EXPECT_EQ(queue.size(), 2);
        queue.clear();
        EXPECT_TRUE(deletedA);
        EXPECT_TRUE(deletedB);
        // The flag is used again for a task that is left in the queue, so that the destructor has
        // to drop it.
        deletedA = false;
        queue.post(tasktest::task([&] { ran = true; }, &deletedA).get());
    }
    EXPECT_TRUE(deletedA);
    EXPECT_FALSE(ran);
}

} // namespace
