#pragma once

// The joysticks of the workstation as views see them.

#include <QObject>

class JoystickManagerInterface
{
public:
    /** Slot 0. */
    virtual ~JoystickManagerInterface() = default;
    /** Slot 1: the number of joysticks in use. */
    virtual int joystickCount() const = 0;
};

Q_DECLARE_INTERFACE(JoystickManagerInterface, "com.varnholt.Kiv.JoystickManagerInterface/1.0")
