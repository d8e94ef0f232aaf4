// The PTZ actions and the PTZ control window: what each action sends at the
// current speed, names and preset texts, the default keypad and a stored
// arrangement coming back.

#include "client/live/ptzactions.h"
#include "client/live/ptzcontrolview.h"
#include "client/live/tests/ptzfixture.h"
#include "client/shell/settingsmanager.h"
#include "tests/support/client/shell/screenshot.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

using namespace tolmarc::test;

namespace {

using PtzActions = PtzShellTest;

// Each row sets the speed, makes a fresh action and plays one press and release on it. Exactly two
// messages must arrive: the movement, then the stop with zeros.
TEST_F(PtzActions, CheckingMovesAtTheCurrentSpeedAndUncheckingStops)
{
    makeCurrent(kPtzCameraA);
    // Up, right, zooming in, opening the iris and focusing near are positive, their opposites
    // negative. A diagonal splits the speed over both axes by the factor 0.7071 and cuts the
    // fraction: 750 gives 530, and 400 gives 282 from 282.8, where rounding would give 283.
    const struct
    {
        int speed;
        const char *id;
        const char *checked;
        const char *unchecked;
    } rows[] = {
        {150, "PtzMove.up", "PtzMoveMsg 0 150", "PtzMoveMsg 0 0"},
        {750, "PtzMove.down_left", "PtzMoveMsg -530 -530", "PtzMoveMsg 0 0"},
        {400, "PtzMove.up_right", "PtzMoveMsg 282 282", "PtzMoveMsg 0 0"},
        {400, "PtzMove.right", "PtzMoveMsg 400 0", "PtzMoveMsg 0 0"},
        {400, "PtzZoom.zoom_in", "PtzZoomMsg 400", "PtzZoomMsg 0"},
        {150, "PtzZoom.zoom_out", "PtzZoomMsg -150", "PtzZoomMsg 0"},
        {750, "PtzIris.iris_close", "PtzIrisMsg -750", "PtzIrisMsg 0"},
        {400, "PtzIris.iris_open", "PtzIrisMsg 400", "PtzIrisMsg 0"},
        {400, "PtzFocus.focus_near", "PtzFocusMsg 400", "PtzFocusMsg 0"},
        {150, "PtzFocus.focus_far", "PtzFocusMsg -150", "PtzFocusMsg 0"},
    };
    for (const auto &row : rows) {
        ptz()->setSpeed(row.speed);
        std::unique_ptr<QAction> made = action(row.id);
        ASSERT_TRUE(made) << row.id;
        EXPECT_TRUE(made->isCheckable());
        EXPECT_TRUE(made->property("uncheckAfterRelease").toBool());
        made->setChecked(true);
        made->setChecked(false);
        // Taking the messages also empties the camera's record, so a row sees only its own two.
        EXPECT_EQ(a->take(), (QStringList {row.checked, row.unchecked})) << row.id;
    }
}

// Starts at the default speed of 400. Left sends -400 0 and up adds its own axis, -400 400. The
// change to 750 sends nothing by itself; releasing up clears only the vertical axis, and pressing
// it again gives -400 750, with the pan still at the speed of its own press.
TEST_F(PtzActions, AxesKeepWhatOtherActionsSetAndASpeedChangeAppliesToTheNextPress)
{
    makeCurrent(kPtzCameraA);
    auto left = action("PtzMove.left");
    auto up = action("PtzMove.up");
    auto fast = action("PtzSpeed.fast");
    left->setChecked(true);
    up->setChecked(true);
    fast->trigger();
    up->setChecked(false);
    up->setChecked(true);
    EXPECT_EQ(a->take(),
        (QStringList {"PtzMoveMsg -400 0", "PtzMoveMsg -400 400", "PtzMoveMsg -400 0",
            "PtzMoveMsg -400 750"}));
    EXPECT_EQ(ptz()->speed(), 750);
    auto slow = action("PtzSpeed.slow");
    EXPECT_EQ(slow->text(), "Slow");
    slow->trigger();
    // The held action takes over the new speed for later use, although its running movement was
    // not sent again.
    EXPECT_EQ(static_cast<QPtzAction *>(left.get())->cachedSpeed(), 150);
}

TEST_F(PtzActions, NamesGiveTextsAndJoystickRowsOnlyTheirJoystickInterface)
{
    makeCurrent(kPtzCameraA);
    const QPair<const char *, const char *> texts[]
        = {{"PtzMove.up_left", "Up Left"}, {"PtzMove.down", "Down"}, {"PtzZoom.zoom_in", "Zoom in"},
            {"PtzIris.iris_open", "Open iris"}, {"PtzFocus.focus_far", "Focus far"},
            {"PtzSpeed.normal", "Normal"}, {"PtzControlViewAction", "PTZ Control"},
            {"JoyPtzMove", "PTZ move"}, {"JoyPtzZoom", "Change zoom"}};
    for (const auto &text : texts) {
        auto made = action(text.first);
        ASSERT_TRUE(made) << text.first;
        EXPECT_EQ(made->text(), text.second);
    }

    auto joy = action("JoyPtzMove");
    joy->setChecked(true);
    joy->setChecked(false);
    // An unknown direction still yields an action, but checking it must send nothing.
    auto stray = action("PtzMove.sideways");
    stray->setChecked(true);
    EXPECT_TRUE(a->take().isEmpty());
    auto *xy = qobject_cast<JoystickXyActionInterface *>(joy.get());
    ASSERT_TRUE(xy);
    // Joystick positions go out as they are, without being scaled by the current speed of 400.
    xy->setPosition(-1000, 20);
    auto zoom = action("JoyPtzIris");
    auto *axis = qobject_cast<JoystickActionInterface *>(zoom.get());
    ASSERT_TRUE(axis);
    axis->setPosition(-300);
    EXPECT_EQ(a->take(), (QStringList {"PtzMoveMsg -1000 20", "PtzIrisMsg -300"}));
    // The two-axis action must not also answer as a single-axis one, or a caller that tries both
    // interfaces could take it for the wrong kind.
    EXPECT_EQ(qobject_cast<JoystickActionInterface *>(joy.get()), nullptr);
}

TEST_F(PtzActions, PresetsRecallOrSaveTheirNumberUnderTheCamerasName)
{
    // The name carries both an ampersand and tags, because the text and the tool tip need
    // different escaping: a doubled ampersand for the action text, HTML entities for the rich
    // text.
    a->service()->setPresetName(2, "<i>Gate & Co</i>");
    makeCurrent(kPtzCameraA);
    auto recall = action("PtzPreset.recall.2");
    auto save = action("PtzPreset.save.12");
    auto *saveAction = qobject_cast<QPtzPresetAction *>(save.get());
    ASSERT_TRUE(saveAction);
    EXPECT_EQ(saveAction->preset(), 12);
    EXPECT_FALSE(saveAction->isRecall());
    EXPECT_FALSE(save->icon().isNull());
    EXPECT_EQ(save->text(), "Save preset 12");
    // The name as plain text: no mnemonic, no markup.
    EXPECT_EQ(recall->text(), "Recall <i>Gate && Co</i>");
    EXPECT_EQ(recall->toolTip(), "<qt>Recall &lt;i&gt;Gate &amp; Co&lt;/i&gt;</qt>");

    recall->trigger();
    save->trigger();
    EXPECT_EQ(a->take(), (QStringList {"PtzPresetRecallMsg 2", "PtzPresetSaveMsg 12"}));

    makeCurrent(kPtzCameraB);
    // The same action object renames itself when the camera changes. Camera b has no name for
    // preset 2, so the number stands in for it.
    EXPECT_EQ(recall->text(), "Recall preset 2");
}

TEST_F(PtzActions, PresetNumbersStandOutOfTheirIcons)
{
    // Light and dark ink both, also at the half size a tool button shows:
    // the number is drawn dark on a light plate.
    for (const char *name : {"PtzPreset.recall.7", "PtzPreset.save.12"}) {
        auto preset = action(name);
        ASSERT_TRUE(preset) << name;
        // The limits scale with the area: at 32 pixels more than 102 light and 32 dark pixels are
        // needed, at 16 more than 25 and 8.
        for (int side : {32, 16}) {
            SCOPED_TRACE(QString("%1 at %2").arg(name).arg(side).toStdString());
            const QImage image = preset->icon().pixmap(side, side).toImage();
            ASSERT_FALSE(image.isNull());
            int light = 0;
            int dark = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor colour = image.pixelColor(x, y);
                    // Transparent and half-covered edge pixels say nothing about the ink, so they
                    // are left out. Middle tones from 90 to 220 count for neither side.
                    if (colour.alpha() < 220)
                        continue;
                    if (colour.lightness() > 220)
                        ++light;
                    else if (colour.lightness() < 90)
                        ++dark;
                }
            }
            EXPECT_GT(light, side * side / 10);
            EXPECT_GT(dark, side * side / 32);
        }
    }
}

