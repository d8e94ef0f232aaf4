// The new-recorder wizard and the edit dialog: what they show for a server
// console and a local one, what they keep for the next wizard, and the
// server defaults asked for once from an event-server object served in the
// test's own console. The wizard's kept values start fresh in each case.

#include "client/widgets/dvrdialogs.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/coreshell.h"
#include "tests/support/media/servedobject.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <atomic>

using namespace tolmarc::test;

namespace {

class DvrDialogsTest : public ::testing::Test
{
protected:
    DvrDialogsTest()
    {
        // The kept values are static and outlive a test, so without this a case would start from
        // what the one before it typed in.
        QNewDvrDialog::resetKeptValues();
        registerDvrEventsMessages(fixture.app().ioManager());
        // The handler reads eventPort and outsideAddress when a question arrives, so a test can
        // change them as long as it does so before it opens a wizard.
        server = std::make_unique<ServedObject>(&fixture.app(),
            QStringLiteral("object.events.server..tolmarc"), [this](IfMsgBase *message) {
                auto *command = static_cast<IfCmd *>(message);
                if (message->interfaceId() == IfDvrEventGetServer::kId) {
                    ++getServer;
                    qCmdResponse<QDvrEventGetServer>(command)->port = eventPort;
                    command->finish(1);
                } else if (message->interfaceId() == IfDvrEventGetMyIPAddr::kId) {
                    qCmdResponse<QDvrEventGetMyIPAddr>(command)->address = outsideAddress;
                    // An empty address is answered as a failure, status 2, which stands for a
                    // server that could not find its outside address.
                    command->finish(outsideAddress.isEmpty() ? 2 : 1);
                } else {
                    command->finish(3);
                }
            });
    }

