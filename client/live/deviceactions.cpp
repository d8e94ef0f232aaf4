/*
 * Tool bar and shortcut actions that mirror recorder channels. Each constructor looks up its
 * channel by path, connects the channel's notifications to handlers through m_callbacks, and shows
 * the first state; an action whose channel is not found stays disabled. The handlers carry no
 * state of their own: they read the channel, or the current selection, anew and choose an icon
 * form from it. Clicks on outputs, inputs and audio channels change the icon only through the
 * notification that follows. bindDeviceActions() registers the factories that build the actions.
 */
#include "client/live/deviceactions.h"

#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/windowmanager.h"
#include "client/window/catalogue.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/generalmessages.h"
#include "framework/iotype.h"
#include "media/ifchannels.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

// An empty path or a missing object manager gives an empty holder, which the constructors below
// test before they connect anything.
template <class T> QIfHolder<T> queryChannel(const QConsoleServices &services, const QString &path)
{
    IfObjectManager *objects = services.app().objectManager();
    if (!objects || path.isEmpty())
        return QIfHolder<T>();
    return objects->object<T>(path);
}

} // namespace

QChannelAction::QChannelAction(
    const QConsoleServices &services, const QString &path, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_path(path)
    , m_callbacks(&services.taskScheduler())
{
    connect(&services.icons(), &QIconManager::iconChanged, this, &QChannelAction::onIconChanged);
}

QChannelAction::~QChannelAction() = default;

// The proxy is kept as a plain pointer and used at once, so it must not be null. The calling
// subclass holds the reference that keeps it alive.
void QChannelAction::followConnection(IfObjectProxy *proxy)
{
    m_proxy = proxy;
    m_callbacks.connect(proxy->connectionNotify(), this, &QChannelAction::onConnectionChanged);
}

void QChannelAction::onConnectionChanged()
{
    if (m_proxy)
        applyConnection(m_proxy->isAttached());
}

// Icons are named by channel path, so changes to other channels' icons are skipped. Rerunning the
// state handler fetches the new picture.
void QChannelAction::onIconChanged(const QString &name)
{
    if (name == m_path)
        onStateChanged();
}

// Fetches the icon even when the form is the same as before, since the picture behind it may have
// changed.
void QChannelAction::showForm(int form)
{
    m_form = form;
    setIcon(m_services.icons().icon(m_path, form));
}

void QChannelAction::applyConnection(bool attached)
{
    setEnabled(attached);
    // This is a virtual call. The subclasses reach it from their own constructor bodies, where
    // their override is already in place.
    if (attached)
        onStateChanged();
    else
        showForm(IconUnchecked);
}

// Only sets the timer up; showAlarm() starts it.
QBlinkingChannelAction::QBlinkingChannelAction(
    const QConsoleServices &services, const QString &path, QObject *parent)
    : QChannelAction(services, path, parent)
{
    m_timer.setInterval(kBlinkMs);
    connect(&m_timer, &QTimer::timeout, this, &QBlinkingChannelAction::onTimer);
}

QBlinkingChannelAction::~QBlinkingChannelAction()
{
    m_timer.stop();
}

void QBlinkingChannelAction::showAlarm()
{
    showForm(IconActive);
    // Starting a running QTimer would restart its interval, and a quick series of notifications
    // could then hold back the next blink.
    if (!m_timer.isActive())
        m_timer.start();
}

void QBlinkingChannelAction::onTimer()
{
    // Ends the blinking without touching the icon; the form to rest on is chosen by the subclass's
    // onStateChanged().
    if (!isAlarmed()) {
        m_timer.stop();
        return;
    }
    // From the initial phase 0, the first tick, 500 ms after the alarm began, shows the off form,
    // and the second, at 1000 ms, the on form again.
    m_phase = m_phase ? 0 : 1;
    showForm(m_phase == 1 ? IconInactive : IconActive);
}

// Output.

QOutputAction::QOutputAction(const QConsoleServices &services, const QString &path,
    const QHash<QString, QVariant> &, QObject *parent)
    : QChannelAction(services, path, parent)
    , m_output(queryChannel<IfOutput>(services, path))
{
    if (!m_output) {
        setEnabled(false);
    } else {
        // Connected before the state is first read, so a change that comes between the two still
        // reaches the handler.
        m_callbacks.connect(m_output->stateNotify(), this, &QOutputAction::onStateChanged);
        m_callbacks.connect(m_output->configNotify(), this, &QOutputAction::onConfigChanged);
        followConnection(m_output.get());
        onStateChanged();
        setText(m_output->name());
        // Comes after onStateChanged() so that a detached output ends up disabled with the unc
        // form, whatever state it last had.
        applyConnection(m_output->isAttached());
        connect(this, &QAction::triggered, this, &QOutputAction::onTriggered);
    }
}

QOutputAction::~QOutputAction()
{
    // m_output is released before the base class destroys m_callbacks, so the callbacks are
    // cleared here, while the proxy and this class's handlers still exist. The other channel
    // actions do the same.
    m_callbacks.clear();
}

void QOutputAction::onStateChanged()
{
    if (m_output)
        showForm(m_output->isActive() ? IconActive : IconInactive);
}

void QOutputAction::onConfigChanged()
{
    if (m_output)
        setText(m_output->name());
}

void QOutputAction::onTriggered()
{
    if (!m_output)
        return;
    QIfHolder<QSetOutput> command = qIoCreate<QSetOutput>(m_services.app().ioManager());
    if (!command)
        return;
    // Asks for the opposite of the state last reported: an active output is sent on = false. A
    // second click before the new state is reported therefore repeats the same request instead of
    // undoing it.
    command->requestRecord().on = !m_output->isActive();
    // Not awaited: the icon follows when the proxy reports the new state.
    m_output->request(command.get());
}

// Input.

QInputAction::QInputAction(const QConsoleServices &services, const QString &path,
    const QHash<QString, QVariant> &, QObject *parent)
    : QBlinkingChannelAction(services, path, parent)
    , m_input(queryChannel<IfInput>(services, path))
{
    if (!m_input) {
        setEnabled(false);
    } else {
        m_callbacks.connect(m_input->stateNotify(), this, &QInputAction::onStateChanged);
        m_callbacks.connect(m_input->committedNotify(), this, &QInputAction::onCommittedChanged);
        m_callbacks.connect(m_input->configNotify(), this, &QInputAction::onConfigChanged);
        followConnection(m_input.get());
        onStateChanged();
        onCommittedChanged();
        setText(m_input->name());
        applyConnection(m_input->isAttached());
        connect(this, &QAction::triggered, this, &QInputAction::onTriggered);
    }
}

QInputAction::~QInputAction()
{
    m_callbacks.clear();
}

// Goes by activity alone; whether the alarm was acknowledged plays no part in when the blinking
// stops.
bool QInputAction::isAlarmed() const
{
    return m_input && m_input->isActive();
}

// Activity comes first: an active input blinks whether acknowledged or not. Once it is inactive,
// an acknowledged alarm shows the off form and one still waiting shows unc.
void QInputAction::onStateChanged()
{
    if (!m_input)
        return;
    if (m_input->isActive()) {
        showAlarm();
        return;
    }
    showForm(m_input->isCommitted() ? IconInactive : IconUnchecked);
}

// Changes the icon only; the blink timer is left to onTimer().
void QInputAction::onCommittedChanged()
{
    if (!m_input)
        return;
    if (m_input->isCommitted())
        showForm(IconInactive);
    else if (!m_input->isActive())
        showForm(IconUnchecked);
    // Not acknowledged and active: the blinking goes on.
}

void QInputAction::onConfigChanged()
{
    if (m_input)
        setText(m_input->name());
}

void QInputAction::onTriggered()
{
    // Acknowledges a finished alarm only.
    if (!m_input || m_input->isCommitted() || m_input->isActive())
        return;
    // The icon is not changed here; it follows when committedNotify() runs onCommittedChanged().
    m_input->commit();
}

// Camera.

QVideoAction::QVideoAction(const QConsoleServices &services, const QString &path,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QBlinkingChannelAction(services, path, parent)
    , m_channel(queryChannel<IfVideoChannel>(services, path))
    , m_context(context)
    , m_window(m_context.window())
{
    if (!m_channel) {
        setEnabled(false);
    } else {
        m_callbacks.connect(m_channel->motionNotify(), this, &QVideoAction::onStateChanged);
        m_callbacks.connect(m_channel->signalNotify(), this, &QVideoAction::onStateChanged);
        followConnection(m_channel.get());
        onStateChanged();
        applyConnection(m_channel->isAttached());
        connect(this, &QAction::triggered, this, &QVideoAction::onTriggered);
    }
}

QVideoAction::~QVideoAction()
{
    m_callbacks.clear();
}

bool QVideoAction::isAlarmed() const
{
    // Any bit set in the mask counts as motion.
    return m_channel && m_channel->motionMask() != 0;
}

// Serves both the motion and the signal notification. Motion outranks the signal check, so the unc
// form appears only when there is no motion and no signal.
void QVideoAction::onStateChanged()
{
    if (!m_channel)
        return;
    if (m_channel->motionMask() != 0) {
        showAlarm();
    } else {
        showForm(m_channel->hasSignal() ? IconInactive : IconUnchecked);
    }
    // This action follows no notification for the name, so a new name shows with the next state
    // change.
    setText(m_channel->name());
}

void QVideoAction::onTriggered()
{
    WindowManagerInterface *windows = &m_services.windows();
    // A window named in the context is fixed for the action's life; otherwise the window that is
    // current at the moment of the click is used. If the manager has no state for it, the click
    // does nothing.
    const QString window = m_window.isEmpty() ? windows->currentWindow() : m_window;
    if (WindowStateInterface *state = windows->windowState(window))
        state->setView(m_path);
}

// Audio.

QAudioAction::QAudioAction(const QConsoleServices &services, const QString &path,
    const QHash<QString, QVariant> &, QObject *parent)
    : QChannelAction(services, path, parent)
    , m_channel(queryChannel<IfAudioChannel>(services, path))
{
    if (!m_channel) {
        setEnabled(false);
    } else {
        followConnection(m_channel.get());
        m_callbacks.connect(m_channel->nameNotify(), this, &QAudioAction::onName);
        setText(m_channel->name());
        connect(this, &QAction::triggered, this, &QAudioAction::onTriggered);
        connect(&services.current(), &QCurrentItem::audioChannelChanged, this,
            &QAudioAction::onStateChanged);
    }
    // Runs without a channel too, so that a disabled action still gets an icon.
    onStateChanged();
}

QAudioAction::~QAudioAction()
{
    m_callbacks.clear();
}

// The selection lives in the current item, not in this action, so choosing another audio channel
// also turns this icon off.
void QAudioAction::onStateChanged()
{
    const bool selected = m_services.current().audioChannel() == m_path;
    showForm(selected ? IconActive : IconInactive);
}

void QAudioAction::onTriggered()
{
    CurrentItemInterface *current = &m_services.current();
    // A click on the selected channel clears the selection, and a click on another replaces it.
    // The audio player follows the same current item and stops listening on an empty path.
    current->setAudioChannel(current->audioChannel() == m_path ? QString() : m_path);
}

void QAudioAction::onName()
{
    if (m_channel)
        setText(m_channel->name());
}

// Virtual key.

QKeyAction::QKeyAction(const QConsoleServices &services, const QHash<QString, QVariant> &,
    QObject *parent, const QString &keyName, int keyCode, const QString &keyText)
    : QAction(parent)
    , m_keyName(keyName)
    , m_keyCode(keyCode)
    , m_keyText(keyText)
{
    setText(keyName);
    setCheckable(true);
    setIcon(services.icons().icon(QStringLiteral("keyboard")));
    // Bound to toggled, not triggered, so a change of the checked state made by code sends the key
    // event as well.
    connect(this, &QAction::toggled, this, &QKeyAction::invokeAction);
}

// Without a focused widget no event is sent, though the action keeps its new checked state.
void QKeyAction::invokeAction(bool checked)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    // postEvent() takes ownership of the event, which must therefore be made with new and not
    // deleted here. The widget receives it later, from the event loop.
    QCoreApplication::postEvent(focus,
        new QKeyEvent(checked ? QEvent::KeyPress : QEvent::KeyRelease, m_keyCode, Qt::NoModifier,
            m_keyText, false, 1));
}

// Creates no factory itself: each entry builds one when it is called, with the shell and flags
// given then. The key action has a factory type of its own, as its constructor takes a key name,
// code and text instead of a channel path.
void bindDeviceActions(QShellCatalogue::Bindings &bindings)
{
    bindings.actions.insert(
        QStringLiteral("output"), [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
            return new QOutputActionFactory<QOutputAction>(shell, flags);
        });
    bindings.actions.insert(
        QStringLiteral("input"), [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
            return new QInputActionFactory<QInputAction>(shell, flags);
        });
    bindings.actions.insert(
        QStringLiteral("video"), [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
            return new QGenericActionFactory<QVideoAction>(shell, flags);
        });
    bindings.actions.insert(
        QStringLiteral("audio"), [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
            return new QGenericActionFactory<QAudioAction>(shell, flags);
        });
    bindings.actions.insert(QStringLiteral("VirtualKey"),
        [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
            return new QKeyActionFactory<QKeyAction>(shell, flags);
        });
}
