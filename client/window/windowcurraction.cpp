/*
 * Derives a window name from the action's own name and makes that window current when triggered.
 */
#include "client/window/windowcurraction.h"

#include "client/shell/windowmanager.h"

QWindowCurrAction::QWindowCurrAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &, QObject *parent)
    : QWindowNamedAction(services, name, name.section(QLatin1Char('.'), 1), parent)
{
    // The part after the first dot is the window: "current.main" gives "main".
    const bool known = m_windows.window(m_windowName);
    setEnabled(known);
    if (known)
        connect(this, &QAction::triggered, this, &QWindowCurrAction::setCurrent);
}

void QWindowCurrAction::setCurrent()
{
    m_windows.setCurrentWindow(m_windowName);
}
