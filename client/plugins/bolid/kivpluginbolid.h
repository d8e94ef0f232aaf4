#pragma once

// The console's built-in plug-in "Bolid", for the alarm panels: it names
// itself, keeps the shell given to initialize and registers its message group
// with the core's type registry on initialize. Its views and view factories
// come with the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginBolid : public QKivBuiltinOwnerPlugin
{
    Q_OBJECT

public:
    QKivPluginBolid(const QString &ownerName, QObject *parent = nullptr);
};
