#pragma once

// CSV export of a table or tree widget to any open device, in the stream's
// default encoding (the system locale's) without byte-order mark. Every line
// ends with CR LF; every cell is written in double quotes and followed by the
// separator, the last one of a line included. The separator is ";" where the
// locale writes decimal numbers with a comma, otherwise ",". A double quote
// inside a cell is doubled, so separators and line breaks in a text stay in
// their cell. Hidden columns are left out; trees write their top-level items.
//
// GUI thread only.

#include <QLocale>

class QIODevice;
class QTableWidget;
class QTreeWidget;

// The separator for the locale's decimal point.
QChar csvSeparator(const QLocale &locale = QLocale::system());

void exportTableWidgetToCsv(QTableWidget *table, QIODevice *device, bool withHeader,
    bool withRowHeaders, const QLocale &locale = QLocale::system());
void exportTreeWidgetToCsv(QTreeWidget *tree, QIODevice *device, bool withHeader,
    const QLocale &locale = QLocale::system());
// The same in pieces, for an export in steps: the header line, and the
// top-level items from first to before end.
void exportTreeWidgetHeaderToCsv(
    QTreeWidget *tree, QIODevice *device, const QLocale &locale = QLocale::system());
void exportTreeWidgetRowsToCsv(QTreeWidget *tree, QIODevice *device, int first, int end,
    const QLocale &locale = QLocale::system());
