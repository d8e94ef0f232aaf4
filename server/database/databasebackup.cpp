// The database manager's long runs on the database thread: the backup of a
// time range into the backup database, the clean-up on command, after a
// backup and every day at the configured time.

#include "server/database/databasemanager.h"

#include "messages/database_messages/databasemessages.h"

#include "core/coretask.h"
#include "core/functiontask.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifsettings.h"
#include "core/logtext.h"
#include "core/taskscheduler.h"

#include <QCoreApplication>
#include <QSqlError>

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
        // The client's answer goes out now; the backup runs on.
        command->setResult(true);

        m_backupState.setStopped(false);
        m_backupState.set(QString(), 0);
        for (const QString &pluginName : request.pluginList) {
            IfDatabasePlugin *plugin = m_plugins.value(pluginName, nullptr);
            if (plugin)
                plugin->backup(&m_backupDatabase, request.from, request.to);
        }
        const bool cancelled = m_backupState.isStopped();
        m_backupState.set(cancelled
                ? QCoreApplication::translate("QDatabaseManager", "Backup canceled")
                : QCoreApplication::translate("QDatabaseManager", "Backup finished"),
            0);
        m_backupDatabase.close();
        if (request.cleanup && !cancelled) {
            m_backupState.set(
                QCoreApplication::translate("QDatabaseManager", "Statring cleanup..."), 0);
            runCleanup(request.to, request.pluginList);
            m_backupState.set(
                QCoreApplication::translate("QDatabaseManager", "Cleanup finished"), 0);
        }
        m_backupState.setStopped(true);
    }
    m_backupDatabase = QSqlDatabase();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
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
