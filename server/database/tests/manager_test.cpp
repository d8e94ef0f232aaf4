// The database manager inside a running application, on an SQLite file and
// on the test program's PostgreSQL server: open and close with the plug-ins,
// the lost connection and its return, the commands with their rights, the
// stored passwords, the backup with its cancel and the clean-ups.

#include "server/database/databasemanager.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/report_messages/reportmessages.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/protectedvalue.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifuserex.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/logcapture.h"
#include "tests/support/runon.h"
#include "tests/support/server/database/databasetestsupport.h"
#include "tests/support/waitfor.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <sys/stat.h>

using namespace tolmarc::test;

namespace {

// Commands sent to the database object wait while a backup holds the database thread, whereas the
// backup object still answers. The cancel test leans on both: DbGetBackupState and DbCancelBackup
// go to the backup path during the run, and DbGetStatus on the database path serves to wait for
// its end. DbStartBackup is sent to either path in these tests.
const QString kDatabase = QStringLiteral("object.database..tolmarc");
const QString kBackup = QStringLiteral("object.database.backup..tolmarc");

// What the plug-ins were asked to do, in order, from every thread.
class Journal
{
public:
    void add(const QString &entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.append(entry);
    }
    QStringList entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // Takes no lock of its own: entries() hands out a copy made under the lock, and the mutex is
    // not recursive, so locking here as well would deadlock.
    QStringList matching(const QString &prefix)
    {
        QStringList result;
        for (const QString &entry : entries())
            if (entry.startsWith(prefix))
                result.append(entry);
        return result;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

private:
    std::mutex m_mutex;
    QStringList m_entries;
};

// A database plug-in with a table of its own: rows with a time column t,
// copied by backup and deleted by clean-up through the dialect.
class TablePlugin : public IfDatabasePlugin
{
    // placeholder
    Q_IF_COUNTED
public:
    using BackupHook = std::function<void(TablePlugin &)>;
    TablePlugin(const QString &name, Journal &journal)
        : m_name(name)
        , m_journal(journal)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfDatabasePlugin, IfUnknownObject>(this, id, out);
    }
    QString name() override { return m_name; }
    QString description() override { return m_name + QStringLiteral(" rows"); }
    // The manager pointer kept here is what start, backup, cleanup and columns work through, so
    // init has to come before any of them; until then it is null.
    void init(IfDatabaseManagerEx *manager) override
    {
        m_manager = manager;
        m_journal.add(QStringLiteral("init ") + m_name);
    }
    // Creates the table only when it is missing, so a second start on the same database finds the
    // earlier rows still there.
    void start() override
    {
        m_journal.add(QStringLiteral("start ") + m_name);
        exec(*m_manager->database(), m_manager->dialect().createTableIfMissing(table(), columns()));
    }
    void backup(QSqlDatabase *target, qint64 from, qint64 to) override
    {
        // The stop flag is written as 0 or 1 and read before the hook runs. A plug-in that is
        // cancelled inside its own hook is therefore journalled with 0, and one called after the
        // cancel with 1.
        m_journal.add(QStringLiteral("backup %1 %2").arg(m_name).arg(m_manager->isBackupStopped()));
        // The hook comes before the check of the stop flag, so a cancel that arrives while the
        // hook waits is noticed straight after it, before the target is touched.
        if (m_hook)
            m_hook(*this);
        if (m_manager->isBackupStopped())
            return;
        const QDatabaseDialect &d = m_manager->dialect();
        exec(*target, d.createTableIfMissing(table(), columns()));
        // Both ends of the range are included: of the rows 1, 3, 5, 7, 9 the range 3 to 7 gives 3,
        // 5, 7. All values are read into a list first, so the number of rows is known for the
        // progress.
        const QStringList values = rows(*m_manager->database(),
            QStringLiteral("SELECT t FROM %1 WHERE t >= ? AND t <= ? ORDER BY t").arg(table()),
            {from, to});
        // The flag is asked again before each row, so a cancel ends the copy between two rows;
        // those already inserted are not taken back here.
        for (int i = 0; i < values.size() && !m_manager->isBackupStopped(); ++i) {
            exec(
                *target, QStringLiteral("INSERT INTO %1 (t) VALUES (?)").arg(table()), {values[i]});
            // Counting from i + 1 makes the last row report 100: three rows give 33, 66 and 100.
            // With no rows the loop body never runs, so there is no division by zero.
            m_manager->setBackupState(m_name, (i + 1) * 100 / values.size());
        }
    }
    // The limit itself is kept, unlike in backup, where it is part of the range: a clean-up to 7
    // of 1, 3, 5, 7, 9 leaves 7 and 9.
    void cleanup(qint64 to) override
    {
        m_journal.add(QStringLiteral("cleanup %1 %2").arg(m_name).arg(to));
        exec(*m_manager->database(), QStringLiteral("DELETE FROM %1 WHERE t < ?").arg(table()),
            {to});
    }
    void stop() override { m_journal.add(QStringLiteral("stop ") + m_name); }
    void exit() override { m_journal.add(QStringLiteral("exit ") + m_name); }

    QString table() const { return m_name + QStringLiteral("Rows"); }
    // The same column text is used for the plug-in's own table and for the copy in the backup
    // target. It asks the manager for the dialect, so it works only after init.
    QString columns() const
    {
        return QStringLiteral("id ") + m_manager->dialect().identityPrimaryKey()
            + QStringLiteral(", t BIGINT");
    }
    // The hook runs on the thread that calls backup, not on the test's. Set it before the backup
    // is started, and use atomics for whatever it shares with the test. It stays in place for
    // later backups of this plug-in.
    void setBackupHook(BackupHook hook) { m_hook = std::move(hook); }
    IfDatabaseManagerEx *manager() const { return m_manager; }
    // Database thread: rows of the plug-in's table, or a report through the
    // manager.
    bool insert(qint64 t)
    {
        return exec(*m_manager->database(),
            QStringLiteral("INSERT INTO %1 (t) VALUES (?)").arg(table()), {t});
    }
    // The return value says nothing about the report; how the query went is read from the status
    // of the command.
    bool report(IfCmd *command)
    {
        m_manager->runReportQuery(command, QStringLiteral("Test"));
        return true;
    }

private:
    const QString m_name;
    Journal &m_journal;
    IfDatabaseManagerEx *m_manager = nullptr;
    BackupHook m_hook;
};

// Runs each test once per back end. A test calls start(), usually useFreshDatabase(), and then
// talks to the manager by commands. Calling finish() and start() again within one test imitates a
// restart: the settings folder, the journal and the captured log live on, while the application,
// the manager and the plug-ins are new.
class ManagerTest : public ::testing::TestWithParam<Backend>
{
protected:
    // Runs after a failed or skipped test too; finish() returns at once when no application was
    // started or the test has already ended it.
    void TearDown() override { finish(); }

