// The door event listener against a served stand-in of the server's door
// manager and door events objects, with the console's grid layout manager.

#include "client/live/gridlayoutmanager.h"
#include "client/live/livekivmodule.h"
#include "client/plugins/doorcontrol/dooreventlistener.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/video/videokivmodule.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "client/window/kivmodule.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "framework/iobinary.h"
#include "framework/msg.h"
#include "media/ifchannels.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// The alarm state 10 and physical state 22 set here are the starting values that the event table
// further down counts on. Actions 1 and 2 are supported, so a check for action 4 has to fail.
QDoorInfo doorInfo(int index, const QString &name, int mode = 1)
{
    QDoorInfo door;
    door.index = index;
    door.name = name;
    door.mode = mode;
    door.alarmState = 10;
    door.physicalState = 22;
    door.supportedActions = {1, 2};
    return door;
}

// The door index is the last part of the path. A path can be built for an index that no list
// holds, and the tests use that to reach doors without a service.
QString doorPath(int index)
{
    return QStringLiteral("door..live..0..tolmarc..%1").arg(index);
}

// Two served objects play the server. The manager hands what it receives to take(), which answers
// from the members below, while the events object only sends out what publish() gives it. A test
// fills doors and the switches first and then creates the listener, because the listener asks for
// its list as soon as it is constructed.
class DoorListenerTest : public ::testing::Test
{
protected:
    DoorListenerTest()
    {
        // The door messages are registered before anything else, as publish() and the tests create
        // them by id or type through this same io manager.
        registerDoorMessages(m_kiv.app().ioManager());
        // The tree offers a group g1, which the layout test names as layoutGroup.g1 when it gives
        // a door's layout a parent.
        m_kiv.shell().layouts()->setTreeSource([] {
            return QString("<item object='group.root' group='1' text='Layouts'>"
                           "<item object='g1' group='1' text='Doors'/></item>");
        });
        EXPECT_TRUE(
            m_kiv.app().deviceManager()->device(QStringLiteral("tolmarc"), m_device.slot()));
        m_device->setActive(true);
        EXPECT_TRUE(m_kiv.shell().connection()->connect(QString(), QStringLiteral("Local")));
        // Serving starts in the constructor body, when received, held and doors already exist,
        // because take() uses all of them.
        m_manager = std::make_unique<ServedObject>(&m_kiv.app(),
            QStringLiteral("object.doors.manager..tolmarc"),
            [this](IfMsgBase *message) { take(message); });
        m_events = std::make_unique<ServedObject>(
            &m_kiv.app(), QStringLiteral("object.doors.events..tolmarc"), [](IfMsgBase *) {});
    }
    // The listener goes first. Members declared after it, such as received and held, would
    // otherwise be destroyed before it, and a command sent during its teardown would reach take()
    // with those members gone.
    ~DoorListenerTest() override { m_listener.reset(); }

    // A listener whose first door list has come.
    void start(int timeoutMs = QDoorEventListener::kDoorListTimeoutMs)
    {
        m_listener = std::make_unique<QDoorEventListener>(
            m_kiv.services(), QStringLiteral("tolmarc"), nullptr, timeoutMs);
        // ASSERT_TRUE needs a function that returns void, so the listener is left in m_listener
        // instead of being returned.
        ASSERT_TRUE(waitFor([&] { return !m_listener->isLoading(); }));
    }

