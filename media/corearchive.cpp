/*
 * Builds a fixed set of archive readers, each with two streams made on the given queue. A reader
 * forwards attach and detach to the matching stream and keeps its name and pair of values under
 * its lock. Readers and streams are deleted with their owner, so the plain pointers handed out are
 * valid only while the archive lives.
 */
#include "media/corearchive.h"

#include "media/archivemediastream.h"

#include <QCoreApplication>
#include <QMutexLocker>

QCoreArchiveReader::QCoreArchiveReader(IfTaskQueue *queue)
    : m_name(QCoreApplication::translate("QCoreArchiveReader", "Archive player"))
    , m_first(new QCoreArchiveMediaStream(queue))
    , m_second(new QCoreArchiveMediaStream(queue))
{ }

QCoreArchiveReader::~QCoreArchiveReader()
{
    delete m_second;
    delete m_first;
}

bool QCoreArchiveReader::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfArchiveReader>(this, id, out);
}

QString QCoreArchiveReader::name()
{
    QMutexLocker locker(&m_lock);
    return m_name;
}

void QCoreArchiveReader::setName(const QString &name)
{
    QMutexLocker locker(&m_lock);
    m_name = name;
}

// Compares and stores both values in one locked step, so a change of either one counts and an
// equal pair is silent: setting 5 and 9 twice in a row notifies at most once.
void QCoreArchiveReader::setPair(qint64 first, qint64 second)
{
    {
        QMutexLocker locker(&m_lock);
        if (first == m_pairFirst && second == m_pairSecond)
            return;
        m_pairFirst = first;
        m_pairSecond = second;
    }
    m_notifier.notify(nullptr, 0);
}

qint64 QCoreArchiveReader::pairFirst()
{
    QMutexLocker locker(&m_lock);
    return m_pairFirst;
}

qint64 QCoreArchiveReader::pairSecond()
{
    QMutexLocker locker(&m_lock);
    return m_pairSecond;
}

IfMediaStream *QCoreArchiveReader::secondStream()
{
    return m_second;
}

IfMediaStream *QCoreArchiveReader::firstStream()
{
    return m_first;
}

bool QCoreArchiveReader::attachToSecond(IfMediaStream *source)
{
    return m_second->attach(source);
}

bool QCoreArchiveReader::detachFromSecond(IfMediaStream *source)
{
    return m_second->detach(source);
}

bool QCoreArchiveReader::attachToFirst(IfMediaStream *source)
{
    return m_first->attach(source);
}

bool QCoreArchiveReader::detachFromFirst(IfMediaStream *source)
{
    return m_first->detach(source);
}

// A count of 0 or less gives an archive without readers.
QCoreArchive::QCoreArchive(IfTaskQueue *queue, int readerCount)
{
    for (int i = 0; i < readerCount; ++i)
        m_readers.append(new QCoreArchiveReader(queue));
}

QCoreArchive::~QCoreArchive()
{
    qDeleteAll(m_readers);
}

bool QCoreArchive::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfArchive>(this, id, out);
}

// An index outside the list gives null: with 2 readers, 0 and 1 are valid.
QCoreArchiveReader *QCoreArchive::readerObject(int index)
{
    return index >= 0 && index < m_readers.size() ? m_readers.at(index) : nullptr;
}
