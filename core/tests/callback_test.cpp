/*
 * Checks how QCoreCallback carries notifications from a QNotify to a receiver's method, both
 * directly, where the call is made inside notify(), and through a task queue that the test runs by
 * hand. Receivers append each call to a vector, so one comparison covers number, order and
 * arguments together. Counters raised when a parameter is destroyed show how long a callback keeps
 * it. Later tests disconnect while tasks wait or run, query a callback object's interfaces, send
 * bursts of frames, and finally use a real scheduler thread.
 */
#include "core/corecallback.h"
#include "core/notifyparamstatus.h"

#include "counted.h"
#include "tests/support/faketaskqueue.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

using tolmarc::test::waitFor;

namespace {

// One recorded delivery. Fields that a method form does not receive are filled with fixed values,
// such as tag -1 and code 0 for "empty", so calls of different forms fit in one list.
struct Call
{
    QString form;
    int tag = -1; // the parameter's tag, -1 for a null parameter
    int code = 0;
    // Holds the bound argument or status text as a string, so int and QString forms share one
    // field: a bound 77 is stored as "77".
    QString value;
    // Comparing two vectors of Call relies on this operator, which lets a test check a whole call
    // list in one EXPECT_EQ.
    bool operator==(const Call &o) const
    {
        return form == o.form && tag == o.tag && code == o.code && value == o.value;
    }
};

// -1 for a null parameter, -2 for one that is not a TestObject.
int tagOf(IfUnknownObject *p)
{
    if (!p)
        return -1;
    // The cast is checked at run time because onCode also receives counted objects of other types:
    // a QNotifyParamStatus sent to it is recorded with tag -2.
    auto *object = dynamic_cast<TestObject *>(p);
    return object ? object->tag() : -2;
}

// The tests declare each notifier before the receiver whose holder connects
// to it: the holder disconnects when the receiver goes, which must be before
// the notifier goes.
class Receiver
{
public:
    explicit Receiver(IfTaskQueue *queue = nullptr)
        : callbacks(queue)
    { }

    void onCode(IfUnknownObject *p, int code) { calls.push_back({"code", tagOf(p), code, {}}); }
    void onCodeValue(IfUnknownObject *p, int code, int value)
    {
        calls.push_back({"codeValue", tagOf(p), code, QString::number(value)});
    }
    void onParameter(IfUnknownObject *p) { calls.push_back({"parameter", tagOf(p), 0, {}}); }
    void onEmpty() { calls.push_back({"empty", -1, 0, {}}); }
    void onText(const QString &text) { calls.push_back({"text", -1, 0, text}); }
    void onFrame(IfFrame *frame, int value)
    {
        // The static_cast does no check and relies on each frame these tests send being a
        // TestFrame. A null frame is recorded as tag -1.
        calls.push_back({"frame", frame ? static_cast<TestFrame *>(frame)->tag() : -1, 0,
            QString::number(value)});
    }
    void onStatus(IfNotifyParamStatus *status, int code)
    {
        // The status's first code goes into the tag field, so a status built with 9 and 8 shows as
        // tag 9, while the code field keeps the number given to notify().
        calls.push_back({"status", status ? status->firstCode() : -1, code,
            status ? status->text() : QString()});
    }

    std::vector<Call> calls;
    // Declared after calls and so destroyed before it: the holder disconnects while the vector
    // that deliveries write to still exists.
    QCoreCallback callbacks;
};

} // namespace

// Every method form of every kind, built direct (no queue) and queued (a queue
// run by the test): the receiver sees the same calls either way.
class CallbackForms : public ::testing::TestWithParam<bool>
{
};

