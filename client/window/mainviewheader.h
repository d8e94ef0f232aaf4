#pragma once

// The header of the main view widget, 52 pixels high: the dealer logo, two
// user tool areas, the tab bar of the main tabs, the administrator's edit
// button and the main view toolbar. Docked it takes room above the pages;
// undocked it lies over them and slides away (300 ms) when the mouse leaves.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include <QFrame>
#include <QHash>
#include <QVariant>

class AdminManagerInterface;
class GlobalSettingsInterface;
class LocalSettingsInterface;
class QLabel;
class QMainViewToolBar;
class QPropertyAnimation;
class QTabBar;
class QToolAreaView;
class QToolButton;

class QMainViewHeader : public QFrame
{
    Q_OBJECT

public:
    QMainViewHeader(const QConsoleServices &services, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        bool floating, QWidget *parent);

    void slideIn();
    void slideOut();
    void placeAt(int x, int y, int width, int height);
    bool isDocked() const { return m_docked; }
    bool isHeaderHidden() const { return m_hidden; }

    QTabBar *tabBar() const { return m_tabBar; }
    QToolButton *editButton() const { return m_editButton; }
    QMainViewToolBar *toolBar() const { return m_toolBar; }

signals:
    void dockedChanged();

public slots:
    void setDocked(bool docked);
    void updateLoginState();
    void onShowFinished();
    void onHideFinished();

private:
    AdminManagerInterface &m_admin;
    bool m_docked = true;
    bool m_hidden = false;
    const bool m_floating;
    QPropertyAnimation *m_showAnimation;
    QPropertyAnimation *m_hideAnimation;
    QLabel *m_logo;
    QToolAreaView *m_toolArea1;
    QToolAreaView *m_toolArea2;
    QTabBar *m_tabBar;
    QToolButton *m_editButton;
    QMainViewToolBar *m_toolBar;
};
