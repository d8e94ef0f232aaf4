#pragma once

// The console's built-in plug-in "Archive", for the local archives: it names
// itself, keeps the shell given to initialize and registers nothing yet. Its
// views and view factories come with the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginArchive : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginArchive(QObject *parent = nullptr);
};
