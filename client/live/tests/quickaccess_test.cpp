// Quick access: the manager's registry and delay, the actions, what each
// function numbers and runs, and the dialog's typing, keys, result and
// position.

#include "client/live/ptzmanager.h"
#include "client/live/quickaccessdialog.h"
#include "client/live/quickaccessitems.h"
#include "client/live/quickaccessmanager.h"
#include "client/live/tests/layouttreefixture.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingslocal.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/quickaccessdialogmodel.h"
#include "tests/support/client/live/devicefixture.h"
#include "tests/support/client/live/ptzcamera.h"

#include <QCompleter>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace tolmarc::test;

namespace {

// A window object for the window manager: its tabs and shown state.
class StubWindow : public MainApplicationWindowInterface
{
public:
    // Returned by tabList() as it stands, so its order gives the tab indexes that setCurrTab()
    // receives.
    QStringList tabs;
    // Zero-based; setCurrTab() stores it without a range check, so a test reads here exactly what
    // was passed in.
    int tab = 0;
    // Written only by showWindow() and hideWindow(), which lets a test see a toggle as true and
    // then false.
    bool shown = false;
    QString name;

    QStringList tabList() override { return tabs; }
    void setCurrTab(int index) override { tab = index; }
    int currTab() override { return tab; }
    void setAutoShowPanels(bool) override { }
    QString icon() override { return QStringLiteral("monitor"); }
    QString title() override { return name; }
    bool isLocked() override { return false; }
    bool isFullScreenMode() override { return false; }
    void enterFullScreen() override { }
    void leaveFullScreen() override { }
    bool isShown() override { return shown; }
    void hideWindow() override { shown = false; }
    void showWindow() override { shown = true; }
};

// Common ground for the tests on functions and on the dialog: a tree of two recorders, four
// cameras on the first and one on the second, and two stub windows of which the first is current.
// Tests fetch a function by its code, look at what it lists through listing(), run it with
// invoke() and then read the outcome from the shell, from currentView() or from the stubs. List
// positions and invoke() indexes count from zero, while the numbers a user types count from one.
class QuickAccess : public LayoutTree
{
protected:
    QuickAccess()
    {
        tree = recorderTree({"pelk.a", "pelk.b"});
        describe("pelk.a", firstBits(4));
        describe("pelk.b", firstBits(1));
        // The lambda reads the member each time it is called, and it is installed before load() so
        // that the fixture's tree is the source from the start.
        manager()->setTreeSource([this] { return tree; });
        load();
        for (int i = 0; i < 2; ++i) {
            // Titles count from one and ids from zero, so "Window <2>" is window.n1, the window
            // that typing 2 selects. The angle brackets are there for the tool tip test, which
            // expects them escaped.
            windows[i].name = QStringLiteral("Window <%1>").arg(i + 1);
            windows[i].tabs = QStringList {"Live", "Maps"};
            const QString name = QStringLiteral("window.n%1").arg(i);
            shell().windows()->addWindow(name, {{"title", windows[i].name}}, &windows[i]);
        }
        shell().windows()->setCurrentWindow("window.n0");
    }
    // The plugin is looked up by name on each call; qobject_cast gives null if the object is
    // absent or of another type. The first test asserts on that, the others use the result
    // directly.
    QQuickAccessManager *quick()
    {
        return qobject_cast<QQuickAccessManager *>(shell().plugins()->object("QuickAccessManager"));
    }
    QuickAccessItemInterface *function(const QString &code) { return quick()->item(code); }

    // The entries of a listing as "object|text", "-" for an element without object.
    QStringList listing(const QString &code)
    {
        // The list is filled into a scratch document under a root of its own. An element without
        // an object still yields a row, so a position in the result equals the index that invoke()
        // takes.
        QDomDocument document;
        QDomElement root = document.createElement("item");
        document.appendChild(root);
        function(code)->fillList(root);
        QStringList rows;
        // Only direct children are walked, whatever their tag name; items nested deeper would not
        // become rows.
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            rows << (e.hasAttribute("object") ? e.attribute("object") + "|" + e.attribute("text")
                                              : QStringLiteral("-"));
        return rows;
    }

    QString currentView()
    {
        // Asks for the current window at the time of the call, so after a window switch it reports
        // the view of the new window.
        return shell().windows()->windowState(shell().windows()->currentWindow())->view();
    }

