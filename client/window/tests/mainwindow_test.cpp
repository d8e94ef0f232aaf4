// The operator window: its page for every connection state, the close on a
// disconnect it was told to end with, its title, and the main view's tabs,
// panels and tool areas rebuilt from the settings after a new connection.

#include "client/widgets/balloontooltip.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "client/window/mainviewbase.h"
#include "client/window/mainviewheader.h"
#include "client/window/mainviewpanel.h"
#include "client/window/mainviewpanelitem.h"
#include "client/window/mainviewtoolbar.h"
#include "client/window/mainviewwidget.h"
#include "client/window/toolareaview.h"
#include "client/window/toolboxview.h"
#include "client/window/windowcurraction.h"
#include "client/window/windowshowaction.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"
#include "tests/support/framework/logintestserver.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::TestView;

namespace {

// Follows the operator window through connecting, losing the connection and connecting again, and
// checks which page, tabs, panels and title it has at each point. SetUp registers views and an
// action but does not connect, since the changes of state are themselves under test; makeWindow()
// builds, shows and registers a window. A change of connection state replaces the window's page,
// so pointers into an old page must be fetched again afterwards. Menus and dialogs are either
// answered by a responder or run their own loops while a timer cuts the connection.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *type : {"ConnectionView", "ConnectionBeginView", "ConnectionEndView"})
            tolmarc::test::registerTestView(&shell(), type, "", "", 0);
        // Registered as a main tab with the text "Reports"; the server test expects both the type
        // and this text in the tab bar.
        ASSERT_TRUE(
            tolmarc::test::registerTestView(&shell(), "ReportDataView", "Main", "Reports", 4));
        ASSERT_TRUE(tolmarc::test::registerTestView(&shell(), "Plain", "Other", "Plain", 1));
        ASSERT_TRUE(tolmarc::test::registerTestAction(&shell(), "TestAct", "Server"));
    }
    void TearDown() override
    {
        QPopupRunner::setMenuResponder({});
        // Some tests end the connection themselves or have the server drop it, so there may be
        // nothing left to disconnect.
        if (shell().connection()->isConnected())
            shell().connection()->disconnect();
    }
    QKiv &shell() { return m_fixture.shell(); }
    // The caller owns the window, while the window manager is merely told of it. The local
    // settings use the name with dots replaced: "window.n0" becomes "window_n0".
    std::unique_ptr<QMainApplicationWindow> makeWindow(
        const QString &name, const QWindowSettings &record = QWindowSettings())
    {
        auto window = std::make_unique<QMainApplicationWindow>(m_fixture.services(), name, record,
            shell().settings()->localSettings(QString(name).replace('.', '_')),
            QHash<QString, QVariant> {{"window", name}, {"winnum", 0}});
        // Set here because the first test computes the page's rectangle from this margin of 2.
        window->setMargin(2);
        window->resize(1200, 900);
        window->show();
        shell().windowManager()->addWindow(name, {}, window.get());
        return window;
    }
    // Gives a text in each case, "none" without a page and "?" for a page that is not a view
    // widget, so a wrong page fails the comparison with a readable value.
    static QString pageName(const QMainApplicationWindow &window)
    {
        if (auto *view = qobject_cast<QViewWidget *>(window.page()))
            return view->name();
        return window.page() ? QStringLiteral("?") : QStringLiteral("none");
    }
    static QStringList tabTexts(QTabBar *bar)
    {
        QStringList texts;
        for (int i = 0; i < bar->count(); ++i)
            texts << bar->tabText(i);
        return texts;
    }

    KivFixture m_fixture;
    tolmarc::test::AdminSwitch m_admin {&m_fixture.shell()};
};

