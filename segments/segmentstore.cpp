/*
 * Stores coded frames as segment files in one folder per key and finds them again through an index
 * in memory. A writer appends a frame, flushes it and then updates the index entry; on closing it
 * renames the file and lets retention run. A reader asks the index for a segment by time and reads
 * the file itself, so the index is what joins the two. Files from an earlier run are known only
 * after rebuild(). Writers and readers keep plain pointers, so the store or index must outlive
 * them.
 */
#include "segments/segmentstore.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace {

// Marks a folder name as encoded. segmentFolderKey() cuts off two characters by number, so a
// change of length here must be followed there.
const char kKeyPrefix[] = "c_";

// "1700-1900.seg" gives 1700 and 1900. "1700.seg" gives an end of -1, by which rebuild() knows a
// segment that was never closed.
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

// A key that can stand as a folder name of its own in a store of plain key
// folders: it cannot walk out of the store, nor be taken for an encoded one.
bool isPlainKey(const QString &key)
{
    if (key.isEmpty() || key.startsWith(QLatin1Char('.'))
        || key.startsWith(QLatin1String(kKeyPrefix)))
        return false;
    // isLetterOrNumber() accepts letters of every script, so the test below 128 is what limits
    // names to ASCII.
    for (const QChar c : key)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_')
            && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    return true;
}

QString closedName(const QString &folder, qint64 start, qint64 end)
{
    return QStringLiteral("%1/%2-%3.seg").arg(folder, QString::number(start), QString::number(end));
}

// Reads a segment left open to its last whole record, cuts it there and
// closes it; false when it holds no whole record (it is then removed).
bool repairSegment(const QString &folder, qint64 start, QSegmentInfo *segment)
{
    FILE *file = fopen(QFile::encodeName(segment->path).constData(), "rb");
    // The offset just behind the last record read whole. With records of 500 and 700 bytes and a
    // third cut short, it ends at 1200 and the file is cut there.
    long good = 0;
    qint64 last = start;
    QSegmentFrame frame;
    while (file && readSegmentRecord(file, &frame)) {
        good = ftell(file);
        // Frames need not be stored in strict time order, so the end is the largest time seen and
        // never less than the start.
        last = std::max(last, frame.timeMs);
    }
    if (file)
        fclose(file);
    if (good == 0) {
        QFile::remove(segment->path);
        return false;
    }
    QFile(segment->path).resize(good);
    const QString closed = closedName(folder, start, last);
    // If the rename fails, the index still gets the old path with the right end and size. The name
    // still lacks an end, so the next rebuild() repairs it again.
    if (QFile::rename(segment->path, closed))
        segment->path = closed;
    segment->endMs = last;
    segment->bytes = good;
    return true;
}

} // namespace

