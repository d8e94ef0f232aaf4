/*
 * Keeps key bindings per input context and passes key presses and releases on to the bound
 * actions. Each set holds two hashes that mirror each other, so a key has one action name and a
 * name has one key, and a third hash with the actions by key. The manager tries the set of the
 * current context first and falls back to set 0. Sets exist only after init(); before that, no key
 * counts as used. A press fires an action only while the manager is active, the set is loaded and
 * an action is held for the key.
 */
#include "client/window/actionshortcutmanager.h"

#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"

#include <QAction>
#include <QVariant>

QActionShortcuts::QActionShortcuts(
    QObject *parent, KivInterface *shell, int context, const QString &setName)
    : QObject(parent)
    , m_shell(shell)
    , m_context(context)
    , m_name(setName)
{ }

QActionShortcuts::~QActionShortcuts()
{
    qDeleteAll(m_actions);
}

QList<int> QActionShortcuts::keys() const
{
    return m_keyToAction.keys();
}

// Keeps the two hashes one to one by removing both old partners first. With 10 bound to A and 20
// to B, bind(10, B) removes A's entry, frees 20 and leaves only 10 with B.
void QActionShortcuts::bind(int key, const QString &actionName)
{
    const auto bound = m_keyToAction.constFind(key);
    if (bound != m_keyToAction.constEnd())
        m_actionToKey.remove(bound.value());
    const auto held = m_actionToKey.constFind(actionName);
    if (held != m_actionToKey.constEnd()) {
        // Copied out because the removals below invalidate the iterator.
        const int oldKey = held.value();
        m_keyToAction.remove(oldKey);
        m_actionToKey.remove(actionName);
        dropAction(oldKey);
    }
    m_keyToAction.insert(key, actionName);
    m_actionToKey.insert(actionName, key);
    // An action still held for this key belongs to the name bound before.
    dropAction(key);
}

void QActionShortcuts::dropAction(int key)
{
    // take() gives null for a key without an action, and deleting null does nothing.
    delete m_actions.take(key);
}

void QActionShortcuts::setShortcut(int key, const QString &actionName)
{
    bind(key, actionName);
    emit shortcutsChanged();
}

void QActionShortcuts::removeShortcut(int key)
{
    const auto bound = m_keyToAction.constFind(key);
    if (bound != m_keyToAction.constEnd()) {
        // The name is read through an iterator into m_keyToAction, so that hash must lose its
        // entry second.
        m_actionToKey.remove(bound.value());
        m_keyToAction.remove(key);
        dropAction(key);
    }
    emit shortcutsChanged();
}

bool QActionShortcuts::contains(int key) const
{
    return m_keyToAction.contains(key);
}

QString QActionShortcuts::actionName(int key) const
{
    return m_keyToAction.value(key);
}

int QActionShortcuts::key(const QString &actionName) const
{
    // 0 stands for "no key", and effectiveKey relies on it.
    return m_actionToKey.value(actionName, 0);
}

QAction *QActionShortcuts::action(int key)
{
    return m_loaded ? m_actions.value(key) : nullptr;
}

QAction *QActionShortcuts::actionFor(int key)
{
    if (!m_loaded || !m_keyToAction.contains(key))
        return nullptr;
    // The shell's action manager makes the action of a bound name; until it
    // exists no binding has an action.
    return m_actions.value(key);
}

bool QActionShortcuts::keyPressed(int key)
{
    QAction *action = actionFor(key);
    if (!action)
        return false;
    if (!action->isCheckable()) {
        action->trigger();
    } else {
        // An action with this property stays checked while the key is held, and keyReleased
        // unchecks it. Setting it, rather than toggling, keeps it checked when the press repeats.
        // Both calls emit toggled() but not triggered().
        const QVariant uncheck = action->property("uncheckAfterRelease");
        if (uncheck.isValid() && uncheck.toBool())
            action->setChecked(true);
        else
            action->toggle();
    }
    return true;
}

