#include "server/base/listeneroptions.h"

#include "core/ifapp.h"
#include "core/ifcmdline.h"

QListenerDefaults qListenerDefaults(
    IfApp *app, const char *portOption, const char *interfaceOption, int defaultPort)
{
    QListenerDefaults defaults {defaultPort, QString()};
    IfCmdLine *options = app ? app->cmdLine() : nullptr;
    if (!options)
        return defaults;
    bool ok = false;
    const int port = options->value(QString::fromLatin1(portOption), defaultPort).toInt(&ok);
    if (ok && port >= 0 && port <= 65535)
        defaults.port = port;
    defaults.interface = options->value(QString::fromLatin1(interfaceOption), QString()).toString();
    return defaults;
}
