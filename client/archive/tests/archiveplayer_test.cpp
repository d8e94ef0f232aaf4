// The archive player on a scripted stream: the archive thread is a virtual
// scheduler and the wall clock its clock, so every delay is exact.

#include "client/archive/archivekivmodule.h"
#include "client/archive/kivarchive.h"
#include "client/archive/tests/scriptedstream.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/taskscheduler.h"
#include "core/timefunctions.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/runon.h"
#include "tests/support/virtualscheduler.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSignalSpy>

#include <thread>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

constexpr qint64 kStart = 1700000000000LL;

class ArchivePlayerTest : public ::testing::Test
{
protected:
    ArchivePlayerTest()
        : player(&fixture.shell(), &archive, 0, &reader, nullptr)
    {
        player.setClock([this] { return kStart + archive.now() + stall; });
    }

    // Runs a command on the archive thread, with what is due at once.
    bool command(const std::function<bool()> &body)
    {
        bool result = false;
        postTo(&archive, [&] { result = body(); });
        archive.advance(0);
        return result;
    }
    void frames(qint64 first, int count, qint64 step)
    {
        for (int i = 0; i < count; ++i)
            reader.stream.frames.append(first + i * step);
    }
    // The delays of the waiting ticks that are not cancelled.
    static std::vector<int> live(const VirtualScheduler &thread)
    {
        std::vector<int> delays;
        for (int i = 0; i < thread.pending(); ++i) {
            auto *tick = dynamic_cast<QCoreTaskMethod<QKivArchivePlayer> *>(thread.taskAt(i));
            if (!tick || !tick->isCancelled())
                delays.push_back(thread.delayOf(i));
        }
        return delays;
    }
    // Lets the GUI thread run its queue.
    static void settle() { QCoreApplication::processEvents(); }

    KivFixture fixture;
    VirtualScheduler archive;
    ScriptedReader reader;
    qint64 stall = 0;
    QKivArchivePlayer player;
};

TEST_F(ArchivePlayerTest, CommandsSetStateStreamModeAndClockSpeed)
{
    struct Case
    {
        const char *name;
        std::function<bool(QKivArchivePlayer &)> command;
        int state;
        QPair<int, int> mode;
        // With frames 40 ms apart: the wait before the third frame, none
        // for a step (taken at once).
        std::vector<int> paced;
    };
    const QVector<Case> cases {
        {"playForw", [](QKivArchivePlayer &p) { return p.playForw(); }, 0, {0, 32}, {20}},
        {"playBack", [](QKivArchivePlayer &p) { return p.playBack(); }, 1, {1, 32}, {20}},
        {"fastPlayForw", [](QKivArchivePlayer &p) { return p.fastPlayForw(); }, 4, {0, 256}, {2}},
        {"fastPlayBack", [](QKivArchivePlayer &p) { return p.fastPlayBack(); }, 5, {1, 256}, {2}},
        {"stepForw", [](QKivArchivePlayer &p) { return p.stepForw(); }, 2, {0, 16}, {}},
        {"stepBack", [](QKivArchivePlayer &p) { return p.stepBack(); }, 3, {1, 16}, {}},
    };
    // No data yet (current time 0): the state stays, no frame is taken.
    reader.stream.current = 0;
    EXPECT_TRUE(command([&] { return player.setPlaybackSpeed(32); }));
    for (const Case &c : cases) {
        EXPECT_TRUE(command([&] { return c.command(player); })) << c.name;
        EXPECT_EQ(player.state(), c.state) << c.name;
        EXPECT_EQ(reader.stream.modes.last(), c.mode) << c.name;
        EXPECT_EQ(reader.stream.steps, 0) << c.name;
    }
    const int modes = reader.stream.modes.size();
    EXPECT_TRUE(command([&] { return player.stop(); }));
    EXPECT_EQ(player.state(), int(ArchivePlayerInterface::Stopped));
    EXPECT_EQ(reader.stream.modes.size(), modes);

    // With data, each paces the frames at its speed and direction.
    for (const Case &c : cases) {
        ScriptedReader local;
        VirtualScheduler thread;
        QKivArchivePlayer p(&fixture.shell(), &thread, 0, &local, nullptr);
        p.setClock([&] { return kStart + thread.now(); });
        local.stream.frames = {kStart, kStart + 40, kStart + 80, kStart + 120};
        local.stream.current = kStart - 40;
        postTo(&thread, [&] { p.setPlaybackSpeed(32); });
        postTo(&thread, [&] { c.command(p); });
        thread.advance(0);
        EXPECT_EQ(live(thread), c.paced) << c.name;
    }
}

