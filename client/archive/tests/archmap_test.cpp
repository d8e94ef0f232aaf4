// The time bar, its scale, the preview and the full widget on a shell with
// the archive module: devices with archive channels in the core's device
// manager, tiles standing in as first-kind consumers of the channels' streams.

#include "client/archive/archivecalendar.h"
#include "client/archive/archivekivmodule.h"
#include "client/archive/archiveplayerview.h"
#include "client/archive/archmapbar.h"
#include "client/archive/archmapwidgets.h"
#include "client/archive/kivarchive.h"
#include "client/archive/tests/scriptedstream.h"
#include "client/shell/inputcontext.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/taskscheduler.h"
#include "core/timefunctions.h"
#include "framework/cmd.h"
#include "framework/generalmessages.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/videostream.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/timezone.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QBitArray>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The zone of every time of day here, also when the program runs by hand.
const bool kMapBerlin = tolmarc::test::useTimeZone("Europe/Berlin");

QBitArray bits(int count)
{
    QBitArray b(count);
    b.fill(true);
    return b;
}

class ArchMapTest : public ::testing::Test
{
protected:
    ArchMapTest()
        : modules({qArchiveKivModule()})
        , fixture({"-archive.previewDelay", "200"})
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        addDevice("dvr1", "First", 3);
        addDevice("dvr2", "", 1);
        widget.resize(600, 300);
        widget.initialize(fixture.services(), app()->deviceManager(), app()->objectManager(),
            static_cast<KivInterface &>(shell()).archive(), 0);
    }
    ~ArchMapTest() override
    {
        for (auto &[stream, key] : tiles)
            stream->removeFirstConsumer(key);
    }

    QKiv &shell() { return fixture.shell(); }
    IfApp *app() { return shell().app(); }
    ArchivePlayerInterface *player()
    {
        return static_cast<KivInterface &>(shell()).archive()->player(0);
    }
    QArchMapBarWidget *bar() { return widget.bar(); }

    void addDevice(const QString &id, const QString &name, int channels)
    {
        QIfHolder<IfDeviceInfo> info;
        app()->deviceManager()->device(id, info.slot());
        info->setActive(true);
        info->setName(name);
        info->setMask("video", bits(channels), 1, -1);
        info->setMask("video", bits(channels), 2, 0);
        for (int i = 0; i < channels; ++i)
            info->setChannelName("video", i, QString("%1 camera <b>%2</b>").arg(id).arg(i));
    }
    static QString path(const QString &device, int number)
    {
        return QString("video..arch..0..%1..%2").arg(device).arg(number);
    }
    // A tile shows the channel: a first-kind consumer of its first stream.
    void display(const QString &channelPath)
    {
        QIfHolder<IfVideoChannel> channel
            = app()->objectManager()->object<IfVideoChannel>(channelPath);
        ASSERT_TRUE(channel);
        IfVideoStream *stream = channel->stream(0);
        ASSERT_NE(stream, nullptr);
        const qint64 key = tiles.size() + 1;
        ASSERT_TRUE(stream->addFirstConsumer(key, 320, 240));
        tiles.push_back({stream, key});
        // The channel's display name as the recorder gives it.
        QIfHolder<IfVideoChannelService> service
            = app()->objectManager()->object<IfVideoChannelService>(channelPath);
        ASSERT_TRUE(service);
        service->setName(QString("%1 <b>name</b>").arg(channelPath));
        channels.push_back(channel);
    }
    void settleRange(qint64 begin, qint64 end)
    {
        EXPECT_TRUE(waitFor([&] {
            return bar()->shownBegin() == begin && bar()->shownEnd() == end;
        })) << bar()->shownBegin()
            << " " << bar()->shownEnd();
    }
    // The widget point of a logical point of the bar.
    QPoint at(int x, int y) { return bar()->transform().map(QPoint(x, y)); }

    QKivModules modules;
    KivFixture fixture;
    QArchMapFullWidget widget;
    std::vector<std::pair<IfVideoStream *, qint64>> tiles;
    std::vector<QIfHolder<IfVideoChannel>> channels;
};

QStringList layoutOf(QArchMapBarWidget *bar)
{
    QStringList rows;
    for (QArchMapBar *band : bar->bands())
        if (!band->rect.isEmpty())
            rows << QString("%1 %2 %3")
                        .arg(band->isHeader() ? band->title : band->channelPath)
                        .arg(band->rect.top())
                        .arg(band->rect.height());
    return rows;
}

