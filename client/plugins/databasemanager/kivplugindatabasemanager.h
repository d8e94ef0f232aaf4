#pragma once

// The console's built-in plug-in "DatabaseManager", for the server's databases:
// it names itself, keeps the shell given to initialize and registers its
// message group with the core's type registry on initialize. Its views and view
// factories come with the views themselves.

#include "client/shell/builtinplugin.h"

class QKivPluginDatabaseManager : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    QKivPluginDatabaseManager(QObject *parent, bool askReconnect, const QString &convertPath);

    bool askReconnect() const { return m_askReconnect; }
    QString convertPath() const { return m_convertPath; }

private:
    const bool m_askReconnect;
    const QString m_convertPath;
};
