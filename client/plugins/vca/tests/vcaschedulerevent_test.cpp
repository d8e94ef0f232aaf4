// The video-analytics trigger form of a scheduler task, on a served scheduler
// object that describes two devices.

#include "client/plugins/vca/kivpluginvca.h"
#include "client/plugins/vca/vcaschedulereventconfigview.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/vca_messages/vcamessages.h"
#include "tests/support/client/scheduler/itemformserver.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/schedulerform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::ItemFormServer;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;

namespace {

// The served object and the opened form must use the same path, or the form's requests would not
// reach this fixture.
const QString kScheduler = QStringLiteral("scheduler..tolmarc");

class VcaSchedulerEventTest : public ::testing::Test
{
protected:
    VcaSchedulerEventTest()
        : m_scheduler(&m_console.app(), kScheduler)
    {
        auto *plugin = new QKivPluginVca(&m_console.shell());
        plugin->initialize(QString(), &m_console.shell());
        // Answers each read of the form and notes which device it asked about. An empty device
        // gets no lists from here, just the stored trigger and the device names held by the
        // server.
        m_scheduler.answer = [this](const QVcaGetSchedulerEventReq &request,
                                 QVcaGetSchedulerEventRes &res) {
            const QString device = request.deviceToDescribe;
            m_described << device;
            if (device == QLatin1String("rec2")) {
                // The second device has a single rule and no zones, so none of the stored choices
                // "Fence" and "Yard" can be found there.
                res.rules = {{1, "Other rule", QByteArray(4, 1)}};
                res.zones.clear();
            } else if (!device.isEmpty()) {
                res.types = {{"t1", "Enter"}, {"t2", "Leave"}};
                // Each byte stands for one camera, counted from 0: "Fence" covers cameras 0 and 1,
                // "Gate" covers none.
                res.rules = {{1, "Fence", QByteArray("\1\1", 2)}, {2, "Gate", QByteArray(1, 0)}};
                // "Roof" covers just camera 2. The explicit length is needed because a plain
                // string constructor would stop at the first zero byte and leave the array empty.
                res.zones
                    = {{1, "Yard", QByteArray("\1\1", 2)}, {2, "Roof", QByteArray("\0\0\1", 3)}};
                res.classes = {{7, "Person", QByteArray(1, 1)}};
            }
            // A test sets getResult to make the read fail.
            return m_scheduler.getResult;
        };
        // The stored device is second in the list, so showing "Gate" proves that it is looked up
        // by id and not taken from the first position.
        m_scheduler.stored.devices = {{"rec2", "Hall"}, {"rec1", "Gate"}};
        m_scheduler.stored.deviceId = QStringLiteral("rec1");
        m_scheduler.stored.source = 0;
        m_scheduler.stored.type = QStringLiteral("t2");
        m_scheduler.stored.rule = QStringLiteral("Fence");
        m_scheduler.stored.zone = QStringLiteral("Yard");
        m_scheduler.stored.classId = QStringLiteral("Person");
        m_scheduler.stored.maxDuration = 2500;
    }

    std::unique_ptr<QVcaSchedulerEventConfigView> open()
    {
        // Each opening starts with an empty log, so a test sees just the reads of that form.
        m_described.clear();
        return tolmarc::test::openSchedulerForm<QVcaSchedulerEventConfigView>(m_console.shell(),
            QStringLiteral("VcaSchedulerEventConfig"), QStringLiteral("task-1"),
            QStringLiteral("VcaSchedulerEvent.001"), kScheduler);
    }
    // Presses OK and returns the one request this sent. If nothing was sent, value(0) gives a
    // default request and the test fails on its checks instead of reading past the list.
    QVcaSetSchedulerEventReq store(QDialog *view)
    {
        m_scheduler.sent.clear();
        tolmarc::test::schedulerFormOk(view)->click();
        EXPECT_EQ(m_scheduler.sent.size(), 1);
        return m_scheduler.sent.value(0);
    }
    template <class T> static T *field(QWidget *view, const char *name)
    {
        // Children are found by type and object name, so renaming a widget in the form breaks
        // these tests.
        return view->findChild<T *>(name);
    }

    // Declared ahead of m_scheduler, whose initializer takes the console's app. Destruction runs
    // in reverse, so the server goes before the console.
    KivFixture m_console;
    PromptRecorder m_prompts;
    ItemFormServer<QVcaGetSchedulerEvent, QVcaSetSchedulerEvent> m_scheduler;
    QStringList m_described;
};

} // namespace

