/*
 * Places the layout area and the three panels around it, and turns pointer events into sliding and
 * resizing. Moves without a button start hide timers for shown panels the pointer is outside of,
 * test the edge strips when auto-show is on, and set the m_resizing flags near a panel border. A
 * left press outside the free layout area sets m_pressed, later moves drag the flagged borders,
 * and the release gives a docked panel the size its rubber band marked. Panel sizes are read
 * first, then the panels are placed, and the central rectangle gets what docked panels and visible
 * buttons leave.
 */
#include "client/window/mainviewbase.h"

#include "client/shell/adminmanager.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/viewmanager.h"
#include "client/window/mainviewpanel.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QTimer>
#include <QToolButton>

namespace {

// Tests the widget itself and then each parentWidget(), which also leads from a window to its
// parent, so a button deep inside a dialog counts as inside it. A null widget gives false.
template <class T> bool isInside(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<T *>(w))
            return true;
    }
    return false;
}

bool isInsideMenuOrDialog(QWidget *widget)
{
    return isInside<QMenu>(widget) || isInside<QDialog>(widget);
}

bool isInsidePanelOrHeader(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        // inherits() compares class names as text, so renaming QMainViewHeader would make this
        // test fail without a compiler error.
        if (qobject_cast<QMainViewPanel *>(w) || w->inherits("QMainViewHeader"))
            return true;
    }
    return false;
}

} // namespace

QMainViewBase::QMainViewBase(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, int archiveMode, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
{
    // The mode is set before toHash() takes the context for the layout area and before makePanel()
    // reads it, or the children would start without it. The constructor parameter hides context(),
    // hence this->.
    this->context().setArchiveMode(archiveMode);
    const QHash<QString, QVariant> values = this->context().toHash();
    // Missing settings are passed on as null groups. The result may be null as well:
    // updateCentralWidgetGeometry() tests it before use.
    m_layoutArea = services.viewManager().createView(this, QStringLiteral("WindowMainView"),
        localSettings ? localSettings->group(QStringLiteral("central")) : nullptr,
        globalSettings ? globalSettings->group(QStringLiteral("central")) : nullptr, values);

    m_leftButton = makeButton(QStringLiteral("LeftPanelButton"), Qt::RightArrow);
    m_rightButton = makeButton(QStringLiteral("RightPanelButton"), Qt::LeftArrow);
    m_bottomButton = makeButton(QStringLiteral("BottomPanelButton"), Qt::UpArrow);
    connect(m_leftButton, &QToolButton::released, this, &QMainViewBase::showLeftPanel);
    connect(m_rightButton, &QToolButton::released, this, &QMainViewBase::showRightPanel);
    connect(m_bottomButton, &QToolButton::released, this, &QMainViewBase::showBottomPanel);

    m_left = makePanel(QStringLiteral("left"), QStringLiteral("leftPanel"));
    m_right = makePanel(QStringLiteral("right"), QStringLiteral("rightPanel"));
    m_bottom = makePanel(QStringLiteral("bottom"), QStringLiteral("bottomPanel"));
    // Children stack in order of creation, from below: left, right, bottom. The two calls turn
    // that into bottom, left, right, so an undocked side panel covers the bottom panel where they
    // overlap.
    m_bottom->stackUnder(m_right);
    m_bottom->stackUnder(m_left);

    m_leftBand = new QRubberBand(QRubberBand::Line, this);
    m_leftBand->setObjectName(QStringLiteral("leftBand"));
    m_rightBand = new QRubberBand(QRubberBand::Line, this);
    m_rightBand->setObjectName(QStringLiteral("rightBand"));
    m_bottomBand = new QRubberBand(QRubberBand::Line, this);
    m_bottomBand->setObjectName(QStringLiteral("bottomBand"));
    for (QRubberBand *band : {m_leftBand, m_rightBand, m_bottomBand})
        band->hide();

    m_hideLeft = makeHideTimer(&QMainViewBase::checkIfHideLeftPanel);
    m_hideRight = makeHideTimer(&QMainViewBase::checkIfHideRightPanel);
    m_hideBottom = makeHideTimer(&QMainViewBase::checkIfHideBottomPanel);

    // Connected only after panels, bands and timers exist, because the handlers use them without
    // null tests. The lambdas capture this, so none may run once the view is gone.
    QConsolePointerHandlers handlers;
    handlers.moved = [this](QWidget *widget, QMouseEvent *e) { onMouseMoved(widget, e); };
    handlers.pressed = [this](QWidget *widget, QMouseEvent *e) { onMousePressed(widget, e); };
    handlers.released = [this](QWidget *widget, QMouseEvent *e) { onMouseReleased(widget, e); };
    handlers.dragMoved
        = [this](QWidget *widget, QDragMoveEvent *e) { onMouseDragMoved(widget, e); };
    services.root().connectPointer(this, handlers);
    connect(
        &services.admin(), &QAdminManager::loginChanged, this, &QMainViewBase::onAdminloginChanged);

    // Without global settings or a stored value the panel keeps the geometry it has.
    for (QMainViewPanel *panel : {m_right, m_left, m_bottom}) {
        GlobalSettingsInterface *group = panel->globalSettings();
        const QByteArray geometry
            = group ? group->value(QStringLiteral("panelGeometry")).toByteArray() : QByteArray();
        if (!geometry.isEmpty())
            panel->restoreGeometry(geometry);
    }
}

// Override cursors form a stack shared by the whole application. Each flag still set stands for
// one cursor pushed by setResizing(), which has to be popped here or it would outlive the view.
QMainViewBase::~QMainViewBase()
{
    for (bool flag : {m_resizingLeft, m_resizingRight, m_resizingBottom}) {
        if (flag)
            QApplication::restoreOverrideCursor();
    }
}

QMainViewPanel *QMainViewBase::makePanel(const QString &side, const QString &group)
{
    auto *panel = new QMainViewPanel(m_services, QStringLiteral("MainViewPanel.") + side,
        localSettings() ? localSettings()->group(group) : nullptr,
        globalSettings() ? globalSettings()->group(group) : nullptr, context().toHash(), false,
        this);
    connect(panel, &QMainViewPanel::dockedChanged, this, &QMainViewBase::updateWidgetsGeometry);
    return panel;
}

QToolButton *QMainViewBase::makeButton(const QString &name, Qt::ArrowType arrow)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    // An auto-raise button is drawn flat, so the filled background keeps whatever lies beneath the
    // strip from showing through.
    button->setAutoFillBackground(true);
    button->hide();
    return button;
}

