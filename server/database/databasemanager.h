#pragma once

// The server's database manager: the core plug-in "Database". It owns the one
// SQL connection and the database thread on which all SQL of the server
// runs, hosts the database plug-ins (ifdatabaseplugin.h), watches the
// connection and reopens it, runs backups and clean-ups and serves the
// database commands on "object.database" (database thread) and
// "object.database.backup" (core task scheduler).
//
// The back end is chosen by the option "database.kind" (databasebackend.h),
// read at init: 1, the default, an SQLite file in a folder below the settings
// root, created on the first run; 0 PostgreSQL.
//
// Threads: init, load, unload and exit on the core task scheduler (load and
// unload wait for the database thread); every use of a connection and every
// plug-in operation but name and description on the database thread; the
// backup state and the backup settings from both, under their own locks.
//
// Time: the connection check runs every 60 s on the database thread's
// monotonic clock; the daily clean-up reads the wall clock through the
// manager's clock (setClock replaces it), and checkConnectionNow and
// runDailyCleanupNow run either at once.

#include "server/database/databasedialect.h"
#include "server/database/ifdatabaseplugin.h"

#include "messages/database_messages/databaserecords.h"

#include "core/pluginbase.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

#include <atomic>
#include <functional>
#include <memory>

class QCoreTask;
class QCoreTaskScheduler;
class QObjectProxyObserver;
class QProtectedValues;
struct IfApp;
struct IfDbCancelBackup;
struct IfDbConvertAccessDatabase;
struct IfDbGetBackupDatabase;
struct IfDbGetBackupState;
struct IfDbGetCleanupConfig;
struct IfDbGetDatabase;
struct IfDbGetPluginList;
struct IfDbGetStatus;
struct IfDbScheduleClean;
struct IfDbSetBackupDatabase;
struct IfDbSetDatabase;
struct IfDbStartBackup;
struct IfDbStartClean;
struct IfObjectProxy;
struct IfSettings;
class QSqlError;

// The state of the backup, shared by the database thread that runs it and the
// core thread that reports and cancels it; each field under the mutex.
class QDatabaseBackupState
{
public:
    QString message() const;
    qint32 progress() const;
    bool isStopped() const;
    void set(const QString &message, qint32 progress);
    void setStopped(bool stopped);

private:
    mutable QMutex m_lock;
    QString m_message;
    qint32 m_progress = 0;
    bool m_stopped = true; // no backup runs
};

class QDatabaseManager : public IfDatabaseManager, public IfDatabaseManagerEx, public QPluginBase
{
public:
    static constexpr int kConnectionCheckMs = 60000;
    static constexpr qint64 kDayMs = 86400000;
    using Clock = std::function<QDateTime()>;

