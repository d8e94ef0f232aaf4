#pragma once

// The shell actions of the archive: QArchiveAction sends one command (play
// forward or back, step forward or back, stop) to the archive player of a
// window's context and shows by its icon whether that player is in the
// action's state; without an archive number in its own context it follows
// the current window. QArchiveRunPlayerAction starts the separate archive
// player program "<application folder>/KivPlayer".
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"

#include <QAction>
#include <QPointer>

class ArchivePlayerInterface;

class QArchiveAction : public QAction
{
    Q_OBJECT

public:
    // name: "play_forw", "play_back", "step_forward", "step_back" or "stop";
    // any other name makes an action that does nothing.
    QArchiveAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    QString actionName() const { return m_name; }
    const QContextData &actionContext() const { return m_context; }
    // The player whose stateChanged drives the icon, or null.
    QObject *followedPlayer() const { return m_followed; }

public slots:
    void performAction();
    void resetIcon();
    void changeCurrentContext(const QString &window);

private:
    QObject *playerObject(int number) const;
    ArchivePlayerInterface *player(int number) const;
    void follow(int number);

    const QConsoleServices m_services;
    QContextData m_context;
    QString m_name;
    int m_state = -1;
    QPointer<QObject> m_followed;
};

class QArchiveRunPlayerAction : public QAction
{
    Q_OBJECT

public:
    QArchiveRunPlayerAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    QString program() const { return m_program; }

public slots:
    void runPlayer();

private:
    QString m_program;
};