    // Answers as the door manager would. A message that is not a command is dropped unrecorded; a
    // command has its type name noted before the answer is chosen, so listRequests() also counts
    // lists that are held back.
    void take(IfMsgBase *message)
    {
        QIfHolder<IfCmd> command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(message));
        if (!command)
            return;
        received.append(command->typeName());
        if (message->interfaceId() == IfDoorGetList::kId) {
            if (holdLists) {
                // The holder keeps the unfinished command alive until answerHeld() finishes it or
                // a test reads its status.
                held.append(command);
                return;
            }
            // The response is filled before finish(), since finishing is what lets the sender read
            // it.
            qCmdResponse<QDoorGetList>(command.get())->doors = doors;
            command->finish(QCmdResult::Succeeded);
        } else if (message->interfaceId() == IfDoorSetMode::kId) {
            // Kept so that a test can check which command object arrived here, not just that one
            // did.
            forwarded = command;
            command->finish(modeResult);
        } else {
            command->finish(QCmdResult::Succeeded);
        }
    }

    void answerHeld()
    {
        // The exchange empties held before the loop starts. Finishing a list can make the listener
        // send its next request, which take() then appends to held; without the exchange that
        // would change the list being walked, and the new request could be answered in the same
        // call.
        for (const QIfHolder<IfCmd> &command : std::exchange(held, {})) {
            // The doors are those set at the time of the answer, not at the time of the request.
            qCmdResponse<QDoorGetList>(command.get())->doors = doors;
            command->finish(QCmdResult::Succeeded);
        }
    }

    // Sends one event the way the server would: create the notification by its id, ask it for its
    // message interface, fill in the data and publish it from the events object.
    void publish(const QDoorEvent &event)
    {
        QIfHolder<IfMsgBase> created;
        m_kiv.app().ioManager()->createById(IfDoorEventNotify::kId, created.slot());
        QIfHolder<IfMsg> message = created.query<IfMsg>();
        qMsgData<QDoorEventNotify>(message.get())->event = event;
        m_events->publish(message.get());
        // Delivery goes through the event loop. The second round runs work that the first one
        // posts, so a test may read the door objects right after publish() returns.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Gives an object even for a door the list does not hold, so a returned holder does not prove
    // that the door is known; a request on such an object ends with NoDestination.
    QIfHolder<IfDoor> door(int index)
    {
        return m_kiv.app().objectManager()->object<IfDoor>(doorPath(index));
    }

    int listRequests() const { return received.count(QStringLiteral("DoorGetList")); }

    // Declared before m_kiv, so the modules are constructed earlier and destroyed later than the
    // fixture.
    QKivModules m_modules {{qVideoKivModule(), qLiveKivModule()}};
    KivFixture m_kiv;
    QIfHolder<IfDeviceInfo> m_device;
    std::unique_ptr<ServedObject> m_manager;
    std::unique_ptr<ServedObject> m_events;
    std::unique_ptr<QDoorEventListener> m_listener;
    QList<QDoorInfo> doors;
    QStringList received;
    // While true, take() stores list requests in held instead of answering them, which lets a test
    // look at the listener in the middle of loading.
    bool holdLists = false;
    QList<QIfHolder<IfCmd>> held;
    QIfHolder<IfCmd> forwarded;
    // The status with which take() finishes a set mode command.
    qint32 modeResult = QCmdResult::Succeeded;
};

TEST_F(DoorListenerTest, PublishesTheDoorsAsChannelsAndServesTheirDoorObjects)
{
    doors = {doorInfo(0, "Front", 2), doorInfo(3, "Garage"), doorInfo(7, "Back")};
    start();
    EXPECT_EQ(m_listener->doors(), (QList<int> {0, 3, 7}));
    const QBitArray mask = m_device->mask(QStringLiteral("door"), 3, -1);
    // The mask runs up to the highest door: index 7 gives 8 bits, and the gaps at 1, 2, 4, 5 and 6
    // stay clear.
    ASSERT_EQ(mask.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mask.testBit(i), i == 0 || i == 3 || i == 7) << i;
    EXPECT_EQ(m_device->groupTitle(QStringLiteral("door")), QStringLiteral("Doors"));
    EXPECT_EQ(m_device->channelName(QStringLiteral("door"), 3), QStringLiteral("Garage"));
    EXPECT_TRUE(m_device->channelName(QStringLiteral("door"), 1).isEmpty());
    QIfHolder<IfDoor> front = door(0);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->name(), QStringLiteral("Front"));
    EXPECT_EQ(front->mode(), 2);
    EXPECT_EQ(front->alarmState(), 10);
    EXPECT_EQ(front->physicalState(), 22);
    EXPECT_TRUE(front->supportsAction(1));
    EXPECT_FALSE(front->supportsAction(4));
}

// The console reads the server's schema again after a login; the schema
// knows no doors, and reading it replaces every channel group.
TEST_F(DoorListenerTest, TheDoorsComeBackAfterTheDevicesSchemaIsReadAgain)
{
    doors = {doorInfo(0, "Front"), doorInfo(3, "Garage")};
    start();
    ASSERT_TRUE(
        m_device->readXml("<schema name=\"x\"><types><type id=\"video\"/></types></schema>"));
    // The doors do not return within readXml() itself, so the mask is polled until both bits are
    // set again.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return m_device->mask(QStringLiteral("door"), 3, -1).count(true) == 2;
    }));
    const QBitArray mask = m_device->mask(QStringLiteral("door"), 3, -1);
    EXPECT_TRUE(mask.testBit(0) && mask.testBit(3));
    EXPECT_EQ(m_device->groupTitle(QStringLiteral("door")), QStringLiteral("Doors"));
    EXPECT_EQ(m_device->channelName(QStringLiteral("door"), 3), QStringLiteral("Garage"));
}

