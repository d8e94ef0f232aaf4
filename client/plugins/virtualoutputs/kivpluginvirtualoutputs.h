#pragma once

// The console's built-in plug-in "VirtualOutputs", for the server's virtual
// outputs: it names itself and keeps the shell given to initialize. It
// registers nothing: the server's virtual outputs have no view, action or
// scheduler item of their own in the console.

#include "client/shell/builtinplugin.h"

class QKivPluginVirtualOutputs : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginVirtualOutputs(QObject *parent = nullptr);
};