class PtzControl : public PtzShellTest
{
protected:
    // Looked up at every call, because the window goes with the connection and a new one comes
    // with the next. It is null while disconnected.
    QPtzControlView *view() { return qobject_cast<QPtzControlView *>(shell().ptzControlView()); }
    // Writes each item as its id and cell, such as "PtzMove.up@1,0". The list is sorted so that
    // the order of the items does not matter; the span of an item is not part of the text.
    QStringList types()
    {
        QStringList ids;
        const auto items = view()->items();
        for (const QToolAreaItem &item : items)
            ids << QString("%1@%2,%3").arg(item.type).arg(item.rect.x()).arg(item.rect.y());
        ids.sort();
        return ids;
    }
    // Writes an arrangement straight into the window's settings group, past the window itself. A
    // view reads it only when it is built, so a test stores before connecting or calls reconnect()
    // afterwards.
    void store(const QVariantList &types, const QVariantList &rects, const QVariantList &styles)
    {
        std::unique_ptr<GlobalSettingsInterface> settings(
            shell().settings()->globalSettings("PtzControlView"));
        settings->validate();
        ASSERT_TRUE(settings->lock());
        settings->setValue("types", types);
        settings->setValue("rects", rects);
        settings->setValue("styles", styles);
        ASSERT_TRUE(settings->commit());
    }
    // Drops the window and builds a new one, which makes it load its arrangement from the
    // settings.
    void reconnect()
    {
        shell().onConnectionStateChanged(false);
        shell().onConnectionStateChanged(true);
    }
};

