// Child program of the crash handler tests:
//   crashprobe <crash folder> segv|terminate|logged [nocore]
// raises its core-size limit (0 by default here; "nocore" sets it to 0),
// installs the handler in the folder, prints the report's path on a line of
// its own and crashes.
// "logged" first sets an application log that echoes to standard output,
// sends it a Qt warning and a Qt debug message, then crashes as "segv".

#include "server/base/crashhandler.h"

#include "core/corelog.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>

#include <sys/mman.h>
#include <sys/resource.h>

namespace {

// A fault no sanitizer sees coming: a store into a page without access.
[[gnu::noinline]] void crashWithAccessViolation()
{
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolmarc"));

    struct rlimit limit;
    getrlimit(RLIMIT_CORE, &limit);
    const rlim_t wanted = 128ul * 1024 * 1024;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (argc == 4 && strcmp(argv[3], "nocore") == 0)
        limit.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &limit);

    installCrashHandler(QString::fromLocal8Bit(argv[1]));
    printf("%s\n", crashReportPath().toLocal8Bit().constData());
    fflush(stdout);

    QCoreLog log(true, QString::fromLocal8Bit(argv[1]) + QStringLiteral("/log"));
    if (strcmp(argv[2], "logged") == 0) {
        setCrashLog(&log);
        qWarning("a warning for the log");
        qDebug("a debug message kept out of the log");
        crashWithAccessViolation();
    }
    if (strcmp(argv[2], "segv") == 0)
        crashWithAccessViolation();
    else if (strcmp(argv[2], "terminate") == 0)
        std::terminate();
    return 3;
}
