#pragma once

// Where the audio player's samples go: the system's audio output devices,
// named by their device names. The default form opens a QAudioOutput in push
// mode; a player may be given any other seam (one that records the bytes).
//
// GUI thread only.

#include <QAudio>
#include <QAudioFormat>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

// One opened output, started in push mode.
class QAudioSink : public QObject
{
    Q_OBJECT

public:
    ~QAudioSink() override = default;

    virtual QAudioFormat format() const = 0;
    virtual QAudio::State state() const = 0;
    virtual QAudio::Error error() const = 0;
    // Hands the bytes to the device's write buffer; the count taken.
    virtual qint64 write(const char *data, qint64 size) = 0;
    virtual int bytesFree() const = 0;
    virtual qint64 elapsedUSecs() const = 0;
    virtual qint64 processedUSecs() const = 0;

signals:
    void stateChanged(QAudio::State state);
    void notify();

protected:
    QAudioSink() = default;
};

class QAudioOutputSeam
{
public:
    virtual ~QAudioOutputSeam() = default;

    virtual QStringList outputNames() = 0;
    virtual QString defaultOutputName() = 0;
    virtual bool isFormatSupported(const QString &device, const QAudioFormat &format) = 0;
    virtual QAudioFormat nearestFormat(const QString &device, const QAudioFormat &format) = 0;
    // A started output of the device, or null when it cannot be made.
    virtual std::unique_ptr<QAudioSink> open(
        const QString &device, const QAudioFormat &format, int bufferBytes)
        = 0;

    // The system's outputs (QAudioDeviceInfo, QAudioOutput).
    static std::unique_ptr<QAudioOutputSeam> system();

    // What players built without a seam of their own get (the system's
    // outputs while no factory is set).
    using Factory = std::function<std::unique_ptr<QAudioOutputSeam>()>;
    static void setDefaultFactory(Factory factory);
    static std::unique_ptr<QAudioOutputSeam> makeDefault();
};
