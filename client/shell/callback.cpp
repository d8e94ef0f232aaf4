/*
 * Moves notifications from the notifying thread to the thread of a QCallback. invoke and enqueue
 * store an entry and post an event under the queue's lock; QCallback::event then takes entries out
 * and emits the signal with the lock released, so slots may cause new notifications. The queue is
 * reference counted and can outlive its QCallback, which therefore detaches itself before it goes.
 * QNotifyObject does not use the queue: it posts to itself and forwards a stored event to its
 * parent.
 */
#include "client/shell/callback.h"

#include "client/shell/apploginterface.h"
#include "core/tsanannotations.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QPointer>

#include <utility>

namespace {
// Milliseconds since the first call in the process; one timer serves all queues, so only
// differences between two readings mean something.
qint64 steadyMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}
} // namespace

QCallbackQueue::QCallbackQueue(QCallback *receiver, int capacity, AppLogInterface *log)
    : m_capacity(capacity)
    , m_receiver(receiver)
    , m_log(log)
    , m_clock(steadyMs)
{
    if (m_log)
        m_reportStart = m_clock();
}

QCallbackQueue::~QCallbackQueue() = default;

bool QCallbackQueue::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<QIfAs<IfUnknownObject, IfCallback>, IfCallback>(this, id, out);
}

void QCallbackQueue::invoke(void *, IfUnknownInterface *parameter, int code)
{
    enqueue(parameter, code);
}

// Rejections are reported only when a later notification arrives. With a log and 3 rejections, a
// call 4999 ms after m_reportStart writes nothing; one at 5000 ms takes the 3, sets the count to 0
// and restarts the period.
bool QCallbackQueue::enqueue(IfUnknownInterface *parameter, int code)
{
    int report = 0;
    {
        QMutexLocker locker(&m_lock);
        if (m_log && m_rejected > 0 && m_clock() - m_reportStart >= 5000) {
            report = std::exchange(m_rejected, 0);
            m_reportStart = m_clock();
        }
    }
    // Written outside the lock: the log's own notifier may feed this queue.
    if (report > 0)
        m_log->write(QStringLiteral("QCallbackQueue: %1 events were rejected").arg(report));
    QMutexLocker locker(&m_lock);
    // With capacity 1000 the 1000th waiting entry still fits and the next is refused, so the
    // oldest entries survive and the newest are lost.
    if (m_entries.size() >= m_capacity) {
        ++m_rejected;
        return false;
    }
    // A parameter that is not a counted object cannot be kept past the call;
    // its entry carries the code alone.
    m_entries.append(
        Entry {QIfHolder<IfUnknownObject>::adopt(qIfCast<IfUnknownObject>(parameter)), code});
    if (m_coalescing && std::exchange(m_eventPending, true))
        return true; // the waiting event delivers this one too
    // The lock is still held while posting, so detachReceiver cannot return between this test and
    // postEvent.
    if (m_receiver) {
        auto *event = new QEvent(QEvent::Type(kEventType));
        // Must come before postEvent: from then on the receiver's thread may deliver and delete
        // the event. Pairs with qTsanAcquire in QCallback::event.
        qTsanRelease(event);
        QCoreApplication::postEvent(m_receiver, event);
    }
    return true;
}

// The pending flag is cleared under the same lock that finds the queue empty. Otherwise an entry
// could slip in between, rely on an event already used up and wait undelivered.
bool QCallbackQueue::takeFirst(QCallbackArgs *out)
{
    Entry entry;
    {
        QMutexLocker locker(&m_lock);
        if (m_entries.isEmpty()) {
            // The next entry posts an event of its own.
            m_eventPending = false;
            return false;
        }
        entry = m_entries.takeFirst();
    }
    *out = QCallbackArgs(std::move(entry.object), entry.code);
    return true;
}

void QCallbackQueue::setCoalescing(bool on)
{
    QMutexLocker locker(&m_lock);
    m_coalescing = on;
    // Entries already waiting have events of their own.
    m_eventPending = on && !m_entries.isEmpty();
}

