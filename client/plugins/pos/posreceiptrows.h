#pragma once

// The rows of a receipt table shared by the live and archive receipts: three
// columns, a margin in the table's base colour on either side of the line's
// text, black on white.

#include <Qt>

class QTableWidget;
class QTableWidgetItem;
struct QPosEvent;

namespace posreceipt {

// The data a receipt line's text cell (column 1) carries.
enum Role {
    TypeRole = Qt::UserRole,
    NameRole,
    IdRole,
    TimeRole,
    CashierRole,
};

// Appends a row of three blank cells in the table's base colour.
void appendGapRow(QTableWidget *table);

// Appends the event's line with its type, name and id and returns its text
// cell, not yet in the table: the caller adds what else it shows and sets
// it at (row, 1).
QTableWidgetItem *appendEventRow(QTableWidget *table, const QPosEvent &event, int *row);

} // namespace posreceipt
