/*
 * Records each camera's packets into one shared segment store and reads them back, with the camera
 * number turned into the store's key. Packets enter through a per-camera sink, which drops them
 * for a while after a failed write and reports a stop and a resumption once each. Readers go to
 * the store directly and bypass the sinks. Each sink has a lock for its writer and the map of
 * sinks has another; the two aren't held together.
 */
#include "recorder/recorderarchive.h"

#include <QDateTime>
#include <QDir>

namespace {

qint64 archiveNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// Records one camera's stream 0 into the store; stops on a failure and
// tries again after the archive's retry time.
class QRecorderArchive::Writer : public IfRecorderPacketSink
{
public:
    Writer(QRecorderArchive *archive, int camera)
        : m_archive(archive)
        , m_camera(camera)
        , m_writer(archive->m_store.writer(cameraKey(camera), archive->m_segmentMs))
    { }
    ~Writer() override { close(); }

    // One lock spans the whole attempt, because close may come from another thread. The log and
    // recording callbacks run with it held, so they must not call back into this sink: the mutex
    // isn't recursive.
    void offer(int, const QRecorderPacketPtr &p) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // With a retry time of 30000 ms, a failure at 100000 drops the packets before 130000; the
        // first one after that is tried.
        if (m_failed) {
            if (archiveNowMs() < m_retryAtMs)
                return;
            m_failed = false; // try again, quietly: a failure stays one line
        }
        if (!m_writer->isOpen() && p->key && !p->isAudio())
            QDir().mkpath(m_archive->m_folder); // a record folder removed is made again
        if (!m_writer->write(*p)) {
            fail(m_writer->error());
            return;
        }
        if (m_stopped && m_writer->isOpen()) {
            // Told once a record is written, not when a file could be made
            // on a disk that is still full.
            m_stopped = false;
            m_archive->m_log(
                QStringLiteral("%1: recording again").arg(m_archive->cameraLabel(m_camera)));
            if (m_archive->m_recording)
                m_archive->m_recording(m_camera, false);
        }
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_writer->close();
    }

private:
    void fail(const QString &reason)
    {
        // One line per stop, however often it is tried again; the next try
        // comes after retryMs.
        m_failed = true;
        m_retryAtMs = archiveNowMs() + m_archive->m_retryMs;
        if (m_stopped)
            return;
        m_stopped = true;
        m_archive->m_log(QStringLiteral("%1: recording stopped: %2")
                             .arg(m_archive->cameraLabel(m_camera), reason));
        if (m_archive->m_recording)
            m_archive->m_recording(m_camera, true);
    }

    QRecorderArchive *m_archive;
    int m_camera;
    std::mutex m_lock;
    std::unique_ptr<QSegmentStore::Writer> m_writer;
    bool m_failed = false;
    // Outlives m_failed, which is cleared before each new try: this one stays set until a write
    // succeeds with a segment open.
    bool m_stopped = false;
    qint64 m_retryAtMs = 0;
};

QRecorderArchive::QRecorderArchive(const QString &folder, double maxGiB, int maxDays,
    int segmentSeconds, LogCallback log, RecordingCallback recording, int retryMs)
    : m_folder(folder)
    , m_segmentMs(segmentSeconds * 1000)
    , m_retryMs(retryMs)
    , m_log(std::move(log))
    , m_recording(std::move(recording))
    , m_store(folder, qint64(maxGiB * 1024.0 * 1024.0 * 1024.0), QSegmentStore::KeyFolders::Plain)
{
    // Zero or less sets no age limit. The days are widened before multiplying, since 25 days are
    // 2160000000 ms, more than an int holds.
    if (maxDays > 0)
        m_store.setMaxAgeMs(qint64(maxDays) * 86400000);
}

QRecorderArchive::~QRecorderArchive()
{
    closeAll();
}

QString QRecorderArchive::cameraKey(int camera)
{
    return QStringLiteral("camera%1").arg(camera);
}

QString QRecorderArchive::cameraLabel(int camera) const
{
    const QString name = camera >= 0 && camera < m_names.size() ? m_names.at(camera) : QString();
    return name.isEmpty() ? QStringLiteral("Camera %1").arg(camera)
                          : QStringLiteral("Camera %1 (%2)").arg(QString::number(camera), name);
}

void QRecorderArchive::rebuildIndex(int cameras)
{
    QStringList keys;
    for (int camera = 0; camera < cameras; ++camera)
        keys.append(cameraKey(camera));
    if (!keys.isEmpty())
        m_store.rebuild(nullptr, keys);
}

IfRecorderPacketSink *QRecorderArchive::writer(int camera)
{
    std::lock_guard<std::mutex> lock(m_writersMutex);
    auto &w = m_writers[camera];
    // Made on first use and kept until the archive goes, so the pointer handed out stays valid;
    // the archive owns it.
    if (!w)
        w = std::make_unique<Writer>(this, camera);
    return w.get();
}

// Only collects the pointers under the map's lock and closes after releasing it, so a sink busy
// with a slow write doesn't block writer(). Entries aren't erased, so the pointers hold.
void QRecorderArchive::closeAll()
{
    std::vector<Writer *> writers;
    {
        std::lock_guard<std::mutex> lock(m_writersMutex);
        for (auto &w : m_writers)
            writers.push_back(w.second.get());
    }
    for (Writer *w : writers)
        w->close();
}

qint64 QRecorderArchive::totalBytes() const
{
    return m_store.totalBytes();
}

void QRecorderArchive::enforceRetention(qint64 nowMs)
{
    m_store.enforceRetention(nowMs);
}

std::vector<QRecorderSpan> QRecorderArchive::spans(int camera, qint64 fromMs, qint64 toMs) const
{
    return m_store.spans(cameraKey(camera), fromMs, toMs);
}

QRecorderPacketPtr QRecorderArchive::keyAt(int camera, qint64 timeMs)
{
    QRecorderArchiveReader reader(this, camera);
    if (!reader.seek(timeMs))
        return nullptr;
    QRecorderPacketPtr p = reader.next();
    // Sound may come before the picture. The first packet that isn't sound decides: if it isn't a
    // key picture the answer is null, without searching further.
    while (p && p->isAudio())
        p = reader.next();
    return p && p->key ? p : nullptr;
}

QRecorderArchiveReader::QRecorderArchiveReader(QRecorderArchive *archive, int camera)
    : m_reader(&archive->store(), QRecorderArchive::cameraKey(camera))
{ }

bool QRecorderArchiveReader::seek(qint64 timeMs)
{
    // A frame read ahead belongs to the old position and would otherwise be returned first after
    // the seek.
    m_peeked.reset();
    return m_reader.seek(timeMs);
}

QRecorderPacketPtr QRecorderArchiveReader::next()
{
    if (m_peeked) {
        QRecorderPacketPtr p = std::move(m_peeked);
        m_peeked.reset();
        return p;
    }
    auto p = std::make_shared<QRecorderPacket>();
    if (!m_reader.next(p.get()))
        return nullptr;
    return p;
}

qint64 QRecorderArchiveReader::position()
{
    // Reads one frame ahead and keeps it for next(), so repeated calls don't advance. At the end
    // nothing is kept, and a later call tries again.
    if (!m_peeked)
        m_peeked = next();
    return m_peeked ? m_peeked->timeMs : 0;
}
