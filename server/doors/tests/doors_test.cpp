// Access control in a running application with the database manager, the
// persons register and the door manager on its door thread, on an SQLite
// file and on the test program's PostgreSQL server. A fake door plug-in
// plays the door controller.

#include "server/doors/doordatabase.h"
#include "server/doors/doormanager.h"
#include "server/doors/doorscheduleritems.h"

#include "server/database/databasemanager.h"
#include "server/persons/persondatabase.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/door_messages/doormessages.h"
#include "messages/person_messages/personmessages.h"

#include "scheduler/schedulerappmodule.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/msg.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifuserex.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/runon.h"
#include "tests/support/scheduler/recordingschedulertask.h"
#include "tests/support/server/database/databasetestsupport.h"
#include "tests/support/virtualscheduler.h"
#include "tests/support/waitfor.h"

#include <QMutex>
#include <QSet>

#include <atomic>
#include <functional>

using namespace tolmarc::test;

namespace {

const QString kManager = QStringLiteral("object.doors.manager..tolmarc");
const QString kEvents = QStringLiteral("object.doors.events..tolmarc");
const QString kPersons = QStringLiteral("object.persons..tolmarc");
const QString kDatabase = QStringLiteral("object.database..tolmarc");
const QString kBackup = QStringLiteral("object.database.backup..tolmarc");

// A user of the server's device who holds the right "door" for the listed
// doors.
UserRights doorRights(const QSet<int> &doors)
{
    UserRights rights;
    rights.login = QStringLiteral("guard");
    // Without doors the user gets no "door" right at all, rather than a right with an empty door
    // list.
    if (!doors.isEmpty())
        rights.rights = {{QStringLiteral("tolmarc"), QStringLiteral("door"), doors}};
    return rights;
}

// The door controller: three doors on start, modes 1 to 3 accepted.
class FakeDoors : public IfDoorManagerPlugin
{
public:
    QString name() override { return QStringLiteral("fake"); }
    void start(IfDoorManager *manager, IfTaskScheduler *) override
    {
        m_manager = manager;
        for (const char *name : {"Front", "Back", "Gate"}) {
            QDoorInfo door;
            // The manager hands out the numbers. Starting from an empty list they are 0 for Front,
            // 1 for Back and 2 for Gate, and the tests address the doors by these.
            door.index = manager->newDoorIndex();
            door.name = QString::fromLatin1(name);
            door.doorPluginName = this->name();
            manager->addDoor(door);
            m_indices.append(door.index);
        }
    }
    // Removes the doors under the indices kept by start(), then forgets them so that a repeated
    // stop removes nothing twice.
    void stop() override
    {
        for (int index : m_indices)
            m_manager->removeDoor(index);
        m_indices.clear();
    }
    bool setMode(qint32 index, qint32 mode) override
    {
        QMutexLocker locker(&m_lock);
        // Recorded before the verdict, so a refused mode shows up in the list too. This lets a
        // test tell a refusal by the controller from a command that never reached it.
        m_modes.append(QStringLiteral("%1:%2").arg(index).arg(mode));
        return mode >= 1 && mode <= 3;
    }
    bool setLayout(qint32, const QDoorLayout &) override { return true; }
    QStringList modes()
    {
        // The copy is made under the lock because the test thread polls this list while commands
        // are still arriving.
        QMutexLocker locker(&m_lock);
        return m_modes;
    }

private:
    IfDoorManager *m_manager = nullptr;
    QList<int> m_indices; // door thread
    QMutex m_lock;
    QStringList m_modes;
};

// The user number follows from the door, 107 for door 7, so a filter by user picks out the events
// of one door. The defaults give an ordinary event that gets stored.
QDoorEvent doorEvent(int door, const QString &card, qint64 time, int type = 2, int state = 40)
{
    QDoorEvent event;
    event.doorNumber = door;
    event.cardNo = card;
    event.time = time;
    event.type = type;
    event.state = state;
    event.userId = door + 100;
    event.direction = 1;
    return event;
}

// Runs each test against a new application and an empty database of the chosen backend. The
// manager holds a plain pointer to m_doors, so TearDown() has to stop the application while the
// fixture's members still exist.
class DoorsTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        m_app = m_fixture.make(
            {QStringLiteral("-database.kind"), QString::number(backendKind(GetParam()))});
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(
            new QDatabaseManager(QStringLiteral("tolmarc"), true)));
        m_manager = new QDoorManager(QStringLiteral("tolmarc"));
        // The fake is registered before the application starts, so its doors appear as part of the
        // normal start. It is a fixture member and stays owned by the fixture.
        m_manager->addPlugin(&m_doors);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(static_cast<IfPlugin *>(m_manager)));
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(
            new QCorePluginPersons(QStringLiteral("tolmarc"))));
        // The database, door and persons plug-ins are all registered by now; the connection and
        // the database are set up on the running application.
        m_app->initApplication();
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
        ASSERT_TRUE(useFreshDatabase(*m_app, GetParam(), m_fixture.settingsPath()));
        // The doors may still be missing when the start returns, so the fixture waits until all
        // three are listed. The tests rely on their indices from the first line on.
        ASSERT_TRUE(waitFor(
            [&] { return send<QDoorGetList>(kManager)->responseRecord().doors.size() == 3; }));
        // Keeps a copy of the latest event for the tests to inspect. The callback can run on
        // another thread than the test, hence the lock around m_last.
        m_published = new NotifyRecorder([this](IfUnknownInterface *parameter, int) {
            // The holder adopts the reference that the cast returns and releases it on every way
            // out. Other notifications cast to null and are skipped.
            auto message
                = QIfHolder<IfDoorEventNotify>::adopt(qIfCast<IfDoorEventNotify>(parameter));
            if (!message)
                return;
            QMutexLocker locker(&m_lastLock);
            m_last = qMsgData<QDoorEventNotify>(message.get())->event;
        });
        m_eventsProxy = m_app->objectManager()->object<IfObjectProxy>(kEvents);
        ASSERT_TRUE(m_eventsProxy);
        m_eventsProxy->messageNotify()->add(m_published.get(), nullptr);
    }
    void TearDown() override
    {
        // The recorder's callback uses this fixture, so it is unsubscribed first. The proxy is
        // null when SetUp() stopped early, and it is given up before the application stops.
        if (m_eventsProxy)
            m_eventsProxy->messageNotify()->remove(m_published.get(), nullptr);
        m_eventsProxy = nullptr;
        stopApplication(m_app);
    }

    template <class Cmd>
    QIfHolder<Cmd> send(const QString &path,
        std::function<void(typename Cmd::Request &)> fill = nullptr, IfUserEx *user = nullptr)
    {
        return runObjectCommand<Cmd>(*m_app, path, fill, user);
    }
    // Executes door events as a plug-in does and waits until each is published.
    void publish(const QList<QDoorEvent> &events, IfUserEx *user = nullptr)
    {
        for (const QDoorEvent &event : events) {
            QIfHolder<QDoorEventNotify> message = qIoCreate<QDoorEventNotify>(m_app->ioManager());
            message->dataRecord().event = event;
            // A user in the context marks the event as sent by a client.
            if (user)
                message->setContext(user);
            m_eventsProxy->request(message.get());
        }
        // Events with a user are not expected to be published and add nothing, so the wait then
        // ends at once. The total carries over between calls: 63 events, a client's event and one
        // more give 63, 63 and 64.
        const int expected = m_publishedTotal + (user ? 0 : events.size());
        // A timeout leaves this helper but not the calling test, and the total then keeps its old
        // value.
        ASSERT_TRUE(waitFor([&] { return m_published->count() >= expected; }));
        m_publishedTotal = expected;
    }
    QList<QDoorEvent> query(
        std::function<void(QDoorEventQueryReq &)> fill, IfUserEx *user = nullptr)
    {
        auto command = send<QDoorEventQuery>(
            kEvents,
            [&](QDoorEventQueryReq &r) {
                // The default window covers all times used in these tests. It is set before fill
                // runs, so a test can narrow it.
                r.time1 = 0;
                r.time2 = 1000000;
                fill(r);
            },
            user);
        EXPECT_EQ(command->status(), 1);
        return command->responseRecord().events;
    }
    // Returns the id from the reply, which the tests compare with resolved users and with the
    // copied row.
    qint64 storePerson(const QPersonInfo &person)
    {
        return send<QSetPerson>(kPersons, [&](QSetPersonReq &r) { r.person = person; })
            ->responseRecord()
            .personId;
    }

    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    std::unique_ptr<QApp> m_app;
    FakeDoors m_doors;
    QDoorManager *m_manager = nullptr; // owned by the plug-in manager
    QIfHolder<NotifyRecorder> m_published;
    QMutex m_lastLock;
    QDoorEvent m_last; // the last event published
    QIfHolder<IfObjectProxy> m_eventsProxy;
    // Number of events publish() has waited for so far. Events sent past that helper would make
    // its next wait end too early.
    int m_publishedTotal = 0;
};

} // namespace

