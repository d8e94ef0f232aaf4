#pragma once

// The view "ShortcutConfigView" ("Shortcuts"): one tab per configurable
// input context (global, view, PTZ, zoom) to bind keys to the actions of a
// category, and a tab listing the keys bound in any context. Every change goes
// straight to the sets of the shortcut manager "ShortcutsKeyboard", which
// store it; the view stores nothing.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

class QActionShortcutManager;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QXmlComboBox;
class QXmlTreeWidget;

// What the editing tabs and the list of used keys share: the services, the
// shortcut manager "ShortcutsKeyboard" (null when the shell has none), the
// input context shown and the delete button; the Delete key without
// modifiers removes the chosen shortcut.
class QActionShortcutTab : public QWidget
{
    Q_OBJECT

protected:
    QActionShortcutTab(const QConsoleServices &services, QWidget *parent);

    void keyPressEvent(QKeyEvent *event) override;
    virtual void deleteChosen() = 0;

    const QConsoleServices m_services;
    QActionShortcutManager *const m_manager;
    int m_context = 0;
    QPushButton *const m_delete;
};

class QActionShortcutConfigSubView : public QActionShortcutTab
{
    Q_OBJECT

public:
    explicit QActionShortcutConfigSubView(
        const QConsoleServices &services, QWidget *parent = nullptr);

    void setContext(int context);
    int context() const { return m_context; }

public slots:
    void refreshShortcutTree(const QString &category);
    void refreshShortcutTree(int index);
    void refreshShortcutTree();
    void deleteShortcut();
    void assignSequence(QTreeWidgetItem *item, int column);

protected:
    void deleteChosen() override { deleteShortcut(); }

private:
    QXmlComboBox *m_categories;
    QXmlTreeWidget *m_tree;
    QLabel *m_info;
};

class QActionShortcutUsedView : public QActionShortcutTab
{
    Q_OBJECT

public:
    explicit QActionShortcutUsedView(const QConsoleServices &services, QWidget *parent = nullptr);

signals:
    void deleteShortcutRequested(QTreeWidgetItem *item);

public slots:
    void refreshShortcutTree(int context);
    void refreshShortcutTree();
    void deleteShortcut(QTreeWidgetItem *item);
    void deleteShortcut();

protected:
    void deleteChosen() override;

private:
    QComboBox *m_contexts;
    QTreeWidget *m_tree;
};

class QActionShortcutConfigView : public QViewWidget
{
    Q_OBJECT

public:
    QActionShortcutConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);

    // The editing tab of the input context, null for the text context.
    QActionShortcutConfigSubView *subView(int context) const;

    void save(GlobalSettingsInterface *) override { }
    void load(GlobalSettingsInterface *) override { }

private:
    QTabWidget *m_tabs;
    QList<QActionShortcutConfigSubView *> m_subViews;
    QActionShortcutUsedView *m_used;
};