    StubWindow windows[2];
};

TEST_F(QuickAccess, TheManagerHoldsTheThirteenFunctionsAndTheirActions)
{
    ASSERT_NE(quick(), nullptr);
    QStringList codes = quick()->codes();
    // Both lists are sorted because the order in which codes() returns them is not part of the
    // check.
    codes.sort();
    QStringList expected {"monitors", "layouts", "cameras", "quickcurrent", "quickcurrenttab",
        "quickcurrentdevice", "quickcurrentcamera", "quickshowcamera", "quickcurrentaudio",
        "quickrecallpreset", "quicksavepreset", "quickinputs", "quickoutputs"};
    expected.sort();
    EXPECT_EQ(codes, expected);
    // A sample of six functions with their user-visible text, icon name and whether they work on
    // the current device.
    const struct
    {
        const char *code, *text, *icon;
        bool device;
    } rows[] = {
        {"monitors", "Show window", "monitor", false},
        {"layouts", "Set current layout", "layout", true},
        {"cameras", "Show camera from current device", "video", true},
        {"quickshowcamera", "Show camera", "video", false},
        {"quicksavepreset", "Save preset", "preset_save", true},
        {"quickoutputs", "Set output", "output", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        // An ASSERT, because the next lines dereference the result.
        ASSERT_NE(function(row.code), nullptr);
        EXPECT_EQ(function(row.code)->text(), row.text);
        EXPECT_EQ(function(row.code)->iconName(), row.icon);
        EXPECT_EQ(function(row.code)->usesCurrentDevice(), row.device);
    }
    // A code that is taken is refused even for a new object, and a null item is refused even under
    // a free code. The test keeps ownership of the refused object.
    auto extra = std::make_unique<QQuickAccessItemMonitors>(services());
    EXPECT_FALSE(quick()->addItem("monitors", extra.get()));
    EXPECT_FALSE(quick()->addItem("other", nullptr));

    // An action of a code opens the dialog for it; an unknown code is mute.
    QSignalSpy starts(quick(), &QQuickAccessManager::startEdit);
    // The part after the dot is the function's code; the action takes its text from that function.
    std::unique_ptr<QAction> layouts(
        shell().actions()->createAction(nullptr, "QuickAccessAction.layouts", {}));
    ASSERT_NE(layouts, nullptr);
    EXPECT_EQ(layouts->text(), "Set current layout");
    layouts->trigger();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts.at(0).at(0).toString(), "layouts");
    // An unknown code still yields an action, but one without text. Neither triggering it nor
    // calling activate() directly emits startEdit, so the count stays at 1.
    std::unique_ptr<QAction> none(
        shell().actions()->createAction(nullptr, "QuickAccessAction.none", {}));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->text().isEmpty());
    none->trigger();
    quick()->activate("none");
    EXPECT_EQ(starts.size(), 1);
    // The trigger above opened the dialog, so it is closed again before the fixture goes away.
    quick()->dialog()->hide();
}

TEST_F(QuickAccess, TheDelayIsStoredInMillisecondsAndAStoredZeroKeepsTheDefault)
{
    EXPECT_EQ(quick()->delay(), 1000);
    QSignalSpy delays(quick(), &QQuickAccessManager::delayChanged);
    // Goes through the property by name, as seconds turned into milliseconds: 0.25 * 1000 rounds
    // to 250. setProperty() reports an unknown name only by its return value, so the getter check
    // below is what proves the name.
    quick()->setProperty("delay", qRound(0.25 * 1000));
    EXPECT_EQ(quick()->delay(), 250);
    ASSERT_EQ(delays.size(), 1);
    EXPECT_EQ(QSettingsLocal("quickAccessDialog").value("delay").toInt(), 250);

    // A second manager stands for the next start of the program: it has seen no setter call, so
    // 250 can only come from the stored settings.
    QQuickAccessManager restored(services());
    restored.readDelay();
    EXPECT_EQ(restored.delay(), 250);
    // Zero would mean no pause to type a second digit; reading it back leaves the built-in 1000 in
    // place.
    QSettingsLocal("quickAccessDialog").setValue("delay", 0);
    QQuickAccessManager zero(services());
    zero.readDelay();
    EXPECT_EQ(zero.delay(), 1000);
}

