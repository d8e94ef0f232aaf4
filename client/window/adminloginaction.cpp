/*
 * An action that switches administrator mode on or off through the administrator manager.
 * loginAdmin() only acts on the manager; icon and text are set in adminLoginChanged(), which
 * follows the manager's signal.
 */
#include "client/window/adminloginaction.h"

#include "client/shell/adminlogindialog.h"
#include "client/shell/adminmanager.h"
#include "client/shell/consoleservices.h"
#include "client/shell/dealerdatainterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"

#include <QApplication>

QAdminLoginAction::QAdminLoginAction(const QConsoleServices &services, const QString &,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_admin(services.admin())
    , m_icons(services.icons())
    , m_dealer(services.dealerData())
{
    connect(&m_admin, &QAdminManager::loginChanged, this, &QAdminLoginAction::adminLoginChanged);
    connect(this, &QAction::triggered, this, &QAdminLoginAction::loginAdmin);
    // The signal reports only later changes, so the starting state is shown by hand.
    adminLoginChanged();
}

QAdminLoginAction::~QAdminLoginAction() = default;

void QAdminLoginAction::adminLoginChanged()
{
    const bool in = m_admin.isLoggedIn();
    setIcon(m_icons.icon(in ? QStringLiteral("unlocked") : QStringLiteral("locked")));
    setText(in ? tr("Leave administrator mode") : tr("Enter administrator mode"));
}

void QAdminLoginAction::loginAdmin()
{
    // Without password protection only a user with the administrator right
    // enters the mode.
    const bool refused = !m_admin.isLoginAllowed()
        || (!m_admin.isLoggedIn() && !m_admin.isEnabled() && !m_admin.hasAdministratorRight());
    // The administrator right counts only when entering with the manager not enabled; a logged-in
    // user can leave without it. isLoginAllowed() being false blocks both directions.
    if (refused) {
        QPrompt::information(QApplication::activeWindow(), m_dealer.longName(),
            tr("You don't have permission to modify application settings. Contact "
               "Administrator."),
            QMessageBox::Ok);
        return;
    }
    if (m_admin.isLoggedIn()) {
        m_admin.logOut();
    } else if (m_admin.isEnabled()) {
        QAdminLoginDialog dialog(m_admin, QApplication::activeWindow());
        QPopupRunner::execDialog(&dialog);
    } else {
        // Reached only when the manager is not enabled and the user has the administrator right,
        // as the check above has turned away the others.
        m_admin.logIn(QString());
    }
}
