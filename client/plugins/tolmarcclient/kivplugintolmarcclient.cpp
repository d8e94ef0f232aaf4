#include "client/plugins/tolmarcclient/kivplugintolmarcclient.h"

#include "messages/server_manager_client_messages/tmclientmessages.h"

QKivPluginTolmarcClient::QKivPluginTolmarcClient(QObject *parent)
    : QKivBuiltinPlugin("TolmarcClient", &registerTmClientMessages, parent)
{ }
