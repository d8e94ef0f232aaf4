/*
 * Ties actions to windows by name: the base class sets the look, and the show action also keeps
 * the window pointer it found at construction, to compare on each trigger.
 */
#include "client/window/windowshowaction.h"

#include "client/shell/iconmanager.h"
#include "client/shell/windowmanager.h"

QWindowNamedAction::QWindowNamedAction(const QConsoleServices &services, const QString &name,
    const QString &windowName, QObject *parent)
    : QAction(parent)
    , m_windows(services.windows())
    , m_iconName(QStringLiteral("monitor"))
    , m_windowName(windowName)
{
    setObjectName(name);
    // The title is read once, here; a window renamed later keeps its old text on the action.
    setText(m_windows.windowTitle(m_windowName));
    setIcon(services.icons().icon(m_iconName));
}

QWindowShowAction::QWindowShowAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &, QObject *parent)
    : QWindowNamedAction(services, name, name, parent)
    , m_window(m_windows.window(m_windowName))
{
    // An unknown window leaves the action disabled and unconnected for good, even if one registers
    // later.
    setEnabled(m_window != nullptr);
    if (m_window)
        connect(this, &QAction::triggered, this, &QWindowShowAction::showWindow);
}

void QWindowShowAction::showWindow()
{
    // The window may have gone since the action was made.
    if (m_windows.window(m_windowName) != m_window || !m_window)
        return;
    if (m_window->isShown())
        m_window->hideWindow();
    else
        m_window->showWindow();
}
