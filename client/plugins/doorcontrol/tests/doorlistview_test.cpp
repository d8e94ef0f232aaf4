// The door list over console door objects served as the door listener serves
// them, with a stand-in door service for "DoorSetLayout" and the console's
// window states.

#include "client/plugins/doorcontrol/dooraction.h"
#include "client/plugins/doorcontrol/doorlistview.h"
#include "client/shell/actionmanager.h"
#include "client/shell/contextdata.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "client/window/mainviewpanelitem.h"
#include "client/window/panelitemtabwidget.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/plugins/doorcontrol/doorfixture.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/doorinstallation.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

class DoorListTest : public ::testing::Test
{
protected:
    DoorListTest()
        : m_doors(&m_kiv.shell())
    {
        // The door messages are registered before any door is published, so that the commands sent
        // later can be created and recognised.
        registerDoorMessages(m_kiv.app().ioManager());
        // Numbers with a gap, so a row index cannot be mistaken for a door number.
        m_doors.publish({1, 4});
        // The Lobby starts with a camera and the Garage with none. The menu tests depend on this:
        // "Remove camera" is expected for the Lobby but not for the Garage.
        m_doors.add(1, QStringLiteral("Lobby"), QStringLiteral("video..live..0..cam..0"));
        m_doors.add(4, QStringLiteral("Garage"), QString());
        for (int i : {1, 4})
            m_doors.observer(i)->addHandler(this, &DoorListTest::onLayout);
        EXPECT_TRUE(
            m_kiv.shell().windowManager()->addWindow(QStringLiteral("window.n0"), {}, &m_window));
        // The context ties the list to this window, which is where shownView() looks for the
        // result.
        m_context.setWindow(QStringLiteral("window.n0"));
        // Registers the door action by name, so that the list can add the door's action menu as
        // the last entry of its context menu.
        m_kiv.shell().actionManager()->registerAction(QStringLiteral("door"), QString(), QString(),
            QString(), new QGenericActionFactory<QDoorAction>(&m_kiv.shell(), 0));
    }

    // Builds the list directly, without a panel. The configOnly flag travels in the context, and
    // the key is left out altogether for a normal list.
    std::unique_ptr<QDoorListView> create(bool configOnly = false)
    {
        QHash<QString, QVariant> context = m_context.toHash();
        if (configOnly)
            context.insert(QStringLiteral("configOnly"), true);
        return std::make_unique<QDoorListView>(QStringLiteral("tolmarc"), m_kiv.services(),
            QStringLiteral("DoorListView"), nullptr, nullptr, context, nullptr);
    }
    // Two rounds, so that work queued while the first one runs gets its turn as well.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QString shownView()
    {
        return m_kiv.shell().windowManager()->windowState(QStringLiteral("window.n0"))->view();
    }
    // The context menu's entries for the door's row, answered with the entry named.
    QStringList menuOf(QDoorListView &list, int door, const QString &choose = QString())
    {
        QStringList texts;
        // The responder refers to locals of this method, so the earlier one is kept and put back
        // before returning.
        QPopupRunner::MenuResponder before = QPopupRunner::setMenuResponder([&](QMenu *menu) {
            QAction *chosen = nullptr;
            for (QAction *entry : menu->actions()) {
                texts << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
                if (entry->text() == choose)
                    chosen = entry;
            }
            return chosen;
        });
        // The list needs a size and must be shown before visualItemRect() can give the place of
        // the row.
        list.resize(600, 200);
        list.show();
        list.contextMenuRequested(list.tree()->visualItemRect(list.row(door)).center());
        QPopupRunner::setMenuResponder(before);
        return texts;
    }
    // Plays the door service. The command is recorded even when it is refused, and the door object
    // itself is not changed.
    void onLayout(int, IfDoorSetLayout *command)
    {
        layouts << qCmdRequest<QDoorSetLayout>(command)->layout;
        command->finish(layoutResult);
    }

