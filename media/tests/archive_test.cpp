/*
 * Exercises how several archive sources merge into one stream, how a reader pairs two such
 * streams, and how the archive map turns recorded spans into cells. A test moves a fake source,
 * the source reports to the merged stream, and the stream queues that report as a scheduler task.
 * The result therefore shows after the queue has run, so a test calls runAll() between a move and
 * the checks of its effect. The merged stream then tells its own observer, which records what it
 * hears. The last test runs the same path inside a whole application, where the real scheduler
 * does the work and the test polls.
 */
#include "tests/support/notifyrecorder.h"
#include "tests/support/virtualscheduler.h"

#include "core/app.h"
#include "media/archivemap.h"
#include "media/archivemediastream.h"
#include "media/corearchive.h"
#include "media/mediaappmodule.h"
#include "tests/support/appfixture.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// An archive source as the serving side provides one: it reports its
// changes to its observer and positions itself on seek.
class FakeSource : public IfMediaStream
{
public:
    // Without arguments the source has no time yet, like one attached before it knows its frames.
    // The next frame time comes first and the current time second.
    explicit FakeSource(qint64 next = kNoTimeYet, qint64 current = kNoTimeYet)
        : m_next(next)
        , m_current(current)
    { }

    bool setObserver(IfMediaStreamObserver *observer) override
    {
        // One observer at a time: a second call is refused, even from the observer already
        // registered. This is what makes a source attached to one stream unavailable to another.
        if (m_refuses || m_observer)
            return false;
        m_observer = observer;
        return true;
    }
    bool removeObserver(IfMediaStreamObserver *observer) override
    {
        // An observer can take away only itself, so a stream that does not hold the source cannot
        // cut it off from the one that does.
        if (m_observer != observer)
            return false;
        m_observer = nullptr;
        return true;
    }
    bool hasObserver() override { return m_observer != nullptr; }
    qint64 beginTime() override { return m_begin; }
    qint64 endTime() override { return m_end; }
    qint64 currentTime() override { return m_current; }
    void setPlayMode(int direction, int speed) override
    {
        // The mode is just recorded. Tests read it back, or overwrite it beforehand, to see
        // whether the stream passed a mode on.
        m_direction = direction;
        m_speed = speed;
    }
    int direction() override { return m_direction; }
    int speed() override { return m_speed; }
    bool seek(qint64 time) override
    {
        // The time is recorded even when the seek is refused, and the position stays as it was. A
        // test reports the new position itself through moveTo.
        seeks.push_back(time);
        return !m_refusesSeek;
    }
    qint64 nextFrameTime() override
    {
        ++asked;
        return m_next;
    }
    bool step() override
    {
        ++steps;
        // A next time of 0 means ready but without a position, so a step needs a positive time.
        if (m_next <= 0)
            return false;
        // The waiting frame becomes the current one and the next lies 40 later: 1000 gives current
        // 1000 and next 1040. The observer is not told, so the stream has to ask for the new times
        // itself after a step.
        m_current = m_next;
        m_next += 40;
        return true;
    }

    // The serving side's own changes, reported like a real source.
    void moveTo(qint64 next, qint64 current)
    {
        // Both times are stored before the report goes out, so an observer that asks back sees the
        // new position. Without an observer the move is silent.
        m_next = next;
        m_current = current;
        if (m_observer)
            m_observer->streamChanged(this, next);
    }
    void setRange(qint64 begin, qint64 end)
    {
        m_begin = begin;
        m_end = end;
    }

    // Makes setObserver fail, which the stream meets as a source that cannot be attached.
    bool m_refuses = false;
    bool m_refusesSeek = false;
    std::vector<qint64> seeks;
    int steps = 0;
    int asked = 0; // calls of nextFrameTime
    // Public so that a test can plant an observer without setObserver and imitate a report that
    // arrives after a detach.
    IfMediaStreamObserver *m_observer = nullptr;
    int m_direction = 0;
    int m_speed = 1;

private:
    qint64 m_next;
    qint64 m_current;
    qint64 m_begin = 0;
    qint64 m_end = 0;
};

