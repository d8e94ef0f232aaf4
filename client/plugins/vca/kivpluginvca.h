#pragma once

// The console's built-in plug-in "Vca", for video analytics: it names itself,
// keeps the shell given to initialize, registers its message group with the
// core's type registry and the analytics views with the view manager: the
// category "Vca" with the live events ("VcaLiveView") and, outside any
// category, the event search made by name ("VcaDataView"). Unregistering
// leaves the factories with the view manager.

#include "client/shell/builtinplugin.h"

class QKivPluginVca : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginVca(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
};
