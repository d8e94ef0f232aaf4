/*
 * Turns QAction's own triggered signal into one that carries the address, so that a single slot
 * taking an address can serve many menu entries.
 */
#include "client/window/browserfavoritesaction.h"

#include "client/shell/iconmanager.h"

QBrowserFavoritesAction::QBrowserFavoritesAction(
    const QConsoleServices &services, const QString &name, const QString &url, QObject *parent)
    : QAction(name, parent)
    , m_url(url)
{
    setIcon(services.icons().icon(QStringLiteral("favorites")));
    connect(this, &QAction::triggered, this, &QBrowserFavoritesAction::onTriggered);
}

void QBrowserFavoritesAction::onTriggered()
{
    emit triggered(m_url);
}
