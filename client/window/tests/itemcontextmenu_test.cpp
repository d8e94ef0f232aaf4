// The item context menu: the sections its item's view type offers, and the
// context values the choices leave.

#include "client/shell/archiveinterface.h"
#include "client/window/itemcontextmenu.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"

#include <QAction>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;

namespace {

// Builds a context menu for items whose view types were registered with chosen flags, then checks
// its entries and the values left after each choice. entries() flattens a menu into strings, so
// one comparison covers text, order, separators and check marks, and menuEntry() finds the action
// to trigger. The choices act on one menu in sequence, so each expectation depends on the triggers
// before it.
QStringList entries(const QMenu &menu)
{
    QStringList texts;
    for (QAction *action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-")
                                        : action->text() + (action->isChecked() ? "*" : ""));
    return texts;
}

// Matches the bare action text, without the "*" that entries() adds, so look for "Second" and not
// "Second*". The callers use the result without a null check, so the text must exist in the menu.
QAction *menuEntry(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

TEST(ItemContextMenu, SectionsFollowTheFlagsAndChoicesEditTheValues)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    ASSERT_TRUE(tolmarc::test::registerTestView(&shell, "PlainItem", "", "", 1));
    ASSERT_TRUE(tolmarc::test::registerTestView(&shell, "FullItem", "", "", 8 | 16 | 32));
    QWindowSettings second;
    second.title = "Second";
    QMainApplicationWindow window0(fixture.services(), "window.n0", QWindowSettings(), nullptr, {});
    QMainApplicationWindow window1(fixture.services(), "window.n1", second, nullptr, {});
    ASSERT_TRUE(shell.windowManager()->addWindow("window.n0", {}, &window0));
    ASSERT_TRUE(shell.windowManager()->addWindow("window.n1", {}, &window1));

    {
        QItemContextMenu plain({}, fixture.services(), "PlainItem.cell", nullptr);
        plain.buildWindowMenu();
        EXPECT_TRUE(plain.isEmpty());
        EXPECT_EQ(plain.title(), "Advanced properties");
    }

    QItemContextMenu menu(
        {{"window", "window.n1"}, {"other", 7}}, fixture.services(), "FullItem.cell", nullptr);
    menu.buildWindowMenu();
    // The untitled window.n0 is listed as "Window 1", while window.n1 shows its title and is
    // checked because the context names it.
    QStringList expected {"Control this window", "Window 1", "Second*", "-", "Show default stream*",
        "Show live view", "Show archive view", "-", "Use default archive player*"};
    // With a null archive service the loop never runs and the nine entries above are the whole
    // list.
    ArchiveInterface *archive = static_cast<KivInterface &>(shell).archive();
    for (int i = 0; archive && i < archive->playerCount(); ++i)
        expected << archive->player(i)->name();
    EXPECT_EQ(entries(menu), expected);

    menuEntry(menu, "Show archive view")->trigger();
    EXPECT_EQ(menu.contextValues().value("archmode"), 1);
    EXPECT_FALSE(menuEntry(menu, "Show default stream")->isChecked());
    menuEntry(menu, "Control this window")->trigger();
    // Choosing this entry removes the key instead of storing an empty value.
    EXPECT_FALSE(menu.contextValues().contains("window"));
    EXPECT_FALSE(menuEntry(menu, "Second")->isChecked());
    menuEntry(menu, "Window 1")->trigger();
    EXPECT_EQ(menu.contextValues().value("window"), "window.n0");
    menuEntry(menu, "Show default stream")->trigger();
    menuEntry(menu, "Use default archive player")->trigger();
    // Comparing the whole hash proves that going back to the defaults removed "archmode" and that
    // the unrelated "other" value survived.
    EXPECT_EQ(
        menu.contextValues(), (QHash<QString, QVariant> {{"window", "window.n0"}, {"other", 7}}));
}

} // namespace