TEST_P(DoorsTest, DoorCommandsFollowTheRightsPerDoor)
{
    // Doors 0 and 2 are Front and Gate; Back is left out in the middle, so filtering by position
    // or by count alone would show.
    QIfHolder<DeviceUser> user(new DeviceUser(doorRights({0, 2})));
    QIfHolder<DeviceUser> nobody(new DeviceUser(doorRights({})));
    QStringList names;
    const auto list = send<QDoorGetList>(kManager, nullptr, user.get());
    for (const QDoorInfo &door : list->responseRecord().doors)
        names.append(door.name);
    EXPECT_EQ(names, (QStringList {"Front", "Gate"}));
    EXPECT_EQ(
        send<QDoorGetShortInfo>(kManager, nullptr, user.get())->responseRecord().doors.size(), 2);

    // The expected statuses: 1 for done, 2 for refused by the controller, 4 for a missing right
    // and 5 for a door that cannot be served.
    struct Row
    {
        IfUserEx *user;
        int index;
        int mode;
        int status;
    };
    const Row rows[] = {
        {user.get(), 0, 2, 1},
        {user.get(), 2, 9, 2}, // the controller refuses
        {user.get(), 1, 2, 4}, // a door the user may not see
        {nobody.get(), 0, 2, 4},
        {nullptr, 1, 3, 1}, // from inside the server: every door
        {nullptr, 7, 1, 5},
    };
    for (const Row &row : rows) {
        auto set = send<QDoorSetMode>(
            kManager,
            [&](QDoorSetModeReq &r) {
                r.index = row.index;
                r.newMode = row.mode;
            },
            row.user);
        EXPECT_EQ(set->status(), row.status) << row.index << " " << row.mode;
    }
    // Three of the six commands reached the plug-in. Those without the right and the one for door
    // 7 were turned down before it, while mode 9 was passed on and refused there.
    EXPECT_EQ(m_doors.modes(), (QStringList {"0:2", "2:9", "1:3"}));
    EXPECT_EQ(
        send<QDoorSetLayout>(kManager, [](QDoorSetLayoutReq &r) { r.index = 1; })->status(), 1);

    // A door whose plug-in is gone; indices restart once the list is empty.
    runOn(m_manager->doorThread(), [&] { m_manager->removePlugin(&m_doors); });
    // Without its plug-in the door answers with the same status as an unknown index.
    EXPECT_EQ(send<QDoorSetMode>(kManager, [](QDoorSetModeReq &r) { r.index = 0; })->status(), 5);
    // Runs on the door thread, where the manager's door list is changed. Removing the unknown door
    // 42 must do no harm, and the empty list makes the next index 0 again.
    EXPECT_EQ(runOn(m_manager->doorThread(),
                  [&] {
                      for (int i = 0; i < 3; ++i)
                          m_manager->removeDoor(i);
                      m_manager->removeDoor(42);
                      return m_manager->newDoorIndex();
                  }),
        0);
}

