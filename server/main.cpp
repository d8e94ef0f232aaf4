// The management server Tolmarc: with "-c" alone or followed by options of the
// option table ("-c -tolmarc.port 0") a console program, otherwise the service
// host (see server/core/servicehost.h).
#include "server/core/console.h"
#include "server/core/netservice.h"

int main(int argc, char **argv)
{
    if (qServerIsConsole(argc, argv))
        return qServerConsole(argc, argv);
    QNetService service(argc, argv);
    return service.exec();
}
