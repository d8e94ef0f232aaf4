// The video display factory and the video display on a real OpenGL widget,
// with camera proxies of the core's object manager serving status pictures:
// the display's thread, its layers' calls in order, the views and their
// streams, the fallback to stream 2, and what the factory persists.

#include "client/shell/actionmanager.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/tests/pictures.h"
#include "client/video/tests/support.h"
#include "client/video/videodisplay.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/video/videorenderergl.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/taskscheduler.h"
#include "media/ifchannels.h"
#include "media/videostream.h"
#include "tests/support/client/shell/fakeshell.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

using tolmarc::test::KivFixture;
using tolmarc::test::QServedCamera;
using tolmarc::test::QTestGridSettings;
using tolmarc::test::QTestLayerFactory;
using tolmarc::test::QVideoTestWidget;
using tolmarc::test::ServedObject;
using tolmarc::test::solidPicture;
using tolmarc::test::useSoftwareRenderer;
using tolmarc::test::waitFor;

namespace {

// A view's picture rectangle as a layer reads it: under the display's mutex.
QRect pictureRect(QVideoDisplay *display, int view)
{
    QMutexLocker locker(display->mutex());
    return display->viewPictureRect(view);
}

// Set during static initialisation, so useSoftwareRenderer() has run before main() reaches a test
// and opens a window. The constant exists for the sake of that call.
const bool g_displayDriver = useSoftwareRenderer();

// One record shared by the probe layers of a test. The display's thread writes it while the test's
// thread polls it, so reads and writes go through lock. The plain reads without it come after the
// display was destroyed, when no layer is left to write.
struct Probe
{
    // Not recursive, and note() takes it by itself. A layer method that also touches the other
    // fields must therefore lock after note() has returned, or it would deadlock on itself.
    QMutex lock;
    // Calls in order, a repeated call noted once.
    QStringList calls;
    // Sticky: a single call from a wrong thread clears it for the rest of the test.
    bool allOnVideoThread = true;
    // Counts calls, not rebuilds: with the two probe layers of SetUp() one rebuild of the views
    // adds 2.
    int viewsChanged = 0;
    // Also counted per layer, so one pass over both probe layers adds 2.
    int renders = 0;
    QList<QPair<int, int>> frames; // (view, width)
    // Two pictures with the same number here were delivered without a render between them, which
    // is how a test tells one refresh from the next.
    QList<int> frameRenders; // beside each of frames: the renders before it
    QStringList events;

