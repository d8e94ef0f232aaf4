#pragma once

// One entry of the web browser view's bookmarks menu: the bookmark's name
// with the "favorites" icon; choosing it emits the bookmark's address.

#include "client/shell/consoleservices.h"

#include <QAction>

class QBrowserFavoritesAction : public QAction
{
    Q_OBJECT

public:
    QBrowserFavoritesAction(
        const QConsoleServices &services, const QString &name, const QString &url, QObject *parent);

    QString url() const { return m_url; }

signals:
    void triggered(const QString &url);

public slots:
    void onTriggered();

private:
    QString m_url;
};
