#pragma once

// Archive access as every layer sees it. The application object owns the
// archive lists (IfArchive) with two readers, "Remote archives" and "Local
// archives"; each reader owns two archive media streams. The serving side
// (core plug-ins) attaches its media sources to a reader's stream, which
// merges them into one time-ordered stream for the archive player. A
// recording map (IfArchiveMapEx) is an object of the object manager that
// holds, for one channel, what is recorded over a time range in 1500 cells.
//
// Times are int64 milliseconds since 1970. A stream's next frame time has two
// special values, kNoTimeYet (-1) and kNoFrame (-2); a source that goes from
// one of them to 0 is ready without a position.

#include "core/ifunknown.h"

class QNotify;
class QString;
struct IfMediaStream;

// Plain interface (no id, not counted): told by a media stream when its next
// frame time changes.
struct IfMediaStreamObserver
{
    /** Slot 0. */
    virtual void streamChanged(IfMediaStream *stream, qint64 nextFrameTime) = 0;

protected:
    virtual ~IfMediaStreamObserver() = default;
};

// Plain interface (no id, not counted), implemented by the merged archive
// stream and by every archive source. Observers are not counted: whoever set
// one removes it before it goes away.
struct IfMediaStream
{
    static constexpr qint64 kNoTimeYet = -1;
    static constexpr qint64 kNoFrame = -2;
    static bool isSpecialTime(qint64 time) { return time == kNoTimeYet || time == kNoFrame; }

    /** Slot 0: stores the observer only when none is set; true when stored. */
    virtual bool setObserver(IfMediaStreamObserver *observer) = 0;
    /** Slot 1: clears it only when it is the one stored. */
    virtual bool removeObserver(IfMediaStreamObserver *observer) = 0;
    /** Slot 2. */
    virtual bool hasObserver() = 0;
    /** Slot 3. */
    virtual qint64 beginTime() = 0;
    /** Slot 4. */
    virtual qint64 endTime() = 0;
    /** Slot 5. */
    virtual qint64 currentTime() = 0;
    /** Slot 6: direction 0 forward, 1 backward; speed passed on unchanged
        (the player uses 16 for normal speed, 256 for its fast modes). */
    virtual void setPlayMode(int direction, int speed) = 0;
    /** Slot 7. */
    virtual int direction() = 0;
    /** Slot 8. */
    virtual int speed() = 0;
    /** Slot 9. */
    virtual bool seek(qint64 time) = 0;
    /** Slot 10: kNoTimeYet or kNoFrame when there is none. */
    virtual qint64 nextFrameTime() = 0;
    /** Slot 11. */
    virtual bool step() = 0;
    /** Slot 12. */
    virtual ~IfMediaStream() = default;
};

// Owned by its archive lists. The name and the pair are guarded by the
// reader's lock; the streams are fixed after construction.
struct IfArchiveReader : IfUnknownInterface
{
    Q_IF_ID("{4E4AA50D-C825-466C-BDAE-B757CEC61296}")

    /** Slot 1: a copy. */
    virtual QString name() = 0;
    /** Slot 2: stores both and notifies (null, 0) when either differs. */
    virtual void setPair(qint64 first, qint64 second) = 0;
    /** Slots 3 and 4. */
    virtual qint64 pairFirst() = 0;
    virtual qint64 pairSecond() = 0;
    /** Slot 5. */
    virtual QNotify *notifier() = 0;
    /** Slots 6 and 7: the streams the reader owns. */
    virtual IfMediaStream *secondStream() = 0;
    virtual IfMediaStream *firstStream() = 0;
    /** Slots 8 to 11 (12 and 13 repeat 8 and 9): add a source to or remove
        it from one stream; false when already attached (not attached) or the
        source refuses the stream as its observer. */
    virtual bool attachToSecond(IfMediaStream *source) = 0;
    virtual bool detachFromSecond(IfMediaStream *source) = 0;
    virtual bool attachToFirst(IfMediaStream *source) = 0;
    virtual bool detachFromFirst(IfMediaStream *source) = 0;
    /** Slot 14: deletes both streams. */
    ~IfArchiveReader() override = default;
};

// Owned by the application object.
struct IfArchive : IfUnknownInterface
{
    Q_IF_ID("{D7AE31F5-A112-4860-9936-C8438656F96A}")

    /** Slot 1. */
    virtual int readerCount() = 0;
    /** Slot 2: null for an index outside 0 to count - 1. */
    virtual IfArchiveReader *reader(int index) = 0;
    /** Slot 3. */
    ~IfArchive() override = default;
};

// Counted. Cell i stands for the time from begin + (end - begin) × i / 1500
// on; a non-zero cell is a 32-bit ARGB colour, 0 means nothing recorded.
struct IfArchiveMap : IfUnknownObject
{
    Q_IF_ID("{8701CBC4-8B20-4A40-B8B1-1D84F47BE56A}")
    static constexpr int kCells = 1500;

    /** Slot 4: count cells sampled evenly over the range. */
    virtual void read(int *cells, int count) = 0;
    /** Slots 5 and 6. */
    virtual qint64 beginTime() = 0;
    virtual qint64 endTime() = 0;
    /** Slot 7: (null, 0) after updates, see IfArchiveMapEx::update. */
    virtual QNotify *changeNotify() = 0;
};

struct IfArchiveMapEx : IfArchiveMap
{
    Q_IF_ID("{8EF8B563-BDAB-4248-BC3D-B392465A42C0}")

    /** Slot 8: sets the range (keeping what the old cells said, projected
        onto it) and projects count values spread over the segment onto the
        cells. Told when the segment ends at the range's end or when more
        than 2000 ms passed since the previous update. */
    virtual void update(qint64 begin, qint64 end, qint64 segmentBegin, qint64 segmentEnd,
        const int *values, int count)
        = 0;

protected:
    /** Slot 9. */
    ~IfArchiveMapEx() override = default;
};