TEST_F(ArchivePlayerTest, PlayingPacesFramesOnTheClockAtEachSpeed)
{
    // 25 fps: frame n at kStart + 40 n.
    frames(kStart, 20, 40);
    reader.stream.current = kStart - 40;
    ASSERT_TRUE(command([&] { return player.playForw(); }));
    // The first frame at once, the second anchors the clock (due at once),
    // then every 40 ms.
    EXPECT_EQ(player.position(), kStart + 40);
    EXPECT_EQ(live(archive), std::vector<int>({40}));
    archive.advance(40);
    EXPECT_EQ(player.position(), kStart + 80);
    EXPECT_EQ(live(archive), std::vector<int>({40}));

    ASSERT_TRUE(command([&] { return player.setPlaybackSpeed(32); }));
    EXPECT_EQ(live(archive), std::vector<int>({20}));
    ASSERT_TRUE(command([&] { return player.setPlaybackSpeed(8); }));
    EXPECT_EQ(live(archive), std::vector<int>({80}));

    // Backward: earlier frames come later on the wall clock.
    const qint64 before = player.position();
    ASSERT_TRUE(command([&] { return player.playBack(); }));
    EXPECT_EQ(player.position(), before - 80);
    EXPECT_EQ(live(archive), std::vector<int>({80}));
    archive.advance(80);
    EXPECT_EQ(player.position(), before - 120);
}

TEST_F(ArchivePlayerTest, DelaysReanchorBelowMinus200AndCapAt1500)
{
    struct Case
    {
        qint64 gap;
        qint64 stall;
        int delay;
        bool anchored;
    };
    // The third frame lies gap after the second; the clock is stall late.
    const QVector<Case> cases {{40, 241, 0, false}, {40, 240, 0, true}, {1499, 0, 1499, true},
        {1500, 0, 1500, false}, {40, 60, 0, true}};
    for (const Case &c : cases) {
        ScriptedReader local;
        VirtualScheduler thread;
        QKivArchivePlayer p(&fixture.shell(), &thread, 0, &local, nullptr);
        qint64 late = 0;
        p.setClock([&] { return kStart + thread.now() + late; });
        local.stream.frames = {kStart, kStart + 40, kStart + 40 + c.gap, kStart + 80 + c.gap};
        local.stream.current = kStart - 40;
        postTo(&thread, [&] { p.playForw(); });
        thread.advance(0);
        ASSERT_EQ(live(thread).size(), 1u);
        if (c.stall) {
            // The third frame's tick runs stall late and schedules the fourth.
            ASSERT_EQ(live(thread).front(), 40);
            thread.advance(39);
            late = c.stall + 1;
            EXPECT_EQ(thread.runAll(), 1);
        }
        EXPECT_EQ(live(thread).front(), c.delay) << c.gap << " " << c.stall;
        // Kept or re-anchored on the late or far frame.
        EXPECT_EQ(p.reanchorCount() == 0, c.anchored) << c.gap << " " << c.stall;
    }
}

TEST_F(ArchivePlayerTest, OneTickDeliversABurstOfAtMostTwelveFrames)
{
    frames(kStart, 30, 1);
    reader.stream.current = kStart - 40;
    ASSERT_TRUE(command([&] { return player.playForw(); }));
    // The first tick takes one frame (the next lies more than 20 ms after
    // the time before it) and anchors on the second, due at once, which takes
    // 12 frames and schedules the 13th 12 ms on.
    EXPECT_EQ(reader.stream.steps, 13);
    EXPECT_EQ(player.position(), kStart + 12);
    EXPECT_EQ(live(archive), std::vector<int>({12}));
}

