// The recorder's scheduler object: tasks and items as the console's task
// editor drives them, an item kind of another object group with its Get and
// Set commands, firing, the bounds, and the tasks kept across a restart.

#include "recorder/recorderscheduler.h"

#include "messages/pos_messages/posmessages.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace schedulertest {

// Sends one record as the console would and hands back the raw answer, so that a test can look at
// a refusal's code as well as at a result. The object is the scheduler whatever the type; the POS
// item commands go through here too, so the scheduler has to tell them by their type.
template <class T> QRecorderAnswer ask(QRecorderScheduler &s, const QIfId &type, const T &record)
{
    // The request holds a bare pointer into this array, so the array must be a named local that
    // lives until request() has returned.
    const QByteArray body = encodeVideoLink(record);
    QRecorderRequest r;
    r.path = QStringLiteral("scheduler..rec1");
    r.object = QStringLiteral("scheduler");
    r.type = type;
    r.data = body.constData();
    r.size = body.size();
    QRecorderAnswer a;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result can't do.
    EXPECT_TRUE(s.request(r, &a));
    return a;
}

// For answers that must succeed. Both checks are non-fatal, so after a failure the caller still
// gets a record and goes on with whatever fields were decoded.
template <class T> T answerOf(const QRecorderAnswer &a)
{
    T record;
    EXPECT_EQ(a.code, QRecorderResult::kDone);
    EXPECT_TRUE(decodeVideoLink(a.body.constData(), a.body.size(), record));
    return record;
}

// A POS event kind whose stored settings are PosSetSchedulerEvent's request
// and a write action that counts its runs.
struct Fixture
{
    // Registers the same two kinds and the item commands in every Fixture, so a scheduler started
    // again from a file knows the kinds its saved items belong to. The action's callback holds
    // this Fixture's address, so a Fixture must stay where it was built.
    explicit Fixture(const QString &file)
        : scheduler(file, nullptr)
    {
        // An event kind is given no callback here: it is what fire() names, while the action below
        // is what runs.
        scheduler.addKind({QStringLiteral("PosEvent"), QRecorderScheduler::Event,
            QStringLiteral("PosSchedulerEventConfig"), QStringLiteral("POS event"),
            QStringLiteral("pos"), QStringLiteral("pos"), QStringLiteral("POS")});
        scheduler.addKind({QStringLiteral("SerialWrite"), QRecorderScheduler::Action,
                              QStringLiteral("SerialPortWriteSchedulerConfig"),
                              QStringLiteral("Write data to serial port"), QString(),
                              QStringLiteral("serial"), QStringLiteral("Serial ports")},
            [this](const QByteArray &) { ++runs; });
        // The Get command has no store of its own. The scheduler hands over the bytes kept from
        // the Set request, and the lambda turns that request into the Get response, copying the
        // name and the posId.
        scheduler.addItemCommands(IfPosGetSchedulerEvent::kId, IfPosSetSchedulerEvent::kId,
            [](const QString &, const QString &, const QByteArray &stored) {
                QSetPosSchedulerEventRequest set;
                decodeVideoLink(stored.constData(), stored.size(), set);
                QGetPosSchedulerEventResponse res;
                res.name = set.name;
                res.posId = set.posId;
                return QRecorderAnswer {QRecorderResult::kDone, encodeVideoLink(res)};
            });
    }
    QRecorderScheduler scheduler;
    int runs = 0;
};

// Adds an item and returns the id the scheduler gave it. Events and actions share the request and
// response records, so the type alone decides the list, and eventId is also where an action's id
// comes back.
QString addItem(QRecorderScheduler &s, const QIfId &type, const QString &task, const QString &f)
{
    QSchedulerAddEventReq add;
    add.taskId = task;
    add.factoryId = f;
    return answerOf<QSchedulerAddEventRes>(ask(s, type, add)).eventId;
}

