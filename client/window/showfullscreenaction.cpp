/*
 * Triggering the action toggles full screen on whichever window is current at that moment. Only
 * the window manager reference is kept, never a window pointer, so windows may come and go during
 * the action's life.
 */
#include "client/window/showfullscreenaction.h"

#include "client/shell/consoleservices.h"
#include "client/shell/iconmanager.h"
#include "client/shell/windowmanager.h"

QShowFullScreenAction::QShowFullScreenAction(const QConsoleServices &services, const QString &,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_windows(services.windows())
{
    setText(QStringLiteral("Show full screen"));
    setIcon(services.icons().icon(QStringLiteral("monitor")));
    connect(this, &QAction::triggered, this, &QShowFullScreenAction::showFullScreen);
}

QShowFullScreenAction::~QShowFullScreenAction() = default;

void QShowFullScreenAction::showFullScreen()
{
    MainApplicationWindowInterface *window = m_windows.window(m_windows.currentWindow());
    if (!window)
        return;
    // The window's own mode decides, so a change made elsewhere is respected.
    if (window->isFullScreenMode())
        window->leaveFullScreen();
    else
        window->enterFullScreen();
}
