#include "client/plugins/tolmarc/kivplugintolmarc.h"

#include "messages/tolmarc_messages/tolmarcmessages.h"

QKivPluginTolmarc::QKivPluginTolmarc(QObject *parent)
    : QKivBuiltinPlugin("Tolmarc", &registerTolmarcMessages, parent)
{ }