TEST_F(MainWindowTest, EachConnectionStateHasItsPage)
{
    auto window = makeWindow("window.n0");
    EXPECT_EQ(pageName(*window), "ConnectionView");
    // The page fills the contents rectangle less two pixels on each of the four sides.
    EXPECT_EQ(window->page()->geometry(), window->contentsRect().adjusted(2, 2, -2, -2));
    QStringList pages;
    // The window serves as context object, so the connection ends with it. The test finishes
    // connected and TearDown disconnects, which would otherwise call the lambda after its captured
    // variables are gone.
    QObject::connect(shell().connection(),
        qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged), window.get(),
        [&](ConnectionState state) {
            pages << QString("%1:%2").arg(state).arg(pageName(*window));
        });
    ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
    ASSERT_TRUE(shell().connection()->disconnect());
    // Connecting passes through states 1 and 2, disconnecting through 3 and 0. At each signal the
    // lambda must already find the new state's page, not the one before.
    EXPECT_EQ(pages,
        QStringList(
            {"1:ConnectionBeginView", "2:MainView", "3:ConnectionEndView", "0:ConnectionView"}));
    // A disconnected window has no global settings to offer.
    EXPECT_EQ(window->globalSettings(), nullptr);

    // Locally no "ReportDataView": that tab is a server's.
    ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
    QMainViewWidget *main = window->mainView();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->tabTypes(), QStringList({"LiveView", "ArchView", "ConfigView"}));
    EXPECT_EQ(window->tabList(), main->tabTypes());
    EXPECT_EQ(window->currTab(), 0);
    // Switching to index 1 shows "ArchView" and must hide the page shown before, as the pages
    // share one place.
    window->setCurrTab(1);
    EXPECT_TRUE(main->pages().value("ArchView")->isVisible());
    EXPECT_FALSE(main->pages().value("LiveView")->isVisible());
}

TEST_F(MainWindowTest, AServerConnectionAddsTheServersTabs)
{
    LoginTestServer server;
    ASSERT_NE(server.port(), 0);
    // The schema is set before connecting, so it is there when the client logs in.
    server.setSchema(
        QStringLiteral("<device name=\"Server\" icon=\"server\"><config></config></device>"));
    auto window = makeWindow("window.n0");
    ASSERT_TRUE(shell().connection()->connect(QStringLiteral("srv"), QStringLiteral("Server"),
        QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("admin"),
        QStringLiteral("S3cret-pw")));
    ASSERT_TRUE(shell().connection()->isTolmarc());
    ASSERT_NE(window->mainView(), nullptr);
    // The report tab takes its place before "ConfigView", not at the end.
    EXPECT_EQ(window->mainView()->tabTypes(),
        QStringList({"LiveView", "ArchView", "ReportDataView", "ConfigView"}));
    EXPECT_EQ(tabTexts(window->mainView()->header()->tabBar()),
        QStringList({"Live View", "Archive browser", "Reports", "Configuration"}));
    // Ended here while the test server still exists; it is destroyed when this function returns,
    // before TearDown runs.
    ASSERT_TRUE(shell().connection()->disconnect());
}

