// The scheduler plug-in in a running application: commands through the
// object "scheduler..tolmarc", persistence across a log-out and log-in, item
// commands routed to their items, and the access rules.

#include "testitems.h"

#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifuserex.h"
#include "core/taskscheduler.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/scheduler.h"
#include "tests/support/deviceuser.h"
#include "tests/support/waitfor.h"

#include <QDomDocument>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A server user: access to the devices listed, administrator of some.
tolmarc::test::UserRights userRights(const QStringList &access, const QStringList &admin)
{
    tolmarc::test::UserRights rights;
    // The login is the same for all users made here; only the two device lists decide what a user
    // may do.
    rights.login = QStringLiteral("user");
    rights.devices = access;
    rights.administered = admin;
    return rights;
}

// Given a started application with the plug-in "scheduler.tolmarc" and the
// test kinds, logged in as "user".
class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The journal is one shared instance that outlives the fixture, so entries left by an
        // earlier test are dropped before anything starts.
        TestJournal::instance().take();
        plugin = new QScheduler("tolmarc");
        // The plug-in has to be in place before initApplication(), and the log-in comes last
        // because it brings the stored tasks back.
        ASSERT_TRUE(app().pluginManagerObject().addPlugin(plugin));
        app().initApplication();
        login();
    }
    void TearDown() override { app().exitApplication(); }

    QApp &app() { return test.app(); }
    // A failed ASSERT returns only from this helper, not from the test that called it; the same
    // holds for logout().
    void login() { ASSERT_TRUE(app().connectionManager()->connect("user", "login", "secret")); }
    void logout() { ASSERT_TRUE(app().connectionManager()->disconnect()); }

    // Runs the command on the scheduler object and waits for its completion.
    template <class Cmd>
    QIfHolder<Cmd> run(
        const std::function<void(typename Cmd::Request &)> &fill = {}, IfUserEx *user = nullptr)
    {
        QIfHolder<Cmd> cmd = qIoCreate<Cmd>(app().ioManager());
        // EXPECT and an explicit return are used because the ASSERT macros only work in functions
        // that return void.
        EXPECT_TRUE(cmd);
        if (!cmd)
            return cmd;
        // An empty function counts as false, so run<Cmd>() without arguments sends the request
        // with its default values.
        if (fill)
            fill(cmd->requestRecord());
        // Without a user the command carries no context at all, which the scheduler treats like an
        // administrator (see the rights table below).
        if (user)
            cmd->setContext(user);
        QIfHolder<IfObjectProxy> proxy
            = app().objectManager()->object<IfObjectProxy>("scheduler..tolmarc");
        EXPECT_TRUE(proxy);
        if (!proxy)
            return cmd;
        proxy->request(cmd.get());
        // The wait is bounded, so a command that never completes fails the test instead of hanging
        // it; the pending command is still returned.
        EXPECT_TRUE(tolmarc::test::waitFor([&] { return !cmd->isPending(); }, 10000));
        return cmd;
    }

    // Creates the task, or changes name and state if the id exists already. The result is the
    // completion status: in these tests 1 is success, 2 nothing found to work on, 4 refused for
    // lack of rights and 5 an item command that reached no item.
    int setTask(const QString &id, const QString &name, bool enabled, IfUserEx *user = nullptr)
    {
        return run<QSchedulerSetTaskItem>(
            [&](auto &r) {
                r.info = {id, name, enabled};
            },
            user)
            ->status();
    }
    // The scheduler chooses the id, for example "TestEvent.001" for the first "TestEvent" of a
    // task, and this returns it. It is empty when the kind is unknown, so callers compare the id
    // instead of a status.
    QString addEvent(const QString &task, const QString &factory)
    {
        return run<QSchedulerAddEvent>([&](auto &r) {
            r.taskId = task;
            r.factoryId = factory;
        })
            ->responseRecord()
            .eventId;
    }
    QString addAction(const QString &task, const QString &factory)
    {
        return run<QSchedulerAddAction>([&](auto &r) {
            r.taskId = task;
            r.factoryId = factory;
        })
            ->responseRecord()
            .actionId;
    }
    // An item command: the task and event ids in the request decide which item gets it, unlike the
    // task commands, which the scheduler answers itself.
    int setOutput(const QString &task, const QString &event, const QString &output, int activation,
        IfUserEx *user = nullptr)
    {
        return run<QSchedulerSetOutputEvent>(
            [&](auto &r) {
                r.taskId = task;
                r.eventId = event;
                r.output = output;
                r.activationTime = activation;
            },
            user)
            ->status();
    }
    // Gives one line per task, such as "night Night on", made of id, name and state. The tests
    // compare the whole list, so its order matters: it comes sorted by id, with "day" before
    // "night" even when "night" was added first.
    QStringList tasks()
    {
        QStringList result;
        const QIfHolder<QSchedulerGetTasks> cmd = run<QSchedulerGetTasks>();
        for (const QSchedulerTaskInfo &info : cmd->responseRecord().taskList)
            result.append(QString("%1 %2 %3").arg(info.id, info.name, info.status ? "on" : "off"));
        return result;
    }

    // GoogleTest makes a new fixture object for each test, so every test starts with its own
    // application.
    TestApp test;
    QScheduler *plugin = nullptr; // owned by the plug-in manager
};

} // namespace

