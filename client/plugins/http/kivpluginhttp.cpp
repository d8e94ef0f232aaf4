#include "client/plugins/http/kivpluginhttp.h"

#include "messages/http_messages/httpmessages.h"

QKivPluginHttp::QKivPluginHttp(QObject *parent)
    : QKivBuiltinPlugin("Http", &registerHttpMessages, parent)
{ }