// A real menu and a real dialog of the page run their own loops while the
// server drops the connection under them: the page is replaced only after
// they have ended, and nothing on the stack is freed with it.
TEST_F(MainWindowTest, LosingTheServerUnderAMenuOrADialogOfThePageEndsThemBeforeThePageGoes)
{
    LoginTestServer server;
    ASSERT_NE(server.port(), 0);
    server.setSchema(
        QStringLiteral("<device name=\"Server\" icon=\"server\"><config></config></device>"));
    auto window = makeWindow("window.n0");
    for (const char *kind : {"menu", "dialog"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(shell().connection()->connect(QStringLiteral("srv"), QStringLiteral("Server"),
            QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("admin"),
            QStringLiteral("S3cret-pw")));
        ASSERT_NE(window->mainView(), nullptr);
        // QPointer turns null when its widget is deleted, so the test can watch the page go
        // without touching freed memory.
        QPointer<QWidget> page = window->page();
        QMainViewToolBar *bar = window->mainView()->header()->toolBar();
        bool pageAliveAfterLoop = false;
        // Started before the call below, which does not return while the menu or dialog is open.
        // After 100 milliseconds the timer fires inside that inner loop and the server drops the
        // client there.
        QTimer::singleShot(100, window.get(), [&server] { server.dropClient(); });
        if (QByteArray(kind) == "menu")
            bar->showMenu();
        else
            bar->about();
        // Read directly after the inner loop has ended. The tool bar belongs to the page, and its
        // function was still on the stack a moment ago, so the page must have survived until here.
        pageAliveAfterLoop = !page.isNull();
        EXPECT_TRUE(pageAliveAfterLoop);
        // With the stack unwound, the event loop may now finish the disconnect and delete the
        // page.
        ASSERT_TRUE(tolmarc::test::waitFor([&] {
            return shell().connection()->connectionState() == Disconnected && page.isNull();
        }));
        EXPECT_EQ(pageName(*window), "ConnectionView");
    }

    // The toolbox lives while connected: its context menu and its icon dialog.
    m_admin.logIn();
    for (const char *kind : {"menu", "dialog"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(shell().connection()->connect(QStringLiteral("srv"), QStringLiteral("Server"),
            QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("admin"),
            QStringLiteral("S3cret-pw")));
        // The same check for the toolbox, which goes with the connection and not with the window's
        // page.
        QPointer<QToolboxView> toolbox = shell().toolboxView();
        ASSERT_FALSE(toolbox.isNull());
        QTimer::singleShot(100, window.get(), [&server] { server.dropClient(); });
        if (QByteArray(kind) == "menu")
            toolbox->contextMenuForItem(QStringLiteral("srv"));
        else
            toolbox->changeItemIcon(QStringLiteral("srv"));
        // Its own function has just returned, so the toolbox must still exist, although the
        // connection was dropped meanwhile.
        EXPECT_FALSE(toolbox.isNull());
        ASSERT_TRUE(tolmarc::test::waitFor([&] {
            return shell().connection()->connectionState() == Disconnected && toolbox.isNull();
        }));
    }
}

TEST_F(MainWindowTest, TheToolbarHintComesOnceAfterANewAddress)
{
    QMainViewToolBar bar(m_fixture.services(), {}, nullptr);
    // Without a new address a round of login and logout shows nothing and leaves the hint pending,
    // so it is not used up.
    m_admin.logIn();
    m_admin.logOut();
    EXPECT_TRUE(bar.isHintPending());
    EXPECT_FALSE(bar.findChild<QBalloonToolTip *>("balloonToolTip")->isVisible());
    shell().connection()->setNewAddress(true);
    m_admin.logIn();
    EXPECT_FALSE(bar.findChild<QBalloonToolTip *>("balloonToolTip")->isVisible());
    // The hint comes on the logout, not on the login before it, and showing it clears the pending
    // mark.
    m_admin.logOut();
    EXPECT_TRUE(bar.findChild<QBalloonToolTip *>("balloonToolTip")->isVisible());
    EXPECT_TRUE(bar.findChild<QBalloonToolTip *>("balloonToolTip")
                    ->text()
                    .contains("<b>Enter administrator mode</b>"));
    EXPECT_FALSE(bar.isHintPending());
    // Hidden by hand so that a second round can show whether it comes back; the new-address flag
    // is still set then.
    bar.findChild<QBalloonToolTip *>("balloonToolTip")->hide();
    m_admin.logIn();
    m_admin.logOut();
    EXPECT_FALSE(bar.findChild<QBalloonToolTip *>("balloonToolTip")->isVisible());
    shell().connection()->setNewAddress(false);

    // The application menu: the administrator entry first, the about entry last.
    QStringList entries;
    // Collects the entries and returns no action, so the menu is read but nothing in it is
    // triggered.
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                entries << action->text();
        }
        return nullptr;
    });
    bar.showMenu();
    // Must hold before first() and last() are used, which need a list that is not empty.
    ASSERT_GE(entries.size(), 2);
    // Compared with the action's own text, so the check does not depend on how that entry is
    // worded at the moment.
    EXPECT_EQ(
        entries.first(), bar.findChild<QAction *>(QStringLiteral("AdminLoginAction"))->text());
    EXPECT_TRUE(entries.last().startsWith("About ")) << qPrintable(entries.last());
}

TEST_F(MainWindowTest, ADisconnectEndsTheApplicationWhenTheWindowSaysSo)
{
    auto owned = makeWindow("window.n0");
    // The window deletes itself in this test, so ownership is taken out of the unique_ptr, which
    // would delete it a second time. The QPointer shows when it has gone.
    QPointer<QMainApplicationWindow> window(owned.release());
    ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
    window->setExitOnDisconnect(true);
    ASSERT_TRUE(shell().connection()->disconnect());
    EXPECT_TRUE(shell().exiting);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window is deleted through a deferred delete, which is why the events above are delivered
    // by hand first.
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(shell().windowManager()->hasWindow("window.n0"));
}

