#include "framework/cmdwait.h"

#include "core/callbackdirect.h"
#include "core/cmdutils.h"
#include "core/ifapplog.h"
#include "core/ifmsg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace {
using WakeCallback = QCoreCallbackDirect<QCmdWait, IfUnknownObject, int>;
} // namespace

QCmdWait::QCmdWait(IfAppLog *log)
    : m_log(log)
{ }

QCmdWait::~QCmdWait() = default;

void QCmdWait::wake(IfUnknownObject *, int)
{
    QMutexLocker locker(&m_mutex);
    m_condition.wakeOne();
}

bool QCmdWait::wait(IfCmdBase *command, int timeoutMs)
{
    if (!command)
        return false;
    {
        QMutexLocker busy(&m_busyLock);
        if (m_command)
            return false;
        m_command = command;
    }

    QIfHolder<WakeCallback> callback(new WakeCallback(this, &QCmdWait::wake, nullptr, nullptr));
    callback->subscribe(command->notify());

    bool result;
    {
        QMutexLocker locker(&m_mutex);
        if (command->isPending()) {
            // finish(0) notifies but leaves the command pending, and a wait
            // condition may wake spuriously: only a command that is no longer
            // pending ends the wait before its deadline.
            const QDeadlineTimer deadline(timeoutMs < 0 ? 0 : timeoutMs);
            while (command->isPending() && !deadline.hasExpired())
                m_condition.wait(&m_mutex, deadline);
            result = !command->isPending();
        } else {
            result = command->isSucceeded();
        }
    }

    callback->disconnect();
    callback = nullptr;

    if (!result && m_log)
        m_log->log(QStringLiteral("Command '%1' failed %2 ")
                       .arg(command->typeName(), QCmdUtils::resultText(command->status())),
            QString(), QStringLiteral("Core"));

    QMutexLocker busy(&m_busyLock);
    m_command = nullptr;
    return result;
}

bool waitForCmd(IfCmdBase *command, IfAppLog *log, int timeoutMs)
{
    QCmdWait waiter(log);
    return waiter.wait(command, timeoutMs);
}

bool startKivPlayer(const QString &folder)
{
    return startKivPlayer(folder, QCoreApplication::applicationDirPath());
}

bool startKivPlayer(const QString &folder, const QString &applicationFolder)
{
    const QString program = applicationFolder + QStringLiteral("/backup/KivPlayer");
    // An argument list, never a command line: the folder cannot become a
    // second command or an option of a shell.
    return QProcess::startDetached(
        program, {QStringLiteral("-path"), folder, QStringLiteral("-play")});
}
