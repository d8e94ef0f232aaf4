/*
 * Plays one audio channel through one output. A frame travels from the channel's notifier through
 * m_bridge to onCallback(), then to play(), which matches its sample rate to the output, and on to
 * write(). Bytes the output has no room for wait in m_pending, and m_drainTimer calls drain()
 * until they are gone. m_format ties these together: checkFormat() and play() settle it and
 * createOutput() opens the device with it, so it must be set before each opening.
 */
#include "client/live/audioplayer.h"

#include "client/shell/apploginterface.h"
#include "client/shell/callback.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "media/ifchannels.h"

#include <QAudioDeviceInfo>
#include <QDebug>
#include <QtMath>

namespace {

const QString kLogId = QStringLiteral("AudioPlayer");
const QString kDeviceKey = QStringLiteral("audioDevice");

} // namespace

// The order of the steps matters: the device is chosen before checkFormat() asks about it, the
// format is settled before createOutput() uses it, and the bridge exists before setChannel(),
// which uses m_bridge without a check.
QAudioPlayer::QAudioPlayer(
    const QConsoleServices &services, QObject *parent, std::unique_ptr<QAudioOutputSeam> seam)
    : QObject(parent)
    , m_services(services)
    , m_seam(seam ? std::move(seam) : QAudioOutputSeam::makeDefault())
{
    m_settings = services.settings().localSettings(QStringLiteral("AudioPlayer"));
    const QString stored = m_settings ? m_settings->value(kDeviceKey).toString() : QString();

    // A stored device that is not listed now gives way to the default for this run, but the stored
    // name is not overwritten, so it is used again once the device is back.
    m_device = m_seam->outputNames().contains(stored) ? stored : m_seam->defaultOutputName();

    m_format.setChannelCount(1);
    m_format.setSampleSize(16);
    m_format.setCodec(QStringLiteral("audio/pcm"));
    m_format.setByteOrder(QAudioFormat::LittleEndian);
    m_format.setSampleType(QAudioFormat::SignedInt);
    m_format.setSampleRate(44100);

    m_drainTimer.setInterval(kDrainMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &QAudioPlayer::drain);
    checkFormat();
    createOutput();

    m_bridge = new QCallback(
        this, SLOT(onCallback(QCallbackArgs *)), nullptr, &services.appLog(), kBridgeCapacity);
    // Frames often come several at once: one wake-up of the GUI thread each
    // time, not one a frame.
    m_bridge->setCoalescing(true);
    connect(&services.current(), &QCurrentItem::audioChannelChanged, this,
        &QAudioPlayer::onChannelChange);
    // The signal reports later changes only, so a channel already selected is picked up here.
    setChannel(services.current().audioChannel());
}

QAudioPlayer::~QAudioPlayer()
{
    // The subscription is undone while the holder still keeps the channel alive; after the next
    // line there is nothing left to call it on.
    if (m_channel)
        m_channel->unsubscribeFirst();
    m_channel = QIfHolder<IfAudioChannel>();
    delete std::exchange(m_settings, nullptr);
    if (m_bridge)
        m_bridge->removeAllSources();
    m_output.reset();
}

void QAudioPlayer::log(const QString &text)
{
    m_services.appLog().write(text, kLogId);
}

// May replace m_format with the device's nearest one. If that is invalid too, m_format stays
// invalid and play() drops the frames it is given.
void QAudioPlayer::checkFormat()
{
    if (m_seam->isFormatSupported(m_device, m_format)) {
        log(QStringLiteral("Audio output %1 Hz.").arg(m_format.sampleRate()));
        return;
    }
    log(QStringLiteral("Audio output %1 Hz not supported!").arg(m_format.sampleRate()));
    m_format = m_seam->nearestFormat(m_device, m_format);
    if (m_format.isValid())
        log(QStringLiteral("Audio output %1 Hz will be used!").arg(m_format.sampleRate()));
}

void QAudioPlayer::createOutput()
{
    // Waiting bytes are in the old output's format and would sound wrong on a new one, so they are
    // dropped together with their timer.
    m_pending.clear();
    m_drainTimer.stop();
    // Closes the old output before the new one is opened; the assignment alone would destroy it
    // only after open() had returned.
    m_output.reset();
    m_output = m_seam->open(m_device, m_format, kBufferBytes);
    if (!m_output)
        return;
    connect(m_output.get(), &QAudioSink::stateChanged, this, &QAudioPlayer::stateChanged);
    connect(m_output.get(), &QAudioSink::notify, this, &QAudioPlayer::notified);
}

