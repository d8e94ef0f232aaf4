/*
 * Plays a generated H.264 clip as if it were an archive channel and provides the recording maps
 * and display consumers that go with it. makeArchiveClip encodes the file, and readArchiveClip
 * turns it into packets sorted by time. ClipSource steps through those packets, reports its next
 * frame time to an observer and pushes frames into the video channel it serves. RecordingMaps
 * repaints its maps when the reader's time pair changes, and FirstConsumer registers with the
 * channels' streams for its lifetime.
 */
#include "tests/support/client/archive/archiveclip.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "media/ifchannels.h"
#include "media/ifmediacodec.h"
#include "media/videostream.h"
#include "tests/support/media/servedobject.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>
#include <QMutexLocker>
#include <QProcess>

#include <algorithm>
#include <cstring>

namespace tolmarc::test {

bool makeArchiveClip(const QString &path, const QSize &size, int seconds)
{
    QProcess ffmpeg;
    // At 25 pictures a second, the fixed key interval of 25 with scene cuts off puts a key picture
    // at each full second. Without B-frames the pictures are stored in the order they are shown.
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(size.width()).arg(size.height()),
            "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "veryfast", "-bf", "0",
            "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p", path});
    return ffmpeg.waitForFinished(180000) && ffmpeg.exitCode() == 0;
}

// Reads the packets of the best video stream with times in milliseconds from the stream's start.
// If the file can't be opened or has no video stream, the clip comes back without packets.
ArchiveClip readArchiveClip(const QString &path)
{
    ArchiveClip clip;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return clip;
    // A failed probe becomes index -1, so it skips the reading but still reaches the close at the
    // end.
    const int index = avformat_find_stream_info(format, nullptr) >= 0
        ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
        : -1;
    if (index >= 0) {
        const AVStream *stream = format->streams[index];
        clip.size = QSize(stream->codecpar->width, stream->codecpar->height);
        const qint64 first = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        AVPacket *packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
                ArchiveClip::Packet entry;
                entry.data = QByteArray(reinterpret_cast<const char *>(packet->data), packet->size);
                // With a time base of 1/12800, for example, a packet 512 ticks after the start
                // gets the time 40.
                entry.time = av_rescale_q(packet->pts - first, stream->time_base, {1, 1000});
                entry.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
                clip.packets.push_back(std::move(entry));
            }
            // Needed for packets of other streams too, since each successful read fills the packet
            // with a new reference.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        // seek does a binary search by time and the begin and end times come from the first and
        // last packet, so the order must hold. Packets of equal time keep their order in the file.
        std::stable_sort(clip.packets.begin(), clip.packets.end(),
            [](const ArchiveClip::Packet &a, const ArchiveClip::Packet &b) {
                return a.time < b.time;
            });
    }
    avformat_close_input(&format);
    return clip;
}

// Clip source.

ClipSource::ClipSource(
    IfApp *app, const QString &channelPath, const ArchiveClip *clip, qint64 start)
    : m_app(app)
    , m_clip(clip)
    , m_start(start)
    , m_served(std::make_unique<ServedObject>(
          app, channelPath, [](IfMsgBase *) {}, false))
    , m_current(start)
{
    void *out = nullptr;
    // adopt takes over the reference that queryInterface handed out, so none is added here.
    if (m_served->proxy() && m_served->proxy()->queryInterface(IfVideoChannelService::kId, &out))
        m_service
            = QIfHolder<IfVideoChannelService>::adopt(static_cast<IfVideoChannelService *>(out));
    if (m_service) {
        IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
        const QString name = devices ? devices->channelNameByPath(channelPath) : QString();
        m_service->setName(name.isEmpty() ? channelPath : name);
        m_service->setStreamCount(1);
    }
    // Attached last, when the name and the stream count are already set.
    m_served->attach();
}

ClipSource::~ClipSource() = default;

QString ClipSource::channelPath() const
{
    return m_served->path();
}

void ClipSource::finishLoading()
{
    {
        QMutexLocker locker(&m_lock);
        m_phase = Phase::Ready;
    }
    tell();
}

void ClipSource::startLoading()
{
    {
        QMutexLocker locker(&m_lock);
        m_phase = Phase::Loading;
    }
    tell();
}

void ClipSource::reportError()
{
    {
        QMutexLocker locker(&m_lock);
        m_phase = Phase::Failed;
    }
    tell();
}

