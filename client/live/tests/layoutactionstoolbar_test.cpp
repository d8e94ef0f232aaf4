// The layouts tool bar: one button per layout of the current recorder, the
// button style by their number, the current device followed both ways, and
// the tool area of the maker's recorders only.

#include "client/live/layoutactionstoolbar.h"
#include "client/live/tests/layouttreefixture.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewwidget.h"
#include "client/widgets/xmlcombobox.h"

#include <QAction>
#include <QPointer>
#include <QSignalSpy>
#include <QToolBar>

using namespace tolmarc::test;

namespace {

// Describes pelk.a with four channels and pelk.b with one, and leaves dvr.c as a bare node of the
// tree. That makes dvr.c the recorder for which the bar must stay without buttons and without a
// tool area.
class LayoutsToolBar : public LayoutTree
{
protected:
    LayoutsToolBar()
    {
        describe("pelk.a", firstBits(4));
        describe("pelk.b", firstBits(1));
        tree = "<item object='group.root' text='DVRs' group='1'><item object='pelk.a' text='A'/>"
               "<item object='pelk.b' text='B'/><item object='dvr.c' text='C'/></item>";
        load();
        QWidget *made
            = shell().viewManager()->createView(nullptr, "LayoutsToolBar", nullptr, nullptr, {});
        // A view of another type would leave bar null, which the first test asserts before it uses
        // the bar.
        bar.reset(qobject_cast<QLayoutActionsToolBar *>(made));
    }
    // Runs before the base class lets go of the shell, so the bar never outlives the services it
    // was created from.
    ~LayoutsToolBar() override { bar.reset(); }

    QStringList buttons() const
    {
        QStringList list;
        for (QAction *action : bar->toolBar()->actions())
            list << action->objectName();
        return list;
    }
    QStringList layoutsOf(const QString &recorder)
    {
        return childIds(item("layoutGroup." + recorder));
    }

    std::unique_ptr<QLayoutActionsToolBar> bar;
};

} // namespace

TEST_F(LayoutsToolBar, FollowsTheCurrentDeviceWithItsLayoutsAndToolArea)
{
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), "QLayoutActionsToolBar");
    EXPECT_EQ(
        bar->findChild<QXmlComboBox *>(QStringLiteral("dvrComboBox"))->objectName(), "dvrComboBox");
    EXPECT_EQ(bar->maximumHeight(), 40);
    EXPECT_TRUE(buttons().isEmpty());
    EXPECT_EQ(bar->toolArea(), nullptr);

    shell().current()->setDevice("pelk.a");
    // Without this check the comparison of sizes below would also pass with no layouts and no
    // buttons, as 0 equals 0.
    ASSERT_FALSE(layoutsOf("pelk.a").isEmpty());
    EXPECT_EQ(bar->toolBar()->actions().size(), layoutsOf("pelk.a").size());
    EXPECT_EQ(bar->toolBar()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    ASSERT_NE(bar->toolArea(), nullptr);
    EXPECT_EQ(bar->toolArea()->width(), 200);
    // Its settings groups are named after the recorder.
    auto *area = qobject_cast<QViewWidget *>(bar->toolArea());
    ASSERT_NE(area, nullptr);
    auto *global = dynamic_cast<QSettingsGlobal *>(area->globalSettings());
    ASSERT_NE(global, nullptr);
    // The dot of the recorder's id becomes an underscore in the group name: pelk.a gives
    // pelk_a_ToolArea.
    EXPECT_EQ(global->group()->name(), "pelk_a_ToolArea");

    // Coming from pelk.a, this checks that an existing tool area and its buttons are taken away,
    // not just that none are made.
    shell().current()->setDevice("dvr.c");
    EXPECT_EQ(bar->toolArea(), nullptr);
    EXPECT_TRUE(buttons().isEmpty());

    // The combo makes its choice the current device.
    QSignalSpy changes(shell().current(), &QCurrentItem::deviceChanged);
    bar->changeCurrentDevice("pelk.b");
    EXPECT_EQ(shell().current()->device(), "pelk.b");
    EXPECT_EQ(changes.size(), 1);
    // Neither the device that is already current nor an empty id may change anything, so the count
    // stays at the one change from dvr.c to pelk.b.
    bar->changeCurrentDevice("pelk.b");
    bar->changeCurrentDevice("");
    EXPECT_EQ(changes.size(), 1);
    EXPECT_NE(bar->toolArea(), nullptr);
}

TEST_F(LayoutsToolBar, MoreThanThreeLayoutsShowAsIconsAndOnlyTheCurrentRecordersChangeRebuilds)
{
    shell().current()->setDevice("pelk.a");
    GridLayoutManagerInterface *layouts = shell().gridLayoutManager();
    // Fills the group up to three layouts, naming each by the count so far: with one present it
    // adds n1 and n2. The assertion also ends the loop, which would run forever if addLayout()
    // kept failing.
    while (layoutsOf("pelk.a").size() < 3)
        ASSERT_FALSE(layouts
                         ->addLayout(QString("n%1").arg(layoutsOf("pelk.a").size()),
                             "layout.grid2x2c4", "Extra", 5, "layoutGroup.pelk.a")
                         .isEmpty());
    // The test emits the signal itself, so the check does not depend on addLayout() announcing its
    // change.
    emit manager()->layoutsForDeviceChanged("pelk.a");
    EXPECT_EQ(bar->toolBar()->actions().size(), 3);
    EXPECT_EQ(bar->toolBar()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    ASSERT_FALSE(
        layouts->addLayout("n4", "layout.grid2x2c4", "Fourth", 5, "layoutGroup.pelk.a").isEmpty());
    emit manager()->layoutsForDeviceChanged("pelk.a");
    EXPECT_EQ(bar->toolBar()->actions().size(), 4);
    // Another recorder's change leaves the buttons; the current one's rebuilds them.
    QPointer<QAction> first = bar->toolBar()->actions().first();
    emit manager()->layoutsForDeviceChanged("pelk.b");
    EXPECT_FALSE(first.isNull());
    emit manager()->layoutsForDeviceChanged("pelk.a");
    // The pointer clears only when the action is destroyed. Read straight after the signal, it
    // requires the rebuild to delete the old actions at once and not through deleteLater().
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(bar->toolBar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
}
