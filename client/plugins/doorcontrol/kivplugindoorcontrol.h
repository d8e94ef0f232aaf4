#pragma once

// The console's built-in plug-in "DoorControl", for access control and doors:
// it names itself, keeps the shell given to initialize and registers its
// message group with the core's type registry on initialize. Its views and view
// factories come with the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginDoorControl : public QKivBuiltinOwnerPlugin
{
    Q_OBJECT

public:
    QKivPluginDoorControl(const QString &ownerName, QObject *parent = nullptr);
};
