#pragma once

// The keyboard shortcuts of the console: one set of bindings per input
// context, held in memory. A set is loaded while a server connection exists;
// only a loaded set fires actions. The actions of a binding are made by the
// shell's action manager on the first press and cached.
//
// GUI thread only.
//
// The least that the window layer needs of it for now: the live layer
// (client/live) replaces it through its shell module (kivmodule.h), and this
// file goes.

#include "client/shell/actionshortcutinterface.h"

#include <QHash>

class KivInterface;

class QActionShortcuts : public QObject, public ActionShortcutsInterface
{
    Q_OBJECT
    Q_INTERFACES(ActionShortcutsInterface)

public:
    QActionShortcuts(QObject *parent, KivInterface *shell, int context, const QString &setName);
    ~QActionShortcuts() override;

    int context() const { return m_context; }

    QList<int> keys() const override;
    void setShortcut(int key, const QString &actionName) override;
    void removeShortcut(int key) override;
    bool contains(int key) const override;
    QString actionName(int key) const override;
    int key(const QString &actionName) const override;
    QAction *action(int key) override;
    bool keyPressed(int key) override;
    bool keyReleased(int key) override;
    bool isLoaded() const override { return m_loaded; }
    void setName(const QString &name) override { m_name = name; }
    QString name() const override { return m_name; }

signals:
    void shortcutsChanged();

public slots:
    void changeActivationState(bool connected);

private:
    // Binds without telling anyone.
    void bind(int key, const QString &actionName);
    void dropAction(int key);
    // The cached action of a bound key of a loaded set, made on first use.
    QAction *actionFor(int key);

    KivInterface *const m_shell;
    const int m_context;
    QString m_name;
    bool m_loaded = false;
    QHash<int, QString> m_keyToAction;
    QHash<QString, int> m_actionToKey;
    QHash<int, QAction *> m_actions;
};

class QActionShortcutManager : public QObject, public ActionShortcutManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(ActionShortcutManagerInterface)

public:
    static constexpr int kContextCount = 5;

    QActionShortcutManager(KivInterface *shell, const QString &name, QObject *parent = nullptr);
    ~QActionShortcutManager() override;

    // Start-up: one set per input context.
    void init();

    ActionShortcutsInterface *shortcuts(int context) override;
    bool assignShortcut(const QString &actionName, QWidget *parent) override;
    void setActive(bool active) override { m_active = active; }
    bool isActive() const override { return m_active; }
    bool isKeyUsed(int key) override;
    bool keyPressed(int key) override;
    bool keyReleased(int key) override;
    int effectiveKey(const QString &actionName) override;
    void setCurrentContext(int context) override;
    QActionShortcuts *shortcutsObject(int context) override;

    int currentContext() const { return m_currentContext; }

signals:
    void shortcutsChanged();

public slots:
    void changeCurrentContext(int context) { setCurrentContext(context); }
    void emitShortcutsChanged() { emit shortcutsChanged(); }

private:
    KivInterface *const m_shell;
    const QString m_name;
    QHash<int, QActionShortcuts *> m_sets;
    int m_currentContext = 0;
    bool m_active = true;
};
