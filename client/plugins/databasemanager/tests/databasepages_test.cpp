// The database page and the backup page on served objects that answer their
// commands as a test asks, opened in the view host dialog (and the wizard's
// page) as the console opens them.

#include "client/plugins/databasemanager/databasebackupconfigview.h"
#include "client/plugins/databasemanager/databasemanagerconfigview.h"
#include "client/plugins/databasemanager/kivplugindatabasemanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/configwizardpage.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/database_messages/databasemessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using tolmarc::test::clickApply;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;
using tolmarc::test::waitFor;

namespace {

// A page is opened by its view name, a dot and the path of the object it works on, so these paths
// appear again at the end of the names given to open().
const QString kDatabasePath = QStringLiteral("object.database..tolmarc");
const QString kBackupPath = QStringLiteral("object.database.backup..tolmarc");

// Completes a command of the type with the result after fill has set its
// response; true when the message was of that type.
template <class Command>
bool answer(IfMsgBase *message, qint32 result,
    const std::function<void(typename Command::Request &, typename Command::Response &)> &fill = {})
{
    // A message of another type gives null here and is left untouched, so a handler can offer one
    // message to a row of answer() calls and at most the matching one completes it.
    auto *cast = qIfCast<typename Command::InterfaceType>(message);
    if (!cast)
        return false;
    QIfHolder<typename Command::InterfaceType> command
        = QIfHolder<typename Command::InterfaceType>::adopt(cast);
    if (fill)
        fill(*qCmdRequest<Command>(command.get()), *qCmdResponse<Command>(command.get()));
    // The response has to be complete before this call, since the sender may read it as soon as
    // the command is finished.
    command->finish(result);
    return true;
}

// Plays the server for the page: a served object answers each command from the members below and
// records what the page sent. The handler reads the members when a command arrives, so a test can
// change a result between two clicks without serving the object again. What the page reads while
// it opens must be set before open().
class DatabasePagesTest : public ::testing::Test
{
protected:
    DatabasePagesTest()
    {
        // The shell is the plug-in's parent, and the fixture does not delete the plug-in itself.
        // The folder given here comes back in the conversion test as the starting value of the
        // folder prompt.
        m_plugin
            = new QKivPluginDatabaseManager(&m_console.shell(), false, QStringLiteral("C:\\old"));
        m_plugin->initialize(QString(), &m_console.shell());
    }

    // With attached false the handler does not run: nothing is recorded, and the page sees its
    // commands fail.
    void serveDatabase(bool attached = true)
    {
        m_database = std::make_unique<ServedObject>(
            &m_console.app(), kDatabasePath,
            [this](IfMsgBase *m) {
                // Recorded before any answer, so m_names keeps the order in which the commands
                // came, including those that are answered with a failure.
                m_names.append(m->typeName());
                answer<QDbGetDatabase>(m, m_getResult, [this](auto &, auto &response) {
                    response.info = m_info;
                    response.isFileBased = m_fileBased;
                });
                answer<QDbGetCleanupConfig>(
                    m, 1, [this](auto &, auto &response) { response.days = m_days; });
                answer<QDbGetStatus>(m, 1, [](auto &, auto &response) {
                    response.openAndReady = false;
                    response.errorString = QStringLiteral("not open yet");
                });
                // Two levels of outcome: m_setResult says whether the command itself succeeded,
                // response.result whether the database then opened. The error text is filled in
                // either way, so a test can see when the page uses it and when it does not.
                answer<QDbSetDatabase>(m, m_setResult, [this](auto &request, auto &response) {
                    m_setInfos.append(request.info);
                    response.result = m_setOpens;
                    response.errorString = QStringLiteral("Database name is empty!");
                });
                answer<QDbScheduleClean>(m, 1, [this](auto &request, auto &) {
                    m_schedules.append({request.days, request.hour, request.minute});
                });
                answer<QDbStartClean>(m, m_cleanResult, [this](auto &request, auto &response) {
                    m_cleanTo = request.to;
                    response.errorString = QStringLiteral("Database is not open");
                });
                answer<QDbConvertAccessDatabase>(m, 1, [this](auto &request, auto &response) {
                    m_converted.append(request.path);
                    response.itemCount = 7;
                });
            },
            attached);
    }

