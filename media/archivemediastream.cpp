/*
 * Keeps the attached sources sorted by the time of their next frame and passes the chosen one off
 * as a single stream. Source reports, steps, seeks and mode changes all end in selectLocked, which
 * picks the next source from the timeline and decides whether the observer hears of it. A step or
 * a report refiles one source through updateLocked, while a seek or a new play mode rereads them
 * all through rebuildLocked. Each record in m_sources remembers its own timeline entry, so the two
 * containers have to change together.
 */
#include "media/archivemediastream.h"

#include <QMutexLocker>

#include <algorithm>

QCoreArchiveMediaStream::QCoreArchiveMediaStream(IfTaskQueue *queue)
    : m_function(queue)
{ }

bool QCoreArchiveMediaStream::attach(IfMediaStream *source)
{
    QMutexLocker locker(&m_lock);
    if (!source || m_sources.contains(source))
        return false;
    // Registered before the record is made, so a source that refuses the observer leaves nothing
    // behind in m_sources or the timeline.
    if (!source->setObserver(this))
        return false;
    // Only the new source joins the timeline: a rebuild from every source
    // made attaching n sources cost n * n / 2 calls into them (a site's
    // thousands of recorders each attach one as they connect).
    auto added = m_sources.insert(source, Record {source->currentTime(), source->nextFrameTime()});
    fileLocked(added.value(), source);
    selectLocked();
    return true;
}

bool QCoreArchiveMediaStream::detach(IfMediaStream *source)
{
    QMutexLocker locker(&m_lock);
    if (!m_sources.contains(source))
        return false;
    source->removeObserver(this);
    // The record holds the iterator into the timeline, so the entry has to go before the record
    // does; otherwise the timeline would keep a pointer to a detached source. selectLocked then
    // replaces m_currentSource, which may be this one.
    unfileLocked(m_sources[source]);
    m_sources.remove(source);
    selectLocked();
    return true;
}

bool QCoreArchiveMediaStream::setObserver(IfMediaStreamObserver *observer)
{
    QMutexLocker locker(&m_lock);
    if (m_observer)
        return false;
    m_observer = observer;
    return observer != nullptr;
}

bool QCoreArchiveMediaStream::removeObserver(IfMediaStreamObserver *observer)
{
    QMutexLocker locker(&m_lock);
    if (!m_observer || m_observer != observer)
        return false;
    m_observer = nullptr;
    return true;
}

bool QCoreArchiveMediaStream::hasObserver()
{
    QMutexLocker locker(&m_lock);
    return m_observer != nullptr;
}

qint64 QCoreArchiveMediaStream::beginTime()
{
    QMutexLocker locker(&m_lock);
    qint64 result = 0;
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        if (isSpecialTime(it.value().nextFrameTime))
            continue;
        const qint64 begin = it.key()->beginTime();
        // A begin of 0 or less counts as unknown: begins of 0, 500 and 300 give 300, and the
        // result stays 0 when no source has a positive one.
        if (begin > 0 && (result == 0 || begin < result))
            result = begin;
    }
    return result;
}

qint64 QCoreArchiveMediaStream::endTime()
{
    QMutexLocker locker(&m_lock);
    qint64 result = 0;
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        if (isSpecialTime(it.value().nextFrameTime))
            continue;
        result = std::max(result, it.key()->endTime());
    }
    return result;
}

qint64 QCoreArchiveMediaStream::currentTime()
{
    QMutexLocker locker(&m_lock);
    return m_currentTime;
}

void QCoreArchiveMediaStream::setPlayMode(int direction, int speed)
{
    QMutexLocker locker(&m_lock);
    if (direction == m_direction && speed == m_speed)
        return;
    m_direction = direction;
    m_speed = speed;
    // The sources switch first, because the rebuild asks them for frame times that may depend on
    // the new mode, and selectLocked then chooses by the new m_direction.
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it)
        it.key()->setPlayMode(direction, speed);
    rebuildLocked();
}

int QCoreArchiveMediaStream::direction()
{
    QMutexLocker locker(&m_lock);
    return m_direction;
}

int QCoreArchiveMediaStream::speed()
{
    QMutexLocker locker(&m_lock);
    return m_speed;
}

bool QCoreArchiveMediaStream::seek(qint64 time)
{
    QMutexLocker locker(&m_lock);
    bool result = true;
    // Every source is positioned, also after one refused.
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it)
        result = it.key()->seek(time) && result;
    // The requested time stands in as the current time until frames turn up. Both flags have to be
    // set before the rebuild, since its selectLocked may already complete or answer this seek.
    m_currentTime = time;
    m_seekPending = true;
    m_seekAnswered = false;
    rebuildLocked();
    return result;
}

qint64 QCoreArchiveMediaStream::nextFrameTime()
{
    QMutexLocker locker(&m_lock);
    return m_nextFrameTime;
}

bool QCoreArchiveMediaStream::step()
{
    QMutexLocker locker(&m_lock);
    IfMediaStream *source = m_currentSource;
    if (!source || m_nextFrameTime == 0 || !source->step())
        return false;
    // The position comes from the source just stepped. Refiling it alone is enough, as the others
    // keep the times they were filed under.
    m_currentTime = source->currentTime();
    updateLocked(source);
    return true;
}