    // Dropping only consecutive repeats folds the same call on both probe layers into one entry:
    // start, start, viewsChanged, viewsChanged is kept as start, viewsChanged. The order of the
    // phases can then be compared without knowing how many layers or refreshes there were.
    void note(VideoDisplayInterfaceEx *display, const QString &call, bool video = true)
    {
        QMutexLocker locker(&lock);
        if (video && !display->isVideoThread())
            allOnVideoThread = false;
        if (calls.isEmpty() || calls.last() != call)
            calls.append(call);
    }
    QStringList snapshot()
    {
        QMutexLocker locker(&lock);
        return calls;
    }
};

// Reports each call it gets to the shared Probe and draws nothing. It holds the Probe by
// reference, so the Probe has to outlive the display; in these tests the display is a local of the
// test body and the Probe a member of the fixture, which is destroyed later.
class ProbeLayer : public VideoLayerInterface
{
public:
    ProbeLayer(Probe &probe, VideoDisplayInterfaceEx *display, const QString &tag, bool takes)
        : m_probe(probe)
        , m_display(display)
        , m_tag(tag)
        , m_takes(takes)
    { }
    // The tag is noted before the answer is given, so a layer that declines an event still leaves
    // a trace. It bypasses note(), because the tests send events from their own thread and the
    // thread check would count that as an error.
    bool handleEvent(QEvent *) override
    {
        QMutexLocker locker(&m_probe.lock);
        m_probe.events.append(m_tag);
        return m_takes;
    }
    void start(IfTaskScheduler *) override { m_probe.note(m_display, "start"); }
    // Only the view and the width are kept, not the frame itself. Tests give each picture a width
    // of its own and use it as the picture's identity.
    void onFrame(int view, IfFrame *frame) override
    {
        m_probe.note(m_display, "onFrame");
        // Both lists grow under one lock, so a reader finds an entry in frameRenders for each
        // index of frames.
        QMutexLocker locker(&m_probe.lock);
        m_probe.frames.append({view, frame->meta()->width()});
        m_probe.frameRenders.append(m_probe.renders);
    }
    void render() override
    {
        m_probe.note(m_display, "render");
        QMutexLocker locker(&m_probe.lock);
        ++m_probe.renders;
    }
    void resized() override { m_probe.note(m_display, "resized"); }
    void viewsChanged() override
    {
        m_probe.note(m_display, "viewsChanged");
        QMutexLocker locker(&m_probe.lock);
        ++m_probe.viewsChanged;
    }
    void stop() override { m_probe.note(m_display, "stop"); }

private:
    Probe &m_probe;
    VideoDisplayInterfaceEx *m_display;
    QString m_tag;
    bool m_takes;
};

// Makes a new layer for each display, all reporting to the same Probe. The tests pass it with new
// to addLayerFactory(), which takes over ownership.
class ProbeFactory : public VideoLayerFactoryInterface
{
public:
    ProbeFactory(Probe &probe, const QString &tag, bool takes = false)
        : m_probe(probe)
        , m_tag(tag)
        , m_takes(takes)
    { }
    VideoLayerInterface *create(
        KivInterface *, QWidget *, VideoDisplayInterfaceEx *display) override
    {
        return new ProbeLayer(m_probe, display, m_tag, m_takes);
    }

private:
    Probe &m_probe;
    QString m_tag;
    bool m_takes;
};

// Draws every view's last picture into its picture rectangle, as the camera
// layer does, and reads back the centre of view 0 after drawing.
class PictureLayer : public VideoLayerInterface
{
public:
    explicit PictureLayer(VideoDisplayInterfaceEx *display)
        : m_display(display)
    { }
    void onFrame(int view, IfFrame *frame) override
    {
        // State frames come through the same call and carry no picture to upload, so the view
        // keeps the texture it had.
        if (frame->meta()->format() != QMediaFormat::Picture)
            return;
        // The first picture of a view creates an empty entry here, which the null check below then
        // fills.
        auto &texture = m_textures[view];
        const QSize size(frame->meta()->width(), frame->meta()->height());
        // A texture is made again only when the picture size changes; pictures of the same size
        // reuse it.
        if (!texture || texture->textureSize() != size)
            texture.reset(m_display->renderer()->createTextureYUV(size.width(), size.height()));
        texture->setFrame(frame);
    }
    void render() override
    {
        for (auto it = m_textures.begin(); it != m_textures.end(); ++it)
            it->second->draw(m_display->viewPictureRect(it->first), 1.0);
        // Read only after the loop has drawn all views, and only once view 0 has a texture, so
        // centre stays 0 until there is something to compare.
        const QRect rect = m_display->viewPictureRect(0);
        if (m_textures.count(0) && rect.isValid()) {
            QOpenGLFunctions *gl = m_display->renderer()->context()->functions();
            quint8 rgba[4] = {0, 0, 0, 0};
            // OpenGL counts rows from the bottom and QRect from the top, hence the flip. For view
            // 0 filling its cell (1,1 199x149) in a display of 301 rows the centre is (100, 75),
            // and the row read is 301 - 1 - 75 = 225.
            gl->glReadPixels(rect.center().x(), m_display->size().height() - 1 - rect.center().y(),
                1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            centre.store(qRgb(rgba[0], rgba[1], rgba[2]));
        }
    }
    // The textures are given up here rather than in the destructor, because stop() runs on the
    // video thread, where the renderer draws, while the display may be deleted from another one.
    void stop() override { m_textures.clear(); }

    // Written on the video thread and polled by the test's thread without a lock, hence atomic.
    std::atomic<QRgb> centre {0};

private:
    VideoDisplayInterfaceEx *m_display;
    std::map<int, std::unique_ptr<VideoRendererTextureYUVInterface>> m_textures;
};

using PictureFactory = QTestLayerFactory<PictureLayer>;

// A camera proxy of the object manager with a number of streams.
class Camera : public QServedCamera
{
public:
    using QServedCamera::QServedCamera;
    // Sets the stream's picture; flags 0x10 marks its size as the picture's own.
    void show(
        int stream, int width, int height, int flags = 0x10, int y = 120, int u = 100, int v = 160)
    {
        // The frame comes with a reference that belongs to this method. It is released after the
        // service has been given the frame, so repeated calls, as from the feeder thread, do not
        // pile up frames.
        IfFrame *frame = solidPicture(width, height, y, u, v);
        frame->meta()->setFlags(flags);
        service()->setStatusFrame(stream, frame);
        frame->release();
    }
    // Tells whether anybody is subscribed to the stream, which is how the tests see from outside
    // which streams a display has chosen.
    bool hasConsumers(int stream) { return service()->hasConsumers(stream); }
};

// The third part, live or arch, decides whether a view counts as an archive view. The number of
// streams is not in the path: it is what the test passes to Camera, so the same path can have one
// stream in one test and three in another.
const QString kCamera = QStringLiteral("video.rec1..live..0..cam..0");
const QString kCamera1 = QStringLiteral("video.rec1..live..0..cam..1");
const QString kArchived = QStringLiteral("video.rec1..arch..0..cam..0");
const QString kOneStream = QStringLiteral("video.rec1..live..0..cam..2");
// The video module's own layers: background, camera, channel editor, text, PTZ,
// zoom, grid editor, context info and actions.
constexpr int kBuiltInLayers = 9;

// Gives each test a shell, an exposed OpenGL widget and a 2x2 grid with two probe layers
// installed. A test fills settings and creates its cameras, then calls makeDisplay() and start().
// Layers are added before makeDisplay(), since the display already has its layers before it is
// started.
class DisplayTest : public ::testing::Test
{
protected:
    DisplayTest()
        : modules({qVideoKivModule()})
        , fixture(std::make_unique<KivFixture>())
    { }

