#pragma once

// The console's built-in plug-in "Pelk", for the video servers: it names
// itself, keeps the shell given to initialize, registers its message group
// with the core's type registry and registers its four configuration views,
// which are reached by name only: the server list "PelkManagerConfig" and
// the camera pages "PelkCameraConfig1", "PelkCameraConfig2" and
// "PelkCameraConfig". Its factories stay registered when it unregisters.

#include "client/shell/builtinplugin.h"

class KivDevicePelk : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit KivDevicePelk(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
};
