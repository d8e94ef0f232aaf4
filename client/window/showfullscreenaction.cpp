#include "client/window/showfullscreenaction.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"

QShowFullScreenAction::QShowFullScreenAction(
    KivInterface *kiv, const QString &, const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_kiv(kiv)
{
    setText(QStringLiteral("Show full screen"));
    if (IconManagerInterface *icons = m_kiv->iconManager())
        setIcon(icons->icon(QStringLiteral("monitor")));
    connect(this, &QAction::triggered, this, &QShowFullScreenAction::showFullScreen);
}

QShowFullScreenAction::~QShowFullScreenAction() = default;

void QShowFullScreenAction::showFullScreen()
{
    WindowManagerInterface *windows = m_kiv->windowManager();
    if (!windows)
        return;
    MainApplicationWindowInterface *window = windows->window(windows->currentWindow());
    if (!window)
        return;
    if (window->isFullScreenMode())
        window->leaveFullScreen();
    else
        window->enterFullScreen();
}
