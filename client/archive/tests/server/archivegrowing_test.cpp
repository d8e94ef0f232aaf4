// A recording that is still growing, as the archive time bar sees it: the
// real server program, the real recorder stand-in (TolmarcRecorder) recording
// a generated clip, the console's video-server plug-in serving its recording
// on reader 0, and the camera's recording map, which the bar draws. Without
// any seek, the map and the player's end follow the recording up to now: at
// once when the player's range changes, and at a steady interval while the
// range reaches now.

#include "client/archive/archivekivmodule.h"
#include "client/shell/archiveinterface.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "media/ifarchive.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/servedrecorder.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/timezone.h"
#include "tests/support/waitfor.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

const bool kGrowingBerlin = tolmarc::test::useTimeZone("Europe/Berlin");
const QString kGrowingDvr = QStringLiteral("pelk.grow");

using ArchiveGrowingTest = TolmarcServerTest;

qint64 wallNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The end of the last cell of the map that shows a recording, 0 when none.
qint64 mapRecordedEnd(IfArchiveMap *map)
{
    std::vector<int> cells(IfArchiveMap::kCells, 0);
    map->read(cells.data(), int(cells.size()));
    const qint64 begin = map->beginTime();
    const qint64 span = map->endTime() - begin;
    for (int i = IfArchiveMap::kCells - 1; i >= 0; --i)
        if (cells[size_t(i)] != 0)
            return begin + span * (i + 1) / IfArchiveMap::kCells;
    return 0;
}

} // namespace

TEST_F(ArchiveGrowingTest, TheMapFollowsARecordingThatGrowsPastTheLastSeek)
{
    TolmarcServer &server = *m_server;
    {
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, "gina", "Gina-pw-1", true, {kGrowingDvr}));
        local.shell().connection()->disconnect();
    }
    QTemporaryDir folder;
    ServedRecorder recorder(QStringLiteral(TOLMARC_RECORDER_PROGRAM), folder.path(), kGrowingDvr);
    ASSERT_NE(recorder.port(), 0) << recorder.output().constData();

    QKivModules modules({qArchiveKivModule()});
    KivFixture console({}, [](const QString &applicationPath) {
        ServedRecorder::copyPlugins(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR), applicationPath);
    });
    QKiv &shell = console.shell();
    IfApp *app = shell.app();
    ASSERT_TRUE(logInOnCommandPort(console, server, "gina", "Gina-pw-1"));
    QString why;
    ASSERT_TRUE(recorder.serveThrough(console, server, "gina", "Gina-pw-1", &why))
        << why.toStdString();
    ArchivePlayerInterface *player = static_cast<KivInterface &>(shell).archive()->player(0);
    ASSERT_NE(player, nullptr);
    QIfHolder<IfArchiveMap> map
        = app->objectManager()->object<IfArchiveMap>("map..arch..0..pelk.grow..0");
    ASSERT_TRUE(map);

    // A few seconds recorded, known from a seek's answer.
    ASSERT_TRUE(waitFor(
        [&] {
            if (player->minTime() > 0 && player->maxTime() > player->minTime() + 2000)
                return true;
            player->seek(wallNow() - 1000);
            return false;
        },
        30000))
        << recorder.output().right(2000).constData();

    // A day's range that reaches now: its map's cells are a minute long, so
    // it is asked for again only after a minute. Meanwhile the recording
    // grows past what the last seek and the range's answer told.
    const qint64 day = 86400000;
    player->setMapRange(wallNow() - day + 3600000, wallNow() + 3600000);
    ASSERT_TRUE(waitFor([&] { return wallNow() > player->maxTime() + 6000; }, 20000));
    ASSERT_LT(mapRecordedEnd(map.get()), wallNow() - 6000 + day / IfArchiveMap::kCells);

    // The range changes (a drag over the bar's last stretch): the map shows
    // the recording up to now at once, long before the steady refresh.
    const qint64 zoomed = wallNow();
    player->setMapRange(zoomed - 600000, zoomed + 300000);
    EXPECT_TRUE(waitFor(
        [&] {
            return player->maxTime() >= zoomed - 4000 && mapRecordedEnd(map.get()) >= zoomed - 4000;
        },
        1500))
        << "recorded up to " << (zoomed - player->maxTime()) << " ms before the change, map "
        << (zoomed - mapRecordedEnd(map.get())) << " ms";

    // The range stays and reaches now: without a seek or a change, the map
    // grows with the recording.
    EXPECT_TRUE(waitFor(
        [&] {
            return player->maxTime() >= zoomed + 4000 && mapRecordedEnd(map.get()) >= zoomed + 4000;
        },
        10000))
        << "recorded up to " << (player->maxTime() - zoomed) << " ms after the change, map "
        << (mapRecordedEnd(map.get()) - zoomed) << " ms";
    // Nothing is shown recorded in the future.
    EXPECT_LE(mapRecordedEnd(map.get()), wallNow() + 900000 / IfArchiveMap::kCells + 1000);
}
