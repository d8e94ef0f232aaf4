/*
 * Puts a channel's recorded segments behind a served video channel and lets the core's reader pull
 * them frame by frame. The served object attaches to a proxy and passes commands on. The source
 * holds one frame read ahead, so nextFrameTime answers from memory and step pushes that frame and
 * fetches the following one. seek, setPlayMode and poll refill it, and m_lock covers it together
 * with position and direction. Pushed frames, map updates and observer calls leave after the lock
 * is released. serve comes before playback, and withdraw takes its parts down in reverse order.
 */
#include "localarchive/localarchivesource.h"

#include "videoserver/picturedecoder.h"

#include "media/archivemap.h"
#include "media/ifchannels.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/objectpath.h"

#include <QMutexLocker>

#include <cstring>

namespace {

// A recorded span's colour in the recording map.
constexpr int kRecorded = int(0xff1565c0);
// The local archive's reader of the core's archive lists.
constexpr int kReader = 1;

// Only the first part of the path changes: "video..arch..1..pelk.t..0" is cut at its first ".."
// and becomes "map..arch..1..pelk.t..0". A path without ".." gives plain "map".
QString mapPathOf(const QString &channelPath)
{
    const int cut = channelPath.indexOf(QLatin1String(".."));
    return QStringLiteral("map") + (cut >= 0 ? channelPath.mid(cut) : QString());
}

} // namespace

// Without an object manager both holders stay empty, and serve then returns false.
QLocalServedObject::QLocalServedObject(
    IfObjectManager *objects, const QString &path, Handler handler)
    : m_path(path)
    , m_handler(std::move(handler))
{
    if (objects)
        m_proxy = objects->object<IfObjectProxy>(path);
    if (m_proxy)
        m_service = m_proxy.query<IfObjectProxyService>();
}

QLocalServedObject::~QLocalServedObject()
{
    withdraw();
}

bool QLocalServedObject::serve()
{
    m_served = m_service && m_service->attach(this);
    return m_served;
}

// A repeated call does nothing, because m_served is cleared here. The destructor relies on that
// after an explicit withdraw.
void QLocalServedObject::withdraw()
{
    if (m_served && m_service)
        m_service->detach();
    m_served = false;
}

bool QLocalServedObject::publish(IfMsgBase *message)
{
    return m_served && m_service && message && m_service->notifyObservers(message);
}

void QLocalServedObject::takeCommand(IfMsgBase *command)
{
    if (!command)
        return;
    // A command without a handler is still answered, with a failure.
    if (m_handler)
        m_handler(m_path, command);
    else
        command->setResult(false);
}

bool QLocalServedObject::attach(IfObjectProxyService *service)
{
    return service && service->attach(this);
}

bool QLocalServedObject::detach()
{
    return m_service && m_service->detach();
}

// ---------------------------------------------------------------------------

QLocalArchiveSource::QLocalArchiveSource(IfApp *app, std::shared_ptr<const IfSegmentIndex> index,
    const QString &key, const QString &archivePath, const QString &name)
    : m_app(app)
    , m_index(std::move(index))
    , m_key(key)
    , m_name(name)
{
    // A missing app or manager is tolerated here: the holders and the reader stay null, and serve
    // refuses later.
    IfObjectManager *objects = app ? app->objectManager() : nullptr;
    // The archive channel takes no commands of its own.
    m_object = std::make_unique<QLocalServedObject>(objects, archivePath,
        [](const QString &, IfMsgBase *command) { command->setResult(false); });
    if (m_object->proxy())
        m_service = QIfHolder<IfVideoChannelService>::adopt(
            qIfCast<IfVideoChannelService>(m_object->proxy()));
    if (objects)
        m_map = objects->object<IfArchiveMapEx>(mapPathOf(archivePath));
    m_reader = app && app->archive() ? app->archive()->reader(kReader) : nullptr;
}

QLocalArchiveSource::~QLocalArchiveSource()
{
    withdraw();
}

// Keeps the rest of the channel path and changes only the archive part:
// "video..live..0..pelk.t..0" becomes "video..arch..1..pelk.t..0".
QString QLocalArchiveSource::archivePathOf(const QString &livePath)
{
    QChannelPath path = QChannelPath::fromString(livePath);
    if (!path.isValid())
        return QString();
    path.archive = QChannelPath::Arch;
    path.archiveNumber = kReader;
    return path.toString();
}

