#pragma once

// The console's built-in plug-in "VirtualOutputs", for the server's virtual
// outputs: it names itself, keeps the shell given to initialize and registers
// nothing yet. Its views and view factories come with the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginVirtualOutputs : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginVirtualOutputs(QObject *parent = nullptr);
};
