/*
 * Checks the crash handler from outside, since a process that crashes cannot examine its own end.
 * runProbe() starts a child program, reads what it prints until the pipe closes, reaps it and
 * loads the report named on the first printed line. The tests then check the ending signal, the
 * report, the log output and the dump link. Two tests need no child: they call crashCoreNote() and
 * crashExceptionName() directly with tables of inputs.
 */
#include "server/base/crashhandler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What one probe left behind. Members keep their defaults when a step yields nothing: termSignal
// stays 0 if the child exited by itself, and report stays empty if the file could not be opened.
struct ProbeRun
{
    int termSignal = 0;
    qint64 pid = 0;
    QString reportPath;
    QByteArray report;
    QByteArray printed; // after the report's path
};

// Runs the probe in a forked child, which raises its core-size limit and
// crashes as told, and collects what it left.
ProbeRun runProbe(const QString &folder, const char *how, const char *core = "core")
{
    ProbeRun run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    // Encoded before the fork, so that the child has nothing to allocate between fork and exec.
    const QByteArray folderBytes = QFile::encodeName(folder);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(TOLMARC_CRASH_PROBE, TOLMARC_CRASH_PROBE, folderBytes.constData(), how, core,
            static_cast<char *>(nullptr));
        // Reached only when the exec failed. _exit skips the exit handlers and stream buffers
        // copied from the test process. The child then ends without a signal, so termSignal stays
        // 0 and the tests that expect SIGSEGV fail.
        _exit(127);
    }
    // The parent must give up its own write end: while it is open, read() would never report the
    // end of the data and the loop below would hang.
    close(out[1]);
    run.pid = child;
    QByteArray printed;
    char buffer[512];
    ssize_t n;
    // Drains the pipe before waiting for the child. In the other order a child that fills the pipe
    // would block in its write and never end.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        printed.append(buffer, int(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        run.termSignal = WTERMSIG(status);
    // The first line is the report's path and the rest is log output: "/tmp/a/r.txt\nx" gives the
    // path "/tmp/a/r.txt" and printed "x".
    const int newline = printed.indexOf('\n');
    run.reportPath = QString::fromLocal8Bit(printed.left(newline));
    run.printed = printed.mid(newline + 1);
    QFile report(run.reportPath);
    if (report.open(QIODevice::ReadOnly))
        run.report = report.readAll();
    return run;
}

// Follows one plain crash through everything it should leave: the signal, the folder, the report's
// name and text, and last the dump, which depends on the machine's core settings.
TEST(CrashHandler, AccessViolationLeavesAReportWithTheStackAndADump)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.path() + QStringLiteral("/Tolmarc");
    const ProbeRun run = runProbe(folder, "segv");

    EXPECT_EQ(run.termSignal, SIGSEGV) << "the process still ends by its signal";
    // The folder did not exist: the handler made it, for the owner only.
    struct stat info;
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions to compare.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QFileInfo reportInfo(run.reportPath);
    EXPECT_EQ(reportInfo.absolutePath(), folder);
    EXPECT_TRUE(reportInfo.fileName().startsWith(QStringLiteral("minidump-Tolmarc-")));
    EXPECT_TRUE(reportInfo.fileName().endsWith(QStringLiteral(".txt")));
    ASSERT_TRUE(run.report.startsWith("EXCEPTION_ACCESS_VIOLATION\r\n"))
        << run.report.left(200).constData();
    // The pattern begins with a line break, so it counts lines that start with an address; two or
    // more show that the stack walk went beyond a single frame.
    EXPECT_GE(run.report.count("\r\naddress  : 0000:"), 2) << run.report.constData();
    EXPECT_TRUE(run.report.contains("\r\nmodule   : ")) << run.report.constData();
    // The stack starts at the faulting frame, not inside the handler.
    const int firstFunction = run.report.indexOf("\r\nfunction : ");
    // Cuts out the first function line alone. The search for its end starts 2 characters on,
    // because the match itself begins with "\r\n" and would otherwise be found again, giving an
    // empty slice.
    EXPECT_TRUE(
        run.report.mid(firstFunction, run.report.indexOf("\r\n", firstFunction + 2) - firstFunction)
            .contains("crashWithAccessViolation"))
        << run.report.constData();
    EXPECT_FALSE(run.report.contains("crashSignalHandler")) << run.report.constData();

    // The core dump stands in for the minidump when the system writes cores
    // into the working folder; the ".dmp" name then links to it.
    QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
    ASSERT_TRUE(pattern.open(QIODevice::ReadOnly));
    const QByteArray corePattern = pattern.readAll().trimmed();
    // A leading '|' pipes the core to a program and a '/' puts it in a fixed directory; in both
    // cases no core lands in the working folder. The skip comes this late so that the report
    // checks above run on such machines too.
    if (corePattern.startsWith('|') || corePattern.contains('/')) {
        GTEST_SKIP() << "cores go elsewhere here: " << corePattern.constData();
    }
    QString dumpPath = run.reportPath;
    // Swaps the 4 characters of ".txt" for ".dmp", so report and dump share the rest of their
    // name.
    dumpPath.replace(dumpPath.size() - 4, 4, QStringLiteral(".dmp"));
    const QFileInfo dump(dumpPath);
    // isSymLink() holds for a dangling link as well, while exists() follows the link, so only both
    // together show that the core is really there. size() is likewise that of the target.
    EXPECT_TRUE(dump.isSymLink());
    EXPECT_TRUE(dump.exists()) << "the link names the core: " << dump.symLinkTarget().toStdString();
    EXPECT_GT(dump.size(), 0);
    // The core has a name of its own: a later crash does not overwrite it.
    EXPECT_TRUE(dump.symLinkTarget().startsWith(folder + QStringLiteral("/core.%1/").arg(run.pid)))
        << dump.symLinkTarget().toStdString();
}

