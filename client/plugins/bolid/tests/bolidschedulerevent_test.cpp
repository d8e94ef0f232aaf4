// The alarm-panel trigger form of a scheduler task, on a served scheduler
// object and a served alarm-panel object.

#include "client/plugins/bolid/bolidschedulereventconfigview.h"
#include "client/plugins/bolid/kivpluginbolid.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/bolid_messages/bolidmessages.h"
#include "tests/support/client/scheduler/itemformserver.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/schedulerform.h"
#include "tests/support/media/servedobject.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::ItemFormServer;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;

namespace {

// Passed to the form as the scheduler object to ask; the fixture serves its fake scheduler under
// the same path.
const QString kScheduler = QStringLiteral("object.scheduler..tolmarc");

// Serves the two objects the form needs. The panel object only answers the message list, while the
// scheduler holds one stored trigger, notes what the form asked for and collects what it sends.
// Tests change m_scheduler.stored or its results before open(), since the form reads the trigger
// as it opens.
class BolidSchedulerEventTest : public ::testing::Test
{
protected:
    BolidSchedulerEventTest()
        : m_panel(&m_console.app(), QStringLiteral("object.network.bolid..tolmarc"),
            [this](IfMsgBase *message) {
                if (auto *list = qIfCast<IfBolidGetMessagesList>(message)) {
                    auto command = QIfHolder<IfBolidGetMessagesList>::adopt(list);
                    qCmdResponse<QBolidGetMessagesList>(command.get())->bolidMessagesList
                        = {{"101", "Alarm", 1}, {"102", "Fire", 2}};
                    command->finish(1);
                }
            })
        , m_scheduler(&m_console.app(), kScheduler)
    {
        // Registers the form's name with the shell; open() depends on it.
        auto *plugin = new QKivPluginBolid(QStringLiteral("tolmarc"), &m_console.shell());
        plugin->initialize(QString(), &m_console.shell());
        // These are the values for "no restriction": type 0, severity -1 and source -1 all appear
        // as "All" in the form.
        m_scheduler.stored.type = 0;
        m_scheduler.stored.severity = -1;
        m_scheduler.stored.source = -1;
        m_scheduler.stored.user = QStringLiteral("op");
        m_scheduler.stored.dvrId = QStringLiteral("rec2");
        // The recorder choices come with the trigger itself, so this test needs no recorder
        // controller. "Gate" is second, so a form that just kept the first entry would show
        // "Hall".
        m_scheduler.stored.dvrList = {{"rec1", "Hall"}, {"rec2", "Gate"}};
        m_scheduler.stored.messageCode = QStringLiteral("102");
        m_scheduler.stored.messageText = QStringLiteral("Fire");
        m_scheduler.stored.addrDevice = QStringLiteral("4");
        m_scheduler.stored.addrElement = QStringLiteral("7");
    }

    // Opens the form through the shell by its registered name, with the task and event ids that
    // the requests must carry.
    std::unique_ptr<QBolidSchedulerEventConfigView> open()
    {
        return tolmarc::test::openSchedulerForm<QBolidSchedulerEventConfigView>(m_console.shell(),
            QStringLiteral("BolidSchedulerEventConfig"), QStringLiteral("task-1"),
            QStringLiteral("event-2"), kScheduler);
    }
    static QPushButton *ok(QDialog *view) { return tolmarc::test::schedulerFormOk(view); }

    // Members are destroyed in reverse order, so the console outlives both served objects, which
    // are built on its application.
    KivFixture m_console;
    PromptRecorder m_prompts;
    ServedObject m_panel;
    ItemFormServer<QBolidGetSchedulerEvent, QBolidSetSchedulerEvent> m_scheduler;
};

} // namespace

// A round trip without edits: every value goes from the stored trigger into a widget and back, so
// a faulty mapping in either direction shows up as a changed field.
TEST_F(BolidSchedulerEventTest, ShowsTheStoredTriggerAndSendsItBackUnchanged)
{
    std::unique_ptr<QBolidSchedulerEventConfigView> view = open();
    ASSERT_TRUE(view);
    EXPECT_EQ(m_scheduler.asked.taskId, "task-1");
    EXPECT_EQ(m_scheduler.asked.eventId, "event-2");
    EXPECT_EQ(view->findChild<QComboBox *>("eventTypeComboBox")->currentText(), "All");
    EXPECT_EQ(view->findChild<QComboBox *>("severityComboBox")->currentText(), "All");
    // Compared as text, because the spin box shows a word for the stored -1 instead of a number.
    EXPECT_EQ(view->findChild<QSpinBox *>("sourceNumberSpinBox")->text(), "All");
    EXPECT_EQ(view->findChild<QComboBox *>("dvrComboBox")->currentText(), "Gate");
    EXPECT_EQ(view->findChild<QComboBox *>("comboBoxMessages")->currentText(), "Fire");
    tolmarc::test::keepScreenshot(view.get(), "bolid-scheduler-event");
    ok(view.get())->click();
    ASSERT_EQ(m_scheduler.sent.size(), 1);
    const QBolidSetSchedulerEventReq sent = m_scheduler.sent[0];
    EXPECT_EQ(sent.taskId, "task-1");
    EXPECT_EQ(sent.eventId, "event-2");
    EXPECT_EQ(sent.type, 0);
    EXPECT_EQ(sent.severity, -1);
    EXPECT_EQ(sent.source, -1);
    EXPECT_EQ(sent.user, "op");
    EXPECT_EQ(sent.dvrId, "rec2");
    // With only the two recorders on offer, the device id is the same as the recorder id.
    EXPECT_EQ(sent.deviceId, "rec2");
    EXPECT_EQ(sent.messageCode, "102");
    EXPECT_EQ(sent.messageText, "Fire");
    EXPECT_EQ(sent.addrDevice, "4");
    EXPECT_EQ(sent.addrElement, "7");
    EXPECT_EQ(view->result(), QDialog::Accepted);
}

