// The PTZ layer on a display stand-in without OpenGL: pointer geometry and
// the pad and strip thresholds, press and hold, the wheel, the pad, the
// panorama strip with its command and its menu actions, the preset menu, and
// the stops when the "ptz" context is left. The PTZ manager is a recording
// stand-in that also checks it is called on the GUI thread.

#include "client/shell/actionmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/ptzmanagerinterface.h"
#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/tests/support.h"
#include "client/video/videolayerptz.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "framework/cmd.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QThread>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace tolmarc::test;

namespace {

// Stands in for the PTZ manager. Each movement or preset call becomes one string of the method's
// name and its arguments, such as "move 500 0", so a test compares a whole sequence, order
// included, with one list. isPTZ(), setSpeed() and speed() are left out of the record, so a layer
// may query them freely without changing an expected list.
class RecordingPtz : public PTZManagerInterface
{
public:
    QStringList calls;
    bool ptz = true;
    // The layer reads this speed for wheel and pad movement, which is why untouched tests see
    // "zoom 400" and the pad test, after setting 150, sees "moveTilt 150".
    int currentSpeed = 400;
    // Sticky: once a call has come from another thread it stays true, and take() does not clear
    // it.
    bool offThread = false;

    bool isPTZ() override { return ptz; }
    void setSpeed(int speed) override { currentSpeed = speed; }
    int speed() override { return currentSpeed; }
    void moveTilt(int t) override { note(QString("moveTilt %1").arg(t)); }
    void movePan(int p) override { note(QString("movePan %1").arg(p)); }
    void move(int p, int t) override { note(QString("move %1 %2").arg(p).arg(t)); }
    void setDomePos(int p, int t) override { note(QString("setDomePos %1 %2").arg(p).arg(t)); }
    void setViewPos(int x, int y) override { note(QString("setViewPos %1 %2").arg(x).arg(y)); }
    void setDomeZoom(int z) override { note(QString("setDomeZoom %1").arg(z)); }
    void moveIris(int s) override { note(QString("moveIris %1").arg(s)); }
    void changeFocus(int s) override { note(QString("changeFocus %1").arg(s)); }
    void zoom(int s) override { note(QString("zoom %1").arg(s)); }
    void recallPreset(int n) override { note(QString("recallPreset %1").arg(n)); }
    void savePreset(int n) override { note(QString("savePreset %1").arg(n)); }
    void gotoHomePos() override { note("gotoHomePos"); }
    void startPresetTour(int t) override { note(QString("startPresetTour %1").arg(t)); }
    void stopPresetTour(int t, bool) override { note(QString("stopPresetTour %1").arg(t)); }

    // Hands out the record and leaves an empty list behind, so each call covers just what happened
    // since the previous one. Tests also use it to discard calls that belong to their setup.
    QStringList take() { return std::exchange(calls, {}); }

private:
    void note(const QString &call)
    {
        // The thread the application object lives in counts as the GUI thread. The check runs in
        // the caller's own thread, before the call is recorded.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offThread = true;
        calls << call;
    }
};

// A camera whose serving side keeps the commands and messages it gets.
class PtzLayerCamera : public QServedCamera
{
public:
    // The handler writes to names and commands, which are constructed after the base class that
    // receives it. It may therefore run only once this constructor is done.
    PtzLayerCamera(IfApp *app, const QString &path)
        : QServedCamera(app, path, -1, [this](IfMsgBase *command) {
            names << command->typeName();
            // Every message leaves its type name, but only an IfCmd is also kept, so the two lists
            // can differ in length. Holding the command lets answer() fill in and finish it long
            // after this handler has returned, which leaves a request pending for as long as a
            // test wants.
            if (auto *cmd = dynamic_cast<IfCmd *>(command))
                commands << QIfHolder<IfCmd>(cmd);
        })
    { }

    QStringList names;
    QList<QIfHolder<IfCmd>> commands;
};

// Creates actions whose text is simply the requested name. The preset menu's entries then read
// "PtzPreset.recall.2" and show directly which action the layer asked for.
class PresetActions : public ActionFactoryInterface
{
public:
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        return new QAction(name, parent);
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }
};