    // Builds the application with the manager and plug-ins of these names,
    // initialises it and logs in (the manager's load).
    void start(const QStringList &plugins = {QStringLiteral("A")}, const QStringList &extra = {})
    {
        QStringList arguments {
            QStringLiteral("-database.kind"), QString::number(backendKind(GetParam()))};
        m_app = m_fixture.make(arguments + extra);
        m_app->log()->setFilter(&m_log);
        manager = new QDatabaseManager(QStringLiteral("tolmarc"), true);
        for (const QString &name : plugins) {
            // The holder keeps a reference for the test, so plugin(n) stays usable until finish()
            // clears the list. The index follows the order of the names given to start(), not the
            // order in which the manager runs the plug-ins.
            QIfHolder<TablePlugin> plugin(new TablePlugin(name, journal));
            manager->addDatabasePlugin(plugin.get());
            m_plugins.append(plugin);
        }
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(manager));
        m_app->initApplication();
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
    }
    // The application exits while the plug-ins and the log filter are still in place, so the stop
    // and exit calls reach the journal and the last messages reach the log. The filter is taken
    // off before the application is destroyed. Neither the journal nor the log is emptied here; a
    // test that counts entries after a restart has to clear them itself.
    void finish()
    {
        if (!m_app)
            return;
        m_app->connectionManagerObject()->disconnect();
        m_app->exitApplication();
        m_app->log()->setFilter(nullptr);
        m_plugins.clear();
        m_app.reset();
    }
    // Opens a fresh database of the back end through DbSetDatabase (SQLite:
    // a folder below the settings root).
    QDatabaseInfo useFreshDatabase(const QString &password = QString())
    {
        QDatabaseInfo info;
        QString error;
        EXPECT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &info, &error))
            << error.toStdString();
        // Set after freshDatabase has filled in the rest. The returned info still carries the
        // password in plain text, unlike an answer to DbGetDatabase, so a test can send it again.
        info.password = password;
        auto set = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = info; });
        EXPECT_EQ(set->status(), 1);
        EXPECT_TRUE(set->responseRecord().result)
            << set->responseRecord().errorString.toStdString();
        return info;
    }

    // The command type has to be named at the call, as in send<QDbGetStatus>(...): the fill
    // function's type hangs on Cmd::Request, from which nothing can be deduced, and that is also
    // what lets a plain lambda be passed. Without a fill function the request goes out with its
    // default values.
    template <class Cmd>
    QIfHolder<Cmd> send(const QString &path,
        std::function<void(typename Cmd::Request &)> fill = nullptr, IfUserEx *user = nullptr,
        bool wait = true)
    {
        return runObjectCommand<Cmd>(*m_app, path, fill, user, wait ? 60000 : 0);
    }
    // Sends a new command at each call, so it can be polled inside waitFor until the message
    // changes.
    QGetBackupStateResponse backupState()
    {
        return send<QDbGetBackupState>(kBackup)->responseRecord();
    }
    // Asks by command on the database path instead of looking into the manager, so it also waits
    // for work that holds the database thread.
    bool isOpen() { return send<QDbGetStatus>(kDatabase)->responseRecord().openAndReady; }
    TablePlugin *plugin(int n) { return m_plugins[n].get(); }
    // All rows go in within one visit to the database thread, where the plug-in's connection is
    // used. The first failing insert ends the loop and gives false.
    bool insertRows(TablePlugin *p, QList<qint64> times)
    {
        return runOn(manager->taskScheduler(), [&] {
            for (qint64 t : times)
                if (!p->insert(t))
                    return false;
            return true;
        });
    }
    // Matches any part of an entry, with case, over everything captured since the log was last
    // cleared. The counts expected by the tests therefore cover earlier starts in the same test as
    // well.
    QStringList logged(const QString &text) { return m_log.entries().filter(text); }
    // QSettings cannot be copied; returning it by value works because the object is built directly
    // in the caller. It reads below the fixture's own settings root, so it does not see the file
    // of a run started with another -settings_path.
    QSettings storedSettings()
    {
        return QSettings(
            m_fixture.settingsPath() + QStringLiteral("/core/Database.ini"), QSettings::IniFormat);
    }

    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    // Members are destroyed in reverse order, which would take the plug-ins, the journal and the
    // log capture away before the application that uses them. finish() therefore resets the
    // application beforehand, and the fixture, declared first, outlasts it.
    std::unique_ptr<QApp> m_app;
    QTestLogCapture m_log;
    Journal journal;
    QDatabaseManager *manager = nullptr; // owned by the plug-in manager
    QList<QIfHolder<TablePlugin>> m_plugins;
};

QString sqliteFileOf(const QString &folder)
{
    return QDatabaseBackend::sqliteFile(folder);
}

// The permission bits of a file or folder, -1 when it is missing.
int modeOf(const QString &path)
{
    struct stat info;
    // The mask drops the file type and the special bits, so the result compares directly with
    // values such as 0700. A path that cannot be read for another reason also gives -1.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

TEST_P(ManagerTest, OpensStartsThePluginsOnceInNameOrderAndStopsThemInReverse)
{
    // Given as b, B, A so that the order of adding cannot pass for the sorted one. The expected
    // order A, B, b is that of the character codes 65, 66, 98, and two names that differ only in
    // case remain two plug-ins.
    start({QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("A")});
    if (GetParam() == Backend::PostgreSql) {
        EXPECT_FALSE(isOpen()); // no default database on a server back end
        // The log says so and what to do.
        const QStringList none = logged("No database configured");
        ASSERT_EQ(none.size(), 1);
        EXPECT_TRUE(none[0].contains("DbSetDatabase")) << none[0].toStdString();
        EXPECT_TRUE(none[0].contains("/core/Database.ini")) << none[0].toStdString();
        useFreshDatabase();
    } else {
        const QString folder = m_fixture.settingsPath() + QStringLiteral("/tolmarcDatabase");
        EXPECT_TRUE(QFile::exists(sqliteFileOf(folder))); // created on the first run
        // For the server's account only.
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(sqliteFileOf(folder)), 0600);
        EXPECT_TRUE(logged("No database configured").isEmpty());
        EXPECT_EQ(storedSettings().value("Database/dbname").toString(), folder);
        EXPECT_FALSE(storedSettings().value("Database/firstrun").toBool());
    }
    EXPECT_TRUE(isOpen());
    // One open is logged on both back ends: SQLite opens its default folder during start(),
    // PostgreSQL only through useFreshDatabase().
    EXPECT_EQ(logged("Database: Database open:").size(), 1);

    auto list = send<QDbGetPluginList>(kBackup);
    ASSERT_EQ(list->responseRecord().pluginList.size(), 3);
    EXPECT_EQ(list->responseRecord().pluginList[0].name, QStringLiteral("A"));
    EXPECT_EQ(list->responseRecord().pluginList[2].description, QStringLiteral("b rows"));

    // Called here and not left to TearDown, because the stop and exit entries must be in the
    // journal before it is compared.
    finish();
    EXPECT_EQ(journal.entries(),
        (QStringList {"init A", "init B", "init b", "start A", "start B", "start b", "stop b",
            "stop B", "stop A", "exit b", "exit B", "exit A"}));
}