TEST_F(DoorListenerTest, DoorEventsChangeTheDoorObjectsPerStateGroup)
{
    doors = {doorInfo(0, "Front", 1)};
    start();
    // Fetched once and kept through all events: the same object has to follow each change, with no
    // new lookup.
    QIfHolder<IfDoor> front = door(0);
    ASSERT_TRUE(front);
    struct Case
    {
        int type, state;
        int mode, alarm, physical, access;
    };
    // Each row's expected states after its event, in order.
    const Case cases[] = {
        {0, 5, 5, 10, 22, 47}, // mode
        {0, 8, 5, 10, 22, 47}, // mode out of range
        {3, 11, 5, 11, 22, 47}, // alarm
        {3, 13, 5, 11, 22, 47}, // alarm out of range
        {4, 21, 5, 11, 21, 47}, // physical
        {4, 24, 5, 11, 21, 47}, // physical out of range
        {2, 43, 5, 11, 21, 43}, // access, any value
        {5, 50, 5, 11, 21, 43}, // lock physical state: nothing
        {1, 32, 5, 11, 21, 43}, // removed: nothing
    };
    for (const Case &c : cases) {
        QDoorEvent event;
        event.doorNumber = 0;
        event.type = c.type;
        event.state = c.state;
        publish(event);
        EXPECT_EQ(front->mode(), c.mode) << c.type << " " << c.state;
        EXPECT_EQ(front->alarmState(), c.alarm) << c.type << " " << c.state;
        EXPECT_EQ(front->physicalState(), c.physical) << c.type << " " << c.state;
        EXPECT_EQ(front->accessState(), c.access) << c.type << " " << c.state;
    }
    QDoorEvent rename;
    rename.type = 1;
    rename.state = 30;
    rename.doorName = QStringLiteral("Main gate");
    publish(rename);
    EXPECT_EQ(front->name(), QStringLiteral("Main gate"));
    // Door 4 is not in the list. While other doors are known, its event neither renames a door nor
    // asks for the list again, so the count stays at the one request from start().
    QDoorEvent unknown = rename;
    unknown.doorNumber = 4;
    unknown.doorName = QStringLiteral("Nobody");
    publish(unknown);
    EXPECT_EQ(front->name(), QStringLiteral("Main gate"));
    EXPECT_EQ(listRequests(), 1);

    // 9999 and 31 reload the list even while doors are known.
    for (int state : {9999, 31}) {
        // Taken anew in each round: state 9999 moves the count from 1 to 2, state 31 from 2 to 3.
        const int before = listRequests();
        QDoorEvent reload;
        reload.type = 1;
        reload.state = state;
        publish(reload);
        // The reload has to begin within publish(), or this wait would pass at once and the count
        // below would show that no request was sent.
        ASSERT_TRUE(waitFor([&] { return !m_listener->isLoading(); }));
        EXPECT_EQ(listRequests(), before + 1) << state;
        EXPECT_EQ(m_listener->doors(), QList<int> {0});
    }
}

TEST_F(DoorListenerTest, AnEventWhileNoDoorIsKnownReloadsTheList)
{
    // The first list succeeds but is empty. The door is added to the answer only afterwards, so it
    // can reach the listener only through a second request.
    start();
    EXPECT_TRUE(m_listener->doors().isEmpty());
    doors = {doorInfo(2, "Late")};
    // A plain mode event, which on a known door would just change the mode. With no door known it
    // triggers the reload, which makes two requests in all.
    QDoorEvent event;
    event.doorNumber = 2;
    event.type = 0;
    event.state = 3;
    publish(event);
    ASSERT_TRUE(waitFor([&] { return m_listener->doors() == QList<int> {2}; }));
    EXPECT_EQ(listRequests(), 2);
}

