// A local door object served by its observer: the setters reach the door
// once attached, and the door's commands reach the handlers.

#include "client/plugins/doorcontrol/doorserviceobserver.h"
#include "core/app.h"
#include "media/channelproxies.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/virtualscheduler.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// Takes the door's commands and marks each as successful. Only the mode commands are recorded, by
// the tag their observer was created with.
struct Listener
{
    void onSetMode(int tag, IfDoorSetMode *command)
    {
        modes.append(tag);
        command->setResult(true);
    }
    void onSetLayout(int, IfDoorSetLayout *command) { command->setResult(true); }
    QList<int> modes;
};

// The observer is the serving side of a local door and the tests check both directions: setters on
// the observer change the door, and requests on the door reach the listener. Both work only
// between attach() and the end of the observer's connection. Commands run on the virtual queue, so
// setMode() drains it before a result is read.
class DoorObserver : public ::testing::Test
{
protected:
    DoorObserver()
    {
        registerDoorMessages(fixture.app().ioManager());
        // Both handlers are added under the same access rule, which names the "door" right.
        const QObjectProxyAccessRule rule
            = QObjectProxyAccessRule::right(QStringLiteral("tolmarc"), QStringLiteral("door"), -1);
        observer->addHandler(&listener, &Listener::onSetMode, rule);
        observer->addHandler(&listener, &Listener::onSetLayout, rule);
    }

    // Sends one mode command and runs the queue until it is empty, so the returned command already
    // has its final status.
    QIfHolder<QDoorSetMode> setMode(int mode)
    {
        QIfHolder<QDoorSetMode> command = qIoCreate<QDoorSetMode>(fixture.app().ioManager());
        command->requestRecord().newMode = mode;
        door->request(command.get());
        queue.runAll();
        return command;
    }

    KivFixture fixture;
    VirtualScheduler queue;
    Listener listener;
    QIfHolder<QDoor> door {new QDoor(
        static_cast<IfTaskScheduler *>(&queue), QStringLiteral("door..live..0..tolmarc..0"))};
    // Declared last and so destroyed first, while the door, the listener and the queue it works
    // with still exist.
    std::unique_ptr<QDoorServiceObserver> observer {
        new QDoorServiceObserver(&queue, QStringLiteral("tolmarc"), 0)};
};

} // namespace

TEST_F(DoorObserver, SettersBeforeAttachChangeNothingAndAfterItReachTheDoor)
{
    QIfHolder<NotifyRecorder> alarms(new NotifyRecorder);
    door->alarmNotify()->add(alarms.get(), nullptr);
    // With no door attached these two values are lost: the door keeps alarm state 10 and its
    // default name, and nothing is stored for later.
    observer->setAlarmState(12);
    observer->setName(QStringLiteral("Front"));
    EXPECT_EQ(door->alarmState(), 10);
    EXPECT_EQ(door->name(), QStringLiteral("Door 1"));
    EXPECT_TRUE(alarms->codes().isEmpty());

    ASSERT_TRUE(observer->attach(door.query<IfObjectProxyService>().get()));
    // Set again, because attach() does not bring back the earlier call. The setters take effect
    // directly, without running the queue.
    observer->setName(QStringLiteral("Front"));
    observer->setLayout(QStringLiteral("layout.grid..3"));
    observer->setAlarmState(12);
    observer->setPhysicalState(21);
    observer->setMode(3);
    observer->setSupportedActions({1, 3});
    observer->setAccessState(43);
    EXPECT_EQ(door->name(), QStringLiteral("Front"));
    EXPECT_EQ(door->layout(), QStringLiteral("layout.grid..3"));
    EXPECT_EQ(door->alarmState(), 12);
    EXPECT_EQ(door->physicalState(), 21);
    EXPECT_EQ(door->mode(), 3);
    EXPECT_TRUE(door->supportsAction(3));
    EXPECT_FALSE(door->supportsAction(2));
    EXPECT_EQ(door->accessState(), 43);
    // Of all the setters above only the alarm state raises this notification, and it does so once.
    EXPECT_EQ(alarms->codes().size(), 1);
    door->alarmNotify()->clear();
    observer->detach();
    // After detach() the door keeps its last value, 12.
    observer->setAlarmState(11);
    EXPECT_EQ(door->alarmState(), 12);
}

TEST_F(DoorObserver, ACommandReachesItsHandlerAndWithoutObserverCompletesWith10)
{
    ASSERT_TRUE(observer->attach(door.query<IfObjectProxyService>().get()));
    EXPECT_EQ(setMode(3)->status(), QCmdResult::Succeeded);
    // The handler gets the tag 0 given to the observer, not the mode 3 that was requested.
    EXPECT_EQ(listener.modes, (QList<int> {0}));
    // Without its observer the door still completes the command, with an error, so a caller is not
    // left waiting.
    observer.reset();
    EXPECT_EQ(setMode(3)->status(), QCmdResult::NoDestination);
    EXPECT_EQ(int(QCmdResult::NoDestination), 10);
    EXPECT_EQ(listener.modes.size(), 1);
}
