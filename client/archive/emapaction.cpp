#include "client/archive/emapaction.h"

#include "client/shell/emapmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"

QEmapAction::QEmapAction(KivInterface *shell, const QString &name,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QAction(parent)
    , m_shell(shell)
    , m_name(name)
    , m_context(context)
{
    EmapManagerInterface *emaps = shell ? shell->emaps() : nullptr;
    IconManagerInterface *icons = shell ? shell->iconManager() : nullptr;
    if (emaps && icons)
        setIcon(icons->icon(emaps->emapIcon(name)));
    if (emaps)
        setText(emaps->emapText(name));
    connect(this, &QAction::triggered, this, &QEmapAction::showEmap);
}

void QEmapAction::showEmap()
{
    WindowManagerInterface *windows = m_shell ? m_shell->windowManager() : nullptr;
    if (!windows)
        return;
    QString window = m_context.window();
    if (window.isEmpty())
        window = windows->currentWindow();
    if (WindowStateInterface *state = windows->windowState(window))
        state->setView(m_name);
}
