/*
 * Runs a program as a systemd service and offers the command-line switches that install, remove,
 * query and signal it. exec() picks one action from the first argument, and the action's result
 * becomes the exit code. A switch runs in a process of its own and reaches the running service
 * through the pid file and signals. In the service, the signal handler writes a note to a pipe,
 * and the event loop reads it and either quits or hands the code to processCommand(). runService()
 * sets up pipe, handlers and pid file in that order before start(), and takes them down after
 * stop().
 */
#include "server/core/servicehost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#ifndef TOLMARC_VERSION
// Used when the build does not define the version.
#define TOLMARC_VERSION "0"
#endif

namespace {

// What the signal handler hands to the event loop.
struct SignalNote
{
    int signal;
    // The code sent with a command signal; 0 for the signals that stop the service.
    int value;
};

// Global because a signal handler gets no object pointer. Index 0 is the read end, index 1 the
// write end, and -1 means closed.
int g_signalPipe[2] = {-1, -1};
int g_commandSignal = 0;

// May interrupt the program at any point, so it does no more than a write(), which POSIX allows in
// a signal handler. The real work waits for readSignals().
void onSignal(int signal, siginfo_t *info, void *)
{
    // The interrupted code may be about to read errno, which write() can change.
    const int savedErrno = errno;
    const SignalNote note {signal, signal == g_commandSignal ? info->si_value.sival_int : 0};
    // A full pipe drops the note: the stop asked for before is still in it.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &note, sizeof note);
    errno = savedErrno;
}

void say(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A variable that is set but empty counts as not set.
QString envOr(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// A word of a unit file's command line: quoted, with the characters systemd
// would read as escapes, specifiers or variables written literally.
QString unitQuoted(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        // Backslash and quote get a backslash in front, percent and dollar are doubled. The
        // character itself follows below in either case, so a"b% becomes "a\"b%%" with the outer
        // quotes.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            result += QLatin1Char('\\');
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            result += c;
        result += c;
    }
    return QLatin1Char('"') + result + QLatin1Char('"');
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// The name under /proc of a process, empty when it cannot be read.
QByteArray processName(const QString &pid)
{
    // The kernel cuts this name to 15 characters, which does no harm here because both names that
    // are compared are cut alike.
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

} // namespace

// The arguments are only stored; the QCoreApplication is made in exec(). It keeps a reference to
// the argument count, so the count has to be a member that outlives it.
QServiceHost::QServiceHost(int argc, char **argv, const QString &name)
    : m_argc(argc)
    , m_argv(argv)
    , m_name(name)
    , m_logIdent(name.toLocal8Bit())
{ }

QServiceHost::~QServiceHost()
{
    if (m_logOpen)
        closelog();
}

QString QServiceHost::unitFilePath() const
{
    return envOr("TOLMARC_UNIT_DIR", QStringLiteral("/etc/systemd/system")) + QLatin1Char('/')
        + m_name + QStringLiteral(".service");
}

// By default the file lies under the home folder, so a switch finds the service only when it runs
// with the same home folder or the same TOLMARC_PID_FILE.
QString QServiceHost::pidFilePath() const
{
    return envOr("TOLMARC_PID_FILE",
        QDir::homePath() + QLatin1Char('/') + m_name + QLatin1Char('/') + m_name
            + QStringLiteral(".pid"));
}

void QServiceHost::logMessage(const QString &message)
{
    if (!m_logOpen) {
        // Under systemd standard error is the journal already.
        const int echo = qEnvironmentVariableIsSet("JOURNAL_STREAM") ? 0 : LOG_PERROR;
        // openlog() keeps the pointer and does not copy the text, which is why the identifier is a
        // member and not a temporary.
        openlog(m_logIdent.constData(), LOG_PID | echo, LOG_DAEMON);
        m_logOpen = true;
    }
    // The message goes in as an argument, so a percent sign in it is not read as a format.
    syslog(LOG_INFO, "%s", message.toLocal8Bit().constData());
}

int QServiceHost::exec()
{
    m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString command = arguments.value(1);
    const int count = arguments.size();
    const auto is = [&](const char *shortName, const char *longName) {
        return command == QLatin1String(shortName) || command == QLatin1String(longName);
    };

    int result = 0;
    // The -e switch takes any further arguments, which are the service's options. Most other
    // switches need an exact count: "-t now" matches no branch and ends in the help text with exit
    // code 1.
    if (count == 1 || is("-e", "-exec"))
        result = runService();
    else if (is("-i", "-install") && count <= 4)
        result = install(arguments.value(2), arguments.value(3));
    else if (is("-u", "-uninstall") && count == 2)
        result = uninstall();
    else if (is("-t", "-terminate") && count == 2)
        result = terminate();
    else if ((is("-p", "-pause") || is("-r", "-resume")) && count == 2)
        result = refusePause();
    else if (is("-c", "-command") && count == 3)
        result = sendCommand(arguments.at(2));
    else if (is("-v", "-version") && count == 2)
        result = printVersion();
    else if (is("-h", "-help") && count == 2)
        result = printHelp(false);
    else
        result = printHelp(true);
    // Destroyed here, while the argument count and array it refers to still exist.
    m_application.reset();
    return result;
}

int QServiceHost::runService()
{
    const qint64 other = runningPid();
    // After a restart the system may give this process the very pid that an old file names; that
    // is not a second service.
    if (other != 0 && other != QCoreApplication::applicationPid()) {
        say(stderr,
            QStringLiteral("The service %1 is already running (pid %2).").arg(m_name).arg(other));
        return 1;
    }
    // The handlers only write to a pipe; the event loop reads it. They are in
    // place before the pid file tells the switches where to send signals.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        say(stderr,
            QStringLiteral("%1: no pipe for the signals: %2").arg(m_name, qt_error_string(errno)));
        return 1;
    }
    // SIGRTMIN is a run-time value in glibc, so it is read here, before the handler that compares
    // against it is installed. sendCommand() must use the same signal.
    g_commandSignal = SIGRTMIN;
    struct sigaction action = {};
    action.sa_sigaction = &onSignal;
    // SA_SIGINFO brings the value sent with the signal; SA_RESTART resumes many system calls that
    // a signal would otherwise break off with EINTR.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    const int handled[] = {SIGTERM, SIGINT, g_commandSignal};
    for (const int number : handled)
        sigaction(number, &action, nullptr);

    const QString pidFile = pidFilePath();
    QDir().mkpath(QFileInfo(pidFile).path());
    // Written to a temporary file and renamed on commit, so a switch never reads half a pid. A
    // failure is reported but does not keep the service from running.
    QSaveFile pidOut(pidFile);
    if (!pidOut.open(QIODevice::WriteOnly)
        || pidOut.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n') < 0
        || !pidOut.commit())
        say(stderr,
            QStringLiteral("%1: the pid file %2 cannot be written (%3); \"-t\" will not find "
                           "the service.")
                .arg(m_name, pidFile, pidOut.errorString()));

    // A signal that arrives during start() waits in the pipe until the notifier below reads it.
    start();
    // With Type=notify systemd counts the service as started only now. Outside systemd, without a
    // notify socket, the call does nothing.
    sd_notify(0, "READY=1");
    {
        // The inner block destroys the notifier before the pipe it watches is closed.
        QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { readSignals(); });
        m_application->exec();
    }
    sd_notify(0, "STOPPING=1");
    stop();

