#pragma once

// A side panel of a live or archive main view: a splitter of panel items at
// the left, right or bottom edge (the part of the view name after its last
// "."). Undocked it lies outside the view and slides in and out; docked it
// takes its room from the layout area. A strip along its inner edge (the
// edge toward the layout area, "resizeEdge") shows the resize cursor, and a
// drag on it resizes the panel through the main view. Its keys: "hasSettings",
// "panelDocked", "panelGeometry", "useToolBar", "viewUuidList" and
// "viewSizes".
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

class QMainViewPanelItem;
class QPropertyAnimation;
class QSplitter;
class QToolButton;

class QMainViewPanel : public QViewWidget
{
    Q_OBJECT

public:
    QMainViewPanel(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, bool floating, QWidget *parent);

    // The default tabs of a left panel, the player of an archive view's
    // bottom panel; nothing once the panel has stored settings.
    void addDefaultContent();
    void showLayoutsToolBar();
    int preferredWidth(int limit) const;
    int preferredHeight(int limit) const;
    void setPanelGeometry(int x, int y, int width, int height);
    void slideIn(const QPoint &point);
    void slideOut(const QPoint &point, bool atOnce);
    bool isEmpty() const;

    bool isPanelHidden() const { return m_hidden; }
    bool isDocked() const { return m_docked; }
    bool isBusy() const { return m_busy; }
    bool hasSettings() const { return m_hasSettings; }
    int orientation() const { return m_orientation; }
    QList<QMainViewPanelItem *> panelItems() const;
    QToolButton *dockButton() const;
    // The strip along the inner edge that resizes the panel.
    static constexpr int kEdgeWidth = 3;

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

signals:
    void dockedChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

public slots:
    void save();
    void dockPanel(bool docked);
    void onShowFinished();
    void onHideFinished();
    void appendView();
    void removeView(const QString &name);
    void onAdminloginChanged(bool loggedIn);

private:
    QMainViewPanelItem *makeItem(const QString &name);
    void applyWindowKind();
    void setDockButtons(bool checked);

    const QConsoleServices m_services;
    QContextData m_panelContext;
    QSplitter *m_splitter;
    int m_orientation;
    bool m_hidden = true;
    bool m_docked = false;
    bool m_busy = false;
    bool m_hasSettings = false;
    bool m_floating;
    bool m_useToolBar = false;
    QWidget *m_horizontalHeader;
    QWidget *m_edge;
    QWidget *m_verticalHeader;
    QToolButton *m_horizontalAdd;
    QToolButton *m_horizontalDock;
    QToolButton *m_verticalAdd;
    QToolButton *m_verticalDock;
    QPropertyAnimation *m_showAnimation = nullptr;
    QPropertyAnimation *m_hideAnimation = nullptr;
};
