#pragma once

// The shell's PTZ manager, archive service and e-map manager. Their
// operations come with the PTZ, archive and e-map views; for now the archive
// has no players and the e-map manager only follows the connection's
// loadSettings and saveSettings.
//
// GUI thread only.
//
// The least that the window layer needs of them for now: the live layer
// (client/live) replaces the PTZ manager and the archive layer (client/archive)
// the archive service and the e-map manager, each through its shell module
// (kivmodule.h), and this file goes.

#include "client/shell/archiveinterface.h"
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

class QKivArchive : public QObject, public ArchiveInterface
{
    Q_OBJECT
    Q_INTERFACES(ArchiveInterface)

public:
    QKivArchive(QObject *parent, KivInterface *shell);
    ~QKivArchive() override;

    void init();
    void shutdown();

    int playerCount() override { return 0; }
    ArchivePlayerInterface *player(int) override { return nullptr; }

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
