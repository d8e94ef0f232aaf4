// End to end: a 2 x 2 layout drawn by the video module's own layers into an
// OpenGL widget on the display's video thread, with clip cameras that serve
// real H.264 clips decoded by the libav plug-in: a normal camera, a fisheye
// camera (an FFmpeg fisheye clip whose mode and lens circle its serving side
// sets) as a virtual PTZ view and as a panorama, and an empty view with the
// branding picture. Then a status text, the "zoom" context's band, drag,
// wheel, mini-map and twin marker, the fisheye steering and panorama links,
// the administrator's menu with the stream choice, and the fisheye dialog
// whose command the clip camera answers.

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/dealerdatainterface.h"
#include "client/shell/inputcontext.h"
#include "client/video/fisheyeconfigurationdialog.h"
#include "client/video/tests/support.h"
#include "client/video/videodisplay.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videofisheyetexture.h"
#include "client/video/videokivmodule.h"
#include "client/video/videolayerbackground.h"
#include "client/video/videolayercamera.h"
#include "client/video/videolayerzoom.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "media/ifchannels.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

using namespace tolmarc::test;

namespace {

const bool g_driver = useSoftwareRenderer();

// Reads pixels of the drawn picture on the video thread, over every layer.
class ReadBackLayer : public VideoLayerInterface
{
public:
    explicit ReadBackLayer(VideoDisplayInterfaceEx *display)
        : m_display(display)
    { }
    void render() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        QOpenGLFunctions *gl = m_display->renderer()->context()->functions();
        for (auto &[point, colour] : m_points) {
            quint8 rgba[4] = {0, 0, 0, 0};
            gl->glReadPixels(point.first, m_display->size().height() - 1 - point.second, 1, 1,
                GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            colour = QColor(rgba[0], rgba[1], rgba[2]);
        }
        ++renders;
    }
    void watch(const QPoint &point)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_points[{point.x(), point.y()}] = QColor();
    }
    QColor colour(const QPoint &point)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_points[{point.x(), point.y()}];
    }
    std::atomic<int> renders {0};

private:
    VideoDisplayInterfaceEx *m_display;
    std::mutex m_lock;
    std::map<std::pair<int, int>, QColor> m_points;
};

using ReadBackFactory = QTestLayerFactory<ReadBackLayer>;

bool isBlack(const QColor &c)
{
    return c.isValid() && c.red() < 16 && c.green() < 16 && c.blue() < 16;
}

const QSize kClip(640, 360);
constexpr int kFisheyeSide = 480;
const QString kNormal = QStringLiteral("video.clip..live..0..cam..0");
const QString kFisheye = QStringLiteral("video.clip..live..0..cam..1");
const QString kText = QStringLiteral("video.clip..live..0..cam..2");
const QRect kWhole(0, 0, 10000, 10000);

class CameraPictures : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString clip = s_dir->filePath("clip.h264");
        const QString fisheye = s_dir->filePath("fisheye.h264");
        ASSERT_TRUE(makeClip(clip, kClip, 30));
        ASSERT_TRUE(makeFisheyeClip(fisheye, kFisheyeSide, 30));
        s_packets = new std::vector<QByteArray>(readPackets(clip));
        s_fisheyePackets = new std::vector<QByteArray>(readPackets(fisheye));
        ASSERT_FALSE(s_packets->empty());
        ASSERT_FALSE(s_fisheyePackets->empty());
    }
    static void TearDownTestSuite()
    {
        delete s_packets;
        delete s_fisheyePackets;
        delete s_dir;
    }

    CameraPictures()
        : modules({qVideoKivModule()})
        , fixture({}, [](const QString &folder) { linkCorePlugins(folder); })
    { }

    template <class Layer> Layer *findLayer()
    {
        for (int i = 0; i < display->layerCount(); ++i)
            if (auto *layer = dynamic_cast<Layer *>(display->layer(i)))
                return layer;
        return nullptr;
    }
    // Runs the check under the display mutex, until it holds or the time is up.
    bool waitLocked(const std::function<bool()> &check, int ms = 30000)
    {
        return waitFor(
            [&] {
                QMutexLocker locker(display->mutex());
                return check();
            },
            ms);
    }
    QPoint centre(int view) { return display->viewRect(view).center(); }
    bool mouse(QEvent::Type type, QPoint point, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(type, point, button,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
            Qt::NoModifier);
        return display->event(&event);
    }
    bool wheel(QPoint point, int delta)
    {
        const QPointF at(point);
        QWheelEvent event(at, at, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        return display->event(&event);
    }
    // Lets the display draw a few refreshes, then keeps a picture.
    void screenshot(const QString &name)
    {
        QTest::qWait(400);
        keepScreenScreenshot(name);
    }

    static QTemporaryDir *s_dir;
    static std::vector<QByteArray> *s_packets;
    static std::vector<QByteArray> *s_fisheyePackets;
    QKivModules modules;
    KivFixture fixture;
    PromptRecorder prompts;
    QTestGridSettings settings {2, 2};
    std::unique_ptr<ClipCamera> normal;
    std::unique_ptr<ClipCamera> fisheye;
    std::unique_ptr<ClipCamera> text;
    std::unique_ptr<VideoDisplayInterfaceEx> display;
};