TEST_F(QuickAccess, ShowCameraNumbers32PerRecorderWithGapsWithoutRows)
{
    // static_cast does no check; it relies on this code being registered with exactly this class.
    auto *show = static_cast<QQuickAccessItemShowCamera *>(function("quickshowcamera"));
    show->setListSource([this] { return tree; });
    const QStringList rows = listing("quickshowcamera");
    // Two recorders with 32 places each. Camera c of recorder r sits at r * 32 + c, so a camera
    // keeps its number when another recorder has fewer channels.
    ASSERT_EQ(rows.size(), 64);
    EXPECT_EQ(rows.at(0), path("pelk.a", 0) + "|PELK.A - Camera 0");
    EXPECT_EQ(rows.at(3), path("pelk.a", 3) + "|PELK.A - Camera 3");
    for (int i = 4; i < 32; ++i)
        EXPECT_EQ(rows.at(i), "-") << i;
    // Recorder 1, camera 0: 1 * 32 + 0 = 32.
    EXPECT_EQ(rows.at(32), path("pelk.b", 0) + "|PELK.B - Camera 0");

    // The list's numbers count every element: the second recorder starts at 33.
    QDomDocument document;
    QDomElement root = document.createElement("item");
    document.appendChild(root);
    show->fillList(root);
    QQuickAccessDialogModel model(services());
    // Elements without an object get no model row but still use up a number. Of 64 elements five
    // rows remain, and the one at position 32 carries the number 33.
    fillXmlItemModel(&model, root, false);
    QStringList numbers;
    for (int row = 0; row < model.rowCount(); ++row)
        numbers << model.index(row, 0).data().toString();
    EXPECT_EQ(numbers, (QStringList {"1", "2", "3", "4", "33"}));

    // Index 32 is the entry numbered 33. The run changes both the current channel and the view in
    // the current window.
    EXPECT_TRUE(show->invoke(32));
    EXPECT_EQ(shell().current()->videoChannel(), path("pelk.b", 0));
    EXPECT_EQ(currentView(), path("pelk.b", 0));
    // The first index on either side of the valid range 0 to 63.
    for (int index : {-1, 64})
        EXPECT_FALSE(show->invoke(index)) << index;
}

TEST_F(QuickAccess, DeviceBoundFunctionsListTheCurrentDevicesChannels)
{
    // No device is current yet, so there is nothing to list and index 0 is refused.
    EXPECT_TRUE(listing("cameras").isEmpty());
    EXPECT_FALSE(function("cameras")->invoke(0));
    shell().current()->setDevice("pelk.a");
    EXPECT_EQ(listing("cameras").size(), 4);
    EXPECT_TRUE(function("cameras")->invoke(1));
    EXPECT_EQ(currentView(), path("pelk.a", 1));
    EXPECT_EQ(shell().current()->videoChannel(), path("pelk.a", 1));
    EXPECT_FALSE(function("cameras")->invoke(4));

    // The rows are not looked at; the call fills the function's list before invoke(3) picks from
    // it.
    listing("quickcurrentcamera");
    EXPECT_TRUE(function("quickcurrentcamera")->invoke(3));
    EXPECT_EQ(shell().current()->videoChannel(), path("pelk.a", 3));
    // Unlike "cameras", this function moves only the current channel: the view is still camera 1
    // from the step before.
    EXPECT_EQ(currentView(), path("pelk.a", 1));

    // "layouts": the recorder's layout items at every depth, in order.
    const QStringList layouts = listing("layouts");
    ASSERT_FALSE(layouts.isEmpty());
    QStringList ids;
    // elementsByTagName() returns descendants of every depth in document order, which is the order
    // the flat list has to match.
    const QDomNodeList all = item("layoutGroup.pelk.a").elementsByTagName("item");
    for (int i = 0; i < all.size(); ++i)
        ids << all.at(i).toElement().attribute("object");
    QStringList listed;
    // Keeps the object part in front of the first bar and drops the text.
    for (const QString &row : layouts)
        listed << row.section('|', 0, 0);
    EXPECT_EQ(listed, ids);
    // Guards ids.last() and the index ids.size() - 1, which would be -1 for an empty list.
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_TRUE(function("layouts")->invoke(ids.size() - 1));
    EXPECT_EQ(currentView(), ids.last());
    EXPECT_FALSE(function("layouts")->invoke(ids.size()));
}

