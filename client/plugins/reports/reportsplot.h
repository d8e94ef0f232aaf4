#pragma once

// The chart of the report table: one plottable per table row, drawn as
// grouped bars or as lines over the table's time columns (every column but
// the first, the row names, and the last four, the statistics), with the
// selection of the chart and of the table kept in step. The chart reads the
// table it is bound to; it holds only copies of the numbers it draws.
//
// GUI thread only.

#include <qcustomplot.h>

#include <QVector>

class QTableWidget;

class QReportsPlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit QReportsPlot(QWidget *parent = nullptr);

    // Binds the table (not owned) and sets up the interactions; once.
    void setSourceTable(QTableWidget *table);
    // Rebuilds the chart from the bound table.
    void refreshPlot();
    void setValueAxisLabel(const QString &text);

    bool barMode() const { return m_barMode; }
    const QVector<double> &tickPositions() const { return m_ticks; }
    const QVector<QString> &tickLabels() const { return m_labels; }
    const QVector<QVector<double>> &keys() const { return m_keys; }
    const QVector<QVector<double>> &values() const { return m_values; }

public slots:
    void rowSelected();
    void plotSelectionChanged();
    void xAxisRangeChanged(const QCPRange &range);
    void plotContextMenuRequest(const QPoint &pos);
    void switchZoomType();
    void switchGraphType();

private:
    void collectData();
    void applyStyle();
    void drawBars();
    void drawLines();
    void draw();

    QVector<double> m_ticks;
    QVector<QString> m_labels;
    QVector<QVector<double>> m_keys;
    QVector<QVector<double>> m_values;
    QTableWidget *m_table = nullptr;
    bool m_barMode = true;
    bool m_rangeGuard = false;
};
