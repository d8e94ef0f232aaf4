// A recorder's reporting settings page and the send-event form, each on an
// object of the console that the recorder simulator serves through the peer
// bridge: what the page reads, what it stores and when, and the report
// request; the form's round trip.

#include "client/plugins/tolmarcclient/kivplugintolmarcclient.h"
#include "client/plugins/tolmarcclient/schedulertolmarcsendeventconfigview.h"
#include "client/plugins/tolmarcclient/tolmarcclientconfigview.h"
#include "client/shell/adminmanager.h"
#include "client/shell/viewmanager.h"
#include "client/window/configurationview.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/peerbridge.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PeerBridge;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;
using tolmarc::test::waitFor;

namespace {

// Drives the settings page and the send-event form against a simulated recorder in a separate
// process and checks both ends: the widgets on one side, the simulator's printed lines on the
// other. SetUp starts the simulator, reads its port and bridges it to the object kRecorder, so
// commands sent to that object reach the process. done() lists the commands it answered and
// holds() gives its state after the last one. Tests count answered commands from the start of the
// process, so seed() shifts those counts by two.
const QString kRecorder = QStringLiteral("object.dvr.7..tolmarc");

// The recorder simulator in its reporting role, bridged to kRecorder.
class ReportingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The simulator prints "port N" once it listens; mid(5) below cuts off the "port " prefix.
        m_peer = std::make_unique<nettest::Peer>(
            QStringList {"recorder", "--role", "reporting"}, "recorderpeer.py");
        ASSERT_TRUE(m_peer->waitForLine("port ")) << m_peer->errors().toStdString();
        const quint16 port = quint16(m_peer->lines().first().mid(5).toUInt());
        m_plugin.initialize(QString(), &m_fixture.shell());
        // The form's get and set commands belong to the scheduler's message group, which is
        // registered here separately from the plug-in's own.
        registerSchedulerMessages(m_fixture.app().ioManager());
        m_fixture.shell().admin()->enterAdministratorMode();
        m_bridge = std::make_unique<PeerBridge>(&m_fixture.app(), kRecorder, port);
        // Without this wait a page could open on an object that is not attached yet and would then
        // load nothing.
        ASSERT_TRUE(m_bridge->waitConnected());
    }
    void TearDown() override
    {
        // The host goes before the bridge, so the page lets go of the recorder's object while that
        // object still exists.
        m_host.reset();
        m_bridge.reset();
    }

    // Runs a command on the recorder, as another console would.
    template <class Command> bool run(const std::function<void(Command &)> &fill)
    {
        // Goes through the same bridge as the page, so these commands appear in done() and count
        // in forwarded() too.
        QIfHolder<Command> command = qIoCreate<Command>(m_fixture.app().ioManager());
        if (!command)
            return false;
        fill(*command);
        m_bridge->object().proxy()->request(command.get());
        // False covers both a command that did not finish in time and one that finished with an
        // error.
        return waitFor([&] { return command->isFinished(); }) && command->isSucceeded();
    }
    // Sends two commands, so a page opened afterwards brings done() to four entries with its own
    // two reads.
    void seed()
    {
        ASSERT_TRUE(run<QTmSetClientConfig>([](QTmSetClientConfig &set) {
            QTmClientConfig &c = set.requestRecord();
            // A minute and a half, which the page's whole-minute box cannot show exactly.
            c.reportsInterval = 90000;
            c.binEnabled = false;
            // The order is address, port, login, password, URL and SSL.
            c.binServer = {"tm.example", 12000, "binlogin", "binpw", "/bin", true};
            c.httpEnabled = true;
            c.httpServer = {"web.example", 8080, "web", "webpw", "/notify", false};
        }));
        ASSERT_TRUE(run<QTmSetClientDvrId>(
            [](QTmSetClientDvrId &set) { set.requestRecord().dvrId = "dvr-7"; }));
    }

    // The commands the peer answered, "NAME CODE", in order.
    QStringList done()
    {
        QStringList names;
        // "c1 did TmSetClientDvrId 1" becomes "TmSetClientDvrId 1": the prefix is seven characters
        // long.
        for (const QString &line : m_peer->lines())
            if (line.startsWith("c1 did "))
                names << line.mid(7);
        return names;
    }
    // What the peer holds after its last command.
    QJsonObject holds()
    {
        QString last;
        // Later lines overwrite earlier ones, so the newest state wins; with no such line yet the
        // result is an empty object.
        for (const QString &line : m_peer->lines())
            if (line.startsWith("c1 holds "))
                last = line.mid(9);
        return QJsonDocument::fromJson(last.toUtf8()).object();
    }
    bool waitDone(int count)
    {
        // At least count, not exactly: a test that must rule out extra commands checks the size
        // itself after a pause.
        return waitFor([&] { return done().size() >= count; });
    }

    // The page in a configuration host, as the configuration tree opens it.
    QTolmarcClientConfigView *openPage(const QString &path = kRecorder)
    {
        // Replaces the host of an earlier call, so page pointers from before are dangling after
        // this.
        m_host = std::make_unique<QConfigurationView>(m_fixture.services(),
            QStringLiteral("ConfigView"), nullptr, nullptr, QVariantHash(), nullptr);
        // The page's name and the object's path are joined by a dot, as in
        // "TmClientConfigView.object.dvr.7..tolmarc".
        m_host->setConfigurationWidget("TmClientConfigView." + path);
        return qobject_cast<QTolmarcClientConfigView *>(m_host->page());
    }
    // Raises the host's signal directly, in place of a click on its Apply button.
    void apply() { emit m_host->apply(); }

    // Declared first and so destroyed last: the plug-in, the bridge and the host all use its shell
    // or app.
    KivFixture m_fixture;
    QKivPluginTolmarcClient m_plugin;
    PromptRecorder m_prompts;
    std::unique_ptr<nettest::Peer> m_peer;
    std::unique_ptr<PeerBridge> m_bridge;
    std::unique_ptr<QConfigurationView> m_host;
};

} // namespace