    void SetUp() override
    {
        // The numbers place one probe among the lowest layers and one near the top. The low one
        // declines events and the top one takes them, which the event test depends on.
        factory()->addLayerFactory(20, new ProbeFactory(probe, QStringLiteral("low")));
        factory()->addLayerFactory(90, new ProbeFactory(probe, QStringLiteral("top"), true));
        // Chosen so that a 2x2 grid divides evenly with one pixel around each cell: 1 + 199 + 1 +
        // 199 + 1 = 401 across and 1 + 149 + 1 + 149 + 1 = 301 down. The pixel values expected in
        // the tests follow from this size.
        widget.resize(401, 301);
        widget.show();
        // An OpenGL widget can be drawn to only once its window is exposed, so no test body starts
        // before that.
        ASSERT_TRUE(waitFor(
            [&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 5000));
    }

    // Asks the fixture on each call instead of keeping a pointer, because some tests replace the
    // fixture and with it the factory.
    QVideoDisplayFactory *factory() const { return fixture->shell().video(); }
    IfApp *app() const { return fixture->shell().app(); }

    // The caller owns the result, and the tests put it into a unique_ptr. Null means that the
    // factory refused or made a display of another type. The default context stands for window 0,
    // whose renderer log the first test reads.
    QVideoDisplay *makeDisplay(const QHash<QString, QVariant> &context
        = {{QStringLiteral("window"), QStringLiteral("window.n1")}, {QStringLiteral("winnum"), 0}})
    {
        VideoDisplayInterfaceEx *made
            = factory()->createDisplay(&fixture->shell(), &settings, &widget, context);
        auto *display = dynamic_cast<QVideoDisplay *>(made);
        // The size is set directly, so the cell geometry does not depend on when a resize event of
        // the widget arrives.
        if (display)
            display->resize(QSize(401, 301));
        return display;
    }

    // Declared before fixture, so the modules exist when the shell is built and are destroyed only
    // after it.
    QKivModules modules;
    std::unique_ptr<KivFixture> fixture;
    Probe probe;
    QTestGridSettings settings {2, 2};
    QVideoTestWidget widget;
};

} // namespace

TEST_F(DisplayTest, RunsItsLayersOnTheVideoThreadInOrder)
{
    // Declared before the display, so that if a test ends early the display is destroyed first and
    // its camera is still there.
    Camera camera(app(), kCamera, 3);
    settings.setView(0, kCamera);
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    ASSERT_TRUE(display);
    // The two probe layers of SetUp() plus the nine built-in ones: 11, and that before start().
    EXPECT_EQ(display->layerCount(), 2 + kBuiltInLayers);
    ASSERT_TRUE(display->start());
    EXPECT_TRUE(display->isRunning());
    EXPECT_TRUE(display->isGuiThread());
    EXPECT_FALSE(display->isVideoThread());
    ASSERT_TRUE(waitFor([&] { return probe.snapshot().contains("resized"); }, 5000));

    EXPECT_TRUE(camera.hasConsumers(0));
    EXPECT_TRUE(camera.hasConsumers(2)); // the fallback until a picture of stream 0
    camera.show(0, 320, 180);
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locker(&probe.lock);
        return probe.frames.contains({0, 320});
    }));
    // Checked without waiting: by the time a layer sees the first picture of stream 0 the display
    // must have let go of stream 2 already.
    EXPECT_FALSE(camera.hasConsumers(2));
    // The destructor has to stop the video thread before it returns. Both the checks for consumers
    // and the snapshot below rely on that, as neither waits for anything.
    display.reset();
    EXPECT_FALSE(camera.hasConsumers(0));
    EXPECT_FALSE(camera.hasConsumers(2));

    const QStringList calls = probe.snapshot();
    ASSERT_GE(calls.size(), 4);
    EXPECT_EQ(calls.first(), "start");
    // Second place is exact because the repeats of the two probe layers are folded: all layers are
    // started before one is told of the views.
    EXPECT_EQ(calls.at(1), "viewsChanged");
    EXPECT_EQ(calls.last(), "stop");
    EXPECT_TRUE(calls.contains("render"));
    EXPECT_TRUE(calls.contains("onFrame"));
    EXPECT_TRUE(probe.allOnVideoThread);
    // The log names the renderer of the window.
    EXPECT_TRUE(fixture->shell().windows()->rendererInfo(0).startsWith("OpenGL platform: "));
}

TEST_F(DisplayTest, MapsCellsToPixelsWithOnePixelGaps)
{
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    ASSERT_TRUE(display->start());
    // The view rectangles are filled in by the display's thread, so they are not there yet when
    // start() returns. The last of the four views being valid is the sign that the grid is laid
    // out.
    ASSERT_TRUE(waitFor([&] { return display->viewRect(3).isValid(); }));
    const struct
    {
        QRect cells;
        QRect pixels;
    } rows[] = {{QRect(0, 0, 1, 1), QRect(1, 1, 199, 149)},
        {QRect(1, 0, 1, 1), QRect(201, 1, 199, 149)}, {QRect(0, 1, 1, 1), QRect(1, 151, 199, 149)},
        {QRect(0, 0, 2, 2), QRect(1, 1, 399, 299)}, {QRect(), QRect()}};
    // Cells repeat every 200 by 150 pixels. A block of several cells includes the gaps inside it,
    // so 2x2 cells are 199 + 1 + 199 = 399 wide and 149 + 1 + 149 = 299 high. An empty cell
    // rectangle maps to an empty one.
    for (const auto &row : rows)
        EXPECT_EQ(display->mapGridRect(row.cells), row.pixels)
            << row.cells.x() << "," << row.cells.y();
    EXPECT_EQ(display->viewCount(), 4);
    EXPECT_EQ(display->gridSize(), QSize(2, 2));
    EXPECT_EQ(display->viewAt(QPoint(100, 100)), 0);
    // Column 1 and row 1 of two columns: 1 * 2 + 1 = 3.
    EXPECT_EQ(display->viewAt(QPoint(300, 200)), 3);
    EXPECT_EQ(display->viewAt(QPoint(200, 100)), -1); // the gap between two cells
    EXPECT_EQ(display->viewAt(QPoint(0, 0)), -1);
    EXPECT_EQ(display->viewRects().size(), 4);
    // Indexes out of range give empty values instead of failing, and a view without a channel
    // reports -1 streams, which keeps it apart from a camera with none.
    EXPECT_EQ(display->viewRect(7), QRect());
    EXPECT_EQ(display->viewName(-1), QString());
    EXPECT_EQ(display->viewStreamCount(0), -1);
    // Valid indexes end at 10, so 11 is the first one past the last layer.
    EXPECT_EQ(display->layer(2 + kBuiltInLayers), nullptr);
}

