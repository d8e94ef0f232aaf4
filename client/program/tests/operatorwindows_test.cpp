// The operator windows that the entry builds from the window manager's startup
// records.

#include "client/program/kiventry.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "client/window/windowshowaction.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"

#include <gtest/gtest.h>

namespace {

// Builds operator windows from the shell's startup records and checks their names, titles,
// visibility and pages. The test first builds with no records, then saves two and builds again on
// the same shell, so the first set has to be gone before the second is made. Visibility follows
// each record's enabled flag, and a later local login changes the page that a window shows.
class OperatorWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *type : {"ConnectionView", "ConnectionBeginView", "ConnectionEndView"})
            tolmarc::test::registerTestView(&shell(), type, "", "", 0);
    }
    void TearDown() override
    {
        if (shell().connection()->isConnected())
            shell().connection()->disconnect();
    }
    QKiv &shell() { return m_fixture.shell(); }
    static QString pageName(const QMainApplicationWindow &window)
    {
        // A page that is not a QViewWidget gives "?" and a missing page gives "none", so a failed
        // comparison tells the two apart.
        if (auto *view = qobject_cast<QViewWidget *>(window.page()))
            return view->name();
        return window.page() ? QStringLiteral("?") : QStringLiteral("none");
    }

    // Declared before m_admin, which takes the address of this fixture's shell; members are
    // destroyed in reverse order, so the shell outlives the switch.
    tolmarc::test::KivFixture m_fixture;
    tolmarc::test::AdminSwitch m_admin {&m_fixture.shell()};
};

TEST_F(OperatorWindows, TheEntryBuildsOneWindowPerStartupRecord)
{
    {
        // Without records the one window waits hidden for its show action.
        auto windows = createOperatorWindows(shell());
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows.front()->windowName(), "window.n0");
        EXPECT_FALSE(windows.front()->isVisible());
        EXPECT_EQ(pageName(*windows.front()), "ConnectionView");
        // Its show action, the entry of the Windows menu, names it by its title.
        EXPECT_EQ(shell().windowManager()->windowTitle("window.n0"), "Window 1");
        EXPECT_EQ(
            QWindowShowAction(m_fixture.services(), "window.n0", {}, nullptr).text(), "Window 1");
    }
    // The inner scope has destroyed the first window, which also took its name out of the window
    // manager, leaving "window.n0" free for the next build.
    EXPECT_FALSE(shell().windowManager()->hasWindow("window.n0"));

    QWindowSettings front;
    front.enabled = true;
    front.title = "Front";
    QWindowSettings spare;
    // Enabled keeps its default here, and this window starts hidden.
    spare.title = "Spare";
    QWindowSettingsList records;
    records << front << spare;
    shell().windows()->saveStartupWindows(records);
    auto windows = createOperatorWindows(shell());
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(shell().windowManager()->windows(), QStringList({"window.n0", "window.n1"}));
    EXPECT_EQ(shell().windowManager()->windowTitle("window.n1"), "Spare");
    EXPECT_EQ(shell().windowManager()->windowState("window.n1")->values().value("title"), "Spare");
    EXPECT_TRUE(windows.at(0)->isVisible());
    EXPECT_FALSE(windows.at(1)->isVisible());
    // Numbers count from zero in record order: the second record gives "window.n1" and number 1.
    EXPECT_EQ(windows.at(1)->context().windowNumber(), 1);
    EXPECT_EQ(windows.at(1)->margin(), 2);
    // The hidden window is the one the "window" action shows.
    QWindowShowAction show(m_fixture.services(), "window.n1", {}, nullptr);
    show.trigger();
    EXPECT_TRUE(windows.at(1)->isVisible());
    // The login also reaches the window that started hidden.
    ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
    EXPECT_EQ(pageName(*windows.at(1)), "MainView");
    ASSERT_NE(windows.at(1)->globalSettings(), nullptr);
}

} // namespace