TEST_P(ManagerTest, SqliteCommitsEmptyOneJournalFileRatherThanMakingOneEach)
{
    // A file made and removed at every commit costs the file system an
    // inode each time, one that grows dearer the more were removed lately.
    if (GetParam() != Backend::Sqlite)
        GTEST_SKIP() << "the rollback journal is SQLite's";
    start();
    ASSERT_TRUE(isOpen());
    const QString journalFile
        = sqliteFileOf(m_fixture.settingsPath() + QStringLiteral("/tolmarcDatabase"))
        + QStringLiteral("-journal");
    // Gives the inode, or -1 when the file is missing, and passes the size out through the pointer
    // only when the file exists. The same inode after a later commit shows that the file was kept,
    // not removed and made anew under the same name.
    const auto journalInode = [&](qint64 *size) {
        struct stat info;
        if (::stat(QFile::encodeName(journalFile).constData(), &info) != 0)
            return qint64(-1);
        *size = info.st_size;
        return qint64(info.st_ino);
    };
    ASSERT_TRUE(insertRows(plugin(0), {1}));
    qint64 size = -1;
    const qint64 first = journalInode(&size);
    ASSERT_NE(first, -1) << "no journal file after a commit";
    // Size 0 tells a journal that is cut to nothing at commit from one that stays at its length
    // with only its header cleared. Together with the unchanged inode this pins the truncating
    // journal mode.
    EXPECT_EQ(size, 0);
    ASSERT_TRUE(insertRows(plugin(0), {2, 3, 4}));
    EXPECT_EQ(journalInode(&size), first);
    EXPECT_EQ(size, 0);
    // The rows are kept, and the database opens again with the file there.
    finish();
    // The second start uses the same settings folder and so opens the same database file, this
    // time with the empty journal beside it.
    start();
    ASSERT_TRUE(isOpen());
    EXPECT_EQ(runOn(manager->taskScheduler(),
                  [&] {
                      return rows(*manager->database(),
                          QStringLiteral("SELECT t FROM %1 ORDER BY t").arg(plugin(0)->table()));
                  }),
        (QStringList {"1", "2", "3", "4"}));
}

TEST_P(ManagerTest, SwitchingToAnEmptyNameLeavesTheServerWithoutDatabase)
{
    start();
    useFreshDatabase();
    journal.clear();
    // The request is left as it is made, with an empty name. Status 1 says only that the command
    // was carried out; whether a database is open afterwards stands in result and errorString.
    auto set = send<QDbSetDatabase>(kDatabase, [](QSetDatabaseRequest &) {});
    EXPECT_EQ(set->status(), 1);
    EXPECT_FALSE(set->responseRecord().result);
    EXPECT_EQ(set->responseRecord().errorString, QStringLiteral("Database name is empty!"));
    EXPECT_FALSE(isOpen());
    // The old database is closed although no new one follows, so the plug-in is stopped but
    // neither exited nor started again. A switch refused for its options or its folder behaves
    // otherwise and leaves the database in use open.
    EXPECT_EQ(journal.entries(), QStringList {"stop A"});
    EXPECT_EQ(send<QDbStartClean>(kDatabase)->status(), 2);
    auto backup = send<QDbStartBackup>(kDatabase);
    EXPECT_EQ(backup->status(), 2);
    EXPECT_EQ(backup->responseRecord().errorString,
        QStringLiteral("Unable to backup! Database is not open!"));
    manager->checkConnectionNow(); // no open was asked for: nothing to retry
    EXPECT_FALSE(isOpen());
    EXPECT_TRUE(logged("reconnect").isEmpty());
}

TEST_P(ManagerTest, PasswordsAreStoredProtectedAndAnsweredEmpty)
{
    start();
    const QDatabaseInfo info = useFreshDatabase(QStringLiteral("s3cret"));
    auto setBackup = send<QDbSetBackupDatabase>(kBackup, [&](QSetBackupDatabaseRequest &r) {
        r.info = info;
        r.info.password = QStringLiteral("b4ckup");
    });
    EXPECT_EQ(setBackup->status(), 1);

    // Reads the raw bytes of the settings file, so a password would be found under whatever key it
    // was written, not just under the two keys checked later.
    QFile file(m_fixture.settingsPath() + QStringLiteral("/core/Database.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("s3cret"));
    EXPECT_FALSE(text.contains("b4ckup"));
    EXPECT_TRUE(
        QProtectedValues::isProtected(storedSettings().value("Database/password").toString()));

    auto get = send<QDbGetDatabase>(kDatabase);
    EXPECT_EQ(get->responseRecord().info.name, info.name);
    EXPECT_EQ(get->responseRecord().info.password, QString());
    EXPECT_EQ(get->responseRecord().isFileBased, GetParam() == Backend::Sqlite);
    auto getBackup = send<QDbGetBackupDatabase>(kBackup);
    EXPECT_EQ(getBackup->responseRecord().info.name, info.name);
    EXPECT_EQ(getBackup->responseRecord().info.password, QString());

    // The console sends back what it read: the stored passwords stay.
    EXPECT_TRUE(send<QDbSetDatabase>(
        kDatabase, [&](QSetDatabaseRequest &r) { r.info = get->responseRecord().info; })
                    ->responseRecord()
                    .result);
    EXPECT_EQ(send<QDbSetBackupDatabase>(kBackup,
                  [&](QSetBackupDatabaseRequest &r) { r.info = getBackup->responseRecord().info; })
                  ->status(),
        1);
    // Unprotects the stored values with the key file of the same settings folder. The requests
    // just before carried empty passwords, so finding the first ones here proves that empty means
    // keep and not erase.
    QProtectedValues values(QProtectedValues::keyFilePath(m_fixture.settingsPath()));
    for (const auto &[key, expected] : {std::pair {"Database/password", "s3cret"},
             std::pair {"Database/backupPassword", "b4ckup"}}) {
        QString plain;
        ASSERT_TRUE(values.read(storedSettings().value(key).toString(),
            QProtectedValues::PlainValues::Refused, &plain));
        EXPECT_EQ(plain, QString::fromLatin1(expected));
    }
    EXPECT_TRUE(logged("s3cret").isEmpty());

    // An empty password with another host, port or user would send the
    // stored one elsewhere: refused, and nothing stored changes.
    const QList<std::function<void(QDatabaseInfo &)>> moves {
        [](QDatabaseInfo &x) { x.host = QStringLiteral("192.0.2.7"); },
        [](QDatabaseInfo &x) { x.port += 1; },
        [](QDatabaseInfo &x) { x.user = QStringLiteral("someone"); },
    };
    // Each round starts again from the answer that was read, with its empty password, and changes
    // a single field, so each of the three fields is shown to be enough for a refusal.
    // DbSetDatabase reports it in result and errorString, DbSetBackupDatabase by status 5.
    for (int i = 0; i < moves.size(); ++i) {
        SCOPED_TRACE(i);
        QDatabaseInfo moved = get->responseRecord().info;
        moves.at(i)(moved);
        auto refused
            = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = moved; });
        EXPECT_FALSE(refused->responseRecord().result);
        EXPECT_TRUE(refused->responseRecord().errorString.contains("must be given again"));
        EXPECT_TRUE(isOpen());
        QDatabaseInfo movedBackup = getBackup->responseRecord().info;
        moves.at(i)(movedBackup);
        EXPECT_EQ(send<QDbSetBackupDatabase>(
                      kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = movedBackup; })
                      ->status(),
            5);
    }
    EXPECT_EQ(send<QDbGetDatabase>(kDatabase)->responseRecord().info.host,
        get->responseRecord().info.host);
    EXPECT_EQ(send<QDbGetBackupDatabase>(kBackup)->responseRecord().info.user,
        getBackup->responseRecord().info.user);
}