TEST_F(ArchivePlayerTest, AStepShowsOneFrameAndStopsAndWaitsForData)
{
    frames(kStart, 5, 40);
    reader.stream.current = kStart - 40;
    reader.stream.report(0);
    EXPECT_TRUE(player.isSyncing());
    ASSERT_TRUE(command([&] { return player.stepForw(); }));
    EXPECT_EQ(reader.stream.steps, 0);
    EXPECT_EQ(player.state(), int(ArchivePlayerInterface::StepForward));
    // Data arrives: the frame is taken at once (clock speed 0) and the step ends.
    reader.stream.report(kStart);
    archive.advance(0);
    EXPECT_FALSE(player.isSyncing());
    EXPECT_EQ(reader.stream.steps, 1);
    EXPECT_EQ(player.position(), kStart);
    EXPECT_EQ(player.state(), int(ArchivePlayerInterface::Stopped));
}

TEST_F(ArchivePlayerTest, StreamReportsSetSyncingErrorAndStop)
{
    frames(kStart, 5, 40);
    reader.stream.current = kStart - 40;
    QSignalSpy syncing(&player, &QKivArchivePlayer::syncingChanged);
    ASSERT_TRUE(command([&] { return player.playForw(); }));
    EXPECT_FALSE(live(archive).empty());

    reader.stream.report(-1);
    archive.advance(0);
    EXPECT_EQ(player.state(), int(ArchivePlayerInterface::Error));
    EXPECT_TRUE(live(archive).empty());
    // The next play leaves the error.
    reader.stream.forcedNext.reset();
    ASSERT_TRUE(command([&] { return player.playForw(); }));
    EXPECT_EQ(player.state(), int(ArchivePlayerInterface::PlayForward));

    reader.stream.report(0);
    EXPECT_TRUE(player.isSyncing());
    settle();
    EXPECT_EQ(syncing.count(), 1);
    reader.stream.current = kStart + 120;
    reader.stream.report(kStart + 160);
    EXPECT_FALSE(player.isSyncing());
    EXPECT_EQ(player.position(), kStart + 120);
    // Due on the clock that ran before the wait.
    archive.advance(0);
    EXPECT_EQ(live(archive), std::vector<int>({40}));
    archive.advance(40);
    EXPECT_EQ(player.position(), kStart + 160);
    settle();
    EXPECT_EQ(syncing.count(), 2);

    reader.stream.report(-2);
    archive.advance(0);
    EXPECT_EQ(player.state(), int(ArchivePlayerInterface::Stopped));
    EXPECT_TRUE(live(archive).empty());
}

