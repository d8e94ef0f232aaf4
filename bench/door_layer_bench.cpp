// The door panels over live video, under scripts/with-xvfb (Mesa's llvmpipe):
// a render pass of 16 live tiles with two doors each, drawn by the door
// layer (32 panels of four textures: 128 draws and the door states read),
// against the same 128 textures drawn bare on the same renderer, the best of
// five alternating batches each. Each pass ends with glFinish, so the times
// include the drawing. Then, on a renderer
// that counts, the uploads of 100 passes without a state change and the
// texture memory of one panel.

#include "client/plugins/doorcontrol/videolayerdoors.h"
#include "client/shell/kivinterface.h"
#include "client/video/videorenderergl.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "media/ifchannels.h"
#include "tests/support/client/video/fakevideo.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QBitArray>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

constexpr int kRounds = 100;
constexpr int kBatches = 5;
constexpr int kTiles = 16;

const bool g_driver = [] {
    dlopen("swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    return true;
}();

class GlWidget : public QGLWidget
{
public:
    GlWidget() { setAutoBufferSwap(false); }

protected:
    void paintEvent(QPaintEvent *) override { }
    void resizeEvent(QResizeEvent *) override { }
};

void finish(QVideoRendererGl *renderer)
{
    if (renderer->makeWidgetCurrent())
        QOpenGLContext::currentContext()->functions()->glFinish();
}

// After a warming pass: the first of a drawing path on llvmpipe includes
// its shader compilation.
template <class F> double msPer(F &&work)
{
    work();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRounds; ++i)
        work();
    return clock.nsecsElapsed() / 1e6 / kRounds;
}

QString camera(int n)
{
    return QStringLiteral("video..live..0..cam..%1").arg(n);
}

// Doors 2i and 2i + 1 on camera i, on the device "tolmarc".
std::vector<QIfHolder<IfDoor>> makeDoors(KivInterface *shell)
{
    QIfHolder<IfDeviceInfo> device;
    shell->app()->deviceManager()->device(QStringLiteral("tolmarc"), device.slot());
    device->setActive(true);
    QBitArray mask(2 * kTiles, true);
    std::vector<QIfHolder<IfDoor>> doors;
    for (int n = 0; n < 2 * kTiles; ++n) {
        const QString path = device->channelPath(QStringLiteral("door"), n, -1);
        QIfHolder<IfDoor> door = shell->app()->objectManager()->object<IfDoor>(path);
        if (auto service = door.query<IfDoorService>()) {
            service->setName(QStringLiteral("Door %1").arg(n));
            service->setLayout(camera(n / 2));
            service->setAlarmState(n % 3 ? 10 : 12);
            service->setPhysicalState(21);
        }
        doors.push_back(door);
    }
    device->setMask(QStringLiteral("door"), mask, 3, -1);
    return doors;
}

void grid(QFakeVideoDisplay &display)
{
    for (int i = 0; i < kTiles; ++i)
        display.views.append({QRect((i % 4) * 400, (i / 4) * 300, 400, 300), camera(i)});
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    GlWidget widget;
    widget.resize(1600, 1200);
    widget.show();
    QElapsedTimer wait;
    wait.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QVideoRendererGlFactory factory;
    std::unique_ptr<QVideoRendererGl> renderer(
        static_cast<QVideoRendererGl *>(factory.createRenderer(&widget)));
    if (!renderer) {
        std::fprintf(stderr, "door_layer_bench: no OpenGL widget\n");
        return 1;
    }
    renderer->initialize();
    renderer->resize(widget.size());

    auto shell = std::make_unique<KivFixture>();
    const std::vector<QIfHolder<IfDoor>> doors = makeDoors(&shell->shell());

    QFakeVideoDisplay display;
    display.glRenderer = renderer.get();
    display.displaySize = widget.size();
    grid(display);
    auto layer = std::make_unique<QVideoLayerDoors>(
        QStringLiteral("tolmarc"), shell->services(), &widget, &display);
    layer->start(shell->shell().taskScheduler());
    layer->viewsChanged();
    int panels = 0;
    QList<QRect> rects;
    for (int i = 0; i < kTiles; ++i)
        for (const QVideoLayerDoorItem *item : layer->items(i)) {
            ++panels;
            rects.append(item->rect());
        }
    auto layerPass = [&] {
        QMutexLocker locker(display.mutex());
        layer->render();
        finish(renderer.get());
    };

    // The same 128 textures drawn bare into the panels' rectangles.
    std::vector<std::unique_ptr<VideoRendererTextureRGBInterface>> bare;
    QImage icon(64, 64, QImage::Format_RGBA8888);
    icon.fill(QColor(120, 120, 120, 255));
    QImage name(192, 64, QImage::Format_RGBA8888);
    name.fill(QColor(255, 255, 255, 128));
    for (int i = 0; i < panels; ++i)
        for (int t = 0; t < 4; ++t) {
            bare.emplace_back(renderer->createTextureRGB(t < 3 ? 64 : 192, 64));
            bare.back()->setImage(t < 3 ? icon : name);
        }
    auto barePass = [&] {
        for (int i = 0; i < panels; ++i) {
            const QRect r = rects[i];
            const int s = r.width() / 3;
            for (int t = 0; t < 3; ++t)
                bare[4 * i + t]->draw(QRect(r.left() + t * s, r.top(), s, s), 0.8);
            bare[4 * i + 3]->draw(QRect(r.left(), r.top() + s, 3 * s, s), 1.0);
        }
        finish(renderer.get());
    };
    // Alternating batches, the best of each: the first second of the
    // program (the core's start, llvmpipe's threads) slows whatever runs in it.
    double layerMs = 1e9;
    double bareMs = 1e9;
    for (int batch = 0; batch < kBatches; ++batch) {
        layerMs = std::min(layerMs, msPer(layerPass));
        bareMs = std::min(bareMs, msPer(barePass));
    }
    layer->stop();
    layer.reset();
    bare.clear();

    // Uploads and texture memory on a renderer that counts.
    QFakeRenderer counting;
    QFakeVideoDisplay countingDisplay;
    countingDisplay.glRenderer = &counting;
    grid(countingDisplay);
    auto counted = std::make_unique<QVideoLayerDoors>(
        QStringLiteral("tolmarc"), shell->services(), &widget, &countingDisplay);
    counted->start(shell->shell().taskScheduler());
    counted->viewsChanged();
    auto uploads = [&] {
        int n = 0;
        for (QFakeTexture *texture : counting.textures)
            n += texture->uploads;
        return n;
    };
    const int before = uploads();
    for (int i = 0; i < 100; ++i)
        counted->render();
    const int repeated = uploads() - before;
    qint64 bytes = 0;
    for (QFakeTexture *texture : counting.textures)
        bytes += qint64(texture->textureSize().width()) * texture->textureSize().height() * 4;
    const int countedPanels = counting.textures.size() / 4;
    counted->stop();
    counted.reset();

    std::printf("door_layer_bench: %d tiles, %d panels: layer %.3f ms, bare %zu textures %.3f ms, "
                "ratio %.2f (aim >= 0.8)\n",
        kTiles, panels, layerMs, std::size_t(4 * panels), bareMs, bareMs / layerMs);
    std::printf("door_layer_bench: uploads in 100 passes without a state change: %d; "
                "textures per panel %d, %lld bytes per panel (aim 3 x 64 x 64 + 192 x 64 RGBA = "
                "98304)\n",
        repeated, countedPanels ? int(counting.created / countedPanels) : 0,
        countedPanels ? (long long)(bytes / countedPanels) : 0LL);
    std::fflush(stdout);
    return 0;
}