// With core dumps off the log names no dump: it says so and how to switch
// them on, and the report ends with the same note.
TEST(CrashHandler, WithCoreDumpsOffTheLogSaysHowToSwitchThemOn)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ProbeRun run = runProbe(home.path(), "logged", "nocore");
    EXPECT_EQ(run.termSignal, SIGSEGV);
    EXPECT_FALSE(run.printed.contains("Minidump was saved to")) << run.printed.constData();
    EXPECT_TRUE(run.printed.contains("Error creating minidump"));
    EXPECT_TRUE(run.printed.contains("core dumps are off")) << run.printed.constData();
    EXPECT_TRUE(run.printed.contains("LimitCORE=infinity"));
    EXPECT_TRUE(run.report.trimmed().endsWith("\"Tolmarc -c\".")) << run.report.constData();
    QString dumpPath = run.reportPath;
    dumpPath.replace(dumpPath.size() - 4, 4, QStringLiteral(".dmp"));
    // Both checks are needed: a dangling link does not count as existing, and a regular file is no
    // link.
    EXPECT_FALSE(QFileInfo(dumpPath).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(dumpPath));
}

// Feeds core patterns in the kernel's syntax straight to the function, so the result does not
// depend on how this machine is set up. A row lists fragments that the note must contain, not its
// full wording.
TEST(CrashHandler, TheCoreNoteNamesWhereTheCoreGoes)
{
    struct Row
    {
        const char *pattern;
        CrashCoreLimit limit;
        QStringList says;
    };
    const QString dump = QStringLiteral("/home/t/Tolmarc/minidump-x.dmp");
    // The first row expects a ready command with the process id 4242 and the dump path filled in.
    // The row with the limit Off names the same handler, yet must speak of the switched-off dumps
    // and how to allow them.
    const Row rows[] = {
        {"|/lib/systemd/systemd-coredump %P %u %g %s %t 9223372036854775808 %h", CrashCoreLimit::On,
            {"core handler /lib/systemd/systemd-coredump",
                "coredumpctl dump 4242 --output=" + dump}},
        {"|/usr/share/apport/apport -p%p -s%s -c%c", CrashCoreLimit::On,
            {"core handler /usr/share/apport/apport", "/var/crash"}},
        {"|/usr/local/bin/keepcore %p", CrashCoreLimit::On,
            {"core handler /usr/local/bin/keepcore", "core of process 4242"}},
        {"/var/cores/core.%e.%p", CrashCoreLimit::On,
            {"\"/var/cores/core.%e.%p\"", "process 4242", "not into the crash folder"}},
        {"core.%e.%t", CrashCoreLimit::On, {"into the crash folder", "\"core.%e.%t\""}},
        {"|/lib/systemd/systemd-coredump %P", CrashCoreLimit::Off,
            {"core dumps are off", "LimitCORE=infinity", "ulimit -c unlimited"}},
        {"core", CrashCoreLimit::NotDumpable, {"not dumpable"}},
    };
    for (const Row &row : rows) {
        const QString note = crashCoreNote(row.pattern, row.limit, 4242, dump);
        for (const QString &text : row.says)
            EXPECT_TRUE(note.contains(text)) << row.pattern << ": " << note.toStdString();
    }
}