// Follows one task through its whole life: set up, log-out, log-in, then rename and disable. The
// journal is taken after each step, so every check sees only the starts and stops that step
// caused.
TEST_F(SchedulerTest, TasksAndItemsSurviveALogOutAndLogIn)
{
    EXPECT_EQ(run<QSchedulerGetTasks>()->status(), 1);
    EXPECT_EQ(tasks(), QStringList());
    EXPECT_EQ(setTask("night", "Night", true), 1);
    EXPECT_EQ(setTask("day", "Day", false), 1);
    EXPECT_EQ(addEvent("night", "TestEvent"), QStringLiteral("TestEvent.001"));
    EXPECT_EQ(addAction("night", "TestAction"), QStringLiteral("TestAction.001"));
    // The program is set before the output event, so the action is fully configured by the time
    // the event makes it start.
    EXPECT_EQ(run<QSchedulerSetStartProgram>([](auto &r) {
        r.taskId = "night";
        r.actionId = "TestAction.001";
        r.programName = "/bin/true";
    })->status(),
        1);
    EXPECT_EQ(setOutput("night", "TestEvent.001", "output..live..0..dev..1", 5), 1);
    // The journal was last emptied in SetUp, so this one entry covers the whole configuration:
    // adding the event and the action started nothing more.
    EXPECT_EQ(TestJournal::instance().take(), QStringList {"start TestAction.001"});
    EXPECT_EQ(tasks(), (QStringList {"day Day off", "night Night on"}));

    logout();
    // Logging out stops the running action rather than leaving it active without its task.
    EXPECT_EQ(TestJournal::instance().take(), QStringList {"stop TestAction.001"});
    login();
    EXPECT_EQ(TestJournal::instance().take(),
        QStringList {"start TestAction.001"}); // the event's state came back
    EXPECT_EQ(tasks(), (QStringList {"day Day off", "night Night on"}));

    // The item commands still reach their items after the second log-in.
    QIfHolder<QSchedulerGetStartProgram> program = run<QSchedulerGetStartProgram>([](auto &r) {
        r.taskId = "night";
        r.actionId = "TestAction.001";
    });
    EXPECT_EQ(program->status(), 1);
    // The command was written before the log-out, so the value can only come from the stored
    // settings.
    EXPECT_EQ(program->responseRecord().programName, QStringLiteral("/bin/true"));
    QIfHolder<QSchedulerGetOutputEvent> output = run<QSchedulerGetOutputEvent>([](auto &r) {
        r.taskId = "night";
        r.eventId = "TestEvent.001";
    });
    EXPECT_EQ(output->responseRecord().output, QStringLiteral("output..live..0..dev..1"));

    // Renaming and disabling: the running task stops at once.
    EXPECT_EQ(setTask("night", "Late", false), 1);
    EXPECT_EQ(TestJournal::instance().take(), QStringList {"stop TestAction.001"});
    // The id is unchanged, so "night" was edited in place: its name went from Night to Late and no
    // third task appeared.
    EXPECT_EQ(tasks(), (QStringList {"day Day off", "night Late off"}));
}