QTimer *QMainViewBase::makeHideTimer(void (QMainViewBase::*check)())
{
    // One pending check per panel: a move outside the panel starts it only
    // when none is pending, so the first check comes 500 ms after the first
    // such move however many follow.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, this, check);
    return timer;
}

// Gives 0 to 3. Docked panels can count too, since onMouseEvent() starts their timers as well.
int QMainViewBase::pendingHideChecks() const
{
    return int(m_hideLeft->isActive()) + int(m_hideRight->isActive())
        + int(m_hideBottom->isActive());
}

// Both calls read the new flag: the first shows or hides the buttons, the second gives the layout
// area the room they free or takes it back.
void QMainViewBase::setAutoShowPanels(bool on)
{
    m_autoShowPanels = on;
    updateButtons();
    updateWidgetsGeometry();
}

void QMainViewBase::updateButtons()
{
    const bool admin = m_services.admin().isLoggedIn();
    const std::pair<QToolButton *, QMainViewPanel *> pairs[]
        = {{m_leftButton, m_left}, {m_rightButton, m_right}, {m_bottomButton, m_bottom}};
    for (const auto &pair : pairs) {
        // An empty panel gets a button only for an administrator. updateCentralWidgetGeometry()
        // repeats this condition to reserve the button's room, so the two have to change together.
        const bool shown
            = !m_autoShowPanels && !pair.second->isDocked() && (admin || !pair.second->isEmpty());
        pair.first->setVisible(shown);
        if (shown)
            pair.first->raise();
    }
}

// The argument is 0.9 of the view's width, rounded down: 900 for a view 1000 wide, 899 for one of
// 999.
int QMainViewBase::leftPanelWidth()
{
    return m_left->preferredWidth(int(0.9 * width()));
}

int QMainViewBase::rightPanelWidth()
{
    return m_right->preferredWidth(int(0.9 * width()));
}

