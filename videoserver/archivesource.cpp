#include "videoserver/archivesource.h"

#include "videoserver/mediaframes.h"
#include "videoserver/picturedecoder.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include "media/archivemap.h"
#include "media/ifchannels.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"

#include <QMutexLocker>

namespace {

QString mapPath(const QString &channelPath)
{
    const int cut = channelPath.indexOf(QLatin1String(".."));
    return QStringLiteral("map") + (cut >= 0 ? channelPath.mid(cut) : QString());
}

// A recorded span's colour in the recording map.
constexpr int kRecorded = int(0xff2e7d32);

} // namespace

QArchiveSource::QArchiveSource(IfApp *app, const QString &path, const QString &deviceId, int camera,
    qint32 streamId, const QString &name, QForwardedObject::Forward forward, Link link)
    : m_app(app)
    , m_camera(camera)
    , m_streamId(streamId)
    , m_name(name)
    , m_link(std::move(link))
    , m_object(std::make_unique<QForwardedObject>(
          app ? app->objectManager() : nullptr, path, deviceId, std::move(forward)))
{
    if (m_object->proxy())
        m_service = QIfHolder<IfVideoChannelService>::adopt(
            qIfCast<IfVideoChannelService>(m_object->proxy()));
    if (IfObjectManager *objects = app ? app->objectManager() : nullptr)
        m_map = objects->object<IfArchiveMapEx>(mapPath(path));
    m_reader = app && app->archive() ? app->archive()->reader(0) : nullptr;
}

QArchiveSource::~QArchiveSource()
{
    withdraw();
}

bool QArchiveSource::serve()
{
    if (!m_service || !m_reader)
        return false;
    m_service->setStreamCount(1);
    m_service->setKeptValue(m_fisheyeMode);
    if (!m_object->serve())
        return false;
    m_service->setName(m_name);
    m_attached = m_reader->attachToSecond(this);
    m_callbacks = std::make_unique<QCoreCallback>();
    m_callbacks->connect(m_reader->notifier(), this, &QArchiveSource::onPairChanged);
    return m_attached;
}

void QArchiveSource::withdraw()
{
    m_callbacks.reset();
    std::unique_ptr<QPictureDecoder> decoder;
    {
        QMutexLocker locker(&m_lock);
        decoder = std::move(m_decoder);
    }
    decoder.reset();
    if (m_attached && m_reader)
        m_reader->detachFromSecond(this);
    m_attached = false;
    m_object->withdraw();
}

void QArchiveSource::tell()
{
    IfMediaStreamObserver *observer;
    qint64 next;
    {
        QMutexLocker locker(&m_lock);
        observer = m_observer;
        next = nextLocked();
    }
    if (observer)
        observer->streamChanged(this, next);
}

void QArchiveSource::fillMap()
{
    if (!m_map || !m_reader)
        return;
    const qint64 first = m_reader->pairFirst();
    const qint64 second = m_reader->pairSecond();
    if (first >= second)
        return;
    std::vector<std::pair<qint64, qint64>> spans;
    {
        QMutexLocker locker(&m_lock);
        for (int k = 0; k < m_starts.size() && k < m_ends.size(); ++k)
            spans.emplace_back(m_starts[k], m_ends[k]);
    }
    const std::vector<int> values = qRecordedMapCells(first, second, spans, kRecorded);
    m_map->update(first, second, first, second, values.data(), int(values.size()));
}

void QArchiveSource::onPairChanged()
{
    fillMap();
    if (m_link.list && m_reader && m_reader->pairFirst() < m_reader->pairSecond())
        m_link.list(m_streamId, m_reader->pairFirst());
}

