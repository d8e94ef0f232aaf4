#pragma once

// The console's built-in plug-in "Persons", for the persons: it names itself,
// keeps the shell given to initialize and registers its message group with the
// core's type registry on initialize. Its views and view factories come with
// the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginPersons : public QKivBuiltinOwnerPlugin
{
    Q_OBJECT

public:
    QKivPluginPersons(const QString &ownerName, QObject *parent = nullptr);
};
