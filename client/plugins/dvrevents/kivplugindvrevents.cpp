#include "client/plugins/dvrevents/kivplugindvrevents.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"

QKivPluginDvrEvents::QKivPluginDvrEvents(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("DvrEvents", &registerDvrEventsMessages, ownerName, parent)
{ }
