// The event queue and the event journal on their own.

#include "server/events/dvreventjournal.h"
#include "server/events/dvreventqueue.h"

#include "core/corelog.h"

#include "tests/support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Every field derives from n, so a test can tell by the message which event came out. Recorder ids
// repeat after three: event(5) has time1 1005 and dvrId "dvr2", since 5 % 3 is 2.
QDvrEvent event(int n)
{
    QDvrEvent e;
    e.time1 = 1000 + n;
    e.dvrId = QStringLiteral("dvr%1").arg(n % 3);
    e.message = QStringLiteral("event %1").arg(n);
    e.source = n;
    return e;
}

} // namespace

TEST(DvrEventQueue, BoundDropsCountsAndLogsOncePerSecond)
{
    QTemporaryDir logDir;
    QCoreLog log(false, logDir.path());
    QTestLogCapture capture;
    // The log keeps using the capture until the filter is taken off. The capture is declared later
    // and so destroyed first, hence the setFilter(nullptr) that ends the test.
    log.setFilter(&capture);
    QDvrEventQueue queue(3);
    queue.setLog(&log);
    for (int i = 0; i < 10; ++i)
        queue.enqueue(event(i));
    // Events 0 to 2 fill the queue and 3 to 9 are turned away, 7 in all. The bound refuses the
    // newcomer and keeps the oldest, as takeFirst shows below.
    EXPECT_EQ(queue.size(), 3);
    EXPECT_EQ(queue.dropped(), 7);
    const QStringList lines = capture.messages("DvrEvents", "Core");
    ASSERT_EQ(lines.size(), 1); // one line within the second
    // The line is written at the first drop, so it says 1; the six drops that follow within the
    // second add no line.
    EXPECT_EQ(lines[0], "Event queue full (3 waiting): 1 events dropped");
    // requeue ignores the bound; once one is taken, enqueue accepts again.
    queue.requeue(event(20), 5);
    EXPECT_EQ(queue.size(), 4);
    QDvrEvent first;
    ASSERT_TRUE(queue.takeFirst(&first));
    EXPECT_EQ(first.message, "event 0");
    ASSERT_TRUE(queue.takeFirst(&first));
    EXPECT_TRUE(queue.enqueue(event(30)));
    // The queue held 0, 1, 2 and 20. Two takes leave 2 and 20, which is below the bound, so 30
    // gets in. Asking for 10 yields the 3 there are, and event 20 in the middle still has the
    // journal number it was requeued with.
    QList<QDvrQueuedEvent> batch = queue.takeBatch(10);
    ASSERT_EQ(batch.size(), 3);
    EXPECT_EQ(batch[1].journalSeq, 5);
    // The batch goes back in its old order, so event 2 is the next one out again.
    queue.requeueFront(batch);
    EXPECT_EQ(queue.takeBatch(1)[0].event.message, "event 2");
    log.setFilter(nullptr);
}

TEST(DvrEventQueue, ManyProducersLoseNothingBelowTheBound)
{
    // 8 threads with 2000 events each make 16000, so the bound is out of reach even if nothing is
    // taken until all have finished.
    QDvrEventQueue queue(100000);
    std::vector<std::thread> producers;
    for (int t = 0; t < 8; ++t)
        producers.emplace_back([&queue, t] {
            for (int i = 0; i < 2000; ++i)
                queue.enqueue(event(t * 10000 + i));
        });
    int taken = 0;
    while (taken < 16000) {
        taken += queue.takeBatch(100).size();
        std::this_thread::yield();
    }
    // A std::thread that is still joinable when destroyed ends the program, so each is joined
    // before the vector goes.
    for (std::thread &producer : producers)
        producer.join();
    // The loop above ends only at 16000 or more; a higher count here would mean an event was
    // handed out twice.
    EXPECT_EQ(taken, 16000);
    EXPECT_EQ(queue.dropped(), 0);
}