QByteArray segmentRecord(const QSegmentFrame &frame)
{
    QVideoLinkMediaFrame f;
    f.codec = frame.codec;
    // Every block of sound is flagged as key. Code looking for a key picture must therefore test
    // isAudio() as well, as write() and seek() do.
    f.flags = frame.key || frame.isAudio() ? QVideoLinkMediaFrame::kKey : 0u;
    f.timeMs = frame.timeMs;
    f.width = frame.width;
    f.height = frame.height;
    f.sampleRate = frame.sampleRate;
    f.sampleCount = frame.sampleCount;
    f.payload = frame.data.constData();
    f.payloadSize = frame.data.size();
    const QByteArray body = writeVideoLinkMediaFrame(f);
    // Returned without a length in front, so that callers can recognize a refused frame by
    // isEmpty().
    if (body.isEmpty())
        return body;
    // The length counts the body alone: a body of 1000 bytes makes a record of 1004.
    QByteArray record(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(body.size(), record.data());
    return record + body;
}

bool readSegmentRecord(FILE *file, QSegmentFrame *frame)
{
    unsigned char head[4];
    if (fread(head, 1, 4, file) != 4)
        return false;
    const qint32 length = qFromLittleEndian<qint32>(head);
    // Checked before the buffer is made, so a damaged length can ask for neither a negative nor a
    // huge allocation.
    if (length < QVideoLinkMediaFrame::kHeaderSize
        || length > QVideoLinkMediaFrame::kHeaderSize + QVideoLinkMediaFrame::kMaxPayload)
        return false;
    QByteArray body(length, Qt::Uninitialized);
    if (fread(body.data(), 1, size_t(length), file) != size_t(length))
        return false;
    QVideoLinkMediaFrame f;
    if (!readVideoLinkMediaFrame(body.constData(), body.size(), f))
        return false;
    frame->codec = f.codec;
    frame->key = f.key();
    frame->timeMs = f.timeMs;
    frame->width = f.width;
    frame->height = f.height;
    frame->sampleRate = f.sampleRate;
    frame->sampleCount = f.sampleCount;
    // Makes a copy of the payload, because body ends with this call.
    frame->data = QByteArray(f.payload, f.payloadSize);
    return true;
}

// "cam/1" becomes "c_cam%2F1", one folder level. The prefix also keeps a key such as ".." from
// being a path step.
QString segmentKeyFolder(const QString &key)
{
    return QLatin1String(kKeyPrefix) + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

QString segmentFolderKey(const QString &folder)
{
    if (!folder.startsWith(QLatin1String(kKeyPrefix)) || folder.size() <= 2)
        return QString();
    return QUrl::fromPercentEncoding(folder.mid(2).toLatin1());
}

// ---------------------------------------------------------------------------

QSegmentStore::QSegmentStore(const QString &folder, qint64 maxBytes, KeyFolders keyFolders)
    : m_folder(folder)
    , m_keyFolders(keyFolders)
    , m_maxBytes(maxBytes)
{ }

QSegmentStore::~QSegmentStore() = default;

void QSegmentStore::setMaxBytes(qint64 maxBytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_maxBytes = maxBytes;
    }
    // Called after the lock is released, since it takes the same mutex, which is not recursive.
    enforceRetention();
}

qint64 QSegmentStore::maxBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxBytes;
}

void QSegmentStore::setMaxAgeMs(qint64 maxAgeMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_maxAgeMs = maxAgeMs;
    }
    enforceRetention();
}

// In a plain store "camera1" stays as it is, while "c_1" becomes "c_c_1". folderKey() can thus
// tell the two forms apart and return the same key.
QString QSegmentStore::folderName(const QString &key) const
{
    return m_keyFolders == KeyFolders::Plain && isPlainKey(key) ? key : segmentKeyFolder(key);
}

QString QSegmentStore::folderKey(const QString &name) const
{
    if (m_keyFolders == KeyFolders::Plain && isPlainKey(name))
        return name;
    return segmentFolderKey(name);
}

QString QSegmentStore::keyFolder(const QString &key) const
{
    return m_folder + QLatin1Char('/') + folderName(key);
}

bool QSegmentStore::rebuild(const std::atomic_bool *cancel, const QStringList &onlyKeys)
{
    // Filled without the lock, so the store stays usable during a long scan, and a cancelled scan
    // leaves m_index alone.
    std::map<QString, std::map<qint64, QSegmentInfo>> index;
    const QStringList folders = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        const QString key = folderKey(name);
        // An empty key means a folder that is not of this store's naming. Keys left out through
        // onlyKeys lose their closed segments from the index, though their files stay.
        if (key.isEmpty() || (!onlyKeys.isEmpty() && !onlyKeys.contains(key)))
            continue;
        const QString folder = m_folder + QLatin1Char('/') + name;
        const QFileInfoList files
            = QDir(folder).entryInfoList({QStringLiteral("*.seg")}, QDir::Files);
        for (const QFileInfo &info : files) {
            // Asked before each file. Repairs already made on disk remain when the scan is
            // cancelled.
            if (cancel && cancel->load())
                return false;
            qint64 start = 0, end = 0;
            if (!parseName(info.fileName(), &start, &end))
                continue;
            QSegmentInfo s;
            s.startMs = start;
            s.endMs = end;
            s.path = info.absoluteFilePath();
            s.bytes = info.size();
            if (end < 0 && !repairSegment(folder, start, &s))
                continue;
            index[key][start] = s;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Segments being written by a writer of this store stay as they are.
        for (auto &k : m_index)
            for (auto &s : k.second)
                if (s.second.open)
                    index[k.first][s.first] = s.second;
        m_index = std::move(index);
    }
    enforceRetention();
    return true;
}

