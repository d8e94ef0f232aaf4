#include "client/window/windowshowaction.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"

QWindowShowAction::QWindowShowAction(
    KivInterface *shell, const QString &name, const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_shell(shell)
    , m_iconName(QStringLiteral("monitor"))
    , m_windowName(name)
{
    setObjectName(name);
    WindowManagerInterface *windows = shell ? shell->windowManager() : nullptr;
    m_title = windows ? windows->windowTitle(m_windowName) : m_windowName;
    setText(m_title);
    if (IconManagerInterface *icons = shell ? shell->iconManager() : nullptr)
        setIcon(icons->icon(m_iconName));
    m_window = windows ? windows->window(m_windowName) : nullptr;
    setEnabled(m_window != nullptr);
    if (m_window)
        connect(this, &QAction::triggered, this, &QWindowShowAction::showWindow);
}

void QWindowShowAction::showWindow()
{
    // The window may have gone since the action was made.
    WindowManagerInterface *windows = m_shell ? m_shell->windowManager() : nullptr;
    if (!windows || windows->window(m_windowName) != m_window || !m_window)
        return;
    if (m_window->isShown())
        m_window->hideWindow();
    else
        m_window->showWindow();
}