// Keeps the reports of a stream in order, sender and time at the same index of the two vectors.
// Tests clear them before the part they want to check.
class Player : public IfMediaStreamObserver
{
public:
    void streamChanged(IfMediaStream *stream, qint64 nextFrameTime) override
    {
        streams.push_back(stream);
        told.push_back(nextFrameTime);
    }
    std::vector<IfMediaStream *> streams;
    std::vector<qint64> told;
};

struct StreamFixture : ::testing::Test
{
    // Each test starts with player registered, so a test that wants another observer has to remove
    // this one first.
    void SetUp() override { ASSERT_TRUE(stream.setObserver(&player)); }
    // Sources are locals of the test bodies and are gone by now, so tasks still waiting are
    // dropped instead of run.
    void TearDown() override { queue.clear(); }

    // Declared before the stream that gets its address, so it is built earlier and destroyed
    // later.
    VirtualScheduler queue;
    QCoreArchiveMediaStream stream {&queue};
    Player player;
};

} // namespace

using ArchiveStream = StreamFixture;

// Forward play takes the smallest next time of the sources, backward play the largest. Switching
// the direction must choose a new leader at once, without a report from a source.
TEST_F(ArchiveStream, TheEarliestFrameLeadsForwardAndTheLatestBackward)
{
    FakeSource first(1000, 960);
    FakeSource second(900, 860);
    ASSERT_TRUE(stream.attach(&first));
    ASSERT_TRUE(stream.attach(&second));
    EXPECT_EQ(stream.nextFrameTime(), 900);
    EXPECT_EQ(stream.currentSource(), &second);
    EXPECT_EQ(player.told, std::vector<qint64> {1000}); // from -1; 1000 to 900 is not told

    // Direction 1 is backward, so the leader changes from second at 900 to first at 1000. Both
    // sources get the mode, not just the leading one.
    stream.setPlayMode(1, 256);
    EXPECT_EQ(stream.nextFrameTime(), 1000);
    EXPECT_EQ(stream.currentSource(), &first);
    EXPECT_EQ(first.m_direction, 1);
    EXPECT_EQ(second.m_speed, 256);
    // The same mode again passes nothing on.
    first.m_speed = 0;
    stream.setPlayMode(1, 256);
    EXPECT_EQ(first.m_speed, 0);
}

TEST_F(ArchiveStream, OfEqualTimesTheLastInsertedLeadsForward)
{
    // Both start without a time and reach 500 through reports, so the order in which they enter
    // the ordering is the order of the moves: a, then b.
    FakeSource a;
    FakeSource b;
    stream.attach(&a);
    stream.attach(&b);
    a.moveTo(500, 460);
    b.moveTo(500, 470);
    // Each move queues a task of its own; two reports are not merged into one.
    EXPECT_EQ(queue.runAll(), 2);
    EXPECT_EQ(stream.currentSource(), &b);
    stream.setPlayMode(1, 16);
    // Rebuilt in hash order; backward takes the last of the equal times,
    // which is the other one of the two whichever order that was.
    IfMediaStream *backward = stream.currentSource();
    stream.setPlayMode(0, 16);
    // Checked as a difference and not as a fixed source, because the order after a rebuild is not
    // known in advance.
    EXPECT_NE(stream.currentSource(), backward);
}