TEST_F(DisplayTest, ClampsStreamsToTheCameraAndRebuildsOnceAfterChanges)
{
    Camera three(app(), kCamera, 3);
    Camera one(app(), kOneStream, 1);
    settings.setView(0, kCamera);
    // Beyond both cameras on purpose. The stream asked for is limited to the camera's last one: 5
    // becomes 2 with three streams and 0 with a single stream.
    settings.setStream(0, 5);
    settings.setView(1, kOneStream);
    settings.setStream(1, 5);
    // An item that is no camera: its view is visible and keeps its name, but it has no channel and
    // is not listed among the video views.
    settings.setView(2, QStringLiteral("emap.1"));
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    ASSERT_TRUE(display->start());
    ASSERT_TRUE(waitFor([&] { return display->viewRect(3).isValid(); }));
    EXPECT_EQ(display->videoViews(), (QList<int> {0, 1}));
    EXPECT_EQ(display->visibleViews(), (QList<int> {0, 1, 2, 3}));
    EXPECT_EQ(display->viewStreamCount(0), 3);
    EXPECT_TRUE(three.hasConsumers(2));
    // Stream 2 is both the chosen stream and the fallback here, so nothing else of this camera may
    // be subscribed.
    EXPECT_FALSE(three.hasConsumers(0));
    EXPECT_TRUE(one.hasConsumers(0));
    EXPECT_EQ(display->viewName(2), QStringLiteral("emap.1"));
    EXPECT_FALSE(display->hasViewChannel(2));

    int before = 0;
    {
        QMutexLocker locker(&probe.lock);
        before = probe.viewsChanged;
    }
    {
        // All changes inside one refresh period.
        QMutexLocker hold(display->mutex());
        settings.setStream(0, 1);
        settings.setView(3, kCamera);
        settings.changeGrid();
    }
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locker(&probe.lock);
        return probe.viewsChanged > before;
    }));
    // Several renders later still one rebuild.
    int renders = 0;
    {
        QMutexLocker locker(&probe.lock);
        renders = probe.renders;
    }
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locker(&probe.lock);
        // At least four more calls, which is two passes over the two probe layers. That gives a
        // superfluous second rebuild time to show up before the count is checked.
        return probe.renders > renders + 3;
    }));
    {
        QMutexLocker locker(&probe.lock);
        EXPECT_EQ(probe.viewsChanged, before + 2); // once per probe layer
    }
    EXPECT_EQ(display->videoViews(), (QList<int> {0, 1, 3}));
    EXPECT_TRUE(three.hasConsumers(1));
}

TEST_F(DisplayTest, ShowsStreamTwoUntilTheFirstPictureOfItsOwnStream)
{
    Camera live(app(), kCamera, 3);
    Camera archived(app(), kArchived, 3);
    Camera high(app(), kCamera1, 3);
    settings.setView(0, kCamera);
    settings.setView(1, kArchived);
    settings.setView(2, kCamera1);
    settings.setStream(2, 2);
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    ASSERT_TRUE(display->start());
    ASSERT_TRUE(waitFor([&] { return display->viewRect(3).isValid(); }));
    EXPECT_TRUE(display->isViewArchive(1));
    EXPECT_TRUE(live.hasConsumers(2));
    // An archive view subscribes to its own stream only and gets no substitute while it waits.
    EXPECT_FALSE(archived.hasConsumers(2));
    EXPECT_TRUE(archived.hasConsumers(0));
    // This view asked for stream 2 itself, so that subscription is not a fallback and stream 0
    // stays unused.
    EXPECT_TRUE(high.hasConsumers(2));
    EXPECT_FALSE(high.hasConsumers(0));

    // The widths delivered to one view, in order. Each picture appears twice, once per probe
    // layer, so the checks ask whether a width is contained and do not count.
    auto framesOf = [&](int view) {
        QMutexLocker locker(&probe.lock);
        QList<int> widths;
        for (const auto &frame : qAsConst(probe.frames))
            if (frame.first == view)
                widths.append(frame.second);
        return widths;
    };
    live.show(2, 64, 36);
    ASSERT_TRUE(waitFor([&] { return framesOf(0).contains(64); }));
    archived.show(2, 66, 36); // an archive view never takes the fallback
    live.show(0, 128, 72);
    ASSERT_TRUE(waitFor([&] { return framesOf(0).contains(128); }));
    EXPECT_FALSE(live.hasConsumers(2));
    // Width 48 is sent on the abandoned fallback and 130 after it on the view's own stream. Once
    // 130 has arrived, 48 had its chance, so its absence means it was refused and is not merely
    // late.
    live.show(2, 48, 36);
    live.show(0, 130, 72);
    ASSERT_TRUE(waitFor([&] { return framesOf(0).contains(130); }));
    EXPECT_FALSE(framesOf(0).contains(48));
    EXPECT_FALSE(framesOf(1).contains(66));
}

TEST_F(DisplayTest, PicturesArrivingTogetherAreShownOnePerRefreshUpToAFew)
{
    Camera camera(app(), kCamera, 3);
    settings.setView(0, kCamera);
    settings.setStream(0, 2);
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    ASSERT_TRUE(display->start());
    ASSERT_TRUE(waitFor([&] { return camera.hasConsumers(2); }));
    // (width, renders before it) of view 0's frames, each once (two probe
    // layers note every frame).
    auto seen = [&] {
        QMutexLocker locker(&probe.lock);
        QList<QPair<int, int>> shown;
        // Both probe layers note a picture one after the other, so entries come in pairs and a
        // step of 2 takes one of each. A test with another number of probe layers would need
        // another step.
        for (int i = 0; i < probe.frames.size(); i += 2)
            if (probe.frames[i].first == 0)
                shown.append({probe.frames[i].second, probe.frameRenders[i]});
        return shown;
    };
    auto widthsSeen = [&] {
        QList<int> widths;
        for (const auto &frame : seen())
            widths.append(frame.first);
        return widths;
    };
    // The counter runs over the display's lifetime, so the test compares differences from here on.
    const qint64 droppedBefore = display->replacedPictures();
    {
        // The refresh waits for the mutex; the stream's thread never does.
        QMutexLocker busy(display->mutex());
        // Five pictures, 100 to 108 wide, arrive during one hold of the mutex. With room for three
        // the first two are pushed out: 104, 106 and 108 remain and the counter rises by 5 - 3 =
        // 2. The widths expected below are tied to that limit.
        for (int width = 100; width <= 108; width += 2)
            camera.show(2, width, 36);
    }
    ASSERT_TRUE(waitFor([&] { return widthsSeen().contains(108); }));
    // The newest few, each in a refresh of its own, in order; the oldest
    // beyond them went.
    const QList<int> widths = widthsSeen();
    const int first = widths.indexOf(104);
    ASSERT_GE(first, 0);
    EXPECT_EQ(widths.mid(first), (QList<int> {104, 106, 108}));
    EXPECT_FALSE(widths.contains(100));
    EXPECT_FALSE(widths.contains(102));
    const auto shown = seen().mid(first);
    // Strictly more renders before each picture than before the previous one, so no two of them
    // were handed out in the same refresh.
    EXPECT_LT(shown[0].second, shown[1].second);
    EXPECT_LT(shown[1].second, shown[2].second);
    EXPECT_EQ(
        display->replacedPictures() - droppedBefore, 5 - QVideoChannelHelper::kMaxWaitingPictures);
    // A state frame keeps its place between the pictures and drops none.
    {
        QMutexLocker busy(display->mutex());
        camera.show(2, 110, 36);
        // Its width of 8 lets it be found in the list of widths between 110 and 112. The count of
        // replaced pictures below has to stay at the 2 from the first burst.
        IfFrame *state = solidPicture(8, 8, 0, 0, 0);
        state->meta()->setFormat(QMediaFormat::Text);
        camera.service()->setStatusFrame(2, state);
        state->release();
        camera.show(2, 112, 36);
    }
    ASSERT_TRUE(waitFor([&] { return widthsSeen().contains(112); }));
    const QList<int> after = widthsSeen();
    EXPECT_EQ(after.mid(after.indexOf(110)), (QList<int> {110, 8, 112}));
    EXPECT_EQ(
        display->replacedPictures() - droppedBefore, 5 - QVideoChannelHelper::kMaxWaitingPictures);
}

