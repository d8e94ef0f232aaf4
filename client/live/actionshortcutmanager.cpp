/*
 * Turns key presses into actions through two mirrored hashes per input context, key to action name
 * and back. A set fills itself when the connection comes up and empties itself when it goes, so
 * init() has to connect the sets before that signal arrives. The manager offers a key to the
 * current context's set first and to the global set if the first did not take it. Edits change the
 * hashes, try to store them and then signal, whether or not the storing worked.
 */
#include "client/live/actionshortcutmanager.h"

#include "client/live/actionshortcutdialog.h"
#include "client/shell/actionmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/connectionmanager.h"

#include <QAction>
#include <QKeySequence>
#include <QVariant>

namespace {

QString keyText(int key)
{
    return key ? QKeySequence(key).toString(QKeySequence::PortableText) : QString();
}

} // namespace

QActionShortcuts::QActionShortcuts(
    QObject *parent, const QConsoleServices &services, int context, const QString &setName)
    : QObject(parent)
    , m_services(services)
    , m_context(context)
    , m_name(setName)
{ }

QActionShortcuts::~QActionShortcuts()
{
    // An action that is also a QObject child of this set leaves its parent's child list when
    // deleted here, so it is not deleted twice.
    qDeleteAll(m_actions);
}

QList<QPair<int, QString>> QActionShortcuts::defaultShortcuts()
{
    QList<QPair<int, QString>> list {
        {Qt::Key_Left, QStringLiteral("PtzMove.left")},
        {Qt::Key_Right, QStringLiteral("PtzMove.right")},
        {Qt::Key_Up, QStringLiteral("PtzMove.up")},
        {Qt::Key_Down, QStringLiteral("PtzMove.down")},
        {Qt::Key_Plus, QStringLiteral("PtzZoom.zoom_in")},
        {Qt::Key_Minus, QStringLiteral("PtzZoom.zoom_out")},
    };
    // The key codes of F1 to F10 are consecutive: preset 3 gets F4 for recall and Shift+F4 for
    // save.
    for (int preset = 0; preset < 10; ++preset) {
        list.append({Qt::Key_F1 + preset, QStringLiteral("PtzPreset.recall.%1").arg(preset)});
        list.append({int(Qt::SHIFT) | (Qt::Key_F1 + preset),
            QStringLiteral("PtzPreset.save.%1").arg(preset)});
    }
    return list;
}

QList<int> QActionShortcuts::keys() const
{
    return m_keyToAction.keys();
}

// Keeps the hashes one-to-one, so an action has at most one key and a key one action. With Left
// bound to A and Right to B, bind(Left, B) strips A of its key, frees Right, and leaves only Left
// bound to B.
void QActionShortcuts::bind(int key, const QString &actionName)
{
    const auto bound = m_keyToAction.constFind(key);
    if (bound != m_keyToAction.constEnd())
        m_actionToKey.remove(bound.value());
    const auto held = m_actionToKey.constFind(actionName);
    if (held != m_actionToKey.constEnd()) {
        // Copied out because the iterator is no longer valid after the removal from m_actionToKey.
        const int oldKey = held.value();
        m_keyToAction.remove(oldKey);
        m_actionToKey.remove(actionName);
        dropAction(oldKey);
    }
    m_keyToAction.insert(key, actionName);
    m_actionToKey.insert(actionName, key);
    dropAction(key);
}

// Deletes the cached action so that the next press makes one for the new binding. A pointer
// obtained from action() for this key must not be used afterwards. A key without a cached action
// is fine: take() gives null.
void QActionShortcuts::dropAction(int key)
{
    delete m_actions.take(key);
}

void QActionShortcuts::setShortcut(int key, const QString &actionName)
{
    bind(key, actionName);
    // The result is recorded before the signal, so a slot can already ask lastSaveWritten(). The
    // binding stays in memory even if it was not stored.
    m_lastSaveWritten = saveShortcuts();
    emit shortcutsChanged();
}

void QActionShortcuts::removeShortcut(int key)
{
    const auto bound = m_keyToAction.constFind(key);
    if (bound != m_keyToAction.constEnd()) {
        m_actionToKey.remove(bound.value());
        m_keyToAction.remove(key);
        dropAction(key);
    }
    // An unbound key changes no binding, but still leads to a save and a signal.
    m_lastSaveWritten = saveShortcuts();
    emit shortcutsChanged();
}

// Replaces the whole stored map, so a removed binding disappears with it. On a fresh server the
// first edit of the global set also stores the defaults, since they are in the hash by then.
bool QActionShortcuts::saveShortcuts()
{
    if (!m_group || !m_writable)
        return false;
    QMap<QString, QVariant> map;
    // Keys are written in decimal: Ctrl+K, 0x0400004B, becomes "67108939", which loadShortcuts()
    // reads back with toInt().
    for (auto entry = m_keyToAction.constBegin(); entry != m_keyToAction.constEnd(); ++entry)
        map.insert(QString::number(entry.key()), entry.value());
    if (!m_group->lock())
        return false;
    m_group->setValue(QStringLiteral("actions"), map);
    // Set even when the map is empty; otherwise the defaults would return at the next connection
    // after the last global shortcut was removed.
    m_group->setValue(QStringLiteral("modified"), 1);
    m_group->commit();
    return true;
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
    return m_actionToKey.value(actionName, 0);
}