// Follows a seek through its states: pending while no source has a frame at the new place, then
// answered by the first source with a positive time. A source that was not ready when the seek
// came must be sent to the same time later.
TEST_F(ArchiveStream, ASourceThatBecomesReadyAfterASeekJoinsAtTheSeekTime)
{
    FakeSource ready(2000, 1960);
    FakeSource late; // no time yet
    stream.attach(&ready);
    stream.attach(&late);
    player.told.clear();

    EXPECT_TRUE(stream.seek(5000));
    EXPECT_EQ(ready.seeks, std::vector<qint64> {5000});
    EXPECT_EQ(late.seeks, std::vector<qint64> {5000});
    EXPECT_TRUE(stream.isSeekPending());
    // While the seek is pending the stream gives the seek target as its current time, not 1960
    // from the ready source.
    EXPECT_EQ(stream.currentTime(), 5000);

    // The sources report their new positions from their own threads; the
    // reports wait for the core task scheduler.
    ready.moveTo(IfMediaStream::kNoFrame, 5000);
    // Time 0 says the source has become ready without a position. That makes the stream repeat the
    // pending seek on it, though not before the queued report runs, as the unchanged count below
    // shows.
    late.moveTo(0, 0);
    EXPECT_EQ(late.seeks.size(), 1u);
    EXPECT_EQ(queue.runAll(), 2);
    // The second 5000 is the repeated seek, sent when the queued report ran.
    EXPECT_EQ(late.seeks, (std::vector<qint64> {5000, 5000}));
    // One source has no frame and the other waits at 0; waiting wins, because a frame may still
    // come. The seek stays pending for the same reason.
    EXPECT_EQ(stream.nextFrameTime(), 0);
    EXPECT_TRUE(stream.isSeekPending());

    player.told.clear();
    player.streams.clear();
    late.moveTo(5040, 5020);
    queue.runAll();
    EXPECT_EQ(stream.nextFrameTime(), 5040);
    EXPECT_EQ(stream.currentSource(), &late);
    EXPECT_FALSE(stream.isSeekPending());
    EXPECT_EQ(stream.currentTime(), 5020); // the largest current time of the sources
    EXPECT_EQ(player.told, std::vector<qint64> {5040});
    // The player hears from the merged stream and not from the source that caused the change.
    EXPECT_EQ(player.streams, std::vector<IfMediaStream *> {&stream});
}

// The player needs an answer to every seek, even if the next frame time is kNoFrame before and
// after. Otherwise a change of value is what triggers a report.
TEST_F(ArchiveStream, ASeekWithNothingToPlayIsAnsweredAlsoWhenNothingChanged)
{
    FakeSource failed(IfMediaStream::kNoTimeYet, 0);
    FakeSource ended(IfMediaStream::kNoFrame, 0);
    stream.attach(&failed);
    stream.attach(&ended);
    // A source without a time does not hold the stream in waiting: together with an ended one the
    // result is kNoFrame.
    ASSERT_EQ(stream.nextFrameTime(), IfMediaStream::kNoFrame);
    player.told.clear();

    // Still nothing after the seek: told once, as its answer.
    EXPECT_TRUE(stream.seek(5000));
    // The answer is already there before the queue runs, so it comes from within seek().
    EXPECT_EQ(player.told, std::vector<qint64> {IfMediaStream::kNoFrame});
    failed.moveTo(IfMediaStream::kNoTimeYet, 0);
    queue.runAll();
    EXPECT_EQ(player.told, std::vector<qint64> {IfMediaStream::kNoFrame});

    // A seek answered by waiting is told as before: the wait, then the end.
    player.told.clear();
    EXPECT_TRUE(stream.seek(6000));
    failed.moveTo(0, 0);
    queue.runAll();
    failed.moveTo(IfMediaStream::kNoTimeYet, 0);
    queue.runAll();
    // The first entry answers the seek at once, 0 follows when the failed source starts to wait,
    // and the last one when it gives up again.
    EXPECT_EQ(
        player.told, (std::vector<qint64> {IfMediaStream::kNoFrame, 0, IfMediaStream::kNoFrame}));
}

TEST_F(ArchiveStream, StepsTheLeadingSourceAndFollowsItsTimes)
{
    FakeSource a(1000, 960);
    FakeSource b(1020, 980);
    stream.attach(&a);
    stream.attach(&b);
    player.told.clear();

    // Source a leads with 1000 and is the one stepped, which leaves b in front at 1020.
    EXPECT_TRUE(stream.step());
    EXPECT_EQ(a.steps, 1);
    EXPECT_EQ(stream.currentTime(), 1000);
    EXPECT_EQ(stream.nextFrameTime(), 1020); // a went on to 1040
    EXPECT_EQ(stream.currentSource(), &b);
    // Now b is stepped and goes on to 1060, so a leads again with 1040.
    EXPECT_TRUE(stream.step());
    EXPECT_EQ(stream.currentTime(), 1020);
    EXPECT_EQ(stream.currentSource(), &a);
    // Moving between frame times is not told.
    EXPECT_TRUE(player.told.empty());
}