// Walks one task through its life: made, filled, set up, fired, read back by a second scheduler on
// the same file, then removed. The steps build on each other, so their order matters.
TEST(RecorderScheduler, TaskEditorRoundTripFiresAndSurvivesRestart)
{
    // Declared before the fixtures so that the folder, which is deleted with this object, outlasts
    // both schedulers.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("recorder.ini"));
    QString eventId, actionId;
    {
        // The inner block ends this scheduler before the second one is built on the file, so what
        // is found later can't come from the first one's memory.
        Fixture f(file);
        // The factory list names the kinds with their forms, by category.
        const auto list = answerOf<QSchedulerFactoryListRes>(
            ask(f.scheduler, IfSchedulerGetFactoryList::kId, QSchedulerFactoryListReq()));
        EXPECT_TRUE(list.events.contains(QStringLiteral(
            "<item object=\"PosEvent\" config=\"PosSchedulerEventConfig\" text=\"POS event\"")))
            << list.events.toStdString();
        EXPECT_TRUE(list.actions.contains(QStringLiteral("SerialPortWriteSchedulerConfig")));
        // No condition kind was registered; the empty list is still one empty item and not an
        // empty string.
        EXPECT_EQ(list.conditions, QStringLiteral("<item></item>"));

        QSchedulerSetTaskItemReq task;
        task.info = {QStringLiteral("task-1"), QStringLiteral("Till alarm"), true};
        EXPECT_EQ(ask(f.scheduler, IfSchedulerSetTaskItem::kId, task).code, 1);
        eventId = addItem(f.scheduler, IfSchedulerAddEvent::kId, "task-1", "PosEvent");
        actionId = addItem(f.scheduler, IfSchedulerAddAction::kId, "task-1", "SerialWrite");
        // The id is the factory id and a three-digit number. The action gets 001 as well although
        // it was added second, so the two kinds don't share one count.
        EXPECT_EQ(eventId, QStringLiteral("PosEvent.001"));
        EXPECT_EQ(actionId, QStringLiteral("SerialWrite.001"));
        // A kind of the wrong list, an unknown factory or task: refused.
        QSchedulerAddEventReq wrong {QStringLiteral("task-1"), QStringLiteral("SerialWrite")};
        EXPECT_EQ(ask(f.scheduler, IfSchedulerAddEvent::kId, wrong).code, 2);
        wrong.factoryId = QStringLiteral("Nothing");
        EXPECT_EQ(ask(f.scheduler, IfSchedulerAddAction::kId, wrong).code, 2);
        // The factory is right this time, so the refusal can only be due to the task.
        wrong = {QStringLiteral("task-9"), QStringLiteral("PosEvent")};
        EXPECT_EQ(ask(f.scheduler, IfSchedulerAddEvent::kId, wrong).code, 2);

        QSetPosSchedulerEventRequest set;
        set.taskId = QStringLiteral("task-1");
        set.eventId = eventId;
        set.posId = 2;
        set.name = QStringLiteral("Refund");
        EXPECT_EQ(ask(f.scheduler, IfPosSetSchedulerEvent::kId, set).code, 1);
        // The rest of the record is still valid, so it is the item id that gets this refused. The
        // settings stored just before must survive it; they are read back after the restart.
        set.eventId = QStringLiteral("PosEvent.077"); // no such item
        EXPECT_EQ(ask(f.scheduler, IfPosSetSchedulerEvent::kId, set).code, 2);

        // Firing runs the task's action when the event's settings match.
        auto isRefund = [](const QByteArray &stored) {
            // The predicate sees the stored bytes of an event, which are the whole Set request,
            // and has to decode them itself. A failed decode counts as no match.
            QSetPosSchedulerEventRequest s;
            return decodeVideoLink(stored.constData(), stored.size(), s)
                && s.name == QLatin1String("Refund");
        };
        EXPECT_EQ(f.scheduler.fire(QStringLiteral("PosEvent"), isRefund), 1);
        EXPECT_EQ(f.runs, 1);
        // The event exists but its settings are turned down, so the result is 0 and the run
        // counter below must stay at 1.
        EXPECT_EQ(
            f.scheduler.fire(QStringLiteral("PosEvent"), [](const QByteArray &) { return false; }),
            0);
        EXPECT_EQ(f.runs, 1);
    }
    // Restarted from the same file: the task, its items and their settings.
    Fixture f(file);
    const auto tasks = answerOf<QSchedulerTasksRes>(
        ask(f.scheduler, IfSchedulerGetTasks::kId, QSchedulerTasksReq()));
    // Fatal, because the next lines index the first entry.
    ASSERT_EQ(tasks.taskList.size(), 1);
    EXPECT_EQ(tasks.taskList[0].name, QStringLiteral("Till alarm"));
    EXPECT_TRUE(tasks.taskList[0].status);
    QSchedulerGetTaskItemReq get;
    get.id = QStringLiteral("task-1");
    const auto items
        = answerOf<QSchedulerGetTaskItemRes>(ask(f.scheduler, IfSchedulerGetTaskItem::kId, get));
    EXPECT_EQ(items.eventCount, 1);
    EXPECT_TRUE(items.events.contains(QStringLiteral("object=\"PosEvent.001\"")));
    EXPECT_TRUE(items.actions.contains(QStringLiteral("object=\"SerialWrite.001\"")));
    QGetPosSchedulerEventRequest getEvent;
    getEvent.taskId = QStringLiteral("task-1");
    getEvent.eventId = eventId;
    // Goes through the Get lambda of the second Fixture, so the name and the posId can only have
    // come from the file.
    const auto event = answerOf<QGetPosSchedulerEventResponse>(
        ask(f.scheduler, IfPosGetSchedulerEvent::kId, getEvent));
    EXPECT_EQ(event.name, QStringLiteral("Refund"));
    EXPECT_EQ(event.posId, 2);

    // Removing the event, then the task.
    QSchedulerDelEventReq del {QStringLiteral("task-1"), eventId};
    EXPECT_EQ(ask(f.scheduler, IfSchedulerDelEvent::kId, del).code, 1);
    // The same request again: the item is gone by now, so a repeated removal is refused and not
    // passed over in silence.
    EXPECT_EQ(ask(f.scheduler, IfSchedulerDelEvent::kId, del).code, 2);
    QSchedulerDelTaskItemReq delTask;
    delTask.id = QStringLiteral("task-1");
    // The task still holds its action here, so a task need not be emptied before it is removed.
    EXPECT_EQ(ask(f.scheduler, IfSchedulerDelTaskItem::kId, delTask).code, 1);
    EXPECT_TRUE(answerOf<QSchedulerTasksRes>(
        ask(f.scheduler, IfSchedulerGetTasks::kId, QSchedulerTasksReq()))
                    .taskList.isEmpty());
}