// Item ids are the kind, a dot and a number padded to three digits. The next number is one above
// the highest in use for that kind, so the tests below tell a gap in the middle from a freed
// number at the end.
TEST_F(SchedulerTest, ItemIdsAreNumberedPerKindAndReused)
{
    ASSERT_EQ(setTask("t", "T", true), 1);
    QStringList ids;
    // Ten items are needed to reach the step from 009 to 010, where the padding must shrink by one
    // zero.
    for (int i = 0; i < 10; ++i)
        ids.append(addEvent("t", "TestEvent"));
    EXPECT_EQ(ids.first(), QStringLiteral("TestEvent.001"));
    EXPECT_EQ(ids.at(8), QStringLiteral("TestEvent.009"));
    EXPECT_EQ(ids.last(), QStringLiteral("TestEvent.010"));

    auto del = [this](const QString &id) {
        return run<QSchedulerDelEvent>([&](auto &r) {
            r.taskId = "t";
            r.eventId = id;
        })->status();
    };
    EXPECT_EQ(del("TestEvent.005"), 1);
    // The second deletion finds no such event and reports 2.
    EXPECT_EQ(del("TestEvent.005"), 2);
    // With 005 deleted the highest is still 010, so the next is 011. Once 011 is deleted the
    // highest is 010 again, and 011 is given out a second time.
    EXPECT_EQ(addEvent("t", "TestEvent"),
        QStringLiteral("TestEvent.011")); // not reused below the highest
    EXPECT_EQ(del("TestEvent.011"), 1);
    EXPECT_EQ(addEvent("t", "TestEvent"), QStringLiteral("TestEvent.011")); // the highest is reused

    // Conditions are numbered among the conditions; a condition kind added
    // as an event is an event.
    EXPECT_EQ(run<QSchedulerAddCondition>([](auto &r) {
        r.taskId = "t";
        r.factoryId = "TestCondition";
    })
                  ->responseRecord()
                  .conditionId,
        QStringLiteral("TestCondition.001"));
    // The number carries on from the condition TestCondition.001 although this item is an event,
    // so the two ids differ even across the two lists.
    EXPECT_EQ(addEvent("t", "TestCondition"), QStringLiteral("TestCondition.002"));
    QIfHolder<QSchedulerGetTaskItem> item = run<QSchedulerGetTaskItem>([](auto &r) { r.id = "t"; });
    // Ten events were added, 005 was removed, and 011 was added, removed and added again, which
    // leaves ten. The condition kind added as an event makes eleven; TestCondition.001 is a
    // condition and is not counted.
    EXPECT_EQ(item->responseRecord().eventCount, 11);

    // Unknown kinds and tasks add nothing.
    QIfHolder<QSchedulerAddEvent> unknown = run<QSchedulerAddEvent>([](auto &r) {
        r.taskId = "t";
        r.factoryId = "NoSuchKind";
    });
    EXPECT_EQ(unknown->status(), 2);
    EXPECT_TRUE(unknown->responseRecord().eventId.isEmpty());
    // "TestEvent" is a known kind, but not one that can serve as an action, so it is refused like
    // an unknown one.
    EXPECT_EQ(run<QSchedulerAddAction>([](auto &r) {
        r.taskId = "t";
        r.factoryId = "TestEvent";
    })->status(),
        2);
    EXPECT_EQ(run<QSchedulerAddEvent>([](auto &r) {
        r.taskId = "none";
        r.factoryId = "TestEvent";
    })->status(),
        2);
}