int QMainViewBase::bottomPanelHeight()
{
    return m_bottom->preferredHeight(int(0.9 * height()));
}

// An undocked left panel gives 0, because it lies over the bottom panel instead of beside it.
int QMainViewBase::bottomLeft()
{
    return m_left->isDocked() ? leftPanelWidth() : 0;
}

int QMainViewBase::bottomRight()
{
    return m_right->isDocked() ? rightPanelWidth() : 0;
}

void QMainViewBase::resizeEvent(QResizeEvent *event)
{
    QViewWidget::resizeEvent(event);
    updateWidgetsGeometry();
}

// Resizes of a hidden view are ignored by updateWidgetsGeometry(), so the layout is caught up
// here. Qt marks the widget visible before it sends this event, so the visibility test passes.
void QMainViewBase::showEvent(QShowEvent *event)
{
    QViewWidget::showEvent(event);
    updateWidgetsGeometry();
}

void QMainViewBase::updateWidgetsGeometry()
{
    // A hidden view has no size of its own yet: placing the panels then
    // would store the sizes of a view that is never seen.
    if (!isVisible())
        return;
    const int w = width();
    const int h = height();
    const int L = leftPanelWidth();
    const int R = rightPanelWidth();
    const int B = bottomPanelHeight();
    // A docked panel is placed inside the view even if it is marked hidden.
    auto out = [](QMainViewPanel *panel) { return panel->isPanelHidden() && !panel->isDocked(); };
    // In a view 1000 wide, a left panel of 200 goes to x = -200 when out and to 0 otherwise; a
    // right panel of 200 goes to 1000 or 800.
    m_left->setPanelGeometry(out(m_left) ? -L : 0, 0, L, h);
    m_right->setPanelGeometry(out(m_right) ? w : w - R, 0, R, h);
    const int a = bottomLeft();
    const int r = bottomRight();
    // The bottom panel fills the row between docked side panels: with 200 docked on the left and
    // nothing on the right, it starts at 200 and is 800 wide.
    m_bottom->setPanelGeometry(a, out(m_bottom) ? h : h - B, w - a - r, B);
    m_leftButton->setGeometry(0, 0, m_buttonWidth, h);
    m_rightButton->setGeometry(w - m_buttonWidth, 0, m_buttonWidth, h);
    m_bottomButton->setGeometry(0, h - m_buttonWidth, w, m_buttonWidth);
    updateCentralWidgetGeometry();
}

// Starts from the whole view and takes off what is in use. For 1000 x 600 with the left panel
// docked at 200, a button on the right and the bottom panel docked at 150, the result is x = 200,
// width 1000 - 200 - 16 = 784, height 450. Nothing is taken from the top, so y stays 0.
void QMainViewBase::updateCentralWidgetGeometry()
{
    int x = 0;
    int w = width();
    int h = height();
    if (m_left->isDocked()) {
        x += leftPanelWidth();
        w -= leftPanelWidth();
    }
    if (m_right->isDocked())
        w -= rightPanelWidth();
    if (m_bottom->isDocked())
        h -= bottomPanelHeight();
    if (!m_autoShowPanels) {
        const bool admin = m_services.admin().isLoggedIn();
        auto counts = [admin](QMainViewPanel *panel) {
            return !panel->isDocked() && (admin || !panel->isEmpty());
        };
        if (counts(m_left)) {
            x += m_buttonWidth;
            w -= m_buttonWidth;
        }
        if (counts(m_right))
            w -= m_buttonWidth;
        if (counts(m_bottom))
            h -= m_buttonWidth;
    }
    m_central = QRect(x, 0, w, h);
    if (m_layoutArea)
        m_layoutArea->setGeometry(m_central);
}