std::unique_ptr<QSegmentStore::Writer> QSegmentStore::writer(const QString &key, qint64 segmentMs)
{
    // The constructor is private to the store's friends, so std::make_unique could not call it.
    return std::unique_ptr<Writer>(new Writer(this, key, segmentMs));
}

// The start time identifies a segment, so a writer's repeated calls replace one entry: it grows
// with each record and at last turns from open to closed.
void QSegmentStore::put(const QString &key, const QSegmentInfo &segment)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_index[key][segment.startMs] = segment;
}

void QSegmentStore::drop(const QString &key, qint64 startMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto k = m_index.find(key);
    if (k == m_index.end())
        return;
    k->second.erase(startMs);
    // A key without segments goes too, so that keys() does not list it.
    if (k->second.empty())
        m_index.erase(k);
}

QStringList QSegmentStore::keys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    for (const auto &k : m_index)
        out.append(k.first);
    return out;
}

std::vector<QSegmentSpan> QSegmentStore::spans(const QString &key, qint64 fromMs, qint64 toMs) const
{
    std::vector<QSegmentSpan> out;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto k = m_index.find(key);
    if (k == m_index.end())
        return out;
    for (const auto &s : k->second) {
        const qint64 start = s.first, end = s.second.endMs;
        // A toMs of 0 or less leaves the range open at its end. Segments that touch the range
        // count whole and are not clipped to it.
        if ((toMs > 0 && start > toMs) || end < fromMs)
            continue;
        // Gaps of up to 2000 ms are bridged: 1000-5000 and 6500-9000 become 1000-9000, while a
        // segment starting at 11500 begins a new span.
        if (!out.empty() && start - out.back().endMs <= 2000)
            out.back().endMs = std::max(out.back().endMs, end);
        else
            out.push_back({start, end});
    }
    return out;
}

qint64 QSegmentStore::totalBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    qint64 total = 0;
    for (const auto &k : m_index)
        for (const auto &s : k.second)
            total += s.second.bytes;
    return total;
}

qint64 QSegmentStore::firstTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    qint64 first = 0;
    // Each inner map is sorted by start, so its first entry is enough; 0 stands for nothing found
    // yet.
    for (const auto &k : m_index)
        if (!k.second.empty() && (first == 0 || k.second.begin()->first < first))
            first = k.second.begin()->first;
    return first;
}

void QSegmentStore::enforceRetention()
{
    enforceRetention(QDateTime::currentMSecsSinceEpoch());
}

void QSegmentStore::enforceRetention(qint64 nowMs)
{
    // Paths are gathered under the lock and the files deleted after it, so slow disk work does not
    // hold up readers and writers.
    std::vector<QString> doomed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_maxBytes <= 0 && m_maxAgeMs <= 0)
            return;
        const qint64 oldest = m_maxAgeMs > 0 ? nowMs - m_maxAgeMs : 0;
        qint64 total = 0;
        for (const auto &k : m_index)
            for (const auto &s : k.second)
                total += s.second.bytes;
        // Takes one segment per pass until both limits are met. With 400, 400 and 300 bytes and a
        // limit of 800, the first goes and the remaining 700 end the loop.
        while (true) {
            // The oldest closed segment of all keys.
            const QString *key = nullptr;
            qint64 start = 0;
            for (const auto &k : m_index)
                for (const auto &s : k.second)
                    if (!s.second.open && (!key || s.first < start)) {
                        key = &k.first;
                        start = s.first;
                    }
            if (!key)
                break;
            auto &segments = m_index[*key];
            // The total includes open segments, which are never chosen, so closed ones make room
            // for those being written.
            const bool tooMuch = m_maxBytes > 0 && total > m_maxBytes;
            const bool tooOld = oldest > 0 && segments[start].endMs < oldest;
            if (!tooMuch && !tooOld)
                break;
            // Size and path must be read before the erase, which destroys the entry.
            total -= segments[start].bytes;
            doomed.push_back(segments[start].path);
            segments.erase(start);
            if (segments.empty())
                m_index.erase(*key);
        }
    }
    for (const QString &path : doomed)
        QFile::remove(path);
}

