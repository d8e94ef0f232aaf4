/*
 * Keeps the state of audio channels, inputs, outputs and doors and notifies observers when it is
 * set. State is changed under a mutex or in an atomic, and the notification follows once no lock
 * is held, so that a receiver can read the new state without waiting for the setter. A door also
 * arms a ResetTask on the scheduler with each access state, which later leads to resetAccess.
 */
#include "media/channelproxies.h"

#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/objectpath.h"

namespace {

// Channel numbers in a path count from 0 and the names from 1, so channel number 0 gives "Audio
// 1".
QString channelName(const char *pattern, const QString &path)
{
    return QString::fromLatin1(pattern).arg(QChannelPath::fromString(path).channelNumber + 1);
}

} // namespace

QAudioChannel::QAudioChannel(const QString &path)
    : m_name(channelName("Audio %1", path))
{ }

QString QAudioChannel::name()
{
    QMutexLocker locker(&m_audioMutex);
    return m_name;
}

void QAudioChannel::setName(const QString &name)
{
    {
        QMutexLocker locker(&m_audioMutex);
        m_name = name;
    }
    m_nameNotify.notify(static_cast<IfAudioChannel *>(this), 0);
}

// count refers to m_firstCount or m_secondCount, so it may be touched only under the lock. The
// notification goes out when this one count goes from 0 to 1, whatever the other count is; a
// second subscriber makes it 2 and sends nothing.
bool QAudioChannel::subscribe(int &count)
{
    bool first = false;
    {
        QMutexLocker locker(&m_audioMutex);
        first = ++count == 1;
    }
    if (first)
        m_listenersNotify.notify(static_cast<IfAudioChannel *>(this), 0);
    return true;
}

// Returns true while this count still has subscribers: going from 2 to 1 is silent, going from 1
// to 0 notifies and returns false.
bool QAudioChannel::unsubscribe(int &count)
{
    int n = 0;
    {
        QMutexLocker locker(&m_audioMutex);
        n = --count;
    }
    if (n == 0) {
        m_listenersNotify.notify(static_cast<IfAudioChannel *>(this), 0);
        return false;
    }
    return n > 0;
}

void QAudioChannel::audioFormat(int *sampleRate, int *sampleCount)
{
    if (sampleRate)
        *sampleRate = m_sampleRate.load();
    if (sampleCount)
        *sampleCount = m_sampleCount.load();
}

bool QAudioChannel::hasFirstListeners()
{
    QMutexLocker locker(&m_audioMutex);
    return m_firstCount > 0;
}

bool QAudioChannel::hasSecondListeners()
{
    QMutexLocker locker(&m_audioMutex);
    return m_secondCount > 0;
}

bool QAudioChannel::hasListeners()
{
    QMutexLocker locker(&m_audioMutex);
    return m_firstCount + m_secondCount > 0;
}

void QAudioChannel::push(QNotify &notify, IfFrame *frame)
{
    if (!frame)
        return;
    notify.notify(frame, 0);
    m_sampleRate.store(frame->meta()->sampleRate());
    m_sampleCount.store(frame->meta()->sampleCount());
}

QInput::QInput(const QString &path)
    : m_name(channelName("Input %1", path))
{ }

QString QInput::name()
{
    QMutexLocker locker(&m_mutex);
    return m_name;
}

bool QInput::isActive()
{
    QMutexLocker locker(&m_mutex);
    return m_active;
}

bool QInput::isCommitted()
{
    QMutexLocker locker(&m_mutex);
    return m_committed;
}

void QInput::commit()
{
    {
        QMutexLocker locker(&m_mutex);
        // The flag starts as true and only an activation clears it, so a commit with nothing new
        // to commit notifies nobody.
        if (m_committed)
            return;
        m_committed = true;
    }
    m_committedNotify.notify(nullptr, 0);
}

void QInput::setName(const QString &name)
{
    {
        QMutexLocker locker(&m_mutex);
        m_name = name;
    }
    m_configNotify.notify(nullptr, 0);
}

void QInput::setActive(bool active)
{
    bool uncommitted = false;
    {
        QMutexLocker locker(&m_mutex);
        if (m_active == active)
            return;
        m_active = active;
        // An activation asks for a new commit. Going inactive leaves the flag alone, so an input
        // that is already quiet again can still wait for its commit.
        if (active && m_committed) {
            m_committed = false;
            uncommitted = true;
        }
    }
    m_stateNotify.notify(nullptr, 0);
    if (uncommitted)
        m_committedNotify.notify(nullptr, 0);
}

QOutput::QOutput(const QString &path)
    : m_name(channelName("Output %1", path))
{ }

QString QOutput::name()
{
    QMutexLocker locker(&m_mutex);
    return m_name;
}

void QOutput::setName(const QString &name)
{
    {
        QMutexLocker locker(&m_mutex);
        m_name = name;
    }
    m_configNotify.notify(nullptr, 0);
}

