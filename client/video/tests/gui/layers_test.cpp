// The zoom layer's event handling, the camera layer's context menu and the
// fisheye configuration dialog on a display stand-in without OpenGL, with
// camera proxies of a started console core.

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/video/fisheyeconfigurationdialog.h"
#include "client/video/setstreamaction.h"
#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/tests/pictures.h"
#include "client/video/tests/support.h"
#include "client/video/videolayercamera.h"
#include "client/video/videolayerzoom.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "media/ifchannels.h"
#include "media/videostream.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace tolmarc::test;

namespace {

const QString kCameraA = QStringLiteral("video.rec1..live..0..cam..0");
const QString kCameraB = QStringLiteral("video.rec1..live..0..cam..1");
const QString kFisheye = QStringLiteral("video.rec1..live..0..cam..2");
const QRect kWhole(0, 0, 10000, 10000);

// Four 400 x 300 views: A, A again, B, and the fisheye camera.
class LayersTest : public ::testing::Test
{
protected:
    LayersTest()
        : a(fixture.shell().app(), kCameraA, 3)
        , b(fixture.shell().app(), kCameraB, 1)
        , fisheye(fixture.shell().app(), kFisheye, 2)
        , display(&settings)
    {
        const QRect rects[]
            = {{0, 0, 400, 300}, {401, 0, 400, 300}, {0, 301, 400, 300}, {401, 301, 400, 300}};
        const QServedCamera *cameras[] = {&a, &a, &b, &fisheye};
        const QString names[] = {kCameraA, kCameraA, kCameraB, kFisheye};
        for (int i = 0; i < 4; ++i) {
            QFakeDisplay::View view;
            view.rect = rects[i];
            view.name = names[i];
            view.channel = cameras[i]->channel();
            view.streams = cameras[i]->channel()->streamCount();
            display.views.append(view);
            settings.setView(i, names[i]);
        }
        display.views[3].fisheye = true;
        display.context = 3; // "zoom"
    }

    QVideoLayerZoom &zoomLayer()
    {
        if (!m_zoom) {
            m_zoom = std::make_unique<QVideoLayerZoom>(fixture.services(), &widget, &display);
            display.layers.append(m_zoom.get());
            m_zoom->start(nullptr);
            m_zoom->viewsChanged();
            m_zoom->inputContextChanged(InputContext(3));
        }
        return *m_zoom;
    }