// Looks only in the cache: a bound key that has not been used since loading or rebinding gives
// null.
QAction *QActionShortcuts::action(int key)
{
    return m_loaded ? m_actions.value(key) : nullptr;
}

QAction *QActionShortcuts::actionFor(int key)
{
    if (!m_loaded)
        return nullptr;
    const auto bound = m_keyToAction.constFind(key);
    if (bound == m_keyToAction.constEnd())
        return nullptr;
    const auto cached = m_actions.constFind(key);
    if (cached != m_actions.constEnd())
        return cached.value();
    QAction *action
        = m_services.actionManager().createAction(this, bound.value(), QHash<QString, QVariant>());
    // A failed creation is not cached, so the next press tries again.
    if (action)
        m_actions.insert(key, action);
    return action;
}

// True tells the manager that this set took the key, which keeps the global set from being asked.
bool QActionShortcuts::keyPressed(int key)
{
    QAction *action = actionFor(key);
    if (!action)
        return false;
    if (!action->isCheckable()) {
        action->trigger();
    } else {
        // An action whose property is true stays checked while the key is held. setChecked(true)
        // does nothing when repeated, whereas toggle() would flip the state on a second press.
        const QVariant uncheck = action->property("uncheckAfterRelease");
        if (!uncheck.isValid())
            action->toggle();
        else if (uncheck.toBool())
            action->setChecked(true);
        else
            action->toggle();
    }
    return true;
}

// A release counts as taken whenever the key has an action, even if nothing is unchecked, so it is
// not passed on to the global set.
bool QActionShortcuts::keyReleased(int key)
{
    QAction *action = actionFor(key);
    if (!action)
        return false;
    const QVariant uncheck = action->property("uncheckAfterRelease");
    if (action->isCheckable() && uncheck.isValid() && uncheck.toBool())
        action->setChecked(false);
    return true;
}

void QActionShortcuts::changeActivationState(bool connected)
{
    if (!connected) {
        unloadShortcuts();
        return;
    }
    // A repeated connected signal must not open the groups and load a second time.
    if (m_loaded)
        return;
    m_topGroup = m_services.settings().globalSettings(m_name + QStringLiteral("Shortcuts"));
    if (!m_topGroup)
        return;
    m_topGroup->setParent(this);
    const QString contextName = m_services.input().contextName(InputContext(m_context));
    m_group = m_topGroup->group(contextName);
    if (m_group)
        m_group->setParent(this);
    // Set before loading because loadShortcuts() signals for each stored binding, and listeners
    // then find the set loaded. Without a context group the set still counts as loaded, but stays
    // empty and cannot save.
    m_loaded = true;
    loadShortcuts();
}

void QActionShortcuts::loadShortcuts()
{
    if (!m_group)
        return;
    const bool modified = m_group->value(QStringLiteral("modified")).toBool();
    const QMap<QString, QVariant> stored = m_group->value(QStringLiteral("actions")).toMap();
    // Blocks saving during the loop. setShortcut() saves after each binding, so with three stored
    // entries the first pass would overwrite them with a map of one.
    m_writable = false;
    for (auto entry = stored.constBegin(); entry != stored.constEnd(); ++entry) {
        bool ok = false;
        const int key = entry.key().toInt(&ok);
        const QString name = entry.value().toString();
        // Skips entries whose key is not a number or is 0, which stands for no key, and entries
        // without an action name.
        if (!ok || key == 0 || name.isEmpty())
            continue;
        // If two stored keys name the same action, the later one in the map's string order wins:
        // of "65" and "66", 66 remains.
        setShortcut(key, name);
    }
    m_group->validate();
    m_writable = true;
    // bind() neither stores nor marks the group as modified, so an unedited server gets the
    // defaults again at each connection.
    if (!modified && stored.isEmpty() && m_context == InputContextDefault) {
        for (const auto &binding : defaultShortcuts())
            bind(binding.first, binding.second);
    }
}

// Empties the hashes directly instead of through removeShortcut(), which would save and signal.
// What the server has stored stays there for the next connection.
void QActionShortcuts::unloadShortcuts()
{
    if (!m_loaded)
        return;
    // The group object of the child goes with the top-level one.
    delete m_topGroup;
    m_topGroup = nullptr;
    m_group = nullptr;
    m_loaded = false;
    m_writable = false;
    qDeleteAll(m_actions);
    m_actions.clear();
    // The bindings belong to the server they came from: another server's
    // set starts from what that server stored.
    m_keyToAction.clear();
    m_actionToKey.clear();
}

