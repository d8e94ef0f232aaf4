// The recorder-event trigger form of a scheduler task, on a served scheduler
// object.

#include "client/plugins/dvrevents/dvrschedulereventconfigview.h"
#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "media/eventtexts.h"
#include "media/schemahelpers.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "tests/support/client/scheduler/itemformserver.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/schedulerform.h"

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

namespace {

// Opens the form for a recorder-event trigger of a scheduler task against a served scheduler
// object, and checks both directions: stored values shown in the widgets, and widget choices sent
// back as codes. The fixture fills m_scheduler.stored, open() builds the form from it, and store()
// clicks OK and hands back the one request that was sent. A test that needs other stored values
// must therefore set them before it calls open(). The last test makes the read fail and expects
// that OK sends nothing.
const QString kScheduler = QStringLiteral("object.scheduler..tolmarc");

class DvrSchedulerEventTest : public ::testing::Test
{
protected:
    DvrSchedulerEventTest()
        : m_scheduler(&m_console.app(), kScheduler)
    {
        // The plug-in is in place and initialised before a test opens the form by its view name.
        auto *plugin = new QKivPluginDvrEvents(QStringLiteral("tolmarc"), &m_console.shell());
        plugin->initialize(QString(), &m_console.shell());
        // Type 0 and severity or source -1 mean no restriction; the form shows each of them as
        // "All".
        m_scheduler.stored.type = 0;
        m_scheduler.stored.severity = -1;
        m_scheduler.stored.source = -1;
        m_scheduler.stored.dvrId = QStringLiteral("rec2");
        m_scheduler.stored.dvrList = {{"rec1", "Hall"}, {"rec2", "Gate"}};
    }

    std::unique_ptr<QDvrSchedulerEventConfigView> open()
    {
        return tolmarc::test::openSchedulerForm<QDvrSchedulerEventConfigView>(m_console.shell(),
            QStringLiteral("DvrSchedulerEventConfig"), QStringLiteral("task-1"),
            QStringLiteral("event-2"), kScheduler);
    }
    // OK, and the request it sent.
    QDvrSetSchedulerEventReq store(QDialog *view)
    {
        // Cleared first, so the size check below counts only what this click sent, even when a
        // test stores several times.
        m_scheduler.sent.clear();
        tolmarc::test::schedulerFormOk(view)->click();
        EXPECT_EQ(m_scheduler.sent.size(), 1);
        EXPECT_EQ(view->result(), QDialog::Accepted);
        // The expectations above do not stop the test, so value(0) gives a default request when
        // nothing was sent instead of reading past the end.
        return m_scheduler.sent.value(0);
    }

    // Declared before m_scheduler, whose constructor needs the console's app. Members are
    // destroyed in reverse order, so the served object goes before the app it is registered with.
    KivFixture m_console;
    PromptRecorder m_prompts;
    ItemFormServer<QDvrGetSchedulerEvent, QDvrSetSchedulerEvent> m_scheduler;
};

} // namespace

