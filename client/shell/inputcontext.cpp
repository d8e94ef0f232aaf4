/*
 * Holds the shell's current input context, main menu actions and last selected items, and
 * announces changes by signals. Both public ways of setting a context, by name or by value, end in
 * setContext(InputContext), as do the temporary switch to text and its restoration. The context
 * action closes the circle: triggering it sets the context through the shell, and the resulting
 * contextChanged signal makes it redraw its icon.
 */
#include "client/shell/inputcontext.h"

#include "client/shell/actionmanager.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"

#include <QCoreApplication>

namespace {
// Both tables are indexed by the InputContext value, so their order has to follow the enum. These
// names are identifiers and stay untranslated; the display names are translated at each call.
const char *const kNames[] = {"default", "ptz", "view", "zoom", "text"};
const char *const kDisplayNames[] = {QT_TRANSLATE_NOOP("QInputDeviceContext", "default"),
    QT_TRANSLATE_NOOP("QInputDeviceContext", "PTZ"),
    QT_TRANSLATE_NOOP("QInputDeviceContext", "View"),
    QT_TRANSLATE_NOOP("QInputDeviceContext", "Zoom"),
    QT_TRANSLATE_NOOP("QInputDeviceContext", "Text")};

// A value outside 0 to 4, which a cast can produce, is treated as the default context instead of
// reading past the tables.
int tableIndex(InputContext context)
{
    const int value = int(context);
    return value >= 0 && value <= 4 ? value : 0;
}
} // namespace

QInputDeviceContext::QInputDeviceContext(QObject *parent)
    : QObject(parent)
{ }

QString QInputDeviceContext::contextDisplayName(InputContext context)
{
    return QCoreApplication::translate("QInputDeviceContext", kDisplayNames[tableIndex(context)]);
}

QString QInputDeviceContext::contextName(InputContext context)
{
    return QLatin1String(kNames[tableIndex(context)]);
}

InputContext QInputDeviceContext::contextFromName(const QString &name)
{
    // Starts at 1 because "default" is also the result for unknown names. The comparison is
    // case-sensitive: "ptz" gives 1, "PTZ" gives 0.
    for (int i = 1; i <= 4; ++i) {
        if (name == QLatin1String(kNames[i]))
            return InputContext(i);
    }
    return InputContextDefault;
}

void QInputDeviceContext::setContext(InputContext context)
{
    if (context != m_context) {
        m_context = context;
        emit contextChanged(context);
    }
    // Emitted even when the context stays the same, unlike contextChanged.
    emit setContextInvoked(context);
}

void QInputDeviceContext::setContext(const QString &name)
{
    setContext(contextFromName(name));
}

void QInputDeviceContext::setTemporaryTextContext()
{
    // A repeated call while text is already temporary must not overwrite the saved context: from
    // View, the first call saves 2 and the second does nothing. If another context was set in
    // between, that one is saved instead.
    if (m_context != InputContextText || m_saved == kNoneSaved) {
        m_saved = int(m_context);
        setContext(InputContextText);
    }
}

void QInputDeviceContext::restoreContext()
{
    if (m_saved == kNoneSaved)
        return;
    const InputContext saved = InputContext(m_saved);
    // Cleared before setContext so that a receiver of its signals can start a new temporary
    // context without having it wiped here.
    m_saved = kNoneSaved;
    setContext(saved);
}

QMainMenu::QMainMenu(KivInterface &shell, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
{ }

void QMainMenu::addAction(QAction *action)
{
    if (!action || m_actions.contains(action))
        return;
    m_actions.append(action);
    emit actionsChanged();
}

void QMainMenu::addAction(const QString &actionName)
{
    ActionManagerInterface *actions = m_shell.actionManager();
    if (!actions || !actions->contains(actionName))
        return;
    // A null result from the factory is dropped by the other overload, which also refuses
    // duplicates.
    addAction(actions->createAction(this, actionName, QHash<QString, QVariant>()));
}

QCurrentItem::QCurrentItem(ConnectionManagerInterface *connection, QObject *parent)
    : QObject(parent)
{
    // The interface is no QObject, so the object behind it is found by a cast, and the signal is
    // connected by its text because QObject does not declare it. A null connection simply yields
    // no object.
    if (auto *object = dynamic_cast<QObject *>(connection))
        connect(object, SIGNAL(connectionStateChanged(bool)), this,
            SLOT(onConnectionStateChanged(bool)));
}

void QCurrentItem::setDevice(const QString &name)
{
    // An empty name keeps the last device, whereas the channel setters accept one as "none
    // selected".
    if (name.isEmpty() || name == m_device)
        return;
    m_device = name;
    emit deviceChanged();
}

void QCurrentItem::setVideoChannel(const QString &name)
{
    if (name == m_videoChannel)
        return;
    m_videoChannel = name;
    emit videoChannelChanged();
}

void QCurrentItem::setAudioChannel(const QString &name)
{
    if (name == m_audioChannel)
        return;
    m_audioChannel = name;
    emit audioChannelChanged();
}

// Runs on connecting and disconnecting alike, as the flag is ignored. The device is kept, and a
// channel that was already empty emits nothing.
void QCurrentItem::onConnectionStateChanged(bool)
{
    setVideoChannel(QString());
    setAudioChannel(QString());
}

QInputDeviceContextChangeAction::QInputDeviceContextChangeAction(
    KivInterface &shell, const QString &actionId, QObject *parent)
    : QAction(parent)
    , m_shell(shell)
{
    // Splits at the first dot: "InputDeviceContextChangeAction.ptz" gives "ptz". Without a dot the
    // name is empty and stands for the default context.
    const int dot = actionId.indexOf(QLatin1Char('.'));
    m_contextName = dot < 0 ? QString() : actionId.mid(dot + 1);
    InputDeviceContextInterface *input = shell.inputDeviceContext();
    if (input) {
        m_context = input->contextFromName(m_contextName);
        setText(input->contextDisplayName(m_context));
    }
    connect(this, &QAction::triggered, this, &QInputDeviceContextChangeAction::changeContext);
    // The signal belongs to the concrete class, not the interface. With another implementation,
    // triggering still works but the icon does not follow later changes.
    if (auto *object = dynamic_cast<QInputDeviceContext *>(input)) {
        connect(object, &QInputDeviceContext::contextChanged, this,
            &QInputDeviceContextChangeAction::changeIcon);
    }
    // contextChanged reports later changes only, so the first icon has to be set here, after the
    // name and context are known.
    changeIcon(input ? input->context() : InputContextDefault);
}

void QInputDeviceContextChangeAction::changeContext()
{
    if (InputDeviceContextInterface *input = m_shell.inputDeviceContext())
        input->setContext(m_contextName);
}

void QInputDeviceContextChangeAction::changeIcon(InputContext context)
{
    IconManagerInterface *icons = m_shell.iconManager();
    if (!icons)
        return;
    // The context name doubles as the icon name, so "ptz" is requested as active while PTZ is
    // current and as inactive otherwise.
    m_icon = icons->icon(m_contextName, context == m_context ? IconActive : IconInactive);
    setIcon(m_icon);
}
