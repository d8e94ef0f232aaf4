/*
 * Paces recorded frames for playback and keeps one player per archive. Public commands are run on
 * the archive thread, where they set the state, the stream's play mode and the clock speed and
 * then call resume, which delivers the first frame at once. Each tick steps the stream and
 * schedules the next tick from the media time of the frame to come. When the stream has no frame
 * ready the ticks cease, and its report through streamChanged starts them again or ends the play.
 * State, position, notice and pending seek lie under m_mutex, while the notification tasks and log
 * lines lie under m_notifyMutex; the two are not held together.
 */
#include "client/archive/kivarchive.h"

#include "client/shell/apploginterface.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "core/ifapp.h"
#include "core/taskscheduler.h"
#include "core/timefunctions.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// A counted task running one function; the archive thread's share of the
// stream observer's work.
class QPlayerWork : public IfTask
{
    Q_IF_COUNTED
public:
    explicit QPlayerWork(std::function<void()> work)
        : m_work(std::move(work))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
    }
    void run() override { m_work(); }

private:
    std::function<void()> m_work;
};

// Any missing link gives a null reader. The player then has no stream either, and its methods
// check for that: times read 0 and commands change the state without delivering frames.
IfArchiveReader *readerOf(KivInterface *shell, int number)
{
    IfApp *app = shell ? shell->app() : nullptr;
    IfArchive *archive = app ? app->archive() : nullptr;
    return archive ? archive->reader(number) : nullptr;
}

// How long a frame may lag before the clock re-anchors, and the longest wait.
constexpr qint64 kLateMs = -200;
constexpr qint64 kLongestWaitMs = 1500;
// One tick delivers at once the frames within this many ms of the current one.
constexpr qint64 kBurstMs = 20;
// Limits a burst when many frames lie close together. The tick delivers one frame, then up to
// eleven more (counter 0 to 10), and schedules the next one.
constexpr int kBurstCount = 10;

} // namespace

QKivArchivePlayer::QKivArchivePlayer(
    KivInterface *shell, IfTaskScheduler *archiveThread, int number, QObject *parent)
    : QKivArchivePlayer(shell, archiveThread, number, readerOf(shell, number), parent)
{ }

QKivArchivePlayer::QKivArchivePlayer(KivInterface *shell, IfTaskScheduler *archiveThread,
    int number, IfArchiveReader *reader, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_number(number)
    , m_reader(reader)
    , m_stream(reader ? reader->secondStream() : nullptr)
    , m_function(archiveThread)
    , m_archiveThread(archiveThread)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_gui = shell ? shell->taskScheduler() : nullptr;
    // A refused observer does not stop construction, but this player then gets no stream reports,
    // so nothing tells it of syncing or of a seek's answer.
    if (m_stream && !m_stream->setObserver(this))
        qWarning(
            "QKivArchivePlayer: the playback stream of archive %d has another observer", number);
    // The interface is not itself known to be a QObject, hence the cast; the signal is connected
    // by its name for the same reason.
    auto *connection = dynamic_cast<QObject *>(shell ? shell->connectionManager() : nullptr);
    if (connection)
        connect(connection, SIGNAL(connectionStateChanged(bool)), this,
            SLOT(onConnectionStateChanged(bool)));
}

QKivArchivePlayer::~QKivArchivePlayer()
{
    // First of all, so that the stream stops reporting to a player whose tasks are being cancelled
    // below.
    if (m_stream)
        m_stream->removeObserver(this);
    {
        QMutexLocker locker(&m_notifyMutex);
        for (auto *task : {&m_stateTask, &m_syncingTask}) {
            if (*task)
                (*task)->cancel();
            *task = nullptr;
        }
    }
    dropTick();
    m_eventsByChannel.clear();
    // Only m_events owns the records. The channel index holds the same pointers and is just
    // cleared, as deleting through both would free each record twice.
    qDeleteAll(m_events);
}

void QKivArchivePlayer::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QString QKivArchivePlayer::name()
{
    return m_reader ? m_reader->name() : QString();
}