TEST_F(PtzControl, TheDefaultKeypadHasTwentyButtonsInThreeByEightCells)
{
    // There is no window until the shell is told of a connection.
    EXPECT_EQ(shell().ptzControlView(), nullptr);
    shell().settings()->onConnected("server1");
    shell().onConnectionStateChanged(true);
    ASSERT_TRUE(view());
    EXPECT_TRUE(view()->isWindow());
    EXPECT_EQ(view()->windowTitle(), "PTZ");
    EXPECT_TRUE(view()->windowFlags() & Qt::WindowStaysOnTopHint);
    QStringList expected;
    for (const auto &cell : QPtzControlView::defaultLayout())
        expected << QString("%1@%2,%3").arg(cell.first).arg(cell.second.x()).arg(cell.second.y());
    expected.sort();
    EXPECT_EQ(expected.size(), 20);
    EXPECT_EQ(types(), expected);
    // Three columns and eight rows of 36 pixels each: 3 * 36 = 108 and 8 * 36 = 288.
    EXPECT_EQ(view()->size(), QSize(108, 288));
    for (QToolButton *button : view()->findChildren<QToolButton *>())
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);

    auto show = action("PtzControlViewAction");
    show->trigger();
    EXPECT_TRUE(view()->isVisible());
    keepScreenshot(view(), "ptz_window");

    QPointer<QWidget> first = view();
    shell().onConnectionStateChanged(false);
    EXPECT_EQ(shell().ptzControlView(), nullptr);
    // The shell forgets the window at once, but the widget goes through a deferred delete. No
    // event loop runs here, so the test delivers that event itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    show->trigger(); // no window: nothing
}

TEST_F(PtzControl, ArrangementAndPositionComeBackAfterAReconnection)
{
    shell().settings()->onConnected("server1");
    shell().onConnectionStateChanged(true);
    ASSERT_TRUE(view());
    // The arrangement is edited in administrator mode, which also leaves the window free to be
    // resized.
    shell().admin()->enterAdministratorMode();
    view()->removeAllActions();
    ASSERT_TRUE(view()->placeAction(QRect(1, 0, 1, 1), "PtzMove.up", Qt::ToolButtonTextOnly));
    // Rectangles count in cells, not pixels: this button starts in the first column of the second
    // row and is two cells wide.
    ASSERT_TRUE(view()->placeAction(QRect(0, 1, 2, 1), "PtzSpeed.fast", -1));
    view()->resize(144, 72);
    view()->move(40, 30);
    // As the area's own edits do: the layout saves when the window goes.
    view()->setModified();

    reconnect();
    ASSERT_TRUE(view());
    EXPECT_EQ(types(), (QStringList {"PtzMove.up@1,0", "PtzSpeed.fast@0,1"}));
    EXPECT_EQ(view()->size(), QSize(144, 72));
    EXPECT_EQ(view()->pos(), QPoint(40, 30));
    // Outside administrator mode the window keeps its size.
    shell().admin()->logOut();
    // Equal minimum and maximum sizes are what fix the window; the size itself is the restored 144
    // by 72.
    EXPECT_EQ(view()->minimumSize(), QSize(144, 72));
    EXPECT_EQ(view()->maximumSize(), QSize(144, 72));
}

TEST_F(PtzControl, StoredListsUseTheirCommonPrefixAndUnknownIdsPlaceNothing)
{
    shell().settings()->onConnected("server1");
    // With three ids, two rectangles and three styles only the first two entries are complete.
    // PtzMove.down has no rectangle and is dropped, and NoSuchAction makes no button, so one
    // button remains.
    store({"PtzMove.up", "NoSuchAction", "PtzMove.down"}, {QRect(0, 0, 1, 1), QRect(1, 0, 1, 1)},
        {0, 0, 0});
    shell().onConnectionStateChanged(true);
    ASSERT_TRUE(view());
    EXPECT_EQ(types(), QStringList {"PtzMove.up@0,0"});

    // Empty lists count as no arrangement and bring back the default keypad. For that the closing
    // window must not write its single button over them.
    store({}, {}, {});
    reconnect();
    EXPECT_EQ(types().size(), 20);
}

} // namespace
