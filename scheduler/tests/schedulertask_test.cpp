// The task: loading and saving its items, the running rule, starting,
// stopping and triggering its actions, its item lists and parameter table.

#include "testitems.h"

#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/scheduler.h"
#include "scheduler/schedulertask.h"

#include <QDomDocument>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Given an application whose settings are usable on the test thread, and a
// task group "schedulertest.t" in them. Tasks and items run on the test
// thread here: the application's scheduler thread is not started.
class TaskTest : public ::testing::Test
{
protected:
    // The profile comes first, before a test opens a settings group. The journal is one object for
    // the whole process, so lines left by an earlier test are thrown away here.
    void SetUp() override
    {
        test.useProfile("user");
        TestJournal::instance().take();
    }

    QIfHolder<IfSettings> group(const QString &name)
    {
        // The check is an EXPECT because a function that returns a value cannot use ASSERT. On
        // failure the holder is returned as it stands.
        QIfHolder<IfSettings> settings;
        EXPECT_TRUE(test.app().settingsManager()->globalGroup(name, settings.slot()));
        return settings;
    }

    // A test that wants items loaded has to write their settings before this call. Different ids
    // give tasks with separate settings groups.
    std::unique_ptr<QSchedulerTask> makeTask(const QString &id = "t")
    {
        return std::make_unique<QSchedulerTask>(
            &test.app(), group("schedulertest." + id).get(), id);
    }

    // Follows the path a user-made item takes: the settings group is named after task and item,
    // for example "schedulertest.t.TestEvent.001", and the kind is chosen by its factory id. Both
    // kinds create a TestEvent, which makes the cast valid. The task owns the item, so the
    // returned pointer must not be used after the item is removed or the task is gone.
    TestEvent *addEvent(QSchedulerTask &task, const QString &id, bool condition = false)
    {
        QIfHolder<IfSettings> settings = group("schedulertest." + task.taskId() + "." + id);
        IfSchedulerEvent *item = test.app().schedulerItemFactory()->createEvent(
            condition ? "TestCondition" : "TestEvent", &task, settings.get(), nullptr, id);
        EXPECT_TRUE(condition ? task.addCondition(item) : task.addEvent(item));
        return static_cast<TestEvent *>(item);
    }

    void addAction(QSchedulerTask &task, const QString &id)
    {
        QIfHolder<IfSettings> settings = group("schedulertest." + task.taskId() + "." + id);
        EXPECT_TRUE(task.addAction(test.app().schedulerItemFactory()->createAction(
            "TestAction", &task, settings.get(), nullptr, id)));
    }

    // Reading empties the journal, so each expectation covers only what happened since the
    // previous call.
    QStringList journal() { return TestJournal::instance().take(); }

    TestApp test;
};

// Indent -1 makes QDom add no white space, so a list without items is exactly "<item/>".
QString document(QSchedulerTask &task, int kind)
{
    QDomDocument doc;
    QDomElement root = doc.createElement("item");
    doc.appendChild(root);
    task.writeItems(kind, root);
    return doc.toString(-1);
}

} // namespace

TEST_F(TaskTest, RunsWhileEnabledAllConditionsHoldAndOneEventHolds)
{
    struct Row
    {
        std::vector<bool> events;
        std::vector<bool> conditions;
        bool enabled;
        bool running;
    };
    // "All" of no conditions is true and "one" of no events is false. So {true} with no conditions
    // runs, while no events with a true condition does not.
    const Row rows[] = {
        {{}, {}, true, false},
        {{false}, {}, true, false},
        {{true}, {}, true, true},
        {{false, true}, {}, true, true},
        {{true}, {true}, true, true},
        {{true, true}, {true, false}, true, false},
        {{}, {true}, true, false},
        {{true}, {}, false, false},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(index);
        // A task of its own for each row ("r0", "r1" and so on) keeps the items saved by one row
        // from being loaded by the next.
        auto task = makeTask(QString("r%1").arg(index++));
        task->setEnabled(row.enabled);
        // The action has to be there before the events become active, so that the journal shows a
        // start at the moment the rule turns true.
        addAction(*task, "TestAction.001");
        int n = 0;
        // Conditions go in before events. The other way round, the row {true, true} with {true,
        // false} would run as soon as its first event was active and stop when a condition was
        // added, leaving a start and a stop in the journal where none are expected.
        for (bool active : row.conditions)
            addEvent(*task, QString("TestCondition.%1").arg(++n), true)->setActive(active);
        for (bool active : row.events)
            addEvent(*task, QString("TestEvent.%1").arg(++n))->setActive(active);
        EXPECT_EQ(task->isRunning(), row.running);
        EXPECT_EQ(journal(), row.running ? QStringList {"start TestAction.001"} : QStringList());
        // Destroying a running task stops its actions. A task that was not running must not send a
        // stop.
        task.reset();
        EXPECT_EQ(journal(), row.running ? QStringList {"stop TestAction.001"} : QStringList());
    }
}

