// The mail page and the mail action's form, on served objects.

#include "client/plugins/smtp/kivpluginsmtp.h"
#include "client/plugins/smtp/smtpconfigview.h"
#include "client/plugins/smtp/smtpschedulerconfigview.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/smtp_messages/smtpmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/schedulerform.h"
#include "tests/support/media/servedobject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;

namespace {

// Both paths contain dots, so a page opened with kMail also shows that the page name is split at
// its first dot only.
const QString kMail = QStringLiteral("object.smtp..tolmarc");
const QString kScheduler = QStringLiteral("object.scheduler..tolmarc");

// Plays the server for both views. m_mail answers the page and m_scheduler answers the action's
// form; they reply from m_configuration and m_action and keep what they receive in the other
// members. A test sets the reply first, then opens a view, works its widgets and compares what
// arrived.
class SmtpViewsTest : public ::testing::Test
{
protected:
    // The handlers use members that are declared, and so built, after the served objects. That
    // works because they run only when a message arrives, and no view is opened before the
    // constructor is done.
    SmtpViewsTest()
        : m_mail(&m_console.app(), kMail,
            [this](IfMsgBase *message) {
                // Each branch tries one message type and finishes the command itself; a message
                // that fits none of them gets no answer here.
                if (auto *get = qIfCast<IfSmtpGetConfiguration>(message)) {
                    auto command = QIfHolder<IfSmtpGetConfiguration>::adopt(get);
                    qCmdResponse<QSmtpGetConfiguration>(command.get())->smtpConfiguration
                        = m_configuration;
                    command->finish(1);
                } else if (auto *set = qIfCast<IfSmtpSetConfiguration>(message)) {
                    auto command = QIfHolder<IfSmtpSetConfiguration>::adopt(set);
                    // Only storing and sending are logged, not reading, so opening a page adds
                    // nothing to the list the tests compare.
                    m_calls << QStringLiteral("set");
                    m_stored = qCmdRequest<QSmtpSetConfiguration>(command.get())->smtpConfiguration;
                    command->finish(1);
                } else if (auto *send = qIfCast<IfSmtpSendMail>(message)) {
                    auto command = QIfHolder<IfSmtpSendMail>::adopt(send);
                    m_calls << QStringLiteral("send");
                    m_sentMail = qCmdRequest<QSmtpSendMail>(command.get())->smtpMail;
                    command->finish(1);
                }
            })
        , m_scheduler(&m_console.app(), kScheduler, [this](IfMsgBase *message) {
            if (auto *get = qIfCast<IfSmtpGetSchedulerMail>(message)) {
                auto command = QIfHolder<IfSmtpGetSchedulerMail>::adopt(get);
                m_asked = *qCmdRequest<QSmtpGetSchedulerMail>(command.get());
                qCmdResponse<QSmtpGetSchedulerMail>(command.get())->smtpMail = m_action;
                // A result of 1 lets the form accept the reply. A test that sets m_getResult to 2
                // makes the read fail, although the response was filled.
                command->finish(m_getResult);
            } else if (auto *set = qIfCast<IfSmtpSetSchedulerMail>(message)) {
                auto command = QIfHolder<IfSmtpSetSchedulerMail>::adopt(set);
                m_sentAction.append(*qCmdRequest<QSmtpSetSchedulerMail>(command.get()));
                command->finish(1);
            }
        })
    {
        // Registers both views with the shell's view manager; without it the names used by
        // openPage and openAction would have no factory.
        auto *plugin = new QKivPluginSmtp(&m_console.shell());
        plugin->initialize(QString(), &m_console.shell());
        // The values differ from field to field, the timers being 2, 20 and 90, so a mix-up of two
        // fields shows in a comparison. No password is set, which is why the page's field starts
        // empty.
        m_configuration.host = QStringLiteral("mail.example");
        m_configuration.port = 587;
        m_configuration.userName = QStringLiteral("guard");
        m_configuration.connectionType = QStringLiteral("TLS");
        m_configuration.senderMailAddress = QStringLiteral("cams@example.org");
        m_configuration.senderName = QStringLiteral("Cameras");
        m_configuration.recipientMailAddress = QStringLiteral("desk@example.org");
        m_configuration.recipientName = QStringLiteral("Desk");
        m_configuration.retryCount = 3;
        m_configuration.timer1 = 2;
        m_configuration.timer2 = 20;
        m_configuration.timer3 = 90;
    }

