#include "client/window/browserfavoritesaction.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"

QBrowserFavoritesAction::QBrowserFavoritesAction(
    KivInterface *shell, const QString &name, const QString &url, QObject *parent)
    : QAction(name, parent)
    , m_url(url)
{
    if (IconManagerInterface *icons = shell ? shell->iconManager() : nullptr)
        setIcon(icons->icon(QStringLiteral("favorites")));
    connect(this, &QAction::triggered, this, &QBrowserFavoritesAction::onTriggered);
}

void QBrowserFavoritesAction::onTriggered()
{
    emit triggered(m_url);
}
