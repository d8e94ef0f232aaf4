// The door trigger and door action forms of a scheduler task, on a served
// scheduler object.

#include "client/plugins/doorcontrol/doorschedulerviews.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "media/eventtexts.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/schedulerform.h"
#include "tests/support/media/servedobject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;

namespace {

// Both the served object and the forms opened by open() use this path; with different ones the
// forms' commands would not reach the handler below.
const QString kScheduler = QStringLiteral("scheduler..tolmarc");

// Each test fills m_event or m_action with what the scheduler has stored, opens a form and looks
// at its widgets. The form reads the stored values through a get command that the served object
// answers. A click on OK sends a set command, which is recorded in m_sentEvents or m_sentActions.
class DoorSchedulerViewsTest : public ::testing::Test
{
protected:
    // The handler captures this and uses members that are constructed after m_scheduler. That
    // works because no command arrives until a form is opened, when the fixture is complete.
    DoorSchedulerViewsTest()
        : m_scheduler(&m_console.app(), kScheduler, [this](IfMsgBase *message) {
            if (auto *get = qIfCast<IfDoorGetSchedulerEvent>(message)) {
                // The holder adopts the command and keeps it alive until it has been finished.
                auto command = QIfHolder<IfDoorGetSchedulerEvent>::adopt(get);
                *qCmdResponse<QDoorGetSchedulerEvent>(command.get()) = m_event;
                // The response is filled in before finish(), which completes the command for the
                // form.
                command->finish(m_getResult);
            } else if (auto *set = qIfCast<IfDoorSetSchedulerEvent>(message)) {
                auto command = QIfHolder<IfDoorSetSchedulerEvent>::adopt(set);
                // The request is copied, because the command is released at the end of this
                // branch.
                m_sentEvents.append(*qCmdRequest<QDoorSetSchedulerEvent>(command.get()));
                command->finish(1);
            } else if (auto *getAction = qIfCast<IfDoorGetSchedulerAction>(message)) {
                auto command = QIfHolder<IfDoorGetSchedulerAction>::adopt(getAction);
                *qCmdResponse<QDoorGetSchedulerAction>(command.get()) = m_action;
                command->finish(m_getResult);
            } else if (auto *setAction = qIfCast<IfDoorSetSchedulerAction>(message)) {
                auto command = QIfHolder<IfDoorSetSchedulerAction>::adopt(setAction);
                m_sentActions.append(*qCmdRequest<QDoorSetSchedulerAction>(command.get()));
                command->finish(1);
            }
        })
    {
        auto *plugin = new QKivPluginDoorControl(QStringLiteral("tolmarc"), &m_console.shell());
        // Initialised here so that the plug-in's views are available before open() asks for them
        // by name.
        plugin->initialize(QString(), &m_console.shell());
        // Neither the door numbers nor the user ids match their list positions, so a form that
        // sent an index instead of the number would be caught.
        m_event.doors = {{3, "Front"}, {5, "Back"}};
        m_event.users = {{11, "Ann"}, {12, "Bob"}};
        m_action.doors = m_event.doors;
    }

    // Opens a form for one fixed task and item. The two ids are expected back unchanged in the set
    // command.
    template <class View> std::unique_ptr<View> open(const char *name)
    {
        return tolmarc::test::openSchedulerForm<View>(m_console.shell(), QString::fromLatin1(name),
            QStringLiteral("Task.001"), QStringLiteral("Item.001"), kScheduler);
    }
    static QPushButton *ok(QDialog *view)
    {
        return view->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
    }
    static QComboBox *combo(QWidget *view, const char *name)
    {
        return view->findChild<QComboBox *>(name);
    }

    // Ahead of m_scheduler, which is constructed from its app().
    KivFixture m_console;
    PromptRecorder m_prompts;
    ServedObject m_scheduler;
    QDoorGetSchedulerEventRes m_event;
    QDoorGetSchedulerActionRes m_action;
    QList<QDoorSetSchedulerEventReq> m_sentEvents;
    QList<QDoorSetSchedulerActionReq> m_sentActions;
    // The result of the get commands only: 1 lets a read succeed and 2 makes it fail. The set
    // commands are answered with 1 regardless.
    qint32 m_getResult = 1;
};

} // namespace

