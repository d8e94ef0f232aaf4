#include "client/live/deviceactions.h"

#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/windowmanager.h"
#include "client/window/catalogue.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "framework/generalmessages.h"
#include "framework/iotype.h"
#include "media/ifchannels.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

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
{ }

QChannelAction::~QChannelAction() = default;

void QChannelAction::showForm(int form)
{
    m_form = form;
    setIcon(m_services.iconManager().icon(m_path, form));
}

void QChannelAction::applyConnection(bool attached)
{
    setEnabled(attached);
    if (attached)
        refreshState();
    else
        showForm(IconUnchecked);
}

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
    if (!m_timer.isActive())
        m_timer.start();
}

void QBlinkingChannelAction::onTimer()
{
    if (!isAlarmed()) {
        m_timer.stop();
        return;
    }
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
        m_callbacks.connect(m_output->stateNotify(), this, &QOutputAction::onStateChanged);
        m_callbacks.connect(m_output->configNotify(), this, &QOutputAction::onConfigChanged);
        m_callbacks.connect(
            m_output->connectionNotify(), this, &QOutputAction::onConnectionChanged);
        onStateChanged();
        setText(m_output->name());
        onConnectionChanged();
        connect(this, &QAction::triggered, this, &QOutputAction::onTriggered);
    }
    connect(&services.icons(), &QIconManager::iconChanged, this, &QOutputAction::onIconChanged);
}

QOutputAction::~QOutputAction()
{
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

void QOutputAction::onConnectionChanged()
{
    if (m_output)
        applyConnection(m_output->isAttached());
}

void QOutputAction::onTriggered()
{
    if (!m_output)
        return;
    QIfHolder<QSetOutput> command = qIoCreate<QSetOutput>(m_services.app().ioManager());
    if (!command)
        return;
    command->requestRecord().on = !m_output->isActive();
    // Not awaited: the icon follows when the proxy reports the new state.
    m_output->request(command.get());
}

void QOutputAction::onIconChanged(const QString &name)
{
    if (m_output && name == m_path)
        onStateChanged();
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
        m_callbacks.connect(m_input->connectionNotify(), this, &QInputAction::onConnectionChanged);
        onStateChanged();
        onCommittedChanged();
        setText(m_input->name());
        onConnectionChanged();
        connect(this, &QAction::triggered, this, &QInputAction::onTriggered);
    }
    connect(&services.icons(), &QIconManager::iconChanged, this, &QInputAction::onIconChanged);
}

QInputAction::~QInputAction()
{
    m_callbacks.clear();
}

bool QInputAction::isAlarmed() const
{
    return m_input && m_input->isActive();
}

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

void QInputAction::onConnectionChanged()
{
    if (m_input)
        applyConnection(m_input->isAttached());
}

void QInputAction::onTriggered()
{
    // Acknowledges a finished alarm only.
    if (!m_input || m_input->isCommitted() || m_input->isActive())
        return;
    m_input->commit();
}

void QInputAction::onIconChanged(const QString &name)
{
    if (m_input && name == m_path)
        onStateChanged();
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
        m_callbacks.connect(
            m_channel->connectionNotify(), this, &QVideoAction::onConnectionChanged);
        onStateChanged();
        onConnectionChanged();
        connect(this, &QAction::triggered, this, &QVideoAction::onTriggered);
    }
    connect(&services.icons(), &QIconManager::iconChanged, this, &QVideoAction::onIconChanged);
}

QVideoAction::~QVideoAction()
{
    m_callbacks.clear();
}

bool QVideoAction::isAlarmed() const
{
    return m_channel && m_channel->motionMask() != 0;
}

void QVideoAction::onStateChanged()
{
    if (!m_channel)
        return;
    if (m_channel->motionMask() != 0) {
        showAlarm();
    } else {
        showForm(m_channel->hasSignal() ? IconInactive : IconUnchecked);
    }
    setText(m_channel->name());
}

void QVideoAction::onConfigChanged()
{
    if (m_channel)
        setText(m_channel->name());
}

void QVideoAction::onConnectionChanged()
{
    if (m_channel)
        applyConnection(m_channel->isAttached());
}

void QVideoAction::onTriggered()
{
    WindowManagerInterface *windows = &m_services.windowManager();
    const QString window = m_window.isEmpty() ? windows->currentWindow() : m_window;
    if (WindowStateInterface *state = windows->windowState(window))
        state->setView(m_path);
}

void QVideoAction::onIconChanged(const QString &name)
{
    if (m_channel && name == m_path)
        onStateChanged();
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
        m_callbacks.connect(m_channel->connectionNotify(), this, &QAudioAction::onConnection);
        m_callbacks.connect(m_channel->nameNotify(), this, &QAudioAction::onName);
        setText(m_channel->name());
        connect(this, &QAction::triggered, this, &QAudioAction::onTriggered);
        connect(&services.current(), &QCurrentItem::audioChannelChanged, this,
            &QAudioAction::onAudioChannelChanged);
    }
    onAudioChannelChanged();
    connect(&services.icons(), &QIconManager::iconChanged, this, &QAudioAction::onIconChanged);
}

QAudioAction::~QAudioAction()
{
    m_callbacks.clear();
}

void QAudioAction::onAudioChannelChanged()
{
    const bool selected = m_services.currentItem().audioChannel() == m_path;
    showForm(selected ? IconActive : IconInactive);
}

void QAudioAction::onTriggered()
{
    CurrentItemInterface *current = &m_services.currentItem();
    current->setAudioChannel(current->audioChannel() == m_path ? QString() : m_path);
}

void QAudioAction::onIconChanged(const QString &name)
{
    if (name == m_path)
        onAudioChannelChanged();
}

void QAudioAction::onConnection()
{
    if (m_channel)
        applyConnection(m_channel->isAttached());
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
    setIcon(services.iconManager().icon(QStringLiteral("keyboard")));
    connect(this, &QAction::toggled, this, &QKeyAction::invokeAction);
}

void QKeyAction::invokeAction(bool checked)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    QCoreApplication::postEvent(focus,
        new QKeyEvent(checked ? QEvent::KeyPress : QEvent::KeyRelease, m_keyCode, Qt::NoModifier,
            m_keyText, false, 1));
}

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
