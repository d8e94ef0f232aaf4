// The command server page, the blockade dialog and the server console on
// objects that the test serves itself: what each shows for its name, what it
// sends, in which order, and what a failure leaves.

#include "client/plugins/tolmarc/blockuserdialog.h"
#include "client/plugins/tolmarc/cmdserverconfigview.h"
#include "client/plugins/tolmarc/kivplugintolmarc.h"
#include "client/plugins/tolmarc/tolmarcconsoleview.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "framework/cmdservermessages.h"
#include "messages/tolmarc_messages/tolmarcmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;
using tolmarc::test::waitFor;

namespace {

// Drives the plugin's widgets in one process and compares their fields, the commands they send and
// the questions they ask with fixed expectations. Views are created by name through the shell's
// view manager, once the plugin has been initialized on that shell. Their commands reach a
// ServedObject, whose handler fills the response, sets the result and keeps a record or count for
// the test to check. Answers to dialogs and message boxes are queued before the click or call that
// raises them. The fakes are captured by reference, so a test declares them ahead of the object
// that serves them.
const QString kNetwork = QStringLiteral("object.network.server..tolmarc");
const QString kConsole = QStringLiteral("object.console..tolmarc");

// Sets the button alone and leaves the other members at their defaults, which is enough for a
// message box; a folder choice needs accepted and text instead.
QPromptAnswer button(QMessageBox::StandardButton which)
{
    QPromptAnswer answer;
    answer.button = which;
    return answer;
}

// The blockade dialogs of a run, answered in turn.
struct Dialogs : tolmarc::test::DialogQueue
{
    // Must be called before the click that opens the dialog, because the tests look at the outcome
    // as soon as click() returns.
    void then(std::function<void(QBlockUserDialog *)> answer)
    {
        thenAs<QBlockUserDialog>(std::move(answer));
    }
};

// A command server as the view sees it: settings, two lists and blockades,
// every NetBlockUser recorded as "add|remove LOGIN ADDRESS END"; blockades
// whose login is in failLogins fail.
struct FakeCmdServer
{
    // Dispatches on the interface id and fills the response before setResult(), so that the view
    // finds complete data once the command is answered. An id that is not listed ends as
    // Unrecognized and leaves the recorded state alone.
    void handle(IfMsgBase *item)
    {
        const QIfId id = item->interfaceId();
        auto *command = static_cast<IfCmd *>(item);
        if (id == IfNetGetCmdServerInfo::kId) {
            qCmdResponse<QNetGetCmdServerInfo>(command)->info = info;
        } else if (id == IfNetSetCmdServerInfo::kId) {
            sets.append(qCmdRequest<QNetSetCmdServerInfo>(command)->info);
        } else if (id == IfNetGetLoggedUsers::kId) {
            qCmdResponse<QNetGetLoggedUsers>(command)->users = logged;
        } else if (id == IfNetGetBlockedUsers::kId) {
            // Counted so that a test can tell a table that was read again from one that the view
            // merely changed locally.
            ++blockedReads;
            qCmdResponse<QNetGetBlockedUsers>(command)->users = blocked;
        } else if (id == IfNetBlockUser::kId) {
            const QNetBlockUserReq &request = *qCmdRequest<QNetBlockUser>(command);
            const QNetBlockedUser &user = request.user;
            calls << QStringLiteral("%1 %2 %3 %4")
                         .arg(request.removeBlockade ? "remove" : "add", user.login, user.address)
                         .arg(user.blockEndTime);
            // Checked after the call is recorded and before the list is touched: a refused request
            // shows up in calls, while blocked stays as it was.
            if (failLogins.contains(user.login)) {
                command->setResult(false);
                return;
            }
            // As the server does: an equal login and address is replaced
            // in place.
            int found = -1;
            // Login and address together are the key; the end time is not compared. That is why a
            // removal can carry 0 as its end time and still hit the right entry.
            for (int i = 0; i < blocked.size(); ++i)
                if (blocked[i].login == user.login && blocked[i].address == user.address)
                    found = i;
            // A removal that matches nothing takes none of the three branches and is still
            // answered with success.
            if (request.removeBlockade && found >= 0)
                blocked.removeAt(found);
            else if (!request.removeBlockade && found >= 0)
                blocked[found] = user;
            else if (!request.removeBlockade)
                blocked.append(user);
        } else {
            command->finish(QCmdResult::Unrecognized);
            return;
        }
        command->setResult(true);
    }

    // The start values that the page tests expect: port 9000 is shown as such and gives 9001 in
    // the proxy field.
    QCmdServerInfo info {9000, QStringLiteral("127.0.0.1"), true};
    QList<QNetLoggedUser> logged;
    QList<QNetBlockedUser> blocked;
    // One entry for each settings command that arrives, so an empty list proves that a declined
    // question sent nothing.
    QList<QCmdServerInfo> sets;
    QStringList calls;
    QStringList failLogins;
    int blockedReads = 0;
};

// Common ground of the view tests. Members are destroyed in reverse order, so the plugin goes
// before the shell it was initialized on, and the views and served objects local to a test body
// are gone before either.
class TolmarcViewsTest : public ::testing::Test
{
protected:
    // Initialization happens here so that open() can ask the shell for the plugin's views by name
    // from the first line of a test.
    TolmarcViewsTest() { m_plugin.initialize(QString(), &m_fixture.shell()); }

