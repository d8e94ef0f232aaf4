// The door action of a console door object served as the door listener
// serves it, with the mode command answered by a stand-in door manager.

#include "client/plugins/doorcontrol/dooraction.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/plugins/doorcontrol/doorfixture.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Serves door 4 and drives it through m_service: a test changes the door there and then reads the
// action's menu or icon. Commands go the other way, from a triggered entry to onMode(), which logs
// the mode and door number and reports success.
class DoorActionTest : public ::testing::Test
{
protected:
    DoorActionTest()
        : m_doors(&m_kiv.shell())
    {
        registerDoorMessages(m_kiv.app().ioManager());
        m_doors.publish({4});
        m_service = m_doors.add(4, QStringLiteral("Gate"), QString());
        m_service->addHandler(this, &DoorActionTest::onMode);
    }

    std::unique_ptr<QDoorAction> create()
    {
        return std::make_unique<QDoorAction>(
            m_kiv.services(), ServerDoors::path(4), QHash<QString, QVariant>(), nullptr);
    }
    // Runs the event loop twice, so that work queued by the first pass gets its turn too. Needed
    // between a change to the door and a check of the action's icon or text.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QStringList visibleEntries(QDoorAction &action)
    {
        // Entry visibility is worked out when the menu is about to open, so this has to run before
        // the entries are read. It also makes the helper usable right after setMode(), without
        // settle().
        action.aboutToShowMenu();
        QStringList texts;
        for (QAction *entry : action.modeEntries())
            if (entry->isVisible())
                texts << entry->text();
        return texts;
    }
    // Reads both fields before it finishes the command. The index is the door number, as the door
    // manager serves more than one door.
    void onMode(int, IfDoorSetMode *command)
    {
        modes << qCmdRequest<QDoorSetMode>(command)->newMode;
        indexes << qCmdRequest<QDoorSetMode>(command)->index;
        command->finish(QCmdResult::Succeeded);
    }

    KivFixture m_kiv;
    ServerDoors m_doors;
    QDoorServiceObserver *m_service = nullptr;
    QList<int> modes;
    QList<int> indexes;
};

TEST_F(DoorActionTest, OffersTheModesTheDoorSupportsAndMayChangeTo)
{
    // With all seven modes supported, an entry missing below is missing because of the door's
    // current mode and not because the door cannot do it.
    m_service->setSupportedActions({1, 2, 3, 4, 5, 6, 7});
    auto action = create();
    ASSERT_NE(action->menu(), nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Gate"));
    EXPECT_EQ(action->doorNumber(), 4);
    struct Case
    {
        int mode;
        QStringList entries;
    };
    // Mode 1 drops only "Set locked" of the seven entries. Modes 5 and 6 leave a single way out,
    // and mode 4 drops "Block" and "Access".
    const Case cases[] = {
        {1, {"Double lock", "Block", "Lock down", "Access", "Set unlocked", "Lock open"}},
        {5, {"Set locked"}},
        {6, {"Set unlocked"}},
        {4, {"Set locked", "Double lock", "Lock down", "Set unlocked", "Lock open"}},
    };
    for (const Case &c : cases) {
        m_service->setMode(c.mode);
        EXPECT_EQ(visibleEntries(*action), c.entries) << c.mode;
    }
    // The first entry is a heading with the name and the mode, here that of the last row, mode 4.
    EXPECT_EQ(action->menu()->actions().value(0)->text(), QStringLiteral("Gate: Blocked"));

    // Hides the mode entries but not the structure: the two separators are counted whether visible
    // or not.
    m_service->setSupportedActions({});
    EXPECT_TRUE(visibleEntries(*action).isEmpty());
    int separators = 0;
    for (QAction *entry : action->menu()->actions())
        separators += entry->isSeparator();
    EXPECT_EQ(separators, 2);

    // A mode entry sends the door's number and the entry's mode.
    action->onMenuTriggered(action->modeEntries().at(5)); // "Set unlocked"
    EXPECT_EQ(modes, QList<int> {2});
    EXPECT_EQ(indexes, QList<int> {4});
    // The heading is no mode entry, so triggering it sends nothing and the count stays at 1.
    action->onMenuTriggered(action->menu()->actions().value(0));
    EXPECT_EQ(modes.size(), 1);
}

TEST_F(DoorActionTest, TheIconFollowsTheModeAndBlinksDuringAnAlarm)
{
    // Set before the action exists, so the check after create() shows that the mode at
    // construction does not choose the icon; only a later change does.
    m_service->setMode(2);
    auto action = create();
    // Right after construction: the door's own icon, whatever its state.
    EXPECT_EQ(action->shown(), QDoorAction::Shown::ObjectIcon);
    m_service->setMode(1);
    settle();
    EXPECT_EQ(action->shown(), QDoorAction::Shown::Closed);
    m_service->setMode(6);
    settle();
    EXPECT_EQ(action->shown(), QDoorAction::Shown::Open);

    m_service->setAlarmState(11);
    settle();
    ASSERT_TRUE(action->isBlinking());
    // Blinking starts from the icon already shown, Open for mode 6, and then alternates with
    // Closed.
    EXPECT_EQ(action->shown(), QDoorAction::Shown::Open);
    ASSERT_TRUE(waitFor([&] { return action->shown() == QDoorAction::Shown::Closed; }, 3000));
    // Another alarm does not restart it; a mode change leaves the icon alone.
    m_service->setAlarmState(12);
    m_service->setMode(1);
    settle();
    EXPECT_TRUE(action->isBlinking());
    EXPECT_EQ(action->shown(), QDoorAction::Shown::Closed);
    // Mode 1 alone would show Closed, so seeing Open again proves that the blinking still runs.
    ASSERT_TRUE(waitFor([&] { return action->shown() == QDoorAction::Shown::Open; }, 3000));

    m_service->setAlarmState(10);
    settle();
    EXPECT_FALSE(action->isBlinking());
    // Once alarm state 10 ends the blinking, the mode set during the alarm takes effect: mode 1
    // gives Closed, although Open was shown last.
    EXPECT_EQ(action->shown(), QDoorAction::Shown::Closed);
    m_service->setName(QStringLiteral("Back gate"));
    settle();
    EXPECT_EQ(action->text(), QStringLiteral("Back gate"));
}

} // namespace