TEST_F(TaskTest, StartsAndStopsOncePerChangeAndTriggersOnEveryFiring)
{
    auto task = makeTask();
    addAction(*task, "TestAction.001");
    TestEvent *condition = addEvent(*task, "TestCondition.001", true);
    condition->setActive(true);
    TestEvent *first = addEvent(*task, "TestEvent.001");
    TestEvent *second = addEvent(*task, "TestEvent.002");

    // The first active event completes the rule and starts the action. The second one changes
    // nothing about the result, so only one start is expected.
    first->setActive(true);
    second->setActive(true);
    EXPECT_EQ(journal(), QStringList {"start TestAction.001"});
    // No values are passed, so the name in the journal line was filled in from the event's own
    // name.
    second->fire();
    EXPECT_EQ(journal(),
        QStringList {"trigger TestAction.001 by TestEvent.002 running 1 name Test TestEvent.002"});

    condition->setActive(false);
    // The repeated report leaves the result of the rule as it was and must not produce a second
    // stop.
    condition->setActive(false);
    EXPECT_EQ(journal(), QStringList {"stop TestAction.001"});
    second->fire(); // a condition does not hold
    EXPECT_EQ(journal(), QStringList());
    condition->setActive(true);
    EXPECT_EQ(journal(), QStringList {"start TestAction.001"});

    // A condition that reports a firing is ignored, also under an event's id.
    TestEvent *twin = addEvent(*task, "TestEvent.001", true);
    // Adding the inactive twin already broke the rule and stopped the action; this call makes it
    // hold again. That is why a stop and a start are expected without the events changing.
    twin->setActive(true);
    EXPECT_EQ(
        journal(), (QStringList {"stop TestAction.001", "start TestAction.001"})); // added inactive
    // The task has to tell the twin from the event by more than its id. A search by id alone would
    // find the real "TestEvent.001" and trigger the action.
    twin->fire();
    EXPECT_EQ(journal(), QStringList());

    task->setEnabled(false);
    EXPECT_EQ(journal(), QStringList {"stop TestAction.001"});
    // A firing while the task is disabled is dropped, not kept for later: after enabling, the
    // journal holds the start and just one trigger.
    first->fire(QSchedulerValues {{"EventName", "given"}});
    EXPECT_EQ(journal(), QStringList());
    task->setEnabled(true);
    first->fire(QSchedulerValues {{"EventName", "given"}}); // the event's values win
    EXPECT_EQ(journal(),
        (QStringList {"start TestAction.001",
            "trigger TestAction.001 by TestEvent.001 running 1 name given"}));

    // An action removed while running is stopped before it is deleted.
    EXPECT_TRUE(task->removeAction("TestAction.001"));
    // The id is already gone, so the second call reports false and adds no further stop.
    EXPECT_FALSE(task->removeAction("TestAction.001"));
    EXPECT_EQ(journal(), QStringList {"stop TestAction.001"});
}

TEST_F(TaskTest, ItemsComeBackFromTheSettingsAndAMissingKindKeepsItsPlace)
{
    {
        QIfHolder<IfSettings> settings = group("schedulertest.t");
        settings->setValue("name", "Night");
        settings->setValue("enabled", false);
        // "Gone.001" belongs to no registered kind. It stands first so that the test also notices
        // if saving moved it to the end.
        settings->setValue("events", QStringList {"Gone.001", "TestEvent.002"});
        settings->setValue("actions", QStringList {"TestAction.001"});
        group("schedulertest.t.Gone.001")->setValue("kept", 7);
        group("schedulertest.t.TestEvent.002")->setValue("active", true);
    }
    auto task = makeTask();
    EXPECT_EQ(task->name(), QStringLiteral("Night"));
    EXPECT_FALSE(task->isEnabled());
    // Two ids are stored but only one could be created. The count covers live items only.
    EXPECT_EQ(task->eventCount(), 1);
    ASSERT_NE(task->findEvent("TestEvent.002"), nullptr);
    // The item read "active" from its own group while being constructed. Its state does not depend
    // on the task, which is still disabled here.
    EXPECT_TRUE(task->findEvent("TestEvent.002")->isActive());
    EXPECT_NE(task->findAction("TestAction.001"), nullptr);

    // Saving keeps the id of the item whose kind is missing, and its settings.
    task->setEnabled(true);
    // Enabling the task wrote its settings again, so this compares a saved list and not the one
    // stored at the start.
    EXPECT_EQ(group("schedulertest.t")->value("events").toStringList(),
        (QStringList {"Gone.001", "TestEvent.002"}));
    EXPECT_EQ(group("schedulertest.t.Gone.001")->value("kept").toInt(), 7);
    // The loaded event is active and there are no conditions, so enabling was all that was needed.
    EXPECT_TRUE(task->isRunning());
    // Its id is not given to a new item.
    EXPECT_EQ(
        QScheduler::nextItemId(*task, QSchedulerKind::Event, "Gone"), QStringLiteral("Gone.002"));

    // Removing an item drops its settings group.
    EXPECT_TRUE(task->removeEvent("TestEvent.002"));
    // The group is opened anew by name, so this looks at the settings and not at anything the
    // deleted item held.
    EXPECT_TRUE(group("schedulertest.t.TestEvent.002")->values().isEmpty());
    EXPECT_EQ(group("schedulertest.t")->value("events").toStringList(), QStringList {"Gone.001"});
    // The kept id "Gone.001" does not count as an event, so no active one is left.
    EXPECT_FALSE(task->isRunning());
}