// Opening a form and pressing OK must not alter a stored trigger, even when it names a door, user
// or state the lists do not offer.
TEST_F(DoorSchedulerViewsTest, StoredTriggersAreShownAndSentBackUnchanged)
{
    const struct
    {
        qint32 door;
        qint64 user;
        qint32 type, state, direction;
        const char *card;
        const char *doorText, *userText;
    } cases[] = {
        {-1, 0, -1, -1, 0, "", "All", "All"},
        {5, 12, 2, 41, 1, "0042", "Back", "Bob"},
        // Not listed: kept as entries of their own.
        {9, 77, 2, 47, 2, "", "9", "77"},
        {3, 11, 12, 99, 0, "7", "Front", "Ann"},
    };
    for (const auto &c : cases) {
        // Emptied on each round so that entry 0 is the command of this case.
        m_sentEvents.clear();
        // The stored values have to be set before open(), since the form reads them when it opens.
        m_event.doorNumber = c.door;
        m_event.userId = c.user;
        m_event.type = c.type;
        m_event.state = c.state;
        m_event.direction = c.direction;
        m_event.cardNo = QString::fromLatin1(c.card);
        auto view = open<QDoorSchedulerEventConfigView>("DoorSchedulerEventConfig");
        ASSERT_TRUE(view);
        EXPECT_EQ(combo(view.get(), "doorComboBox")->currentText(), c.doorText);
        EXPECT_EQ(combo(view.get(), "userComboBox")->currentText(), c.userText);
        // The state is compared by its data and not by its text, so values without a list entry of
        // their own, such as 99, are covered too.
        EXPECT_EQ(combo(view.get(), "stateComboBox")->currentData().toInt(), c.state);
        ok(view.get())->click();
        ASSERT_EQ(m_sentEvents.size(), 1) << c.door;
        const QDoorSetSchedulerEventReq &sent = m_sentEvents[0];
        EXPECT_EQ(sent.taskId, "Task.001");
        EXPECT_EQ(sent.eventId, "Item.001");
        EXPECT_EQ(sent.doorNumber, c.door);
        EXPECT_EQ(sent.userId, c.user);
        EXPECT_EQ(sent.type, c.type);
        EXPECT_EQ(sent.state, c.state);
        EXPECT_EQ(sent.direction, c.direction);
        EXPECT_EQ(sent.cardNo, c.card);
    }
}

TEST_F(DoorSchedulerViewsTest, TheStateListFollowsTheEventType)
{
    auto view = open<QDoorSchedulerEventConfigView>("DoorSchedulerEventConfig");
    ASSERT_TRUE(view);
    QComboBox *types = combo(view.get(), "eventTypeComboBox");
    QComboBox *states = combo(view.get(), "stateComboBox");
    EXPECT_EQ(types->count(), 11);
    EXPECT_EQ(states->count(), 42);
    // Index and state value differ: entry 1 holds state 0 and the last entry, 41, holds state 32.
    // This is why the test looks entries up with findData().
    EXPECT_EQ(states->itemData(1).toInt(), 0);
    EXPECT_EQ(states->itemData(41).toInt(), 32);
    // Not offered in the full list, although the test above shows that a stored 47 is kept.
    EXPECT_EQ(states->findData(47), -1);
    // Any choice other than the default, to prove that a change of type takes it back to "All".
    states->setCurrentIndex(5);
    types->setCurrentIndex(types->findData(2));
    EXPECT_EQ(states->currentText(), "All");
    EXPECT_EQ(states->count(), 8);
    // This state belongs to the short list of type 2.
    states->setCurrentIndex(states->findData(42));
    view->findChild<QLineEdit *>("cardLineEdit")->setText("1234");
    // Entry 1 is the first door of the scheduler's list, number 3.
    combo(view.get(), "doorComboBox")->setCurrentIndex(1);
    tolmarc::test::keepScreenshot(view.get(), "door-scheduler-event");
    ok(view.get())->click();
    ASSERT_EQ(m_sentEvents.size(), 1);
    EXPECT_EQ(m_sentEvents[0].type, 2);
    EXPECT_EQ(m_sentEvents[0].state, 42);
    EXPECT_EQ(m_sentEvents[0].doorNumber, 3);
    EXPECT_EQ(m_sentEvents[0].cardNo, "1234");
}