    // Creates the page by name through the view manager, as the shell's views are made. It loads
    // in its constructor, so m_configuration must be set before this call. It has no parent and
    // thus no host with an Apply signal: tests call applyChanges themselves. The caller owns the
    // page.
    std::unique_ptr<QSmtpConfigView> openPage()
    {
        std::unique_ptr<QSmtpConfigView> view(
            qobject_cast<QSmtpConfigView *>(m_console.shell().viewManager()->createView(
                nullptr, QStringLiteral("SmtpConfigView.") + kMail, nullptr, nullptr, {})));
        EXPECT_TRUE(view);
        return view;
    }
    // The form reads its action while it is being opened, so m_action and m_getResult must be set
    // beforehand. The task and action names given here are the ones the requests are later
    // expected to carry.
    std::unique_ptr<QSmtpSchedulerConfigView> openAction()
    {
        return tolmarc::test::openSchedulerForm<QSmtpSchedulerConfigView>(m_console.shell(),
            QStringLiteral("SmtpSchedulerConfig"), QStringLiteral("task-1"),
            QStringLiteral("action-2"), kScheduler);
    }
    static QPushButton *ok(QDialog *view)
    {
        return view->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
    }
    // Finds a widget by its type and the object name from the form, and reports the name when
    // there is no such widget.
    template <class T> static T *field(QWidget *view, const char *name)
    {
        T *found = view->findChild<T *>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Declared before the served objects because they are built on its app; members are destroyed
    // in reverse order, so the app outlives them.
    KivFixture m_console;
    PromptRecorder m_prompts;
    ServedObject m_mail;
    ServedObject m_scheduler;
    QSmtpConfigurationInfo m_configuration;
    QSmtpConfigurationInfo m_stored;
    QSmtpMailInfo m_sentMail;
    QStringList m_calls;
    QSmtpMailInfo m_action;
    QSmtpGetSchedulerMailReq m_asked;
    // A list and not a single record, so a test can tell a form that stored nothing from one that
    // stored once.
    QList<QSmtpSetSchedulerMailReq> m_sentAction;
    qint32 m_getResult = 1;
};

} // namespace

TEST_F(SmtpViewsTest, ThePageShowsTheStoredConfigurationAndStoresWhatItShows)
{
    auto page = openPage();
    ASSERT_TRUE(page);
    auto edit = [&](const char *name) { return field<QLineEdit>(page.get(), name); };
    EXPECT_EQ(edit("lineEdit_host")->text(), "mail.example");
    EXPECT_EQ(edit("lineEdit_port")->text(), "587");
    EXPECT_EQ(edit("lineEdit_password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field<QComboBox>(page.get(), "comboBox")->currentText(), "TLS");
    EXPECT_EQ(edit("lineEdit_timer3")->text(), "90");
    // Empty digit fields are stored as 0; the password field stays empty.
    edit("lineEdit_port")->clear();
    // This field held 20 and its neighbour timer1 holds 2, so the checks below show that clearing
    // one leaves the other as it was.
    edit("lineEdit_timer2")->clear();
    page->applyChanges();
    // The single prompt is the confirmation of the store; loading the page raised none.
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests()[0].text, "Configuration saved.");
    EXPECT_EQ(m_stored.port, 0);
    EXPECT_EQ(m_stored.timer2, 0);
    EXPECT_EQ(m_stored.timer1, 2);
    EXPECT_EQ(m_stored.password, "");
    EXPECT_EQ(m_stored.connectionType, "TLS");
    EXPECT_EQ(m_stored.recipientName, "Desk");
    // Letters cannot be typed into a digit field.
    QTest::keyClicks(edit("lineEdit_maxTryCount"), "4a2");
    // The field showed 3. The 4 is appended, the validator refuses the a, and the 2 follows, which
    // makes 342.
    EXPECT_EQ(edit("lineEdit_maxTryCount")->text(), "342");
}

TEST_F(SmtpViewsTest, AnUnknownConnectionTypeIsShownAndStoredAsTcp)
{
    for (const char *stored : {"", "STARTTLS", "ssl"}) {
        // Set before the page is opened, since the type is read in its constructor.
        m_configuration.connectionType = QString::fromLatin1(stored);
        auto page = openPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(field<QComboBox>(page.get(), "comboBox")->currentText(), "TCP") << stored;
        // Nothing was edited, yet the store replaces the type: the page sends the text of the
        // selected entry and not the type it loaded.
        page->applyChanges();
        EXPECT_EQ(m_stored.connectionType, "TCP") << stored;
    }
}

TEST_F(SmtpViewsTest, TheAddressPatternTakesLongAndInternationalTopLevelLabels)
{
    QRegExp pattern(QSmtpConfigView::mailAddressPattern());
    // The valid cases cover last labels of 2, 3, 6 and 10 letters and an international one. The
    // others each break one rule: a last label of one letter, a digit in it, no dot after the @, a
    // second @, a space, and nothing after "xn--".
    const struct
    {
        const char *address;
        bool valid;
    } cases[] = {
        {"a.b+c@example.org", true},
        {"guard@mail.example.museum", true},
        {"guard@example.technology", true},
        {"guard@example.xn--p1ai", true},
        {"guard@example.de", true},
        {"guard@example.c", false},
        {"guard@example.c0m", false},
        {"guard@example", false},
        {"guard@@example.org", false},
        {"gu ard@example.org", false},
        {"guard@example.xn--", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pattern.exactMatch(QString::fromLatin1(c.address)), c.valid) << c.address;
    auto page = openPage();
    ASSERT_TRUE(page);
    auto *address = field<QLineEdit>(page.get(), "lineEdit_recipientMailAdress");
    address->clear();
    // Typed key by key because the validator sees each partial address and would drop a key that
    // no valid address could contain at that place. Setting the text in one go would not show
    // this.
    QTest::keyClicks(address, "desk@example.travel");
    EXPECT_EQ(address->text(), "desk@example.travel");
    EXPECT_TRUE(address->hasAcceptableInput());
}

TEST_F(SmtpViewsTest, TheTestMailAppliesFirstAndStopsOnAnEmptyField)
{
    auto page = openPage();
    ASSERT_TRUE(page);
    field<QPushButton>(page.get(), "pushButton")->click();
    // The order matters: the configuration has to be stored before the mail is requested.
    EXPECT_EQ(m_calls, (QStringList {"set", "send"}));
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_EQ(m_prompts.requests()[0].text, "Configuration saved.");
    EXPECT_EQ(m_prompts.requests()[1].text,
        "Mail added to queue. Please check server logs to find out if it was sent. ");
    EXPECT_EQ(m_sentMail.smtpMessageSubject, "Test Mail");
    EXPECT_EQ(m_sentMail.smtpMessageText, "Hi,\nThis is a SMTP test email message.\n");
    EXPECT_EQ(m_sentMail.smtpRecipientMailAddress, "desk@example.org");
    EXPECT_EQ(m_sentMail.smtpSenderName, "Cameras");

    // One sender field and one recipient field stand for the four that are checked.
    for (const char *empty : {"lineEdit_senderName", "lineEdit_recipientMailAdress"}) {
        m_calls.clear();
        m_prompts.clear();
        auto again = openPage();
        field<QLineEdit>(again.get(), empty)->clear();
        field<QPushButton>(again.get(), "pushButton")->click();
        // The store still went out with the emptied field; only the mail was held back.
        EXPECT_EQ(m_calls, (QStringList {"set"})) << empty;
        ASSERT_EQ(m_prompts.requests().size(), 2) << empty;
        // Index 1, because the confirmation of the store comes first.
        EXPECT_EQ(m_prompts.requests()[1].text,
            "Recipient mail address and recipient mail name can't be empty. ");
    }
}

TEST_F(SmtpViewsTest, WithoutAnObjectThePageSendsNothing)
{
    // No object is served under this path, so the page opens without an attached proxy, loads
    // nothing and keeps its fields empty.
    std::unique_ptr<QWidget> page(m_console.shell().viewManager()->createView(
        nullptr, QStringLiteral("SmtpConfigView.object.smtp..other"), nullptr, nullptr, {}));
    auto *view = qobject_cast<QSmtpConfigView *>(page.get());
    ASSERT_TRUE(view);
    EXPECT_EQ(field<QLineEdit>(view, "lineEdit_host")->text(), "");
    view->applyChanges();
    EXPECT_TRUE(m_calls.isEmpty());
    // Not even a failure is prompted: applyChanges returns before it creates a command.
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

TEST_F(SmtpViewsTest, TheActionShowsDefaultsOnlyWhenNameAndAddressAreBothEmpty)
{
    const struct
    {
        const char *name;
        const char *address;
        bool checked;
    } cases[] = {
        {"", "", true},
        {"", "desk@example.org", false},
        {"Desk", "desk@example.org", false},
    };
    // Sender and recipient get the same pair, so one pass checks both boxes. The pair with an
    // address but no name is the one that matters: a box decided by the name alone would be
    // checked and would wipe the address.
    for (const auto &c : cases) {
        m_sentAction.clear();
        m_action = {};
        m_action.smtpRecipientName = QString::fromLatin1(c.name);
        m_action.smtpRecipientMailAddress = QString::fromLatin1(c.address);
        m_action.smtpSenderName = QString::fromLatin1(c.name);
        m_action.smtpSenderMailAddress = QString::fromLatin1(c.address);
        // The subject must not be empty, or OK would stop at the field check and store nothing.
        // The text between the percent signs has to come back unchanged, as the form does not
        // interpret it.
        m_action.smtpMessageSubject = QStringLiteral("Alarm %EventInfo%");
        auto view = openAction();
        ASSERT_TRUE(view);
        EXPECT_EQ(m_asked.taskId, "task-1");
        EXPECT_EQ(m_asked.actionId, "action-2");
        auto *recipient = field<QLineEdit>(view.get(), "lineEditRecipientAddress");
        EXPECT_EQ(field<QCheckBox>(view.get(), "checkBoxDefaultRecipient")->isChecked(), c.checked)
            << c.address;
        EXPECT_EQ(field<QCheckBox>(view.get(), "checkBoxDefaultSender")->isChecked(), c.checked);
        EXPECT_EQ(recipient->isEnabled(), !c.checked);
        EXPECT_EQ(recipient->text(), c.address);
        ok(view.get())->click();
        // One click, one store: opening the form sends no set request.
        ASSERT_EQ(m_sentAction.size(), 1) << c.address;
        const QSmtpSetSchedulerMailReq &sent = m_sentAction[0];
        EXPECT_EQ(sent.taskId, "task-1");
        EXPECT_EQ(sent.actionId, "action-2");
        EXPECT_EQ(sent.smtpMail.smtpRecipientMailAddress, c.address);
        EXPECT_EQ(sent.smtpMail.smtpSenderName, c.name);
        EXPECT_EQ(sent.smtpMail.smtpMessageSubject, "Alarm %EventInfo%");
        EXPECT_EQ(view->result(), QDialog::Accepted);
    }
}

TEST_F(SmtpViewsTest, TheActionChecksItsFieldsAndTheDefaultBoxesEmptyThem)
{
    auto view = openAction();
    ASSERT_TRUE(view);
    auto *sender = field<QCheckBox>(view.get(), "checkBoxDefaultSender");
    auto *recipient = field<QCheckBox>(view.get(), "checkBoxDefaultRecipient");
    // m_action was left at its defaults, so name and address are empty and both boxes start
    // checked.
    ASSERT_TRUE(sender->isChecked());
    sender->setChecked(false);
    recipient->setChecked(false);
    field<QLineEdit>(view.get(), "lineEditSenderAddress")->setText("cams@example.org");
    field<QLineEdit>(view.get(), "lineEditSubject")->setText("Alarm");
    // Sender address and subject are filled, so the recipient's empty address alone is what stops
    // the store.
    ok(view.get())->click();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests()[0].text,
        "Recipient mail address, sender mail address and subject can't be empty. ");
    EXPECT_TRUE(m_sentAction.isEmpty());
    EXPECT_TRUE(view->isVisible());
    // Checking a box empties and disables its fields; unchecking keeps them empty.
    sender->setChecked(true);
    EXPECT_EQ(field<QLineEdit>(view.get(), "lineEditSenderAddress")->text(), "");
    sender->setChecked(false);
    EXPECT_EQ(field<QLineEdit>(view.get(), "lineEditSenderAddress")->text(), "");
    EXPECT_TRUE(field<QLineEdit>(view.get(), "lineEditSenderAddress")->isEnabled());
    // With both boxes checked no address is needed, and the subject typed earlier is still there,
    // so the next OK goes through.
    sender->setChecked(true);
    recipient->setChecked(true);
    field<QPlainTextEdit>(view.get(), "textEditMessage")->setPlainText("At %EventInfo%");
    tolmarc::test::keepScreenshot(view.get(), "smtp-scheduler-action");
    ok(view.get())->click();
    ASSERT_EQ(m_sentAction.size(), 1);
    EXPECT_EQ(m_sentAction[0].smtpMail.smtpMessageText, "At %EventInfo%");
    EXPECT_EQ(m_sentAction[0].smtpMail.smtpSenderMailAddress, "");
}

TEST_F(SmtpViewsTest, AFailedReadLeavesOnlyCancel)
{
    // Makes the read finish with a failure; it must be set before the form is opened.
    m_getResult = 2;
    auto view = openAction();
    ASSERT_TRUE(view);
    EXPECT_FALSE(ok(view.get())->isEnabled());
    EXPECT_EQ(m_prompts.requests().size(), 1);
    // Without a scheduler object OK stores nothing and closes the form.
    std::unique_ptr<QSmtpSchedulerConfigView> lone(
        qobject_cast<QSmtpSchedulerConfigView *>(m_console.shell().viewManager()->createView(
            nullptr, QStringLiteral("SmtpSchedulerConfig"), nullptr, nullptr, {})));
    ASSERT_TRUE(lone);
    // The object is removed before loadItem is called, so the read finds no scheduler to ask and
    // OK stays disabled.
    lone->setSchedulerObject(QString());
    lone->loadItem();
    EXPECT_FALSE(ok(lone.get())->isEnabled());
    // Called directly because a click on the disabled OK button would do nothing.
    lone->configureEvent();
    EXPECT_EQ(lone->result(), QDialog::Rejected);
    EXPECT_TRUE(m_sentAction.isEmpty());
}
