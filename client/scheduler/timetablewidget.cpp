/*
 * Turns mouse drags over a week grid into bits of `week` and draws them. A press inside the grid
 * stores an anchor and paints one cell; later moves paint the whole rectangle between anchor and
 * pointer until the button or Ctrl is released. Nothing remembers the earlier bits, so a rectangle
 * that shrinks again leaves its cells painted.
 */
#include "client/scheduler/timetablewidget.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

QTimeTableWidget::QTimeTableWidget(QWidget *parent)
    : QWidget(parent)
    , week(kDays * kQuarters)
    , m_grid(kMargin, kMargin, kCellWidth * kQuarters, kCellHeight * kDays)
{
    resize(600, 320);
    // Key events reach only the focused widget, so without focus by click or Tab the Ctrl mode
    // would not work.
    setFocusPolicy(Qt::StrongFocus);
}

QTimeTableWidget::~QTimeTableWidget() = default;

QRect QTimeTableWidget::cellRect(int day, int quarter) const
{
    return QRect(
        kMargin + kCellWidth * quarter, kMargin + kCellHeight * day, kCellWidth, kCellHeight);
}

// Both points are relative to the grid and must not be negative, which the callers ensure by
// testing m_grid first. Taking minimum and maximum lets a drag run in any direction.
void QTimeTableWidget::paintRect(const QPoint &from, const QPoint &to)
{
    const int firstColumn = qMin(from.x(), to.x()) / kCellWidth;
    const int lastColumn = qMin(qMax(from.x(), to.x()) / kCellWidth, kQuarters - 1);
    const int firstRow = qMin(from.y(), to.y()) / kCellHeight;
    const int lastRow = qMin(qMax(from.y(), to.y()) / kCellHeight, kDays - 1);
    // The owner may have assigned an array of another size, and setBit() needs a valid index.
    // Resizing keeps the existing bits and clears added ones.
    if (week.size() != kDays * kQuarters)
        week.resize(kDays * kQuarters);
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            week.setBit(row * kQuarters + column, !m_eraseMode);
    update();
}

void QTimeTableWidget::mousePressEvent(QMouseEvent *event)
{
    // The grid's edges belong to it: the last column x 595, the last row y 299.
    if (event->button() != Qt::LeftButton || !m_grid.contains(event->pos()))
        return;
    m_dragging = true;
    m_anchor = event->pos() - m_grid.topLeft();
    paintRect(m_anchor, m_anchor);
}

void QTimeTableWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !m_grid.contains(event->pos()))
        return;
    paintRect(m_anchor, event->pos() - m_grid.topLeft());
}

void QTimeTableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void QTimeTableWidget::keyPressEvent(QKeyEvent *event)
{
    // The mode is fixed while dragging, so one drag never mixes setting and clearing.
    if (event->key() == Qt::Key_Control && !m_dragging)
        m_eraseMode = true;
}

void QTimeTableWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Control)
        return;
    m_eraseMode = false;
    // An erasing drag that went on after this would start setting cells at its next move.
    m_dragging = false;
}

void QTimeTableWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintWeek(painter);
}

void QTimeTableWidget::paintWeek(QPainter &painter)
{
    const QColor background = palette().color(backgroundRole());
    const QColor foreground = palette().color(foregroundRole());
    // An array of the wrong size is drawn as an empty week, since testBit() must not read past its
    // end.
    const bool full = week.size() == kDays * kQuarters;
    for (int day = 0; day < kDays; ++day)
        for (int quarter = 0; quarter < kQuarters; ++quarter)
            painter.fillRect(cellRect(day, quarter),
                full && week.testBit(day * kQuarters + quarter) ? QColor(Qt::darkGreen)
                                                                : background);

    painter.setPen(foreground);
    const QLocale locale;
    // QLocale counts days from 1 for Monday, hence the shift.
    for (int day = 0; day < kDays; ++day)
        painter.drawText(1, kCellHeight * (day + 1), locale.dayName(day + 1, QLocale::ShortFormat));
    // Two hours are 8 cells or 48 pixels. The label 2:00 starts at 56, 12 pixels left of its line
    // at 68.
    for (int k = 0; k <= 10; ++k)
        painter.drawText(56 + 48 * k, 15, QStringLiteral("%1:00").arg(2 + 2 * k));

    painter.setOpacity(0.2);
    painter.setBrush(Qt::NoBrush);
    for (int day = 0; day < kDays; ++day)
        for (int quarter = 0; quarter < kQuarters; ++quarter)
            painter.drawRect(cellRect(day, quarter));

    painter.setOpacity(0.3);
    painter.setPen(QPen(foreground, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int hour = 1; hour <= 23; ++hour) {
        const int x = kMargin + 4 * kCellWidth * hour;
        painter.drawLine(x, kMargin, x, kMargin + kCellHeight * kDays);
    }

    painter.setOpacity(0.5);
    painter.setPen(foreground);
    painter.drawRect(m_grid);
    // The painter belongs to the caller and would otherwise stay half transparent; pen and brush
    // remain changed.
    painter.setOpacity(1.0);
}