TEST_F(ArchiveStream, StepFailsWithoutAFrameAndChangesNothing)
{
    FakeSource a(IfMediaStream::kNoFrame, 100);
    FakeSource b(IfMediaStream::kNoFrame, 200);
    EXPECT_FALSE(stream.step()); // nothing attached
    stream.attach(&a);
    stream.attach(&b);
    EXPECT_EQ(stream.nextFrameTime(), IfMediaStream::kNoFrame);
    EXPECT_EQ(stream.currentSource(), nullptr);
    EXPECT_FALSE(stream.step());
    // The sources stand at 100 and 200, but a failed step takes over neither, so the stream still
    // has no time.
    EXPECT_EQ(stream.currentTime(), IfMediaStream::kNoTimeYet);

    // Ready without position: no step until it is positioned.
    FakeSource c(0, 0);
    stream.attach(&c);
    EXPECT_EQ(stream.nextFrameTime(), 0);
    EXPECT_FALSE(stream.step());
    // The stream refuses by itself at time 0; the source is not even asked to step.
    EXPECT_EQ(c.steps, 0);
}

// A site's recorders each attach a source as they connect: attaching and
// detaching one asks that source alone, and the earliest frame still leads.
TEST_F(ArchiveStream, ManySourcesAttachAndDetachOneByOne)
{
    // The stream is handed raw pointers, so each source lives in its own allocation and keeps its
    // address while the vector grows.
    std::vector<std::unique_ptr<FakeSource>> sources;
    for (int i = 0; i < 200; ++i) {
        // Times 1000 + 10 * ((i * 7) % 200): every one distinct, not in order.
        sources.push_back(std::make_unique<FakeSource>(1000 + 10 * ((i * 7) % 200), 500));
        ASSERT_TRUE(stream.attach(sources.back().get()));
    }
    // Index 0 gives 1000 + 10 * 0, the smallest time, so the first source leads through all later
    // attaches.
    EXPECT_EQ(stream.nextFrameTime(), 1000);
    EXPECT_EQ(stream.currentSource(), sources[0].get());
    // A stream that asked all its sources at every attach would have asked this one about 200
    // times.
    EXPECT_LE(sources[0]->asked, 2) << "asked again at every later attach";
    // The earliest goes: the next earliest (1010, source 143: 143 * 7 % 200 == 1) leads.
    ASSERT_TRUE(stream.detach(sources[0].get()));
    EXPECT_EQ(stream.nextFrameTime(), 1010);
    EXPECT_EQ(stream.currentSource(), sources[143].get());
    for (int i = 1; i < 200; ++i)
        ASSERT_TRUE(stream.detach(sources[i].get()));
    // A stream emptied by detaching answers kNoFrame, whereas one that has had no source answers
    // kNoTimeYet, as the reader test below expects.
    EXPECT_EQ(stream.nextFrameTime(), IfMediaStream::kNoFrame);
    EXPECT_EQ(stream.currentSource(), nullptr);
}

// A refused attach must leave no trace: the count stays 1 and the next time stays 300, though the
// refusing source would lead with 100.
TEST_F(ArchiveStream, AttachAndDetachRefuseRepeatsAndRefusals)
{
    FakeSource a(300, 200);
    FakeSource refusing(100, 50);
    refusing.m_refuses = true;
    EXPECT_TRUE(stream.attach(&a));
    EXPECT_FALSE(stream.attach(&a));
    EXPECT_FALSE(stream.attach(&refusing));
    EXPECT_EQ(stream.sourceCount(), 1);
    EXPECT_EQ(stream.nextFrameTime(), 300);

    EXPECT_FALSE(stream.detach(&refusing));
    EXPECT_TRUE(stream.detach(&a));
    // Detaching also gives back the observer place of the source, so another stream could take it.
    EXPECT_FALSE(a.hasObserver());
    EXPECT_FALSE(stream.detach(&a));
    EXPECT_EQ(stream.nextFrameTime(), IfMediaStream::kNoFrame);
    // A report of a source that went away changes nothing.
    a.m_observer = &stream;
    // Detach cleared the observer, so it is set by hand above; the move then delivers a report
    // from a source the stream no longer knows.
    a.moveTo(400, 300);
    queue.runAll();
    EXPECT_EQ(stream.nextFrameTime(), IfMediaStream::kNoFrame);
}