TEST(RecorderScheduler, BoundsAndOtherObjects)
{
    Fixture f {QString()};
    QSchedulerSetTaskItemReq task;
    // Fills the task list to its bound with distinct ids, t0 upwards. ASSERT stops at the first
    // refusal, since the checks after the loop mean something only with a full list.
    for (int i = 0; i < QRecorderScheduler::kMaxTasks; ++i) {
        task.info.id = QStringLiteral("t%1").arg(i);
        ASSERT_EQ(ask(f.scheduler, IfSchedulerSetTaskItem::kId, task).code, 1);
    }
    task.info.id = QStringLiteral("one too many");
    EXPECT_EQ(ask(f.scheduler, IfSchedulerSetTaskItem::kId, task).code, 2);
    task.info.id.clear();
    EXPECT_EQ(ask(f.scheduler, IfSchedulerSetTaskItem::kId, task).code, 2);
    for (int i = 0; i < QRecorderScheduler::kMaxItems; ++i)
        ASSERT_FALSE(addItem(f.scheduler, IfSchedulerAddEvent::kId, "t0", "PosEvent").isEmpty());
    // Sent with ask() and not addItem(), which would report the expected refusal as a failure.
    QSchedulerAddEventReq add {QStringLiteral("t0"), QStringLiteral("PosEvent")};
    EXPECT_EQ(ask(f.scheduler, IfSchedulerAddEvent::kId, add).code, 2);
    // A request that does not decode.
    QRecorderRequest r;
    // No data is set, so there is no record to decode. The object's longer name is used here where
    // ask() uses the short one; both must reach the scheduler.
    r.object = QStringLiteral("object.scheduler");
    r.type = IfSchedulerGetTaskItem::kId;
    QRecorderAnswer a;
    // True with code 2 says that the command was the scheduler's but was refused; false, as below
    // for the POS object, says that it was not the scheduler's to answer.
    EXPECT_TRUE(f.scheduler.request(r, &a));
    EXPECT_EQ(a.code, 2);
    // Commands of other objects are not the scheduler's.
    r.object = QStringLiteral("object.pos");
    EXPECT_FALSE(f.scheduler.request(r, &a));
}

} // namespace schedulertest
