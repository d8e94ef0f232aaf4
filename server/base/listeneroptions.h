#pragma once

// The port and interface a listener takes when its settings name none (a new
// installation, a test on a free port): the two options of the option table,
// else the listener's default port on every address. A port option that is
// not a number from 0 to 65535 is ignored.

#include <QString>

struct IfApp;

struct QListenerDefaults
{
    int port;
    QString interface;
};

QListenerDefaults qListenerDefaults(
    IfApp *app, const char *portOption, const char *interfaceOption, int defaultPort);
