/*
 * Formats receipt tables, appends their rows and runs their context menu. A table goes through
 * setUpTable() once, then grows at the end by gap rows and event rows. The text cell of an event
 * row carries the event's type, name and id as item data, and the menu later reads the name back
 * from there to tell which product image is meant.
 */
#include "client/plugins/pos/posreceiptrows.h"

#include "client/plugins/pos/posimagesclient.h"
#include "client/widgets/popuprunner.h"
#include "messages/pos_messages/posrecords.h"

#include <QCoreApplication>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QPalette>
#include <QTableWidget>

namespace posreceipt {

namespace {

// Puts a new blank item in the given columns. The table takes ownership of the items and deletes
// those they replace.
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

void setUpTable(QTableWidget *table, const QStringList &headers)
{
    // QTableWidget applies labels only to columns that exist, so the column count must be set
    // before this call.
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // The left margin is 10 pixels wide, below the style's least section.
    table->horizontalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->setFont(QFont(QStringLiteral("Lucida Console"), 8));
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setShowGrid(false);
    table->setCornerButtonEnabled(false);
}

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
    // Column 1 is left without an item here, since the caller sets the returned cell there. Until
    // then the caller owns that cell.
    setBaseCells(table, *row, {0, 2});
    auto *text = new QTableWidgetItem(QLatin1Char(' ') + event.textOSD + QLatin1Char(' '));
    text->setForeground(Qt::black);
    text->setBackground(Qt::white);
    text->setData(TypeRole, event.type);
    text->setData(NameRole, event.name);
    text->setData(IdRole, event.id);
    return text;
}

void runImagesMenu(
    QWidget *owner, QTableWidget *table, QPosImagesClient *images, const QPoint &globalPos)
{
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("QPosReceipt", text); };
    QTableWidgetItem *current = table->currentItem();
    // Whichever cell of the row is current, the name sits in column 1. A gap row's blank cell has
    // no NameRole data and gives an empty name, as does having no current line.
    QTableWidgetItem *text = current ? table->item(current->row(), 1) : nullptr;
    // Copied before the menu opens, so rows that change while it is up do not alter which image is
    // meant.
    const QString name = text ? text->data(NameRole).toString() : QString();
    QMenu menu(owner);
    QAction *update = menu.addAction(tr("Update images"));
    QAction *add = menu.addAction(tr("Add image"));
    QAction *remove = menu.addAction(tr("Remove image"));
    QAction *chosen = QPopupRunner::execMenu(&menu, globalPos);
    if (chosen == update)
        images->updateImages();
    else if (chosen == add)
        images->addImage(name, QStringLiteral("products"));
    else if (chosen == remove)
        images->removeImage(name, QStringLiteral("products"));
}

} // namespace posreceipt
