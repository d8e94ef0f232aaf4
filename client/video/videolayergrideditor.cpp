/*
 * Lets the mouse resize one view of a grid layout and draws the rectangle the view would take. A
 * press in an edge zone starts a drag, moves snap the dragged edge to grid lines and keep the last
 * rectangle the layout's settings accept, and a release writes that rectangle. The event handler
 * and the drawing share the drag's fields and the highlight under the display's mutex; the final
 * write comes after the unlock.
 */
#include "client/video/videolayergrideditor.h"

#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/videorendererinterface.h"

#include <QMouseEvent>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QWidget>

QVideoLayerGridEditor::QVideoLayerGridEditor(
    const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_services(services)
    , m_widget(widget)
    , m_display(display)
    , m_renderer(display ? display->renderer() : nullptr)
{
    m_highlight.setEasingCurve(QEasingCurve::OutCirc);
}

QVideoLayerGridEditor::~QVideoLayerGridEditor() = default;

void QVideoLayerGridEditor::start(IfTaskScheduler *)
{
    QMutexLocker locker(m_display->mutex());
    m_highlight.setClock(m_display->animationClock());
    m_highlight.setEasingCurve(QEasingCurve::OutCirc);
    m_highlight.reset();
}

QVideoLayerGridEditor::Edge QVideoLayerGridEditor::edgeAt(const QRect &r, const QPoint &point)
{
    // The corner overlaps both edge strips, so it is tested first. QRect's right and bottom are
    // inclusive: for a view of 100 by 80 at the origin the corner covers x 97 to 106 and y 77 to
    // 86.
    if (QRect(r.bottomRight() - QPoint(2, 2), QSize(10, 10)).contains(point))
        return Corner;
    if (QRect(r.topRight() - QPoint(2, 0), QSize(5, r.height())).contains(point))
        return Right;
    if (QRect(r.bottomLeft() - QPoint(0, 2), QSize(r.width(), 5)).contains(point))
        return Bottom;
    return None;
}

bool QVideoLayerGridEditor::zoneAt(const QPoint &point, int *view, Edge *edge) const
{
    // The zones reach a few pixels past the view, so at a shared border the lower view index wins.
    // The outputs are written only on success.
    for (int i = 0; i < m_display->viewCount(); ++i) {
        const Edge e = edgeAt(m_display->viewRect(i), point);
        if (e != None) {
            *view = i;
            *edge = e;
            return true;
        }
    }
    return false;
}

void QVideoLayerGridEditor::setCursorFor(Edge edge)
{
    if (!m_widget)
        return;
    switch (edge) {
    case Right:
        m_widget->setCursor(Qt::SizeHorCursor);
        break;
    case Bottom:
        m_widget->setCursor(Qt::SizeVerCursor);
        break;
    case Corner:
        m_widget->setCursor(Qt::SizeFDiagCursor);
        break;
    default:
        m_widget->unsetCursor();
        break;
    }
}

void QVideoLayerGridEditor::endDrag()
{
    // An edge of None is what handleEvent takes for "no drag", so a later release is left to
    // others.
    m_edge = None;
    m_view = -1;
    m_newRect = QRect();
    if (m_widget)
        m_widget->unsetCursor();
    m_highlight.reset();
}

bool QVideoLayerGridEditor::handleEvent(QEvent *event)
{
    QMutexLocker locker(m_display->mutex());
    auto *settings = dynamic_cast<GridLayoutSettingsInterfaceEx *>(m_display->gridLayoutSettings());
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint point = static_cast<QMouseEvent *>(event)->pos();
        if (m_edge == None) {
            if (!m_display->isAdminMode() || m_display->viewCount() == 0)
                return false;
            int view = -1;
            Edge edge = None;
            if (!zoneAt(point, &view, &edge)) {
                if (m_widget)
                    m_widget->unsetCursor();
                return false;
            }
            setCursorFor(edge);
            return true;
        }
        const QSize size = m_display->size();
        const QSize grid = m_display->gridSize();
        QRect result = m_newRect;
        if ((m_edge == Right || m_edge == Corner) && size.width() > 0)
            result.setRight(int(grid.width() * point.x() / double(size.width()) + 0.5) - 1);
        if ((m_edge == Bottom || m_edge == Corner) && size.height() > 0)
            result.setBottom(int(grid.height() * point.y() / double(size.height()) + 0.5) - 1);
        // An edge pulled past its opposite side makes the rectangle invalid. A refused rectangle
        // leaves the last accepted one in place, and a release writes that.
        if (result.isValid() && result != m_newRect && settings
            && settings->checkRect(m_view, result)) {
            m_newRect = result;
            m_highlight.animateTo(QRectF(m_display->mapGridRect(result)), 10);
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        if (!m_display->isAdminMode() || m_display->viewCount() == 0)
            return false;
        int view = -1;
        Edge edge = None;
        if (!zoneAt(static_cast<QMouseEvent *>(event)->pos(), &view, &edge))
            return false;
        m_edge = edge;
        setCursorFor(edge);
        // Starting from the view's present cells means that a release without a move writes the
        // same rectangle back.
        m_newRect = m_display->viewGridRect(view);
        m_view = view;
        m_highlight.setRect(QRectF(m_display->mapGridRect(m_newRect)));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (m_edge == None)
            return false;
        // Copied first, because endDrag clears both fields.
        const int view = m_view;
        const QRect rect = m_newRect;
        endDrag();
        // The layout tells its users of the change: not under the lock.
        locker.unlock();
        if (settings)
            settings->setRect(view, rect);
        return true;
    }
    case QEvent::Leave:
        // Leaving the widget gives the drag up without writing anything to the layout.
        if (m_edge != None)
            endDrag();
        return true;
    default:
        return false;
    }
}

void QVideoLayerGridEditor::render()
{
    QMutexLocker locker(m_display->mutex());
    const QRectF rect = m_highlight.rect();
    if (rect.isNull() || !m_renderer)
        return;
    m_renderer->fillRect(rect, QColor(0, 255, 0, 32));
    const QColor line(0, 255, 0, 128);
    // Three outlines, one pixel apart, make a thicker border around the faint fill.
    m_renderer->drawRect(rect, line);
    m_renderer->drawRect(rect.adjusted(1, 1, -1, -1), line);
    m_renderer->drawRect(rect.adjusted(-1, -1, 1, 1), line);
}
