#include "recorder/recorderarchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace {

qint64 archiveNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool parseName(const QString &name, qint64 *start, qint64 *end)
{
    if (!name.endsWith(QLatin1String(".seg")))
        return false;
    const QString stem = name.left(name.size() - 4);
    const int dash = stem.indexOf(QLatin1Char('-'));
    bool ok1 = false, ok2 = true;
    *start = stem.left(dash < 0 ? stem.size() : dash).toLongLong(&ok1);
    *end = dash < 0 ? -1 : stem.mid(dash + 1).toLongLong(&ok2);
    return ok1 && ok2 && *start > 0;
}

} // namespace

QRecorderPacketPtr readSegmentRecord(FILE *file)
{
    unsigned char head[4];
    if (fread(head, 1, 4, file) != 4)
        return nullptr;
    const qint32 length = qFromLittleEndian<qint32>(head);
    if (length < QVideoLinkMediaFrame::kHeaderSize
        || length > QVideoLinkMediaFrame::kHeaderSize + QVideoLinkMediaFrame::kMaxPayload)
        return nullptr;
    QByteArray body(length, Qt::Uninitialized);
    if (fread(body.data(), 1, size_t(length), file) != size_t(length))
        return nullptr;
    QVideoLinkMediaFrame f;
    if (!readVideoLinkMediaFrame(body.constData(), body.size(), f))
        return nullptr;
    auto p = std::make_shared<QRecorderPacket>();
    p->codec = f.codec;
    p->key = f.key();
    p->timeMs = f.timeMs;
    p->width = f.width;
    p->height = f.height;
    p->sampleRate = f.sampleRate;
    p->sampleCount = f.sampleCount;
    p->data = QByteArray(f.payload, f.payloadSize);
    return p;
}

// Records one camera's stream 0 into segment files.
class QRecorderArchive::Writer : public IfRecorderPacketSink
{
public:
    Writer(QRecorderArchive *archive, int camera)
        : m_archive(archive)
        , m_camera(camera)
    { }
    ~Writer() override { close(); }

