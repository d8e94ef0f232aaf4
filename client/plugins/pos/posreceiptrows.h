#pragma once

// The rows of a receipt table shared by the live and archive receipts: three
// columns, a margin in the table's base colour on either side of the line's
// text, black on white.

#include <Qt>

class QPoint;
class QStringList;
class QPosImagesClient;
class QTableWidget;
class QTableWidgetItem;
class QWidget;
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

// Sets up a receipt table of three columns with the headers (not shown):
// no grid, headers or scroll bars, rows of 20 pixels in 8-point "Lucida
// Console", the last column stretched, one whole row selectable, not
// editable, scrolled per pixel.
void setUpTable(QTableWidget *table, const QStringList &headers);

// Appends a row of three blank cells in the table's base colour.
void appendGapRow(QTableWidget *table);

// Appends the event's line with its type, name and id and returns its text
// cell, not yet in the table: the caller adds what else it shows and sets
// it at (row, 1).
QTableWidgetItem *appendEventRow(QTableWidget *table, const QPosEvent &event, int *row);

// The images menu of a receipt table, run at the global position through the
// pop-up runner: update the images, or add or remove the product image named
// by the current line (none when no line is current).
void runImagesMenu(
    QWidget *owner, QTableWidget *table, QPosImagesClient *images, const QPoint &globalPos);

} // namespace posreceipt