// Outside the lock: the merged stream's handling of the report calls back.
void ClipSource::tell()
{
    IfMediaStreamObserver *observer;
    qint64 next;
    {
        QMutexLocker locker(&m_lock);
        // The observer and the time are read under one lock, so they belong to the same moment.
        observer = m_observer;
        next = nextLocked();
    }
    if (observer)
        observer->streamChanged(this, next);
}

bool ClipSource::setObserver(IfMediaStreamObserver *observer)
{
    QMutexLocker locker(&m_lock);
    // There is room for one observer; a second is refused until the first is removed.
    if (m_observer)
        return false;
    m_observer = observer;
    return true;
}

bool ClipSource::removeObserver(IfMediaStreamObserver *observer)
{
    QMutexLocker locker(&m_lock);
    // Only the observer that is set can remove itself; any other pointer changes nothing.
    if (m_observer != observer)
        return false;
    m_observer = nullptr;
    return true;
}

bool ClipSource::hasObserver()
{
    QMutexLocker locker(&m_lock);
    return m_observer;
}

qint64 ClipSource::beginTime()
{
    return m_clip->packets.empty() ? 0 : m_start + m_clip->packets.front().time;
}

qint64 ClipSource::endTime()
{
    return m_clip->packets.empty() ? 0 : m_start + m_clip->packets.back().time;
}

qint64 ClipSource::currentTime()
{
    QMutexLocker locker(&m_lock);
    return m_current;
}

void ClipSource::setPlayMode(int direction, int speed)
{
    QMutexLocker locker(&m_lock);
    m_direction = direction;
    m_speed = speed;
}

int ClipSource::direction()
{
    QMutexLocker locker(&m_lock);
    return m_direction;
}

int ClipSource::speed()
{
    QMutexLocker locker(&m_lock);
    return m_speed;
}

bool ClipSource::seek(qint64 time)
{
    QMutexLocker locker(&m_lock);
    const auto &packets = m_clip->packets;
    // Finds the last packet at or before the time. With packets at 0, 40 and 80 and an offset of
    // 50, the search ends at index 2 and m_index becomes 1. An offset before the first packet
    // gives 0.
    const auto after = std::upper_bound(packets.begin(), packets.end(), time - m_start,
        [](qint64 t, const ArchiveClip::Packet &p) { return t < p.time; });
    m_index = std::max(0, int(after - packets.begin()) - 1);
    // Keeps the requested time, not the packet's; step moves it to the packet's time.
    m_current = time;
    return true;
}

// The caller must hold m_lock. The phase is tested before the index, so a source that isn't ready
// gives no packet time even when m_index is valid.
qint64 ClipSource::nextLocked() const
{
    if (m_phase == Phase::Loading)
        return 0;
    if (m_phase == Phase::Failed)
        return kNoTimeYet;
    if (m_index < 0 || m_index >= int(m_clip->packets.size()))
        return kNoFrame;
    return m_start + m_clip->packets[size_t(m_index)].time;
}

qint64 ClipSource::nextFrameTime()
{
    QMutexLocker locker(&m_lock);
    return nextLocked();
}

bool ClipSource::step()
{
    QMutexLocker locker(&m_lock);
    if (m_phase != Phase::Ready || m_index < 0 || m_index >= int(m_clip->packets.size()))
        return false;
    const ArchiveClip::Packet &packet = m_clip->packets[size_t(m_index)];
    m_current = m_start + packet.time;
    // Direction 0 moves forward and any other value backward. The index may end one past either
    // end, where step returns false and nextLocked gives kNoFrame until a seek.
    m_index += m_direction == 0 ? 1 : -1;
    ++m_steps;
    IfFrameAllocator *allocator = m_app ? m_app->frameAllocator() : nullptr;
    QIfHolder<IfFrame> frame;
    // The position has already moved on, so a packet whose frame can't be allocated is skipped and
    // not tried again. It counts in m_steps but not in m_pushed.
    if (m_service && allocator && allocator->allocate(packet.data.size(), frame.slot())) {
        std::memcpy(frame->data(), packet.data.constData(), size_t(packet.data.size()));
        frame->setSize(packet.data.size());
        IfFrameMeta *meta = frame->meta();
        meta->setFormat(QMediaFormat::H264);
        meta->setWidth(m_clip->size.width());
        meta->setHeight(m_clip->size.height());
        meta->setKey(packet.key);
        meta->setTime(m_current);
        m_service->pushFrame(0, frame.get());
        ++m_pushed;
    }
    return true;
}

