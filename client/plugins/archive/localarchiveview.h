#pragma once

// What the local archive's views share: the engine's objects as proxies,
// commands made through the type registry (null when the engine has not
// registered them), the three ways a view sends one (send and leave, send
// and wait quietly, send and run in the command-wait dialog), the white on
// grey captions and the duration of the archive.
//
// A view that waits for a command runs a modal loop (the command-wait
// dialog) or blocks; QLocalArchiveCommandScope marks that time, so the
// view's own status timer skips its ticks instead of starting a poll inside
// another command's loop.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifapp.h"
#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"
#include "framework/iotype.h"

#include <QString>

class KivInterface;
class QLabel;
class QWidget;
struct IfCmd;

namespace QLocalArchiveView {

// How long a status request may take.
constexpr int kStatusWaitMs = 5000;

// The object of the path as a proxy, null without an object manager.
QIfHolder<IfObjectProxy> objectProxy(const QConsoleServices &services, const QString &path);
// The proxy exists and an observer (the engine) serves it.
inline bool isServed(IfObjectProxy *proxy)
{
    return proxy && proxy->isAttached();
}

IfIoManager *registry(const QConsoleServices &services);
template <class Command> QIfHolder<Command> makeCommand(const QConsoleServices &services)
{
    return qIoCreate<Command>(registry(services));
}

// Hands the command to the proxy and does not wait (a missing proxy: nothing).
void send(IfObjectProxy *proxy, IfCmd *command);
// Sends and waits up to kStatusWaitMs without a dialog; true on success.
bool sendAndWait(IfObjectProxy *proxy, IfCmd *command, int *waits);
// Sends and runs the command-wait dialog ("DEFAULT_MESSAGE"); true on success.
// Without a proxy the command fails as to an absent object.
bool run(const QConsoleServices &services, IfObjectProxy *proxy, IfCmd *command, QWidget *parent,
    int *waits);

// A directory chosen by the user (empty caption and start, directories
// only); empty when none was chosen.
QString askDirectory(QWidget *parent, int *waits);
// A data path's new size in MB: from 0 to 2147483647 in steps of 32.
int askSize(QWidget *parent, int size, bool *ok, int *waits);

// Whether the notification is the storage object's LocalArchiveChangedMsg.
bool isChangedMessage(IfUnknownObject *notification);

// Whole hours since firstRecordTime (ms since the epoch) up to nowMs, split
// into days and hours; both 0 when firstRecordTime is below 1.
void durationOf(qint64 firstRecordTime, qint64 nowMs, int &days, int &hours);
// size bytes in GiB, fixed, three decimals.
QString gigabytes(qint64 size);

// A section caption: white text on grey.
QLabel *caption(const QString &text, QWidget *parent, int pointSize, const char *name);

} // namespace QLocalArchiveView

// Counts the view's command waits for their duration.
class QLocalArchiveCommandScope
{
public:
    explicit QLocalArchiveCommandScope(int *waits)
        : m_waits(waits)
    {
        if (m_waits)
            ++*m_waits;
    }
    ~QLocalArchiveCommandScope()
    {
        if (m_waits)
            --*m_waits;
    }
    QLocalArchiveCommandScope(const QLocalArchiveCommandScope &) = delete;
    QLocalArchiveCommandScope &operator=(const QLocalArchiveCommandScope &) = delete;

private:
    int *m_waits;
};
