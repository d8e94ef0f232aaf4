#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"

#include "messages/door_messages/doormessages.h"

QKivPluginDoorControl::QKivPluginDoorControl(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("DoorControl", &registerDoorMessages, ownerName, parent)
{ }