bool QKivArchivePlayer::isSyncing()
{
    QMutexLocker locker(&m_mutex);
    return m_syncing;
}

int QKivArchivePlayer::state()
{
    QMutexLocker locker(&m_mutex);
    return m_state;
}

qint64 QKivArchivePlayer::position()
{
    QMutexLocker locker(&m_mutex);
    return m_position;
}

int QKivArchivePlayer::playbackSpeed()
{
    QMutexLocker locker(&m_mutex);
    return m_speed;
}

QString QKivArchivePlayer::notice()
{
    QMutexLocker locker(&m_mutex);
    return m_notice;
}

// Asks the stream each time and does not use m_knownBegin, which is refreshed only around seeks
// and their answers. It gives 0 without a stream.
qint64 QKivArchivePlayer::minTime()
{
    return m_stream ? m_stream->beginTime() : 0;
}

qint64 QKivArchivePlayer::maxTime()
{
    return m_stream ? m_stream->endTime() : 0;
}

bool QKivArchivePlayer::setPlaybackSpeed(ArchivePlayerInterface::Speed speed)
{
    return m_function.call(this, &QKivArchivePlayer::doSetPlaybackSpeed, int(speed));
}

bool QKivArchivePlayer::seek(qint64 time)
{
    // Emitted in the caller's thread before the blocking call, so directly connected listeners
    // hear of the target before the position changes.
    emit seeking(time);
    return m_function.call(this, &QKivArchivePlayer::doSeek, time);
}

bool QKivArchivePlayer::stepForw()
{
    return m_function.call(this, &QKivArchivePlayer::doStepForw);
}

bool QKivArchivePlayer::stepBack()
{
    return m_function.call(this, &QKivArchivePlayer::doStepBack);
}

bool QKivArchivePlayer::playForw()
{
    return m_function.call(this, &QKivArchivePlayer::doPlayForw);
}

bool QKivArchivePlayer::playBack()
{
    return m_function.call(this, &QKivArchivePlayer::doPlayBack);
}

bool QKivArchivePlayer::fastPlayForw()
{
    return m_function.call(this, &QKivArchivePlayer::doFastPlayForw);
}

bool QKivArchivePlayer::fastPlayBack()
{
    return m_function.call(this, &QKivArchivePlayer::doFastPlayBack);
}

bool QKivArchivePlayer::stop()
{
    return m_function.call(this, &QKivArchivePlayer::doStop);
}

void QKivArchivePlayer::onConnectionStateChanged(bool)
{
    // The argument is ignored: gaining a connection stops the play just as losing one does.
    stop();
}

bool QKivArchivePlayer::doPlayForw()
{
    // Posted separately because setState notifies only when the state changes. A play command
    // given while already playing would otherwise leave the old notice on display.
    if (clearNotice())
        postStateChanged();
    // The state has to be set before resume, which reads it to decide whether to tick.
    setState(PlayForward);
    const int speed = playbackSpeed();
    if (m_stream)
        m_stream->setPlayMode(0, speed);
    setClockSpeed(speed);
    resume();
    return true;
}

bool QKivArchivePlayer::doPlayBack()
{
    if (clearNotice())
        postStateChanged();
    setState(PlayBack);
    const int speed = playbackSpeed();
    if (m_stream)
        m_stream->setPlayMode(1, speed);
    // Backwards the media times fall, so the speed is negative too and the two signs cancel in
    // scheduleFrame, giving a positive delay.
    setClockSpeed(-speed);
    resume();
    return true;
}

bool QKivArchivePlayer::doFastPlayForw()
{
    if (clearNotice())
        postStateChanged();
    setState(FastForward);
    // The fast modes use a fixed speed and leave m_speed alone, so a later normal play returns to
    // the speed the user chose.
    if (m_stream)
        m_stream->setPlayMode(0, 256);
    setClockSpeed(256);
    resume();
    return true;
}

