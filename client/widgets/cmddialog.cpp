#include "client/widgets/cmddialog.h"

#include "client/shell/apploginterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"
#include "core/cmdutils.h"
#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmdwait.h"
#include "framework/ifmsgsocket.h"

#include <QTimerEvent>

namespace {

const char kDefaultMessage[] = "DEFAULT_MESSAGE";
constexpr int kSynchronousWaitMs = 1000;
constexpr int kPollMs = 100;

} // namespace

QCmdDialog::QCmdDialog(QWidget *parent, AppLogInterface *log)
    : QProgressDialog(tr("Please wait..."), tr("Cancel"), 0, 0, parent)
    , m_log(log)
{
    setMinimumDuration(0);
    // QProgressDialog shows itself on a timer of its own once constructed;
    // only exec shows this one.
    reset();
    QObject::connect(this, &QProgressDialog::canceled, this, &QCmdDialog::cancelCmd);
}

QCmdDialog::~QCmdDialog() = default;

bool QCmdDialog::executeCommand(IfCmd *command, const QString &message)
{
    if (!command || m_command)
        return false;
    waitForCmd(command, nullptr, kSynchronousWaitMs);
    return finishCommand(command, message);
}

void QCmdDialog::logOutcome(AppLogInterface *log, IfCmd *command)
{
    if (log)
        log->write(QStringLiteral("Command '%1', result code is %2 ")
                       .arg(command->typeName(), QCmdUtils::resultText(command->status())));
}

bool QCmdDialog::finishCommand(IfCmd *command, const QString &message)
{
    m_command = command;
    if (command->isPending()) {
        m_timerId = startTimer(kPollMs, Qt::CoarseTimer);
        setWindowTitle(command->typeName());
        setValue(0);
        // The page that waits may be replaced meanwhile; it stays until the
        // wait has returned, and then asks nothing more.
        QPopupRunner::execWait(this);
        if (m_timerId) {
            killTimer(m_timerId);
            m_timerId = 0;
        }
    }
    // Whatever ended the wait, no command stays pending behind the dialog.
    command->cancel();
    const bool result = command->isSucceeded();
    logOutcome(m_log, command);
    if (!result)
        showCommandError(command, this, message);
    m_command = nullptr;
    return result;
}

void QCmdDialog::cancelCmd()
{
    if (m_command)
        m_command->cancel();
}

void QCmdDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0)
        return;
    if (m_command && m_command->isFinished()) {
        killTimer(m_timerId);
        m_timerId = 0;
        accept();
    }
}

bool QCmdDialog::runCommand(
    IfCmd *command, QWidget *parent, AppLogInterface *log, const QString &message)
{
    if (!command)
        return false;
    // A command answered within the wait that succeeded needs no dialog:
    // making one (a progress dialog with its label, bar and button) was most
    // of the time a view took to run its quick commands.
    waitForCmd(command, nullptr, kSynchronousWaitMs);
    if (command->isSucceeded()) {
        command->cancel();
        logOutcome(log, command);
        return true;
    }
    QCmdDialog dialog(parent, log);
    return dialog.finishCommand(command, message);
}

bool QCmdDialog::runObjectCommand(const QString &objectPath, IfCmd *command, QWidget *parent,
    IfApp &app, AppLogInterface *log, const QString &message)
{
    IfObjectManager *objects = app.objectManager();
    QIfHolder<IfObjectProxy> proxy;
    if (command && objects)
        proxy = objects->object<IfObjectProxy>(objectPath);
    if (!proxy) {
        if (log) {
            log->write(message);
            log->write(QStringLiteral("Can't create `%1`").arg(objectPath));
        }
        return false;
    }
    proxy->request(command);
    proxy = nullptr;
    runCommand(command, parent, log, message);
    return command->isSucceeded();
}

QString QCmdDialog::commandErrorText(IfCmd *command, const QString &message)
{
    QString text;
    if (message != QLatin1String(kDefaultMessage))
        text += message + QStringLiteral("\r\n");
    text += QCmdUtils::resultText(command ? command->status() : 0) + QStringLiteral("\r\n");
    // A request too large for one frame is refused before it is sent: say so.
    const qint64 limit = IfMsgSocket::kMaxSendFrame - IfMsgSocket::kHeaderSize - 36;
    if (command && command->status() == QCmdResult::Failed && command->requestSize() > limit)
        text += tr("The command is too large to be sent: %1 bytes, at most %2 bytes fit.")
                    .arg(command->requestSize())
                    .arg(limit)
            + QStringLiteral("\r\n");
    text += tr("( `%1` )").arg(command ? command->typeName() : QString());
    return text;
}

void QCmdDialog::showCommandError(IfCmd *command, QWidget *parent, const QString &message)
{
    if (!command || message.isEmpty() || command->isSucceeded())
        return;
    QPrompt::information(parent, tr("Information"), commandErrorText(command, message));
}
