#pragma once

// The console's built-in plug-in "PelkBackup", for the video servers' backup
// tasks: with the backup manager (the core plug-in "PelkBackup") present it
// registers the "Backup" page ("PelkBackupConfig" among the "Other" views);
// without it initialize registers nothing and fails, and the console has no
// backup page.

#include "client/shell/builtinplugin.h"

class QKivPluginPelkBackup : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginPelkBackup(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
};