// Checks the two descriptions a client builds its editor from: the kinds on offer, as XML grouped
// by category, and the contents of a single task.
TEST_F(SchedulerTest, ListsFactoriesAndDescribesATask)
{
    QIfHolder<QSchedulerGetFactoryList> list = run<QSchedulerGetFactoryList>();
    EXPECT_EQ(list->status(), 1);
    QDomDocument events;
    ASSERT_TRUE(events.setContent(list->responseRecord().events));
    // The root element holds one element per category, and each of these holds its kinds with the
    // id in the "object" attribute.
    const QDomElement inputs = events.documentElement().firstChildElement();
    EXPECT_EQ(inputs.attribute("category"), QStringLiteral("inputs"));
    EXPECT_EQ(inputs.firstChildElement().attribute("object"), QStringLiteral("TestEvent"));
    EXPECT_TRUE(list->responseRecord().conditions.contains("TestCondition"));
    // The quotes in the search text match a whole attribute value, so a longer name that merely
    // contains TestEvent would not count.
    EXPECT_FALSE(list->responseRecord().conditions.contains("\"TestEvent\""));
    EXPECT_TRUE(list->responseRecord().actions.contains("TestAction"));

    ASSERT_EQ(setTask("t", "T", true), 1);
    QIfHolder<QSchedulerGetTaskItem> item = run<QSchedulerGetTaskItem>([](auto &r) { r.id = "t"; });
    EXPECT_EQ(item->status(), 1);
    // A task without items describes each of its lists as a bare item element, not as an empty
    // text.
    EXPECT_EQ(item->responseRecord().events, QStringLiteral("<item/>"));
    EXPECT_EQ(item->responseRecord().conditions, QStringLiteral("<item/>"));
    EXPECT_EQ(item->responseRecord().actions, QStringLiteral("<item/>"));
    EXPECT_EQ(item->responseRecord().eventCount, 0);
    QStringList names;
    for (const QSchedulerParamItem &param : item->responseRecord().paramList)
        names.append(param.param);
    // Both the names and their order are compared, so a new parameter has to be added here in its
    // place.
    EXPECT_EQ(names,
        (QStringList {"Date", "DateNumeric", "EventName", "Percent", "Time", "TimeNumeric"}));
    // Asking for a task that does not exist reports 2, as deleting one does.
    EXPECT_EQ(run<QSchedulerGetTaskItem>([](auto &r) { r.id = "none"; })->status(), 2);
}

// The id "a.b" starts with "a" and a dot, so a deletion that went by a plain name prefix in the
// settings would take the second task along with the first.
TEST_F(SchedulerTest, DeletingATaskRemovesOnlyItsOwnSettings)
{
    ASSERT_EQ(setTask("a", "A", true), 1);
    ASSERT_EQ(setTask("a.b", "AB", true), 1);
    ASSERT_EQ(addEvent("a", "TestEvent"), QStringLiteral("TestEvent.001"));
    // Items are numbered within their own task, so both tasks hold a TestEvent.001; the output
    // "kept" marks the one that has to survive.
    ASSERT_EQ(addEvent("a.b", "TestEvent"), QStringLiteral("TestEvent.001"));
    ASSERT_EQ(setOutput("a.b", "TestEvent.001", "kept", 0), 1);

    EXPECT_EQ(run<QSchedulerDelTaskItem>([](auto &r) { r.id = "a"; })->status(), 1);
    EXPECT_EQ(run<QSchedulerDelTaskItem>([](auto &r) { r.id = "a"; })->status(), 2);
    EXPECT_EQ(tasks(), QStringList {"a.b AB on"});

    // Logging in again reads the tasks back from the settings, so this shows that "a" is gone from
    // there too and that "a.b" is complete.
    logout();
    login();
    EXPECT_EQ(tasks(), QStringList {"a.b AB on"});
    QIfHolder<QSchedulerGetOutputEvent> output = run<QSchedulerGetOutputEvent>([](auto &r) {
        r.taskId = "a.b";
        r.eventId = "TestEvent.001";
    });
    EXPECT_EQ(output->status(), 1);
    EXPECT_EQ(output->responseRecord().output, QStringLiteral("kept"));

    // A new task of the deleted id starts empty.
    ASSERT_EQ(setTask("a", "Again", true), 1);
    // The event count of 0 shows that the event of the earlier "a" was not left behind in the
    // settings for the new task to pick up.
    EXPECT_EQ(
        run<QSchedulerGetTaskItem>([](auto &r) { r.id = "a"; })->responseRecord().eventCount, 0);
    EXPECT_EQ(tasks(), (QStringList {"a Again on", "a.b AB on"}));
}

