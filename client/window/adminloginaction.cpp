#include "client/window/adminloginaction.h"

#include "client/shell/adminlogindialog.h"
#include "client/shell/adminmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"
#include "client/window/dealerdata.h"

#include <QApplication>

QAdminLoginAction::QAdminLoginAction(
    KivInterface *kiv, const QString &, const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_kiv(kiv)
{
    if (QAdminManager *admin = m_kiv->admin())
        connect(admin, &QAdminManager::loginChanged, this, &QAdminLoginAction::adminLoginChanged);
    connect(this, &QAction::triggered, this, &QAdminLoginAction::loginAdmin);
    adminLoginChanged();
}

QAdminLoginAction::~QAdminLoginAction() = default;

void QAdminLoginAction::adminLoginChanged()
{
    QAdminManager *admin = m_kiv->admin();
    const bool in = admin && admin->isLoggedIn();
    if (IconManagerInterface *icons = m_kiv->iconManager())
        setIcon(icons->icon(in ? QStringLiteral("unlocked") : QStringLiteral("locked")));
    setText(in ? tr("Leave administrator mode") : tr("Enter administrator mode"));
}

void QAdminLoginAction::loginAdmin()
{
    QAdminManager *admin = m_kiv->admin();
    if (!admin)
        return;
    if (!admin->isLoginAllowed()) {
        DealerDataInterface *dealer = m_kiv->dealerData();
        QPrompt::information(QApplication::activeWindow(), dealer ? dealer->longName() : QString(),
            tr("You don't have permission to modify application settings. Contact "
               "Administrator."),
            QMessageBox::Ok);
        return;
    }
    if (admin->isLoggedIn()) {
        admin->logOut();
    } else if (admin->isEnabled()) {
        QAdminLoginDialog dialog(*admin, QApplication::activeWindow());
        QPopupRunner::execDialog(&dialog);
    } else {
        admin->logIn(QString());
    }
}
