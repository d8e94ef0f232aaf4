// The scheduler's mail action and recorder-event trigger end to end against
// the real server `Tolmarc -c`: an administrator's console on the command
// port sets the server's mail page up towards the test's mail server
// (tests/peers/smtp_peer.py) and has it send a test mail, then makes a task
// in the task editor whose recorder-event trigger and mail action are stored
// by the server's scheduler; the recorder simulator's events make the server
// mail, or not, by their severity.

#include "client/plugins/dvrevents/dvrschedulereventconfigview.h"
#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "client/plugins/smtp/kivpluginsmtp.h"
#include "client/plugins/smtp/smtpconfigview.h"
#include "client/plugins/smtp/smtpschedulerconfigview.h"
#include "client/plugins/vca/kivpluginvca.h"
#include "client/plugins/vca/vcaschedulereventconfigview.h"
#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/viewhostdialog.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/client/scheduler/taskeditor.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tolmarc::test::applyButton;
using tolmarc::test::DialogAnswers;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::waitFor;

namespace {

// Drives one long scenario in which each stage leaves state that the next one needs. A first
// program on the local port creates the account below, and a second one, the console, logs in with
// it, adds the recorder, applies the mail page and builds the task. Outside processes then play
// the mail server and the recorder, and the test judges the result by the JSON files that the mail
// peer writes. Answers to modal dialogs are queued before the call that opens the dialog, and
// message prompts are collected and cleared before the steps whose prompts are checked.
const QString kLogin = QStringLiteral("sched80");
const QString kPassword = QStringLiteral("Sched-pw-80");

// Gives an empty object when the file cannot be opened or holds no valid JSON object, so the
// comparisons on its fields fail instead of the test crashing. Callers wait until the file exists
// first.
QJsonObject readMail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Presses the real button instead of calling accept(), so whatever the form does on OK runs too,
// and a disabled OK has no effect. The dialog must have a "buttonBox" with an OK button, as
// neither lookup is checked for null.
void clickOk(QDialog *dialog)
{
    dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
}

// Adds nothing to the base, which supplies m_server; it gives the test a suite name of its own.
class SchedulerFormsServerTest : public tolmarc::test::TolmarcServerTest
{
};

} // namespace

