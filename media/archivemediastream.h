#pragma once

// The archive media stream: merges every source attached to it into one
// stream ordered by time, so that the archive player steps through the
// recordings of several cameras as one timeline. The player asks for the
// time of the next frame, steps the source that holds it, seeks all sources
// together and sets direction and speed for all of them.
//
// Thread: the player calls from its archive thread; sources report changes
// from their own threads and those reports are moved to the given queue (the
// core task scheduler), which handles them without the reporter waiting. A
// recursive lock guards everything and is held while sources are called (a
// source may call back on the same thread) and while the observer is told.
// Ownership: neither the sources nor the observer are counted or owned; each
// detaches (removes itself) before it goes away. Reports still queued when
// the stream is deleted must have been dropped from the queue first (the
// application's stop sequence clears the core task scheduler).

#include "media/ifarchive.h"

#include "core/functiontask.h"

#include <QHash>
#include <QRecursiveMutex>

#include <map>

class QCoreArchiveMediaStream final : public IfMediaStream, public IfMediaStreamObserver
{
public:
    // queue: where the sources' reports are handled; not owned.
    explicit QCoreArchiveMediaStream(IfTaskQueue *queue);
    ~QCoreArchiveMediaStream() override = default;
    QCoreArchiveMediaStream(const QCoreArchiveMediaStream &) = delete;
    QCoreArchiveMediaStream &operator=(const QCoreArchiveMediaStream &) = delete;

    bool attach(IfMediaStream *source);
    bool detach(IfMediaStream *source);

    // IfMediaStream.
    bool setObserver(IfMediaStreamObserver *observer) override;
    bool removeObserver(IfMediaStreamObserver *observer) override;
    bool hasObserver() override;
    qint64 beginTime() override;
    qint64 endTime() override;
    qint64 currentTime() override;
    void setPlayMode(int direction, int speed) override;
    int direction() override;
    int speed() override;
    bool seek(qint64 time) override;
    qint64 nextFrameTime() override;
    bool step() override;

    // IfMediaStreamObserver: a source's report, moved to the queue.
    void streamChanged(IfMediaStream *source, qint64 nextFrameTime) override;

    // Diagnostics: the source that holds the next frame, whether a seek waits
    // for its first frame, the number of attached sources.
    IfMediaStream *currentSource();
    bool isSeekPending();
    int sourceCount();

private:
    // By next frame time; a new entry goes in front of the equal times.
    using Timeline = std::multimap<qint64, IfMediaStream *>;
    struct Record
    {
        qint64 currentTime = kNoTimeYet;
        qint64 nextFrameTime = kNoTimeYet;
        // The source's entry in the timeline, where it has one: many sources
        // share a time (every offline one), so it is not looked up by time.
        bool filed = false;
        Timeline::iterator entry;
    };

    // Runs on the queue's thread.
    bool handleChange(IfMediaStream *source);
    // Files the source under the record's next frame time, unless special.
    void fileLocked(Record &record, IfMediaStream *source);
    void unfileLocked(Record &record);
    void rebuildLocked();
    bool updateLocked(IfMediaStream *source);
    void selectLocked();

    QRecursiveMutex m_lock;
    qint64 m_currentTime = kNoTimeYet;
    qint64 m_nextFrameTime = kNoTimeYet;
    int m_direction = 0;
    int m_speed = 1;
    QCoreFunction m_function;
    IfMediaStream *m_currentSource = nullptr;
    bool m_seekPending = false;
    // Whether the observer was told anything since the last seek: the first
    // answer is told even when it is the special time from before.
    bool m_seekAnswered = true;
    IfMediaStreamObserver *m_observer = nullptr;
    QHash<IfMediaStream *, Record> m_sources;
    Timeline m_timeline;
};
