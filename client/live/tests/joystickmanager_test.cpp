// The joystick manager: joysticks coming and going, axis conditioning, the
// bindings with their refusals and settings, and events reaching the PTZ
// actions; the gamepad source driven with QGamepadManager's signal
// arguments.

#include "client/live/gamepad/gamepadsource.h"
#include "client/live/joystickmanager.h"
#include "client/live/tests/ptzfixture.h"
#include "client/shell/messagecenter.h"
#include "client/shell/settingsmanager.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>

using namespace tolmarc::test;

namespace {

// A joystick without a device: the tests emit its signals themselves and read from the notes when
// it was started, stopped and deleted.
class FakeJoystick : public QObject, public JoystickInterface
{
    Q_OBJECT
    Q_INTERFACES(JoystickInterface)

public:
    FakeJoystick(const QString &id, QStringList *notes)
        : m_id(id)
        , m_notes(notes)
    { }
    // Deletion is noted as well, so the list has to outlive the joystick.
    ~FakeJoystick() override { note("deleted"); }
    void start() override { note("start"); }
    void stop() override { note("stop"); }
    QString id() const override { return m_id; }
    QString name() const override { return "Pad " + m_id; }
    // Six axes and 32 buttons set the bounds the tests probe: axis 6 and button 32 are the first
    // ones refused.
    int axisCount() const override { return 6; }
    int buttonCount() const override { return 32; }
    // With a stick, the axes 0 and 1 reach the manager through xyPositionChanged; their single
    // axis signals are expected to have no effect.
    bool hasXyAxis() const override { return true; }
    QString axisName(int) const override { return {}; }
    QString buttonName(int) const override { return {}; }
    // Constant, whatever start() and stop() did; the tests go by the notes.
    bool isStarted() const override { return false; }
    QString description() const override { return {}; }
    QString defaultXyAction() const override { return "JoyPtzMove"; }
    QString defaultAxisAction(int axis) const override
    {
        // The default for axis 2 alone. The other axes begin unbound, which lets a test tell a
        // default from a binding it made.
        return axis == 2 ? "JoyPtzZoom" : QString();
    }
    QString defaultButtonAction(int button) const override
    {
        // A default that acts while the button is held, unlike the preset the tests bind to button
        // 1, which fires once.
        return button == 0 ? "PtzMove.left" : QString();
    }

signals:
    void xyPositionChanged(const QString &id, int x, int y);
    void axisPositionChanged(const QString &id, int axis, int position);
    void buttonStateChanged(const QString &id, int button, bool pressed);

private:
    void note(const char *what) const
    {
        // A null list is allowed for joysticks whose notes would only disturb a comparison.
        if (m_notes)
            m_notes->append(m_id + " " + what);
    }
    const QString m_id;
    // Not owned; the fixture's list is shared by the joysticks made with add().
    QStringList *m_notes;
};

class Joysticks : public PtzShellTest
{
protected:
    Joysticks() { makeCurrent(kPtzCameraA); }
    // The joysticks note into the list until the shell is gone.
    ~Joysticks() override { fixture->deleteShell(); }
    QJoystickManager *joysticks() { return shell().joysticks(); }
    // Gives back the joystick for emitting signals, or null when the manager refuses it, so
    // ASSERT_TRUE(add(...)) checks the adding as well.
    FakeJoystick *add(const QString &id)
    {
        auto *joystick = new FakeJoystick(id, &notes);
        return joysticks()->addJoystick(joystick, true) ? joystick : nullptr;
    }
    QVariant stored(const QString &id, const QString &key)
    {
        // Opens the settings anew on each call, so the value is what was written and not what the
        // manager holds. The child group is declared last and so is released before its parent.
        std::unique_ptr<LocalSettingsInterface> group(
            shell().settings()->localSettings("joystickManager"));
        std::unique_ptr<LocalSettingsInterface> child(group->group(id));
        return child->value(key);
    }
    // The connection is what sets the manager running. Tests that only read or change bindings
    // leave it out.
    void connect() { shell().onConnectionStateChanged(true); }

