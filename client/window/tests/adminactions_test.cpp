// The administrator login action, the exit, full-screen and side-panel
// actions through the shell's action manager, and the about box.

#include "client/shell/adminmanager.h"
#include "client/shell/settingslocal.h"
#include "client/window/aboutdialog.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;

namespace {

class Window : public MainApplicationWindowInterface
{
public:
    explicit Window(bool locked = false)
        : m_locked(locked)
    { }
    QStringList tabList() override { return {}; }
    void setCurrTab(int) override { }
    int currTab() override { return 0; }
    void setAutoShowPanels(bool on) override { panels.append(on); }
    QString icon() override { return "screen"; }
    QString title() override { return "Window"; }
    bool isLocked() override { return m_locked; }
    bool isFullScreenMode() override { return fullScreen; }
    void enterFullScreen() override { fullScreen = true; }
    void leaveFullScreen() override { fullScreen = false; }
    bool isShown() override { return true; }
    void hideWindow() override { }
    void showWindow() override { }

    QList<bool> panels;
    bool fullScreen = false;

private:
    bool m_locked;
};

// The caller owns the action. Declared after the fixture, it is destroyed before the shell whose
// services it refers to.
std::unique_ptr<QAction> createAction(QKiv &shell, const QString &name)
{
    return std::unique_ptr<QAction>(shell.actions()->createAction(nullptr, name, {}));
}

// QIcon has no equality operator, so icons are compared by their 16x16 renderings.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

TEST(AdminActions, LoginActionFollowsTheModeAndAsksNothingWithoutProtection)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    auto action = createAction(shell, "AdminLoginAction");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), "Enter administrator mode");
    EXPECT_EQ(iconImage(action->icon()), iconImage(shell.icons()->icon("locked")));

    // Stays in place for both triggers and the direct login below; its list must still be empty at
    // the end.
    PromptRecorder prompts;
    action->trigger();
    EXPECT_TRUE(shell.admin()->isLoggedIn());
    EXPECT_EQ(action->text(), "Leave administrator mode");
    EXPECT_EQ(iconImage(action->icon()), iconImage(shell.icons()->icon("unlocked")));

    action->trigger();
    EXPECT_FALSE(shell.admin()->isLoggedIn());
    EXPECT_EQ(action->text(), "Enter administrator mode");

    // Entered elsewhere: the action follows the signal.
    shell.admin()->enterAdministratorMode();
    EXPECT_EQ(action->text(), "Leave administrator mode");
    EXPECT_TRUE(prompts.requests().isEmpty());
}

TEST(AdminActions, LoginActionRefusesAConsoleWithoutTheRight)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    auto action = createAction(shell, "AdminLoginAction");
    ASSERT_TRUE(action);
    // The right is withdrawn after the action was created, so the action has to honour the right
    // as it stands when triggered.
    shell.admin()->setLoginAllowed(false);

    PromptRecorder prompts;
    action->trigger();
    ASSERT_EQ(prompts.requests().size(), 1);
    const QPromptRequest &box = prompts.requests().at(0);
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.title, shell.dealers()->longName());
    EXPECT_EQ(box.text,
        "You don't have permission to modify application settings. Contact Administrator.");
    EXPECT_FALSE(shell.admin()->isLoggedIn());
    EXPECT_EQ(action->text(), "Enter administrator mode");
}

TEST(AdminActions, ExitAsksAndClosesEveryWindowOnlyOnOk)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    auto action = createAction(shell, "KivExitApp");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), "Exit application");
    EXPECT_TRUE(action->isEnabled());

    // This plain top-level widget is not registered with the window manager, so the exit has to
    // close more than the registered windows.
    QWidget window;
    window.show();
    PromptRecorder prompts;
    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    // The answer is queued first because trigger() runs the whole exchange before it returns:
    // afterwards the request is already recorded and answered.
    prompts.queue(cancel);
    action->trigger();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).icon, QMessageBox::Question);
    EXPECT_EQ(prompts.requests().at(0).title, "KIV");
    EXPECT_EQ(prompts.requests().at(0).text, "Close the application?");
    EXPECT_EQ(prompts.requests().at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel must leave both the exit flag and the window untouched; the Ok below must change
    // both.
    EXPECT_FALSE(shell.exiting);
    EXPECT_TRUE(window.isVisible());

    QPromptAnswer ok;
    ok.button = QMessageBox::Ok;
    prompts.queue(ok);
    action->trigger();
    EXPECT_TRUE(shell.exiting);
    EXPECT_FALSE(window.isVisible());
}

