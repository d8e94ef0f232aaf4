#include "core/taskscheduler2.h"

#include "tests/support/tasktestsupport.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

using tasktest::task;
using tolmarc::test::waitFor;

namespace {

TEST(TaskScheduler2, IdentifiesItselfThroughTheMetaObject)
{
    QCoreTaskScheduler2 scheduler;
    EXPECT_STREQ(scheduler.metaObject()->className(), "QCoreTaskScheduler2");
    EXPECT_EQ(scheduler.qt_metacast("IfTaskScheduler"), static_cast<IfTaskScheduler *>(&scheduler));
    EXPECT_GE(scheduler.metaObject()->indexOfSlot("runTimerTask()"), 0);
    void *out = nullptr;
    ASSERT_TRUE(scheduler.queryInterface(IfTaskScheduler::kId, &out));
    EXPECT_EQ(out, static_cast<IfTaskScheduler *>(&scheduler));
    EXPECT_FALSE(scheduler.isConcurrent());
}

TEST(TaskScheduler2, TaskPostedFromAnotherThreadRunsOnTheHomeThread)
{
    QCoreTaskScheduler2 scheduler;
    std::atomic<QThread *> ranOn {nullptr};
    std::atomic<bool> deleted {false};
    std::thread([&] {
        scheduler.post(task([&] { ranOn = QThread::currentThread(); }, &deleted).get());
    }).join();
    EXPECT_EQ(ranOn.load(), nullptr) << "runs only from the event loop";
    ASSERT_TRUE(waitFor([&] { return deleted.load(); }, 5000));
    EXPECT_EQ(ranOn.load(), QThread::currentThread());
}

// One event carries a burst; a task posted while the tasks run, from the
// home thread or another one, still runs, and each runs once, in order.
TEST(TaskScheduler2, BurstsAndPostsWhileTasksRunAllRunOnceInOrder)
{
    QCoreTaskScheduler2 scheduler;
    std::vector<int> ran;
    std::atomic<int> count {0};
    std::thread([&] {
        for (int i = 0; i < 500; ++i)
            scheduler.post(task([&, i] {
                ran.push_back(i);
                ++count;
            }).get());
    }).join();
    scheduler.post(task([&] {
        // From inside a task: once from this thread, once from another
        // that ends before this task does.
        scheduler.post(task([&] {
            ran.push_back(500);
            ++count;
        }).get());
        std::thread([&] {
            scheduler.post(task([&] {
                ran.push_back(501);
                ++count;
            }).get());
        }).join();
    }).get());
    ASSERT_TRUE(waitFor([&] { return count.load() == 502; }, 5000));
    QCoreApplication::processEvents();
    ASSERT_EQ(ran.size(), 502u);
    for (int i = 0; i < 502; ++i)
        EXPECT_EQ(ran[size_t(i)], i);
    // Later posts wake the loop again.
    std::thread([&] { scheduler.post(task([&] { ++count; }).get()); }).join();
    EXPECT_TRUE(waitFor([&] { return count.load() == 503; }, 5000));
}

TEST(TaskScheduler2, ExecuteOnTheHomeThreadRunsAtOnce)
{
    QCoreTaskScheduler2 scheduler;
    bool ran = false;
    scheduler.execute(task([&] { ran = true; }).get());
    EXPECT_TRUE(ran);

    std::atomic<bool> fromOther {false};
    std::thread([&] { scheduler.execute(task([&] { fromOther = true; }).get()); }).join();
    EXPECT_FALSE(fromOther);
    EXPECT_TRUE(waitFor([&] { return fromOther.load(); }, 5000));
}

// A scheduler built just now has a clock near 0, so delays of 0 and below give
// due times of 0 or less; they must still run, without another timed post.
TEST(TaskScheduler2, TimedTaskDueAtOrBeforeClockZeroRuns)
{
    for (int delay : {0, -1, -500}) {
        QCoreTaskScheduler2 scheduler;
        bool ran = false;
        scheduler.postDelayed(delay, task([&] { ran = true; }).get());
        EXPECT_TRUE(waitFor([&] { return ran; }, 2000)) << "delay " << delay;
    }
}

TEST(TaskScheduler2, TimedTasksRunInDueOrderNotBeforeTheirDelay)
{
    QCoreTaskScheduler2 scheduler;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<char, qint64>> ran;
    const auto record
        = [&](char c) { return task([&, c] { ran.emplace_back(c, clock.elapsed()); }); };
    scheduler.postDelayed(80, record('c').get());
    scheduler.postDelayed(20, record('a').get());
    scheduler.postDelayed(50, record('b').get());
    scheduler.post(record('i').get());
    ASSERT_TRUE(waitFor([&] { return ran.size() == 4; }, 5000));
    EXPECT_EQ(ran[0].first, 'i');
    EXPECT_EQ(ran[1].first, 'a');
    EXPECT_EQ(ran[2].first, 'b');
    EXPECT_EQ(ran[3].first, 'c');
    // Due times are whole milliseconds of the queue's clock, whose ticks need
    // not line up with this clock's.
    EXPECT_GE(ran[1].second, 20 - 1);
    EXPECT_GE(ran[2].second, 50 - 1);
    EXPECT_GE(ran[3].second, 80 - 1);
}

TEST(TaskScheduler2, TimedTaskPostedFromAnotherThreadRunsOnTheHomeThread)
{
    QCoreTaskScheduler2 scheduler;
    std::atomic<QThread *> ranOn {nullptr};
    std::thread([&] {
        scheduler.postDelayed(10, task([&] { ranOn = QThread::currentThread(); }).get());
    }).join();
    ASSERT_TRUE(waitFor([&] { return ranOn.load() != nullptr; }, 5000));
    EXPECT_EQ(ranOn.load(), QThread::currentThread());
}

TEST(TaskScheduler2, DestructionDropsWaitingTasksUnrun)
{
    std::atomic<bool> immediateDeleted {false}, timedDeleted {false};
    bool ran = false;
    {
        QCoreTaskScheduler2 scheduler;
        scheduler.post(task([&] { ran = true; }, &immediateDeleted).get());
        scheduler.postDelayed(0, task([&] { ran = true; }, &timedDeleted).get());
    }
    EXPECT_TRUE(immediateDeleted);
    EXPECT_TRUE(timedDeleted);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
