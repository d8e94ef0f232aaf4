#pragma once

// The shell's PTZ service as views see it.
//
// PTZManagerInterface acts on the camera that is current in the shell: every
// sending operation turns into one PTZ message for that camera and sends
// nothing while no camera is current or while no observer serves it. Speeds
// are signed: pan positive is right, tilt positive is up, zoom, iris and focus
// positive are in, open and near; 0 stops that motion. GUI thread only.

#include <QObject>

class PTZManagerInterface
{
public:
    /** Slot 0. */
    virtual ~PTZManagerInterface() = default;
    /** Slot 1: a camera is current and it is a PTZ camera. */
    virtual bool isPTZ() = 0;
    /** Slot 2: the console-wide speed that the actions scale by. */
    virtual void setSpeed(int speed) = 0;
    /** Slot 3. */
    virtual int speed() = 0;
    /** Slot 4: tilt with the pan speed kept from before. */
    virtual void moveTilt(int tilt) = 0;
    /** Slot 5: pan with the tilt speed kept from before. */
    virtual void movePan(int pan) = 0;
    /** Slot 6. */
    virtual void move(int pan, int tilt) = 0;
    /** Slot 7: absolute pan and tilt position. */
    virtual void setDomePos(int pan, int tilt) = 0;
    /** Slot 8: centres the camera on a point of the picture (-1000..1000). */
    virtual void setViewPos(int x, int y) = 0;
    /** Slot 9: absolute zoom position. */
    virtual void setDomeZoom(int position) = 0;
    /** Slot 10. */
    virtual void moveIris(int speed) = 0;
    /** Slot 11. */
    virtual void changeFocus(int speed) = 0;
    /** Slot 12. */
    virtual void zoom(int speed) = 0;
    /** Slot 13. */
    virtual void recallPreset(int preset) = 0;
    /** Slot 14. */
    virtual void savePreset(int preset) = 0;
    /** Slot 15. */
    virtual void gotoHomePos() = 0;
    /** Slot 16. */
    virtual void startPresetTour(int tour) = 0;
    /** Slot 17. */
    virtual void stopPresetTour(int tour, bool pause = false) = 0;
};

Q_DECLARE_INTERFACE(PTZManagerInterface, "com.varnholt.Kiv.PTZManagerInterface/1.0")
