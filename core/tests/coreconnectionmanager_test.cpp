/*
 * Drives a connection manager through connect and disconnect on a running task scheduler and
 * checks what it reports. The observer and three notifier callbacks write into one journal, which
 * also notes the thread each event ran on. The events come from the scheduler's thread while the
 * test reads on its own, so the journal is locked. connect() and disconnect() have finished their
 * work when they return, which lets a test take the journal straight afterwards. The scheduler has
 * to be started before the manager is made and stopped after it is gone.
 */
#include "core/coreconnectionmanager.h"
#include "core/coretask.h"
#include "core/taskscheduler.h"
#include "printers.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/waitfor.h"

#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Everything the observer and the notifiers see, with the thread it ran on.
struct ConnectionJournal
{
    QMutex lock;
    QStringList events;
    // Runs parallel to events, with one thread for each event.
    QList<QThread *> threads;
    void add(const QString &event)
    {
        QMutexLocker locker(&lock);
        events.append(event);
        threads.append(QThread::currentThread());
    }
    // Empties both lists, so the next check sees just what happened since this one. Threads have
    // to be examined before the call, because they are not returned.
    QStringList take()
    {
        QMutexLocker locker(&lock);
        threads.clear();
        return std::exchange(events, {});
    }
};

class Observer : public QCoreConnectionManagerObserver
{
public:
    explicit Observer(ConnectionJournal *journal)
        : m_journal(journal)
    { }
    void onLoad() override { m_journal->add("load"); }
    void onSave() override { m_journal->add("save"); }

private:
    ConnectionJournal *m_journal;
};

struct CoreConnectionManagerTest : ::testing::Test
{
    // Declared ahead of the observer and the manager, so it is destroyed after both; they write to
    // it through plain pointers.
    ConnectionJournal journal;
    Observer observer {&journal};
    QCoreTaskScheduler scheduler;
    QIfHolder<QCoreConnectionManager> manager;

    CoreConnectionManagerTest()
    {
        scheduler.start();
        manager = new QCoreConnectionManager(&scheduler, &observer);
        for (auto [notify, tag] : {std::pair {manager->stateNotifier(), "state"},
                 std::pair {manager->connectedNotifier(), "connected"},
                 std::pair {manager->disconnectingNotifier(), "disconnecting"}}) {
            // The recorder turns a call into text such as "state null 0": the notifier's tag,
            // whether an object came along, and the code. The holder gives up its reference at the
            // end of each pass.
            QIfHolder<NotifyRecorder> r(new NotifyRecorder([journal = &journal, tag = QString(tag)](
                                                               IfUnknownInterface *parameter,
                                                               int code) {
                journal->add(
                    QStringLiteral("%1 %2 %3").arg(tag).arg(parameter ? "obj" : "null").arg(code));
            }));
            notify->add(r.get(), nullptr);
        }
    }
    ~CoreConnectionManagerTest() override
    {
        // The manager goes first, while the scheduler it was given is still running.
        manager = nullptr;
        scheduler.stop();
    }
};

} // namespace

TEST_F(CoreConnectionManagerTest, ConnectAndDisconnectRunOnTheSchedulerThreadOnce)
{
    EXPECT_FALSE(manager->isConnected());
    EXPECT_FALSE(manager->disconnect()) << "not connected";
    // A refused call must leave no trace in the journal, neither from the observer nor from a
    // notifier.
    EXPECT_TRUE(journal.take().isEmpty()) << "no notification for a refused disconnect";

    EXPECT_TRUE(manager->connect("Tolmarc", "admin", "secret"));
    EXPECT_TRUE(manager->isConnected());
    EXPECT_EQ(manager->state(), 1);
    EXPECT_EQ(manager->name(), "Tolmarc");
    {
        // The threads are checked here, ahead of take(), which would clear them. The scheduler
        // object is itself the thread that its tasks run on.
        QMutexLocker locker(&journal.lock);
        for (QThread *t : journal.threads)
            EXPECT_EQ(t, &scheduler);
    }
    // The order counts: the observer loads before the connection is announced, and the change of
    // state comes last.
    EXPECT_EQ(lines(journal.take()), lines({"load", "connected null 0", "state null 0"}));

    EXPECT_FALSE(manager->connect("Other", "x", "y")) << "already connected";
    EXPECT_TRUE(journal.take().isEmpty());
    EXPECT_EQ(manager->name(), "Tolmarc");
    EXPECT_EQ(manager->login(), "admin");

    // Disconnecting is announced before the observer saves. Afterwards the name is empty, but
    // login and password keep their last values.
    EXPECT_TRUE(manager->disconnect());
    EXPECT_EQ(lines(journal.take()), lines({"disconnecting null 0", "save", "state null 0"}));
    EXPECT_FALSE(manager->isConnected());
    EXPECT_TRUE(manager->name().isEmpty());
    EXPECT_EQ(manager->login(), "admin");
    EXPECT_EQ(manager->password(), "secret");

    EXPECT_TRUE(manager->connect("Again", "", ""));
    EXPECT_EQ(manager->name(), "Again");
}

TEST_F(CoreConnectionManagerTest, ConnectFromTheSchedulerThreadItselfDoesNotDeadlock)
{
    struct Caller
    {
        QCoreConnectionManager *manager;
        // Written on the scheduler's thread and polled on the test's, hence atomic. -1 means no
        // answer yet, 0 refused and 1 connected.
        std::atomic<int> result {-1};
        void run() { result = manager->connect("Local", "", "") ? 1 : 0; }
    } caller {manager.get()};
    QCoreTask task(&scheduler);
    task.set(&caller, &Caller::run);
    // run() calls connect() on the very thread that connect() hands its work to. If it queued the
    // work and waited there, it would wait for itself and the result would stay at -1.
    task.execute();
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return caller.result.load() != -1; }, 5000));
    EXPECT_EQ(caller.result.load(), 1);
    EXPECT_EQ(manager->name(), "Local");
}

TEST_F(CoreConnectionManagerTest, AnswersItsInterfaceWithAReference)
{
    IfConnectionManager *face = nullptr;
    ASSERT_TRUE(
        manager->queryInterface(IfConnectionManager::kId, reinterpret_cast<void **>(&face)));
    // One reference belongs to the fixture's holder and one to face, which the release below gives
    // back.
    EXPECT_EQ(manager->refCount(), 2);
    face->release();
    void *out = nullptr;
    EXPECT_FALSE(manager->queryInterface(IfUnknownInterface::kId, &out));
}