    // Signals after the stop change nothing: the program ends with 0.
    struct sigaction ignore = {};
    // Has to come before the pipe is closed, or a late signal would make the handler write to a
    // closed descriptor.
    ignore.sa_handler = SIG_IGN;
    for (const int number : handled)
        sigaction(number, &ignore, nullptr);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
    // Removed only while it still names this process.
    QFile pidIn(pidFile);
    // Another instance may have written its own pid in the meantime, and its file must stay.
    if (pidIn.open(QIODevice::ReadOnly)
        && pidIn.readAll().trimmed().toLongLong() == QCoreApplication::applicationPid()) {
        pidIn.close();
        QFile::remove(pidFile);
    }
    return 0;
}

// Runs in the event loop, not in the signal handler, so processCommand() is free to do ordinary
// work.
void QServiceHost::readSignals()
{
    SignalNote note;
    // Empties the pipe, since several signals may lie behind one activation. The read end does not
    // block, so the loop ends when nothing is left. Notes are far smaller than PIPE_BUF, so they
    // are written whole or not at all.
    while (::read(g_signalPipe[0], &note, sizeof note) == ssize_t(sizeof note)) {
        if (note.signal == g_commandSignal)
            processCommand(note.value);
        else
            QCoreApplication::quit();
    }
}