TEST_F(DisplayTest, StopsWhilePicturesKeepArriving)
{
    Camera camera(app(), kCamera, 3);
    settings.setView(0, kCamera);
    // The same camera in two views, so stopping has to end more than one subscription to the same
    // object.
    settings.setView(3, kCamera);
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    ASSERT_TRUE(display->start());
    ASSERT_TRUE(waitFor([&] { return camera.hasConsumers(0) && camera.hasConsumers(2); }));
    std::atomic<bool> stop {false};
    std::atomic<int> shown {0};
    // Even rounds feed stream 2 and odd ones stream 0, with widths from 64 to 78, so both
    // subscriptions and changing picture sizes are in play while the display goes down.
    std::thread feeder([&] {
        for (int i = 0; !stop; ++i) {
            camera.show(i % 2 ? 0 : 2, 64 + 2 * (i % 8), 36);
            ++shown;
        }
    });
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locker(&probe.lock);
        return probe.frames.size() > 10;
    }));
    // Destroyed while the feeder is still publishing; a picture arriving at this moment must
    // neither block the destructor nor reach a layer afterwards.
    display.reset();
    const int framesAtStop = [&] {
        QMutexLocker locker(&probe.lock);
        return int(probe.frames.size());
    }();
    const int shownAtStop = shown;
    // A hundred more pictures are served after the display is gone. Only then does an unchanged
    // frame count show that nothing is delivered any more.
    ASSERT_TRUE(waitFor([&] { return shown > shownAtStop + 100; }));
    stop = true;
    // Joined before the final checks and before camera goes out of scope, since the thread uses it
    // by reference.
    feeder.join();
    EXPECT_FALSE(camera.hasConsumers(0));
    EXPECT_FALSE(camera.hasConsumers(2));
    QMutexLocker locker(&probe.lock);
    EXPECT_EQ(probe.frames.size(), framesAtStop);
    EXPECT_EQ(probe.calls.last(), QStringLiteral("stop"));
}

TEST_F(DisplayTest, KeepsTheAspectRatioOfFlaggedPicturesOnlyWhenAsked)
{
    Camera camera(app(), kCamera, 3);
    settings.setView(0, kCamera);
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    ASSERT_TRUE(display->start());
    ASSERT_TRUE(waitFor([&] { return display->viewRect(0).isValid(); }));
    const QRect cell = display->viewRect(0);
    EXPECT_FALSE(display->keepsAspectRatio());
    camera.show(0, 1920, 1080);
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locker(&probe.lock);
        return probe.frames.contains({0, 1920});
    }));
    // The picture is flagged, but the setting is off, so the flag alone must not change the
    // rectangle.
    EXPECT_EQ(pictureRect(display.get(), 0), cell);

    factory()->setKeepAspectRatio(true);
    EXPECT_TRUE(display->keepsAspectRatio());
    camera.show(0, 1920, 1080);
    ASSERT_TRUE(waitFor([&] { return pictureRect(display.get(), 0) != cell; }));
    const QRect picture = pictureRect(display.get(), 0);
    // Full cell width with the height cut to whole pixels: 199 * 1080 / 1920 = 111.9, so 111. The
    // remaining 38 rows are split evenly above and below, which keeps the centre at row 75.
    EXPECT_EQ(picture.size(), QSize(199, 111));
    EXPECT_EQ(picture.center().y(), cell.center().y());

    // Without the flag the picture fills its cell.
    camera.show(0, 1920, 1080, 0);
    ASSERT_TRUE(waitFor([&] { return pictureRect(display.get(), 0) == cell; }));
}

TEST_F(DisplayTest, OffersEventsToTheTopmostLayerFirst)
{
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(display->event(&press)); // not running yet
    ASSERT_TRUE(display->start());
    EXPECT_TRUE(display->event(&press));
    QMutexLocker locker(&probe.lock);
    // The exact list proves two things: the press before start() reached no probe layer, and after
    // the top layer took the second press the low one was not asked.
    EXPECT_EQ(probe.events, QStringList {"top"});
}

