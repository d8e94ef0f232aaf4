/*
 * Drives one SQL connection and the plug-ins that use it through a fixed life cycle: init, load,
 * unload, exit. load and unload hand their sequences to the database thread, where openWith builds
 * the connection, arms a repeating check and, once the open has succeeded, lets startStep start
 * the plug-ins. The check works on the same m_database and m_current: it closes a connection that
 * no longer answers and opens it again on a later run, while the plug-ins stay started. close
 * undoes openWith in reverse, stopping the plug-ins while their connection still exists. Report
 * statements and SQL errors of the plug-ins also pass through here, and an error during a backup
 * can mark that backup as failed.
 */
#include "server/database/databasemanager.h"

#include "server/database/databasebackend.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/report_messages/reportmessages.h"

#include "framework/protectedvalue.h"

#include "core/coretask.h"
#include "core/functiontask.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"
#include "core/logtext.h"
#include "core/objectpath.h"
#include "core/objectproxyobserver.h"
#include "core/taskscheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// QDatabaseBackupState

QString QDatabaseBackupState::message() const
{
    // The return value is copied before the locker goes out of scope, so the caller holds a string
    // that a concurrent set cannot change.
    QMutexLocker locker(&m_lock);
    return m_message;
}

qint32 QDatabaseBackupState::progress() const
{
    QMutexLocker locker(&m_lock);
    return m_progress;
}

bool QDatabaseBackupState::isStopped() const
{
    QMutexLocker locker(&m_lock);
    return m_stopped;
}

void QDatabaseBackupState::set(const QString &message, qint32 progress)
{
    // Leaves m_stopped alone: reporting progress neither starts a backup nor revives one that was
    // cancelled.
    QMutexLocker locker(&m_lock);
    m_message = message;
    m_progress = progress;
}

void QDatabaseBackupState::setStopped(bool stopped)
{
    QMutexLocker locker(&m_lock);
    m_stopped = stopped;
}

// QDatabaseManager: construction and the plug-in interface

QDatabaseManager::QDatabaseManager(const QString &ownerName, bool defaultCreation, int instance)
    : m_ownerName(ownerName)
    , m_instance(instance)
    , m_thread(std::make_unique<QCoreTaskScheduler>())
    , m_dialect(QDatabaseBackend::dialect(QDatabaseBackend::Sqlite))
    , m_defaultCreation(defaultCreation)
{ }

QDatabaseManager::~QDatabaseManager()
{
    // The thread ends before the plug-ins are released, so no task can still be running in a
    // plug-in whose last reference goes.
    if (m_thread && m_thread->isRunning())
        m_thread->stop();
    m_thread.reset();
    for (IfDatabasePlugin *plugin : qAsConst(m_plugins))
        plugin->release();
    m_plugins.clear();
    // Null after a regular unload, which has already given this reference back; set only when a
    // load was not followed by an unload.
    if (m_settings)
        m_settings->release();
    if (m_databaseProxy)
        m_databaseProxy->release();
}

bool QDatabaseManager::queryInterface(const QIfId &id, void **out)
{
    // The interfaces are separate base classes and may lie at different addresses in the object,
    // hence one static_cast for each id. An unknown id leaves null in *out, and no reference is
    // added here.
    if (!out)
        return false;
    *out = nullptr;
    if (id == IfUnknownInterface::kId || id == IfDatabaseManager::kId)
        *out = static_cast<IfDatabaseManager *>(this);
    else if (id == IfDatabaseManagerEx::kId)
        *out = static_cast<IfDatabaseManagerEx *>(this);
    else if (id == IfPlugin::kId)
        *out = static_cast<IfPlugin *>(this);
    return *out != nullptr;
}

void QDatabaseManager::addDatabasePlugin(IfDatabasePlugin *plugin)
{
    if (!plugin)
        return;
    // The new reference is taken before the old one is released: adding the same plug-in twice
    // then goes one up and one down, and its count cannot reach zero in between. A different
    // plug-in of the same name replaces the earlier one.
    plugin->addRef();
    const QString key = plugin->name();
    IfDatabasePlugin *old = m_plugins.value(key, nullptr);
    m_plugins.insert(key, plugin);
    if (old)
        old->release();
}

IfTaskScheduler *QDatabaseManager::taskScheduler()
{
    return m_thread.get();
}

