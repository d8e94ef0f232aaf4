#pragma once

// The console's audio player: plays the current item's audio channel on one
// output device (chosen in the local settings group "AudioPlayer", key
// "audioDevice"; the default device when the stored one is absent), 16-bit
// mono at 44100 Hz at first. A frame of another rate changes the output's
// rate when the device takes it, else the frame is resampled to the nearest
// rate the device offers. Frames reach the GUI thread through a frame bridge
// that holds at most 1000 of them; all playing happens there.
//
// A frame is played only when its sample count fits its size (two bytes a
// sample); another is dropped.
//
// GUI thread only.

#include "client/live/audiooutput.h"
#include "client/shell/audioplayerinterface.h"
#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"
#include "media/audioresampler.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QTimer>
#include <QVector>

#include <memory>

class LocalSettingsInterface;
class QCallback;
class QCallbackArgs;
struct IfAudioChannel;
struct IfFrame;

class QAudioPlayer : public QObject, public AudioPlayerInterface
{
    Q_OBJECT
    Q_INTERFACES(AudioPlayerInterface)

public:
    static constexpr int kBufferBytes = 32768;
    static constexpr int kBridgeCapacity = 1000;
    static constexpr int kToneHz = 400;
    static constexpr int kToneAmplitude = 32767;
    // What the output has no room for yet is kept, up to this much.
    static constexpr int kPendingSeconds = 2;
    static constexpr int kDrainMs = 20;

    // seam: where the samples go; null takes QAudioOutputSeam::makeDefault().
    QAudioPlayer(const QConsoleServices &services, QObject *parent = nullptr,
        std::unique_ptr<QAudioOutputSeam> seam = nullptr);
    ~QAudioPlayer() override;

    void storeValue(qint32 value) override { m_storedValue = value; }
    void setMuted(bool muted) override { m_muted = muted; }
    void setChannel(const QString &path) override;
    QString deviceName() const override { return m_device; }
    void setAudioDevice(const QAudioDeviceInfo &device) override;
    void playTestTone() override;

    // The device by name (setAudioDevice takes the device's name).
    void setAudioDeviceName(const QString &name);

    qint32 storedValue() const { return m_storedValue; }
    bool isMuted() const { return m_muted; }
    QAudioFormat format() const { return m_format; }
    QAudioSink *output() const { return m_output.get(); }
    IfAudioChannel *channel() const { return m_channel.get(); }
    // Bytes written that the output has not taken yet.
    int pendingBytes() const { return m_pending.size(); }

    // The converted length of a frame of count samples at fromRate when
    // played at toRate: the same duration, rounded to the nearest sample.
    static int convertedCount(int count, int fromRate, int toRate);

public slots:
    void onChannelChange();
    void onCallback(QCallbackArgs *args);
    void play(IfFrame *frame);
    void stateChanged(QAudio::State state);
    void notified();

private:
    void log(const QString &text);
    void checkFormat();
    void createOutput();
    void write(const char *data, qint64 size);
    void drain();

    const QConsoleServices m_services;
    std::unique_ptr<QAudioOutputSeam> m_seam;
    bool m_muted = false;
    qint32 m_storedValue = 0;
    LocalSettingsInterface *m_settings = nullptr;
    QIfHolder<IfAudioChannel> m_channel;
    std::unique_ptr<QAudioSink> m_output;
    QAudioFormat m_format;
    QString m_device;
    QCallback *m_bridge = nullptr;
    QAudioResampler m_resampler;
    QByteArray m_pending;
    QVector<qint16> m_converted;
    QTimer m_drainTimer;
    // The last rate a frame asked for and the format the device gave it.
    int m_askedRate = 0;
    QAudioFormat m_askedFormat;
};