TEST_F(ArchMapTest, LayoutShowsDisplayedChannelsUnderTheirHeaders)
{
    // Nothing displayed: no band, no header.
    bar()->onDeviceChanged();
    EXPECT_EQ(layoutOf(bar()), QStringList());
    EXPECT_EQ(bar()->bands().size(), 6);

    // Only the first device's second channel: the second device's header
    // (its name empty, shown as "?") is dropped as the last one.
    display(path("dvr1", 1));
    bar()->doLayout();
    EXPECT_EQ(layoutOf(bar()), QStringList({"First 0 20", path("dvr1", 1) + " 21 10"}));
    EXPECT_EQ(bar()->minimumHeight(), 32);

    // The current channel and every header are 20 high, with 1-pixel gaps.
    display(path("dvr2", 0));
    display(path("dvr1", 2));
    QSignalSpy visible(bar(), &QArchMapBarWidget::ensureVisibleSelectedBarAt);
    shell().current()->setVideoChannel(path("dvr1", 2));
    EXPECT_EQ(layoutOf(bar()),
        QStringList({"First 0 20", path("dvr1", 1) + " 21 10", path("dvr1", 2) + " 32 20",
            "? 53 20", path("dvr2", 0) + " 74 10"}));
    ASSERT_EQ(visible.count(), 1);
    EXPECT_EQ(visible.at(0).at(0).toPoint(), QPoint(0, 41));

    // Orientation 2: bands stand side by side, the minimum width grows.
    bar()->setMinimumHeight(0);
    widget.setOrientation(2);
    EXPECT_EQ(bar()->minimumWidth(), 85);
    EXPECT_EQ(bar()->minimumHeight(), 0);
    EXPECT_EQ(bar()->logicalRect().width(), bar()->height());
}

TEST_F(ArchMapTest, ClicksSeekDragsZoomAndTheWheelMovesTheRange)
{
    display(path("dvr1", 0));
    bar()->onDeviceChanged();
    const qint64 begin = 1767222000000LL; // 2026-01-01 00:00 local
    player()->setMapRange(begin, begin + 600000);
    settleRange(begin, begin + 600000);
    const int width = bar()->logicalRect().width();
    ASSERT_GT(width, 100);

    // A click that moves 5 pixels: the band's channel becomes current and
    // the player seeks to the time of the press.
    QTest::mousePress(bar(), Qt::LeftButton, {}, at(100, 25));
    QTest::mouseMove(bar(), at(105, 25));
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, at(105, 25));
    EXPECT_EQ(shell().current()->videoChannel(), path("dvr1", 0));
    EXPECT_EQ(player()->position(), bar()->timeOfX(100));
    EXPECT_EQ(player()->mapBegin(), begin);

    // 6 pixels make a drag, which zooms when it spans more than 1000 ms.
    QTest::mousePress(bar(), Qt::LeftButton, {}, at(200, 5));
    QTest::mouseMove(bar(), at(206, 5));
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, at(206, 5));
    EXPECT_EQ(player()->mapBegin(), bar()->timeOfX(200));
    EXPECT_EQ(player()->mapEnd(), bar()->timeOfX(206));
    settleRange(player()->mapBegin(), player()->mapEnd());
    // Now 6 pixels are less than a second: ignored.
    const qint64 zoomed = player()->mapBegin();
    QTest::mousePress(bar(), Qt::LeftButton, {}, at(300, 5));
    QTest::mouseMove(bar(), at(290, 5));
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, at(290, 5));
    EXPECT_EQ(player()->mapBegin(), zoomed);

    // One notch forward moves both ends later by a tenth of the range.
    const qint64 a = player()->mapBegin();
    const qint64 b = player()->mapEnd();
    QWheelEvent wheel(at(10, 5), bar()->mapToGlobal(at(10, 5)), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar(), &wheel);
    EXPECT_EQ(player()->mapBegin(), a + (b - a) / 10);
    EXPECT_EQ(player()->mapEnd(), b + (b - a) / 10);
}