bool QDatabaseManager::isFileBased()
{
    // Answers for SQLite, the initial value of m_kind, until init has read the option.
    return QDatabaseBackend::isFileBased(m_kind);
}

void QDatabaseManager::setBackupState(const QString &message, qint32 progress)
{
    m_backupState.set(message, progress);
}

bool QDatabaseManager::init(IfUnknownInterface *appObject, const QString &)
{
    m_app = qIfCast<IfApp>(appObject);
    if (!m_app)
        return false;
    m_kind = m_app->cmdLine()->value(QStringLiteral("database.kind"), 1).toInt();
    // An unknown kind does not fail init: the command paths are still served, so the server can be
    // asked for its state.
    if (!QDatabaseBackend::isKnownKind(m_kind))
        log(QStringLiteral("Unknown database kind %1: no database can be opened").arg(m_kind));
    m_dialect = QDatabaseBackend::dialect(m_kind);
    // Must run before load, whose call waits for work done on this thread.
    m_thread->start();
    registerDatabaseMessages(m_app->ioManager());

    QIfHolder<IfDeviceInfo> device;
    if (m_app->deviceManager() && m_app->deviceManager()->device(m_ownerName, device.slot())) {
        device->addObject(QStringLiteral("DatabaseManagerConfigView"),
            QStringLiteral("object.database"),
            QCoreApplication::translate("QDatabaseManager", "System database"),
            QStringLiteral("database_config"));
        device->addObject(QStringLiteral("DatabaseBackupConfigView"),
            QStringLiteral("object.database.backup"),
            QCoreApplication::translate("QDatabaseManager", "Database backup"),
            QStringLiteral("backup"));
        device->setActive(true);
    }

    // The two paths get different schedulers on purpose. A backup occupies the database thread, so
    // a command to cancel it or to read its state could not be answered there in time; the core
    // task scheduler stays free for it.
    m_databaseObserver
        = std::make_unique<QObjectProxyObserver>(m_thread.get(), QStringLiteral("object.database"));
    m_backupObserver = std::make_unique<QObjectProxyObserver>(
        m_app->taskScheduler(), QStringLiteral("object.database.backup"));
    // The handlers are in place before attachPath makes the observers reachable for commands.
    registerHandlers();
    const QString databasePath
        = QObjectPath(QStringLiteral("object.database"), m_ownerName).toString();
    const QString backupPath
        = QObjectPath(QStringLiteral("object.database.backup"), m_ownerName).toString();
    IfObjectManager *objects = m_app->objectManager();
    if (!m_databaseObserver->attachPath(objects, databasePath))
        log(QStringLiteral("Cannot serve %1").arg(databasePath));
    if (!m_backupObserver->attachPath(objects, backupPath))
        log(QStringLiteral("Cannot serve %1").arg(backupPath));
    // take hands over the holder's reference, which the destructor releases.
    m_databaseProxy = objects->object<IfObjectProxy>(databasePath).take();

    // Only created here; openWith arms the check. Both tasks belong to the database thread and
    // have to be destroyed on it, see exit.
    m_checkTask = std::make_unique<QCoreTask>(static_cast<IfTaskScheduler *>(m_thread.get()));
    m_cleanupTask = std::make_unique<QCoreTask>(static_cast<IfTaskScheduler *>(m_thread.get()));
    return true;
}

void QDatabaseManager::load()
{
    log(QStringLiteral("Initializing database ..."));
    QCoreFunction(m_thread.get()).call(this, &QDatabaseManager::loadSequence);
}

void QDatabaseManager::unload()
{
    log(QStringLiteral("Exiting database ..."));
    QCoreFunction(m_thread.get()).call(this, &QDatabaseManager::unloadSequence);
}

void QDatabaseManager::exit()
{
    // Makes a second exit harmless, and avoids waiting for a call on a thread that no longer runs.
    if (!m_thread->isRunning())
        return;
    // The tasks and the observer of the database thread go on that thread,
    // where nothing of theirs can be running meanwhile.
    QCoreFunction(m_thread.get()).call(this, &QDatabaseManager::dropThreadObjects);
    m_thread->clear();
    // This observer works on the core task scheduler, the thread that exit runs on, so it is
    // dropped here and not in dropThreadObjects.
    if (m_backupObserver)
        m_backupObserver->detach();
    m_backupObserver.reset();
    m_thread->stop();
}

