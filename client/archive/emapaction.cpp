/*
 * The icon and text are resolved once, at construction, while the target window is looked up again
 * at each trigger. An action without a window in its context therefore follows the current window.
 */
#include "client/archive/emapaction.h"

#include "client/shell/emapmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"

QEmapAction::QEmapAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_name(name)
    , m_context(context)
{
    // Without an e-map manager the action has neither icon nor text, but it still triggers.
    if (EmapManagerInterface *emaps = services.shell().emaps()) {
        setIcon(services.icons().icon(emaps->emapIcon(name)));
        setText(emaps->emapText(name));
    }
    connect(this, &QAction::triggered, this, &QEmapAction::showEmap);
}

void QEmapAction::showEmap()
{
    WindowManagerInterface &windows = m_services.windows();
    QString window = m_context.window();
    if (window.isEmpty())
        window = windows.currentWindow();
    // A window name with no state behind it is passed over silently.
    if (WindowStateInterface *state = windows.windowState(window))
        state->setView(m_name);
}
