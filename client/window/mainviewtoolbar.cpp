/*
 * Builds the tool bar of the main view and the application menu that opens from it. The menu is
 * put together anew each time it opens, from the actions of the current page and of the shell's
 * main menu, so it follows their present state. The main view arrives through setMainView() after
 * construction, and until then the methods that use it cope with a null pointer. After a logout
 * the bar may also show a balloon that explains how to return to administrator mode.
 */
#include "client/window/mainviewtoolbar.h"

#include "client/shell/adminmanager.h"

#include "client/shell/actionmanager.h"
#include "client/shell/dealerdatainterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/balloontooltip.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/aboutdialog.h"
#include "client/window/kiv.h"
#include "client/window/mainviewwidget.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace {

QIcon shellIcon(const QConsoleServices &services, const QString &name, int mode = IconNormal)
{
    return services.icons().icon(name, mode);
}

} // namespace

QMainViewToolBar::QMainViewToolBar(
    const QConsoleServices &services, const QHash<QString, QVariant> &context, QWidget *parent)
    : QToolBar(parent)
    , m_services(services)
    , m_context(context)
    , m_balloon(new QBalloonToolTip(this))
{
    setObjectName(QStringLiteral("MainViewToolBar"));
    m_balloon->setObjectName(QStringLiteral("balloonToolTip"));
    const QHash<QString, QVariant> values = m_context.toHash();
    ActionManagerInterface &actions = services.actionManager();
    // createAction() may return null, so every action made here is checked before it is added. An
    // object name that the action already has is kept.
    auto create = [&](const char *name) -> QAction * {
        QAction *action = actions.createAction(this, QLatin1String(name), values);
        if (action && action->objectName().isEmpty())
            action->setObjectName(QLatin1String(name));
        return action;
    };
    // Not placed on the bar: this action appears only in the menu that showMenu() builds.
    m_adminLoginAction = create("AdminLoginAction");
    m_connectionAction = create("ConnectionAction");
    m_menuAction
        = new QAction(shellIcon(services, QStringLiteral("menu")), tr("Application menu"), this);
    m_dockAction = new QAction(
        shellIcon(services, QStringLiteral("pin_up"), IconActive), tr("Dock header"), this);
    m_aboutAction = new QAction(shellIcon(services, QStringLiteral("kiv")),
        tr("About ") + services.dealerData().longName(), this);
    m_viewContextAction = create("InputDeviceContextChangeAction.view");
    m_zoomContextAction = create("InputDeviceContextChangeAction.zoom");
    m_ptzContextAction = create("InputDeviceContextChangeAction.ptz");

    addSeparator();
    // A nested bar holds the three input mode actions together as one widget of the outer bar.
    auto *contexts = new QToolBar(this);
    for (QAction *action : {m_viewContextAction, m_zoomContextAction, m_ptzContextAction}) {
        if (action)
            contexts->addAction(action);
    }
    addWidget(contexts);
    addSeparator();
    auto *spacer = new QToolBar(this);
    spacer->setMinimumWidth(20);
    addWidget(spacer);
    addAction(m_dockAction);
    addAction(m_menuAction);
    if (m_connectionAction)
        addAction(m_connectionAction);
    // Has to follow the last added action, because the size hint covers only what the bar holds at
    // this point.
    setMinimumSize(sizeHint());

    connect(m_aboutAction, &QAction::triggered, this, &QMainViewToolBar::about);
    connect(m_menuAction, &QAction::triggered, this, &QMainViewToolBar::showMenu);
    connect(m_dockAction, &QAction::triggered, this, &QMainViewToolBar::dockHeader);
    connect(
        &services.admin(), &QAdminManager::loginChanged, this, &QMainViewToolBar::onLoginChanged);
}

// The dock icon was drawn for a bar without a view, so it is refreshed from the real header state.
void QMainViewToolBar::setMainView(QMainViewWidget *mainView)
{
    m_mainView = mainView;
    updateDockIcon();
}

void QMainViewToolBar::about()
{
    QAboutDialog dialog(m_services.dealerData(), this);
    QPopupRunner::execDialog(&dialog);
}

// The menu is local and does not own the actions added to it, so they survive when it is
// destroyed. Disabled actions are left out and not greyed.
void QMainViewToolBar::showMenu()
{
    QMenu menu(this);
    if (m_adminLoginAction)
        menu.addAction(m_adminLoginAction);
    // QMenu by default collapses neighbouring separators and hides those at its ends, so a group
    // without enabled actions leaves no double line.
    menu.addSeparator();
    if (m_mainView) {
        for (QAction *action : m_mainView->currentPageActions()) {
            if (action->isEnabled())
                menu.addAction(action);
        }
        menu.addSeparator();
    }
    for (QAction *action : m_services.mainMenu().menuActions()) {
        if (action && action->isEnabled())
            menu.addAction(action);
    }
    menu.addSeparator();
    menu.addAction(m_aboutAction);
    QPopupRunner::execMenu(&menu, QCursor::pos());
    update();
}

// The icon is read back from the view after the change and not derived from the click, so it shows
// the state the view really has.
void QMainViewToolBar::dockHeader()
{
    if (m_mainView)
        m_mainView->setHeaderDocked(!m_mainView->isHeaderDocked());
    updateDockIcon();
}

void QMainViewToolBar::updateDockIcon()
{
    // Without a main view the header counts as docked.
    const bool docked = !m_mainView || m_mainView->isHeaderDocked();
    m_dockAction->setIcon(
        shellIcon(m_services, QStringLiteral("pin_up"), docked ? IconActive : IconInactive));
}

// Shows the hint on a logout, and only while it is pending and the address is new. An early return
// leaves m_hintPending set, so a later logout can still show it.
void QMainViewToolBar::onLoginChanged(bool loggedIn)
{
    // The connection's new-address flag: set while the connection was made to
    // a profile just added that is no server address.
    if (loggedIn || !m_hintPending || !m_services.connection().isNewAddress())
        return;
    m_balloon->setText(tr("Choose <b>Enter administrator mode</b> from the main menu to switch to "
                          "administrator mode. You can modify application settings only when in "
                          "administrator mode."));
    // The balloon is placed in screen coordinates: for a bar of 400 by 30 pixels, the point (199,
    // 14) inside it is mapped to the screen.
    m_balloon->showAt(mapToGlobal(rect().center()));
    // Cleared after showing, so the next logout does not repeat the hint.
    m_hintPending = false;
}
