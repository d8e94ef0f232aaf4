// The program Tolmarc as its users run it: a console program through a pipe,
// a systemd service with a notify socket that the test owns, and the service
// host's switches, each with a temporary home folder.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each single wait gets this limit, not a whole test. The waits end as soon as their event
// arrives, so the large value costs time only when something fails.
constexpr int kTimeoutMs = 60000;

// The entries of log text (the echoed lines or a log file) as
// "source: message", or the message alone without a source.
QStringList logTexts(const QByteArray &text)
{
    // Text is cut at CRLF and each line at " | ". Three fields precede the message and the second
    // is the source, so "a | Tolmarc | b | Service started" becomes "Tolmarc: Service started".
    // Lines with fewer than four fields, such as the welcome text and the prompts, are dropped.
    QStringList result;
    for (const QString &line : QString::fromUtf8(text).split("\r\n", Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(" | ");
        if (parts.size() < 4)
            continue;
        const QString source = parts.at(1).trimmed();
        // A message may itself contain the separator, so everything from the fourth field on is
        // joined again. Only the source is trimmed; leading spaces of the message stay and matter
        // in comparisons.
        const QString message = parts.mid(3).join(" | ");
        result.append(source.isEmpty() ? message : source + ": " + message);
    }
    return result;
}

// True when the lines hold the expected ones in this order (others between).
::testing::AssertionResult inOrder(const QStringList &lines, const QStringList &expected)
{
    // Index where the next search begins. With the lines A, B, A and the expected A, A it goes 0,
    // 1, 3; with the lines A, B the second A is not found and the check fails.
    int at = 0;
    for (const QString &want : expected) {
        at = lines.indexOf(want, at);
        if (at < 0)
            return ::testing::AssertionFailure()
                << "\"" << qPrintable(want) << "\" missing or out of order in:\n"
                << qPrintable(lines.join('\n'));
        // Stepping past the match makes a text that is expected twice need two separate lines.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// The datagram socket a service manager listens on (NOTIFY_SOCKET).
class NotifySocket
{
public:
    explicit NotifySocket(const QString &path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        // The length must be strictly below the size of sun_path, so that the zeroed array keeps a
        // terminating null. A longer path is not bound at all, and isBound() tells the test.
        if (m_fd >= 0 && size_t(bytes.size()) < sizeof address.sun_path) {
            std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
            m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        }
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isBound() const { return m_bound; }

    // The next datagram, empty when none came before the deadline.
    QByteArray receive(int timeoutMs = kTimeoutMs)
    {
        // The kernel queues datagrams from the moment of the bind, so one sent before this call is
        // still found. Each call takes one datagram and message borders are kept: "READY=1" and
        // "STOPPING=1" never run together. A timeout, an error and an empty datagram all give an
        // empty array.
        pollfd entry {m_fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) != 1)
            return {};
        char buffer[4096];
        const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
        return size > 0 ? QByteArray(buffer, int(size)) : QByteArray();
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
};

// Googletest builds a new fixture object for each test, so the application, home and unit folders
// start fresh and are removed with the object. Tests call launch() and readUntil() for a program
// they talk to while it runs, and run() for one that ends by itself.
class Program : public ::testing::Test
{
protected:
    // The program runs from an application folder of the test's own: a link to
    // the built program beside the build's plug-ins and data files, and an
    // option table that puts every listener on a free port of the loopback
    // address, so that programs of tests running side by side never meet.
    void SetUp() override
    {
        ASSERT_TRUE(appDir.isValid());
        const QFileInfo built(TOLMARC_PROGRAM);
        program = appDir.path() + "/Tolmarc";
        // A hard link keeps the program's resolved path inside appDir, whereas a symbolic link
        // would resolve to the build folder, away from the core.ini written below. Hard links fail
        // across file systems, for example, and then a copy takes its place.
        if (::link(QFile::encodeName(built.filePath()).constData(),
                QFile::encodeName(program).constData())
            != 0) {
            ASSERT_TRUE(QFile::copy(built.filePath(), program)) << "cannot place the program";
        }
        // QFile::link makes a symbolic link here, so the plug-ins are shared with the build and
        // not copied. Removing the temporary folder removes the link, not its target.
        ASSERT_TRUE(QFile::link(built.path() + "/coreplugins", appDir.path() + "/coreplugins"));
        ASSERT_TRUE(
            QFile::copy(built.path() + "/access_rights.xml", appDir.path() + "/access_rights.xml"));
        // The file is flushed and closed when this object goes out of scope at the end of SetUp,
        // before a test starts the program. Because the ports are 0, tests learn the real ones
        // from the log through listeningPort().
        QFile options(appDir.path() + "/core.ini");
        ASSERT_TRUE(options.open(QIODevice::WriteOnly));
        options.write("[CORE]\ntolmarc.port=0\ntolmarc.interface=127.0.0.1\n"
                      "tolmarc.localPort=0\ntolmarc.proxyPort=0\n"
                      "dvrEvents.port=0\ndvrEvents.interface=127.0.0.1\n");
    }

    QProcessEnvironment environment() const
    {
        // The caller's environment is the base, with everything that could tie the program to the
        // real user or service manager replaced or removed. If the tests themselves run under
        // systemd, an inherited NOTIFY_SOCKET would send the program's messages to that manager.
        // Tests with several cases replace HOME again in the returned copy.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("TOLMARC_UNIT_DIR", units.path());
        env.remove("NOTIFY_SOCKET");
        env.remove("JOURNAL_STREAM");
        env.remove("TOLMARC_PID_FILE");
        return env;
    }

    void launch(
        QProcess &process, const QStringList &arguments, const QProcessEnvironment &env) const
    {
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        // ASSERT macros need a function returning void, which is why the process comes in by
        // reference. A failure leaves launch() only, not the test that called it.
        ASSERT_TRUE(process.waitForStarted(kTimeoutMs)) << qPrintable(process.errorString());
    }

    // Reads standard output until it holds the text; all read so far.
    static QByteArray readUntil(QProcess &process, QByteArray &seen, const QByteArray &text)
    {
        // The text is sought in everything gathered so far, so one already in "seen" returns
        // without waiting. The loop also ends at the deadline or when the process exits; neither
        // is reported here, so callers check the output or the state afterwards.
        QDeadlineTimer deadline(kTimeoutMs);
        while (!seen.contains(text) && !deadline.hasExpired()
            && process.state() == QProcess::Running) {
            // No event loop runs in these tests, so this wait is what moves data out of the pipe
            // and updates state(). Short slices let the deadline and the state be checked again
            // and again.
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
        }
        // Takes what arrived between the last read in the loop and its end, such as the last
        // output of a process that has exited.
        seen += process.readAllStandardOutput();
        return seen;
    }

    struct Result
    {
        // -1 when the program crashed, which no expected exit code equals.
        int exitCode;
        QString out;
        QString err;
    };
    // Runs the program with the arguments to its end.
    Result run(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        // The program sees the end of its input at once, so a start that reads a line is not kept
        // waiting for one.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(kTimeoutMs)) << qPrintable(arguments.join(' '));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
    }

    QByteArray logFile() const
    {
        QFile file(home.path() + "/Tolmarc/logs/log1.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Made beside the built program, which normally puts both on one file system, as the hard link
    // in SetUp needs. The X characters are replaced by random ones, so parallel tests get
    // different folders.
    QTemporaryDir appDir {QFileInfo(TOLMARC_PROGRAM).path() + "/program-test-XXXXXX"};
    QString program;
    QTemporaryDir home;
    QTemporaryDir units;
};

// The port a listener names in its line of the log text ("source: message").
int listeningPort(const QStringList &lines, const QString &source)
{
    // The prefix must begin the line, so "CmdServer" does not match a line of "ConfigCmdServer".
    // The number is cut at the next space: "CmdServer: Listening on port: 40123 ..." gives 40123.
    // The first match wins, and 0 means that no port was named.
    const QString prefix = source + ": Listening on port: ";
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).section(' ', 0, 0).toInt();
    return 0;
}

// Runs the login peer against the port: its output lines.
QStringList loginPeer(int port, const QString &login, const QString &password)
{
    QProcess peer;
    peer.start(QStringLiteral(TOLMARC_PYTHON),
        {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/loginpeer.py"), QString::number(port),
            login, password});
    // A failure comes back as a single line with the peer's error text, so the caller's comparison
    // fails and shows the reason.
    if (!peer.waitForFinished(kTimeoutMs) || peer.exitCode() != 0)
        return {"peer failed: " + QString::fromUtf8(peer.readAllStandardError())};
    QStringList lines
        = QString::fromUtf8(peer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (QString &line : lines)
        if (line.startsWith("schema "))
            line = "schema"; // its length depends on the description
    return lines;
}

// These two are compared byte for byte with the raw output, including the CRLF ends. They differ
// in "to exit" and "to close window", so waiting for the closing prompt is not satisfied by the
// welcome text.
const QByteArray kWelcome = "Welcome in Tolmarc Console   \r\nPress ENTER to exit ... \r\n\r\n";
const QByteArray kClosePrompt = "\r\n\r\nPress ENTER to close window ...\r\n\r\n";

// Written in the form logTexts() returns, for inOrder(): other lines may stand between them, but
// each one must match a whole line. Entries without a source begin directly with the message.
const QStringList kStartLines = {"> Init application", "> Plugins init",
    "libavplugin.so: Plugin was successfully loaded", "Template: Plugin was successfully loaded",
    "VirtualOutputs: Plugin was successfully loaded",
    "scheduler.tolmarc: Plugin was successfully loaded",
    "SmtpClient: Plugin was successfully loaded", "HttpServer: Plugin was successfully loaded",
    "BolidServer: Plugin was successfully loaded", "TmSrver: Plugin was successfully loaded",
    "DvrManager: Plugin was successfully loaded", "DvrController: Plugin was successfully loaded",
    "DvrEvents: Plugin was successfully loaded", "> Core app started.", "> load",
    "Tolmarc: Every listener is listening", "Tolmarc: Service started"};
// The space before "Core app exited" belongs to the message and must stay, since logTexts() does
// not trim messages and inOrder() compares whole lines.
const QStringList kStopLines = {
    "> save", "> Exit application", "> Plugins exit", "Core app stopped ...", " Core app exited"};

} // namespace

TEST_F(Program, TheConsoleRunsUntilEnterOrTheEndOfItsInputThenWaitsForTheClosingLine)
{
    for (const bool endOfInput : {false, true}) {
        SCOPED_TRACE(endOfInput ? "end of input" : "ENTER");
        // A home folder for each case keeps the log to one run, which the comparison of the log
        // with the echoed lines at the end relies on.
        QTemporaryDir caseHome;
        QProcessEnvironment env = environment();
        env.insert("HOME", caseHome.path());
        QProcess process;
        launch(process, {"-c"}, env);
        if (endOfInput)
            process.closeWriteChannel();

        QByteArray out;
        if (!endOfInput) {
            // The separator and the line end are part of the text waited for, so the whole line
            // has arrived before it is parsed. With no "Service stopped" by then, the server is
            // shown to wait for ENTER.
            readUntil(process, out, "| Service started\r\n");
            EXPECT_TRUE(inOrder(logTexts(out), kStartLines));
            EXPECT_FALSE(out.contains("Service stopped"));
            process.write("\n");
        }
        readUntil(process, out, kClosePrompt);
        // The server is stopped and the program waits for the second line.
        EXPECT_EQ(process.state(), QProcess::Running);
        EXPECT_TRUE(out.endsWith(kClosePrompt)) << out.right(200).constData();
        // Only the ENTER case needs a second line. In the other case the input was closed right
        // after the start, and that ends both waits.
        if (!endOfInput) {
            process.write("\n");
            process.closeWriteChannel();
        }
        ASSERT_TRUE(process.waitForFinished(kTimeoutMs));
        // Output after the prompt is added first, so the later endsWith check also proves that
        // nothing was printed while the program closed.
        out += process.readAllStandardOutput();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);

        EXPECT_TRUE(out.startsWith(kWelcome)) << out.left(200).constData();
        EXPECT_TRUE(out.endsWith(kClosePrompt));
        const QStringList lines = logTexts(out);
        EXPECT_TRUE(
            inOrder(lines, kStartLines + QStringList {"Tolmarc: Service stopped"} + kStopLines));
        EXPECT_EQ(lines.count("Tolmarc: Service started"), 1);
        // Every echoed line is in the log file under the home folder too.
        QFile file(caseHome.path() + "/Tolmarc/logs/log1.txt");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Equality, not inOrder(): the file must hold the same entries in the same order, with
        // none added or lost.
        EXPECT_EQ(logTexts(file.readAll()), lines);
    }
}

TEST_F(Program, TheConsoleServesLoginsOnTheCommandPortAndTheLocalConfigurationPort)
{
    QProcess process;
    // Options after "-c" are the option table's, as for every other start.
    launch(process, {"-c", "-tolmarc.port", "0", "-tolmarc.interface", "127.0.0.1"}, environment());
    QByteArray out;
    // The ports are chosen at start, so they can be read from the output only once the start is
    // complete.
    readUntil(process, out, "| Service started\r\n");
    const QStringList lines = logTexts(out);
    const int commandPort = listeningPort(lines, "CmdServer");
    const int localPort = listeningPort(lines, "ConfigCmdServer");
    ASSERT_GT(commandPort, 0) << qPrintable(lines.join('\n'));
    ASSERT_GT(localPort, 0);
    EXPECT_GT(listeningPort(lines, "Proxy"), 0);

    // A new installation has no users: the command port refuses every login,
    // and the local configuration port, without a password set, lets this
    // machine in under its fixed login with any password.
    EXPECT_EQ(loginPeer(commandPort, "admin", "admin"), (QStringList {"status False ", "eof"}));
    const QStringList local = loginPeer(localPort, "localConfiguration", "any");
    ASSERT_GE(local.size(), 2) << qPrintable(local.join('\n'));
    // Only the first two lines are compared; what follows the schema is left open.
    EXPECT_EQ(local.mid(0, 2), (QStringList {"status True ", "schema"}));

    process.write("\n");
    // The second line is sent only after the prompt, so the stop has finished and its log lines
    // are in "out" for the check below.
    readUntil(process, out, kClosePrompt);
    process.write("\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(kTimeoutMs));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(inOrder(logTexts(out),
        {"CmdServer: Closing server on port " + QString::number(commandPort)
                + " interface 127.0.0.1",
            "Proxy: Stopped"}));
}

// A listening socket of the test's own on a free port of the loopback address.
class HeldPort
{
public:
    HeldPort()
    {
        // Port 0 lets the kernel pick a free port and getsockname() reads back which. The socket
        // also listens, so another listener cannot bind the same address and port while this
        // object lives. If a step fails the chain stops and the port stays empty, which the test
        // asserts against.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_fd, 1) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = QString::number(ntohs(address.sin_port));
    }
    ~HeldPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QString port() const { return m_port; }

private:
    int m_fd = -1;
    QString m_port;
};

TEST_F(Program, AListenerThatCannotBindIsNamedWithItsOptionAndInTheStartsSummary)
{
    // Declared before the process, so both ports stay taken until the process object is gone.
    const HeldPort command;
    const HeldPort events;
    ASSERT_FALSE(command.port().isEmpty());
    ASSERT_FALSE(events.port().isEmpty());

    QProcess process;
    // Only the ports are given here, in place of the zeros in core.ini. The interface still comes
    // from that file, which is why the errors below must name 127.0.0.1.
    launch(process, {"-c", "-tolmarc.port", command.port(), "-dvrEvents.port", events.port()},
        environment());
    QByteArray out;
    readUntil(process, out, "| Service started\r\n");
    // Both lines are sent at once: the first stops the server, the second answers the closing
    // prompt.
    process.write("\n\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(kTimeoutMs));
    const QStringList lines = logTexts(out);
    const struct
    {
        QString source;
        QString port;
        QString option;
    } failed[] = {
        {"CmdServer", command.port(), "tolmarc.port"},
        {"DvrEventsServer", events.port(), "dvrEvents.port"},
    };
    for (const auto &f : failed) {
        SCOPED_TRACE(qPrintable(f.source));
        // filter() keeps lines that contain the text, so the rest of the message may vary while
        // its source and port are fixed. Exactly one match means that the failure is logged once
        // for each listener.
        const QStringList errors
            = lines.filter(f.source + ": ERROR: cannot listen on port " + f.port);
        ASSERT_EQ(errors.size(), 1) << qPrintable(lines.join('\n'));
        EXPECT_TRUE(errors[0].contains("of the interface 127.0.0.1")) << qPrintable(errors[0]);
        EXPECT_TRUE(errors[0].contains("the option " + f.option)) << qPrintable(errors[0]);
        // Nothing listened there, so nothing is closed there.
        EXPECT_TRUE(lines.filter(f.source + ": Closing server").isEmpty());
    }
    // The summary comes before "Service started": failed listeners are reported, but they do not
    // prevent the start.
    EXPECT_TRUE(inOrder(lines,
        {"Tolmarc: Not listening: CmdServer (port " + command.port() + "), DvrEventsServer (port "
                + events.port() + ")",
            "Tolmarc: Service started"}));
}

TEST_F(Program, AsAServiceItTellsReadyAfterStartingAndStopsInOrderOnASignal)
{
    for (const bool bySwitch : {true, false}) {
        SCOPED_TRACE(bySwitch ? "-t (SIGTERM)" : "SIGINT");
        QTemporaryDir caseHome;
        // Bound before the service starts, so its first message has somewhere to go.
        NotifySocket notify(caseHome.path() + "/notify");
        ASSERT_TRUE(notify.isBound());
        QProcessEnvironment env = environment();
        env.insert("HOME", caseHome.path());
        env.insert("NOTIFY_SOCKET", caseHome.path() + "/notify");
        QProcess service;
        launch(service, {}, env);

        // Waiting for this message is what makes the log below complete: everything up to the end
        // of the start must be in it by now.
        ASSERT_EQ(notify.receive(), "READY=1");
        const QString logPath = caseHome.path() + "/Tolmarc/logs/log1.txt";
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        QStringList lines = logTexts(log.readAll());
        log.close();
        EXPECT_TRUE(inOrder(lines, kStartLines + QStringList {"Tolmarc: Service started"}));
        // A service logs this text twice, the console once. kStartLines ends with the first, so
        // the check above adds one more.
        EXPECT_EQ(lines.count("Tolmarc: Service started"), 2);
        EXPECT_FALSE(lines.join('\n').contains("Service stopped"));

        // The switches reach the running service through its pid file.
        const auto control = [&](const QStringList &arguments) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(program, arguments);
            EXPECT_TRUE(process.waitForFinished(kTimeoutMs));
            return std::make_pair(process.exitCode(),
                QString::fromLocal8Bit(
                    process.readAllStandardOutput() + process.readAllStandardError()));
        };
        const QString pid = QString::number(service.processId());
        // Running and installed are separate states: this service was started directly and the
        // unit folder is empty, so it has a pid but counts as not installed.
        auto [code, text] = control({"-v"});
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(text.contains("is not installed and running (pid " + pid + ")"))
            << qPrintable(text);
        std::tie(code, text) = control({"-p"});
        EXPECT_NE(code, 0);
        EXPECT_TRUE(text.contains("cannot be paused")) << qPrintable(text);
        // With a number behind it "-c" sends a command to the running service; alone or followed
        // by options it starts the console.
        std::tie(code, text) = control({"-c", "5"});
        EXPECT_EQ(code, 0) << qPrintable(text);
        // One service per pid file.
        std::tie(code, text) = control({});
        EXPECT_NE(code, 0);
        EXPECT_TRUE(text.contains("is already running (pid " + pid + ")")) << qPrintable(text);
        EXPECT_EQ(service.state(), QProcess::Running);

        if (bySwitch) {
            std::tie(code, text) = control({"-t"});
            EXPECT_EQ(code, 0) << qPrintable(text);
        } else {
            ::kill(pid_t(service.processId()), SIGINT);
        }
        // The next datagram in the queue is taken, so this also proves that none was sent since
        // "READY=1", not even by the refused second start, which had the same socket.
        EXPECT_EQ(notify.receive(), "STOPPING=1");
        ASSERT_TRUE(service.waitForFinished(kTimeoutMs));
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(service.exitCode(), 0);

        // Opening the file again reads it from its beginning, so the result covers the whole run
        // and not just the stop.
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        lines = logTexts(log.readAll());
        // The entries with and without the full stop are two different messages, and both must
        // appear in this order.
        EXPECT_TRUE(inOrder(lines,
            QStringList {"Tolmarc: Service started", "Tolmarc: Service started",
                "Tolmarc: Service stopped.", "Tolmarc: Service stopped"}
                + kStopLines));
        // Standard error was not read before, so it holds the events of the whole run. A missing
        // stop event gives -1, which is never greater than a found start.
        const QString events = QString::fromLocal8Bit(service.readAllStandardError());
        const int starting = events.indexOf("Tolmarc: Starting system service ...");
        EXPECT_GE(starting, 0) << qPrintable(events);
        EXPECT_GT(events.indexOf("Tolmarc: Stopping system service ..."), starting);
        EXPECT_FALSE(QFileInfo::exists(caseHome.path() + "/Tolmarc/Tolmarc.pid"));
    }
}

TEST_F(Program, TheSwitchesInstallAndUninstallTheUnitFileAndAnswerWhatTheyCannotDo)
{
    const QString unitFile = units.path() + "/Tolmarc.service";
    // "%1" is the place for the account line. An empty text leaves one blank line before
    // [Install]; "User=svc_tolmarc\n" puts the user line in front of that blank line. The path is
    // the resolved one of the program in appDir.
    const QString unit = "[Unit]\nDescription=Tolmarc manages DVR list,connects reports and "
                         "emergency events from all DVR's and controlls access to DVR devices.\n"
                         "Wants=network-online.target\nAfter=network-online.target\n\n"
                         "[Service]\nType=notify\nExecStart=\""
        + QFileInfo(program).canonicalFilePath()
        + "\"\nLimitCORE=infinity\n%1\n[Install]\n"
          "WantedBy=multi-user.target\n";
    // One call of the program and the state it must leave behind.
    struct Step
    {
        QStringList arguments;
        int exitCode;
        QString says; // in standard output or error
        QString unitFile; // the unit file's text afterwards; empty: none
    };
    // The order matters, because the unit file left by one step is the start of the next: "-i"
    // creates it, "-install" then fails with 1 and must leave the text unchanged, and "-u" removes
    // it so that "-uninstall" has nothing to remove. Refused installs are tried while no file
    // exists, so an empty last field proves that they wrote none.
    const Step steps[] = {
        {{"-v"}, 0, "is not installed and not running", {}},
        {{"-i"}, 0, "has been installed in " + unitFile, unit.arg("")},
        {{"-install"}, 1, "is already installed", unit.arg("")},
        {{"-v"}, 0, "is installed (" + unitFile + ") and not running", unit.arg("")},
        {{"-u"}, 0, "has been uninstalled", {}},
        {{"-uninstall"}, 1, "is not installed", {}},
        {{"-i", "svc_tolmarc"}, 0, "has been installed", unit.arg("User=svc_tolmarc\n")},
        {{"-u"}, 0, "has been uninstalled", {}},
        // A password is refused, and never echoed.
        {{"-i", "svc_tolmarc", "s3cret"}, 1, "a password is never written", {}},
        // An account that would add lines to the unit file.
        {{"-i", "svc\nExecStartPre=/bin/false"}, 1, "is not an account name", {}},
        {{"-i", "a", "", "extra"}, 1, "Usage:", {}},
        {{"-t"}, 1, "is not running", {}},
        {{"-r"}, 1, "cannot be paused", {}},
        {{"-c", "5"}, 1, "is not running", {}},
        // Two arguments are not the console: "-c" wants a command code.
        {{"-c", "x"}, 1, "command code must be a number", {}},
        {{"-command", "128"}, 1, "command code must be a number", {}},
        {{"-h"}, 0, "-i, -install [account]", {}},
        {{"-h"}, 0, "-c [-option value ...]", {}},
        {{"-x"}, 1, "Usage:", {}},
        {{"-c", "-c"}, 1, "command code", {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(qPrintable(step.arguments.join(' ')));
        const Result result = run(step.arguments);
        EXPECT_EQ(result.exitCode, step.exitCode);
        // The two streams are joined because a step does not say which one carries its answer.
        const QString said = result.out + result.err;
        EXPECT_TRUE(said.contains(step.says)) << qPrintable(said);
        // The welcome text would mean that the arguments had started the console.
        EXPECT_FALSE(said.contains("Welcome"));
        EXPECT_FALSE(said.contains("s3cret"));
        QFile file(unitFile);
        if (step.unitFile.isEmpty()) {
            EXPECT_FALSE(file.exists());
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), step.unitFile);
        // Neither the group nor others may write to the unit file, since it decides what the
        // service manager runs.
        EXPECT_EQ(file.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
    }
    // The console and the service were never started.
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Tolmarc"));

    // The usage text names every switch once.
    QStringList switches;
    // Switches are taken from the first 37 characters of lines that begin with two spaces and a
    // dash. "  -i, -install [account]" is split at the comma, and the first word of each part is
    // kept, giving "-i" and "-install".
    for (const QString &line : run({"-h"}).out.split('\n')) {
        if (!line.startsWith("  -"))
            continue;
        for (const QString &entry : line.left(37).split(QRegularExpression(", | / ")))
            switches.append(entry.trimmed().section(' ', 0, 0));
    }
    // The whole list is compared, so a switch that is missing, repeated or moved fails the test.
    EXPECT_EQ(switches,
        (QStringList {"-c", "-i", "-install", "-u", "-uninstall", "-e", "-exec", "-t", "-terminate",
            "-p", "-pause", "-r", "-resume", "-command", "-v", "-version", "-h", "-help"}));

    // A pid file left behind that names another program: nothing is signalled.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Tolmarc"));
    QFile pidFile(home.path() + "/Tolmarc/Tolmarc.pid");
    ASSERT_TRUE(pidFile.open(QIODevice::WriteOnly));
    // The number is that of the test process itself: it is alive, so only a check of which program
    // it belongs to can reject it. A signal sent in spite of that would hit the test.
    pidFile.write(QByteArray::number(qint64(::getpid())) + "\n");
    pidFile.close();
    for (const QStringList &arguments : {QStringList {"-t"}, QStringList {"-c", "5"}}) {
        const Result result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains("is not running")) << qPrintable(result.err);
    }
}
