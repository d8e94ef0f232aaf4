#include "videoserver/servedcamera.h"

#include "videoserver/mediaframes.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include "media/decoder.h"
#include "media/ifchannels.h"
#include "media/pictureops.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"

#include <QRect>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Frames waiting for a decoder; past this the queue is dropped and decoding
// goes on at the next key frame, so a slow machine shows fewer pictures
// instead of older ones.
constexpr size_t kMaxWaiting = 12;
// The picture flag: the size is the picture's own.
constexpr int kOwnSizeFlag = 0x10;
// The whole picture in the units of a picture region (0 to 9999).
constexpr int kWholePicture = 9999;

} // namespace

// Decodes one stream on a thread of its own while the camera is served.
class QServedCamera::Decoder
{
public:
    Decoder(QServedCamera &camera, int stream)
        : m_camera(camera)
        , m_stream(stream)
        , m_thread([this] { run(); })
    { }
    ~Decoder()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void push(IfFrame *frame)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_waiting.size() >= kMaxWaiting) {
                m_waiting.clear();
                m_needKey = true;
            }
            if (m_needKey && !frame->meta()->key())
                return;
            m_needKey = false;
            m_waiting.emplace_back(frame);
        }
        m_wake.notify_one();
    }
    // Drops what waits; pictures decoded before now are not set.
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting.clear();
        m_needKey = true;
        ++m_generation;
    }

private:
    void run()
    {
        IfApp *app = m_camera.m_app;
        IfFrameAllocator *allocator = app->frameAllocator();
        QDecoder decoder(app->codecFactory(), allocator);
        QByteArray buffer;
        for (;;) {
            QIfHolder<IfFrame> frame;
            quint64 generation = 0;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
                if (m_stop)
                    return;
                frame = std::move(m_waiting.front());
                m_waiting.pop_front();
                generation = m_generation;
            }
            QIfHolder<IfFrame> picture;
            if (!decoder.process(frame.get(), picture.slot()) || !picture)
                continue;
            IfFrameMeta *meta = picture->meta();
            if (meta->format() != QMediaFormat::Picture)
                continue;
            IfVideoChannelService *service = m_camera.m_service.get();
            const QSize own(meta->width(), meta->height());
            const QSize wanted = service->streamSize(m_stream);
            QSize fitted = own;
            if (wanted.isValid() && !wanted.isEmpty()
                && (wanted.width() < own.width() || wanted.height() < own.height()))
                fitted = own.scaled(wanted.boundedTo(own), Qt::KeepAspectRatio);
            const int w = qMax(2, fitted.width() & ~1);
            const int h = qMax(2, fitted.height() & ~1);
            QIfHolder<IfFrame> scaled;
            if (!scaleFrameRegion(buffer, picture.get(), allocator, scaled.slot(), w, h,
                    QRect(QPoint(0, 0), QPoint(kWholePicture, kWholePicture)))
                || !scaled)
                continue;
            scaled->meta()->setFlags(kOwnSizeFlag);
            scaled->meta()->setTime(frame->meta()->time());
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (generation != m_generation)
                    continue;
            }
            service->setStatusFrame(m_stream, scaled.get());
            m_camera.m_pictures[m_stream].fetch_add(1);
        }
    }

    QServedCamera &m_camera;
    const int m_stream;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<QIfHolder<IfFrame>> m_waiting;
    bool m_needKey = true;
    bool m_stop = false;
    quint64 m_generation = 0;
    std::thread m_thread;
};

QServedCamera::QServedCamera(IfApp *app, const QString &path, const QString &deviceId, int camera,
    int streamCount, const QString &name, QForwardedObject::Forward forward,
    std::function<void(int)> onUse)
    : m_app(app)
    , m_camera(camera)
    , m_streamCount(qBound(1, streamCount, kMaxStreams))
    , m_deviceId(deviceId)
    , m_name(name)
    , m_forward(forward)
    , m_onUse(std::move(onUse))
    , m_object(std::make_unique<QForwardedObject>(
          app ? app->objectManager() : nullptr, path, deviceId, std::move(forward)))
{
    if (m_object->proxy())
        m_service = QIfHolder<IfVideoChannelService>::adopt(
            qIfCast<IfVideoChannelService>(m_object->proxy()));
}

