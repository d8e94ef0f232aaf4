#pragma once

// The contract of every task scheduler (IfTaskScheduler), run over each of
// them, the virtual test scheduler included, so that a fake cannot drift from
// the real ones:
//   - timed tasks run in due order, none before its delay has passed;
//   - tasks posted for now run in the order posted, and a task posted twice
//     runs twice;
//   - a task may post and execute from inside its run: execute runs at once,
//     posted tasks run after the running one returns;
//   - a cancelled task passes through the queue as a no-op and is released;
//   - deleting the scheduler, as its owner does, drops the waiting tasks
//     unrun and releases them, and nothing of it runs afterwards.
//
// A test program instantiates the suite once per scheduler with a driver:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Thread, SchedulerContract, ThreadDriver);
//
// A driver is default-constructible, builds and starts its scheduler, and
// implements SchedulerDriver.

#include "core/iftask.h"
#include "tests/support/runon.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tolmarc::test {

class SchedulerDriver
{
public:
    virtual ~SchedulerDriver() = default;
    virtual IfTaskScheduler *scheduler() = 0;
    // Lets the scheduler run its tasks until done() holds or limitMs have
    // passed (virtual milliseconds on a virtual clock); the last done().
    virtual bool runUntil(const std::function<bool()> &done, int limitMs) = 0;
    // Milliseconds on a monotonic clock, virtual on a virtual clock; any
    // thread.
    virtual qint64 elapsedMs() = 0;
    // hold() returns once the scheduler cannot start a task before resume():
    // a thread of its own waits inside a task meanwhile.
    virtual void hold() = 0;
    virtual void resume() = 0;
    // Deletes the scheduler as its owner does, also while held; afterwards
    // lets whatever the scheduler left on its thread run. scheduler() is
    // null after it.
    virtual void destroy() = 0;
};

namespace contract {

// What ran, in order, with the clock when it ran. Any thread.
class Journal
{
public:
    void add(const QString &name, qint64 atMs)
    {
        QMutexLocker locker(&m_lock);
        m_names.append(name);
        m_times.push_back(atMs);
    }
    QStringList names() const
    {
        QMutexLocker locker(&m_lock);
        return m_names;
    }
    int size() const
    {
        QMutexLocker locker(&m_lock);
        return m_names.size();
    }
    // The clock when the first entry of that name ran; -1 when none did.
    qint64 timeOf(const QString &name) const
    {
        QMutexLocker locker(&m_lock);
        const int index = m_names.indexOf(name);
        return index < 0 ? -1 : m_times[size_t(index)];
    }

private:
    mutable QMutex m_lock;
    QStringList m_names;
    std::vector<qint64> m_times;
};

// A counted, cancellable task that writes its name down when it runs, then
// runs its body; counts its destruction.
class Probe : public IfTaskCancellable
{
    Q_IF_COUNTED
public:
    Probe(SchedulerDriver *driver, Journal *journal, QString name, std::atomic<int> *deleted,
        std::function<void()> body = {})
        : m_driver(driver)
        , m_journal(journal)
        , m_name(std::move(name))
        , m_deleted(deleted)
        , m_body(std::move(body))
    { }
    ~Probe() override { ++*m_deleted; }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfTask, IfTaskCancellable>(this, id, out);
    }
    void run() override
    {
        if (m_cancelled)
            return;
        m_journal->add(m_name, m_driver->elapsedMs());
        if (m_body)
            m_body();
    }
    void cancel() override { m_cancelled = true; }

private:
    SchedulerDriver *m_driver;
    Journal *m_journal;
    QString m_name;
    std::atomic<int> *m_deleted;
    std::function<void()> m_body;
    std::atomic<bool> m_cancelled {false};
};

// A task that runs a function; for the drivers' own work.
inline QIfHolder<IfTask> call(std::function<void()> fn)
{
    return tolmarc::test::functionTask(std::move(fn));
}

// Holds a scheduler's thread: pass() blocks until open(); waitEntered()
// returns once a thread is in pass().
class Gate
{
public:
    void pass()
    {
        QMutexLocker locker(&m_lock);
        m_entered = true;
        m_changed.wakeAll();
        while (!m_open)
            m_changed.wait(&m_lock);
    }
    void waitEntered()
    {
        QMutexLocker locker(&m_lock);
        while (!m_entered)
            m_changed.wait(&m_lock);
    }
    void open()
    {
        QMutexLocker locker(&m_lock);
        m_open = true;
        m_changed.wakeAll();
    }

private:
    QMutex m_lock;
    QWaitCondition m_changed;
    bool m_entered = false;
    bool m_open = false;
};

} // namespace contract

template <class Driver> class SchedulerContract : public ::testing::Test
{
protected:
    // Generous: the cases wait on conditions, never for the limit.
    static constexpr int kLimitMs = 20000;

    QIfHolder<contract::Probe> probe(const QString &name, std::function<void()> body = {})
    {
        ++made;
        return QIfHolder<contract::Probe>(
            new contract::Probe(driver.get(), &journal, name, &deleted, std::move(body)));
    }
    IfTaskScheduler *scheduler() { return driver->scheduler(); }
    bool runUntilRan(int count)
    {
        return driver->runUntil([&] { return journal.size() >= count; }, kLimitMs);
    }
    bool runUntilAllDeleted()
    {
        return driver->runUntil([&] { return deleted.load() == made.load(); }, kLimitMs);
    }

    contract::Journal journal;
    std::atomic<int> deleted {0};
    std::atomic<int> made {0};
    // Built last, deleted first: the tasks it holds refer to the members above.
    std::unique_ptr<Driver> driver = std::make_unique<Driver>();
};

