#include "client/plugins/serial/kivpluginserial.h"

#include "messages/serial_messages/serialmessages.h"

QKivPluginSerial::QKivPluginSerial(QObject *parent)
    : QKivBuiltinPlugin("Serial", &registerSerialMessages, parent)
{ }