bool QKivArchivePlayer::doFastPlayBack()
{
    if (clearNotice())
        postStateChanged();
    setState(FastBack);
    if (m_stream)
        m_stream->setPlayMode(1, 256);
    setClockSpeed(-256);
    resume();
    return true;
}

bool QKivArchivePlayer::doStepForw()
{
    if (clearNotice())
        postStateChanged();
    setState(StepForward);
    if (m_stream)
        m_stream->setPlayMode(0, 16);
    // Speed 0 makes scheduleFrame run the tick without a delay. The step state lasts until a frame
    // is delivered, and frameTick then stops the player; if the stream is still syncing, the step
    // is completed when its answer arrives.
    setClockSpeed(0);
    resume();
    return true;
}

bool QKivArchivePlayer::doStepBack()
{
    if (clearNotice())
        postStateChanged();
    setState(StepBack);
    if (m_stream)
        m_stream->setPlayMode(1, 16);
    setClockSpeed(0);
    resume();
    return true;
}

bool QKivArchivePlayer::doStop()
{
    // The stream itself is not told. Dropping the tick is what halts the frames, and the stream
    // keeps its place for the next command.
    setState(Stopped);
    resetAnchors();
    dropTick();
    return true;
}

bool QKivArchivePlayer::doSeek(qint64 time)
{
    // The result is not needed here, since postStateChanged follows below in any case.
    clearNotice();
    // The recording's extent as known before the seek: a read that then
    // fails tells itself apart from a time outside the recording.
    noteRange(m_stream);
    {
        // Set before the stream is asked, as its answer may arrive during the call and needs
        // m_seekTime. The lock must be released by then: streamChanged takes the same mutex, which
        // is not recursive.
        QMutexLocker locker(&m_mutex);
        m_position = time;
        m_seekTime = time;
        // A seek starts afresh: a failed read before it is left behind.
        if (m_state == Error)
            m_state = Stopped;
    }
    if (m_stream)
        m_stream->seek(time);
    postStateChanged();
    // A play state survives the seek, so playing goes on from the new time; a stopped player stays
    // stopped.
    resume();
    return true;
}

bool QKivArchivePlayer::doSetPlaybackSpeed(int speed)
{
    int state;
    {
        QMutexLocker locker(&m_mutex);
        // An unchanged speed returns early, which spares a running play a needless restart of its
        // clock.
        if (speed == m_speed)
            return true;
        m_speed = speed;
        state = m_state;
    }
    postStateChanged();
    // In the fast and step states the new speed is only stored, and the next normal play takes it
    // up.
    if (state == PlayForward) {
        if (m_stream)
            m_stream->setPlayMode(0, speed);
        setClockSpeed(speed);
    } else if (state == PlayBack) {
        if (m_stream)
            m_stream->setPlayMode(1, speed);
        setClockSpeed(-speed);
    }
    resume();
    return true;
}

void QKivArchivePlayer::setState(int state)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_state == state)
            return;
        m_state = state;
    }
    // Outside the lock, so that m_notifyMutex is not taken under m_mutex.
    postStateChanged();
}

bool QKivArchivePlayer::clearNotice()
{
    QMutexLocker locker(&m_mutex);
    if (m_notice.isEmpty())
        return false;
    m_notice.clear();
    return true;
}