const QString kContinuous = QStringLiteral("video.rec1..live..0..cam..0");
const QString kAbsolute = QStringLiteral("video.rec1..live..0..cam..1");
const QString kOther = QStringLiteral("video.rec1..live..0..cam..2");
// The pad needs a picture of at least 288 x 252 pixels and the strip one of at least 591 x 242, so
// 400 x 300 is too narrow for the strip. The views made from these rectangles leave row 300 and
// column 400 uncovered.
const QRect kSmall(0, 0, 400, 300); // room for the pad, not the strip
const QRect kLarge(0, 301, 800, 500); // room for both

QMouseEvent mouse(QEvent::Type type, const QPoint &at)
{
    // A move carries no pressed button, even in the middle of a drag. The layer must therefore
    // know from its own state, set by the press and the hold, that it is dragging.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
        ? Qt::NoButton
        : Qt::LeftButton;
    return QMouseEvent(type, at, at, Qt::LeftButton, buttons, Qt::NoModifier);
}

// Three views on one display: 0 is the continuous camera, 1 the absolute one and 2 another that is
// never made current. Each test starts in the PTZ context with view 0 current; since the layer
// takes presses only on the current camera's view, tests of the absolute camera call
// current(kAbsolute) first.
class PtzLayer : public ::testing::Test
{
protected:
    PtzLayer()
        : settings(2, 2)
        , display(&settings)
        , continuous(fixture.shell().app(), kContinuous)
        , absolute(fixture.shell().app(), kAbsolute)
        , other(fixture.shell().app(), kOther)
    {
        registerPelkMessages(fixture.shell().app()->ioManager());
        fixture.shell().setPtzManager(nullptr, nullptr, &ptz);
        fixture.shell().actions()->registerAction("PtzPreset", "", "", "", new PresetActions);
        display.views = {{kSmall, kContinuous, continuous.channel(), false, false, 3, 1},
            {kLarge, kAbsolute, absolute.channel(), false, false, 3, 2},
            {QRect(401, 0, 400, 300), kOther, other.channel(), false, false, 3, 0}};
        layer = std::make_unique<QVideoLayerPtz>(fixture.services(), &widget, &display);
        display.layers.append(layer.get());
        layer->start(nullptr);
        setContext(InputContextPtz);
        current(kContinuous);
    }
    ~PtzLayer() override
    {
        // The layer goes first, while the manager it may still call is registered. The shell is
        // then told to forget the manager, because ptz is destroyed before the fixture that owns
        // the shell.
        layer.reset();
        fixture.shell().setPtzManager(nullptr, nullptr, nullptr);
    }

