// The alarm-panel integration end to end against the real server
// `Tolmarc -c`: the server's page configured from the console, the alarm
// system simulated by tests/peers/bolidpeer.py, and its event showing the
// camera of an action in the console's current window; then the alarm-panel
// trigger of a task made in the task editor and stored by the server's
// scheduler.

#include "client/plugins/bolid/bolidaddactiondialog.h"
#include "client/plugins/bolid/bolidconfigview.h"
#include "client/plugins/bolid/bolideventslist.h"
#include "client/plugins/bolid/bolidschedulereventconfigview.h"
#include "client/plugins/bolid/kivpluginbolid.h"
#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/shell/inputcontext.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/viewhostdialog.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmd.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/client/scheduler/taskeditor.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/window/configentry.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tolmarc::test::applyButton;
using tolmarc::test::DialogAnswers;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::waitFor;

namespace {

// The first console creates this account on the server and the second logs in with it, so both
// must use the same pair.
const QString kLogin = QStringLiteral("alarm77");
const QString kPassword = QStringLiteral("Alarm-pw-77");
// One id ties the steps together: it is given when the account is created, names the recorder that
// is added, and comes back in the action's dvrId and in the expected video channel.
const QString kRecorder = QStringLiteral("rec77");

// A port of the loopback address that nothing listens on just now.
quint16 freePort()
{
    // Listening on port 0 lets the system choose. The probe closes when it goes out of scope,
    // which frees the port for the server to take. A result of 0 means that listening failed, and
    // the caller tests for it.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

class BolidServerTest : public tolmarc::test::TolmarcServerTest
{
protected:
    // The page configured from the console with a "ShowCamera" action, the
    // alarm system reporting its code, and the camera shown in the
    // operator's window "Front": made current by the test, or left as the
    // window manager has it (none picked: the operator's first window).
    void showCameraOfAnAction(bool pickWindow);
};

// Two consoles take part in turn: a local one that only creates the account, then one that logs in
// with it and does the rest. The ASSERT macros return from the enclosing function, so this helper
// has to return void, and a failed one ends the helper, not the calling test. Each test therefore
// has the call as its last statement.
void BolidServerTest::showCameraOfAnAction(bool pickWindow)
{
    {
        // The block ends this console before the second one is built, so the two never exist at
        // the same time.
        KivFixture local({"-serverManager.localPort", QString::number(m_server->localPort())});
        ASSERT_TRUE(tolmarc::test::logInLocally(local, *m_server));
        ASSERT_TRUE(tolmarc::test::createServerUser(local, kLogin, kPassword, true, {kRecorder}));
        local.shell().connection()->disconnect();
    }
    KivFixture console;
    PromptRecorder prompts;
    DialogAnswers dialogs;
    // Both message groups are registered with the same ioManager that creates the QDvrAdd command
    // further down, and before the console logs in.
    registerDvrManagerMessages(console.app().ioManager());
    registerDvrEventsMessages(console.app().ioManager());
    ASSERT_TRUE(tolmarc::test::logInOnCommandPort(console, *m_server, kLogin, kPassword));
    // The console's built-in alarm-panel plug-in, which listens.
    auto *plugin = new QKivPluginBolid(QStringLiteral("tolmarc"), &console.shell());
    ASSERT_TRUE(plugin->initialize(QString(), &console.shell()));
    // The events list has to be listening before the alarm is sent, or a console that never heard
    // the event would look like a server that never passed it on.
    ASSERT_TRUE(plugin->eventsList() && plugin->eventsList()->isListening());

    // A recorder of the server, as the recorder controller lists it.
    IfDvrController *controller = nullptr;
    {
        // queryPlugin hands the interface back through an untyped pointer. The cast below is right
        // only because the id asked for is that of IfDvrController; the pointer stays null when
        // nothing is found, which the assertion after the block catches.
        void *face = nullptr;
        console.app().pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &face);
        controller = static_cast<IfDvrController *>(face);
    }
    ASSERT_NE(controller, nullptr);
    // The controller is connected before the recorder is added, so that the addition can show up
    // in its list.
    controller->connect(QStringLiteral("tolmarc"));
    QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(console.app().ioManager());
    add->requestRecord().groupId = QStringLiteral("group.root");
    QDvrInfo &dvr = add->requestRecord().dvr;
    dvr.dvrId = kRecorder;
    dvr.name = QStringLiteral("Gate recorder");
    dvr.address = QStringLiteral("127.0.0.1");
    dvr.port = 4000;
    dvr.reportInterval = 5;
    dvr.online = 1;
    ASSERT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.dvrs..tolmarc"), add.get(),
        nullptr, *console.shell().app(), console.shell().appLog(), QString()));
    // The command's success does not mean that the controller's list already has the recorder, so
    // the test polls for it. The dialog further down offers recorders by name and needs this one.
    ASSERT_TRUE(waitFor([&] { return controller->dvrIds().contains(kRecorder); }));

    // The operator's window, current or not picked.
    WindowManagerInterface *windows = console.shell().windowManager();
    // Without pickWindow nothing here makes the window current, and the alarm has to find it by
    // itself. The checks at the end are the same in both cases.
    ASSERT_TRUE(windows->addWindow(QStringLiteral("window.n0"),
        {{QStringLiteral("title"), QStringLiteral("Front")}}, nullptr));
    if (pickWindow)
        windows->setCurrentWindow(QStringLiteral("window.n0"));

    // The server's entry opens the page with what the server holds.
    QString page;
    // The entry may appear some time after the login, so the lookup is repeated until it gives a
    // page name. That name is kept in page for the host dialog.
    ASSERT_TRUE(waitFor([&] {
        page = tolmarc::test::configurationEntryObject(
            console.app(), QStringLiteral("tolmarc"), QStringLiteral("Bolid server"));
        return !page.isEmpty();
    }));
    EXPECT_TRUE(page.startsWith(QStringLiteral("BolidConfigView."))) << page.toStdString();
    auto host = std::make_unique<QViewHostDialog>(page, QStringLiteral("Bolid server"),
        console.services(), nullptr, QHash<QString, QVariant>(), true);
    auto *view = qobject_cast<QBolidConfigView *>(host->hostedWidget());
    ASSERT_TRUE(view);
    host->resize(1128, 779);
    host->show();
    // findChild gives null for an unknown name and the results are used unchecked, so these names
    // must match the object names in the page's form.
    auto edit = [&](const char *name) { return view->findChild<QLineEdit *>(name); };
    // This is the value before the test changes anything; the later check for the chosen port
    // therefore proves that the page's own setting was stored.
    EXPECT_EQ(edit("lineEdit_port")->text(), "8090");
    EXPECT_FALSE(view->findChild<QLabel *>("stateLabel1")->text().isEmpty());
    // The text for the event code is looked up in this list below, so the page must have received
    // it by now.
    ASSERT_FALSE(view->messages().isEmpty());

    // The alarm system, and the listener on a free port.
    nettest::Peer orion(QStringList {"orion", "params"}, "bolidpeer.py");
    ASSERT_TRUE(orion.waitForLine("port ")) << orion.errors().toStdString();
    // The peer reports its own port in its first line. The five characters of "port " are cut off,
    // so "port 41234" gives 41234.
    const int orionPort = orion.lines().first().mid(5).toInt();
    const quint16 port = freePort();
    ASSERT_GT(port, 0);
    view->findChild<QCheckBox *>("checkBox")->setChecked(true);
    edit("lineEdit_host")->setText("127.0.0.1");
    edit("lineEdit_port")->setText(QString::number(port));
    edit("lineEdit_orionIp")->setText("http://127.0.0.1");
    edit("lineEdit_orionPort")->setText(QString::number(orionPort));
    edit("lineEdit_orionUsername")->setText("guard");
    edit("lineEdit_orionPassword")->setText("Orion-pw-1");

    // "ShowCamera" for code 2 from element 7, camera 3 of the recorder.
    const QString code = QStringLiteral("2");
    // The dialog's list is set by visible text, so the code has to be turned into its message text
    // first. The text comes from the page's own messages, which keeps the test independent of the
    // wording.
    QString text;
    for (const QBolidMessage &message : view->messages())
        if (message.id == code)
            text = message.messageText;
    ASSERT_FALSE(text.isEmpty());
    // The answer is queued before addAction opens the dialog. An ASSERT in here leaves only the
    // lambda, so the count of actions after the call is what shows that the dialog was really
    // filled in.
    dialogs.next([&](QDialog *dialog) {
        auto *d = qobject_cast<QBolidAddActionDialog *>(dialog);
        ASSERT_TRUE(d);
        d->findChild<QComboBox *>("comboBoxMessages")->setCurrentText(text);
        auto *recorders = d->findChild<QComboBox *>("comboBoxDvr");
        EXPECT_NE(recorders->findText("Gate recorder"), -1);
        recorders->setCurrentText("Gate recorder");
        d->findChild<QLineEdit *>("lineEditCamera")->setText("3");
        d->findChild<QLineEdit *>("lineEditElement")->setText("7");
        dialog->setResult(QDialog::Accepted);
    });
    view->addAction();
    ASSERT_EQ(view->actions().size(), 1);
    // The dialog offered the recorder as "Gate recorder", but the action must carry its id,
    // "rec77".
    EXPECT_EQ(view->actions()[0].dvrId, kRecorder);
    // Earlier prompts are dropped so that the count of one below belongs to this apply alone.
    prompts.clear();
    applyButton(*host)->click();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].text, "Configuration saved.");
    // Read again: the server never shows the password; the action is stored.
    EXPECT_EQ(edit("lineEdit_orionPassword")->text(), "");
    EXPECT_EQ(edit("lineEdit_port")->text(), QString::number(port));
    auto *tree = view->findChild<QTreeWidget *>("treeWidget");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(2), "3");
    // The server subscribes with the account as given.
    ASSERT_TRUE(orion.waitForLine("call ", 20000)) << orion.errors().toStdString();
    EXPECT_TRUE(orion.lines().filter("call ").first().contains("\"PASSWORD\": \"Orion-pw-1\""))
        << orion.lines().join('\n').toStdString();

    // Applied again with the password left empty: the stored one stays.
    const int calls = orion.lines().filter("call ").size();
    applyButton(*host)->click();
    ASSERT_TRUE(waitFor([&] { return orion.lines().filter("call ").size() > calls; }, 20000));
    // The last call is examined here, where the first one was examined above, because the first
    // still shows the password as it was typed.
    EXPECT_TRUE(orion.lines().filter("call ").last().contains("\"PASSWORD\": \"Orion-pw-1\""))
        << orion.lines().join('\n').toStdString();
    tolmarc::test::keepScreenshot(host.get(), "bolid-server-page");

    // The alarm system reports the code from element 7.
    nettest::Peer event(
        QStringList {"event", QString::number(port), code, "7", "1", "", ""}, "bolidpeer.py");
    ASSERT_TRUE(event.waitForLine("result ", 20000)) << event.errors().toStdString();
    // With recorder "rec77" and camera 3 this is "video..live..0..rec77..3".
    const QString channel = QStringLiteral("video..live..0..") + kRecorder + QStringLiteral("..3");
    CurrentItemInterface *current = console.shell().currentItem();
    // The event travels from the peer through the server to the console, so the result is awaited
    // for up to 20 seconds. The channel seen last is printed when it does not match.
    ASSERT_TRUE(waitFor([&] { return current->videoChannel() == channel; }, 20000))
        << current->videoChannel().toStdString();
    // The current item alone could belong to another window. These checks tie the camera to
    // "Front", and in the run without a picked window they show that it is the current one
    // afterwards.
    EXPECT_EQ(windows->currentWindow(), QStringLiteral("window.n0"));
    ASSERT_TRUE(windows->windowState(QStringLiteral("window.n0")));
    EXPECT_EQ(windows->windowState(QStringLiteral("window.n0"))->view(), channel);

    // The page goes first, since it was built on the console's services. The plug-in is
    // unregistered while the connection still stands and deleted while the shell it was given
    // still exists.
    host.reset();
    plugin->unregister();
    controller->disconnect();
    console.shell().connection()->disconnect();
    delete plugin;
}

} // namespace

