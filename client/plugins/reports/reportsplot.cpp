/*
 * Turns the text of the bound table into one plottable per row. refreshPlot clears the old
 * plottables, has collectData copy the cells into the key and value vectors, sets the axis and
 * ends in draw, which builds bars or lines from those copies. Switching the chart type goes
 * straight to draw, so it shows the numbers of the last refresh. Selection travels both ways by
 * comparing the plottable's name with the text in the table's first column. The table has to be
 * bound first, since refreshPlot does nothing without one.
 */
#include "client/plugins/reports/reportsplot.h"

#include "client/plugins/reports/qcpadapter.h"
#include "client/widgets/popuprunner.h"

#include <QMenu>
#include <QTableWidget>

#include <algorithm>

namespace {

const QColor kSelected(188, 111, 0);

// Each channel stops at 0, so (10, 30, 200) becomes (0, 4, 174) and never an invalid colour.
QColor darkened(const QColor &colour)
{
    return QColor(std::max(colour.red() - 26, 0), std::max(colour.green() - 26, 0),
        std::max(colour.blue() - 26, 0));
}

// One colour per row of the table, so that the legend tells the rows
// apart; the first is the chart's own green. Past the end it starts again.
const QColor kSeriesColours[] = {QColor(12, 120, 60), QColor(31, 119, 180), QColor(214, 39, 40),
    QColor(148, 103, 189), QColor(255, 127, 14), QColor(23, 190, 207), QColor(140, 86, 75),
    QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34)};

// The row wraps around the palette: with ten colours, row 10 is drawn like row 0. The row must not
// be negative.
QColor seriesColour(int row, int alpha = 255)
{
    constexpr int count = int(sizeof(kSeriesColours) / sizeof(kSeriesColours[0]));
    QColor colour = kSeriesColours[row % count];
    colour.setAlpha(alpha);
    return colour;
}

// The statistics columns that follow the time columns.
constexpr int kPlotStatisticsColumns = 4;

} // namespace

QReportsPlot::QReportsPlot(QWidget *parent)
    : QCustomPlot(parent)
{
    // The widget stays hidden until refreshPlot meets a table with rows.
    hide();
}

// A second call would connect the slots again, and each would then run twice per signal.
void QReportsPlot::setSourceTable(QTableWidget *table)
{
    m_table = table;
    setInteractions(QCP::Interactions(
        QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables | QCP::iSelectLegend));
    legend->setSelectableParts(QCPLegend::spItems);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    setContextMenuPolicy(Qt::CustomContextMenu);
    if (m_table)
        connect(m_table, &QTableWidget::itemSelectionChanged, this, &QReportsPlot::rowSelected);
    // This signal is sent for clicks only, so a selection that rowSelected sets in code does not
    // come back here as a chart selection.
    connect(this, &QCustomPlot::selectionChangedByUser, this, &QReportsPlot::plotSelectionChanged);
    connect(
        this, &QWidget::customContextMenuRequested, this, &QReportsPlot::plotContextMenuRequest);
    connect(xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
        &QReportsPlot::xAxisRangeChanged);
}

void QReportsPlot::setValueAxisLabel(const QString &text)
{
    if (yAxis)
        yAxis->setLabel(text);
}

void QReportsPlot::refreshPlot()
{
    if (!m_table)
        return;
    clearPlottables();
    legend->setVisible(false);
    if (m_table->rowCount() > 0) {
        // Ten columns are the name, five time columns and four statistics; from the sixth time
        // column on the labels stand upright.
        xAxis->setTickLabelRotation(m_table->columnCount() > 10 ? 90 : 0);
        collectData();
        QCpAdapter::setTextTicks(xAxis, m_ticks, m_labels);
        // Every time column takes one unit of the axis with its tick in the middle, so three
        // columns span 0 to 3 with ticks at 0.5, 1.5 and 2.5.
        xAxis->setRange(0, m_ticks.size());
        draw();
        show();
        legend->setVisible(true);
    }
    // Runs for an empty table too, or the bars just cleared would stay on the screen.
    replot();
}

