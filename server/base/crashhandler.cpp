#include "server/base/crashhandler.h"

#include "core/ifapplog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <boost/stacktrace.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kPathBytes = 4096;
constexpr int kMaxFrames = 128;
constexpr int kMaxTextBytes = 512;
constexpr int kLogAlarmSeconds = 3;
// Fault addresses this close to the faulting stack pointer count as a stack
// overflow (the guard page below the stack).
constexpr uintptr_t kStackOverflowReachBytes = 64 * 1024;
constexpr size_t kAltStackBytes = 256 * 1024;
// The kernel writes no core file when the core-size limit is below a page.
constexpr rlim_t kMinCoreBytes = 4096;
// How near (in bytes) a frame's address must be to the faulting instruction
// to be taken as the faulting frame.
constexpr uintptr_t kFaultFrameReachBytes = 16;

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

enum class PidSuffix { None, Dotted, Glued };

// Written once by the installation, read by the handlers: plain buffers, so a
// handler needs no allocation to find its files.
struct CrashState
{
    char folder[kPathBytes] = {};
    char dumpPath[kPathBytes] = {};
    char reportPath[kPathBytes] = {};
    // The name the kernel gives a core written in the crash folder (with the
    // process id appended when the system asks for it); empty when the core
    // pattern does not put it there (a pipe, another folder, other fields).
    char coreName[kPathBytes] = {};
    PidSuffix corePid = PidSuffix::None;
    // What the log says instead of the dump's name when no core reaches the
    // crash folder: with core dumps on (a pipe handler, another folder, a
    // pattern we cannot predict) and with them off.
    char coreNoteOn[kPathBytes] = {};
    char coreNoteOff[kPathBytes] = {};
    char coreNoteNotDumpable[kPathBytes] = {};
    char releaseText[64] = {};
};

CrashState g_state;
std::atomic<bool> g_installed {false};
std::atomic<bool> g_entered {false};
std::atomic<IfAppLog *> g_log {nullptr};
QtMessageHandler g_previousMessageHandler = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

void copyText(char *to, size_t size, const QByteArray &from)
{
    const size_t n = qMin(size - 1, size_t(from.size()));
    memcpy(to, from.constData(), n);
    to[n] = 0;
}

void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, strnlen(text, kMaxTextBytes));
}

int openReport()
{
    if (!g_state.reportPath[0])
        return -1;
    return ::open(g_state.reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Appends one line (CR LF) to the report; nothing when it cannot be opened.
void appendReportLine(const char *text)
{
    const int fd = openReport();
    if (fd < 0)
        return;
    writeText(fd, text);
    writeAll(fd, "\r\n", 2);
    ::close(fd);
}

void logLine(const char *text, const char *source, const char *category = "")
{
    if (IfAppLog *log = g_log.load())
        log->log(text, source, category);
}

void writeFrame(int fd, void *address)
{
    const boost::stacktrace::frame frame(address);
    Dl_info info;
    const char *module = "";
    if (dladdr(address, &info) && info.dli_fname)
        module = info.dli_fname;
    else
        info.dli_saddr = nullptr;
    char line[kMaxTextBytes + 32];
    snprintf(line, sizeof line, "\r\naddress  : %04lX:%016lX", 0ul,
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
    writeText(fd, line);
    writeText(fd, "\r\nmodule   : ");
    writeText(fd, module);
    const std::string name = frame.name();
    uintptr_t displacement = 0;
    if (info.dli_saddr)
        displacement
            = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr);
    snprintf(line, sizeof line, "\r\nfunction : %.*s()+%lu byte(s)", kMaxTextBytes - 32,
        name.c_str(), static_cast<unsigned long>(displacement));
    writeText(fd, line);
    const std::size_t sourceLine = frame.source_line();
    snprintf(line, sizeof line, "\r\nline     : line %lu+0 byte(s)",
        static_cast<unsigned long>(sourceLine));
    writeText(fd, line);
    writeText(fd, "\r\nsource   : ");
    writeText(fd, frame.source_file().c_str());
    writeAll(fd, "\r\n", 2);
}

// The stack of the faulting thread, innermost first, from the faulting
// instruction outward: the frames of this handler and of the signal
// trampoline above it are left out. Decoding names takes memory and locks;
// the process is ending anyway, and the report's first line is already on
// disk should decoding fail.
void writeStack(int fd, uintptr_t faultAddress)
{
    void *addresses[kMaxFrames];
    const size_t count = boost::stacktrace::safe_dump_to(addresses, sizeof addresses);
    size_t first = 0;
    if (faultAddress) {
        first = count;
        for (size_t i = 0; i < count; ++i) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(addresses[i]);
            const uintptr_t distance
                = address > faultAddress ? address - faultAddress : faultAddress - address;
            if (distance <= kFaultFrameReachBytes) {
                first = i;
                break;
            }
        }
        if (first == count) {
            // The unwinder did not cross the signal frame: the faulting
            // instruction alone, rather than the handler's own frames.
            writeFrame(fd, reinterpret_cast<void *>(faultAddress));
            return;
        }
    }
    for (size_t i = first; i < count; ++i)
        writeFrame(fd, addresses[i]);
}

enum class CoreFate { InCrashFolder, NotHere, Off, NotDumpable };

CoreFate coreFate()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur < kMinCoreBytes)
        return CoreFate::Off;
    if (prctl(PR_GET_DUMPABLE) == 0)
        return CoreFate::NotDumpable;
    return g_state.coreName[0] ? CoreFate::InCrashFolder : CoreFate::NotHere;
}