// Only writes the unit file. Loading, enabling and starting it is left to the user, as the final
// message says.
int QServiceHost::install(const QString &account, const QString &password)
{
    if (!password.isEmpty()) {
        say(stderr,
            QStringLiteral("%1: the service was not installed: a password is never written to "
                           "the unit file, and systemd starts the service as its account without "
                           "one. Install it again without the password.")
                .arg(m_name));
        return 1;
    }
    // At most 32 characters, the first a letter or an underscore: "dvr-svc" passes, "1dvr" does
    // not. The pattern also keeps spaces and further directives out of the User line.
    static const QRegularExpression accountName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]{0,31}$"));
    if (!account.isEmpty() && !accountName.match(account).hasMatch()) {
        say(stderr,
            QStringLiteral("%1: the service was not installed: \"%2\" is not an account name.")
                .arg(m_name, account));
        return 1;
    }
    const QString program = QCoreApplication::applicationFilePath();
    // A line break in either text would end its line and start another directive in the unit file.
    if (hasControlCharacter(program) || hasControlCharacter(m_description)) {
        say(stderr,
            QStringLiteral("%1: the service was not installed: the program's path cannot be "
                           "written to a unit file.")
                .arg(m_name));
        return 1;
    }
    const QString unitFile = unitFilePath();
    // An existing unit file is not overwritten, as an administrator may have edited it.
    if (QFileInfo::exists(unitFile)) {
        say(stderr,
            QStringLiteral("The service %1 is already installed (%2).").arg(m_name, unitFile));
        return 1;
    }

    // The percent signs of the description are doubled because systemd expands specifiers there.
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside the
    // description is not taken for a placeholder.
    QString text = QStringLiteral("[Unit]\nDescription=%1\nWants=network-online.target\n"
                                  "After=network-online.target\n\n[Service]\nType=notify\n"
                                  "ExecStart=%2\n"
                                  // Lets a crash leave its core dump in the crash folder.
                                  "LimitCORE=infinity\n")
                       .arg(QString(m_description).replace(QLatin1Char('%'), QStringLiteral("%%")),
                           unitQuoted(program));
    // Without a User line systemd runs a system service as root.
    if (!account.isEmpty())
        text += QStringLiteral("User=%1\n").arg(account);
    text += QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n");

    QSaveFile out(unitFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
        say(stderr,
            QStringLiteral("The service %1 could not be installed: %2")
                .arg(m_name, out.errorString()));
        return 1;
    }
    // Mode 0644: the owner may write, all others may read.
    QFile::setPermissions(unitFile,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther);
    say(stdout,
        QStringLiteral("The service %1 has been installed in %2. Run \"systemctl daemon-reload\" "
                       "and \"systemctl enable --now %1\" to start it.")
            .arg(m_name, unitFile));
    return 0;
}

int QServiceHost::uninstall()
{
    const QString unitFile = unitFilePath();
    if (!QFileInfo::exists(unitFile)) {
        say(stderr, QStringLiteral("The service %1 is not installed (%2).").arg(m_name, unitFile));
        return 1;
    }
    // A service that is running keeps running; only its unit file goes.
    QFile file(unitFile);
    if (!file.remove()) {
        say(stderr,
            QStringLiteral("The service %1 could not be uninstalled: %2")
                .arg(m_name, file.errorString()));
        return 1;
    }
    say(stdout,
        QStringLiteral("The service %1 has been uninstalled. Run \"systemctl daemon-reload\".")
            .arg(m_name));
    return 0;
}

