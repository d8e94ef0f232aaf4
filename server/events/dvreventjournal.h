#pragma once

// The journal of the events that recorders delivered: each event is appended
// to a file below the settings root before the recorder's message is
// acknowledged, so that an acknowledged event outlives the end of the
// process. A sync thread flushes what was appended to the disk, many records
// per sync. At start the records are read back into the queue; the events
// database stores them unless its commit mark says they were stored already,
// and reports the highest stored sequence number, which lets the journal
// delete its files that hold nothing newer.
//
// Files: "<folder>/journal.id" (a random id; the commit mark in the database
// belongs to it) and segments "<folder>/events-<first sequence>.log". A
// record is
//     quint32 length of the payload | quint32 checksum | payload
// with the payload a QDataStream of the sequence number and the event's
// fields. A record that is cut or does not match its checksum ends the
// segment: the tail from there is dropped with a log line.
//
// After each sync the sync notifier is told (on the sync thread, no payload);
// syncedSeq() then names the last record known to be on the disk, so that a
// recorder's message can be acknowledged once its record is there.
//
// Thread: any; one mutex guards the files. The sync thread runs from open to
// destruction.

#include "server/events/dvreventqueue.h"

#include "core/notify.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <thread>

struct IfAppLog;

class QDvrEventJournal
{
public:
    static constexpr qint64 kRecordsPerSegment = 20000;

    QDvrEventJournal(const QString &folder, IfAppLog *log);
    ~QDvrEventJournal();
    QDvrEventJournal(const QDvrEventJournal &) = delete;
    QDvrEventJournal &operator=(const QDvrEventJournal &) = delete;

    // Reads every segment into replay (in order), then opens a new segment
    // for appending. False when the folder or a segment cannot be written.
    bool open(QList<QDvrQueuedEvent> *replay, QString *error = nullptr);
    bool isOpen() const;
    QString id() const { return m_id; }
    QString folder() const { return m_folder; }

    // Appends one record (written to the file before it returns); its
    // sequence number, or 0 when it could not be written.
    qint64 append(const QDvrEvent &event);
    // Every record up to seq is stored: segments whose records all lie at
    // or below it are deleted (never the one being appended to, which is
    // started afresh instead once it is full).
    void committed(qint64 seq);
    // Waits until every record appended so far is synced; false on a sync
    // error.
    bool flush();

    qint64 lastSeq() const;
    // Every record up to this one is on the disk; a failed sync advances
    // nothing.
    qint64 syncedSeq() const;
    // Whether the last sync failed.
    bool syncFailed() const;
    // Told after each sync, good or failed, on the sync thread.
    QNotify *syncNotifier() { return &m_syncNotify; }
    // How the sync thread puts the appended records on the disk: given the
    // segment's file descriptor, answers 0 or an errno value. fdatasync by
    // default; it runs without the journal's lock, and a replacement takes
    // effect at the next sync.
    using Sync = std::function<int(int fd)>;
    void setSync(Sync sync);
    int segmentCount() const;

    // The encoding of one record as append writes it.
    static QByteArray encodeRecord(qint64 seq, const QDvrEvent &event);

private:
    struct Segment
    {
        QString path;
        qint64 firstSeq = 0;
        qint64 lastSeq = 0; // firstSeq - 1 while empty
    };

    bool readSegment(const QString &path, QList<QDvrQueuedEvent> *replay, qint64 *last);
    bool startSegment(qint64 firstSeq, QString *error);
    void syncLoop();
    void log(const QString &text);

    const QString m_folder;
    IfAppLog *m_log;
    QString m_id;

    mutable QMutex m_lock;
    QWaitCondition m_wake; // the sync thread waits for appends
    QWaitCondition m_synced; // flush waits for syncs
    QList<Segment> m_segments; // oldest first; the last is being appended to
    int m_fd = -1;
    qint64 m_nextSeq = 1;
    qint64 m_syncedSeq = 0; // the last record a sync was tried for
    qint64 m_durableSeq = 0; // the last record a sync succeeded for
    bool m_syncError = false;
    Sync m_sync;
    QNotify m_syncNotify;
    bool m_stop = false;
    std::thread m_syncThread;
};