    void setContext(InputContext context) { fixture.shell().input()->setContext(context); }
    void current(const QString &path) { fixture.shell().current()->setVideoChannel(path); }
    // Returns what the display reports for the event, which is how the tests tell a taken event
    // from one left to others.
    bool send(QEvent::Type type, const QPoint &at)
    {
        QMouseEvent event = mouse(type, at);
        return display.event(&event);
    }
    bool wheel(int delta, const QPoint &at = QPoint(200, 150))
    {
        const QPointF where(at);
        QWheelEvent event(where, where, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        return display.event(&event);
    }
    // Press, then the 200 ms of the hold.
    void hold(const QPoint &at)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so later
        // expectations of that test still run and may fail as a consequence.
        ASSERT_TRUE(send(QEvent::MouseButtonPress, at));
        ASSERT_TRUE(layer->isHolding());
        // Calls the timer's handler directly instead of waiting, so the hold takes effect at once
        // and the tests do not depend on timing.
        layer->onMouseButtonTimer();
    }
    QPoint padButtonCentre(int index) const { return layer->padButton(index)->rect().center(); }
    template <class Condition> bool waitFor(Condition condition)
    {
        // Calls queued for the GUI thread arrive only while its event loop runs, so the wait
        // processes events instead of sleeping. It gives up after five seconds, and the condition
        // is evaluated once more at the end so that a result arriving at the last moment still
        // counts.
        QDeadlineTimer deadline(5000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }
    // The panorama answer to the last command the absolute camera got.
    void answer(const QGetPtzPanoramaResponse &response, bool ok = true)
    {
        // Needs a request that has already been sent; without one there is no command to answer.
        ASSERT_FALSE(absolute.commands.isEmpty());
        IfCmd *command = absolute.commands.last().get();
        *qCmdResponse<QPelkGetPtzPanoramaCmd>(command) = response;
        // The response has to be filled in before this, since finishing is what lets the layer
        // read it. The layer learns of the result through the event loop, hence the wait until no
        // request is pending.
        command->finish(ok ? QCmdResult::Succeeded : QCmdResult::Failed);
        ASSERT_TRUE(waitFor([this] { return !layer->isRequestPending(); }));
    }
    QRect strip() const { return QVideoLayerPtz::stripRect(kLarge); }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The cameras need the fixture's application, the display takes the address of
    // settings, and the layer, which uses nearly all of them, comes last.
    KivFixture fixture;
    QWidget widget;
    QTestGridSettings settings;
    QFakeDisplay display;
    PtzLayerCamera continuous;
    PtzLayerCamera absolute;
    PtzLayerCamera other;
    RecordingPtz ptz;
    std::unique_ptr<QVideoLayerPtz> layer;
};

TEST(PtzLayerGeometry, PointerPositionsAndThePadAndStripThresholds)
{
    // The centre is (300, 200), with 200 pixels to each side and 150 above and below. The point
    // (400, 125) is 100 right and 75 up, which gives 100 / 200 and 75 / 150, both 500 of 1000. Up
    // is positive, and points beyond the picture are limited to 1000 either way.
    const QRect r(100, 50, 400, 300);
    const struct
    {
        QPoint point;
        QPoint value;
    } points[] = {
        {{300, 200}, {0, 0}},
        {{500, 200}, {1000, 0}}, // the right edge
        {{650, 200}, {1000, 0}}, // beyond it
        {{100, 200}, {-1000, 0}},
        {{300, 50}, {0, 1000}},
        {{300, -40}, {0, 1000}}, // above the picture
        {{300, 350}, {0, -1000}},
        {{400, 125}, {500, 500}},
    };
    for (const auto &row : points)
        EXPECT_EQ(QVideoLayerPtz::panTilt(r, row.point), row.value) << row.point.x();
    // An empty picture has no width or height to scale by and yields no movement.
    EXPECT_EQ(QVideoLayerPtz::panTilt(QRect(), QPoint(5, 5)), QPoint());

    // Each limit is tested at its exact value and one pixel below it in either direction. Pad and
    // strip are decided independently: 591 x 242 has a strip but no pad, because the pad needs ten
    // more rows.
    const struct
    {
        QSize size;
        bool pad;
        bool strip;
    } sizes[] = {
        {{288, 252}, true, false},
        {{287, 252}, false, false},
        {{288, 251}, false, false},
        {{591, 242}, false, true},
        {{590, 242}, false, false},
        {{591, 241}, false, false},
        {{591, 252}, true, true},
    };
    for (const auto &row : sizes) {
        const QRect picture(QPoint(10, 20), row.size);
        EXPECT_EQ(!QVideoLayerPtz::padRect(picture).isEmpty(), row.pad) << row.size.width();
        EXPECT_EQ(!QVideoLayerPtz::stripRect(picture).isEmpty(), row.strip) << row.size.width();
    }
    EXPECT_EQ(QVideoLayerPtz::padRect(QRect(0, 0, 400, 300)), QRect(304, 174, 95, 125));
    EXPECT_EQ(QVideoLayerPtz::stripRect(QRect(0, 0, 800, 500)), QRect(10, 369, 480, 120));
}

TEST_F(PtzLayer, AnswersAsLayerAndAsButtonObserver)
{
    for (const char *name :
        {"VideoLayerInterface", "com.varnholt.Kiv.VideoLayerInterface/1.0", "QVideoButtonObserver"})
        EXPECT_NE(layer->qt_metacast(name), nullptr) << name;
    // qt_metacast() returns a void pointer, which no later cast can adjust. It must already point
    // to the observer base inside the layer, not to the start of the object, or calls through it
    // would go to the wrong place.
    EXPECT_EQ(static_cast<QVideoButtonObserver *>(layer->qt_metacast("QVideoButtonObserver")),
        static_cast<QVideoButtonObserver *>(layer.get()));
}

TEST_F(PtzLayer, AShortClickMovesNothingAndOnlyTheCurrentCameraQualifies)
{
    EXPECT_TRUE(send(QEvent::MouseButtonPress, QPoint(300, 150)));
    EXPECT_TRUE(layer->isHolding());
    // The press is taken because it may become a hold, but the release of a click that never
    // became one is passed on.
    EXPECT_FALSE(send(QEvent::MouseButtonRelease, QPoint(300, 150)));
    EXPECT_FALSE(layer->isHolding());
    EXPECT_FALSE(send(QEvent::MouseButtonPress, QPoint(500, 150))); // not current
    EXPECT_FALSE(send(QEvent::MouseButtonPress, QPoint(300, 400))); // neither
    setContext(InputContextDefault);
    EXPECT_FALSE(send(QEvent::MouseButtonPress, QPoint(300, 150)));
    EXPECT_TRUE(ptz.take().isEmpty());
}

TEST_F(PtzLayer, HoldingDragsTheContinuousCameraUntilTheRelease)
{
    // The calls expected below follow from the centre (200, 150). The hold at (300, 150) gives 100
    // / 200, so "move 500 0"; (399, 0) gives 199 / 200 and 150 / 150, so "move 995 1000"; (100,
    // 75) gives "move -500 500". The second move outside all views adds nothing, since the camera
    // was already stopped, and the release stops both movement and zoom.
    hold(QPoint(300, 150));
    EXPECT_TRUE(layer->isDragging());
    EXPECT_TRUE(send(QEvent::MouseMove, QPoint(399, 0)));
    // Outside every view: one stop, then on again over a view.
    EXPECT_TRUE(send(QEvent::MouseMove, QPoint(2000, 2000)));
    EXPECT_TRUE(send(QEvent::MouseMove, QPoint(2100, 2000)));
    EXPECT_TRUE(send(QEvent::MouseMove, QPoint(100, 75)));
    EXPECT_TRUE(send(QEvent::MouseButtonRelease, QPoint(100, 75)));
    EXPECT_FALSE(layer->isDragging());
    EXPECT_EQ(ptz.take(),
        (QStringList {
            "move 500 0", "move 995 1000", "move 0 0", "move -500 500", "move 0 0", "zoom 0"}));
}

TEST_F(PtzLayer, TheFirstLongPressOnAZoomedViewOnlyRestoresThePicture)
{
    settings.setZoom(0, QRect(0, 0, 5000, 5000));
    hold(QPoint(300, 150));
    EXPECT_EQ(settings.zoom(0), QRect(0, 0, 10000, 10000));
    EXPECT_FALSE(layer->isDragging());
    EXPECT_TRUE(ptz.take().isEmpty());
    // The press that restored the picture has to end first; only a new hold moves the camera.
    send(QEvent::MouseButtonRelease, QPoint(300, 150));
    hold(QPoint(300, 150));
    EXPECT_EQ(ptz.take(), QStringList {"move 500 0"});
}

TEST_F(PtzLayer, AnAbsoluteCameraIsCentredOnTheClickedPointOnce)
{
    current(kAbsolute);
    // The offset is 200 of 400 pixels to the right and 125 of 250 up, so 500 each. setViewPos
    // counts downwards, unlike move, which is why the second value is -500.
    hold(QPoint(600, 426)); // right of the centre (400, 551), above it
    EXPECT_FALSE(layer->isDragging());
    EXPECT_EQ(ptz.take(), QStringList {"setViewPos 500 -500"});
    EXPECT_FALSE(send(QEvent::MouseButtonRelease, QPoint(600, 426)));
    EXPECT_TRUE(ptz.take().isEmpty());
}

TEST_F(PtzLayer, TheWheelZoomsForOneStepAtATime)
{
    EXPECT_TRUE(wheel(120));
    // A notch is refused while the previous zoom step is still running. Calling stopZoom() ends
    // the step as its timer would and arms the wheel again.
    EXPECT_FALSE(wheel(120)); // within the 200 ms
    EXPECT_FALSE(layer->isWheelArmed());
    EXPECT_EQ(layer->zoomDirection(), 1);
    layer->stopZoom();
    EXPECT_TRUE(wheel(0)); // a zero delta zooms out
    EXPECT_EQ(layer->zoomDirection(), -1);
    layer->stopZoom();
    // A camera without PTZ takes no wheel at all, so the list below ends with the stop of the
    // second step.
    ptz.ptz = false;
    EXPECT_FALSE(wheel(120));
    EXPECT_EQ(ptz.take(), (QStringList {"zoom 400", "zoom 0", "zoom -400", "zoom 0"}));
}

TEST_F(PtzLayer, ThePadAppearsInTheCornerAndItsButtonsMoveWhileHeld)
{
    send(QEvent::MouseMove, QPoint(200, 150));
    EXPECT_FALSE(layer->isPadVisible());
    // Lies inside the pad's rectangle of 95 x 125 pixels at (304, 174), whereas the centre of the
    // view tried before does not.
    send(QEvent::MouseMove, QPoint(380, 280));
    ASSERT_TRUE(layer->isPadVisible());
    EXPECT_EQ(layer->padButton(4)->position(), QPoint(308, 178));
    EXPECT_EQ(layer->padButton(7)->position(), QPoint(364, 234));
    // Set after the pad has appeared, so this also shows that the speed is read when a button is
    // pressed, not when the pad is built.
    ptz.currentSpeed = 150;
    const struct
    {
        int button;
        QString call;
    } rows[] = {{0, "moveTilt 150"}, {1, "moveTilt -150"}, {2, "movePan -150"}, {3, "movePan 150"},
        {4, "move -150 150"}, {5, "move 150 150"}, {6, "move -150 -150"}, {7, "move 150 -150"},
        {8, "zoom 150"}, {9, "zoom -150"}};
    for (const auto &row : rows) {
        const QPoint at = padButtonCentre(row.button);
        EXPECT_TRUE(send(QEvent::MouseButtonPress, at));
        EXPECT_TRUE(send(QEvent::MouseButtonRelease, at));
        // The pad's buttons reach the manager from the event loop.
        EXPECT_TRUE(ptz.calls.isEmpty());
        // Press and release were both sent before this, yet the movement is not lost: the two
        // queued calls arrive in order, the start first and then the stop for movement and zoom.
        QCoreApplication::processEvents();
        EXPECT_EQ(ptz.take(), (QStringList {row.call, "move 0 0", "zoom 0"})) << row.button;
    }
    // Over a view that is not current the pad goes.
    send(QEvent::MouseMove, QPoint(500, 100));
    EXPECT_FALSE(layer->isPadVisible());
    EXPECT_FALSE(layer->padButton(0)->isEnabled());
}

TEST_F(PtzLayer, ThePresetButtonListsTheCamerasPresetsOrTheConfiguredCount)
{
    // Stored in descending order on purpose: the menu is expected to list the presets by number.
    // The numbers, not the names, are what the actions carry.
    continuous.service()->setPresetName(5, "Yard");
    continuous.service()->setPresetName(2, "Gate");
    send(QEvent::MouseMove, QPoint(380, 280));
    send(QEvent::MouseButtonPress, padButtonCentre(10));
    send(QEvent::MouseButtonRelease, padButtonCentre(10));
    QCoreApplication::processEvents();
    // The menu opens without blocking, so processEvents() returns while it is still shown and the
    // test can read it. It is hidden again before the next press.
    ASSERT_TRUE(layer->presetMenu());
    QStringList texts;
    for (QAction *action : layer->presetMenu()->actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList {"PtzPreset.recall.2", "PtzPreset.recall.5"}));
    layer->presetMenu()->hide();

