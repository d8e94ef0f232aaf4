#include "client/window/toolboxviewaction.h"

#include "client/shell/adminmanager.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/adminaccess.h"
#include "client/window/toolboxview.h"

QToolboxViewAction::QToolboxViewAction(KivInterface *shell, QObject *parent)
    : QAction(parent)
    , m_shell(shell)
{
    setText(tr("UI Toolbox"));
    if (IconManagerInterface *icons = shell ? shell->iconManager() : nullptr)
        setIcon(icons->icon(QStringLiteral("toolbox")));
    setEnabled(QAdminAccess::isLoggedIn(shell));
    if (QAdminManager *manager = shell ? shell->admin() : nullptr)
        connect(manager, &QAdminManager::loginChanged, this, &QAction::setEnabled);
    connect(this, &QAction::triggered, this, &QToolboxViewAction::showObjectsView);
}

void QToolboxViewAction::showObjectsView()
{
    ConsoleRootInterface *root = qConsoleRoot(m_shell);
    QWidget *toolbox = root ? root->toolboxWindow() : nullptr;
    if (!toolbox)
        return;
    toolbox->showNormal();
    toolbox->activateWindow();
}