TEST_P(DoorsTest, CredentialsChangeOnlyWhatTheyCarry)
{
    // Every field has a value, so one that a credential wrongly clears shows up in the comparison
    // at the end.
    QPersonInfo stored;
    stored.cardId = "100";
    stored.firstName = "Ann";
    stored.lastName = "Lee";
    stored.description = "staff";
    stored.lprPlate = "AB1";
    stored.lprStatus = 1;
    stored.exData = "x";
    const qint64 ann = storePerson(stored);
    ASSERT_GT(ann, 0);
    // The door manager learns of the stored person with a delay. Resolving before that could miss
    // card 100 and add a second person.
    ASSERT_TRUE(waitFor(
        [&] { return send<QDoorGetShortInfo>(kManager)->responseRecord().users.size() == 1; }));
    EXPECT_EQ(send<QDoorGetShortInfo>(kManager)->responseRecord().users[0].name, "Ann Lee");

    struct Row
    {
        QOnvifCredential credential;
        bool known; // resolves to the stored person
        bool noneResolved;
    };
    // The rows run in this order: the first renames Ann to Anne through cardNr, and the second
    // finds the same person through card but carries no name, so Anne has to stay.
    QOnvifCredential byCardNr;
    byCardNr.cardNr = "100";
    byCardNr.firstName = "Anne";
    QOnvifCredential byCard;
    byCard.card = "100";
    // Without a card there is nothing to look up: the user id stays 0 and no person is created for
    // the name.
    QOnvifCredential without;
    without.firstName = "Nobody";
    // An unknown card number with a name creates a person, whose id is higher than the one stored
    // before.
    QOnvifCredential unknown;
    unknown.cardNr = "200";
    unknown.firstName = "Bob";
    const Row rows[] = {{byCardNr, true, false}, {byCard, true, false}, {without, false, true},
        {unknown, false, false}};
    for (const Row &row : rows) {
        // Resolving writes the user id into the credential, so each row works on its own copy.
        QOnvifCredential credential = row.credential;
        runOn(m_manager->doorThread(), [&] { m_manager->resolveCredentialUser(credential); });
        if (row.known)
            EXPECT_EQ(credential.userId, ann);
        else if (row.noneResolved)
            EXPECT_EQ(credential.userId, 0);
        else
            EXPECT_GT(credential.userId, ann);
    }
    const QList<QPersonInfo> persons
        = send<QGetPersons>(kPersons, nullptr)->responseRecord().persons;
    // Two persons and not three: the known card was updated in place and the credential without a
    // card left no record. Fields missing from the credential, such as the last name, keep their
    // stored values.
    ASSERT_EQ(persons.size(), 2);
    EXPECT_EQ(persons[0].firstName, "Anne");
    EXPECT_EQ(persons[0].lastName, "Lee");
    EXPECT_EQ(persons[0].description, "staff");
    EXPECT_EQ(persons[0].lprPlate, "AB1");
    EXPECT_EQ(persons[0].lprStatus, 1);
    EXPECT_EQ(persons[0].exData, "x");
    EXPECT_EQ(persons[1].cardId, "200");
}

