#pragma once

// The shell's PTZ manager and e-map manager. Their operations come with the
// PTZ and e-map views; for now the e-map manager only follows the
// connection's loadSettings and saveSettings.
//
// GUI thread only.
//
// The least that the window layer needs of them for now: the live layer
// (client/live) replaces the PTZ manager and the archive layer (client/archive)
// the e-map manager, each through its shell module
// (kivmodule.h), and this file goes.

#include "client/shell/ptzmanagerinterface.h"

#include <QObject>

class GlobalSettingsInterface;
class KivInterface;

class QPtzManager : public QObject, public PTZManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(PTZManagerInterface)

public:
    explicit QPtzManager(KivInterface *shell);

private:
    KivInterface *m_shell;
};

class QEmapManager : public QObject, public EmapManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(EmapManagerInterface)

public:
    QEmapManager(KivInterface *shell, QObject *parent);

    // Between the connection's loadSettings and saveSettings.
    bool isLoaded() const { return m_loaded; }

private slots:
    void onLoadSettings();
    void onSaveSettings();

private:
    KivInterface *m_shell;
    bool m_loaded = false;
};