// Follows one page through load, an apply without edits, an edit of the id and an edit of the
// interval, checking each time which commands reach the recorder.
TEST_F(ReportingTest, PageShowsWhatTheRecorderHoldsAndStoresOnlyWhatChanged)
{
    seed();
    QTolmarcClientConfigView *page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(m_host->isApplyButtonVisible());
    // Two commands from seed() and two reads by the page; mid(2) skips the first two. The number
    // after each name is the result code: 1 here, 2 in the failing test below.
    ASSERT_TRUE(waitDone(4));
    EXPECT_EQ(done().mid(2), QStringList({"TmGetClientConfig 1", "TmGetClientDvrId 1"}));
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("dvrIdEdit"))->text(), "dvr-7");
    // 90000 ms shows as one whole minute.
    EXPECT_EQ(page->findChild<QSpinBox *>(QStringLiteral("intervalSpinBox"))->value(), 1);
    EXPECT_FALSE(page->findChild<QCheckBox *>(QStringLiteral("binEnabledCheckBox"))->isChecked());
    EXPECT_TRUE(page->findChild<QCheckBox *>(QStringLiteral("binSslCheckBox"))->isChecked());
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("binAddressEdit"))->text(), "tm.example");
    EXPECT_EQ(page->findChild<QSpinBox *>(QStringLiteral("binPortSpinBox"))->value(), 12000);
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("httpUrlEdit"))->text(), "/notify");
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("httpHostEdit"))->text(), "web.example");
    EXPECT_EQ(page->findChild<QSpinBox *>(QStringLiteral("httpPortSpinBox"))->value(), 8080);
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("httpLoginEdit"))->text(), "web");
    // The recorder answers its passwords empty.
    EXPECT_TRUE(page->findChild<QLineEdit *>(QStringLiteral("binPasswordEdit"))->text().isEmpty());
    EXPECT_TRUE(page->findChild<QLineEdit *>(QStringLiteral("httpPasswordEdit"))->text().isEmpty());
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    m_host->resize(1000, 800);
    tolmarc::test::keepScreenshot(m_host.get(), "reporting_settings_page");

    // Nothing changed: nothing is sent.
    const int forwarded = m_bridge->forwarded();
    apply();
    // An absence cannot be waited for, so a command sent by mistake gets 50 ms to show up.
    QTest::qWait(50);
    EXPECT_EQ(m_bridge->forwarded(), forwarded);

    // Only the id changed: its command alone.
    page->findChild<QLineEdit *>(QStringLiteral("dvrIdEdit"))->setText("dvr-8");
    apply();
    ASSERT_TRUE(waitDone(5));
    EXPECT_EQ(done().last(), "TmSetClientDvrId 1");
    EXPECT_EQ(holds()["dvrId"].toString(), "dvr-8");
    // The id just stored is now what edits are compared with, so a second apply sends nothing and
    // the count stays at five.
    apply();
    QTest::qWait(50);
    EXPECT_EQ(done().size(), 5);

    // 15 minutes go as 900000; what the form cannot show goes back as read.
    page->findChild<QSpinBox *>(QStringLiteral("intervalSpinBox"))->setValue(15);
    apply();
    ASSERT_TRUE(waitDone(6));
    EXPECT_EQ(done().last(), "TmSetClientConfig 1");
    const QJsonObject config = holds()["config"].toObject();
    // 15 * 60000 ms.
    EXPECT_EQ(config["reportsInterval"].toInt(), 900000);
    const QJsonObject bin = config["binServer"].toObject();
    // Login, URL and port were not edited, yet the set command carries the whole configuration, so
    // they must come back as seed() stored them.
    EXPECT_EQ(bin["login"].toString(), "binlogin");
    EXPECT_EQ(bin["url"].toString(), "/bin");
    EXPECT_EQ(bin["port"].toInt(), 12000);
    // Empty passwords keep the stored ones.
    EXPECT_EQ(bin["password"].toString(), "binpw");
    EXPECT_EQ(config["httpServer"].toObject()["password"].toString(), "webpw");
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

