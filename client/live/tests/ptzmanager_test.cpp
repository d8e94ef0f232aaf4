// The PTZ manager: one message per operation for the current camera, the
// kept speeds, the stop of the previous camera on a change, the speed.

#include "client/live/tests/ptzfixture.h"

#include <QSignalSpy>

using namespace tolmarc::test;

namespace {

using PtzManager = PtzShellTest;

// Each call must produce exactly one line, as the record is taken and compared after every row.
// Camera b stays silent throughout, which shows that messages go to the current camera alone.
TEST_F(PtzManager, EveryOperationSendsItsMessageToTheCurrentCamera)
{
    makeCurrent(kPtzCameraA);
    QPtzManager *m = ptz();
    const struct
    {
        std::function<void()> call;
        QString line;
    } rows[] = {
        {[m] { m->move(100, -50); }, "PtzMoveMsg 100 -50"},
        {[m] { m->zoom(-400); }, "PtzZoomMsg -400"},
        {[m] { m->moveIris(150); }, "PtzIrisMsg 150"},
        {[m] { m->changeFocus(-750); }, "PtzFocusMsg -750"},
        {[m] { m->setDomePos(12, -34); }, "PtzAbsoluteMoveMsg 12 -34"},
        {[m] { m->setViewPos(500, -1000); }, "PtzCenterOnPosMsg 500 -1000"},
        {[m] { m->setDomeZoom(-1000); }, "PtzAbsoluteZoomMsg -1000"},
        {[m] { m->recallPreset(3); }, "PtzPresetRecallMsg 3"},
        {[m] { m->savePreset(7); }, "PtzPresetSaveMsg 7"},
        {[m] { m->gotoHomePos(); }, "PtzGotoHomePositionMsg"},
        {[m] { m->startPresetTour(2); }, "PtzStartPresetTourMsg 2"},
        {[m] { m->stopPresetTour(3); }, "PtzStopPresetTourMsg 3 0"},
        {[m] { m->stopPresetTour(4, true); }, "PtzStopPresetTourMsg 4 1"},
    };
    for (const auto &row : rows) {
        row.call();
        EXPECT_EQ(a->take(), QStringList {row.line});
    }
    EXPECT_TRUE(b->take().isEmpty());
}

TEST_F(PtzManager, PanAndTiltKeepTheOtherAxisAndADetachedCameraChangesNothing)
{
    makeCurrent(kPtzCameraA);
    // The manager keeps both axes and sends them together: tilt -50 gives 0 -50, pan 100 then
    // gives 100 -50, and tilt 0 leaves 100 0.
    ptz()->moveTilt(-50);
    ptz()->movePan(100);
    ptz()->moveTilt(0);
    EXPECT_EQ(
        a->take(), (QStringList {"PtzMoveMsg 0 -50", "PtzMoveMsg 100 -50", "PtzMoveMsg 100 0"}));

    ptz()->moveTilt(-50);
    a->take();
    ASSERT_TRUE(a->detach());
    // With the camera detached the speeds are not kept either. The tilt stays at -50 instead of
    // 70, so the first pan after attaching sends 10 -50.
    ptz()->moveTilt(70);
    ptz()->zoom(300);
    EXPECT_EQ(ptz()->tiltSpeed(), -50);
    EXPECT_EQ(ptz()->zoomSpeed(), 0);
    ASSERT_TRUE(a->attach());
    ptz()->movePan(10);
    EXPECT_EQ(a->take(), QStringList {"PtzMoveMsg 10 -50"});
}

TEST_F(PtzManager, WithoutACurrentCameraNothingIsSentAndNothingIsPtz)
{
    EXPECT_FALSE(ptz()->isPTZ());
    EXPECT_FALSE(ptz()->isAbsolutePosPTZ());
    // Operations without a current camera must be harmless calls, not errors.
    ptz()->move(1, 1);
    ptz()->recallPreset(1);
    EXPECT_TRUE(a->take().isEmpty());
    EXPECT_TRUE(b->take().isEmpty());

    makeCurrent(kPtzCameraA);
    EXPECT_TRUE(ptz()->isPTZ());
    EXPECT_FALSE(ptz()->isAbsolutePosPTZ());
    makeCurrent(kPtzCameraB);
    EXPECT_TRUE(ptz()->isPTZ());
    EXPECT_TRUE(ptz()->isAbsolutePosPTZ());
    // Both answer through the meta-object too, as slots.
    bool absolute = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(ptz(), "isAbsolutePosPTZ", Q_RETURN_ARG(bool, absolute)));
    EXPECT_TRUE(absolute);
}

TEST_F(PtzManager, SwitchingTheCameraStopsThePreviousOneOnce)
{
    makeCurrent(kPtzCameraA);
    ptz()->move(200, 100);
    ptz()->zoom(400);
    ptz()->moveIris(-150);
    a->take();

    makeCurrent(kPtzCameraB);
    // Only what was moving is stopped. The focus was never changed, so no PtzFocusMsg is among the
    // lines.
    EXPECT_EQ(a->take(), (QStringList {"PtzMoveMsg 0 0", "PtzZoomMsg 0", "PtzIrisMsg 0"}));
    EXPECT_TRUE(b->take().isEmpty());

    // Camera b was never moved, so leaving it sends no stop, and the camera that becomes current
    // gets no message either.
    makeCurrent(kPtzCameraA);
    EXPECT_TRUE(a->take().isEmpty());
    EXPECT_TRUE(b->take().isEmpty());
    // The kept speeds start again from 0 for the new camera.
    ptz()->movePan(5);
    // The tilt is 0 here, not the 100 from before the switch.
    EXPECT_EQ(a->take(), QStringList {"PtzMoveMsg 5 0"});
}

TEST_F(PtzManager, SetSpeedSignalsOnlyAChange)
{
    QSignalSpy changes(ptz(), &QPtzManager::speedChanged);
    EXPECT_EQ(ptz()->speed(), 400);
    // Setting the default value again is no change, so it gives no signal; of the two calls with
    // 750 only the first one does.
    ptz()->setSpeed(400);
    EXPECT_EQ(changes.count(), 0);
    ptz()->setSpeed(750);
    ptz()->setSpeed(750);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 750);
    EXPECT_EQ(ptz()->property("speed").toInt(), 750);
    // The shell answers the manager as its PTZ service and by interface id.
    EXPECT_EQ(shell().ptzManager(), static_cast<PTZManagerInterface *>(ptz()));
    // qt_metacast() returns null for an interface id the class does not declare, so this fails if
    // the id and the declaration drift apart.
    EXPECT_NE(ptz()->qt_metacast("com.varnholt.Kiv.PTZManagerInterface/1.0"), nullptr);
    EXPECT_EQ(shell().property("ptz").value<QObject *>(), ptz());
}

} // namespace