    // Creates the view by its full name and hands it to the caller, who owns it. If nothing or
    // another type comes back, the expectation fails with the name and the result is null, so a
    // test can stop with ASSERT_TRUE before it uses the pointer.
    template <class View> std::unique_ptr<View> open(const QString &name)
    {
        QWidget *made
            = m_fixture.shell().viewManager()->createView(nullptr, name, nullptr, nullptr, {});
        EXPECT_NE(qobject_cast<View *>(made), nullptr) << name.toStdString();
        return std::unique_ptr<View>(qobject_cast<View *>(made));
    }
    // The handler keeps a reference to the server, which must therefore outlive the returned
    // object. Declaring the fake first is enough, as locals are destroyed in reverse order.
    std::unique_ptr<ServedObject> serve(FakeCmdServer &server, const QString &path = kNetwork)
    {
        return std::make_unique<ServedObject>(
            &m_fixture.app(), path, [&server](IfMsgBase *item) { server.handle(item); });
    }

    KivFixture m_fixture;
    QKivPluginTolmarc m_plugin;
    PromptRecorder m_prompts;
};

} // namespace

// The type index is derived from the fields that are filled: 0 for a login, 1 for an address, 2
// for both, and 0 again when neither is given. The dialog is never shown, so the checks use
// isHidden(), which reports an explicit hide; isVisible() would be false for every field here.
TEST(QBlockUserDialog, TypeFollowsTheGivenFieldsAndDecidesWhatIsSent)
{
    struct Row
    {
        QString login, address;
        int type;
        bool loginShown, addressShown;
    } rows[] = {
        {"", "", 0, true, false},
        {"ann", "", 0, true, false},
        {"", "10.0.0.5", 1, false, true},
        {"ann", "10.0.0.5", 2, true, true},
    };
    for (const Row &row : rows) {
        QBlockUserDialog dialog(nullptr, row.login, row.address, 0);
        SCOPED_TRACE(row.type);
        EXPECT_EQ(dialog.windowTitle(), "Add blockade");
        EXPECT_EQ(dialog.findChild<QComboBox *>("typeComboBox")->currentIndex(), row.type);
        EXPECT_EQ(!dialog.findChild<QLineEdit *>("loginEdit")->isHidden(), row.loginShown);
        EXPECT_EQ(!dialog.findChild<QLineEdit *>("addressEdit")->isHidden(), row.addressShown);
        // login() is empty for type 1 and address() for type 0, whatever the hidden field
        // contains.
        EXPECT_EQ(dialog.login(), row.type == 1 ? QString() : row.login);
        EXPECT_EQ(dialog.address(), row.type == 0 ? QString() : row.address);
    }
    // A type switch hides and shows, and what is hidden is sent empty.
    QBlockUserDialog dialog(nullptr, "ann", "10.0.0.5", 0);
    EXPECT_EQ(dialog.findChild<QComboBox *>("typeComboBox")->itemText(2),
        "Block user connecting from IP address");
    dialog.findChild<QComboBox *>("typeComboBox")->setCurrentIndex(1);
    EXPECT_TRUE(dialog.findChild<QLineEdit *>("loginEdit")->isHidden());
    EXPECT_FALSE(dialog.findChild<QLineEdit *>("addressEdit")->isHidden());
    EXPECT_EQ(dialog.login(), "");
    EXPECT_EQ(dialog.address(), "10.0.0.5");
    // Going back to the login type returns "ann" again: hiding a field does not clear its text, it
    // only keeps it out of the result.
    dialog.findChild<QComboBox *>("typeComboBox")->setCurrentIndex(0);
    EXPECT_EQ(dialog.login(), "ann");
    EXPECT_EQ(dialog.address(), "");
    // An index outside 0 to 2, passed straight to the slot, must not hide the login field that
    // type 0 has just shown.
    dialog.blockadeTypeChanged(7);
    EXPECT_FALSE(dialog.findChild<QLineEdit *>("loginEdit")->isHidden());
}