    // ownerName: the server's device ("tolmarc"); defaultCreation: the first
    // run creates the default database; instance: 0 in the server, other
    // numbers keep the SQL connection names of further managers in one
    // process apart.
    QDatabaseManager(const QString &ownerName, bool defaultCreation, int instance = 0);
    ~QDatabaseManager() override;
    QDatabaseManager(const QDatabaseManager &) = delete;
    QDatabaseManager &operator=(const QDatabaseManager &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;

    // IfDatabaseManager
    void addDatabasePlugin(IfDatabasePlugin *plugin) override;

    // IfDatabaseManagerEx
    QString ownerName() override { return m_ownerName; }
    IfTaskScheduler *taskScheduler() override;
    QSqlDatabase *database() override { return &m_database; }
    bool isFileBased() override;
    bool isReadOnly() override { return m_readOnly; }
    void setBackupState(const QString &message, qint32 progress) override;
    bool isBackupStopped() override { return m_backupFailing || m_backupState.isStopped(); }
    void runReportQuery(IfCmd *command, const QString &source) override;
    void logSqlError(const QSqlQuery &query, const QString &source) override;
    const QDatabaseDialect &dialect() override { return m_dialect; }
    bool reopenDatabase() override;
    void reportBackup(const QString &table, qint64 rows, const QString &error) override;

    // IfPlugin
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("Database"); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void load() override;
    void unload() override;
    void exit() override;

    qint32 backendKind() const { return m_kind; }
    // Replaces the wall clock of the daily clean-up (local time); before load.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Runs the connection check at once on the database thread and returns
    // after it; the 60 s schedule goes on from there.
    void checkConnectionNow();
    // Runs the daily clean-up at once on the database thread and returns
    // after it; the next run is a day later.
    void runDailyCleanupNow();
    // The delay of the pending daily clean-up as last scheduled, -1 when none.
    qint64 scheduledCleanupDelayMs() const;
    // Whether the plug-ins are started (read on any thread).
    bool arePluginsStarted() const;

    // Milliseconds from the time of day now to the clean-up time at, within
    // (0, one day].
    static qint64 cleanupDelayMs(const QTime &now, const QTime &at);
    // The cut-off of a daily clean-up: the local date of now at 00:00 minus
    // days, in milliseconds since 1970-01-01 UTC.
    static qint64 cleanupCutoffMs(const QDateTime &now, int days);
    // The checks of a report statement: a single SELECT that writes into no
    // table.
    static bool isReportQueryAllowed(const QString &statement);

private:
    using PluginMap = QMap<QString, IfDatabasePlugin *>;

    // What the running backup met (database thread).
    struct BackupRun
    {
        bool running = false;
        bool failed = false;
        QString plugin; // the plug-in that runs, or that failed
        QString table; // where it failed
        QString error; // the driver's text
        QStringList copied; // what the running plug-in reported
    };
    void noteBackupFailure(const QString &table, const QString &error);
    // Whether an error met during a backup fails it.
    static bool isBackupFailure(const QSqlError &error);
    // Keeps in the settings that a backup runs, or how the last one ended.
    void storeBackupMark(bool running, const QString &state);
    // At load: a backup that was still marked as running was interrupted.
    void loadBackupMark();
    // Leaves the main connection outside any transaction, in the driver and
    // in the database alike.
    void endLostTransaction();

    // The sequences (database thread).
    bool loadSequence();
    bool unloadSequence();
    bool dropThreadObjects();
    bool openWith(const QDatabaseInfo &info);
    void startStep();
    void close();
    void stopPlugins();
    void connectionCheck();
    bool connectionCheckTask();
    bool dailyCleanupTask();
    void dailyCleanup();
    void createDefaultDatabase();
    void runCleanup(qint64 to, const QStringList &names);
    void loadCleanupConfig();
    void scheduleDailyCleanup();
    // Prepares the back end for an open: creates the database folder of a
    // file-based kind; false with the reason logged when that fails.
    bool prepareBackend(const QDatabaseInfo &info);
    // Sets up the connection of that name for the parameters; false (and
    // *error) when they cannot form a connection string.
    bool setUpConnection(
        QSqlDatabase &db, const QString &connectionName, const QDatabaseInfo &info, QString *error);

    // Settings (under m_settingsLock).
    QDatabaseInfo readInfo(const QString &prefix);
    void storeInfo(const QString &prefix, const QDatabaseInfo &info);
    QString readPassword(const QString &key);
    // Fills an empty password of info with the stored one while the host,
    // port and user are those stored; false when they are not.
    static bool keepStoredPassword(const QDatabaseInfo &stored, QDatabaseInfo *info);
    bool storePassword(const QString &key, const QString &password);
    // The roots below which a database folder or file may lie.
    QStringList allowedRoots();
    bool checkPath(const QString &path, const QString &what, QString *error);

    void log(const QString &text, const QString &source = QStringLiteral("Database"));
    void logCore(const QString &text, const QString &source = QStringLiteral("Database"));
    QDateTime now() const;
    QString connectionName(const char *base) const;

    // Handlers of "object.database" (database thread).
    void onSetDatabase(int, IfDbSetDatabase *command);
    void onGetDatabase(int, IfDbGetDatabase *command);
    void onGetStatus(int, IfDbGetStatus *command);
    void onStartClean(int, IfDbStartClean *command);
    void onScheduleClean(int, IfDbScheduleClean *command);
    void onGetCleanupConfig(int, IfDbGetCleanupConfig *command);
    void onStartBackup(int, IfDbStartBackup *command);
    void onConvertAccessDatabase(int, IfDbConvertAccessDatabase *command);
    // Handlers of "object.database.backup" (core task scheduler).
    void onGetPluginList(int, IfDbGetPluginList *command);
    void onForwardStartBackup(int, IfDbStartBackup *command);
    void onCancelBackup(int, IfDbCancelBackup *command);
    void onGetBackupState(int, IfDbGetBackupState *command);
    void onSetBackupDatabase(int, IfDbSetBackupDatabase *command);
    void onGetBackupDatabase(int, IfDbGetBackupDatabase *command);
    void registerHandlers();

    QMutex m_settingsLock; // the settings group and every key in it
    const QString m_ownerName;
    const int m_instance;
    IfApp *m_app = nullptr;
    std::unique_ptr<QCoreTaskScheduler> m_thread;
    QSqlDatabase m_database;
    QSqlDatabase m_backupDatabase;
    std::unique_ptr<QObjectProxyObserver> m_databaseObserver;
    std::unique_ptr<QObjectProxyObserver> m_backupObserver;
    IfObjectProxy *m_databaseProxy = nullptr; // one reference
    IfSettings *m_settings = nullptr; // one reference, from load to unload
    std::unique_ptr<QProtectedValues> m_protectedValues;
    QDatabaseBackupState m_backupState;
    BackupRun m_backupRun;
    std::atomic<bool> m_backupFailing {false}; // the running backup failed: its plug-in ends
    std::unique_ptr<QCoreTask> m_checkTask;
    std::unique_ptr<QCoreTask> m_cleanupTask;
    qint32 m_cleanupDays = 0;
    QTime m_cleanupTime;
    std::atomic<bool> m_pluginsStarted {false};
    std::atomic<qint64> m_scheduledCleanupDelayMs {-1};
    qint32 m_kind = 1;
    QDatabaseDialect m_dialect;
    bool m_readOnly = false;
    const bool m_defaultCreation;
    QDatabaseInfo m_current;
    QString m_lastOpenError;
    bool m_checkArmed = false;
    Clock m_clock;
    PluginMap m_plugins; // one reference each
};
