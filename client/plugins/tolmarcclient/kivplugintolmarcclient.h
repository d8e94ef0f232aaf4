#pragma once

// The console's built-in plug-in "TolmarcClient", for the server's
// administration: it names itself, keeps the shell given to initialize and
// registers its message group with the core's type registry on initialize. Its
// views and view factories come with the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginTolmarcClient : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginTolmarcClient(QObject *parent = nullptr);
};