// Item commands report 5 when no item takes them, whether the event, the task or a kind that
// handles the command is missing. Adding and deleting report 2 in such cases.
TEST_F(SchedulerTest, ItemCommandsThatReachNoItemCompleteWithInvalidArgument)
{
    ASSERT_EQ(setTask("t", "T", true), 1);
    ASSERT_EQ(addEvent("t", "TestEvent"), QStringLiteral("TestEvent.001"));
    EXPECT_EQ(setOutput("t", "TestEvent.001", "o", 0), 1);
    EXPECT_EQ(setOutput("t", "TestEvent.002", "o", 0), 5);
    EXPECT_EQ(setOutput("none", "TestEvent.001", "o", 0), 5);
    // No kind dispatches the layout commands in this program.
    EXPECT_EQ(run<QSchedulerSetLayoutAction>([](auto &r) {
        r.taskId = "t";
        r.actionId = "x";
    })->status(),
        5);
    // The failed commands changed nothing; in particular, naming the task "none" did not create
    // it.
    EXPECT_EQ(tasks(), QStringList {"t T on"});
}

TEST_F(SchedulerTest, EveryCommandNeedsTheAdministratorRight)
{
    ASSERT_EQ(setTask("t", "T", true), 1);
    ASSERT_EQ(addEvent("t", "TestEvent"), QStringLiteral("TestEvent.001"));
    // The rights are tied to the device "tolmarc", the name the plug-in was given in SetUp. The
    // viewer may access it, the admin also administers it, and the stranger administers only
    // another device, which must not count here.
    QIfHolder<tolmarc::test::DeviceUser> viewer(
        new tolmarc::test::DeviceUser(userRights({"tolmarc"}, {})));
    QIfHolder<tolmarc::test::DeviceUser> admin(
        new tolmarc::test::DeviceUser(userRights({"tolmarc"}, {"tolmarc"})));
    QIfHolder<tolmarc::test::DeviceUser> stranger(
        new tolmarc::test::DeviceUser(userRights({"other"}, {"other"})));

    // Reading shows the tasks with their programs, mail addresses and
    // outputs: access to the device is not enough.
    EXPECT_EQ(run<QSchedulerGetTasks>({}, viewer.get())->status(), 4);
    EXPECT_EQ(run<QSchedulerGetFactoryList>({}, viewer.get())->status(), 4);
    EXPECT_EQ(run<QSchedulerGetTaskItem>([](auto &r) { r.id = "t"; }, viewer.get())->status(), 4);
    EXPECT_EQ(run<QSchedulerGetOutputEvent>(
                  [](auto &r) {
                      r.taskId = "t";
                      r.eventId = "TestEvent.001";
                  },
                  viewer.get())
                  ->status(),
        4);
    EXPECT_EQ(run<QSchedulerGetTasks>({}, stranger.get())->status(), 4);

    EXPECT_EQ(setTask("t", "Renamed", false, viewer.get()), 4);
    // The refusal has to cover creating a task as well as changing one, since both go through the
    // same command.
    EXPECT_EQ(setTask("new", "New", true, viewer.get()), 4);
    EXPECT_EQ(run<QSchedulerAddAction>(
                  [](auto &r) {
                      r.taskId = "t";
                      r.factoryId = "TestAction";
                  },
                  viewer.get())
                  ->status(),
        4);
    EXPECT_EQ(run<QSchedulerDelEvent>(
                  [](auto &r) {
                      r.taskId = "t";
                      r.eventId = "TestEvent.001";
                  },
                  viewer.get())
                  ->status(),
        4);
    EXPECT_EQ(run<QSchedulerDelTaskItem>([](auto &r) { r.id = "t"; }, viewer.get())->status(), 4);
    EXPECT_EQ(setOutput("t", "TestEvent.001", "changed", 0, viewer.get()), 4);
    EXPECT_EQ(setOutput("t", "TestEvent.001", "changed", 0, stranger.get()), 4);
    // These reads carry no user and so pass the rights check; they show the true state, in which
    // none of the refused commands left a trace.
    EXPECT_EQ(tasks(), QStringList {"t T on"});
    EXPECT_EQ(run<QSchedulerGetOutputEvent>([](auto &r) {
        r.taskId = "t";
        r.eventId = "TestEvent.001";
    })
                  ->responseRecord()
                  .output,
        QString());

    // The administrator repeats commands that were refused above, so it was the missing right, not
    // a bad request, that stopped them.
    EXPECT_EQ(setTask("t", "Renamed", true, admin.get()), 1);
    EXPECT_EQ(setOutput("t", "TestEvent.001", "changed", 0, admin.get()), 1);
    EXPECT_EQ(tasks(), QStringList {"t Renamed on"});
}