TEST_P(DoorsTest, AFailedPersonsLoadKeepsTheCardIndex)
{
    // A persons object of the test's own: the first load gets one person, the
    // next ones the failure the test sets, once the caller waits for them.
    std::atomic<int> result {1};
    // Declared ahead of its construction because the handler refers to the object itself when it
    // delays a failure.
    std::unique_ptr<ServedObject> persons;
    persons = std::make_unique<ServedObject>(
        m_app.get(), QStringLiteral("object.testpersons..tolmarc"), [&](IfMsgBase *message) {
            auto *command = qIfCast<IfCmd>(message);
            if (!command)
                return;
            // Takes over the reference from the cast, so it is released when the handler returns.
            QIfHolder<IfCmd> held = QIfHolder<IfCmd>::adopt(command);
            if (message->interfaceId() != IfGetPersons::kId) {
                command->finish(2);
                return;
            }
            if (result != 1) {
                persons->finishWhenWaited(command, result);
                return;
            }
            QPersonInfo person;
            person.dbId = 7;
            person.cardId = QStringLiteral("100");
            person.firstName = QStringLiteral("Ann");
            // The response has to be filled before finish(), which lets the waiting caller go on
            // and read it.
            qCmdResponse<QGetPersons>(command)->persons = {person};
            command->finish(1);
        });
    // A controller separate from the manager's own, pointed at the test's persons object, so the
    // test decides the outcome of each load.
    QDoorUserController users(
        m_app.get(), QStringLiteral("object.testpersons..tolmarc"), m_manager->doorThread());
    runOn(m_manager->doorThread(), [&] { users.loadUsers(); });
    ASSERT_EQ(users.users().size(), 1);

    // After each failed load the single user must still be listed and card 100 must still resolve
    // to person 7. An index emptied at the start of a load would fail both checks.
    for (int failure : {2, 5}) {
        result = failure;
        runOn(m_manager->doorThread(), [&] { users.loadUsers(); });
        ASSERT_EQ(users.users().size(), 1) << "result " << failure;
        QOnvifCredential credential;
        credential.cardNr = QStringLiteral("100");
        runOn(m_manager->doorThread(), [&] { users.resolveCredentialUser(credential); });
        EXPECT_EQ(credential.userId, 7) << "result " << failure;
    }
}

