/*
 * Keeps each cell's number in step with its display text, so that comparing two such cells reads
 * two stored doubles and parses nothing.
 */
#include "client/widgets/tabledoubleitem.h"

QTableDoubleItem::QTableDoubleItem(const QString &text)
    : QTableWidgetItem(kType)
{
    // Set here and not by the base constructor, whose own call would not reach this override and
    // would leave m_value at 0.
    setData(Qt::DisplayRole, text);
}

void QTableDoubleItem::setData(int role, const QVariant &value)
{
    QTableWidgetItem::setData(role, value);
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        m_value = data(Qt::DisplayRole).toDouble();
}

bool QTableDoubleItem::operator<(const QTableWidgetItem &other) const
{
    const double theirs = other.type() == kType
        ? static_cast<const QTableDoubleItem &>(other).m_value
        : other.data(Qt::DisplayRole).toDouble();
    return m_value < theirs;
}

QTableWidgetItem *QTableDoubleItem::clone() const
{
    return new QTableDoubleItem(*this);
}
