#pragma once

// The console's built-in plug-in "Dvrs", for the recorders of the server: it
// names itself, keeps the shell given to initialize and registers its message
// group with the core's type registry on initialize. Its views and view
// factories come with the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginDvrs : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginDvrs(QObject *parent = nullptr);
};
