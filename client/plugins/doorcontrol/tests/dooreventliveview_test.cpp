// The live door event view with a served stand-in of the door events object,
// the console's doors, a stand-in persons plug-in, operator windows and fake
// archive players.

#include "client/plugins/doorcontrol/dooreventliveview.h"
#include "client/shell/personcontrollerinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/windowmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "framework/msg.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/plugins/doorcontrol/dooreventsfixture.h"
#include "tests/support/client/window/doorinstallation.h"

#include <QDateTime>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// A nonzero user fills in the card and the direction as well: user 7 gets card A7 and direction 1,
// which the view shows as "In". Without a user the card stays empty and the direction is 0.
QDoorEvent doorEvent(int door, int type, int state, const QString &text, qint64 userId = 0)
{
    QDoorEvent event;
    event.doorNumber = door;
    event.type = type;
    event.state = state;
    event.stateString = text;
    event.userId = userId;
    event.cardNo = userId ? QStringLiteral("A%1").arg(userId) : QString();
    event.direction = userId ? 1 : 0;
    event.time = QDateTime::currentMSecsSinceEpoch();
    return event;
}

// Door 3 is the one the tests work with: it is published as a channel, named Garage, and has a
// door object that carries the layout a double click should show.
class DoorLiveViewTest : public DoorEventsTest
{
protected:
    DoorLiveViewTest()
    {
        m_doors.publish({0, 3});
        m_doors.device()->setChannelName(QStringLiteral("door"), 3, QStringLiteral("Garage"));
        m_doors.add(3, QStringLiteral("Garage"), QStringLiteral("layout.garage"));
    }

    std::unique_ptr<QDoorEventLiveView> create(bool withPersons = true)
    {
        // The persons plug-in is registered before the view is constructed; a view built without
        // it has no person view and leaves the person column empty.
        if (withPersons)
            registerPersons();
        return std::make_unique<QDoorEventLiveView>(QStringLiteral("tolmarc"), m_kiv.services(),
            QStringLiteral("DoorLiveView"), nullptr, nullptr, QHash<QString, QVariant>(), nullptr);
    }
};

TEST_F(DoorLiveViewTest, LoadsTheLastFiveMinutesOldestFirstAndShowsTheEventsPerson)
{
    // The answer is newest first, as the descending query asks for. The view has to turn it round,
    // so "Access granted" ends up in row 0.
    answer = {doorEvent(3, 2, 43, "Access denied", 9), doorEvent(3, 2, 40, "Access granted", 7)};
    auto view = create();
    ASSERT_EQ(queries.size(), 1);
    // Five minutes in milliseconds: 5 * 60 * 1000. The limit of 200 matches the number of rows the
    // view keeps.
    EXPECT_EQ(queries[0].time2 - queries[0].time1, 300000);
    EXPECT_EQ(queries[0].limit, 200);
    EXPECT_TRUE(queries[0].desc);
    EXPECT_EQ(queries[0].type, -1);
    QTreeWidget *tree = view->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem *granted = tree->topLevelItem(0);
    EXPECT_EQ(granted->text(1), QStringLiteral("Garage"));
    EXPECT_EQ(granted->text(2), QStringLiteral("In"));
    EXPECT_EQ(granted->text(3), QStringLiteral("Access Control"));
    EXPECT_EQ(granted->text(4), QStringLiteral("Access granted"));
    EXPECT_EQ(granted->text(5), QStringLiteral("A7"));
    EXPECT_EQ(granted->text(6), QStringLiteral("John Smith"));
    // An unknown user leaves the column empty.
    EXPECT_TRUE(tree->topLevelItem(1)->text(6).isEmpty());
    // The newest row becomes the current one after loading, which is what lets the view follow
    // later events.
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1));
    ASSERT_EQ(m_prompts.requests().size(), 0);

    // Without the persons plug-in no user is named.
    m_kiv.shell().pluginManager()->remove(QStringLiteral("Persons"));
    m_persons = new StandInPersons;
    auto bare = create(false);
    EXPECT_EQ(bare->personView(), nullptr);
    ASSERT_EQ(bare->tree()->topLevelItemCount(), 2);
    EXPECT_TRUE(bare->tree()->topLevelItem(0)->text(6).isEmpty());
    delete m_persons;
}