TEST_P(DoorsTest, EventsAreStoredPublishedAndQueriedWithinTheRights)
{
    QList<QDoorEvent> events;
    // Even numbers go to door 3 and odd ones to door 7, 30 each, with cards 1200 to 1259 and times
    // 1000 to 1059.
    for (int i = 0; i < 60; ++i)
        events.append(doorEvent(i % 2 ? 7 : 3, QString::number(1200 + i), 1000 + i));
    // Gives door 7 its 31st event. Card 3120 contains 12 but does not begin with it, which
    // separates a prefix search from a search anywhere.
    events.append(doorEvent(7, "3120", 2000, 0, 2));
    // This event and the next are published but not stored, so the 63 events sent here leave 61 to
    // query.
    events.append(doorEvent(2, "", 2001, 1, 9999));
    events.append(doorEvent(2, "", 2002, 1, 10000));
    publish(events);
    // A client's event is neither stored nor published.
    QIfHolder<DeviceUser> client(new DeviceUser(doorRights({7})));
    publish({doorEvent(7, "999", 3000)}, client.get());
    // Sent after the client's event and waited for, so by the time it arrives a wrongly published
    // client event would have raised the count as well.
    publish({doorEvent(5, "", 3001, 1, 10000)});
    EXPECT_EQ(m_published->count(), m_publishedTotal);
    EXPECT_TRUE(query([](QDoorEventQueryReq &r) { r.cardNo = "999"; }).isEmpty());
    {
        QMutexLocker locker(&m_lastLock);
        EXPECT_EQ(m_last.state, 10000);
        // An event that is not stored carries no database id; compare the stored one below, whose
        // id is above 0.
        EXPECT_EQ(m_last.id, 0);
    }

    // The forward filter: a user sees the events of the doors granted.
    QIfHolder<QDoorEventFilter> filter(new QDoorEventFilter("tolmarc"));
    for (int door : {3, 7}) {
        QIfHolder<QDoorEventNotify> message = qIoCreate<QDoorEventNotify>(m_app->ioManager());
        message->dataRecord().event.doorNumber = door;
        IfMsg *out = nullptr;
        // The filter may hand back a message through out. That reference then belongs to the
        // caller and is released below.
        EXPECT_EQ(filter->filter(client.get(), nullptr, message.get(), &out), door == 7);
        if (out)
            out->release();
    }

    struct Row
    {
        const char *what;
        std::function<void(QDoorEventQueryReq &)> fill;
        IfUserEx *user;
        int count;
    };
    // The 61 stored events are the 60 numbered ones and card 3120. Card 12% leaves 3120 out and
    // gives 60, and 125% matches 1250 to 1259. Zero is a real filter value, different from no
    // filter: type 0 finds one event and state 0 none.
    const Row rows[] = {
        {"everything", [](QDoorEventQueryReq &) {}, nullptr, 61},
        {"limit 50", [](QDoorEventQueryReq &r) { r.limit = 50; }, nullptr, 50},
        {"doors 3 and 7, user of 7",
            [](QDoorEventQueryReq &r) {
                // The requested doors are cut down to those granted, leaving door 7 with 30 + 1
                // events. Asking for door 3 alone gives nothing and does not fall back to the
                // granted doors, whereas naming no door means all granted ones.
                r.doors = {3, 7};
            },
            client.get(), 31},
        {"door 3 only, user of 7", [](QDoorEventQueryReq &r) { r.doors = {3}; }, client.get(), 0},
        {"no doors, user of 7", [](QDoorEventQueryReq &) {}, client.get(), 31},
        {"card 12%", [](QDoorEventQueryReq &r) { r.cardNo = "12%"; }, nullptr, 60},
        {"card 125%", [](QDoorEventQueryReq &r) { r.cardNo = "125%"; }, nullptr, 10},
        {"type 0", [](QDoorEventQueryReq &r) { r.type = 0; }, nullptr, 1},
        {"state 0", [](QDoorEventQueryReq &r) { r.state = 0; }, nullptr, 0},
        {"user 107", [](QDoorEventQueryReq &r) { r.userId = 107; }, nullptr, 31},
        {"direction 2", [](QDoorEventQueryReq &r) { r.direction = 2; }, nullptr, 0},
        {"time window",
            [](QDoorEventQueryReq &r) {
                // Both ends count: 1010 to 1019 holds ten events, one per time unit.
                r.time1 = 1010;
                r.time2 = 1019;
            },
            nullptr, 10},
    };
    for (const Row &row : rows)
        EXPECT_EQ(query(row.fill, row.user).size(), row.count) << row.what;
    // The descending order applies before the limit, so the two newest stored events remain, led
    // by card 3120 at time 2000.
    const QList<QDoorEvent> newest = query([](QDoorEventQueryReq &r) {
        r.desc = true;
        r.limit = 2;
    });
    ASSERT_EQ(newest.size(), 2);
    EXPECT_EQ(newest[0].cardNo, "3120");
    EXPECT_GT(newest[0].id, 0);
    EXPECT_EQ(newest[0].userId, 107);
    // The test never sets this text, so it is filled in on the way through the server.
    EXPECT_FALSE(newest[0].stateString.isEmpty());
}