// Opens, checks and accepts the form once per case without touching a field, so whatever the
// widgets cannot show exactly must still be sent as stored.
TEST_F(VcaSchedulerEventTest, StoredTriggersAreShownAndSentBackUnchanged)
{
    const struct
    {
        qint64 source;
        qint64 maxDuration;
        const char *rule;
        const char *zone;
        const char *sourceText;
        // The box shows whole seconds with a minimum of 1: 2500 ms shows as 2 and 400 ms as 1. The
        // untouched field still has to send 2500 and 400, not 2000 and 1000.
        int durationShown;
    } cases[] = {
        {0, 2500, "Fence", "Yard", "Camera 1", 2},
        {-1, 400, "Gate", "Roof", "All cameras", 1},
        {4, 60000, "", "", "Camera 5", 60},
        // Not listed for the camera: kept while the stored device is chosen.
        {1, 7000, "Gate", "Roof", "Camera 2", 7},
        {0, 1000, "Removed rule", "Yard", "Camera 1", 1},
    };
    for (const auto &c : cases) {
        m_scheduler.stored.source = c.source;
        m_scheduler.stored.maxDuration = c.maxDuration;
        m_scheduler.stored.rule = QString::fromLatin1(c.rule);
        m_scheduler.stored.zone = QString::fromLatin1(c.zone);
        auto view = open();
        ASSERT_TRUE(view);
        // Opening makes two reads: the first names no device and brings the stored trigger, the
        // second describes the device found in it.
        EXPECT_EQ(m_described, (QStringList {"", "rec1"}));
        EXPECT_EQ(field<QComboBox>(view.get(), "deviceComboBox")->currentText(), "Gate");
        EXPECT_EQ(field<QSpinBox>(view.get(), "sourceSpinBox")->text(), c.sourceText);
        EXPECT_EQ(field<QSpinBox>(view.get(), "maxDurationSpinBox")->value(), c.durationShown);
        EXPECT_EQ(field<QComboBox>(view.get(), "typeComboBox")->currentText(), "Leave");
        // An empty stored rule means no restriction; it is shown as "All" and goes back as an
        // empty string.
        const QString rule = *c.rule ? QString::fromLatin1(c.rule) : QStringLiteral("All");
        EXPECT_EQ(field<QComboBox>(view.get(), "ruleComboBox")->currentText(), rule);
        const QVcaSetSchedulerEventReq sent = store(view.get());
        EXPECT_EQ(sent.taskId, "task-1");
        EXPECT_EQ(sent.eventId, "VcaSchedulerEvent.001");
        EXPECT_EQ(sent.deviceId, "rec1");
        EXPECT_EQ(sent.source, c.source);
        EXPECT_EQ(sent.maxDuration, c.maxDuration) << c.maxDuration;
        EXPECT_EQ(sent.type, "t2");
        EXPECT_EQ(sent.rule, c.rule);
        EXPECT_EQ(sent.zone, c.zone);
        EXPECT_EQ(sent.classId, "Person");
        EXPECT_EQ(view->result(), QDialog::Accepted);
    }
}

TEST_F(VcaSchedulerEventTest, TheCameraFiltersAndChangedValuesAreStored)
{
    auto view = open();
    ASSERT_TRUE(view);
    auto *zones = field<QComboBox>(view.get(), "zoneComboBox");
    // The stored camera is 0, which "Roof" does not cover, so the zone is missing from the start.
    EXPECT_EQ(zones->findText("Roof"), -1);
    // Channel 2: only the roof zone; the yard was current, so "All" is.
    field<QSpinBox>(view.get(), "sourceSpinBox")->setValue(3);
    EXPECT_EQ(zones->findText("Yard"), -1);
    EXPECT_NE(zones->findText("Roof"), -1);
    EXPECT_EQ(zones->currentText(), "All");
    // Types have no camera list, so the change of camera leaves the chosen type alone.
    EXPECT_EQ(field<QComboBox>(view.get(), "typeComboBox")->currentText(), "Leave");
    field<QSpinBox>(view.get(), "maxDurationSpinBox")->setValue(9);
    tolmarc::test::keepScreenshot(view.get(), "vca-scheduler-event");
    QVcaSetSchedulerEventReq sent = store(view.get());
    // The box counts cameras from 1, so 3 is sent as source 2, and the edited 9 seconds become
    // 9000 ms. "Fence" does not cover camera 2 either, which is why the rule falls back to empty
    // as well.
    EXPECT_EQ(sent.source, 2);
    EXPECT_EQ(sent.maxDuration, 9000);
    EXPECT_EQ(sent.zone, "");
    EXPECT_EQ(sent.rule, "");

    // Another device: its lists, the stored choices where it has them.
    view = open();
    // Index 0 is "rec2", and choosing it triggers a read for that device. Its two rule entries are
    // "All" and "Other rule".
    field<QComboBox>(view.get(), "deviceComboBox")->setCurrentIndex(0);
    EXPECT_EQ(m_described.last(), "rec2");
    EXPECT_EQ(field<QComboBox>(view.get(), "ruleComboBox")->count(), 2);
    EXPECT_EQ(field<QComboBox>(view.get(), "ruleComboBox")->currentText(), "All");
    sent = store(view.get());
    EXPECT_EQ(sent.deviceId, "rec2");
    EXPECT_EQ(sent.rule, "");
}

TEST_F(VcaSchedulerEventTest, AFailedReadLeavesOnlyCancel)
{
    // The server still fills in the stored trigger but reports a failure. The form opens, keeps
    // its default "All cameras" instead of the stored camera 0, and OK must send nothing.
    m_scheduler.getResult = 2;
    auto view = open();
    ASSERT_TRUE(view);
    tolmarc::test::expectOkSendsNothing(view.get(), m_scheduler);
    ASSERT_FALSE(m_prompts.requests().isEmpty());
    EXPECT_TRUE(m_prompts.requests()[0].text.contains("Unable to get configuration!"));
    EXPECT_EQ(field<QSpinBox>(view.get(), "sourceSpinBox")->text(), "All cameras");
}
