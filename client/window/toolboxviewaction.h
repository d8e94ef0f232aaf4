#pragma once

// "UI Toolbox": brings the shell's toolbox window to the front. Enabled only
// in administrator mode.

#include "client/shell/consoleservices.h"

#include <QAction>

class QToolboxViewAction : public QAction
{
    Q_OBJECT

public:
    QToolboxViewAction(const QConsoleServices &services, QObject *parent);

public slots:
    void showObjectsView();

private:
    ConsoleRootInterface &m_root;
};
