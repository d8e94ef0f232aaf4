#pragma once

// "current." and a window name: makes that window the current window. The
// action is disabled for a window that is not registered. GUI thread only.

#include <QAction>
#include <QHash>
#include <QVariant>

class KivInterface;

class QWindowCurrAction : public QAction
{
    Q_OBJECT

public:
    QWindowCurrAction(KivInterface *shell, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    QString windowName() const { return m_windowName; }
    QString iconName() const { return m_iconName; }

public slots:
    void setCurrent();

private:
    KivInterface *const m_shell;
    const QString m_iconName;
    QString m_title;
    QString m_windowName;
};