// A password holding ";" and braces reaches the server whole: it is carried in
// braces, and a wrong one is refused, so the password is what logs in.
TEST_P(ManagerTest, APostgresPasswordWithSemicolonsAndBracesLogsIn)
{
    if (GetParam() != Backend::PostgreSql)
        GTEST_SKIP() << "SQLite takes no password";
    start();
    QDatabaseInfo info;
    QString error;
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &info, &error))
        << error.toStdString();
    const QString passwordUser = QString::fromLatin1(PostgresServer::kPasswordUser);
    // Statements of the trusted test user on the test's own connection.
    auto asOwner = [&](const QStringList &statements) {
        const QString connection = QStringLiteral("tolmarc-test-password-role");
        bool ok = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connection);
            db.setDatabaseName(PostgresServer::shared()->connectionString(info.name));
            ok = db.open();
            QSqlQuery query(db);
            for (const QString &sql : statements)
                ok = ok && query.exec(sql);
            EXPECT_TRUE(ok) << query.lastError().text().toStdString()
                            << db.lastError().text().toStdString();
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return ok;
    };
    // Roles belong to the whole server and not to one database, and CREATE ROLE has no form that
    // accepts an existing role, so the duplicate is caught in the block. Owning the database lets
    // the role create the plug-in's table once the manager logs in with it.
    ASSERT_TRUE(asOwner({QStringLiteral("DO $$BEGIN CREATE ROLE %1 LOGIN; EXCEPTION WHEN "
                                        "duplicate_object THEN NULL; END$$")
                             .arg(passwordUser),
        QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(info.name, passwordUser)}));
    info.user = passwordUser;
    struct Row
    {
        QString stored; // the role's password
        QString given;
        bool opens;
    };
    // The second row differs from the first in one character only and shows that the server really
    // checks the password. The third has closing braces and a semicolon inside: in an ODBC
    // connection string a single closing brace ends a braced value, so one in the password must be
    // doubled. The last begins with a blank that must not be lost.
    const Row rows[] = {
        {"Tolm;pw", "Tolm;pw", true},
        {"Tolm;pw", "Tolm;px", false},
        {"p{w}};x}", "p{w}};x}", true},
        {" lead;", " lead;", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.given.toStdString());
        // A quote in the password is doubled for the SQL literal. Both values go into one arg
        // call, which replaces them together, so a %1 inside a value would not be taken for a
        // place marker.
        ASSERT_TRUE(asOwner({QStringLiteral("ALTER ROLE %1 PASSWORD '%2'")
                                 .arg(passwordUser, QString(row.stored).replace("'", "''"))}));
        info.password = row.given;
        auto set = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = info; });
        EXPECT_EQ(set->status(), 1);
        EXPECT_EQ(set->responseRecord().result, row.opens)
            << set->responseRecord().errorString.toStdString();
        // A refused login leaves no database open, so the row after a wrong password also shows
        // that the manager recovers with the right one.
        EXPECT_EQ(isOpen(), row.opens);
    }
}