TYPED_TEST_SUITE_P(SchedulerContract);

TYPED_TEST_P(SchedulerContract, TimedTasksRunInDueOrderAndNotBeforeTheirDelay)
{
    const qint64 start = this->driver->elapsedMs();
    struct Row
    {
        const char *name;
        int delayMs;
    };
    // Posted out of order, 50 ms apart so that the posting itself cannot
    // reorder them.
    const Row rows[] = {{"c", 150}, {"a", 50}, {"b", 100}};
    for (const Row &row : rows)
        this->scheduler()->postDelayed(row.delayMs, this->probe(row.name).get());
    this->scheduler()->post(this->probe("now").get());

    ASSERT_TRUE(this->runUntilRan(4)) << this->journal.names().join(',').toStdString();
    EXPECT_EQ(this->journal.names(), (QStringList {"now", "a", "b", "c"}));
    for (const Row &row : rows) {
        // The clocks count whole milliseconds: allow one for the rounding.
        EXPECT_GE(this->journal.timeOf(row.name) - start, row.delayMs - 1) << row.name;
    }
    EXPECT_TRUE(this->runUntilAllDeleted()) << "every task is released after its run";
}

TYPED_TEST_P(SchedulerContract, TasksPostedForNowRunInPostOrderAndATaskPostedTwiceRunsTwice)
{
    QStringList posted;
    for (int i = 0; i < 8; ++i) {
        posted << QString::number(i);
        this->scheduler()->post(this->probe(posted.last()).get());
    }
    QIfHolder<contract::Probe> twice = this->probe("twice");
    this->scheduler()->postDelayed(20, twice.get());
    this->scheduler()->postDelayed(20, twice.get());
    twice = nullptr;

    ASSERT_TRUE(this->runUntilRan(10)) << this->journal.names().join(',').toStdString();
    QStringList immediate = this->journal.names();
    immediate.removeAll("twice");
    EXPECT_EQ(immediate, posted);
    EXPECT_EQ(this->journal.names().count("twice"), 2);
    EXPECT_TRUE(this->runUntilAllDeleted());
}

TYPED_TEST_P(SchedulerContract, ATaskPostsAndExecutesFromInsideItsRun)
{
    QIfHolder<contract::Probe> outer = this->probe("outer", [this] {
        IfTaskScheduler *scheduler = this->scheduler();
        scheduler->postDelayed(30, this->probe("later").get());
        scheduler->post(this->probe("inner").get());
        scheduler->execute(this->probe("nested").get());
        this->journal.add("outer done", this->driver->elapsedMs());
    });
    this->scheduler()->post(outer.get());
    outer = nullptr;

    ASSERT_TRUE(this->runUntilRan(5)) << this->journal.names().join(',').toStdString();
    EXPECT_EQ(
        this->journal.names(), (QStringList {"outer", "nested", "outer done", "inner", "later"}));
    EXPECT_TRUE(this->runUntilAllDeleted());
}

TYPED_TEST_P(SchedulerContract, ACancelledTaskPassesAsANoOpAndIsReleased)
{
    this->driver->hold();
    {
        QIfHolder<contract::Probe> now = this->probe("cancelled now");
        QIfHolder<contract::Probe> timed = this->probe("cancelled timed");
        this->scheduler()->post(now.get());
        this->scheduler()->postDelayed(20, timed.get());
        now->cancel();
        timed->cancel();
    }
    this->scheduler()->postDelayed(40, this->probe("marker").get());
    this->driver->resume();

    ASSERT_TRUE(this->runUntilRan(1));
    EXPECT_TRUE(this->runUntilAllDeleted()) << this->deleted.load() << " of " << this->made.load();
    EXPECT_EQ(this->journal.names(), (QStringList {"marker"}));
}

TYPED_TEST_P(SchedulerContract, DeletingItDropsTheWaitingTasksUnrunAndReleasesThem)
{
    this->driver->hold();
    for (const char *name : {"first", "second", "third"})
        this->scheduler()->post(this->probe(name).get());
    this->scheduler()->postDelayed(0, this->probe("due").get());
    this->scheduler()->postDelayed(60000, this->probe("timed").get());
    this->driver->destroy();

    EXPECT_EQ(this->deleted.load(), this->made.load());
    EXPECT_EQ(this->journal.names(), QStringList());
}

REGISTER_TYPED_TEST_SUITE_P(SchedulerContract, TimedTasksRunInDueOrderAndNotBeforeTheirDelay,
    TasksPostedForNowRunInPostOrderAndATaskPostedTwiceRunsTwice,
    ATaskPostsAndExecutesFromInsideItsRun, ACancelledTaskPassesAsANoOpAndIsReleased,
    DeletingItDropsTheWaitingTasksUnrunAndReleasesThem);

} // namespace tolmarc::test
