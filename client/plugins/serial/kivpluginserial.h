#pragma once

// The console's built-in plug-in "Serial", for the serial ports: it names
// itself, registers its message group with the core's type registry and the
// serial port pages and scheduler items with the shell's view manager on
// initialize.

#include "client/shell/builtinplugin.h"

class QKivPluginSerial : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginSerial(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
};
