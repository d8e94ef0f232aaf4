#pragma once

// The keyboard shortcuts of the console: one set of bindings per input
// context (global, PTZ, view, zoom, text), stored in the connected server's
// settings group "<set name>Shortcuts", one child group per context name
// ("actions": combination in decimal -> action name, "modified": 1 once
// written). A set is loaded on every connection and unloaded when the
// connection goes; only a loaded set fires actions. The actions of a binding
// are made by the shell's action manager on the first press and cached.
//
// A fresh server (nothing written yet) gives the global set the PTZ defaults:
// the arrows move, "+" and "-" zoom, F1 to F10 recall and Shift+F1 to
// Shift+F10 save the presets 0 to 9.
//
// The live module builds one manager with the set name "keyboard" and
// registers it as the shell's named object "ShortcutsKeyboard".
//
// GUI thread only.

#include "client/shell/actionshortcutinterface.h"
#include "client/shell/consoleservices.h"
#include "client/shell/inputcontext.h"

#include <QHash>

class GlobalSettingsInterface;

class QActionShortcuts : public QObject, public ActionShortcutsInterface
{
    Q_OBJECT
    Q_INTERFACES(ActionShortcutsInterface)

public:
    QActionShortcuts(
        QObject *parent, const QConsoleServices &services, int context, const QString &setName);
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

    // Writes the bindings to the context's group; false when they could not
    // be written (not loaded, still loading, or the write lock is held
    // elsewhere): they stay in memory only.
    bool saveShortcuts();
    // Whether the last setShortcut or removeShortcut reached the settings.
    bool lastSaveWritten() const { return m_lastSaveWritten; }

    // The built-in bindings of a fresh server's global set.
    static QList<QPair<int, QString>> defaultShortcuts();

signals:
    void shortcutsChanged();

public slots:
    void changeActivationState(bool connected);

private:
    // Binds without storing or telling anyone.
    void bind(int key, const QString &actionName);
    void dropAction(int key);
    void loadShortcuts();
    void unloadShortcuts();
    // The cached action of a bound key of a loaded set, made on first use.
    QAction *actionFor(int key);

    const QConsoleServices m_services;
    const int m_context;
    QString m_name;
    bool m_loaded = false;
    bool m_writable = false;
    bool m_lastSaveWritten = false;
    // The server group "<name>Shortcuts" and its child of this context.
    GlobalSettingsInterface *m_topGroup = nullptr;
    GlobalSettingsInterface *m_group = nullptr;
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

    QActionShortcutManager(
        const QConsoleServices &services, const QString &name, QObject *parent = nullptr);
    ~QActionShortcutManager() override;

    // Start-up: one set per input context, each following the connection.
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
    void changeCurrentContext(InputContext context) { setCurrentContext(context); }
    void emitShortcutsChanged() { emit shortcutsChanged(); }

private:
    QActionShortcuts *set(int context) const
    {
        return context >= 0 && context < kContextCount ? m_sets[context] : nullptr;
    }

    const QConsoleServices m_services;
    const QString m_name;
    QActionShortcuts *m_sets[kContextCount] = {};
    int m_currentContext = 0;
    bool m_active = true;
};