TEST_P(DoorsTest, SchedulerEventFiresForMatchingEventsOnly)
{
    RecordingSchedulerTask task;
    // Created directly and without a scheduler, so the test itself passes it commands and reads
    // what it fires from the recording task.
    QDoorSchedulerEvent item(m_app.get(), &task, nullptr, nullptr, "e");
    EXPECT_EQ(item.text(), "Access control (item not configured)");
    // Delivered on the door thread, possibly only after the item below is
    // configured: a card that the filter below does not match either, so
    // only an item that fires unconfigured would record it.
    publish({doorEvent(2, "999", 1)});
    EXPECT_TRUE(task.fired(QStringLiteral("CardNo")).isEmpty());

    QIfHolder<QDoorSetSchedulerEvent> set = qIoCreate<QDoorSetSchedulerEvent>(m_app->ioManager());
    // With -1 the item is not tied to one door; the events of door 2 below match it.
    set->requestRecord().doorNumber = -1;
    // Matches anywhere in the card number: 123 and 4120 contain 12, while 132 does not.
    set->requestRecord().cardNo = "12";
    item.handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    EXPECT_EQ(item.text(), "New access control event received");
    // Card 125 also contains 12, yet its event with type 1 and state 10000 must not fire the item.
    publish({doorEvent(2, "123", 2), doorEvent(2, "4120", 3), doorEvent(2, "132", 4),
        doorEvent(2, "125", 5, 1, 10000)});
    // The item hears each event after the test's own subscriber.
    const QStringList expected {"123", "4120"};
    EXPECT_TRUE(
        waitFor([&] { return task.fired(QStringLiteral("CardNo")).size() >= expected.size(); }));
    // An event that does not match, sent to flush the earlier ones: once it is published the item
    // has heard all events before it, so a wrong firing for 132 or 125 would already be in the
    // list.
    publish({doorEvent(2, "0", 6)});
    EXPECT_EQ(task.fired(QStringLiteral("CardNo")), expected);

    QIfHolder<QDoorGetSchedulerEvent> get = qIoCreate<QDoorGetSchedulerEvent>(m_app->ioManager());
    item.handleCommand(get.get());
    EXPECT_EQ(get->responseRecord().cardNo, "12");
    // The reply brings the current doors along with the settings.
    EXPECT_EQ(get->responseRecord().doors.size(), 3);
}

