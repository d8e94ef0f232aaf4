#include "client/plugins/pos/posreceiptrows.h"

#include "messages/pos_messages/posrecords.h"

#include <QPalette>
#include <QTableWidget>

namespace posreceipt {

namespace {

void setBaseCells(QTableWidget *table, int row, std::initializer_list<int> columns)
{
    const QColor base = table->palette().color(QPalette::Base);
    for (int c : columns) {
        auto *item = new QTableWidgetItem;
        item->setBackground(base);
        table->setItem(row, c, item);
    }
}

} // namespace

void appendGapRow(QTableWidget *table)
{
    const int row = table->rowCount();
    table->insertRow(row);
    setBaseCells(table, row, {0, 1, 2});
}

QTableWidgetItem *appendEventRow(QTableWidget *table, const QPosEvent &event, int *row)
{
    *row = table->rowCount();
    table->insertRow(*row);
    setBaseCells(table, *row, {0, 2});
    auto *text = new QTableWidgetItem(QLatin1Char(' ') + event.textOSD + QLatin1Char(' '));
    text->setForeground(Qt::black);
    text->setBackground(Qt::white);
    text->setData(TypeRole, event.type);
    text->setData(NameRole, event.name);
    text->setData(IdRole, event.id);
    return text;
}

} // namespace posreceipt
