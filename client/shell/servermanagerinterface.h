#pragma once

// The video-server plug-in object "ServerManager" as the console sees it. The
// plug-in lies outside the console. The add-server dialog shows its warning
// only while fixedConnectionWarning is not empty; a camera configuration page
// of a video server shows no tabs while isCameraConfigurationHidden is true.

#include <QObject>
#include <QString>

class ServerManagerInterface
{
public:
    /** Slot 0. */
    virtual ~ServerManagerInterface() = default;
    /** Slot 1. */
    virtual QString fixedConnectionWarning() = 0;
    /** Slot 2. */
    virtual bool isCameraConfigurationHidden() = 0;
};

Q_DECLARE_INTERFACE(ServerManagerInterface, "com.varnholt.Kiv.ServerManagerInterface/1.0")
