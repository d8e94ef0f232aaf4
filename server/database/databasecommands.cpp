// The database manager's commands and settings: the handlers of
// "object.database" (database thread) and "object.database.backup" (core task
// scheduler), the settings group "Database" with its protected passwords.

#include "server/database/databasebackend.h"
#include "server/database/databasemanager.h"

#include "messages/database_messages/databasemessages.h"

#include "framework/protectedvalue.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"
#include "core/objectproxyobserver.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>

namespace {

// The keys of the main and the backup connection, in QDatabaseInfo's order.
struct InfoKeys
{
    const char *name;
    const char *host;
    const char *user;
    const char *password;
    const char *port;
    const char *options;
};
// The initialisers fill InfoKeys by position, so both lists must keep the order of its fields.
const InfoKeys kMainKeys {"dbname", "host", "user", "password", "port", "options"};
const InfoKeys kBackupKeys {
    "backupName", "backupHost", "backupUser", "backupPassword", "backupPort", "backupOptions"};

// The prefix only selects a table and is not put in front of the keys: an empty one means the main
// connection, any other text the backup connection.
const InfoKeys &keysOf(const QString &prefix)
{
    return prefix.isEmpty() ? kMainKeys : kBackupKeys;
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Settings (the caller holds m_settingsLock)

QString QDatabaseManager::readPassword(const QString &settingsKey)
{
    // An empty result has several causes: no settings, nothing stored, no m_protectedValues or a
    // value that cannot be read. Only the last one is logged, so a caller cannot tell them apart
    // from the result.
    if (!m_settings)
        return QString();
    const QString stored = m_settings->value(settingsKey, QString()).toString();
    if (stored.isEmpty() || !m_protectedValues)
        return QString();
    QString text;
    const QCoreResult read
        = m_protectedValues->read(stored, QProtectedValues::PlainValues::Accepted, &text);
    if (!read) {
        logCore(QStringLiteral("The stored value of %1 cannot be read: %2")
                    .arg(settingsKey, read.text()));
        return QString();
    }
    return text;
}

bool QDatabaseManager::keepStoredPassword(const QDatabaseInfo &stored, QDatabaseInfo *info)
{
    // The console sends back the empty password it read: the stored one
    // stays for the same server and login only, never goes to another.
    if (!info->password.isEmpty() || stored.password.isEmpty())
        return true;
    // Name and options may change while the stored password is kept; host, port and user must
    // match exactly. If the stored port is 1433 and the request says 0, the answer is false and
    // info stays untouched, so the caller has to refuse the request.
    if (info->host != stored.host || info->port != stored.port || info->user != stored.user)
        return false;
    info->password = stored.password;
    return true;
}

bool QDatabaseManager::storePassword(const QString &settingsKey, const QString &password)
{
    if (!m_settings)
        return false;
    // An empty password clears the stored value and needs no protection, so this works without
    // m_protectedValues too.
    if (password.isEmpty()) {
        m_settings->setValue(settingsKey, QString());
        return true;
    }
    QString stored;
    // Without m_protectedValues a failure result is made here, so that both cases take the same
    // path below: log, keep the old value, return false.
    const QCoreResult made = m_protectedValues ? m_protectedValues->protect(password, &stored)
                                               : QCoreResult::failure(2, QStringLiteral("no key"));
    if (!made) {
        // Never fall back to the plain text; the stored value stays as it was.
        logCore(QStringLiteral("The value of %1 cannot be protected: %2")
                    .arg(settingsKey, made.text()));
        return false;
    }
    m_settings->setValue(settingsKey, stored);
    return true;
}

QDatabaseInfo QDatabaseManager::readInfo(const QString &prefix)
{
    // Taken here because readPassword expects the caller to hold the lock. Code that already holds
    // it must release it before calling readInfo or storeInfo.
    QMutexLocker locker(&m_settingsLock);
    QDatabaseInfo info;
    if (!m_settings)
        return info;
    const InfoKeys &keys = keysOf(prefix);
    info.name = m_settings->value(key(keys.name), QString()).toString();
    info.host = m_settings->value(key(keys.host), QString()).toString();
    info.user = m_settings->value(key(keys.user), QString()).toString();
    // The password comes back as readable text, which openWith needs; a handler that answers a
    // client has to clear it from the response.
    info.password = readPassword(key(keys.password));
    info.port = m_settings->value(key(keys.port), 0).toInt();
    info.options = m_settings->value(key(keys.options), QString()).toString();
    return info;
}

void QDatabaseManager::storeInfo(const QString &prefix, const QDatabaseInfo &info)
{
    QMutexLocker locker(&m_settingsLock);
    if (!m_settings)
        return;
    const InfoKeys &keys = keysOf(prefix);
    m_settings->setValue(key(keys.name), info.name);
    m_settings->setValue(key(keys.host), info.host);
    m_settings->setValue(key(keys.user), info.user);
    storePassword(key(keys.password), info.password);
    m_settings->setValue(key(keys.port), info.port);
    m_settings->setValue(key(keys.options), info.options);
    // Only storing the main connection ends the first-run state; saving a backup target leaves the
    // flag as it is.
    if (prefix.isEmpty())
        m_settings->setValue(QStringLiteral("firstrun"), false);
    m_settings->sync();
}

QStringList QDatabaseManager::allowedRoots()
{
    QStringList roots;
    if (m_app && m_app->settingsManager())
        roots.append(m_app->settingsManager()->root());
    if (m_app) {
        const QVariant option = m_app->cmdLine()->value(QStringLiteral("database.allowedRoots"));
        // The option may arrive as a list, whose entries are taken whole, or as one text that is
        // split at semicolons: "D:/a; D:/b" gives two roots, and the trim below removes the blank
        // before the second.
        if (option.type() == QVariant::StringList)
            roots += option.toStringList();
        else
            roots += option.toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    for (QString &root : roots)
        root = root.trimmed();
    return roots;
}

bool QDatabaseManager::checkPath(const QString &path, const QString &what, QString *error)
{
    // error is written only on refusal and must not be null. The refusal is logged here as well,
    // so callers need not log it again.
    if (QDatabaseBackend::isBelowRoots(path, allowedRoots()))
        return true;
    *error = QStringLiteral("%1 must lie below the settings folder or a folder of "
                            "database.allowedRoots: %2")
                 .arg(what, path);
    logCore(*error);
    return false;
}

// A request's parameters checked before anything is stored or opened: a
// folder of a file-based kind confined to the allowed roots, connect options
// on the driver's allow-list.
static QCoreResult checkRequest(qint32 kind, const QDatabaseInfo &info)
{
    QString options;
    // Only the verdict counts here: the filtered text is dropped and the request keeps its options
    // as they were sent.
    const QCoreResult filtered = QDatabaseBackend::filterOptions(kind, info.options, &options);
    if (!filtered)
        return filtered;
    QString text;
    QDatabaseInfo probe = info;
    // The options were judged above, so the trial build covers the remaining fields alone. The
    // built text is thrown away; the build serves to find values that connectionString refuses
    // before the open database is closed.
    probe.options.clear();
    // An empty name passes, because onSetDatabase and onSetBackupDatabase accept it as a way to
    // clear the connection. The two Access kinds skip the trial build as well.
    if (!probe.name.isEmpty() && kind != QDatabaseBackend::AccessMdb
        && kind != QDatabaseBackend::AccessAccdb) {
        const QCoreResult built = QDatabaseBackend::connectionString(kind, probe, &text);
        if (!built)
            return built;
    }
    return QCoreResult::success();
}

void QDatabaseManager::registerHandlers()
{
    // Switching, cleaning, backing up and reading the connection need the
    // administrator of the server's device; the status reads need access to
    // the device.
    const QObjectProxyAccessRule admin {true, m_ownerName, QString(), -1};
    const QObjectProxyAccessRule access {false, m_ownerName, QString(), -1};
    QObjectProxyObserver &db = *m_databaseObserver;
    db.addHandler(this, &QDatabaseManager::onSetDatabase, admin);
    db.addHandler(this, &QDatabaseManager::onGetDatabase, admin);
    db.addHandler(this, &QDatabaseManager::onGetStatus, access);
    db.addHandler(this, &QDatabaseManager::onStartClean, admin);
    db.addHandler(this, &QDatabaseManager::onScheduleClean, admin);
    db.addHandler(this, &QDatabaseManager::onGetCleanupConfig, access);
    db.addHandler(this, &QDatabaseManager::onStartBackup, admin);
    db.addHandler(this, &QDatabaseManager::onConvertAccessDatabase, admin);
    QObjectProxyObserver &backup = *m_backupObserver;
    backup.addHandler(this, &QDatabaseManager::onGetPluginList, access);
    // The start command is registered on both objects: this one accepts it and passes it on to
    // "object.database", where onStartBackup handles it.
    backup.addHandler(this, &QDatabaseManager::onForwardStartBackup, admin);
    backup.addHandler(this, &QDatabaseManager::onCancelBackup, admin);
    backup.addHandler(this, &QDatabaseManager::onGetBackupState, access);
    backup.addHandler(this, &QDatabaseManager::onSetBackupDatabase, admin);
    backup.addHandler(this, &QDatabaseManager::onGetBackupDatabase, admin);
}

// "object.database"

void QDatabaseManager::onSetDatabase(int, IfDbSetDatabase *command)
{
    QDatabaseInfo info = qCmdRequest<QDbSetDatabase>(command)->info;
    QSetDatabaseResponse *response = qCmdResponse<QDbSetDatabase>(command);
    QString error;
    // The checks run from here to keepStoredPassword without side effects on the connection or the
    // settings, so each refusal can return with the old database still in use. A new check belongs
    // in this stretch, before close.
    QCoreResult checked = checkRequest(m_kind, info);
    if (!checked) {
        error = checked.text();
        logCore(error);
    } else if (QDatabaseBackend::isFileBased(m_kind) && !info.name.isEmpty()
        && !checkPath(info.name, QStringLiteral("The database folder"), &error)) {
        checked = QCoreResult::failure(5, error);
    }
    if (!checked) {
        // Refused before anything changed: the database in use stays open.
        response->result = false;
        response->errorString = error;
        // The command itself counts as done even when the request is refused; the client finds the
        // refusal in response->result and errorString.
        command->setResult(true);
        return;
    }
    // Must come before storeInfo, which overwrites the stored login that the new one is compared
    // with. On success info holds the password that openWith needs further down.
    if (!keepStoredPassword(readInfo(QString()), &info)) {
        response->result = false;
        response->errorString = QStringLiteral("The password must be given again when the "
                                               "database's host, port or user changes");
        logCore(response->errorString);
        command->setResult(true);
        return;
    }
    // From here on there is no way back: the old connection is closed and the new data is stored
    // before the open is tried. If openWith fails, the new settings stay and the client gets
    // m_lastOpenError.
    close();
    storeInfo(QString(), info);
    // An empty name has been stored by now and the database stays closed; the client still gets a
    // false result with a text.
    if (info.name.isEmpty()) {
        response->result = false;
        response->errorString = QStringLiteral("Database name is empty!");
    } else {
        response->result = openWith(info);
        if (!response->result)
            response->errorString = m_lastOpenError;
    }
    command->setResult(true);
    m_app->log()->postConfigurationChange(
        QStringLiteral("Database"), command, QString(), QString());
}

void QDatabaseManager::onGetDatabase(int, IfDbGetDatabase *command)
{
    QGetDatabaseResponse *response = qCmdResponse<QDbGetDatabase>(command);
    response->info = readInfo(QString());
    response->info.password.clear(); // never sent back
    response->isFileBased = isFileBased();
    response->readOnly = false;
    command->setResult(true);
}

void QDatabaseManager::onGetStatus(int, IfDbGetStatus *command)
{
    QGetStatusResponse *response = qCmdResponse<QDbGetStatus>(command);
    response->openAndReady = m_database.isOpen();
    response->errorString = m_lastOpenError;
    command->setResult(true);
}

void QDatabaseManager::onStartClean(int, IfDbStartClean *command)
{
    // The cleanup works on the open connection, so a closed database fails the command instead of
    // reporting a cleanup that did nothing.
    if (!m_database.isOpen()) {
        command->finish(QCmdResult::Failed);
        return;
    }
    runCleanup(qCmdRequest<QDbStartClean>(command)->to, m_plugins.keys());
    command->setResult(true);
}

void QDatabaseManager::onScheduleClean(int, IfDbScheduleClean *command)
{
    const QScheduleCleanRequest request = *qCmdRequest<QDbScheduleClean>(command);
    // The earlier task is cancelled first, so that a new time replaces the old schedule instead of
    // adding a second one.
    if (m_cleanupTask)
        m_cleanupTask->cancel();
    m_scheduledCleanupDelayMs = -1;
    // 23:59 is the last time accepted. An hour of 24 would make an invalid QTime, whose hour() is
    // -1, and onGetCleanupConfig would report that to the client.
    if (request.hour < 0 || request.hour > 23 || request.minute < 0 || request.minute > 59) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    m_cleanupDays = request.days;
    m_cleanupTime = QTime(request.hour, request.minute, 0);
    {
        // The inner block limits the lock to the settings writes; it is released before
        // scheduleDailyCleanup runs.
        QMutexLocker locker(&m_settingsLock);
        if (m_settings) {
            m_settings->setValue(QStringLiteral("cleanupDays"), request.days);
            m_settings->setValue(QStringLiteral("cleanupHour"), request.hour);
            m_settings->setValue(QStringLiteral("cleanupMinute"), request.minute);
            m_settings->sync();
        }
    }
    // Zero or negative days are stored like any other value but schedule nothing. As the old task
    // is already cancelled, this is how a client turns the daily cleanup off.
    if (m_cleanupDays > 0)
        scheduleDailyCleanup();
    command->setResult(true);
}

void QDatabaseManager::onGetCleanupConfig(int, IfDbGetCleanupConfig *command)
{
    QGetCleanupConfigRes *response = qCmdResponse<QDbGetCleanupConfig>(command);
    // Answered from the members that onScheduleClean sets, not from the settings, so no settings
    // lock is needed.
    response->days = m_cleanupDays;
    response->hour = m_cleanupTime.hour();
    response->minute = m_cleanupTime.minute();
    command->setResult(true);
}

void QDatabaseManager::onConvertAccessDatabase(int, IfDbConvertAccessDatabase *command)
{
    log(QStringLiteral("Copying MS Access database. This may take several minutes."));
    const QString path = qCmdRequest<QDbConvertAccessDatabase>(command)->path;
    QString error;
    if (!m_database.isOpen()) {
        command->finish(QCmdResult::PermissionDenied);
    } else if (!checkPath(path, QStringLiteral("The Access database"), &error)) {
        command->finish(QCmdResult::InvalidArgument);
    } else if (path.contains(QLatin1Char(';')) || path.contains(QLatin1Char('{'))
        || path.contains(QLatin1Char('}'))) {
        logCore(
            QStringLiteral("MS Access database open error: the path must not hold ';' or braces"));
        command->finish(QCmdResult::InvalidArgument);
    } else {
        // The inner block makes sure that the access object is gone before removeDatabase is
        // called with its name; Qt warns about a connection still in use when a QSqlDatabase copy
        // outlives that call.
        const QString name = connectionName("accessDatabase");
        {
            QSqlDatabase access = QSqlDatabase::addDatabase(QStringLiteral("QODBC3"), name);
            // The path goes into the ODBC connection string as plain text. There a semicolon ends
            // an attribute and braces quote a value: "a.mdb;X=1" would be read as a path and a
            // further attribute X, hence the refusal above.
            access.setDatabaseName(
                QStringLiteral("Driver={Microsoft Access Driver (*.mdb)};Dbq=%1;").arg(path));
            if (!access.open()) {
                logCore(
                    QStringLiteral("MS Access database open error: ") + access.lastError().text());
                command->finish(QCmdResult::Failed);
            } else {
                qint32 itemCount = 0;
                for (IfDatabasePlugin *plugin : qAsConst(m_plugins)) {
                    // The importers receive the command too, so it can be finished during the
                    // loop; the remaining plugins are then left out.
                    if (command->isFinished())
                        break;
                    // Not every plugin can import Access data; one without this interface gives an
                    // empty holder and is passed over.
                    auto import = QIfHolder<IfDatabaseAccessImport>::adopt(
                        qIfCast<IfDatabaseAccessImport>(plugin));
                    if (import)
                        import->importAccessDatabase(&access, command, itemCount);
                }
                qCmdResponse<QDbConvertAccessDatabase>(command)->itemCount = itemCount;
                command->setResult(true);
                access.close();
            }
        }
        // Reached after a failed open as well, so the connection name does not stay registered in
        // Qt.
        QSqlDatabase::removeDatabase(name);
    }
    log(QStringLiteral("MS Access database copy finished."));
}

// "object.database.backup"

void QDatabaseManager::onGetPluginList(int, IfDbGetPluginList *command)
{
    QGetPluginsResponse *response = qCmdResponse<QDbGetPluginList>(command);
    for (IfDatabasePlugin *plugin : qAsConst(m_plugins))
        response->pluginList.append({plugin->name(), plugin->description()});
    command->setResult(true);
}

void QDatabaseManager::onForwardStartBackup(int, IfDbStartBackup *command)
{
    // The same command object travels on and gets its answer from the database side, so no result
    // is set here. Only without a proxy must this handler finish it, or the client would wait for
    // an answer.
    if (m_databaseProxy)
        m_databaseProxy->request(command);
    else
        command->finish(QCmdResult::NoDestination);
}

void QDatabaseManager::onCancelBackup(int, IfDbCancelBackup *command)
{
    // This only marks the shared state as stopped and does not wait for a running backup to end.
    // onGetBackupState reports the mark as canceled, with the message and the progress of 0 set
    // next.
    m_backupState.setStopped(true);
    m_backupState.set(QCoreApplication::translate("QDatabaseManager", "Backup canceled"), 0);
    command->setResult(true);
}

void QDatabaseManager::onGetBackupState(int, IfDbGetBackupState *command)
{
    QGetBackupStateResponse *response = qCmdResponse<QDbGetBackupState>(command);
    response->canceled = m_backupState.isStopped();
    response->message = m_backupState.message();
    response->progress = m_backupState.progress();
    command->setResult(true);
}

void QDatabaseManager::onSetBackupDatabase(int, IfDbSetBackupDatabase *command)
{
    QDatabaseInfo info = qCmdRequest<QDbSetBackupDatabase>(command)->info;
    QString error;
    // The target is checked against m_kind, the kind of the main database, as a request carries no
    // kind of its own. Unlike in onSetDatabase, a refusal finishes the command with an error code,
    // and its text goes to the log only.
    const QCoreResult checked = checkRequest(m_kind, info);
    if (!checked) {
        logCore(checked.text());
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    if (QDatabaseBackend::isFileBased(m_kind) && !info.name.isEmpty()
        && !checkPath(info.name, QStringLiteral("The backup database folder"), &error)) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    {
        // storeInfo returns silently when there are no settings, so the missing object is reported
        // here. The block ends the lock before readInfo and storeInfo, which take it themselves.
        QMutexLocker locker(&m_settingsLock);
        if (!m_settings) {
            command->finish(QCmdResult::Failed);
            return;
        }
    }
    if (!keepStoredPassword(readInfo(QStringLiteral("backup")), &info)) {
        logCore(QStringLiteral("The password must be given again when the backup database's "
                               "host, port or user changes"));
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    // The data is only stored; no connection to the backup database is tried here, so a wrong host
    // or login does not show in this result.
    storeInfo(QStringLiteral("backup"), info);
    command->setResult(true);
}

void QDatabaseManager::onGetBackupDatabase(int, IfDbGetBackupDatabase *command)
{
    QGetBackupDatabaseResponse *response = qCmdResponse<QDbGetBackupDatabase>(command);
    response->info = readInfo(QStringLiteral("backup"));
    response->info.password.clear(); // never sent back
    response->isFileBased = isFileBased();
    response->readOnly = false;
    command->setResult(true);
}
