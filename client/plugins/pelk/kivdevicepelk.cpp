#include "client/plugins/pelk/kivdevicepelk.h"

#include "messages/pelk_messages/pelkmessages.h"

KivDevicePelk::KivDevicePelk(QObject *parent)
    : QKivBuiltinPlugin("Pelk", &registerPelkMessages, parent)
{ }