bool QDatabaseManager::dropThreadObjects()
{
    // From here on both task pointers are null. close and stopPlugins test for that, but openWith
    // and connectionCheck do not, so no open may follow.
    m_checkTask.reset();
    m_cleanupTask.reset();
    if (m_databaseObserver)
        m_databaseObserver->detach();
    m_databaseObserver.reset();
    return true;
}

// The sequences (database thread)

bool QDatabaseManager::loadSequence()
{
    {
        // The block ends the lock before the plug-ins are called. unloadSequence sets m_settings
        // to null, so a later load fetches the group again.
        QMutexLocker locker(&m_settingsLock);
        IfSettingsManager *settings = m_app->settingsManager();
        if (!m_settings && settings) {
            settings->coreGroup(QStringLiteral("Database"), &m_settings);
            m_protectedValues = std::make_unique<QProtectedValues>(
                QProtectedValues::keyFilePath(settings->root()));
        }
    }
    // Each plug-in is initialised before a connection exists and must not run SQL yet; that waits
    // for start, which startStep calls after an open.
    for (IfDatabasePlugin *plugin : qAsConst(m_plugins))
        plugin->init(this);
    loadBackupMark();
    const QDatabaseInfo info = readInfo(QString());
    // A missing settings group and a missing key both count as a first run.
    bool firstRun = true;
    {
        QMutexLocker locker(&m_settingsLock);
        if (m_settings)
            firstRun = m_settings->value(QStringLiteral("firstrun"), true).toBool();
    }
    // A stored name wins over everything else. Without one, a file-based kind gets its default
    // folder only on a first run with m_defaultCreation set; with firstrun false it opens nothing
    // and logs nothing here. A server kind cannot be created from here, so the administrator is
    // told where to enter the connection. The load succeeds in each case.
    if (!info.name.isEmpty())
        openWith(info);
    else if (firstRun && m_defaultCreation && QDatabaseBackend::isFileBased(m_kind))
        createDefaultDatabase();
    else if (!QDatabaseBackend::isFileBased(m_kind))
        logCore(QStringLiteral(
            "No database configured: the PostgreSQL back end (database.kind 0) has no stored "
            "connection. Give it with the console's database page (the command DbSetDatabase), "
            "or write the keys dbname, host, port, user and password into the group [Database] "
            "of %1 and start the server again.")
                    .arg(m_app->settingsManager() ? m_app->settingsManager()->root()
                                + QStringLiteral("/core/Database.ini")
                                                  : QStringLiteral("Database.ini")));
    return true;
}

bool QDatabaseManager::unloadSequence()
{
    // Comes first because it stops the plug-ins, which must happen before their exit below.
    close();
    // Backwards through the map, the reverse of the order of init. end() is no element, so the
    // step back comes before the access.
    for (auto it = m_plugins.end(); it != m_plugins.begin();) {
        --it;
        it.value()->exit();
    }
    QMutexLocker locker(&m_settingsLock);
    // Released after the plug-ins have exited; sync writes pending values while the group is still
    // held.
    if (m_settings) {
        m_settings->sync();
        m_settings->release();
        m_settings = nullptr;
    }
    return true;
}

void QDatabaseManager::createDefaultDatabase()
{
    if (!QDatabaseBackend::isFileBased(m_kind))
        return;
    QDatabaseInfo info;
    // The name is a folder, not a file: the root /srv/conf and the owner tolmarc give
    // /srv/conf/tolmarcDatabase. sqliteFile later derives the file inside it.
    info.name = QDir::cleanPath(m_app->settingsManager()->root() + QLatin1Char('/') + m_ownerName
        + QStringLiteral("Database"));
    close();
    // Stored before the open, so the next load finds the name and tries again even when this open
    // fails.
    storeInfo(QString(), info);
    openWith(info);
}