TEST_F(MainWindowTest, TheTitleNamesTheWindowOnlyBesideOthers)
{
    QWindowSettings first;
    first.enabled = true;
    first.title = "Front";
    QWindowSettings second = first;
    second.title = "Back";
    auto window = makeWindow("window.n0", first);

    IfDeviceManager *devices = m_fixture.app().deviceManager();
    QIfHolder<IfDeviceInfo> device;
    ASSERT_TRUE(devices->device("titleDevice", device.slot()));
    device->setName("Hall camera");
    device->setActive(true);

    // The window's title appears once two windows are enabled, the device's name once connected.
    // Two windows, connected, with a device give " Front - Hall camera"; one window gives "Hall
    // camera" alone; unconnected, the device is left out. The connected titles with a window name
    // begin with a space.
    const struct
    {
        int enabled;
        bool connected;
        bool device;
        const char *title;
    } cases[] = {
        {1, false, false, ""},
        {2, false, true, "Front"},
        {1, true, false, ""},
        {1, true, true, "Hall camera"},
        {2, true, false, " Front"},
        {2, true, true, " Front - Hall camera"},
    };
    for (const auto &c : cases) {
        // The list is built anew for each row and saved whole, so going back from two windows to
        // one really removes the second.
        QWindowSettingsList list;
        list << first;
        if (c.enabled == 2)
            list << second;
        shell().windows()->saveStartupWindows(list);
        // Acts just when the row differs from the present state. The rows are sorted so that the
        // connection changes once, before the third.
        if (c.connected != shell().connection()->isConnected()) {
            if (c.connected)
                ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
            else
                ASSERT_TRUE(shell().connection()->disconnect());
        }
        // An identifier without a device stands for having none to name.
        shell().current()->setDevice(c.device ? "titleDevice" : "noSuchDevice");
        window->refreshWindowTitle();
        EXPECT_EQ(window->windowTitle(), QString(c.title)) << c.enabled << c.connected << c.device;
    }
    // No layout of the window's current view is known here.
    EXPECT_EQ(window->layoutTitle(), "");
}

