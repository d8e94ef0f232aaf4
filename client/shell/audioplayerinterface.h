#pragma once

// The console's audio output as views see it: the current output device and
// a test tone on it.

#include <QObject>
#include <QString>

class AudioPlayerInterface
{
public:
    /** Slot 0. */
    virtual ~AudioPlayerInterface() = default;
    /** Slot 1: the name of the current output device; empty without one. */
    virtual QString deviceName() const = 0;
    /** Slot 2: one second of a 400 Hz tone on the current device. */
    virtual void playTestTone() = 0;
};

Q_DECLARE_INTERFACE(AudioPlayerInterface, "com.varnholt.Kiv.AudioPlayerInterface/1.0")