// Guards against rounding: the box shows 1 for 90000 ms, and rebuilding the interval from it would
// store 60000 although only the login was edited.
TEST_F(ReportingTest, AnIntervalOfNoWholeMinuteGoesBackUnchangedWithAnotherEdit)
{
    seed();
    QTolmarcClientConfigView *page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitDone(4));
    page->findChild<QLineEdit *>(QStringLiteral("httpLoginEdit"))->setText("other");
    apply();
    ASSERT_TRUE(waitDone(5));
    EXPECT_EQ(done().last(), "TmSetClientConfig 1");
    const QJsonObject config = holds()["config"].toObject();
    EXPECT_EQ(config["reportsInterval"].toInt(), 90000);
    EXPECT_EQ(config["httpServer"].toObject()["login"].toString(), "other");
}

// Runs without seed(), so the counts start at the page's own two reads.
TEST_F(ReportingTest, AFailedStoreIsShownAndSentAgainOnTheNextApply)
{
    QTolmarcClientConfigView *page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitDone(2));
    // The simulator refuses these two values with code 2, one for each of the page's set commands.
    page->findChild<QLineEdit *>(QStringLiteral("binAddressEdit"))->setText("fail.invalid");
    page->findChild<QLineEdit *>(QStringLiteral("dvrIdEdit"))->setText("fail");
    apply();
    ASSERT_TRUE(waitDone(4));
    EXPECT_EQ(done().mid(2), QStringList({"TmSetClientConfig 2", "TmSetClientDvrId 2"}));
    // One prompt for each refused command: the first failure does not keep the second command from
    // being sent.
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_TRUE(m_prompts.requests().at(0).text.contains("Unable to set configuration!"));
    // Nothing is edited in between. A refused value must not count as stored, or this apply would
    // find no change and send nothing.
    apply();
    ASSERT_TRUE(waitDone(6));
    EXPECT_EQ(done().mid(4), QStringList({"TmSetClientConfig 2", "TmSetClientDvrId 2"}));
    // Once the store succeeds, the reference follows.
    page->findChild<QLineEdit *>(QStringLiteral("binAddressEdit"))->setText("tm.example");
    page->findChild<QLineEdit *>(QStringLiteral("dvrIdEdit"))->setText("dvr-9");
    apply();
    // Six commands before plus the two that succeed now; the apply after it must add none.
    ASSERT_TRUE(waitDone(8));
    apply();
    QTest::qWait(50);
    EXPECT_EQ(done().size(), 8);
    EXPECT_EQ(holds()["dvrId"].toString(), "dvr-9");
}