    void offer(int, const QRecorderPacketPtr &p) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_failed) {
            if (archiveNowMs() < m_retryAtMs)
                return;
            m_failed = false; // try again, quietly: a failure stays one line
        }
        const bool keyPicture = p->key && !p->isAudio();
        if (m_file && keyPicture && p->timeMs - m_startMs >= m_archive->m_segmentMs)
            closeLocked();
        if (!m_file) {
            if (!keyPicture)
                return;
            if (!openLocked(p->timeMs))
                return;
        }
        const QByteArray body = p->frameBody(0, 0);
        unsigned char head[4];
        qToLittleEndian<qint32>(body.size(), head);
        if (fwrite(head, 1, 4, m_file) != 4
            || fwrite(body.constData(), 1, size_t(body.size()), m_file) != size_t(body.size())
            || fflush(m_file) != 0) {
            fail(QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        m_bytes += 4 + body.size();
        m_endMs = std::max(m_endMs, p->timeMs);
        m_archive->updateSegment(m_camera, m_startMs, m_endMs, m_bytes, true, m_path);
        if (m_stopped) {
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
        closeLocked();
    }

private:
    bool openLocked(qint64 startMs)
    {
        const QString folder = m_archive->cameraFolder(m_camera);
        if (!QDir().mkpath(folder)) {
            fail(QStringLiteral("can't create %1").arg(folder));
            return false;
        }
        m_path = QStringLiteral("%1/%2.seg").arg(folder).arg(startMs);
        m_file = fopen(QFile::encodeName(m_path).constData(), "wb");
        if (!m_file) {
            fail(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        m_startMs = startMs;
        m_endMs = startMs;
        m_bytes = 0;
        Segment s;
        s.endMs = startMs;
        s.path = m_path;
        s.open = true;
        m_archive->addSegment(m_camera, startMs, s);
        return true;
    }

    void closeLocked()
    {
        if (!m_file)
            return;
        fclose(m_file);
        m_file = nullptr;
        finishSegment();
    }

    // The closed file becomes a closed segment, or goes when it holds nothing.
    void finishSegment()
    {
        QString path = m_path;
        if (m_bytes == 0) {
            QFile::remove(m_path);
            std::lock_guard<std::mutex> lock(m_archive->m_mutex);
            m_archive->m_index[m_camera].erase(m_startMs);
            return;
        }
        const QString closed = QStringLiteral("%1/%2-%3.seg")
                                   .arg(m_archive->cameraFolder(m_camera))
                                   .arg(m_startMs)
                                   .arg(m_endMs);
        if (QFile::rename(m_path, closed))
            path = closed;
        m_archive->updateSegment(m_camera, m_startMs, m_endMs, m_bytes, false, path);
        m_archive->enforceRetention(archiveNowMs());
    }

    void fail(const QString &reason)
    {
        // One line per stop, however often it is tried again; the next try
        // comes after retryMs.
        if (!m_stopped)
            m_archive->m_log(QStringLiteral("%1: recording stopped: %2")
                                 .arg(m_archive->cameraLabel(m_camera), reason));
        if (m_file) {
            fclose(m_file);
            m_file = nullptr;
            // A record cut short goes; the whole ones stay a closed segment,
            // and a file without one is removed with its index entry.
            QFile(m_path).resize(m_bytes);
            finishSegment();
        }
        m_failed = true;
        m_retryAtMs = archiveNowMs() + m_archive->m_retryMs;
        if (!m_stopped) {
            m_stopped = true;
            if (m_archive->m_recording)
                m_archive->m_recording(m_camera, true);
        }
    }

    QRecorderArchive *m_archive;
    int m_camera;
    std::mutex m_lock;
    FILE *m_file = nullptr;
    QString m_path;
    qint64 m_startMs = 0;
    qint64 m_endMs = 0;
    qint64 m_bytes = 0;
    bool m_failed = false;
    bool m_stopped = false;
    qint64 m_retryAtMs = 0;
};

QRecorderArchive::QRecorderArchive(const QString &folder, double maxGiB, int maxDays,
    int segmentSeconds, LogCallback log, RecordingCallback recording, int retryMs)
    : m_folder(folder)
    , m_maxBytes(qint64(maxGiB * 1024.0 * 1024.0 * 1024.0))
    , m_maxDays(maxDays)
    , m_segmentMs(segmentSeconds * 1000)
    , m_retryMs(retryMs)
    , m_log(std::move(log))
    , m_recording(std::move(recording))
{ }

QString QRecorderArchive::cameraLabel(int camera) const
{
    const QString name = camera >= 0 && camera < m_names.size() ? m_names.at(camera) : QString();
    return name.isEmpty() ? QStringLiteral("Camera %1").arg(camera)
                          : QStringLiteral("Camera %1 (%2)").arg(QString::number(camera), name);
}

QRecorderArchive::~QRecorderArchive()
{
    closeAll();
}

QString QRecorderArchive::cameraFolder(int camera) const
{
    return QStringLiteral("%1/camera%2").arg(m_folder).arg(camera);
}

void QRecorderArchive::rebuildIndex(int cameras)
{
    std::map<int, std::map<qint64, Segment>> index;
    for (int camera = 0; camera < cameras; ++camera) {
        QDir dir(cameraFolder(camera));
        const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.seg")}, QDir::Files);
        for (const QFileInfo &info : files) {
            qint64 start = 0, end = 0;
            if (!parseName(info.fileName(), &start, &end))
                continue;
            Segment s;
            s.path = info.absoluteFilePath();
            s.bytes = info.size();
            s.endMs = end;
            if (end < 0) {
                // Left open: read it to its last whole record, cut and close it.
                FILE *file = fopen(QFile::encodeName(s.path).constData(), "rb");
                long good = 0;
                qint64 last = start;
                while (file) {
                    QRecorderPacketPtr p = readSegmentRecord(file);
                    if (!p)
                        break;
                    good = ftell(file);
                    last = std::max(last, p->timeMs);
                }
                if (file)
                    fclose(file);
                if (good == 0) {
                    QFile::remove(s.path);
                    continue;
                }
                QFile f(s.path);
                f.resize(good);
                const QString closed
                    = QStringLiteral("%1/%2-%3.seg").arg(cameraFolder(camera)).arg(start).arg(last);
                if (QFile::rename(s.path, closed))
                    s.path = closed;
                s.endMs = last;
                s.bytes = good;
            }
            index[camera][start] = s;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_index = std::move(index);
    }
    enforceRetention(archiveNowMs());
}

IfRecorderPacketSink *QRecorderArchive::writer(int camera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto &w = m_writers[camera];
    if (!w)
        w = std::make_unique<Writer>(this, camera);
    return w.get();
}

void QRecorderArchive::closeAll()
{
    std::vector<Writer *> writers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &w : m_writers)
            writers.push_back(w.second.get());
    }
    for (Writer *w : writers)
        w->close();
}

void QRecorderArchive::addSegment(int camera, qint64 start, const Segment &segment)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_index[camera][start] = segment;
}

void QRecorderArchive::updateSegment(
    int camera, qint64 start, qint64 endMs, qint64 bytes, bool open, const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto &s = m_index[camera][start];
    s.endMs = endMs;
    s.bytes = bytes;
    s.open = open;
    s.path = path;
}

qint64 QRecorderArchive::totalBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    qint64 total = 0;
    for (const auto &camera : m_index)
        for (const auto &s : camera.second)
            total += s.second.bytes;
    return total;
}

