/*
 * Works on its own copy of the bookmarks: m_favorites holds the result, and the table is a picture
 * of it that fillTable() rebuilds when a name is added, removed or changed. Edits in cells arrive
 * through updateMapForItem(), which compares the row with m_rowNames to tell a rename from a new
 * address. Adding and removing change the map first and then refill the table. m_changed is set by
 * a successful change and never set back, so it says nothing about how the dialog ended.
 */
#include "client/window/browserfavoritesdialog.h"

#include "client/shell/prompt.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

QBrowserFavoritesDialog::QBrowserFavoritesDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QBrowserFavoritesDialogClass"));
    resize(571, 529);
    setWindowTitle(tr("Bookmark manager"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("favoritesTableWidget"));
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("URL")});
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setShowGrid(false);
    m_table->horizontalHeader()->setDefaultSectionSize(220);
    m_table->horizontalHeader()->setMinimumSectionSize(45);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    layout->addWidget(m_table);

    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    m_add = new QPushButton(
        QIcon(QStringLiteral(":/icons/favorites.png")), tr("Add new bookmark ..."), this);
    m_add->setObjectName(QStringLiteral("addNewPushButton"));
    m_remove = new QPushButton(QIcon(QStringLiteral(":/icons/delete.png")), tr("Remove"), this);
    m_remove->setObjectName(QStringLiteral("removePushButton"));
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    row->addWidget(m_add);
    row->addWidget(m_remove);
    row->addWidget(m_buttons);
    layout->addLayout(row);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // cellChanged also comes for items set by the program, so fillTable() raises m_filling to keep
    // its own setItem() calls from being taken for edits.
    connect(m_table, &QTableWidget::cellChanged, this, &QBrowserFavoritesDialog::updateMapForItem);
    connect(m_add, &QPushButton::clicked, this, &QBrowserFavoritesDialog::addNewFavorite);
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
        &QBrowserFavoritesDialog::updateRemoveButtonStatus);
    connect(m_remove, &QPushButton::clicked, this, &QBrowserFavoritesDialog::removeSelectedItems);
    updateRemoveButtonStatus();
}

void QBrowserFavoritesDialog::setFavorites(const QMap<QString, QVariant> &favorites)
{
    m_favorites = favorites;
    fillTable();
}

void QBrowserFavoritesDialog::fillTable()
{
    m_filling = true;
    m_table->clearContents();
    m_table->setRowCount(m_favorites.size());
    // keys() and the loop below both follow the map's name order, so m_rowNames.at(row) is the key
    // of the bookmark shown in that row.
    m_rowNames = m_favorites.keys();
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    int row = 0;
    for (auto it = m_favorites.constBegin(); it != m_favorites.constEnd(); ++it, ++row) {
        auto *name = new QTableWidgetItem(it.key());
        name->setFlags(flags);
        auto *url = new QTableWidgetItem(it.value().toString());
        QFont italic = url->font();
        italic.setItalic(true);
        url->setFont(italic);
        url->setFlags(flags);
        m_table->setItem(row, 0, name);
        m_table->setItem(row, 1, url);
    }
    m_filling = false;
    updateRemoveButtonStatus();
}

void QBrowserFavoritesDialog::addNewFavorite()
{
    const QString title = tr("Bookmark manager");
    const QString name
        = QPrompt::getText(this, title, tr("Enter bookmark name: "), QLineEdit::Normal);
    if (name.isEmpty()) {
        QPrompt::critical(this, title, tr("This field should not be empty !"));
        return;
    }
    if (m_favorites.contains(name)) {
        QPrompt::critical(this, title, tr("A bookmark with this name already exists !"));
        return;
    }
    const QString url = QPrompt::getText(this, title, tr("Enter URL: "), QLineEdit::Normal);
    if (url.isEmpty()) {
        QPrompt::critical(this, title, tr("This field should not be empty !"));
        return;
    }
    m_favorites.insert(name, url);
    fillTable();
    m_changed = true;
}

void QBrowserFavoritesDialog::removeSelectedItems()
{
    const QMessageBox::StandardButton answer = QPrompt::question(this, tr("Bookmark manager"),
        tr("Are you sure you want to remove this bookmark?"),
        QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    // The current row decides, not the selection. With no current cell currentRow() is -1, item()
    // gives null and nothing is removed.
    const QTableWidgetItem *name = m_table->item(m_table->currentRow(), 0);
    if (!name)
        return;
    m_favorites.remove(name->text());
    fillTable();
    m_changed = true;
}

// An edit in either column leads here, and the row is then read as a whole. With rows a, c and d,
// renaming a to e finds a as the previous name, drops that key and inserts e with the same
// address; the queued refill then shows c, d, e.
void QBrowserFavoritesDialog::updateMapForItem(int row, int)
{
    if (m_filling || row < 0 || row >= m_rowNames.size())
        return;
    const QTableWidgetItem *nameItem = m_table->item(row, 0);
    const QTableWidgetItem *urlItem = m_table->item(row, 1);
    const QString name = nameItem ? nameItem->text() : QString();
    const QString url = urlItem ? urlItem->text() : QString();
    const QString previous = m_rowNames.at(row);
    // Refilling at once would delete the item whose change the table is still reporting, hence the
    // queued call. The map still has the old values, so the refill restores the row.
    if (name.isEmpty() || url.isEmpty()) {
        // The edit is undone once the table has finished with it.
        QMetaObject::invokeMethod(this, &QBrowserFavoritesDialog::fillTable, Qt::QueuedConnection);
        return;
    }
    if (name != previous) {
        // A rename: the bookmark moves to the new name, which must be free.
        if (m_favorites.contains(name)) {
            QPrompt::critical(
                this, tr("Bookmark manager"), tr("A bookmark with this name already exists !"));
            QMetaObject::invokeMethod(
                this, &QBrowserFavoritesDialog::fillTable, Qt::QueuedConnection);
            return;
        }
        m_favorites.remove(previous);
        // Keeps the row's name right until the queued refill has run, so that another edit of this
        // row before then is compared with the new name.
        m_rowNames[row] = name;
        m_favorites.insert(name, url);
        m_changed = true;
        // Back into name order.
        QMetaObject::invokeMethod(this, &QBrowserFavoritesDialog::fillTable, Qt::QueuedConnection);
        return;
    }
    // The name is unchanged, so insert() replaces the address under the existing key and the rows
    // keep their order.
    m_favorites.insert(name, url);
    m_changed = true;
}

void QBrowserFavoritesDialog::updateRemoveButtonStatus()
{
    // Looks at the current item because removeSelectedItems() also works on the current row.
    m_remove->setEnabled(m_table->currentItem() != nullptr);
}
