#pragma once

// The console's built-in plug-in "Bolid", for the alarm panels: it names
// itself, registers its message group with the core's type registry, the
// alarm-panel page and the scheduler event with the shell's view manager,
// and makes the console's camera listener on the events object of its
// owner's server. The console has one instance, its own, so that one makes
// the listener.

#include "client/shell/builtinplugin.h"

class QBolidEventsList;

class QKivPluginBolid : public QKivBuiltinOwnerPlugin
{
    Q_OBJECT

public:
    QKivPluginBolid(const QString &ownerName, QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    QBolidEventsList *eventsList() const { return m_eventsList; }

private:
    QBolidEventsList *m_eventsList = nullptr;
};