// Connects six forms to one source and sends a single notification. The expected list follows the
// order of the connect calls, so a change in delivery order fails here too.
TEST_P(CallbackForms, EachFormDeliversItsArguments)
{
    const bool queued = GetParam();
    FakeTaskQueue queue;
    QNotify notify;
    Receiver r(queued ? &queue : nullptr);
    ASSERT_TRUE(r.callbacks.connect(&notify, &r, &Receiver::onCode));
    // The method's signature selects the form. The trailing argument is stored at connect time and
    // handed back with each call, so the 77 arrives next to the notification's own code 3.
    ASSERT_TRUE(r.callbacks.connect(&notify, &r, &Receiver::onCodeValue, 77));
    ASSERT_TRUE(r.callbacks.connect(&notify, &r, &Receiver::onParameter));
    ASSERT_TRUE(r.callbacks.connect(&notify, &r, &Receiver::onEmpty));
    ASSERT_TRUE(r.callbacks.connect(&notify, &r, &Receiver::onText, QStringLiteral("bound")));
    ASSERT_TRUE(r.callbacks.connect(&notify, &r, &Receiver::onFrame, 5));
    EXPECT_EQ(notify.subscriberCount(), 6);

    QIfHolder<TestObject> object(new TestObject(11));
    notify.notify(object.get(), 3);
    // In the direct run the receiver was built without this queue, so there is nothing to run and
    // the calls were already recorded inside notify().
    queue.runAll();

    std::vector<Call> expected = {
        {"code", 11, 3, {}},
        {"codeValue", 11, 3, "77"},
        {"parameter", 11, 0, {}},
        {"empty", -1, 0, {}},
        {"text", -1, 0, "bound"},
    };
    // The direct frame kind calls with a null frame for a parameter that is
    // not a frame; the queued one drops it.
    if (!queued)
        expected.push_back({"frame", -1, 0, "5"});
    EXPECT_EQ(r.calls, expected);
}

// Four notifications go to two methods that accept different parameter types. onCode records codes
// 2, 3 and 4, onStatus only 3 and 4, and in both modes the two calls for one notification stay
// next to each other.
TEST_P(CallbackForms, ParametersOfTheWrongKindAreDroppedAndNullIsPassed)
{
    const bool queued = GetParam();
    FakeTaskQueue queue;
    QNotify notify;
    Receiver r(queued ? &queue : nullptr);
    r.callbacks.connect(&notify, &r, &Receiver::onCode);
    r.callbacks.connect(&notify, &r, &Receiver::onStatus);

    TestOwned owned;
    notify.notify(&owned, 1); // not a counted object: dropped by both
    QIfHolder<TestObject> object(new TestObject(4));
    notify.notify(object.get(), 2); // not a status: dropped by the status callback
    QIfHolder<QNotifyParamStatus> status(
        new QNotifyParamStatus(9, 8, QStringLiteral("state"), {{"k", 1}}));
    notify.notify(status.get(), 3);
    notify.notify(nullptr, 4);
    queue.runAll();

    const std::vector<Call> expected = {
        {"code", 4, 2, {}},
        {"code", -2, 3, {}},
        {"status", 9, 3, "state"},
        {"code", -1, 4, {}},
        {"status", -1, 4, {}},
    };
    EXPECT_EQ(r.calls, expected);
    // The second code and the values are not part of a recorded Call, so they are read from the
    // status itself, which the test's own holder keeps alive after the deliveries.
    EXPECT_EQ(status->secondCode(), 8);
    EXPECT_EQ(status->values().value("k").toInt(), 1);
}

// The lambda names the two instances, so a failure reads "Queued" or "Direct" where gtest would
// otherwise show an index.
INSTANTIATE_TEST_SUITE_P(DirectAndQueued, CallbackForms, ::testing::Values(false, true),
    [](const auto &info) { return info.param ? "Queued" : "Direct"; });

TEST(QueuedCallback, ThreeNotificationsBeforeTheQueueRunsGiveThreeCallsInOrder)
{
    FakeTaskQueue queue;
    QNotify notify;
    Receiver r(&queue);
    r.callbacks.connect(&notify, &r, &Receiver::onCode);
    std::atomic<int> destroyed {0};
    for (int i = 1; i <= 3; ++i) {
        // This holder ends with each loop pass, so from then on only the callback's own reference
        // keeps the object alive until its task runs.
        QIfHolder<TestObject> object(new TestObject(i * 10, &destroyed));
        notify.notify(object.get(), i);
    }
    // The callback keeps each parameter until its delivery.
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(queue.posts(), 3);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(queue.runAll(), 3);
    const std::vector<Call> expected
        = {{"code", 10, 1, {}}, {"code", 20, 2, {}}, {"code", 30, 3, {}}};
    EXPECT_EQ(r.calls, expected);
    EXPECT_EQ(destroyed, 3);
}

