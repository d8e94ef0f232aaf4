// The POS text over live video, under scripts/with-xvfb (Mesa's llvmpipe),
// each against a bare reference on the same renderer:
// - a render pass of 16 live tiles whose text did not change: the layer
//   draws its 16 textures; the reference draws the same 16 textures;
// - a text change on one tile: the layer paints 6 lines into its 300 x 200
//   box and uploads it; the reference paints the lines with a bare QPainter
//   into a QImage and sets it on a texture once; a second reference also
//   paints the three shadow copies of each line that the layer paints
//   (the same visible work).
// Each pass ends with glFinish, so the times include the drawing. The layer's
// passes and the reference's run in turn, each first in every other round,
// and their medians are compared, so that a change of the machine's load
// falls on both.

#include "client/plugins/pos/videolayerpos.h"
#include "client/plugins/pos/videolayerposconfig.h"
#include "client/video/videorenderergl.h"
#include "media/mediaframeallocator.h"
#include "tests/support/client/video/fakevideo.h"
#include "tests/support/client/video/frametext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

constexpr int kRounds = 200;

// Mesa's driver kept loaded, so that what it keeps at exit can be named.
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

template <class F> double msOf(F &&work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of the layer's and the reference's passes, in turn.
template <class Layer, class Bare> std::pair<double, double> inTurn(Layer &&layer, Bare &&bare)
{
    layer(); // warm
    bare();
    std::vector<double> ours, reference;
    for (int i = 0; i < kRounds; ++i) {
        if (i % 2) {
            ours.push_back(msOf(layer));
            reference.push_back(msOf(bare));
        } else {
            reference.push_back(msOf(bare));
            ours.push_back(msOf(layer));
        }
    }
    return {median(ours), median(reference)};
}

QIfHolder<IfFrame> frameWith(QMediaFrameAllocator &allocator, IfFrameTextAttachment *text)
{
    QIfHolder<IfFrame> frame;
    allocator.allocate(16, frame.slot());
    attachText(frame.get(), text);
    return frame;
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
        std::fprintf(stderr, "pos_text_bench: no OpenGL widget\n");
        return 1;
    }
    renderer->initialize();
    renderer->resize(widget.size());
    QMediaFrameAllocator allocator;
    VideoLayerPosConfig config(nullptr);
    QIfHolder<IfFrameTextAttachment> text(new QFrameTextStandIn(numberedLines("Item", 6)));

    // 16 tiles of 400 x 300; the display reports a size whose "2x2, 1x1"
    // threshold the tiles pass.
    QFakeVideoDisplay grid;
    grid.glRenderer = renderer.get();
    grid.displaySize = QSize(800, 600);
    for (int i = 0; i < 16; ++i)
        grid.views.append({QRect((i % 4) * 400, (i / 4) * 300, 400, 300), QString()});
    QVideoLayerPos layer(nullptr, &widget, &grid, &config);
    config.setMaxLayout(1);
    layer.viewsChanged();
    for (int i = 0; i < 16; ++i)
        layer.onFrame(i, frameWith(allocator, text.get()).get());
    layer.render();
    std::vector<std::unique_ptr<VideoRendererTextureRGBInterface>> bare;
    QImage boxImage(160, 240, QImage::Format_RGBA8888);
    boxImage.fill(QColor(0, 0, 0, 127));
    for (int i = 0; i < 16; ++i) {
        bare.emplace_back(renderer->createTextureRGB(160, 240));
        bare.back()->setImage(boxImage);
    }
    const auto [layerPass, barePass] = inTurn(
        [&] {
            layer.render();
            finish(renderer.get());
        },
        [&] {
            for (int i = 0; i < 16; ++i)
                bare[i]->draw(QPoint((i % 4) * 400 + 240, (i / 4) * 300 + 30), 1.0);
            finish(renderer.get());
        });

    // One tile of 500 x 334 with a box of 60 % x 60 %: 300 x 200.
    QFakeVideoDisplay one;
    one.glRenderer = renderer.get();
    one.displaySize = QSize(600, 400);
    one.views.append({QRect(0, 0, 500, 334), QString()});
    QVideoLayerPos single(nullptr, &widget, &one, &config);
    config.setMaxLayout(1);
    config.setRect(QRectF(0, 0, 0.6, 0.6));
    single.viewsChanged();
    std::unique_ptr<VideoRendererTextureRGBInterface> target(renderer->createTextureRGB(300, 200));
    const QStringList lines = numberedLines("Item", 6);
    QFont font(QStringLiteral("Consolas"));
    font.setPixelSize(12);
    const auto layerChangePass = [&] {
        QIfHolder<IfFrameTextAttachment> fresh(new QFrameTextStandIn(numberedLines("Item", 6)));
        single.onFrame(0, frameWith(allocator, fresh.get()).get());
        single.render();
        finish(renderer.get());
    };
    const auto bareChangePass = [&] {
        QImage image(300, 200, QImage::Format_RGBA8888);
        image.fill(QColor(0, 0, 0, 127));
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::green);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(1, i * 16 + 13, lines[i]);
        painter.end();
        target->setImage(image);
        target->draw(QPoint(0, 0), 1.0);
        finish(renderer.get());
    };
    const auto [layerChange, bareChange] = inTurn(layerChangePass, bareChangePass);
    const auto bareShadowedPass = [&] {
        QImage image(300, 200, QImage::Format_RGBA8888);
        image.fill(QColor(0, 0, 0, 127));
        QPainter painter(&image);
        painter.setFont(font);
        for (int i = 0; i < lines.size(); ++i) {
            const int y = i * 16 + 13;
            painter.setPen(QColor(0, 0, 0, 16));
            painter.drawText(1, y + 1, lines[i]);
            painter.drawText(2, y, lines[i]);
            painter.setPen(QColor(0, 0, 0, 32));
            painter.drawText(2, y + 1, lines[i]);
            painter.setPen(Qt::green);
            painter.drawText(1, y, lines[i]);
        }
        painter.end();
        target->setImage(image);
        target->draw(QPoint(0, 0), 1.0);
        finish(renderer.get());
    };
    const auto [layerShadowed, bareShadowed] = inTurn(layerChangePass, bareShadowedPass);

    std::printf("pos_text_bench: 16 tiles, unchanged text (%d rounds in turn, medians): layer "
                "%.3f ms, bare %.3f ms, ratio %.2f (aim >= 0.9)\n",
        kRounds, layerPass, barePass, barePass / layerPass);
    std::printf("pos_text_bench: text change, 6 lines in 300 x 200 (%d rounds in turn, medians): "
                "layer %.3f ms, bare %.3f ms, ratio %.2f (aim >= 0.8)\n",
        kRounds, layerChange, bareChange, bareChange / layerChange);
    std::printf("pos_text_bench: text change, the reference with the same shadow copies (the same "
                "visible work): layer %.3f ms, bare %.3f ms, ratio %.2f (aim >= 0.8)\n",
        layerShadowed, bareShadowed, bareShadowed / layerShadowed);
    std::fflush(stdout);
    return 0;
}