void QAudioPlayer::setChannel(const QString &path)
{
    if (m_channel) {
        m_channel->unsubscribeFirst();
        m_channel = QIfHolder<IfAudioChannel>();
    }
    // Without a source no further frames are announced, so an empty or unknown path leaves the
    // player silent.
    m_bridge->removeAllSources();

    IfObjectManager *objects = m_services.app().objectManager();
    if (!objects || path.isEmpty())
        return;
    m_channel = objects->object<IfAudioChannel>(path);
    if (!m_channel)
        return;
    m_channel->subscribeFirst();
    m_bridge->addSource(m_channel->firstFrameNotify());
    // Selecting a channel is also a retry for an output that could not be opened or has stopped.
    if (!m_output || m_output->state() == QAudio::StoppedState)
        createOutput();
}

void QAudioPlayer::onChannelChange()
{
    setChannel(m_services.current().audioChannel());
}

void QAudioPlayer::onCallback(QCallbackArgs *args)
{
    if (!args || !args->object())
        return;
    // An object that is not a frame gives an empty holder and is ignored.
    QIfHolder<IfFrame> frame = QIfHolder<IfUnknownObject>(args->object()).query<IfFrame>();
    if (frame)
        play(frame.get());
}

int QAudioPlayer::convertedCount(int count, int fromRate, int toRate)
{
    if (fromRate <= 0)
        return 0;
    // 160 samples at 8000 Hz become 160 * 44100 / 8000 = 882 at 44100 Hz; 1000 samples from 48000
    // Hz give 918.75, so 919. Working in double keeps the product from overflowing an int.
    return int(qRound64(double(count) * toRate / fromRate));
}

void QAudioPlayer::play(IfFrame *frame)
{
    if (!frame || !m_format.isValid())
        return;
    IfFrameMeta *meta = frame->meta();
    const int rate = meta->sampleRate();
    const int count = meta->sampleCount();
    // Only samples that lie inside the frame are played.
    if (rate <= 0 || count < 0 || qint64(count) * 2 > qint64(frame->size()))
        return;

    // The usual case: the output already runs at the frame's rate and the bytes pass through
    // unchanged.
    if (rate == m_format.sampleRate()) {
        write(reinterpret_cast<const char *>(frame->data()), frame->size());
        return;
    }

    // The device's answer for a rate holds until the device changes.
    QAudioFormat wanted = m_format;
    wanted.setSampleRate(rate);
    // Keeps a resampled stream from asking the device again for each frame. If 8000 Hz frames were
    // answered with 48000 Hz, m_format stays at 48000, the test above fails for the next frame
    // too, and the remembered answer is taken here.
    if (rate == m_askedRate && m_askedFormat.isValid()) {
        wanted = m_askedFormat;
    } else if (!m_seam->isFormatSupported(m_device, wanted)) {
        wanted = m_seam->nearestFormat(m_device, wanted);
        if (!wanted.isValid())
            return;
    }
    m_askedRate = rate;
    m_askedFormat = wanted;
    m_format = wanted;
    const bool convert = m_format.sampleRate() != rate;

    // Reopening drops the waiting sound, so it happens only when the format really differs or
    // there is no output.
    if (!m_output || m_output->format() != m_format) {
        if (convert) {
            log(QStringLiteral("Audio output %1 Hz not supported!").arg(rate));
            log(QStringLiteral("Audio output %1 Hz will be used!").arg(m_format.sampleRate()));
        } else {
            log(QStringLiteral("Audio output %1 Hz.").arg(rate));
        }
        createOutput();
    }

    if (!convert) {
        write(reinterpret_cast<const char *>(frame->data()), frame->size());
        return;
    }
    const int n = convertedCount(count, rate, m_format.sampleRate());
    if (n <= 0)
        return;
    // The converted samples go straight on to the output, so one buffer of
    // the player's serves every frame.
    if (m_converted.size() < n)
        m_converted.resize(n);
    // m_converted only grows and may be longer than this frame needs, so n, not its size, gives
    // the length here and in the write.
    m_resampler.process(frame->data(), count, m_converted.data(), n);
    write(reinterpret_cast<const char *>(m_converted.constData()), qint64(n) * 2);
}