// Play pressed after a seek before the recording (or back after one past its
// end) goes on from the recording's first (last) picture when the seek's
// answer, no frame, comes after the play: no stop, no notice.
TEST_F(ArchivePlayerTest, APlayTowardsTheRecordingOutlivesItsSeeksEmptyAnswer)
{
    // A source still opening knows no extent yet: the play goes on.
    reader.stream.current = kStart - 40;
    ASSERT_TRUE(command([&] { return player.seek(kStart - 60000); }));
    reader.stream.forcedNext = 0;
    ASSERT_TRUE(command([&] { return player.playForw(); }));
    reader.stream.report(0);
    reader.stream.report(-2);
    settle();
    EXPECT_EQ(player.state(), int(ArchivePlayerInterface::PlayForward));
    EXPECT_EQ(player.notice(), "");
    reader.stream.forcedNext.reset();
    ASSERT_TRUE(command([&] { return player.stop(); }));

    frames(kStart, 5, 40);
    // The extent becomes known with a first answer.
    ASSERT_TRUE(command([&] { return player.seek(kStart); }));
    reader.stream.report(kStart);
    archive.advance(0);
    settle();
    const struct
    {
        const char *name;
        qint64 time;
        std::function<bool(QKivArchivePlayer &)> play;
        int state;
    } cases[] = {
        {"forward from before", kStart - 60000, [](QKivArchivePlayer &p) { return p.playForw(); },
            ArchivePlayerInterface::PlayForward},
        {"back from past the end", kStart + 60000,
            [](QKivArchivePlayer &p) { return p.playBack(); }, ArchivePlayerInterface::PlayBack},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(command([&] { return player.seek(c.time); })) << c.name;
        // The source has not answered yet when the play comes.
        reader.stream.forcedNext = 0;
        ASSERT_TRUE(command([&] { return c.play(player); })) << c.name;
        // The answer as the source gives it, before the play's frames.
        reader.stream.report(0);
        reader.stream.report(-2);
        settle();
        EXPECT_EQ(player.state(), c.state) << c.name;
        EXPECT_EQ(player.notice(), "") << c.name;
        reader.stream.forcedNext.reset();
        ASSERT_TRUE(command([&] { return player.stop(); })) << c.name;
    }
    // Away from the recording, the same answer stops the play.
    ASSERT_TRUE(command([&] { return player.seek(kStart + 60000); }));
    reader.stream.forcedNext = 0;
    ASSERT_TRUE(command([&] { return player.playForw(); }));
    reader.stream.report(0);
    reader.stream.report(-2);
    settle();
    EXPECT_EQ(player.state(), int(ArchivePlayerInterface::Stopped));
    reader.stream.forcedNext.reset();
}

