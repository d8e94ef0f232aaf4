/*
 * Queues the compressed frames of a stream and decodes them on a thread of the object's own.
 * push() and reset() change the queue under m_lock, and run() takes one frame at a time, then
 * decodes and scales it without the lock, so a slow picture does not hold up the caller.
 */
#include "videoserver/picturedecoder.h"

#include "media/decoder.h"
#include "media/ifchannels.h"
#include "media/pictureops.h"

#include "core/ifapp.h"
#include "core/ifframe.h"

#include <QRect>

namespace {

// The picture flag: the size is the picture's own.
constexpr int kOwnSizeFlag = 0x10;
// The whole picture in the units of a picture region (0 to 9999).
constexpr int kWholePicture = 9999;

} // namespace

// m_thread is declared last and so starts last, when the members run() uses are ready.
QPictureDecoder::QPictureDecoder(
    IfApp *app, IfVideoChannelService *service, int stream, std::atomic<int> *pictures)
    : m_app(app)
    , m_service(service)
    , m_stream(stream)
    , m_pictures(pictures)
    , m_thread([this] { run(); })
{ }

// Frames still waiting are dropped; join() waits for the one being decoded.
QPictureDecoder::~QPictureDecoder()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void QPictureDecoder::push(IfFrame *frame)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_waiting.size() >= kMaxWaiting) {
            m_waiting.clear();
            m_needKey = true;
        }
        // After a drop the decoder lacks the pictures that later frames build on, so frames are
        // refused up to the next key frame. The frame that found the queue full is kept if it is a
        // key frame.
        if (m_needKey && !frame->meta()->key())
            return;
        m_needKey = false;
        m_waiting.emplace_back(frame);
    }
    m_wake.notify_one();
}

void QPictureDecoder::reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_waiting.clear();
    m_needKey = true;
    ++m_generation;
}

void QPictureDecoder::run()
{
    IfFrameAllocator *allocator = m_app->frameAllocator();
    QDecoder decoder(m_app->codecFactory(), allocator);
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
        const QSize own(meta->width(), meta->height());
        const QSize wanted = m_service->streamSize(m_stream);
        QSize fitted = own;
        // Only ever scaled down: 1920x1080 for a wanted 640x480 gives 640x360.
        if (wanted.isValid() && !wanted.isEmpty()
            && (wanted.width() < own.width() || wanted.height() < own.height()))
            fitted = own.scaled(wanted.boundedTo(own), Qt::KeepAspectRatio);
        // Sides are made even and at least 2: 641 becomes 640, and 1 becomes 2.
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
            // A reset() during the decoding has raised m_generation, so this picture is dropped.
            if (generation != m_generation)
                continue;
        }
        m_service->setStatusFrame(m_stream, scaled.get());
        if (m_pictures)
            m_pictures->fetch_add(1);
    }
}