// Recording maps.

RecordingMaps::RecordingMaps(IfApp *app, IfArchiveReader *reader, const QStringList &channelPaths,
    qint64 begin, qint64 end, int colour)
    : m_reader(reader)
    , m_begin(begin)
    , m_end(end)
    , m_colour(colour)
    , m_callbacks(std::make_unique<QCoreCallback>())
{
    IfObjectManager *objects = app ? app->objectManager() : nullptr;
    for (const QString &path : channelPaths)
        if (objects)
            if (QIfHolder<IfArchiveMapEx> map = objects->object<IfArchiveMapEx>(mapPath(path)))
                m_maps.push_back(map);
    if (m_reader)
        m_callbacks->connect(m_reader->notifier(), this, &RecordingMaps::onPairChanged);
    // Fills the maps once for the pair as it stands, without waiting for the first change.
    onPairChanged();
}

RecordingMaps::~RecordingMaps()
{
    // Ends the notifications before the members they use are destroyed.
    m_callbacks.reset();
}

QString RecordingMaps::mapPath(const QString &channelPath)
{
    // Keeps the part from the two dots on: "a.b..c" becomes "map..c", and a path without them
    // becomes just "map".
    const int cut = channelPath.indexOf(QLatin1String(".."));
    return QStringLiteral("map") + (cut >= 0 ? channelPath.mid(cut) : QString());
}

IfArchiveMapEx *RecordingMaps::map(int index) const
{
    return index >= 0 && index < int(m_maps.size()) ? m_maps[size_t(index)].get() : nullptr;
}

void RecordingMaps::onPairChanged()
{
    const qint64 first = m_reader ? m_reader->pairFirst() : 0;
    const qint64 second = m_reader ? m_reader->pairSecond() : 0;
    // An empty or reversed pair leaves the maps as they were and isn't counted in m_fills.
    if (first >= second)
        return;
    // One value per cell over the whole pair.
    std::vector<int> values(IfArchiveMap::kCells);
    const double span = double(second - first);
    for (int i = 0; i < IfArchiveMap::kCells; ++i) {
        // Both edges are computed from the whole span, so rounding doesn't add up and each cell
        // starts where the one before ended.
        const qint64 from = first + qint64(span * i / IfArchiveMap::kCells);
        const qint64 to = first + qint64(span * (i + 1) / IfArchiveMap::kCells);
        // A cell that ends exactly at m_begin stays 0, while one that starts exactly at m_end is
        // coloured. For a recording from 40 to 50, the cell 30 to 40 is empty and the cell 50 to
        // 60 is filled.
        values[size_t(i)] = to > m_begin && from <= m_end ? m_colour : 0;
    }
    for (const auto &map : m_maps)
        map->update(first, second, first, second, values.data(), int(values.size()));
    ++m_fills;
}

// First-kind consumer.

struct FirstConsumer::Entry
{
    // Held as long as the entry, because stream is a plain pointer obtained from this channel.
    QIfHolder<IfVideoChannel> channel;
    IfVideoStream *stream = nullptr;
};

FirstConsumer::FirstConsumer(IfApp *app, const QStringList &channelPaths, const QSize &size)
{
    IfObjectManager *objects = app ? app->objectManager() : nullptr;
    for (const QString &path : channelPaths) {
        auto entry = std::make_unique<Entry>();
        if (objects)
            entry->channel = objects->object<IfVideoChannel>(path);
        entry->stream = entry->channel ? entry->channel->stream(0) : nullptr;
        // The entry's own address serves as the consumer's id. It is unique and stays the same
        // when the vector grows, because the entry lives on the heap; the destructor removes the
        // consumer by the same value.
        if (entry->stream)
            entry->stream->addFirstConsumer(
                qint64(reinterpret_cast<quintptr>(entry.get())), size.width(), size.height());
        m_entries.push_back(std::move(entry));
    }
}

FirstConsumer::~FirstConsumer()
{
    for (const auto &entry : m_entries)
        if (entry->stream)
            entry->stream->removeFirstConsumer(qint64(reinterpret_cast<quintptr>(entry.get())));
}

bool FirstConsumer::isDisplayed() const
{
    // One path without a stream or without first consumers makes the whole answer false, and so
    // does an empty list.
    for (const auto &entry : m_entries)
        if (!entry->stream || !entry->stream->hasFirstConsumers())
            return false;
    return !m_entries.empty();
}

} // namespace tolmarc::test
