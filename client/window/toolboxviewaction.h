#pragma once

// "UI Toolbox": brings the shell's toolbox window to the front. Enabled only
// in administrator mode.

#include <QAction>

class KivInterface;

class QToolboxViewAction : public QAction
{
    Q_OBJECT

public:
    QToolboxViewAction(KivInterface *shell, QObject *parent);

public slots:
    void showObjectsView();

private:
    KivInterface *m_shell;
};
