#pragma once

// The "Bookmark manager": edits a copy of the web browser bookmarks (name to
// address) in a table. A name edited in the table renames the bookmark; a
// name already taken, or an empty name or address, is refused and the table
// shows the bookmarks again. The caller takes the bookmarks back when the
// dialog was accepted and isChanged() is true.
//
// GUI thread only.

#include <QDialog>
#include <QMap>
#include <QVariant>

class QDialogButtonBox;
class QPushButton;
class QTableWidget;

class QBrowserFavoritesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QBrowserFavoritesDialog(QWidget *parent = nullptr);

    void setFavorites(const QMap<QString, QVariant> &favorites);
    QMap<QString, QVariant> favorites() const { return m_favorites; }
    bool isChanged() const { return m_changed; }

    QTableWidget *table() const { return m_table; }

public slots:
    void updateMapForItem(int row, int column);
    void addNewFavorite();
    void updateRemoveButtonStatus();
    void removeSelectedItems();

private:
    void fillTable();

    QMap<QString, QVariant> m_favorites;
    // The name each row was filled with, so that an edited name is a rename.
    QStringList m_rowNames;
    bool m_filling = false;
    bool m_changed = false;
    QTableWidget *m_table = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