namespace {

QString logTime(qint64 time)
{
    return QDateTime::fromMSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

bool QKivArchivePlayer::outsideLocked(qint64 time, qint64 slack, bool unknown) const
{
    // The caller holds m_mutex. With a known extent of 10000 to 20000 and a slack of 5000, the
    // time 25000 is still inside and 25001 is outside; without a known extent the caller's own
    // answer is returned.
    if (m_knownBegin <= 0)
        return unknown;
    return time < m_knownBegin - slack || time > m_knownEnd + slack;
}

void QKivArchivePlayer::noteRange(IfMediaStream *stream)
{
    const qint64 begin = stream ? stream->beginTime() : 0;
    const qint64 end = stream ? stream->endTime() : 0;
    // An empty or reversed extent is ignored and the last good one kept, so a source that is
    // briefly unavailable does not wipe what is known.
    if (begin <= 0 || end < begin)
        return;
    QMutexLocker locker(&m_mutex);
    m_knownBegin = begin;
    m_knownEnd = end;
}

void QKivArchivePlayer::tell(const QString &notice, const QString &line)
{
    {
        QMutexLocker locker(&m_mutex);
        m_notice = notice;
    }
    {
        QMutexLocker locker(&m_notifyMutex);
        // Appended, not replaced: post may cancel a waiting notification, and the lines gathered
        // so far must go out with the one that follows.
        m_logLines.append(line);
    }
    postStateChanged();
}

void QKivArchivePlayer::noteNoRecording(qint64 time)
{
    tell(tr("No recording at %1").arg(timeToStringWithSeconds(time)),
        QStringLiteral("Archive player %1: no recording at %2").arg(m_number).arg(logTime(time)));
}

void QKivArchivePlayer::noteReadFailed(qint64 time)
{
    const QString why = tr("the recorder is not connected or refused it");
    // The time is 0 when there was neither a pending seek nor a position, and the message then
    // names no time.
    if (time > 0)
        tell(
            tr("The recording at %1 could not be read: %2").arg(timeToStringWithSeconds(time), why),
            QStringLiteral("Archive player %1: reading the recording at %2 failed")
                .arg(m_number)
                .arg(logTime(time)));
    else
        tell(tr("The recording could not be read: %1").arg(why),
            QStringLiteral("Archive player %1: reading the recording failed").arg(m_number));
}

void QKivArchivePlayer::emitStateChanged()
{
    QStringList lines;
    {
        QMutexLocker locker(&m_notifyMutex);
        // Taking the lines out under the lock writes each of them once and lets the log run
        // without holding up threads that call tell.
        lines.swap(m_logLines);
    }
    if (AppLogInterface *log = m_shell ? m_shell->appLog() : nullptr)
        for (const QString &line : qAsConst(lines))
            log->write(line);
    emit stateChanged();
}

void QKivArchivePlayer::setSyncing(bool syncing, qint64 time)
{
    {
        QMutexLocker locker(&m_mutex);
        // Only a change counts. A frame report that comes while the player was not syncing
        // schedules nothing here, as the running tick or resume already drives the frames.
        if (m_syncing == syncing)
            return;
        m_syncing = syncing;
    }
    // Scheduled in a stopped state as well; frameTick looks at the state and returns.
    if (!syncing && time > 0)
        onArchiveThread([this, time] { scheduleFrame(time); });
    postSyncingChanged();
}

void QKivArchivePlayer::postStateChanged()
{
    post(m_stateTask, &QKivArchivePlayer::emitStateChanged);
}

void QKivArchivePlayer::postSyncingChanged()
{
    post(m_syncingTask, &QKivArchivePlayer::emitSyncingChanged);
}

// Always queued, also on the GUI thread, so that changes in quick succession
// end in one notification.
void QKivArchivePlayer::post(
    QIfHolder<QCoreTaskMethod<QKivArchivePlayer>> &task, void (QKivArchivePlayer::*method)())
{
    // Cancelling and replacing happen under one lock, so two threads cannot both leave a task
    // pending. The holder is kept so that the destructor can cancel it.
    QMutexLocker locker(&m_notifyMutex);
    if (task)
        task->cancel();
    task = new QCoreTaskMethod<QKivArchivePlayer>(this, method);
    if (m_gui)
        m_gui->post(task.get());
}

void QKivArchivePlayer::setClockSpeed(int speed)
{
    // A changed speed must drop the anchors, because they pair media and wall time for the old
    // speed and would make the next delay wrong. An unchanged one keeps the pacing steady.
    if (speed == m_clockSpeed)
        return;
    m_clockSpeed = speed;
    resetAnchors();
}

void QKivArchivePlayer::resetAnchors()
{
    // A media time of 0 marks the clock as not anchored; the next scheduleFrame then anchors on
    // its own frame.
    m_anchorMedia = 0;
    m_anchorWall = 0;
}

void QKivArchivePlayer::dropTick()
{
    if (m_tick)
        m_tick->cancel();
    m_tick = nullptr;
}

void QKivArchivePlayer::resume()
{
    resetAnchors();
    dropTick();
    int state;
    bool syncing;
    {
        QMutexLocker locker(&m_mutex);
        state = m_state;
        syncing = m_syncing;
    }
    // While syncing, the tick is left to the stream's answer, which starts it through setSyncing.
    // Otherwise the first frame is delivered here, before the command returns to its caller.
    if (!syncing && state != Stopped && state != Error)
        frameTick();
}

bool QKivArchivePlayer::deliverFrame()
{
    // The step is made without the mutex, since a report from within it would enter streamChanged
    // and wait for that mutex forever.
    if (!m_stream || !m_stream->step())
        return false;
    const qint64 time = m_stream->currentTime();
    QMutexLocker locker(&m_mutex);
    m_position = time;
    // A delivered frame settles the seek. A later report of no frame then counts as the end of
    // playing and not as a failed seek.
    m_seekTime = 0;
    return true;
}

void QKivArchivePlayer::frameTick()
{
    // Read afresh on each tick, as a report on another thread may have changed it since the tick
    // was scheduled.
    int state;
    {
        QMutexLocker locker(&m_mutex);
        if (m_syncing || m_state == Stopped || m_state == Error)
            return;
        state = m_state;
    }
    if (!m_stream)
        return;
    // Read before the first step and kept fixed for the whole burst. With a current time of 1000,
    // a next frame at 1020 is delivered in this tick and one at 1021 is scheduled.
    const qint64 current = m_stream->currentTime();
    if (current == 0)
        return;
    switch (state) {
    case PlayForward:
    case FastForward: {
        if (!deliverFrame())
            return;
        for (int counter = 0;; ++counter) {
            const qint64 next = m_stream->nextFrameTime();
            if (next > 0 && (next > current + kBurstMs || counter > kBurstCount)) {
                scheduleFrame(next);
                return;
            }
            if (next == 0 || !deliverFrame())
                return;
        }
    }
    case PlayBack:
    case FastBack: {
        // Backwards each tick delivers one frame, without a burst.
        if (!deliverFrame())
            return;
        const qint64 next = m_stream->nextFrameTime();
        if (next > 0)
            scheduleFrame(next);
        return;
    }
    case StepForward:
    case StepBack:
        // Without a frame the step state stays, so the step is still owed when the stream reports
        // again.
        if (deliverFrame())
            doStop();
        return;
    default:
        return;
    }
}

void QKivArchivePlayer::scheduleFrame(qint64 time)
{
    const qint64 now = m_clock();
    // The first frame after a reset becomes the anchor itself, so its delay comes to 0.
    if (m_anchorMedia == 0) {
        m_anchorMedia = time;
        m_anchorWall = now;
    }
    // One pending tick: a new schedule replaces one still waiting.
    dropTick();
    m_tick = new QCoreTaskMethod<QKivArchivePlayer>(this, &QKivArchivePlayer::frameTick);
    // Also keeps the division below from dividing by 0. The anchor just taken is of no use to a
    // step and is dropped.
    if (m_clockSpeed == 0) {
        resetAnchors();
        m_archiveThread->execute(m_tick.get());
        return;
    }
    // Speed 16 is real time. Anchored at media 10000 and wall 50000, a frame at 10040 with now
    // 50010 gives 640 / 16 + 50000 - 50010 = 30 ms. At speed 256 the 40 ms of media shrink to 2
    // ms, the fraction being cut off. Delays are counted from the anchor and not from the previous
    // frame, so small timer errors do not add up.
    qint64 delay = ((time - m_anchorMedia) * 16) / m_clockSpeed + m_anchorWall - now;
    // At -201 the lag is given up and the clock starts anew from the next frame. From -200 to -1
    // the anchors stay, so the following frames come sooner and the play catches up.
    if (delay < kLateMs) {
        resetAnchors();
        m_reanchors.fetch_add(1, std::memory_order_relaxed);
        delay = 0;
    } else if (delay < 0) {
        delay = 0;
    } else if (delay >= kLongestWaitMs) {
        resetAnchors();
        m_reanchors.fetch_add(1, std::memory_order_relaxed);
        delay = kLongestWaitMs;
    }
    m_archiveThread->postDelayed(int(delay), m_tick.get());
}

void QKivArchivePlayer::onArchiveThread(std::function<void()> work)
{
    QIfHolder<IfTask> task(new QPlayerWork(std::move(work)));
    m_archiveThread->execute(task.get());
}

// The time doubles as a code: -1 is a failed read, -2 no frame, 0 still syncing, and a positive
// value the next frame's time. Clock work is passed on with onArchiveThread because this may run
// on another thread.
void QKivArchivePlayer::streamChanged(IfMediaStream *stream, qint64 nextFrameTime)
{
    // Told with the stream's lock held: the stream is read before the mutex
    // is taken, never under it.
    if (nextFrameTime == -2 || nextFrameTime == -1) {
        // No frame came after a seek: outside the recording, or (the merged
        // stream tells a failed source as no frame too) inside it, where the
        // recorder went away or refused. The end reached by playing is no
        // news; a failure is told once.
        qint64 sought;
        bool outside;
        int state;
        bool towardsRecording;
        {
            QMutexLocker locker(&m_mutex);
            // Taking the time out lets one seek be answered once; a repeated report finds 0 and
            // does not name the seek again.
            sought = std::exchange(m_seekTime, 0);
            // Nothing known recorded: nothing is there.
            outside = outsideLocked(sought, 0, true);
            state = m_state;
            const bool forward = state == PlayForward || state == FastForward;
            const bool backward = state == PlayBack || state == FastBack;
            // Before the stream knows its extent (a source still opening)
            // a play goes on too: its pictures come once the source has them.
            towardsRecording = sought > 0
                && ((forward && (m_knownBegin <= 0 || sought < m_knownBegin))
                    || (backward && (m_knownBegin <= 0 || sought > m_knownEnd)));
        }
        // Played after a seek before the recording (or back after one past
        // its end): the play goes on from the recording's first (last)
        // picture, as the user asked.
        if (nextFrameTime == -2 && towardsRecording)
            return;
        onArchiveThread([this] {
            resetAnchors();
            dropTick();
        });
        // A failure code always ends in Error. With -2, a seek outside the extent gets the
        // no-recording notice and stops, a seek inside it counts as a failed read, and no pending
        // seek means the end was reached, which stops without a notice.
        bool failed = nextFrameTime == -1;
        if (!failed && sought > 0 && outside)
            noteNoRecording(sought);
        else if (sought > 0)
            failed = true;
        if (failed && state != Error)
            noteReadFailed(sought > 0 ? sought : position());
        setState(failed ? Error : Stopped);
        return;
    }
    if (nextFrameTime == 0) {
        // The pending seek time is kept, as the answer is still to come.
        setSyncing(true, 0);
        return;
    }
    const qint64 current = stream ? stream->currentTime() : 0;
    // The seek's answer: the recording's extent as it is now.
    noteRange(stream);
    qint64 sought;
    bool outside;
    {
        QMutexLocker locker(&m_mutex);
        m_position = current;
        sought = std::exchange(m_seekTime, 0);
        // Unlike the no-frame case, a picture did arrive, so an unknown extent is not held against
        // the seek. With a known end of 100000, a seek to 105000 passes and one to 106000 gets the
        // notice.
        outside = sought > 0 && outsideLocked(sought, kOutsideMs, false);
    }
    // Past the end (or before the beginning) the recorder shows the nearest
    // picture: said so, the picture stays.
    if (outside)
        noteNoRecording(sought);
    setSyncing(false, nextFrameTime);
}

void QKivArchivePlayer::setMapRange(qint64 begin, qint64 end)
{
    // The limit is 90 days in milliseconds, itself excluded. A refused range changes nothing and
    // emits no signal, so the time bar keeps the old one.
    if (begin >= end || end - begin >= kMaxMapRange)
        return;
    if (m_reader)
        m_reader->setPair(begin, end);
    emit mapRangeChanged(begin, end);
}

qint64 QKivArchivePlayer::mapBegin()
{
    return m_reader ? m_reader->pairFirst() : 0;
}

qint64 QKivArchivePlayer::mapEnd()
{
    return m_reader ? m_reader->pairSecond() : 0;
}

void QKivArchivePlayer::addEvents(QList<QArchMapBarEvent *> events)
{
    for (const QArchMapBarEvent *event : events) {
        if (!event)
            continue;
        // The player keeps its own copy, and the caller's records stay the caller's. Repeated
        // records are not merged: adding one twice stores it twice.
        auto *copy = new QArchMapBarEvent(*event);
        m_events.append(copy);
        m_eventsByChannel[copy->channel].append(copy);
    }
    emit eventListChanged();
}

void QKivArchivePlayer::removeEvents(const void *source)
{
    // The index is cleaned first, because its test reads the records that the second loop deletes.
    for (auto list = m_eventsByChannel.begin(); list != m_eventsByChannel.end();) {
        list->erase(
            std::remove_if(list->begin(), list->end(),
                [source](const QArchMapBarEvent *event) { return event->source == source; }),
            list->end());
        list = list->isEmpty() ? m_eventsByChannel.erase(list) : std::next(list);
    }
    for (auto it = m_events.begin(); it != m_events.end();) {
        if ((*it)->source == source) {
            delete *it;
            it = m_events.erase(it);
        } else {
            ++it;
        }
    }
    emit eventListChanged();
}

QList<QArchMapBarEvent *> QKivArchivePlayer::events(QString channel)
{
    // The caller gets fresh copies and has to delete them, so they stay valid when removeEvents
    // runs later. An unknown channel gives an empty list.
    QList<QArchMapBarEvent *> copies;
    const QList<QArchMapBarEvent *> matching = m_eventsByChannel.value(channel);
    copies.reserve(matching.size());
    for (const QArchMapBarEvent *event : matching)
        copies.append(new QArchMapBarEvent(*event));
    return copies;
}

QKivArchive::QKivArchive(QObject *parent, const QConsoleServices &services)
    : QObject(parent)
    , m_services(services)
    , m_thread(std::make_unique<QCoreTaskScheduler>(this))
{ }

QKivArchive::~QKivArchive()
{
    shutdown();
}

void QKivArchive::init()
{
    if (m_started)
        return;
    m_started = true;
    m_thread->start();
    m_thread->setPriority(QThread::HighPriority);
    IfArchive *archive = m_services.app().archive();
    const int count = archive ? archive->readerCount() : 0;
    // Players are appended in reader order, so a player's place in the list is its archive number,
    // on which playerAt relies.
    for (int i = 0; i < count; ++i)
        m_players.append(new QKivArchivePlayer(&m_services.shell(), m_thread.get(), i, this));
}

void QKivArchive::shutdown()
{
    if (m_started) {
        // The thread stops first, so that no tick or command runs on a player being deleted.
        // Deleting the players here, and not leaving them to the QObject parent, also has them
        // gone before m_thread is destroyed. A second call finds nothing left to do.
        m_thread->stop();
        m_started = false;
    }
    while (!m_players.isEmpty())
        delete m_players.takeFirst();
}

ArchivePlayerInterface *QKivArchive::player(int number)
{
    return playerAt(number);
}

QKivArchivePlayer *QKivArchive::playerAt(int number) const
{
    // Numbers out of range give null, so callers have to check the result.
    return number >= 0 && number < m_players.size() ? m_players.at(number) : nullptr;
}

void QKivArchive::threadStarted()
{
    m_services.appLog().write(QStringLiteral("Archive thread initialized"));
}

void QKivArchive::threadStopping()
{
    m_services.appLog().write(QStringLiteral("Archive thread exit"));
}
