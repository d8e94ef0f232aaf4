#pragma once

// The view "ShortcutConfigView" ("Shortcuts"): one tab per configurable
// input context (global, view, PTZ, zoom) to bind keys to the actions of a
// category, and a tab listing the keys bound in any context. Every change goes
// straight to the sets of the shortcut manager "ShortcutsKeyboard", which
// store it; the view stores nothing.
//
// GUI thread only.

#include "client/shell/viewwidget.h"

class ActionShortcutManagerInterface;
class QActionShortcutManager;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QXmlComboBox;
class QXmlTreeWidget;

class QActionShortcutConfigSubView : public QWidget
{
    Q_OBJECT

public:
    explicit QActionShortcutConfigSubView(QWidget *parent = nullptr);

    void setShell(KivInterface *shell);
    void setContext(int context);
    int context() const { return m_context; }

    QPushButton *deletePushButton() const { return m_delete; }

public slots:
    void refreshShortcutTree(const QString &category);
    void refreshShortcutTree(int index);
    void refreshShortcutTree();
    void deleteShortcut();
    void assignSequence(QTreeWidgetItem *item, int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    KivInterface *m_shell = nullptr;
    QActionShortcutManager *m_manager = nullptr;
    int m_context = 0;
    QXmlComboBox *m_categories;
    QXmlTreeWidget *m_tree;
    QLabel *m_info;
    QPushButton *m_delete;
};

class QActionShortcutUsedView : public QWidget
{
    Q_OBJECT

public:
    explicit QActionShortcutUsedView(QWidget *parent = nullptr);

    void setShell(KivInterface *shell);

    QPushButton *deletePushButton() const { return m_delete; }

signals:
    void deleteShortcutRequested(QTreeWidgetItem *item);

public slots:
    void refreshShortcutTree(int context);
    void refreshShortcutTree();
    void deleteShortcut(QTreeWidgetItem *item);
    void deleteShortcut();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    KivInterface *m_shell = nullptr;
    QActionShortcutManager *m_manager = nullptr;
    int m_context = 0;
    QComboBox *m_contexts;
    QTreeWidget *m_tree;
    QPushButton *m_delete;
};

class QActionShortcutConfigView : public QViewWidget
{
    Q_OBJECT

public:
    QActionShortcutConfigView(KivInterface *shell, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);

    QTabWidget *tabWidget() const { return m_tabs; }
    // The editing tab of the input context, null for the text context.
    QActionShortcutConfigSubView *subView(int context) const;

    void save(GlobalSettingsInterface *) override { }
    void load(GlobalSettingsInterface *) override { }

private:
    QTabWidget *m_tabs;
    QList<QActionShortcutConfigSubView *> m_subViews;
    QActionShortcutUsedView *m_used;
};