// Lets the core land in a folder of this crash's own below the crash folder
// ("core.<pid>", so that no later crash overwrites it) and links the dump name
// to it.
bool prepareCoreDump()
{
    char folder[kPathBytes + 32];
    snprintf(folder, sizeof folder, "%s/core.%ld", g_state.folder, static_cast<long>(getpid()));
    if ((::mkdir(folder, 0700) != 0 && errno != EEXIST) || ::chdir(folder) != 0)
        return false;
    char target[2 * kPathBytes + 64];
    if (g_state.corePid == PidSuffix::Dotted)
        snprintf(target, sizeof target, "%s/%s.%ld", folder, g_state.coreName,
            static_cast<long>(getpid()));
    else if (g_state.corePid == PidSuffix::Glued)
        snprintf(target, sizeof target, "%s/%s%ld", folder, g_state.coreName,
            static_cast<long>(getpid()));
    else
        snprintf(target, sizeof target, "%s/%s", folder, g_state.coreName);
    ::unlink(g_state.dumpPath);
    return ::symlink(target, g_state.dumpPath) == 0;
}

void crashSignalHandler(int signal, siginfo_t *info, void *context)
{
    if (g_entered.exchange(true)) {
        // A second fault, on this thread or another: end at once.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    bool stackOverflow = false;
    uintptr_t faultAddress = 0;
    if (context) {
        const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
        faultAddress = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
        if (signal == SIGSEGV && info) {
            const uintptr_t sp = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
            const uintptr_t fault = reinterpret_cast<uintptr_t>(info->si_addr);
            stackOverflow = (fault < sp ? sp - fault : fault - sp) < kStackOverflowReachBytes;
        }
#else
        (void)uc;
#endif
    }
    const char *name = crashExceptionName(signal, info ? info->si_code : 0, stackOverflow);
    appendReportLine(name);
    if (!stackOverflow) {
        const int fd = openReport();
        if (fd >= 0) {
            writeStack(fd, faultAddress);
            ::close(fd);
        }
    }
    const CoreFate fate = coreFate();
    const bool dumped = fate == CoreFate::InCrashFolder && prepareCoreDump();
    const char *note = fate == CoreFate::Off ? g_state.coreNoteOff
        : fate == CoreFate::NotDumpable      ? g_state.coreNoteNotDumpable
        : fate == CoreFate::NotHere          ? g_state.coreNoteOn
        : dumped                             ? ""
                 : "The core dump's link could not be made in the crash folder.";
    if (note[0])
        appendReportLine(note);

    if (g_log.load()) {
        // A log whose lock the faulting thread holds would hang the process:
        // the alarm ends it instead.
        ::alarm(kLogAlarmSeconds);
        logLine("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", "CRASH !");
        if (dumped) {
            logLine("Minidump was saved to :", "CRASH !");
            logLine(g_state.dumpPath, "CRASH !");
            logLine(g_state.reportPath, "CRASH !");
        } else {
            logLine("Error creating minidump", "CRASH !");
            logLine(note, "CRASH !");
        }
        logLine(name, "CRASH !");
        logLine(g_state.releaseText, "CRASH !");
        ::alarm(0);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void crashMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg) {
        if (IfAppLog *log = g_log.load()) {
            const QString source = QStringLiteral("%1:%2,%3")
                                       .arg(QString::fromUtf8(context.file ? context.file : ""))
                                       .arg(context.line)
                                       .arg(int(type));
            log->log(text, source, QStringLiteral("Qt"));
        }
    }
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, text);
}