    // First of the members, because m_doors is constructed from its shell.
    KivFixture m_kiv;
    ServerDoors m_doors;
    StandInWindow m_window;
    QContextData m_context;
    PromptRecorder m_prompts;
    QList<QDoorLayout> layouts;
    // The answer for the next command; a test changes it before it sends one.
    qint32 layoutResult = QCmdResult::Succeeded;
};

// The icon functions are static and need no list. Bell and door each depend on both the alarm and
// the physical state: physical state 21 gives a green door with alarm 10 but a red one with alarm
// 11, and physical state 23 turns the bell red even with alarm 10. The key depends on the access
// state alone.
TEST_F(DoorListTest, TheIconsFollowTheDoorsStates)
{
    struct Case
    {
        int alarm, physical, access;
        const char *bell, *door, *key;
    };
    const Case cases[] = {
        {11, 21, 47, "bell_red", "door_red", "key_gray"},
        {12, 22, 40, "bell_red", "door_yellow", "key_green"},
        {10, 23, 41, "bell_red", "door_gray", "key_green"},
        {10, 21, 42, "bell_gray", "door_green", "key_yellow"},
        {10, 22, 43, "bell_gray", "door_gray", "key_red"},
        {10, 20, 44, "bell_gray", "door_gray", "key_gray"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QDoorListView::alarmIcon(c.alarm, c.physical), c.bell) << c.alarm;
        EXPECT_EQ(QDoorListView::physicalIcon(c.alarm, c.physical), c.door) << c.alarm;
        EXPECT_EQ(QDoorListView::accessIcon(c.access), c.key) << c.access;
    }
}

TEST_F(DoorListTest, AddedToAPanelItShowsTheDoors)
{
    // As the plug-in registers it; the panel hands the new tab its own
    // settings groups, which the view deletes.
    ViewManagerInterface *views = m_kiv.shell().viewManager();
    ASSERT_TRUE(views->registerView(QStringLiteral("DoorListView"), QString(),
        QStringLiteral("Door list"), QStringLiteral("door"),
        new QGenericViewFactory1<QDoorListView, QString>(
            QStringLiteral("tolmarc"), &m_kiv.shell(), 3)));
    const QString name = QStringLiteral("MainViewPanel.Left");
    QMainViewPanelItem item(m_kiv.services(), name, m_kiv.shell().settings()->localSettings(name),
        m_kiv.shell().settings()->globalSettings(name), m_context.toHash(), Qt::Vertical, nullptr);
    // The panel finds the view by the name registered above, so registration has to come first.
    ASSERT_TRUE(item.addView(
        QStringLiteral("DoorListView"), QStringLiteral("Door list"), QStringLiteral("tab1"), {}));
    // The new view is the only tab and sits at index 0. The cast fails if the factory made
    // anything else.
    auto *list = qobject_cast<QDoorListView *>(
        item.findChild<QPanelItemTabWidget *>("tabWidget")->widget(0));
    ASSERT_NE(list, nullptr);
    item.resize(600, 300);
    item.show();
    settle();
    ASSERT_EQ(list->tree()->topLevelItemCount(), 2);
    EXPECT_EQ(list->row(1)->text(0), "Lobby");
    EXPECT_EQ(list->row(4)->text(0), "Garage");
    keepScreenshot(&item, QStringLiteral("doorlist-in-panel"));
}

