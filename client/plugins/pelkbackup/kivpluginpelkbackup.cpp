#include "client/plugins/pelkbackup/kivpluginpelkbackup.h"

QKivPluginPelkBackup::QKivPluginPelkBackup(QObject *parent)
    : QKivBuiltinPlugin("PelkBackup", nullptr, parent)
{ }