TEST(QueuedCallback, DisconnectWhileTasksAreQueuedMakesThemNoOps)
{
    FakeTaskQueue queue;
    QNotify notify;
    Receiver r(&queue);
    r.callbacks.connect(&notify, &r, &Receiver::onCode);
    r.callbacks.connect(&notify, &r, &Receiver::onEmpty);
    std::atomic<int> destroyed {0};
    for (int i = 0; i < 3; ++i) {
        QIfHolder<TestObject> object(new TestObject(i, &destroyed));
        notify.notify(object.get(), i);
    }
    // Two callbacks times three notifications make six tasks. clear() does not take them out of
    // the queue: they still run below, but reach no receiver.
    EXPECT_EQ(queue.pending(), 6);
    r.callbacks.clear();
    // Unsubscribed, and the waiting parameters are let go at once.
    EXPECT_EQ(notify.subscriberCount(), 0);
    EXPECT_EQ(destroyed, 3);
    // Sent after the disconnect, so it adds no task and the count stays at six.
    notify.notify(nullptr, 9);
    EXPECT_EQ(queue.pending(), 6);
    EXPECT_EQ(queue.runAll(), 6);
    EXPECT_TRUE(r.calls.empty());
}

namespace {
// Disconnects its own callback from inside the delivery.
class SelfRemover
{
public:
    explicit SelfRemover(IfTaskQueue *queue, QNotify *notify)
        : m_notify(notify)
        , callbacks(queue)
    { }
    void onCode(IfUnknownObject *, int)
    {
        ++calls;
        callbacks.remove(m_notify);
    }
    QNotify *m_notify;
    int calls = 0;
    QCoreCallback callbacks;
};
} // namespace

// The delivery and the disconnect are on the same thread here. A disconnect that waited for the
// running delivery would wait for itself, so a regression shows as a hang rather than a failed
// expectation.
TEST(QueuedCallback, DisconnectFromInsideItsOwnDeliveryReturnsAtOnce)
{
    FakeTaskQueue queue;
    QNotify notify;
    SelfRemover r(&queue, &notify);
    r.callbacks.connect(&notify, &r, &SelfRemover::onCode);
    notify.notify();
    notify.notify();
    // The first delivery removes the callback; the queue still holds the task
    // (and so the callback) while it runs, and the second task does nothing.
    EXPECT_EQ(queue.runAll(), 2);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.callbacks.count(), 0);
    EXPECT_EQ(notify.subscriberCount(), 0);
}

// Three threads take part: the worker is held inside onEmpty, the closer calls clear() meanwhile,
// and the test thread decides when the delivery may end. clear() must not return before that,
// since its caller may destroy the receiver next.
TEST(QueuedCallback, DisconnectFromAnotherThreadWaitsForTheDeliveryInProgress)
{
    struct Blocking
    {
        void onEmpty()
        {
            entered = true;
            while (!proceed)
                std::this_thread::yield();
            left = true;
        }
        std::atomic<bool> entered {false}, proceed {false}, left {false};
    } receiver;

    FakeTaskQueue queue;
    QNotify notify;
    QCoreCallback callbacks(&queue);
    callbacks.connect(&notify, &receiver, &Blocking::onEmpty);
    notify.notify();
    std::thread worker([&] { queue.runOne(); });
    // The closer may start only once the delivery has been entered. If clear() came first, the
    // queued task would do nothing and there would be no delivery to wait for.
    ASSERT_TRUE(waitFor([&] { return receiver.entered.load(); }, 5000));

    std::atomic<bool> disconnected {false};
    std::thread closer([&] {
        callbacks.clear();
        disconnected = true;
    });
    // The closer is already unsubscribed but must wait for the call lock.
    ASSERT_TRUE(waitFor([&] { return notify.subscriberCount() == 0; }, 5000));
    EXPECT_FALSE(disconnected.load());
    // Must come before both joins: the worker cannot leave onEmpty without it, and the closer is
    // waiting for the worker.
    receiver.proceed = true;
    closer.join();
    worker.join();
    EXPECT_TRUE(receiver.left.load());
    EXPECT_TRUE(disconnected.load());
}

