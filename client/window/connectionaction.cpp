#include "client/window/connectionaction.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/window/connectionmanager.h"

QConnectionAction::QConnectionAction(
    KivInterface *shell, const QString &, const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_shell(shell)
{
    connect(this, &QAction::triggered, this, &QConnectionAction::connectToServer);
    if (QConnectionManager *manager = shell ? shell->connection() : nullptr)
        connect(manager, qOverload<bool>(&QConnectionManager::connectionStateChanged), this,
            &QConnectionAction::connectionStateChanged);
    connectionStateChanged();
}

void QConnectionAction::connectionStateChanged()
{
    QConnectionManager *manager = m_shell ? m_shell->connection() : nullptr;
    const bool connected = manager && manager->isConnected();
    IconManagerInterface *icons = m_shell ? m_shell->iconManager() : nullptr;
    const QString icon = connected ? QStringLiteral("disconnect") : QStringLiteral("connect");
    setIcon(icons ? icons->icon(icon) : QIcon());
    setText(connected ? tr("Disconnect") : tr("Connect"));
}

void QConnectionAction::connectToServer()
{
    QConnectionManager *manager = m_shell ? m_shell->connection() : nullptr;
    if (!manager)
        return;
    if (manager->isConnected()) {
        if (QPrompt::question(nullptr, tr("KIV"), tr("Are you sure you want do disconnect?"),
                QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok)
            manager->disconnect();
        return;
    }
    QConnectionAddress local;
    local.id = QStringLiteral("connection1");
    manager->connect(local);
}