void QSegmentStore::removeKey(const QString &key)
{
    std::vector<QString> doomed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto k = m_index.find(key);
        if (k == m_index.end())
            return;
        // An open segment keeps its file and its entry, because its writer is still using both.
        for (const auto &s : k->second)
            if (!s.second.open)
                doomed.push_back(s.second.path);
        for (auto it = k->second.begin(); it != k->second.end();)
            it = it->second.open ? std::next(it) : k->second.erase(it);
        if (k->second.empty())
            m_index.erase(k);
    }
    for (const QString &path : doomed)
        QFile::remove(path);
}

bool QSegmentStore::findSegment(const QString &key, qint64 timeMs, QSegmentInfo *segment) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto k = m_index.find(key);
    if (k == m_index.end() || k->second.empty())
        return false;
    // upper_bound() gives the first later start, so one step back is the wanted segment. With
    // starts 1000, 5000 and 9000, time 6000 gives 5000; time 500 has nothing before it and gives
    // 1000.
    auto it = k->second.upper_bound(timeMs);
    if (it != k->second.begin())
        --it;
    *segment = it->second;
    return true;
}

bool QSegmentStore::nextSegment(const QString &key, qint64 startMs, QSegmentInfo *segment) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto k = m_index.find(key);
    if (k == m_index.end())
        return false;
    // Strictly later, so a reader passing the start of its current segment moves on and does not
    // get the same one again.
    auto it = k->second.upper_bound(startMs);
    if (it == k->second.end())
        return false;
    *segment = it->second;
    return true;
}

// ---------------------------------------------------------------------------

QSegmentStore::Writer::Writer(QSegmentStore *store, const QString &key, qint64 segmentMs)
    : m_store(store)
    , m_key(key)
    , m_segmentMs(segmentMs)
{ }

QSegmentStore::Writer::~Writer()
{
    close();
}

