#pragma once

// The console's built-in plug-in "DatabaseManager", for the server's databases:
// it names itself, keeps the shell given to initialize, registers its message
// group with the core's type registry and three pages with the view manager:
// "DatabaseManagerConfigView" and "DatabaseManagerConfigViewWizard" (the
// database page, given the plug-in; the second takes the wizard's form) and
// "DatabaseBackupConfigView". unregister leaves them registered.

#include "client/shell/builtinplugin.h"

class QKivPluginDatabaseManager : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    QKivPluginDatabaseManager(QObject *parent, bool askReconnect, const QString &convertPath);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;

    bool askReconnect() const { return m_askReconnect; }
    // The folder the page offers for the import of an old Access database.
    QString convertPath() const { return m_convertPath; }

private:
    const bool m_askReconnect;
    const QString m_convertPath;
};
