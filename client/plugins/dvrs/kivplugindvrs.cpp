#include "client/plugins/dvrs/kivplugindvrs.h"

#include "messages/dvr_manager_messages/dvrmanagermessages.h"

QKivPluginDvrs::QKivPluginDvrs(QObject *parent)
    : QKivBuiltinPlugin("Dvrs", &registerDvrManagerMessages, parent)
{ }