    // The page lives inside the returned dialog, so the caller must hold on to the dialog for as
    // long as it uses the page or its fields.
    std::unique_ptr<QViewHostDialog> open(const QString &view)
    {
        return std::make_unique<QViewHostDialog>(view, QStringLiteral("Database"),
            m_console.services(), nullptr, QHash<QString, QVariant>(), true);
    }
    static void apply(QViewHostDialog &host) { clickApply(host); }
    // findChild gives null when no child has this name and type, and the callers use the result
    // unchecked, so the names must match the object names in the page's form.
    template <class W> static W *field(QWidget *view, const char *name)
    {
        return view->findChild<W *>(QString::fromLatin1(name));
    }
    QString status(QWidget *view) { return field<QLabel>(view, "statusEdit")->text(); }
    int count(const char *name) const { return m_names.count(QString::fromLatin1(name)); }

    // Declared first and so destroyed last: the served object and the plug-in are built on this
    // console's app and shell.
    KivFixture m_console;
    PromptRecorder m_prompts;
    QKivPluginDatabaseManager *m_plugin = nullptr;
    std::unique_ptr<ServedObject> m_database;
    QDatabaseInfo m_info;
    bool m_fileBased = false;
    qint32 m_days = 0;
    // Results handed to finish(): 1 is success, and the tests use 2 or 3 for a failure.
    qint32 m_getResult = 1;
    qint32 m_setResult = 1;
    bool m_setOpens = true;
    qint32 m_cleanResult = 1;
    qint64 m_cleanTo = 0;
    QStringList m_names;
    QList<QDatabaseInfo> m_setInfos;
    QList<std::tuple<qint32, qint32, qint32>> m_schedules;
    QStringList m_converted;
};

} // namespace

// Checks the names under which the console finds the pages, and that they outlast the plug-in's
// unregister.
TEST_F(DatabasePagesTest, PluginRegistersTheThreePagesWithFlagsZero)
{
    ViewManagerInterface *views = m_console.shell().viewManager();
    for (const char *name : {"DatabaseManagerConfigView", "DatabaseManagerConfigViewWizard",
             "DatabaseBackupConfigView"}) {
        EXPECT_TRUE(views->contains(QString::fromLatin1(name))) << name;
        EXPECT_TRUE(views->hasFlags(QString::fromLatin1(name), 0)) << name;
    }
    m_plugin->unregister();
    EXPECT_TRUE(views->contains(QStringLiteral("DatabaseBackupConfigView")));
}