// Runs each kind of command for three callers: a user with device access only, no user at all, and
// an administrator. A new command needs a row here; the row gives the status expected once the
// rights check is passed.
TEST_F(SchedulerTest, RightsTableForReadingAndConfiguringCommands)
{
    ASSERT_EQ(setTask("t", "T", true), 1);
    ASSERT_EQ(addEvent("t", "TestEvent"), QStringLiteral("TestEvent.001"));
    QIfHolder<tolmarc::test::DeviceUser> accessOnly(
        new tolmarc::test::DeviceUser(userRights({"tolmarc"}, {})));
    QIfHolder<tolmarc::test::DeviceUser> admin(
        new tolmarc::test::DeviceUser(userRights({"tolmarc"}, {"tolmarc"})));

    using Run = std::function<int(IfUserEx *)>;
    struct Row
    {
        const char *command;
        // Runs the command for the given user and returns its status; a null user means no
        // context.
        Run run;
        int allowed; // the result without a context and for the administrator
    };
    // The allowed calls really take effect, twice per row, so each row must be repeatable and
    // leave "t" and TestEvent.001 in place for the rows after it.
    const Row rows[] = {
        {"GetTasks", [&](IfUserEx *u) { return run<QSchedulerGetTasks>({}, u)->status(); }, 1},
        {"GetFactoryList",
            [&](IfUserEx *u) { return run<QSchedulerGetFactoryList>({}, u)->status(); }, 1},
        {"GetTaskItem",
            [&](IfUserEx *u) {
                return run<QSchedulerGetTaskItem>([](auto &r) { r.id = "t"; }, u)->status();
            },
            1},
        {"item Get",
            [&](IfUserEx *u) {
                return run<QSchedulerGetOutputEvent>(
                    [](auto &r) {
                        r.taskId = "t";
                        r.eventId = "TestEvent.001";
                    },
                    u)
                    ->status();
            },
            1},
        {"SetTaskItem", [&](IfUserEx *u) { return setTask("t", "T", true, u); }, 1},
        {"DelTaskItem",
            [&](IfUserEx *u) {
                // The delete rows name an item that does not exist. A status of 2 still proves
                // that the command got past the rights check, and nothing is removed that a later
                // row needs.
                return run<QSchedulerDelTaskItem>([](auto &r) { r.id = "none"; }, u)->status();
            },
            2},
        {"AddEvent",
            [&](IfUserEx *u) {
                // Each allowed run adds one more event, here TestEvent.002 and then TestEvent.003;
                // the event used by the item commands is not touched.
                return run<QSchedulerAddEvent>(
                    [](auto &r) {
                        r.taskId = "t";
                        r.factoryId = "TestEvent";
                    },
                    u)
                    ->status();
            },
            1},
        {"DelEvent",
            [&](IfUserEx *u) {
                return run<QSchedulerDelEvent>(
                    [](auto &r) {
                        r.taskId = "t";
                        r.eventId = "none";
                    },
                    u)
                    ->status();
            },
            2},
        {"AddCondition",
            [&](IfUserEx *u) {
                return run<QSchedulerAddCondition>(
                    [](auto &r) {
                        r.taskId = "t";
                        r.factoryId = "TestCondition";
                    },
                    u)
                    ->status();
            },
            1},
        {"DelCondition",
            [&](IfUserEx *u) {
                return run<QSchedulerDelCondition>(
                    [](auto &r) {
                        r.taskId = "t";
                        r.conditionId = "none";
                    },
                    u)
                    ->status();
            },
            2},
        {"AddAction",
            [&](IfUserEx *u) {
                return run<QSchedulerAddAction>(
                    [](auto &r) {
                        r.taskId = "t";
                        r.factoryId = "TestAction";
                    },
                    u)
                    ->status();
            },
            1},
        {"DelAction",
            [&](IfUserEx *u) {
                return run<QSchedulerDelAction>(
                    [](auto &r) {
                        r.taskId = "t";
                        r.actionId = "none";
                    },
                    u)
                    ->status();
            },
            2},
        {"item Set", [&](IfUserEx *u) { return setOutput("t", "TestEvent.001", "o", 0, u); }, 1},
    };
    for (const Row &row : rows) {
        // All rows share the checks below, so the command name is added to each failure message to
        // tell them apart.
        SCOPED_TRACE(row.command);
        EXPECT_EQ(row.run(accessOnly.get()), 4) << "device access only";
        EXPECT_EQ(row.run(nullptr), row.allowed) << "no context";
        EXPECT_EQ(row.run(admin.get()), row.allowed) << "administrator";
    }
}