TEST(DvrEventJournal, ReplaysTrimsAndDropsATornTail)
{
    QTemporaryDir dir;
    QTemporaryDir logDir;
    QCoreLog log(false, logDir.path());
    QTestLogCapture capture;
    log.setFilter(&capture);
    const QString folder = dir.path() + "/journal";
    QString id;
    {
        // Each journal lives in a scope of its own, so it is closed before the next one opens the
        // same folder.
        QDvrEventJournal journal(folder, &log);
        QList<QDvrQueuedEvent> replay;
        ASSERT_TRUE(journal.open(&replay));
        EXPECT_TRUE(replay.isEmpty());
        id = journal.id();
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(journal.append(event(i)), i);
        EXPECT_TRUE(journal.flush());
    }
    // A torn last write: half a record at the end of the newest segment.
    const QStringList segments = QDir(folder).entryList({"events-*.log"}, QDir::Files, QDir::Name);
    ASSERT_EQ(segments.size(), 1);
    {
        QFile file(folder + "/" + segments.last());
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Record 6 is encoded as the journal would write it, then cut in half, so its number is on
        // the disk without a whole record.
        const QByteArray record = QDvrEventJournal::encodeRecord(6, event(6));
        file.write(record.left(record.size() / 2));
    }
    {
        QDvrEventJournal journal(folder, &log);
        QList<QDvrQueuedEvent> replay;
        ASSERT_TRUE(journal.open(&replay));
        EXPECT_EQ(journal.id(), id);
        ASSERT_EQ(replay.size(), 5);
        EXPECT_EQ(replay[4].journalSeq, 5);
        EXPECT_EQ(replay[4].event.message, "event 5");
        EXPECT_EQ(replay[4].event.dvrId, "dvr2");
        // The torn record never counted, so its number 6 is given out again, now to event 7.
        EXPECT_EQ(journal.append(event(7)), 6);
        // Records 1 to 5 stay in the old segment and the append after reopening went into a second
        // one, so committing up to 5 can remove the first as a whole.
        EXPECT_EQ(journal.segmentCount(), 2);
        journal.committed(5); // the first segment holds nothing newer
        EXPECT_EQ(journal.segmentCount(), 1);
    }
    bool logged = false;
    for (const QString &line : capture.messages("DvrEventJournal", "Core"))
        logged = logged || line.startsWith("Dropping a damaged end of the event journal");
    EXPECT_TRUE(logged);
    {
        QDvrEventJournal journal(folder, &log);
        QList<QDvrQueuedEvent> replay;
        ASSERT_TRUE(journal.open(&replay));
        // Only record 6 was never committed, so it alone is replayed.
        ASSERT_EQ(replay.size(), 1);
        EXPECT_EQ(replay[0].journalSeq, 6);
        EXPECT_EQ(replay[0].event.message, "event 7");
    }
    log.setFilter(nullptr);
}

TEST(DvrEventJournal, AFailedSyncKeepsItsRecordsFromCountingAsOnTheDisk)
{
    QTemporaryDir dir;
    QTemporaryDir logDir;
    QCoreLog log(false, logDir.path());
    QTestLogCapture capture;
    log.setFilter(&capture);
    {
        QDvrEventJournal journal(dir.path() + "/journal", &log);
        QList<QDvrQueuedEvent> replay;
        ASSERT_TRUE(journal.open(&replay));
        // Takes the place of the real sync and reports an error number. The append still gets its
        // number; it is flush that fails, and syncedSeq stays at 0.
        journal.setSync([](int) { return EIO; });
        EXPECT_EQ(journal.append(event(1)), 1);
        EXPECT_FALSE(journal.flush());
        EXPECT_TRUE(journal.syncFailed());
        EXPECT_EQ(journal.syncedSeq(), 0);

        // The disk is back: the next sync covers the record that failed too.
        journal.setSync({});
        EXPECT_EQ(journal.append(event(2)), 2);
        EXPECT_TRUE(journal.flush());
        EXPECT_FALSE(journal.syncFailed());
        EXPECT_EQ(journal.syncedSeq(), 2);
    }
    EXPECT_EQ(capture.messages("DvrEventJournal", "Core")
                  .filter("Cannot sync the event journal: " + QString::fromLocal8Bit(strerror(EIO)))
                  .size(),
        1);
    log.setFilter(nullptr);
}