TEST_F(ArchMapTest, APositionOutsideTheRangeRecentresIt)
{
    const qint64 begin = 1767222000000LL;
    player()->setMapRange(begin, begin + 3600000);
    settleRange(begin, begin + 3600000);
    ASSERT_TRUE(player()->seek(begin + 1800000));
    EXPECT_TRUE(waitFor([&] { return bar()->shownPosition() == begin + 1800000; }));
    EXPECT_EQ(player()->mapBegin(), begin);
    ASSERT_TRUE(player()->seek(begin + 7200000));
    EXPECT_TRUE(waitFor([&] { return bar()->shownPosition() == begin + 7200000; }));
    EXPECT_EQ(player()->mapBegin(), begin + 7200000 - 1800000);
    EXPECT_EQ(player()->mapEnd(), begin + 7200000 + 1800000);
}

TEST_F(ArchMapTest, BandsDrawTheRecordingMapAndMarkedIntervals)
{
    // Shown first, and its rebuild after showing waited out, so that the
    // bands read below are the ones the pointer later meets.
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(2 * QArchMapBarWidget::kRebuildDelayMs);
    display(path("dvr1", 0));
    bar()->onDeviceChanged();
    const qint64 begin = 1767222000000LL;
    player()->setMapRange(begin, begin + 1500000);
    settleRange(begin, begin + 1500000);
    ASSERT_EQ(bar()->bands().size(), 6);
    QArchMapBar *band = bar()->bands().at(1);
    ASSERT_EQ(band->mapPath, "map..arch..0..dvr1..0");
    EXPECT_EQ(band->name, path("dvr1", 0) + " <b>name</b>");

    // The recording map: a second half recorded in green.
    QIfHolder<IfArchiveMapEx> map = app()->objectManager()->object<IfArchiveMapEx>(band->mapPath);
    ASSERT_TRUE(map);
    QVector<int> values(750, int(0xFF00FF00));
    map->update(begin, begin + 1500000, begin + 750000, begin + 1500000, values.data(), 750);
    EXPECT_TRUE(waitFor([&] { return band->mapEnd == begin + 1500000; }));
    EXPECT_EQ(band->image.pixel(10, 0), 0xFF0000C4);
    EXPECT_EQ(band->image.pixel(1400, 0), 0xFF00FF00);

    // Intervals: one of a millisecond is drawn 3 pixels wide; one outside
    // the range keeps an empty rectangle.
    int source;
    QArchMapBarEvent tiny {&source, begin + 300000, begin + 300001, Qt::red, "<i>tiny</i>", ""};
    QArchMapBarEvent outside {&source, begin - 20000, begin - 10000, Qt::red, "outside", ""};
    QArchMapBarEvent other {&source, begin, begin + 100000, Qt::yellow, "other", path("dvr1", 1)};
    player()->addEvents({&tiny, &outside, &other});
    ASSERT_EQ(band->events.size(), 2);
    bar()->grab();
    ASSERT_EQ(band->eventRects.size(), 2);
    EXPECT_GE(band->eventRects.at(0).width(), 3);
    EXPECT_TRUE(band->eventRects.at(1).isEmpty());
    const QPoint inside = band->eventRects.at(0).center();
    EXPECT_TRUE(
        bar()->tooltipAt(inside).startsWith(path("dvr1", 0) + " <b>name</b> <i>tiny</i> : "))
        << bar()->tooltipAt(inside).toStdString();
    // Shown as plain text: the recorder's markup stays visible as typed.
    // The move warps the pointer; its motion event comes back from the
    // display server when it comes, so the tooltip is waited for.
    QTest::mouseMove(bar(), bar()->transform().map(inside));
    const QString expected
        = "<qt>" + (path("dvr1", 0) + " <b>name</b> <i>tiny</i> : ").toHtmlEscaped();
    EXPECT_TRUE(waitFor([&] { return QToolTip::text().startsWith(expected); }))
        << QToolTip::text().toStdString();
    player()->removeEvents(&source);
    EXPECT_TRUE(band->events.isEmpty());
}

TEST_F(ArchMapTest, TheFirstPaintSetsTheDayUpToTheCurrentHourFromTheEventLoop)
{
    QSignalSpy ranges(dynamic_cast<QObject *>(player()), SIGNAL(mapRangeChanged(qint64, qint64)));
    bar()->grab();
    EXPECT_EQ(ranges.count(), 0);
    ASSERT_TRUE(waitFor([&] { return ranges.count() == 1; }));
    const qint64 end = player()->mapEnd();
    EXPECT_EQ(end - player()->mapBegin(), 86400000);
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(end - 3600000);
    EXPECT_EQ(last.time().minute(), 0);
    EXPECT_LE(end - 3600000, QDateTime::currentMSecsSinceEpoch());
    EXPECT_GT(end, QDateTime::currentMSecsSinceEpoch());
}

