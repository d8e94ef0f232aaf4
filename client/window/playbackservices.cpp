/*
 * Turns two signals of the connection manager into one loaded flag.
 */
#include "client/window/playbackservices.h"

#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"

QEmapManager::QEmapManager(KivInterface *shell, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
{
    // The interface pointer is cast across to its QObject for the string-based connects; with a
    // null shell nothing is connected and the flag stays false.
    auto *connection = dynamic_cast<QObject *>(shell ? shell->connectionManager() : nullptr);
    if (connection) {
        connect(connection, SIGNAL(loadSettings()), this, SLOT(onLoadSettings()));
        connect(connection, SIGNAL(saveSettings()), this, SLOT(onSaveSettings()));
    }
}

void QEmapManager::onLoadSettings()
{
    m_loaded = true;
}

void QEmapManager::onSaveSettings()
{
    m_loaded = false;
}