TEST_F(QuickAccess, WindowsTabsAndDevicesAreChosenByNumber)
{
    EXPECT_EQ(listing("quickcurrent").size(), 2);
    EXPECT_TRUE(function("quickcurrent")->invoke(1));
    EXPECT_EQ(shell().windows()->currentWindow(), "window.n1");
    EXPECT_FALSE(function("quickcurrent")->invoke(2));

    // The same call toggles: the window starts hidden, the first run shows it and the second hides
    // it.
    EXPECT_TRUE(function("monitors")->invoke(0));
    EXPECT_TRUE(windows[0].shown);
    EXPECT_TRUE(function("monitors")->invoke(0));
    EXPECT_FALSE(windows[0].shown);

    // The tabs are those of window.n1 because the "quickcurrent" run above made it current; moving
    // that step would change the ids expected here.
    EXPECT_EQ(
        listing("quickcurrenttab"), (QStringList {"tab0.window.n1|Live", "tab1.window.n1|Maps"}));
    EXPECT_TRUE(function("quickcurrenttab")->invoke(1));
    EXPECT_EQ(windows[1].tab, 1);
    EXPECT_FALSE(function("quickcurrenttab")->invoke(2));

    // The devices in id order: the console itself, then the recorders.
    EXPECT_EQ(devices()->deviceIds(), (QStringList {"kiv", "pelk.a", "pelk.b"}));
    EXPECT_EQ(listing("quickcurrentdevice").size(), 3);
    // Index 2 is the third id in the order just checked, pelk.b.
    EXPECT_TRUE(function("quickcurrentdevice")->invoke(2));
    EXPECT_EQ(shell().current()->device(), "pelk.b");
    EXPECT_FALSE(function("quickcurrentdevice")->invoke(3));
}

TEST_F(QuickAccess, PresetsComeFromTheCamerasTableOrAreTheGenericTen)
{
    PtzCamera camera(shell().app(), path("pelk.a", 0), 1);
    shell().current()->setVideoChannel(camera.path());
    QStringList generic;
    // With no preset named, the list falls back to presets 0 to 9, where row and preset number are
    // the same.
    for (int i = 0; i < 10; ++i)
        generic << QString("PtzPreset.recall.%1|Preset %1").arg(i);
    EXPECT_EQ(listing("quickrecallpreset"), generic);
    EXPECT_TRUE(function("quickrecallpreset")->invoke(9));
    // take() hands over the messages since the last call, so each step sees only its own.
    EXPECT_EQ(camera.take(), QStringList {"PtzPresetRecallMsg 9"});
    EXPECT_FALSE(function("quickrecallpreset")->invoke(10));

    camera.service()->setPresetName(3, "Door");
    camera.service()->setPresetName(7, "Gate");
    // As soon as names exist, only named presets are listed and the row no longer equals the
    // preset number: row 0 recalls preset 3 and row 1 recalls preset 7.
    EXPECT_EQ(listing("quickrecallpreset"),
        (QStringList {"PtzPreset.recall.3|Door", "PtzPreset.recall.7|Gate"}));
    EXPECT_TRUE(function("quickrecallpreset")->invoke(0));
    EXPECT_TRUE(function("quickrecallpreset")->invoke(1));
    EXPECT_EQ(camera.take(), (QStringList {"PtzPresetRecallMsg 3", "PtzPresetRecallMsg 7"}));

    EXPECT_EQ(listing("quicksavepreset"),
        (QStringList {"PtzPreset.save.3|Door", "PtzPreset.save.7|Gate"}));
    EXPECT_TRUE(function("quicksavepreset")->invoke(1));
    EXPECT_EQ(camera.take(), QStringList {"PtzPresetSaveMsg 7"});
}

TEST_F(QuickAccess, AnInputIsCommittedOnceAndAnOutputSwitchedThroughItsAction)
{
    QIfHolder<IfDeviceInfo> info;
    // device() fills the holder through its slot; the test has to stop here if that fails, as the
    // holder is dereferenced next.
    ASSERT_TRUE(devices()->device("pelk.a", info.slot()));
    info->setMask("input", firstBits(1), 1, -1);
    info->setMask("output", firstBits(1), 1, -1);
    // The paths come from the device information, so the served channels below answer under the
    // same names the functions look up.
    const QString inputPath = info->channelPath("input", 0, -1);
    const QString outputPath = info->channelPath("output", 0, -1);
    ServedChannel<IfInputService> input(shell().app(), inputPath);
    ServedChannel<IfOutputService> output(shell().app(), outputPath);
    // The input goes on and off before the function runs. The first invoke(0) then commits it, and
    // the second returns false because it is already committed.
    input->setActive(true);
    input->setActive(false);
    shell().current()->setDevice("pelk.a");

    EXPECT_EQ(listing("quickinputs").size(), 1);
    EXPECT_TRUE(function("quickinputs")->invoke(0));
    EXPECT_TRUE(input.user<IfInput>()->isCommitted());
    EXPECT_FALSE(function("quickinputs")->invoke(0));

    EXPECT_EQ(listing("quickoutputs").size(), 1);
    EXPECT_TRUE(function("quickoutputs")->invoke(0));
    EXPECT_EQ(output.take(), QStringList {"SetOutput 1"});
    // There is one output, so index 1 is just past the end.
    EXPECT_FALSE(function("quickoutputs")->invoke(1));
}