TEST_P(ManagerTest, AdministratorRightGuardsTheDatabaseCommands)
{
    start();
    useFreshDatabase();
    // The viewer gets a login and no rights, so the commands it may still run are those that ask
    // for none.
    UserRights viewerRights;
    viewerRights.login = QStringLiteral("viewer");
    UserRights adminRights = DeviceUser::administrator();
    adminRights.login = QStringLiteral("admin");
    adminRights.rights = {{QStringLiteral("*"), QStringLiteral("*")}};
    QIfHolder<DeviceUser> viewer(new DeviceUser(viewerRights));
    QIfHolder<DeviceUser> admin(new DeviceUser(adminRights));
    struct Row
    {
        const char *what;
        std::function<int(IfUserEx *)> run;
        int viewerStatus;
    };
    // The status is the one expected for the viewer: 4 where the right is missing, 1 where reading
    // is open to everyone. DbSetDatabase stands last because its empty request, sent by the
    // administrator, closes the database that DbGetStatus and the others would otherwise find
    // open.
    const QList<Row> table {
        {"DbGetDatabase",
            [&](IfUserEx *u) { return send<QDbGetDatabase>(kDatabase, nullptr, u)->status(); }, 4},
        {"DbStartClean",
            [&](IfUserEx *u) { return send<QDbStartClean>(kDatabase, nullptr, u)->status(); }, 4},
        {"DbScheduleClean",
            [&](IfUserEx *u) { return send<QDbScheduleClean>(kDatabase, nullptr, u)->status(); },
            4},
        {"DbStartBackup",
            [&](IfUserEx *u) { return send<QDbStartBackup>(kBackup, nullptr, u)->status(); }, 4},
        {"DbCancelBackup",
            [&](IfUserEx *u) { return send<QDbCancelBackup>(kBackup, nullptr, u)->status(); }, 4},
        {"DbSetBackupDatabase",
            [&](IfUserEx *u) { return send<QDbSetBackupDatabase>(kBackup, nullptr, u)->status(); },
            4},
        {"DbGetBackupDatabase",
            [&](IfUserEx *u) { return send<QDbGetBackupDatabase>(kBackup, nullptr, u)->status(); },
            4},
        {"DbConvertAccessDatabase",
            [&](IfUserEx *u) {
                return send<QDbConvertAccessDatabase>(kDatabase, nullptr, u)->status();
            },
            4},
        {"DbGetStatus",
            [&](IfUserEx *u) { return send<QDbGetStatus>(kDatabase, nullptr, u)->status(); }, 1},
        {"DbGetCleanupConfig",
            [&](IfUserEx *u) { return send<QDbGetCleanupConfig>(kDatabase, nullptr, u)->status(); },
            1},
        {"DbGetPluginList",
            [&](IfUserEx *u) { return send<QDbGetPluginList>(kBackup, nullptr, u)->status(); }, 1},
        {"DbGetBackupState",
            [&](IfUserEx *u) { return send<QDbGetBackupState>(kBackup, nullptr, u)->status(); }, 1},
        {"DbSetDatabase",
            [&](IfUserEx *u) {
                return send<QDbSetDatabase>(
                    kDatabase, [](auto &) {}, u)
                    ->status();
            },
            4},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.run(viewer.get()), row.viewerStatus);
        // Only the refusal is ruled out. Several requests are empty and fail for the administrator
        // for other reasons, such as a missing backup name, and that is not what this test is
        // about.
        EXPECT_NE(row.run(admin.get()), 4);
    }
}

TEST_P(ManagerTest, RefusesOptionsAndFoldersOutsideTheAllowedOnes)
{
    QTemporaryDir elsewhere;
    // The allowed root is a folder inside the temporary one, so that the temporary folder itself
    // serves as a place outside.
    start({QStringLiteral("A")},
        {QStringLiteral("-database.allowedRoots"), elsewhere.path() + "/allowed"});
    const QDatabaseInfo info = useFreshDatabase();
    struct Row
    {
        const char *what;
        std::function<void(QDatabaseInfo &)> change;
        bool accepted;
    };
    const QList<Row> table {
        {"a driver option that loads a library",
            [](QDatabaseInfo &i) { i.options = "LoadExt=/tmp/x.so"; }, false},
        // A value holding ";" stays one value (in braces): see the backend's
        // connection strings and the password test.
        {"a value with a control character", [](QDatabaseInfo &i) { i.user = "u\nx"; }, false},
        {"an allowed option",
            [](QDatabaseInfo &i) { i.options = i.host.isEmpty() ? "Timeout=2000" : "ReadOnly=0"; },
            true},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        // Each row changes a fresh copy of the working parameters, so a refused value does not
        // carry over into the next row.
        QDatabaseInfo changed = info;
        row.change(changed);
        auto set
            = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = changed; });
        EXPECT_EQ(set->status(), 1);
        EXPECT_EQ(set->responseRecord().result, row.accepted)
            << set->responseRecord().errorString.toStdString();
        EXPECT_TRUE(isOpen()); // a refused switch leaves the database in use open
        // After a refusal the options are expected empty, as useFreshDatabase() left them. This
        // holds because the accepted row comes last; a refused row added after it would find its
        // options stored.
        EXPECT_EQ(send<QDbGetDatabase>(kDatabase)->responseRecord().info.options,
            row.accepted ? changed.options : QString());
        auto setBackup = send<QDbSetBackupDatabase>(
            kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = changed; });
        EXPECT_EQ(setBackup->status(), row.accepted ? 1 : 5);
    }
    if (GetParam() != Backend::Sqlite)
        return;
    // Folders: below the settings root or an allowed root only.
    const QList<QPair<QString, bool>> folders {
        {elsewhere.path() + "/db", false},
        {m_fixture.settingsPath() + "/../escaped", false},
        {elsewhere.path() + "/allowed/db", true},
        {m_fixture.settingsPath() + "/second", true},
    };
    for (const auto &entry : folders) {
        const QString &folder = entry.first;
        const bool accepted = entry.second;
        SCOPED_TRACE(folder.toStdString());
        // Cleared for each folder, so that the counts below belong to this row alone.
        m_log.clear();
        auto set = send<QDbSetDatabase>(
            kDatabase, [&](QSetDatabaseRequest &r) { r.info.name = folder; });
        EXPECT_EQ(set->responseRecord().result, accepted);
        EXPECT_EQ(QFile::exists(sqliteFileOf(folder)), accepted);
        // Counted before the backup and convert commands are sent, so it covers the message of
        // DbSetDatabase only.
        EXPECT_EQ(logged("must lie below").size(), accepted ? 0 : 1);
        EXPECT_EQ(send<QDbSetBackupDatabase>(
                      kBackup, [&](QSetBackupDatabaseRequest &r) { r.info.name = folder; })
                      ->status(),
            accepted ? 1 : 5);
        // The folder is checked before the file is opened: outside the roots the answer is 5 and
        // no open error is logged, inside them the open is tried and fails with 2.
        auto convert = send<QDbConvertAccessDatabase>(
            kDatabase, [&](QConvertAccessDatabaseRequest &r) { r.path = folder + "/old.mdb"; });
        // Inside the roots the open fails for want of an Access driver.
        EXPECT_EQ(convert->status(), accepted ? 2 : 5);
        EXPECT_EQ(logged("MS Access database open error: ").size(), accepted ? 1 : 0);
    }
}

