#pragma once

// The video-server plug-in object "ServerManager" as the console sees it. The
// plug-in lies outside the console; the add-server dialog shows its warning
// only while this text is not empty.

#include <QObject>
#include <QString>

class ServerManagerInterface
{
public:
    /** Slot 0. */
    virtual ~ServerManagerInterface() = default;
    /** Slot 1. */
    virtual QString fixedConnectionWarning() = 0;
};

Q_DECLARE_INTERFACE(ServerManagerInterface, "com.varnholt.Kiv.ServerManagerInterface/1.0")
