#pragma once

// How a view runs a command in the foreground. The caller has handed the
// command to its target; runCommand waits for it: 1000 ms without a window,
// then a modal busy dialog "Please wait..." titled with the command's type
// name, polled every 100 ms, until the command finishes or the user cancels.
// However the wait ends, the command is cancelled (no effect on a finished
// one), the outcome is logged, and a failure is shown in an "Information"
// box unless the caller's message is empty ("DEFAULT_MESSAGE": the result
// text alone).
//
// GUI thread only.

#include <QProgressDialog>

#include "client/shell/kivinterface.h"
#include "core/ifapp.h"
#include "core/ifunknown.h"
#include "core/iomanager.h"

class AppLogInterface;
class KivInterface;
struct IfCmd;
struct IfCmdBase;

class QCmdDialog : public QProgressDialog
{
    Q_OBJECT

public:
    QCmdDialog(QWidget *parent, AppLogInterface *log);
    ~QCmdDialog() override;

    // True when the command succeeded.
    bool executeCommand(IfCmd *command, const QString &message);

    static bool runCommand(
        IfCmd *command, QWidget *parent, AppLogInterface *log, const QString &message);
    // Hands the command to the object of the path, then runCommand.
    static bool runObjectCommand(const QString &objectPath, IfCmd *command, QWidget *parent,
        IfApp &app, AppLogInterface *log, const QString &message);
    static void showCommandError(IfCmd *command, QWidget *parent, const QString &message);
    static QString commandErrorText(IfCmd *command, const QString &message);

public slots:
    void cancelCmd();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // After the wait without a window: the dialog while the command is
    // pending, then the outcome.
    bool finishCommand(IfCmd *command, const QString &message);
    static void logOutcome(AppLogInterface *log, IfCmd *command);

    AppLogInterface *m_log;
    int m_timerId = 0;
    QIfHolder<IfCmd> m_command;
};

// A new command of the application's type registry by its interface; null
// when the registry has no such type.
template <class Command> QIfHolder<Command> qCreateCommand(IfApp &app)
{
    IfIoManager *registry = app.ioManager();
    QIfHolder<IfMsgBase> created;
    if (!registry || !registry->createById(Command::kId, created.slot()))
        return {};
    return created.template query<Command>();
}