TEST_F(DisplayTest, TheFactoryChoosesThreadsByWindow)
{
    const QHash<QString, QVariant> first {{QStringLiteral("window"), QStringLiteral("window.n1")}};
    const QHash<QString, QVariant> second {{QStringLiteral("window"), QStringLiteral("window.n2")}};
    QCoreTaskScheduler *a = factory()->videoThread(first, true);
    EXPECT_EQ(factory()->videoThread(first, true), a);
    QCoreTaskScheduler *b = factory()->videoThread(second, true);
    EXPECT_NE(a, b);
    // A context without a window name falls back to a thread shared by all such displays, listed
    // as "other".
    QCoreTaskScheduler *other = factory()->videoThread({}, true);
    EXPECT_NE(other, a);
    // Window names are compared with regard to case, so a capital W makes this an unknown window
    // and it gets the shared thread.
    EXPECT_EQ(
        factory()->videoThread({{QStringLiteral("window"), QStringLiteral("Window.n1")}}, true),
        other);
    EXPECT_EQ(factory()->videoThread(first, false), other); // OpenGL ES shares one
    // One thread for each of the two windows and the shared one; asking again for a known window
    // adds none.
    EXPECT_EQ(factory()->videoThreadNames().size(), 3);
    EXPECT_TRUE(a->isRunning());

    // Reset first: assigning directly would build the new shell while the old one still exists.
    // The thread pointers taken above must not be used after this.
    fixture.reset();
    fixture = std::make_unique<KivFixture>(QStringList {"-video.multipleThreads", "false"});
    EXPECT_EQ(factory()->videoThread(first, true), factory()->videoThread(second, true));
    EXPECT_EQ(factory()->videoThreadNames(), QStringList {"other"});
}

