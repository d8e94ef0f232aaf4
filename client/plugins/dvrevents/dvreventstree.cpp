/*
 * Supplies the row lookup and the cell decoration that the event views share. decorateEventRow
 * picks one of two ways by the item's type: a QDvrEventItem gets the severity and tip in its own
 * fields and its data answers the roles from them later, while another item has brushes and tips
 * stored per column.
 */
#include "client/plugins/dvrevents/dvreventstree.h"

#include "client/shell/kivinterface.h"
#include "core/ifapp.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"

#include <QCoreApplication>

int QDvrEventsTree::rowOf(QTreeWidgetItem *item) const
{
    if (!item || item->treeWidget() != this || item->parent())
        return -1;
    return indexFromItem(item).row();
}

QString dvrNameText(IfDvrController *controller, const QString &dvrId, const char *context)
{
    const QString name = controller ? controller->dvrInfo(dvrId).name : QString();
    return name.isEmpty() ? QCoreApplication::translate(context, "...") : name;
}

QVariant QDvrEventItem::data(int column, int role) const
{
    if (role == Qt::ForegroundRole && m_severity)
        return QBrush(m_severity == 3 ? Qt::red : Qt::darkYellow);
    // Bit n of m_tipColumns stands for column n, so columns 1 and 2 give 2 | 4 = 6. The range
    // check must precede the shift, which is undefined for a negative count or one of 32 and more.
    if (role == Qt::ToolTipRole && !m_tip.isEmpty() && column >= 0 && column < 32
        && (m_tipColumns & (1u << column)))
        return m_tip;
    return QTreeWidgetItem::data(column, role);
}

void decorateEventRow(QTreeWidgetItem *item, int severity, const QString &tip, int firstColumn,
    int secondColumn, int columns)
{
    if (item->type() == QDvrEventItem::kType) {
        auto *row = static_cast<QDvrEventItem *>(item);
        row->setSeverity(severity);
        row->setDurationTip(tip, firstColumn, secondColumn);
        return;
    }
    if (!tip.isEmpty()) {
        item->setToolTip(firstColumn, tip);
        item->setToolTip(secondColumn, tip);
    }
    if (severity == 2 || severity == 3) {
        const QBrush brush(severity == 3 ? Qt::red : Qt::darkYellow);
        for (int c = 0; c < columns; ++c)
            item->setForeground(c, brush);
    }
}
