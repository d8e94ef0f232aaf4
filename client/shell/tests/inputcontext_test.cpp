// The input context, the main menu, the current item and the action that
// switches the input context.

#include "fakeservices.h"
#include "tests/support/client/shell/fakeshell.h"

#include "client/shell/actionmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/shellfactories.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// The steps build on each other: the counts of both signals run on from the first setContext() to
// the last restoreContext().
TEST(InputDeviceContext, NamesSetContextAndTheTemporaryTextContext)
{
    QInputDeviceContext input;
    // 9 and -1 lie outside the known contexts and must fall back to the default names rather than
    // fail.
    const std::vector<std::tuple<int, QString, QString>> names {{0, "default", "default"},
        {1, "ptz", "PTZ"}, {2, "view", "View"}, {3, "zoom", "Zoom"}, {4, "text", "Text"},
        {9, "default", "default"}, {-1, "default", "default"}};
    for (const auto &[value, name, display] : names) {
        EXPECT_EQ(input.contextName(InputContext(value)), name) << value;
        EXPECT_EQ(input.contextDisplayName(InputContext(value)), display) << value;
    }
    // The match is by internal name and is case-sensitive, so the display name "PTZ" gives 0, the
    // default context, just as empty and unknown text do.
    for (const auto &[text, value] : std::vector<std::pair<QString, int>> {
             {"ptz", 1}, {"view", 2}, {"zoom", 3}, {"text", 4}, {"PTZ", 0}, {"", 0}, {"x", 0}})
        EXPECT_EQ(input.contextFromName(text), value) << qPrintable(text);

    QSignalSpy changed(&input, &QInputDeviceContext::contextChanged);
    QSignalSpy invoked(&input, &QInputDeviceContext::setContextInvoked);
    input.setContext(QString("ptz"));
    input.setContext(InputContextPtz); // the same context: invoked only
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(invoked.count(), 2);

    input.restoreContext(); // nothing saved: nothing
    EXPECT_EQ(input.context(), InputContextPtz);
    // Saves the ptz context before switching to text, so that restoreContext() has something to
    // return to.
    input.setTemporaryTextContext();
    EXPECT_EQ(input.context(), InputContextText);
    // A second save would overwrite ptz with text, and the restore below would then stay in the
    // text context.
    input.setTemporaryTextContext(); // in text with ptz saved: nothing
    EXPECT_EQ(changed.count(), 2);
    input.restoreContext();
    EXPECT_EQ(input.context(), InputContextPtz);
    // The first restore used up the saved context, so this one does nothing. That leaves three
    // changes in all: to ptz, to text and back to ptz.
    input.restoreContext();
    EXPECT_EQ(input.context(), InputContextPtz);
    EXPECT_EQ(changed.count(), 3);
}

// An action can be added as an object or by its registered name. The name is looked up in the
// shell's action service, which therefore has to be set before the first name is added.
TEST(MainMenu, AddsEachActionOnceAndOnlyRegisteredNames)
{
    FakeShell shell;
    QActionManager actions;
    actions.init();
    actions.registerAction(
        "logViewAction", "Server", "Logs", "log", new QActionFactory<RecordingAction>(&shell, 3));
    shell.actionService = &actions;
    QMainMenu menu(shell);
    QSignalSpy changed(&menu, &QMainMenu::actionsChanged);

    QAction separator(nullptr);
    separator.setSeparator(true);
    menu.addAction(&separator);
    menu.addAction(&separator);
    EXPECT_EQ(changed.count(), 1);
    // Goes through the meta-object, so the overload taking a name must stay invokable with exactly
    // one QString.
    QMetaObject::invokeMethod(&menu, "addAction", Q_ARG(QString, "logViewAction"));
    // An unknown name adds no entry and sends no signal: the count stays at two, one for the
    // separator and one for the log action.
    menu.addAction(QString("NotRegistered"));
    const QList<QAction *> list = menu.menuActions();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0), &separator);
    // An action the menu creates from a name becomes its child and is deleted with it; the
    // separator stays the test's own.
    EXPECT_EQ(list.at(1)->parent(), &menu);
    EXPECT_EQ(changed.count(), 2);
}

