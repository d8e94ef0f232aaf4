#pragma once

// Joysticks of the workstation and the actions they drive.
//
// The console reads no device itself: an input source (a GUI plug-in) hands
// every joystick it finds to the shell's joystick manager with addJoystick,
// as a QObject that implements JoystickInterface and emits
//     xyPositionChanged(QString id, int x, int y)
//     axisPositionChanged(QString id, int axis, int position)
//     buttonStateChanged(QString id, int button, bool pressed)
// The manager owns it from then on and binds the stick (the x/y pair), the
// axes 0 to 5 (0 and 1 are the stick's) and the buttons 0 to 31 to actions of
// the action manager. The positions reach the bound actions unchanged;
// axisValue is the manager's service for turning a raw position into the
// conditioned range -1000..1000. GUI thread only; a source that emits from
// another thread has its signals delivered on the GUI thread.

#include <QObject>
#include <QString>
#include <QStringList>

class JoystickInterface
{
public:
    /** Slot 0: the manager deletes a joystick it owns. */
    virtual ~JoystickInterface() = default;
    /** Slot 1: starts emitting positions. */
    virtual void start() = 0;
    /** Slot 2. */
    virtual void stop() = 0;
    /** Slot 3: unique per joystick; names its settings group. */
    virtual QString id() const = 0;
    /** Slot 4: shown to the user. */
    virtual QString name() const = 0;
    /** Slots 5 to 11: what the source tells about the device; the console does not ask. */
    virtual int axisCount() const = 0;
    virtual int buttonCount() const = 0;
    virtual bool hasXyAxis() const = 0;
    virtual QString axisName(int axis) const = 0;
    virtual QString buttonName(int button) const = 0;
    virtual bool isStarted() const = 0;
    virtual QString description() const = 0;
    /** Slot 12: the action bound to the stick while none is stored. */
    virtual QString defaultXyAction() const = 0;
    /** Slot 13. */
    virtual QString defaultAxisAction(int axis) const = 0;
    /** Slot 14. */
    virtual QString defaultButtonAction(int button) const = 0;
};

// What an action bound to an axis takes.
class JoystickActionInterface
{
public:
    /** Slot 0. */
    virtual ~JoystickActionInterface() = default;
    /** Slot 1. */
    virtual void setPosition(int value) = 0;
};

// What an action bound to the stick takes.
class JoystickXyActionInterface
{
public:
    /** Slot 0. */
    virtual ~JoystickXyActionInterface() = default;
    /** Slot 1. */
    virtual void setPosition(int x, int y) = 0;
};

class JoystickManagerInterface
{
public:
    /** Slot 0. */
    virtual ~JoystickManagerInterface() = default;
    /** Slot 1: the registered ids in order. */
    virtual QStringList joystickIds() const = 0;
    /** Slot 2: null when not registered. */
    virtual JoystickInterface *joystick(const QString &id) const = 0;
    /** Slot 3: takes ownership on success; false for null or a registered id. */
    virtual bool addJoystick(JoystickInterface *joystick, bool log) = 0;
    /** Slot 4: deletes the joystick; false when not registered. */
    virtual bool removeJoystick(const QString &id, bool log) = 0;
    // The setters below return false, changing and saving nothing, for an
    // unregistered joystick, an axis outside 0-5, a button outside 0-31, an
    // action the action manager cannot create or one without the joystick
    // interface that the binding needs; an empty action id unbinds.
    /** Slot 5. */
    virtual bool setXyAction(const QString &id, const QString &action) = 0;
    /** Slot 6. */
    virtual QString xyAction(const QString &id) const = 0;
    /** Slot 7. */
    virtual bool setAxisAction(const QString &id, int axis, const QString &action) = 0;
    /** Slot 8. */
    virtual QString axisAction(const QString &id, int axis) const = 0;
    /** Slot 9. */
    virtual bool setButtonAction(const QString &id, int button, const QString &action) = 0;
    /** Slot 10. */
    virtual QString buttonAction(const QString &id, int button) const = 0;
    /** Slot 11: percent of the range on each side of the centre, clamped to 0-100. */
    virtual bool setAxisDeadZone(const QString &id, int axis, int percent) = 0;
    /** Slot 12. */
    virtual int axisDeadZone(const QString &id, int axis) const = 0;
    /** Slot 13. */
    virtual bool setAxisInvert(const QString &id, int axis, bool invert) = 0;
    /** Slot 14. */
    virtual bool axisInvert(const QString &id, int axis) const = 0;
    /** Slot 15: in tenths, clamped to 1-100. */
    virtual bool setAxisScale(const QString &id, int axis, int scale) = 0;
    /** Slot 16. */
    virtual int axisScale(const QString &id, int axis) const = 0;
    /** Slot 17: output steps per direction, clamped to 1-100. */
    virtual bool setAxisResolution(const QString &id, int axis, int resolution) = 0;
    /** Slot 18. */
    virtual int axisResolution(const QString &id, int axis) const = 0;
    /** Slot 19: the raw position within [minimum, maximum] conditioned to -1000..1000. */
    virtual int axisValue(
        const QString &id, int axis, int position, int minimum, int maximum) const = 0;
};

Q_DECLARE_INTERFACE(JoystickInterface, "com.varnholt.Kiv.JoystickInterface/1.0")
Q_DECLARE_INTERFACE(JoystickActionInterface, "com.varnholt.Kiv.JoystickActionInterface/1.0")
Q_DECLARE_INTERFACE(JoystickXyActionInterface, "com.varnholt.Kiv.JoystickXyActionInterface/1.0")
Q_DECLARE_INTERFACE(JoystickManagerInterface, "com.varnholt.Kiv.JoystickManagerInterface/1.0")