TEST_F(DoorListTest, RowsFollowTheDoorObjectsWithoutARebuild)
{
    auto list = create();
    ASSERT_EQ(list->tree()->topLevelItemCount(), 2);
    // Kept to compare with later: the same pointer after the updates proves that the row was
    // changed in place.
    QTreeWidgetItem *garage = list->row(4);
    ASSERT_NE(garage, nullptr);
    EXPECT_EQ(garage->text(0), QStringLiteral("Garage"));
    EXPECT_EQ(garage->text(1), QStringLiteral("Unknown mode"));
    EXPECT_EQ(garage->text(4), QStringLiteral("No access request"));
    // Each row carries its door's object path and, one role further, the door number.
    EXPECT_EQ(garage->data(0, Qt::UserRole).toString(), ServerDoors::path(4));
    EXPECT_EQ(garage->data(0, Qt::UserRole + 1).toInt(), 4);

    // Three changes are made before the events run; all of them have to be in the row after one
    // settle().
    m_doors.observer(4)->setAccessState(41);
    m_doors.observer(4)->setName(QStringLiteral("Car park"));
    m_doors.observer(4)->setMode(2);
    settle();
    EXPECT_EQ(list->row(4), garage);
    EXPECT_EQ(garage->text(0), QStringLiteral("Car park"));
    EXPECT_EQ(garage->text(1), QStringLiteral("Unlocked"));
    EXPECT_EQ(garage->text(4), QStringLiteral("Access taken"));
    // State 47 reads the same as the untouched door did at the start.
    m_doors.observer(4)->setAccessState(47);
    settle();
    EXPECT_EQ(garage->text(4), QStringLiteral("No access request"));

    // Another set of doors rebuilds the list.
    m_doors.publish({4});
    ASSERT_TRUE(waitFor([&] { return list->tree()->topLevelItemCount() == 1; }));
    // A door that is not on the list has no row, and row() answers with null.
    EXPECT_EQ(list->row(1), nullptr);
}

TEST_F(DoorListTest, TheMenuSetsAndRemovesTheDoorsLayoutAndShowsIt)
{
    auto list = create();
    const QStringList lobby = menuOf(*list, 1, QStringLiteral("Remove camera"));
    EXPECT_EQ(lobby.mid(0, 4), (QStringList {"Set camera", "Set layout", "Remove camera", "-"}));
    EXPECT_EQ(lobby.size(), 5); // the door's action menu
    // Removing the camera sends the same command as setting one, with each field left empty.
    ASSERT_EQ(layouts.size(), 1);
    EXPECT_TRUE(layouts[0].layout.isEmpty());
    EXPECT_TRUE(layouts[0].cameras.isEmpty());
    EXPECT_TRUE(layouts[0].parentGroup.isEmpty());
    EXPECT_TRUE(layouts[0].layoutText.isEmpty());

    // The new camera is shown at once, without a click on the row.
    EXPECT_TRUE(list->setDoorLayout(4, QStringLiteral("video..live..0..cam..2")));
    EXPECT_EQ(shownView(), QStringLiteral("video..live..0..cam..2"));
    // The Lobby still has its camera in spite of the removal above, because onLayout() records the
    // command without touching the door.
    list->onItemDoubleClicked(list->row(1), 0);
    EXPECT_EQ(shownView(), QStringLiteral("video..live..0..cam..0"));

    // A refused command shows its box and nothing else.
    layoutResult = QCmdResult::PermissionDenied;
    EXPECT_FALSE(list->setDoorLayout(4, QStringLiteral("video..live..0..cam..3")));
    // The view from the double click stays in the window.
    EXPECT_EQ(shownView(), QStringLiteral("video..live..0..cam..0"));
    // The one prompt belongs to the refusal; the commands that succeeded raised none.
    EXPECT_EQ(m_prompts.requests().size(), 1);
}

// In this mode the list still edits doors but leaves the window alone: the menu ends without the
// action entry, and neither a double click nor a new layout shows a view.
TEST_F(DoorListTest, ConfigOnlyIsAPlainList)
{
    auto list = create(true);
    EXPECT_TRUE(list->isConfigOnly());
    EXPECT_EQ(menuOf(*list, 4), (QStringList {"Set camera", "Set layout", "-"}));
    list->onItemDoubleClicked(list->row(1), 0);
    EXPECT_TRUE(shownView().isEmpty());
    EXPECT_TRUE(list->setDoorLayout(4, QStringLiteral("video..live..0..cam..2")));
    // The command went out as usual; only showing its result is left out.
    EXPECT_EQ(layouts.size(), 1);
    EXPECT_TRUE(shownView().isEmpty());
}

} // namespace