// The last constructor argument fixes the current time, which makes the earliest end predictable.
// Expected values are built in local time just like the input, so the time zone of the machine
// does not matter.
TEST(QBlockUserDialog, EarliestEndIsTheNextMinuteAndAGivenEndIsShown)
{
    // The 30 seconds matter: cutting them off would give 10:15, which has already passed, so the
    // earliest end has to be 10:16.
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 15, 30));
    QBlockUserDialog fresh(nullptr, "ann", "", 0, now);
    EXPECT_EQ(fresh.findChild<QDateTimeEdit *>("dateTimeEdit")->minimumDateTime(),
        QDateTime(QDate(2026, 3, 2), QTime(10, 16)));
    EXPECT_EQ(fresh.findChild<QDateTimeEdit *>("dateTimeEdit")->dateTime(),
        QDateTime(QDate(2026, 3, 2), QTime(10, 16)));
    EXPECT_EQ(
        fresh.findChild<QDateTimeEdit *>("dateTimeEdit")->displayFormat(), "yyyy-MM-dd HH:mm");
    EXPECT_TRUE(fresh.findChild<QDateTimeEdit *>("dateTimeEdit")->calendarPopup());
    // Earlier times are not taken.
    fresh.findChild<QDateTimeEdit *>("dateTimeEdit")
        ->setDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    // 9:00 lies below the minimum, so the field moves it up to 10:16 and endTime() reports that
    // minute in milliseconds since the epoch.
    EXPECT_EQ(fresh.endTime(), QDateTime(QDate(2026, 3, 2), QTime(10, 16)).toMSecsSinceEpoch());

    // Three days after the fixed time and on a whole minute, so neither the minimum nor the minute
    // format of the field alters it.
    const qint64 later = QDateTime(QDate(2026, 3, 5), QTime(8, 30)).toMSecsSinceEpoch();
    QBlockUserDialog given(nullptr, "ann", "", later, now);
    EXPECT_EQ(given.endTime(), later);
}

// A name consists of the kind of view, a dot and the path of the object to configure. The path
// decides whether the proxy parts are shown, the kind whether the user tables are. Both servers
// hold the same settings, so the differences between the rows come from the name alone.
TEST_F(TolmarcViewsTest, CommandServerPageShowsWhatItsNameAsksFor)
{
    FakeCmdServer network, other;
    auto servedNetwork = serve(network);
    auto servedOther = serve(other, "object.cmd.server..kiv");
    struct Row
    {
        QString name;
        bool proxy, users;
    } rows[] = {
        {"CmdServerConfigView." + kNetwork, true, true},
        {"CmdServerConfigViewWizard." + kNetwork, true, false},
        {"CmdServerConfigView.object.cmd.server..kiv", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        auto view = open<QCmdServerConfigView>(row.name);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->objectName(), "QCmdServerConfigView");
        // The proxy port is not part of the settings; it follows from the port as 9000 + 1.
        EXPECT_EQ(view->findChild<QLineEdit *>("portEdit")->text(), "9000");
        EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("proxyEdit"))->text(), "9001");
        EXPECT_EQ(
            view->findChild<QLineEdit *>(QStringLiteral("interfaceEdit"))->text(), "127.0.0.1");
        EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("enabledCheckBox"))->isChecked());
        EXPECT_EQ(!view->findChild<QLineEdit *>("proxyEdit")->isHidden(), row.proxy);
        EXPECT_EQ(!view->findChild<QLabel *>("proxyLabel")->isHidden(), row.proxy);
        // The field is where consoles look for the proxy: the page says that
        // one moved elsewhere is out of their reach.
        EXPECT_EQ(!view->findChild<QLabel *>("proxyNote")->isHidden(), row.proxy);
        EXPECT_TRUE(view->findChild<QLabel *>("proxyNote")->text().contains("tolmarc.proxyPort"));
        EXPECT_EQ(!view->findChild<QTabWidget *>("tabWidget")->isHidden(), row.users);
        EXPECT_EQ(!view->findChild<QLabel *>("configLabel_3")->isHidden(), row.users);
        EXPECT_FALSE(view->findChild<QLineEdit *>(QStringLiteral("proxyEdit"))->isEnabled());
        EXPECT_TRUE(view->findChild<QLineEdit *>(QStringLiteral("proxyEdit"))->isReadOnly());

        // The question names the console's own connection only for the
        // network server.
        m_prompts.clear();
        // Declining the question lets every row go as far as the message text without changing a
        // server.
        m_prompts.queue(button(QMessageBox::No));
        view->findChild<QPushButton *>(QStringLiteral("applyChangesButton"))->click();
        ASSERT_EQ(m_prompts.requests().size(), 1);
        EXPECT_EQ(m_prompts.requests().at(0).title, "Network server configuration");
        EXPECT_EQ(m_prompts.requests().at(0).text.contains("INCLUDING your own"), row.proxy);
    }
    // Three declined questions, two for the network server and one for the other, must not have
    // sent any settings.
    EXPECT_TRUE(network.sets.isEmpty());
    EXPECT_TRUE(other.sets.isEmpty());
}

