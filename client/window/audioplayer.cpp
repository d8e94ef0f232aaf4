/*
 * Plays a one-second sine tone on an audio output and keeps the chosen device's name in the local
 * settings. The constructor and setAudioDevice() choose m_device, then buildOutput() makes the
 * matching output, or none without a device.
 */
#include "client/window/audioplayer.h"

#include "client/shell/settingslocal.h"

#include <QAudioOutput>
#include <QtEndian>
#include <QtMath>

namespace {

const char kDeviceKey[] = "audioDevice";

QAudioFormat toneFormat(const QAudioDeviceInfo &device)
{
    QAudioFormat format = device.preferredFormat();
    if (format.sampleRate() <= 0)
        format.setSampleRate(44100);
    // From here on the format is fixed to what testTone() writes: one channel of signed 16-bit
    // little-endian samples. Only the sample rate follows the device.
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    return format;
}

} // namespace

QAudioPlayer::QAudioPlayer(KivInterface *shell)
    : m_shell(shell)
{
    const QString stored = QSettingsLocal().value(QLatin1String(kDeviceKey)).toString();
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    for (const QAudioDeviceInfo &device : devices)
        if (!stored.isEmpty() && device.deviceName() == stored)
            m_device = device;
    // Also the way out when the stored device is no longer present.
    if (m_device.isNull() && !devices.isEmpty())
        m_device = QAudioDeviceInfo::defaultOutputDevice();
    buildOutput();
}

QAudioPlayer::~QAudioPlayer()
{
    stop();
}

void QAudioPlayer::setAudioDevice(const QAudioDeviceInfo &device)
{
    if (device.deviceName() == deviceName())
        return;
    stop();
    m_device = device;
    buildOutput();
    QSettingsLocal().setValue(QLatin1String(kDeviceKey), deviceName());
}

void QAudioPlayer::buildOutput()
{
    m_output.reset();
    if (!m_device.isNull())
        m_output = std::make_unique<QAudioOutput>(m_device, toneFormat(m_device));
}

void QAudioPlayer::stop()
{
    // The output reads from m_tone, so it is stopped before the buffer closes.
    if (m_output)
        m_output->stop();
    m_tone.close();
}

QByteArray QAudioPlayer::testTone(int sampleRate)
{
    // Two bytes a sample for one second: a rate of 44100 gives 88200 bytes. The loop writes every
    // one, so they need no initial value.
    QByteArray samples(sampleRate * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(samples.data());
    for (int i = 0; i < sampleRate; ++i) {
        const double value = kToneAmplitude * qSin(2 * M_PI * kToneHz * i / double(sampleRate));
        qToLittleEndian<qint16>(qint16(qRound(value)), out + 2 * i);
    }
    return samples;
}

void QAudioPlayer::playTestTone()
{
    if (!m_output)
        return;
    // Closes m_tone as well, which must not be open when it is given new data.
    stop();
    m_tone.setData(testTone(m_output->format().sampleRate()));
    m_tone.open(QIODevice::ReadOnly);
    m_output->start(&m_tone);
}
