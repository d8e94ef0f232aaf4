/*
 * Tests how notifications reach a slot in the GUI thread. QNotify passes each one to the queue of
 * a subscribed QCallback, and the entries are delivered when the test calls
 * QCoreApplication::processEvents(), so that call decides when results may be checked. The helper
 * classes record what arrives, while reference and subscriber counts show that deleting a callback
 * releases its entries and ends its subscription. The last test covers QNotifyObject, which posts
 * a stored event to its parent.
 */
#include "client/shell/apploginterface.h"
#include "client/shell/callback.h"
#include "tests/support/client/shell/recordinglog.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

namespace {

using tolmarc::test::RecordingLog;

// A minimal counted object whose reference count shows how many queue entries still hold it.
class CountedParameter : public IfUnknownObject
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject>(this, id, out);
    }
};

// Records the code, object and thread of each delivery. The object pointers are stored without a
// reference, so they are only good for comparing while the test holds the object itself.
class Receiver : public QObject
{
    Q_OBJECT
public slots:
    void onCallback(QCallbackArgs *args)
    {
        codes.append(args->code());
        objects.append(args->object());
        threads.append(QThread::currentThread());
    }

public:
    QList<int> codes;
    QList<IfUnknownObject *> objects;
    QList<QThread *> threads;
};

TEST(Callback, BurstWhileBusyKeepsCapacityInOrderAndReportsRejectionsLater)
{
    RecordingLog log;
    QNotify notifier;
    Receiver receiver;
    // Atomic because the queue's clock function may be called from the worker thread while it
    // notifies.
    std::atomic<qint64> now {0};
    auto *callback = new QCallback(&receiver, SLOT(onCallback(QCallbackArgs *)), &notifier, &log);
    callback->queue()->setClock([&now] { return now.load(); });

    // The GUI thread processes no events while the worker notifies.
    std::thread worker([&notifier] {
        for (int i = 0; i < 1500; ++i)
            notifier.notify(nullptr, i);
    });
    // All 1500 notifications are made before the GUI thread handles an event: 1000 fill the queue
    // and 500 are rejected. Codes 0 to 999 arriving below shows that the latest ones are refused
    // and the waiting ones kept.
    worker.join();
    EXPECT_EQ(callback->queue()->size(), 1000);
    EXPECT_EQ(callback->queue()->rejected(), 500);
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.codes.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(receiver.codes.at(i), i);
    EXPECT_EQ(receiver.threads.count(QThread::currentThread()), 1000);
    EXPECT_TRUE(log.lines.isEmpty());

    // The burst was at time 0. A notification at 4999 reports nothing yet, while the one at 5000
    // writes a single line for all 500 rejections.
    now = 4999;
    notifier.notify(nullptr, 2000);
    EXPECT_TRUE(log.lines.isEmpty());
    now = 5000;
    QIfHolder<CountedParameter> parameter(new CountedParameter);
    notifier.notify(parameter.get(), 2001);
    EXPECT_EQ(log.lines, QStringList {"QCallbackQueue: 500 events were rejected"});
    now = 20000;
    notifier.notify(nullptr, 2002);
    EXPECT_EQ(log.lines.size(), 1); // nothing rejected since the report

    // mid(1000) skips the burst, leaving the three later notifications in order.
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.codes.mid(1000), (QList<int> {2000, 2001, 2002}));
    EXPECT_EQ(
        receiver.objects.mid(1000), (QList<IfUnknownObject *> {nullptr, parameter.get(), nullptr}));
    // Must come before the checks below, which expect only the test's own reference and no
    // subscriber to remain.
    delete callback;
    EXPECT_EQ(parameter->refCount(), 1);
    EXPECT_EQ(notifier.subscriberCount(), 0);
}