    QStringList notes;
};

TEST_F(Joysticks, AxisValueConditionsRawPositions)
{
    ASSERT_TRUE(add("j"));
    // The numbers follow from one calculation. For 600 in 0..1000 the distance from the middle is
    // 100 of 500. Dead zone 5 takes 5 per cent of the whole range, 50, off each side, leaving 50
    // of 450, or 111 per thousand. Scale 10 means times one, 20 times two. Resolution 10 gives
    // steps of 100, so 100; resolution 100 gives steps of 10, so 110; resolution 1 gives 0.
    const struct
    {
        int deadZone, scale, resolution;
        bool invert;
        int min, max, position, value;
    } rows[] = {
        {5, 10, 10, false, 0, 1000, 500, 0}, {5, 10, 10, false, 0, 1000, 1000, 1000},
        {5, 10, 10, false, 0, 1000, 0, -1000}, {5, 10, 10, false, 0, 1000, 540, 0},
        {5, 10, 10, false, 0, 1000, 600, 100}, // 111 quantised
        {5, 10, 10, false, 0, 1000, 400, -100},
        {5, 20, 10, false, 0, 1000, 800, 1000}, // 1110 clamped
        {5, 10, 1, false, 0, 1000, 600, 0}, {5, 10, 1, false, 0, 1000, 1000, 1000},
        {5, 10, 1, false, 0, 1000, 0, -1000}, {5, 10, 100, false, 0, 1000, 600, 110},
        {5, 10, 10, true, 0, 1000, 1000, -1000}, {5, 10, 10, false, 0, 65535, 32767, 0},
        {5, 10, 10, false, 0, 65535, 36043, 0}, {5, 10, 10, false, 0, 65535, 65535, 1000},
        {5, 10, 10, false, 0, 65535, 0, -1000}, {5, 10, 10, false, 0, 65535, 49151, 400},
        {0, 10, 100, false, 0, 1000, 510, 20}, {100, 10, 10, false, 0, 1000, 999, 0},
        {5, 10, 10, false, 1000, 1000, 1000, 0}, // no range
    };
    // Each row sets all four values again, so no row depends on the one before. Invert changes the
    // sign of the result, as the full deflection in its row shows.
    for (const auto &row : rows) {
        ASSERT_TRUE(joysticks()->setAxisDeadZone("j", 3, row.deadZone));
        ASSERT_TRUE(joysticks()->setAxisScale("j", 3, row.scale));
        ASSERT_TRUE(joysticks()->setAxisResolution("j", 3, row.resolution));
        ASSERT_TRUE(joysticks()->setAxisInvert("j", 3, row.invert));
        EXPECT_EQ(joysticks()->axisValue("j", 3, row.position, row.min, row.max), row.value)
            << row.position << " in " << row.min << ".." << row.max << " dead zone " << row.deadZone
            << " scale " << row.scale << " resolution " << row.resolution;
    }
    EXPECT_EQ(joysticks()->axisValue("nobody", 3, 1000, 0, 1000), 0);
}

TEST_F(Joysticks, SettersClampAndSaveAndRefusalsChangeAndSaveNothing)
{
    ASSERT_TRUE(add("j"));
    // A value out of range is not refused: the setter returns true and keeps the nearest bound,
    // 100 for 250 and 0 for -3. The settings receive the bounded value too.
    EXPECT_TRUE(joysticks()->setAxisDeadZone("j", 2, 250));
    EXPECT_EQ(joysticks()->axisDeadZone("j", 2), 100);
    EXPECT_EQ(stored("j", "axis2.deadZone").toInt(), 100);
    EXPECT_TRUE(joysticks()->setAxisDeadZone("j", 2, -3));
    EXPECT_EQ(joysticks()->axisDeadZone("j", 2), 0);
    EXPECT_TRUE(joysticks()->setAxisScale("j", 2, 0));
    EXPECT_EQ(joysticks()->axisScale("j", 2), 1);
    EXPECT_TRUE(joysticks()->setAxisResolution("j", 2, 1000));
    EXPECT_EQ(joysticks()->axisResolution("j", 2), 100);
    // Every key of the joystick is written, defaults included.
    EXPECT_EQ(stored("j", "xyAxis").toString(), "JoyPtzMove");
    EXPECT_EQ(stored("j", "button0").toString(), "PtzMove.left");
    EXPECT_EQ(stored("j", "axis5.scale").toInt(), 10);

    EXPECT_TRUE(joysticks()->setAxisAction("j", 2, "PtzZoom.zoom_in"));
    EXPECT_EQ(stored("j", "axis2").toString(), "PtzZoom.zoom_in");
    // The calls are wrapped in functions so that they run one by one in the loop, each under its
    // own label. They cover actions that do not fit, indexes just outside the range and an id
    // without a joystick.
    const struct
    {
        std::function<bool()> call;
        const char *what;
    } refusals[] = {
        {[this] { return joysticks()->setAxisAction("j", 2, "PtzSpeed.fast"); }, "no interface"},
        {[this] { return joysticks()->setXyAction("j", "PtzZoom.zoom_in"); }, "not xy"},
        {[this] { return joysticks()->setAxisAction("j", 2, "NoSuchAction"); }, "unknown"},
        {[this] { return joysticks()->setAxisAction("j", 6, "PtzZoom.zoom_in"); }, "axis 6"},
        {[this] { return joysticks()->setAxisAction("j", -1, "PtzZoom.zoom_in"); }, "axis -1"},
        {[this] { return joysticks()->setButtonAction("j", 32, "PtzMove.up"); }, "button 32"},
        {[this] { return joysticks()->setAxisScale("j", 7, 20); }, "scale of axis 7"},
        {[this] { return joysticks()->setAxisAction("k", 2, "PtzZoom.zoom_in"); }, "no joystick"},
    };
    for (const auto &refusal : refusals)
        EXPECT_FALSE(refusal.call()) << refusal.what;
    // Compared with the binding made before the table, both in the manager and in the settings, as
    // a refusal could otherwise leave one of them changed.
    EXPECT_EQ(joysticks()->axisAction("j", 2), "PtzZoom.zoom_in");
    EXPECT_EQ(stored("j", "axis2").toString(), "PtzZoom.zoom_in");
    EXPECT_EQ(joysticks()->xyAction("j"), "JoyPtzMove");
    // isValid() tells a key that was not written from one holding an empty text, as button0 does
    // below.
    EXPECT_FALSE(stored("k", "axis2").isValid());
    // An empty id unbinds and deletes the bound action.
    const int actions = joysticks()->findChildren<QAction *>().size();
    EXPECT_TRUE(joysticks()->setButtonAction("j", 0, QString()));
    EXPECT_EQ(stored("j", "button0").toString(), QString());
    EXPECT_EQ(joysticks()->buttonAction("j", 0), QString());
    EXPECT_EQ(joysticks()->findChildren<QAction *>().size(), actions - 1);
}

TEST_F(Joysticks, StoredBindingsComeBackForTheSameId)
{
    ASSERT_TRUE(add("j"));
    ASSERT_TRUE(joysticks()->setButtonAction("j", 5, "PtzPreset.recall.2"));
    ASSERT_TRUE(joysticks()->setAxisInvert("j", 4, true));
    ASSERT_TRUE(joysticks()->removeJoystick("j", false));
    // The manager has forgotten the binding at this point, so what returns with the second
    // joystick comes from the settings.
    EXPECT_TRUE(joysticks()->buttonAction("j", 5).isEmpty());

    ASSERT_TRUE(add("j"));
    EXPECT_EQ(joysticks()->buttonAction("j", 5), "PtzPreset.recall.2");
    EXPECT_TRUE(joysticks()->axisInvert("j", 4));
    // Not touched by the test, so the joystick's default is still in force beside the restored
    // bindings.
    EXPECT_EQ(joysticks()->axisAction("j", 2), "JoyPtzZoom");
}

TEST_F(Joysticks, AddingAndRemovingReportWhileConnected)
{
    QSignalSpy added(joysticks(), &QJoystickManager::joystickAdded);
    QSignalSpy removed(joysticks(), &QJoystickManager::joystickDelete);
    FakeJoystick *first = add("j");
    ASSERT_TRUE(first);
    // A refused joystick still belongs to the caller, hence the delete below. It has no list, so
    // its end does not show among the notes.
    auto *duplicate = new FakeJoystick("j", nullptr);
    EXPECT_FALSE(joysticks()->addJoystick(duplicate, true));
    delete duplicate;
    EXPECT_FALSE(joysticks()->addJoystick(nullptr, true));
    EXPECT_EQ(joysticks()->joystick("j"), first);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(notes, QStringList()); // not started before the connection

    // Starts "j", which was added earlier. "k" is added while connected and is started at once,
    // which gives the order of the notes checked below.
    connect();
    EXPECT_TRUE(joysticks()->isRunning());
    ASSERT_TRUE(add("k"));
    // Only the end is compared, as other text comes before it in the message.
    EXPECT_TRUE(shell().message()->currentMessage().endsWith(" : 'Pad k' plugged in."))
        << qPrintable(shell().message()->currentMessage());
    EXPECT_EQ(joysticks()->joystickIds(), (QStringList {"j", "k"}));
    // The device's name is shown as text, never as markup.
    auto *marked = new FakeJoystick("<b>m</b>", nullptr);
    ASSERT_TRUE(joysticks()->addJoystick(marked, true));
    EXPECT_TRUE(
        shell().message()->currentMessage().endsWith(" : 'Pad &lt;b&gt;m&lt;/b&gt;' plugged in."))
        << qPrintable(shell().message()->currentMessage());
    EXPECT_TRUE(joysticks()->removeJoystick("<b>m</b>", false));
    EXPECT_TRUE(joysticks()->removeJoystick("k", true));
    EXPECT_FALSE(joysticks()->removeJoystick("k", true));
    // One for the joystick with markup in its name and one for "k". The second attempt at "k"
    // fails and emits nothing.
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(notes, (QStringList {"j start", "k start", "k stop", "k deleted"}));

    shell().onConnectionStateChanged(false);
    EXPECT_FALSE(joysticks()->isRunning());
    connect();
    // Drops what the disconnection and the new connection noted, so the list below holds the
    // shutdown alone.
    notes.clear();
    // The shell going removes the rest.
    fixture->deleteShell();
    EXPECT_EQ(notes, (QStringList {"j stop", "j deleted"}));
}

TEST_F(Joysticks, EventsDriveTheBoundActionsOnlyWhileConnected)
{
    FakeJoystick *pad = add("j");
    ASSERT_TRUE(pad);
    ASSERT_TRUE(joysticks()->setButtonAction("j", 1, "PtzPreset.recall.2"));
    // Sent before the connection, so nothing may go out, and nothing may be kept for later either:
    // the list after connecting begins with the new events.
    emit pad->xyPositionChanged("j", 300, -200);
    emit pad->buttonStateChanged("j", 0, true);
    EXPECT_TRUE(a->take().isEmpty());

    connect();
    emit pad->xyPositionChanged("j", 300, -200);
    emit pad->axisPositionChanged("j", 2, 500);
    emit pad->axisPositionChanged("j", 0, 500); // the stick's
    emit pad->axisPositionChanged("j", 1, 500);
    EXPECT_EQ(a->take(), (QStringList {"PtzMoveMsg 300 -200", "PtzZoomMsg 500"}));

    // Held and released; a plain action fires once per press.
    emit pad->buttonStateChanged("j", 0, true);
    emit pad->buttonStateChanged("j", 0, false);
    emit pad->buttonStateChanged("j", 1, true);
    emit pad->buttonStateChanged("j", 1, false);
    emit pad->buttonStateChanged("j", 1, true);
    // Button 40 is beyond the 32 buttons and "other" is no known id; neither adds a message.
    emit pad->buttonStateChanged("j", 40, true);
    emit pad->xyPositionChanged("other", 1, 1);
    EXPECT_EQ(a->take(),
        (QStringList {"PtzMoveMsg -400 -200", "PtzMoveMsg 0 -200", "PtzPresetRecallMsg 2",
            "PtzPresetRecallMsg 2"}));
}

TEST_F(Joysticks, TheGamepadSourceMovesTheCameraThroughTheStoredBindings)
{
    connect();
    // The function supplies the device name. It returns an empty text for 4, and the source then
    // makes up "Gamepad 4".
    QGamepadSource source(joysticks(), [](int id) { return id == 3 ? "Pad X" : QString(); });
    source.onGamepadConnected(3);
    // Connecting the same device twice leaves one joystick, as the list of ids shows.
    source.onGamepadConnected(3);
    source.onGamepadConnected(4);
    EXPECT_EQ(joysticks()->joystickIds(), (QStringList {"gamepad3", "gamepad4"}));
    EXPECT_EQ(joysticks()->joystick("gamepad3")->name(), "Pad X");
    EXPECT_EQ(joysticks()->joystick("gamepad4")->name(), "Gamepad 4");
    ASSERT_TRUE(joysticks()->setButtonAction("gamepad3", QGamepadManager::ButtonX, "PtzMove.up"));

    // Ten events give seven messages. Pushing the stick up arrives as -1.0 and leaves as 1000, so
    // the sign is turned; pulling the right stick down gives zoom -1000. The repeated axis value,
    // the repeated press and the unknown device 9 send nothing.
    source.onAxisEvent(3, QGamepadManager::AxisLeftX, 1.0);
    source.onAxisEvent(3, QGamepadManager::AxisLeftY, -1.0); // pushed up
    source.onAxisEvent(3, QGamepadManager::AxisLeftY, -0.02); // inside the dead zone
    source.onAxisEvent(3, QGamepadManager::AxisLeftX, 0.02);
    source.onAxisEvent(3, QGamepadManager::AxisRightY, 1.0); // pulled down: zoom out
    source.onAxisEvent(3, QGamepadManager::AxisRightY, 1.0); // no change
    source.onButtonPressEvent(3, QGamepadManager::ButtonX, 1.0);
    source.onButtonPressEvent(3, QGamepadManager::ButtonX, 1.0);
    source.onButtonReleaseEvent(3, QGamepadManager::ButtonX);
    source.onAxisEvent(9, QGamepadManager::AxisLeftX, 1.0); // unknown device
    EXPECT_EQ(a->take(),
        (QStringList {"PtzMoveMsg 1000 0", "PtzMoveMsg 1000 1000", "PtzMoveMsg 1000 0",
            "PtzMoveMsg 0 0", "PtzZoomMsg -1000", "PtzMoveMsg 0 400", "PtzMoveMsg 0 0"}));

    source.onGamepadDisconnected(3);
    EXPECT_EQ(joysticks()->joystickIds(), QStringList {"gamepad4"});
    EXPECT_TRUE(shell().message()->currentMessage().endsWith(" : 'Pad X' removed."))
        << qPrintable(shell().message()->currentMessage());
    // The device is gone, so a late event under its number must not move the camera.
    source.onAxisEvent(3, QGamepadManager::AxisLeftX, 1.0);
    EXPECT_TRUE(a->take().isEmpty());
}

TEST_F(Joysticks, TheGamepadRangesAndTriggers)
{
    // A stick fills the whole range from 0 to 65535 with its rest near the middle, and 7.0 is
    // bounded like 1.0.
    EXPECT_EQ(QGamepadJoystick::rawStick(-1.0), 0);
    EXPECT_EQ(QGamepadJoystick::rawStick(0.0), 32768);
    EXPECT_EQ(QGamepadJoystick::rawStick(1.0), 65535);
    EXPECT_EQ(QGamepadJoystick::rawStick(7.0), 65535);
    // A trigger uses the upper half only. Its rest lies in the middle, which conditions to 0; were
    // rest mapped to 0, a trigger left alone would read as -1000.
    EXPECT_EQ(QGamepadJoystick::rawTrigger(0.0), 32767);
    EXPECT_EQ(QGamepadJoystick::rawTrigger(1.0), 65535);

    connect();
    // No function for names is given, which the source has to accept.
    QGamepadSource source(joysticks(), {});
    source.onGamepadConnected(1);
    // Axis 5 is the one ButtonR2 drives as a trigger. It is bound here because the expected focus
    // messages depend on it.
    ASSERT_TRUE(joysticks()->setAxisAction("gamepad1", 5, "JoyPtzFocus"));
    QSignalSpy buttons(source.joystick(1), &QGamepadJoystick::buttonStateChanged);
    // At 0.3 the raw value is about 42597, some 9830 above the middle. Less the dead zone of 3277
    // that is 6553 of 29491, or 222 per thousand, which the steps of 100 turn into 200. It is
    // short of half way, so no button signal is sent yet.
    source.onButtonPressEvent(1, QGamepadManager::ButtonR2, 0.3);
    source.onButtonPressEvent(1, QGamepadManager::ButtonR2, 1.0);
    source.onButtonReleaseEvent(1, QGamepadManager::ButtonR2);
    EXPECT_EQ(a->take(), (QStringList {"PtzFocusMsg 200", "PtzFocusMsg 1000", "PtzFocusMsg 0"}));
    ASSERT_EQ(buttons.count(), 2); // pressed beyond half way, then released
    // The signal's arguments are id, button and pressed, so index 1 is the button and index 2 its
    // state.
    EXPECT_EQ(buttons.at(0).at(1).toInt(), int(QGamepadManager::ButtonR2));
    EXPECT_TRUE(buttons.at(0).at(2).toBool());
    EXPECT_FALSE(buttons.at(1).at(2).toBool());

    // The source takes its joysticks out of the manager too, not just out of its own books.
    source.removeAll();
    EXPECT_TRUE(joysticks()->joystickIds().isEmpty());
}

} // namespace

