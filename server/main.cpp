// The management server Tolmarc: with the single argument "-c" a console
// program, otherwise the service host (see server/core/servicehost.h).
#include "server/core/console.h"
#include "server/core/netservice.h"

#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "-c") == 0)
        return qServerConsole(argc, argv);
    QNetService service(argc, argv);
    return service.exec();
}
