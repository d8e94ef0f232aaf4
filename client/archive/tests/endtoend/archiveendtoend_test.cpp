// Archive playback end to end: the real server program, the console logged in
// on its command port with a recorder added there, the recorder simulator
// behind the server's message proxy holding a clip made by ffmpeg, the clip
// played through the console's archive reader, and the full map widget on
// player 0 as the operator sees and uses it.

#include "client/archive/archivekivmodule.h"
#include "client/archive/archmapbar.h"
#include "client/archive/archmapwidgets.h"
#include "client/shell/archiveinterface.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"
#include "core/timefunctions.h"
#include "media/ifarchive.h"
#include "messages/dvr_manager_messages/dvrmanagerrecords.h"
#include "tests/support/client/archive/archiveclip.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recorderlink.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/timezone.h"
#include "tests/support/waitfor.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace tolmarc::test;

namespace {

const bool kBerlin = tolmarc::test::useTimeZone("Europe/Berlin");

// 2026-01-15 10:00:00 in Berlin: the clip's first frame.
const qint64 kStart
    = QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch();
constexpr int kClipSeconds = 60;
constexpr int kRecorded = int(0xFF2E9E4F);
const QString kDvr = QStringLiteral("pelk.001");
const char *const kSchema
    = "<device name=\"Pelk yard\"><types><type id=\"video\" liveMask=\"11\" archMask=\"11\">"
      "<item number=\"0\" name=\"Gate\"/><item number=\"1\" name=\"Yard\"/></type></types>"
      "</device>";

QString archPath(int n)
{
    return QStringLiteral("video..arch..0..pelk.001..%1").arg(n);
}

class ArchiveEndToEnd : public TolmarcServerTest
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        s_clipPath = s_folder->filePath("clip.mp4");
        if (makeArchiveClip(s_clipPath, QSize(640, 480), kClipSeconds))
            s_clip = new ArchiveClip(readArchiveClip(s_clipPath));
    }
    static void TearDownTestSuite()
    {
        delete s_clip;
        delete s_folder;
    }

    static QTemporaryDir *s_folder;
    static QString s_clipPath;
    static ArchiveClip *s_clip;
};

QTemporaryDir *ArchiveEndToEnd::s_folder = nullptr;
QString ArchiveEndToEnd::s_clipPath;
ArchiveClip *ArchiveEndToEnd::s_clip = nullptr;

// The point of the widget at a logical point of the bar.
QPoint at(QArchMapBarWidget *bar, int x, int y)
{
    return bar->transform().map(QPoint(x, y));
}

bool settled(QArchMapBarWidget *bar, ArchivePlayerInterface *player)
{
    return !bar->isAnimating() && bar->shownBegin() == player->mapBegin()
        && bar->shownEnd() == player->mapEnd();
}

} // namespace

