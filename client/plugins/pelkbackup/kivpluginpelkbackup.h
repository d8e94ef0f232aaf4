#pragma once

// The console's built-in plug-in "PelkBackup", for the video servers' backup
// tasks: it names itself, keeps the shell given to initialize and registers
// nothing yet. Its views and view factories come with the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginPelkBackup : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginPelkBackup(QObject *parent = nullptr);
};
