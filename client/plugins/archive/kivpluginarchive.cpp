#include "client/plugins/archive/kivpluginarchive.h"

QKivPluginArchive::QKivPluginArchive(QObject *parent)
    : QKivBuiltinPlugin("Archive", nullptr, parent)
{ }
