#pragma once

// The shell's e-map manager. Its operations come with the e-map views; for
// now it only follows the connection's loadSettings and saveSettings.
//
// GUI thread only.
//
// The least that the window layer needs of it for now: the archive layer
// (client/archive) replaces it through its shell module (kivmodule.h), and
// this file goes.

#include "client/shell/ptzmanagerinterface.h"

#include <QObject>

class GlobalSettingsInterface;
class KivInterface;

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
