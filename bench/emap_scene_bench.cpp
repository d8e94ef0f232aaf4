// An e-map on the offscreen platform: a scene with a 20-megapixel PNG as its
// background and 200 camera items (sectors, icons, labels), repainted in a
// 1600 x 900 view while it scrolls and zooms, against two bare QGraphicsViews
// in the same run: one showing the same picture with Qt's stock items (per
// camera a pie QGraphicsEllipseItem with the same gradient, a rounded white
// QGraphicsPathItem, the icon and its shadow as QGraphicsPixmapItems and a
// QGraphicsSimpleTextItem label), and the lighter one of earlier runs (one
// pixmap item for the background and 200 plain 32 x 32 pixmap items, with no
// sectors and no labels); then a drag among the 200 items (each mouse move
// stores the scene twice, once for x and once for y).
//
// The three views take turns for several rounds and each keeps its best
// round: the machine is shared.
//
// Printed: milliseconds of CPU per repaint of each and the speed ratios
// (reference time / our time; aim 0.8 against the same picture), how often the
// background file was decoded, the bytes the background cache and the items'
// pictures hold and the resident memory the scene cost, and the CPU time per
// mouse move of the drag.
//
// Arguments: [repaints per round] [--shots <folder>] (the views at three
// places as PNG files, to look at).

#include "client/archive/archivekivmodule.h"
#include "client/archive/emapbackground.h"
#include "client/archive/emapitem.h"
#include "client/archive/emapscene.h"
#include "client/shell/settingsinterface.h"
#include "client/window/kiv.h"
#include "residentmemory.h"
#include "tests/support/client/archive/emapsupport.h"
#include "tests/support/client/window/kivfixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

constexpr int kWidth = 5000;
constexpr int kHeight = 4000;
constexpr int kItems = 200;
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

// Scrolls across and zooms in and out from the top-left corner at scale 1,
// repainting after every step; the milliseconds of CPU per repaint.
double repaintWhileScrolling(QGraphicsView &view, int repaints)
{
    QScrollBar *horizontal = view.horizontalScrollBar();
    QScrollBar *vertical = view.verticalScrollBar();
    view.resetTransform();
    horizontal->setValue(horizontal->minimum());
    vertical->setValue(vertical->minimum());
    const double start = threadCpuMs();
    for (int i = 0; i < repaints; ++i) {
        if (i % 40 == 20)
            view.scale(2, 2);
        else if (i % 40 == 0 && i > 0)
            view.scale(0.5, 0.5);
        horizontal->setValue(horizontal->minimum() + (horizontal->maximum() / repaints) * i);
        vertical->setValue(vertical->minimum() + (vertical->maximum() / repaints) * i);
        view.viewport()->repaint();
    }
    return (threadCpuMs() - start) / repaints;
}

void prepare(QGraphicsView &view)
{
    view.resize(1600, 900);
    view.setDragMode(QGraphicsView::ScrollHandDrag);
    view.setCacheMode(QGraphicsView::CacheBackground);
    view.show();
    QApplication::processEvents();
}

// The camera of an e-map item drawn with Qt's stock items: the sector, the
// icon's white ground, its shadow, the icon and the label.
void addStockCamera(QGraphicsScene &scene, const QPixmap &icon, const QString &text,
    const QPointF &position, double rotation, int angleOfView, double radius)
{
    const QColor ink(77, 77, 77, 255);
    auto *sector = new QGraphicsEllipseItem(30 - radius, 16 - radius, 2 * radius, 2 * radius);
    QRadialGradient gradient(QPointF(30, 16), radius);
    gradient.setColorAt(0, QColor(77, 77, 77, 200));
    gradient.setColorAt(1, QColor(77, 77, 77, 100));
    sector->setBrush(gradient);
    sector->setPen(Qt::NoPen);
    sector->setStartAngle((360 - angleOfView / 2) * 16);
    sector->setSpanAngle(angleOfView * 16);
    sector->setPos(position);
    sector->setTransformOriginPoint(16, 16);
    sector->setRotation(rotation);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, 32, 32), 2, 2);
    auto *ground = new QGraphicsPathItem(rounded, sector);
    ground->setBrush(Qt::white);
    ground->setPen(Qt::NoPen);
    const bool upright = rotation <= 90 || rotation >= 270;
    const double iconScale = 32.0 / icon.width();
    auto *shadow = new QGraphicsPixmapItem(icon, sector);
    shadow->setTransformationMode(Qt::SmoothTransformation);
    shadow->setScale(iconScale);
    shadow->setPos(upright ? QPointF(2, 2) : QPointF(-2, -2));
    shadow->setOpacity(0.4);
    auto *picture = new QGraphicsPixmapItem(icon, sector);
    picture->setTransformationMode(Qt::SmoothTransformation);
    picture->setScale(iconScale);
    auto *label = new QGraphicsSimpleTextItem(text, sector);
    label->setBrush(ink);
    const QRectF size = label->boundingRect();
    const QRectF labelRect(-34, 36, 100, 18);
    label->setPos(labelRect.center() - size.center());
    if (!upright) {
        label->setTransformOriginPoint(size.center());
        label->setRotation(180);
        label->setPos(QRectF(-34, -22, 100, 18).center() - size.center());
    }
    scene.addItem(sector);
}