TEST_F(SchedulerFormsServerTest, ARecorderEventMailsThroughTheTaskMadeInTheEditor)
{
    // The simulated recorder events are sent to this port at the end, so the test stops at once
    // without it.
    ASSERT_GT(m_server->eventsPort(), 0);
    {
        // The braces end this local program before the console further down is built. The new user
        // is given "rec1" here, ahead of the recorder itself, which is added under the same id
        // later.
        KivFixture local({"-serverManager.localPort", QString::number(m_server->localPort())});
        ASSERT_TRUE(tolmarc::test::logInLocally(local, *m_server));
        ASSERT_TRUE(tolmarc::test::createServerUser(
            local, kLogin, kPassword, true, {QStringLiteral("rec1")}));
        local.shell().connection()->disconnect();
    }
    // Declared before the console, so the scheduler module is set up first and, as locals die in
    // reverse order, outlives it.
    QKivModules modules({qSchedulerKivModule()});
    KivFixture console;
    PromptRecorder prompts;
    DialogAnswers dialogs;
    auto *smtp = new QKivPluginSmtp(&console.shell());
    auto *events = new QKivPluginDvrEvents(QStringLiteral("tolmarc"), &console.shell());
    smtp->initialize(QString(), &console.shell());
    events->initialize(QString(), &console.shell());
    registerDvrManagerMessages(console.app().ioManager());
    ASSERT_TRUE(tolmarc::test::logInOnCommandPort(console, *m_server, kLogin, kPassword));

    // The id "rec1" ties the stages together: it is in the user's list above, it is the data
    // looked up in the trigger form's combo box, and the event peer sends it as --dvr.
    QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(console.app().ioManager());
    add->requestRecord().groupId = QStringLiteral("group.root");
    QDvrInfo &dvr = add->requestRecord().dvr;
    dvr.dvrId = QStringLiteral("rec1");
    dvr.name = QStringLiteral("Gate recorder");
    dvr.address = QStringLiteral("127.0.0.1");
    dvr.port = 4000;
    dvr.reportInterval = 5;
    dvr.online = 1;
    ASSERT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.dvrs..tolmarc"), add.get(),
        nullptr, *console.shell().app(), console.shell().appLog(), QString()));

    // The mail server of the test.
    QTemporaryDir mails;
    ASSERT_TRUE(mails.isValid());
    // The peer is given no port; it announces its own in a "PORT " line, which has to arrive
    // before the mail page can be filled in.
    nettest::Peer peer(QStringList {"--mode", "plain", "--out", mails.path()}, "smtp_peer.py");
    ASSERT_TRUE(peer.waitForLine("PORT ")) << peer.errors().toStdString();
    // Drops the five characters of "PORT ", so "PORT 2525" gives "2525".
    const QString port = peer.lines().filter("PORT ").first().mid(5).trimmed();

    // The mail page, set up and applied; then the test mail.
    auto host
        = std::make_unique<QViewHostDialog>(QStringLiteral("SmtpConfigView.object.smtp..tolmarc"),
            QStringLiteral("SMTP"), console.services(), nullptr, QHash<QString, QVariant>(), true);
    auto *page = qobject_cast<QSmtpConfigView *>(host->hostedWidget());
    ASSERT_TRUE(page);
    host->resize(899, 849);
    host->show();
    auto edit = [&](const char *name) { return page->findChild<QLineEdit *>(name); };
    EXPECT_EQ(edit("lineEdit_password")->text(), "");
    edit("lineEdit_host")->setText("127.0.0.1");
    edit("lineEdit_port")->setText(port);
    page->findChild<QComboBox *>("comboBox")->setCurrentText("TCP");
    edit("lineEdit_senderName")->setText("Cameras");
    edit("lineEdit_senderMailAdress")->setText("cams@example.org");
    edit("lineEdit_recipientName")->setText("Desk");
    edit("lineEdit_recipientMailAdress")->setText("desk@example.org");
    // Cleared so that the count after Apply covers that click alone: exactly one prompt.
    prompts.clear();
    applyButton(*host)->click();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].text, "Configuration saved.");
    tolmarc::test::keepScreenshot(host.get(), "smtp-config-page");
    prompts.clear();
    page->findChild<QPushButton *>("pushButton")->click();
    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_TRUE(prompts.requests()[1].text.startsWith("Mail added to queue. "));
    // The peer's files are numbered by mail: the test mail is mail-1.json, so the first mail the
    // task causes must be mail-2.json.
    const QString first = mails.filePath("mail-1.json");
    // The prompt above reports just that the mail was queued; delivery comes later, hence the wait
    // of up to 20 seconds.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(first); }, 20000));
    QJsonObject mail = readMail(first);
    EXPECT_EQ(mail.value("subject").toString(), "Test Mail");
    // Line ends are normalised first, so "Hi,\r\nThis" compares equal to "Hi,\nThis".
    EXPECT_EQ(mail.value("text").toString().replace("\r\n", "\n"),
        "Hi,\nThis is a SMTP test email message.\n");
    EXPECT_EQ(mail.value("mail_from").toString(), "cams@example.org");
    EXPECT_EQ(mail.value("rcpt_tos").toVariant().toStringList(), QStringList {"desk@example.org"});
    // Destroys the dialog together with its page; neither page nor edit() may be used from here
    // on.
    host.reset();

    // A task whose trigger and action the editor's forms store.
    auto editor = tolmarc::test::openTaskEditor(console.shell(), "scheduler..tolmarc");
    ASSERT_TRUE(editor);
    // The answer must be queued first, because the name dialog opens and closes inside addTask().
    dialogs.next(tolmarc::test::nameNewTask("Mail on alarm"));
    ASSERT_EQ(tolmarc::test::addTask(*editor), 1);
    tolmarc::test::clickTask(*editor, 0);
    editor->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);

    // An ASSERT in this lambda leaves the lambda, not the test. The item count checked after the
    // drop is what stops the test if the form was not completed.
    dialogs.next([&](QDialog *dialog) {
        auto *form = qobject_cast<QDvrSchedulerEventConfigView *>(dialog);
        ASSERT_TRUE(form);
        auto *recorders = form->findChild<QComboBox *>("dvrComboBox");
        // Searches the item data, not the shown text, so the recorder is found by its id and not
        // by "Gate recorder"; -1 means that it is not listed.
        const int rec1 = recorders->findData(QStringLiteral("rec1"));
        ASSERT_NE(rec1, -1);
        recorders->setCurrentIndex(rec1);
        form->findChild<QComboBox *>("severityComboBox")->setCurrentText("Warning");
        EXPECT_EQ(form->findChild<QSpinBox *>("sourceNumberSpinBox")->text(), "All");
        tolmarc::test::keepScreenshot(form, "dvr-scheduler-event-server");
        clickOk(form);
    });
    // Emitting the signal by hand stands in for a mouse drag from the toolbox. The form is
    // answered before the emit returns, so the new item can be counted on the next line.
    emit editor->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("DvrSchedulerEvent");
    ASSERT_EQ(editor->findChild<QXmlTreeWidget *>("eventsList")->topLevelItemCount(), 1);

    // Set once the dialog has proved to be the mail form, since a failed ASSERT inside the lambda
    // would not end the test.
    bool mailForm = false;
    dialogs.next([&](QDialog *dialog) {
        auto *form = qobject_cast<QSmtpSchedulerConfigView *>(dialog);
        ASSERT_TRUE(form);
        mailForm = true;
        form->findChild<QCheckBox *>("checkBoxDefaultRecipient")->setChecked(false);
        form->findChild<QLineEdit *>("lineEditRecipientName")->setText("Guard");
        form->findChild<QLineEdit *>("lineEditRecipientAddress")->setText("guard@example.org");
        form->findChild<QCheckBox *>("checkBoxDefaultSender")->setChecked(true);
        // The server fills the placeholders when the event arrives. "Loud door" is not in these
        // templates, so finding it in the mail later shows that the event's text was put in.
        form->findChild<QLineEdit *>("lineEditSubject")->setText("Alarm %EventInfo%");
        form->findChild<QPlainTextEdit *>("textEditMessage")
            ->setPlainText("%EventInfo%Recorder event: %DvrEventMessage%");
        tolmarc::test::keepScreenshot(form, "smtp-scheduler-action-server");
        clickOk(form);
    });
    editor->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    emit editor->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("QSmtpScheduler");
    EXPECT_TRUE(mailForm);
    ASSERT_EQ(editor->findChild<QXmlTreeWidget *>("actionsList")->topLevelItemCount(), 1);

    // Read back through the editor: the trigger as stored.
    editor->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    // Makes the stored trigger the current item, which is the one the modify button is meant to
    // open.
    editor->findChild<QXmlTreeWidget *>("eventsList")
        ->setCurrentItem(editor->findChild<QXmlTreeWidget *>("eventsList")->topLevelItem(0));
    bool checked = false;
    dialogs.next([&](QDialog *dialog) {
        auto *form = qobject_cast<QDvrSchedulerEventConfigView *>(dialog);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->findChild<QComboBox *>("severityComboBox")->currentText(), "Warning");
        EXPECT_EQ(form->findChild<QComboBox *>("dvrComboBox")->currentData().toString(), "rec1");
        checked = true;
    });
    editor->findChild<QPushButton *>("modifyEventButton")->click();
    EXPECT_TRUE(checked);

    // The server serves no analytics trigger: the read fails and OK stays
    // disabled.
    auto *vca = new QKivPluginVca(&console.shell());
    vca->initialize(QString(), &console.shell());
    std::unique_ptr<QVcaSchedulerEventConfigView> analytics(
        qobject_cast<QVcaSchedulerEventConfigView *>(console.shell().viewManager()->createView(
            nullptr, QStringLiteral("VcaSchedulerEventConfig"), nullptr, nullptr, {})));
    ASSERT_TRUE(analytics);
    // The three ids name the item to read, so they are set before loadItem(). This test has made
    // no such analytics item.
    analytics->setTaskId(QStringLiteral("Task.001"));
    analytics->setItemId(QStringLiteral("VcaSchedulerEvent.001"));
    analytics->setSchedulerObject(QStringLiteral("scheduler..tolmarc"));
    prompts.clear();
    analytics->loadItem();
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_TRUE(prompts.requests()[0].text.contains("Unable to get configuration!"))
        << prompts.requests()[0].text.toStdString();
    EXPECT_FALSE(analytics->findChild<QDialogButtonBox *>("buttonBox")
                     ->button(QDialogButtonBox::Ok)
                     ->isEnabled());
    // Destroys the view while the plug-in it belongs to is still alive.
    analytics.reset();

    // The task enabled.
    dialogs.next([](QDialog *dialog) {
        // The task is switched on last, when its trigger and action are both stored and before any
        // event is sent.
        auto *task = qobject_cast<QSetTaskItemDialog *>(dialog);
        ASSERT_TRUE(task);
        task->setTaskEnabled(true);
        task->findChild<QPushButton *>("okButton")->click();
    });
    editor->findChild<QPushButton *>("modifyTaskButton")->click();

    // A normal event sends nothing, a warning mails.
    auto send = [&](const QString &severity, const QString &message) {
        nettest::Peer events(QStringList {"send", QString::number(m_server->eventsPort()), "--dvr",
                                 "rec1", "--severity", severity, "--message", message, "--password",
                                 tolmarc::test::TolmarcServer::kEventPassword},
            "dvreventpeer.py");
        return events.waitForLine(QStringLiteral("finished"), 20000);
    };
    // The quiet event goes first on purpose of order: had it mailed, its text would land in
    // mail-2.json, where the checks below look for "Loud door" and rule out "Quiet door".
    ASSERT_TRUE(send("1", "Quiet door"));
    ASSERT_TRUE(send("2", "Loud door"));
    const QString second = mails.filePath("mail-2.json");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(second); }, 20000));
    mail = readMail(second);
    EXPECT_TRUE(mail.value("subject").toString().startsWith("Alarm "))
        << mail.value("subject").toString().toStdString();
    EXPECT_TRUE(mail.value("text").toString().contains("Loud door"))
        << mail.value("raw").toString().toStdString();
    EXPECT_FALSE(mail.value("text").toString().contains("Quiet door"));
    EXPECT_EQ(mail.value("rcpt_tos").toVariant().toStringList(), QStringList {"guard@example.org"});
    EXPECT_EQ(mail.value("mail_from").toString(), "cams@example.org");
    // One test mail and one alarm make two files; a third would mean that more than the warning
    // had mailed.
    EXPECT_FALSE(QFile::exists(mails.filePath("mail-3.json")));

    // Taken down from the top: the editor that uses the plug-ins' forms, then the plug-ins'
    // registration, then the connection. The plug-ins are deleted by hand while the console's
    // shell, which they were given, still exists.
    editor.reset();
    events->unregister();
    smtp->unregister();
    console.shell().connection()->disconnect();
    delete vca;
    delete events;
    delete smtp;
}
