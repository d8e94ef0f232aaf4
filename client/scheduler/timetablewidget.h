#pragma once

// The week grid of the time-table form: 7 rows (Monday first) of 96 quarter
// hours, painted with the left mouse button; with Ctrl held before a press the
// painting clears instead. Bit day * 96 + quarter of `week` is a set cell.
//
// GUI thread only.

#include <QBitArray>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QTimeTableWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDays = 7;
    static constexpr int kQuarters = 96;
    static constexpr int kCellWidth = 6;
    static constexpr int kCellHeight = 40;
    static constexpr int kMargin = 20;

    explicit QTimeTableWidget(QWidget *parent = nullptr);
    ~QTimeTableWidget() override;

    // Read and written directly by the owner.
    QBitArray week;

    bool isDragging() const { return m_dragging; }
    bool isEraseMode() const { return m_eraseMode; }
    QRect gridRect() const { return m_grid; }
    QRect cellRect(int day, int quarter) const;
    // Paints the whole grid as paintEvent does.
    void paintWeek(QPainter &painter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void paintRect(const QPoint &from, const QPoint &to);

    bool m_dragging = false;
    bool m_eraseMode = false;
    QPoint m_anchor;
    const QRect m_grid;
};