// std::terminate would by default end the process with SIGABRT. SIGSEGV here shows that the
// handler turned it into an access violation, and the report carries the terminate line ahead of
// the usual header.
TEST(CrashHandler, TerminateIsReportedThenTurnedIntoACrash)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ProbeRun run = runProbe(home.path(), "terminate");
    EXPECT_EQ(run.termSignal, SIGSEGV);
    EXPECT_TRUE(run.report.startsWith("terminate !!!!!!!!!!\r\nEXCEPTION_ACCESS_VIOLATION\r\n"))
        << run.report.left(200).constData();
    EXPECT_TRUE(run.report.contains("\r\naddress  : "));
}

// With the application log set, the crash is logged under "CRASH !" and Qt's
// messages above debug level reach the log under the category "Qt".
TEST(CrashHandler, CrashAndQtWarningsReachTheApplicationLog)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ProbeRun run = runProbe(home.path(), "logged");
    EXPECT_EQ(run.termSignal, SIGSEGV);
    const QStringList lines
        = QString::fromLocal8Bit(run.printed).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // True when a single line has the source somewhere and ends with "| " plus the text. Looking
    // for both in the whole output would also accept a source and a text from different lines.
    auto lineWith = [&](const QString &source, const QString &text) {
        for (const QString &line : lines) {
            if (line.contains(source) && line.endsWith(QStringLiteral("| ") + text))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(lineWith(QStringLiteral("| Qt "), QStringLiteral("a warning for the log")))
        << run.printed.constData();
    EXPECT_FALSE(run.printed.contains("a debug message kept out of the log"));
    // The log entry expected here is a row of exactly 37 exclamation marks.
    EXPECT_TRUE(lineWith(QStringLiteral("CRASH !"), QString(37, QLatin1Char('!'))));
    EXPECT_TRUE(lineWith(QStringLiteral("CRASH !"), QStringLiteral("EXCEPTION_ACCESS_VIOLATION")));
    EXPECT_TRUE(lineWith(QStringLiteral("CRASH !"), run.reportPath)) << run.printed.constData();
    EXPECT_TRUE(run.printed.contains("Release ")) << run.printed.constData();
}

// Calls the naming function with signal numbers and codes; no signal is raised. The first two rows
// differ only in the overflow flag, which turns the same SIGSEGV from an access violation into a
// stack overflow. SIGABRT stands for a signal without a name of its own.
TEST(CrashHandler, FaultNamesFollowTheSignalAndItsCode)
{
    struct Row
    {
        int signal;
        int code;
        bool overflow;
        const char *name;
    };
    const Row rows[] = {
        {SIGSEGV, SEGV_MAPERR, false, "EXCEPTION_ACCESS_VIOLATION"},
        {SIGSEGV, SEGV_MAPERR, true, "EXCEPTION_STACK_OVERFLOW"},
        {SIGBUS, BUS_ADRALN, false, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {SIGBUS, BUS_ADRERR, false, "EXCEPTION_IN_PAGE_ERROR"},
        {SIGFPE, FPE_INTDIV, false, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_FLTINV, false, "EXCEPTION_FLT_INVALID_OPERATION"},
        {SIGILL, ILL_ILLOPC, false, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {SIGILL, ILL_PRVOPC, false, "EXCEPTION_PRIV_INSTRUCTION"},
        {SIGABRT, 0, false, "UNKNOWN EXCEPTION"},
    };
    for (const Row &row : rows)
        EXPECT_STREQ(crashExceptionName(row.signal, row.code, row.overflow), row.name)
            << row.signal;
}

} // namespace