TEST_P(ManagerTest, ReportStatementsRunOnlyAsASingleSelect)
{
    start();
    registerReportMessages(m_app->ioManager());
    useFreshDatabase();
    insertRows(plugin(0), {5, 6});
    const QDatabaseDialect d = QDatabaseBackend::dialect(backendKind(GetParam()));
    // The rows 5 and 6 are taken as seconds, and t * 1000 makes them milliseconds since 1970, so
    // the first row must show second 5. After the date come the name, the source, the count and
    // then seven numbers, more than a report row takes.
    const QString select = QStringLiteral("SELECT ") + d.fromEpochMs("t * 1000")
        + QStringLiteral(", 'n', 3, t, 1, 2, 3, 4, 5, 6, 7 FROM ARows ORDER BY t");
    struct Row
    {
        QString statement;
        int status;
    };
    // The first row shows that leading blanks and lower case do not matter, the second that a
    // closing semicolon is allowed. Status 4 marks a statement refused by its form: a second
    // statement, a SELECT that writes a table, and anything that does not begin with SELECT, even
    // a WITH that only reads. The last one passes that check and fails in the database, hence 5.
    const QList<Row> table {
        {"  \n " + select.toLower().replace("arows", "ARows"), 1},
        {select + ";", 1},
        {select + "; DELETE FROM ARows", 4},
        {"SELECT t INTO copy FROM ARows", 4},
        {"WITH x AS (SELECT 1) SELECT * FROM x", 4},
        {"DELETE FROM ARows", 4},
        {"SELECT nothing FROM missingTable", 5},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.statement.toStdString());
        QIfHolder<QReportCreate> command = qIoCreate<QReportCreate>(m_app->ioManager());
        command->requestRecord().query = row.statement;
        command->requestRecord().columnsCount = 7;
        runOn(manager->taskScheduler(), [&] { return plugin(0)->report(command.get()); });
        EXPECT_EQ(command->status(), row.status);
        if (row.status != 1)
            continue;
        ASSERT_EQ(command->responseRecord().rows.size(), 2);
        const QReportCreateRow &first = command->responseRecord().rows[0];
        EXPECT_EQ(first.date.year, 1970);
        EXPECT_EQ(first.time.second, 5);
        EXPECT_EQ(first.name, QStringLiteral("n"));
        EXPECT_EQ(first.source, 3);
        EXPECT_EQ(first.count, 5);
        EXPECT_EQ(first.values[4], 5); // five values, not seven
    }
    // Both rows are still there, so neither the DELETE behind the semicolon nor the one on its own
    // was run.
    EXPECT_EQ(
        runOn(manager->taskScheduler(),
            [&] { return rows(*plugin(0)->manager()->database(), "SELECT COUNT(*) FROM ARows"); }),
        QStringList {"2"});
}

TEST_P(ManagerTest, BackupCopiesTheRangeThenCleansUpTheListedPlugins)
{
    start({QStringLiteral("A"), QStringLiteral("B")});
    useFreshDatabase();
    auto noName = send<QDbStartBackup>(kDatabase);
    EXPECT_EQ(noName->status(), 2);
    EXPECT_EQ(
        noName->responseRecord().errorString, QStringLiteral("Backup database name is empty!"));

    // The two plug-ins get different rows, so that a copy or a clean-up of the wrong table would
    // show.
    ASSERT_TRUE(insertRows(plugin(0), {1, 3, 5, 7, 9}));
    ASSERT_TRUE(insertRows(plugin(1), {2, 4}));
    QDatabaseInfo target;
    QString error;
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &target, &error));
    ASSERT_EQ(
        send<QDbSetBackupDatabase>(kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = target; })
            ->status(),
        1);
    journal.clear();
    // A name that no plug-in has is passed over without an error. B is not listed and is therefore
    // neither copied nor cleaned, although clean-up is asked for.
    auto backup = send<QDbStartBackup>(kBackup, [](QStartBackupRequest &r) {
        r.cleanup = true;
        r.from = 3;
        r.to = 7;
        r.pluginList = QStringList {"A", "missing"};
    });
    EXPECT_EQ(backup->status(), 1);
    EXPECT_TRUE(backup->responseRecord().errorString.isEmpty());
    // The command is answered before the work is over, so the end is awaited through the state
    // message; the clean-up comes after the copy and sets the last one.
    ASSERT_TRUE(
        waitFor([&] { return backupState().message == QLatin1String("Cleanup finished"); }));
    // canceled is also true after a normal end. It reads false while a backup runs, so a finished
    // and a cancelled backup are told apart by the message.
    EXPECT_TRUE(backupState().canceled);
    // The clean-up gets the upper end of the backup range as its limit. Row 7 is therefore in the
    // copy and still in the source, while 1 goes although it lay below the range and was not
    // copied.
    EXPECT_EQ(journal.entries(), (QStringList {"backup A 0", "cleanup A 7"}));
    EXPECT_EQ(logged("Backup database: " + target.name + " opened!").size(), 1);
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(modeOf(target.name), 0700);
        EXPECT_EQ(modeOf(sqliteFileOf(target.name)), 0600);
    }

    ASSERT_TRUE(openConnection(GetParam(), target, "check", &error)) << error.toStdString();
    // Looks into the target over a connection of its own, not the manager's, so only what was
    // really stored there counts.
    EXPECT_EQ(rows(QSqlDatabase::database("check"), "SELECT t FROM ARows ORDER BY t"),
        (QStringList {"3", "5", "7"}));
    QSqlDatabase::database("check").close();
    QSqlDatabase::removeDatabase("check");
    EXPECT_EQ(runOn(manager->taskScheduler(),
                  [&] { return rows(*manager->database(), "SELECT t FROM ARows ORDER BY t"); }),
        (QStringList {"7", "9"}));
    EXPECT_EQ(runOn(manager->taskScheduler(),
                  [&] { return rows(*manager->database(), "SELECT t FROM BRows ORDER BY t"); }),
        (QStringList {"2", "4"}));
}

TEST_P(ManagerTest, CancelledBackupEndsItsLoopReportsCanceledAndSkipsTheCleanUp)
{
    start({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    useFreshDatabase();
    QDatabaseInfo target;
    QString error;
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &target, &error));
    send<QDbSetBackupDatabase>(kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = target; });
    std::atomic<bool> inSecond {false};
    // Holds the second of three plug-ins, so the test sees one that ran before the cancel, one
    // caught by it and one after it. The wait has a limit, so a cancel that never arrives fails
    // the test and does not hang it.
    plugin(1)->setBackupHook([&](TablePlugin &p) {
        inSecond = true;
        // Holds the database thread until the cancel arrived on the core thread.
        waitFor([&] { return p.manager()->isBackupStopped(); }, 60000);
    });
    journal.clear();
    auto backup = send<QDbStartBackup>(kDatabase, [](QStartBackupRequest &r) {
        r.cleanup = true;
        r.to = 100;
        r.pluginList = QStringList {"A", "B", "C"};
    });
    EXPECT_EQ(backup->status(), 1);
    // The cancel is sent only once B is known to be inside its hook; sent earlier it could arrive
    // before B had written its journal entry.
    ASSERT_TRUE(waitFor([&] { return inSecond.load(); }));
    EXPECT_FALSE(backupState().canceled);
    EXPECT_EQ(send<QDbCancelBackup>(kBackup)->status(), 1);
    // A command on the database object runs once the backup has let go of the thread.
    EXPECT_EQ(send<QDbGetStatus>(kDatabase)->status(), 1);
    // The remaining plug-in is still called after the cancel and has to look at the flag itself: C
    // is journalled with 1 and returns. No clean-up entry follows although the request asked for
    // one, so data that was not copied is not deleted.
    EXPECT_EQ(journal.entries(), (QStringList {"backup A 0", "backup B 0", "backup C 1"}));
    const QGetBackupStateResponse state = backupState();
    EXPECT_TRUE(state.canceled);
    EXPECT_EQ(state.message, QStringLiteral("Backup canceled"));
    EXPECT_EQ(state.progress, 0);
}

