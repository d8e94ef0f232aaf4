// An e-map on the offscreen platform: a scene with a 20-megapixel PNG as its
// background and 200 camera items (sectors, icons, labels), repainted in a
// 1600 x 900 view while it scrolls and zooms, against a bare QGraphicsView
// that draws one cached QPixmap item and 200 pixmap items in the same run;
// then a drag among the 200 items (each mouse move stores the scene twice,
// once for x and once for y).
//
// Printed: milliseconds of CPU per repaint of both and the speed ratio (reference
// time / our time; aim 0.8), how often the background file was decoded, the
// bytes the background cache holds and the resident memory it cost, and the
// CPU time per mouse move of the drag.

#include "client/archive/archivekivmodule.h"
#include "client/archive/emapbackground.h"
#include "client/archive/emapitem.h"
#include "client/archive/emapscene.h"
#include "client/shell/settingsinterface.h"
#include "client/window/kiv.h"
#include "residentmemory.h"
#include "tests/support/client/archive/emapsupport.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int kWidth = 5000;
constexpr int kHeight = 4000;
constexpr int kItems = 200;
constexpr int kRepaints = 120;
constexpr int kMoves = 1000;

// A site plan: pale ground, walls, a grid of rooms and some noise, so that
// the file is of a realistic size.
QImage sitePlan()
{
    QImage plan(kWidth, kHeight, QImage::Format_RGB32);
    plan.fill(QColor(226, 232, 214));
    QPainter painter(&plan);
    painter.setPen(QPen(QColor(90, 90, 110), 8));
    for (int x = 0; x < kWidth; x += 250)
        painter.drawLine(x, 0, x, kHeight);
    for (int y = 0; y < kHeight; y += 200)
        painter.drawLine(0, y, kWidth, y);
    quint32 seed = 1;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        plan.setPixel(int(seed % kWidth), int((seed >> 8) % kHeight), 0xFF808070);
    }
    return plan;
}

QPointF itemPosition(int i)
{
    return QPointF(100 + (i % 20) * 240, 100 + (i / 20) * 380);
}

// CPU time of this thread, which paints (the offscreen platform draws on
// the GUI thread): steadier than wall time on a machine shared with other work.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Scrolls across and zooms in and out, repainting after every step; the
// milliseconds of CPU per repaint.
double repaintWhileScrolling(QGraphicsView &view)
{
    QScrollBar *horizontal = view.horizontalScrollBar();
    QScrollBar *vertical = view.verticalScrollBar();
    const double start = threadCpuMs();
    for (int i = 0; i < kRepaints; ++i) {
        if (i % 40 == 20)
            view.scale(2, 2);
        else if (i % 40 == 0 && i > 0)
            view.scale(0.5, 0.5);
        horizontal->setValue(horizontal->minimum() + (horizontal->maximum() / kRepaints) * i);
        vertical->setValue(vertical->minimum() + (vertical->maximum() / kRepaints) * i);
        view.viewport()->repaint();
    }
    return (threadCpuMs() - start) / kRepaints;
}

void prepare(QGraphicsView &view)
{
    view.resize(1600, 900);
    view.setDragMode(QGraphicsView::ScrollHandDrag);
    view.setCacheMode(QGraphicsView::CacheBackground);
    view.show();
    QApplication::processEvents();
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
    tolmarc::test::ChannelActions actions;
    tolmarc::test::registerChannelActions(shell.actionManager(), &actions);
    shell.settings()->onConnected(QStringLiteral("bench"));

    QTemporaryDir folder;
    const QString planPath = folder.filePath(QStringLiteral("plan.png"));
    const QImage plan = sitePlan();
    if (!plan.save(planPath, "PNG")) {
        std::printf("cannot write %s\n", qPrintable(planPath));
        return 1;
    }

    // Ours: the scene of an e-map with its stored group.
    std::unique_ptr<GlobalSettingsInterface> top(
        shell.settingsManager()->globalSettings(QStringLiteral("emapManager")));
    const qint64 before = residentKb();
    QEmapScene scene(&shell, top->group(QStringLiteral("emap_bench")), "emap.bench", nullptr);
    scene.setBackground(planPath);
    for (int i = 0; i < kItems; ++i)
        scene.addEmapItem(QStringLiteral("video..live..0..bench..%1").arg(i), itemPosition(i),
            (i * 37) % 360, 50 + i % 40, 120 + i % 100);
    QGraphicsView ours(&scene);
    prepare(ours);
    ours.viewport()->repaint();
    const qint64 cached = QEmapBackground::cachedBytes();
    const qint64 after = residentKb();
    const int decodesBefore = QEmapBackground::decodeCount();
    const double oursMs = repaintWhileScrolling(ours);
    QElapsedTimer timer;
    const int decodes = QEmapBackground::decodeCount() - decodesBefore;

    // The reference: one pixmap item for the background, 200 pixmap items.
    QGraphicsScene bareScene;
    bareScene.setSceneRect(0, 0, kWidth, kHeight);
    bareScene.addItem(new QGraphicsPixmapItem(QPixmap::fromImage(plan)));
    QPixmap icon(32, 32);
    icon.fill(Qt::darkBlue);
    for (int i = 0; i < kItems; ++i) {
        auto *item = bareScene.addPixmap(icon);
        item->setPos(itemPosition(i));
        item->setRotation((i * 37) % 360);
    }
    QGraphicsView bare(&bareScene);
    prepare(bare);
    bare.viewport()->repaint();
    const double bareMs = repaintWhileScrolling(bare);

    // What drawing from the file at every paint would cost: one decode.
    timer.restart();
    const QImage decoded(planPath);
    const double decodeMs = double(timer.nsecsElapsed()) / 1e6;

    // A drag: every move changes x and y of the dragged item.
    QGraphicsEmapItem *dragged = scene.emapItems().value(kItems / 2);
    const std::clock_t cpuStart = std::clock();
    timer.restart();
    for (int i = 0; i < kMoves; ++i)
        dragged->setPos(1000 + (i % 400), 1000 + (i % 300));
    const double moveWallUs = double(timer.nsecsElapsed()) / 1e3 / kMoves;
    const double moveCpuUs = double(std::clock() - cpuStart) * 1e6 / CLOCKS_PER_SEC / kMoves;

    std::printf("background %dx%d (%lld bytes of PNG), %d items, view 1600x900\n", kWidth, kHeight,
        qint64(QFileInfo(planPath).size()), kItems);
    std::printf("repaint while scrolling and zooming (CPU): e-map %.2f ms, bare QGraphicsView "
                "%.2f ms, ratio %.2f (aim >= 0.8)\n",
        oursMs, bareMs, bareMs / oursMs);
    std::printf("background decoded %d times during %d repaints (one decode of the file: %.0f ms, "
                "%s); cache holds %.1f MiB, resident memory grew %.1f MiB with the scene\n",
        decodes, kRepaints, decodeMs, decoded.isNull() ? "failed" : "ok",
        double(cached) / (1 << 20), double(after - before) / 1024);
    std::printf("drag among %d items: %.1f us CPU (%.1f us wall) per mouse move, two saves each\n",
        kItems, moveCpuUs, moveWallUs);
    return 0;
}
