#pragma once

// The database manager as its owners and its plug-ins see it, and the
// interface of a database plug-in.
//
// Every server part that keeps tables builds one IfDatabasePlugin in its own
// plug-in init, looks the manager up with
//     pluginManager->queryPlugin("Database", IfDatabaseManager::kId, &out)
// and hands the plug-in to addDatabasePlugin. The manager calls every
// operation of a plug-in but name and description on its database thread.

#include "core/ifunknown.h"

#include <QString>

class QDatabaseDialect;
class QSqlDatabase;
class QSqlQuery;
struct IfCmd;
struct IfDatabasePlugin;
struct IfTaskScheduler;

// The manager's face towards the owners. Not counted: the core plug-in
// manager owns the manager.
struct IfDatabaseManager : IfUnknownInterface
{
    Q_IF_ID("{8F27EE4C-52C5-42CA-899A-B40333D0F318}")

    /** Slot 1: stores the plug-in under its name with a reference; a plug-in
        of the same name replaces the earlier one, whose reference is
        released. Before the manager's load only. */
    virtual void addDatabasePlugin(IfDatabasePlugin *plugin) = 0;
    /** Slot 2. */
    virtual ~IfDatabaseManager() = default;
};

// What the manager offers its plug-ins. Borrowed; valid from the plug-in's
// init to its exit.
struct IfDatabaseManagerEx : IfUnknownInterface
{
    Q_IF_ID("{E00B90F9-234E-4F77-B62E-620B9AE498C8}")

    /** Slot 1. */
    virtual QString ownerName() = 0;
    /** Slot 2: the database thread. */
    virtual IfTaskScheduler *taskScheduler() = 0;
    /** Slot 3: the main connection; used on the database thread only. */
    virtual QSqlDatabase *database() = 0;
    /** Slot 4: the back end keeps its database in files (every kind but 0). */
    virtual bool isFileBased() = 0;
    /** Slot 5: a read-only database: plug-ins create no tables. */
    virtual bool isReadOnly() = 0;
    /** Slot 6: the message and progress of the running backup; any thread. */
    virtual void setBackupState(const QString &message, qint32 progress) = 0;
    /** Slot 7: the running backup was cancelled (or none runs); any thread. */
    virtual bool isBackupStopped() = 0;
    /** Slot 8: runs a report statement (a ReportCreate command) on the main
        connection; only a single SELECT passes. */
    virtual void runReportQuery(IfCmd *command, const QString &source) = 0;
    /** Slot 9: logs "SQL ERROR", the statement and the driver's error text. */
    virtual void logSqlError(const QSqlQuery &query, const QString &source) = 0;
    /** Slot 10: the SQL dialect of the main and the backup connection. */
    virtual const QDatabaseDialect &dialect() = 0;
    /** Slot 11: after a failed transaction on the main connection: closes it
        and opens it again with the same parameters, so that nothing of the
        failed transaction is left in the driver (a driver may believe a
        transaction open that the database has rolled back already, and then
        commit each later statement on its own). The plug-ins stay started;
        statements prepared on the old connection are invalid. False when it
        could not be opened (the connection check tries again). Database
        thread. */
    virtual bool reopenDatabase() = 0;
    /** Slot 12: what the running backup copied of one table: the rows, and
        the driver's error when the copy failed. An error fails the backup:
        no later plug-in is called and no clean-up runs. Database thread. */
    virtual void reportBackup(const QString &table, qint64 rows, const QString &error) = 0;
    /** Slot 13. */
    virtual ~IfDatabaseManagerEx() = default;
};

// A database plug-in. Counted. Times are milliseconds since 1970-01-01 UTC.
struct IfDatabasePlugin : IfUnknownObject
{
    Q_IF_ID("{A606ECFF-1C05-4400-A950-A296400721A4}")

    /** Slot 4: unique name; any thread. */
    virtual QString name() = 0;
    /** Slot 5: display name; any thread. */
    virtual QString description() = 0;
    /** Slot 6: at load, before the connection opens; keeps the manager. */
    virtual void init(IfDatabaseManagerEx *manager) = 0;
    /** Slot 7: after a successful open; creates the plug-in's tables. */
    virtual void start() = 0;
    /** Slot 8: copies the rows between from and to into the target, polling
        IfDatabaseManagerEx::isBackupStopped, and tells
        IfDatabaseManagerEx::reportBackup what it copied of each table or why
        that failed. */
    virtual void backup(QSqlDatabase *target, qint64 from, qint64 to) = 0;
    /** Slot 9: deletes the rows older than to. */
    virtual void cleanup(qint64 to) = 0;
    /** Slot 10: before the connection closes. */
    virtual void stop() = 0;
    /** Slot 11: at unload; releases what init built. */
    virtual void exit() = 0;
};

// Optional: a plug-in that imports the data of an old Access event database.
struct IfDatabaseAccessImport : IfUnknownObject
{
    Q_IF_ID("{A9F725EE-786A-4C52-95AD-5FA9570F75B1}")

    /** Slot 4: adds the number of imported items to itemCount. */
    virtual void importAccessDatabase(QSqlDatabase *source, IfCmd *command, qint32 &itemCount) = 0;
};
