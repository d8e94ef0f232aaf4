#pragma once

// Who serves the point-of-sale group. The POS objects of a recorder (a device
// outside this system) receive every POS command except the four image
// commands, and send "PosEventNotify" to their subscribers (the client's POS
// channel and POS live view). The image commands are served by the server's
// POS image store. A command completes once with a result code; a response
// travels only with the result "succeeded".

#include <QLatin1String>

namespace QPosService {

// Objects of a recorder that take the POS commands.
inline constexpr const char *kRecorderObjects[] = {"object.pos", "object.pos.manager"};

// The server's POS image store and the commands it serves.
inline constexpr const char kServerImageObject[] = "object.pos.images";
inline constexpr const char *kServerCommands[]
    = {"PosAddImage", "PosDelImage", "PosGetImage", "PosGetImageList"};

// The notification the recorders' POS objects send.
inline constexpr const char kRecorderNotification[] = "PosEventNotify";

// True for the image commands, which this system's server executes; every
// other POS command goes to a recorder.
inline bool isServedByServer(QLatin1String typeName)
{
    for (const char *name : kServerCommands) {
        if (typeName == QLatin1String(name))
            return true;
    }
    return false;
}

} // namespace QPosService
