#pragma once

// One item of a main view panel: a tab widget whose tabs are views of any
// type that may live in a panel. Each tab keeps its identifier, its view type
// and the context values chosen for it; the item stores them as the lists
// "viewUuids", "viewTypes", "viewTitles" and "viewContexts" in tab order.
// While the administrator is logged in the item shows add and close buttons.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

class QPanelItemTabWidget;
class QToolButton;

class QMainViewPanelItem : public QViewWidget
{
    Q_OBJECT

public:
    // orientation: Qt::Horizontal for an item of the bottom panel.
    QMainViewPanelItem(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, int orientation, QWidget *parent);

    // A tab with a new view of the type; false when none was created. The
    // item saves itself either way.
    bool addView(const QString &type, const QString &title, const QString &tabId,
        const QHash<QString, QVariant> &contextValues);
    // Asks for the first view in the add-view dialog; whether one was requested.
    bool addFirstView();

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

signals:
    void removeRequested(const QString &name);

public slots:
    void onCloseButton();
    void onAddButton();

private:
    QWidget *makeToolBar(bool horizontal);

    const QConsoleServices m_services;
    int m_orientation;
    bool m_loading = false;
    QPanelItemTabWidget *m_tabs;
    QWidget *m_horizontalBar;
    QWidget *m_verticalBar;
};
