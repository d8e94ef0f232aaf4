#pragma once

// The console's audio player as the shell's users see it: it plays the
// current audio channel on the chosen output device; the general
// configuration view chooses the device and plays a test tone through it.

#include <QObject>
#include <QString>

class QAudioDeviceInfo;

class AudioPlayerInterface
{
public:
    /** Slot 0. */
    virtual ~AudioPlayerInterface() = default;
    /** Slot 1: keeps a value; playback does not use it. */
    virtual void storeValue(qint32 value) = 0;
    /** Slot 2: while muted nothing is written to the output. */
    virtual void setMuted(bool muted) = 0;
    /** Slot 3: plays the audio channel at the object path; empty or no audio channel: silence. */
    virtual void setChannel(const QString &path) = 0;
    /** Slot 4: the name of the output device in use; empty without one. */
    virtual QString deviceName() const = 0;
    /** Slot 5: switches to the device and stores its name; the same name does nothing. */
    virtual void setAudioDevice(const QAudioDeviceInfo &device) = 0;
    /** Slot 6: one second of a 400 Hz tone on the output. */
    virtual void playTestTone() = 0;
};

Q_DECLARE_INTERFACE(AudioPlayerInterface, "com.varnholt.Kiv.AudioPlayerInterface/1.0")