bool QCallbackQueue::isCoalescing() const
{
    QMutexLocker locker(&m_lock);
    return m_coalescing;
}

void QCallbackQueue::detachReceiver()
{
    QMutexLocker locker(&m_lock);
    m_receiver = nullptr;
}

// The start is read again because times of two clocks cannot be compared. The clock is called with
// the lock held, so it must not call back into this queue.
void QCallbackQueue::setClock(Clock clock)
{
    QMutexLocker locker(&m_lock);
    m_clock = std::move(clock);
    m_reportStart = m_clock();
}

int QCallbackQueue::size() const
{
    QMutexLocker locker(&m_lock);
    return m_entries.size();
}

// Counts since the last report; without a log nothing resets it, so it is the total.
int QCallbackQueue::rejected() const
{
    QMutexLocker locker(&m_lock);
    return m_rejected;
}

QCallback::QCallback(QObject *parent, AppLogInterface *log, int capacity)
    : QObject(parent)
    , m_log(log)
    , m_queue(new QCallbackQueue(this, capacity, log))
{ }

QCallback::QCallback(
    QObject *receiver, const char *slot, IfNotify *notifier, AppLogInterface *log, int capacity)
    : QCallback(receiver, log, capacity)
{
    // Subscribing before connecting loses nothing: entries that arrive in between wait for the
    // event loop, which runs after the constructor.
    if (notifier)
        addSource(notifier);
    if (receiver && slot)
        connect(this, SIGNAL(callback(QCallbackArgs *)), receiver, slot);
}

QCallback::~QCallback()
{
    // Detached first, since notifiers on other threads may still call the queue until they are
    // removed; such entries are stored but post nothing to the dying object.
    m_queue->detachReceiver();
    removeAllSources();
}

// The notifier is kept as a plain pointer, so it must live until removeAllSources or the
// destructor has run.
void QCallback::addSource(IfNotify *notifier)
{
    if (!notifier)
        return;
    m_sources.append(notifier);
    notifier->add(m_queue.get(), nullptr);
}

void QCallback::removeAllSources()
{
    // The list is emptied before the first remove call, so a nested call finds nothing to remove
    // twice.
    const QList<IfNotify *> sources = std::exchange(m_sources, {});
    for (IfNotify *notifier : sources)
        notifier->remove(m_queue.get(), nullptr);
}

bool QCallback::event(QEvent *event)
{
    qTsanAcquire(event); // posted from another thread
    if (event->type() != QCallbackQueue::kEventType)
        return QObject::event(event);
    if (!m_queue->isCoalescing()) {
        QCallbackArgs args;
        if (m_queue->takeFirst(&args))
            emit callback(&args);
        return true;
    }
    // Every entry queued by now; a slot may end this object or change its
    // sources, so the queue is held and the object watched.
    const QIfHolder<QCallbackQueue> queue = m_queue;
    const QPointer<QCallback> alive(this);
    QCallbackArgs args;
    while (alive && queue->takeFirst(&args)) {
        emit callback(&args);
        // Drops the reference to the object now, not when the next entry overwrites it.
        args = QCallbackArgs();
    }
    return true;
}

QNotifyObject::QNotifyObject(QObject *parent, QEvent *event)
    : QObject(parent)
    , m_event(event)
{ }

QNotifyObject::~QNotifyObject() = default;

void QNotifyObject::postNotify()
{
    auto *event = new QEvent(QEvent::Type(kEventType));
    qTsanRelease(event);
    QCoreApplication::postEvent(this, event);
}

void QNotifyObject::cancelNotify()
{
    QCoreApplication::removePostedEvents(this, kEventType);
}

// The stored event is sent synchronously and stays owned here, so it serves every postNotify:
// three posts send it three times. Without a parent or a stored event nothing is sent.
bool QNotifyObject::event(QEvent *event)
{
    qTsanAcquire(event); // posted from another thread
    if (event->type() != kEventType)
        return QObject::event(event);
    if (parent() && m_event)
        QCoreApplication::sendEvent(parent(), m_event.get());
    event->ignore();
    return true;
}