void QArchiveSource::setSpans(const QList<qint64> &starts, const QList<qint64> &ends, qint64 fromMs)
{
    {
        QMutexLocker locker(&m_lock);
        const int count = qMin(starts.size(), ends.size());
        QList<qint64> newStarts = starts.mid(0, count);
        const QList<qint64> newEnds = ends.mid(0, count);
        QList<qint64> keptStarts;
        QList<qint64> keptEnds;
        // What ended before the asked stretch stays as it was known; a known
        // span that the first answered one overlaps is part of it.
        for (int k = 0; fromMs > 0 && k < m_starts.size() && k < m_ends.size(); ++k) {
            if (m_ends[k] >= fromMs)
                continue;
            if (!newStarts.isEmpty() && m_ends[k] >= newStarts.first())
                newStarts.first() = qMin(newStarts.first(), m_starts[k]);
            else {
                keptStarts << m_starts[k];
                keptEnds << m_ends[k];
            }
        }
        m_starts = keptStarts + newStarts;
        m_ends = keptEnds + newEnds;
    }
    fillMap();
}

void QArchiveSource::onLinkDown()
{
    {
        QMutexLocker locker(&m_lock);
        m_open = Reader::None;
        m_frames.clear();
        m_readRequest = 0;
        m_seekRequest = 0;
        m_failed = true;
    }
    tell();
}

void QArchiveSource::onFrame(const QVideoLinkMediaFrame &frame)
{
    if (frame.isAudio())
        return;
    bool first;
    {
        // Checked and queued under one hold of the lock: a seek or a turn
        // made between the two would find the buffer empty and then be
        // answered by this frame of the old position.
        QMutexLocker locker(&m_lock);
        // Frames of a read from before the last seek, or more than asked;
        // backward, one key picture at a time.
        if (m_seekRequest != 0 || int(m_frames.size()) >= kMaxBuffered)
            return;
        if (m_direction != 0 && (!frame.key() || !m_frames.empty()))
            return;
        QIfHolder<IfFrame> made;
        if (!makeCoreFrame(frame, m_app->frameAllocator(), made.slot()))
            return;
        first = m_frames.empty();
        m_frames.push_back(made);
    }
    if (first)
        tell();
}

void QArchiveSource::onReply(const QVideoLinkReply &reply)
{
    bool changed = false;
    bool spans = false;
    {
        QMutexLocker locker(&m_lock);
        if (reply.requestId == m_seekRequest) {
            m_seekRequest = 0;
            m_frames.clear();
            if (reply.result != 0) {
                // Nothing recorded at or after the time: the end. An open
                // that failed leaves no reader.
                if (m_open == Reader::Opening)
                    m_open = Reader::None;
                m_end = true;
                m_failed = reply.result != 3;
            } else {
                m_open = Reader::Open;
                m_end = false;
                m_failed = false;
                if (!reply.starts.isEmpty()) {
                    m_starts = reply.starts.mid(0, qMin(reply.starts.size(), reply.ends.size()));
                    m_ends = reply.ends.mid(0, m_starts.size());
                    spans = true;
                }
                // Backward: no key picture before the one shown, the beginning.
                if (m_backFrom > 0 && (reply.positionMs <= 0 || reply.positionMs >= m_backFrom))
                    m_end = true;
                else
                    readMoreLocked();
            }
            changed = true;
        } else if (reply.requestId == m_readRequest) {
            m_readRequest = 0;
            // Nothing more for now (the end of what is recorded so far): the
            // source has no next frame until the next seek. Backward, the
            // end of the recording ahead does not matter.
            const bool ahead = m_direction == 0 && reply.endOfArchive;
            if (reply.result != 0 || ahead || (reply.frames == 0 && m_frames.empty()))
                m_end = true;
            else if (m_direction == 0 && int(m_frames.size()) < kReadFrames / 2)
                readMoreLocked();
            changed = m_frames.empty();
        }
    }
    if (spans)
        fillMap();
    if (changed)
        tell();
}

void QArchiveSource::readMoreLocked()
{
    if (m_readRequest != 0 || m_seekRequest != 0 || m_end || m_open != Reader::Open || !m_link.read)
        return;
    if (m_direction != 0 && !m_frames.empty())
        return;
    m_readRequest = m_link.nextRequest();
    // Backward only the key picture the reader stands at.
    m_link.read(m_readRequest, m_streamId, m_direction == 0 ? kReadFrames : 1);
}