// Follows one server database from the first read through every status text, the page's own button
// and the clean-up schedule.
TEST_F(DatabasePagesTest, ServerDatabaseIsShownAndSentWithTheStatusOfEachOutcome)
{
    m_info.name = QStringLiteral("tolmarc");
    m_info.host = QStringLiteral("db.example");
    m_info.user = QStringLiteral("svc");
    m_info.port = 5432;
    m_days = 0;
    serveDatabase();
    std::unique_ptr<QViewHostDialog> host
        = open(QStringLiteral("DatabaseManagerConfigView.object.database..tolmarc"));
    QWidget *view = host->hostedWidget();
    ASSERT_TRUE(qobject_cast<QDatabaseManagerConfigView *>(view));
    // The whole list is compared, so a further read at opening, or another order, fails here.
    EXPECT_EQ(m_names, QStringList({"DbGetDatabase", "DbGetCleanupConfig", "DbGetStatus"}));
    EXPECT_EQ(field<QLineEdit>(view, "dbnameEdit")->text(), "tolmarc");
    EXPECT_EQ(field<QLineEdit>(view, "hostEdit")->text(), "db.example");
    EXPECT_EQ(field<QLineEdit>(view, "portEdit")->text(), "5432");
    // isHidden tells whether the field itself was hidden; isVisible would also be false for a
    // shown field whose window is not on screen.
    EXPECT_FALSE(field<QLineEdit>(view, "hostEdit")->isHidden());
    EXPECT_EQ(field<QLabel>(view, "dbnameLabel")->text(), "Database folder :");
    // Days 0: the automatic clean-up is off and the box offers 30.
    EXPECT_FALSE(field<QCheckBox>(view, "automaticCleanCheckBox")->isChecked());
    EXPECT_EQ(field<QSpinBox>(view, "automaticCleanDaysBox")->value(), 30);
    EXPECT_EQ(status(view), "not open yet");
    EXPECT_TRUE(field<QPushButton>(view, "browseButton")->isHidden());
    EXPECT_FALSE(field<QPushButton>(view, "cleanButton")->isHidden());

    // The status line for each outcome of DbSetDatabase; letters in the port
    // go out as 0.
    struct Case
    {
        qint32 result;
        bool opens;
        const char *status;
    };
    // With result 2 the page shows its own text, although the response carries "Database name is
    // empty!"; with result 1 that text appears only when opens is false.
    const Case cases[] = {{2, false, "Unknown error !"}, {1, true, "Database open."},
        {1, false, "Database name is empty!"}};
    field<QLineEdit>(view, "portEdit")->setText(QStringLiteral("abc"));
    for (const Case &c : cases) {
        m_setResult = c.result;
        m_setOpens = c.opens;
        apply(*host);
        EXPECT_EQ(status(view), QString::fromLatin1(c.status));
    }
    // Three applies gave three sends, the failed ones included: a failed send does not stop the
    // next, because the read at opening succeeded.
    ASSERT_EQ(m_setInfos.size(), 3);
    EXPECT_EQ(m_setInfos.last().port, 0);
    EXPECT_EQ(m_setInfos.last().host, "db.example");
    EXPECT_EQ(m_setInfos.last().options, "");
    // The page's own button acts on press.
    QTest::mousePress(field<QPushButton>(view, "connectButton"), Qt::LeftButton);
    EXPECT_EQ(m_setInfos.size(), 4);
    // The release completes the click; a page that acted on both press and click would bring the
    // count to 5.
    QTest::mouseRelease(field<QPushButton>(view, "connectButton"), Qt::LeftButton);
    EXPECT_EQ(m_setInfos.size(), 4);

    // The automatic clean-up: days at 23:50, or off.
    field<QCheckBox>(view, "automaticCleanCheckBox")->setChecked(true);
    field<QSpinBox>(view, "automaticCleanDaysBox")->setValue(45);
    field<QPushButton>(view, "scheduleCleanButton")->click();
    field<QCheckBox>(view, "automaticCleanCheckBox")->setChecked(false);
    field<QPushButton>(view, "scheduleCleanButton")->click();
    ASSERT_EQ(m_schedules.size(), 2);
    // The order is days, hour, minute. Switching the clean-up off sends zeros in all three,
    // although the days box still holds 45.
    EXPECT_EQ(m_schedules.at(0), std::make_tuple(45, 23, 50));
    EXPECT_EQ(m_schedules.at(1), std::make_tuple(0, 0, 0));
}

// The clean-up asks twice, first for the days and then for a confirmation, and sends its command
// only when both are given.
TEST_F(DatabasePagesTest, CleanupNowAsksForDaysAndConfirmation)
{
    serveDatabase();
    std::unique_ptr<QViewHostDialog> host
        = open(QStringLiteral("DatabaseManagerConfigView.object.database..tolmarc"));
    QWidget *view = host->hostedWidget();
    // Cancelling the days dialog, then "No", send nothing.
    field<QPushButton>(view, "cleanButton")->click();
    // The click above found no number queued, which the recorder takes as a cancelled dialog. This
    // one gets past the days and is stopped by "No" at the second question.
    m_prompts.queueNumber(3);
    QPromptAnswer no;
    no.button = QMessageBox::No;
    m_prompts.queue(no);
    field<QPushButton>(view, "cleanButton")->click();
    EXPECT_EQ(count("DbStartClean"), 0);

    // Drops the requests recorded so far, so that index 0 below is the days dialog of the next
    // click. Only a number is queued: the recorder agrees to a question that has no queued answer.
    m_prompts.clear();
    m_prompts.queueNumber(3);
    // The page reads the clock somewhere between this reading and the one after the click, so the
    // limit it sends must lie between the two, each less 3 * 86400000 = 259200000 ms. An exact
    // comparison would depend on timing.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    field<QPushButton>(view, "cleanButton")->click();
    ASSERT_EQ(m_prompts.requests().size(), 2);
    const QPromptRequest &days = m_prompts.requests().at(0);
    EXPECT_EQ(days.kind, QPromptRequest::Integer);
    EXPECT_EQ(days.title, "Cleanup database");
    EXPECT_EQ(days.number, 1);
    EXPECT_EQ(days.minimum, 1);
    EXPECT_EQ(days.maximum, 99999);
    EXPECT_EQ(m_prompts.requests().at(1).title, "Cleanup");
    EXPECT_EQ(count("DbStartClean"), 1);
    EXPECT_GE(m_cleanTo, before - 3 * 86400000LL);
    EXPECT_LE(m_cleanTo, QDateTime::currentMSecsSinceEpoch() - 3 * 86400000LL);
    EXPECT_EQ(status(view), "Cleanup started.");

    // When the clean-up command fails, the status line takes the server's text from the response.
    m_cleanResult = 2;
    m_prompts.queueNumber(1);
    field<QPushButton>(view, "cleanButton")->click();
    EXPECT_EQ(status(view), "Database is not open");
}