// While muted, new bytes are dropped rather than queued, so unmuting does not replay them.
void QAudioPlayer::write(const char *data, qint64 size)
{
    if (m_muted || !m_output || size <= 0)
        return;
    // A push-mode output takes what its buffer holds; the rest waits here
    // (at most kPendingSeconds of it, the oldest going first) until it has
    // room again.
    if (m_pending.isEmpty()) {
        const qint64 taken = m_output->write(data, size);
        if (taken >= size)
            return;
        if (taken > 0) {
            data += taken;
            size -= taken;
        }
    }
    // When older bytes are already waiting, the new ones join the end of the queue; writing them
    // directly would play them out of order.
    m_pending.append(data, int(size));
    // At 44100 Hz the limit is 2 * 2 * 44100 = 176400 bytes. With 180000 bytes waiting, the first
    // 3600 are removed.
    const int limit = kPendingSeconds * 2 * std::max(m_output->format().sampleRate(), 1);
    if (m_pending.size() > limit)
        m_pending.remove(0, m_pending.size() - limit);
    drain();
}

// Writes until the queue is empty or the output takes nothing. A full buffer and a failed write
// are treated alike: the bytes stay and the next tick tries again. The timer runs only while
// something waits.
void QAudioPlayer::drain()
{
    while (m_output && !m_pending.isEmpty()) {
        const qint64 taken = m_output->write(m_pending.constData(), m_pending.size());
        if (taken <= 0)
            break;
        m_pending.remove(0, int(taken));
    }
    if (m_pending.isEmpty() || !m_output)
        m_drainTimer.stop();
    else if (!m_drainTimer.isActive())
        m_drainTimer.start();
}

// Fills one second of a sine at the current rate and sends it through play() like any other frame,
// so muting applies to it. At 44100 Hz a period is 44100 / 400 = 110.25 samples.
void QAudioPlayer::playTestTone()
{
    const int rate = m_format.sampleRate();
    IfFrameAllocator *allocator = m_services.app().frameAllocator();
    QIfHolder<IfFrame> tone;
    if (rate <= 0 || !allocator || !allocator->allocateAudio(tone.slot(), rate, rate) || !tone)
        return;
    auto *samples = reinterpret_cast<qint16 *>(tone->data());
    const int count = tone->size() / 2;
    for (int i = 0; i < count; ++i)
        samples[i] = qint16(qSin((i % rate) * 2 * M_PI * kToneHz / rate) * kToneAmplitude);
    play(tone.get());
}

void QAudioPlayer::setAudioDevice(const QAudioDeviceInfo &device)
{
    setAudioDeviceName(device.deviceName());
}

void QAudioPlayer::setAudioDeviceName(const QString &name)
{
    if (name == m_device)
        return;
    m_device = name;
    // The remembered answer came from the old device and must not be used for the new one.
    m_askedRate = 0;
    m_askedFormat = QAudioFormat();
    m_muted = true;
    // Starts from the current m_format, which may carry the rate of the last frame played, not the
    // initial 44100 Hz.
    checkFormat();
    createOutput();
    m_muted = false;
    if (m_settings)
        m_settings->setValue(kDeviceKey, name);
}

void QAudioPlayer::stateChanged(QAudio::State state)
{
    // Only a stop is looked at, and a stop without an error logs nothing.
    if (state != QAudio::StoppedState || !m_output)
        return;
    switch (m_output->error()) {
    case QAudio::OpenError:
        log(QStringLiteral("Error opening the audio device!"));
        break;
    case QAudio::IOError:
        log(QStringLiteral("Error writing the audio device!"));
        break;
    case QAudio::UnderrunError:
        log(QStringLiteral(
            "Audio data is not being fed to the audio device at a fast enough rate."));
        break;
    case QAudio::FatalError:
        log(QStringLiteral(
            "A non-recoverable error has occurred, the audio device is not usable at this time."));
        break;
    default:
        break;
    }
}

// Debug output only; playing does not depend on it.
void QAudioPlayer::notified()
{
    if (!m_output)
        return;
    qDebug().nospace() << "bytesFree = " << m_output->bytesFree() << ", "
                       << "elapsedUSecs = " << m_output->elapsedUSecs() << ", "
                       << "processedUSecs = " << m_output->processedUSecs();
}
