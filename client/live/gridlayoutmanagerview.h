#pragma once

// The view "GridLayoutManager" ("Layouts"): the layout tree of the grid
// layout manager under a group chosen in a combo box. A click shows the item
// in the view's window; the context menu adds, renames, retimes, re-icons and
// deletes layouts, assigns keys to them, and manages the server's recorder
// tree (groups and recorders) through the recorder tree controller; drags
// move layouts, recorders and groups; an item's tool button shows it on
// another window while there is more than one. While the shortcut manager
// exists the tree has a second column with each item's key.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

#include <QDomDocument>
#include <QDomElement>

class ActionShortcutManagerInterface;
class QAction;
class QDvrTreeController;
class QMenu;
class QToolButton;
class QXmlComboBox;
class QXmlTreeWidget;
struct IfDvrController;

class QGridLayoutManagerView : public QViewWidget
{
    Q_OBJECT

public:
    QGridLayoutManagerView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QGridLayoutManagerView() override;

    QXmlTreeWidget *treeWidget() const { return m_tree; }

public slots:
    void removeCurrentElement();
    void onItemTextEdited(const QString &object, const QString &text);
    void refresh(const QString &object, int reason);
    void setCurrentLayout(const QString &view);
    void contextMenuForItem(const QString &object);
    void currentGroupChanged(QString group);
    void changeCurrentViewForWindow(QString view);
    void showLayoutOnMonitor(const QString &object);
    void moveElement(const QString &element, const QString &target);
    void refreshShortcuts();
    void updateShowLayoutButton();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Entry {
        AddLayout = 1,
        Delete,
        EditName,
        DisplayTime,
        ChangeIcon,
        AssignShortcut,
        AddGroup,
        EditGroup,
        RemoveGroup,
        AddDvr,
        EditDvr,
        RemoveDvr,
    };

    void sizeColumns();
    QAction *addEntry(QMenu *menu, Entry entry, const QString &text, const QString &icon);
    void runEntry(QAction *chosen, const QString &object);
    void addLayout(const QString &type, const QString &text, const QString &group);
    void addDvr(const QString &group);
    void editDvr(const QString &dvrId);
    void removeDvr(const QString &dvrId, const QString &text);
    void editItemText(const QString &object);
    void setWindowView(const QString &view);
    QString itemText(const QString &object) const;
    QIcon icon(const QString &name) const;

    const QConsoleServices m_services;
    QString m_window;
    QXmlComboBox *m_combo;
    QXmlTreeWidget *m_tree;
    ActionShortcutManagerInterface *m_shortcuts = nullptr;
    IfDvrController *m_recorders = nullptr;
    QDvrTreeController *m_dvrTree = nullptr;
    QDomDocument m_copyDocument;
    QDomElement m_treeCopy;
    QToolButton *m_showButton = nullptr;
};