TEST(Callback, DestroyedWithWaitingEntriesEmitsNothingAndReleasesThem)
{
    QNotify notifier;
    Receiver receiver;
    auto *parameter = new CountedParameter;
    QIfHolder<CountedParameter> held(parameter);
    auto *callback
        = new QCallback(&receiver, SLOT(onCallback(QCallbackArgs *)), &notifier, nullptr);
    for (int i = 0; i < 3; ++i)
        notifier.notify(parameter, i);
    // One reference belongs to the holder and one to each of the three waiting entries.
    EXPECT_EQ(parameter->refCount(), 4);
    delete callback;
    EXPECT_EQ(parameter->refCount(), 1);
    // Shows that no event left over from the deleted callback reaches the receiver.
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.codes.isEmpty());
}

TEST(Callback, SlotWithoutArgumentsAndSeveralSources)
{
    QNotify first;
    QNotify second;
    QObject receiver;
    int calls = 0;
    // Without a slot name, listeners connect to the callback signal directly, and a lambda may
    // ignore its argument.
    QCallback callback(&receiver, nullptr, &first, nullptr);
    callback.addSource(&second);
    QObject::connect(&callback, &QCallback::callback, [&calls] { ++calls; });
    first.notify();
    second.notify();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
    callback.removeAllSources();
    first.notify();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

// Counts the delivery events a callback object receives.
class DeliveryCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QCallbackQueue::kEventType)
            ++deliveries;
        // Returning false lets the event go on to the callback, so counting does not disturb
        // delivery.
        return false;
    }
    int deliveries = 0;
};

TEST(Callback, CoalescingDeliversABurstWithOneEventInOrderAndWakesAgainAfterIt)
{
    QNotify notifier;
    Receiver receiver;
    DeliveryCounter counter;
    auto *callback
        = new QCallback(&receiver, SLOT(onCallback(QCallbackArgs *)), &notifier, nullptr);
    callback->installEventFilter(&counter);
    callback->setCoalescing(true);
    std::thread worker([&notifier] {
        for (int i = 0; i < 300; ++i)
            notifier.notify(nullptr, i);
    });
    // Waiting for the worker first ensures that all 300 entries are queued before delivery starts,
    // so a single event has to carry them all.
    worker.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.codes.size(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(receiver.codes.at(i), i);
    EXPECT_EQ(counter.deliveries, 1);
    // Drained: the next entry posts an event of its own.
    notifier.notify(nullptr, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.codes.size(), 301);
    EXPECT_EQ(counter.deliveries, 2);

    // A slot that ends the callback stops the delivery; what waited is
    // released with the queue.
    QIfHolder<CountedParameter> parameter(new CountedParameter);
    // Connected after the receiver's slot, which therefore records code 400 before the callback is
    // deleted. Entries 401 and 402 are dropped, and the count falls from 4 to the holder's 1.
    QObject::connect(
        callback, &QCallback::callback, [&callback] { delete std::exchange(callback, nullptr); });
    for (int i = 0; i < 3; ++i)
        notifier.notify(parameter.get(), 400 + i);
    EXPECT_EQ(parameter->refCount(), 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(callback, nullptr);
    EXPECT_EQ(receiver.codes.mid(301), QList<int> {400});
    EXPECT_EQ(parameter->refCount(), 1);
    EXPECT_EQ(notifier.subscriberCount(), 0);
}

class EventCounter : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User + 7)
            ++received;
        return QObject::event(e);
    }
    int received = 0;
};

TEST(NotifyObject, DeliversTheStoredEventOncePerPostUnlessCancelled)
{
    EventCounter parent;
    auto *notify = new QNotifyObject(&parent, new QEvent(QEvent::Type(QEvent::User + 7)));
    notify->postNotify();
    notify->postNotify();
    // One cancel withdraws both pending posts, not just the latest.
    notify->cancelNotify();
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.received, 0);

    notify->postNotify();
    notify->postNotify();
    QCoreApplication::processEvents();
    // Two posts give two deliveries: they are not merged, and posting still works after a cancel.
    EXPECT_EQ(parent.received, 2);

    QNotifyObject orphan(nullptr, new QEvent(QEvent::Type(QEvent::User + 7)));
    orphan.postNotify();
    QCoreApplication::processEvents(); // nothing to deliver to
}

} // namespace

#include "callback_test.moc"