    bool mouse(QEvent::Type type, QPoint point, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(type, point, button,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
            Qt::NoModifier);
        return display.event(&event);
    }
    bool press(QPoint point, Qt::MouseButton button = Qt::LeftButton)
    {
        return mouse(QEvent::MouseButtonPress, point, button);
    }
    bool move(QPoint point) { return mouse(QEvent::MouseMove, point, Qt::NoButton); }
    bool release(QPoint point) { return mouse(QEvent::MouseButtonRelease, point); }
    bool wheel(QPoint point, int delta)
    {
        const QPointF at(point);
        QWheelEvent event(at, at, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        return display.event(&event);
    }

    KivFixture fixture;
    QServedCamera a;
    QServedCamera b;
    QServedCamera fisheye;
    QTestGridSettings settings {2, 2};
    QFakeDisplay display;
    QWidget widget;

private:
    std::unique_ptr<QVideoLayerZoom> m_zoom;
};

} // namespace

TEST(ZoomLayerGeometry, ConvertsBetweenPixelsAndZoomUnits)
{
    const QRect r(100, 50, 401, 301); // right 500, bottom 350
    EXPECT_EQ(QVideoLayerZoom::toZoomUnits(QPoint(300, 200), r), QPoint(5000, 5000));
    EXPECT_EQ(QVideoLayerZoom::toZoomUnits(QPoint(100, 50), QRect(100, 50, 1, 1)), QPoint(0, 0));
    EXPECT_EQ(QVideoLayerZoom::zoomToPixels(QRect(QPoint(0, 0), QPoint(5000, 10000)), r),
        QRect(QPoint(100, 50), QPoint(300, 350)));
    EXPECT_EQ(QVideoLayerZoom::pixelsToZoom(QRect(QPoint(300, 200), QPoint(500, 350)), r),
        QRect(QPoint(5000, 5000), QPoint(10000, 10000)));

    // The mini-map: at most 256 x 196 and 30 percent of the picture, none when tiny.
    EXPECT_EQ(QVideoLayerZoom::miniMapRect(QRect(0, 0, 1600, 1200)), QRect(1338, 1002, 256, 192));
    EXPECT_EQ(QVideoLayerZoom::miniMapRect(QRect(0, 0, 400, 300)).size(), QSize(120, 90));
    EXPECT_TRUE(QVideoLayerZoom::miniMapRect(QRect(0, 0, 100, 80)).isEmpty());
    // The panorama overview: 4:1, at least 440 x 110, only where it fits.
    EXPECT_EQ(QVideoLayerZoom::overviewRect(QRect(0, 0, 1000, 600)), QRect(10, 469, 480, 120));
    EXPECT_EQ(QVideoLayerZoom::overviewRect(QRect(0, 0, 1920, 1080)).size(), QSize(864, 216));
    EXPECT_TRUE(QVideoLayerZoom::overviewRect(QRect(0, 0, 400, 300)).isEmpty());
}

TEST(ZoomLayerGeometry, BandsKeepThePictureAspectAndStopAtItsCorner)
{
    const QRect r(0, 0, 400, 300);
    const struct
    {
        QPoint topLeft, pointer;
        QSize expected;
    } rows[] = {
        {{10, 10}, {210, 160}, {200, 150}},
        {{10, 10}, {210, 60}, {200, 150}}, // expanded to the aspect ratio
        {{300, 200}, {500, 400}, {99, 74}}, // past the corner: fitted to it
        {{200, 200}, {100, 100}, {0, 0}}, // dragged to the upper left
    };
    for (const auto &row : rows)
        EXPECT_EQ(QVideoLayerZoom::bandSize(r, row.topLeft, row.pointer), row.expected)
            << row.pointer.x() << "," << row.pointer.y();

    // One notch of 120 changes each side by 6 percent; ten times at most.
    EXPECT_EQ(QVideoLayerZoom::wheelZoom(kWhole, 120), QRect(600, 600, 8800, 8800));
    EXPECT_EQ(QVideoLayerZoom::wheelZoom(kWhole, -120), QRect(-600, -600, 11200, 11200));
    EXPECT_TRUE(QVideoLayerZoom::wheelZoom(QRect(0, 0, 1050, 1050), 120).isNull());
    EXPECT_EQ(QVideoLayerZoom::wheelZoom(QRect(0, 0, 100, 100), -1), QRect(-1, -1, 102, 102));
    for (int owner = 0; owner < 9; ++owner)
        EXPECT_EQ(QVideoLayerZoom::areaColor(owner).alpha(), 80);
    EXPECT_EQ(QVideoLayerZoom::areaColor(8).rgb(), QColor(Qt::blue).rgb()); // 8 modulo 7
}

TEST_F(LayersTest, AnEventScriptZoomsPansAndResetsViews)
{
    QVideoLayerZoom &zoom = zoomLayer();
    const auto band = [this](QPoint from, QPoint to) {
        press(from);
        move(to);
        return release(to);
    };
    // The band in pixels, converted inside the 400 x 300 picture.
    EXPECT_TRUE(band({10, 10}, {210, 160}));
    EXPECT_EQ(settings.zoom(0), QRect(QPoint(250, 334), QPoint(5238, 5317)));
    EXPECT_EQ(fixture.shell().current()->videoChannel(), kCameraA);
    EXPECT_FALSE(zoom.isSelecting());

    // Right click: the whole picture again.
    EXPECT_TRUE(press({100, 100}, Qt::RightButton));
    EXPECT_EQ(settings.zoom(0), kWhole);

    // Bands that change nothing: to the upper left, and 10 pixels or less.
    EXPECT_TRUE(band({200, 200}, {100, 100}));
    EXPECT_TRUE(band({10, 10}, {20, 17}));
    EXPECT_EQ(settings.zoom(0), kWhole);
    // Past the bottom-right corner: it stops there.
    EXPECT_TRUE(band({300, 200}, {500, 400}));
    EXPECT_EQ(settings.zoom(0), QRect(QPoint(7518, 6688), QPoint(9974, 9130)));
    press({100, 100}, Qt::RightButton);

    // Wheel: backwards on the whole picture stays whole; forwards zooms in.
    EXPECT_TRUE(wheel({200, 150}, -120));
    EXPECT_EQ(settings.zoom(0), kWhole);
    EXPECT_TRUE(wheel({200, 150}, 120));
    EXPECT_EQ(settings.zoom(0), QRect(600, 600, 8800, 8800));
    settings.setZoom(0, QRect(0, 0, 1050, 1050));
    EXPECT_TRUE(wheel({200, 150}, 120)); // consumed, but no more than ten times
    EXPECT_EQ(settings.zoom(0), QRect(0, 0, 1050, 1050));

    // A drag on a zoomed view moves its window with the pointer.
    settings.setZoom(0, QRect(2500, 2500, 5000, 5000));
    EXPECT_TRUE(press({200, 150}));
    EXPECT_TRUE(zoom.isPanning());
    EXPECT_TRUE(move({100, 150}));
    EXPECT_TRUE(release({100, 150}));
    EXPECT_EQ(settings.zoom(0), QRect(3753, 2500, 5000, 5000));
    EXPECT_FALSE(QGuiApplication::overrideCursor());

    // Outside the "zoom" context nothing is taken.
    display.context = 0;
    EXPECT_FALSE(press({100, 100}, Qt::RightButton));
    EXPECT_FALSE(wheel({200, 150}, 120));
    // Over no view nothing starts.
    display.context = 3;
    EXPECT_FALSE(press({400, 100}));
}

TEST_F(LayersTest, AnUnzoomedTwinMarksAndMovesTheZoomedWindow)
{
    QVideoLayerZoom &zoom = zoomLayer();
    settings.setZoom(1, QRect(0, 0, 5000, 5000));
    ASSERT_EQ(zoom.zoomAreas(0).size(), 1);
    EXPECT_EQ(zoom.zoomAreas(0).first().owner, 1);
    EXPECT_TRUE(zoom.zoomAreas(1).isEmpty());
    EXPECT_TRUE(zoom.zoomAreas(2).isEmpty()); // another camera

    // A wheel over the marker zooms the twin, not the view under the pointer.
    EXPECT_TRUE(wheel({100, 75}, 120));
    EXPECT_EQ(settings.zoom(0), kWhole);
    EXPECT_EQ(settings.zoom(1), QRect(300, 300, 4400, 4400));

    // A press on the marker is not taken; dragging moves the twin's window.
    EXPECT_FALSE(press({100, 75}));
    EXPECT_TRUE(move({200, 150}));
    EXPECT_TRUE(release({200, 150}));
    EXPECT_EQ(settings.zoom(1).center(), QPoint(5012, 5016));

    // Both zoomed: no markers.
    settings.setZoom(0, QRect(0, 0, 5000, 5000));
    EXPECT_TRUE(zoom.zoomAreas(0).isEmpty());
    EXPECT_TRUE(zoom.zoomAreas(1).isEmpty());
}

TEST_F(LayersTest, TheMiniMapShowsInTheCornerOfAZoomedView)
{
    QVideoLayerZoom &zoom = zoomLayer();
    const QPoint corner(340, 250); // inside the 120 x 90 mini-map of view 0
    EXPECT_FALSE(move(corner)); // not zoomed: nothing
    EXPECT_FALSE(zoom.isMiniMapVisible());
    settings.setZoom(0, QRect(0, 0, 5000, 5000));
    EXPECT_TRUE(move(corner));
    EXPECT_TRUE(zoom.isMiniMapVisible());
    EXPECT_EQ(zoom.miniMapView(), 0);
    // Still fading in: a press pans instead of dragging on the mini-map.
    EXPECT_TRUE(press(corner));
    EXPECT_TRUE(zoom.isPanning());
    release(corner);
    // Fully shown: a press moves the window's centre to the point of the map.
    EXPECT_TRUE(move(corner));
    display.clock += 1000;
    EXPECT_TRUE(press(corner));
    EXPECT_FALSE(zoom.isPanning());
    const QRect map = QVideoLayerZoom::miniMapRect(QRect(0, 0, 400, 300));
    EXPECT_EQ(settings.zoom(0).center(), QVideoLayerZoom::toZoomUnits(corner, map));
    EXPECT_TRUE(release(corner));
    EXPECT_FALSE(move({100, 100}));
    EXPECT_FALSE(zoom.isMiniMapVisible());
}

TEST_F(LayersTest, FisheyeViewsAreSteeredByDragWheelAndPanoramaLinks)
{
    QVideoLayerZoom &zoom = zoomLayer();
    const QPoint middle(600, 450);
    // Dragging by less than 1 percent collects until it passes it.
    EXPECT_TRUE(press(middle));
    EXPECT_TRUE(zoom.isFisheyeDragging());
    EXPECT_TRUE(move(middle + QPoint(3, 0)));
    EXPECT_EQ(settings.fisheyePan(3), 0.0);
    EXPECT_TRUE(move(middle + QPoint(5, 0)));
    EXPECT_NEAR(settings.fisheyePan(3), 5.0 / 400, 1e-12);
    EXPECT_TRUE(move(middle + QPoint(5, -30))); // up raises the tilt, limited to 1
    EXPECT_EQ(settings.fisheyeTilt(3), 1.0);
    EXPECT_TRUE(release(middle));
    EXPECT_FALSE(zoom.isFisheyeDragging());
    // Pan 0.95 dragged right by 10 percent wraps to 0.05.
    settings.setFisheyePan(3, 0.95);
    press(middle);
    move(middle + QPoint(40, 0));
    release(middle + QPoint(40, 0));
    EXPECT_NEAR(settings.fisheyePan(3), 0.05, 1e-9);

    // The wheel steps the zoom by 1/24 a notch, within 0 .. 1.
    settings.setFisheyeZoom(3, 0.99);
    EXPECT_TRUE(wheel(middle, 120));
    EXPECT_EQ(settings.fisheyeZoom(3), 1.0);
    settings.setFisheyeZoom(3, 0.01);
    EXPECT_TRUE(wheel(middle, -120));
    EXPECT_EQ(settings.fisheyeZoom(3), 0.0);
    EXPECT_FALSE(wheel(middle, 0));

    // A right click restores the whole picture of a fisheye view too.
    settings.setZoom(3, QRect(0, 0, 5000, 5000));
    EXPECT_TRUE(press(middle, Qt::RightButton));
    EXPECT_EQ(settings.zoom(3), kWhole);

    // View 2 shows the fisheye camera as a panorama: view 3 is linked to it.
    display.views[2].name = kFisheye;
    display.views[2].channel = fisheye.channel();
    display.views[2].fisheye = true;
    settings.setView(2, kFisheye);
    settings.changeFisheyeView(2, true);
    EXPECT_EQ(zoom.panoramaLinks(2), (QList<int> {3}));
    EXPECT_TRUE(zoom.isLinkedToPanorama(3));
    EXPECT_FALSE(wheel({200, 450}, 120)); // a panorama takes no wheel
    const struct
    {
        QPoint click;
        double pan, tilt;
    } clicks[] = {
        {{0, 301}, 0.0, 0.0}, // the left edge: pan 1, wrapped
        {{399, 451}, 1 - 399.0 / 400, 150.0 / 300},
        {{200, 376}, 0.5, 75.0 / 300},
    };
    for (const auto &row : clicks) {
        EXPECT_TRUE(press(row.click));
        release(row.click);
        EXPECT_NEAR(settings.fisheyePan(3), row.pan, 1e-9) << row.click.x();
        EXPECT_NEAR(settings.fisheyeTilt(3), row.tilt, 1e-9) << row.click.y();
    }
    // Only panoramas of a camera: no links, a click points nothing.
    settings.changeFisheyeView(3, true);
    EXPECT_TRUE(zoom.panoramaLinks(2).isEmpty());
    settings.setFisheyeTilt(3, 0.3);
    press({200, 376});
    release({200, 376});
    EXPECT_EQ(settings.fisheyeTilt(3), 0.3);
}

TEST_F(LayersTest, TheFisheyeOverviewGoesWhenTheZoomContextIsLeft)
{
    // The fisheye view alone on a large display, the others out of the way.
    for (int i = 0; i < 3; ++i)
        display.views[i].rect = QRect(3000 + 401 * i, 0, 400, 300);
    display.views[3].rect = QRect(0, 0, 1200, 900);
    QVideoLayerZoom &zoom = zoomLayer();
    const QRect overview = QVideoLayerZoom::overviewRect(QRect(0, 0, 1200, 900));
    ASSERT_FALSE(overview.isEmpty());
    EXPECT_TRUE(move(overview.center()));
    EXPECT_EQ(zoom.currentOverviewRect(), overview);
    EXPECT_EQ(zoom.overviewAlphaTarget(), 1.0);

    display.context = 1; // "ptz"
    zoom.inputContextChanged(InputContext(1));
    EXPECT_EQ(zoom.overviewAlphaTarget(), 0.0);
    EXPECT_FALSE(zoom.isFisheyeDragging());
    // Back in the zoom context it shows again where the pointer goes.
    display.context = 3;
    zoom.inputContextChanged(InputContext(3));
    EXPECT_EQ(zoom.overviewAlphaTarget(), 0.0);
    EXPECT_TRUE(move(overview.center() + QPoint(5, 0)));
    EXPECT_EQ(zoom.overviewAlphaTarget(), 1.0);
}

TEST_F(LayersTest, TheCameraMenuFollowsAdministratorModeFisheyeArchiveAndViewCount)
{
    QVideoLayerCamera camera(fixture.services(), &widget, &display);
    display.layers.append(&camera);
    camera.start(nullptr);
    camera.viewsChanged();
    const auto texts = [&](int view) {
        QStringList list;
        const QList<QAction *> actions = camera.contextActions(QPoint(), view);
        for (QAction *action : actions) {
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (auto *stream = qobject_cast<QSetStreamAction *>(action))
                if (stream->isChecked())
                    list.last() += QStringLiteral(" *");
        }
        qDeleteAll(actions);
        return list;
    };
    // No "Snapshot" action registered, and no administrator: nothing.
    EXPECT_EQ(texts(0), QStringList());
    fixture.shell().admin()->enterAdministratorMode();
    settings.setStream(0, 1);
    EXPECT_EQ(texts(0),
        (QStringList {"Remove this camera", "-", "Stream 1 - highest quality",
            "Stream 2 - medium quality *", "Stream 3 - low bandwidth"}));
    EXPECT_EQ(texts(2), (QStringList {"Remove this camera", "-", "Stream 1 - highest quality *"}));
    EXPECT_EQ(texts(3),
        (QStringList {"Remove this camera", "-", "Stream 1 - highest quality *",
            "Stream 2 - medium quality", "-", "Fisheye lens configuration", "Panorama view"}));
    display.views[3].archive = true;
    EXPECT_EQ(texts(3).size(), 4); // no fisheye entries for archive views
    display.views[3].archive = false;

    // The panorama entry switches the view through the settings.
    QList<QAction *> actions = camera.contextActions(QPoint(), 3);
    QAction *panorama = actions.last();
    ASSERT_EQ(panorama->text(), QStringLiteral("Panorama view"));
    EXPECT_FALSE(panorama->isChecked());
    panorama->trigger();
    EXPECT_TRUE(settings.isFisheyePanoramaView(3));
    // "Remove this camera" empties the view the menu was built for.
    actions.first()->trigger();
    EXPECT_EQ(settings.view(3), QString());
    qDeleteAll(actions);

    // A single view offers no "Panorama view".
    display.views.resize(1);
    display.views[0].fisheye = true;
    EXPECT_FALSE(texts(0).contains("Panorama view"));
    EXPECT_TRUE(texts(0).contains("Fisheye lens configuration"));
    display.layers.clear();
    camera.stop();
}

TEST_F(LayersTest, APressMakesTheViewsCameraTheCurrentChannel)
{
    QVideoLayerCamera camera(fixture.services(), &widget, &display);
    camera.start(nullptr);
    camera.viewsChanged();
    QMouseEvent event(
        QEvent::MouseButtonPress, QPoint(100, 400), Qt::LeftButton, Qt::LeftButton, {});
    EXPECT_TRUE(camera.handleEvent(&event));
    EXPECT_EQ(fixture.shell().current()->videoChannel(), kCameraB);
    EXPECT_FALSE(camera.handleEvent(&event)); // already current
    QMouseEvent gap(QEvent::MouseButtonPress, QPoint(400, 100), Qt::LeftButton, Qt::LeftButton, {});
    EXPECT_FALSE(camera.handleEvent(&gap));
    camera.stop();
}

namespace {

// The fisheye dialog against a camera whose serving side answers the command.
class FisheyeDialogTest : public ::testing::Test
{
protected:
    FisheyeDialogTest()
        : camera(fixture.shell().app(), kFisheye, 3, [this](IfMsgBase *message) {
            QIfHolder<IfCmd> command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(message));
            auto *request = qCmdRequest<QPelkSetFisheyeConfigurationCmd>(command.get());
            if (!request)
                return;
            received = *request;
            ++commands;
            if (!succeed) {
                command->finish(QCmdResult::Failed);
                return;
            }
            // The proxy is locked while it hands the command over: the
            // serving side answers from a thread of its own.
            const QPelkSetFisheyeConfigurationCmdReq values = *request;
            server = std::thread([this, command, values] {
                camera.service()->setFisheyeCenter(
                    values.stream, QPointF(values.centerX / 1000.0, values.centerY / 1000.0));
                camera.service()->setFisheyeMargins(
                    values.stream, values.marginX / 1000.0, values.marginY / 1000.0);
                command->setResult(true);
            });
        })
    { }
    ~FisheyeDialogTest() override
    {
        if (server.joinable())
            server.join();
    }