// The proxy field follows each change of the port text, valid or not, while the button follows the
// validity of the port. Text that is empty counts as 0 and gives proxy 1.
TEST_F(TolmarcViewsTest, PortFieldDrivesTheProxyPortAndTheApplyButton)
{
    FakeCmdServer network;
    auto served = serve(network);
    auto view = open<QCmdServerConfigView>("CmdServerConfigView." + kNetwork);
    ASSERT_TRUE(view);
    QLineEdit *port = view->findChild<QLineEdit *>("portEdit");
    port->clear();
    // Typed key by key, as a user would, so the proxy has to keep up with 8, 80, 800 and 8000.
    QTest::keyClicks(port, "8000");
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("proxyEdit"))->text(), "8001");
    struct Row
    {
        QString text;
        bool acceptable;
        QString proxy;
    } rows[] = {{"", false, "1"}, {"0", false, "1"}, {"1", true, "2"}, {"65534", true, "65535"},
        {"65535", false, "65536"}};
    // The upper limit is 65534 because the proxy takes the port above it: 65534 leaves 65535, the
    // highest port there is, while 65535 would need 65536. setText() puts in values that typing
    // might not get past the validator.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        port->setText(row.text);
        EXPECT_EQ(port->hasAcceptableInput(), row.acceptable);
        EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("applyChangesButton"))->isEnabled(),
            row.acceptable);
        EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("proxyEdit"))->text(), row.proxy);
    }
    // A port that is not one is never sent, even when the slot is called.
    port->setText("");
    // The slot is called directly because a click on a disabled button does nothing. No recorded
    // request means that it returned before asking.
    view->applyChanges();
    EXPECT_TRUE(m_prompts.requests().isEmpty());

    port->setText("8100");
    view->findChild<QLineEdit *>(QStringLiteral("interfaceEdit"))->setText("");
    view->findChild<QCheckBox *>(QStringLiteral("enabledCheckBox"))->setChecked(false);
    m_prompts.queue(button(QMessageBox::Yes));
    view->findChild<QPushButton *>(QStringLiteral("applyChangesButton"))->click();
    // One confirmed click sends one command with all three edited values; the empty interface
    // passes through as an empty string and does not block the sending.
    ASSERT_EQ(network.sets.size(), 1);
    EXPECT_EQ(network.sets[0].port, 8100);
    EXPECT_EQ(network.sets[0].networkInterface, "");
    EXPECT_FALSE(network.sets[0].enabled);
}