bool QDatabaseManager::prepareBackend(const QDatabaseInfo &info)
{
    // Nothing to prepare without a name. openWith does not use the result of this method: it
    // attempts the open in any case, and that outcome is the one reported.
    if (info.name.isEmpty())
        return true;
    switch (m_kind) {
    case QDatabaseBackend::Sqlite: {
        log(QStringLiteral("No sqllocaldb instance or memory limit to prepare: SQLite database"));
        // A relative name would depend on the working directory of the process. For a folder that
        // is missing, chmod runs only after mkpath succeeded and covers the last folder only;
        // parents created on the way and folders that existed keep their modes.
        if (!QDir::isAbsolutePath(info.name))
            return false;
        // The database holds the users' data: a folder and a file created
        // here are for the server's account only.
        if (!QDir(info.name).exists()
            && !(QDir().mkpath(info.name)
                && ::chmod(QFile::encodeName(info.name).constData(), 0700) == 0)) {
            logCore(QStringLiteral("Can't create path %1")
                        .arg(qLogText(QDir(info.name).absolutePath())));
            return false;
        }
        // The file is created ahead of the driver, which would otherwise choose the mode; SQLite
        // takes an empty file as a new database. O_EXCL makes an existing file fail with EEXIST,
        // which leaves its content and mode untouched and is not an error. Other failures are only
        // logged, as the open that follows will report them too.
        const QByteArray file = QFile::encodeName(QDatabaseBackend::sqliteFile(info.name));
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            logCore(QStringLiteral("Can't create the database file %1: %2")
                        .arg(QFile::decodeName(file), qt_error_string(errno)));
        return true;
    }
    case QDatabaseBackend::AccessMdb:
    case QDatabaseBackend::AccessAccdb:
        logCore(QStringLiteral("Can't create Microsoft Access database !"));
        logCore(QStringLiteral("MsAccess database is not supported on this platform !"));
        return false;
    // Unknown kinds also land here.
    default:
        log(QStringLiteral("No sqllocaldb instance or memory limit to prepare: server database"));
        return true;
    }
}

bool QDatabaseManager::setUpConnection(
    QSqlDatabase &db, const QString &name, const QDatabaseInfo &info, QString *error)
{
    QString text;
    const QCoreResult built = QDatabaseBackend::connectionString(m_kind, info, &text);
    if (!built) {
        // An invalid handle is the sign that no connection was set up. connectionCheck tests
        // isValid and then builds it anew from m_current instead of just opening it.
        db = QSqlDatabase();
        *error = built.text();
        return false;
    }
    // Names are global in Qt, and adding one that exists replaces the connection behind it. close
    // therefore removes the name before openWith gets here.
    db = QSqlDatabase::addDatabase(QDatabaseBackend::driverName(m_kind), name);
    // User and password are part of the checked connection string: the
    // driver would append them unchecked.
    db.setDatabaseName(text);
    return true;
}

bool QDatabaseManager::openWith(const QDatabaseInfo &info)
{
    close();
    prepareBackend(info);
    QString error;
    const bool setUp = setUpConnection(m_database, connectionName("database"), info, &error);
    // Kept even when the set-up failed, since connectionCheck retries with these parameters.
    m_current = info;
    bool ok = false;
    if (setUp) {
        ok = m_database.open();
        if (!ok)
            error = m_database.lastError().text();
    }
    // The parameters may come from a client.
    const QString where = qLogText(
        info.name + QStringLiteral(" host:") + info.host + QStringLiteral(" user:") + info.user);
    // The text logged here leaves out the password.
    if (ok) {
        m_lastOpenError.clear();
        logCore(QStringLiteral("Database open:") + where);
    } else {
        m_lastOpenError = error;
        logCore(QStringLiteral("Can't open:") + where);
        logCore(error);
    }
    // Armed after a failed open as well: the check is what brings up a database server that starts
    // later than this one, trying again every 60000 ms.
    m_checkArmed = true;
    m_checkTask->set(this, &QDatabaseManager::connectionCheck);
    m_checkTask->postDelayed(kConnectionCheckMs);
    if (ok)
        startStep();
    return ok;
}

void QDatabaseManager::startStep()
{
    // These settings belong to the session, so they are repeated after every reconnect, before the
    // return below. A statement that fails is logged and the others still run.
    for (const QString &statement : m_dialect.sessionSetup()) {
        QSqlQuery query(m_database);
        if (!query.exec(statement)) {
            log(QStringLiteral("Error ! ") + statement);
            logCore(query.lastError().text());
        }
    }
    // True after a reconnect: the plug-ins were not stopped when the connection was lost, and a
    // second start would find them running.
    if (m_pluginsStarted)
        return;
    log(QStringLiteral("Starting database plugins"));
    for (IfDatabasePlugin *plugin : qAsConst(m_plugins))
        plugin->start();
    // Set after the last start call, so a thread that reads arePluginsStarted does not see true
    // while some are still starting.
    m_pluginsStarted = true;
    loadCleanupConfig();
}

