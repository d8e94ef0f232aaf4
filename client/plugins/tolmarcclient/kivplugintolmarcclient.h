#pragma once

// The console's built-in plug-in "TolmarcClient", for the recorders'
// reporting to the management server: it names itself, keeps the shell given
// to initialize, registers its message group with the core's type registry
// and the views "TmClientConfigView" (a recorder's reporting settings) and
// "SchedulerTolmarcSendEventConfig" (the form of the send-event action), both
// without a category, reached by name only.

#include "client/shell/builtinplugin.h"

class QKivPluginTolmarcClient : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginTolmarcClient(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
};