TEST_F(ArchiveStream, ASeekThatOneSourceRefusesStillPositionsTheOthers)
{
    FakeSource a(100, 50);
    FakeSource b(200, 150);
    b.m_refusesSeek = true;
    FakeSource c(300, 250);
    stream.attach(&a);
    stream.attach(&b);
    stream.attach(&c);
    // One refusal makes the result false, but the loop goes on past b, so c behind it is
    // positioned too. The stream itself moves to 7000 all the same.
    EXPECT_FALSE(stream.seek(7000));
    EXPECT_EQ(a.seeks, std::vector<qint64> {7000});
    EXPECT_EQ(c.seeks, std::vector<qint64> {7000});
    EXPECT_EQ(stream.currentTime(), 7000);
}

TEST_F(ArchiveStream, TheRangeCoversOnlySourcesWithFrames)
{
    FakeSource a(1000, 900);
    a.setRange(500, 3000);
    FakeSource b(2000, 1900);
    b.setRange(100, 4000);
    FakeSource waiting; // no time yet: not counted
    waiting.setRange(1, 9000);
    // Without sources both ends of the range are 0.
    EXPECT_EQ(stream.beginTime(), 0);
    EXPECT_EQ(stream.endTime(), 0);
    stream.attach(&a);
    stream.attach(&b);
    stream.attach(&waiting);
    // The smallest begin of 500 and 100, and the largest end of 3000 and 4000. Had the waiting
    // source counted, the range would be 1 to 9000.
    EXPECT_EQ(stream.beginTime(), 100);
    EXPECT_EQ(stream.endTime(), 4000);
}

TEST_F(ArchiveStream, OnlyTheFirstObserverIsKept)
{
    Player other;
    // The fixture has already registered player, so another observer is neither accepted nor able
    // to remove it.
    EXPECT_FALSE(stream.setObserver(&other));
    EXPECT_FALSE(stream.removeObserver(&other));
    EXPECT_TRUE(stream.hasObserver());
    EXPECT_TRUE(stream.removeObserver(&player));
    EXPECT_FALSE(stream.hasObserver());
    EXPECT_TRUE(stream.setObserver(&other));
}

TEST(ArchiveReader, ThePairIsToldOnlyWhenItChanges)
{
    VirtualScheduler queue;
    QCoreArchive archive(&queue, 2);
    EXPECT_EQ(archive.readerCount(), 2);
    // The index runs from 0 to the reader count less one; outside that there is a null pointer and
    // no failure.
    EXPECT_EQ(archive.reader(2), nullptr);
    EXPECT_EQ(archive.reader(-1), nullptr);
    IfArchiveReader *reader = archive.reader(1);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->name(), "Archive player");
    EXPECT_NE(reader->firstStream(), reader->secondStream());

    QIfHolder<NotifyRecorder> recorder(new NotifyRecorder);
    reader->notifier()->add(recorder.get(), nullptr);
    // The pair starts as 0 and 0, so setting these values is no change.
    reader->setPair(0, 0);
    EXPECT_TRUE(recorder->codes().isEmpty());
    reader->setPair(0, 5);
    reader->setPair(0, 5);
    reader->setPair(7, 5);
    // Two real changes, from (0, 0) to (0, 5) and on to (7, 5). The repeated (0, 5) between them
    // is silent.
    EXPECT_EQ(recorder->codes(), (QList<int> {0, 0}));
    EXPECT_EQ(reader->pairFirst(), 7);
    EXPECT_EQ(reader->pairSecond(), 5);
    reader->notifier()->remove(recorder.get(), nullptr);

    FakeSource source(100, 60);
    EXPECT_TRUE(reader->attachToSecond(&source));
    EXPECT_FALSE(reader->attachToFirst(&source)); // it keeps one observer
    EXPECT_EQ(reader->secondStream()->nextFrameTime(), 100);
    // This stream has had no source, since the attach to it was refused.
    EXPECT_EQ(reader->firstStream()->nextFrameTime(), IfMediaStream::kNoTimeYet);
    EXPECT_FALSE(reader->detachFromFirst(&source));
    EXPECT_TRUE(reader->detachFromSecond(&source));
    // Drops what is still queued while the source and the archive exist.
    queue.clear();
}