TEST_P(ManagerTest, DailyCleanupRunsAtTheConfiguredTimeWithoutTheReports)
{
    QDateTime now(QDate(2026, 3, 10), QTime(23, 55));
    start({QStringLiteral("A"), QStringLiteral("reportsDatabase")});
    // The clock reads the local variable by reference and stands still at 23:55, which makes the
    // delays below exact.
    manager->setClock([&] { return now; });
    useFreshDatabase();
    auto config = send<QDbGetCleanupConfig>(kDatabase)->responseRecord();
    EXPECT_EQ(config.days, 0);
    EXPECT_EQ(config.hour, 23);
    EXPECT_EQ(config.minute, 50);
    EXPECT_EQ(manager->scheduledCleanupDelayMs(), -1); // 0 days: off

    // Hour 24 is out of range: the whole request is refused with 5 and the schedule stays off,
    // although the 7 days alone would have been valid.
    auto bad = send<QDbScheduleClean>(kDatabase, [](QScheduleCleanRequest &r) {
        r.days = 7;
        r.hour = 24;
    });
    EXPECT_EQ(bad->status(), 5);
    EXPECT_EQ(manager->scheduledCleanupDelayMs(), -1);

    EXPECT_EQ(send<QDbScheduleClean>(kDatabase,
                  [](QScheduleCleanRequest &r) {
                      r.days = 7;
                      r.hour = 23;
                      r.minute = 50;
                  })
                  ->status(),
        1);
    // At 23:55 the run of 23:50 is over for today, so the next is tomorrow's: 24 hours less 5
    // minutes, or 86,100,000 ms.
    EXPECT_EQ(manager->scheduledCleanupDelayMs(), (23 * 60 + 55) * 60000);
    EXPECT_EQ(storedSettings().value("Database/cleanupDays").toInt(), 7);

    journal.clear();
    manager->runDailyCleanupNow();
    // The limit is a midnight and not the moment of the run: 10 March less 7 days is 3 March,
    // 00:00. The daily run passes over the plug-in named reportsDatabase, while the clean-up by
    // command further down reaches it too.
    const qint64 cutoff = QDateTime(QDate(2026, 3, 3), QTime(0, 0)).toMSecsSinceEpoch();
    EXPECT_EQ(journal.entries(), QStringList {QStringLiteral("cleanup A %1").arg(cutoff)});
    // After a run the next one is a full day away. The delay is not worked out from the clock,
    // which still shows 23:55 and would give five minutes less.
    EXPECT_EQ(manager->scheduledCleanupDelayMs(), QDatabaseManager::kDayMs);

    journal.clear();
    EXPECT_EQ(
        send<QDbStartClean>(kDatabase, [](QStartCleanRequest &r) { r.to = 42; })->status(), 1);
    EXPECT_EQ(journal.entries(), (QStringList {"cleanup A 42", "cleanup reportsDatabase 42"}));
}

TEST_P(ManagerTest, ReconnectsWhenTheServerComesBackWithoutRestartingThePlugins)
{
    if (GetParam() != Backend::PostgreSql)
        GTEST_SKIP() << "an SQLite file cannot go away";
    start();
    useFreshDatabase();
    PostgresServer *server = PostgresServer::shared();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->stop());
    // One check takes one step. The first notices the loss, the second tries to reconnect and
    // fails, and the third, with the server back, succeeds; each leaves its own single log line.
    manager->checkConnectionNow();
    EXPECT_EQ(logged("Database: Database disconnected!").size(), 1);
    EXPECT_FALSE(isOpen());
    // A lost connection does not stop the plug-ins, which is why the journal holds only one start
    // entry after the return.
    EXPECT_TRUE(manager->arePluginsStarted());
    manager->checkConnectionNow();
    EXPECT_EQ(logged("Database: Database reconnection failed!").size(), 1);
    QString error;
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    manager->checkConnectionNow();
    EXPECT_EQ(logged("Database: Database reconnected!").size(), 1);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(journal.matching("start "), QStringList {"start A"});
    EXPECT_TRUE(insertRows(plugin(0), {1})); // the connection works again
}

TEST_P(ManagerTest, AFailedFirstOpenStartsThePluginsAtTheFirstSuccessfulCheck)
{
    if (GetParam() != Backend::PostgreSql)
        GTEST_SKIP() << "an SQLite file cannot go away";
    start();
    QDatabaseInfo info;
    QString error;
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &info, &error));
    // The database is created while the server still runs and the server is stopped only then, so
    // the open fails for want of a connection and not of the database.
    PostgresServer *server = PostgresServer::shared();
    ASSERT_TRUE(server->stop());
    auto set = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = info; });
    EXPECT_EQ(set->status(), 1);
    EXPECT_FALSE(set->responseRecord().result);
    EXPECT_FALSE(set->responseRecord().errorString.isEmpty());
    EXPECT_EQ(send<QDbGetStatus>(kDatabase)->responseRecord().errorString,
        set->responseRecord().errorString);
    // The new parameters are stored although the open failed.
    EXPECT_EQ(send<QDbGetDatabase>(kDatabase)->responseRecord().info.name, info.name);
    EXPECT_FALSE(manager->arePluginsStarted());
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    // The failed open was asked for, so the check tries it again with the stored parameters. This
    // first success starts the plug-ins, and the further check below must not start them a second
    // time.
    manager->checkConnectionNow();
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(send<QDbGetStatus>(kDatabase)->responseRecord().errorString.isEmpty());
    manager->checkConnectionNow();
    EXPECT_EQ(journal.matching("start "), QStringList {"start A"});
}

// The tests defined below this line are covered too, because the test library joins tests and
// parameters when the program starts. The prefix and the names from backendName form the full test
// names, and the kill test spells one of them out in its filter.
INSTANTIATE_TEST_SUITE_P(
    BackEnds, ManagerTest, ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);