bool QActionShortcuts::keyReleased(int key)
{
    QAction *action = actionFor(key);
    if (!action)
        return false;
    if (action->isCheckable() && action->property("uncheckAfterRelease").toBool())
        action->setChecked(false);
    // True for any key with an action, even if the release changed nothing, so the manager does
    // not go on to set 0.
    return true;
}

void QActionShortcuts::changeActivationState(bool connected)
{
    if (connected) {
        m_loaded = true;
        return;
    }
    if (!m_loaded)
        return;
    // Only the actions are dropped; the bindings stay for the next activation.
    m_loaded = false;
    qDeleteAll(m_actions);
    m_actions.clear();
}

QActionShortcutManager::QActionShortcutManager(
    KivInterface *shell, const QString &name, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_name(name)
{
    // The current set follows the input devices' context.
    if (QInputDeviceContext *input = shell ? shell->input() : nullptr)
        connect(input, &QInputDeviceContext::contextChanged, this,
            [this](InputContext context) { changeCurrentContext(context); });
}

QActionShortcutManager::~QActionShortcutManager() = default;

void QActionShortcutManager::init()
{
    for (int context = 0; context < kContextCount; ++context) {
        // A repeated call adds only missing sets, so none is replaced or connected twice.
        if (m_sets.contains(context))
            continue;
        auto *set = new QActionShortcuts(this, m_shell, context, m_name);
        connect(set, &QActionShortcuts::shortcutsChanged, this,
            &QActionShortcutManager::emitShortcutsChanged);
        m_sets.insert(context, set);
    }
}

ActionShortcutsInterface *QActionShortcutManager::shortcuts(int context)
{
    return m_sets.value(context);
}

QActionShortcuts *QActionShortcutManager::shortcutsObject(int context)
{
    return m_sets.value(context);
}

bool QActionShortcutManager::assignShortcut(const QString &, QWidget *)
{
    // Every action comes from the shell's action manager; without it there is
    // nothing to bind.
    return false;
}

bool QActionShortcutManager::isKeyUsed(int key)
{
    // Looks at bindings alone; neither the active flag nor the loaded state matters here.
    QActionShortcuts *current = m_sets.value(m_currentContext);
    QActionShortcuts *global = m_sets.value(0);
    return (current && current->contains(key)) || (global && global->contains(key));
}

bool QActionShortcutManager::keyPressed(int key)
{
    if (!m_active)
        return false;
    QActionShortcuts *current = m_sets.value(m_currentContext);
    const bool used = current && current->keyPressed(key);
    // In context 0 the current set is already the global one, and going on would press the key in
    // it twice.
    if (used || m_currentContext == 0)
        return used;
    QActionShortcuts *global = m_sets.value(0);
    return global && global->keyPressed(key);
}

bool QActionShortcutManager::keyReleased(int key)
{
    if (!m_active)
        return false;
    QActionShortcuts *current = m_sets.value(m_currentContext);
    const bool used = current && current->keyReleased(key);
    if (used || m_currentContext == 0)
        return used;
    QActionShortcuts *global = m_sets.value(0);
    return global && global->keyReleased(key);
}

int QActionShortcutManager::effectiveKey(const QString &actionName)
{
    QActionShortcuts *current = m_sets.value(m_currentContext);
    if (current) {
        if (const int key = current->key(actionName))
            return key;
    }
    QActionShortcuts *global = m_sets.value(0);
    const int key = global ? global->key(actionName) : 0;
    // A global key is hidden when the current set binds it to something else. If 65 means A here
    // and B globally, pressing it reaches A first, so B has no effective key.
    if (key && current && current != global && current->contains(key))
        return 0;
    return key;
}

void QActionShortcutManager::setCurrentContext(int context)
{
    // The value is not checked: for a context without a set, lookups find no current set and only
    // set 0 answers.
    m_currentContext = context;
}
