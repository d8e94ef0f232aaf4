/*
 * Stores events as numbered, checksummed records in append-only segment files. open restores the
 * old records and counters, starts a fresh segment and then the sync thread; until it has
 * succeeded, append returns 0. After that append writes under m_lock, syncLoop brings the written
 * records to the disk without holding it, and committed deletes whole segments. While m_fd is open
 * it belongs to the last entry of m_segments.
 */
#include "server/events/dvreventjournal.h"

#include "core/ifapplog.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kJournalSource = QStringLiteral("DvrEventJournal");
// A length field above 16777216 bytes counts as damage on reading.
constexpr quint32 kMaxPayload = 16 * 1024 * 1024;

quint32 checksum(const char *data, int length)
{
    quint32 hash = 2166136261u;
    for (int i = 0; i < length; ++i) {
        // The cast keeps a byte such as 0x80 from being sign-extended to 0xffffff80, which would
        // make the result depend on whether char is signed.
        hash ^= static_cast<quint8>(data[i]);
        hash *= 16777619u;
    }
    return hash;
}

// Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void putU32(char *out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

quint32 getU32(const char *in)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<quint32>(static_cast<quint8>(in[i])) << (8 * i);
    return value;
}

// The order must match operator>> below. Records hold no format version, so a changed field list
// misreads journals already on the disk.
QDataStream &operator<<(QDataStream &out, const QDvrEvent &e)
{
    return out << e.id << e.time1 << e.time2 << e.localTime1 << e.localTime2 << e.dvrId
               << e.sourceType << e.source << e.sourceName << e.user << e.type << e.severity
               << e.message << e.value << e.flags << e.data;
}

QDataStream &operator>>(QDataStream &in, QDvrEvent &e)
{
    return in >> e.id >> e.time1 >> e.time2 >> e.localTime1 >> e.localTime2 >> e.dvrId
        >> e.sourceType >> e.source >> e.sourceName >> e.user >> e.type >> e.severity >> e.message
        >> e.value >> e.flags >> e.data;
}

// Padding to 20 digits makes the order by name equal the order by number, which open relies on.
// open also reads the number back from these 20 characters.
QString segmentName(qint64 firstSeq)
{
    return QStringLiteral("events-%1.log").arg(firstSeq, 20, 10, QLatin1Char('0'));
}

// write may take only part of the data, so the rest is offered again. An interrupted call is
// repeated; on other errors errno is left for the caller's message.
bool writeAll(int fd, const char *data, qint64 length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= n;
    }
    return true;
}
} // namespace

QDvrEventJournal::QDvrEventJournal(const QString &folder, IfAppLog *log)
    : m_folder(folder)
    , m_log(log)
{ }

QDvrEventJournal::~QDvrEventJournal()
{
    {
        QMutexLocker locker(&m_lock);
        // Set under the lock, so the sync thread cannot miss the wake between its check and its
        // wait. The lock is released before the join because the thread needs it to leave its
        // loop.
        m_stop = true;
        m_wake.wakeAll();
    }
    if (m_syncThread.joinable())
        m_syncThread.join();
    // syncLoop stops without a last round, so records appended since its latest sync are flushed
    // here.
    if (m_fd >= 0) {
        ::fdatasync(m_fd);
        ::close(m_fd);
    }
}

void QDvrEventJournal::log(const QString &text)
{
    if (m_log)
        m_log->log(text, kJournalSource, QStringLiteral("Core"));
}

QByteArray QDvrEventJournal::encodeRecord(qint64 seq, const QDvrEvent &event)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // Pinned here and in readSegment, so that a newer Qt keeps the same encoding. The checksum
        // below covers the payload, not the length.
        out.setVersion(QDataStream::Qt_5_15);
        out << seq << event;
    }
    QByteArray record(8, Qt::Uninitialized);
    putU32(record.data(), static_cast<quint32>(payload.size()));
    putU32(record.data() + 4, checksum(payload.constData(), payload.size()));
    record += payload;
    return record;
}

