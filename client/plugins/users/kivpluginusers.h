#pragma once

// The console's built-in plug-in "Users", for the server's users and groups: it
// names itself, keeps the shell given to initialize and registers its message
// group with the core's type registry on initialize. Its views and view
// factories come with the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginUsers : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginUsers(QObject *parent = nullptr);
};