TEST_P(DoorsTest, DoorActionSetsTheSecondModeAfterTheDelay)
{
    // Time moves when the test advances it, so the delays below take no real time and end at exact
    // points.
    VirtualScheduler clock;
    RecordingSchedulerTask task;
    QSchedulerDoorAction action(m_app.get(), &task, nullptr, &clock, "a");
    // Door 1 is Back. A state is sent on activation and the after state follows once the delay has
    // passed, unless the action is persistent.
    auto configure = [&](int state, int after, int delaySeconds, bool persist) {
        QIfHolder<QDoorSetSchedulerAction> set
            = qIoCreate<QDoorSetSchedulerAction>(m_app->ioManager());
        set->requestRecord().doorNumber = 1;
        set->requestRecord().newState = state;
        set->requestRecord().afterState = after;
        set->requestRecord().delayTime = delaySeconds;
        set->requestRecord().persistent = persist;
        action.handleCommand(set.get());
        EXPECT_EQ(set->status(), 1);
    };
    // Modes arrive from another thread, so this waits for at least the given count and then
    // returns the whole list. A surplus command shows up when the lists are compared.
    auto modesSent = [&](int count) {
        EXPECT_TRUE(waitFor([&] { return m_doors.modes().size() >= count; }));
        return m_doors.modes();
    };
    // Modes 0 and 8 lie outside the valid range and leave the action unconfigured. Starting it
    // must send nothing, which the first list below confirms by holding just 1:2.
    for (int state : {0, 8}) {
        configure(state, 1, 5, false);
        EXPECT_EQ(action.text(), "(item not configured)");
        action.start();
    }
    configure(2, 1, 5, false);
    EXPECT_EQ(action.text(), "Change Back state for at least 5 sec.");
    QIfHolder<QDoorGetSchedulerAction> get = qIoCreate<QDoorGetSchedulerAction>(m_app->ioManager());
    action.handleCommand(get.get());
    EXPECT_EQ(get->responseRecord().delayTime, 5);
    EXPECT_EQ(get->responseRecord().doors.size(), 3);

    // start() sends mode 2 at once, and stop() begins the delay after which mode 1 follows.
    action.start();
    action.stop();
    EXPECT_EQ(modesSent(1), (QStringList {"1:2"}));
    // The two steps add up to 5000 ms, the configured delay of 5 seconds.
    clock.advance(4999);
    clock.advance(1);
    EXPECT_EQ(modesSent(2), (QStringList {"1:2", "1:1"}));
    // A new activation within the delay cancels the pending change.
    action.stop();
    clock.advance(2000);
    // No stop() follows this start, so ten seconds pass without a change to mode 1: the delay
    // counts from stop(), not from the activation.
    action.start();
    clock.advance(10000);
    EXPECT_EQ(modesSent(3), (QStringList {"1:2", "1:1", "1:2"}));
    // One-shot triggers: only while the task is not running.
    action.trigger(nullptr, {}, true);
    // A trigger works like a start followed by a stop: mode 2 at once and mode 1 after the 5
    // seconds. The call before it, with the task running, adds nothing.
    action.trigger(nullptr, {}, false);
    clock.advance(5000);
    EXPECT_EQ(modesSent(5).mid(3), (QStringList {"1:2", "1:1"}));
    configure(3, 1, 0, false);
    action.trigger(nullptr, {}, false);
    configure(3, 1, 5, true);
    action.start();
    action.stop();
    clock.advance(10000);
    // The delay of 0 and the persistent run together add a single command, 1:3. No return to mode
    // 1 follows, even ten seconds after the stop.
    EXPECT_EQ(modesSent(6).mid(5), (QStringList {"1:3"}));
}