void crashNewHandler()
{
    appendReportLine("Failed new ( out of memory ) !");
    logLine("", "WARNING !");
    logLine("Failed new ( out of memory ) !", "WARNING !");
    // Let the allocation fail in the usual way.
    throw std::bad_alloc();
}

// Turned into a crash with a report and a dump.
void crashTerminateHandler()
{
    appendReportLine("terminate !!!!!!!!!!");
    logLine("terminate !!!!!!!!!!", "CRASH !");
    ::raise(SIGSEGV);
    ::abort();
}

// "Dec  7 2026" -> "2026.12.07".
QString buildDate()
{
    const QString text = QString::fromLatin1(__DATE__).simplified();
    const QDate date = QLocale::c().toDate(text, QStringLiteral("MMM d yyyy"));
    return date.isValid() ? date.toString(QStringLiteral("yyyy.MM.dd")) : QString();
}

// Creates the folder and its missing parents with mode 0700.
bool makeCrashFolder(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makeCrashFolder(parent))
        return false;
    return ::mkdir(QFile::encodeName(absolute).constData(), 0700) == 0 || errno == EEXIST;
}

QByteArray readSystemFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Reads the kernel's core pattern: a core lands in the crash folder (the
// working folder) when the pattern is a plain file name, which may carry the
// process id (%p).
void readCorePattern(const QByteArray &pattern, bool usesPid)
{
    if (pattern.isEmpty() || pattern.startsWith('|') || pattern.contains('/'))
        return;
    QByteArray name;
    bool pidInName = false;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 >= pattern.size())
            return;
        const char field = pattern[++i];
        if (field == '%') {
            name += '%';
        } else if (field == 'p' && !pidInName) {
            // Only the trailing form "name%p" is recognised; others are not
            // predictable here.
            if (i + 1 != pattern.size())
                return;
            pidInName = true;
        } else {
            return;
        }
    }
    copyText(g_state.coreName, sizeof g_state.coreName, name);
    // "core%p" gives "core1234"; core_uses_pid without %p gives "core.1234".
    g_state.corePid = pidInName ? PidSuffix::Glued : usesPid ? PidSuffix::Dotted : PidSuffix::None;
}

} // namespace

const char *crashExceptionName(int signal, int code, bool stackOverflow)
{
    switch (signal) {
    case SIGSEGV:
        return stackOverflow ? "EXCEPTION_STACK_OVERFLOW" : "EXCEPTION_ACCESS_VIOLATION";
    case SIGBUS:
        return code == BUS_ADRALN ? "EXCEPTION_DATATYPE_MISALIGNMENT" : "EXCEPTION_IN_PAGE_ERROR";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case FPE_INTOVF:
            return "EXCEPTION_INT_OVERFLOW";
        case FPE_FLTDIV:
            return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case FPE_FLTOVF:
            return "EXCEPTION_FLT_OVERFLOW";
        case FPE_FLTUND:
            return "EXCEPTION_FLT_UNDERFLOW";
        case FPE_FLTRES:
            return "EXCEPTION_FLT_INEXACT_RESULT";
        case FPE_FLTINV:
            return "EXCEPTION_FLT_INVALID_OPERATION";
        case FPE_FLTSUB:
            return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        default:
            return "UNKNOWN EXCEPTION";
        }
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? "EXCEPTION_PRIV_INSTRUCTION"
                                                        : "EXCEPTION_ILLEGAL_INSTRUCTION";
    default:
        return "UNKNOWN EXCEPTION";
    }
}

