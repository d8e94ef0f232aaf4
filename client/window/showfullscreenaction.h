#pragma once

// The action that switches the current operator window into full screen and
// back. Without a registered current window it does nothing.
//
// GUI thread only.

#include <QAction>
#include <QHash>
#include <QVariant>

class KivInterface;

class QShowFullScreenAction : public QAction
{
    Q_OBJECT

public:
    QShowFullScreenAction(KivInterface *kiv, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QShowFullScreenAction() override;

public slots:
    void showFullScreen();

private:
    KivInterface *const m_kiv;
};