// Follows one page through a chain of changes, each step building on the list the previous one
// left. Adding before removing means that an edited blockade is never missing in between, and that
// a refused addition leaves the old one in force.
TEST_F(TolmarcViewsTest, BlockadesAreAddedBeforeTheOldOneIsRemovedAndFailuresKeepIt)
{
    // Both ends must lie ahead of the time of the run, because the dialog raises earlier ones to
    // its minimum. They fall on whole minutes, as the field shows no seconds.
    const qint64 end1 = QDateTime(QDate(2030, 1, 1), QTime(12, 0)).toMSecsSinceEpoch();
    const qint64 end2 = QDateTime(QDate(2030, 1, 2), QTime(13, 30)).toMSecsSinceEpoch();
    FakeCmdServer network;
    network.logged = {{"ann", "10.0.0.5", 41000, end1}};
    network.blocked = {{"bob", "", end1}};
    auto served = serve(network);
    Dialogs dialogs;
    auto view = open<QCmdServerConfigView>("CmdServerConfigView." + kNetwork);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->findChild<QTableWidget *>(QStringLiteral("loggedTable"))->rowCount(), 1);
    EXPECT_EQ(
        view->findChild<QTableWidget *>(QStringLiteral("loggedTable"))->item(0, 0)->text(), "ann");
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("loggedTable"))->item(0, 2)->text(),
        "41000");
    ASSERT_EQ(view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))->rowCount(), 1);
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))->columnCount(), 3);
    EXPECT_FALSE(
        view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))->item(0, 0)->flags()
        & Qt::ItemIsEditable);

    // Nothing selected: nothing happens.
    view->findChild<QPushButton *>(QStringLiteral("disconnectButton"))->click();
    view->findChild<QPushButton *>(QStringLiteral("editBlockadeButton"))->click();
    view->findChild<QPushButton *>(QStringLiteral("removeBlockadeButton"))->click();
    EXPECT_TRUE(dialogs.done());
    EXPECT_TRUE(network.calls.isEmpty());

    // Disconnect: the dialog comes with both fields, of type 2.
    view->findChild<QTableWidget *>(QStringLiteral("loggedTable"))->setCurrentCell(0, 0);
    dialogs.then([&](QBlockUserDialog *dialog) {
        EXPECT_EQ(dialog->findChild<QComboBox *>("typeComboBox")->currentIndex(), 2);
        EXPECT_EQ(dialog->findChild<QLineEdit *>("loginEdit")->text(), "ann");
        EXPECT_EQ(dialog->findChild<QLineEdit *>("addressEdit")->text(), "10.0.0.5");
        dialog->findChild<QDateTimeEdit *>("dateTimeEdit")
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(end2));
        dialog->accept();
    });
    view->findChild<QPushButton *>(QStringLiteral("disconnectButton"))->click();
    // The click returns after the dialog was accepted and the command answered, so the call can be
    // checked at once.
    EXPECT_EQ(network.calls, QStringList({QStringLiteral("add ann 10.0.0.5 %1").arg(end2)}));
    // The table already shows the server's new list: bob, followed by the appended ann.
    ASSERT_EQ(view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))->rowCount(), 2);

    // An edit without a change sends nothing.
    network.calls.clear();
    // Row 0 is still bob, since ann was appended behind him.
    view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))->setCurrentCell(0, 0);
    dialogs.then([](QBlockUserDialog *dialog) { dialog->accept(); });
    view->findChild<QPushButton *>(QStringLiteral("editBlockadeButton"))->click();
    EXPECT_TRUE(network.calls.isEmpty());

    // A new end time alone: the server replaces it, nothing is removed.
    dialogs.then([&](QBlockUserDialog *dialog) {
        dialog->findChild<QDateTimeEdit *>("dateTimeEdit")
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(end2));
        dialog->accept();
    });
    view->findChild<QPushButton *>(QStringLiteral("editBlockadeButton"))->click();
    // A single call: login and address are unchanged, so the server overwrites the entry, and a
    // removal afterwards would delete the blockade just renewed.
    EXPECT_EQ(network.calls, QStringList({QStringLiteral("add bob  %1").arg(end2)}));
    // The cell carries the end time in milliseconds beside its text, so the value can be compared
    // without depending on a date format.
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))
                  ->item(0, 2)
                  ->data(Qt::UserRole)
                  .toLongLong(),
        end2);

    // Another login: the new one first, then the old one goes.
    network.calls.clear();
    // The row is chosen anew because the edit before has refreshed the table.
    view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))->setCurrentCell(0, 0);
    dialogs.then([](QBlockUserDialog *dialog) {
        dialog->findChild<QLineEdit *>("loginEdit")->setText("carl");
        dialog->accept();
    });
    view->findChild<QPushButton *>(QStringLiteral("editBlockadeButton"))->click();
    // A changed login is a new key, so the server keeps both entries until the removal arrives.
    // The removal names the old key and sends 0 as its end time.
    EXPECT_EQ(
        network.calls, QStringList({QStringLiteral("add carl  %1").arg(end2), "remove bob  0"}));

    // The addition fails: the old blockade stays, nothing is removed.
    network.calls.clear();
    // The fake answers dora with a failed result and leaves its list alone.
    network.failLogins = QStringList {"dora"};
    m_prompts.clear();
    // Carl was appended and bob removed, so the list is now ann, carl; the row is looked up by
    // text so as not to depend on that order.
    const int row = view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))
                        ->findItems("carl", Qt::MatchExactly)
                        .first()
                        ->row();
    view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))->setCurrentCell(row, 0);
    dialogs.then([](QBlockUserDialog *dialog) {
        dialog->findChild<QLineEdit *>("loginEdit")->setText("dora");
        dialog->accept();
    });
    view->findChild<QPushButton *>(QStringLiteral("editBlockadeButton"))->click();
    EXPECT_EQ(network.calls, QStringList({QStringLiteral("add dora  %1").arg(end2)}));
    // The prompts were cleared before the edit, so this one request is the error message.
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(m_prompts.requests().at(0).text.contains("Unable to add blockade !"));
    // Ann and carl are both still there.
    EXPECT_EQ(network.blocked.size(), 2);

    // Add: both fields empty sends nothing; removal without a question.
    network.calls.clear();
    // With the login cleared and the address hidden, both results are empty and there is nothing
    // to block.
    dialogs.then([](QBlockUserDialog *dialog) {
        dialog->findChild<QLineEdit *>("loginEdit")->clear();
        dialog->accept();
    });
    view->findChild<QPushButton *>(QStringLiteral("addBlockadeButton"))->click();
    EXPECT_TRUE(network.calls.isEmpty());
    dialogs.then([](QBlockUserDialog *dialog) {
        dialog->findChild<QComboBox *>("typeComboBox")->setCurrentIndex(1);
        dialog->findChild<QLineEdit *>("addressEdit")->setText("10.9.9.9");
        dialog->accept();
    });
    view->findChild<QPushButton *>(QStringLiteral("addBlockadeButton"))->click();
    ASSERT_EQ(network.calls.size(), 1);
    // Only the beginning is compared, because the end time is the dialog's default and depends on
    // when the test runs.
    EXPECT_TRUE(network.calls[0].startsWith("add  10.9.9.9 "));
    const int reads = network.blockedReads;
    view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))
        ->setCurrentCell(view->findChild<QTableWidget *>(QStringLiteral("blockedTable"))
                             ->findItems("carl", Qt::MatchExactly)
                             .first()
                             ->row(),
            0);
    view->findChild<QPushButton *>(QStringLiteral("removeBlockadeButton"))->click();
    EXPECT_EQ(network.calls.last(), "remove carl  0");
    // One read more than before the click: the table is fetched again once after a removal.
    EXPECT_EQ(network.blockedReads, reads + 1);
    EXPECT_TRUE(dialogs.done());
}

