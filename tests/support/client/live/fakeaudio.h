/*
 * The seam and the sinks it opens share one state object, held by shared pointer, so a test can
 * read the record after the sinks are gone. The test sets devices, rates and room there to steer
 * the answers, and the seam and sinks add openings and bytes to it. Bytes from successive sinks
 * run together in one array.
 */
#pragma once

// Audio outputs that record what the player writes: devices by name, the
// rates they take (the first is the nearest for any other), every opening
// and every byte written.

#include "client/live/audiooutput.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

#include <memory>

namespace tolmarc::test {

struct FakeAudioState
{
    QStringList devices {QStringLiteral("fake-a"), QStringLiteral("fake-b")};
    QString defaultDevice = QStringLiteral("fake-a");
    QList<int> rates {44100, 8000};
    int opens = 0;
    QString openedDevice;
    QAudioFormat openedFormat;
    QByteArray written;
    int writes = 0;
    // The device's free buffer, taken by writes; negative: no limit.
    qint64 room = -1;
    // The sink opened last, or null once it is destroyed. It is not owned here; a test uses it to
    // reach fail().
    class FakeAudioSink *current = nullptr;
};

class FakeAudioSink final : public QAudioSink
{
public:
    FakeAudioSink(std::shared_ptr<FakeAudioState> state, const QAudioFormat &format)
        : m_state(std::move(state))
        , m_format(format)
    {
        m_state->current = this;
    }
    ~FakeAudioSink() override
    {
        // A new sink may be opened before the old one is destroyed. The check keeps the old one's
        // destructor from clearing the pointer to its successor.
        if (m_state->current == this)
            m_state->current = nullptr;
    }

    QAudioFormat format() const override { return m_format; }
    QAudio::State state() const override { return m_audioState; }
    QAudio::Error error() const override { return m_error; }
    qint64 write(const char *data, qint64 size) override
    {
        // With room 100, a write of 160 bytes takes 100 and leaves room 0, and the next write
        // takes 0 until the test raises room again.
        const qint64 taken = m_state->room >= 0 ? std::min(size, m_state->room) : size;
        if (m_state->room >= 0)
            m_state->room -= taken;
        m_state->written.append(data, int(taken));
        // Counts calls, including those that took no bytes.
        ++m_state->writes;
        return taken;
    }
    // Constant whatever room holds, so a limit shows only in the result of write().
    int bytesFree() const override { return 32768; }
    qint64 elapsedUSecs() const override { return 0; }
    qint64 processedUSecs() const override { return 0; }

    // Stops with the error, as a device does.
    void fail(QAudio::Error error)
    {
        // Error and state are both set before the signal, so a slot that asks for either sees the
        // failure.
        m_error = error;
        m_audioState = QAudio::StoppedState;
        emit stateChanged(m_audioState);
    }

private:
    std::shared_ptr<FakeAudioState> m_state;
    QAudioFormat m_format;
    QAudio::State m_audioState = QAudio::IdleState;
    QAudio::Error m_error = QAudio::NoError;
};

class FakeAudioSeam final : public QAudioOutputSeam
{
public:
    explicit FakeAudioSeam(std::shared_ptr<FakeAudioState> state)
        : m_state(std::move(state))
    { }

    QStringList outputNames() override { return m_state->devices; }
    QString defaultOutputName() override { return m_state->defaultDevice; }
    bool isFormatSupported(const QString &device, const QAudioFormat &format) override
    {
        // Only the sample rate is compared; channel count and sample format do not affect the
        // answer.
        return m_state->devices.contains(device) && m_state->rates.contains(format.sampleRate());
    }
    QAudioFormat nearestFormat(const QString &device, const QAudioFormat &format) override
    {
        // A default QAudioFormat is not valid, which tells the caller that nothing fits. The check
        // also keeps first() away from an empty list.
        if (!m_state->devices.contains(device) || m_state->rates.isEmpty())
            return QAudioFormat();
        // Everything but the rate is kept from the request: with the default rates, 48000 becomes
        // 44100 with the same channels.
        QAudioFormat nearest = format;
        nearest.setSampleRate(m_state->rates.first());
        return nearest;
    }
    std::unique_ptr<QAudioSink> open(
        const QString &device, const QAudioFormat &format, int) override
    {
        // Opening succeeds for any device and format, listed or not, and the last argument is
        // ignored.
        ++m_state->opens;
        m_state->openedDevice = device;
        m_state->openedFormat = format;
        return std::make_unique<FakeAudioSink>(m_state, format);
    }

private:
    std::shared_ptr<FakeAudioState> m_state;
};

} // namespace tolmarc::test
