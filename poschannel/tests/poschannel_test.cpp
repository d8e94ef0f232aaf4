/*
 * Drives the channel directly with hand-made messages to check which events it keeps and what
 * reaches subscribers, then creates one through the object manager to check the factory.
 */
#include "messages/pos_messages/posmessages.h"
#include "poschannel/poschannel.h"

#include "core/app.h"
#include "core/corecallback.h"
#include "core/ifobjectmanager.h"
#include "framework/generalmessages.h"
#include "media/builtinobjectfactories.h"
#include "media/mediaappmodule.h"
#include "tests/support/appfixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QList<qint64> groups(IfPosChannel *channel)
{
    QList<qint64> ids;
    for (const QPosEvent &event : channel->events())
        ids.append(event.groupId);
    return ids;
}

// Expects true each time, because the channel reports every non-null message as handled.
void publishEvent(QPosChannel *channel, qint64 groupId)
{
    QIfHolder<QPosEventNotify> msg(new QPosEventNotify);
    msg->dataRecord().event.groupId = groupId;
    EXPECT_TRUE(channel->notifyObservers(msg.get()));
}

struct Receiver
{
    int messages = 0;
    void onMessage(IfUnknownObject *, int) { ++messages; }
};

} // namespace

// Group 7 follows 5 without a trim, since 5 is then the previous group. When 9 arrives, the last
// group is 7, so both 5s go. A second 9 equals the last id and only appends.
TEST(PosChannel, KeepsThePreviousGroupAndTheGroupInProgress)
{
    QIfHolder<QPosChannel> channel(new QPosChannel(nullptr, QString()));
    EXPECT_TRUE(channel->events().isEmpty());
    for (qint64 id : {5, 5, 7})
        publishEvent(channel.get(), id);
    EXPECT_EQ(groups(channel.get()), (QList<qint64> {5, 5, 7}));
    publishEvent(channel.get(), 9);
    EXPECT_EQ(groups(channel.get()), (QList<qint64> {7, 9}));
    publishEvent(channel.get(), 9);
    EXPECT_EQ(groups(channel.get()), (QList<qint64> {7, 9, 9}));
}

TEST(PosChannel, OtherMessagesPassUnchangedAndEveryMessageReachesSubscribers)
{
    QIfHolder<QPosChannel> channel(new QPosChannel(nullptr, QString()));
    Receiver receiver;
    QCoreCallback callbacks(nullptr);
    callbacks.connect(channel->messageNotify(), &receiver, &Receiver::onMessage);

    QIfHolder<QPosEventNotify> event(new QPosEventNotify);
    event->dataRecord().event.groupId = 3;
    event->dataRecord().event.name = QStringLiteral("Milk");
    channel->notifyObservers(event.get());

    // A message of another type must leave the event list alone but still be delivered. The count
    // of 2 is this one and the event; null is refused before delivery.
    QIfHolder<QPtzMoveMsg> other(new QPtzMoveMsg);
    EXPECT_TRUE(channel->notifyObservers(other.get()));
    EXPECT_FALSE(channel->notifyObservers(nullptr));
    EXPECT_EQ(receiver.messages, 2);
    ASSERT_EQ(channel->events().size(), 1);
    EXPECT_EQ(channel->events().first().name, QStringLiteral("Milk"));

    // The interface must lead to the same object, so the one stored event shows through it too.
    QIfHolder<IfPosChannel> users = QIfHolder<QPosChannel>(channel).query<IfPosChannel>();
    ASSERT_TRUE(users);
    EXPECT_EQ(users->events().size(), 1);
}

TEST(PosChannel, ThePosPrefixCreatesPointOfSaleChannelsInItsPlaceOfTheTable)
{
    tolmarc::test::AppFixture fixture({qMediaAppModule(&qPosMakeObjectFactory)});
    {
        std::unique_ptr<QApp> app = fixture.make();
        // The module's factory must take over the existing "pos" entry, neither adding a prefix
        // nor changing the order of the names.
        EXPECT_EQ(app->objectManager()->names(), qMediaBuiltinObjectPrefixes());
        // The inner scope releases the channel first, then the application, while the fixture
        // still exists.
        auto channel = app->objectManager()->object<IfPosChannel>("pos.1..dvr1");
        ASSERT_TRUE(channel);
        EXPECT_NE(dynamic_cast<QPosChannel *>(channel.get()), nullptr);
    }
}
