// The shell's built-in icons, the services that follow the connection and the
// services bundle of the shell.

#include "client/shell/consolerootinterface.h"
#include "client/shell/consoleservices.h"
#include "client/shell/iconmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/window/kivfixture.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QMouseEvent>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;

// Each test builds a shell of its own in a KivFixture and asks it directly, with no server behind
// it. What would come from outside is made by hand: the connection manager's signal is emitted by
// the test, and mouse events are sent straight to a widget. Both are checked right after they are
// raised, with no event loop in between, so the shell has to react within the call. The remaining
// tests compare what the shell's accessors return, for icons, for managers it lacks, and for the
// bundle resolved from it.
TEST(ShellIcons, EveryCatalogueIconNameHasABuiltInPicture)
{
    KivFixture fixture;
    QIconManager *icons = fixture.shell().icons();
    const QStringList names = icons->iconNames();
    // The list holds C strings, so each turn builds a QString of its own; that is why the loop
    // variable is a value and not a reference.
    for (const QString name : {"live", "browse", "config", "web", "toolbar", "log", "layout",
             "toolbox", "pelk", "archive", "locked", "disconnect", "keyboard", "close", "monitor",
             "forward", "back", "ptz", "zoom_in", "focus_far", "iris_close", "dock", "folder",
             "windows", "left", "speed_fast", "play_forw", "view", "zoom", "info", "icon"}) {
        EXPECT_TRUE(names.contains(name)) << qPrintable(name);
        // QIcon may hand out a pixmap smaller than the one asked for, and a null icon gives an
        // empty one. Comparing the size with 32 x 32 therefore catches both a missing picture and
        // one that is too small.
        const QImage picture = icons->icon(name).pixmap(32, 32).toImage();
        EXPECT_EQ(picture.size(), QSize(32, 32)) << qPrintable(name);
    }
    // A preset's icon is its operation's picture.
    EXPECT_FALSE(icons->icon("preset_recall.3").isNull());
    EXPECT_FALSE(icons->icon("live", IconActive).isNull());
    // The reserved picture of the console itself is not offered.
    EXPECT_FALSE(names.contains("kiv"));
}

TEST(ShellServices, WithoutTheLayersAboveThereIsNoGridLayoutOrEmapManager)
{
    KivFixture fixture;
    // Null is the expected answer here, so code that asks the shell for these managers has to cope
    // with their absence.
    EXPECT_EQ(fixture.shell().gridLayoutManager(), nullptr);
    EXPECT_EQ(fixture.shell().emapManager(), nullptr);
    EXPECT_EQ(fixture.shell().emaps(), nullptr);
}

TEST(ShellServices, WindowStatesAndTheCurrentItemFollowTheConnectionManager)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    shell.current()->setDevice("dvr1");
    shell.current()->setVideoChannel("video..live..0..dvr1..1");
    // The state object is fetched by its window name and given a view first; without that, the
    // empty view expected below would prove nothing.
    QWindowState *state = shell.windows()->windowStateObject("window.n1");
    state->setView("live");

    // The console is disconnected: a state change drops the views.
    emit shell.connection()->connectionStateChanged(Disconnected);
    // Read straight after the signal: a queued slot would not have run yet, so the view has to be
    // dropped inside the emission.
    EXPECT_EQ(state->view(), "");
    emit shell.connection()->connectionStateChanged(false);
    // After both emissions the current channel is cleared while the current device stays, although
    // the channel's path names that same device.
    EXPECT_EQ(shell.current()->videoChannel(), "");
    EXPECT_EQ(shell.current()->device(), "dvr1");
}

TEST(ShellServices, TheServicesBundleOfTheShellHoldsTheShellsOwnServices)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    QString missing;
    // An empty optional means that the bundle could not be put together; the text left in missing
    // then goes into the failure message. The ASSERT has to come before the dereference below.
    const std::optional<QConsoleServices> services = QConsoleServices::resolve(&shell, &missing);
    ASSERT_TRUE(services.has_value()) << qPrintable(missing);
    const QConsoleServices &s = *services;
    // The pairs are compared as plain addresses. A base class part can lie at another address than
    // the whole object, so the shell is cast to the wanted interface before it turns into a void
    // pointer; without the cast the first two rows could differ although the object is the same.
    const std::vector<std::pair<const void *, const void *>> same {
        {&s.shell(), static_cast<KivInterface *>(&shell)},
        {&s.root(), static_cast<ConsoleRootInterface *>(&shell)}, {&s.app(), shell.app()},
        {&s.taskScheduler(), shell.taskScheduler()}, {&s.guiThread(), shell.guiThread()},
        {&s.cmdLine(), shell.cmdLine()}, {&s.appLog(), shell.appLog()},
        {&s.settings(), shell.settings()}, {&s.actionManager(), shell.actionManager()},
        {&s.viewManager(), shell.viewManager()}, {&s.admin(), shell.admin()},
        {&s.windows(), shell.windows()}, {&s.mainMenu(), shell.mainMenu()},
        {&s.icons(), shell.icons()}, {&s.messageCenter(), shell.messageCenter()},
        {&s.pluginManager(), shell.pluginManager()}, {&s.input(), shell.input()},
        {&s.connection(), shell.connection()}, {&s.dealerData(), shell.dealerData()},
        {&s.current(), shell.current()}};
    // The index in the message counts the rows above from 0, so "service 3" is the task scheduler.
    // EXPECT lets the loop go on and report each row that differs.
    for (size_t i = 0; i < same.size(); ++i)
        EXPECT_EQ(same[i].first, same[i].second) << "service " << i;

    ConsoleRootInterface &root = s.root();
    EXPECT_EQ(root.programFolder(), fixture.app().applicationFolder());
    EXPECT_EQ(root.logView(), shell.logView());
    EXPECT_EQ(root.toolboxWindow(), nullptr);
    EXPECT_FALSE(root.isExiting());
}

TEST(ShellServices, PointerHandlersHearTheShellsMouseEventsUntilTheirReceiverGoes)
{
    KivFixture fixture;
    // Held by pointer so that the test can destroy the receiver halfway, while the shell and the
    // widget live on.
    auto receiver = std::make_unique<QObject>();
    QStringList heard;
    QConsolePointerHandlers handlers;
    handlers.moved = [&](QWidget *, QMouseEvent *) { heard.append("moved"); };
    handlers.released = [&](QWidget *, QMouseEvent *) { heard.append("released"); };
    fixture.shell().connectPointer(receiver.get(), handlers);

    // A top-level widget, so that no event reaches a parent as well.
    QWidget widget;
    widget.show();
    const QPointF at(3, 4);
    // One event object serves twice, here and after the receiver has gone: sendEvent does not take
    // ownership of it.
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent returns after delivery, so the list is complete at the next line. The press goes
    // out between the other two and must leave no entry, as no handler was set for it.
    for (QMouseEvent *event : {&move, &press, &release})
        QCoreApplication::sendEvent(&widget, event);
    EXPECT_EQ(heard, (QStringList {"moved", "released"}));

    // The handlers still exist as a local variable; only the receiver has gone. A third entry
    // after the next move would mean that the connection had outlived it.
    receiver.reset();
    QCoreApplication::sendEvent(&widget, &move);
    EXPECT_EQ(heard.size(), 2);
}