// The dialog.

class QuickAccessDialog : public QuickAccess
{
protected:
    // Short, so that tests waiting for the timer finish quickly. Tests about keys raise it to a
    // minute to keep the timer out of the result.
    QuickAccessDialog() { quick()->setDelay(30); }

    QQuickAccessDialog *dialog() { return quick()->dialog(); }
    QLineEdit *edit() { return dialog()->findChild<QLineEdit *>("quickAccessDialogLineEdit"); }
    QLabel *deviceLabel() { return dialog()->findChild<QLabel *>("quickAccessDialogDevice"); }
    QCompleter *completer()
    {
        return dialog()->findChild<QCompleter *>("quickAccessDialogCompleter");
    }
    // Takes the same entry point as the actions do, so the start signal and the dialog set-up are
    // part of each test.
    void open(const QString &code) { quick()->activate(code); }
    bool waitRun()
    {
        // Returns false if the number has not run within 5000 ms; callers assert on it before
        // looking at the effect.
        return waitFor([this] { return !dialog()->isPending(); }, 5000);
    }
};

TEST_F(QuickAccessDialog, ANumberRunsAfterThePauseAndItsRowShowsInTheToolTip)
{
    open("quickcurrent");
    ASSERT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->findChild<QLabel *>("quickAccessDialogInfo")->text(), "Set current window");
    EXPECT_TRUE(deviceLabel()->text().isEmpty());
    EXPECT_EQ(completer()->completionModel()->rowCount(), 2);
    QTest::keyClick(edit(), Qt::Key_2);
    EXPECT_TRUE(dialog()->editTimer().isActive());
    // The interval is the manager's delay as set by the fixture.
    EXPECT_EQ(dialog()->editTimer().interval(), 30);
    ASSERT_TRUE(waitRun());
    // The typed 2 becomes index 1, which is window.n1.
    EXPECT_EQ(shell().windows()->currentWindow(), "window.n1");
    EXPECT_FALSE(dialog()->isVisible());
    // The title is a name of the user's: escaped, shown as it stands.
    EXPECT_EQ(dialog()->lastToolTip(), "<p style='white-space:pre'><H1>Window &lt;2&gt;</H1></p>");
}

TEST_F(QuickAccessDialog, DigitsWithinTheDelayAddUpAndAWrongNumberIsInvalid)
{
    open("quickcurrent");
    QTest::keyClick(edit(), Qt::Key_1);
    QTest::keyClick(edit(), Qt::Key_2);
    // The digits form one number, 12, hence index 11 in a list of two. Had the 2 run by itself,
    // window.n1 would be current at the end.
    EXPECT_EQ(edit()->text(), "12");
    ASSERT_TRUE(waitRun());
    EXPECT_EQ(
        dialog()->lastToolTip(), "<p style='white-space:pre'><H1>Invalid function !</H1></p>");
    EXPECT_EQ(shell().windows()->currentWindow(), "window.n0");

    open("quickcurrent");
    // Typing 0 gives an index of -1, which counts as invalid just like a number that is too large.
    QTest::keyClick(edit(), Qt::Key_0);
    ASSERT_TRUE(waitRun());
    EXPECT_TRUE(dialog()->lastToolTip().contains("Invalid function !"));
}