    continuous.service()->removePresetName(2);
    continuous.service()->removePresetName(5);
    send(QEvent::MouseButtonPress, padButtonCentre(10));
    send(QEvent::MouseButtonRelease, padButtonCentre(10));
    QCoreApplication::processEvents();
    // With no names left the menu falls back to a plain count of presets, which is 10 here.
    EXPECT_EQ(layer->presetMenu()->actions().size(), 10);
    layer->presetMenu()->hide();
}

TEST_F(PtzLayer, LeavingThePtzContextStopsWhatTheLayerSetMoving)
{
    hold(QPoint(300, 150));
    ptz.take();
    setContext(InputContextView);
    EXPECT_FALSE(layer->isDragging());
    // Leaving the context ends a drag with a stop of the movement alone, without the "zoom 0" that
    // a release adds. The later release then finds nothing to end and is not taken.
    EXPECT_EQ(ptz.take(), QStringList {"move 0 0"});
    EXPECT_FALSE(send(QEvent::MouseButtonRelease, QPoint(300, 150)));

    setContext(InputContextPtz);
    // Two things are set going at once here, a wheel zoom and a held pad button. The first "zoom
    // 0" expected below ends the wheel's step at once; "move 0 0" and the second "zoom 0" come
    // from the pad button and need the event loop.
    wheel(120);
    send(QEvent::MouseMove, QPoint(380, 280));
    send(QEvent::MouseButtonPress, padButtonCentre(0));
    QCoreApplication::processEvents();
    ptz.take();
    setContext(InputContextView);
    EXPECT_TRUE(layer->isWheelArmed());
    EXPECT_FALSE(layer->isPadVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(ptz.take(), (QStringList {"zoom 0", "move 0 0", "zoom 0"}));
}

TEST_F(PtzLayer, APadButtonReleasedFromTheVideoThreadStopsOnTheGuiThread)
{
    send(QEvent::MouseMove, QPoint(380, 280));
    send(QEvent::MouseButtonPress, padButtonCentre(3));
    QCoreApplication::processEvents();
    ptz.take();
    // viewsChanged() hides the pad within the call, in the other thread, and the join ensures that
    // this has happened before the check. The stops for the held button are only queued there and
    // reach the manager once this thread processes events.
    std::thread video([this] { layer->viewsChanged(); });
    video.join();
    EXPECT_FALSE(layer->isPadVisible());
    ASSERT_TRUE(waitFor([this] { return ptz.calls.size() == 2; }));
    EXPECT_EQ(ptz.take(), (QStringList {"move 0 0", "zoom 0"}));
    EXPECT_FALSE(ptz.offThread);
}

TEST_F(PtzLayer, TheStripLoadsThePanoramaAndShowsItOnlyAtTheRightSize)
{
    current(kAbsolute);
    const QPoint over = strip().center();
    // Showing the strip does not consume the move, but it does send the request, for a picture of
    // exactly the strip's size.
    EXPECT_FALSE(send(QEvent::MouseMove, over));
    EXPECT_TRUE(layer->isStripVisible());
    EXPECT_EQ(layer->panoramaRect(), strip());
    EXPECT_EQ(layer->panoramaView(), kAbsolute);
    ASSERT_EQ(absolute.names, QStringList {"PelkGetPtzPanoramaCmd"});
    const auto *request = qCmdRequest<QPelkGetPtzPanoramaCmd>(absolute.commands.last().get());
    EXPECT_EQ(request->cx, 480);
    EXPECT_EQ(request->cy, 120);
    // The loading picture: black with yellow text.
    EXPECT_EQ(layer->panoramaImage().pixelColor(2, 2), QColor(0, 0, 0, 255));

    // A picture of the wrong size is left unshown; its geometry is taken.
    QGetPtzPanoramaResponse wrong;
    // A picture for this strip takes 480 x 120 x 4 = 230400 bytes. These 100 do not match, so the
    // loading picture stays.
    wrong.data = QByteArray(100, '\x7f');
    wrong.isFinished = false;
    wrong.xMax = 3600;
    answer(wrong);
    EXPECT_EQ(layer->panoramaImage().pixelColor(2, 2), QColor(0, 0, 0, 255));
    EXPECT_FALSE(layer->isPanoramaFinished());

    // Leaving the strip and coming back asks again while it is unfinished.
    send(QEvent::MouseMove, QPoint(700, 400));
    EXPECT_FALSE(layer->isStripVisible());
    send(QEvent::MouseMove, over);
    ASSERT_EQ(absolute.names.size(), 2);
    QGetPtzPanoramaResponse growing;
    growing.data = QByteArray(480 * 120 * 4, '\0');
    for (int i = 0; i < growing.data.size(); i += 4) {
        // Read as a 32-bit pixel these bytes give red 0x90, green 0x60 and blue 0x30. The pixel
        // checked at (2, 2) lies in the corner, away from the text drawn over the picture.
        growing.data[i] = '\x30'; // blue, green, red, alpha in memory
        growing.data[i + 1] = '\x60';
        growing.data[i + 2] = '\x90';
        growing.data[i + 3] = '\xff';
    }
    growing.isFinished = false;
    answer(growing);
    EXPECT_EQ(layer->panoramaImage().pixelColor(2, 2), QColor(0x90, 0x60, 0x30));
    bool yellow = false;
    const QImage image = layer->panoramaImage();
    // Searches the middle of the strip for the text. The background cannot be mistaken for it, as
    // its red is 0x90, or 144, and the test asks for more than 200.
    for (int y = 40; y < 80 && !yellow; ++y)
        for (int x = 100; x < 380 && !yellow; ++x)
            yellow = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).blue() < 100;
    EXPECT_TRUE(yellow) << "no \"Creating panorama\" text";

    send(QEvent::MouseMove, QPoint(700, 400));
    send(QEvent::MouseMove, over);
    ASSERT_EQ(absolute.names.size(), 3);
    growing.isFinished = true;
    answer(growing);
    EXPECT_TRUE(layer->isPanoramaFinished());
    send(QEvent::MouseMove, QPoint(700, 400));
    send(QEvent::MouseMove, over);
    EXPECT_EQ(absolute.names.size(), 3); // finished: no further request
}