namespace {

TEST_F(Joysticks, TheGamepadPluginLoadsFromThePluginFolderAndLeavesCleanly)
{
    const QString folder = fixture->applicationPath() + "/kivplugins";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The copy keeps its file name and with it the platform's library suffix.
    const QString to = folder + "/" + QFileInfo(TOLMARC_GAMEPAD_PLUGIN).fileName();
    ASSERT_TRUE(QFile::copy(TOLMARC_GAMEPAD_PLUGIN, to));
    QFile::setPermissions(to,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    // Loaded from a folder under the fixture's application path, so the plug-in is found there as
    // a file and is not linked into the test.
    shell().plugins()->loadPlugins(folder, &shell());
    EXPECT_TRUE(shell().plugins()->isRegistered("Gamepads"));
    // No gamepad on the test machine: nothing is added, and the plug-in goes
    // with the shell after the joystick manager removed what it had.
    connect();
    // The log belongs to the fixture and can still be read once the shell is gone. The exit text
    // appears only when the plug-in is shut down, so the shell has to go first.
    fixture->deleteShell();
    EXPECT_TRUE(fixture->logTexts().contains("Gamepads: Plugin exited"))
        << qPrintable(fixture->logTexts().join('\n'));
}

} // namespace

#include "joystickmanager_test.moc"