// Covers both ways a read can fail, an object that does not answer and one that answers with a
// failure; in both the fields stay empty and the host's Apply has to hold back.
TEST_F(DatabasePagesTest, FailedReadLeavesTheHostsApplySendingNothing)
{
    // Without an observer every command ends with 10: three boxes, and the
    // host's Apply must not send the empty form.
    serveDatabase(false);
    std::unique_ptr<QViewHostDialog> host
        = open(QStringLiteral("DatabaseManagerConfigView.object.database..tolmarc"));
    QWidget *view = host->hostedWidget();
    // One box for each of the three reads: a failed read does not keep the page from trying the
    // next.
    ASSERT_EQ(m_prompts.requests().size(), 3);
    for (const QPromptRequest &request : m_prompts.requests())
        EXPECT_TRUE(request.text.contains("Destination object does not exist!"));
    EXPECT_EQ(field<QSpinBox>(view, "automaticCleanDaysBox")->value(), 30);
    apply(*host);
    EXPECT_EQ(status(view), "Unknown error !");

    // Served, but the read fails: Apply sends nothing; the page's own button
    // still does.
    m_database.reset();
    m_getResult = 2;
    // The first object was released beforehand because the assignment in serveDatabase builds the
    // new object before it drops the old one, and both would then exist on the same path.
    serveDatabase();
    std::unique_ptr<QViewHostDialog> failed
        = open(QStringLiteral("DatabaseManagerConfigView.object.database..tolmarc"));
    apply(*failed);
    // This speaks for the second dialog; the object behind the first had no handler that could
    // have recorded a send.
    EXPECT_TRUE(m_setInfos.isEmpty());
    EXPECT_EQ(status(failed->hostedWidget()), "Unknown error !");
    QTest::mousePress(field<QPushButton>(failed->hostedWidget(), "connectButton"), Qt::LeftButton);
    EXPECT_EQ(m_setInfos.size(), 1);
}

// The wizard's form of the same page, here with a file-based database, so the fields hidden for
// the wizard and those hidden for the database kind are checked together.
TEST_F(DatabasePagesTest, WizardFormAppliesOnNextAndHidesCleanupAndAdvanced)
{
    m_info.name = QStringLiteral("/srv/tolmarc");
    m_fileBased = true;
    m_days = 12;
    serveDatabase();
    QWizard wizard;
    auto *page = new QConfigWizardPage(&wizard, m_console.services(),
        QStringLiteral("DatabaseManagerConfigViewWizard.object.database..tolmarc"));
    wizard.addPage(page);
    // The wizard is not shown, so the test calls the page's steps itself: initializePage, which
    // the wizard runs on entering a page, and further down validatePage, which it runs on Next.
    page->initializePage();
    auto *view = qobject_cast<QDatabaseManagerConfigView *>(page->view());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isWizard());
    for (const char *name : {"cleanButton", "convertButton"})
        EXPECT_TRUE(field<QPushButton>(view, name)->isHidden()) << name;
    for (const char *name : {"configLabel_3", "configLabel_4"})
        EXPECT_TRUE(field<QLabel>(view, name)->isHidden()) << name;
    EXPECT_FALSE(field<QPushButton>(view, "browseButton")->isHidden());
    // A file-based database: the folder only.
    for (const char *name : {"hostEdit", "portEdit", "userEdit", "passwordEdit"})
        EXPECT_TRUE(field<QLineEdit>(view, name)->isHidden()) << name;
    for (const char *name : {"hostLabel", "portLabel", "userLabel", "passwordLabel"})
        EXPECT_TRUE(field<QLabel>(view, name)->isHidden()) << name;
    EXPECT_EQ(field<QLabel>(view, "dbnameLabel")->text(), "Database directory");
    EXPECT_TRUE(field<QCheckBox>(view, "automaticCleanCheckBox")->isChecked());
    // Days other than 0 switch the box on and are shown as they are, where 0 gives an unchecked
    // box and 30.
    EXPECT_EQ(field<QSpinBox>(view, "automaticCleanDaysBox")->value(), 12);

    // Answers the folder dialog that the browse button opens.
    m_prompts.queueText(QStringLiteral("/srv/other"));
    field<QPushButton>(view, "browseButton")->click();
    EXPECT_EQ(m_prompts.requests().last().kind, QPromptRequest::Directory);
    EXPECT_TRUE(page->validatePage());
    ASSERT_EQ(m_setInfos.size(), 1);
    // For a file-based database the folder travels in the name field. The browsed folder was sent,
    // not "/srv/tolmarc" from the read, so Next takes what the form holds at that moment.
    EXPECT_EQ(m_setInfos.at(0).name, "/srv/other");
}