// A seek outside the recording, and one whose read fails, each leave a notice
// for the status and one log line: outside the extent known and answered by
// no frame, or further than 5 s from it and answered by the nearest picture;
// inside it, no frame means the read failed (the merged stream tells a
// failed source so).
// The end reached by playing is no news; a seek leaves the error.
TEST_F(ArchivePlayerTest, ASeekOutsideTheRecordingAndAFailedReadAreToldAndLogged)
{
    const auto logged = [this](const QString &text) {
        QStringList lines;
        fixture.shell().app()->log()->lastEntries(&lines, 0);
        return lines.filter(text).size();
    };
    const auto when = [](qint64 time) {
        return QDateTime::fromMSecsSinceEpoch(time).toString("yyyy-MM-dd HH:mm:ss");
    };
    const QString failed = " could not be read: the recorder is not connected or refused it";
    // Recorded from kStart to kStart + 160.
    frames(kStart, 5, 40);
    reader.stream.current = kStart - 40;

    ASSERT_TRUE(command([&] { return player.playForw(); }));
    reader.stream.report(-2);
    archive.advance(0);
    settle();
    EXPECT_EQ(player.state(), int(ArchivePlayerInterface::Stopped));
    EXPECT_EQ(player.notice(), "");

    const struct
    {
        qint64 time;
        QList<qint64> answers;
        int state;
        QString notice;
        QString line;
    } cases[] = {
        {kStart + 60000, {0, -2}, ArchivePlayerInterface::Stopped,
            "No recording at " + timeToStringWithSeconds(kStart + 60000),
            "no recording at " + when(kStart + 60000)},
        {kStart - 6000, {kStart}, ArchivePlayerInterface::Stopped,
            "No recording at " + timeToStringWithSeconds(kStart - 6000),
            "no recording at " + when(kStart - 6000)},
        {kStart + 4000, {0, kStart + 160}, ArchivePlayerInterface::Stopped, "", ""},
        {kStart + 1000, {0, -2}, ArchivePlayerInterface::Stopped,
            "No recording at " + timeToStringWithSeconds(kStart + 1000),
            "no recording at " + when(kStart + 1000)},
        {kStart + 80, {0, -2}, ArchivePlayerInterface::Error,
            "The recording at " + timeToStringWithSeconds(kStart + 80) + failed,
            "reading the recording at " + when(kStart + 80) + " failed"},
        {kStart + 2000, {0, -1, -1}, ArchivePlayerInterface::Error,
            "The recording at " + timeToStringWithSeconds(kStart + 2000) + failed,
            "reading the recording at " + when(kStart + 2000) + " failed"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(command([&] { return player.seek(c.time); }));
        // The seek cleared the last notice and left the error.
        EXPECT_EQ(player.notice(), "");
        EXPECT_NE(player.state(), int(ArchivePlayerInterface::Error));
        for (qint64 answer : c.answers)
            reader.stream.report(answer);
        reader.stream.forcedNext.reset();
        archive.advance(0);
        settle();
        EXPECT_EQ(player.state(), c.state) << c.time - kStart;
        EXPECT_EQ(player.notice(), c.notice) << c.time - kStart;
        EXPECT_EQ(player.property("notice").toString(), c.notice);
        if (!c.line.isEmpty())
            EXPECT_EQ(logged("Archive player 0: " + c.line), 1) << c.line.toStdString();
    }
    // The next play clears the notice.
    ASSERT_TRUE(command([&] { return player.playForw(); }));
    EXPECT_EQ(player.notice(), "");
}

TEST_F(ArchivePlayerTest, NotificationsAreCoalescedOnTheGuiThread)
{
    QSignalSpy state(&player, &QKivArchivePlayer::stateChanged);
    ASSERT_TRUE(command([&] { return player.playForw(); }));
    ASSERT_TRUE(command([&] { return player.stop(); }));
    EXPECT_EQ(state.count(), 0);
    settle();
    EXPECT_EQ(state.count(), 1);

    // The same speed changes nothing; another one while stopped tells the
    // GUI but leaves the stream alone.
    const int modes = reader.stream.modes.size();
    ASSERT_TRUE(command([&] { return player.setPlaybackSpeed(16); }));
    settle();
    EXPECT_EQ(state.count(), 1);
    ASSERT_TRUE(command([&] { return player.setPlaybackSpeed(64); }));
    settle();
    EXPECT_EQ(state.count(), 2);
    EXPECT_EQ(player.playbackSpeed(), 64);
    EXPECT_EQ(reader.stream.modes.size(), modes);

    // seek: seeking first, then stateChanged although the state stays.
    QStringList order;
    QObject::connect(&player, &QKivArchivePlayer::seeking,
        [&](qint64 t) { order << QString("seeking %1").arg(t); });
    QObject::connect(&player, &QKivArchivePlayer::stateChanged, [&] { order << "state"; });
    ASSERT_TRUE(command([&] { return player.seek(kStart + 5); }));
    settle();
    EXPECT_EQ(order, QStringList({QString("seeking %1").arg(kStart + 5), "state"}));
    EXPECT_EQ(reader.stream.seeks, QVector<qint64>({kStart + 5}));
    EXPECT_EQ(player.position(), kStart + 5);
}

TEST_F(ArchivePlayerTest, MapRangeBoundsAndMarkedIntervals)
{
    QSignalSpy ranges(&player, &QKivArchivePlayer::mapRangeChanged);
    player.setMapRange(kStart, kStart);
    player.setMapRange(kStart + 10, kStart);
    player.setMapRange(kStart, kStart + QKivArchivePlayer::kMaxMapRange);
    EXPECT_EQ(ranges.count(), 0);
    player.setMapRange(kStart, kStart + QKivArchivePlayer::kMaxMapRange - 1);
    ASSERT_EQ(ranges.count(), 1);
    EXPECT_EQ(player.mapBegin(), kStart);
    EXPECT_EQ(player.mapEnd(), kStart + 7775999999LL);
    EXPECT_EQ(reader.pairSecond(), kStart + 7775999999LL);

    QSignalSpy changed(&player, &QKivArchivePlayer::eventListChanged);
    int a, b;
    QArchMapBarEvent all {&a, 1, 2, Qt::red, "all", ""};
    QArchMapBarEvent one {&a, 3, 4, Qt::green, "one", "video..arch..0..dvr..1"};
    QArchMapBarEvent other {&b, 5, 6, Qt::blue, "other", ""};
    player.addEvents({&all, &one, &other});
    all.text = "changed by its owner";
    QList<QArchMapBarEvent *> unchannelled = player.events("");
    ASSERT_EQ(unchannelled.size(), 2);
    EXPECT_EQ(unchannelled[0]->text, "all");
    EXPECT_EQ(unchannelled[1]->text, "other");
    qDeleteAll(unchannelled);
    player.removeEvents(&a);
    player.removeEvents(&a);
    EXPECT_EQ(changed.count(), 3);
    QList<QArchMapBarEvent *> rest = player.events("");
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest[0]->source, &b);
    qDeleteAll(rest);
    EXPECT_TRUE(player.events("video..arch..0..dvr..1").isEmpty());
}