    // Finds a widget by its object name and type, so a renamed one fails with its name in the
    // message. The dialog keeps the ownership.
    template <class W> W *field(QWidget *dialog, const char *name)
    {
        W *widget = dialog->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // The label of the form row that holds the field.
    static QLabel *labelOf(QWidget *field)
    {
        // Goes by the buddy set on the label, not by its place in the layout; null when no label
        // beside the field names it as its buddy.
        for (QLabel *label : field->parentWidget()->findChildren<QLabel *>())
            if (label->buddy() == field)
                return label;
        return nullptr;
    }
    // isHidden, not isVisible: most of these dialogs are never put on screen, and there isVisible
    // would be false for every row. isHidden tells whether the row itself was hidden.
    static bool rowShown(QWidget *field) { return !field->isHidden(); }

    CoreShell fixture;
    // Declared after the core, so that the served object is gone before the console it is served
    // in.
    std::unique_ptr<ServedObject> server;
    // Atomic, so that the handler can count from whichever thread serves the command.
    std::atomic<int> getServer {0};
    qint32 eventPort = 1234;
    QString outsideAddress = QStringLiteral("203.0.113.9");
    PromptRecorder prompts;
};

} // namespace

TEST_F(DvrDialogsTest, TheSecondWizardShowsTheFirstOnesValuesAndAsksTheServerOnce)
{
    {
        // The block destroys this wizard before the second one is made, so what the second shows
        // can come only from the kept values.
        QNewDvrDialog wizard(fixture.services(), false, nullptr);
        EXPECT_EQ(wizard.windowTitle(), "DVR wizard");
        EXPECT_EQ(wizard.pageIds(), QList<int>({1, 2, 3}));
        EXPECT_EQ(field<QSpinBox>(&wizard, "portSpinBox")->value(), 9000);
        EXPECT_EQ(field<QSpinBox>(&wizard, "backupPortSpinBox")->value(), 4000);
        EXPECT_EQ(field<QSpinBox>(&wizard, "reportIntervalSpinBox")->value(), 60);
        // The port and the address below are the handler's answers, already in place when the
        // constructor returns; 9000, 4000 and 60 above are the wizard's own defaults.
        EXPECT_EQ(field<QSpinBox>(&wizard, "serverPortSpinBox")->value(), 1234);
        EXPECT_EQ(field<QLineEdit>(&wizard, "serverAddressEdit")->text(), "203.0.113.9");
        EXPECT_EQ(field<QComboBox>(&wizard, "typeComboBox")->currentText(), "Active");
        // The user's login and password have rows for a passive recorder; the wizard starts as
        // Active.
        EXPECT_FALSE(rowShown(field<QLineEdit>(&wizard, "userLoginEdit")));
        EXPECT_FALSE(rowShown(field<QLineEdit>(&wizard, "userPasswordEdit")));
        EXPECT_EQ(field<QLineEdit>(&wizard, "adminPasswordEdit")->echoMode(), QLineEdit::Password);

        field<QLineEdit>(&wizard, "nameEdit")->setText("Gate");
        // Markup on purpose: the description has to come back as typed, tags included.
        field<QPlainTextEdit>(&wizard, "descriptionEdit")->setPlainText("<b>north</b>");
        field<QSpinBox>(&wizard, "reportIntervalSpinBox")->setValue(15);
        field<QLineEdit>(&wizard, "addressEdit")->setText("10.0.0.7");
        field<QSpinBox>(&wizard, "portSpinBox")->setValue(9100);
        field<QLineEdit>(&wizard, "adminLoginEdit")->setText("admin");
        field<QLineEdit>(&wizard, "adminPasswordEdit")->setText("secret");
        field<QLineEdit>(&wizard, "serverPasswordEdit")->setText("event-pw");
        // What the user sees on the server page.
        wizard.show();
        // Two steps lead from page 1 to page 3, the server page.
        wizard.next();
        wizard.next();
        EXPECT_EQ(wizard.currentId(), 3);
        keepScreenshot(&wizard, QStringLiteral("dvrwizard_serverpage"));
        wizard.accept();
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
    }
    const QDvrInfo first = QNewDvrDialog::lastDvr;
    // The user does not enter an id, so just its form can be checked: a fixed prefix and 32
    // hexadecimal digits.
    EXPECT_TRUE(QRegularExpression("^pelk\\.[0-9a-f]{32}$").match(first.dvrId).hasMatch());
    EXPECT_EQ(first.name, "Gate");
    EXPECT_EQ(first.description, "<b>north</b>");
    // The type is the index in the combo box, 0 for Active and 1 for Passive.
    EXPECT_EQ(first.type, 0);
    EXPECT_EQ(first.reportInterval, 15);
    EXPECT_EQ(first.address, "10.0.0.7");
    EXPECT_EQ(first.port, 9100);
    EXPECT_EQ(first.backupPort, 4000);
    EXPECT_EQ(first.adminPassword, "secret");
    EXPECT_EQ(first.online, 1);
    EXPECT_EQ(QNewDvrDialog::serverAccount.address, "203.0.113.9");
    EXPECT_EQ(QNewDvrDialog::serverAccount.port, 1234);
    EXPECT_EQ(QNewDvrDialog::serverAccount.password, "event-pw");
    // No login was typed in for the server, and none is made up.
    EXPECT_TRUE(QNewDvrDialog::serverAccount.login.isEmpty());

    // The next run: the last values, the interval back at 60, no new question.
    QNewDvrDialog second(fixture.services(), false, nullptr);
    // Still the one question of the first wizard: a port that the server did give is kept along
    // with the typed values.
    EXPECT_EQ(getServer.load(), 1);
    EXPECT_EQ(field<QLineEdit>(&second, "nameEdit")->text(), "Gate");
    EXPECT_EQ(field<QLineEdit>(&second, "addressEdit")->text(), "10.0.0.7");
    EXPECT_EQ(field<QSpinBox>(&second, "portSpinBox")->value(), 9100);
    EXPECT_EQ(field<QLineEdit>(&second, "adminPasswordEdit")->text(), "secret");
    // The first wizard stored 15, but the interval is the one value here that is not carried over.
    EXPECT_EQ(field<QSpinBox>(&second, "reportIntervalSpinBox")->value(), 60);
    EXPECT_EQ(field<QLineEdit>(&second, "serverPasswordEdit")->text(), "event-pw");
    EXPECT_TRUE(prompts.requests().isEmpty());
}

TEST_F(DvrDialogsTest, AServerWithoutAnEventPortOrOutsideAddressLeavesThemUnsetAndAsksAgain)
{
    // Both are set before the wizard exists, because it asks the server while it is being
    // constructed.
    eventPort = 0;
    outsideAddress.clear();
    {
        QNewDvrDialog wizard(fixture.services(), false, nullptr);
        QSpinBox *port = field<QSpinBox>(&wizard, "serverPortSpinBox");
        EXPECT_EQ(port->value(), 0);
        // The spin box shows words in place of the number 0.
        EXPECT_EQ(port->text(), "not set");
        field<QLineEdit>(&wizard, "addressEdit")->setText("10.0.0.7");
        // No box for the address that could not be found.
        EXPECT_TRUE(prompts.requests().isEmpty());
        // An Active recorder reports to that address: Finish without it
        // says what is missing, sends nothing and keeps the wizard open.
        wizard.accept();
        ASSERT_EQ(prompts.requests().size(), 1);
        EXPECT_EQ(prompts.requests()[0].title, "Warning!");
        EXPECT_TRUE(prompts.requests()[0].text.startsWith("Tolmarc WAN address cannot be empty"))
            << qPrintable(prompts.requests()[0].text);
        // accept has returned without closing the wizard, so reject below is what ends it.
        EXPECT_NE(wizard.result(), int(QDialog::Accepted));
        wizard.reject();
        // The warning is cleared so that the last check of the test counts the boxes of the second
        // wizard alone.
        prompts.clear();
    }
    // Port 0 travels as 0: the server puts in its own.
    EXPECT_EQ(QNewDvrDialog::serverAccount.port, 0);
    QNewDvrDialog again(fixture.services(), false, nullptr);
    // Asked a second time: an answer without a port is not kept as the server's default, unlike
    // the 1234 of the test above, which is asked for once.
    EXPECT_EQ(getServer.load(), 2);
    // An address typed in is taken.
    field<QLineEdit>(&again, "addressEdit")->setText("10.0.0.7");
    field<QLineEdit>(&again, "serverAddressEdit")->setText("198.51.100.4");
    again.accept();
    // The typed server address is enough to finish; a port of 0 does not hold the wizard back.
    EXPECT_EQ(again.result(), int(QDialog::Accepted));
    EXPECT_EQ(QNewDvrDialog::serverAccount.address, "198.51.100.4");
    EXPECT_EQ(QNewDvrDialog::serverAccount.port, 0);
    EXPECT_TRUE(prompts.requests().isEmpty());
}

TEST_F(DvrDialogsTest, SwitchingToPassiveRemovesTheServerPageAndStoresNoInterval)
{
    QNewDvrDialog wizard(fixture.services(), false, nullptr);
    QComboBox *type = field<QComboBox>(&wizard, "typeComboBox");
    QLabel *explanation = field<QLabel>(&wizard, "explanationLabel");
    EXPECT_TRUE(explanation->text().startsWith("Active DVR will send"));
    type->setCurrentIndex(1);
    // Page 3 holds the server account that an active recorder reports to, so it goes with the
    // Active type and comes back under the same id.
    EXPECT_EQ(wizard.pageIds(), QList<int>({1, 2}));
    EXPECT_TRUE(rowShown(field<QLineEdit>(&wizard, "userLoginEdit")));
    EXPECT_TRUE(rowShown(field<QLineEdit>(&wizard, "userPasswordEdit")));
    EXPECT_FALSE(rowShown(field<QSpinBox>(&wizard, "reportIntervalSpinBox")));
    EXPECT_TRUE(explanation->text().startsWith("Passive DVR will not send"));
    type->setCurrentIndex(0);
    EXPECT_EQ(wizard.pageIds(), QList<int>({1, 2, 3}));
    EXPECT_EQ(wizard.page(3)->title(), "Tolmarc");
    EXPECT_FALSE(rowShown(field<QLineEdit>(&wizard, "userLoginEdit")));

    // An empty address is refused; the wizard stays open.
    type->setCurrentIndex(1);
    // The address was left empty. A passive recorder has no server page, so the recorder's own
    // address is what the box complains about.
    wizard.accept();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].title, "Warning!");
    EXPECT_EQ(prompts.requests()[0].text, "DVR address cannot be empty!");
    EXPECT_NE(wizard.result(), QDialog::Accepted);
    // The type is kept although the Finish was refused.
    EXPECT_EQ(QNewDvrDialog::lastDvr.type, 1);

    field<QLineEdit>(&wizard, "addressEdit")->setText("10.0.0.8");
    field<QLineEdit>(&wizard, "userLoginEdit")->setText("viewer");
    wizard.accept();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(QNewDvrDialog::lastDvr.type, 1);
    // The interval's row is hidden for Passive, and whatever number its field holds, 0 is stored.
    EXPECT_EQ(QNewDvrDialog::lastDvr.reportInterval, 0);
    EXPECT_EQ(QNewDvrDialog::lastDvr.userLogin, "viewer");
}