TEST_P(DoorsTest, BackupCopiesEventsAndPersonsAndCleanupDropsOldEvents)
{
    publish({doorEvent(1, "a", 10), doorEvent(1, "b", 20), doorEvent(1, "c", 30)});
    QPersonInfo person;
    person.cardId = "77";
    person.firstName = "Kim";
    const qint64 kim = storePerson(person);
    QDatabaseInfo target;
    QString error;
    // A second empty database, separate from the one the application works on, takes the copy.
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &target, &error));
    ASSERT_EQ(
        send<QDbSetBackupDatabase>(kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = target; })
            ->status(),
        1);
    // The window from 15 to 30 includes its upper end: of the times 10, 20 and 30 the events b and
    // c are copied and a is left out.
    auto backup = send<QDbStartBackup>(kBackup, [](QStartBackupRequest &r) {
        r.cleanup = true;
        r.from = 15;
        r.to = 30;
        r.pluginList = QStringList {"doorDatabase", "personDatabase"};
    });
    EXPECT_EQ(backup->status(), 1);
    // The reply to the start command says no more than that the backup began. Cleanup is its last
    // step, so its message shows that both the copy and the deletion are over.
    ASSERT_TRUE(waitFor([&] {
        return send<QDbGetBackupState>(kBackup)->responseRecord().message
            == QLatin1String("Cleanup finished");
    }));
    ASSERT_TRUE(openConnection(GetParam(), target, "check", &error)) << error.toStdString();
    {
        // The inner block ends the life of this handle before removeDatabase() is called; Qt warns
        // and the connection stays in use while a handle still exists.
        QSqlDatabase check = QSqlDatabase::database("check");
        EXPECT_EQ(
            rows(check, "SELECT cardNr FROM doorEvents ORDER BY id"), (QStringList {"b", "c"}));
        // The person keeps its id in the copy, so the user ids in copied events still refer to the
        // same person.
        EXPECT_EQ(rows(check, "SELECT dbId, firstName FROM dbPersons"),
            (QStringList {QString::number(kim) + "|Kim"}));
        check.close();
    }
    QSqlDatabase::removeDatabase("check");
    // Cleanup goes by the upper bound alone: event a at time 10 was not copied but is dropped
    // together with b, and c at exactly 30 stays.
    EXPECT_EQ(query([](QDoorEventQueryReq &) {}).size(), 1); // clean-up: older than 30 gone
}

// Every DoorsTest case runs once per backend, with the backend's name as part of the test name.
INSTANTIATE_TEST_SUITE_P(
    Backends, DoorsTest, ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);
