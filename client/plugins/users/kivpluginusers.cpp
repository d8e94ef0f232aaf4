#include "client/plugins/users/kivpluginusers.h"

#include "messages/user_messages/usermessages.h"

QKivPluginUsers::QKivPluginUsers(QObject *parent)
    : QKivBuiltinPlugin("Users", &registerUserMessages, parent)
{ }
