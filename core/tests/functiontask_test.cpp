/*
 * Checks calling a member function on a scheduler's thread and waiting for its result. The first
 * cases go through QCoreFunction, from the test's thread and from the scheduler's own. The later
 * ones drive the task objects directly with run(), cancel() and wait(), so that time-outs,
 * fallbacks and cancellation can be told apart.
 */
#include "core/functiontask.h"
#include "core/taskscheduler.h"

#include "tests/support/tasktestsupport.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QString>
#include <QThread>

#include <atomic>

using tasktest::Gate;
using tasktest::task;
using tolmarc::test::waitFor;

namespace {

class Target
{
public:
    // Takes two arguments by reference and one by value, so that both ways of passing are covered.
    bool join(const QString &a, const QString &b, QString c)
    {
        joined = a + b + c;
        ranOn = QThread::currentThread();
        return !joined.isEmpty();
    }
    bool isPositive(int n) const { return n > 0; }
    bool fail() { return false; }
    // Calls through the function on its own queue from inside a task.
    bool nested(QCoreFunction *function) { return function->call(this, &Target::isPositive, 5); }

    QString joined;
    // Atomic because the scheduler's thread writes it and the test's thread reads it.
    std::atomic<QThread *> ranOn {nullptr};
};

class FunctionTask : public ::testing::Test
{
protected:
    void SetUp() override { scheduler.start(); }
    void TearDown() override { scheduler.stop(); }

    QCoreTaskScheduler scheduler;
    // Must stay below the scheduler, whose address it takes: members are built in this order and
    // destroyed in reverse.
    QCoreFunction function {&scheduler};
    Target target;
};

TEST_F(FunctionTask, CallRunsOnTheTargetThreadAndReturnsTheResult)
{
    EXPECT_TRUE(function.call(&target, &Target::join, QStringLiteral("a"), QString("b"), "c"));
    EXPECT_EQ(target.joined, QStringLiteral("abc"));
    EXPECT_EQ(target.ranOn.load(), &scheduler);
    // Here false is the method's own answer, as -3 is not above 0. A call without a queue also
    // returns false, so the value alone doesn't tell the two apart.
    EXPECT_FALSE(function.call(&target, &Target::isPositive, -3));
    EXPECT_FALSE(function.call(&target, &Target::fail));
}

TEST_F(FunctionTask, CallOnTheTargetThreadRunsSynchronously)
{
    std::atomic<int> result {-1};
    std::atomic<bool> done {false};
    Gate gate;
    // If the nested call were posted it would wait behind the task making it
    // and never finish.
    scheduler.post(task([&] {
        result = target.nested(&function) ? 1 : 0;
        done = true;
        gate.open();
    }).get());
    // The posted task uses the locals above by reference, so the test must wait here before they
    // go away.
    gate.pass();
    EXPECT_TRUE(done);
    EXPECT_EQ(result, 1);
}

TEST(FunctionTaskWait, CancelledTimedOutAndDone)
{
    Target target;
    using Task = QCoreFunctionTask1<bool, Target, int, bool (Target::*)(int) const>;

    // The method would return true for 1, so a false from wait() can only be the fallback.
    QIfHolder<Task> pending(new Task(&target, &Target::isPositive, 1));
    EXPECT_FALSE(pending->wait(20, false)) << "the time ran out";
    EXPECT_TRUE(pending->wait(0, true)) << "the fallback is returned";
    EXPECT_FALSE(pending->isDone());
    pending->run();
    EXPECT_TRUE(pending->isDone());
    EXPECT_TRUE(pending->wait(0, false));

    QIfHolder<Task> cancelled(new Task(&target, &Target::isPositive, 1));
    cancelled->cancel();
    cancelled->run();
    EXPECT_TRUE(cancelled->isDone());
    EXPECT_FALSE(cancelled->wait(-1, false)) << "a cancelled task gives the fallback at once";
}

TEST(FunctionTaskWait, CancelWhileQueuedMakesTheWaiterGetItsFallback)
{
    QCoreTaskScheduler scheduler;
    scheduler.start();
    Target target;
    Gate gate;
    // Keeps the scheduler's thread busy until the gate opens, so cancel() below is certain to come
    // before the queued task's turn.
    scheduler.post(task([&] { gate.pass(); }).get());
    using Task = QCoreFunctionTask3<bool, Target, QString, QString, QString,
        bool (Target::*)(const QString &, const QString &, QString)>;
    QIfHolder<Task> queued(new Task(&target, &Target::join, "a", "b", "c"));
    scheduler.post(queued.get());
    queued->cancel();
    EXPECT_TRUE(queued->wait(-1, true)) << "the fallback, without waiting for the run";
    gate.open();
    EXPECT_TRUE(waitFor([&] { return queued->isDone(); }, 5000))
        << "the queued copy still passes through";
    EXPECT_TRUE(target.joined.isEmpty()) << "and does nothing";
    scheduler.stop();
}

TEST(FunctionTaskWait, CallWithoutQueueFails)
{
    QCoreFunction function;
    Target target;
    EXPECT_FALSE(function.call(&target, &Target::isPositive, 1));
}

} // namespace
