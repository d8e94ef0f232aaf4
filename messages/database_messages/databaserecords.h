#pragma once

// The records of the database group: the connection of the server's system
// and backup databases, its status, clean-up, backup and the import of an old
// Access event database. A new record holds empty strings, zeros, false and
// no list entries.

#include "framework/iorecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// One database connection. The password travels in clear in both encodings
// (the server needs it to open the connection, and the get commands return
// it to the console); keep it out of logs. options are handed to the driver
// by the server, which must filter them.
struct QDatabaseInfo
{
    QString name; // a folder when the back end keeps its database in files
    QString host;
    QString user;
    QString password;
    qint32 port = 0;
    QString options;
};
Q_IO_RECORD(QDatabaseInfo, "database_messages", Q_IO_FIELD(name), Q_IO_FIELD(host),
    Q_IO_FIELD(user), Q_IO_FIELD(password), Q_IO_FIELD(port), Q_IO_FIELD(options))

// One database plug-in of the server; name is what QStartBackupRequest's
// pluginList names.
struct QDatabasePluginInfo
{
    QString name;
    QString description;
};
Q_IO_RECORD(QDatabasePluginInfo, "database_messages", Q_IO_FIELD(name), Q_IO_FIELD(description))

struct QSetDatabaseRequest
{
    QDatabaseInfo info;
};
Q_IO_RECORD(QSetDatabaseRequest, "database_messages", Q_IO_FIELD(info))

struct QSetDatabaseResponse
{
    bool result = false; // the database opened with the new settings
    QString errorString;
};
Q_IO_RECORD(QSetDatabaseResponse, "database_messages", Q_IO_FIELD(result), Q_IO_FIELD(errorString))

struct QGetDatabaseRequest
{
};
Q_IO_EMPTY_RECORD(QGetDatabaseRequest, "database_messages")

struct QGetDatabaseResponse
{
    QDatabaseInfo info;
    bool isFileBased = false;
    bool readOnly = false;
};
Q_IO_RECORD(QGetDatabaseResponse, "database_messages", Q_IO_FIELD(info), Q_IO_FIELD(isFileBased),
    Q_IO_FIELD(readOnly))

struct QGetStatusRequest
{
};
Q_IO_EMPTY_RECORD(QGetStatusRequest, "database_messages")

struct QGetStatusResponse
{
    bool openAndReady = false;
    QString errorString;
};
Q_IO_RECORD(
    QGetStatusResponse, "database_messages", Q_IO_FIELD(openAndReady), Q_IO_FIELD(errorString))

struct QGetPluginsRequest
{
};
Q_IO_EMPTY_RECORD(QGetPluginsRequest, "database_messages")

struct QGetPluginsResponse
{
    QList<QDatabasePluginInfo> pluginList;
};
Q_IO_RECORD(QGetPluginsResponse, "database_messages", Q_IO_FIELD(pluginList))

struct QStartCleanRequest
{
    qint64 to = 0; // records older than this are removed (ms since 1970-01-01 UTC)
};
Q_IO_RECORD(QStartCleanRequest, "database_messages", Q_IO_FIELD(to))

struct QStartCleanResponse
{
    QString errorString;
};
Q_IO_RECORD(QStartCleanResponse, "database_messages", Q_IO_FIELD(errorString))

// days 0 switches the daily clean-up off.
struct QScheduleCleanRequest
{
    qint32 days = 0;
    qint32 hour = 0;
    qint32 minute = 0;
};
Q_IO_RECORD(QScheduleCleanRequest, "database_messages", Q_IO_FIELD(days), Q_IO_FIELD(hour),
    Q_IO_FIELD(minute))

struct QScheduleCleanResponse
{
};
Q_IO_EMPTY_RECORD(QScheduleCleanResponse, "database_messages")

struct QGetCleanupConfigReq
{
};
Q_IO_EMPTY_RECORD(QGetCleanupConfigReq, "database_messages")

struct QGetCleanupConfigRes
{
    qint32 days = 0;
    qint32 hour = 0;
    qint32 minute = 0;
};
Q_IO_RECORD(QGetCleanupConfigRes, "database_messages", Q_IO_FIELD(days), Q_IO_FIELD(hour),
    Q_IO_FIELD(minute))

struct QStartBackupRequest
{
    bool cleanup = false;
    qint64 from = 0;
    qint64 to = 0;
    QStringList pluginList; // QDatabasePluginInfo names
};
Q_IO_RECORD(QStartBackupRequest, "database_messages", Q_IO_FIELD(cleanup), Q_IO_FIELD(from),
    Q_IO_FIELD(to), Q_IO_FIELD(pluginList))

struct QStartBackupResponse
{
    QString errorString;
};
Q_IO_RECORD(QStartBackupResponse, "database_messages", Q_IO_FIELD(errorString))

struct QCancelBackupRequest
{
};
Q_IO_EMPTY_RECORD(QCancelBackupRequest, "database_messages")

struct QCancelBackupResponse
{
};
Q_IO_EMPTY_RECORD(QCancelBackupResponse, "database_messages")

struct QGetBackupStateRequest
{
};
Q_IO_EMPTY_RECORD(QGetBackupStateRequest, "database_messages")

// A new record has canceled false; the server answers true while no backup
// runs.
struct QGetBackupStateResponse
{
    bool canceled = false;
    QString message;
    qint32 progress = 0;
};
Q_IO_RECORD(QGetBackupStateResponse, "database_messages", Q_IO_FIELD(canceled), Q_IO_FIELD(message),
    Q_IO_FIELD(progress))

struct QSetBackupDatabaseRequest
{
    QDatabaseInfo info;
};
Q_IO_RECORD(QSetBackupDatabaseRequest, "database_messages", Q_IO_FIELD(info))

struct QSetBackupDatabaseResponse
{
};
Q_IO_EMPTY_RECORD(QSetBackupDatabaseResponse, "database_messages")

struct QGetBackupDatabaseRequest
{
};
Q_IO_EMPTY_RECORD(QGetBackupDatabaseRequest, "database_messages")

struct QGetBackupDatabaseResponse
{
    QDatabaseInfo info;
    bool isFileBased = false;
    bool readOnly = false;
};
Q_IO_RECORD(QGetBackupDatabaseResponse, "database_messages", Q_IO_FIELD(info),
    Q_IO_FIELD(isFileBased), Q_IO_FIELD(readOnly))

struct QConvertAccessDatabaseRequest
{
    QString path; // full path of the Access file
};
Q_IO_RECORD(QConvertAccessDatabaseRequest, "database_messages", Q_IO_FIELD(path))

struct QConvertAccessDatabaseResponse
{
    qint32 itemCount = 0;
};
Q_IO_RECORD(QConvertAccessDatabaseResponse, "database_messages", Q_IO_FIELD(itemCount))
