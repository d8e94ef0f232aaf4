#pragma once

// The console's built-in plug-in "Vca", for video analytics: it names itself,
// keeps the shell given to initialize and registers its message group with the
// core's type registry on initialize. Its views and view factories come with
// the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginVca : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginVca(QObject *parent = nullptr);
};