TEST_F(DvrDialogsTest, APassiveOnlyWizardHasTwoPagesAndPlainCredentialLabels)
{
    QNewDvrDialog wizard(fixture.services(), true, nullptr);
    // A wizard for passive recorders has no server page to fill, so it asks the server nothing.
    EXPECT_EQ(getServer.load(), 0);
    EXPECT_EQ(wizard.pageIds(), QList<int>({1, 2}));
    EXPECT_FALSE(rowShown(field<QComboBox>(&wizard, "typeComboBox")));
    EXPECT_FALSE(rowShown(field<QLabel>(&wizard, "explanationLabel")));
    // The user row stays hidden although the recorder is passive, unlike in the wizard for a
    // server. With one account left, the labels below need no "Admin".
    EXPECT_FALSE(rowShown(field<QLineEdit>(&wizard, "userLoginEdit")));
    EXPECT_FALSE(rowShown(field<QSpinBox>(&wizard, "reportIntervalSpinBox")));
    EXPECT_EQ(labelOf(field<QLineEdit>(&wizard, "adminLoginEdit"))->text(), "Login:");
    EXPECT_EQ(labelOf(field<QLineEdit>(&wizard, "adminPasswordEdit"))->text(), "Password:");
    field<QLineEdit>(&wizard, "addressEdit")->setText("10.0.0.9");
    wizard.accept();
    // Stored as Passive without a choice by the user, whose combo box is hidden.
    EXPECT_EQ(QNewDvrDialog::lastDvr.type, 1);
    EXPECT_EQ(QNewDvrDialog::lastDvr.reportInterval, 0);
}

