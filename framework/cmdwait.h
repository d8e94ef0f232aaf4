#pragma once

// Blocking waits for commands that have already been executed, and the
// launcher of the archive player.
//
// QCmdWait blocks the calling thread until one command is no longer pending
// or a time-out has passed. The wake-up is a direct callback on the command's
// notifier: it runs on whichever thread completes the command. Never wait on
// the thread that will complete the command (a handler task on the same
// scheduler): the wait then only ends with the time-out. One QCmdWait serves
// one wait at a time; it may be used from any thread.

#include <QMutex>
#include <QWaitCondition>

#include "core/ifunknown.h"

class QString;
struct IfAppLog;
struct IfCmdBase;

class QCmdWait
{
public:
    // log may be null: nothing is logged then.
    explicit QCmdWait(IfAppLog *log = nullptr);
    ~QCmdWait();
    QCmdWait(const QCmdWait &) = delete;
    QCmdWait &operator=(const QCmdWait &) = delete;

    // True when the command finished during the wait, or had already
    // succeeded before the call. False when the time-out passed (the command
    // stays pending and is neither cancelled nor finished here), when the
    // command had already failed, or when this waiter already waits for
    // another command. A false result is logged as
    // "Command '<type name>' failed <result text> ".
    bool wait(IfCmdBase *command, int timeoutMs);

private:
    void wake(IfUnknownObject *parameter, int code);

    IfAppLog *m_log;
    QMutex m_mutex;
    QWaitCondition m_condition;
    QMutex m_busyLock; // guards m_command
    QIfHolder<IfCmdBase> m_command;
};

// A QCmdWait with the log, one wait.
bool waitForCmd(IfCmdBase *command, IfAppLog *log, int timeoutMs);

// Starts the archive player "<application folder>/backup/KivPlayer" detached,
// with the arguments "-path", folder and "-play" (no shell); returns whether
// the program started. The application folder defaults to the folder of the
// running executable.
bool startKivPlayer(const QString &folder);
bool startKivPlayer(const QString &folder, const QString &applicationFolder);