// Returns 0 when no service is found: no readable pid file, no positive number in it, or a process
// of another name.
qint64 QServiceHost::runningPid() const
{
    QFile file(pidFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return 0;
    // A pid file left behind may name a process that is not this service.
    const QByteArray name = processName(QString::number(pid));
    // The caller is the same program, so its own name is the one to expect. An empty name means
    // that the process is gone or cannot be read.
    if (name.isEmpty() || name != processName(QStringLiteral("self")))
        return 0;
    return pid;
}

int QServiceHost::terminate()
{
    const qint64 pid = runningPid();
    if (pid == 0) {
        say(stderr, QStringLiteral("The service %1 is not running.").arg(m_name));
        return 1;
    }
    // Asks for the stop and does not wait for it: exit code 0 means that the signal was sent, not
    // that the service has ended.
    if (::kill(pid_t(pid), SIGTERM) != 0) {
        say(stderr,
            QStringLiteral("The service %1 could not be stopped: %2")
                .arg(m_name, qt_error_string(errno)));
        return 1;
    }
    say(stdout, QStringLiteral("The service %1 is stopping (pid %2).").arg(m_name).arg(pid));
    return 0;
}

int QServiceHost::refusePause()
{
    say(stderr, QStringLiteral("The service %1 cannot be paused.").arg(m_name));
    return 1;
}

int QServiceHost::sendCommand(const QString &code)
{
    bool ok = false;
    const int value = code.toInt(&ok);
    // toInt() must accept the whole text: "5" passes, while "5x", "-1" and "128" are refused with
    // exit code 1.
    if (!ok || value < 0 || value > 127) {
        say(stderr,
            QStringLiteral("%1: the command code must be a number from 0 to 127.").arg(m_name));
        return 1;
    }
    const qint64 pid = runningPid();
    if (pid == 0) {
        say(stderr, QStringLiteral("The service %1 is not running.").arg(m_name));
        return 1;
    }
    // sigqueue() carries this integer along with the signal, and the handler reads it back from
    // si_value.
    union sigval payload;
    payload.sival_int = value;
    if (::sigqueue(pid_t(pid), SIGRTMIN, payload) != 0) {
        say(stderr,
            QStringLiteral("The command could not be sent to the service %1: %2")
                .arg(m_name, qt_error_string(errno)));
        return 1;
    }
    say(stdout,
        QStringLiteral("The command code %1 was sent to the service %2.").arg(value).arg(m_name));
    return 0;
}

int QServiceHost::printVersion()
{
    const qint64 pid = runningPid();
    // Filled in one pass, so a percent sign in the unit file's path is left as it is.
    say(stdout,
        QStringLiteral("%1 %2\nThe service %1 is %3 and %4.")
            .arg(m_name, QStringLiteral(TOLMARC_VERSION),
                QFileInfo::exists(unitFilePath())
                    ? QStringLiteral("installed (%1)").arg(unitFilePath())
                    : QStringLiteral("not installed"),
                pid ? QStringLiteral("running (pid %1)").arg(pid) : QStringLiteral("not running")));
    return 0;
}

// Help that was asked for goes to standard output with exit code 0; after a wrong switch the same
// text goes to standard error with 1.
int QServiceHost::printHelp(bool failed)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString text = QStringLiteral(
        "Usage: %1 [switch]\n"
        "Without a switch the service %2 runs in the foreground, as systemd starts it\n"
        "(Type=notify); SIGTERM or SIGINT stops it.\n"
        "  -c [-option value ...]             run as a console program with the options\n"
        "                                     (ENTER stops it); with a number instead, as\n"
        "                                     -command\n"
        "  -i, -install [account]             write the systemd unit file (User=account)\n"
        "  -u, -uninstall                     remove the systemd unit file\n"
        "  -e, -exec [options]                run in the foreground with the options\n"
        "  -t, -terminate                     stop the running service\n"
        "  -p, -pause / -r, -resume           (the service cannot be paused)\n"
        "  -command <code>                    send the command code (0-127) to the service\n"
        "  -v, -version                       print the version and the service's state\n"
        "  -h, -help                          print this text\n"
        "The unit folder is TOLMARC_UNIT_DIR (default /etc/systemd/system), the pid file\n"
        "TOLMARC_PID_FILE (default %3).")
                             .arg(program, m_name, pidFilePath());
    say(failed ? stderr : stdout, text);
    return failed ? 1 : 0;
}