TEST_F(DvrDialogsTest, TheEditDialogShowsUserRowsOnlyForAPassiveRecorderOfAServer)
{
    QDvrInfo dvr;
    dvr.dvrId = QStringLiteral("peer-dvr");
    dvr.name = QStringLiteral("Yard");
    dvr.description = QStringLiteral("north side");
    dvr.address = QStringLiteral("10.0.0.7");
    dvr.port = 9000;
    dvr.backupPort = 4100;
    dvr.type = 0;
    // The server hands out an Active recorder without its credentials.
    {
        // The second argument tells the console: false for a server's, true for a local one as at
        // the end of this test.
        QEditDvrDialog edit(dvr, false, nullptr);
        EXPECT_EQ(edit.windowTitle(), "Dialog");
        EXPECT_FALSE(rowShown(field<QLineEdit>(&edit, "userLoginEdit")));
        EXPECT_FALSE(rowShown(field<QLineEdit>(&edit, "userPasswordEdit")));
        // The hint is on the hidden user fields too, so it does not depend on the type of the
        // recorder.
        for (const char *name :
            {"adminLoginEdit", "adminPasswordEdit", "userLoginEdit", "userPasswordEdit"})
            EXPECT_EQ(field<QLineEdit>(&edit, name)->placeholderText(), "Don't change ...");
        EXPECT_EQ(labelOf(field<QLineEdit>(&edit, "adminLoginEdit"))->text(), "Admin login:");
        field<QLineEdit>(&edit, "nameEdit")->setText("Front yard");
        field<QSpinBox>(&edit, "backupPortSpinBox")->setValue(4200);
        edit.accept();
        // Edited fields and untouched ones come back together: the name and the backup port are
        // new, the id and the description are those passed in.
        const QDvrSetData data = edit.dvrSetData();
        EXPECT_EQ(data.dvrId, "peer-dvr");
        EXPECT_EQ(data.name, "Front yard");
        EXPECT_EQ(data.description, "north side");
        EXPECT_EQ(data.backupPort, 4200);
        // Passed on empty: the server keeps the stored ones.
        EXPECT_TRUE(data.adminLogin.isEmpty());
        EXPECT_TRUE(data.adminPassword.isEmpty());
    }
    // The same record as Passive: now the user row shows, filled with the login that came with it.
    dvr.type = 1;
    dvr.userLogin = QStringLiteral("viewer");
    {
        QEditDvrDialog edit(dvr, false, nullptr);
        EXPECT_TRUE(rowShown(field<QLineEdit>(&edit, "userLoginEdit")));
        EXPECT_EQ(field<QLineEdit>(&edit, "userLoginEdit")->text(), "viewer");
    }
    // The record is still Passive, yet a local console hides the user row and uses the short
    // labels, as the wizard for passive recorders does.
    QEditDvrDialog local(dvr, true, nullptr);
    EXPECT_FALSE(rowShown(field<QLineEdit>(&local, "userLoginEdit")));
    EXPECT_EQ(labelOf(field<QLineEdit>(&local, "adminPasswordEdit"))->text(), "Password:");
}

// A recorder without a backup port (0, as the DVR list shows it) keeps 0:
// the dialog shows it and OK stores it, and the ports stay apart otherwise.
TEST_F(DvrDialogsTest, TheEditDialogShowsAndKeepsABackupPortOfZero)
{
    QDvrInfo dvr;
    dvr.dvrId = QStringLiteral("demo");
    dvr.port = 9000;
    dvr.backupPort = 0;
    QEditDvrDialog edit(dvr, false, nullptr);
    QSpinBox *backup = field<QSpinBox>(&edit, "backupPortSpinBox");
    EXPECT_EQ(backup->value(), 0);
    // Shown as a plain number here, not in words as the wizard shows an unset server port.
    EXPECT_EQ(backup->text(), "0");
    EXPECT_EQ(backup->maximum(), 65535);
    // 0 is allowed for the backup port alone; the main port starts at 1.
    EXPECT_EQ(field<QSpinBox>(&edit, "portSpinBox")->minimum(), 1);
    edit.accept();
    // With nothing edited, OK gives back 0 and 9000: the 0 is neither raised to a default nor
    // replaced by the main port.
    EXPECT_EQ(edit.dvrSetData().backupPort, 0);
    EXPECT_EQ(edit.dvrSetData().port, 9000);
}
