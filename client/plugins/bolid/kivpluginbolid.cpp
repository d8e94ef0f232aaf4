#include "client/plugins/bolid/kivpluginbolid.h"

#include "messages/bolid_messages/bolidmessages.h"

QKivPluginBolid::QKivPluginBolid(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("Bolid", &registerBolidMessages, ownerName, parent)
{ }
