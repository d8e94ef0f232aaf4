// The database page and the backup page end to end against the real server
// `Tolmarc -c` on its embedded SQLite database, the console logged in on the
// local port, and the recorder simulator sending the events that the
// clean-up removes and the backup copies.

#include "client/plugins/databasemanager/databasebackupconfigview.h"
#include "client/plugins/databasemanager/databasemanagerconfigview.h"
#include "client/plugins/databasemanager/kivplugindatabasemanager.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcserver.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::TolmarcServer;
using tolmarc::test::waitFor;

namespace {

// A day in milliseconds, 24 * 60 * 60 * 1000, the unit of currentMSecsSinceEpoch() and of the
// event times.
constexpr qint64 kDay = 86400000;

// One number from an SQLite file, read only; -1 when it cannot be read.
qint64 number(const QString &file, const QString &statement)
{
    // Stays -1 when the file is missing, cannot be opened or the query fails. COUNT(*) is never
    // negative, so a waiting caller cannot take a failed read for a result and simply polls again.
    qint64 value = -1;
    {
        // The inner block ends the lives of the query and the database handle before
        // removeDatabase() runs; Qt warns that the connection is still in use if a handle outlives
        // it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "database81");
        db.setDatabaseName(file);
        // The server has the same file open, so this side only reads and waits up to 5 seconds for
        // a lock to clear.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (QFile::exists(file) && db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next())
                value = query.value(0).toLongLong();
            db.close();
        }
    }
    // Frees the connection name, which the next call registers again.
    QSqlDatabase::removeDatabase("database81");
    return value;
}

