#include "client/plugins/databasemanager/kivplugindatabasemanager.h"

#include "messages/database_messages/databasemessages.h"

QKivPluginDatabaseManager::QKivPluginDatabaseManager(
    QObject *parent, bool askReconnect, const QString &convertPath)
    : QKivBuiltinPlugin("DatabaseManager", &registerDatabaseMessages, parent)
    , m_askReconnect(askReconnect)
    , m_convertPath(convertPath)
{ }