// The reported time is ignored: the handler may run later, so it asks the source for its times
// afresh.
void QCoreArchiveMediaStream::streamChanged(IfMediaStream *source, qint64)
{
    using Task = QCoreFunctionTask1<bool, QCoreArchiveMediaStream, IfMediaStream *>;
    IfTaskQueue *queue = m_function.queue();
    if (!queue) {
        handleChange(source);
        return;
    }
    // Not waited for: the reporter may hold its own lock, which the handler's
    // calls into the source may need.
    QIfHolder<Task> task(new Task(this, &QCoreArchiveMediaStream::handleChange, source));
    queue->execute(task.get());
}

IfMediaStream *QCoreArchiveMediaStream::currentSource()
{
    QMutexLocker locker(&m_lock);
    return m_currentSource;
}

bool QCoreArchiveMediaStream::isSeekPending()
{
    QMutexLocker locker(&m_lock);
    return m_seekPending;
}

int QCoreArchiveMediaStream::sourceCount()
{
    QMutexLocker locker(&m_lock);
    return m_sources.size();
}

bool QCoreArchiveMediaStream::handleChange(IfMediaStream *source)
{
    QMutexLocker locker(&m_lock);
    // A source that has just become ready joins the playback where it is.
    if (updateLocked(source) && m_currentTime > 0)
        source->seek(m_currentTime);
    return true;
}

void QCoreArchiveMediaStream::fileLocked(Record &record, IfMediaStream *source)
{
    record.filed = !isSpecialTime(record.nextFrameTime);
    if (record.filed)
        record.entry = m_timeline.emplace_hint(
            m_timeline.lower_bound(record.nextFrameTime), record.nextFrameTime, source);
}

// The filed flag guards the erase, because the iterator of an unfiled record points to nothing
// valid.
void QCoreArchiveMediaStream::unfileLocked(Record &record)
{
    if (record.filed)
        m_timeline.erase(record.entry);
    record.filed = false;
}

void QCoreArchiveMediaStream::rebuildLocked()
{
    // Clearing invalidates the iterators in all records, so they must not go through unfileLocked
    // here; fileLocked gives each record a fresh flag and entry.
    m_timeline.clear();
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it) {
        it.value().currentTime = it.key()->currentTime();
        it.value().nextFrameTime = it.key()->nextFrameTime();
        fileLocked(it.value(), it.key());
    }
    selectLocked();
}

bool QCoreArchiveMediaStream::updateLocked(IfMediaStream *source)
{
    // A queued report can arrive after its source was detached. The pointer serves just as a
    // lookup key until the record is found, so a source that is gone is not called.
    auto found = m_sources.find(source);
    if (found == m_sources.end())
        return false;
    Record &record = found.value();
    unfileLocked(record);
    const qint64 next = source->nextFrameTime();
    // Compares against the previous time, so it has to be worked out before the record is
    // overwritten. It holds for the one report that moves a source from a special time to 0.
    const bool becameReady = isSpecialTime(record.nextFrameTime) && next == 0;
    record.currentTime = source->currentTime();
    record.nextFrameTime = next;
    fileLocked(record, source);
    selectLocked();
    return becameReady;
}

void QCoreArchiveMediaStream::selectLocked()
{
    qint64 time = kNoFrame;
    IfMediaStream *source = nullptr;
    if (!m_timeline.empty()) {
        auto first = m_timeline.begin();
        time = first->first;
        source = first->second;
        // Direction 1 takes the latest time, other directions the earliest: of 100, 200 and 300 it
        // picks 300 instead of 100. If the earliest entry is 0 or less, it stays selected in
        // either direction, and at 0 step refuses to advance.
        if (m_direction == 1 && time > 0) {
            auto last = std::prev(m_timeline.end());
            time = last->first;
            source = last->second;
        }
    }
    const qint64 old = m_nextFrameTime;
    // A move from one frame time to the next is not worth telling.
    bool tell = time != old && !(time > 0 && old > 0);
    // A seek completes when the selected time rises from 0 or below to a positive one. The
    // requested time then gives way to the latest position among the sources, so with sources at
    // 7100 and 7180 m_currentTime becomes 7180.
    if (m_seekPending && old <= 0 && time > 0) {
        qint64 current = 0;
        for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it)
            current = std::max(current, it.key()->currentTime());
        m_currentTime = current;
        m_seekPending = false;
        tell = true;
    }
    // Nothing to play after a seek, as before it (every source failed or has
    // no frame): still the seek's answer, which the player waits for.
    if (m_seekPending && !m_seekAnswered && isSpecialTime(time))
        tell = true;
    if (tell)
        m_seekAnswered = true;
    // Stored before the observer is told, so that an observer calling back on this thread through
    // the recursive lock sees the new selection.
    m_nextFrameTime = time;
    m_currentSource = source;
    if (tell && m_observer)
        m_observer->streamChanged(this, time);
}