TEST_F(BolidServerTest, AnActionOfThePageShowsItsCameraWhenTheAlarmSystemReports)
{
    // Here "Front" is already the current window when the alarm comes.
    showCameraOfAnAction(true);
}

TEST_F(BolidServerTest, AShowCameraAlarmShowsTheCameraInTheFrontWindowWhenNoneIsCurrent)
{
    // No window is picked, so the window manager's own state decides where the camera goes.
    showCameraOfAnAction(false);
}

TEST_F(BolidServerTest, TheTriggerOfATaskIsStoredByTheServersScheduler)
{
    // Declared before the console, so the scheduler's module is present when the console is built
    // and is destroyed only after it.
    QKivModules modules({qSchedulerKivModule()});
    KivFixture console({"-serverManager.localPort", QString::number(m_server->localPort())});
    PromptRecorder prompts;
    DialogAnswers dialogs;
    QIfHolder<IfDeviceInfo> own;
    console.app().deviceManager()->device("kiv", own.slot());
    if (own)
        own->setActive(false);
    ASSERT_TRUE(tolmarc::test::logInLocally(console, *m_server));
    auto *plugin = new QKivPluginBolid(QStringLiteral("tolmarc"), &console.shell());
    ASSERT_TRUE(plugin->initialize(QString(), &console.shell()));

    // Each call opens a fresh editor on the server's scheduler object. The second call is what
    // makes the later checks read stored data and not the widgets that were filled in.
    auto open
        = [&] { return tolmarc::test::openTaskEditor(console.shell(), "scheduler..tolmarc"); };
    auto editor = open();
    ASSERT_TRUE(editor);
    dialogs.next(tolmarc::test::nameNewTask("Alarm"));
    ASSERT_EQ(tolmarc::test::addTask(*editor), 1);
    // The lambda refers to the variable editor, not to one editor object, so after the
    // reassignment below it works on the second editor.
    const auto selectTask = [&] {
        tolmarc::test::clickTask(*editor, 0);
        editor->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    };
    selectTask();

    // A new trigger: every type, severity and source; the server's messages.
    QString messageText;
    dialogs.next([&](QDialog *dialog) {
        auto *form = qobject_cast<QBolidSchedulerEventConfigView *>(dialog);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->findChild<QComboBox *>("eventTypeComboBox")->currentText(), "All");
        EXPECT_EQ(form->findChild<QComboBox *>("severityComboBox")->currentText(), "All");
        EXPECT_EQ(form->findChild<QSpinBox *>("sourceNumberSpinBox")->text(), "All");
        auto *messages = form->findChild<QComboBox *>("comboBoxMessages");
        // Index 1 is chosen next, which needs at least two entries.
        ASSERT_GT(messages->count(), 1);
        messages->setCurrentIndex(1);
        // The message is remembered by its text, because which one stands at index 1 depends on
        // the server's list.
        messageText = messages->currentText();
        form->findChild<QComboBox *>("severityComboBox")->setCurrentIndex(3);
        form->findChild<QSpinBox *>("sourceNumberSpinBox")->setValue(99);
        form->findChild<QLineEdit *>("lineEditElement")->setText("7");
        const auto *recorders = form->findChild<QComboBox *>("dvrComboBox");
        // This searches the entries' data, not their visible text.
        EXPECT_NE(recorders->findData(QStringLiteral("tolmarc")), -1);
        tolmarc::test::keepScreenshot(form, "bolid-server-trigger");
        // Pressing the form's own OK button runs its normal accept path, unlike setting the
        // dialog's result directly.
        form->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    // The drop signal is emitted by hand in place of a mouse drag. The handler for the form must
    // be queued before this, since the form opens in response.
    emit editor->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("BolidSchedulerEvent");
    ASSERT_EQ(editor->findChild<QXmlTreeWidget *>("eventsList")->topLevelItemCount(), 1);

    // A new editor reads the trigger back from the server.
    editor = open();
    ASSERT_TRUE(editor);
    selectTask();
    ASSERT_EQ(editor->findChild<QXmlTreeWidget *>("eventsList")->topLevelItemCount(), 1);
    editor->findChild<QXmlTreeWidget *>("eventsList")
        ->setCurrentItem(editor->findChild<QXmlTreeWidget *>("eventsList")->topLevelItem(0));
    // The expectations in the handler count only if it runs. Without this flag a form that never
    // opened would pass unnoticed.
    bool checked = false;
    dialogs.next([&](QDialog *dialog) {
        auto *form = qobject_cast<QBolidSchedulerEventConfigView *>(dialog);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->findChild<QComboBox *>("comboBoxMessages")->currentText(), messageText);
        EXPECT_EQ(form->findChild<QComboBox *>("severityComboBox")->currentIndex(), 3);
        EXPECT_EQ(form->findChild<QSpinBox *>("sourceNumberSpinBox")->value(), 99);
        EXPECT_EQ(form->findChild<QLineEdit *>("lineEditElement")->text(), "7");
        checked = true;
    });
    editor->findChild<QPushButton *>("modifyEventButton")->click();
    EXPECT_TRUE(checked);

    editor.reset();
    plugin->unregister();
    console.shell().connection()->disconnect();
    delete plugin;
}