// Tests the two static helpers on tables first, then the import itself with the file missing and
// with the file present.
TEST_F(DatabasePagesTest, ConversionPathIsMendedAndLookedForOnlyForALocalServer)
{
    // In the third row "a/.." cancels out and "./" drops away, which leaves "/srv/b" before the
    // file name. A slash at the end of the folder does not show up twice.
    const std::pair<const char *, const char *> paths[] = {
        {"C:\\data\\", "C:/data/svr_event_database.mdb"},
        {"/srv/old/", "/srv/old/svr_event_database.mdb"},
        {"/srv/a/../b/./", "/srv/b/svr_event_database.mdb"},
        {"\\\\share\\x", "/share/x/svr_event_database.mdb"},
    };
    for (const auto &[folder, path] : paths)
        EXPECT_EQ(QDatabaseManagerConfigView::accessFilePath(QString::fromLatin1(folder)),
            QString::fromLatin1(path))
            << folder;
    const std::pair<const char *, bool> hosts[]
        = {{"", true}, {"127.0.0.1", true}, {"127.3.4.5", true}, {"::1", true}, {"LocalHost", true},
            {"10.1.2.3", false}, {"server.example", false}, {"::ffff:10.0.0.1", false}};
    for (const auto &[address, local] : hosts)
        EXPECT_EQ(QDatabaseManagerConfigView::isLocalServer(QString::fromLatin1(address)), local)
            << address;

    // The console runs beside the server here (no remote connection): a
    // missing file is refused at once, an existing one is sent.
    serveDatabase();
    std::unique_ptr<QViewHostDialog> host
        = open(QStringLiteral("DatabaseManagerConfigView.object.database..tolmarc"));
    QWidget *view = host->hostedWidget();
    // A new, empty directory, so the first attempt is sure to find no Access file.
    QTemporaryDir dir;
    m_prompts.clear();
    m_prompts.queueText(dir.path());
    field<QPushButton>(view, "convertButton")->click();
    ASSERT_EQ(m_prompts.requests().size(), 2);
    // The folder prompt starts from the plug-in's convertPath(), the value set in the fixture's
    // constructor.
    EXPECT_EQ(m_prompts.requests().at(0).value, "C:\\old");
    EXPECT_EQ(m_prompts.requests().at(1).text, "File does not exists!");
    EXPECT_TRUE(m_converted.isEmpty());
    // An empty file will do: the page goes by its existence, and the served object does not open
    // it.
    QFile file(dir.filePath("svr_event_database.mdb"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    m_prompts.clear();
    m_prompts.queueText(dir.path() + "/");
    field<QPushButton>(view, "convertButton")->click();
    EXPECT_EQ(m_converted, QStringList({dir.filePath("svr_event_database.mdb")}));
    // The 7 is the itemCount the fixture's handler answers with.
    EXPECT_EQ(m_prompts.requests().last().text, "Succesfully converted 7 item(s)");
}

namespace {

// Adds a served backup object to the base fixture and shares its console, prompts and records, so
// m_names and m_setInfos here hold what the backup page sent.
class BackupPageTest : public DatabasePagesTest
{
protected:
    ~BackupPageTest() override
    {
        // A std::thread that is still joinable ends the process when it is destroyed. The thread
        // also uses the mutex and the condition variable below, so it must be over before the
        // members go.
        if (m_late.joinable())
            m_late.join();
    }

    // How the backup state query is treated: finished inside the handler, kept in m_held until the
    // test finishes it, or finished later from another thread.
    enum class StateMode { Answer, Hold, Late };

    void serveBackup(bool attached = true)
    {
        m_backup = std::make_unique<ServedObject>(
            &m_console.app(), kBackupPath,
            [this](IfMsgBase *m) {
                m_names.append(m->typeName());
                // Each entry is an id and a title: the list shows the title, while a start sends
                // the id.
                answer<QDbGetPluginList>(m, 1, [](auto &, auto &response) {
                    response.pluginList = {{"dvrEvents", "DVR events"}, {"reports", "Reports"},
                        {"persons", "Persons"}};
                });
                answer<QDbGetBackupDatabase>(m, 1, [this](auto &, auto &response) {
                    response.info.name = QStringLiteral("/srv/backup");
                    response.info.port = 0;
                    response.isFileBased = m_fileBased;
                });
                answer<QDbSetBackupDatabase>(m, m_setResult,
                    [this](auto &request, auto &) { m_setInfos.append(request.info); });
                answer<QDbStartBackup>(m, m_startResult, [this](auto &request, auto &response) {
                    m_starts.append(request);
                    response.errorString = QStringLiteral("Backup in progress");
                });
                answer<QDbCancelBackup>(m, 1);
                // Not done through answer(), which finishes a command before it returns; Hold and
                // Late need the command to outlive the handler.
                if (auto *cast = qIfCast<IfDbGetBackupState>(m)) {
                    QIfHolder<IfDbGetBackupState> command
                        = QIfHolder<IfDbGetBackupState>::adopt(cast);
                    // Counted whatever the mode, so a query that is still unanswered is included.
                    ++m_stateQueries;
                    *qCmdResponse<QDbGetBackupState>(command.get()) = m_state;
                    if (m_mode == StateMode::Answer) {
                        command->finish(m_stateResult);
                    } else if (m_mode == StateMode::Hold) {
                        // The stored holder keeps the command alive after the handler returns.
                        m_held.append(command);
                    } else {
                        // A slow server: the answer comes 1500 ms later
                        // from a thread of its own.
                        m_late = std::thread([this, command]() mutable {
                            std::unique_lock<std::mutex> lock(m_lateMutex);
                            // The predicate sends a spurious wake-up back to waiting, so the
                            // answer does not come early while m_stop is false.
                            m_lateWake.wait_for(
                                lock, std::chrono::milliseconds(1500), [this] { return m_stop; });
                            command->finish(1);
                            // Lets go of the command as soon as it is finished instead of when the
                            // thread object goes; the lambda is mutable so that the captured
                            // holder can be changed.
                            command = nullptr;
                        });
                    }
                }
            },
            attached);
    }

    // The dialog stays in m_host, which owns the returned page; a second call replaces the dialog,
    // and the earlier pointer is then dangling. The result is null when the hosted widget is of
    // another class.
    QDatabaseBackupConfigView *openBackup()
    {
        m_host = open(QStringLiteral("DatabaseBackupConfigView.object.database.backup..tolmarc"));
        return qobject_cast<QDatabaseBackupConfigView *>(m_host->hostedWidget());
    }
    QString text() const
    {
        return field<QPlainTextEdit>(m_host->hostedWidget(), "backupStatusEdit")->toPlainText();
    }
    // Presses nothing itself: it queues the answer to the next question, so it has to come before
    // the click that asks it.
    void press(QMessageBox::StandardButton button)
    {
        QPromptAnswer a;
        a.button = button;
        m_prompts.queue(a);
    }
    void yes() { press(QMessageBox::Yes); }

    std::unique_ptr<ServedObject> m_backup;
    // Declared after m_backup and so destroyed before it: the page closes while its object is
    // still served.
    std::unique_ptr<QViewHostDialog> m_host;
    qint32 m_startResult = 1;
    QList<QStartBackupRequest> m_starts;
    QGetBackupStateResponse m_state;
    qint32 m_stateResult = 1;
    StateMode m_mode = StateMode::Answer;
    int m_stateQueries = 0;
    QList<QIfHolder<IfDbGetBackupState>> m_held;
    std::thread m_late;
    std::mutex m_lateMutex;
    std::condition_variable m_lateWake;
    bool m_stop = false;
};

} // namespace

// Takes the start button through its steps in order: the question, storing the destination, the
// check for chosen data and the start. Each failure must end the sequence at its own step.
TEST_F(BackupPageTest, OpensWithDefaultsAndStartsInSteps)
{
    serveBackup();
    QDatabaseBackupConfigView *view = openBackup();
    ASSERT_TRUE(view);
    // The long period keeps the timer from asking for the state while the test runs.
    view->setPollTiming(100000, 2000);
    EXPECT_EQ(m_names, QStringList({"DbGetPluginList", "DbGetBackupDatabase"}));
    EXPECT_TRUE(view->isPolling());
    const QDate today = QDate::currentDate();
    // The end date is tomorrow because the range ends at that day's midnight, so today is covered
    // to its end; 30 days back to 1 ahead makes 31 calendar days.
    EXPECT_EQ(field<QDateEdit>(view, "startDateEdit")->date(), today.addDays(-30));
    EXPECT_EQ(field<QDateEdit>(view, "endDateEdit")->date(), today.addDays(1));
    EXPECT_FALSE(field<QCheckBox>(view, "cleanupCheckBox")->isChecked());
    EXPECT_TRUE(field<QPushButton>(view, "browseButton")->isHidden());
    auto *list = field<QListWidget>(view, "pluginsListWidget");
    ASSERT_EQ(list->count(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list->item(row)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->text(), "Reports");
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toString(), "reports");
    EXPECT_EQ(field<QLineEdit>(view, "backupNameEdit")->text(), "/srv/backup");
    EXPECT_FALSE(field<QLineEdit>(view, "backupHostEdit")->isHidden());

    // "No" sends nothing.
    QPushButton *start = field<QPushButton>(view, "startBackupButton");
    press(QMessageBox::No);
    start->click();
    EXPECT_TRUE(m_setInfos.isEmpty());

    // Nothing checked: the destination is stored, nothing started.
    for (int row = 0; row < 3; ++row)
        list->item(row)->setCheckState(Qt::Unchecked);
    // "x1" is not a number as a whole, so port 0 is sent rather than 1.
    field<QLineEdit>(view, "backupPortEdit")->setText(QStringLiteral("x1"));
    yes();
    start->click();
    ASSERT_EQ(m_setInfos.size(), 1);
    EXPECT_EQ(m_setInfos.at(0).port, 0);
    // The destination goes out before the selection is looked at, so it is stored even though no
    // start follows.
    EXPECT_TRUE(m_starts.isEmpty());
    EXPECT_EQ(text(), "Select data which you want to backup.");

    // Two checked, clean-up on: the range from local midnights.
    list->item(0)->setCheckState(Qt::Checked);
    list->item(2)->setCheckState(Qt::Checked);
    field<QCheckBox>(view, "cleanupCheckBox")->setChecked(true);
    yes();
    start->click();
    ASSERT_EQ(m_starts.size(), 1);
    // The ids go out in list order, without the unchecked row 1.
    EXPECT_EQ(m_starts.at(0).pluginList, QStringList({"dvrEvents", "persons"}));
    EXPECT_TRUE(m_starts.at(0).cleanup);
    EXPECT_EQ(m_starts.at(0).from, QDateTime(today.addDays(-30), QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(m_starts.at(0).to, QDateTime(today.addDays(1), QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(text(), "Backup started.");

    m_startResult = 3;
    yes();
    start->click();
    EXPECT_EQ(text(), "Backup in progress");
    // With the destination refused, no start is sent, so m_starts stays at 2: the successful start
    // and the one that ended with 3.
    m_setResult = 2;
    yes();
    start->click();
    EXPECT_EQ(text(), "Unable to set backup database.");
    EXPECT_EQ(m_starts.size(), 2);
}

// Drives the poll by hand through message, progress, failure, timeout and cancel, and checks after
// each whether polling goes on.
TEST_F(BackupPageTest, StatePollShowsMessageAndProgressAndStopsOnFailureOrCancel)
{
    m_fileBased = true;
    serveBackup();
    QDatabaseBackupConfigView *view = openBackup();
    ASSERT_TRUE(view);
    for (const char *name :
        {"backupHostEdit", "backupPortEdit", "backupUserEdit", "backupPasswordEdit"})
        EXPECT_TRUE(field<QLineEdit>(view, name)->isHidden()) << name;
    for (const char *name :
        {"backupHostLabel", "backupPortLabel", "backupUserLabel", "backupPasswordLabel"})
        EXPECT_TRUE(field<QLabel>(view, name)->isHidden()) << name;
    view->setPollTiming(100000, 2000);

    auto poll = [&] {
        const int before = m_stateQueries;
        view->checkBackupState();
        EXPECT_EQ(m_stateQueries, before + 1);
        // The page may take in the answer after checkBackupState has returned, so the text is
        // compared only when no query is pending.
        EXPECT_TRUE(waitFor([&] { return !view->isStateQueryPending(); }));
    };
    m_state.message = QStringLiteral("Copying DVR events");
    m_state.progress = 5;
    poll();
    // Progress 5 is drawn as five dots on a line of its own under the message.
    EXPECT_EQ(text(), "Copying DVR events\nprogress: .....");
    // An empty message keeps the text; progress 0 adds nothing.
    m_state.message.clear();
    m_state.progress = 2;
    // The empty message leaves the text standing, and progress 2 adds a further line with two
    // dots.
    poll();
    EXPECT_EQ(text(), "Copying DVR events\nprogress: .....\nprogress: ..");
    m_state.progress = 0;
    poll();
    EXPECT_EQ(text(), "Copying DVR events\nprogress: .....\nprogress: ..");

    // A failed query stops the poll; a successful start starts it again.
    m_stateResult = 2;
    poll();
    EXPECT_FALSE(view->isPolling());
    EXPECT_TRUE(text().endsWith("\nError reading backup state."));
    yes();
    field<QPushButton>(view, "startBackupButton")->click();
    // A start replaces the text, so the error line of the failed query is gone.
    EXPECT_EQ(text(), "Backup started.");
    EXPECT_TRUE(view->isPolling());

    // Unanswered past the deadline: stopped, and the late answer is not
    // looked at.
    m_stateResult = 1;
    m_mode = StateMode::Hold;
    // The second value is the deadline for an answer, cut to 50 so that the unanswered query runs
    // out quickly.
    view->setPollTiming(100000, 50);
    view->checkBackupState();
    view->checkBackupState();
    // Three good polls, the failed one and the held one make 5; the second call just above was
    // ignored because a query was pending.
    EXPECT_EQ(m_stateQueries, 5) << "one query at a time";
    EXPECT_TRUE(waitFor([&] { return !view->isPolling(); }));
    EXPECT_EQ(text(), "Backup started.\nError reading backup state.");
    m_state.message = QStringLiteral("late");
    ASSERT_EQ(m_held.size(), 1);
    m_held.takeFirst()->finish(1);
    // Gives anything the late finish queued for this thread a chance to run before the text is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(text(), "Backup started.\nError reading backup state.");

    // A cancel: "No" keeps everything, "Yes" stops the poll.
    m_mode = StateMode::Answer;
    // The timeout stopped the poll, so a new start is needed before a cancel can be seen to stop
    // it.
    yes();
    field<QPushButton>(view, "startBackupButton")->click();
    ASSERT_TRUE(view->isPolling());
    press(QMessageBox::No);
    field<QPushButton>(view, "cancelBackupButton")->click();
    EXPECT_TRUE(view->isPolling());
    yes();
    field<QPushButton>(view, "cancelBackupButton")->click();
    EXPECT_FALSE(view->isPolling());
    EXPECT_EQ(text(), "Backup canceled.");
}

// The answer takes 1500 ms, and a timer on the GUI thread shows whether events were still handled
// in that time.
TEST_F(BackupPageTest, SlowStateAnswerDoesNotBlockTheGuiThread)
{
    serveBackup();
    QDatabaseBackupConfigView *view = openBackup();
    ASSERT_TRUE(view);
    // The deadline of 2000 lies above the 1500 ms of the answer, so the query succeeds and the
    // poll goes on.
    view->setPollTiming(100000, 2000);
    // This mode allows one query per test: assigning a new thread to m_late while the earlier one
    // is joinable would end the process. The long poll period keeps the timer from sending
    // another.
    m_mode = StateMode::Late;
    m_state.message = QStringLiteral("slow");
    QTimer ticker;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    view->checkBackupState();
    EXPECT_LT(clock.elapsed(), 500) << "the query is not waited for in place";
    EXPECT_TRUE(waitFor([&] { return text() == "slow"; }, 5000));
    EXPECT_GE(clock.elapsed(), 1400);
    // The ticker kept firing while the answer was on its way.
    EXPECT_GE(ticks, 30);
    EXPECT_TRUE(view->isPolling());
}

// Without a handler behind the object the page opens empty and its poll is off; the buttons still
// ask their questions, but no command arrives.
TEST_F(BackupPageTest, WithoutAttachedObjectNothingIsReadPolledOrSent)
{
    serveBackup(false);
    QDatabaseBackupConfigView *view = openBackup();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isPolling());
    EXPECT_EQ(field<QListWidget>(view, "pluginsListWidget")->count(), 0);
    yes();
    field<QPushButton>(view, "startBackupButton")->click();
    yes();
    field<QPushButton>(view, "cancelBackupButton")->click();
    // Both requests are the questions of the two buttons, so no error box was shown, unlike on the
    // database page, which shows one for each failed read.
    EXPECT_EQ(m_prompts.requests().size(), 2);
    EXPECT_TRUE(m_names.isEmpty());
}