void QMainViewBase::onMouseEvent(QWidget *widget, QPoint pos)
{
    // Positions arrive relative to the widget under the pointer; with a null widget, pos is taken
    // as view coordinates already.
    const QPoint p = widget ? mapFromGlobal(widget->mapToGlobal(pos)) : pos;
    const std::pair<QMainViewPanel *, QTimer *> checks[]
        = {{m_left, m_hideLeft}, {m_right, m_hideRight}, {m_bottom, m_hideBottom}};
    // Docked panels are not left out here; their timer runs and the hide check then returns
    // without doing anything.
    for (const auto &check : checks) {
        if (!check.first->isPanelHidden() && !check.first->frameGeometry().contains(p)
            && !check.second->isActive())
            check.second->start();
    }
    // The hide timers above are started in either case; only sliding in is held back, so moving
    // over one panel or the header does not open another panel.
    if (isInsidePanelOrHeader(widget) || !m_autoShowPanels)
        return;
    // The checks read QCursor::pos() themselves, so the event only triggers them.
    checkIfShowLeftPanel();
    checkIfShowRightPanel();
    checkIfShowBottomPanel();
}

void QMainViewBase::checkIfShowLeftPanel()
{
    if (!m_left->isPanelHidden())
        return;
    const QRect strip(mapToGlobal(QPoint(-3, -3)), QSize(m_edgeWidth + 3, height() - 6));
    if (strip.contains(QCursor::pos()))
        m_left->slideIn(QPoint(0, 0));
}

void QMainViewBase::checkIfShowRightPanel()
{
    if (!m_right->isPanelHidden())
        return;
    // Eight pixels inside the edge and three outside it: for a view 1000 wide the strip covers x
    // from 992 to 1002, in global coordinates like the cursor position.
    const QRect strip(
        mapToGlobal(QPoint(width() - m_edgeWidth, -3)), QSize(m_edgeWidth + 3, height() + 6));
    if (strip.contains(QCursor::pos()))
        m_right->slideIn(QPoint(width() - rightPanelWidth(), 0));
}

void QMainViewBase::checkIfShowBottomPanel()
{
    if (!m_bottom->isPanelHidden())
        return;
    const int a = bottomLeft();
    const int b = a + bottomRight();
    // The strip spares the columns of docked side panels. With 1000 wide and the left panel docked
    // at 200, it starts at 197 and is 1000 - 200 + 6 = 806 wide.
    const QRect strip(mapToGlobal(QPoint(a - 3, height() - m_edgeWidth)),
        QSize(width() - b + 6, m_edgeWidth + 3));
    if (strip.contains(QCursor::pos()))
        m_bottom->slideIn(QPoint(a, height() - bottomPanelHeight()));
}

// Runs when the timer fires and looks at the cursor as it is then, so a mouse that came back in
// the meantime keeps the panel open. The next move outside starts a new timer.
void QMainViewBase::checkIfHideLeftPanel()
{
    if (m_left->isPanelHidden() || m_left->isDocked())
        return;
    const QRect frame(
        mapToGlobal(m_left->frameGeometry().topLeft()), m_left->frameGeometry().size());
    // Three pixels of slack are given on the view's outer sides, none on the side facing the
    // layout area.
    if (!frame.adjusted(-3, -3, 0, 3).contains(QCursor::pos()))
        m_left->slideOut(QPoint(-leftPanelWidth(), 0), false);
}

void QMainViewBase::checkIfHideRightPanel()
{
    if (m_right->isPanelHidden() || m_right->isDocked())
        return;
    const QRect frame(
        mapToGlobal(m_right->frameGeometry().topLeft()), m_right->frameGeometry().size());
    if (!frame.adjusted(0, -3, 3, 3).contains(QCursor::pos()))
        m_right->slideOut(QPoint(frameGeometry().width(), 0), false);
}

void QMainViewBase::checkIfHideBottomPanel()
{
    if (m_bottom->isPanelHidden() || m_bottom->isDocked())
        return;
    const QRect frame(
        mapToGlobal(m_bottom->frameGeometry().topLeft()), m_bottom->frameGeometry().size());
    if (!frame.adjusted(-3, 0, 3, 3).contains(QCursor::pos()))
        m_bottom->slideOut(QPoint(bottomLeft(), frameGeometry().height()), false);
}

void QMainViewBase::showLeftPanel()
{
    m_left->slideIn(QPoint(0, 0));
}

void QMainViewBase::showRightPanel()
{
    m_right->slideIn(QPoint(width() - rightPanelWidth(), 0));
}

void QMainViewBase::showBottomPanel()
{
    m_bottom->slideIn(QPoint(bottomLeft(), height() - bottomPanelHeight()));
}