bool QSegmentStore::Writer::write(const QSegmentFrame &frame)
{
    const bool keyPicture = frame.key && !frame.isAudio();
    // The length is tested at key pictures alone, so each segment can be decoded by itself. With
    // 10000 ms and a key picture every 4000 ms, the cut comes at 12000.
    if (m_file && keyPicture && frame.timeMs - m_startMs >= m_segmentMs)
        close();
    if (!m_file) {
        if (!keyPicture)
            return true;
        if (!open(frame.timeMs))
            return false;
    }
    const QByteArray record = segmentRecord(frame);
    if (record.isEmpty())
        return true; // a frame the link would refuse is not kept
    // The flush comes before put(), so a reader that finds the new size in the index can also read
    // the record through its own file handle.
    if (fwrite(record.constData(), 1, size_t(record.size()), m_file) != size_t(record.size())
        || fflush(m_file) != 0) {
        fail(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Counts whole records alone; fail() cuts the file back to this size.
    m_bytes += record.size();
    m_endMs = std::max(m_endMs, frame.timeMs);
    QSegmentInfo s;
    s.startMs = m_startMs;
    s.endMs = m_endMs;
    s.bytes = m_bytes;
    s.path = m_path;
    s.open = true;
    m_store->put(m_key, s);
    return true;
}

bool QSegmentStore::Writer::open(qint64 startMs)
{
    const QString folder = m_store->keyFolder(m_key);
    if (!QDir(m_store->m_folder).exists()) {
        // A data path that vanished is not made again below its parent.
        fail(QStringLiteral("%1 does not exist").arg(m_store->m_folder));
        return false;
    }
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("can't create %1").arg(folder));
        return false;
    }
    m_path = QStringLiteral("%1/%2.seg").arg(folder, QString::number(startMs));
    m_file = fopen(QFile::encodeName(m_path).constData(), "wb");
    if (!m_file) {
        fail(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_startMs = startMs;
    m_endMs = startMs;
    m_bytes = 0;
    m_error.clear();
    QSegmentInfo s;
    s.startMs = startMs;
    s.endMs = startMs;
    s.path = m_path;
    s.open = true;
    // Entered as open before any record exists, which keeps retention away from the file.
    m_store->put(m_key, s);
    return true;
}

void QSegmentStore::Writer::close()
{
    if (!m_file)
        return;
    fclose(m_file);
    m_file = nullptr;
    finish();
}

// Expects the file to be closed already, as close() and fail() both see to. With no whole record,
// file and entry both go.
void QSegmentStore::Writer::finish()
{
    if (m_bytes == 0) {
        QFile::remove(m_path);
        m_store->drop(m_key, m_startMs);
        return;
    }
    QString path = m_path;
    const QString closed = closedName(m_store->keyFolder(m_key), m_startMs, m_endMs);
    if (QFile::rename(m_path, closed))
        path = closed;
    QSegmentInfo s;
    s.startMs = m_startMs;
    s.endMs = m_endMs;
    s.bytes = m_bytes;
    s.path = path;
    // Replaces the open entry under the same start. From here on retention may delete the segment,
    // so it runs next.
    m_store->put(m_key, s);
    m_store->enforceRetention();
}

void QSegmentStore::Writer::fail(const QString &reason)
{
    m_error = reason;
    // When open() fails there is no file yet and just the reason is kept.
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
        // A record cut short goes; the whole ones stay a closed segment.
        QFile(m_path).resize(m_bytes);
        finish();
    }
}

// ---------------------------------------------------------------------------

QSegmentReader::QSegmentReader(const IfSegmentIndex *index, const QString &key)
    : m_index(index)
    , m_key(key)
{ }

QSegmentReader::~QSegmentReader()
{
    if (m_file)
        fclose(m_file);
}

bool QSegmentReader::openSegment(const QSegmentInfo &segment, long offset)
{
    if (m_file)
        fclose(m_file);
    m_file = fopen(QFile::encodeName(segment.path).constData(), "rb");
    if (!m_file)
        return false;
    // next() passes this start to the index to find the segment that follows.
    m_segmentStart = segment.startMs;
    return fseek(m_file, offset, SEEK_SET) == 0;
}

bool QSegmentReader::seek(qint64 timeMs)
{
    QSegmentInfo s;
    if (!m_index->findSegment(m_key, timeMs, &s) || !openSegment(s, 0))
        return false;
    // The last key picture at or before timeMs.
    long keyOffset = 0;
    QSegmentFrame frame;
    while (true) {
        // Taken before the read, because the offset wanted is where the record begins.
        const long at = ftell(m_file);
        if (!readSegmentRecord(m_file, &frame) || frame.timeMs > timeMs)
            break;
        if (frame.key && !frame.isAudio())
            keyOffset = at;
    }
    // Opens the file afresh at the key picture found. If none was at or before timeMs, the offset
    // is 0, the key picture with which a segment begins.
    return openSegment(s, keyOffset);
}

bool QSegmentReader::next(QSegmentFrame *frame)
{
    while (m_file) {
        const long at = ftell(m_file);
        if (readSegmentRecord(m_file, frame))
            return true;
        QSegmentInfo s;
        if (!m_index->nextSegment(m_key, m_segmentStart, &s)) {
            // The end of what is recorded so far: stay here for more.
            fseek(m_file, at, SEEK_SET);
            return false;
        }
        if (!openSegment(s, 0))
            return false;
    }
    return false;
}