// Source numbers are shown one higher than they are stored: 4 appears as 5.
TEST_F(BolidSchedulerEventTest, MapsSeveritySourceAndTheServersOwnDevice)
{
    // Adds an entry whose id is the server's own name. It must become the device id of the
    // request, while the recorder filter stays on rec2.
    m_scheduler.stored.dvrList.append(QBolidEventDvrItem {"tolmarc", "Server"});
    m_scheduler.stored.severity = 2;
    m_scheduler.stored.source = 4;
    std::unique_ptr<QBolidSchedulerEventConfigView> view = open();
    EXPECT_EQ(view->findChild<QComboBox *>("severityComboBox")->currentText(), "Warning");
    auto *source = view->findChild<QSpinBox *>("sourceNumberSpinBox");
    EXPECT_EQ(source->value(), 5);
    // Beyond the box's range. QSpinBox limits the value to its maximum, and the 98 sent below
    // corresponds to 99 in the box.
    source->setValue(120);
    // Choosing a message by its text must send the code that belongs to it, here 101 in place of
    // the stored 102.
    view->findChild<QComboBox *>("comboBoxMessages")->setCurrentText("Alarm");
    ok(view.get())->click();
    ASSERT_EQ(m_scheduler.sent.size(), 1);
    EXPECT_EQ(m_scheduler.sent[0].severity, 2);
    EXPECT_EQ(m_scheduler.sent[0].source, 98);
    EXPECT_EQ(m_scheduler.sent[0].dvrId, "rec2");
    EXPECT_EQ(m_scheduler.sent[0].deviceId, "tolmarc");
    EXPECT_EQ(m_scheduler.sent[0].messageCode, "101");
}

// 999 is not in the served list, which has only 101 and 102. Saving without a choice must not swap
// it for a listed message.
TEST_F(BolidSchedulerEventTest, KeepsAStoredCodeTheListLacksUntilAMessageIsChosen)
{
    m_scheduler.stored.messageCode = QStringLiteral("999");
    m_scheduler.stored.messageText = QStringLiteral("Old panel message");
    std::unique_ptr<QBolidSchedulerEventConfigView> view = open();
    auto *messages = view->findChild<QComboBox *>("comboBoxMessages");
    // No entry is selected. Falling back to the first one would make the form show, and then send,
    // "Alarm".
    EXPECT_EQ(messages->currentIndex(), -1);
    ok(view.get())->click();
    ASSERT_EQ(m_scheduler.sent.size(), 1);
    EXPECT_EQ(m_scheduler.sent[0].messageCode, "999");
    EXPECT_EQ(m_scheduler.sent[0].messageText, "Old panel message");
}

// Covers both failures in turn, using the result the fake scheduler gives to a read and to a
// store.
TEST_F(BolidSchedulerEventTest, FailedReadOrStoreLosesNothing)
{
    // A failed read: OK stays disabled, defaults never reach the server.
    m_scheduler.getResult = 2;
    std::unique_ptr<QBolidSchedulerEventConfigView> view = open();
    EXPECT_FALSE(ok(view.get())->isEnabled());
    // A disabled button ignores click(), so no request leaves the form.
    ok(view.get())->click();
    EXPECT_TRUE(m_scheduler.sent.isEmpty());
    // The failed read is reported once, and the click adds no second box.
    EXPECT_EQ(m_prompts.requests().size(), 1);

    // A failed store: the box, then the form stays open with the input.
    m_scheduler.getResult = 1;
    m_scheduler.setResult = 2;
    // Opens a new form against a read that now succeeds; the assignment then destroys the earlier
    // one.
    view = open();
    view->findChild<QLineEdit *>("userLineEdit")->setText("typed");
    ok(view.get())->click();
    // The server received the request and refused it, so the attempt counts although nothing was
    // accepted.
    EXPECT_EQ(m_scheduler.sent.size(), 1);
    EXPECT_TRUE(view->isVisible());
    EXPECT_NE(view->result(), QDialog::Accepted);
    EXPECT_EQ(view->findChild<QLineEdit *>("userLineEdit")->text(), "typed");
    m_scheduler.setResult = 1;
    // The same form is used again without typing anything new: the kept input goes out in the
    // second request, and only this success closes the form as accepted.
    ok(view.get())->click();
    ASSERT_EQ(m_scheduler.sent.size(), 2);
    EXPECT_EQ(m_scheduler.sent[1].user, "typed");
    EXPECT_EQ(view->result(), QDialog::Accepted);
}