TEST_F(DvrSchedulerEventTest, StoredTriggersAreShownAndSentBackUnchanged)
{
    const int type = dvrEventTypes().value(2);
    // Sources are stored from 0 but shown from 1: 0 reads "1" and 98 reads "99", while -1 reads
    // "All". The codes must come back as they were stored, not as shown.
    const struct
    {
        int type, severity, source;
        const char *dvrId;
        bool serverListed;
        const char *typeText, *severityText, *sourceText, *dvrText, *deviceId;
    } cases[] = {
        {0, -1, -1, "rec2", false, "All", "All", "All", "Gate", "rec2"},
        {type, 0, 0, "rec1", false, nullptr, "Report", "1", "Hall", "rec1"},
        {type, 3, 98, "rec1", true, nullptr, "Critical", "99", "Hall", "tolmarc"},
        // Not listed: kept as an entry of its own.
        {9999, 2, 4, "rec9", false, "9999", "Warning", "5", "rec9", "rec9"},
    };
    for (const auto &c : cases) {
        m_scheduler.stored.type = c.type;
        m_scheduler.stored.severity = c.severity;
        m_scheduler.stored.source = c.source;
        m_scheduler.stored.user = QStringLiteral("op");
        m_scheduler.stored.dvrId = QString::fromLatin1(c.dvrId);
        m_scheduler.stored.dvrList = {{"rec1", "Hall"}, {"rec2", "Gate"}};
        // With a "tolmarc" entry in the list, the request must name "tolmarc" as its device while
        // dvrId stays "rec1". Without that entry deviceId repeats dvrId.
        if (c.serverListed)
            m_scheduler.stored.dvrList.append(QDvrEventDvrItem {"tolmarc", "Server"});
        auto view = open();
        ASSERT_TRUE(view);
        EXPECT_EQ(m_scheduler.asked.taskId, "task-1");
        EXPECT_EQ(m_scheduler.asked.eventId, "event-2");
        // A null typeText marks a type taken from the event table, whose expected text is looked
        // up instead of written out.
        const QString typeText
            = c.typeText ? QString::fromLatin1(c.typeText) : dvrEventTypeText(c.type);
        EXPECT_EQ(view->findChild<QComboBox *>("eventTypeComboBox")->currentText(), typeText);
        EXPECT_EQ(view->findChild<QComboBox *>("severityComboBox")->currentText(), c.severityText);
        EXPECT_EQ(view->findChild<QSpinBox *>("sourceNumberSpinBox")->text(), c.sourceText);
        EXPECT_EQ(view->findChild<QComboBox *>("dvrComboBox")->currentText(), c.dvrText);
        EXPECT_EQ(view->findChild<QLineEdit *>("userLineEdit")->text(), "op");
        const QDvrSetSchedulerEventReq sent = store(view.get());
        EXPECT_EQ(sent.taskId, "task-1");
        EXPECT_EQ(sent.eventId, "event-2");
        EXPECT_EQ(sent.type, c.type) << c.dvrId;
        EXPECT_EQ(sent.severity, c.severity);
        EXPECT_EQ(sent.source, c.source);
        EXPECT_EQ(sent.user, "op");
        EXPECT_EQ(sent.dvrId, c.dvrId);
        EXPECT_EQ(sent.deviceId, c.deviceId);
    }
}

TEST_F(DvrSchedulerEventTest, ChosenValuesAreSentAsCodes)
{
    auto view = open();
    ASSERT_TRUE(view);
    auto *types = view->findChild<QComboBox *>("eventTypeComboBox");
    // The extra entry is "All" at index 0, so index 1 chosen below is the first event type,
    // dvrEventTypes().value(0).
    EXPECT_EQ(types->count(), dvrEventTypes().size() + 1);
    types->setCurrentIndex(1);
    view->findChild<QComboBox *>("severityComboBox")->setCurrentText("Warning");
    // The spin box takes the number as shown, so 3 here is sent as source 2.
    view->findChild<QSpinBox *>("sourceNumberSpinBox")->setValue(3);
    view->findChild<QComboBox *>("dvrComboBox")->setCurrentText("Hall");
    view->findChild<QLineEdit *>("userLineEdit")->setText("guard");
    tolmarc::test::keepScreenshot(view.get(), "dvr-scheduler-event");
    const QDvrSetSchedulerEventReq sent = store(view.get());
    EXPECT_EQ(sent.type, dvrEventTypes().value(0));
    EXPECT_EQ(sent.severity, 2);
    EXPECT_EQ(sent.source, 2);
    EXPECT_EQ(sent.dvrId, "rec1");
    EXPECT_EQ(sent.deviceId, "rec1");
    EXPECT_EQ(sent.user, "guard");
}

TEST_F(DvrSchedulerEventTest, AFailedReadLeavesOnlyCancel)
{
    // Makes the scheduler answer the read with an error; it has to be set before open(), which
    // does the reading.
    m_scheduler.getResult = 2;
    auto view = open();
    ASSERT_TRUE(view);
    tolmarc::test::expectOkSendsNothing(view.get(), m_scheduler);
    // Exactly one prompt: the failed read is reported once, and the attempted OK adds no second
    // message.
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(m_prompts.requests()[0].text.contains("Unable to get configuration!"));
    EXPECT_EQ(view->findChild<QComboBox *>("eventTypeComboBox")->currentText(), "All");
}