// The mode that follows a release depends on the mode before it: 5 leads only to 1 and 6 only to
// 2, while 1 and 7 allow each listed mode but themselves. Mode 4 leaves out 3 as well as itself.
TEST_F(DoorSchedulerViewsTest, TheReleaseModesFollowTheDoorMenusRule)
{
    const struct
    {
        int mode;
        QList<int> after;
    } cases[] = {
        {5, {1}},
        {6, {2}},
        {4, {1, 2, 5, 6, 7}},
        {1, {2, 3, 4, 5, 6, 7}},
        {7, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QSchedulerDoorActionConfigView::releaseModes(c.mode), c.after) << c.mode;

    // Stored: unlocked for 5 s, then locked.
    m_action.doorNumber = 5;
    m_action.newState = 2;
    m_action.afterState = 1;
    m_action.delayTime = 5;
    m_action.persistent = false;
    auto view = open<QSchedulerDoorActionConfigView>("SchedulerDoorActionConfig");
    ASSERT_TRUE(view);
    EXPECT_EQ(combo(view.get(), "doorComboBox")->currentText(), "Back");
    EXPECT_EQ(combo(view.get(), "stateComboBox")->currentText(), doorModeText(2));
    EXPECT_EQ(combo(view.get(), "stateAfterReleaseComboBox")->currentData().toInt(), 1);
    // The delay can be edited because the stored action is not persistent.
    EXPECT_TRUE(view->findChild<QWidget *>("delayWidget")->isEnabled());
    EXPECT_EQ(view->findChild<QSpinBox *>("delaySpinBox")->maximum(), 99);
    tolmarc::test::keepScreenshot(view.get(), "door-scheduler-action");
    ok(view.get())->click();
    ASSERT_EQ(m_sentActions.size(), 1);
    EXPECT_EQ(m_sentActions[0].doorNumber, 5);
    EXPECT_EQ(m_sentActions[0].newState, 2);
    EXPECT_EQ(m_sentActions[0].afterState, 1);
    EXPECT_EQ(m_sentActions[0].delayTime, 5);
    EXPECT_FALSE(m_sentActions[0].persistent);

    // "Locked open" after "Blocked": not on the list, the first entry.
    m_action.newState = 6;
    m_action.afterState = 4;
    m_action.persistent = true;
    view = open<QSchedulerDoorActionConfigView>("SchedulerDoorActionConfig");
    EXPECT_EQ(combo(view.get(), "stateAfterReleaseComboBox")->currentData().toInt(), 2);
    auto *persist = view->findChild<QCheckBox *>("persistCheckBox");
    EXPECT_TRUE(persist->isChecked());
    EXPECT_FALSE(view->findChild<QWidget *>("delayWidget")->isEnabled());
    // Clears the check box, which has to make the delay available again without reopening the
    // form.
    persist->click();
    EXPECT_TRUE(view->findChild<QWidget *>("delayWidget")->isEnabled());
}

TEST_F(DoorSchedulerViewsTest, WithoutAReadOrADoorOkStaysDisabled)
{
    // Both forms are opened with a failing read; each reports it with one prompt, which makes two.
    m_getResult = 2;
    auto trigger = open<QDoorSchedulerEventConfigView>("DoorSchedulerEventConfig");
    EXPECT_FALSE(ok(trigger.get())->isEnabled());
    auto action = open<QSchedulerDoorActionConfigView>("SchedulerDoorActionConfig");
    EXPECT_FALSE(ok(action.get())->isEnabled());
    EXPECT_EQ(m_prompts.requests().size(), 2);
    // A disabled button ignores click(), so nothing may be sent.
    ok(action.get())->click();
    EXPECT_TRUE(m_sentEvents.isEmpty());
    EXPECT_TRUE(m_sentActions.isEmpty());

    m_getResult = 1;
    // Now the read succeeds but offers no door, and an action needs one.
    m_action.doors.clear();
    action = open<QSchedulerDoorActionConfigView>("SchedulerDoorActionConfig");
    EXPECT_FALSE(ok(action.get())->isEnabled());
    // Called directly to get past the disabled button: the form itself must also refuse to send.
    action->storeAction();
    EXPECT_TRUE(m_sentActions.isEmpty());
}