void QRecorderArchive::enforceRetention(qint64 now)
{
    const qint64 oldest = m_maxDays > 0 ? now - qint64(m_maxDays) * 86400000 : 0;
    std::vector<QString> doomed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        qint64 total = 0;
        for (const auto &camera : m_index)
            for (const auto &s : camera.second)
                total += s.second.bytes;
        while (true) {
            // The oldest closed segment of all cameras.
            int camera = -1;
            qint64 start = 0;
            for (const auto &c : m_index)
                for (const auto &s : c.second)
                    if (!s.second.open && (camera < 0 || s.first < start)) {
                        camera = c.first;
                        start = s.first;
                    }
            if (camera < 0)
                break;
            const Segment &s = m_index[camera][start];
            const bool tooMuch = m_maxBytes > 0 && total > m_maxBytes;
            const bool tooOld = oldest > 0 && s.endMs < oldest;
            if (!tooMuch && !tooOld)
                break;
            total -= s.bytes;
            doomed.push_back(s.path);
            m_index[camera].erase(start);
        }
    }
    for (const QString &path : doomed)
        QFile::remove(path);
}

std::vector<QRecorderSpan> QRecorderArchive::spans(int camera, qint64 fromMs, qint64 toMs) const
{
    std::vector<QRecorderSpan> out;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto c = m_index.find(camera);
    if (c == m_index.end())
        return out;
    for (const auto &s : c->second) {
        const qint64 start = s.first, end = s.second.endMs;
        if ((toMs > 0 && start > toMs) || end < fromMs)
            continue;
        if (!out.empty() && start - out.back().endMs <= 2000)
            out.back().endMs = std::max(out.back().endMs, end);
        else
            out.push_back({start, end});
    }
    return out;
}

bool QRecorderArchive::findSegment(
    int camera, qint64 timeMs, qint64 *startMs, Segment *segment) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto c = m_index.find(camera);
    if (c == m_index.end() || c->second.empty())
        return false;
    auto it = c->second.upper_bound(timeMs);
    if (it != c->second.begin())
        --it;
    *startMs = it->first;
    *segment = it->second;
    return true;
}

bool QRecorderArchive::nextSegment(
    int camera, qint64 startMs, qint64 *nextStart, Segment *segment) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto c = m_index.find(camera);
    if (c == m_index.end())
        return false;
    auto it = c->second.upper_bound(startMs);
    if (it == c->second.end())
        return false;
    *nextStart = it->first;
    *segment = it->second;
    return true;
}

QRecorderPacketPtr QRecorderArchive::keyAt(int camera, qint64 timeMs)
{
    QRecorderArchiveReader reader(this, camera);
    if (!reader.seek(timeMs))
        return nullptr;
    QRecorderPacketPtr p = reader.next();
    while (p && p->isAudio())
        p = reader.next();
    return p && p->key ? p : nullptr;
}

QRecorderArchiveReader::QRecorderArchiveReader(QRecorderArchive *archive, int camera)
    : m_archive(archive)
    , m_camera(camera)
{ }

QRecorderArchiveReader::~QRecorderArchiveReader()
{
    if (m_file)
        fclose(m_file);
}

bool QRecorderArchiveReader::openSegment(qint64 startMs, long offset)
{
    if (m_file)
        fclose(m_file);
    m_file = nullptr;
    m_peeked.reset();
    qint64 start = 0;
    QRecorderArchive::Segment s;
    if (!m_archive->findSegment(m_camera, startMs, &start, &s) || start != startMs)
        return false;
    m_file = fopen(QFile::encodeName(s.path).constData(), "rb");
    if (!m_file)
        return false;
    m_segmentStart = start;
    return fseek(m_file, offset, SEEK_SET) == 0;
}

bool QRecorderArchiveReader::seek(qint64 timeMs)
{
    qint64 start = 0;
    QRecorderArchive::Segment s;
    if (!m_archive->findSegment(m_camera, timeMs, &start, &s) || !openSegment(start, 0))
        return false;
    // The last key picture at or before timeMs.
    long keyOffset = 0;
    while (true) {
        const long at = ftell(m_file);
        QRecorderPacketPtr p = readSegmentRecord(m_file);
        if (!p || p->timeMs > timeMs)
            break;
        if (p->key && !p->isAudio())
            keyOffset = at;
    }
    return openSegment(start, keyOffset);
}

QRecorderPacketPtr QRecorderArchiveReader::next()
{
    if (m_peeked) {
        QRecorderPacketPtr p = std::move(m_peeked);
        m_peeked.reset();
        return p;
    }
    while (m_file) {
        const long at = ftell(m_file);
        QRecorderPacketPtr p = readSegmentRecord(m_file);
        if (p)
            return p;
        qint64 next = 0;
        QRecorderArchive::Segment s;
        if (!m_archive->nextSegment(m_camera, m_segmentStart, &next, &s)) {
            // The end of what is recorded so far: stay here for more.
            fseek(m_file, at, SEEK_SET);
            return nullptr;
        }
        if (!openSegment(next, 0))
            return nullptr;
    }
    return nullptr;
}

qint64 QRecorderArchiveReader::position()
{
    if (!m_peeked)
        m_peeked = next();
    return m_peeked ? m_peeked->timeMs : 0;
}