TEST_F(DisplayTest, TheFactoryPersistsAndAnnouncesOnlyChanges)
{
    EXPECT_FALSE(factory()->keepAspectRatio());
    QSignalSpy spy(factory(), &QVideoDisplayFactory::aspectRatioChanged);
    factory()->setKeepAspectRatio(false);
    EXPECT_EQ(spy.count(), 0);
    factory()->setKeepAspectRatio(true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    std::unique_ptr<LocalSettingsInterface> group(
        fixture->shell().settings()->localSettings(QStringLiteral("videoSettings")));
    EXPECT_TRUE(group->value(QStringLiteral("keepAspectRatio")).toBool());

    // A second factory on the same shell starts from what the first one stored, which shows that
    // the value is read back and not just kept in memory.
    QVideoDisplayFactory again;
    again.init(&fixture->shell());
    EXPECT_TRUE(again.keepAspectRatio());

    // The action names what a click will do, and a click toggles.
    QAspectRatioAction action(
        fixture->services(), QStringLiteral("AspectRatioAction"), {}, nullptr);
    EXPECT_EQ(action.text(), QStringLiteral("Ignore image aspect ratio"));
    action.trigger();
    EXPECT_FALSE(factory()->keepAspectRatio());
    EXPECT_EQ(action.text(), QStringLiteral("Keep image aspect ratio"));
    action.trigger();
    EXPECT_EQ(action.text(), QStringLiteral("Ignore image aspect ratio"));
    // One signal from setKeepAspectRatio(true) and one from each of the two clicks; the call that
    // changed nothing sent none.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(DisplayTest, TheFactoryOrdersLayersLastAddedFirstAndOwnsThem)
{
    auto *early = new ProbeFactory(probe, "a");
    auto *sameA = new ProbeFactory(probe, "b");
    auto *sameB = new ProbeFactory(probe, "c");
    factory()->addLayerFactory(5, early);
    factory()->addLayerFactory(50, sameA);
    factory()->addLayerFactory(50, sameB);
    // A null factory is ignored. The count below would be one too high if it were stored.
    factory()->addLayerFactory(50, nullptr);
    const QList<VideoLayerFactoryInterface *> order = factory()->layerFactories();
    // 5, 10 background, 20 "low" then camera, 25 channel editor, 30 text,
    // 40 PTZ, 50 sameB, sameA then zoom, 60 grid editor, 90, 100 actions.
    ASSERT_EQ(order.size(), 5 + kBuiltInLayers);
    EXPECT_EQ(order.at(0), early);
    EXPECT_EQ(order.at(7), sameB);
    EXPECT_EQ(order.at(8), sameA);
    EXPECT_NE(factory()->rendererFactory(), nullptr);
    EXPECT_EQ(factory()->rendererFactory()->name(), QStringLiteral("OpenGL"));

    // No renderer for a widget that is no OpenGL widget: no display.
    QWidget plain;
    EXPECT_EQ(factory()->createDisplay(&fixture->shell(), &settings, &plain, {}), nullptr);
    factory()->shutdown();
    EXPECT_TRUE(factory()->layerFactories().isEmpty());
    // After shutdown() even the widget that suits the renderer gets no display.
    EXPECT_EQ(factory()->createDisplay(&fixture->shell(), &settings, &widget, {}), nullptr);
}

TEST_F(DisplayTest, AFactoryOverAShellWithoutTheConsoleServicesMakesNoDisplay)
{
    // A stand-in shell without the console's services: its displays would
    // have no current item, input context or log to follow.
    FakeShell stand;
    QVideoDisplayFactory stranded;
    stranded.init(&stand);
    // The factory gets a renderer that suits the widget, so the refusal below can only come from
    // the shell.
    stranded.setRendererFactory(new QVideoRendererGlFactory);
    EXPECT_EQ(stranded.services(), nullptr);
    EXPECT_EQ(stranded.createDisplay(&stand, &settings, &widget, {}), nullptr);
    // Over the console's shell the same widget gets its display.
    std::unique_ptr<VideoDisplayInterfaceEx> display(
        factory()->createDisplay(&fixture->shell(), &settings, &widget, {}));
    EXPECT_NE(display, nullptr);
    stranded.shutdown();
}

TEST_F(DisplayTest, DrawsEveryViewsPictureIntoItsCell)
{
    // The factory owns this object from the next line on; the pointer stays usable because
    // shutdown comes only with the fixture.
    auto *pictures = new PictureFactory;
    factory()->addLayerFactory(20, pictures);
    const QString paths[] = {kCamera, kCamera1, kOneStream, kArchived};
    // Declared before the display, so the cameras outlive it.
    std::vector<std::unique_ptr<Camera>> cameras;
    for (int i = 0; i < 4; ++i) {
        cameras.push_back(std::make_unique<Camera>(app(), paths[i], 3));
        settings.setView(i, paths[i]);
    }
    widget.setWindowTitle(QStringLiteral("Video display"));
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    ASSERT_TRUE(display->start());
    ASSERT_TRUE(waitFor([&] { return display->viewRect(3).isValid(); }));
    const int colours[4][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {180, 128, 128}};
    for (int i = 0; i < 4; ++i) {
        const int stream = i == 3 ? 0 : 0;
        cameras[i]->show(stream, 192, 108, 0x10, colours[i][0], colours[i][1], colours[i][2]);
    }
    // The shader's own conversion of the picture of view 0.
    auto byte = [](double c) { return qBound(0, int(c * 255.0 + 0.5), 255); };
    // For (81, 90, 240) this gives Y = 0.255, U = -0.147 and V = 0.441, so red is 0.255 + 1.403 *
    // 0.441 = 0.874, or 223. Green and blue come out slightly negative and are clamped to 0.
    const double Y = 81 / 255.0 - 0.0625, U = 90 / 255.0 - 0.5, V = 240 / 255.0 - 0.5;
    const QColor expected(
        byte(Y + 1.403 * V), byte(Y - 0.344 * U - 0.714 * V), byte(Y + 1.770 * U));
    ASSERT_TRUE(waitFor([&] {
        // Before the first drawing centre is 0, which is black and far from the expected red, so
        // the wait cannot succeed too early. A difference of 2 per channel is allowed for
        // rounding.
        const QColor seen(pictures->last->centre.load());
        return std::abs(seen.red() - expected.red()) <= 2
            && std::abs(seen.green() - expected.green()) <= 2
            && std::abs(seen.blue() - expected.blue()) <= 2;
    })) << QColor(pictures->last->centre.load()).name().toStdString()
        << " " << expected.name().toStdString();
    factory()->setKeepAspectRatio(true);
    for (int i = 0; i < 4; ++i)
        cameras[i]->show(0, 192, 108, 0x10, colours[i][0], colours[i][1], colours[i][2]);
    // A 192x108 picture in a 199x149 cell becomes 111 high, so a smaller height shows that the new
    // setting has reached the views.
    ASSERT_TRUE(waitFor(
        [&] { return pictureRect(display.get(), 0).height() < display->viewRect(0).height(); }));
    // The rectangle changes before the result is on the screen; several refresh periods pass here
    // so that the screenshot shows it.
    QTest::qWait(200);
    tolmarc::test::keepScreenScreenshot(QStringLiteral("videodisplay_2x2"));
}

TEST_F(DisplayTest, RefreshesOnAGridOfDeadlinesAndTakesAPositiveInterval)
{
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    EXPECT_EQ(display->refreshInterval(), 17);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(display->start());
    // Started after start() returned, while clock started before it. The thread began somewhere in
    // between, so clock gives the upper bound for the number of periods and running the lower one.
    QElapsedTimer running;
    running.start();
    // The period count follows the clock, however long a refresh takes:
    // periods that passed meanwhile are skipped, never caught up.
    ASSERT_TRUE(waitFor([&] { return display->frameNumber() >= 20; }));
    // Read once and before the clocks. At 340 ms, for example, 340 / 17 = 20 periods are due, and
    // two either way are allowed for scheduling.
    const qint64 periods = display->frameNumber();
    EXPECT_LE(periods, clock.elapsed() / 17 + 2);
    EXPECT_GE(periods, running.elapsed() / 17 - 2);
    display.reset();

    fixture.reset();
    // An interval of 0 would mean refreshing without a pause; it is replaced by the default of 17.
    fixture = std::make_unique<KivFixture>(QStringList {"-refreshInterval", "0"});
    // The new fixture has a new factory, which knows nothing of the layers added in SetUp().
    factory()->addLayerFactory(20, new ProbeFactory(probe, QStringLiteral("low")));
    std::unique_ptr<QVideoDisplay> again(makeDisplay());
    EXPECT_EQ(again->refreshInterval(), 17);
}

TEST_F(DisplayTest, TheShellMakesTheAspectRatioActionByName)
{
    // Made without a parent, so the test owns the action.
    std::unique_ptr<QAction> action(
        fixture->shell().actions()->createAction(nullptr, QStringLiteral("AspectRatioAction"), {}));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), QStringLiteral("Keep image aspect ratio"));
    action->trigger();
    EXPECT_TRUE(factory()->keepAspectRatio());
    EXPECT_EQ(action->text(), QStringLiteral("Ignore image aspect ratio"));
}