TEST_F(QuickAccessDialog, EnterAndOtherKeysRunAtOnceAndEscapeOnlyCloses)
{
    quick()->setDelay(60000);
    // Enter.
    open("quickcurrent");
    QTest::keyClick(edit(), Qt::Key_2);
    QTest::keyClick(edit(), Qt::Key_Return);
    // Checked without waiting: the key runs the number synchronously, and the minute-long delay
    // rules out the timer.
    EXPECT_FALSE(dialog()->isPending());
    EXPECT_EQ(shell().windows()->currentWindow(), "window.n1");

    // A letter runs what is typed and is not typed itself.
    open("quickcurrent");
    // window.n1 is current from the step before, so the return to window.n0 shows that the 1 was
    // really run.
    QTest::keyClick(edit(), Qt::Key_1);
    QTest::keyClick(edit(), Qt::Key_A);
    EXPECT_FALSE(dialog()->isPending());
    EXPECT_EQ(edit()->text(), "1");
    EXPECT_EQ(shell().windows()->currentWindow(), "window.n0");

    // Escape: nothing runs, the dialog hides.
    open("quickcurrent");
    // A run would switch to window.n1, so the unchanged window.n0 below shows that the typed
    // number was dropped.
    QTest::keyClick(edit(), Qt::Key_2);
    QTest::keyClick(edit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_TRUE(edit()->text().isEmpty());
    EXPECT_FALSE(dialog()->editTimer().isActive());
    EXPECT_EQ(shell().windows()->currentWindow(), "window.n0");
}

TEST_F(QuickAccessDialog, AnotherFunctionWhileANumberIsTypedRunsTheNumberFirst)
{
    quick()->setDelay(60000);
    open("quickcurrent");
    QTest::keyClick(edit(), Qt::Key_2);
    // Opening another function flushes the pending 2 first. The order matters, as the new function
    // lists the tabs of window.n1, which is current only after that run.
    open("quickcurrenttab");
    EXPECT_EQ(shell().windows()->currentWindow(), "window.n1");
    EXPECT_EQ(dialog()->findChild<QLabel *>("quickAccessDialogInfo")->text(), "Set current tab");
    EXPECT_TRUE(edit()->text().isEmpty());
    EXPECT_TRUE(dialog()->isPending());

    // Choosing in the drop-down runs that entry.
    QAbstractItemModel *rows = completer()->completionModel();
    ASSERT_EQ(rows->rowCount(), 2);
    // Emitted by hand in place of a click in the list; passing a QModelIndex selects that overload
    // of the signal. Row 1 is the second tab.
    emit completer()->activated(rows->index(1, 0));
    EXPECT_FALSE(dialog()->isPending());
    EXPECT_EQ(windows[1].tab, 1);
    EXPECT_EQ(dialog()->lastToolTip(), "<p style='white-space:pre'><H1>Maps</H1></p>");
}

TEST_F(QuickAccessDialog, AnEmptyListSaysWhyAndTheDeviceShows)
{
    open("cameras");
    QQuickAccessDialogModel *model = dialog()->model();
    ASSERT_EQ(model->rowCount(), 1);
    // The reason takes the place of the entries as a single row, with its text in column 1; column
    // 0 is the one for numbers.
    EXPECT_EQ(model->index(0, 1).data().toString(), "No server selected !");
    EXPECT_TRUE(deviceLabel()->text().isEmpty());

    shell().current()->setDevice("pelk.a");
    open("quickinputs");
    ASSERT_EQ(dialog()->model()->rowCount(), 1);
    // With a device chosen but no inputs on it, the row gives a different reason.
    EXPECT_EQ(dialog()->model()->index(0, 1).data().toString(), "No items available");
    EXPECT_EQ(deviceLabel()->text(), "PELK.A");
    QTest::keyClick(edit(), Qt::Key_Escape);
}

TEST_F(QuickAccessDialog, TheDialogReopensWhereItWasDragged)
{
    open("quickcurrent");
    dialog()->move(QPoint(120, 90));
    // The position is stored some time after the move. It is compared with where the frame really
    // is, not with (120, 90), because the platform may place the window elsewhere.
    ASSERT_TRUE(waitFor(
        [this] { return dialog()->storedPosition() == dialog()->frameGeometry().topLeft(); },
        5000));
    const QPoint stored = dialog()->storedPosition();
    EXPECT_EQ(QSettingsLocal("quickAccessDialog").value("position").toPoint(), stored);
    QTest::keyClick(edit(), Qt::Key_Escape);

    // The new manager has its own dialog, so its position can only come from the settings.
    QQuickAccessManager other(services());
    other.createDialog();
    EXPECT_EQ(other.dialog()->storedPosition(), stored);
    EXPECT_EQ(other.dialog()->pos(), stored);
}

} // namespace
