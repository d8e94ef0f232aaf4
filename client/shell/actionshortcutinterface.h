#pragma once

// Keyboard shortcuts as views and the shell root see them. A key combination
// is the key code or-ed with the keyboard modifiers (0: no key). Each input
// context (0 global, 1 PTZ, 2 view, 3 zoom, 4 text) has its own set of
// bindings; a key is looked up in the current context first, then in the
// global set. The manager is the shell's named object "ShortcutsKeyboard".

#include <QObject>
#include <QString>

class QAction;
class QWidget;

class ActionShortcutsInterface
{
public:
    /** Slot 0. */
    virtual ~ActionShortcutsInterface() = default;
    /** Slot 1: every bound combination. */
    virtual QList<int> keys() const = 0;
    /** Slot 2: binds the key to the action; the key's and the action's old bindings go. */
    virtual void setShortcut(int key, const QString &actionName) = 0;
    /** Slot 3. */
    virtual void removeShortcut(int key) = 0;
    /** Slot 4. */
    virtual bool contains(int key) const = 0;
    /** Slot 5: empty when unbound. */
    virtual QString actionName(int key) const = 0;
    /** Slot 6: 0 when unbound. */
    virtual int key(const QString &actionName) const = 0;
    /** Slot 7: the action made for the key, only while loaded. */
    virtual QAction *action(int key) = 0;
    /** Slot 8: true when a shortcut consumed the key. */
    virtual bool keyPressed(int key) = 0;
    /** Slot 9. */
    virtual bool keyReleased(int key) = 0;
    /** Slot 10: loaded while a server connection exists. */
    virtual bool isLoaded() const = 0;
    /** Slot 11. */
    virtual void setName(const QString &name) = 0;
    /** Slot 12. */
    virtual QString name() const = 0;
};

class QActionShortcuts;

class ActionShortcutManagerInterface
{
public:
    /** Slot 0. */
    virtual ~ActionShortcutManagerInterface() = default;
    /** Slot 1: the set of the context, null outside 0 to 4. */
    virtual ActionShortcutsInterface *shortcuts(int context) = 0;
    /** Slot 2: lets the user choose a key for the action; false when there is no such action.
     */
    virtual bool assignShortcut(const QString &actionName, QWidget *parent) = 0;
    /** Slot 3. */
    virtual void setActive(bool active) = 0;
    /** Slot 4. */
    virtual bool isActive() const = 0;
    /** Slot 5: the current context's set or the global set binds the key. */
    virtual bool isKeyUsed(int key) = 0;
    /** Slot 6: false while inactive. */
    virtual bool keyPressed(int key) = 0;
    /** Slot 7: false while inactive. */
    virtual bool keyReleased(int key) = 0;
    /** Slot 8: the key the action answers to in the current context, 0 for none. */
    virtual int effectiveKey(const QString &actionName) = 0;
    /** Slot 9. */
    virtual void setCurrentContext(int context) = 0;
    /** Slot 10: the set of the context as object, null outside 0 to 4. */
    virtual QActionShortcuts *shortcutsObject(int context) = 0;
};

Q_DECLARE_INTERFACE(ActionShortcutsInterface, "com.varnholt.Kiv.ActionShortcutsInterface/1.0")
Q_DECLARE_INTERFACE(
    ActionShortcutManagerInterface, "com.varnholt.Kiv.ActionShortcutManagerInterface/1.0")