// A one-player archive service around a player on a scripted stream.
class ScriptedArchive : public QObject, public ArchiveInterface
{
public:
    explicit ScriptedArchive(QKivArchivePlayer *player)
        : m_player(player)
    { }
    int playerCount() override { return 1; }
    ArchivePlayerInterface *player(int n) override { return n == 0 ? m_player : nullptr; }
    QObject *playerObject(int n) override { return n == 0 ? m_player : nullptr; }

private:
    QKivArchivePlayer *m_player;
};

TEST_F(ArchMapTest, StatusTextFollowsThePlayer)
{
    QCoreTaskScheduler thread;
    thread.start();
    ScriptedReader reader;
    QKivArchivePlayer scripted(&shell(), &thread, 0, &reader, nullptr);
    ScriptedArchive archive(&scripted);
    QArchMapBarWidget status(fixture.services());
    status.setArchive(&archive);
    status.setArchiveNumber(0);
    QStringList messages;
    QObject::connect(
        &status, &QArchMapBarWidget::showMessage, [&](const QString &text) { messages << text; });

    reader.stream.report(0);
    EXPECT_TRUE(waitFor([&] { return status.statusText() == "Waiting for data ..."; }));
    reader.stream.report(-1);
    EXPECT_TRUE(waitFor([&] {
        return status.statusText()
            == "Error ! The recording could not be read: the recorder is not connected or "
               "refused it";
    })) << status.statusText().toStdString();
    // The next play leaves the error and waits for data.
    reader.stream.forcedNext = 0;
    reader.stream.current = 0;
    ASSERT_TRUE(scripted.playForw());
    EXPECT_TRUE(waitFor([&] { return status.statusText() == "Waiting for data ..."; }));
    reader.stream.current = 1767222000000LL;
    reader.stream.report(1767222000040LL);
    EXPECT_TRUE(waitFor([&] {
        return status.statusText() == timeToStringWithSeconds(1767222000000LL);
    })) << status.statusText().toStdString();
    EXPECT_EQ(messages.mid(0, 3),
        QStringList({"Waiting for data ...",
            "Error ! The recording could not be read: the recorder is not connected or refused it",
            "Waiting for data ..."}));
    thread.stop();
}