TEST_F(TaskTest, NumbersItemIdsPerKindAndList)
{
    {
        QIfHolder<IfSettings> settings = group("schedulertest.t");
        // "TestEvents" begins with "TestEvent", so comparing by prefix alone would mix up the two
        // number series. The second id has no number at its end.
        settings->setValue(
            "events", QStringList {"TestEvents.005", "TestEvent.abc", "TestEvent.009"});
        // An event's id in the action list forces the clash: conditions have no "TestEvent" yet
        // and would begin with .001, but the actions hold that, so .002 is next. The .009 among
        // the events does not lift the number to .010.
        settings->setValue("actions", QStringList {"TestEvent.001"});
    }
    auto task = makeTask();
    struct Row
    {
        int kind;
        const char *factory;
        const char *id;
    };
    const Row rows[] = {
        {QSchedulerKind::Event, "TestEvent",
            "TestEvent.010"}, // after .009 comes .010; "abc" counts 0
        {QSchedulerKind::Event, "TestEvents", "TestEvents.006"},
        {QSchedulerKind::Event, "Other", "Other.001"},
        {QSchedulerKind::Condition, "TestCondition", "TestCondition.001"},
        // Numbered within its list, but never an id another list holds
        // (both would share one settings group).
        {QSchedulerKind::Condition, "TestEvent", "TestEvent.002"},
        {QSchedulerKind::Action, "TestAction", "TestAction.001"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(QScheduler::nextItemId(*task, row.kind, row.factory), QString(row.id))
            << row.factory;
}

TEST_F(TaskTest, DescribesItsItemsAndTheVariablesOfItsEvents)
{
    auto task = makeTask();
    EXPECT_EQ(document(*task, QSchedulerKind::Event), QStringLiteral("<item/>"));
    QSchedulerParameters parameters = task->parameters();
    // These six names are offered even though the task has no events yet.
    EXPECT_EQ(parameters.keys(),
        (QStringList {"Date", "DateNumeric", "EventName", "Percent", "Time", "TimeNumeric"}));
    EXPECT_TRUE(parameters.value("Date").allEvents);

    TestEvent *one = addEvent(*task, "TestEvent.001");
    // One name that the scheduler has a description for and one that only this event knows.
    one->setParameters({{"SourceName", "from the event"}, {"Custom", "mine"}});
    addEvent(*task, "TestEvent.002");
    addEvent(*task, "TestEvent.003");
    addAction(*task, "TestAction.001");

    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(document(*task, QSchedulerKind::Event)));
    const QDomElement first = doc.documentElement().firstChildElement();
    // The icon attribute carries the item's id, not the icon name its factory was registered with.
    EXPECT_EQ(first.attribute("icon"), QStringLiteral("TestEvent.001"));
    EXPECT_EQ(first.attribute("object"), QStringLiteral("TestEvent.001"));
    EXPECT_EQ(first.attribute("text"), QStringLiteral("Test TestEvent.001"));
    // Three events; the action added above is not part of this list.
    EXPECT_EQ(doc.documentElement().childNodes().size(), 3);
    EXPECT_EQ(document(*task, QSchedulerKind::Condition), QStringLiteral("<item/>"));

    parameters = task->parameters();
    // The six general variables plus SourceName and Custom. A name appears once, however many
    // events there are.
    EXPECT_EQ(parameters.size(), 8);
    const QSchedulerParameter source = parameters.value("SourceName");
    // For a known name the built-in description wins over the event's text "from the event".
    // Custom has none, so the event's own "mine" is shown.
    EXPECT_EQ(
        source.description, QStringLiteral("Source name ( camera name, alarm input name etc. ) "));
    EXPECT_FALSE(source.allEvents);
    // Each event is put on a line of its own, with a line break in front of the first as well. The
    // first event, which was given SourceName above, is not named.
    EXPECT_EQ(source.info, QStringLiteral("\r\nTest TestEvent.002\r\nTest TestEvent.003"));
    EXPECT_EQ(parameters.value("Custom").description, QStringLiteral("mine"));
    EXPECT_TRUE(parameters.value("Percent").allEvents);
    EXPECT_TRUE(parameters.value("Percent").info.isEmpty());
}