// The service as the shell gets it from the module: players on the core's
// archive list, the archive thread's log lines, connection changes.
TEST(ArchiveService, TheModuleGivesTheShellOnePlayerPerCoreArchive)
{
    QKivModules modules({qArchiveKivModule()});
    QStringList log;
    {
        KivFixture fixture;
        QKiv &shell = fixture.shell();
        ArchiveInterface *archive = static_cast<KivInterface &>(shell).archive();
        ASSERT_NE(archive, nullptr);
        QKivArchive *object = std::as_const(shell).archive();
        EXPECT_EQ(static_cast<ArchiveInterface *>(object), archive);
        EXPECT_EQ(shell.property("archive").value<QObject *>(), object);
        ASSERT_EQ(archive->playerCount(), 2);
        EXPECT_EQ(archive->player(0)->name(), "Remote archives");
        EXPECT_EQ(archive->player(1)->name(), "Local archives");
        EXPECT_EQ(archive->player(1)->archiveNumber(), 1);
        for (int bad : {-1, 2}) {
            EXPECT_EQ(archive->player(bad), nullptr);
            EXPECT_EQ(archive->playerObject(bad), nullptr);
        }
        EXPECT_EQ(archive->playerObject(0), object->playerAt(0));
        EXPECT_EQ(
            qobject_cast<ArchivePlayerInterface *>(archive->playerObject(0)), archive->player(0));
        int count = -1;
        QMetaObject::invokeMethod(object, "playerCount", Q_RETURN_ARG(int, count));
        EXPECT_EQ(count, 2);
        EXPECT_EQ(object->archiveThread()->priority(), QThread::HighPriority);

        // Commands through the meta-object system run on the archive thread;
        // the merged stream without sources has no frame.
        bool invoked = false;
        QMetaObject::invokeMethod(
            archive->playerObject(0), "fastPlayBack", Q_RETURN_ARG(bool, invoked));
        EXPECT_TRUE(invoked);
        EXPECT_TRUE(archive->player(0)->stepForw());

        // A player on a stream still waiting for data keeps its state until
        // a connection change, which stops it either way.
        ScriptedReader reader;
        reader.stream.current = 0;
        QKivArchivePlayer player(&shell, object->archiveThread(), 0, &reader, nullptr);
        for (bool connected : {true, false}) {
            EXPECT_TRUE(player.playBack());
            EXPECT_EQ(player.state(), int(ArchivePlayerInterface::PlayBack));
            emit shell.connection()->connectionStateChanged(connected);
            EXPECT_EQ(player.state(), int(ArchivePlayerInterface::Stopped));
        }
        // The stream reporting from a thread of its own.
        reader.stream.frames = {kStart, kStart + 1, kStart + 2};
        reader.stream.current = kStart - 1;
        EXPECT_TRUE(player.playForw());
        std::thread source([&] {
            reader.stream.report(0);
            reader.stream.report(kStart);
        });
        source.join();
        EXPECT_TRUE(waitFor([&] { return player.position() == kStart + 2; }));

        fixture.deleteShell();
        log = fixture.logTexts();
    }
    EXPECT_EQ(log.filter("Archive thread initialized").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("Archive thread exit").size(), 1);
}

} // namespace