TEST_F(PtzLayer, AFailedRequestHidesTheStripAndAHoldOnItTurnsTheCamera)
{
    current(kAbsolute);
    const QRect a = strip();
    send(QEvent::MouseMove, a.center());
    // The failure only hides the strip for now: moving away and back sends a new request, which
    // the second answer below serves.
    answer({}, false);
    EXPECT_FALSE(layer->isStripDrawn());

    send(QEvent::MouseMove, QPoint(700, 400));
    send(QEvent::MouseMove, a.center());
    QGetPtzPanoramaResponse geometry;
    // The answer carries no picture data, yet its geometry is enough for the strip to be drawn and
    // used.
    geometry.isFinished = true;
    geometry.verticalCorrection = 250;
    geometry.xMax = 3600;
    geometry.yMin = -900;
    geometry.yMax = 900;
    answer(geometry);
    ASSERT_TRUE(layer->isStripDrawn());
    // 60 / 480 - 0.25 wraps to 0.875 of the pan range; half way down.
    hold(a.topLeft() + QPoint(60, 60));
    // The correction of 250 counts in thousandths. Of a pan range up to 3600, 0.875 is 3150; row
    // 60 of 120 is the middle of -900 to 900, so the tilt is 0.
    EXPECT_EQ(ptz.take(), QStringList {"setDomePos 3150 0"});
}

