#include "client/plugins/pos/kivpluginpos.h"

#include "messages/pos_messages/posmessages.h"

QKivPluginPos::QKivPluginPos(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("Pos", &registerPosMessages, ownerName, parent)
{ }
