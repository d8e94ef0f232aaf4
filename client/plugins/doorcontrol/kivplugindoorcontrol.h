#pragma once

// The console's built-in plug-in "DoorControl", for access control and doors:
// it names itself, keeps the shell given to initialize and registers its
// message group with the core's type registry, the category "Door" of the
// view manager and the door panels over live video (order 99, after every
// other layer) with the shell's video display factory. It follows the
// connection manager's loadSettings and saveSettings, which need nothing of
// it. Its door event listener mirrors the server's doors as the console's
// door objects.
//
// GUI thread only.

#include "client/shell/builtinplugin.h"

class QKivPluginDoorControl : public QKivBuiltinOwnerPlugin
{
    Q_OBJECT

public:
    static constexpr int kLayerOrder = 99;

    QKivPluginDoorControl(const QString &ownerName, QObject *parent = nullptr);
    ~QKivPluginDoorControl() override;

    // Always true.
    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    // Deletes the door event listener, if any; what initialize registered
    // stays with the shell's managers.
    void unregister() override;
    QObject *listener() const { return m_listener; }

public slots:
    void onLoadSettings() { }
    void onSaveSettings() { }

private:
    // The door event listener; a child of the plug-in.
    QObject *m_listener = nullptr;
};
