#pragma once

// The port and interface a listener takes when its settings name none (a new
// installation, a run on a free port): the two options of the option table,
// else the listener's default port on every address. A port option that is
// not a number from 0 to 65535 is ignored.

#include <QString>

struct IfApp;

struct QListenerDefaults
{
    int port;
    QString interface;
};

QListenerDefaults qListenerDefaults(
    IfApp *app, const char *portOption, const char *interfaceOption, int defaultPort);

// What listens and what does not, per application object. Each listener
// reports the outcome of its bind; the server core logs one summary line at
// the end of its start. Any thread.

// The listener (its log source, "CmdServer") listens on the port.
void qListenerListening(IfApp *app, const QString &listener, qint32 port);
// The listener cannot listen: logs an error line under the listener's
// source (category "Core") that names the port, the interface when one is
// named, the reason and how to move it (mover: "the option tolmarc.port" and
// so on), and records it as not listening.
void qListenerFailed(IfApp *app, const QString &listener, qint32 port, const QString &interface,
    const QString &reason, const QString &mover);
// The listener was closed on purpose: no longer part of the summary.
void qListenerClosed(IfApp *app, const QString &listener);
// "Not listening: <listener> (port <port>), ..." for the listeners whose last
// bind failed, else "Every listener is listening".
QString qListenerSummary(IfApp *app);
// Drops what is known of the application (before it is deleted).
void qListenerForget(IfApp *app);

enum class QListenerPortSource {
    // The settings' port, else (while they name none) the option's.
    SettingsThenOption,
    // The option's port only.
    OptionOnly,
};
// The mover text of a listener whose port comes from an option of the option
// table (and from a settings group first).
QString qListenerOptionMover(
    const char *portOption, QListenerPortSource source = QListenerPortSource::SettingsThenOption);