TEST_F(DoorLiveViewTest, KeepsTheLast200RowsAndSkipsListNotifications)
{
    auto view = create();
    // One more event than the view keeps. "event 0" drops out at the top, which leaves "event 1"
    // in row 0 and "event 200" in row 199.
    for (int i = 0; i < 201; ++i)
        view->addEvent(doorEvent(3, 0, i % 8, QStringLiteral("event %1").arg(i)));
    QTreeWidget *tree = view->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 200);
    EXPECT_EQ(tree->topLevelItem(0)->text(4), QStringLiteral("event 1"));
    EXPECT_EQ(tree->topLevelItem(199)->text(4), QStringLiteral("event 200"));
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(199));

    // While an older row is current, new rows leave the selection alone.
    tree->setCurrentItem(tree->topLevelItem(10));
    view->addEvent(doorEvent(3, 0, 1, QStringLiteral("later")));
    EXPECT_EQ(tree->currentItem()->text(4), QStringLiteral("event 11"));

    // These two states tell of a changed list or layout and are not door activity, so "later" must
    // remain the last row.
    for (int state : {9999, 10000})
        view->addEvent(doorEvent(3, 1, state, QStringLiteral("list")));
    EXPECT_EQ(tree->topLevelItem(199)->text(4), QStringLiteral("later"));

    // Live: a notification of the events object.
    QIfHolder<IfMsgBase> created;
    m_kiv.app().ioManager()->createById(IfDoorEventNotify::kId, created.slot());
    QIfHolder<IfMsg> message = created.query<IfMsg>();
    qMsgData<QDoorEventNotify>(message.get())->event = doorEvent(3, 3, 11, "Door forced open");
    m_served->publish(message.get());
    // The notification arrives through the event loop, unlike the direct addEvent() calls above,
    // so the loop has to run before the row can be read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->topLevelItem(199)->text(4), QStringLiteral("Door forced open"));
}

TEST_F(DoorLiveViewTest, ADoubleClickShowsTheDoorsLayoutOnTheNextWindowAndSeeks)
{
    answer = {doorEvent(3, 2, 40, "Access granted", 7)};
    auto view = create();
    QTreeWidgetItem *row = view->tree()->topLevelItem(0);
    // The row keeps its event time in milliseconds as user data of column 0, and the seek has to
    // use exactly this value.
    const qint64 time = row->data(0, Qt::UserRole).toLongLong();
    StandInWindow first;
    ASSERT_TRUE(m_kiv.shell().windowManager()->addWindow(QStringLiteral("window.n0"), {}, &first));
    view->onItemDoubleClicked(row, 0);
    // One window: no layout, but the player seeks.
    EXPECT_TRUE(
        m_kiv.shell().windowManager()->windowState(QStringLiteral("window.n0"))->view().isEmpty());
    // The exact list also shows that a double click asks for one seek and nothing else.
    ASSERT_EQ(m_archive.at(0)->calls, QStringList {QStringLiteral("seek %1").arg(time)});

    StandInWindow second({"LiveView", "ArchView", "UserDoorArchView"});
    ASSERT_TRUE(m_kiv.shell().windowManager()->addWindow(QStringLiteral("window.n1"), {}, &second));
    // With n0 current, the next window is n1, so the layout must appear there and leave the
    // operator's current window as it is.
    m_kiv.shell().windowManager()->setCurrentWindow(QStringLiteral("window.n0"));
    view->onItemDoubleClicked(row, 0);
    EXPECT_EQ(m_kiv.shell().windowManager()->windowState(QStringLiteral("window.n1"))->view(),
        QStringLiteral("layout.garage"));
    // Index 2 is UserDoorArchView in the list given to the second window, so that view is chosen
    // over LiveView and ArchView.
    EXPECT_EQ(second.current, 2);
    // The second double click seeks once more on the same player, which brings the calls from 1 to
    // 2.
    EXPECT_EQ(m_archive.at(0)->calls.size(), 2);
}

} // namespace
