#pragma once

// The few chart calls whose form changed between the plotting library's
// releases, in one place: text ticks on an axis and whole-plottable
// selection with its selected pen and brush.

#include <qcustomplot.h>

namespace QCpAdapter {

// Fixed ticks at the positions with the labels, without sub-ticks.
void setTextTicks(QCPAxis *axis, const QVector<double> &positions, const QVector<QString> &labels);
// The pen and brush a selected plottable is drawn with; the plottable is
// selected as a whole.
void setSelectedStyle(QCPAbstractPlottable *plottable, const QPen &pen, const QBrush &brush);
// Selects or unselects every data point of the plottable.
void setSelected(QCPAbstractPlottable *plottable, bool selected);

} // namespace QCpAdapter