bool QLocalArchiveSource::serve()
{
    if (!m_service || !m_reader)
        return false;
    // The stream is set up before the object attaches, so whoever finds the channel attached finds
    // its stream as well.
    m_service->setStreamCount(1);
    if (!m_object->serve())
        return false;
    m_service->setName(m_name);
    // When the reader refuses, the object is already served; the false result leaves it to
    // withdraw or the destructor to take it back.
    m_attached = m_reader->attachToSecond(this);
    m_callbacks = std::make_unique<QCoreCallback>();
    m_callbacks->connect(m_reader->notifier(), this, &QLocalArchiveSource::fillMap);
    return m_attached;
}

void QLocalArchiveSource::withdraw()
{
    // The subscription goes first, so that a change of the reader's pair no longer calls fillMap
    // during the teardown.
    m_callbacks.reset();
    if (m_attached && m_reader)
        m_reader->detachFromSecond(this);
    m_attached = false;
    // The player calls no more: its decoder goes.
    std::unique_ptr<QPictureDecoder> decoder;
    {
        QMutexLocker locker(&m_lock);
        // Moved out under the lock but destroyed after it, so the decoder's teardown never runs
        // while m_lock is held.
        decoder = std::move(m_decoder);
    }
    decoder.reset();
    m_object->withdraw();
}

void QLocalArchiveSource::tell()
{
    // Both values are copied under the lock. The observer can then call nextFrameTime, which takes
    // the same mutex, without a deadlock.
    IfMediaStreamObserver *observer;
    qint64 next;
    {
        QMutexLocker locker(&m_lock);
        observer = m_observer;
        next = m_hasNext ? m_next.timeMs : kNoFrame;
    }
    if (observer)
        observer->streamChanged(this, next);
}

void QLocalArchiveSource::setSpans(const std::vector<QSegmentSpan> &spans)
{
    {
        QMutexLocker locker(&m_lock);
        m_spans = spans;
    }
    fillMap();
}

void QLocalArchiveSource::poll()
{
    bool found = false;
    {
        QMutexLocker locker(&m_lock);
        // Forward at the end of what was recorded: more may have come.
        if (m_positioned && !m_hasNext && m_direction == 0) {
            readAheadLocked();
            found = m_hasNext;
        }
    }
    if (found)
        tell();
    fillMap();
}

void QLocalArchiveSource::fillMap()
{
    if (!m_map || !m_reader)
        return;
    const qint64 first = m_reader->pairFirst();
    const qint64 second = m_reader->pairSecond();
    // An empty or reversed range has no cells to fill.
    if (first >= second)
        return;
    std::vector<std::pair<qint64, qint64>> spans;
    {
        QMutexLocker locker(&m_lock);
        for (const QSegmentSpan &s : m_spans)
            spans.emplace_back(s.startMs, s.endMs);
    }
    const std::vector<int> values = qRecordedMapCells(first, second, spans, kRecorded);
    m_map->update(first, second, first, second, values.data(), int(values.size()));
}

// The caller holds m_lock. m_hasNext stays false when nothing is found, so m_next counts only
// while m_hasNext is true.
void QLocalArchiveSource::readAheadLocked()
{
    m_hasNext = false;
    if (m_direction != 0) {
        // The key picture before the one shown.
        QSegmentReader back(m_index.get(), m_key);
        // With key pictures every 400 ms and 800 shown, the seek to 799 lands on the key picture
        // at 400, which becomes the next frame.
        if (m_current <= 0 || !back.seek(m_current - 1))
            return;
        QSegmentFrame frame;
        while (back.next(&frame)) {
            if (frame.isAudio())
                continue;
            if (frame.key && frame.timeMs < m_current) {
                m_next = std::move(frame);
                m_hasNext = true;
            }
            // Only the first picture after the seek is judged; audio before it is skipped.
            break;
        }
        return;
    }
    if (!m_segments)
        return;
    QSegmentFrame frame;
    while (m_segments->next(&frame)) {
        if (frame.isAudio())
            continue;
        m_next = std::move(frame);
        m_hasNext = true;
        return;
    }
}

bool QLocalArchiveSource::setObserver(IfMediaStreamObserver *observer)
{
    QMutexLocker locker(&m_lock);
    if (m_observer)
        return false;
    m_observer = observer;
    return true;
}

bool QLocalArchiveSource::removeObserver(IfMediaStreamObserver *observer)
{
    QMutexLocker locker(&m_lock);
    if (m_observer != observer)
        return false;
    m_observer = nullptr;
    return true;
}

bool QLocalArchiveSource::hasObserver()
{
    QMutexLocker locker(&m_lock);
    return m_observer;
}

