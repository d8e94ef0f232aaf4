/*
 * Sends one play, step or stop command to the archive player that a window shows, and lights the
 * action's icon while that player is in the matching state. The name given at construction picks
 * the command; the player itself is looked up through the shell by archive number each time it is
 * needed. When the current window changes, the action swaps its context, lets go of the old
 * player's signal and follows the new one, whose state changes refresh the icon. A second action
 * starts a separate player program as a process of its own.
 */
#include "client/archive/archiveactions.h"

#include "client/shell/archiveinterface.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"

#include <QFileInfo>
#include <QProcess>

namespace {

// The state does two jobs: performAction chooses the player call by it, and resetIcon compares it
// with the player's current state.
struct ActionEntry
{
    const char *name;
    int state;
    const char *text;
};

constexpr ActionEntry kActions[] = {
    {"play_forw", ArchivePlayerInterface::PlayForward, QT_TR_NOOP("Play Forward")},
    {"play_back", ArchivePlayerInterface::PlayBack, QT_TR_NOOP("Play Back")},
    {"step_forward", ArchivePlayerInterface::StepForward, QT_TR_NOOP("Step Forward")},
    {"step_back", ArchivePlayerInterface::StepBack, QT_TR_NOOP("Step Back")},
    {"stop", ArchivePlayerInterface::Stopped, QT_TR_NOOP("Stop")},
};

// Gives -1 for an empty name or a window the manager does not know, which changeCurrentContext
// takes as nothing to follow.
int windowArchiveNumber(WindowManagerInterface &windows, const QString &window)
{
    WindowStateInterface *state = !window.isEmpty() ? windows.windowState(window) : nullptr;
    return state ? QContextData(state->values()).archiveNumber() : -1;
}

} // namespace

QArchiveAction::QArchiveAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_context(context)
    , m_name(name)
{
    for (const ActionEntry &entry : kActions) {
        if (name == QLatin1String(entry.name)) {
            m_state = entry.state;
            setText(tr(entry.text));
        }
    }
    setIcon(services.icons().icon(name, IconNormal));
    connect(this, &QAction::triggered, this, &QArchiveAction::performAction);

    // A context whose archive already has a player pins the action to it, and window changes are
    // never listened to. A number without a player object falls through to the current window,
    // just like a context with no number.
    const int number = m_context.archiveNumber();
    if (number >= 0 && playerObject(number)) {
        follow(number);
        return;
    }
    WindowManagerInterface &windows = services.windows();
    changeCurrentContext(windows.currentWindow());
    // The string-based connect is resolved at run time: after renaming the signal or the slot this
    // still compiles, but the action stays on its first window.
    if (QObject *object = dynamic_cast<QObject *>(&windows))
        connect(object, SIGNAL(currentWindowChanged(QString)), this,
            SLOT(changeCurrentContext(QString)));
}

QObject *QArchiveAction::playerObject(int number) const
{
    ArchiveInterface *archive = m_services.shell().archive();
    return archive && number >= 0 ? archive->playerObject(number) : nullptr;
}

ArchivePlayerInterface *QArchiveAction::player(int number) const
{
    ArchiveInterface *archive = m_services.shell().archive();
    return archive && number >= 0 ? archive->player(number) : nullptr;
}

// m_context must hold the same number before this call, because resetIcon finds the player through
// m_context and not through the argument.
void QArchiveAction::follow(int number)
{
    QObject *object = playerObject(number);
    if (!object)
        return;
    m_followed = object;
    resetIcon();
    connect(object, SIGNAL(stateChanged()), this, SLOT(resetIcon()));
}

void QArchiveAction::changeCurrentContext(const QString &window)
{
    WindowManagerInterface &windows = m_services.windows();
    const int number = windowArchiveNumber(windows, window);
    // Two windows on the same archive share the player, so the connection and icon can stay as
    // they are.
    if (number == m_context.archiveNumber())
        return;
    // The QPointer is null once the player is destroyed. A player that still lives must be
    // disconnected, or its state changes would go on calling resetIcon for an action that has
    // moved on.
    if (m_followed) {
        disconnect(m_followed, SIGNAL(stateChanged()), this, SLOT(resetIcon()));
        m_followed = nullptr;
    }
    WindowStateInterface *state = !window.isEmpty() ? windows.windowState(window) : nullptr;
    m_context = QContextData(state ? state->values() : QHash<QString, QVariant>());
    if (number != -1)
        follow(number);
}

void QArchiveAction::performAction()
{
    // Without an archive in the context, the current window is asked at the moment of the trigger.
    // If that gives -1 too, player() returns null and the command is dropped.
    int number = m_context.archiveNumber();
    if (number == -1) {
        WindowManagerInterface &windows = m_services.windows();
        number = windowArchiveNumber(windows, windows.currentWindow());
    }
    ArchivePlayerInterface *p = player(number);
    if (!p)
        return;
    switch (m_state) {
    case ArchivePlayerInterface::PlayForward:
        p->playForw();
        break;
    case ArchivePlayerInterface::PlayBack:
        p->playBack();
        break;
    case ArchivePlayerInterface::StepForward:
        p->stepForw();
        break;
    case ArchivePlayerInterface::StepBack:
        p->stepBack();
        break;
    case ArchivePlayerInterface::Stopped:
        p->stop();
        break;
    default:
        break;
    }
}

void QArchiveAction::resetIcon()
{
    ArchivePlayerInterface *p = player(m_context.archiveNumber());
    if (!p)
        return;
    // For example, the "stop" action is active while the player's state is Stopped and inactive in
    // any other state.
    setIcon(m_services.icons().icon(m_name, p->state() == m_state ? IconActive : IconInactive));
}

QArchiveRunPlayerAction::QArchiveRunPlayerAction(const QConsoleServices &services, const QString &,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_program(services.root().programFolder() + QStringLiteral("/KivPlayer"))
{
    setIcon(services.icons().icon(QStringLiteral("archive"), IconNormal));
    setText(tr("Browse archive from path ..."));
    // Looked for once: the program is not expected to come or go while the
    // console runs.
    const QFileInfo file(m_program);
    setEnabled(!m_program.isEmpty() && file.isFile() && file.isExecutable());
    connect(this, &QAction::triggered, this, &QArchiveRunPlayerAction::runPlayer);
}

void QArchiveRunPlayerAction::runPlayer()
{
    if (m_program.isEmpty())
        return;
    // A program and an argument list, never a command line: a quote or a
    // space in the folder cannot change what runs.
    QProcess::startDetached(m_program, {});
}
