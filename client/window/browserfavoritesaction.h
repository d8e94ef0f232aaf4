#pragma once

// One entry of the web browser view's bookmarks menu: the bookmark's name
// with the "favorites" icon; choosing it emits the bookmark's address.

#include <QAction>

class KivInterface;

class QBrowserFavoritesAction : public QAction
{
    Q_OBJECT

public:
    QBrowserFavoritesAction(
        KivInterface *shell, const QString &name, const QString &url, QObject *parent);

    QString url() const { return m_url; }

signals:
    void triggered(const QString &url);

public slots:
    void onTriggered();

private:
    QString m_url;
};
