// Playback through the core's own archive: a source of 25 fps frames attached
// to the remote archive's playback stream (the merged archive stream of the
// media layer), the service's player on its archive thread, and the full map
// widget following it.

#include "client/archive/archivekivmodule.h"
#include "client/archive/archmapbar.h"
#include "client/archive/archmapwidgets.h"
#include "client/archive/tests/clipsource.h"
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

using ClipSource = tolmarc::test::SyntheticClipSource;
constexpr qint64 kBegin = ClipSource::kBegin;
constexpr qint64 kFrameMs = ClipSource::kFrameMs;
constexpr int kFrames = ClipSource::kFrames;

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
    widget.initialize(fixture.services(), app->deviceManager(), app->objectManager(), archive, 0);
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
