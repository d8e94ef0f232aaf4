#pragma once

// QWindowShowAction, a window name: shows the window when it is hidden and
// hides it when it is shown. QWindowCurrAction (windowcurraction.h) makes a
// window the current one. Both show the window's title and the icon
// "monitor", and are disabled for a window that is not registered. GUI
// thread only.

#include "client/shell/consoleservices.h"

#include <QAction>
#include <QHash>
#include <QVariant>

class MainApplicationWindowInterface;
class WindowManagerInterface;

// What the actions on one window share: its name, title and icon.
class QWindowNamedAction : public QAction
{
    Q_OBJECT

public:
    QString windowName() const { return m_windowName; }
    QString iconName() const { return m_iconName; }

protected:
    // The action named name, on the window windowName.
    QWindowNamedAction(const QConsoleServices &services, const QString &name,
        const QString &windowName, QObject *parent);

    WindowManagerInterface &m_windows;
    const QString m_iconName;
    const QString m_windowName;
};

class QWindowShowAction : public QWindowNamedAction
{
    Q_OBJECT

public:
    QWindowShowAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

public slots:
    void showWindow();

private:
    MainApplicationWindowInterface *m_window = nullptr;
};
