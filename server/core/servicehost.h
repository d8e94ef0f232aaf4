#pragma once

// The service host: the program's switches for running, installing and
// controlling it as a system service under systemd.
//
// Without arguments (or with "-e" and any further arguments, which the
// service's option table reads) the service runs in the foreground as a
// systemd service of Type=notify: start, then "READY=1" to the service
// manager (nothing without NOTIFY_SOCKET), the Qt event loop until SIGTERM
// or SIGINT, "STOPPING=1", stop, exit code 0. While it runs a pid file names
// it, so that the control switches find it:
//
//   -i, -install [account] [password]  write the systemd unit file; the
//                                      account becomes its User=. A password
//                                      is refused: the unit file is readable
//                                      by everyone and systemd needs none.
//   -u, -uninstall                     remove the unit file
//   -e, -exec                          run in the foreground (as without
//                                      arguments)
//   -t, -terminate                     SIGTERM to the running service
//   -p, -pause / -r, -resume           answered: the service cannot be paused
//   -c, -command <code>                the code (0 to 127) to the running
//                                      service's processCommand, as SIGRTMIN
//                                      with the code as its value ("-c" alone
//                                      or followed by options is the console,
//                                      which the program's entry starts)
//   -v, -version                       version, and whether the service is
//                                      installed and running
//   -h, -help                          the switches
//
// Anything else prints the switches and fails. The unit folder is
// TOLMARC_UNIT_DIR (default /etc/systemd/system), the pid file
// TOLMARC_PID_FILE (default the home folder, the service's name, and the
// service's name with ".pid").
//
// Thread: everything runs on the main thread; start and stop are called
// there, before and after the event loop.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QCoreApplication;

class QServiceHost
{
public:
    QServiceHost(int argc, char **argv, const QString &name);
    virtual ~QServiceHost();
    QServiceHost(const QServiceHost &) = delete;
    QServiceHost &operator=(const QServiceHost &) = delete;

    // The unit file's Description=. systemd stops every service in order when
    // the system shuts down, so there are no flags to set for that.
    void setServiceDescription(const QString &description) { m_description = description; }
    QString serviceName() const { return m_name; }

    // Runs what the arguments ask for; the program's exit code.
    int exec();

    // An information entry in the system log (syslog; also on standard error
    // unless that already goes to the journal).
    void logMessage(const QString &message);

    // The systemd unit file this host installs and the running service's pid
    // file.
    QString unitFilePath() const;
    QString pidFilePath() const;

protected:
    virtual void start() = 0;
    virtual void stop() = 0;
    // A command code sent with "-c"; nothing unless overridden.
    virtual void processCommand(int code) { Q_UNUSED(code) }

private:
    int runService();
    int install(const QString &account, const QString &password);
    int uninstall();
    int terminate();
    int refusePause();
    int sendCommand(const QString &code);
    int printVersion();
    int printHelp(bool failed);
    // The pid of the running service, or 0.
    qint64 runningPid() const;
    void readSignals();

    int m_argc;
    char **m_argv;
    QString m_name;
    QByteArray m_logIdent; // syslog keeps the pointer
    bool m_logOpen = false;
    QString m_description;
    std::unique_ptr<QCoreApplication> m_application;
};
