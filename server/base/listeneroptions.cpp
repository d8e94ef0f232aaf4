/*
 * Picks the port and interface a listener starts with from the command-line options, and keeps a
 * record per application of the listeners whose bind failed. A failure adds an entry, a later
 * success or a close removes it, and the summary is built from what remains. One mutex guards the
 * record, so these calls may come from different threads.
 */
#include "server/base/listeneroptions.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QStringList>

namespace {

// Per application: listener -> the port of its failed bind (absent while it
// listens or after it closed).
QMutex g_lock;
// The application pointer serves only as a key here and is not owned. Entries stay until
// qListenerForget, without which a later application at the same address would inherit them.
QHash<IfApp *, QMap<QString, qint32>> g_failed;

} // namespace

QListenerDefaults qListenerDefaults(
    IfApp *app, const char *portOption, const char *interfaceOption, int defaultPort)
{
    QListenerDefaults defaults {defaultPort, QString()};
    IfCmdLine *options = app ? app->cmdLine() : nullptr;
    if (!options)
        return defaults;
    bool ok = false;
    // Text that is no number, or a value such as 70000, leaves the default port in place; 0 is
    // accepted.
    const int port = options->value(QString::fromLatin1(portOption), defaultPort).toInt(&ok);
    if (ok && port >= 0 && port <= 65535)
        defaults.port = port;
    defaults.interface = options->value(QString::fromLatin1(interfaceOption), QString()).toString();
    return defaults;
}

void qListenerListening(IfApp *app, const QString &listener, qint32)
{
    QMutexLocker locker(&g_lock);
    // Uses find instead of the index operator so that a success does not create an empty entry for
    // the application.
    auto it = g_failed.find(app);
    if (it != g_failed.end())
        it->remove(listener);
}

void qListenerFailed(IfApp *app, const QString &listener, qint32 port, const QString &interface,
    const QString &reason, const QString &mover)
{
    {
        // The inner block releases the mutex before logging: it is not recursive, so a log call
        // that came back into these functions would otherwise deadlock. The failure is recorded
        // even when there is no log to write to.
        QMutexLocker locker(&g_lock);
        g_failed[app].insert(listener, port);
    }
    if (!app || !app->log())
        return;
    const QString where = interface.isEmpty()
        ? QString::number(port)
        : QStringLiteral("%1 of the interface %2").arg(port).arg(interface);
    // The three texts go into one arg call, so a percent sign followed by a digit in the reason is
    // not taken for a placeholder.
    app->log()->log(
        QStringLiteral("ERROR: cannot listen on port %1: %2. Another port: %3.")
            .arg(where, reason.isEmpty() ? QStringLiteral("unknown error") : reason, mover),
        listener, QStringLiteral("Core"));
}

void qListenerClosed(IfApp *app, const QString &listener)
{
    qListenerListening(app, listener, 0);
}

QString qListenerSummary(IfApp *app)
{
    QMutexLocker locker(&g_lock);
    // An unknown application yields an empty map, and the map's key order lists the listeners
    // sorted by name.
    const QMap<QString, qint32> failed = g_failed.value(app);
    if (failed.isEmpty())
        return QStringLiteral("Every listener is listening");
    QStringList parts;
    for (auto it = failed.begin(); it != failed.end(); ++it)
        parts.append(QStringLiteral("%1 (port %2)").arg(it.key()).arg(it.value()));
    return QStringLiteral("Not listening: ") + parts.join(QStringLiteral(", "));
}

void qListenerForget(IfApp *app)
{
    QMutexLocker locker(&g_lock);
    g_failed.remove(app);
}

QString qListenerOptionMover(const char *portOption, QListenerPortSource source)
{
    // The single arg call fills both places marked %1, so the ini option and the command-line
    // switch show the same name.
    const QString option = QStringLiteral("the option %1 (in core.ini beside the program, group "
                                          "CORE, or \"-%1 <port>\" on the command line)")
                               .arg(QString::fromLatin1(portOption));
    if (source == QListenerPortSource::OptionOnly)
        return option;
    return option
        + QStringLiteral(" while the settings name no port, else the server's network settings "
                         "in the console");
}
