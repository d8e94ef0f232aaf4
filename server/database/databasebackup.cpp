// The database manager's long runs on the database thread: the backup of a
// time range into the backup database, the clean-up on command, after a
// backup and every day at the configured time.

#include "server/database/databasemanager.h"

#include "server/database/databasebackend.h"

#include "messages/database_messages/databasemessages.h"

#include "core/coretask.h"
#include "core/functiontask.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifsettings.h"
#include "core/logtext.h"
#include "core/taskscheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>

// The settings keys that outlive a backup: "backupRunning" is true from the
// start of a run to its end, so that a run that the end of the process cut
// short is seen at the next start; "backupLastState" keeps the final state
// text of the last run.
static const QString kBackupRunningKey = QStringLiteral("backupRunning");
static const QString kBackupLastStateKey = QStringLiteral("backupLastState");

void QDatabaseManager::onStartBackup(int, IfDbStartBackup *command)
{
    const QStartBackupRequest request = *qCmdRequest<QDbStartBackup>(command);
    QStartBackupResponse *response = qCmdResponse<QDbStartBackup>(command);
    if (!m_database.isOpen()) {
        response->errorString = QStringLiteral("Unable to backup! Database is not open!");
        logCore(response->errorString, QStringLiteral("Database Manager"));
        command->finish(QCmdResult::Failed);
        return;
    }
    const QDatabaseInfo info = readInfo(QStringLiteral("backup"));
    if (info.name.isEmpty()) {
        response->errorString = QStringLiteral("Backup database name is empty!");
        logCore(response->errorString, QStringLiteral("Database Manager"));
        command->finish(QCmdResult::Failed);
        return;
    }
    m_app->log()->postEvent(QStringLiteral("Database"), QStringLiteral("Database backup"), 1, 3);
    // A target that this run creates is removed again when the run fails.
    const QString createdFile = QDatabaseBackend::isFileBased(m_kind)
            && !QFile::exists(QDatabaseBackend::sqliteFile(info.name))
        ? QDatabaseBackend::sqliteFile(info.name)
        : QString();
    prepareBackend(info);
    const QString name = connectionName("backup");
    QString error;
    bool opened = setUpConnection(m_backupDatabase, name, info, &error);
    if (opened) {
        opened = m_backupDatabase.open();
        if (!opened)
            error = m_backupDatabase.lastError().text();
    }
    if (!opened) {
        response->errorString = error;
        logCore(error, QStringLiteral("Database Manager"));
        command->finish(QCmdResult::Failed);
    } else {
        logCore(
            QStringLiteral("Backup database: ") + qLogText(info.name) + QStringLiteral(" opened!"));
        storeBackupMark(true, QString());
        // Running before the answer: a state asked for after it reads so.
        m_backupState.setStopped(false);
        m_backupState.set(QString(), 0);
        // The client's answer goes out now; the backup runs on.
        command->setResult(true);

        m_backupRun = BackupRun();
        m_backupRun.running = true;
        for (const QString &pluginName : request.pluginList) {
            IfDatabasePlugin *plugin = m_plugins.value(pluginName, nullptr);
            if (!plugin)
                continue;
            m_backupRun.plugin = pluginName;
            const QSqlError before = m_backupDatabase.lastError();
            plugin->backup(&m_backupDatabase, request.from, request.to);
            // A commit or a transaction that failed on the target without a
            // statement to report it.
            const QSqlError after = m_backupDatabase.lastError();
            if (!m_backupRun.failed && after.isValid()
                && (after.type() != before.type() || after.text() != before.text()))
                noteBackupFailure(pluginName, after.text());
            if (m_backupRun.failed)
                break;
            log(QStringLiteral("Backup of %1 finished: %2")
                    .arg(pluginName,
                        m_backupRun.copied.isEmpty()
                            ? QStringLiteral("nothing reported")
                            : m_backupRun.copied.join(QStringLiteral(", "))));
            m_backupRun.copied.clear();
        }
        m_backupRun.running = false;
        m_backupFailing = false;
        const bool failed = m_backupRun.failed;
        const bool cancelled = !failed && m_backupState.isStopped();
        QString final;
        if (failed) {
            final = QCoreApplication::translate("QDatabaseManager", "Backup failed: %1: %2")
                        .arg(m_backupRun.table, m_backupRun.error);
            logCore(QStringLiteral("Backup failed in %1, table %2: %3")
                        .arg(m_backupRun.plugin, m_backupRun.table, m_backupRun.error),
                QStringLiteral("Database Manager"));
        } else {
            final = cancelled ? QCoreApplication::translate("QDatabaseManager", "Backup canceled")
                              : QCoreApplication::translate("QDatabaseManager", "Backup finished");
        }
        m_backupDatabase.close();
        if (failed && !createdFile.isEmpty()) {
            // Nothing of a half copy stays behind as if it were a backup.
            if (QFile::remove(createdFile))
                logCore(QStringLiteral("Removed the incomplete backup database %1")
                            .arg(qLogText(createdFile)),
                    QStringLiteral("Database Manager"));
        } else if (failed) {
            logCore(QStringLiteral("The backup database %1 keeps what was committed before the "
                                   "failure; it is not a complete backup")
                        .arg(qLogText(info.name)),
                QStringLiteral("Database Manager"));
        }
        if (failed) {
            // A full target attached to the main connection may have rolled
            // back a transaction behind its driver's back.
            endLostTransaction();
        }
        if (request.cleanup && !cancelled && !failed) {
            m_backupState.set(final, 0);
            m_backupState.set(
                QCoreApplication::translate("QDatabaseManager", "Statring cleanup..."), 0);
            runCleanup(request.to, request.pluginList);
            final = QCoreApplication::translate("QDatabaseManager", "Cleanup finished");
        }
        // Stored before the final state shows: a client that saw the end
        // finds it in the settings too.
        storeBackupMark(false, final);
        m_backupState.set(final, 0);
        m_backupState.setStopped(true);
    }
    m_backupDatabase = QSqlDatabase();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

void QDatabaseManager::reportBackup(const QString &table, qint64 rows, const QString &error)
{
    if (!m_backupRun.running)
        return;
    if (!error.isEmpty()) {
        noteBackupFailure(table, error);
        return;
    }
    m_backupRun.copied.append(QStringLiteral("%1 rows of %2").arg(rows).arg(table));
}

void QDatabaseManager::noteBackupFailure(const QString &table, const QString &error)
{
    if (m_backupRun.failed)
        return;
    m_backupRun.failed = true;
    m_backupRun.table = table;
    m_backupRun.error = error;
    // The plug-in that runs ends at its next check.
    m_backupFailing = true;
}

bool QDatabaseManager::isBackupFailure(const QSqlError &error)
{
    // A row that the target holds already is skipped: a backup into the
    // same target again is no failure.
    return error.isValid() && !QDatabaseDialect::isConstraintViolation(error);
}

void QDatabaseManager::storeBackupMark(bool running, const QString &state)
{
    QMutexLocker locker(&m_settingsLock);
    if (!m_settings)
        return;
    if (running) {
        m_settings->setValue(kBackupRunningKey, true);
    } else {
        m_settings->setValue(kBackupRunningKey, false);
        m_settings->setValue(kBackupLastStateKey, state);
    }
    m_settings->sync();
}

void QDatabaseManager::loadBackupMark()
{
    QString state;
    bool interrupted = false;
    {
        QMutexLocker locker(&m_settingsLock);
        if (!m_settings)
            return;
        interrupted = m_settings->value(kBackupRunningKey, false).toBool();
        state = m_settings->value(kBackupLastStateKey, QString()).toString();
        if (interrupted) {
            state = QCoreApplication::translate("QDatabaseManager", "Backup interrupted");
            m_settings->setValue(kBackupRunningKey, false);
            m_settings->setValue(kBackupLastStateKey, state);
            m_settings->sync();
        }
    }
    if (interrupted)
        logCore(QStringLiteral("The last backup was interrupted before it ended; the backup "
                               "database is not a complete backup"),
            QStringLiteral("Database Manager"));
    if (!state.isEmpty() && m_backupState.isStopped())
        m_backupState.set(state, 0);
}

void QDatabaseManager::endLostTransaction()
{
    if (!m_database.isOpen())
        return;
    // A driver that believes a transaction open which the database has
    // rolled back already (SQLite on a full disk) refuses to disconnect, runs
    // later statements outside any transaction, and its rollback fails for
    // want of a transaction: a transaction begun by hand lets that rollback
    // end both. Where the driver's state was sound, the statement ROLLBACK
    // ends the transaction begun here (and fails harmlessly otherwise).
    QSqlQuery(m_database).exec(QStringLiteral("BEGIN"));
    m_database.rollback();
    QSqlQuery(m_database).exec(QStringLiteral("ROLLBACK"));
}

bool QDatabaseManager::reopenDatabase()
{
    if (!m_database.isValid())
        return false;
    endLostTransaction();
    m_database.close();
    if (!m_database.open()) {
        m_lastOpenError = m_database.lastError().text();
        logCore(QStringLiteral("Can't open the database again: ") + m_lastOpenError);
        return false;
    }
    for (const QString &statement : m_dialect.sessionSetup())
        QSqlQuery(m_database).exec(statement);
    return true;
}

void QDatabaseManager::runCleanup(qint64 to, const QStringList &names)
{
    m_app->log()->postEvent(
        QStringLiteral("Database"), QStringLiteral("Starting cleanup..."), 1, 3);
    for (const QString &pluginName : names) {
        IfDatabasePlugin *plugin = m_plugins.value(pluginName, nullptr);
        if (plugin)
            plugin->cleanup(to);
    }
    m_app->log()->postEvent(QStringLiteral("Database"), QStringLiteral("Cleanup finished"), 1, 3);
}

void QDatabaseManager::loadCleanupConfig()
{
    int hour = 23;
    int minute = 50;
    {
        QMutexLocker locker(&m_settingsLock);
        if (m_settings) {
            m_cleanupDays = m_settings->value(QStringLiteral("cleanupDays"), 0).toInt();
            hour = m_settings->value(QStringLiteral("cleanupHour"), 23).toInt();
            minute = m_settings->value(QStringLiteral("cleanupMinute"), 50).toInt();
        }
    }
    m_cleanupTime = QTime(hour, minute, 0);
    if (m_cleanupDays > 0 && m_cleanupTime.isValid())
        scheduleDailyCleanup();
}

qint64 QDatabaseManager::cleanupDelayMs(const QTime &now, const QTime &at)
{
    qint64 delay = now.msecsTo(at);
    if (delay <= 0)
        delay += kDayMs;
    return delay;
}

qint64 QDatabaseManager::cleanupCutoffMs(const QDateTime &now, int days)
{
    const QDateTime local = now.toLocalTime();
    return QDateTime(local.date().addDays(-days), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

void QDatabaseManager::scheduleDailyCleanup()
{
    const qint64 delay = cleanupDelayMs(now().toLocalTime().time(), m_cleanupTime);
    m_cleanupTask->set(this, &QDatabaseManager::dailyCleanup);
    m_cleanupTask->postDelayed(int(delay));
    m_scheduledCleanupDelayMs = delay;
}

void QDatabaseManager::dailyCleanup()
{
    QStringList names = m_plugins.keys();
    names.removeAll(QStringLiteral("reportsDatabase"));
    runCleanup(cleanupCutoffMs(now(), m_cleanupDays), names);
    // The next run a day after this one ended.
    m_cleanupTask->set(this, &QDatabaseManager::dailyCleanup);
    m_cleanupTask->postDelayed(int(kDayMs));
    m_scheduledCleanupDelayMs = kDayMs;
}

bool QDatabaseManager::dailyCleanupTask()
{
    if (m_scheduledCleanupDelayMs >= 0)
        dailyCleanup();
    return true;
}

void QDatabaseManager::runDailyCleanupNow()
{
    QCoreFunction(m_thread.get()).call(this, &QDatabaseManager::dailyCleanupTask);
}

qint64 QDatabaseManager::scheduledCleanupDelayMs() const
{
    return m_scheduledCleanupDelayMs;
}
