#pragma once

// The view "WebView": a web page inside the console with a navigation bar,
// an address line and bookmarks. The bookmarks (name to address, in name
// order, case-sensitive) live in the global group "browserFavorites" of the
// connected server, shared by every browser view of that server; the view's
// own global group keeps whether the navigation bar is hidden outside
// administrator mode ("hideButtonsOnLogout"), its local group the page shown
// last ("currentPageUrl"). Editing bookmarks and the hide option is for the
// administrator only.
//
// Only http and https pages are loaded (see QBrowserEngine), also from
// bookmarks and from the restored page.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

#include <QMap>
#include <QVariant>

class QBrowserEngine;
class QBrowserFavoritesDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

class QBrowserViewWidget : public QViewWidget
{
    Q_OBJECT

public:
    QBrowserViewWidget(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QBrowserViewWidget() override;

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

    QMap<QString, QVariant> favorites() const { return m_favorites; }
    bool hidesButtonsOnLogout() const { return m_hideOnLogout; }
    QString currentPageUrl() const { return m_currentPageUrl; }
    // Says why an address was not shown; hidden otherwise.

public slots:
    void connectWithUrl(const QString &url);
    void connectWithUrl();
    bool addToFavorites(QString title, QString url);
    void addToFavorites();
    void removeFromFavorites(QString title);
    void back();
    void forward();
    void stop();
    // There is no home page: nothing happens.
    void home();
    void refresh();
    void manageFavorites();
    void toggleHidingButtonsOnLogout(bool on);
    void updateMenuHiddenState();
    void showConfigMenu();
    void on_WebBrowser_CommandStateChange(int command, bool enable);
    void on_WebBrowser_NavigateComplete(const QString &url);
    void updateFavoritesMenu();
    void saveCurrentPage();
    void loadCurrentPage();

protected:
    // Runs the bookmark manager modally; the result of exec.
    virtual int runFavoritesDialog(QBrowserFavoritesDialog &dialog);

private:
    void onNavigationRefused(const QString &address);
    QBrowserEngine *createEngine(QWidget *host);
    bool isAdministrator() const;

    const QConsoleServices m_services;
    QMap<QString, QVariant> m_favorites;
    QString m_currentPageUrl;
    bool m_hideOnLogout = false;
    QMenu *m_menu = nullptr;
    QAction *m_manageAction = nullptr;
    GlobalSettingsInterface *m_favoritesSettings = nullptr;
    QBrowserEngine *m_engine = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_buttons = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_stop = nullptr;
    QLineEdit *m_url = nullptr;
    QToolButton *m_addFavorite = nullptr;
    QToolButton *m_config = nullptr;
    QToolButton *m_goTo = nullptr;
};
