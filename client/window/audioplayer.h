#pragma once

// The console's audio output: the chosen output device (kept in the local
// settings under "audioDevice"; the platform's default output until one is
// chosen) and its test tone.
//
// GUI thread only.
//
// The least that the window layer needs of it for now: the live layer
// (client/live) replaces it through its shell module (kivmodule.h), and this
// file goes.

#include "client/shell/audioplayerinterface.h"

#include <QAudioDeviceInfo>
#include <QBuffer>

#include <memory>

class KivInterface;
class QAudioOutput;

class QAudioPlayer : public QObject, public AudioPlayerInterface
{
    Q_OBJECT
    Q_INTERFACES(AudioPlayerInterface)

public:
    static constexpr int kToneHz = 400;
    static constexpr int kToneAmplitude = 32767;

    explicit QAudioPlayer(KivInterface *shell);
    ~QAudioPlayer() override;

    QString deviceName() const override
    {
        return m_device.isNull() ? QString() : m_device.deviceName();
    }
    // A device of another name replaces the current one and is stored; the
    // same name does nothing.
    void setAudioDevice(const QAudioDeviceInfo &device);
    void playTestTone() override;

    QAudioDeviceInfo device() const { return m_device; }
    QAudioOutput *output() const { return m_output.get(); }

    // One second of the test tone as 16-bit signed mono samples at the rate.
    static QByteArray testTone(int sampleRate);

private:
    void buildOutput();
    void stop();

    KivInterface *const m_shell;
    QAudioDeviceInfo m_device;
    std::unique_ptr<QAudioOutput> m_output;
    QBuffer m_tone;
};
