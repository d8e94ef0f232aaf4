// A video window's grid layout view switching between two 4 x 4 layouts of
// a recorder's clip cameras: the time from showing the other layout to the
// first refresh of its new display, against creating and showing as many
// bare QGLWidgets as the layout has areas, each drawing one textured quad,
// until each has drawn once. Also printed: the GUI thread's blocked time per
// switch (the old display's stop and the new one's start, both run on the
// video thread through a blocking call). Run under scripts/with-xvfb.

#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutsettings.h"
#include "client/live/gridlayoutview.h"
#include "client/live/livekivmodule.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QBitArray>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

constexpr int kSwitches = 10;
constexpr int kCameras = 32;
const QSize kClip(640, 360);
const QString kRecorder = QStringLiteral("pelk.bench");

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Steady-clock time in nanoseconds, with 0 meaning no new layer has rendered since main last
// cleared it. It is atomic because the GUI thread polls it while a layer may write it from the
// video thread.
std::atomic<qint64> g_firstRefresh {0};

// Notes the first refresh of each display.
class FirstRefreshLayer : public VideoLayerInterface
{
public:
    // The flag belongs to the layer and is never cleared, so the old display's layer, still
    // rendering after main zeroes the time, cannot end the wait. Only a layer that has not
    // rendered before can.
    void render() override
    {
        if (!m_seen) {
            m_seen = true;
            g_firstRefresh = nowNs();
        }
    }

private:
    bool m_seen = false;
};

class FirstRefreshFactory : public VideoLayerFactoryInterface
{
public:
    // Each call hands out a new layer with its flag unset, and the factory keeps no pointer to it.
    VideoLayerInterface *create(KivInterface *, QWidget *, VideoDisplayInterfaceEx *) override
    {
        return new FirstRefreshLayer;
    }
};

// One textured quad, drawn once per paint.
class BareWidget : public QGLWidget
{
public:
    explicit BareWidget(QWidget *parent)
        : QGLWidget(parent)
    { }
    ~BareWidget() override
    {
        // The texture has to be released while this widget's context is current. Left to the
        // member's own destructor, it would go after doneCurrent.
        makeCurrent();
        m_texture.reset();
        doneCurrent();
    }
    // Set at the end of each paintGL and never cleared, so bareRound can poll it at any later
    // moment.
    std::atomic<bool> painted {false};

protected:
    void initializeGL() override
    {
        QImage image(64, 64, QImage::Format_RGBA8888);
        image.fill(Qt::darkCyan);
        m_texture = std::make_unique<QOpenGLTexture>(image);
        // The texture coordinate is derived from the position: -1 becomes 0 and 1 becomes 1, so
        // the quad shows the whole image.
        m_program.addShaderFromSourceCode(QOpenGLShader::Vertex,
            "attribute vec2 p; varying vec2 t; void main() { t = p * 0.5 + 0.5; "
            "gl_Position = vec4(p, 0.0, 1.0); }");
        m_program.addShaderFromSourceCode(QOpenGLShader::Fragment,
            "uniform sampler2D s; varying vec2 t; void main() { gl_FragColor = texture2D(s, t); }");
        // A location binding takes effect at the next link, so it must come before link(). paintGL
        // relies on p being attribute 0.
        m_program.bindAttributeLocation("p", 0);
        m_program.link();
    }
    void paintGL() override
    {
        // Corners in triangle strip order: lower left, lower right, upper left, upper right. GL
        // reads them from this memory when drawing, so the array must still exist then.
        static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        QOpenGLFunctions *gl = context()->contextHandle()->functions();
        m_program.bind();
        m_texture->bind();
        m_program.enableAttributeArray(0);
        m_program.setAttributeArray(0, GL_FLOAT, quad, 2);
        gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Waits until GL has carried out the draw, so painted does not turn true for commands that
        // are merely queued.
        gl->glFinish();
        painted = true;
    }

private:
    std::unique_ptr<QOpenGLTexture> m_texture;
    QOpenGLShaderProgram m_program;
};

void pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Tests the condition before the clock, so one that already holds returns true without processing
// any events. False means the time ran out.
template <class F> bool pumpUntil(F done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Milliseconds from creating the widgets to each having drawn once.
double bareRound(int count)
{
    QWidget window;
    window.resize(1920, 1080);
    window.show();
    // The window is exposed before the clock starts, which keeps its own mapping out of the
    // result.
    pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);
    const qint64 start = nowNs();
    std::vector<BareWidget *> widgets;
    const int side = 4;
    for (int i = 0; i < count; ++i) {
        auto *widget = new BareWidget(&window);
        // Fills 1920 x 1080 row by row with 480 x 270 cells: widget 5 is in column 1, row 1, at
        // (480, 270). From 16 on, the cells repeat from the top left.
        widget->setGeometry((i % side) * 480, (i / side % side) * 270, 480, 270);
        widget->show();
        widgets.push_back(widget);
    }
    pumpUntil(
        [&] {
            for (BareWidget *widget : widgets)
                if (!widget->painted)
                    return false;
            return true;
        },
        10000);
    // The time is taken before the window and its child widgets are destroyed, so teardown is not
    // counted.
    return (nowNs() - start) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.h264");
    if (!makeClip(clip, kClip, 50)) {
        std::fprintf(stderr, "no clip\n");
        return 1;
    }
    // The cameras get a pointer to this list, so it is declared outside the block that holds them.
    const std::vector<QByteArray> packets = readPackets(clip);

    double oursMs = 0, blockedMs = 0, longestBlockedMs = 0, bareMs = 0;
    int switches = 0;
    {
        // This block ends before the bare rounds, so the view, cameras, fixture and modules are
        // gone when those are timed. They are destroyed in reverse order, the modules last.
        QKivModules modules({qVideoKivModule(), qLiveKivModule()});
        KivFixture fixture({}, [](const QString &folder) { linkCorePlugins(folder); });
        QKiv &shell = fixture.shell();
        // Registered before the view exists, so that its first display can already get a layer.
        shell.video()->addLayerFactory(20, new FirstRefreshFactory);
        {
            QIfHolder<IfDeviceInfo> info;
            shell.app()->deviceManager()->device(kRecorder, info.slot());
            info->setActive(true);
            QBitArray live(kCameras);
            live.fill(true);
            info->setMask(QStringLiteral("video"), live, 1, -1);
        }
        std::vector<std::unique_ptr<ClipCamera>> cameras;
        for (int i = 0; i < kCameras; ++i)
            cameras.push_back(std::make_unique<ClipCamera>(shell.app(),
                QStringLiteral("video..live..0..%1..%2").arg(kRecorder).arg(i), &packets, kClip));
        shell.settings()->onConnected(QStringLiteral("bench"));
        shell.layouts()->setTreeSource([] {
            return QStringLiteral("<item object='group.root' group='1'><item object='%1'/></item>")
                .arg(kRecorder);
        });
        // The recorder, its camera mask and the tree source are set before this signal, and the
        // layouts are looked up straight after it.
        emit shell.connection()->loadSettings();
        const QString layouts[] = {QStringLiteral("layout.grid4x4c16.l9.") + kRecorder,
            QStringLiteral("layout.grid4x4c16.l10.") + kRecorder};
        if (!shell.layouts()->contains(layouts[0]) || !shell.layouts()->contains(layouts[1])) {
            std::fprintf(stderr, "no 4x4 layouts\n");
            return 1;
        }
        QGridLayoutView view(fixture.services(), QStringLiteral("WindowMainView"), nullptr, nullptr,
            {{QStringLiteral("window"), QStringLiteral("window.n0")},
                {QStringLiteral("winnum"), 0}},
            nullptr);
        view.resize(1920, 1080);
        // Starts on the second layout because the loop begins with the first: i = 0 shows
        // layouts[0], i = 1 layouts[1], so each pass really changes the layout.
        view.setGridLayoutSettings(layouts[1]);
        view.show();
        // Lets the first display refresh and settle, so start-up work does not fall into the first
        // measured switch.
        pumpUntil([&] { return view.display() && g_firstRefresh != 0; }, 10000);
        pump(1000);
        for (int i = 0; i < kSwitches; ++i) {
            g_firstRefresh = 0;
            const qint64 start = nowNs();
            view.setGridLayoutSettings(layouts[i % 2]);
            // Taken before any event is processed, so the difference from start is the time the
            // call itself held the GUI thread.
            const qint64 unblocked = nowNs();
            // A switch without a refresh within 10 s adds to neither the sums nor the count, which
            // is why the means divide by switches, not kSwitches.
            if (!pumpUntil([&] { return g_firstRefresh != 0; }, 10000))
                continue;
            oursMs += (g_firstRefresh - start) / 1e6;
            blockedMs += (unblocked - start) / 1e6;
            longestBlockedMs = std::max(longestBlockedMs, (unblocked - start) / 1e6);
            ++switches;
            pump(300);
        }
        view.hide();
        // The display is torn down while the fixture and cameras still exist, and before the
        // settings are saved and disconnected.
        view.destroyDisplay();
        emit shell.connection()->saveSettings();
        shell.settings()->onDisconnected();
    }
    for (int i = 0; i < kSwitches; ++i)
        bareMs += bareRound(16);
    // Also keeps the means below from dividing by zero.
    if (switches == 0) {
        std::fprintf(stderr, "no switch refreshed\n");
        return 1;
    }
    oursMs /= switches;
    blockedMs /= switches;
    bareMs /= kSwitches;
    std::printf("switch between two 4 x 4 layouts of clip cameras to the first refresh: %.1f ms "
                "(%d switches)\n",
        oursMs, switches);
    std::printf("GUI thread blocked per switch (display stop and start): %.1f ms, longest %.1f ms "
                "(aim < 200 ms)\n",
        blockedMs, longestBlockedMs);
    std::printf("16 bare QGLWidgets with one textured quad, created to drawn: %.1f ms\n", bareMs);
    // Higher is better for the view: 50 ms bare against 100 ms for a switch prints 0.50.
    std::printf("ratio %-46s %.2f\n", "layout switch bare/ours", bareMs / oursMs);
    return 0;
}