TEST_F(ReportingTest, SendReportNowSendsOneRequestAndSaysSo)
{
    QTolmarcClientConfigView *page = openPage();
    ASSERT_NE(page, nullptr);
    page->findChild<QPushButton *>(QStringLiteral("reportButton"))->click();
    // The recorder's own counter shows that the request arrived, and a value of exactly 1 that it
    // was sent once.
    ASSERT_TRUE(waitFor([&] { return holds()["reports"].toInt() == 1; }));
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).title, "DVR Report");
    EXPECT_EQ(m_prompts.requests().at(0).text,
        "Report request has been sent. Please inspect logs to see the result.");
}

// Runs the same steps on an empty path and on a detached object. Editing, applying and requesting
// a report must neither send a command nor raise a prompt.
TEST_F(ReportingTest, WithoutAnObjectOrWithADetachedOneNothingIsSentAndNothingShown)
{
    int handled = 0;
    // The handler only counts, so any command that gets through to the detached object shows in
    // handled.
    ServedObject detached(
        &m_fixture.app(), "object.dvr.8..tolmarc", [&](IfMsgBase *) { ++handled; }, false);
    for (const QString &path : {QString(), QStringLiteral("object.dvr.8..tolmarc")}) {
        QTolmarcClientConfigView *page = openPage(path);
        ASSERT_NE(page, nullptr);
        // The defaults stay.
        EXPECT_EQ(page->findChild<QSpinBox *>(QStringLiteral("intervalSpinBox"))->value(), 60);
        EXPECT_TRUE(
            page->findChild<QCheckBox *>(QStringLiteral("binEnabledCheckBox"))->isChecked());
        EXPECT_TRUE(
            page->findChild<QCheckBox *>(QStringLiteral("httpEnabledCheckBox"))->isChecked());
        page->findChild<QLineEdit *>(QStringLiteral("dvrIdEdit"))->setText("x");
        apply();
        page->findChild<QPushButton *>(QStringLiteral("reportButton"))->click();
    }
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    // The port boxes take every port.
    QTolmarcClientConfigView *page = openPage(QString());
    EXPECT_EQ(page->findChild<QSpinBox *>(QStringLiteral("binPortSpinBox"))->maximum(), 65535);
    EXPECT_EQ(page->findChild<QSpinBox *>(QStringLiteral("httpPortSpinBox"))->maximum(), 65535);
    EXPECT_EQ(page->findChild<QSpinBox *>(QStringLiteral("intervalSpinBox"))->minimum(), 1);
    // 1440 minutes are one day.
    EXPECT_EQ(page->findChild<QSpinBox *>(QStringLiteral("intervalSpinBox"))->maximum(), 1440);
}