TEST_F(PtzLayer, AdministratorsGetThePanoramaActionsOfAnAbsoluteView)
{
    EXPECT_TRUE(display.contextActions(QPoint(), 1).isEmpty());
    fixture.shell().admin()->enterAdministratorMode();
    // Even an administrator gets no actions here, because view 0 shows the continuous camera.
    EXPECT_TRUE(display.contextActions(QPoint(), 0).isEmpty());
    QList<QAction *> actions = display.contextActions(QPoint(), 1);
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Create PTZ panorama");
    EXPECT_EQ(actions[1]->text(), "Stop creating PTZ panorama");
    actions[0]->trigger();
    actions[1]->trigger();
    // Only creating a panorama moves the camera, by setting its zoom first; stopping just sends
    // its message.
    EXPECT_EQ(ptz.take(), QStringList {"setDomeZoom -1000"});
    EXPECT_EQ(absolute.names,
        (QStringList {"PelkCreatePtzPanoramaMsg", "PelkStopCreatingPtzPanoramaMsg"}));
    EXPECT_TRUE(layer->isStripDrawn());
    EXPECT_FALSE(layer->isPanoramaFinished());

    // Without an observer the actions send nothing.
    ASSERT_TRUE(absolute.detach());
    // The same action worked before, so the observer is looked up when the action is triggered,
    // not when the menu is built. Without one even the zoom call is left out.
    actions[0]->trigger();
    EXPECT_TRUE(ptz.take().isEmpty());
    // The caller owns the actions it was given and has to delete them.
    qDeleteAll(actions);
    setContext(InputContextDefault);
    EXPECT_TRUE(display.contextActions(QPoint(), 1).isEmpty());
}

} // namespace