TEST(AdminActions, FullScreenTogglesTheCurrentWindowOnly)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    auto action = createAction(shell, "showFullScreen");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), "Show full screen");

    Window first, second;
    ASSERT_TRUE(shell.windows()->addWindow("window.n1", {}, &first));
    ASSERT_TRUE(shell.windows()->addWindow("window.n2", {}, &second));
    // No window was added under this name, so the trigger must change neither stub.
    shell.windows()->setCurrentWindow("window.n9");
    action->trigger();
    EXPECT_FALSE(first.fullScreen || second.fullScreen);

    shell.windows()->setCurrentWindow("window.n2");
    action->trigger();
    EXPECT_TRUE(second.fullScreen);
    EXPECT_FALSE(first.fullScreen);
    // The stub now reports full screen, so the same action takes the leaving branch.
    action->trigger();
    EXPECT_FALSE(second.fullScreen);
    // The stubs are locals declared after the fixture and die before it, so they are unregistered
    // while their pointers are still valid.
    shell.windows()->removeWindow("window.n1");
    shell.windows()->removeWindow("window.n2");
}

TEST(AdminActions, AutoShowPanelsReachesUnlockedWindowsAndSurvivesARestart)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    // The main menu's instance is the one the console shows.
    QAction *action = nullptr;
    // Without a matching entry the pointer stays null and the assertion below ends the test before
    // it is used.
    for (QAction *entry : shell.menu()->menuActions())
        if (entry->text() == "Auto hide side panels")
            action = entry;
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->isCheckable());
    EXPECT_TRUE(action->isChecked());

    Window open, locked(true);
    ASSERT_TRUE(shell.windows()->addWindow("window.n1", {}, &open));
    ASSERT_TRUE(shell.windows()->addWindow("window.n2", {}, &locked));
    // Registration alone has already delivered the state: the action starts checked, so the last
    // value is true before anything is toggled.
    ASSERT_FALSE(open.panels.isEmpty());
    EXPECT_TRUE(open.panels.last());

    action->setChecked(false);
    EXPECT_FALSE(open.panels.last());
    // An empty list shows that the locked window was passed over twice, on registration and on the
    // toggle.
    EXPECT_TRUE(locked.panels.isEmpty());

    // A window registered later gets the state.
    Window later;
    ASSERT_TRUE(shell.windows()->addWindow("window.n3", {}, &later));
    ASSERT_FALSE(later.panels.isEmpty());
    EXPECT_FALSE(later.panels.last());

    // The default passed here is true, so a false result can only come from a stored value. The
    // second action created below must start from that same value.
    EXPECT_FALSE(QSettingsLocal(QStringLiteral("AutoShowPanels")).value("autoShow", true).toBool());
    auto again = createAction(shell, "AutoShowPanelsAction");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isChecked());
    again.reset();
    for (const char *name : {"window.n1", "window.n2", "window.n3"})
        shell.windows()->removeWindow(name);
}

TEST(AdminActions, AboutBoxShowsTheBrandingTexts)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    QAboutDialog about(*shell.dealers());
    EXPECT_EQ(about.windowTitle(), "About...");
    auto *info = about.findChild<QLabel *>("infoLabel");
    ASSERT_TRUE(info);
    const QString text = info->text();
    // A brace left in the text would mean a placeholder that was not replaced by its branding
    // string.
    EXPECT_FALSE(text.contains('{')) << qPrintable(text);
    EXPECT_TRUE(text.contains(shell.dealers()->longName())) << qPrintable(text);
    EXPECT_TRUE(text.contains(shell.dealers()->string("url"))) << qPrintable(text);
    auto *picture = about.findChild<QLabel *>("pixmapLabel");
    ASSERT_TRUE(picture && picture->pixmap());
    // QPixmap has no equality operator either, so the pictures are compared as images.
    EXPECT_EQ(picture->pixmap()->toImage(), shell.dealers()->logo().toImage());
}

} // namespace