TEST_F(SchedulerTest, UnloadDeletesTheTasksOnTheCoreSchedulerThread)
{
    ASSERT_EQ(setTask("t", "T", true), 1);
    ASSERT_EQ(addEvent("t", "TestEvent"), QStringLiteral("TestEvent.001"));
    ASSERT_EQ(addAction("t", "TestAction"), QStringLiteral("TestAction.001"));
    // Sets the action running, so that the unload has something to stop.
    ASSERT_EQ(setOutput("t", "TestEvent.001", "o", 1), 1);
    // Drops the start entry, so the last check sees only what the unload does.
    TestJournal::instance().take();

    // As a log-out on another thread would: the items still go on the
    // thread of their timers and callbacks, after a stop of the running task.
    plugin->unload();
    // Checked right after unload() with no wait in between: it must not return before the items
    // are deleted, although that happens on another thread than this one.
    EXPECT_EQ(TestJournal::instance().deletionThread("TestEvent.001"), app().taskSchedulerObject());
    EXPECT_EQ(
        TestJournal::instance().deletionThread("TestAction.001"), app().taskSchedulerObject());
    // Exactly one stop is expected, so the action is neither deleted while running nor stopped
    // twice.
    EXPECT_EQ(TestJournal::instance().take(), QStringList {"stop TestAction.001"});
}