TEST(ArchMapScale, StepsTicksAndLabels)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    QArchMapScaleWidget scale;
    EXPECT_EQ(scale.formatWithSeconds(), "HH:mm:ss");
    EXPECT_EQ(scale.formatWithoutSeconds(), "HH:mm");

    struct StepCase
    {
        qint64 range;
        int width;
        qint64 step;
    };
    // 300 pixels over an hour: n = 2, target 30 minutes. Ties take the
    // smaller step (15 between 10 and 20, 750 between 500 and 1000).
    for (const StepCase &c : {StepCase {3600000, 300, 1800000}, StepCase {30, 300, 10},
             StepCase {1500, 300, 500}, StepCase {5000, 1000, 1000}, StepCase {900, 1000, 100},
             StepCase {5 * 86400000LL, 600, 86400000}, StepCase {3600000, 100, 1800000}})
        EXPECT_EQ(QArchMapScaleWidget::stepFor(c.range, c.width), c.step)
            << c.range << " " << c.width;

    // Ticks on local multiples: 10:10 local moves on to 10:30 local.
    const qint64 winter
        = QDateTime(QDate(2026, 1, 15), QTime(10, 10), Qt::LocalTime).toMSecsSinceEpoch();
    EXPECT_EQ(QArchMapScaleWidget::firstTick(winter, 1800000),
        QDateTime(QDate(2026, 1, 15), QTime(10, 30), Qt::LocalTime).toMSecsSinceEpoch());
    // A multiple already moves on; days start at local midnight.
    const qint64 half
        = QDateTime(QDate(2026, 1, 15), QTime(10, 30), Qt::LocalTime).toMSecsSinceEpoch();
    EXPECT_EQ(QArchMapScaleWidget::firstTick(half, 1800000), half + 1800000);
    EXPECT_EQ(QArchMapScaleWidget::firstTick(winter, 86400000),
        QDateTime(QDate(2026, 1, 16), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
    // Both daylight-saving days of Europe/Berlin: the next local midnight.
    for (const QDate &day : {QDate(2026, 3, 29), QDate(2026, 10, 25)}) {
        const qint64 noon = QDateTime(day, QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch();
        EXPECT_EQ(QArchMapScaleWidget::firstTick(noon, 86400000),
            QDateTime(day.addDays(1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch())
            << day.toString().toStdString();
        const qint64 early = QDateTime(day, QTime(0, 10), Qt::LocalTime).toMSecsSinceEpoch();
        EXPECT_EQ(QArchMapScaleWidget::firstTick(early, 3600000),
            QDateTime(day, QTime(1, 0), Qt::LocalTime).toMSecsSinceEpoch())
            << day.toString().toStdString();
    }

    const QDateTime tick(QDate(2026, 1, 15), QTime(10, 30, 5, 250), Qt::LocalTime);
    const QDateTime whole(QDate(2026, 1, 15), QTime(10, 30, 5), Qt::LocalTime);
    const QDateTime midnight(QDate(2026, 1, 16), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(scale.tickLabel(tick.toMSecsSinceEpoch(), 100), "250ms");
    EXPECT_EQ(scale.tickLabel(whole.toMSecsSinceEpoch(), 100), "10:30:05");
    EXPECT_EQ(scale.tickLabel(whole.toMSecsSinceEpoch(), 5000), "10:30:05");
    EXPECT_EQ(scale.tickLabel(whole.toMSecsSinceEpoch(), 1800000), "10:30");
    EXPECT_EQ(scale.tickLabel(midnight.toMSecsSinceEpoch(), 1800000), "16/01/2026 00:00");
    EXPECT_EQ(scale.tickLabel(whole.toMSecsSinceEpoch(), 86400000), "15/01/2026 10:30");

    // A spacing that rounds to 0 pixels ends the loop: base line and date.
    scale.resize(1, 35);
    scale.setArchiveNumber(0);
    QImage image(1, 35, QImage::Format_RGB32);
    QPainter painter(&image);
    scale.drawScale(painter, QRect(0, 0, 1, 35), winter, winter + 86400000LL * 30);
}

TEST_F(ArchMapTest, PreviewWaitsForTheDelayAndKeepsOnlyTheLatestWish)
{
    display(path("dvr1", 0));
    QList<IfMsgBase *> held;
    ServedObject served(app(), "video..live..0..dvr1..0", [&](IfMsgBase *command) {
        command->addRef();
        held << command;
    });
    QArchMapPreviewWidget preview(fixture.services(), bar());
    EXPECT_EQ(preview.delay(), 200);
    const qint64 t = 1767222000000LL;
    preview.hover(QPoint(300, 300), path("dvr1", 0), t);
    EXPECT_TRUE(preview.isHidden());
    EXPECT_EQ(preview.pendingPath(), "video..live..0..dvr1..0");
    EXPECT_TRUE(held.isEmpty());
    ASSERT_TRUE(waitFor([&] { return preview.isVisible(); }, 2000));
    ASSERT_EQ(held.size(), 1);
    auto *request = qCmdRequest<QSnapshotGet>(static_cast<IfCmd *>(held.at(0)));
    EXPECT_EQ(request->time, t);
    EXPECT_TRUE(request->archive);
    EXPECT_EQ(request->format, "JPG");
    EXPECT_EQ(request->width, preview.findChild<QLabel *>("previewPicture")->width());

    // Within the second nothing; beyond it, with a request running, only the
    // latest wish waits.
    preview.hover(QPoint(300, 300), path("dvr1", 0), t + 900);
    EXPECT_EQ(preview.pendingTime(), 0);
    preview.hover(QPoint(300, 300), path("dvr1", 0), t + 5000);
    preview.hover(QPoint(300, 300), path("dvr1", 0), t + 9000);
    EXPECT_EQ(preview.pendingTime(), t + 9000);
    EXPECT_EQ(held.size(), 1);

    // The answer: picture, time and channel text as plain text; then the
    // wish runs.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    picture.save(&buffer, "JPG");
    auto *command = static_cast<IfCmd *>(held.at(0));
    qCmdResponse<QSnapshotGet>(command)->data = jpeg;
    qCmdResponse<QSnapshotGet>(command)->time = t;
    command->setResult(true);
    ASSERT_TRUE(waitFor([&] { return held.size() == 2; }));
    EXPECT_FALSE(preview.findChild<QLabel *>("previewPicture")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(preview.findChild<QLabel *>("previewText")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(
        preview.findChild<QLabel *>("previewText")->text().startsWith(timeToStringWithSeconds(t)));
    EXPECT_EQ(qCmdRequest<QSnapshotGet>(static_cast<IfCmd *>(held.at(1)))->time, t + 9000);

    // A failed preview says so instead of showing an empty box.
    static_cast<IfCmd *>(held.at(1))->finish(10);
    ASSERT_TRUE(waitFor([&] { return !preview.isRequesting(); }));
    EXPECT_TRUE(preview.findChild<QLabel *>("previewPicture")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(preview.findChild<QLabel *>("previewPicture")->text().startsWith("No preview: "))
        << preview.findChild<QLabel *>("previewPicture")->text().toStdString();
    EXPECT_TRUE(preview.isVisible());

    preview.hidePreview();
    EXPECT_TRUE(preview.isHidden());
    EXPECT_FALSE(preview.isRequesting());
    for (IfMsgBase *message : held)
        message->release();
}

// What the operator sees: two devices, recorded stretches, marked
// intervals, the cursor, the scale and the preview of a second. Kept as a
// picture when TOLMARC_SCREENSHOTS names a folder.
TEST_F(ArchMapTest, TheFullWidgetAsSeen)
{
    for (const QString &p : {path("dvr1", 0), path("dvr1", 2), path("dvr2", 0)})
        display(p);
    shell().current()->setVideoChannel(path("dvr1", 2));
    widget.resize(900, 160);
    widget.show();
    bar()->onDeviceChanged();
    const qint64 begin
        = QDateTime(QDate(2026, 1, 15), QTime(8, 0), Qt::LocalTime).toMSecsSinceEpoch();
    const qint64 end = begin + 4 * 3600000;
    player()->setMapRange(begin, end);
    int colours[] = {int(0xFF3CB44B), int(0xFFE6194B), int(0xFF4363D8)};
    int i = 0;
    // The serving side holds the maps.
    std::vector<QIfHolder<IfArchiveMapEx>> maps;
    for (const QString &p : {path("dvr1", 0), path("dvr1", 2), path("dvr2", 0)}) {
        QIfHolder<IfArchiveMapEx> map
            = app()->objectManager()->object<IfArchiveMapEx>(QString(p).replace(0, 5, "map"));
        maps.push_back(map);
        QVector<int> values(300, colours[i]);
        for (int k = 0; k < 300; k += 40 + 10 * i)
            for (int j = k; j < std::min(300, k + 12); ++j)
                values[j] = 0;
        map->update(
            begin, end, begin + 3600000 * i / 2, begin + 3600000 * (2 + i), values.data(), 300);
        ++i;
    }
    int source;
    QArchMapBarEvent alarm {&source, begin + 5400000, begin + 6000000, Qt::yellow, "Alarm", ""};
    QArchMapBarEvent motion {
        &source, begin + 9000000, begin + 9000500, Qt::magenta, "Motion", path("dvr1", 2)};
    player()->addEvents({&alarm, &motion});
    ASSERT_TRUE(player()->seek(begin + 7200000));
    settleRange(begin, end);
    QStringList messages;
    QObject::connect(
        &widget, &QArchMapFullWidget::showMessage, [&](const QString &text) { messages << text; });
    bar()->onStateChanged();
    // No source serves reader 0 here: nothing is recorded at the time sought.
    EXPECT_EQ(messages.last(), "No recording at " + timeToStringWithSeconds(begin + 7200000));
    EXPECT_TRUE(
        waitFor([&] { return bar()->bands().size() == 6 && bar()->bands().at(1)->mapEnd == end; }));
    keepScreenshot(&widget, "archive_full_map");

    // The preview of a second on the current band.
    ServedObject served(app(), "video..live..0..dvr1..2", [&](IfMsgBase *command) {
        auto *cmd = static_cast<IfCmd *>(command);
        QImage picture(qCmdRequest<QSnapshotGet>(cmd)->width,
            qCmdRequest<QSnapshotGet>(cmd)->height, QImage::Format_RGB32);
        picture.fill(QColor(40, 90, 160));
        QPainter painter(&picture);
        painter.setPen(Qt::white);
        painter.setFont(QFont("DejaVu Sans", 28));
        painter.drawText(picture.rect(), Qt::AlignCenter,
            QDateTime::fromMSecsSinceEpoch(qCmdRequest<QSnapshotGet>(cmd)->time)
                .toString("hh:mm:ss"));
        painter.end();
        QBuffer buffer(&qCmdResponse<QSnapshotGet>(cmd)->data);
        picture.save(&buffer, "JPG");
        qCmdResponse<QSnapshotGet>(cmd)->time = qCmdRequest<QSnapshotGet>(cmd)->time;
        cmd->setResult(true);
    });
    QArchMapBar *current = nullptr;
    for (QArchMapBar *band : bar()->bands())
        if (band->current)
            current = band;
    ASSERT_NE(current, nullptr);
    const QPoint point = at(450, current->rect.center().y());
    QTest::mouseMove(bar(), point);
    ASSERT_NE(bar()->findChild<QArchMapPreviewWidget *>("mapPreview"), nullptr);
    ASSERT_TRUE(waitFor(
        [&] {
            return bar()->findChild<QArchMapPreviewWidget *>("mapPreview")->isVisible()
                && !bar()
                        ->findChild<QArchMapPreviewWidget *>("mapPreview")
                        ->findChild<QLabel *>("previewText")
                        ->text()
                        .isEmpty();
        },
        3000));
    EXPECT_TRUE(
        bar()
            ->findChild<QArchMapPreviewWidget *>("mapPreview")
            ->findChild<QLabel *>("previewText")
            ->text()
            .endsWith(app()->deviceManager()->channelNameByPath("video..live..0..dvr1..2")));
    keepScreenScreenshot("archive_full_map_preview");
}

// The serving side as the plug-ins are: whenever the reader's pair changes,
// each channel's map is filled at once from its recorded spans.
class SpanMaps
{
public:
    SpanMaps(IfApp *app, const QList<QPair<QString, QList<QPair<qint64, qint64>>>> &channels)
        : m_reader(app->archive()->reader(0))
    {
        for (const auto &[channel, spans] : channels) {
            m_maps.push_back(app->objectManager()->object<IfArchiveMapEx>(
                "map" + channel.mid(channel.indexOf("..arch.."))));
            m_spans.push_back(spans);
        }
        m_callbacks.connect(m_reader->notifier(), this, &SpanMaps::fill);
    }
    void fill()
    {
        const qint64 first = m_reader->pairFirst();
        const qint64 second = m_reader->pairSecond();
        if (first >= second)
            return;
        for (size_t m = 0; m < m_maps.size(); ++m) {
            std::vector<int> values(IfArchiveMap::kCells, 0);
            for (int i = 0; i < IfArchiveMap::kCells; ++i) {
                const qint64 from
                    = first + qint64(double(second - first) * i / IfArchiveMap::kCells);
                const qint64 to
                    = first + qint64(double(second - first) * (i + 1) / IfArchiveMap::kCells);
                for (const auto &[start, end] : m_spans[m])
                    if (to > start && from <= end)
                        values[size_t(i)] = int(0xFF00FF00);
            }
            m_maps[m]->update(first, second, first, second, values.data(), int(values.size()));
        }
    }

    IfArchiveMap *map(size_t index) const { return m_maps.at(index).get(); }

private:
    IfArchiveReader *m_reader;
    std::vector<QIfHolder<IfArchiveMapEx>> m_maps;
    std::vector<QList<QPair<qint64, qint64>>> m_spans;
    QCoreCallback m_callbacks;
};

qint64 localTime(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// The calendar of the player view enables only the days on which a camera of
// its time bar recorded: a whole day without a recording between two with
// one stays faint and cannot be chosen, a recording across midnight counts
// for both days, one that ends just before midnight not for the next.
TEST_F(ArchMapTest, TheCalendarOffersOnlyTheDaysOnWhichACameraOfTheBarRecorded)
{
    display(path("dvr1", 0));
    display(path("dvr2", 0));
    SpanMaps serving(app(),
        {{path("dvr1", 0),
             {{localTime(3, 2, 10), localTime(3, 2, 12)}, {localTime(3, 3, 23), localTime(3, 4, 1)},
                 {localTime(3, 29, 1), localTime(3, 29, 4)}}},
            {path("dvr2", 0),
                {{localTime(3, 6, 8), localTime(3, 6, 23, 50)},
                    {localTime(3, 31, 23, 30), localTime(3, 31, 23, 45)},
                    {localTime(4, 2, 11), localTime(4, 2, 12)}}}});
    // The archive's first and last times.
    ScriptedStream stream;
    stream.frames = {localTime(3, 2, 10), localTime(4, 2, 12)};
    IfArchiveReader *reader = app()->archive()->reader(0);
    ASSERT_TRUE(reader->attachToSecond(&stream));
    QKivArchivePlayerView view(
        fixture.services(), "ArchPlayerView.calendar", nullptr, nullptr, {}, nullptr);
    QArchMapBarWidget *viewBar = view.findChild<QArchMapFullWidget *>("mapWidget")->bar();
    viewBar->onDeviceChanged();
    ASSERT_EQ(std::count_if(viewBar->bands().cbegin(), viewBar->bands().cend(),
                  [](const QArchMapBar *band) { return band->shown && !band->isHeader(); }),
        2);
    player()->setMapRange(localTime(3, 10, 0), localTime(3, 11, 0));

    QSet<QDate> selectable;
    QSet<QDate> selectableInApril;
    bool clickIgnored = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QArchiveCalendarDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto *calendar = dialog->findChild<QKivCalendarWidget *>("calendarWidget");
        // It opens on the last month recorded, and asks each month turned to.
        for (const QDate &day : {QDate(2026, 4, 1), QDate(2026, 4, 2), QDate(2026, 4, 3)})
            if (calendar->isSelectable(day))
                selectableInApril.insert(day);
        calendar->setCurrentPage(2026, 3);
        for (QDate day(2026, 3, 1); day <= QDate(2026, 3, 31); day = day.addDays(1))
            if (calendar->isSelectable(day))
                selectable.insert(day);
        calendar->onClicked(QDate(2026, 3, 5));
        clickIgnored = !calendar->selectionBegin().isValid();
        calendar->onClicked(QDate(2026, 3, 4));
        calendar->onClicked(QDate(2026, 3, 6));
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    view.findChild<QToolButton *>("calendarButton")->click();
    EXPECT_EQ(selectable,
        (QSet<QDate> {
            {2026, 3, 2}, {2026, 3, 3}, {2026, 3, 4}, {2026, 3, 6}, {2026, 3, 29}, {2026, 3, 31}}));
    EXPECT_TRUE(clickIgnored);
    EXPECT_EQ(selectableInApril, (QSet<QDate> {{2026, 4, 2}}));
    // The chosen days; the reader's pair was the bar's range again meanwhile.
    EXPECT_EQ(player()->mapBegin(), localTime(3, 4, 0));
    EXPECT_EQ(
        player()->mapEnd(), QDateTime(QDate(2026, 3, 6), QTime(23, 59, 59)).toMSecsSinceEpoch());

    // Asked with the range back, and a map nobody fills: nothing is known.
    player()->setMapRange(localTime(3, 10, 0), localTime(3, 11, 0));
    EXPECT_EQ(recordedDays(reader, {serving.map(0)}, QDate(2026, 3, 1), QDate(2026, 3, 31)),
        std::optional<QSet<QDate>>(
            QSet<QDate> {{2026, 3, 2}, {2026, 3, 3}, {2026, 3, 4}, {2026, 3, 29}}));
    EXPECT_EQ(reader->pairFirst(), localTime(3, 10, 0));
    EXPECT_EQ(reader->pairSecond(), localTime(3, 11, 0));
    QIfHolder<IfArchiveMap> unserved
        = app()->objectManager()->object<IfArchiveMap>("map..arch..0..dvr1..2");
    ASSERT_TRUE(unserved);
    EXPECT_FALSE(
        recordedDays(reader, {serving.map(0), unserved}, QDate(2026, 3, 1), QDate(2026, 3, 31)));
    reader->detachFromSecond(&stream);
}

TEST(ArchMapPreview, PlacementStaysOnTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(500, 400);
    struct Case
    {
        QPoint pointer;
        QPoint topLeft;
    };
    for (const Case &c : {Case {{960, 600}, {710, 190}}, Case {{960, 100}, {710, 110}},
             Case {{100, 600}, {0, 190}}, Case {{1900, 600}, {1420, 190}}})
        EXPECT_EQ(QArchMapPreviewWidget::placement(c.pointer, size, screen), c.topLeft)
            << c.pointer.x() << "," << c.pointer.y();
}

} // namespace