QActionShortcutManager::QActionShortcutManager(
    const QConsoleServices &services, const QString &name, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_name(name)
{
    connect(&services.input(), &QInputDeviceContext::contextChanged, this,
        &QActionShortcutManager::changeCurrentContext);
}

QActionShortcutManager::~QActionShortcutManager() = default;

void QActionShortcutManager::init()
{
    for (int context = 0; context < kContextCount; ++context) {
        // A second call keeps the existing sets and adds no duplicate connections. The index in
        // m_sets is the context number, with the global set at 0.
        if (m_sets[context])
            continue;
        auto *shortcuts = new QActionShortcuts(this, m_services, context, m_name);
        connect(shortcuts, &QActionShortcuts::shortcutsChanged, this,
            &QActionShortcutManager::emitShortcutsChanged);
        connect(&m_services.connection(),
            qOverload<bool>(&QConnectionManager::connectionStateChanged), shortcuts,
            &QActionShortcuts::changeActivationState);
        m_sets[context] = shortcuts;
    }
}

ActionShortcutsInterface *QActionShortcutManager::shortcuts(int context)
{
    return set(context);
}

QActionShortcuts *QActionShortcutManager::shortcutsObject(int context)
{
    return set(context);
}

bool QActionShortcutManager::assignShortcut(const QString &actionName, QWidget *parent)
{
    QActionShortcuts *global = set(InputContextDefault);
    // Made only to borrow its icon and text, and to reject a name the action manager cannot turn
    // into an action.
    QAction *action
        = m_services.actionManager().createAction(this, actionName, QHash<QString, QVariant>());
    if (!action || !global)
        return false;
    const QIcon icon = action->icon();
    const QString text = action->text();
    delete action;

    int key = 0;
    {
        // The block ends the dialog's life before the prompts below, so the shortcut manager is
        // active again by then.
        QActionShortcutDialog dialog(m_services);
        dialog.setIcon(icon);
        dialog.setText(
            text + QStringLiteral(" ( ") + keyText(global->key(actionName)) + QStringLiteral(" )"));
        key = dialog.capture();
    }
    if (!key)
        return false;

    const QString captured = keyText(key);
    if (global->contains(key)) {
        QAction *held = global->action(key);
        // A holder that has no cached action yet is shown by its name, such as "PtzMove.left",
        // instead of its text.
        const QString holder = held ? held->text() : global->actionName(key);
        const auto answer = QPrompt::message(QMessageBox::Warning, parent,
            tr("Shortcut `%1` already exists").arg(captured),
            tr("This shortcut is already assigned for action \"%1\". If you continue, it will be "
               "replaced.")
                .arg(holder),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, Qt::PlainText);
        if (answer != QMessageBox::Ok)
            return false;
    }
    global->setShortcut(key, actionName);
    // The new binding works in memory at this point, but the caller gets false because it will not
    // outlast the connection.
    if (!global->lastSaveWritten()) {
        QPrompt::message(QMessageBox::Warning, parent, tr("Shortcut"),
            tr("Shortcut `%1` could not be stored.").arg(captured), QMessageBox::Ok,
            QMessageBox::NoButton, Qt::PlainText);
        return false;
    }
    QPrompt::message(QMessageBox::Information, parent, tr("Shortcut"),
        tr("Shortcut `%1` was assigned to this action.").arg(captured), QMessageBox::Ok,
        QMessageBox::NoButton, Qt::PlainText);
    return true;
}

bool QActionShortcutManager::isKeyUsed(int key)
{
    QActionShortcuts *current = set(m_currentContext);
    return (current && current->contains(key)) || (m_sets[0] && m_sets[0]->contains(key));
}

bool QActionShortcutManager::keyPressed(int key)
{
    if (!m_active)
        return false;
    QActionShortcuts *current = set(m_currentContext);
    const bool used = current && current->keyPressed(key);
    // When the current context is the global one, its set has already answered and is not asked
    // again.
    if (used || m_currentContext == InputContextDefault)
        return used;
    return m_sets[0] && m_sets[0]->keyPressed(key);
}

bool QActionShortcutManager::keyReleased(int key)
{
    if (!m_active)
        return false;
    QActionShortcuts *current = set(m_currentContext);
    const bool used = current && current->keyReleased(key);
    if (used || m_currentContext == InputContextDefault)
        return used;
    return m_sets[0] && m_sets[0]->keyReleased(key);
}

// Gives the key that would fire the action in the current context, where the context's own binding
// wins. If the action has F1 globally but the context binds F1 to another action, the result is 0,
// since F1 fires the other one there.
int QActionShortcutManager::effectiveKey(const QString &actionName)
{
    QActionShortcuts *current = set(m_currentContext);
    if (current) {
        if (const int key = current->key(actionName))
            return key;
    }
    QActionShortcuts *global = m_sets[0];
    const int key = global ? global->key(actionName) : 0;
    if (key && current && current != global && current->contains(key))
        return 0;
    return key;
}

void QActionShortcutManager::setCurrentContext(int context)
{
    // Not range-checked here: set() gives null for an unknown context, and keys then go to the
    // global set alone.
    m_currentContext = context;
}