// last carries the highest number across segments, and each record must exceed it. Damage still
// returns true; false means the file could not be opened. Example: two 108-byte records and a cut
// third in 250 bytes leave 34 at offset 216; a length of 100 exceeds the remaining 26, so the file
// is cut to 216.
bool QDvrEventJournal::readSegment(
    const QString &path, QList<QDvrQueuedEvent> *replay, qint64 *last)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    qint64 offset = 0;
    while (offset < bytes.size()) {
        const qint64 left = bytes.size() - offset;
        bool good = left >= 8;
        quint32 length = 0;
        if (good) {
            length = getU32(bytes.constData() + offset);
            // The length tests come first, so the checksum never reads past the end of the buffer.
            good = length <= kMaxPayload && left - 8 >= length
                && checksum(bytes.constData() + offset + 8, static_cast<int>(length))
                    == getU32(bytes.constData() + offset + 4);
        }
        QDvrQueuedEvent entry;
        if (good) {
            QDataStream in(bytes.mid(offset + 8, length));
            in.setVersion(QDataStream::Qt_5_15);
            in >> entry.journalSeq >> entry.event;
            good = in.status() == QDataStream::Ok && entry.journalSeq > *last;
        }
        if (!good) {
            log(QStringLiteral("Dropping a damaged end of the event journal %1: %2 bytes at "
                               "offset %3")
                    .arg(QDir(m_folder).relativeFilePath(path))
                    .arg(left)
                    .arg(offset));
            if (!QFile::resize(path, offset))
                log(QStringLiteral("Cannot cut the event journal %1").arg(path));
            break;
        }
        *last = entry.journalSeq;
        replay->append(std::move(entry));
        offset += 8 + length;
    }
    return true;
}

bool QDvrEventJournal::open(QList<QDvrQueuedEvent> *replay, QString *error)
{
    QMutexLocker locker(&m_lock);
    // A second call succeeds without filling replay.
    if (m_fd >= 0)
        return true;
    QDir dir(m_folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1").arg(m_folder);
        return false;
    }
    QFile idFile(dir.filePath(QStringLiteral("journal.id")));
    if (idFile.open(QIODevice::ReadOnly))
        m_id = QString::fromLatin1(idFile.readAll().trimmed());
    idFile.close();
    // A missing or empty file gets a new id.
    if (m_id.isEmpty()) {
        m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!idFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || idFile.write(m_id.toLatin1()) != m_id.size() || !idFile.flush()) {
            if (error)
                *error = QStringLiteral("Cannot write %1").arg(idFile.fileName());
            return false;
        }
        ::fsync(idFile.handle());
        idFile.close();
    }
    QStringList names = dir.entryList({QStringLiteral("events-*.log")}, QDir::Files, QDir::Name);
    qint64 last = 0;
    for (const QString &name : names) {
        Segment segment;
        segment.path = dir.filePath(name);
        bool ok = false;
        segment.firstSeq = name.mid(7, 20).toLongLong(&ok);
        if (!ok)
            continue;
        // Keeps numbering from falling back when older segments are gone: an empty segment
        // starting at 501 still makes 501 the next number.
        last = std::max(last, segment.firstSeq - 1);
        if (!readSegment(segment.path, replay, &last)) {
            if (error)
                *error = QStringLiteral("Cannot read %1").arg(segment.path);
            return false;
        }
        segment.lastSeq = std::max(last, segment.firstSeq - 1);
        // Removal also frees the name, which startSegment may be about to use for the same first
        // number.
        if (segment.lastSeq < segment.firstSeq) {
            QFile::remove(segment.path); // nothing in it
            continue;
        }
        m_segments.append(segment);
    }
    // What was read back counts as synced, so the sync thread sleeps until the first append.
    m_nextSeq = last + 1;
    m_syncedSeq = last;
    m_durableSeq = last;
    if (!startSegment(m_nextSeq, error))
        return false;
    m_syncThread = std::thread([this] { syncLoop(); });
    return true;
}

