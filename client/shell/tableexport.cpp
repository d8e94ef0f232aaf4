/*
 * Writes table and tree widgets as CSV text to a device the caller has opened. Both paths quote
 * through writeCell() and take their separator from csvSeparator(). The three tree functions share
 * writeTreeItems() and differ only in the header flag and row range they pass. Calling the header
 * function and then the row function with adjoining ranges gives the same text as the full tree
 * export, as long as the tree, its hidden columns and the locale stay unchanged.
 */
#include "client/shell/tableexport.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTextStream>
#include <QTreeWidget>

namespace {

const QLatin1String lineEnd("\r\n");

void writeCell(QTextStream &stream, QString text, QChar separator)
{
    // Doubling must come before the outer quotes are added: the text a"b is written as "a""b" plus
    // the separator.
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    stream << QLatin1Char('"') << text << QLatin1Char('"') << separator;
}

} // namespace

QChar csvSeparator(const QLocale &locale)
{
    return locale.decimalPoint() == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
}

void exportTableWidgetToCsv(QTableWidget *table, QIODevice *device, bool withHeader,
    bool withRowHeaders, const QLocale &locale)
{
    if (!table || !device)
        return;
    const QChar separator = csvSeparator(locale);
    QTextStream stream(device);
    const int columns = table->columnCount();
    if (withHeader) {
        // An empty corner cell stands above the row headers; without it each column title would
        // sit one cell too far left.
        if (withRowHeaders)
            writeCell(stream, QString(), separator);
        for (int column = 0; column < columns; ++column) {
            if (table->isColumnHidden(column))
                continue;
            const QTableWidgetItem *header = table->horizontalHeaderItem(column);
            writeCell(stream, header ? header->text() : QString(), separator);
        }
        stream << lineEnd;
    }
    for (int row = 0; row < table->rowCount(); ++row) {
        if (withRowHeaders) {
            const QTableWidgetItem *header = table->verticalHeaderItem(row);
            writeCell(stream, header ? header->text() : QString(), separator);
        }
        for (int column = 0; column < columns; ++column) {
            if (table->isColumnHidden(column))
                continue;
            // A position that was never given an item yields null and is written as an empty
            // quoted cell, which keeps later cells in their columns.
            const QTableWidgetItem *item = table->item(row, column);
            writeCell(stream, item ? item->text() : QString(), separator);
        }
        stream << lineEnd;
    }
    stream.flush();
}

namespace {

// Writes the rows from first up to but not including end, both clamped to the tree: with 4 items,
// first -2 and end 10 write rows 0 to 3. An empty or reversed range writes no rows.
void writeTreeItems(QTreeWidget *tree, QIODevice *device, bool withHeader, int first, int end,
    const QLocale &locale)
{
    if (!tree || !device)
        return;
    const QChar separator = csvSeparator(locale);
    QTextStream stream(device);
    const int columns = tree->columnCount();
    QList<int> shown;
    for (int column = 0; column < columns; ++column)
        if (!tree->isColumnHidden(column))
            shown.append(column);
    const auto writeItem = [&](const QTreeWidgetItem *item) {
        for (int column : shown)
            writeCell(stream, item ? item->text(column) : QString(), separator);
        stream << lineEnd;
    };
    if (withHeader)
        writeItem(tree->headerItem());
    end = qMin(end, tree->topLevelItemCount());
    for (int row = qMax(first, 0); row < end; ++row)
        writeItem(tree->topLevelItem(row));
    stream.flush();
}

} // namespace

void exportTreeWidgetToCsv(
    QTreeWidget *tree, QIODevice *device, bool withHeader, const QLocale &locale)
{
    // The count is evaluated before writeTreeItems() can test the pointer, so a null tree has to
    // be caught here too.
    writeTreeItems(tree, device, withHeader, 0, tree ? tree->topLevelItemCount() : 0, locale);
}

void exportTreeWidgetHeaderToCsv(QTreeWidget *tree, QIODevice *device, const QLocale &locale)
{
    // The range from 0 to 0 is empty, which leaves only the header line.
    writeTreeItems(tree, device, true, 0, 0, locale);
}

void exportTreeWidgetRowsToCsv(
    QTreeWidget *tree, QIODevice *device, int first, int end, const QLocale &locale)
{
    writeTreeItems(tree, device, false, first, end, locale);
}
