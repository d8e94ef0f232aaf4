#pragma once

// The console's archive service and its players: one player per archive of
// the core archive list. A player turns the operator's commands into
// operations on its archive's playback stream and paces the stream's frames
// in real time on the service's archive thread; it also keeps the range the
// time bar shows (stored in the archive reader) and the marked intervals that
// event browsers add.
//
// Threads: commands block their caller until the archive thread ran them
// (at once when called there). The frame clock (anchors and the pending tick)
// is touched on the archive thread only; the stream's reports, which arrive
// on whichever thread changed the stream and with the stream's lock held,
// store state and syncing under the player's mutex and hand their clock work
// to the archive thread. stateChanged and syncingChanged reach the GUI thread
// as tasks of the shell's GUI scheduler, at most one of each pending. The map
// range and the marked intervals belong to the GUI thread.

#include "client/shell/archiveinterface.h"
#include "client/shell/consoleservices.h"
#include "core/coretask.h"
#include "core/functiontask.h"
#include "core/iftask.h"
#include "media/ifarchive.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class KivInterface;
class QCoreTaskScheduler;

class QKivArchivePlayer : public QObject,
                          public ArchivePlayerInterface,
                          public IfMediaStreamObserver
{
    Q_OBJECT
    Q_INTERFACES(ArchivePlayerInterface)
    // What went wrong with the last seek or read, for the status the time
    // bar shows; empty once a command or a frame followed.
    Q_PROPERTY(QString notice READ notice)

public:
    // The wall clock that paces the frames, in milliseconds since the epoch
    // (the system's unless setClock gives another, such as a virtual one).
    using Clock = std::function<qint64()>;
    static constexpr qint64 kMaxMapRange = 7776000000LL;
    // A recording still written reaches a little past the end it announced.
    static constexpr qint64 kOutsideMs = 5000;

    // Takes reader number of the application's archive list.
    QKivArchivePlayer(
        KivInterface *shell, IfTaskScheduler *archiveThread, int number, QObject *parent);
    // On the reader given (not owned), which the constructor above looks up.
    QKivArchivePlayer(KivInterface *shell, IfTaskScheduler *archiveThread, int number,
        IfArchiveReader *reader, QObject *parent);
    ~QKivArchivePlayer() override;

    void setClock(Clock clock);

    int archiveNumber() override { return m_number; }
    QString name() override;
    bool isSyncing() override;
    int state() override;
    qint64 position() override;
    int playbackSpeed() override;
    QString notice();
    void setMapRange(qint64 begin, qint64 end) override;
    qint64 mapBegin() override;
    qint64 mapEnd() override;
    void addEvents(QList<QArchMapBarEvent *> events) override;
    void removeEvents(const void *source) override;
    QList<QArchMapBarEvent *> events(QString channel) override;

    // IfMediaStreamObserver.
    void streamChanged(IfMediaStream *stream, qint64 nextFrameTime) override;

    // How often the clock re-anchored on a late or far frame, the pacing's
    // measure of its hiccups (the pacing benchmark reports it); any thread.
    int reanchorCount() const { return m_reanchors.load(std::memory_order_relaxed); }

public slots:
    qint64 minTime() override;
    qint64 maxTime() override;
    bool setPlaybackSpeed(ArchivePlayerInterface::Speed speed) override;
    bool seek(qint64 time) override;
    bool stepForw() override;
    bool stepBack() override;
    bool playForw() override;
    bool playBack() override;
    bool fastPlayForw() override;
    bool fastPlayBack() override;
    bool stop() override;

    void onConnectionStateChanged(bool connected);

signals:
    void stateChanged();
    void mapRangeChanged(qint64 begin, qint64 end);
    void eventListChanged();
    void syncingChanged();
    void seeking(qint64 time);

private:
    // Command bodies, on the archive thread.
    bool doPlayForw();
    bool doPlayBack();
    bool doFastPlayForw();
    bool doFastPlayBack();
    bool doStepForw();
    bool doStepBack();
    bool doStop();
    bool doSeek(qint64 time);
    bool doSetPlaybackSpeed(int speed);

    void setState(int state);
    // Clears the notice (a command); true when there was one.
    bool clearNotice();
    // Whether a time lies further than slack outside the recording's known
    // extent; unknown when there is none.
    bool outsideLocked(qint64 time, qint64 slack, bool unknown) const;
    void noteRange(IfMediaStream *stream);
    // A notice and its log line (written on the GUI thread).
    void tell(const QString &notice, const QString &line);
    void noteNoRecording(qint64 time);
    void noteReadFailed(qint64 time);
    void setSyncing(bool syncing, qint64 time);
    void postStateChanged();
    void postSyncingChanged();
    void post(
        QIfHolder<QCoreTaskMethod<QKivArchivePlayer>> &task, void (QKivArchivePlayer::*method)());
    void emitStateChanged();
    void emitSyncingChanged() { emit syncingChanged(); }

    // Frame clock, archive thread.
    void setClockSpeed(int speed);
    void resetAnchors();
    void dropTick();
    void resume();
    void frameTick();
    bool deliverFrame();
    void scheduleFrame(qint64 time);
    // Runs work on the archive thread: at once when there, else posted.
    void onArchiveThread(std::function<void()> work);

    QMutex m_mutex;
    KivInterface *m_shell;
    int m_state = Stopped;
    int m_number;
    bool m_syncing = false;
    qint64 m_position = 0;
    int m_speed = 16;
    QString m_notice;
    // A seek's time until its answer came.
    qint64 m_seekTime = 0;
    // The recording's extent last seen (0 when never): a seek that finds no
    // frame outside it, or is answered with a picture further than
    // kOutsideMs from it, is outside the recording.
    qint64 m_knownBegin = 0;
    qint64 m_knownEnd = 0;
    IfArchiveReader *m_reader = nullptr;
    IfMediaStream *m_stream = nullptr;
    QCoreFunction m_function;
    // Guards the two notification handles, used from several threads.
    QMutex m_notifyMutex;
    IfTaskScheduler *m_gui = nullptr;
    QIfHolder<QCoreTaskMethod<QKivArchivePlayer>> m_stateTask;
    QIfHolder<QCoreTaskMethod<QKivArchivePlayer>> m_syncingTask;
    // Log lines written on the GUI thread with the next state notification.
    QStringList m_logLines;
    int m_clockSpeed = 16;
    qint64 m_anchorMedia = 0;
    qint64 m_anchorWall = 0;
    IfTaskScheduler *m_archiveThread;
    QIfHolder<QCoreTaskMethod<QKivArchivePlayer>> m_tick;
    Clock m_clock;
    std::atomic<int> m_reanchors {0};
    QList<QArchMapBarEvent *> m_events;
    // The same records by channel, each list in list order, so that the
    // time bar's per-band queries do not scan every interval.
    QHash<QString, QList<QArchMapBarEvent *>> m_eventsByChannel;
};

class QKivArchive : public QObject, public ArchiveInterface, public IfTaskSchedulerObserver
{
    Q_OBJECT
    Q_INTERFACES(ArchiveInterface)

public:
    QKivArchive(QObject *parent, const QConsoleServices &services);
    ~QKivArchive() override;

    // Starts the archive thread and makes one player per core archive.
    void init();
    // Stops the archive thread, then deletes the players. Once.
    void shutdown();

    ArchivePlayerInterface *player(int number) override;
    QKivArchivePlayer *playerAt(int number) const;
    QCoreTaskScheduler *archiveThread() const { return m_thread.get(); }

public slots:
    int playerCount() override { return m_players.size(); }
    QObject *playerObject(int number) override { return playerAt(number); }

protected:
    void threadStarted() override;
    void threadStopping() override;

private:
    const QConsoleServices m_services;
    QList<QKivArchivePlayer *> m_players;
    std::unique_ptr<QCoreTaskScheduler> m_thread;
    bool m_started = false;
};
