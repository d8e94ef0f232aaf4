#pragma once

// The console's built-in plug-in "Tolmarc", for the management server's own
// administration: it names itself, keeps the shell given to initialize,
// registers its message group with the core's type registry and the views
// "CmdServerConfigView" and "CmdServerConfigViewWizard" (a command server's
// settings, by name only), the category "Tme" and in it "TmeConsoleView"
// (the server's log).

#include "client/shell/builtinplugin.h"

class QKivPluginTolmarc : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginTolmarc(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
};
