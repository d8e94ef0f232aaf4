/*
 * Puts Qt's audio output behind the two interfaces QAudioOutputSeam and QAudioSink. A caller gets
 * a seam from makeDefault(), picks a device by name, settles the format and calls open(), which
 * returns a sink already started and ready for write(). A factory set beforehand replaces the
 * system implementation for later makeDefault() calls.
 */
#include "client/live/audiooutput.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>

namespace {

class QSystemAudioSink final : public QAudioSink
{
public:
    QSystemAudioSink(const QAudioDeviceInfo &device, const QAudioFormat &format, int bufferBytes)
        : m_output(device, format)
    {
        // Connected before start(), so that the first state change is not missed. The buffer size
        // must also be set before start(), as it has no effect on a running output.
        connect(&m_output, &QAudioOutput::stateChanged, this, &QAudioSink::stateChanged);
        connect(&m_output, &QAudioOutput::notify, this, &QAudioSink::notify);
        m_output.setBufferSize(bufferBytes);
        m_stream = m_output.start();
    }
    ~QSystemAudioSink() override { m_output.stop(); }

    QAudioFormat format() const override { return m_output.format(); }
    QAudio::State state() const override { return m_output.state(); }
    QAudio::Error error() const override { return m_output.error(); }
    qint64 write(const char *data, qint64 size) override
    {
        // start() gives no stream when the device cannot be opened, and each write then returns
        // -1. A write may also take less than size, so the caller has to keep the rest.
        return m_stream ? m_stream->write(data, size) : -1;
    }
    int bytesFree() const override { return m_output.bytesFree(); }
    qint64 elapsedUSecs() const override { return m_output.elapsedUSecs(); }
    qint64 processedUSecs() const override { return m_output.processedUSecs(); }

private:
    QAudioOutput m_output;
    QIODevice *m_stream = nullptr;
};

class QSystemAudioSeam final : public QAudioOutputSeam
{
public:
    // Listing the devices asks the sound server: once per name.
    QAudioDeviceInfo findDevice(const QString &name)
    {
        // One device is remembered, so checking a format and then opening the same name lists the
        // devices once. Another name replaces it when found; a name not found is not remembered
        // and is looked up again next time.
        if (!m_found.isNull() && m_found.deviceName() == name)
            return m_found;
        const QList<QAudioDeviceInfo> devices
            = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
        for (const QAudioDeviceInfo &device : devices)
            if (device.deviceName() == name)
                return m_found = device;
        return QAudioDeviceInfo();
    }

    QStringList outputNames() override
    {
        QStringList names;
        // Lists afresh instead of using m_found, so devices added since the last call appear.
        for (const QAudioDeviceInfo &device :
            QAudioDeviceInfo::availableDevices(QAudio::AudioOutput))
            names << device.deviceName();
        return names;
    }
    QString defaultOutputName() override
    {
        return QAudioDeviceInfo::defaultOutputDevice().deviceName();
    }
    bool isFormatSupported(const QString &device, const QAudioFormat &format) override
    {
        const QAudioDeviceInfo info = findDevice(device);
        // An unknown device supports no format; nearestFormat() answers the same case with an
        // invalid format.
        return !info.isNull() && info.isFormatSupported(format);
    }
    QAudioFormat nearestFormat(const QString &device, const QAudioFormat &format) override
    {
        const QAudioDeviceInfo info = findDevice(device);
        return info.isNull() ? QAudioFormat() : info.nearestFormat(format);
    }
    std::unique_ptr<QAudioSink> open(
        const QString &device, const QAudioFormat &format, int bufferBytes) override
    {
        const QAudioDeviceInfo info = findDevice(device);
        // Null means the name was not found. A device that is found but fails to start still
        // yields a sink, which reports it through error() and write().
        if (info.isNull())
            return nullptr;
        return std::make_unique<QSystemAudioSink>(info, format, bufferBytes);
    }

private:
    QAudioDeviceInfo m_found;
};

// The static inside the function is built on first use, so a factory can be set even while other
// globals are being initialised.
QAudioOutputSeam::Factory &defaultFactory()
{
    static QAudioOutputSeam::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<QAudioOutputSeam> QAudioOutputSeam::system()
{
    return std::make_unique<QSystemAudioSeam>();
}

void QAudioOutputSeam::setDefaultFactory(Factory factory)
{
    // Seams already made are unaffected. Setting an empty factory brings the system seam back.
    defaultFactory() = std::move(factory);
}

std::unique_ptr<QAudioOutputSeam> QAudioOutputSeam::makeDefault()
{
    if (defaultFactory())
        return defaultFactory()();
    return system();
}
