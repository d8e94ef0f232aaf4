#pragma once

// A window name: shows the window when it is hidden and hides it when it is
// shown. The action is disabled for a window that is not registered. GUI
// thread only.

#include <QAction>
#include <QHash>
#include <QVariant>

class KivInterface;
class MainApplicationWindowInterface;

class QWindowShowAction : public QAction
{
    Q_OBJECT

public:
    QWindowShowAction(KivInterface *shell, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    QString windowName() const { return m_windowName; }
    QString iconName() const { return m_iconName; }

public slots:
    void showWindow();

private:
    KivInterface *const m_shell;
    const QString m_iconName;
    QString m_title;
    QString m_windowName;
    MainApplicationWindowInterface *m_window = nullptr;
};