QServedCamera::~QServedCamera()
{
    withdraw();
}

void QServedCamera::setAudioPath(const QString &path)
{
    m_audioObject = std::make_unique<QForwardedObject>(
        m_app ? m_app->objectManager() : nullptr, path, m_deviceId, m_forward);
    if (m_audioObject->proxy())
        m_audio = QIfHolder<IfAudioChannelService>::adopt(
            qIfCast<IfAudioChannelService>(m_audioObject->proxy()));
}

QString QServedCamera::path() const
{
    return m_object->path();
}

bool QServedCamera::serve()
{
    if (!m_service)
        return false;
    m_service->setStreamCount(m_streamCount);
    m_service->setMotionWindowCount(m_motionWindows);
    m_service->setKeptValue(m_fisheyeMode);
    m_callbacks = std::make_unique<QCoreCallback>();
    m_callbacks->connect(m_service->streamUseNotify(), this, &QServedCamera::onStreamUse);
    if (!m_object->serve())
        return false;
    m_service->setName(m_name);
    showStatus(QStringLiteral("Camera not connected"));
    if (m_audio) {
        m_callbacks->connect(m_audio->listenersNotify(), this, &QServedCamera::onListeners);
        m_audioObject->serve();
        m_audio->setName(m_name);
    }
    return true;
}

void QServedCamera::withdraw()
{
    m_callbacks.reset();
    if (m_audioObject)
        m_audioObject->withdraw();
    m_object->withdraw();
    for (auto &decoder : m_decoders)
        decoder.reset();
}

bool QServedCamera::isWanted(int stream) const
{
    return m_service && stream >= 0 && stream < m_streamCount && m_service->hasConsumers(stream);
}

bool QServedCamera::isAudioWanted() const
{
    return m_audio && m_audio->hasListeners();
}

void QServedCamera::onStreamUse(IfUnknownObject *, int stream)
{
    if (stream >= 0 && stream < m_streamCount && m_onUse)
        m_onUse(m_camera);
}

void QServedCamera::onListeners(IfUnknownObject *, int)
{
    if (m_onUse)
        m_onUse(m_camera);
}

void QServedCamera::onMedia(int stream, const QVideoLinkMediaFrame &frame)
{
    if (!m_service || stream < 0 || stream >= m_streamCount)
        return;
    const bool first = m_service->hasFirstConsumers(stream);
    if (!first && !m_service->hasSecondConsumers(stream))
        return;
    QIfHolder<IfFrame> made;
    if (!makeCoreFrame(frame, m_app->frameAllocator(), made.slot()))
        return;
    m_service->pushFrame(stream, made.get());
    if (!first)
        return;
    if (!m_decoders[stream])
        m_decoders[stream] = std::make_unique<Decoder>(*this, stream);
    m_decoders[stream]->push(made.get());
}

void QServedCamera::onAudio(const QVideoLinkMediaFrame &frame)
{
    if (!m_audio || !m_audio->hasListeners())
        return;
    QIfHolder<IfFrame> made;
    if (!makeCoreFrame(frame, m_app->frameAllocator(), made.slot()))
        return;
    if (m_audio->hasFirstListeners())
        m_audio->pushFirstFrame(made.get());
    if (m_audio->hasSecondListeners())
        m_audio->pushSecondFrame(made.get());
}

void QServedCamera::showStatus(const QString &text, int stream)
{
    if (!m_service || !m_app->frameAllocator())
        return;
    QIfHolder<IfFrame> frame;
    if (!m_app->frameAllocator()->allocateText(frame.slot(), text) || !frame)
        return;
    for (int i = 0; i < m_streamCount; ++i) {
        if (stream >= 0 && i != stream)
            continue;
        if (m_decoders[i])
            m_decoders[i]->reset();
        m_service->setStatusFrame(i, frame.get());
    }
}

int QServedCamera::pictures(int stream) const
{
    return stream >= 0 && stream < kMaxStreams ? m_pictures[stream].load() : 0;
}
