/*
 * Makes the database commands known to a registry, with one qIoRegisterType call for each type.
 * Declaring a command in the header does not register it, so a new one also needs its own line
 * here.
 */
#include "messages/database_messages/databasemessages.h"

void registerDatabaseMessages(IfIoManager *registry)
{
    if (!registry)
        return;
    qIoRegisterType<QDbSetDatabase>(registry);
    qIoRegisterType<QDbGetDatabase>(registry);
    qIoRegisterType<QDbGetStatus>(registry);
    qIoRegisterType<QDbGetPluginList>(registry);
    qIoRegisterType<QDbStartClean>(registry);
    qIoRegisterType<QDbScheduleClean>(registry);
    qIoRegisterType<QDbGetCleanupConfig>(registry);
    qIoRegisterType<QDbStartBackup>(registry);
    qIoRegisterType<QDbCancelBackup>(registry);
    qIoRegisterType<QDbGetBackupState>(registry);
    qIoRegisterType<QDbSetBackupDatabase>(registry);
    qIoRegisterType<QDbGetBackupDatabase>(registry);
    qIoRegisterType<QDbConvertAccessDatabase>(registry);
}
