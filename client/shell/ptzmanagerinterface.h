#pragma once

// The shell's PTZ service and e-map service as views see them; their
// operations come with the PTZ and e-map views.

#include <QObject>

class PTZManagerInterface
{
public:
    /** Slot 0. */
    virtual ~PTZManagerInterface() = default;
};

class EmapManagerInterface
{
public:
    /** Slot 0. */
    virtual ~EmapManagerInterface() = default;
};

Q_DECLARE_INTERFACE(PTZManagerInterface, "com.varnholt.Kiv.PTZManagerInterface/1.0")
Q_DECLARE_INTERFACE(EmapManagerInterface, "com.varnholt.Kiv.EmapManagerInterface/1.0")