    KivFixture fixture;
    PromptRecorder prompts;
    std::thread server;
    bool succeed = true;
    int commands = 0;
    QPelkSetFisheyeConfigurationCmdReq received;
    QServedCamera camera;
};

} // namespace

TEST_F(FisheyeDialogTest, LoadsTheChannelsValuesAndSendsThemPerMille)
{
    registerPelkMessages(fixture.shell().app()->ioManager());
    camera.service()->setFisheyeCenter(0, QPointF(0.5, 0.25));
    camera.service()->setFisheyeMargins(0, 0.25, 0.1234);
    IfFrame *frame = solidPicture(1920, 1080, 120, 128, 128);
    camera.service()->setStatusFrame(0, frame);
    frame->release();

    QFisheyeConfigurationDialog dialog(fixture.services(), camera.channel(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Fisheye configuration"));
    EXPECT_EQ(dialog.stream(), 0); // no stream in use
    EXPECT_EQ(dialog.findChild<QLabel *>("streamLabel")->text(), QStringLiteral("Stream 1"));
    // Nothing in the dialog is read as rich text.
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(dialog.findChild<QSlider *>("xCenterSlider")->value(), 500);
    EXPECT_EQ(dialog.findChild<QSlider *>("yCenterSlider")->value(), 250);
    EXPECT_EQ(dialog.findChild<QSlider *>("xMarginSlider")->value(), 250);
    EXPECT_EQ(dialog.findChild<QSlider *>("yMarginSlider")->value(), 123);
    EXPECT_EQ(dialog.preview().size(), QSize(640, 360));
    // The circle is drawn in red.
    const QImage drawn = dialog.drawnPreview();
    ASSERT_FALSE(drawn.isNull());
    const int cy = 90; // the centre row
    int red = 0;
    for (int x = 0; x < drawn.width(); ++x)
        red += drawn.pixelColor(x, cy).red() > 200 && drawn.pixelColor(x, cy).green() < 100;
    EXPECT_GE(red, 2);

    // "Default values" redraws once.
    const int redraws = dialog.redraws();
    dialog.findChild<QPushButton *>("resetSlidersButton")->click();
    EXPECT_EQ(dialog.redraws(), redraws + 1);
    EXPECT_EQ(dialog.findChild<QSlider *>("yCenterSlider")->value(), 500);
    EXPECT_EQ(dialog.findChild<QSlider *>("xMarginSlider")->value(), 0);

    dialog.findChild<QSlider *>("xCenterSlider")->setValue(480);
    dialog.findChild<QSlider *>("yMarginSlider")->setValue(30);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(commands, 1);
    EXPECT_EQ(received.stream, 0);
    EXPECT_EQ(received.centerX, 480);
    EXPECT_EQ(received.centerY, 500);
    EXPECT_EQ(received.marginX, 0);
    EXPECT_EQ(received.marginY, 30);
    EXPECT_DOUBLE_EQ(camera.channel()->fisheyeCenter(0).x(), 0.48);
    EXPECT_DOUBLE_EQ(camera.channel()->fisheyeMarginY(0), 0.03);
    EXPECT_TRUE(prompts.requests().isEmpty());
}

TEST_F(FisheyeDialogTest, ClosesRejectedWhenTheCommandFailsOrHasNoType)
{
    // Without the video-server group the command cannot be made.
    {
        QFisheyeConfigurationDialog dialog(fixture.services(), camera.channel(), nullptr);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(commands, 0);
    }
    registerPelkMessages(fixture.shell().app()->ioManager());
    succeed = false;
    // The stream in use is edited; the failure is shown by the wait dialog.
    camera.channel()->stream(1)->addFirstConsumer(1, 320, 240);
    QFisheyeConfigurationDialog dialog(fixture.services(), camera.channel(), nullptr);
    EXPECT_EQ(dialog.stream(), 1);
    EXPECT_TRUE(dialog.preview().isNull()); // no picture yet: nothing to show
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(received.stream, 1);
    ASSERT_EQ(prompts.requests().size(), 1);
    camera.channel()->stream(1)->removeFirstConsumer(1);
}
