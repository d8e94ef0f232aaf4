#pragma once

// The command types of the database group, in registration order. All
// thirteen are commands; the group has no notifications.

#include "framework/iotype.h"
#include "messages/database_messages/databaserecords.h"

Q_IO_COMMAND(QDbSetDatabase, IfDbSetDatabase, "DbSetDatabase", QSetDatabaseRequest,
    QSetDatabaseResponse, "{BD1B654C-511B-4706-B846-44C3FA6B94A5}")
Q_IO_COMMAND(QDbGetDatabase, IfDbGetDatabase, "DbGetDatabase", QGetDatabaseRequest,
    QGetDatabaseResponse, "{00B17DF7-305C-4567-87C7-8F3043D98D8E}")
Q_IO_COMMAND(QDbGetStatus, IfDbGetStatus, "DbGetStatus", QGetStatusRequest, QGetStatusResponse,
    "{5830D4B1-E5BB-41B0-A6D7-B82F3262BF05}")
Q_IO_COMMAND(QDbGetPluginList, IfDbGetPluginList, "DbGetPluginList", QGetPluginsRequest,
    QGetPluginsResponse, "{B3F2BAAF-EADC-43B9-825B-BE6B610BB5D5}")
Q_IO_COMMAND(QDbStartClean, IfDbStartClean, "DbStartClean", QStartCleanRequest, QStartCleanResponse,
    "{4289C077-0500-4F54-BB61-8C9BBC082CF8}")
Q_IO_COMMAND(QDbScheduleClean, IfDbScheduleClean, "DbScheduleClean", QScheduleCleanRequest,
    QScheduleCleanResponse, "{D2A31067-C840-45B8-8110-8F62AB5596B4}")
Q_IO_COMMAND(QDbGetCleanupConfig, IfDbGetCleanupConfig, "DbGetCleanupConfig", QGetCleanupConfigReq,
    QGetCleanupConfigRes, "{181E9BEA-8C71-4479-A42C-3437BCF14E7E}")
Q_IO_COMMAND(QDbStartBackup, IfDbStartBackup, "DbStartBackup", QStartBackupRequest,
    QStartBackupResponse, "{7B18E976-2803-4263-B921-DC371222A564}")
Q_IO_COMMAND(QDbCancelBackup, IfDbCancelBackup, "DbCancelBackup", QCancelBackupRequest,
    QCancelBackupResponse, "{693EB7D6-6587-46BF-A60E-4E5DAE56C3A4}")
Q_IO_COMMAND(QDbGetBackupState, IfDbGetBackupState, "DbGetBackupState", QGetBackupStateRequest,
    QGetBackupStateResponse, "{8B666514-03CD-432D-90B5-4D654E700EC7}")
Q_IO_COMMAND(QDbSetBackupDatabase, IfDbSetBackupDatabase, "DbSetBackupDatabase",
    QSetBackupDatabaseRequest, QSetBackupDatabaseResponse, "{4192807B-ECA3-4967-BF4A-348C2CC1849D}")
Q_IO_COMMAND(QDbGetBackupDatabase, IfDbGetBackupDatabase, "DbGetBackupDatabase",
    QGetBackupDatabaseRequest, QGetBackupDatabaseResponse, "{EEA377B7-945A-4EFF-98AB-1A9772CD9776}")
Q_IO_COMMAND(QDbConvertAccessDatabase, IfDbConvertAccessDatabase, "DbConvertAccessDatabase",
    QConvertAccessDatabaseRequest, QConvertAccessDatabaseResponse,
    "{BB2F5802-69B6-4E28-98FA-33D807458FD3}")

// Registers the thirteen types above, in this order; ids or names already in
// the registry are refused there and the rest still registered. Null
// registry: nothing happens.
//
// Called by all three programs: TolmarcConfig from the database plug-in
// QKivPluginDatabaseManager when the shell initialises it, Brantry at
// start-up with its other groups, Tolmarc from its database manager
// QDatabaseManager at init, after it has started its database thread and
// before it sets up "object.database" and "object.database.backup".
void registerDatabaseMessages(IfIoManager *registry);