TEST(DirectCallback, DisconnectStopsDeliveryAndHolderRemovesOnlyOneSource)
{
    QNotify a, b;
    Receiver r;
    r.callbacks.connect(&a, &r, &Receiver::onEmpty);
    r.callbacks.connect(&b, &r, &Receiver::onText, QStringLiteral("b"));
    r.callbacks.connect(&a, &r, &Receiver::onText, QStringLiteral("a"));
    EXPECT_EQ(r.callbacks.count(), 3);
    // Removes both callbacks connected to a, the empty form and the text form, and leaves the one
    // on b, so the count goes from 3 to 1.
    r.callbacks.remove(&a);
    EXPECT_EQ(r.callbacks.count(), 1);
    EXPECT_EQ(a.subscriberCount(), 0);
    a.notify();
    b.notify();
    const std::vector<Call> expected = {{"text", -1, 0, "b"}};
    EXPECT_EQ(r.calls, expected);
    // A null source is refused with false, and the holder keeps no entry for it.
    EXPECT_FALSE(r.callbacks.connect(nullptr, &r, &Receiver::onEmpty));
    EXPECT_EQ(r.callbacks.count(), 1);
}

// Two callbacks for the same method are subscribed, one through the receiver's holder and one made
// by hand, so that each way of disconnecting can be seen on its own.
TEST(DirectCallback, HolderDestructionDisconnectsAndSourceIsCleared)
{
    QNotify notify;
    QIfHolder<IfCallbackProxy> proxy;
    {
        Receiver r;
        r.callbacks.connect(&notify, &r, &Receiver::onEmpty);
        auto *direct = new QCoreCallbackDirectEmpty<Receiver>(&r, &Receiver::onEmpty, nullptr, 0,
            /*withCallLock*/ true);
        // The holder of the receiver does not know this callback, and proxy outlives the inner
        // block. It therefore has to be disconnected by hand before r goes, or the last notify()
        // would call a destroyed receiver.
        proxy = direct;
        ASSERT_TRUE(direct->subscribe(&notify));
        EXPECT_EQ(proxy->source(), &notify);
        notify.notify();
        // One notification, two calls: one from the holder's callback and one from the hand-made
        // one.
        EXPECT_EQ(r.calls.size(), 2u);
        proxy->disconnect();
        EXPECT_EQ(proxy->source(), nullptr);
    }
    EXPECT_EQ(notify.subscriberCount(), 0);
    notify.notify(); // nobody left to call
}

TEST(CallbackObject, AnswersItsFacesWithOneCount)
{
    FakeTaskQueue queue;
    Receiver r;
    QIfHolder<QCoreCallbackQueuedEmpty<Receiver>> cb(
        new QCoreCallbackQueuedEmpty<Receiver>(&queue, &r, &Receiver::onEmpty, nullptr));
    EXPECT_EQ(cb->refCount(), 1);
    // adopt() takes over the reference that qIfCast returned without adding another. With cb,
    // task, proxy, callback and unknown holding one each, the shared count below is 5.
    auto task = QIfHolder<IfTask>::adopt(qIfCast<IfTask>(static_cast<IfCallback *>(cb.get())));
    auto proxy = task.query<IfCallbackProxy>();
    auto callback = proxy.query<IfCallback>();
    auto unknown = callback.query<IfUnknownObject>();
    ASSERT_TRUE(task && proxy && callback && unknown);
    EXPECT_EQ(cb->refCount(), 5);
    void *raw = nullptr;
    EXPECT_FALSE(unknown->queryInterface(IfUnknownInterface::kId, &raw));
    EXPECT_EQ(raw, nullptr);
    QIfHolder<IfCallback> direct(
        new QCoreCallbackDirectEmpty<Receiver>(&r, &Receiver::onEmpty, nullptr));
    // Only the queued kind answers as a task. A direct callback is called in place and is not
    // posted to a queue.
    EXPECT_EQ(direct.query<IfTask>().get(), nullptr);
    EXPECT_TRUE(direct.query<IfCallbackProxy>());
}

