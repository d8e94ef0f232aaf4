#pragma once

// The server's crash handler. Installed once, first thing of the server
// core's start, with the crash folder (the home folder followed by
// "/Tolmarc"); never removed.
//
// The installation makes the crash folder the process's working folder, so
// that a core written by a plain core pattern ("core", "core.%p") lands there.
//
// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), handled on an
// alternate stack, leaves a text report (the fault's name and the stack of the
// faulting thread from the faulting frame outward) and, where the core-size
// limit and the system's core pattern allow, a core dump in a folder of the
// crash's own ("core.<pid>" in the crash folder) that the ".dmp" name links
// to; then the signal is raised again with its default action, so the process
// ends as it would have without the handler. The log names the dump only when
// the core lands there; otherwise it says where the core goes (a pipe handler
// and how to fetch the dump from it, another folder) or that core dumps are
// off and how to switch them on; the report ends with the same note. Qt's
// messages above debug level, allocation failures and std::terminate are
// written to the application log.
//
// Threads: installCrashHandler and setCrashLog may be called from any thread;
// the handlers run on the thread that failed. The alternate stack belongs to
// the thread that installs the handler; other threads' faults are handled on
// their own stacks.

#include <QByteArray>
#include <QString>

struct IfAppLog;

// Computes the file names, creates the crash folder (mode 0700) when it is
// missing and installs the handlers. A second call changes nothing.
void installCrashHandler(const QString &crashFolder);

// The process-wide log the handlers write to, not owned: set after the
// application object was created, cleared (null) before it is deleted. While
// it is null only the report file is written.
void setCrashLog(IfAppLog *log);

// The base name + ".dmp" and + ".txt" fixed by the installation; empty before.
QString crashDumpPath();
QString crashReportPath();

enum class CrashCoreLimit { On, Off, NotDumpable };

// The note for the log and the report when a crash's core does not reach the
// crash folder as a file of its own that the dump name can link to: for a
// pipe core pattern the handler and how to fetch the dump of the process, for
// a pattern with a folder where it goes, for a plain pattern whose name cannot
// be foreseen that it lands in the crash folder under that pattern, for core
// dumps switched off how to switch them on.
QString crashCoreNote(
    const QByteArray &corePattern, CrashCoreLimit limit, qint64 pid, const QString &dumpPath);

// The fault's name in the report for a signal and its si_code ("UNKNOWN
// EXCEPTION" for what has no name).
const char *crashExceptionName(int signal, int code, bool stackOverflow);
