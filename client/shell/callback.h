#pragma once

// Notifications of core objects, which arrive on any thread, delivered on the
// thread of a QObject (the GUI thread for widgets).
//
// A QCallback owns one reference to its QCallbackQueue and subscribes the
// queue to its notifiers. Every notification is queued with its parameter
// object and code, and one event is posted per queued entry; the event loop
// then emits callback(QCallbackArgs*) once per entry, oldest first. At most
// the capacity's number of entries wait; what arrives beyond is dropped and
// counted, and the count goes to the log at most once per 5000 ms.
//
// Where entries come in bursts (a second of a camera's audio at once) a
// queue may take them together instead (setCoalescing): one event is posted
// while none is waiting, and its delivery emits callback for every entry
// queued by then, oldest first, so that a burst wakes the receiver's thread
// once rather than once an entry.
//
// QNotifyObject defers an owner's own work: postNotify posts an event, and
// when the event loop gets to it the stored event is sent to the parent.

#include "core/notify.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>

class AppLogInterface;
class QCallback;

// The argument of QCallback::callback; lives on the stack of the delivering
// call. A slot that keeps the object adds its own reference.
class QCallbackArgs
{
public:
    QCallbackArgs() = default;
    QCallbackArgs(QIfHolder<IfUnknownObject> object, int code)
        : m_object(std::move(object))
        , m_code(code)
    { }
    IfUnknownObject *object() const { return m_object.get(); }
    int code() const { return m_code; }

private:
    QIfHolder<IfUnknownObject> m_object;
    int m_code = 0;
};

class QCallbackQueue final : public IfCallback
{
    Q_IF_COUNTED

public:
    // The first Qt user event type plus one.
    static constexpr int kEventType = QEvent::User + 1;
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    QCallbackQueue(QCallback *receiver, int capacity, AppLogInterface *log);
    ~QCallbackQueue() override;

    bool queryInterface(const QIfId &id, void **out) override;
    // On the notifying thread; the user pointer is not used.
    void invoke(void *user, IfUnknownInterface *parameter, int code) override;

    // True when queued (and an event posted to the receiver), false when the
    // queue is full: the notification is counted and lost.
    bool enqueue(IfUnknownInterface *parameter, int code);
    bool takeFirst(QCallbackArgs *out);
    // One event for all entries queued while it waits (see above).
    void setCoalescing(bool on);
    bool isCoalescing() const;
    // No event is posted afterwards; entries still queued are released with
    // the queue.
    void detachReceiver();

    // Replaces the clock of the rejection report (a steady clock by default)
    // and restarts it.
    void setClock(Clock clock);
    int size() const;
    int capacity() const { return m_capacity; }
    int rejected() const;

private:
    struct Entry
    {
        QIfHolder<IfUnknownObject> object;
        int code = 0;
    };

    mutable QMutex m_lock;
    QList<Entry> m_entries;
    const int m_capacity;
    QCallback *m_receiver;
    int m_rejected = 0;
    AppLogInterface *const m_log;
    Clock m_clock;
    qint64 m_reportStart = 0;
    bool m_coalescing = false;
    // Coalescing: an event is posted and not yet delivered to the end.
    bool m_eventPending = false;
};

class QCallback : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultCapacity = 1000;

    QCallback(QObject *parent, AppLogInterface *log, int capacity = kDefaultCapacity);
    // With the receiver as parent; subscribes to the notifier (when not null)
    // and connects callback(QCallbackArgs*) to the receiver's slot, given as
    // SLOT(name(...)); a slot without arguments is allowed.
    QCallback(QObject *receiver, const char *slot, IfNotify *notifier, AppLogInterface *log,
        int capacity = kDefaultCapacity);
    ~QCallback() override;

    void addSource(IfNotify *notifier);
    void removeAllSources();

    QCallbackQueue *queue() const { return m_queue.get(); }
    void setCoalescing(bool on) { m_queue->setCoalescing(on); }

signals:
    void callback(QCallbackArgs *args);

protected:
    bool event(QEvent *event) override;

private:
    AppLogInterface *const m_log;
    QIfHolder<QCallbackQueue> m_queue;
    QList<IfNotify *> m_sources;
};

class QNotifyObject : public QObject
{
    Q_OBJECT

public:
    static constexpr int kEventType = 0xfffe;

    // Takes ownership of the event.
    QNotifyObject(QObject *parent, QEvent *event);
    ~QNotifyObject() override;

    void postNotify();
    // Removes every notification still posted to this object.
    void cancelNotify();

protected:
    bool event(QEvent *event) override;

private:
    std::unique_ptr<QEvent> m_event;
};
