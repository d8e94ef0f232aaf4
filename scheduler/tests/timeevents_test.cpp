// The dates event and the weekly time table on a virtual clock.

#include "itemsupport.h"

#include "core/ifsettings.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/schedulertimeevents.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs items on a virtual clock: scheduler holds the elapsed milliseconds and now() adds them to a
// fixed start, so one advance() moves both the armed checks and the date an item sees. make()
// prepares the settings and the item, and task keeps what the item reports until take() empties
// it.
class TimeEventTest : public ::testing::Test
{
protected:
    // The virtual clock starts at a Wednesday, 2024-03-06 10:00 local time.
    QDateTime now() const { return m_start.addMSecs(scheduler.now()); }
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    template <class Item>
    std::unique_ptr<Item> make(const QString &id, const QVariantHash &values = {})
    {
        // Values go into the group before the item exists. Without values the group stays as it
        // is, so a second item with the same id finds what an earlier one stored.
        QIfHolder<IfSettings> settings = test.group(id);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings->setValue(it.key(), it.value());
        auto item = std::make_unique<Item>(&test.app(), &task, settings.get(), &scheduler, id);
        // The lambda holds the fixture's this, so an item must not outlive the fixture; the locals
        // of a test body end before it does.
        item->setClock([this] { return now(); });
        return item;
    }

    ItemsApp test;
    VirtualScheduler scheduler;
    JournalTask task;
    const QDateTime m_start {QDate(2024, 3, 6), QTime(10, 0)};
};

} // namespace

// An entry is day * 96 + hour * 4 + minute / 15, with Monday as day 0. Wednesday 13:45 gives 2 *
// 96 + 13 * 4 + 3 = 247, and the last quarter of Sunday gives 6 * 96 + 95 = 671.
TEST(TimeTableEntry, QuarterHoursOfTheWeekInLocalTime)
{
    struct Row
    {
        QDate date;
        QTime time;
        int entry;
    };
    const std::vector<Row> rows = {
        {QDate(2024, 3, 4), QTime(0, 7), 0}, // Monday 00:07
        {QDate(2024, 3, 4), QTime(0, 15), 1}, // Monday 00:15
        {QDate(2024, 3, 6), QTime(13, 45), 247}, // Wednesday 13:45
        {QDate(2024, 3, 10), QTime(23, 45), 668 + 3}, // Sunday 23:45
        {QDate(2024, 3, 10), QTime(23, 59, 59), 671}, // Sunday 23:59
    };
    for (const Row &row : rows)
        EXPECT_EQ(QSchedulerTimeTableEvent::entryOf(QDateTime(row.date, row.time)), row.entry)
            << row.date.toString().toStdString() << " " << row.time.toString().toStdString();
}

TEST_F(TimeEventTest, DatesEventFiresOnceAtItsBeginAndEndsAfterItsEnd)
{
    const qint64 hour = 3600 * 1000;
    struct Row
    {
        const char *label;
        qint64 begin; // relative to the start of the clock; 0 stays 0
        qint64 end;
        bool absoluteBegin;
        const char *afterFirstCheck;
        int waitingAfter; // checks still armed
    };
    const std::vector<Row> rows = {
        {"open range", -hour, hour, false, "fire|update 1", 1},
        {"range in the past", -2 * hour, -hour, false, "", 0},
        {"range in the future", hour, 2 * hour, false, "", 1},
        {"begin equals end", -hour, -hour, false, "", 0},
        {"begin 0", 0, hour, true, "fire|update 1", 1},
    };
    // All rows share one clock that moves on about a minute per row, so begin and end are worked
    // out anew from the current time in each pass.
    for (const Row &row : rows) {
        const qint64 begin = row.absoluteBegin ? row.begin : nowMs() + row.begin;
        const qint64 end = nowMs() + row.end;
        auto event = make<QSchedulerDatesEvent>(
            "SchedulerDatesEvent.001", {{"beginTime", begin}, {"endTime", end}});
        // A range that is already over still arms one check, which finds it past and arms no
        // other; an empty range arms none.
        const bool checks = begin < end;
        EXPECT_EQ(scheduler.pending(), checks ? 1 : 0) << row.label;
        // Stopping at 999 ms and then adding 1 ms pins the first check to exactly 1000 ms.
        scheduler.advance(999);
        EXPECT_EQ(task.take(), QString()) << row.label;
        scheduler.advance(1);
        EXPECT_EQ(task.take(), QString::fromLatin1(row.afterFirstCheck)) << row.label;
        EXPECT_EQ(scheduler.pending(), row.waitingAfter) << row.label;
        EXPECT_EQ(task.lastValues, QSchedulerValues()) << row.label;
        if (row.absoluteBegin) {
            EXPECT_EQ(event->text(), QStringLiteral("(item not configured)"));
        }
        // The cancelled checks of the deleted item pass through as no-ops.
        event.reset();
        scheduler.advance(60000);
        ASSERT_EQ(scheduler.pending(), 0) << row.label;
    }

    // Inside the range it fires once; the end is seen at the next check.
    auto event = make<QSchedulerDatesEvent>(
        "SchedulerDatesEvent.002", {{"beginTime", nowMs() + 60000}, {"endTime", nowMs() + 120000}});
    // The expected values fit checks at 1 s, 31 s, 61 s, 91 s and 121 s. The begin at 60 s is thus
    // seen at 61 s, within the second advance, and the end at 120 s is seen at 121 s, within the
    // last one.
    scheduler.advance(60000);
    EXPECT_EQ(task.take(), QString());
    scheduler.advance(30000);
    EXPECT_EQ(task.take(), QStringLiteral("fire|update 1"));
    scheduler.advance(30000);
    EXPECT_EQ(task.take(), QString());
    scheduler.advance(30000);
    EXPECT_EQ(task.take(), QStringLiteral("update 0"));
    EXPECT_EQ(scheduler.pending(), 0);
    EXPECT_TRUE(event->text().startsWith("Date is between 2024-03-06 and 2024-03-06"));
}