TEST(CurrentItem, SettersIgnoreRepeatsAndAConnectionChangeClearsTheChannels)
{
    FakeConnection connection;
    QCurrentItem current(&connection);
    QSignalSpy device(&current, &QCurrentItem::deviceChanged);
    QSignalSpy video(&current, &QCurrentItem::videoChannelChanged);
    QSignalSpy audio(&current, &QCurrentItem::audioChannelChanged);

    current.setDevice("dvr1");
    current.setDevice("dvr1");
    // An empty device is ignored and "dvr1" stays, whereas the channels below can become empty.
    current.setDevice(QString());
    EXPECT_EQ(current.device(), "dvr1");
    EXPECT_EQ(device.count(), 1);
    // The property and the setter get the same value, so the two writes together give one signal.
    current.setProperty("videoChannel", "video..live..0..dvr1..1");
    current.setVideoChannel("video..live..0..dvr1..1");
    current.setAudioChannel("audio..live..0..dvr1..0");
    EXPECT_EQ(video.count(), 1);
    EXPECT_EQ(audio.count(), 1);

    // Channels are dropped when the connection state changes, but the device is kept. Each channel
    // signal now stands at two: one for setting and one for clearing.
    connection.setState(Connected);
    EXPECT_EQ(current.videoChannel(), "");
    EXPECT_EQ(current.audioChannel(), "");
    EXPECT_EQ(current.device(), "dvr1");
    EXPECT_EQ(video.count(), 2);
    EXPECT_EQ(audio.count(), 2);
    connection.setState(Disconnected); // already empty: silent
    EXPECT_EQ(video.count(), 2);
    current.setVideoChannel(QString());
    EXPECT_EQ(video.count(), 2);
}

// The services are declared before the action's parent, so the action is destroyed while the input
// context and the icon manager still exist.
TEST(InputDeviceContextChangeAction, SwitchesTheContextAndFollowsItWithItsIcon)
{
    FakeShell shell;
    QInputDeviceContext input;
    QIconManager icons;
    shell.inputService = &input;
    shell.iconService = &icons;
    // The picture is fully transparent, so any colour seen later comes from the background of the
    // active variant.
    QImage zoom(8, 8, QImage::Format_ARGB32);
    zoom.fill(Qt::transparent);
    icons.setIcon("zoom", zoom);
    QInputDeviceContextChangeActionFactory factory(&shell, 3);
    QObject parent;
    // The part after the dot selects the context, here "zoom".
    QAction *action = factory.create(&parent, "InputDeviceContextChangeAction.zoom", {});
    ASSERT_NE(action, nullptr);
    auto *change = static_cast<QInputDeviceContextChangeAction *>(action);
    EXPECT_EQ(change->contextName(), "zoom");
    EXPECT_EQ(change->context(), InputContextZoom);
    EXPECT_EQ(action->text(), "Zoom");
    // Asks the action for its icon on each call, because the action replaces the icon when the
    // context changes.
    const auto centre = [&] { return action->icon().pixmap(8, 8).toImage().pixel(4, 4); };
    EXPECT_EQ(centre(), qRgba(0, 0, 0, 0)); // inactive: the picture itself

    // Triggering sets the context on the input service, and the icon then turns active. The
    // expected colour is the same active background that the icon manager's test checks, so
    // changing it means changing both tests.
    action->trigger();
    EXPECT_EQ(input.context(), InputContextZoom);
    EXPECT_EQ(centre(), qRgba(188, 111, 0, 255)); // active
    // The context is changed past the action here, so the icon can return to the plain picture
    // only if the action listens to the input context.
    input.setContext(InputContextPtz);
    EXPECT_EQ(centre(), qRgba(0, 0, 0, 0));
}
