#pragma once

// The shell's archive service as views and contexts see it: the archive
// players, by number from 0, and the marked intervals that event browsers
// hand to a player for its time bar.

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

// One marked interval of the time bar. source tells who added it (compared by
// address only); channel is the archive path of the video channel on whose
// band it is drawn, empty for every band.
struct QArchMapBarEvent
{
    const void *source = nullptr;
    qint64 begin = 0;
    qint64 end = 0;
    QColor color;
    QString text;
    QString channel;
};

class ArchivePlayerInterface
{
public:
    // A playing speed in sixteenths of real time: 16 real time, 256 fast play.
    using Speed = int;

    // The values of state().
    enum State {
        PlayForward = 0,
        PlayBack = 1,
        StepForward = 2,
        StepBack = 3,
        FastForward = 4,
        FastBack = 5,
        Stopped = 6,
        Error = 7,
    };

    /** Slot 0. */
    virtual ~ArchivePlayerInterface() = default;
    /** Slot 1: the index of the player's archive in the core archive list. */
    virtual int archiveNumber() = 0;
    /** Slot 2: the player's display name. */
    virtual QString name() = 0;
    /** Slot 3: the stream waits for data. */
    virtual bool isSyncing() = 0;
    /** Slot 4. */
    virtual int state() = 0;
    /** Slot 5: milliseconds since the epoch, 0 at first. */
    virtual qint64 position() = 0;
    /** Slots 6 and 7: the playback stream's earliest and latest time. */
    virtual qint64 minTime() = 0;
    virtual qint64 maxTime() = 0;
    /** Slots 8 and 9. */
    virtual bool setPlaybackSpeed(ArchivePlayerInterface::Speed speed) = 0;
    virtual int playbackSpeed() = 0;
    /** Slots 10 to 17: the commands; each blocks until the archive thread ran it. */
    virtual bool seek(qint64 time) = 0;
    virtual bool stepForw() = 0;
    virtual bool stepBack() = 0;
    virtual bool playForw() = 0;
    virtual bool playBack() = 0;
    virtual bool fastPlayForw() = 0;
    virtual bool fastPlayBack() = 0;
    virtual bool stop() = 0;
    /** Slots 18 to 20: the range the time bar shows; GUI thread. */
    virtual void setMapRange(qint64 begin, qint64 end) = 0;
    virtual qint64 mapBegin() = 0;
    virtual qint64 mapEnd() = 0;
    /** Slots 21 to 23: marked intervals; GUI thread. addEvents copies, events
        returns copies that the caller owns. */
    virtual void addEvents(QList<QArchMapBarEvent *> events) = 0;
    virtual void removeEvents(const void *source) = 0;
    virtual QList<QArchMapBarEvent *> events(QString channel) = 0;
};

Q_DECLARE_INTERFACE(ArchivePlayerInterface, "com.varnholt.Kiv.ArchivePlayerInterface/1.0")

class ArchiveInterface
{
public:
    /** Slot 0. */
    virtual ~ArchiveInterface() = default;
    /** Slot 1. */
    virtual int playerCount() = 0;
    /** Slot 2: null for a negative number or one not below the count. */
    virtual ArchivePlayerInterface *player(int number) = 0;
    /** Slot 3: the player as object; null where player is. */
    virtual QObject *playerObject(int number) = 0;
};

Q_DECLARE_INTERFACE(ArchiveInterface, "com.varnholt.Kiv.ArchiveInterface/1.0")