// Once the views are still, a refresh draws nothing; a new picture in one
// view makes the next refreshes draw that view and nothing else.
TEST_F(DisplayTest, ANewPictureInOneViewRedrawsOnlyThatView)
{
    const QString paths[] = {kCamera, kCamera1, kOneStream, kArchived};
    std::vector<std::unique_ptr<Camera>> cameras;
    for (int i = 0; i < 4; ++i) {
        cameras.push_back(std::make_unique<Camera>(app(), paths[i], 3));
        settings.setView(i, paths[i]);
    }
    std::unique_ptr<QVideoDisplay> display(makeDisplay());
    ASSERT_TRUE(display->start());
    ASSERT_TRUE(display->glRenderer());
    ASSERT_TRUE(waitFor([&] { return display->viewRect(3).isValid(); }));
    for (int i = 0; i < 4; ++i)
        cameras[i]->show(0, 192, 108, 0x10, 60 + 40 * i, 100, 160);
    auto counts = [&] {
        // The renderer updates these counters while the display refreshes, so they are copied
        // under the display's mutex to get one consistent set.
        QMutexLocker locker(display->mutex());
        return display->glRenderer()->frameCounts();
    };
    // Still: a few refreshes in a row that drew nothing.
    auto settled = [&] {
        // The reference moves forward whenever something was drawn. Three unchanged refreshes
        // therefore have to follow the last drawing without interruption, not merely add up over
        // time.
        QVideoRendererGl::FrameCounts before = counts();
        return waitFor(
            [&] {
                const QVideoRendererGl::FrameCounts now = counts();
                if (now.whole != before.whole || now.partial != before.partial)
                    before = now;
                return now.unchanged >= before.unchanged + 3 && now.whole == before.whole
                    && now.partial == before.partial;
            },
            10000);
    };
    ASSERT_TRUE(settled());
    const QVideoRendererGl::FrameCounts still = counts();
    EXPECT_GE(still.whole, 1);

    // Same size, other colour: the view's rectangle stays as it was and only its content differs,
    // so there is no reason to draw the whole window.
    cameras[1]->show(0, 192, 108, 0x10, 200, 60, 90);
    ASSERT_TRUE(waitFor([&] { return counts().partial > still.partial; }, 5000));
    ASSERT_TRUE(settled());
    const QVideoRendererGl::FrameCounts after = counts();
    EXPECT_EQ(after.whole, still.whole);
    EXPECT_EQ(after.fallbacks, still.fallbacks);
    // Give or take the two pixels the recorded draws are rounded outward by.
    const QRect view = display->viewRect(1).adjusted(-2, -2, 2, 2);
    const qint64 drawn = after.drawnPixels - still.drawnPixels;
    EXPECT_GT(drawn, 0);
    // At most that view in each refresh that drew.
    EXPECT_LE(drawn, qint64(view.width()) * view.height() * (after.partial - still.partial))
        << drawn << " pixels in " << (after.partial - still.partial) << " refreshes";
    tolmarc::test::keepScreenScreenshot(QStringLiteral("videodisplay_2x2_one_view_redrawn"));
}

// The child of the next test: a display that draws on and on, until its X
// server goes away and Qt ends the process with exit().
TEST_F(DisplayTest, ChildDrawsUntilItsXServerGoes)
{
    // The next test sets this variable for its child process. In a normal run the test is skipped,
    // as it would otherwise wait for its server to vanish.
    if (!qEnvironmentVariableIsSet("TOLMARC_DISPLAY_CHILD"))
        GTEST_SKIP() << "started by the X server test only";
    Camera camera(app(), kCamera, 3);
    settings.setView(0, kCamera);
    QVideoDisplay *display = makeDisplay(); // never deleted: the process ends with it
    ASSERT_TRUE(display && display->start());
    QTimer pictures;
    int n = 0;
    // The widths go round from 64 to 78, so each picture differs in size from the one before and
    // the display has to keep drawing. The timer fires only while waitFor() runs the event loop.
    QObject::connect(&pictures, &QTimer::timeout, [&] { camera.show(0, 64 + 2 * (++n % 8), 36); });
    pictures.start(5);
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locker(&probe.lock);
        return probe.frames.size() > 10;
    }));
    std::printf("drawing\n");
    // The parent waits for this line before it kills the server. Output into a pipe is buffered,
    // so without the flush it would not arrive in time.
    std::fflush(stdout);
    // A condition that is never met: it only keeps events running. The process is expected to end
    // inside this call, and reaching the next line is the failure.
    waitFor([] { return false; }, 60000);
    ADD_FAILURE() << "the process outlived its X server";
}

// When the X server goes away Qt ends the application at once with exit(),
// while the display's thread draws: that thread is stopped before Qt's own
// objects go, so the process ends with exit code 1, not a crash.
TEST_F(DisplayTest, AProcessWhoseXServerGoesEndsWithoutACrash)
{
    if (qEnvironmentVariableIsSet("TOLMARC_DISPLAY_CHILD"))
        GTEST_SKIP();
    QProcess xserver;
    // With -displayfd the server picks a free display number itself and writes it to the given
    // descriptor, here its standard output. This avoids clashes with other servers on the machine.
    xserver.start(QStringLiteral("/usr/bin/Xvfb"),
        {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    ASSERT_TRUE(waitFor([&] { return xserver.canReadLine(); }, 20000));
    const QString number = QString::fromLatin1(xserver.readLine()).trimmed();
    ASSERT_FALSE(number.isEmpty());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QStringLiteral(":") + number);
    env.insert("TOLMARC_DISPLAY_CHILD", "1");
    // Forces the X11 platform, so that the child really depends on the server even if the tests
    // themselves run on another platform.
    env.insert("QT_QPA_PLATFORM", "xcb");
    // What is alive when exit() ends the process is no leak to report.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // On Linux this link leads to the running test program, so the child is the same binary
    // limited to a single test.
    child.start(QFile::symLinkTarget("/proc/self/exe"),
        {"--gtest_filter=DisplayTest.ChildDrawsUntilItsXServerGoes"});
    QByteArray out;
    ASSERT_TRUE(waitFor(
        [&] {
            out += child.readAll();
            // An early end of the child also ends the wait, so a failed start is reported with its
            // output at once and not after a minute.
            return out.contains("drawing\n") || child.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(out.contains("drawing\n")) << out.constData();
    xserver.kill();
    xserver.waitForFinished(10000);
    ASSERT_TRUE(child.waitForFinished(30000));
    out += child.readAll();
    // A process killed by a signal would be reported as CrashExit, so this separates exit() from a
    // crash in the drawing thread.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.constData();
    EXPECT_EQ(child.exitCode(), 1) << out.constData();
    // A sanitizer's report would show up here because the child's error output is merged into out.
    EXPECT_FALSE(out.contains("Sanitizer")) << out.constData();
}