TEST_F(TimeEventTest, DatesSetClearsTheMarkTellsTheTaskAndChecksAgain)
{
    auto event = make<QSchedulerDatesEvent>(
        "SchedulerDatesEvent.001", {{"beginTime", nowMs() - 1000}, {"endTime", nowMs() + 3600000}});
    scheduler.advance(1000);
    ASSERT_TRUE(event->isActive());
    // Empties the journal of the first firing, so that the later comparisons see just what the set
    // command causes.
    task.take();

    QIfHolder<QSchedulerSetTaskDates> set(new QSchedulerSetTaskDates);
    // The new range is open at once. The item drops its mark all the same, and the check 1000 ms
    // later fires a second time.
    set->requestRecord().begin = nowMs() - 5000;
    set->requestRecord().end = nowMs() + 7200000;
    event->handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    EXPECT_FALSE(event->isActive());
    EXPECT_EQ(task.take(), QStringLiteral("update 0"));
    scheduler.advance(1000);
    EXPECT_EQ(task.take(), QStringLiteral("fire|update 1"));

    QIfHolder<QSchedulerGetTaskDates> get(new QSchedulerGetTaskDates);
    event->handleCommand(get.get());
    EXPECT_EQ(get->status(), 1);
    EXPECT_EQ(get->responseRecord().begin, set->requestRecord().begin);
    EXPECT_EQ(get->responseRecord().end, set->requestRecord().end);
    // Reads the settings group directly, which shows that the command stored the dates and did not
    // just change the item in memory.
    QIfHolder<IfSettings> stored = test.group("SchedulerDatesEvent.001");
    EXPECT_EQ(stored->value("endTime").toLongLong(), set->requestRecord().end);
}

TEST_F(TimeEventTest, TimeTableFollowsItsEntriesEveryThirtySeconds)
{
    // Wednesday 10:00 is entry 2 * 96 + 40 = 232; 10:15 is 233.
    QBitArray week(672);
    week.setBit(232);
    auto table = make<QSchedulerTimeTableEvent>(
        "TimeTableEvent.001", {{"week", week}, {"title", "Office"}});
    EXPECT_EQ(table->text(), QStringLiteral("Office"));
    scheduler.advance(1000);
    EXPECT_EQ(task.take(), QStringLiteral("update 1"));
    // 10:14:31 is still inside; the first check after 10:15 sees the change.
    scheduler.advance(14 * 60000 + 30000);
    // 1 s + 870 s is 10:14:31, exactly 29 intervals of 30 s after the first check, so a check has
    // just run and found entry 232 still set.
    EXPECT_EQ(task.take(), QString());
    scheduler.advance(30000);
    EXPECT_EQ(task.take(), QStringLiteral("update 0"));
    EXPECT_FALSE(table->isActive());
    // The week repeats, so a check stays armed after the active quarter hour has ended, unlike a
    // dates event past its end.
    EXPECT_EQ(scheduler.pending(), 1);
    EXPECT_TRUE(task.lastValues.isEmpty());

    // Every entry set: active after 1000 ms and for good.
    QBitArray all(672, true);
    auto always = make<QSchedulerTimeTableEvent>("TimeTableEvent.002", {{"week", all}});
    EXPECT_EQ(always->text(), QStringLiteral("Time table"));
    scheduler.advance(1000);
    EXPECT_TRUE(always->isActive());
    // A whole week runs through all 672 entries, including the step from Sunday to Monday. The
    // first table lives on the same task and reports its own changes meanwhile, so the mark is
    // tested here and not the journal.
    scheduler.advance(7 * 24 * 3600 * 1000LL);
    EXPECT_TRUE(always->isActive());
}

TEST_F(TimeEventTest, TimeTableSetAndGetKeepTheWeek)
{
    auto table = make<QSchedulerTimeTableEvent>("TimeTableCondition.001");
    // The journal is not emptied after this first check, so the comparison below also proves that
    // a table without stored entries reported nothing.
    scheduler.advance(1000);

    QIfHolder<QSchedulerSetTimeTable> set(new QSchedulerSetTimeTable);
    set->requestRecord().title = "Nights";
    // Entries 0 and 671 are the two ends of the week, where a shifted index would show; 232 is the
    // current quarter hour and makes the table active at its next check.
    set->requestRecord().week[0] = true;
    set->requestRecord().week[232] = true;
    set->requestRecord().week[671] = true;
    table->handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    EXPECT_EQ(task.take(), QStringLiteral("update 0"));
    scheduler.advance(999);
    EXPECT_FALSE(table->isActive());
    scheduler.advance(1);
    EXPECT_TRUE(table->isActive());
    EXPECT_EQ(task.take(), QStringLiteral("update 1"));

    // A new item on the same settings reads the stored table.
    auto reloaded = make<QSchedulerTimeTableEvent>("TimeTableCondition.001");
    QIfHolder<QSchedulerGetTimeTable> get(new QSchedulerGetTimeTable);
    reloaded->handleCommand(get.get());
    EXPECT_EQ(get->status(), 1);
    EXPECT_EQ(get->responseRecord().title, QStringLiteral("Nights"));
    EXPECT_EQ(get->responseRecord().week, set->requestRecord().week);
    // Exactly the three bits set above came back, with no stray ones.
    EXPECT_EQ(reloaded->week().count(true), 3);
}
