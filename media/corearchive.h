#pragma once

// The archive lists of the application object and their readers. Each
// reader owns two archive media streams (the client's archive player uses
// the second) and a pair of values that the serving side sets together.
//
// Thread: any. A reader's lock guards only its name and pair; its streams
// are fixed after construction. Notifications are sent after the lock is
// released. Ownership: the application owns the archive lists, the lists own
// their readers, each reader owns its streams.

#include "core/notify.h"
#include "media/ifarchive.h"

#include <QMutex>
#include <QString>
#include <QVector>

class QCoreArchiveMediaStream;
struct IfTaskQueue;

class QCoreArchiveReader final : public IfArchiveReader
{
public:
    // queue: where the streams handle their sources' reports (the core task
    // scheduler); not owned.
    explicit QCoreArchiveReader(IfTaskQueue *queue);
    ~QCoreArchiveReader() override;
    QCoreArchiveReader(const QCoreArchiveReader &) = delete;
    QCoreArchiveReader &operator=(const QCoreArchiveReader &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    QString name() override;
    void setName(const QString &name);
    void setPair(qint64 first, qint64 second) override;
    qint64 pairFirst() override;
    qint64 pairSecond() override;
    QNotify *notifier() override { return &m_notifier; }
    IfMediaStream *secondStream() override;
    IfMediaStream *firstStream() override;
    bool attachToSecond(IfMediaStream *source) override;
    bool detachFromSecond(IfMediaStream *source) override;
    bool attachToFirst(IfMediaStream *source) override;
    bool detachFromFirst(IfMediaStream *source) override;

    QCoreArchiveMediaStream *firstStreamObject() { return m_first; }
    QCoreArchiveMediaStream *secondStreamObject() { return m_second; }

private:
    QMutex m_lock;
    QString m_name;
    qint64 m_pairFirst = 0;
    qint64 m_pairSecond = 0;
    QNotify m_notifier;
    QCoreArchiveMediaStream *m_first;
    QCoreArchiveMediaStream *m_second;
};

class QCoreArchive final : public IfArchive
{
public:
    QCoreArchive(IfTaskQueue *queue, int readerCount);
    ~QCoreArchive() override;
    QCoreArchive(const QCoreArchive &) = delete;
    QCoreArchive &operator=(const QCoreArchive &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    int readerCount() override { return m_readers.size(); }
    IfArchiveReader *reader(int index) override { return readerObject(index); }
    QCoreArchiveReader *readerObject(int index);

private:
    QVector<QCoreArchiveReader *> m_readers;
};
