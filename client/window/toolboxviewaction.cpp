/*
 * Keeps a menu action in step with the login state and, when triggered, restores and activates the
 * toolbox window.
 */
#include "client/window/toolboxviewaction.h"

#include "client/shell/adminmanager.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/iconmanager.h"
#include "client/window/toolboxview.h"

QToolboxViewAction::QToolboxViewAction(const QConsoleServices &services, QObject *parent)
    : QAction(parent)
    , m_root(services.root())
{
    setText(tr("UI Toolbox"));
    setIcon(services.icons().icon(QStringLiteral("toolbox")));
    // Sets the starting state; the signal below reports only later changes.
    setEnabled(services.admin().isLoggedIn());
    connect(&services.admin(), &QAdminManager::loginChanged, this, &QAction::setEnabled);
    connect(this, &QAction::triggered, this, &QToolboxViewAction::showObjectsView);
}

void QToolboxViewAction::showObjectsView()
{
    // Looked up on each trigger, so a missing window just means nothing happens.
    QWidget *toolbox = m_root.toolboxWindow();
    if (!toolbox)
        return;
    toolbox->showNormal();
    toolbox->activateWindow();
}