TEST_F(DoorListenerTest, CreatesADoorsGridLayoutOnceWithItsCameras)
{
    QDoorInfo entrance = doorInfo(0, "Entrance");
    entrance.layout.layout = QStringLiteral("layout.grid2x2c4.Entrance");
    entrance.layout.cameras = QStringList {"video..live..0..cam..0", "video..live..0..cam..1"};
    entrance.layout.parentGroup = QStringLiteral("layoutGroup.g1");
    entrance.layout.layoutText = QStringLiteral("Entrance cams");
    // Shares the cameras and the group with the first door and differs only in its layout name, so
    // the name alone decides that no grid layout is created.
    QDoorInfo odd = doorInfo(1, "Odd");
    odd.layout = entrance.layout;
    odd.layout.layout = QStringLiteral("layout.grid2x2c4.up..x/y");
    doors = {entrance, odd};
    start();
    GridLayoutManagerInterface *grid = m_kiv.shell().gridLayoutManager();
    const QString id = entrance.layout.layout;
    ASSERT_TRUE(grid->contains(id));
    EXPECT_EQ(grid->text(id), QStringLiteral("Entrance cams"));
    // The door's record sets no time here, so 5 is what a layout created this way gets.
    EXPECT_EQ(grid->time(id), 5);
    EXPECT_EQ(grid->parent(id), QStringLiteral("layoutGroup.g1"));
    GridLayoutSettingsInterface *cells = grid->settings(id);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->view(0), entrance.layout.cameras[0]);
    EXPECT_EQ(cells->view(1), entrance.layout.cameras[1]);
    EXPECT_EQ(door(0)->layout(), id);
    // A name that object paths cannot carry stays on the door only.
    EXPECT_FALSE(grid->contains(odd.layout.layout));
    EXPECT_EQ(grid->items(QStringLiteral("layoutGroup.g1")).size(), 1);
    EXPECT_EQ(door(1)->layout(), odd.layout.layout);

    // A second list leaves the existing layout's cells alone.
    cells->setView(0, QStringLiteral("video..live..0..cam..3"));
    m_listener->getDoorList();
    ASSERT_TRUE(waitFor([&] { return !m_listener->isLoading(); }));
    EXPECT_EQ(grid->items(QStringLiteral("layoutGroup.g1")).size(), 1);
    EXPECT_EQ(grid->settings(id)->view(0), QStringLiteral("video..live..0..cam..3"));

    // 10000 carries the layout record; an unreadable one reads as empty.
    QDoorLayout camera;
    // The layout field may also name a single camera instead of a grid, and the door has to report
    // it unchanged.
    camera.layout = QStringLiteral("video..live..0..cam..2");
    QByteArray bytes(int(qIoBinarySize(camera)), '\0');
    QIoBinaryWriter writer(bytes.data(), bytes.size());
    ASSERT_TRUE(qIoWrite(writer, camera));
    QDoorEvent changed;
    changed.doorNumber = 0;
    changed.type = 1;
    changed.state = 10000;
    // Latin-1 turns each byte into one character and the length is passed along, so zero bytes
    // inside the binary record survive the trip through the string.
    changed.data = QString::fromLatin1(bytes.constData(), bytes.size());
    publish(changed);
    EXPECT_EQ(door(0)->layout(), camera.layout);
    // Two characters do not make a record. The door's layout is then cleared, not left at the
    // camera from the event before.
    changed.data = QStringLiteral("\x01\x02");
    publish(changed);
    EXPECT_TRUE(door(0)->layout().isEmpty());
}

TEST_F(DoorListenerTest, ForwardsDoorCommandsToTheDoorManagerWithItsResult)
{
    doors = {doorInfo(0, "Front")};
    start();
    struct Case
    {
        qint32 serverResult;
        bool foreignContext;
        qint32 expected;
    };
    // The third case has a server that would succeed and still expects PermissionDenied, so the
    // refusal does not depend on the door manager's result.
    for (const Case &c : {Case {QCmdResult::Succeeded, false, QCmdResult::Succeeded},
             Case {QCmdResult::Failed, false, QCmdResult::Failed},
             Case {QCmdResult::Succeeded, true, QCmdResult::PermissionDenied}}) {
        modeResult = c.serverResult;
        // Cleared in each round, so that a command left from the previous case cannot satisfy the
        // check below.
        forwarded = {};
        QIfHolder<QDoorSetMode> command = qIoCreate<QDoorSetMode>(m_kiv.app().ioManager());
        qCmdRequest<QDoorSetMode>(command.get())->index = 0;
        qCmdRequest<QDoorSetMode>(command.get())->newMode = 2;
        // Declared outside the if, so the context lives until the command has finished.
        QIfHolder<QDoorGetList> context;
        if (c.foreignContext) {
            // A context that is no user's rights cannot pass the rule.
            context = qIoCreate<QDoorGetList>(m_kiv.app().ioManager());
            command->setContext(context.get());
        }
        door(0)->request(command.get());
        ASSERT_TRUE(waitFor([&] { return command->isFinished(); })) << c.serverResult;
        EXPECT_EQ(command->status(), c.expected);
        if (!c.foreignContext) {
            ASSERT_TRUE(forwarded);
            // The pointers must be equal: the caller's own command travels to the door manager,
            // not a copy, and the server's status lands directly on it. The cast brings both sides
            // to the same interface type.
            EXPECT_EQ(forwarded.get(), static_cast<IfCmd *>(command.get()));
        }
    }
    // A door the list does not hold has no service.
    QIfHolder<QDoorSetMode> lost = qIoCreate<QDoorSetMode>(m_kiv.app().ioManager());
    door(5)->request(lost.get());
    ASSERT_TRUE(waitFor([&] { return lost->isFinished(); }));
    EXPECT_EQ(lost->status(), QCmdResult::NoDestination);
}