bool QArchiveSource::positionLocked(qint64 time, qint64 backFrom)
{
    m_frames.clear();
    // Pictures of the old position that wait for the decoder are not shown.
    if (m_decoder && backFrom == 0)
        m_decoder->reset();
    m_end = false;
    m_failed = false;
    m_readRequest = 0;
    m_backFrom = backFrom;
    if (!m_link.seek || !m_link.nextRequest)
        return false;
    m_seekRequest = m_link.nextRequest();
    // A seek after an open under way follows it on the link.
    const bool open = m_open == Reader::None;
    if (open)
        m_open = Reader::Opening;
    m_link.seek(m_seekRequest, m_streamId, m_camera, time, open);
    return true;
}

bool QArchiveSource::setObserver(IfMediaStreamObserver *observer)
{
    QMutexLocker locker(&m_lock);
    if (m_observer)
        return false;
    m_observer = observer;
    return true;
}

bool QArchiveSource::removeObserver(IfMediaStreamObserver *observer)
{
    QMutexLocker locker(&m_lock);
    if (m_observer != observer)
        return false;
    m_observer = nullptr;
    return true;
}

bool QArchiveSource::hasObserver()
{
    QMutexLocker locker(&m_lock);
    return m_observer;
}

qint64 QArchiveSource::beginTime()
{
    QMutexLocker locker(&m_lock);
    return m_starts.isEmpty() ? 0 : m_starts.first();
}

qint64 QArchiveSource::endTime()
{
    QMutexLocker locker(&m_lock);
    return m_ends.isEmpty() ? 0 : m_ends.last();
}

qint64 QArchiveSource::currentTime()
{
    QMutexLocker locker(&m_lock);
    return m_current;
}

void QArchiveSource::setPlayMode(int direction, int speed)
{
    QMutexLocker locker(&m_lock);
    const bool turned = (direction != 0) != (m_direction != 0);
    m_direction = direction;
    m_speed = speed;
    // Turned while reading: on from the last frame shown, the other way (a
    // seek under way for the old direction is overtaken). The answer tells
    // the observer (not now: the merged stream calls this under its lock).
    if (turned && m_open != Reader::None && m_current > 0)
        positionLocked(direction != 0 ? m_current - 1 : m_current, direction != 0 ? m_current : 0);
}

int QArchiveSource::direction()
{
    QMutexLocker locker(&m_lock);
    return m_direction;
}

int QArchiveSource::speed()
{
    QMutexLocker locker(&m_lock);
    return m_speed;
}

bool QArchiveSource::seek(qint64 time)
{
    QMutexLocker locker(&m_lock);
    m_current = time;
    // The caller reads the next frame time (0: waiting) itself.
    return positionLocked(time, 0);
}

qint64 QArchiveSource::nextLocked() const
{
    if (!m_frames.empty())
        return m_frames.front()->meta()->time();
    if (m_failed)
        return kNoTimeYet;
    if (m_end)
        return kNoFrame;
    return 0;
}

qint64 QArchiveSource::nextFrameTime()
{
    QMutexLocker locker(&m_lock);
    return nextLocked();
}

bool QArchiveSource::step()
{
    QIfHolder<IfFrame> frame;
    {
        QMutexLocker locker(&m_lock);
        if (m_frames.empty())
            return false;
        frame = std::move(m_frames.front());
        m_frames.pop_front();
        m_current = frame->meta()->time();
        if (m_direction != 0)
            positionLocked(m_current - 1, m_current); // the key picture before
        else if (int(m_frames.size()) < kReadFrames / 2)
            readMoreLocked();
    }
    if (!m_service)
        return true;
    m_service->pushFrame(0, frame.get());
    // The tiles show pictures: decoded here as a live camera's are. The
    // decoder is made, fed, reset (by a seek on another thread) and taken
    // away under the lock; queueing a frame for it is short.
    if (m_service->hasFirstConsumers(0)) {
        QMutexLocker locker(&m_lock);
        if (!m_decoder)
            m_decoder = std::make_unique<QPictureDecoder>(m_app, m_service.get(), 0);
        m_decoder->push(frame.get());
    }
    return true;
}