void QMainViewBase::onMouseMoved(QWidget *widget, QMouseEvent *event)
{
    if (!isVisible())
        return;
    // While a button is down hoverBorders() is not called, so the flags found at the press stay
    // set even when the pointer runs off the narrow border strip. Global positions are used
    // because event->pos() is relative to the widget that got the event.
    if (event->buttons() == Qt::NoButton && !isInsideMenuOrDialog(widget)) {
        onMouseEvent(widget, event->pos());
        hoverBorders(mapFromGlobal(event->globalPos()));
    } else if (m_pressed) {
        dragBorder(mapFromGlobal(event->globalPos()));
    }
}

// A drag and drop towards an edge can slide a panel in as a plain move does, but it never touches
// the border flags.
void QMainViewBase::onMouseDragMoved(QWidget *widget, QDragMoveEvent *event)
{
    if (!isVisible() || isInsideMenuOrDialog(widget))
        return;
    onMouseEvent(widget, event->pos());
}

// Returning on an unchanged state keeps one push matched to one pop. hoverBorders() comes here on
// every move, and without the test the cursor stack would grow each time.
void QMainViewBase::setResizing(bool &flag, bool on, Qt::CursorShape shape)
{
    if (flag == on)
        return;
    flag = on;
    if (on)
        QApplication::setOverrideCursor(QCursor(shape));
    else
        QApplication::restoreOverrideCursor();
}

// Sets all three flags afresh, clearing the flag of a hidden panel. Near a corner two can be set
// at once, and the drag then resizes both panels.
void QMainViewBase::hoverBorders(const QPoint &p)
{
    const int w = width();
    const int h = height();
    if (!m_left->isPanelHidden()) {
        const int L = leftPanelWidth();
        // The strip is five pixels wide, mostly on the panel's side: for L = 200 it covers x from
        // 196 to 200. On the right, with w = 1000 and R = 200, it covers 799 to 803.
        setResizing(m_resizingLeft, QRect(L - 4, 0, 5, h).contains(p), Qt::SplitHCursor);
    } else {
        setResizing(m_resizingLeft, false, Qt::SplitHCursor);
    }
    if (!m_right->isPanelHidden()) {
        const int R = rightPanelWidth();
        setResizing(m_resizingRight, QRect(w - R - 1, 0, 5, h).contains(p), Qt::SplitHCursor);
    } else {
        setResizing(m_resizingRight, false, Qt::SplitHCursor);
    }
    if (!m_bottom->isPanelHidden()) {
        const int a = bottomLeft();
        const int b = a + bottomRight();
        const int B = bottomPanelHeight();
        setResizing(m_resizingBottom, QRect(a, h - B - 1, w - b, 5).contains(p), Qt::SplitVCursor);
    } else {
        setResizing(m_resizingBottom, false, Qt::SplitVCursor);
    }
}

// A docked panel only moves its band here, which leaves the layout area alone until the release;
// an undocked panel is resized directly. Positions outside the limits are skipped, so band or
// panel stays at the last accepted place.
void QMainViewBase::dragBorder(const QPoint &p)
{
    const int w = width();
    const int h = height();
    if (m_resizingLeft) {
        const int x = p.x();
        // Both side panels together may take 0.9 of the width: at 1000 with a right panel of 300,
        // x can reach 600. The right panel counts even when undocked or hidden. The new width must
        // also exceed the minimum hint, not just equal it.
        if (x + rightPanelWidth() <= 0.9 * w && m_left->minimumSizeHint().width() < x) {
            if (m_left->isDocked()) {
                m_leftBand->setGeometry(x - 2, 0, 4, h);
                m_leftBand->show();
            } else {
                m_left->setPanelGeometry(0, 0, x, h);
            }
        }
    }
    if (m_resizingRight) {
        const int x = p.x();
        const int newWidth = w - x;
        if (newWidth + leftPanelWidth() <= 0.9 * w
            && m_right->minimumSizeHint().width() < newWidth) {
            if (m_right->isDocked()) {
                m_rightBand->setGeometry(x - 2, 0, 4, h);
                m_rightBand->show();
            } else {
                m_right->setPanelGeometry(x, 0, newWidth, h);
            }
        }
    }
    if (m_resizingBottom) {
        const int newHeight = h - p.y();
        const int a = bottomLeft();
        const int r = bottomRight();
        // Only the height limits this one: in a view 600 high the panel can reach 540, which is y
        // = 60.
        if (newHeight <= 0.9 * h && m_bottom->minimumSizeHint().height() < newHeight) {
            if (m_bottom->isDocked()) {
                m_bottomBand->setGeometry(a, p.y() - 2, w - a - r, 4);
                m_bottomBand->show();
            } else {
                m_bottom->setPanelGeometry(a, p.y(), w - a - r, newHeight);
            }
        }
    }
}

