#include "server/core/console.h"

#include "server/core/servercore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The core's log echo writes through stdio; the console's texts go the same
// way so that both keep their order.
void print(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

bool qServerIsConsole(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "-c") != 0)
        return false;
    if (argc == 2)
        return true;
    const char *first = argv[2];
    return first[0] == '-' && std::isalpha(static_cast<unsigned char>(first[1]))
        && std::strcmp(first, "-c") != 0 && std::strcmp(first, "-command") != 0;
}

int qServerConsole(int &argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolmarc"));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnholtsystems"));
    QTextStream input(stdin);

    print("Welcome in Tolmarc Console   \r\nPress ENTER to exit ... \r\n\r\n");
    QServerCore core;
    core.start(true);
    // A line or the end of the input, whichever comes first.
    input.readLine();
    core.stop();

    print("\r\n\r\nPress ENTER to close window ...\r\n\r\n");
    input.readLine();
    return 0;
}
