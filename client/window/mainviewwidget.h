#pragma once

// The page of a connected operator window: a header with the tab bar over a
// stack of pages, one per tab. Every tab names a view type; its page is a
// view of that type, created the first time it is shown. The tab types are
// kept in the global settings group as "mainTabs".
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

#include <QHash>
#include <QStringList>

class QDragMoveEvent;
class QMainViewHeader;
class QMouseEvent;
class QTimer;

class QMainViewWidget : public QViewWidget
{
    Q_OBJECT

public:
    QMainViewWidget(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);

    void addTab(const QString &type);
    void removeTab(const QString &type);
    void addDefaultTabs();
    void showPage(const QString &type);
    QStringList tabTypes() const;
    void setPagesGeometry(int x, int y, int width, int height);
    bool isHeaderDocked() const;
    void setHeaderDocked(bool docked);
    QList<QAction *> currentPageActions() const;

    // Handed to every page that is a main view base, now and when created.
    void setAutoShowPanels(bool on);
    QMainViewHeader *header() const { return m_header; }
    QHash<QString, QWidget *> pages() const { return m_pages; }

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

public slots:
    void onDockedChanged();
    void onMouseMoved(QWidget *widget, QMouseEvent *event);
    void onMouseDragMoved(QWidget *widget, QDragMoveEvent *event);
    void hideHeader();
    void onMouseEvent(QWidget *widget, QPoint pos);
    void updateWidgetsGeometry();
    void currentTabChanged(int index);
    void onTabMoved(int from, int to);
    void editTabs();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyAutoShow(QWidget *page);

    const QConsoleServices m_services;
    QMainViewHeader *m_header;
    QHash<QString, QWidget *> m_pages;
    QTimer *m_hideTimer;
    bool m_autoShowPanels = true;
    bool m_autoShowSet = false;
};
