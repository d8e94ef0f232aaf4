// The door trigger and door action of a scheduler task end to end: the real
// server `Tolmarc -c` reaches the fake installation of door controllers
// (tests/peers/onvifpeer.py); a task made in the task editor unlocks the
// door on its access-granted event, to be locked again 5 s later.

#include "client/plugins/doorcontrol/doorschedulerviews.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "media/eventtexts.h"
#include "tests/support/client/scheduler/taskeditor.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/doorinstallation.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tolmarc::test;

namespace {

const QString kDoorLogin = QStringLiteral("doorsched80");
const QString kDoorPassword = QStringLiteral("Door-sched-80");

// Adds nothing to the base, but gives the test a suite name of its own; the server and m_server
// come from TolmarcServerTest.
class DoorSchedulerServerTest : public TolmarcServerTest
{
};

} // namespace

// Builds a task as a user would, by filling the editor's dialogs, then raises the event at the
// peer and reads from the peer's recorded operations that the server unlocked the door and locked
// it again. The dialogs run inside the calls that open them, so each answer is queued first.
TEST_F(DoorSchedulerServerTest, AnAccessGrantedUnlocksTheDoorThroughTheTaskMadeInTheEditor)
{
    // Declared before the consoles, so the peer outlives both of them.
    DoorInstallation peer(onvifInstallationWithAccess());
    ASSERT_GT(peer.port(), 0);
    {
        KivFixture local({"-serverManager.localPort", QString::number(m_server->localPort())});
        ASSERT_TRUE(logInLocally(local, *m_server));
        ASSERT_TRUE(createServerUser(local, kDoorLogin, kDoorPassword, true));
        local.shell().connection()->disconnect();
    }
    // The scheduler module is set up before the console is constructed.
    QKivModules modules({qSchedulerKivModule()});
    KivFixture console;
    PromptRecorder prompts;
    // An answer given to next() serves the next dialog to appear. It must be queued before the
    // click or drop that opens the dialog, and the answers must follow the order of the dialogs.
    DialogAnswers dialogs;
    auto *plugin = new QKivPluginDoorControl(QStringLiteral("tolmarc"), &console.shell());
    plugin->initialize(QString(), &console.shell());
    ASSERT_TRUE(logInOnCommandPort(console, *m_server, kDoorLogin, kDoorPassword));
    ASSERT_TRUE(peer.connectServer(&console.shell()));

    auto editor = tolmarc::test::openTaskEditor(console.shell(), "scheduler..tolmarc");
    ASSERT_TRUE(editor);
    dialogs.next(tolmarc::test::nameNewTask("Let in"));
    // One task is expected after adding, so row 0 on the next line is the new one.
    ASSERT_EQ(tolmarc::test::addTask(*editor), 1);
    tolmarc::test::clickTask(*editor, 0);

    // The trigger: "Access granted" at the door "Front" (the server lists
    // the installation's doors once it has read them).
    editor->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    // An ASSERT inside the lambda leaves just the lambda, not the test. The flag therefore stays
    // false if the dialog did not appear, a check stopped the answer early or the form was not
    // accepted.
    bool triggerStored = false;
    dialogs.next([&](QDialog *dialog) {
        auto *form = qobject_cast<QDoorSchedulerEventConfigView *>(dialog);
        ASSERT_TRUE(form);
        auto *doors = form->findChild<QComboBox *>("doorComboBox");
        const int front = doors->findText("Front");
        ASSERT_NE(front, -1) << doors->count();
        doors->setCurrentIndex(front);
        auto *types = form->findChild<QComboBox *>("eventTypeComboBox");
        // Entries are picked by their data value, so the test does not depend on their position in
        // the box.
        types->setCurrentIndex(types->findData(2));
        auto *states = form->findChild<QComboBox *>("stateComboBox");
        states->setCurrentIndex(states->findData(40));
        EXPECT_EQ(states->currentText(), doorStateText(40));
        keepScreenshot(form, "door-scheduler-event-server");
        form->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        // Read after the click on OK: a form that refuses its input would not be Accepted here.
        triggerStored = form->result() == QDialog::Accepted;
    });
    // The signal is emitted by hand in place of a drag with the mouse. The dialog is answered
    // before the call returns, so the flag can be checked on the next line.
    emit editor->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("DoorSchedulerEvent");
    ASSERT_TRUE(triggerStored);

    // The action: "Unlocked", released after 5 s to "Locked".
    editor->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    bool actionStored = false;
    dialogs.next([&](QDialog *dialog) {
        auto *form = qobject_cast<QSchedulerDoorActionConfigView *>(dialog);
        ASSERT_TRUE(form);
        auto *doors = form->findChild<QComboBox *>("doorComboBox");
        ASSERT_NE(doors->findText("Front"), -1);
        doors->setCurrentIndex(doors->findText("Front"));
        auto *states = form->findChild<QComboBox *>("stateComboBox");
        // Mode 2 is unlocked; the state after release, chosen below, is 1 for locked.
        states->setCurrentIndex(states->findData(2));
        auto *persist = form->findChild<QCheckBox *>("persistCheckBox");
        // The box is clicked only if checked, as a click on an unchecked one would turn it on.
        // With persistence off, the delay has to be enabled, which is checked next.
        if (persist->isChecked())
            persist->click();
        EXPECT_TRUE(form->findChild<QWidget *>("delayWidget")->isEnabled());
        form->findChild<QSpinBox *>("delaySpinBox")->setValue(5);
        auto *after = form->findChild<QComboBox *>("stateAfterReleaseComboBox");
        after->setCurrentIndex(after->findData(1));
        keepScreenshot(form, "door-scheduler-action-server");
        form->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        actionStored = form->result() == QDialog::Accepted;
    });
    emit editor->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("SchedulerDoorAction");
    ASSERT_TRUE(actionStored);
    // Guards the topLevelItem(0) that is selected for reading back.
    ASSERT_EQ(editor->findChild<QXmlTreeWidget *>("actionsList")->topLevelItemCount(), 1);

    // Read back as stored.
    editor->findChild<QXmlTreeWidget *>("actionsList")
        ->setCurrentItem(editor->findChild<QXmlTreeWidget *>("actionsList")->topLevelItem(0));
    // This answer reads the form and presses no button; the flag proves that the dialog opened and
    // that no ASSERT ended the lambda before its last line.
    bool readBack = false;
    dialogs.next([&](QDialog *dialog) {
        auto *form = qobject_cast<QSchedulerDoorActionConfigView *>(dialog);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->findChild<QComboBox *>("stateComboBox")->currentData().toInt(), 2);
        EXPECT_EQ(
            form->findChild<QComboBox *>("stateAfterReleaseComboBox")->currentData().toInt(), 1);
        EXPECT_EQ(form->findChild<QSpinBox *>("delaySpinBox")->value(), 5);
        EXPECT_FALSE(form->findChild<QCheckBox *>("persistCheckBox")->isChecked());
        readBack = true;
    });
    editor->findChild<QPushButton *>("modifyActionButton")->click();
    EXPECT_TRUE(readBack);

    // The task is enabled last, once its trigger and action are in place. The answer is queued
    // here for the click on "modifyTaskButton" below.
    dialogs.next([](QDialog *dialog) {
        auto *task = qobject_cast<QSetTaskItemDialog *>(dialog);
        ASSERT_TRUE(task);
        task->setTaskEnabled(true);
        task->findChild<QPushButton *>("okButton")->click();
    });
    editor->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
    editor->findChild<QPushButton *>("modifyTaskButton")->click();

    // The access event unlocks the door; the controller reports the new mode,
    // as a real one does (the server sends no mode the door has already),
    // and the release to "Locked" follows 5 s later.
    const int before = peer.doorOperations().size();
    peer.notify("tns1:AccessControl/AccessGranted/Credential");
    // Leaves out what the peer had recorded before the event: with 3 earlier operations the list
    // starts at the fourth. It is evaluated anew on each call, so the waits see operations as they
    // arrive.
    auto operations = [&] { return peer.doorOperations().mid(before); };
    ASSERT_TRUE(waitFor([&] { return !operations().filter("UnlockDoor").isEmpty(); }, 20000))
        << peer.doorOperations().join(' ').toStdString();
    // Nothing else may reach the door between the event and the unlocking.
    EXPECT_TRUE(operations().first().startsWith("UnlockDoor"))
        << operations().join(' ').toStdString();
    peer.notifyDoorState("tns1:Door/State/DoorMode", "D1", "Unlocked");
    // The filter is case sensitive, so "UnlockDoor", with its small "l", does not match "LockDoor"
    // and the earlier unlocking cannot end this wait. The 20 s leave room for the 5 s delay.
    ASSERT_TRUE(waitFor([&] { return !operations().filter("LockDoor").isEmpty(); }, 20000))
        << operations().join(' ').toStdString();
    EXPECT_TRUE(operations().last().startsWith("LockDoor")) << operations().join(' ').toStdString();

    // The editor goes first, then the plug-in is unregistered while the console is still
    // connected. The plug-in is deleted by hand before the console's own destructor runs at the
    // end of the test.
    editor.reset();
    plugin->unregister();
    console.shell().connection()->disconnect();
    delete plugin;
}
