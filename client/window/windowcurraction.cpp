#include "client/window/windowcurraction.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"

QWindowCurrAction::QWindowCurrAction(
    KivInterface *shell, const QString &name, const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_shell(shell)
    , m_iconName(QStringLiteral("monitor"))
    , m_windowName(name.section(QLatin1Char('.'), 1))
{
    setObjectName(name);
    WindowManagerInterface *windows = shell ? shell->windowManager() : nullptr;
    m_title = windows ? windows->windowTitle(m_windowName) : m_windowName;
    setText(m_title);
    if (IconManagerInterface *icons = shell ? shell->iconManager() : nullptr)
        setIcon(icons->icon(m_iconName));
    const bool known = windows && windows->window(m_windowName);
    setEnabled(known);
    if (known)
        connect(this, &QAction::triggered, this, &QWindowCurrAction::setCurrent);
}

void QWindowCurrAction::setCurrent()
{
    if (WindowManagerInterface *windows = m_shell ? m_shell->windowManager() : nullptr)
        windows->setCurrentWindow(m_windowName);
}