// No object is served at the network path, so the page has nobody to ask. It keeps its defaults,
// an enabled box and an empty port, and its buttons open neither a dialog nor a question.
TEST_F(TolmarcViewsTest, WithoutAServedObjectThePageStaysEmptyAndDoesNothing)
{
    Dialogs dialogs;
    auto view = open<QCmdServerConfigView>("CmdServerConfigView." + kNetwork);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("enabledCheckBox"))->isChecked());
    EXPECT_TRUE(view->findChild<QLineEdit *>("portEdit")->text().isEmpty());
    view->findChild<QPushButton *>(QStringLiteral("addBlockadeButton"))->click();
    // A port within range rules out the range check, so the absent object alone has to keep the
    // question away.
    view->findChild<QLineEdit *>("portEdit")->setText("8000");
    view->findChild<QPushButton *>(QStringLiteral("applyChangesButton"))->click();
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    EXPECT_TRUE(dialogs.done());
}

namespace {

// The server's console object: answers from its lines, fails or holds polls
// on request, and records every poll's start line.
struct FakeConsole
{
    // Records the start line first, then holds, fails or answers, so held and failed polls are
    // counted as well.
    void handle(IfMsgBase *item)
    {
        auto *command = static_cast<IfCmd *>(item);
        if (item->interfaceId() != IfTmeConsoleGetLastEntries::kId) {
            command->finish(QCmdResult::Unrecognized);
            return;
        }
        const int start = qCmdRequest<QTmeConsoleGetLastEntries>(command)->startLine;
        starts.append(start);
        if (hold) {
            // Returning without a result leaves the poll unanswered; the holder keeps the command
            // for the test to answer later.
            held.push_back(QIfHolder<IfCmd>(command));
            return;
        }
        if (failNext > 0) {
            --failNext;
            command->setResult(false);
            return;
        }
        QTmeLastEntriesRes &response = *qCmdResponse<QTmeConsoleGetLastEntries>(command);
        // The answer holds the lines from start on, and the total becomes the start of the next
        // poll. With three lines, start 0 gives all of them and start 3 gives none, both with a
        // current line of 3.
        response.entries = lines.mid(start);
        response.currentLine = lines.size();
        command->setResult(true);
    }

    QStringList lines;
    QList<int> starts;
    // Counts down with each refused poll: with 2, the first two fail and the third is answered.
    int failNext = 0;
    bool hold = false;
    std::vector<QIfHolder<IfCmd>> held;
};

// Entries end in a line break, as the view has to strip it before it adds a block.
QStringList numbered(int from, int count)
{
    QStringList lines;
    for (int i = from; i < from + count; ++i)
        lines << QStringLiteral("line %1\r\n").arg(i);
    return lines;
}

QString blockText(QPlainTextEdit *pane, int n)
{
    // A number past the last block gives an invalid block with empty text, so a pane that is too
    // short fails the comparison instead of crashing.
    return pane->document()->findBlockByNumber(n).text();
}

} // namespace

