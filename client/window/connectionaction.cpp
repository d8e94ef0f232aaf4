/*
 * Keeps the action's icon and text in step with the connection and turns a click into connect or
 * disconnect. Both slots ask isConnected() afresh, so neither relies on the text shown or on the
 * signal's argument.
 */
#include "client/window/connectionaction.h"

#include "client/shell/iconmanager.h"
#include "client/shell/prompt.h"
#include "client/widgets/connectionmanager.h"

QConnectionAction::QConnectionAction(const QConsoleServices &services, const QString &,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_services(services)
{
    connect(this, &QAction::triggered, this, &QConnectionAction::connectToServer);
    connect(&services.connection(), qOverload<bool>(&QConnectionManager::connectionStateChanged),
        this, &QConnectionAction::connectionStateChanged);
    // The signal tells only of later changes, so the first icon and text are set here.
    connectionStateChanged();
}

void QConnectionAction::connectionStateChanged()
{
    const bool connected = m_services.connection().isConnected();
    const QString icon = connected ? QStringLiteral("disconnect") : QStringLiteral("connect");
    setIcon(m_services.icons().icon(icon));
    setText(connected ? tr("Disconnect") : tr("Connect"));
}

void QConnectionAction::connectToServer()
{
    QConnectionManager *manager = &m_services.connection();
    if (manager->isConnected()) {
        if (QPrompt::question(nullptr, tr("KIV"), tr("Are you sure you want do disconnect?"),
                QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok)
            manager->disconnect();
        return;
    }
    QConnectionAddress local;
    // Only the id is filled in; the connect() below is the manager's own, not QObject's.
    local.id = QStringLiteral("connection1");
    manager->connect(local);
}
