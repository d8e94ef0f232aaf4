// Playback through the core's own archive: a source of 25 fps frames attached
// to the remote archive's playback stream (the merged archive stream of the
// media layer), the service's player on its archive thread, and the full map
// widget following it.

#include "client/archive/archivekivmodule.h"
#include "client/archive/archmapbar.h"
#include "client/archive/archmapwidgets.h"
#include "client/shell/archiveinterface.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/timefunctions.h"
#include "media/ifarchive.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>
#include <QMutex>

#include <atomic>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

constexpr qint64 kBegin = 1767222000000LL;
constexpr qint64 kFrameMs = 40;
constexpr int kFrames = 60 * 25;

// A minute of 25 fps frames; tells its observer (the merged stream) when its
// next frame time changes other than from one frame to the next.
class ClipSource : public IfMediaStream
{
public:
    bool setObserver(IfMediaStreamObserver *observer) override
    {
        QMutexLocker locker(&m_lock);
        if (m_observer)
            return false;
        m_observer = observer;
        return true;
    }
    bool removeObserver(IfMediaStreamObserver *observer) override
    {
        QMutexLocker locker(&m_lock);
        if (m_observer != observer)
            return false;
        m_observer = nullptr;
        return true;
    }
    bool hasObserver() override { return m_observer; }
    qint64 beginTime() override { return kBegin; }
    qint64 endTime() override { return kBegin + (kFrames - 1) * kFrameMs; }
    qint64 currentTime() override
    {
        QMutexLocker locker(&m_lock);
        return m_current;
    }
    void setPlayMode(int direction, int) override
    {
        QMutexLocker locker(&m_lock);
        m_direction = direction;
    }
    int direction() override { return m_direction; }
    int speed() override { return 16; }
    bool seek(qint64 time) override
    {
        QMutexLocker locker(&m_lock);
        m_current = time;
        m_index = int(std::clamp<qint64>((time - kBegin) / kFrameMs, 0, kFrames - 1));
        return true;
    }
    qint64 nextFrameTime() override
    {
        QMutexLocker locker(&m_lock);
        if (m_waiting)
            return 0;
        if (m_index < 0 || m_index >= kFrames)
            return kNoFrame;
        return kBegin + m_index * kFrameMs;
    }
    bool step() override
    {
        QMutexLocker locker(&m_lock);
        if (m_waiting || m_index < 0 || m_index >= kFrames)
            return false;
        m_current = kBegin + m_index * kFrameMs;
        m_index += m_direction == 0 ? 1 : -1;
        ++steps;
        return true;
    }
    // The source waits for data, or has it again.
    void setWaiting(bool waiting)
    {
        QMutexLocker locker(&m_lock);
        m_waiting = waiting;
        if (m_observer)
            m_observer->streamChanged(this, waiting ? 0 : kBegin + m_index * kFrameMs);
    }

    std::atomic<int> steps {0};

private:
    QRecursiveMutex m_lock;
    IfMediaStreamObserver *m_observer = nullptr;
    qint64 m_current = kBegin - kFrameMs;
    int m_index = 0;
    int m_direction = 0;
    bool m_waiting = false;
};

TEST(ArchivePlayback, PlayForwardRunsInRealTimeAndTheBarFollows)
{
    QKivModules modules({qArchiveKivModule()});
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    IfApp *app = shell.app();
    ArchiveInterface *archive = static_cast<KivInterface &>(shell).archive();
    ArchivePlayerInterface *player = archive->player(0);
    ClipSource source;
    IfArchiveReader *reader = app->archive()->reader(0);
    ASSERT_TRUE(reader->attachToSecond(&source));
    EXPECT_EQ(player->minTime(), kBegin);
    EXPECT_EQ(player->maxTime(), kBegin + (kFrames - 1) * kFrameMs);

    QArchMapFullWidget widget;
    widget.resize(800, 200);
    widget.initialize(&shell, app->deviceManager(), app->objectManager(), archive, 0);
    QStringList messages;
    QObject::connect(
        &widget, &QArchMapFullWidget::showMessage, [&](const QString &text) { messages << text; });
    player->setMapRange(kBegin - 60000, kBegin + 120000);

    const qint64 start = kBegin + 10000;
    ASSERT_TRUE(player->seek(start));
    EXPECT_EQ(player->position(), start);
    QElapsedTimer wall;
    wall.start();
    ASSERT_TRUE(player->playForw());
    // 1x: the position moves with the wall clock (never ahead of it; a busy
    // machine may lag), the cursor after it.
    ASSERT_TRUE(waitFor([&] { return player->position() >= start + 1000; }, 5000));
    const qint64 elapsed = wall.elapsed();
    EXPECT_GE(elapsed, 900);
    EXPECT_LE(elapsed, 3000);
    EXPECT_TRUE(waitFor([&] { return widget.bar()->shownPosition() >= start + 1000; }));
    EXPECT_TRUE(waitFor([&] {
        return !messages.isEmpty()
            && messages.last() == timeToStringWithSeconds(player->position());
    }));

    // The source waits for data: the player syncs and shows it, then goes on.
    source.setWaiting(true);
    EXPECT_TRUE(waitFor([&] { return widget.bar()->statusText() == "Waiting for data ..."; }));
    const int steps = source.steps;
    source.setWaiting(false);
    EXPECT_TRUE(waitFor([&] { return source.steps > steps + 10; }, 3000));
    EXPECT_FALSE(player->isSyncing());

    ASSERT_TRUE(player->stop());
    EXPECT_EQ(player->state(), int(ArchivePlayerInterface::Stopped));
    EXPECT_TRUE(reader->detachFromSecond(&source));
}

} // namespace
