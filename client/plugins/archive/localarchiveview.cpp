/*
 * Gives the archive views one way to reach the engine and to prompt the user. Calls that wait or
 * open a prompt hold a QLocalArchiveCommandScope on the caller's counter until they return, while
 * send leaves the counter alone.
 */
#include "client/plugins/archive/localarchiveview.h"

#include "client/widgets/objectpage.h"

#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/cmddialog.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "framework/cmdwait.h"
#include "messages/localarchive_messages/localarchivemessages.h"

#include <QLabel>

namespace QLocalArchiveView {

QIfHolder<IfObjectProxy> objectProxy(const QConsoleServices &services, const QString &path)
{
    return qObjectProxy(services.app(), path);
}

IfIoManager *registry(const QConsoleServices &services)
{
    IfApp *app = &services.app();
    return app->ioManager();
}

void send(IfObjectProxy *proxy, IfCmd *command)
{
    // Either pointer may be null, so callers can pass on a missing proxy unchecked.
    if (proxy && command)
        proxy->request(command);
}

bool sendAndWait(IfObjectProxy *proxy, IfCmd *command, int *waits)
{
    if (!proxy || !command)
        return false;
    QLocalArchiveCommandScope scope(waits);
    proxy->request(command);
    return waitForCmd(command, nullptr, kStatusWaitMs);
}

bool run(const QConsoleServices &services, IfObjectProxy *proxy, IfCmd *command, QWidget *parent,
    int *waits)
{
    if (!command)
        return false;
    QLocalArchiveCommandScope scope(waits);
    // Without a proxy nobody else would finish the command, so it is finished here before the
    // dialog starts to wait for it.
    if (proxy)
        proxy->request(command);
    else
        command->finish(10);
    return QCmdDialog::runCommand(
        command, parent, &services.appLog(), QStringLiteral("DEFAULT_MESSAGE"));
}

QString askDirectory(QWidget *parent, int *waits)
{
    QLocalArchiveCommandScope scope(waits);
    return QPrompt::getExistingDirectory(parent, QString(), QString());
}

int askSize(QWidget *parent, int size, bool *ok, int *waits)
{
    QLocalArchiveCommandScope scope(waits);
    return QPrompt::getInt(parent, QObject::tr("Enter new path size:"), QObject::tr("Size [MB]"),
        size, 0, 0x7FFFFFFF, 32, ok);
}

bool isChangedMessage(IfUnknownObject *notification)
{
    // The cast gives null for an object that is not a message, which then counts as "not changed".
    const auto message = QIfHolder<IfMsgBase>::adopt(qIfCast<IfMsgBase>(notification));
    return message && message->interfaceId() == IfLocalArchiveChangedMsg::kId;
}

void durationOf(qint64 firstRecordTime, qint64 nowMs, int &days, int &hours)
{
    days = 0;
    hours = 0;
    if (firstRecordTime < 1)
        return;
    // Division drops the started hour: 133260000 ms is 37 hours and one minute, so total is 37,
    // which gives 1 day and 13 hours.
    const qint64 total = (nowMs - firstRecordTime) / 3600000;
    days = int(total / 24);
    hours = int(total % 24);
}

QString gigabytes(qint64 size)
{
    return QString::number(double(size) / double(qint64(1) << 30), 'f', 3);
}

QLabel *caption(const QString &text, QWidget *parent, int pointSize, const char *name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QStringLiteral("color: white; background-color: grey;"));
    label->setMargin(10);
    // A size of 0 or less keeps the label's default font; setPointSize needs a positive value.
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSize(pointSize);
        label->setFont(font);
    }
    return label;
}

} // namespace QLocalArchiveView
