// The archive time bar on the offscreen platform: the full map widget with 16
// bands over a month of recording maps and 10,000 marked intervals, painted
// while its range animates, against a bare QPainter widget that fills the
// same rectangles and draws the same images in the same run; and the
// distribution of the intervals to the bands (setEventsForMapBars) against
// one pass that splits the list by channel.
//
// Printed: microseconds per paint and per distribution of both, and the
// speed ratios (reference time / our time; aims 0.8 and 0.5).

#include "client/archive/archivekivmodule.h"
#include "client/archive/archmapbar.h"
#include "client/archive/archmapwidgets.h"
#include "client/shell/archiveinterface.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/videostream.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QBitArray>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kDevices = 2;
constexpr int kChannels = 8;
constexpr int kIntervals = 10000;
constexpr int kPaintRounds = 21;
constexpr int kPaintsPerRound = 20;
constexpr int kDistributionRounds = 21;
constexpr int kDistributionsPerRound = 5;
constexpr qint64 kBegin = 1767222000000LL;
constexpr qint64 kMonth = 31LL * 86400000;

// Fills what the bar's last paint filled, with the same images.
void paintReference(QPainter &painter, const QRect &area, QArchMapBarWidget *bar)
{
    painter.fillRect(area, Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (QArchMapBar *band : bar->bands()) {
        if (band->rect.isEmpty())
            continue;
        if (band->isHeader()) {
            QLinearGradient gradient(band->rect.topLeft(), band->rect.bottomLeft());
            gradient.setColorAt(0, QColor(64, 64, 64));
            gradient.setColorAt(1, QColor(32, 32, 32));
            painter.fillRect(band->rect, gradient);
            painter.drawText(band->rect, Qt::AlignCenter, band->title);
            continue;
        }
        painter.fillRect(band->rect, Qt::blue);
        painter.drawImage(band->rect, band->image);
        for (int i = 0; i < band->eventRects.size(); ++i)
            if (!band->eventRects.at(i).isEmpty())
                painter.fillRect(band->eventRects.at(i), band->events.at(i)->color);
        const QRect box(band->rect.left(), band->rect.top() - 1, 150, band->rect.height() + 2);
        painter.fillRect(box, Qt::black);
        painter.drawText(box.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, band->name);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QKivModules modules({qArchiveKivModule()});
    auto fixture = std::make_unique<tolmarc::test::KivFixture>();
    QKiv &shell = fixture->shell();
    IfApp *app = shell.app();
    ArchiveInterface *archive = static_cast<KivInterface &>(shell).archive();
    ArchivePlayerInterface *player = archive->player(0);

    // 16 displayed channels with a month of recordings each.
    std::vector<std::pair<IfVideoStream *, qint64>> tiles;
    std::vector<QIfHolder<IfVideoChannel>> channels;
    std::vector<QIfHolder<IfArchiveMapEx>> maps;
    QStringList paths;
    for (int d = 0; d < kDevices; ++d) {
        const QString id = QStringLiteral("dvr%1").arg(d);
        QIfHolder<IfDeviceInfo> info;
        app->deviceManager()->device(id, info.slot());
        info->setActive(true);
        info->setName(QStringLiteral("Recorder %1").arg(d));
        QBitArray bits(kChannels, true);
        info->setMask(QStringLiteral("video"), bits, 1, -1);
        info->setMask(QStringLiteral("video"), bits, 2, 0);
        for (int c = 0; c < kChannels; ++c) {
            const QString path = QStringLiteral("video..arch..0..%1..%2").arg(id).arg(c);
            paths << path;
            channels.push_back(app->objectManager()->object<IfVideoChannel>(path));
            IfVideoStream *stream = channels.back()->stream(0);
            stream->addFirstConsumer(qint64(tiles.size() + 1), 320, 240);
            tiles.push_back({stream, qint64(tiles.size() + 1)});
            maps.push_back(app->objectManager()->object<IfArchiveMapEx>(
                QString(path).replace(0, 5, QStringLiteral("map"))));
            QVector<int> values(1500);
            for (int i = 0; i < 1500; ++i)
                values[i] = (i / (7 + c)) % 3 ? int(0xFF20A040) : 0;
            maps.back()->update(
                kBegin, kBegin + kMonth, kBegin, kBegin + kMonth, values.data(), 1500);
        }
    }
    QList<QArchMapBarEvent> intervals;
    QList<QArchMapBarEvent *> pointers;
    static int source;
    for (int i = 0; i < kIntervals; ++i)
        intervals.append({&source, kBegin + qint64(i) * (kMonth / kIntervals),
            kBegin + qint64(i) * (kMonth / kIntervals) + 600000, QColor(Qt::yellow),
            QStringLiteral("Event %1").arg(i), i % 17 == 16 ? QString() : paths.at(i % 16)});
    for (QArchMapBarEvent &event : intervals)
        pointers.append(&event);
    player->addEvents(pointers);

    QArchMapFullWidget widget;
    widget.resize(1600, 400);
    widget.initialize(fixture->services(), app->deviceManager(), app->objectManager(), archive, 0);
    widget.show();
    player->setMapRange(kBegin, kBegin + kMonth);
    // The bar rebuilds its bands once after it is shown; the range settles.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 800)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QArchMapBarWidget *bar = widget.bar();
    int shown = 0;
    for (QArchMapBar *band : bar->bands())
        shown += !band->isHeader() && !band->rect.isEmpty();
    std::printf("bands shown: %d of %d, bar %dx%d\n", shown, int(bar->bands().size()), bar->width(),
        bar->height());

    QImage target(widget.size(), QImage::Format_RGB32);
    QElapsedTimer timer;
    // Our paints, each while the range animates towards a new one, and the
    // bare ones, in rounds in turn (so that neither always finds what the
    // other left in the caches).
    bar->render(&target);
    int painted = 0;
    const auto ours = [&] {
        for (int i = 0; i < kPaintsPerRound; ++i, ++painted) {
            if (painted % 10 == 0)
                player->setMapRange(kBegin + (painted % 20) * 3600000LL,
                    kBegin + kMonth - (painted % 20) * 3600000LL);
            bar->render(&target);
        }
    };
    const auto bare = [&] {
        for (int i = 0; i < kPaintsPerRound; ++i) {
            QPainter painter(&target);
            paintReference(painter, bar->rect(), bar);
        }
    };
    // Each side's microseconds per piece of work, as the medians of rounds
    // in turn, each side first every other round.
    const auto inTurn = [&](int rounds, int perRound, const auto &mine, const auto &theirs) {
        const auto usEach = [&](const auto &work) {
            timer.restart();
            work();
            return double(timer.nsecsElapsed()) / 1000 / perRound;
        };
        std::vector<double> a, b;
        for (int round = 0; round < rounds; ++round) {
            if (round % 2) {
                a.push_back(usEach(mine));
                b.push_back(usEach(theirs));
            } else {
                b.push_back(usEach(theirs));
                a.push_back(usEach(mine));
            }
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return std::make_pair(a[a.size() / 2], b[b.size() / 2]);
    };
    const auto [oursUs, bareUs] = inTurn(kPaintRounds, kPaintsPerRound, ours, bare);

    // The distributions in rounds in turn as well.
    const auto distribute = [&] {
        for (int i = 0; i < kDistributionsPerRound; ++i)
            bar->setEventsForMapBars();
    };
    const auto split = [&] {
        for (int i = 0; i < kDistributionsPerRound; ++i) {
            QHash<QString, QList<QArchMapBarEvent *>> byChannel;
            for (const QArchMapBarEvent *event : qAsConst(pointers))
                byChannel[event->channel].append(new QArchMapBarEvent(*event));
            for (auto &list : byChannel)
                qDeleteAll(list);
        }
    };
    const auto [distributeUs, splitUs]
        = inTurn(kDistributionRounds, kDistributionsPerRound, distribute, split);

    std::printf(
        "paint (%d rounds in turn, medians): bar %.0f us, bare QPainter %.0f us, ratio %.2f "
        "(aim >= 0.8)\n",
        kPaintRounds, oursUs, bareUs, bareUs / oursUs);
    std::printf("intervals to bands (%d rounds in turn, medians): setEventsForMapBars %.0f us, one "
                "split pass %.0f us, ratio %.2f (aim >= 0.5)\n",
        kDistributionRounds, distributeUs, splitUs, splitUs / distributeUs);

    for (auto &[stream, key] : tiles)
        stream->removeFirstConsumer(key);
    return 0;
}
