// The layout actions: showing a layout, the next and previous layout or
// camera, the type action's cycles and the group action's combo box.

#include "client/live/gridlayoutactions.h"
#include "client/live/tests/layouttreefixture.h"
#include "client/shell/actionmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/xmlcombobox.h"
#include "tests/support/client/shell/fakeshell.h"

#include <QAction>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

class LayoutActions : public LayoutTree
{
protected:
    LayoutActions()
    {
        describe("pelk9", firstBits(9)); // L1..L3 2x2, L4 3x3
        describe("pelkgap", mask({0, 2, 3, 6}, 8));
        describe("pelkone", firstBits(1));
        tree = "<item object='group.root' group='1'><item object='g1' group='1'>"
               "<item object='pelk9'/></item><item object='pelkgap'/>"
               "<item object='pelkone'/></item>";
        load();
        shell().windows()->setCurrentWindow("window.1");
    }

    WindowStateInterface *state() { return shell().windows()->windowState("window.1"); }
    std::unique_ptr<QAction> action(const QString &name, const QHash<QString, QVariant> &c = {})
    {
        return std::unique_ptr<QAction>(shell().actions()->createAction(nullptr, name, c));
    }
    // The views that triggering the action shows, one per trigger.
    QStringList steps(QAction *action, const QString &start, int count)
    {
        state()->setView(start);
        QStringList views;
        for (int i = 0; i < count; ++i) {
            action->trigger();
            views.append(state()->view());
        }
        return views;
    }
    QString l(int k, const char *type = "layout.grid2x2c4")
    {
        return QString("%1.l%2.pelk9").arg(type).arg(k);
    }
};

} // namespace

TEST_F(LayoutActions, NextAndPreviousWrapOverLayoutsAndCameras)
{
    auto next = action("NextLayout");
    auto prev = action("PrevLayout");
    ASSERT_TRUE(next && prev);
    const QString l4 = l(4, "layout.grid3x3c9");
    const QString all = "layout.grid3x3c9.g1.allCameras";
    const struct
    {
        QAction *action;
        QString start;
        QStringList views;
    } rows[] = {
        {next.get(), l(1), {l(2), l(3), l4, l(1)}},
        {prev.get(), l(1), {l4, l(3)}},
        // In a group the recorder follows the group's layouts; from a
        // recorder the first layout below it.
        {next.get(), all, {"layoutGroup.pelk9", l(1)}},
        {next.get(), "layoutGroup.g1", {all}},
        {next.get(), "nothing", {all}},
        // Cameras: the visible ones of the same recorder, wrapping.
        {next.get(), path("pelkgap", 3), {path("pelkgap", 6), path("pelkgap", 0)}},
        {prev.get(), path("pelkgap", 2), {path("pelkgap", 0), path("pelkgap", 6)}},
        {next.get(), path("pelkone", 0), {path("pelkone", 0)}},
        {next.get(), "layout.unknown", {"layout.unknown"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(steps(row.action, row.start, row.views.size()), row.views)
            << row.start.toStdString();
    EXPECT_EQ(next->text(), "Next layout");
    // A camera step makes the camera the current one.
    steps(next.get(), path("pelkgap", 3), 1);
    EXPECT_EQ(
        static_cast<CurrentItemInterface *>(shell().current())->videoChannel(), path("pelkgap", 6));
}

TEST_F(LayoutActions, ShowGridCyclesTheCurrentRecordersLayoutsOfOneTypeOrItsCameras)
{
    auto grid2 = action("ShowGrid.layout.grid2x2c4");
    auto grid1 = action("ShowGrid.layout.grid1x1");
    ASSERT_TRUE(grid2 && grid1);
    EXPECT_EQ(grid2->text(), "Show grid 2x2");
    // Without a current device nothing changes.
    EXPECT_EQ(steps(grid2.get(), l(1), 1), QStringList {l(1)});
    shell().current()->setDevice("pelk9");
    EXPECT_EQ(steps(grid2.get(), l(1), 3), (QStringList {l(2), l(3), l(1)}));
    EXPECT_EQ(steps(grid2.get(), l(4, "layout.grid3x3c9"), 1), QStringList {l(1)});
    shell().current()->setDevice("pelkgap");
    // From a layout: the first visible of the channels 0 to n - 2.
    EXPECT_EQ(steps(grid1.get(), "layout.x", 1), QStringList {path("pelkgap", 0)});
    EXPECT_EQ(steps(grid1.get(), path("pelkgap", 3), 2),
        (QStringList {path("pelkgap", 6), path("pelkgap", 0)}));
    // From another view the first layout of the type; a type without
    // layouts changes nothing.
    EXPECT_EQ(steps(grid2.get(), "layout.x", 1), QStringList {"layout.grid2x2c4.l1.pelkgap"});
    auto grid3 = action("ShowGrid.layout.grid3x3c9");
    EXPECT_EQ(steps(grid3.get(), "layout.x", 1), QStringList {"layout.x"});

    QDomDocument document;
    QDomElement category = document.createElement("item");
    QGridLayoutTypeActionFactory(&shell(), 3).appendItems(category);
    EXPECT_EQ(childIds(category),
        (QStringList {"ShowGrid.layout.grid1x1", "ShowGrid.layout.grid2x2c4",
            "ShowGrid.layout.grid3x3c9", "ShowGrid.layout.grid4x4c16",
            "ShowGrid.layout.grid5x5c25"}));
    EXPECT_EQ(category.lastChildElement().attribute("text"), "Show grid 5x5");

    // Over a shell without the console's services the family is still
    // listed, but no action is made.
    FakeShell bare;
    QGridLayoutTypeActionFactory lacking(&bare, 3);
    QDomElement listed = document.createElement("item");
    lacking.appendItems(listed);
    EXPECT_EQ(childIds(listed).size(), 5);
    EXPECT_EQ(lacking.create(nullptr, "ShowGrid.layout.grid2x2c4", {}), nullptr);
}

TEST_F(LayoutActions, LayoutActionFollowsTheTree)
{
    const QString id
        = manager()->addLayout("mine", "layout.grid2x2c4", "Mine", 5, "layoutGroup.g1");
    auto show = action(id, {{"window", "window.2"}});
    ASSERT_TRUE(show);
    EXPECT_EQ(show->text(), "Mine");
    EXPECT_TRUE(show->isEnabled());
    show->trigger();
    EXPECT_EQ(shell().windows()->windowState("window.2")->view(), id);
    manager()->remove(id);
    EXPECT_FALSE(show->isEnabled());
}

TEST_F(LayoutActions, GroupActionOffersTheGroupsTreeAndFollowsTheWindow)
{
    auto group = action("layoutGroup.g1");
    ASSERT_TRUE(group);
    auto *widgetAction = qobject_cast<QWidgetAction *>(group.get());
    ASSERT_NE(widgetAction, nullptr);
    QWidget parent;
    auto *combo = qobject_cast<QXmlComboBox *>(widgetAction->requestWidget(&parent));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->objectAt(0), "layoutGroup.g1");
    group->trigger();
    EXPECT_EQ(state()->view(), "layoutGroup.g1");
    state()->setView(l(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(combo->selectedObject(), l(2));
    emit combo->currentItemChanged(l(3));
    EXPECT_EQ(state()->view(), l(3));

    // The listing of the factory holds the whole tree.
    QDomDocument document;
    QDomElement category = document.createElement("item");
    ASSERT_TRUE(shell().actions()->actions(category, 1));
    EXPECT_FALSE(QDvrGridLayoutManager::findItem(category, "layoutGroup.pelkone").isNull());
}