TEST_F(DoorListenerTest, KeepsOneDoorListInFlightAndRunsOneReloadAfterIt)
{
    holdLists = true;
    doors = {doorInfo(1, "Front")};
    // start() is not used here because it waits for loading to end, which cannot happen while the
    // list is held back.
    m_listener = std::make_unique<QDoorEventListener>(m_kiv.services(), QStringLiteral("tolmarc"));
    QSignalSpy loaded(m_listener.get(), &QDoorEventListener::doorListLoaded);
    ASSERT_EQ(held.size(), 1);
    EXPECT_TRUE(m_listener->isLoading());
    // Two calls during loading leave a single reload to run, so the count goes from 1 to 2 and not
    // to 3.
    m_listener->getDoorList();
    m_listener->getDoorList();
    EXPECT_EQ(listRequests(), 1);
    EXPECT_TRUE(m_listener->doors().isEmpty());
    answerHeld();
    // Answering the first list makes the listener send the waiting reload, which is held in its
    // turn.
    ASSERT_TRUE(waitFor([&] { return held.size() == 1; }));
    EXPECT_EQ(listRequests(), 2);
    // The first answer is already outdated by the waiting reload, so the signal comes only once,
    // after the second list.
    EXPECT_TRUE(loaded.isEmpty());
    answerHeld();
    ASSERT_TRUE(waitFor([&] { return loaded.size() == 1; }));
    EXPECT_EQ(loaded.at(0).at(0).toBool(), true);
    EXPECT_EQ(m_listener->doors(), QList<int> {1});
    EXPECT_EQ(listRequests(), 2);
}

TEST_F(DoorListenerTest, AListThatDoesNotComeInTimeLeavesNoDoor)
{
    holdLists = true;
    // The last argument is the time limit in milliseconds, 20 here, so the test does not sit out
    // the default one.
    m_listener = std::make_unique<QDoorEventListener>(
        m_kiv.services(), QStringLiteral("tolmarc"), nullptr, 20);
    QSignalSpy loaded(m_listener.get(), &QDoorEventListener::doorListLoaded);
    ASSERT_TRUE(waitFor([&] { return loaded.size() == 1; }));
    EXPECT_FALSE(loaded.at(0).at(0).toBool());
    EXPECT_TRUE(m_listener->doors().isEmpty());
    ASSERT_EQ(held.size(), 1);
    // The listener cancels the request it gave up on. The holder in held still keeps that command,
    // so its status can be read.
    EXPECT_EQ(held[0]->status(), QCmdResult::Cancelled);
}

TEST_F(DoorListenerTest, ALostConnectionClearsTheDoors)
{
    doors = {doorInfo(0, "Front"), doorInfo(2, "Back")};
    start();
    ASSERT_EQ(m_listener->doors().size(), 2);
    ASSERT_TRUE(m_kiv.shell().connection()->disconnect());
    // Checked with no wait in between: the doors must be gone by the time disconnect() returns.
    EXPECT_TRUE(m_listener->doors().isEmpty());
    EXPECT_EQ(m_device->mask(QStringLiteral("door"), 3, -1).count(true), 0);
    QIfHolder<QDoorSetMode> stale = qIoCreate<QDoorSetMode>(m_kiv.app().ioManager());
    // The door object can still be looked up, but its service went with the list, so the command
    // ends instead of hanging.
    door(0)->request(stale.get());
    ASSERT_TRUE(waitFor([&] { return stale->isFinished(); }));
    EXPECT_EQ(stale->status(), QCmdResult::NoDestination);
}

} // namespace
