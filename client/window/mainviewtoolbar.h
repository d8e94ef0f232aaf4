#pragma once

// The toolbar at the right end of the main view header: the three input
// context actions, the dock button, the application menu and the connection
// action, and a one-time hint on administrator mode.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"

#include <QPointer>
#include <QToolBar>

class QBalloonToolTip;
class QMainViewWidget;

class QMainViewToolBar : public QToolBar
{
    Q_OBJECT

public:
    QMainViewToolBar(
        const QConsoleServices &services, const QHash<QString, QVariant> &context, QWidget *parent);

    void setMainView(QMainViewWidget *mainView);
    void updateDockIcon();

    bool isHintPending() const { return m_hintPending; }

public slots:
    void about();
    void showMenu();
    void dockHeader();
    void onLoginChanged(bool loggedIn);

private:
    const QConsoleServices m_services;
    QContextData m_context;
    QPointer<QMainViewWidget> m_mainView;
    QBalloonToolTip *m_balloon;
    bool m_hintPending = true;
    QAction *m_adminLoginAction = nullptr;
    QAction *m_connectionAction = nullptr;
    QAction *m_menuAction;
    QAction *m_dockAction;
    QAction *m_aboutAction;
    QAction *m_viewContextAction = nullptr;
    QAction *m_zoomContextAction = nullptr;
    QAction *m_ptzContextAction = nullptr;
};