QTemporaryDir *CameraPictures::s_dir = nullptr;
std::vector<QByteArray> *CameraPictures::s_packets = nullptr;
std::vector<QByteArray> *CameraPictures::s_fisheyePackets = nullptr;

} // namespace

TEST_F(CameraPictures, AFisheyeLayoutIsZoomedSteeredAndConfigured)
{
    QVideoDisplayFactory *factory = fixture.shell().video();
    auto *readBack = new ReadBackFactory;
    factory->addLayerFactory(95, readBack);
    registerPelkMessages(fixture.shell().app()->ioManager());
    IfApp *app = fixture.shell().app();
    normal = std::make_unique<ClipCamera>(app, kNormal, s_packets, kClip);
    fisheye = std::make_unique<ClipCamera>(
        app, kFisheye, s_fisheyePackets, QSize(kFisheyeSide, kFisheyeSide));
    fisheye->setFisheye(1, QPointF(0.5, 0.5), 0.02, 0.02);
    // Software GL under the sanitizers is slow: a slower pace keeps the
    // display's video thread from falling behind the pushed frames.
    normal->setInterval(120);
    fisheye->setInterval(120);
    static const std::vector<QByteArray> none;
    text = std::make_unique<ClipCamera>(app, kText, &none, kClip, 1);
    settings.setView(0, kNormal);
    settings.setView(1, kFisheye);
    settings.setView(2, kFisheye);
    settings.changeFisheyeView(2, true);
    settings.setFisheyeTilt(1, 0.6);

    QVideoTestWidget widget;
    widget.resize(640, 480);
    widget.show();
    ASSERT_TRUE(
        waitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
    display.reset(factory->createDisplay(
        &fixture.shell(), &settings, &widget, {{"window", "window.n0"}, {"winnum", 0}}));
    ASSERT_TRUE(display);
    display->resize(widget.size());
    ASSERT_TRUE(display->start());
    auto *camera = findLayer<QVideoLayerCamera>();
    auto *zoom = findLayer<QVideoLayerZoom>();
    auto *background = findLayer<QVideoLayerBackground>();
    ASSERT_TRUE(camera && zoom && background);

    // The normal picture, the PTZ view with its panorama beside it, the
    // panorama view, and the branding picture on its own colour.
    ASSERT_TRUE(waitLocked([&] {
        return camera->viewTexture(0) && ptzOf(camera, 1) && camera->panoramaTexture(1)
            && camera->isPanorama(2) && camera->viewTexture(2);
    }));
    const QRect empty = display->viewRect(3);
    readBack->last->watch(empty.topLeft() + QPoint(2, 2));
    readBack->last->watch(empty.center());
    for (int view = 0; view < 3; ++view)
        readBack->last->watch(centre(view));
    ASSERT_TRUE(waitFor([&] { return readBack->last->renders > 30; }, 60000));
    QTest::qWait(500); // the fade of the views runs out
    const QColor fill = background->fillColour();
    const QColor corner = readBack->last->colour(empty.topLeft() + QPoint(2, 2));
    EXPECT_NEAR(corner.red(), fill.red(), 3) << corner.name().toStdString();
    EXPECT_NEAR(corner.blue(), fill.blue(), 3) << corner.name().toStdString();
    const QImage branding = fixture.shell().dealerData()->brandingImage();
    const QColor picture = readBack->last->colour(empty.center());
    const QColor expected = branding.pixelColor(branding.width() / 2, branding.height() / 2);
    EXPECT_NEAR(picture.red(), expected.red(), 3) << picture.name().toStdString();
    EXPECT_NEAR(picture.blue(), expected.blue(), 3) << picture.name().toStdString();
    for (int view = 0; view < 3; ++view)
        EXPECT_FALSE(isBlack(readBack->last->colour(centre(view)))) << view;
    screenshot(QStringLiteral("camerapictures_2x2"));

    // A status text: the band drifts in view 3.
    IfFrame *status = nullptr;
    ASSERT_TRUE(app->frameAllocator()->allocateText(&status, QStringLiteral("Camera offline")));
    text->service()->setStatusFrame(0, status);
    status->release();
    settings.setView(3, kText);
    settings.changeGrid();
    ASSERT_TRUE(waitLocked([&] { return background->hasLabel(3); }));
    int offset = 0;
    {
        QMutexLocker locker(display->mutex());
        offset = background->labelOffset(3);
        EXPECT_EQ(background->labelText(3), QStringLiteral("Camera offline"));
    }
    EXPECT_TRUE(waitLocked([&] { return background->labelOffset(3) > offset + 5; }));
    screenshot(QStringLiteral("camerapictures_status"));

    // The "zoom" context: a band zooms view 0, a drag pans it, the wheel steps.
    fixture.shell().input()->setContext(InputContext(3));
    ASSERT_TRUE(waitFor([&] { return display->inputContext() == 3; }));
    const QRect r0 = display->viewPictureRect(0);
    const QPoint start = r0.topLeft() + QPoint(40, 30);
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, start));
    EXPECT_TRUE(mouse(QEvent::MouseMove, start + QPoint(160, 120), Qt::NoButton));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, start + QPoint(160, 120)));
    const QRect zoomed = settings.zoom(0);
    EXPECT_TRUE(settings.isZoom(0));
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, r0.center()));
    EXPECT_TRUE(mouse(QEvent::MouseMove, r0.center() + QPoint(-40, 0), Qt::NoButton));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, r0.center() + QPoint(-40, 0)));
    EXPECT_GT(settings.zoom(0).left(), zoomed.left());
    const QRect panned = settings.zoom(0);
    EXPECT_TRUE(wheel(r0.center(), 120));
    EXPECT_LT(settings.zoom(0).width(), panned.width());
    // The mini-map in the corner, and a twin of view 0 marks its window.
    const QPoint mapPoint = QVideoLayerZoom::miniMapRect(r0).center();
    EXPECT_TRUE(mouse(QEvent::MouseMove, mapPoint, Qt::NoButton));
    settings.setView(3, kNormal);
    settings.changeGrid();
    ASSERT_TRUE(waitLocked([&] { return display->viewName(3) == kNormal; }));
    zoom->inputContextChanged(InputContext(3));
    EXPECT_TRUE(waitLocked(
        [&] { return zoom->zoomAreas(3).size() == 1 && zoom->zoomAreas(3).first().owner == 0; }));
    EXPECT_TRUE(mouse(QEvent::MouseMove, mapPoint, Qt::NoButton));
    EXPECT_TRUE(waitLocked([&] { return zoom->isMiniMapVisible(); }));
    screenshot(QStringLiteral("camerapictures_zoom"));

    // The fisheye PTZ view: drag and wheel steer it, the camera follows.
    const QPoint ptz = centre(1);
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, ptz));
    EXPECT_TRUE(mouse(QEvent::MouseMove, ptz + QPoint(60, -40), Qt::NoButton));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, ptz + QPoint(60, -40)));
    EXPECT_GT(settings.fisheyePan(1), 0.1);
    EXPECT_GT(settings.fisheyeTilt(1), 0.6);
    EXPECT_TRUE(wheel(ptz, 240));
    EXPECT_NEAR(settings.fisheyeZoom(1), 240.0 / 2880, 1e-9);
    EXPECT_TRUE(waitLocked([&] {
        return std::abs(ptzOf(camera, 1)->ptzZoom() - 240.0 / 2880) < 1e-6
            && std::abs(ptzOf(camera, 1)->ptzPan() - settings.fisheyePan(1)) < 1e-6;
    }));
    // The panorama of the same camera points the PTZ view where it is clicked.
    EXPECT_TRUE(waitLocked([&] { return zoom->panoramaLinks(2) == QList<int> {1}; }));
    const QRect pano = display->viewRect(2);
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, pano.topLeft() + QPoint(pano.width() / 4, 10)));
    mouse(QEvent::MouseButtonRelease, pano.topLeft() + QPoint(pano.width() / 4, 10));
    EXPECT_NEAR(settings.fisheyePan(1), 0.75, 0.01);
    EXPECT_NEAR(settings.fisheyeTilt(1), 10.0 / pano.height(), 0.01);
    screenshot(QStringLiteral("camerapictures_fisheye"));
    fixture.shell().input()->setContext(InputContext(0));

    // Administrator mode: the camera's entries; a stream choice is stored
    // and the view follows.
    fixture.shell().admin()->enterAdministratorMode();
    QList<QAction *> actions = display->contextActions(ptz, 1);
    QStringList texts;
    for (QAction *action : actions)
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts,
        (QStringList {"Remove this camera", "Stream 1 - highest quality",
            "Stream 2 - medium quality", "Stream 3 - low bandwidth", "Fisheye lens configuration",
            "Panorama view"}));
    qDeleteAll(actions);
    actions = display->contextActions(centre(0), 0);
    ASSERT_GE(actions.size(), 5);
    actions.at(3)->trigger(); // "Stream 2 - medium quality"
    EXPECT_EQ(settings.stream(0), 1);
    qDeleteAll(actions);
    EXPECT_TRUE(waitFor([&] { return normal->hasConsumers(1); }));

    // The fisheye dialog: the picture with the circle; OK sends the values,
    // the clip camera stores them and the view takes them over.
    int seenWidth = 0;
    const auto answer = [&](bool change) {
        QTimer::singleShot(0, [&, change] {
            auto *dialog
                = qobject_cast<QFisheyeConfigurationDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            seenWidth = dialog->preview().width();
            keepScreenshot(dialog, QStringLiteral("camerapictures_dialog"));
            if (change) {
                dialog->findChild<QSlider *>("xCenterSlider")->setValue(480);
                dialog->findChild<QSlider *>("xMarginSlider")->setValue(100);
            }
            dialog->accept();
        });
    };
    actions = display->contextActions(ptz, 1);
    QAction *configure = nullptr;
    for (QAction *action : actions)
        if (action->text() == QStringLiteral("Fisheye lens configuration"))
            configure = action;
    ASSERT_TRUE(configure);
    answer(true);
    configure->trigger();
    // The stream's latest picture, at most 640 pixels wide.
    EXPECT_GT(seenWidth, 0);
    EXPECT_LE(seenWidth, 640);
    EXPECT_EQ(fisheye->fisheyeCommands(), 1);
    IfVideoChannel *channel = nullptr;
    ASSERT_TRUE(display->viewChannel(1, &channel));
    EXPECT_DOUBLE_EQ(channel->fisheyeCenter(0).x(), 0.48);
    EXPECT_DOUBLE_EQ(channel->fisheyeMarginX(0), 0.1);
    channel->release();
    EXPECT_TRUE(waitLocked([&] {
        auto *texture = dynamic_cast<QVideoFisheyeTextureYUV *>(camera->viewTexture(1));
        return texture && texture->marginX() == 0.1 && texture->centre().x() == 0.48;
    }));
    // A failed command: the wait dialog says so, the dialog closes rejected.
    fisheye->setFailCommands(true);
    answer(false);
    configure->trigger();
    EXPECT_EQ(fisheye->fisheyeCommands(), 2);
    EXPECT_EQ(prompts.requests().size(), 1);
    qDeleteAll(actions);

    // Nothing more is pushed, so the display's video thread can work off
    // what software GL left queued before the display goes.
    normal->setPaused(true);
    fisheye->setPaused(true);
    widget.close();
    display.reset();
    for (const auto *cam : {normal.get(), fisheye.get()})
        for (int stream = 0; stream < 3; ++stream)
            EXPECT_FALSE(cam->hasConsumers(stream)) << stream;
}