qint64 QLocalArchiveSource::beginTime()
{
    // The spans are taken to be in time order, so the first and last give the limits; 0 stands for
    // no recording.
    QMutexLocker locker(&m_lock);
    return m_spans.empty() ? 0 : m_spans.front().startMs;
}

qint64 QLocalArchiveSource::endTime()
{
    QMutexLocker locker(&m_lock);
    return m_spans.empty() ? 0 : m_spans.back().endMs;
}

qint64 QLocalArchiveSource::currentTime()
{
    QMutexLocker locker(&m_lock);
    return m_current;
}

void QLocalArchiveSource::setPlayMode(int direction, int speed)
{
    QMutexLocker locker(&m_lock);
    // Only a change between forward (0) and backward (anything else) counts as a turn. A mere
    // change of speed keeps the frame already read ahead.
    const bool turned = (direction != 0) != (m_direction != 0);
    m_direction = direction;
    m_speed = speed;
    if (!turned || !m_positioned)
        return;
    // On from the last frame shown, the other way. The merged stream calls
    // this under its lock: it reads the next frame time itself.
    if (direction == 0) {
        m_segments = std::make_unique<QSegmentReader>(m_index.get(), m_key);
        m_hasNext = false;
        if (m_segments->seek(m_current)) {
            QSegmentFrame frame;
            while (m_segments->next(&frame)) {
                // The seek lands on a key picture at or before the current one, so what was
                // already shown is skipped. At 1000 with a key picture at 800, the pictures 800 to
                // 1000 are passed over and 1040 is next.
                if (frame.isAudio() || frame.timeMs <= m_current)
                    continue;
                m_next = std::move(frame);
                m_hasNext = true;
                break;
            }
        }
    } else {
        readAheadLocked();
    }
}

int QLocalArchiveSource::direction()
{
    QMutexLocker locker(&m_lock);
    return m_direction;
}

int QLocalArchiveSource::speed()
{
    QMutexLocker locker(&m_lock);
    return m_speed;
}

bool QLocalArchiveSource::seek(qint64 time)
{
    QMutexLocker locker(&m_lock);
    // Pictures decoded before the jump must not serve as references for those after it.
    if (m_decoder)
        m_decoder->reset();
    m_positioned = true;
    m_hasNext = false;
    // The read-ahead takes key pictures strictly before m_current, so one is added for the call.
    // For time 800 it compares with 801, and a key picture exactly at 800 is found.
    if (m_direction != 0) {
        // Backward from time: the key picture at or before it.
        m_current = time + 1;
        readAheadLocked();
        m_current = time;
        return true;
    }
    m_current = time;
    m_segments = std::make_unique<QSegmentReader>(m_index.get(), m_key);
    if (m_segments->seek(time))
        readAheadLocked();
    // True even when nothing was found: nextFrameTime then gives kNoFrame, and in forward play
    // poll looks again.
    return true;
}

qint64 QLocalArchiveSource::nextFrameTime()
{
    QMutexLocker locker(&m_lock);
    return m_hasNext ? m_next.timeMs : kNoFrame;
}

bool QLocalArchiveSource::step()
{
    QIfHolder<IfFrame> frame;
    QPictureDecoder *decoder = nullptr;
    {
        QMutexLocker locker(&m_lock);
        if (!m_hasNext)
            return false;
        // The tiles (consumers of the first kind) show pictures: decoded here.
        if (m_service && m_service->hasFirstConsumers(0)) {
            if (!m_decoder)
                m_decoder = std::make_unique<QPictureDecoder>(m_app, m_service.get(), 0);
            decoder = m_decoder.get();
        }
        IfFrameAllocator *allocator = m_app ? m_app->frameAllocator() : nullptr;
        // When no frame can be allocated nothing is pushed, but the position still moves on, so
        // playback does not stick at this picture.
        if (allocator && allocator->allocate(m_next.data.size(), frame.slot()) && frame) {
            if (!m_next.data.isEmpty())
                std::memcpy(frame->data(), m_next.data.constData(), size_t(m_next.data.size()));
            frame->setSize(m_next.data.size());
            IfFrameMeta *meta = frame->meta();
            meta->setFormat(m_next.codec);
            meta->setKey(m_next.key);
            meta->setTime(m_next.timeMs);
            meta->setWidth(m_next.width);
            meta->setHeight(m_next.height);
        }
        // m_next must be copied out before this point, because the read-ahead overwrites it.
        m_current = m_next.timeMs;
        readAheadLocked();
    }
    // Pushed without the lock, so a consumer may call back into this stream.
    if (m_service && frame) {
        m_service->pushFrame(0, frame.get());
        if (decoder)
            decoder->push(frame.get());
    }
    return true;
}