TEST(ArchiveMap, RecordedCellsAreThoseASpanMeets)
{
    // 1500 cells of 10 ms over 0 to 15000.
    const std::vector<int> cells = qRecordedMapCells(0, 15000, {{25, 39}, {14995, 20000}}, 7);
    ASSERT_EQ(cells.size(), size_t(IfArchiveMap::kCells));
    std::vector<int> marked;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i] == 7)
            marked.push_back(int(i));
        else
            EXPECT_EQ(cells[i], 0) << i;
    EXPECT_EQ(marked, (std::vector<int> {2, 3, 1499}));
    // A span that ends where a cell begins still meets it; one outside the
    // range meets none; an empty range has no cells.
    EXPECT_EQ(qRecordedMapCells(0, 15000, {{0, 10}}, 1)[1], 1);
    // The end of the range belongs to no cell, so a span that begins exactly there marks nothing.
    const std::vector<int> outside = qRecordedMapCells(0, 15000, {{15000, 16000}}, 1);
    EXPECT_EQ(std::count(outside.begin(), outside.end(), 1), 0);
    EXPECT_TRUE(qRecordedMapCells(5, 5, {{0, 10}}, 1).empty());
}

TEST(ArchiveMap, OneSegmentOverTheWholeRangeSpreadsItsValues)
{
    QIfHolder<QCoreArchiveMap> map(new QCoreArchiveMap(nullptr, "map.1..dvr"));
    const int values[] = {0, 1, 2};
    // The first two times are the range of the whole map, the next two the segment that the values
    // cover. Three values over 1500 cells give 500 cells each, hence i / 500 below.
    map->update(0, 1500, 0, 1500, values, 3);
    std::vector<int> cells(1500, -1);
    map->read(cells.data(), 1500);
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(cells[size_t(i)], i / 500) << i;
    int three[3] = {-1, -1, -1};
    // A target smaller than the map is filled with evenly spaced samples, so three entries get one
    // value from each third.
    map->read(three, 3);
    EXPECT_EQ(std::vector<int>(three, three + 3), (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(map->beginTime(), 0);
    EXPECT_EQ(map->endTime(), 1500);
}

TEST(ArchiveMap, ANewRangeKeepsWhatTheOldCellsSaid)
{
    QIfHolder<QCoreArchiveMap> map(new QCoreArchiveMap(nullptr, "map.1..dvr"));
    const int values[] = {7, 9};
    map->update(0, 1500, 0, 1500, values, 2); // 0..749 = 7, 750..1499 = 9
    // Widen to twice the time: the old range fills the first half.
    const int none[] = {0};
    // The segment is empty and has no values, so the call changes the range alone. A cell now
    // covers 2 time units: cell 374 is time 748 and holds 7, cell 375 is time 750 and holds 9.
    map->update(0, 3000, 3000, 3000, none, 0);
    std::vector<int> cells(1500);
    map->read(cells.data(), 1500);
    EXPECT_EQ(cells[0], 7);
    EXPECT_EQ(cells[374], 7);
    EXPECT_EQ(cells[375], 9);
    EXPECT_EQ(cells[749], 9);
    EXPECT_EQ(cells[751], 0);
    EXPECT_EQ(cells[1499], 0);

    // A partial segment changes only its cells.
    const int one[] = {5};
    map->update(0, 3000, 1500, 2000, one, 1);
    map->read(cells.data(), 1500);
    EXPECT_EQ(cells[749], 9);
    // The segment 1500 to 2000 at 2 per cell is cells 750 to 999; the neighbours on both sides
    // keep their values.
    EXPECT_EQ(cells[750], 5);
    EXPECT_EQ(cells[999], 5);
    EXPECT_EQ(cells[1000], 0); // its time is the segment's end: no value for it
}

TEST(ArchiveMap, AnEmptyRangeUsesCellZero)
{
    QIfHolder<QCoreArchiveMap> map(new QCoreArchiveMap(nullptr, "map.1..dvr"));
    const int values[] = {4, 6};
    // Begin equals end, so no position can be computed from a time; the first value goes to cell 0
    // and a read of any length repeats it.
    map->update(100, 100, 0, 500, values, 2);
    int cells[4] = {-1, -1, -1, -1};
    map->read(cells, 4);
    EXPECT_EQ(std::vector<int>(cells, cells + 4), (std::vector<int> {4, 4, 4, 4}));
    // Reads with a null target or no count write nothing.
    map->read(nullptr, 4);
    map->read(cells, 0);
}

TEST(ArchiveMap, PartialUpdatesAreToldAtTheEndOrAfterAPause)
{
    QIfHolder<QCoreArchiveMap> map(new QCoreArchiveMap(nullptr, "map.1..dvr"));
    qint64 now = 1'000'000;
    // The clock reads the local variable by reference, so assigning now moves the time of the map
    // without waiting.
    map->setClock([&] { return now; });
    QIfHolder<NotifyRecorder> recorder(new NotifyRecorder);
    map->changeNotify()->add(recorder.get(), nullptr);
    const int value[] = {1};
    const auto partial = [&](qint64 at) {
        now = at;
        // The segment stops at 100 of 1500, short of the end, so the update counts as partial.
        map->update(0, 1500, 0, 100, value, 1);
        return recorder->codes().size();
    };
    EXPECT_EQ(partial(1'000'000), 1); // the first after a long pause
    EXPECT_EQ(partial(1'000'500), 1);
    EXPECT_EQ(partial(1'001'000), 1);
    // The pause is measured from the previous update, not from the last notification: this is 3000
    // after the notification but 2000 after the update at 1'001'000. The next call comes 2001
    // later and is told.
    EXPECT_EQ(partial(1'003'000), 1); // exactly 2000 ms: not more
    EXPECT_EQ(partial(1'005'001), 2);
    EXPECT_EQ(partial(1'005'501), 2);
    now = 1'005'600;
    map->update(0, 1500, 1400, 1500, value, 1); // reaches the end
    // Just 99 ms after the previous update, yet told, because the segment reaches the end of the
    // range.
    EXPECT_EQ(recorder->codes().size(), 3);
    map->changeNotify()->remove(recorder.get(), nullptr);
}

TEST(ArchiveMap, AnswersItsInterfacesWithAReference)
{
    QIfHolder<QCoreArchiveMap> map(new QCoreArchiveMap(nullptr, "map.1..dvr"));
    // qIfCast returns a pointer that already carries a reference, so adopt takes it over without
    // adding one. With the holder of the map itself that makes the 3 checked below.
    auto ex = QIfHolder<IfArchiveMapEx>::adopt(qIfCast<IfArchiveMapEx>(map.get()));
    ASSERT_TRUE(ex);
    auto plain = QIfHolder<IfArchiveMap>::adopt(qIfCast<IfArchiveMap>(map.get()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(map->refCount(), 3);
    EXPECT_EQ(qIfCast<IfUnknownInterface>(map.get()), nullptr);
}

TEST(ArchiveAppModule, TheApplicationOwnsTheRemoteAndLocalArchives)
{
    tolmarc::test::AppFixture fixture({qMediaAppModule()});
    {
        std::unique_ptr<QApp> app = fixture.make();
        IfArchive *archive = app->archive();
        ASSERT_NE(archive, nullptr);
        ASSERT_EQ(archive->readerCount(), 2);
        EXPECT_EQ(archive->reader(0)->name(), "Remote archives");
        EXPECT_EQ(archive->reader(1)->name(), "Local archives");

        // Reports of the sources run on the core task scheduler.
        app->initApplication();
        // Starts without a time, so the 0 awaited below can only come from the report.
        FakeSource source;
        Player player;
        IfArchiveReader *reader = archive->reader(1);
        reader->secondStream()->setObserver(&player);
        ASSERT_TRUE(reader->attachToSecond(&source));
        source.moveTo(0, 0);
        // The report runs on another thread at some later moment, so the test polls for it, for at
        // most 5000 ms.
        ASSERT_TRUE(tolmarc::test::waitFor(
            [&] { return reader->secondStream()->nextFrameTime() == 0; }, 5000));
        // The application was created before source and player and outlives them, so both are
        // taken off before they go out of scope.
        reader->detachFromSecond(&source);
        reader->secondStream()->removeObserver(&player);
        app->exitApplication();
    }
}
