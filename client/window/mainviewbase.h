#pragma once

// The common base of the live and the archive main view: the window's layout
// area ("WindowMainView") and three dockable side panels. An undocked panel
// lies outside the view and slides in when the mouse reaches its edge (or,
// with auto-show off, when its button is pressed) and out again 500 ms after
// the mouse left it; a docked panel takes its room from the layout area.
// Panel borders are dragged to resize the panels: a docked panel follows on
// release, an undocked one at once. No panel grows past 0.9 of the view.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

#include <QRect>

class QDragMoveEvent;
class QMainViewPanel;
class QMouseEvent;
class QRubberBand;
class QTimer;
class QToolButton;

class QMainViewBase : public QViewWidget
{
    Q_OBJECT

public:
    // archiveMode: 0 live, 1 archive; every child view inherits it.
    QMainViewBase(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, int archiveMode, QWidget *parent);
    ~QMainViewBase() override;

    void setAutoShowPanels(bool on);
    bool autoShowPanels() const { return m_autoShowPanels; }

    QWidget *layoutArea() const { return m_layoutArea; }
    QMainViewPanel *leftPanel() const { return m_left; }
    QMainViewPanel *rightPanel() const { return m_right; }
    QMainViewPanel *bottomPanel() const { return m_bottom; }
    // The rectangle of the layout area (computed also without one).
    QRect centralRect() const { return m_central; }
    bool isResizing() const { return m_resizingLeft || m_resizingRight || m_resizingBottom; }
    int pendingHideChecks() const;

public slots:
    void updateWidgetsGeometry();
    void updateCentralWidgetGeometry();
    void checkIfHideLeftPanel();
    void checkIfHideRightPanel();
    void checkIfHideBottomPanel();
    void checkIfShowLeftPanel();
    void checkIfShowRightPanel();
    void checkIfShowBottomPanel();
    void showLeftPanel();
    void showRightPanel();
    void showBottomPanel();
    void onMouseMoved(QWidget *widget, QMouseEvent *event);
    void onMouseDragMoved(QWidget *widget, QDragMoveEvent *event);
    void onMousePressed(QWidget *widget, QMouseEvent *event);
    void onMouseReleased(QWidget *widget, QMouseEvent *event);
    void onMouseEvent(QWidget *widget, QPoint pos);
    void onAdminloginChanged(bool loggedIn);
    int leftPanelWidth();
    int rightPanelWidth();
    int bottomPanelHeight();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QMainViewPanel *makePanel(const QString &side, const QString &group);
    QToolButton *makeButton(const QString &name, Qt::ArrowType arrow);
    QTimer *makeHideTimer(void (QMainViewBase::*check)());
    void updateButtons();
    void hoverBorders(const QPoint &p);
    void dragBorder(const QPoint &p);
    void setResizing(bool &flag, bool on, Qt::CursorShape shape);
    // Left offset and docked width of the bottom panel's row.
    int bottomLeft();
    int bottomRight();

    const QConsoleServices m_services;
    QWidget *m_layoutArea = nullptr;
    QMainViewPanel *m_left;
    QMainViewPanel *m_right;
    QMainViewPanel *m_bottom;
    QToolButton *m_leftButton;
    QToolButton *m_rightButton;
    QToolButton *m_bottomButton;
    QRubberBand *m_leftBand;
    QRubberBand *m_rightBand;
    QRubberBand *m_bottomBand;
    QTimer *m_hideLeft;
    QTimer *m_hideRight;
    QTimer *m_hideBottom;
    const int m_edgeWidth = 8;
    const int m_buttonWidth = 16;
    bool m_autoShowPanels = true;
    bool m_resizingLeft = false;
    bool m_resizingRight = false;
    bool m_resizingBottom = false;
    bool m_pressed = false;
    QRect m_central;
};