// The caller holds m_lock. The new file is opened before the old one is closed, so on failure
// appending goes on in the old segment.
bool QDvrEventJournal::startSegment(qint64 firstSeq, QString *error)
{
    Segment segment;
    segment.path = QDir(m_folder).filePath(segmentName(firstSeq));
    segment.firstSeq = firstSeq;
    segment.lastSeq = firstSeq - 1;
    const int fd = ::open(QFile::encodeName(segment.path).constData(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2")
                         .arg(segment.path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // syncLoop duplicates only the current descriptor, so the old file's remaining records must be
    // synced before the switch.
    if (m_fd >= 0) {
        ::fdatasync(m_fd);
        ::close(m_fd);
    }
    m_fd = fd;
    m_segments.append(segment);
    // The new file's name must survive a crash as well.
    const int dirFd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool QDvrEventJournal::isOpen() const
{
    QMutexLocker locker(&m_lock);
    return m_fd >= 0;
}

qint64 QDvrEventJournal::append(const QDvrEvent &event)
{
    QMutexLocker locker(&m_lock);
    if (m_fd < 0)
        return 0;
    const qint64 seq = m_nextSeq;
    const QByteArray record = encodeRecord(seq, event);
    if (!writeAll(m_fd, record.constData(), record.size())) {
        log(QStringLiteral("Cannot append to the event journal: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 0;
    }
    // Advanced only after a complete write, so a failed append uses up no number. The record may
    // not be on the disk yet; syncedSeq tells when it is.
    ++m_nextSeq;
    m_segments.last().lastSeq = seq;
    m_wake.wakeAll();
    return seq;
}

void QDvrEventJournal::committed(qint64 seq)
{
    QMutexLocker locker(&m_lock);
    if (m_fd < 0)
        return;
    Segment &active = m_segments.last();
    // Segments change only here and in open, once the active one is full and wholly stored. With
    // records 1 to 20000, seq 20000 starts a segment at 20001 and the loop deletes the old one;
    // seq 19999 changes nothing. startSegment appends to the list, so active must not be used
    // after it.
    if (active.lastSeq <= seq && active.lastSeq - active.firstSeq + 1 >= kRecordsPerSegment)
        startSegment(m_nextSeq, nullptr);
    while (m_segments.size() > 1 && m_segments.first().lastSeq <= seq) {
        QFile::remove(m_segments.first().path);
        m_segments.removeFirst();
    }
}

void QDvrEventJournal::syncLoop()
{
    QMutexLocker locker(&m_lock);
    while (true) {
        while (!m_stop && m_syncedSeq >= m_nextSeq - 1)
            m_wake.wait(&m_lock);
        if (m_stop)
            break;
        // Covers all records appended so far: if 2 to 50 arrive while 1 is being synced, the next
        // round handles them together.
        const qint64 target = m_nextSeq - 1;
        // committed may close m_fd while the lock is released; the duplicate stays usable.
        const int fd = ::dup(m_fd);
        const Sync sync = m_sync;
        locker.unlock();
        int error = fd >= 0 ? 0 : errno;
        if (fd >= 0)
            error = sync ? sync(fd) : (::fdatasync(fd) == 0 ? 0 : errno);
        const bool ok = error == 0;
        if (fd >= 0)
            ::close(fd);
        locker.relock();
        // Logged once per run of failures, not at each sync.
        if (!ok && !m_syncError)
            log(QStringLiteral("Cannot sync the event journal: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(error))));
        m_syncError = !ok;
        // Advances on failure too; otherwise flush would keep waiting and this loop would retry
        // without pause.
        m_syncedSeq = std::max(m_syncedSeq, target);
        if (ok)
            m_durableSeq = std::max(m_durableSeq, target);
        m_synced.wakeAll();
        // Released because a listener may call syncedSeq, which takes this non-recursive mutex.
        locker.unlock();
        m_syncNotify.notify();
        locker.relock();
    }
    m_synced.wakeAll();
}

bool QDvrEventJournal::flush()
{
    QMutexLocker locker(&m_lock);
    // Fixed at entry, so later appends do not prolong the wait.
    const qint64 target = m_nextSeq - 1;
    while (!m_stop && m_syncedSeq < target)
        m_synced.wait(&m_lock);
    return !m_syncError;
}

qint64 QDvrEventJournal::syncedSeq() const
{
    QMutexLocker locker(&m_lock);
    // Not m_syncedSeq: if 40 was synced and the try for 50 failed, this is still 40.
    return m_durableSeq;
}

bool QDvrEventJournal::syncFailed() const
{
    QMutexLocker locker(&m_lock);
    return m_syncError;
}

void QDvrEventJournal::setSync(Sync sync)
{
    QMutexLocker locker(&m_lock);
    // syncLoop copies the function under the lock, so a running sync keeps the old one. An empty
    // function brings back fdatasync.
    m_sync = std::move(sync);
}

qint64 QDvrEventJournal::lastSeq() const
{
    QMutexLocker locker(&m_lock);
    return m_nextSeq - 1;
}

int QDvrEventJournal::segmentCount() const
{
    QMutexLocker locker(&m_lock);
    // Includes the active segment even while empty, so a new journal has 1.
    return m_segments.size();
}