TEST_F(ArchiveEndToEnd, TheRecordersClipPlaysOnTheFullMapWidget)
{
    ASSERT_NE(s_clip, nullptr) << "ffmpeg made no clip";
    ASSERT_EQ(s_clip->packets.size(), size_t(kClipSeconds * 25));
    ASSERT_EQ(s_clip->size, QSize(640, 480));
    EXPECT_TRUE(s_clip->packets[25].key);
    EXPECT_FALSE(s_clip->packets[26].key);
    EXPECT_EQ(s_clip->packets[25].time, 1000);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));

    TolmarcServer &server = *m_server;
    {
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, "archivist", "Arch-pw-1", true, {kDvr}));
        local.shell().connection()->disconnect();
    }
    nettest::Peer recorder({"recorder", "--login", "pelk-admin", "--password", "pelk-pw", "--role",
                               "archive", "--clip", s_clipPath, "--start", QString::number(kStart)},
        "recorderpeer.py");
    ASSERT_NE(recorder.port(), 0) << recorder.errors().toStdString();

    QKivModules modules({qArchiveKivModule()});
    KivFixture console({"-archive.previewDelay", "200"});
    QKiv &shell = console.shell();
    IfApp *app = shell.app();
    ASSERT_TRUE(logInOnCommandPort(console, server, "archivist", "Arch-pw-1"));
    const QDvrInfo pelk = peerRecorderRecord(kDvr, QString::fromLatin1(kSchema), recorder.port());
    ASSERT_TRUE(addServerRecorder(console, pelk));
    RecorderLink link(app, kDvr, server.proxyPort());
    ASSERT_TRUE(link.start()) << link.error().toStdString();

    // The recorder's archive in the console: a clip source per channel on
    // reader 0 (still loading), their recording maps, and tiles showing them.
    IfArchiveReader *reader = app->archive()->reader(0);
    ClipSource gate(app, archPath(0), s_clip, kStart);
    ClipSource yard(app, archPath(1), s_clip, kStart);
    ASSERT_TRUE(reader->attachToSecond(&gate));
    ASSERT_TRUE(reader->attachToSecond(&yard));
    const qint64 clipEnd = gate.endTime();
    RecordingMaps maps(app, reader, {archPath(0), archPath(1)}, kStart, clipEnd, kRecorded);
    FirstConsumer tiles(app, {archPath(0), archPath(1)});
    ASSERT_TRUE(tiles.isDisplayed());

    ArchiveInterface *archive = static_cast<KivInterface &>(shell).archive();
    ArchivePlayerInterface *player = archive->player(0);
    QArchMapFullWidget widget;
    widget.resize(900, 160);
    widget.initialize(console.services(), app->deviceManager(), app->objectManager(), archive, 0);
    widget.show();
    QArchMapBarWidget *bar = widget.bar();
    QStringList messages;
    QObject::connect(
        &widget, &QArchMapFullWidget::showMessage, [&](const QString &text) { messages << text; });

    // The recorder's header and its two bands.
    ASSERT_TRUE(waitFor([&] { return bar->bands().size() == 3; }));
    EXPECT_EQ(bar->bands().at(0)->title, QStringLiteral("Pelk yard"));
    EXPECT_EQ(bar->bands().at(1)->channelPath, archPath(0));
    EXPECT_EQ(bar->bands().at(2)->channelPath, archPath(1));
    for (QArchMapBar *shown : bar->bands())
        EXPECT_FALSE(shown->rect.isEmpty());

    // Recorded cells in the map's colour, the rest unrecorded: the range is
    // a minute before the clip, its minute and a minute after.
    player->setMapRange(kStart - 60000, kStart + 120000);
    ASSERT_TRUE(waitFor([&] { return settled(bar, player); }));
    // The bands are built again once the widget is shown: taken afresh.
    auto band = [&] { return bar->bands().at(1); };
    ASSERT_TRUE(waitFor([&] { return band()->mapEnd == kStart + 120000; }));
    EXPECT_EQ(band()->image.pixel(250, 0), QArchMapBar::kNoRecording);
    EXPECT_EQ(band()->image.pixel(750, 0), quint32(kRecorded));
    EXPECT_EQ(band()->image.pixel(1250, 0), QArchMapBar::kNoRecording);
    EXPECT_GE(maps.fills(), 1);
    {
        const QImage shown = bar->grab().toImage();
        const int y = band()->rect.center().y();
        const int inside = bar->xOfTime(kStart + 30000);
        const int before = bar->xOfTime(kStart - 30000);
        EXPECT_EQ(shown.pixel(at(bar, inside, y)), quint32(kRecorded));
        EXPECT_EQ(shown.pixel(at(bar, before, y)), QArchMapBar::kNoRecording);
    }

    // While the sources load the bar waits for data; loaded (told from
    // another thread) it shows the position.
    const qint64 start = kStart + 10000;
    ASSERT_TRUE(player->seek(start));
    EXPECT_TRUE(waitFor([&] { return bar->statusText() == "Waiting for data ..."; }));
    std::thread loader([&] {
        gate.finishLoading();
        yard.finishLoading();
    });
    loader.join();
    EXPECT_TRUE(waitFor([&] { return !player->isSyncing(); }));
    EXPECT_TRUE(waitFor([&] { return bar->statusText() == timeToStringWithSeconds(start); }))
        << bar->statusText().toStdString();

    // Play Forward: 1x, the cursor after it, every frame pushed to its
    // channel.
    QElapsedTimer wall;
    wall.start();
    ASSERT_TRUE(player->playForw());
    ASSERT_TRUE(waitFor([&] { return player->position() >= start + 2000; }, 10000));
    const qint64 elapsed = wall.elapsed();
    EXPECT_GE(elapsed, 1900);
    EXPECT_LE(elapsed, 5000);
    EXPECT_TRUE(waitFor([&] { return bar->shownPosition() >= start + 2000; }));
    EXPECT_GE(gate.pushed() + yard.pushed(), 90);
    EXPECT_NEAR(gate.pushed(), yard.pushed(), 2);
    EXPECT_TRUE(
        waitFor([&] { return !messages.isEmpty() && messages.last().startsWith("10:00:1"); }));
    ASSERT_TRUE(player->stop());
    ASSERT_TRUE(waitFor([&] { return player->state() == ArchivePlayerInterface::Stopped; }));
    keepScreenshot(&widget, "archive_endtoend");

    // A click seeks to the time under the pointer (the band's channel becomes
    // current).
    {
        const int x = bar->xOfTime(kStart + 40000);
        const int y = bar->bands().at(2)->rect.center().y();
        const qint64 wanted = bar->timeOfX(x);
        QTest::mouseClick(bar, Qt::LeftButton, {}, at(bar, x, y));
        EXPECT_TRUE(waitFor([&] { return player->position() == wanted; }));
        EXPECT_EQ(shell.current()->videoChannel(), archPath(1));
    }

    // A drag zooms to the dragged span; the range animates there in 400 ms.
    {
        const int from = bar->xOfTime(kStart);
        const int to = bar->xOfTime(kStart + 30000);
        const qint64 a = bar->timeOfX(from);
        const qint64 b = bar->timeOfX(to);
        const int y = band()->rect.center().y();
        QTest::mousePress(bar, Qt::LeftButton, {}, at(bar, from, y));
        QTest::mouseMove(bar, at(bar, (from + to) / 2, y));
        QTest::mouseMove(bar, at(bar, to, y));
        QElapsedTimer animation;
        animation.start();
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at(bar, to, y));
        EXPECT_EQ(player->mapBegin(), a);
        EXPECT_EQ(player->mapEnd(), b);
        EXPECT_TRUE(bar->isAnimating());
        ASSERT_TRUE(waitFor([&] { return settled(bar, player); }, 3000));
        EXPECT_GE(animation.elapsed(), QArchMapAnimation::kDurationMs - 50);
        EXPECT_LE(animation.elapsed(), 2000);
        // The map is read again for the new pair: all recorded now.
        EXPECT_TRUE(waitFor([&] { return band()->mapEnd == b; }));
        EXPECT_EQ(band()->image.pixel(750, 0), quint32(kRecorded));
    }

    // The wheel moves the range by a tenth, animated as well.
    {
        const qint64 a = player->mapBegin();
        const qint64 b = player->mapEnd();
        const QPoint point = at(bar, 10, band()->rect.center().y());
        QWheelEvent wheel(point, bar->mapToGlobal(point), QPoint(), QPoint(0, 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(bar, &wheel);
        EXPECT_EQ(player->mapBegin(), a + (b - a) / 10);
        EXPECT_EQ(player->mapEnd(), b + (b - a) / 10);
        EXPECT_TRUE(waitFor([&] { return settled(bar, player); }, 3000));
    }

    // The preview of a resting pointer, after 200 ms: the recorder's picture
    // of that second and its time with the channel's name.
    {
        const int x = bar->xOfTime(kStart + 20500);
        const qint64 hovered = bar->timeOfX(x);
        const qint64 second = (hovered - kStart) / 1000;
        // Sent, not through the window system: on X the pointer's own
        // motion would arrive later and elsewhere.
        const QPoint point = at(bar, x, bar->bands().at(2)->rect.center().y());
        QMouseEvent move(QEvent::MouseMove, point, bar->mapToGlobal(point), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &move);
        ASSERT_NE(bar->findChild<QArchMapPreviewWidget *>("mapPreview"), nullptr);
        // Earlier pointer moves may have asked for other seconds first: the
        // latest wish is the one shown in the end.
        const QString text = timeToStringWithSeconds(kStart + second * 1000) + " Yard";
        EXPECT_TRUE(waitFor(
            [&] {
                return bar->findChild<QArchMapPreviewWidget *>("mapPreview")->isVisible()
                    && bar->findChild<QArchMapPreviewWidget *>("mapPreview")
                           ->findChild<QLabel *>("previewText")
                           ->text()
                    == text;
            },
            10000))
            << bar->findChild<QArchMapPreviewWidget *>("mapPreview")
                   ->findChild<QLabel *>("previewText")
                   ->text()
                   .toStdString()
            << "\n"
            << recorder.lines().join("\n").toStdString();
        EXPECT_TRUE(recorder.waitForLine(
            QString("c1 snapshot video..live..0..pelk.001..1 %1").arg(hovered)));
        EXPECT_TRUE(recorder.waitForLine(QString("c1 snapshot-sent %1 ").arg(second)));
        const QPixmap picture = bar->findChild<QArchMapPreviewWidget *>("mapPreview")
                                    ->findChild<QLabel *>("previewPicture")
                                    ->pixmap(Qt::ReturnByValue);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(),
            bar->findChild<QArchMapPreviewWidget *>("mapPreview")
                ->findChild<QLabel *>("previewPicture")
                ->size());
        // The clip's own colour bars: the second bar from the left is green.
        const QImage shown = picture.toImage();
        const QRgb green = shown.pixel(shown.width() / 4, shown.height() / 2);
        EXPECT_GT(qGreen(green), 150);
        EXPECT_LT(qRed(green), 100);
        keepScreenScreenshot("archive_endtoend_preview");
        bar->findChild<QArchMapPreviewWidget *>("mapPreview")->hidePreview();
    }

    EXPECT_TRUE(reader->detachFromSecond(&gate));
    EXPECT_TRUE(reader->detachFromSecond(&yard));
    console.shell().connection()->disconnect();
}