void QReportsPlot::collectData()
{
    const int rows = m_table->rowCount();
    const int columns = m_table->columnCount();
    m_ticks.clear();
    m_labels.clear();
    m_keys = QVector<QVector<double>>(rows);
    m_values = QVector<QVector<double>>(rows);
    // Both limits start at 0, so the zero line stays in view: values from 5 to 12 give an axis
    // from 0 to 12.6.
    double largest = 0;
    double smallest = 0;
    for (int i = 0; i < columns - kPlotStatisticsColumns - 1; ++i) {
        m_ticks.append(i + 0.5);
        const QTableWidgetItem *header = m_table->horizontalHeaderItem(i + 1);
        m_labels.append(header ? header->text() : QStringLiteral("?"));
        for (int j = 0; j < rows; ++j) {
            // Splits the unit of column i among the rows. With four rows, row 2 in column 1 gets 1
            // + 2.5 / 4 = 1.625, the centre of its bar.
            m_keys[j].append(i + (j + 0.5) / rows);
            const QTableWidgetItem *cell = m_table->item(j, i + 1);
            // A missing cell, an empty one or text that is no number counts as 0, so all rows keep
            // the same number of points.
            const double value = cell ? cell->data(Qt::DisplayRole).toDouble() : 0;
            m_values[j].append(value);
            largest = std::max(largest, value);
            smallest = std::min(smallest, value);
        }
    }
    // Negative values lower the axis below 0, so that their bars are drawn.
    yAxis->setRange(smallest * 1.05, largest * 1.05);
}

void QReportsPlot::applyStyle()
{
    // The colours are read from the palette at each draw, so a changed palette shows after the
    // next one.
    const QColor fore = palette().color(foregroundRole());
    const QColor back = palette().color(backgroundRole());
    xAxis->setTickLength(0, 0);
    xAxis->setSubTickLength(0, 0);
    xAxis->setPadding(10);
    for (QCPAxis *axis : {xAxis, yAxis}) {
        axis->setLabelColor(fore);
        axis->setTickLabelColor(fore);
        axis->setTickPen(QPen(fore, 1));
        axis->setSubTickPen(QPen(fore, 1));
    }
    for (QCPAxis *axis : {xAxis2, yAxis2}) {
        axis->setVisible(true);
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
    for (QCPAxis *axis : {xAxis, yAxis, xAxis2, yAxis2})
        axis->setBasePen(QPen(fore, 1));
    // Ticks sit in the middle of a column, so main grid lines would run through the groups of
    // bars.
    xAxis->grid()->setPen(Qt::NoPen);
    xAxis->grid()->setSubGridPen(QPen(fore, 0.5, Qt::DotLine));
    yAxis->grid()->setPen(QPen(fore, 0.5, Qt::DotLine));
    yAxis->grid()->setSubGridPen(QPen(fore, 0.2, Qt::DotLine));
    for (QCPAxis *axis : {xAxis, yAxis}) {
        axis->grid()->setVisible(true);
        axis->grid()->setSubGridVisible(true);
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    // The gradient is laid out in pixels; below 350 the darker colour simply continues.
    QLinearGradient gradient(0, 0, 0, 350);
    gradient.setColorAt(0, back);
    gradient.setColorAt(1, darkened(back));
    setBackground(QBrush(gradient));
    axisRect()->setBackground(QBrush(gradient));
    legend->setTextColor(fore);
    legend->setBrush(back);
    legend->setBorderPen(QPen(fore.darker(200), 1));
    legend->setSelectedTextColor(fore);
    legend->setSelectedBorderPen(QPen(kSelected, 2));
    legend->setSelectedIconBorderPen(QPen(kSelected, 2));
    legend->setSelectedBrush(kSelected);
}

// Only adds plottables. Callers clear the old ones first, or every row would appear twice.
void QReportsPlot::draw()
{
    applyStyle();
    if (m_barMode)
        drawBars();
    else
        drawLines();
}

void QReportsPlot::drawBars()
{
    const int rows = m_keys.size();
    for (int j = 0; j < rows; ++j) {
        // The constructor registers the bars with the plot that owns the axes, and clearPlottables
        // deletes them. Created in row order, plottable j belongs to row j.
        auto *bars = new QCPBars(xAxis, yAxis);
        const QTableWidgetItem *name = m_table->item(j, 0);
        bars->setName(name ? name->text() : QString());
        bars->setPen(Qt::NoPen);
        bars->setBrush(seriesColour(j, 150));
        QCpAdapter::setSelectedStyle(bars, QPen(kSelected, 2), QColor(94, 55, 0, 200));
        // The width is in axis units: four rows give 0.25 each, which fills the column without
        // overlap.
        bars->setWidth(1.0 / rows);
        // The last argument promises sorted keys, which holds because collectData appends them
        // from left to right.
        bars->setData(m_keys[j], m_values[j], true);
    }
}

void QReportsPlot::drawLines()
{
    for (int j = 0; j < m_values.size(); ++j) {
        QCPGraph *line = addGraph();
        const QTableWidgetItem *name = m_table->item(j, 0);
        line->setName(name ? name->text() : QString());
        line->setPen(QPen(seriesColour(j), 2));
        line->setBrush(Qt::NoBrush);
        QCpAdapter::setSelectedStyle(line, QPen(kSelected, 6), Qt::NoBrush);
        // Lines use the shared ticks rather than the per-row keys, so the points of all rows stand
        // above the column's label.
        line->setData(m_ticks, m_values[j], true);
        line->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1.5), QBrush(Qt::white), 9));
    }
}