QString crashCoreNote(
    const QByteArray &corePattern, CrashCoreLimit limit, qint64 pid, const QString &dumpPath)
{
    if (limit == CrashCoreLimit::Off)
        return QStringLiteral(
            "No core dump: core dumps are off for this process (its core-size limit is below "
            "one page). Switch them on with LimitCORE=infinity in the [Service] section of the "
            "unit file (\"Tolmarc -i\" writes it), or with \"ulimit -c unlimited\" before "
            "\"Tolmarc -c\".");
    if (limit == CrashCoreLimit::NotDumpable)
        return QStringLiteral(
            "No core dump: the process is not dumpable (it changed its user or group; see the "
            "kernel setting fs.suid_dumpable).");
    const QString pattern = QString::fromLocal8Bit(corePattern);
    if (corePattern.startsWith('|')) {
        const QString handler
            = pattern.mid(1).trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        const QString handlerName = QFileInfo(handler).fileName();
        QString fetch;
        if (handlerName == QLatin1String("systemd-coredump"))
            fetch = QStringLiteral("fetch it with \"coredumpctl dump %1 --output=%2\"")
                        .arg(pid)
                        .arg(dumpPath);
        else if (handlerName == QLatin1String("apport"))
            fetch = QStringLiteral("apport keeps it in a crash report under /var/crash, which "
                                   "\"apport-unpack\" opens");
        else
            fetch = QStringLiteral("ask the handler for the core of process %1").arg(pid);
        return QStringLiteral("The core dump goes to the core handler %1 (kernel core pattern "
                              "\"%2\"): %3.")
            .arg(handler, pattern, fetch);
    }
    if (corePattern.contains('/'))
        return QStringLiteral("The core dump of process %1 is written as the kernel core pattern "
                              "\"%2\" names it, not into the crash folder.")
            .arg(pid)
            .arg(pattern);
    if (corePattern.isEmpty())
        return QStringLiteral("No core dump: the kernel core pattern cannot be read.");
    return QStringLiteral("The core dump of process %1 is written into the crash folder as the "
                          "kernel core pattern \"%2\" names it.")
        .arg(pid)
        .arg(pattern);
}

void installCrashHandler(const QString &crashFolder)
{
    if (g_installed.exchange(true))
        return;

    const QString folder = QDir::cleanPath(QFileInfo(crashFolder).absoluteFilePath());
    makeCrashFolder(folder);
    const QString baseName = QStringLiteral("%1/minidump-%2-%3-%4-%5")
                                 .arg(folder, QCoreApplication::applicationName(),
                                     QCoreApplication::applicationVersion(), buildDate())
                                 .arg(QDateTime::currentMSecsSinceEpoch());
    copyText(g_state.folder, sizeof g_state.folder, QFile::encodeName(folder));
    copyText(g_state.dumpPath, sizeof g_state.dumpPath,
        QFile::encodeName(baseName + QStringLiteral(".dmp")));
    copyText(g_state.reportPath, sizeof g_state.reportPath,
        QFile::encodeName(baseName + QStringLiteral(".txt")));
    copyText(g_state.releaseText, sizeof g_state.releaseText,
        QByteArray("Release ") + __DATE__ + "/" + __TIME__);
    const QByteArray pattern = readSystemFile("/proc/sys/kernel/core_pattern");
    const bool usesPid = readSystemFile("/proc/sys/kernel/core_uses_pid") == "1";
    readCorePattern(pattern, usesPid);
    const qint64 pid = QCoreApplication::applicationPid();
    copyText(g_state.coreNoteOn, sizeof g_state.coreNoteOn,
        crashCoreNote(pattern, CrashCoreLimit::On, pid, crashDumpPath()).toLocal8Bit());
    copyText(g_state.coreNoteOff, sizeof g_state.coreNoteOff,
        crashCoreNote(pattern, CrashCoreLimit::Off, pid, crashDumpPath()).toLocal8Bit());
    copyText(g_state.coreNoteNotDumpable, sizeof g_state.coreNoteNotDumpable,
        crashCoreNote(pattern, CrashCoreLimit::NotDumpable, pid, crashDumpPath()).toLocal8Bit());
    // A core written into the working folder lands beside the report.
    if (::chdir(g_state.folder) != 0)
        qWarning("The crash folder %s cannot be the working folder: %s", g_state.folder,
            strerror(errno));

    g_previousMessageHandler = qInstallMessageHandler(crashMessageHandler);
    std::set_new_handler(crashNewHandler);
    g_previousTerminate = std::set_terminate(crashTerminateHandler);

    static char *altStack = new char[kAltStackBytes];
    stack_t stack = {};
    stack.ss_sp = altStack;
    stack.ss_size = kAltStackBytes;
    sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = crashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

void setCrashLog(IfAppLog *log)
{
    g_log.store(log);
}

QString crashDumpPath()
{
    return QFile::decodeName(g_state.dumpPath);
}

QString crashReportPath()
{
    return QFile::decodeName(g_state.reportPath);
}