void QDatabaseManager::stopPlugins()
{
    if (m_pluginsStarted) {
        log(QStringLiteral("Stopping database plugins"));
        // Reverse of the starting order.
        for (auto it = m_plugins.end(); it != m_plugins.begin();) {
            --it;
            it.value()->stop();
        }
        m_pluginsStarted = false;
    }
    // Done even if no plug-in was started, so no clean-up can fire on a closed connection. The
    // delay of -1 stands for none pending.
    if (m_cleanupTask)
        m_cleanupTask->cancel();
    m_scheduledCleanupDelayMs = -1;
}

void QDatabaseManager::close()
{
    // The check goes first, as it would reopen what is being closed. With m_checkArmed false,
    // checkConnectionNow does nothing until the next openWith.
    if (m_checkTask)
        m_checkTask->cancel();
    m_checkArmed = false;
    // Must precede the closing below, so that the plug-ins can still use the connection in their
    // stop.
    stopPlugins();
    if (m_backupDatabase.isOpen())
        m_backupDatabase.close();
    if (m_database.isOpen())
        m_database.close();
    const QString name = connectionName("database");
    // removeDatabase needs every handle to the connection gone, otherwise Qt warns and leaves
    // queries on it unusable. Overwriting the member drops this one. The pointer handed out by
    // database() stays the same, but refers to an invalid connection until the next open.
    m_database = QSqlDatabase();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

void QDatabaseManager::connectionCheck()
{
    if (m_database.isOpen()) {
        QSqlQuery query(m_database);
        // Gives the SELECT below a table to read. Its own result is ignored, since the SELECT
        // decides whether the connection is alive.
        query.exec(m_dialect.createTableIfMissing(
            QStringLiteral("dbCheck"), QStringLiteral("info INT PRIMARY KEY")));
        if (!query.exec(QStringLiteral("SELECT * FROM dbCheck"))) {
            const QString error = query.lastError().text();
            log(QStringLiteral("Database disconnected!"));
            logCore(error);
            m_app->log()->postText(QStringLiteral("Database"), error);
            // Ends the statement before its connection is closed.
            query.clear();
            // The handle stays valid with its parameters. The reopening is left to the next run: a
            // loss noticed now is first repaired 60 s later, or at once through
            // checkConnectionNow.
            m_database.close();
        }
    } else {
        bool ok = false;
        QString error;
        // Invalid means that the connection string could not be built earlier, so it is tried
        // again from m_current. A handle that is valid but closed only needs opening.
        if (!m_database.isValid()) {
            if (setUpConnection(m_database, connectionName("database"), m_current, &error))
                ok = m_database.open();
        } else {
            ok = m_database.open();
        }
        if (ok) {
            m_lastOpenError.clear();
            log(QStringLiteral("Database reconnected!"));
            // Restores the session settings and, if the first open had failed, starts the plug-ins
            // now.
            startStep();
        } else {
            // A text from setUpConnection is kept; if it is empty, the driver's open failed and
            // its error is taken.
            if (error.isEmpty())
                error = m_database.lastError().text();
            m_lastOpenError = error;
            log(QStringLiteral("Database reconnection failed!"));
            logCore(error);
        }
    }
    // Posted again on every path, failures included, or the watching would end after one run.
    m_checkTask->set(this, &QDatabaseManager::connectionCheck);
    m_checkTask->postDelayed(kConnectionCheckMs);
}

bool QDatabaseManager::connectionCheckTask()
{
    // False before the first openWith and after close. Without this test a manual check would try
    // to connect with empty or abandoned parameters and start the schedule again.
    if (m_checkArmed)
        connectionCheck();
    return true;
}

void QDatabaseManager::checkConnectionNow()
{
    QCoreFunction(m_thread.get()).call(this, &QDatabaseManager::connectionCheckTask);
}

bool QDatabaseManager::arePluginsStarted() const
{
    return m_pluginsStarted;
}

// Report statements

bool QDatabaseManager::isReportQueryAllowed(const QString &statement)
{
    // Upper case lets the patterns ignore case. "SELECT a FROM t;" gives one part and passes;
    // "SELECT 1; DROP TABLE t" gives two and is refused, as is "SELECT a INTO b FROM t". The test
    // knows no SQL quoting, so it errs on the strict side: a semicolon inside a literal, or a
    // blank after the final semicolon, makes a second part. A statement that begins with WITH or a
    // comment is refused too.
    const QString upper = statement.toUpper();
    static const QRegularExpression select(QStringLiteral("\\s*SELECT\\W"));
    static const QRegularExpression into(QStringLiteral("\\WINTO\\W"));
    // Anchored at the start, so a SELECT further on, as in an INSERT, does not count.
    const QRegularExpressionMatch match = select.match(
        upper, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
    return match.hasMatch() && !into.match(upper).hasMatch()
        && upper.split(QLatin1Char(';'), Qt::SkipEmptyParts).size() == 1;
}

void QDatabaseManager::runReportQuery(IfCmd *command, const QString &source)
{
    if (!command)
        return;
    auto report = QIfHolder<IfReportCreate>::adopt(qIfCast<IfReportCreate>(command));
    if (!report) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    const QReportCreateReq *request = qCmdRequest<QReportCreate>(command);
    QReportCreateRes *response = qCmdResponse<QReportCreate>(command);
    // Checked before the driver sees the text: some drivers run a statement
    // already to describe its result.
    if (!isReportQueryAllowed(request->query)) {
        command->finish(QCmdResult::PermissionDenied);
        return;
    }
    QSqlQuery query(m_database);
    if (!query.prepare(request->query)) {
        logSqlError(query, source + QStringLiteral("(report)"));
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    if (!query.exec()) {
        logSqlError(query, source + QStringLiteral("(report)"));
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    // Keeps the index within the five values: 7 becomes 5 and -1 becomes 0.
    const int values = qBound(0, request->columnsCount, 5);
    while (query.next()) {
        QReportCreateRow row;
        // Columns are read by position: time, name, source, count, then the values from 4 on. A
        // column that the statement does not return reads as an empty value, which converts to 0.
        // For an invalid time Qt gives 0 for year, month and day, but -1 for hour, minute and
        // second.
        const QDateTime time = QDatabaseDialect::readDateTime(query.value(0));
        row.date.year = time.date().year();
        row.date.month = time.date().month();
        row.date.day = time.date().day();
        row.time.hour = time.time().hour();
        row.time.minute = time.time().minute();
        row.time.second = time.time().second();
        row.name = query.value(1).toString();
        row.source = query.value(2).toInt();
        row.count = query.value(3).toLongLong();
        for (int i = 0; i < values; ++i)
            row.values[i] = query.value(4 + i).toLongLong();
        response->rows.append(row);
    }
    command->setResult(true);
}

void QDatabaseManager::logSqlError(const QSqlQuery &query, const QString &source)
{
    logCore(QStringLiteral("SQL ERROR"), source);
    logCore(query.lastQuery(), source);
    logCore(query.lastError().text(), source);
    // During a backup (which holds the database thread) any error but a row
    // that the target holds already fails the backup.
    if (m_backupRun.running && isBackupFailure(query.lastError())) {
        // Takes the first table named in the statement: "INSERT INTO events (id) VALUES (1)"
        // yields events, and a dotted name is kept whole. A quoted name does not match, and then
        // the name of the running plug-in stands in for the table.
        static const QRegularExpression table(
            QStringLiteral("\\b(?:INTO|FROM|UPDATE)\\s+([A-Za-z_][A-Za-z_0-9.]*)"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = table.match(query.lastQuery());
        noteBackupFailure(
            match.hasMatch() ? match.captured(1) : m_backupRun.plugin, query.lastError().text());
    }
}

// Helpers

void QDatabaseManager::log(const QString &text, const QString &source)
{
    // Text logged before init has set m_app is dropped.
    if (m_app)
        m_app->log()->log(text, source, QStringLiteral("Core"));
}

void QDatabaseManager::logCore(const QString &text, const QString &source)
{
    log(text, source);
}

QDateTime QDatabaseManager::now() const
{
    // An empty m_clock means that no clock was set, and the local wall clock is used.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString QDatabaseManager::connectionName(const char *base) const
{
    const QString name = QString::fromLatin1(base);
    // Connection names are shared by the whole process: instance 0 uses "database", instance 2
    // uses "database.2", so two managers do not replace each other's connection.
    return m_instance == 0 ? name : name + QLatin1Char('.') + QString::number(m_instance);
}
