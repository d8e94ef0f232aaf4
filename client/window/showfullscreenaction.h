#pragma once

// The action that switches the current operator window into full screen and
// back. Without a registered current window it does nothing.
//
// GUI thread only.

#include <QAction>
#include <QHash>
#include <QVariant>

class QConsoleServices;
class WindowManagerInterface;

class QShowFullScreenAction : public QAction
{
    Q_OBJECT

public:
    QShowFullScreenAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QShowFullScreenAction() override;

public slots:
    void showFullScreen();

private:
    WindowManagerInterface &m_windows;
};
