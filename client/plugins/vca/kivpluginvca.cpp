#include "client/plugins/vca/kivpluginvca.h"

#include "messages/vca_messages/vcamessages.h"

QKivPluginVca::QKivPluginVca(QObject *parent)
    : QKivBuiltinPlugin("Vca", &registerVcaMessages, parent)
{ }