TEST_F(TolmarcViewsTest, ConsoleAppendsNewLinesJoinedAndKeepsTheLastFiveHundred)
{
    FakeConsole console;
    console.lines = numbered(0, 3);
    ServedObject served(&m_fixture.app(), kConsole, [&](IfMsgBase *item) { console.handle(item); });
    auto view = open<QTolmarcConsoleView>("TmeConsoleView");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pollInterval(), 1000);
    // The default of a second is checked first and then shortened, so that the many polls below
    // take milliseconds.
    view->setPollInterval(5);
    EXPECT_EQ(view->objectName(), "TmeConsoleView");
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(view->font().pointSize(), 9);
    EXPECT_EQ(view->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(view->palette().color(QPalette::Inactive, QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(view->palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(view->maxLines(), 500);
    ASSERT_TRUE(waitFor([&] { return view->currentLine() == 3; }));
    EXPECT_EQ(view->toPlainText(), "line 0\nline 1\nline 2");

    // Only lines not seen are asked for; a break inside an entry vanishes.
    console.lines << "two\nwords\r\n" << numbered(3, 497);
    ASSERT_TRUE(waitFor([&] { return view->currentLine() == 501; }));
    EXPECT_TRUE(console.starts.contains(3));
    EXPECT_EQ(view->blockCount(), 500);
    EXPECT_EQ(blockText(view.get(), 0), "line 1");
    EXPECT_EQ(blockText(view.get(), 2), "twowords");
    EXPECT_EQ(blockText(view.get(), 499), "line 499");
    // The 502nd line pushes out the next.
    console.lines << "last\r\n";
    // The current line goes on counting everything received, 502, while the pane stays at 500
    // blocks.
    ASSERT_TRUE(waitFor([&] { return view->currentLine() == 502; }));
    EXPECT_EQ(view->blockCount(), 500);
    EXPECT_EQ(blockText(view.get(), 0), "line 2");
    EXPECT_EQ(blockText(view.get(), 499), "last");
}

// The next poll is armed only when the previous one has been answered, whether well or not. This
// keeps a slow server from being flooded, and a failed answer must leave the start line where it
// was.
TEST_F(TolmarcViewsTest, ConsoleRepeatsAFailedPollAndKeepsOnePollOnItsWay)
{
    FakeConsole console;
    console.lines = numbered(0, 2);
    console.failNext = 2;
    ServedObject served(&m_fixture.app(), kConsole, [&](IfMsgBase *item) { console.handle(item); });
    auto view = open<QTolmarcConsoleView>("TmeConsoleView");
    view->setPollInterval(5);
    ASSERT_TRUE(waitFor([&] { return view->currentLine() == 2; }));
    // Two refused polls and the first good one all start at 0.
    EXPECT_EQ(console.starts.mid(0, 3), QList<int>({0, 0, 0}));
    EXPECT_EQ(view->blockCount(), 2);

    // A poll that is not answered arms no further one.
    console.hold = true;
    ASSERT_TRUE(waitFor([&] { return !console.held.empty(); }));
    const int polls = console.starts.size();
    // 60 ms would fit about twelve polls at the interval of 5 ms; the count must not move while
    // one is held.
    QTest::qWait(60);
    EXPECT_EQ(console.starts.size(), polls);
    EXPECT_FALSE(view->isPollArmed());

    // The server goes away and comes back: the held poll no longer counts,
    // the pane is read again from line 0 and its first answer replaces it.
    served.detach();
    EXPECT_TRUE(waitFor([&] { return view->currentLine() == 0; }));
    // Released before the object returns, so that the first poll after attach() is answered and
    // not held.
    console.hold = false;
    console.lines = QStringList {"after restart\r\n"};
    served.attach();
    ASSERT_TRUE(waitFor([&] { return view->currentLine() == 1; }));
    EXPECT_EQ(console.starts.last(), 0);
    // The old polls are answered now, with text and a line number that would both be noticed if
    // the view still listened to them.
    for (const QIfHolder<IfCmd> &late : console.held) {
        QTmeLastEntriesRes &response = *qCmdResponse<QTmeConsoleGetLastEntries>(late.get());
        response.entries = QStringList {"stale\r\n"};
        response.currentLine = 99;
        late->setResult(true);
    }
    // Gives a late answer time to be delivered before the pane is compared.
    QTest::qWait(30);
    EXPECT_EQ(view->toPlainText(), "after restart");
    EXPECT_LT(view->currentLine(), 99);
}

TEST(QTolmarcConsoleView, KeepsTheNumberOfLinesTheOptionAsksFor)
{
    KivFixture fixture({"-logMaxLines", "20"});
    QKivPluginTolmarc plugin;
    plugin.initialize(QString(), &fixture.shell());
    FakeConsole console;
    console.lines = numbered(0, 30);
    ServedObject served(&fixture.app(), kConsole, [&](IfMsgBase *item) { console.handle(item); });
    std::unique_ptr<QTolmarcConsoleView> view(
        qobject_cast<QTolmarcConsoleView *>(fixture.shell().viewManager()->createView(
            nullptr, "TmeConsoleView", nullptr, nullptr, {})));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->maxLines(), 20);
    ASSERT_TRUE(waitFor([&] { return view->currentLine() == 30; }));
    EXPECT_EQ(view->blockCount(), 20);
    EXPECT_EQ(blockText(view.get(), 0), "line 10");
}

// qCompress() puts the uncompressed length in four bytes, highest first, ahead of the zlib stream.
// The file may be written only if the stream unpacks to exactly that length, and a refused input
// must leave no file at the path.
TEST(QTolmarcConsoleView, LogFilesAreWrittenOnlyWhenWholeAndAsClaimed)
{
    QTemporaryDir dir;
    const QByteArray text = QByteArray("2026-03-02 10:15:30 | Core | started\r\n").repeated(5000);
    const QString path = dir.filePath("log1.txt");
    // The marker tells a file that cannot be opened from one that is empty.
    const auto read = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    ASSERT_TRUE(QTolmarcConsoleView::writeLogFile(qCompress(text), path));
    EXPECT_EQ(read(path), text);
    // An empty log counts as whole. Written to the same path, it must also replace the longer text
    // that was there.
    ASSERT_TRUE(QTolmarcConsoleView::writeLogFile(qCompress(QByteArray()), path));
    EXPECT_EQ(read(path), QByteArray());

    QByteArray longer = qCompress(text);
    // Byte 3 is the lowest of the length. The text has 38 * 5000 = 190000 bytes, so this claims
    // 190001 and the shorter one below 189999.
    longer[3] = char(longer[3] + 1); // claims one byte more than it holds
    QByteArray shorter = qCompress(text);
    shorter[3] = char(shorter[3] - 1);
    QByteArray huge = qCompress(text);
    huge[0] = char(0x7f); // claims almost 2 GiB
    // Keeps the length but loses the end of the stream.
    QByteArray cut = qCompress(text).left(200);
    QByteArray garbage = QByteArray::fromHex("0000000a") + QByteArray("not zlib at all");
    // The last input, "ab", is too short even for the four bytes of the length.
    for (const QByteArray &bad : {longer, shorter, huge, cut, garbage, QByteArray("ab")}) {
        EXPECT_FALSE(QTolmarcConsoleView::writeLogFile(bad, path));
        // The first bad input still finds the empty file written above, so this also requires that
        // an older file does not survive a refusal.
        EXPECT_FALSE(QFile::exists(path));
    }
    // A path below a regular file cannot be written.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(
        QTolmarcConsoleView::writeLogFile(qCompress(text), dir.filePath("plain/log1.txt")));
}

namespace {

// Notes the addresses the desktop is asked to open.
class Opener : public QObject
{
    Q_OBJECT
public:
    // Qt calls the handler by the slot's name through the meta-object, which is why the class
    // needs Q_OBJECT and the moc file is included at the end. File addresses go to this object
    // instead of a real file manager.
    Opener() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // The registration is global to the process and would otherwise point to a destroyed object.
    ~Opener() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// The three logs are numbered by their place in the answer, so a damaged second one leaves a gap
// and the third is still log3.txt. The folder is opened if at least one file was written.
TEST_F(TolmarcViewsTest, DownloadWritesWhatItCanNamesTheRestAndOpensTheFolder)
{
    const QByteArray first("first log\r\n"), third("third log\r\n");
    QByteArray damaged = qCompress(QByteArray("second log\r\n"));
    // The entry has 12 bytes and now claims 17, so it is refused as incomplete.
    damaged[3] = char(damaged[3] + 5);
    int gets = 0;
    bool fail = false;
    ServedObject served(&m_fixture.app(), kConsole, [&](IfMsgBase *item) {
        auto *command = static_cast<IfCmd *>(item);
        if (item->interfaceId() == IfTmeGetLogs::kId) {
            ++gets;
            qCmdResponse<QTmeGetLogs>(command)->logs
                = {qCompress(first), damaged, qCompress(third)};
            // The logs are filled in even when the result is a failure, so a view that ignored the
            // result would write files and be noticed.
            command->setResult(!fail);
            return;
        }
        // Console polls end here and fail, which leaves the pane empty and does not disturb the
        // download.
        command->setResult(false);
    });
    Opener opener;
    auto view = open<QTolmarcConsoleView>("TmeConsoleView");
    ASSERT_TRUE(view);
    QTemporaryDir target;
    // Queues the answer to the folder question; an empty folder stands for a cancelled choice.
    const auto choose = [&](const QString &folder) {
        QPromptAnswer answer;
        answer.accepted = !folder.isEmpty();
        answer.text = folder;
        m_prompts.queue(answer);
    };

    // Cancelled: nothing is asked for.
    choose(QString());
    view->saveFiles();
    EXPECT_EQ(gets, 0);

    choose(target.path());
    // Clears the recorded requests after the answer has been queued; the answer itself has to stay
    // for the question that saveFiles() raises.
    m_prompts.clear();
    view->saveFiles();
    EXPECT_EQ(gets, 1);
    EXPECT_TRUE(QFile::exists(target.filePath("log1.txt")));
    EXPECT_FALSE(QFile::exists(target.filePath("log2.txt")));
    QFile written(target.filePath("log3.txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), third);
    // The first request is the folder choice, the second the warning, which names the missing file
    // and not the ones that were written.
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_EQ(m_prompts.requests().at(1).icon, QMessageBox::Warning);
    EXPECT_TRUE(m_prompts.requests().at(1).text.contains("log2.txt"));
    EXPECT_FALSE(m_prompts.requests().at(1).text.contains("log1.txt"));
    EXPECT_EQ(opener.urls, QList<QUrl>({QUrl::fromLocalFile(target.path())}));

    // Nothing could be written: the folder is not opened.
    QTemporaryDir other;
    QFile plain(other.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The chosen folder is really a regular file, so no log can be created below it, and the count
    // of opened addresses stays at 1.
    choose(other.filePath("plain"));
    view->saveFiles();
    EXPECT_EQ(opener.urls.size(), 1);

    // A failed download writes nothing and opens nothing.
    fail = true;
    // A fresh folder, as the first one already holds two logs and could not show that nothing was
    // written.
    QTemporaryDir empty;
    choose(empty.path());
    m_prompts.clear();
    view->saveFiles();
    EXPECT_TRUE(QDir(empty.path()).isEmpty());
    // Again the folder question first, then the error message.
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_TRUE(m_prompts.requests().at(1).text.contains("Unable to get tolmarc log files!"));
    EXPECT_EQ(opener.urls.size(), 1);
}

#include "views_test.moc"