void QMainViewBase::onMousePressed(QWidget *widget, QMouseEvent *event)
{
    Q_UNUSED(widget)
    if (!isVisible())
        return;
    const QPoint p = mapFromGlobal(event->globalPos());
    // Undocked panels lie over the central rectangle, so their areas are cut out before a press
    // counts as one on the layout area.
    const bool inLayout = m_central.contains(p) && !m_left->geometry().contains(p)
        && !m_right->geometry().contains(p) && !m_bottom->geometry().contains(p);
    if (inLayout) {
        m_left->slideOut(QPoint(-leftPanelWidth(), y()), true);
        m_right->slideOut(QPoint(frameGeometry().width(), y()), true);
        m_bottom->slideOut(QPoint(bottomLeft(), frameGeometry().height()), true);
        return;
    }
    // Left must be the only button down; pressing it while another is held starts no resize.
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton) {
        // A press on a panel's edge starts the resize, whether or not a move
        // without a button came first (those reach only widgets that track
        // the mouse).
        hoverBorders(p);
        // Set even if no border was hit; dragBorder() then finds no flag and does nothing.
        m_pressed = true;
    }
}

// There is no visibility test here, unlike in the other handlers, so a view hidden during a drag
// still clears its flags and gives back the cursor. A visible band means a docked panel was
// dragged; an undocked one already has its size.
void QMainViewBase::onMouseReleased(QWidget *, QMouseEvent *)
{
    m_pressed = false;
    const int w = width();
    const int h = height();
    if (m_resizingLeft) {
        setResizing(m_resizingLeft, false, Qt::SplitHCursor);
        if (m_leftBand->isVisible()) {
            // The band was placed two pixels left of the mouse, so adding 2 restores the position:
            // mouse at 250, band at 248, new width 250.
            m_left->setPanelGeometry(0, 0, m_leftBand->x() + 2, h);
            m_leftBand->hide();
            // Asked after the left panel has been resized, because the bottom panel has to start
            // at its new edge.
            const int a = bottomLeft();
            m_bottom->setPanelGeometry(a, m_bottom->y(), w - a - bottomRight(), m_bottom->height());
            updateCentralWidgetGeometry();
        }
    }
    if (m_resizingRight) {
        setResizing(m_resizingRight, false, Qt::SplitHCursor);
        if (m_rightBand->isVisible()) {
            const int x = m_rightBand->x() + 2;
            m_right->setPanelGeometry(x, 0, w - x, h);
            m_rightBand->hide();
            const int a = bottomLeft();
            m_bottom->setPanelGeometry(a, m_bottom->y(), w - a - bottomRight(), m_bottom->height());
            updateCentralWidgetGeometry();
        }
    }
    if (m_resizingBottom) {
        setResizing(m_resizingBottom, false, Qt::SplitVCursor);
        if (m_bottomBand->isVisible()) {
            const int y = m_bottomBand->y() + 2;
            // The band already spans the row between docked side panels, so its x and width are
            // reused. With h = 600 and the band at 398, the panel gets y = 400 and height 200.
            m_bottom->setPanelGeometry(m_bottomBand->x(), y, m_bottomBand->width(), h - y);
            m_bottomBand->hide();
            updateCentralWidgetGeometry();
        }
    }
}

void QMainViewBase::onAdminloginChanged(bool)
{
    // With auto-show on no button is shown and no room is kept for one, so the login changes
    // nothing in the layout.
    if (m_autoShowPanels)
        return;
    updateButtons();
    updateWidgetsGeometry();
}