TEST_F(MainWindowTest, TheArrangementIsRebuiltAfterANewConnection)
{
    auto window = makeWindow("window.n0");
    ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
    m_admin.logIn();
    QMainViewWidget *main = window->mainView();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->header()->editButton()->isVisible() || !window->isVisible());

    // Tabs: "ArchView" goes through the edit menu.
    QPopupRunner::setMenuResponder([](QMenu *menu) -> QAction * {
        // The entry is found by its data, the type name, and so does not depend on the displayed
        // text. Choosing a tab that is present removes it.
        for (QAction *action : menu->actions()) {
            if (action->data() == "ArchView")
                return action;
        }
        return nullptr;
    });
    main->editTabs();
    EXPECT_EQ(main->tabTypes(), QStringList({"LiveView", "ConfigView"}));

    // Tool area: a button dropped on the first user area.
    QToolAreaView *area = main->header()->findChild<QToolAreaView *>(QStringLiteral("UsrToolBar1"));
    QMimeData data;
    // The dragged text is the name of the action registered in SetUp. The data must outlive both
    // events, which hold just a pointer to it.
    data.setText("TestAct");
    QDragEnterEvent enter(QPoint(40, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    // The area has to accept the drag when it enters, before the drop is sent.
    QCoreApplication::sendEvent(area, &enter);
    QDropEvent drop(QPoint(40, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(area, &drop);
    ASSERT_EQ(area->items().size(), 1);

    // Panels: the live view's left panel holds its default item; a second
    // item goes to the right panel, which is docked.
    auto *live = qobject_cast<QMainViewBase *>(main->pages().value("LiveView"));
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live->leftPanel()->panelItems().size(), 1);
    QMainViewPanel *right = live->rightPanel();
    // Accepts the dialog as it opens, with whatever type it has selected; what matters later is
    // the new item's name, not its view.
    QPopupRunner::setDialogResponder([](QDialog *) { return int(QDialog::Accepted); });
    right->appendView();
    QPopupRunner::setDialogResponder({});
    ASSERT_EQ(right->panelItems().size(), 1);
    const QString itemName = right->panelItems().value(0)->name();
    right->dockPanel(true);

    // The left panel widened by a drag on its edge, as the mouse gives it:
    // a press on the edge's strip, a move with the button held, a release.
    QMainViewPanel *left = live->leftPanel();
    ASSERT_EQ(left->width(), 260);
    QWidget *edge = left->findChild<QWidget *>(QStringLiteral("resizeEdge"));
    // childAt() passes over hidden widgets, so the strip must be visible for the next check to
    // mean anything.
    ASSERT_TRUE(edge->isVisible());
    EXPECT_EQ(live->childAt(live->mapFromGlobal(edge->mapToGlobal(QPoint(1, 300)))), edge);
    // Takes global points and maps them to the strip at the time of sending, so the coordinates
    // stay right if the strip moves during the drag.
    const auto send = [edge](QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, edge->mapFromGlobal(global), global,
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(edge, &event);
    };
    const QPoint from = edge->mapToGlobal(QPoint(1, 300));
    const QPoint to = from + QPoint(140, 0);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    // The width follows the cursor, and the strip starts a few pixels off the border, so 260 + 140
    // = 400 is met within 5 pixels. The real value is kept for the comparison after the reconnect.
    const int widened = left->width();
    EXPECT_GE(widened, 395);
    EXPECT_LE(widened, 405);
    QCoreApplication::processEvents();
    tolmarc::test::keepScreenshot(window.get(), "mainwindow_left_panel_widened");

    ASSERT_TRUE(shell().connection()->disconnect());
    ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
    // The disconnect deleted the old main view, so main, live, left, right, area and edge point to
    // nothing valid now. What is needed is looked up again from the window.
    main = window->mainView();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->tabTypes(), QStringList({"LiveView", "ConfigView"}));
    EXPECT_EQ(
        main->header()->findChild<QToolAreaView *>(QStringLiteral("UsrToolBar1"))->items().size(),
        1);
    live = qobject_cast<QMainViewBase *>(main->pages().value("LiveView"));
    ASSERT_NE(live, nullptr);
    // Still one item: the stored one came back and the default content was not added beside it.
    EXPECT_EQ(live->leftPanel()->panelItems().size(), 1);
    // The panels kept the sizes they had on screen, the widened one too.
    EXPECT_EQ(live->leftPanel()->width(), widened);
    ASSERT_EQ(live->rightPanel()->panelItems().size(), 1);
    EXPECT_EQ(live->rightPanel()->panelItems().value(0)->name(), itemName);
    EXPECT_TRUE(live->rightPanel()->isDocked());
    // QRect::right() is x + width - 1, so one is added to get the first pixel after the centre,
    // where the docked right panel has to begin.
    EXPECT_EQ(live->centralRect().right() + 1, live->rightPanel()->x());
    // For a look at the window: TOLMARC_SCREENSHOT names a PNG file.
    const QString shot = qEnvironmentVariable("TOLMARC_SCREENSHOT");
    if (!shot.isEmpty()) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->grab().save(shot));
    }
}

TEST_F(MainWindowTest, WindowActionsFollowTheRegisteredWindows)
{
    auto window = makeWindow("window.n0");
    // The action's name is the window's name. The other kind carries the prefix "current.", which
    // windowName() must leave out.
    QWindowShowAction show(m_fixture.services(), "window.n0", {}, nullptr);
    QWindowCurrAction current(m_fixture.services(), "current.window.n0", {}, nullptr);
    QWindowShowAction unknown(m_fixture.services(), "window.n9", {}, nullptr);
    EXPECT_TRUE(show.isEnabled());
    EXPECT_TRUE(current.isEnabled());
    EXPECT_FALSE(unknown.isEnabled());
    EXPECT_EQ(current.windowName(), "window.n0");
    // The shown number counts from one, so "window.n0" is "Window 1".
    EXPECT_EQ(show.text(), "Window 1") << "a window without a title is named by its number";
    EXPECT_EQ(unknown.text(), "window.n9") << "no window registered under the name";
    ASSERT_TRUE(window->isVisible());
    // Triggering toggles: the visible window is hidden, and the second trigger shows it again.
    show.trigger();
    EXPECT_FALSE(window->isVisible());
    show.trigger();
    EXPECT_TRUE(window->isVisible());
    current.trigger();
    EXPECT_EQ(shell().windowManager()->currentWindow(), "window.n0");
    // A window gone since the action was made is left alone.
    window.reset();
    // The action still carries the name of the deleted window; the trigger must find nothing
    // registered under it and return without touching the old pointer.
    show.trigger();
}

} // namespace