// Stores an action through one form and reads it back through a fresh one, first without a source
// number and then with one, and ends with forms that have no scheduler object.
TEST_F(ReportingTest, SendEventFormRoundTripsItsAction)
{
    const auto openForm = [&](const QString &item) {
        // Created by name through the view manager, so the plug-in's registration is exercised as
        // well.
        QWidget *made = m_fixture.shell().viewManager()->createView(
            nullptr, "SchedulerTolmarcSendEventConfig", nullptr, nullptr, {});
        auto *form = qobject_cast<QSchedulerTolmarcSendEventConfigView *>(made);
        EXPECT_NE(form, nullptr);
        // A fatal assertion cannot be used in a lambda that returns a value, so failure comes back
        // as an empty pointer for the caller to assert on.
        if (!form)
            return std::unique_ptr<QSchedulerTolmarcSendEventConfigView>();
        // Object, task and item together address the action, so all three are set before loadItem
        // asks for it.
        form->setSchedulerObject(kRecorder);
        form->setTaskId("task.001");
        form->setItemId(item);
        form->loadItem();
        return std::unique_ptr<QSchedulerTolmarcSendEventConfigView>(form);
    };

    auto form = openForm("TolmarcSendEvent.a");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Configure action");
    ASSERT_EQ(form->findChild<QComboBox *>("severityComboBox")->count(), 4);
    EXPECT_EQ(form->findChild<QComboBox *>("severityComboBox")->itemText(3), "Critical");
    // A new action: source number 0 is shown empty.
    EXPECT_EQ(form->findChild<QComboBox *>("severityComboBox")->currentIndex(), 0);
    EXPECT_TRUE(form->findChild<QLineEdit *>(QStringLiteral("sourceNumberEdit"))->text().isEmpty());
    // The field takes digits only.
    QTest::keyClicks(form->findChild<QLineEdit *>(QStringLiteral("sourceNumberEdit")), "4x2");
    // The "x" is refused and the digits around it stay.
    EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("sourceNumberEdit"))->text(), "42");
    // Emptied again, so that the first store covers the case without a number, expected as -1
    // below.
    form->findChild<QLineEdit *>(QStringLiteral("sourceNumberEdit"))->clear();
    form->findChild<QComboBox *>("severityComboBox")->setCurrentIndex(3);
    form->findChild<QLineEdit *>(QStringLiteral("sourceNameEdit"))->setText("Gate");
    form->findChild<QPlainTextEdit *>(QStringLiteral("messageEdit"))
        ->setPlainText("Door forced\nopen");
    // Clicking OK takes the user's route through the button box to configureEvent.
    form->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The simulator files actions under the task id and the item id, joined by a slash.
    const auto action
        = [&] { return holds()["actions"].toObject()["task.001/TolmarcSendEvent.a"].toObject(); };
    // The state arrives as a printed line from another process, so it may lag behind the click.
    ASSERT_TRUE(waitFor([&] { return !action().isEmpty(); }));
    const QJsonObject held = action();
    EXPECT_EQ(held["severity"].toInt(), 3);
    EXPECT_EQ(held["source_num"].toInt(), -1);
    EXPECT_EQ(held["source_name"].toString(), "Gate");
    EXPECT_EQ(held["message"].toString(), "Door forced\nopen");

    // A new form has only the recorder to take its values from, so what it shows really made the
    // round trip.
    form = openForm("TolmarcSendEvent.a");
    EXPECT_EQ(form->findChild<QComboBox *>("severityComboBox")->currentIndex(), 3);
    // The stored -1 is shown as an empty field.
    EXPECT_TRUE(form->findChild<QLineEdit *>(QStringLiteral("sourceNumberEdit"))->text().isEmpty());
    EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("sourceNameEdit"))->text(), "Gate");
    EXPECT_EQ(form->findChild<QPlainTextEdit *>(QStringLiteral("messageEdit"))->toPlainText(),
        "Door forced\nopen");
    form->findChild<QLineEdit *>(QStringLiteral("sourceNumberEdit"))->setText("12");
    form->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    // Waits for the new value itself, since the action from the first store is already there.
    ASSERT_TRUE(waitFor([&] { return action()["source_num"].toInt() == 12; }));
    form = openForm("TolmarcSendEvent.a");
    EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("sourceNumberEdit"))->text(), "12");

    // Without a scheduler object the form keeps its defaults and sends nothing.
    const int forwarded = m_bridge->forwarded();
    form = openForm("TolmarcSendEvent.b");
    form->setSchedulerObject(QString());
    // Unlike the forms from openForm, this one has never been given an object, task or item.
    auto bare = std::unique_ptr<QSchedulerTolmarcSendEventConfigView>(
        qobject_cast<QSchedulerTolmarcSendEventConfigView *>(
            m_fixture.shell().viewManager()->createView(
                nullptr, "SchedulerTolmarcSendEventConfig", nullptr, nullptr, {})));
    ASSERT_TRUE(bare);
    bare->loadItem();
    EXPECT_FALSE(bare->findChild<QDialogButtonBox *>("buttonBox")
                     ->button(QDialogButtonBox::Ok)
                     ->isEnabled());
    // Called directly because the disabled button would not trigger it; the slot itself must
    // refuse to send.
    bare->configureEvent();
    // The one command is the read for "TolmarcSendEvent.b"; the bare form's load and store add
    // nothing.
    EXPECT_EQ(m_bridge->forwarded(), forwarded + 1);
}