void QReportsPlot::switchGraphType()
{
    m_barMode = !m_barMode;
    clearPlottables();
    if (m_table)
        draw();
    replot();
}

void QReportsPlot::switchZoomType()
{
    if (axisRect()->rangeZoom() == Qt::Horizontal) {
        axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
        axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
        return;
    }
    axisRect()->setRangeZoom(Qt::Horizontal);
    axisRect()->setRangeDrag(Qt::Horizontal);
    // Fits the axes to all plottables, as a vertical zoom may have moved the value axis, which can
    // no longer be dragged back.
    xAxis->rescale(false);
    yAxis->rescale(false);
    replot();
}

void QReportsPlot::plotContextMenuRequest(const QPoint &pos)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *lines = menu->addAction(tr("Line chart"), this, &QReportsPlot::switchGraphType);
    lines->setCheckable(true);
    // Setting the check mark does not trigger the action, so preparing the menu switches nothing.
    lines->setChecked(!m_barMode);
    QAction *zoom
        = menu->addAction(tr("Zoom in both directions"), this, &QReportsPlot::switchZoomType);
    zoom->setCheckable(true);
    zoom->setChecked(axisRect()->rangeZoom() != Qt::Horizontal);
    QPopupRunner::execMenu(menu, mapToGlobal(pos));
}

void QReportsPlot::xAxisRangeChanged(const QCPRange &range)
{
    // setRange below sends rangeChanged again; the guard ends that nested call at once.
    if (m_rangeGuard || !m_table || m_table->columnCount() <= kPlotStatisticsColumns)
        return;
    m_rangeGuard = true;
    const double size = range.size();
    // With eight columns the limit is (8 - 4) * 1.25 = 5. A range of 4 to 6 is moved to 3 to 5,
    // keeping its width.
    const double limit = (m_table->columnCount() - kPlotStatisticsColumns) * 1.25;
    if (range.lower < 0)
        xAxis->setRange(0, size);
    else if (range.upper > limit)
        xAxis->setRange(limit - size, limit);
    m_rangeGuard = false;
}

void QReportsPlot::rowSelected()
{
    if (!m_table)
        return;
    const QTableWidgetItem *chosen = nullptr;
    // Only the topmost selected row counts, even if several are selected.
    for (int row = 0; row < m_table->rowCount() && !chosen; ++row) {
        const QTableWidgetItem *cell = m_table->item(row, 0);
        if (cell && cell->isSelected())
            chosen = cell;
    }
    if (!chosen)
        return;
    for (int i = 0; i < plottableCount(); ++i) {
        QCPAbstractPlottable *item = plottable(i);
        // Also clears the others, and rows that share a label are highlighted together.
        const bool selected = item->name() == chosen->text();
        QCpAdapter::setSelected(item, selected);
        if (QCPPlottableLegendItem *entry = legend->itemWithPlottable(item))
            entry->setSelected(selected);
    }
    replot();
}

void QReportsPlot::plotSelectionChanged()
{
    for (int i = 0; i < plottableCount(); ++i) {
        QCPAbstractPlottable *item = plottable(i);
        QCPPlottableLegendItem *entry = legend->itemWithPlottable(item);
        // A click may hit the legend entry or the plottable; either one selects both.
        if (!entry || !(entry->selected() || item->selected()))
            continue;
        entry->setSelected(true);
        QCpAdapter::setSelected(item, true);
        if (!m_table)
            continue;
        for (int row = 0; row < m_table->rowCount(); ++row) {
            const QTableWidgetItem *cell = m_table->item(row, 0);
            if (cell && cell->text() == item->name()) {
                // Without the blocker selectRow would call rowSelected, which resets the selection
                // of the other plottables in the middle of this loop.
                const QSignalBlocker blocker(m_table);
                m_table->selectRow(row);
                m_table->showRow(row);
                break;
            }
        }
    }
}