// Takes the first match anywhere below the home folder. Without a match the path is empty, and
// number() turns that into -1.
QString serverDatabase(const QString &home)
{
    QDirIterator files(home, {"eventDatabase.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

// Gives each test its own server and its own logged-in console. Test data enters through the
// simulator on the events port, pages act through the console, and results are read straight from
// the server's SQLite file, so a page is not checked against its own display.
class DatabaseConsoleTest : public ::testing::Test
{
protected:
    // The order matters: the folder's path goes into the server's configuration, the console needs
    // the port of the started server, and the plug-in is initialized before the login.
    void SetUp() override
    {
        ASSERT_TRUE(m_allowed.isValid());
        // The temporary folder is the allowed root. The backup test writes below it, while the
        // conversion test picks a folder elsewhere to provoke the refusal.
        m_server = std::make_unique<TolmarcServer>(QStringLiteral(TOLMARC_SERVER_PROGRAM),
            "database.allowedRoots=" + m_allowed.path().toUtf8() + "\n");
        ASSERT_TRUE(m_server->start()) << m_server->output().right(2000).constData();
        m_console = std::make_unique<KivFixture>(
            QStringList {"-serverManager.localPort", QString::number(m_server->localPort())});
        auto *plugin = new QKivPluginDatabaseManager(&m_console->shell(), false, QString());
        plugin->initialize(QString(), &m_console->shell());
        ASSERT_TRUE(tolmarc::test::logInLocally(*m_console, *m_server));
    }
    void TearDown() override
    {
        // The console goes first, so that it is not left connected to a server that is shutting
        // down.
        m_console.reset();
        // A server that is still running must end with exit code 0; one that has already ended is
        // not stopped again.
        if (m_server->isRunning()) {
            EXPECT_EQ(m_server->stop(), 0);
        }
    }

    // The simulator's events of the recorder "rec81", each on a source of
    // its own, beginning at time1; true when all were acknowledged.
    bool send(int events, qint64 time1, bool close = false)
    {
        QStringList options {"send", QString::number(m_server->eventsPort()), "--events",
            QString::number(events), "--dvr", "rec81", "--time1", QString::number(time1),
            "--password", tolmarc::test::TolmarcServer::kEventPassword};
        if (close)
            options << "--close";
        nettest::Peer peer(options, "dvreventpeer.py");
        const bool done = peer.waitForLine(QStringLiteral("finished"), 20000);
        // Success takes both the closing line within 20 seconds and exactly one "ack " line for
        // each event, so send(2, ...) needs two.
        return done && peer.lines().filter(QRegularExpression("^ack ")).size() == events;
    }
    // Events that began at time1 and ended a second later.
    bool sendClosed(int events, qint64 time1)
    {
        // The second pass repeats the same number of events with --close and a time 1000 ms later.
        // It is skipped when the first pass fails.
        return send(events, time1) && send(events, time1 + 1000, true);
    }
    // The default condition is true for every row, which keeps the statement valid when the caller
    // wants the total.
    qint64 events(const QString &where = QStringLiteral("1 = 1"))
    {
        return number(serverDatabase(m_server->homePath()),
            QStringLiteral("SELECT COUNT(*) FROM dvrEvents WHERE dvrId = 'rec81' AND ") + where);
    }
    std::unique_ptr<QViewHostDialog> open(const QString &view)
    {
        return std::make_unique<QViewHostDialog>(view, QStringLiteral("Database"),
            m_console->services(), nullptr, QHash<QString, QVariant>(), true);
    }

    // Members are destroyed in reverse order, so the allowed folder is removed only after the
    // server object is gone.
    QTemporaryDir m_allowed;
    std::unique_ptr<TolmarcServer> m_server;
    std::unique_ptr<KivFixture> m_console;
    PromptRecorder m_prompts;
};

} // namespace

TEST_F(DatabaseConsoleTest, DatabasePageShowsTheEmbeddedDatabaseSchedulesAndCleansUp)
{
    const QString name = QStringLiteral("DatabaseManagerConfigView.object.database..tolmarc");
    std::unique_ptr<QViewHostDialog> host = open(name);
    QWidget *view = host->hostedWidget();
    ASSERT_TRUE(qobject_cast<QDatabaseManagerConfigView *>(view));
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    EXPECT_EQ(view->findChild<QLabel *>("dbnameLabel")->text(), "Database directory");
    // The dialog is not shown yet, so isVisible() would be false for every field; isHidden() tells
    // the ones hidden on purpose.
    for (const char *field : {"hostEdit", "portEdit", "userEdit", "passwordEdit"})
        EXPECT_TRUE(view->findChild<QLineEdit *>(field)->isHidden()) << field;
    EXPECT_FALSE(view->findChild<QLineEdit *>("dbnameEdit")->text().isEmpty());
    EXPECT_EQ(view->findChild<QLabel *>("statusEdit")->text(), "Database open.");
    host->resize(900, 760);
    host->show();
    tolmarc::test::keepScreenshot(host.get(), QStringLiteral("database-config-view"));

    // The daily clean-up, read back by a new page.
    view->findChild<QCheckBox *>("automaticCleanCheckBox")->setChecked(true);
    view->findChild<QSpinBox *>("automaticCleanDaysBox")->setValue(40);
    view->findChild<QPushButton *>("scheduleCleanButton")->click();
    {
        // A second page is built while the first is still open, so the 40 days cannot come from
        // the first page's widgets.
        std::unique_ptr<QViewHostDialog> again = open(name);
        EXPECT_TRUE(
            again->hostedWidget()->findChild<QCheckBox *>("automaticCleanCheckBox")->isChecked());
        EXPECT_EQ(
            again->hostedWidget()->findChild<QSpinBox *>("automaticCleanDaysBox")->value(), 40);
    }

    // Clean-up now, for entries older than a day.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Two closed events three days old and one open event a minute old: three rows, two of them
    // with time2 set. A limit of one day separates the two groups.
    ASSERT_TRUE(sendClosed(2, now - 3 * kDay));
    ASSERT_TRUE(send(1, now - 60000));
    ASSERT_TRUE(waitFor([&] { return events() == 3 && events("time2 > 0") == 2; })) << events();
    // Clearing restarts the numbering of the requests: index 0 is the question for the days,
    // answered with the queued 1, and index 1 is the confirmation.
    m_prompts.clear();
    m_prompts.queueNumber(1);
    view->findChild<QPushButton *>("cleanButton")->click();
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_EQ(m_prompts.requests().at(1).text,
        "Are you sure you want to cleanup database including report data?");
    EXPECT_EQ(view->findChild<QLabel *>("statusEdit")->text(), "Cleanup started.");
    // The status text reports only the start, so the result is awaited in the database, where the
    // count falls from 3 to 1.
    EXPECT_TRUE(waitFor([&] { return events() == 1; })) << events();
    // The remaining row must be the recent one: it began at now - 60000, after the bound now -
    // 120000, while the removed ones began three days ago.
    EXPECT_EQ(events(QStringLiteral("time1 >= %1").arg(now - 120000)), 1);

    // An Access file outside the allowed folders: the server refuses it.
    QTemporaryDir outside(QDir::currentPath() + "/access81-XXXXXX");
    // The file is left empty; the test needs only its name and its place outside the allowed root.
    QFile file(outside.filePath("svr_event_database.mdb"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    m_prompts.clear();
    m_prompts.queueText(outside.path());
    view->findChild<QPushButton *>("convertButton")->click();
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_EQ(m_prompts.requests().at(1).title, "Information");
    EXPECT_TRUE(m_prompts.requests().at(1).text.contains("DbConvertAccessDatabase"))
        << m_prompts.requests().at(1).text.toStdString();
    // The message box is checked only for the command's name, so the reason for the refusal is
    // looked up in the server's output.
    EXPECT_TRUE(m_server->waitForOutput("The Access database must lie below", 10000));
}

TEST_F(DatabaseConsoleTest, BackupPageCopiesTheEventsIntoAnAllowedFolderAndCancels)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(sendClosed(3, now - 2 * kDay));
    ASSERT_TRUE(waitFor([&] { return events("time2 > 0") == 3; })) << events();

    std::unique_ptr<QViewHostDialog> host
        = open(QStringLiteral("DatabaseBackupConfigView.object.database.backup..tolmarc"));
    auto *view = qobject_cast<QDatabaseBackupConfigView *>(host->hostedWidget());
    ASSERT_TRUE(view);
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    // Polling runs from the moment the page opens, before a backup is started.
    EXPECT_TRUE(view->isPolling());
    // Polled often, so that the states of a short backup are seen.
    view->setPollTiming(10, 2000);
    auto *list = view->findChild<QListWidget *>("pluginsListWidget");
    ASSERT_GT(list->count(), 0);
    QStringList data;
    for (int row = 0; row < list->count(); ++row) {
        EXPECT_EQ(list->item(row)->checkState(), Qt::Checked);
        // Collected only to name the backed-up entries if the final count is wrong.
        data << list->item(row)->data(Qt::UserRole).toString();
    }
    const QString folder = m_allowed.filePath("backup81");
    ASSERT_TRUE(QDir().mkpath(folder));
    view->findChild<QLineEdit *>("backupNameEdit")->setText(folder);
    auto *status = view->findChild<QPlainTextEdit *>("backupStatusEdit");
    QStringList seen;
    // Connected before the click, since each new text replaces the one before and a short state
    // would otherwise be missed.
    QObject::connect(
        status, &QPlainTextEdit::textChanged, [&] { seen.append(status->toPlainText()); });
    view->findChild<QPushButton *>("startBackupButton")->click();
    // Checked without waiting: the click itself must already have changed the text.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.contains("Backup started.")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(waitFor([&] { return status->toPlainText().contains("Backup finished"); }, 30000))
        << status->toPlainText().toStdString();
    EXPECT_TRUE(view->isPolling());
    host->resize(900, 760);
    host->show();
    tolmarc::test::keepScreenshot(host.get(), QStringLiteral("database-backup-view"));
    std::cout << "backup page texts: " << seen.join(" | ").toStdString() << std::endl;
    // At least one recorded text must end in a progress line made up of dots alone.
    EXPECT_FALSE(seen.filter(QRegularExpression("\\nprogress: \\.+$")).isEmpty());
    // Opens the copy itself. The three events began at now - 2 days, inside the range from now - 3
    // days up to but not including now - 1 day.
    EXPECT_EQ(number(folder + "/eventDatabase.sqlite",
                  QStringLiteral("SELECT COUNT(*) FROM dvrEvents WHERE time1 >= %1 AND time1 < %2")
                      .arg(now - 3 * kDay)
                      .arg(now - kDay)),
        3)
        << data.join(",").toStdString();

    // The backup has already finished here; cancelling still replaces the text and ends the
    // polling that went on after the finish.
    view->findChild<QPushButton *>("cancelBackupButton")->click();
    EXPECT_EQ(status->toPlainText(), "Backup canceled.");
    EXPECT_FALSE(view->isPolling());
}