// The view's picture at three places: the top-left corner at scale 1, the
// middle at scale 2, and the whole at scale 0.25.
void saveShots(QGraphicsView &view, const QString &folder, const QString &name)
{
    const struct
    {
        double scale;
        double x;
        double y;
    } places[] = {{1, 0, 0}, {2, 0.5, 0.5}, {0.25, 0, 0}};
    int n = 0;
    for (const auto &place : places) {
        view.resetTransform();
        view.scale(place.scale, place.scale);
        view.horizontalScrollBar()->setValue(int(view.horizontalScrollBar()->maximum() * place.x));
        view.verticalScrollBar()->setValue(int(view.verticalScrollBar()->maximum() * place.y));
        view.viewport()->grab().save(
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name).arg(++n)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int repaints = 120;
    QString shots;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--shots") == 0 && i + 1 < argc)
            shots = QString::fromLocal8Bit(argv[++i]);
        else
            repaints = std::max(1, std::atoi(argv[i]));
    }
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
    QEmapScene scene(
        fixture->services(), top->group(QStringLiteral("emap_bench")), "emap.bench", nullptr);
    scene.setBackground(planPath);
    for (int i = 0; i < kItems; ++i)
        scene.addEmapItem(QStringLiteral("video..live..0..bench..%1").arg(i), itemPosition(i),
            (i * 37) % 360, 50 + i % 40, 120 + i % 100);
    scene.indexForViews(); // as the e-map view does
    QGraphicsView ours(&scene);
    prepare(ours);
    ours.viewport()->repaint();
    const qint64 cached = QEmapBackground::cachedBytes();
    const qint64 after = residentKb();

    // The same picture with stock items, on the same background as a pixmap
    // item (the icon and text of each camera are those of its action).
    QGraphicsScene sameScene;
    sameScene.setSceneRect(0, 0, kWidth, kHeight);
    sameScene.addItem(new QGraphicsPixmapItem(QPixmap::fromImage(plan)));
    for (int i = 0; i < kItems; ++i) {
        QGraphicsEmapItem *item = scene.emapItems().value(kItems - 1 - i);
        const QPixmap icon = item && item->action()
            ? item->action()->icon().pixmap(64, 64, QIcon::Normal)
            : QPixmap();
        addStockCamera(sameScene, icon, item && item->action() ? item->action()->text() : QString(),
            itemPosition(i), (i * 37) % 360, 50 + i % 40, 120 + i % 100);
    }
    QGraphicsView same(&sameScene);
    same.setRenderHints(same.renderHints() | QPainter::Antialiasing);
    prepare(same);
    same.viewport()->repaint();

    // The lighter reference: one pixmap item for the background, 200 pixmap
    // items.
    QGraphicsScene bareScene;
    bareScene.setSceneRect(0, 0, kWidth, kHeight);
    bareScene.addItem(new QGraphicsPixmapItem(QPixmap::fromImage(plan)));
    QPixmap square(32, 32);
    square.fill(Qt::darkBlue);
    for (int i = 0; i < kItems; ++i) {
        auto *item = bareScene.addPixmap(square);
        item->setPos(itemPosition(i));
        item->setRotation((i * 37) % 360);
    }
    QGraphicsView bare(&bareScene);
    prepare(bare);
    bare.viewport()->repaint();

    if (!shots.isEmpty()) {
        saveShots(ours, shots, QStringLiteral("emap"));
        saveShots(same, shots, QStringLiteral("stock"));
    }

    // Turns, each view keeping its best round.
    constexpr int kRounds = 5;
    double oursMs = 1e300;
    double sameMs = 1e300;
    double bareMs = 1e300;
    double worstSameRatio = 1e300;
    double bestSameRatio = 0;
    const int decodesBefore = QEmapBackground::decodeCount();
    for (int round = 0; round < kRounds; ++round) {
        const double o = repaintWhileScrolling(ours, repaints);
        const double s = repaintWhileScrolling(same, repaints);
        const double b = repaintWhileScrolling(bare, repaints);
        oursMs = std::min(oursMs, o);
        sameMs = std::min(sameMs, s);
        bareMs = std::min(bareMs, b);
        worstSameRatio = std::min(worstSameRatio, s / o);
        bestSameRatio = std::max(bestSameRatio, s / o);
    }
    const int decodes = QEmapBackground::decodeCount() - decodesBefore;
    const qint64 pictures = QGraphicsEmapItem::pictureBytes();

    // What drawing from the file at every paint would cost: one decode.
    QElapsedTimer timer;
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

    std::printf("background %dx%d (%lld bytes of PNG), %d items, view 1600x900, best of %d "
                "rounds of %d repaints\n",
        kWidth, kHeight, qint64(QFileInfo(planPath).size()), kItems, kRounds, repaints);
    std::printf("repaint while scrolling and zooming (CPU): e-map %.2f ms, bare QGraphicsView "
                "with the same picture in stock items %.2f ms, ratio %.2f (rounds %.2f-%.2f; "
                "aim >= 0.8)\n",
        oursMs, sameMs, sameMs / oursMs, worstSameRatio, bestSameRatio);
    std::printf("against the lighter bare QGraphicsView (plain pixmaps, no sectors or labels): "
                "%.2f ms, ratio %.2f\n",
        bareMs, bareMs / oursMs);
    std::printf("background decoded %d times during %d repaints (one decode of the file: %.0f ms, "
                "%s); cache holds %.1f MiB, the items' pictures %.1f MiB, resident memory grew "
                "%.1f MiB with the scene\n",
        decodes, kRounds * repaints, decodeMs, decoded.isNull() ? "failed" : "ok",
        double(cached) / (1 << 20), double(pictures) / (1 << 20), double(after - before) / 1024);
    std::printf("drag among %d items: %.1f us CPU (%.1f us wall) per mouse move, two saves each\n",
        kItems, moveCpuUs, moveWallUs);
    return 0;
}