void QOutput::setActive(bool active)
{
    // The flag is atomic because isActive reads it without the mutex. Unlike the setter of QInput,
    // this one also notifies when the value stays the same.
    m_active.store(active);
    m_stateNotify.notify(nullptr, 0);
}

// Carries the reset of one access state to the scheduler. The cancel flag is atomic because cancel
// and run can be called on different threads, and it is looked at once, when run starts; the
// generation covers a cancel that comes after that.
class QDoor::ResetTask final : public IfTaskCancellable
{
    Q_IF_COUNTED
public:
    ResetTask(QDoor *door, quint64 generation)
        : m_door(door)
        , m_generation(generation)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfTaskCancellable>(this, id, out);
    }
    void run() override
    {
        if (!m_cancelled.load(std::memory_order_acquire))
            m_door->resetAccess(m_generation);
    }
    void cancel() override { m_cancelled.store(true, std::memory_order_release); }

private:
    QDoor *m_door;
    const quint64 m_generation;
    std::atomic<bool> m_cancelled {false};
};

QDoor::QDoor(IfApp *app, const QString &path, int resetMs)
    : QDoor(app ? app->taskScheduler() : nullptr, path, resetMs)
{ }

QDoor::QDoor(IfTaskScheduler *scheduler, const QString &path, int resetMs)
    : m_name(channelName("Door %1", path))
    , m_resetMs(resetMs)
    , m_scheduler(scheduler)
{ }

QDoor::~QDoor()
{
    QMutexLocker locker(&m_mutex);
    if (m_resetTask)
        m_resetTask->cancel();
}

// The common body of the plain setters. field must be a member guarded by m_mutex. It does not
// compare values, so setting the same state again notifies again.
template <class T> void QDoor::store(T &field, const T &value, QNotify &notify)
{
    {
        QMutexLocker locker(&m_mutex);
        field = value;
    }
    notify.notify(nullptr, 0);
}

QString QDoor::name()
{
    QMutexLocker locker(&m_mutex);
    return m_name;
}

QString QDoor::layout()
{
    QMutexLocker locker(&m_mutex);
    return m_layout;
}

int QDoor::alarmState()
{
    QMutexLocker locker(&m_mutex);
    return m_alarmState;
}

int QDoor::physicalState()
{
    QMutexLocker locker(&m_mutex);
    return m_physicalState;
}

int QDoor::accessState()
{
    QMutexLocker locker(&m_mutex);
    return m_accessState;
}

int QDoor::mode()
{
    QMutexLocker locker(&m_mutex);
    return m_mode;
}

bool QDoor::supportsAction(int mode)
{
    QMutexLocker locker(&m_mutex);
    return m_supportedActions.contains(mode);
}

void QDoor::setName(const QString &name)
{
    store(m_name, name, m_configNotify);
}

void QDoor::setLayout(const QString &layout)
{
    store(m_layout, layout, m_configNotify);
}

void QDoor::setAlarmState(int state)
{
    store(m_alarmState, state, m_alarmNotify);
}

void QDoor::setPhysicalState(int state)
{
    store(m_physicalState, state, m_physicalNotify);
}

void QDoor::setMode(int mode)
{
    store(m_mode, mode, m_modeNotify);
}

void QDoor::setSupportedActions(const QList<int> &modes)
{
    {
        QMutexLocker locker(&m_mutex);
        // Lists that share their data hold the same modes, so the assignment can be skipped; the
        // notification is sent either way.
        if (!m_supportedActions.isSharedWith(modes))
            m_supportedActions = modes;
    }
    m_configNotify.notify(nullptr, 0);
}

void QDoor::setAccessState(int state)
{
    {
        QMutexLocker locker(&m_mutex);
        m_accessState = state;
        // A new state replaces the pending reset.
        if (m_resetTask)
            m_resetTask->cancel();
        // Raising the generation makes each earlier task out of date. With the default delay, a
        // state set 2 seconds after another one is reset 5 seconds after itself, 7 seconds after
        // the first.
        m_resetTask = QIfHolder<IfTaskCancellable>(new ResetTask(this, ++m_generation));
        if (m_scheduler)
            m_scheduler->postDelayed(m_resetMs, m_resetTask.get());
    }
    m_accessNotify.notify(nullptr, 0);
}

// Runs once on the core task scheduler: the reset does not arm another one.
void QDoor::resetAccess(quint64 generation)
{
    {
        QMutexLocker locker(&m_mutex);
        // A task that has passed its cancel check may still wait here for the lock while
        // setAccessState runs. It then brings, say, generation 4 while m_generation is 5, and the
        // newer state stays.
        if (generation != m_generation || !m_resetTask)
            return;
        m_accessState = kNoAccessRequest;
        m_resetTask = nullptr;
    }
    m_accessNotify.notify(nullptr, 0);
}

bool QDoor::isResetPending()
{
    QMutexLocker locker(&m_mutex);
    return !m_resetTask.isNull();
}
