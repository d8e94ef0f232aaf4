/*
 * Checks the two thread pools: the limits they take from the option table, the cap on tasks
 * running at once, the expiry of idle threads and the interfaces they answer to. Options come from
 * a small in-memory command line, and tasks report through atomics that the tests poll or read
 * after waitForDone().
 */
#include "core/threadpool.h"

#include "core/ifcmdline.h"
#include "tests/support/tasktestsupport.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QThread>

#include <atomic>
#include <vector>

using tasktest::Gate;
using tasktest::task;
using tolmarc::test::waitFor;

namespace {

// An option table backed by a hash. A missing name yields the caller's default, which is how the
// pools' own defaults get through.
class FakeCmdLine : public IfCmdLine
{
public:
    explicit FakeCmdLine(QHash<QString, QVariant> values)
        : m_values(std::move(values))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfCmdLine>(this, id, out);
    }
    bool contains(const QString &name) override { return m_values.contains(name); }
    QVariant value(const QString &name, const QVariant &defaultValue) override
    {
        return m_values.value(name, defaultValue);
    }

private:
    QHash<QString, QVariant> m_values;
};

TEST(ThreadPool, LimitsFromTheOptionTable)
{
    struct Case
    {
        QHash<QString, QVariant> options;
        bool withTable;
        int cpuThreads, taskThreads, taskExpiryMs;
    };
    const int ideal = QThread::idealThreadCount();
    // Values may be numbers or numeric text: "4" counts as 4. An expiry of -1 is accepted, but a
    // thread count of 0 is below the minimum of 1.
    const std::vector<Case> cases = {
        {{}, false, ideal, 16, 30000},
        {{}, true, ideal, 16, 30000},
        {{{"threadPoolCpuThreads", 3}, {"threadPoolThreads", "4"},
             {"threadPoolExpiryTimeout", 250}},
            true, 3, 4, 250},
        {{{"threadPoolExpiryTimeout", -1}}, true, ideal, 16, -1},
        // Values that are no valid counts are reported and the defaults kept.
        {{{"threadPoolCpuThreads", "many"}, {"threadPoolThreads", 0},
             {"threadPoolExpiryTimeout", "soon"}},
            true, ideal, 16, 30000},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        FakeCmdLine cmdLine(c.options);
        QCoreThreadPoolCpu cpu(c.withTable ? &cmdLine : nullptr);
        QCoreThreadPoolTask general(c.withTable ? &cmdLine : nullptr);
        EXPECT_EQ(cpu.maxThreadCount(), c.cpuThreads) << "case " << i;
        // The CPU pool does not read threadPoolExpiryTimeout, so it stays at -1 even in the case
        // that sets 250.
        EXPECT_EQ(cpu.expiryTimeoutMs(), -1) << "case " << i;
        EXPECT_EQ(general.maxThreadCount(), c.taskThreads) << "case " << i;
        EXPECT_EQ(general.expiryTimeoutMs(), c.taskExpiryMs) << "case " << i;
        EXPECT_TRUE(general.isConcurrent());
    }
}

TEST(ThreadPool, RunsAtMostItsMaximumAtOnce)
{
    FakeCmdLine cmdLine({{"threadPoolThreads", 4}});
    QCoreThreadPoolTask pool(&cmdLine);
    Gate gate;
    std::atomic<int> running {0}, peak {0}, finished {0};
    for (int i = 0; i < 10; ++i) {
        QIfHolder<IfTask> t = task([&] {
            const int now = ++running;
            int seen = peak.load();
            // Raises peak to now unless another task has stored a higher value. A failed exchange
            // reloads seen, so the loop ends once peak is at least now.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
            gate.pass();
            --running;
            ++finished;
        });
        if (i % 2)
            EXPECT_TRUE(pool.post(t.get()));
        else
            EXPECT_TRUE(pool.execute(t.get()));
    }
    // Ten tasks are queued and each one started stops at the gate, so exactly four can be running
    // and six must wait.
    ASSERT_TRUE(waitFor([&] { return running == 4; }, 5000));
    EXPECT_EQ(finished, 0) << "execute on a pool never runs in the caller";
    gate.open();
    // Every task has to be over before the totals are read, and before the locals that the tasks
    // refer to go away.
    pool.waitForDone();
    EXPECT_EQ(finished, 10);
    EXPECT_EQ(peak, 4);
}

// Its destructor runs when its thread ends, which makes the end of a pool thread visible. The
// pointer stays null on threads where no task set it, so those are not counted.
thread_local struct ThreadEndProbe
{
    std::atomic<int> *ended = nullptr;
    ~ThreadEndProbe()
    {
        if (ended)
            ++*ended;
    }
} t_probe;

TEST(ThreadPool, IdleThreadsEndAfterTheExpiryTimeout)
{
    FakeCmdLine cmdLine({{"threadPoolExpiryTimeout", 30}});
    QCoreThreadPoolTask pool(&cmdLine);
    std::atomic<int> ended {0};
    std::atomic<bool> deleted {false};
    // Setting the pointer inside the task creates the probe on the pool thread.
    pool.post(task([&] { t_probe.ended = &ended; }, &deleted).get());
    ASSERT_TRUE(waitFor([&] { return deleted.load(); }, 5000))
        << "the runnable drops its reference";
    EXPECT_TRUE(waitFor([&] { return ended == 1; }, 5000)) << "the idle thread ended";
}

// The pool answers as a queue but not as a scheduler, since it offers no delayed posting, and it
// refuses a null task.
TEST(ThreadPool, AnswersOnlyAsAnOwnedQueue)
{
    QCoreThreadPoolCpu pool(nullptr);
    void *out = nullptr;
    ASSERT_TRUE(pool.queryInterface(IfTaskQueue::kId, &out));
    EXPECT_EQ(out, static_cast<IfTaskQueue *>(&pool));
    EXPECT_TRUE(pool.queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_FALSE(pool.queryInterface(IfTaskScheduler::kId, &out));
    EXPECT_FALSE(pool.post(nullptr));
}

} // namespace
