/*
 * Wraps chart library calls for tick labels and for selecting whole plottables; setSelectedStyle()
 * gives the look that setSelected() then switches on and off.
 */
#include "client/plugins/reports/qcpadapter.h"

namespace QCpAdapter {

void setTextTicks(QCPAxis *axis, const QVector<double> &positions, const QVector<QString> &labels)
{
    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    ticker->setTicks(positions, labels);
    ticker->setSubTickCount(0);
    axis->setTicker(ticker);
}

void setSelectedStyle(QCPAbstractPlottable *plottable, const QPen &pen, const QBrush &brush)
{
    plottable->setSelectable(QCP::stWhole);
    if (QCPSelectionDecorator *decorator = plottable->selectionDecorator()) {
        decorator->setPen(pen);
        decorator->setBrush(brush);
    }
}

void setSelected(QCPAbstractPlottable *plottable, bool selected)
{
    if (!selected) {
        plottable->setSelection(QCPDataSelection());
        return;
    }
    // The range end is exclusive, so 0 to count covers each point. A plottable without a
    // one-dimensional interface counts as having none.
    const int count = plottable->interface1D() ? plottable->interface1D()->dataCount() : 0;
    // An empty plottable keeps an empty selection: nothing to draw selected.
    plottable->setSelection(QCPDataSelection(QCPDataRange(0, count)));
}

} // namespace QCpAdapter