TEST(FrameCallback, SingleThreadQueueGetsOneTaskPerFrame)
{
    FakeTaskQueue queue(/*concurrent*/ false);
    QNotify notify;
    Receiver r(&queue);
    r.callbacks.connect(&notify, &r, &Receiver::onFrame, 1);
    QIfHolder<TestObject> notFrame(new TestObject(99));
    for (int i = 1; i <= 3; ++i) {
        QIfHolder<TestFrame> frame(new TestFrame(i));
        notify.notify(frame.get());
        notify.notify(notFrame.get());
    }
    // Six notifications but three posts: the parameter that is not a frame is dropped before a
    // task is made for it.
    EXPECT_EQ(queue.posts(), 3);
    queue.runOne();
    // One frame delivered, two wait with two tasks: a new frame adds a task.
    QIfHolder<TestFrame> frame(new TestFrame(4));
    notify.notify(frame.get());
    EXPECT_EQ(queue.pending(), 3);
    queue.runAll();
    const std::vector<Call> expected
        = {{"frame", 1, 0, "1"}, {"frame", 2, 0, "1"}, {"frame", 3, 0, "1"}, {"frame", 4, 0, "1"}};
    EXPECT_EQ(r.calls, expected);
}

// On a concurrent queue at most one task is pending for the callback, however many frames wait.
// Each run hands on one frame, so the frames arrive in the order they were sent.
TEST(FrameCallback, ConcurrentQueueCollapsesABurstIntoOnePendingTask)
{
    FakeTaskQueue pool(/*concurrent*/ true);
    QNotify notify;
    Receiver r(&pool);
    r.callbacks.connect(&notify, &r, &Receiver::onFrame, 2);
    std::atomic<int> destroyed {0};
    for (int i = 1; i <= 5; ++i) {
        QIfHolder<TestFrame> frame(new TestFrame(i, &destroyed));
        notify.notify(frame.get());
    }
    EXPECT_EQ(pool.pending(), 1);
    // Each run delivers one frame and posts the next run while frames wait.
    pool.runOne();
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(pool.pending(), 1);
    // Only one task is pending at the start; the other three are posted by the runs themselves,
    // and runAll() counts them as well.
    EXPECT_EQ(pool.runAll(), 4);
    // The first notification posted one task, and the four runs that still found frames waiting
    // posted one each. The fifth run found none left.
    EXPECT_EQ(pool.posts(), 5);
    ASSERT_EQ(r.calls.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.calls[i].tag, i + 1);
    EXPECT_EQ(destroyed, 5);

    // A burst cut off by disconnect: the frames go at once, the task is a no-op.
    for (int i = 0; i < 3; ++i) {
        QIfHolder<TestFrame> frame(new TestFrame(i, &destroyed));
        notify.notify(frame.get());
    }
    r.callbacks.clear();
    // Five frames from the first burst plus the three just dropped by clear().
    EXPECT_EQ(destroyed, 8);
    EXPECT_EQ(pool.runAll(), 1);
    EXPECT_EQ(r.calls.size(), 5u);
}

#include "core/taskscheduler.h"

#include <QThread>

TEST(QueuedCallback, RunsTheReceiverOnTheSchedulerThread)
{
    // The vectors have no lock: only the scheduler thread writes them, and the test reads them
    // after stop(). The flag is set after both pushes, so once it is true all 50 entries are in
    // place.
    struct OnThread
    {
        void onCode(IfUnknownObject *, int code)
        {
            threads.push_back(QThread::currentThread());
            codes.push_back(code);
            done = codes.size() == 50;
        }
        std::vector<QThread *> threads;
        std::vector<int> codes;
        std::atomic<bool> done {false};
    } receiver;

    QCoreTaskScheduler scheduler;
    scheduler.start();
    {
        QNotify notify;
        QCoreCallback callbacks(&scheduler);
        callbacks.connect(&notify, &receiver, &OnThread::onCode);
        for (int i = 0; i < 50; ++i)
            notify.notify(nullptr, i);
        // Leaving this block disconnects the callback, which would turn tasks still waiting into
        // no-ops, so all 50 deliveries must be seen first.
        ASSERT_TRUE(waitFor([&] { return receiver.done.load(); }, 5000));
    }
    scheduler.stop();
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(receiver.codes, expected);
    // The scheduler is itself the QThread its tasks run on, so its address is what currentThread()
    // returns there.
    for (QThread *t : receiver.threads)
        EXPECT_EQ(t, &scheduler);
}