TEST(DatabaseCleanupSchedule, DelayAndCutOff)
{
    struct Row
    {
        QTime now;
        QTime at;
        qint64 delayMs;
    };
    // The second row is the edge: exactly at the set time the delay is a whole day and not 0, so a
    // run that has just happened does not start again at once. In the first the time has passed
    // today, in the third it is 23 hours 50 minutes ahead, and the last shows that milliseconds
    // count.
    const Row table[] {
        {QTime(23, 55), QTime(23, 50), (23 * 60 + 55) * 60000LL},
        {QTime(23, 50), QTime(23, 50), QDatabaseManager::kDayMs},
        {QTime(0, 0), QTime(23, 50), (23 * 60 + 50) * 60000LL},
        {QTime(23, 49, 59, 500), QTime(23, 50), 500},
    };
    for (const Row &row : table)
        EXPECT_EQ(QDatabaseManager::cleanupDelayMs(row.now, row.at), row.delayMs)
            << row.now.toString().toStdString();
    const QDateTime tenth(QDate(2026, 3, 10), QTime(12, 0));
    // The time of day is dropped, so noon and midnight of 10 March give the same limit. With 0
    // days it is the midnight of the same day; switching the clean-up off for 0 days is left to
    // the schedule.
    EXPECT_EQ(QDatabaseManager::cleanupCutoffMs(tenth, 7),
        QDateTime(QDate(2026, 3, 3), QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(QDatabaseManager::cleanupCutoffMs(tenth, 0),
        QDateTime(QDate(2026, 3, 10), QTime(0, 0)).toMSecsSinceEpoch());
}

TEST_P(ManagerTest, ABackupThatTheEndOfTheProcessCutShortReadsInterruptedAfterTheRestart)
{
    start();
    useFreshDatabase();
    QDatabaseInfo target;
    QString error;
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &target, &error));
    send<QDbSetBackupDatabase>(kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = target; });
    // While the backup runs, the settings on disk say so (as a kill -9
    // would leave them).
    std::atomic<bool> marked {false};
    plugin(0)->setBackupHook(
        [&](TablePlugin &) { marked = storedSettings().value("Database/backupRunning").toBool(); });
    send<QDbStartBackup>(kDatabase, [](QStartBackupRequest &r) {
        r.to = 100;
        r.pluginList = QStringList {"A"};
    });
    // Once this message can be read the running mark must already be gone from the settings, which
    // the check after next relies on.
    ASSERT_TRUE(waitFor([&] { return backupState().message == QLatin1String("Backup finished"); }));
    EXPECT_TRUE(marked.load());
    EXPECT_FALSE(storedSettings().value("Database/backupRunning").toBool());
    finish();
    // The last state outlives a restart.
    start();
    EXPECT_EQ(backupState().message, QStringLiteral("Backup finished"));
    finish();
    {
        QSettings settings = storedSettings();
        settings.setValue("Database/backupRunning", true);
    }
    start();
    EXPECT_EQ(backupState().message, QStringLiteral("Backup interrupted"));
    EXPECT_TRUE(backupState().canceled);
    EXPECT_EQ(logged("The last backup was interrupted before it ended").size(), 1);
    finish();
    // The log capture outlives the restart, and without clearing it the line from the previous
    // start would be found again. This start shows that the interruption is logged once, while the
    // state keeps saying so.
    m_log.clear();
    start();
    EXPECT_EQ(backupState().message, QStringLiteral("Backup interrupted"));
    EXPECT_TRUE(logged("The last backup was interrupted before it ended").isEmpty());
}

// The backup of the kill test: it holds the database thread in the middle of
// its run until the parent kills the process.
TEST_P(ManagerTest, BackupChild)
{
    // Set only by the kill test for the process it starts. In an ordinary run of the whole program
    // the variable is missing and the test is skipped, since it would never end.
    const QString home = qEnvironmentVariable("TOLMARC_BACKUP_CHILD_HOME");
    if (home.isEmpty() || GetParam() != Backend::Sqlite)
        GTEST_SKIP() << "started by the kill test only";
    start({QStringLiteral("A")}, {"-settings_path", home});
    ASSERT_TRUE(insertRows(plugin(0), {1, 2, 3}));
    QDatabaseInfo target;
    // The target lies below the settings root given on the command line, as the check of the
    // allowed folders demands.
    target.name = home + "/backup";
    ASSERT_EQ(
        send<QDbSetBackupDatabase>(kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = target; })
            ->status(),
        1);
    // The file tells the parent that the backup is under way. The hook then never returns, so the
    // backup can neither finish nor clear its running mark before the process is killed.
    plugin(0)->setBackupHook([&](TablePlugin &) {
        QFile running(home + "/running");
        running.open(QIODevice::WriteOnly);
        running.close();
        while (true)
            QThread::sleep(1);
    });
    send<QDbStartBackup>(kDatabase, [](QStartBackupRequest &r) {
        r.cleanup = true;
        r.to = 100;
        r.pluginList = QStringList {"A"};
    });
    // Keeps the process alive whatever the start command returned; leaving the test would run
    // TearDown and close the application in an orderly way.
    while (true)
        QThread::sleep(1);
}

TEST_P(ManagerTest, ABackupKilledInItsMiddleReadsInterruptedAfterTheRestart)
{
    if (GetParam() != Backend::Sqlite)
        GTEST_SKIP() << "the process that is killed keeps its database in a file";
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOLMARC_BACKUP_CHILD_HOME", home.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same test program again, found through the link that Linux keeps for the running
    // process, and limits it to the one child test. A changed suite or test name has to be changed
    // in this filter too.
    child.start(QFile::symLinkTarget("/proc/self/exe"),
        {"--gtest_filter=BackEnds/ManagerTest.BackupChild/Sqlite"});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Waits for the file made inside the hook, so the kill surely falls into a running backup and
    // not before it.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(home.path() + "/running"); }, 60000));
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));
    // Opens the folder the killed process left behind, with its settings and its database file.
    start({QStringLiteral("A")}, {"-settings_path", home.path()});
    const QGetBackupStateResponse state = backupState();
    EXPECT_EQ(state.message, QStringLiteral("Backup interrupted"));
    EXPECT_TRUE(state.canceled);
    EXPECT_EQ(logged("The last backup was interrupted before it ended").size(), 1);
    // Nothing was cleaned up.
    EXPECT_EQ(runOn(manager->taskScheduler(),
                  [&] { return rows(*manager->database(), "SELECT t FROM ARows ORDER BY t"); }),
        (QStringList {"1", "2", "3"}));
}
