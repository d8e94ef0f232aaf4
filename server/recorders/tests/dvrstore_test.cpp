// The recorder store on the database manager, on an SQLite file and on the
// test program's PostgreSQL server: the commands on "object.dvrs" with their
// access rules, the protected passwords, the published notifications,
// reports, alarms, the offline poll on the store's own clock, and backup.
// A small observer on "object.events" plays the recorder events plug-in:
// it stores each opening event under a new id and publishes it.

#include "server/recorders/dvrmanager.h"
#include "server/recorders/dvrstoragedatabase.h"

#include "server/database/databasedialect.h"
#include "server/database/databasemanager.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"

#include "dvrcontroller/dvrcontroller.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/msg.h"
#include "framework/protectedvalue.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifuserex.h"
#include "core/objectproxyobserver.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/logcapture.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/runon.h"
#include "tests/support/server/database/databasetestsupport.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <functional>

using namespace tolmarc::test;

namespace {

// Runs the recorder store in a complete program, once per database back end, and checks each
// effect from several sides: the status of the command, the list and tree answered, the rows in
// the tables and the notifications published. Commands go from the test's thread through send() to
// the object paths below. Whatever touches the database or the store directly is passed with
// runOn() to the database manager's scheduler, the thread the store works on. Time is m_now, which
// the tests move by hand, and events travel over FakeEvents. finish() followed by start(false) is
// a restart on the same data.
const QString kStoreDvrs = QStringLiteral("object.dvrs..tolmarc");
const QString kEvents = QStringLiteral("object.events..tolmarc");
const QString kDatabase = QStringLiteral("object.database..tolmarc");
const QString kBackup = QStringLiteral("object.database.backup..tolmarc");
// In milliseconds, the unit of m_now and of the event times.
constexpr qint64 kMinute = 60000;

// Plays the recorder events plug-in on "object.events", on the database
// thread: each event that opens is stored in "dvrEvents" under the next id
// and published; every event is kept.
class FakeEvents
{
public:
    // The handler is run by the given scheduler, which has to be the one of the database's thread:
    // a Qt database connection may be used only on the thread that created it.
    FakeEvents(IfTaskScheduler *scheduler, QSqlDatabase *db)
        : m_observer(scheduler, QStringLiteral("tolmarc"))
        , m_db(db)
    {
        m_observer.addHandler(
            this, &FakeEvents::onEvent, QObjectProxyAccessRule::deviceAccess(QString()));
    }
    // Works on the message itself, not on a copy: the id set here is the one that subscribers, the
    // store among them, get with publish().
    void onEvent(int, IfDvrEventNotify *message)
    {
        QDvrEvent &event = qMsgData<QDvrEventNotify>(message)->event;
        // An opening event carries its start in time1. A closing one has time1 0 and only time2
        // set; it gets no new id and no row, but it is recorded and published too.
        if (event.time1 > 0) {
            event.id = ++m_lastId;
            exec(*m_db, "INSERT INTO dvrEvents VALUES(?, ?, ?)",
                {event.id, event.sourceName, event.message});
        }
        {
            // Held for the append only and released before publish(). The event is recorded first,
            // so a test that sees an effect of the published event also finds it in received().
            QMutexLocker locker(&m_lock);
            m_received.append(event);
        }
        m_observer.publish(message);
    }
    // Answers a copy made under the lock, since the tests call this from their own thread while
    // onEvent() may be appending.
    QList<QDvrEvent> received()
    {
        QMutexLocker locker(&m_lock);
        return m_received;
    }
    QObjectProxyObserver &observer() { return m_observer; }

private:
    QObjectProxyObserver m_observer;
    QSqlDatabase *m_db;
    QMutex m_lock;
    QList<QDvrEvent> m_received;
    // The first id given is 1001, above the ids between 5 and 78 that the tests choose themselves,
    // so the two kinds cannot be confused.
    qint64 m_lastId = 1000; // database thread
};

// A recorder with every field set that the tests compare. Type 0 is an active recorder, which is
// expected to report; type 1 is a passive one. The interval is in minutes: with 5 the recorder
// counts as offline when more than ten minutes have passed since its last report, with 0 it is
// never marked.
QDvrInfo recorderInfo(const QString &id, qint32 type = 0, qint32 interval = 5)
{
    QDvrInfo dvr;
    dvr.dvrId = id;
    dvr.name = "Recorder " + id;
    dvr.description = "<b>desc</b>";
    dvr.schema = "<device/>";
    dvr.type = type;
    dvr.address = "10.0.0.1";
    dvr.port = 7000;
    dvr.backupPort = 7001;
    dvr.adminLogin = "admin";
    dvr.adminPassword = "admin-secret";
    dvr.userLogin = "viewer";
    dvr.userPassword = "viewer-secret";
    dvr.reportInterval = interval;
    // Set so that the record equals the one read back after an addition, which the first test
    // compares as a whole.
    dvr.online = 1;
    return dvr;
}

// Set-up and tear-down are thin wrappers around start() and finish(), so that a test can stop the
// program and start it again in the middle. GetParam() names the back end of the current run.
class DvrStoreTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override { start(); }
    // With freshDatabase false the data of the earlier start is used again: m_fixture and m_info
    // outlive the program, and neither the PostgreSQL database nor the events table is made anew.
    void start(bool freshDatabase = true)
    {
        m_app = m_fixture.make(
            {QStringLiteral("-database.kind"), QString::number(backendKind(GetParam()))});
        m_database = new QDatabaseManager(QStringLiteral("tolmarc"), true);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_database));
        m_manager = new QDvrManager(QStringLiteral("tolmarc"), false);
        // Set before initApplication(), so the store takes its time from m_now from the beginning.
        // The function is called on the store's thread, which is why m_now is atomic.
        m_manager->setClock([this] { return m_now.load(); });
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_manager));
        if (m_withController) {
            m_controller = new QDvrController(QString()); // the server's, without a name
            ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_controller));
        }
        m_app->initApplication();
        registerDvrEventsMessages(m_app->ioManager());
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
        // The PostgreSQL connection is handed over by a command, which needs the program running
        // and a user logged in. The SQLite run sends nothing here.
        if (GetParam() == Backend::PostgreSql) {
            QString error;
            if (freshDatabase)
                ASSERT_TRUE(tolmarc::test::freshDatabase(
                    GetParam(), m_fixture.settingsPath(), &m_info, &error))
                    << error.toStdString();
            auto set
                = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = m_info; });
            ASSERT_TRUE(set->responseRecord().result);
        }
        m_dvrsProxy = m_app->objectManager()->object<IfObjectProxy>(kStoreDvrs);
        ASSERT_TRUE(m_dvrsProxy);
        // The store attaches to its path asynchronously once the database is there; a command sent
        // earlier would find nobody serving.
        ASSERT_TRUE(waitFor([&] { return m_dvrsProxy->isAttached(); }));
        if (m_controller)
            m_controller->connect(QStringLiteral("tolmarc"));
        // Called on the store's thread, hence the lock around m_names. Each notification becomes
        // one short text, "DvrChanged" with the recorder's id or "DvrListChanged", so that tests
        // can compare order and number at once.
        m_published = new NotifyRecorder([this](IfUnknownInterface *parameter, int) {
            QMutexLocker locker(&m_publishedLock);
            // adopt() takes over the reference that the cast hands out, so it is given back when
            // the holder leaves the scope.
            if (auto changed = QIfHolder<IfDvrChanged>::adopt(qIfCast<IfDvrChanged>(parameter)))
                m_names.append("DvrChanged " + qMsgData<QDvrChanged>(changed.get())->dvrId);
            else if (auto list
                = QIfHolder<IfDvrListChanged>::adopt(qIfCast<IfDvrListChanged>(parameter)))
                m_names.append("DvrListChanged");
        });
        m_dvrsProxy->messageNotify()->add(m_published.get(), nullptr);
        m_events
            = std::make_unique<FakeEvents>(m_database->taskScheduler(), m_database->database());
        // The table and the path belong to the database thread. The table comes first, because an
        // event may be stored as soon as the path is attached.
        runOn(m_database->taskScheduler(), [&] {
            if (freshDatabase)
                exec(*m_database->database(),
                    "CREATE TABLE dvrEvents (id BIGINT, sourceName VARCHAR(255), message "
                    "VARCHAR(255))");
            m_events->observer().attachPath(m_app->objectManager(), kEvents);
        });
        m_eventsProxy = m_app->objectManager()->object<IfObjectProxy>(kEvents);
    }
    void TearDown() override { finish(); }
    // Takes the parts down in the reverse of their dependence: subscriptions and proxies first,
    // then the events observer on the scheduler while that still runs, then the controller, then
    // the program. TearDown() calls it again after a test that called it itself; every step checks
    // or clears its pointer, so the second call does nothing.
    void finish()
    {
        if (m_dvrsProxy && m_published)
            m_dvrsProxy->messageNotify()->remove(m_published.get(), nullptr);
        m_dvrsProxy = nullptr;
        m_eventsProxy = nullptr;
        if (m_events)
            runOn(m_database->taskScheduler(), [&] { m_events->observer().detach(); });
        if (m_controller)
            m_controller->disconnect();
        // The plug-in manager owns the controller and deletes it with the program. Clearing the
        // pointer keeps the next finish() or start() from using a dead object.
        m_controller = nullptr;
        if (m_app) {
            m_app->connectionManagerObject()->disconnect();
            m_app->exitApplication();
            m_app.reset();
        }
        // Destroyed last: the observer was detached above, and the program that could still have
        // called it is gone.
        m_events.reset();
    }

    // Sends a command and answers it complete, with status and record. Without a user it counts as
    // coming from the server's own parts, which are not restricted; with one the store applies
    // that user's rights.
    template <class Cmd>
    QIfHolder<Cmd> send(const QString &path,
        std::function<void(typename Cmd::Request &)> fill = nullptr, IfUserEx *user = nullptr)
    {
        return runObjectCommand<Cmd>(*m_app, path, fill, user);
    }
    // Answers the status: 1 added, 2 not possible (unknown group, id already there, value too
    // long, row or tree not stored), 4 not allowed, 5 an id that cannot name an object.
    int add(const QDvrInfo &dvr, const QString &group = "group.root", IfUserEx *user = nullptr)
    {
        return send<QDvrAdd>(
            kStoreDvrs,
            [&](QDvrAddReq &r) {
                r.groupId = group;
                r.dvr = dvr;
            },
            user)
            ->status();
    }
    // An unknown id gives an empty record and status 1, so tests detect an absent recorder by its
    // empty dvrId, not by the status.
    QDvrInfo get(const QString &id, IfUserEx *user = nullptr, int *status = nullptr)
    {
        auto command = send<QDvrGet>(
            kStoreDvrs, [&](QDvrGetReq &r) { r.dvrId = id; }, user);
        if (status)
            *status = command->status();
        return command->responseRecord().dvr;
    }
    QDvrGetListRes list(IfUserEx *user = nullptr)
    {
        return send<QDvrGetList>(kStoreDvrs, nullptr, user)->responseRecord();
    }
    QString tree(IfUserEx *user = nullptr)
    {
        return send<QDvrGetTree>(kStoreDvrs, nullptr, user)->responseRecord().dvrTree;
    }
    // The ids of the list answered, sorted.
    QStringList listedIds()
    {
        QStringList ids;
        for (const QDvrInfo &dvr : list().dvrList)
            ids.append(dvr.dvrId);
        ids.sort();
        return ids;
    }
    // Reads the tables past the store. Each row comes as one text with its columns joined by "|"
    // in the order of the SELECT, for example "3|r1" for kind and itemId.
    QStringList rowsOf(const QString &statement, const QVariantList &values = {})
    {
        return runOn(m_database->taskScheduler(),
            [&] { return rows(*m_database->database(), statement, values); });
    }
    // The notifications published since the last call, in order.
    QStringList takePublished()
    {
        // Publishing is asynchronous; a command that publishes returns
        // after it did, and the delivery happens on the store's thread.
        runOn(m_database->taskScheduler(), [] {});
        QMutexLocker locker(&m_publishedLock);
        // Empties the collected names in the same step, so each call answers for the time since
        // the one before.
        return std::exchange(m_names, {});
    }
    // Publishes an event on "object.events" as the events plug-in does after
    // storing it, and waits until the store has handled it.
    void publishEvent(const QDvrEvent &event)
    {
        QIfHolder<QDvrEventNotify> message = qIoCreate<QDvrEventNotify>(m_app->ioManager());
        message->dataRecord().event = event;
        // Publishes through the observer directly and so passes by onEvent(): the event keeps the
        // id the test chose and does not show up in received().
        runOn(m_database->taskScheduler(), [&] { m_events->observer().publish(message.get()); });
        // An empty task queued behind the store's handling of the event; when it has run, the
        // handling is over.
        runOn(m_database->taskScheduler(), [] {});
    }
    // An event as the events plug-in stored it.
    void storeEvent(qint64 id, const QString &sourceName, const QString &message)
    {
        // Writes the row only and publishes nothing. The store reads an alarm's source and message
        // from this table.
        runOn(m_database->taskScheduler(), [&] {
            exec(*m_database->database(), "INSERT INTO dvrEvents VALUES(?, ?, ?)",
                {id, sourceName, message});
        });
    }
    // An event of severity 0 counts as a report whose data is the XML text. Tests raise the
    // severity to 3 to make it an alarm instead.
    QDvrEvent reportEvent(const QString &id, qint64 eventId, qint64 time, const QString &data)
    {
        QDvrEvent event;
        event.id = eventId;
        event.time1 = time;
        event.dvrId = id;
        event.type = 10;
        event.severity = 0;
        event.data = data;
        return event;
    }
    // Runs the offline check at once, without waiting for its timer. The check itself is over on
    // return, but the event it raises travels over "object.events" and has to be waited for.
    void poll()
    {
        runOn(m_database->taskScheduler(), [&] { m_manager->databaseStorage()->pollReports(); });
    }

    // The first member, so it is destroyed last, after the program that uses its files.
    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> m_app;
    QDatabaseManager *m_database = nullptr; // owned by the plug-in manager
    QDvrManager *m_manager = nullptr; // owned by the plug-in manager
    bool m_withController = false; // the server's recorder controller beside the store
    QDvrController *m_controller = nullptr; // owned by the plug-in manager
    QDatabaseInfo m_info;
    // Minute 1000. Written by the test's thread and read by the store's.
    std::atomic<qint64> m_now {1000 * kMinute};
    QIfHolder<IfObjectProxy> m_dvrsProxy;
    QIfHolder<IfObjectProxy> m_eventsProxy;
    QIfHolder<NotifyRecorder> m_published;
    QMutex m_publishedLock;
    QStringList m_names;
    std::unique_ptr<FakeEvents> m_events;
};

} // namespace

// One long scenario on a single database: the state left by each part is the starting point of the
// next, so a step added in the middle changes the counts and notifications expected further down.
TEST_P(DvrStoreTest, AddChangeAndDeleteRecordersAndGroups)
{
    // Throws away what the start itself published, so that the next call counts the three
    // additions alone.
    takePublished();
    ASSERT_EQ(send<QDvrAddGroup>(kStoreDvrs,
                  [](QDvrAddGroupReq &r) {
                      r.groupId = "group.g1";
                      r.parentId = "group.root";
                      r.name = "Hall";
                  })
                  ->status(),
        1);
    ASSERT_EQ(add(recorderInfo("r1"), "group.g1"), 1);
    ASSERT_EQ(add(recorderInfo("r2")), 1);
    EXPECT_EQ(
        takePublished(), (QStringList {"DvrListChanged", "DvrListChanged", "DvrListChanged"}));

    // Failures change neither list nor tree.
    const QString before = tree();
    EXPECT_EQ(add(recorderInfo("r3"), "r1"), 2); // a recorder is no group
    EXPECT_EQ(add(recorderInfo("r3"), "group.none"), 2);
    QDvrInfo duplicate = recorderInfo("r1");
    duplicate.name = "Other";
    // The group is valid, so only the id can be the reason. The other name would show up in the
    // check of r1 below if the stored record had been overwritten.
    EXPECT_EQ(add(duplicate, "group.root"), 2); // the key exists
    // An id that names no object (the object-path rule: letters, digits,
    // "." and "_") is refused with 5; "a.b_9" is one.
    for (const char *id : {"peer-dvr", "", "a b", "r/1", "r..1\x01"})
        EXPECT_EQ(add(recorderInfo(id)), 5) << id;
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(add(recorderInfo("a.b_9")), 1);
    ASSERT_EQ(send<QDvrDel>(kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "a.b_9"; })->status(), 1);
    takePublished();
    // Adding an item and taking it out again must give the same text to the character, whether the
    // document extended its kept text or wrote it anew.
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(get("r1").name, "Recorder r1");
    EXPECT_EQ(list().dvrList.size(), 2);
    EXPECT_EQ(send<QDvrDelGroup>(kStoreDvrs, [](QDvrDelGroupReq &r) { r.groupId = "group.g1"; })
                  ->status(),
        2); // not empty
    // Covers all the refused commands above; the notifications of "a.b_9", which did succeed, were
    // taken before.
    EXPECT_TRUE(takePublished().isEmpty());

    // Reading back: the record as given, the passwords stored protected.
    const QDvrInfo r1 = get("r1");
    // Read without a user, so the passwords come back readable and the whole record can be
    // compared. The row read next shows that the table holds them in another form.
    EXPECT_TRUE(qIoEqual(r1, recorderInfo("r1")));
    const QStringList stored = rowsOf(
        "SELECT adminPassword, userPassword, lastReportTime FROM dvrList WHERE id = ?", {"r1"});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored.first().contains("secret"));
    // Column 0 is the administrator password, column 2 the time of the last report.
    EXPECT_TRUE(QProtectedValues::isProtected(stored.first().section('|', 0, 0)));
    // A new recorder counts as having reported when it was added, so the offline poll gives it the
    // full time before it is marked.
    EXPECT_EQ(stored.first().section('|', 2, 2), QString::number(m_now.load()));

    // DvrSet: empty credentials keep the stored ones for the same address,
    // ports and logins; the name follows into the tree.
    const auto setR1 = [&](const std::function<void(QDvrSetData &)> &fill) {
        return send<QDvrSet>(kStoreDvrs, [&](QDvrSetReq &r) {
            r.data.dvrId = "r1";
            r.data.name = "Entrance";
            r.data.address = "10.0.0.1";
            r.data.port = 7000;
            r.data.backupPort = 7001;
            fill(r.data);
        })->status();
    };
    // An empty password would go to another place or account: refused
    // with 5, nothing changes.
    const QList<std::function<void(QDvrSetData &)>> moves {
        [](QDvrSetData &d) { d.address = "10.0.0.9"; },
        [](QDvrSetData &d) { d.port = 8000; },
        [](QDvrSetData &d) { d.backupPort = 8001; },
        [](QDvrSetData &d) { d.adminLogin = "root"; },
        [](QDvrSetData &d) {
            // The administrator password is given here, so the refusal can come only from the
            // empty user password, which would go to the new login.
            d.userLogin = "guest";
            d.adminPassword = "admin-secret";
        },
    };
    for (int i = 0; i < moves.size(); ++i) {
        EXPECT_EQ(setR1(moves.at(i)), 5) << i;
        // The whole record is compared: the name "Entrance" sent along with the refused change
        // must not have been taken either.
        EXPECT_TRUE(qIoEqual(get("r1"), r1)) << i;
    }
    EXPECT_TRUE(takePublished().isEmpty());
    // Same address, ports and logins, so the empty administrator password means the stored one,
    // which the next line confirms.
    EXPECT_EQ(setR1([](QDvrSetData &d) { d.userPassword = "new-viewer"; }), 1);
    EXPECT_EQ(get("r1").adminPassword, "admin-secret");
    // With both passwords given again it may move.
    EXPECT_EQ(setR1([](QDvrSetData &d) {
        d.address = "10.0.0.9";
        d.port = 8000;
        d.backupPort = 8001;
        d.adminPassword = "admin-secret";
        d.userPassword = "new-viewer";
    }),
        1);
    const QDvrInfo changed = get("r1");
    EXPECT_EQ(changed.name, "Entrance");
    EXPECT_EQ(changed.address, "10.0.0.9");
    EXPECT_EQ(changed.backupPort, 8001);
    EXPECT_EQ(changed.adminLogin, "admin");
    EXPECT_EQ(changed.adminPassword, "admin-secret");
    EXPECT_EQ(changed.userLogin, "viewer");
    EXPECT_EQ(changed.userPassword, "new-viewer");
    EXPECT_TRUE(tree().contains("text=\"Entrance\""));
    // Each of the two accepted changes publishes the list first and then the recorder. The second
    // pair comes although the name was already "Entrance".
    EXPECT_EQ(takePublished(),
        (QStringList {"DvrListChanged", "DvrChanged r1", "DvrListChanged", "DvrChanged r1"}));
    EXPECT_EQ(
        send<QDvrSet>(kStoreDvrs, [](QDvrSetReq &r) { r.data.dvrId = "nobody"; })->status(), 2);
    // A password whose protected form would not fit the column.
    EXPECT_EQ(setR1([](QDvrSetData &d) {
        d.address = "10.0.0.9";
        d.port = 8000;
        d.backupPort = 8001;
        // One character more than the longest that fits, 128, which is tried next. Address and
        // ports repeat r1's present values; with others, or without the user password, the answer
        // could be 5 for another reason.
        d.adminPassword = QString(129, 'p');
        d.userPassword = "new-viewer";
    }),
        2);
    QDvrInfo longest = recorderInfo("r9");
    longest.adminPassword = QString(128, 'p');
    EXPECT_EQ(add(longest), 1);
    EXPECT_EQ(get("r9").adminPassword, longest.adminPassword);
    EXPECT_TRUE(takePublished().contains("DvrListChanged"));

    // Moves: into its own subtree fails, onto itself changes nothing.
    auto move = [&](const QString &item, const QString &target) {
        return send<QDvrMove>(kStoreDvrs, [&](QDvrMoveReq &r) {
            r.itemId = item;
            r.newParentId = target;
        })->status();
    };
    EXPECT_EQ(move("group.root", "group.g1"), 5);
    // r1 lies in group.g1, so "right after r1" would be a place inside the moved group itself.
    EXPECT_EQ(move("group.g1", "r1"), 5);
    // Answered as success although nothing moves, and for that reason not published.
    EXPECT_EQ(move("r1", "r1"), 1);
    EXPECT_EQ(move("r1", "missing"), 5);
    EXPECT_TRUE(takePublished().isEmpty());
    EXPECT_EQ(move("r2", "group.g1"), 1);
    EXPECT_EQ(takePublished(), (QStringList {"DvrListChanged"}));
    const QString moved = tree();
    // r2 was moved onto the group and became its first child, so it now stands before r1, which
    // was there earlier.
    EXPECT_LT(moved.indexOf("object=\"r2\""), moved.indexOf("object=\"r1\""));

    // Deleting.
    EXPECT_EQ(send<QDvrDel>(kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "r1"; })->status(), 1);
    EXPECT_EQ(send<QDvrDel>(kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "r1"; })->status(), 2);
    // With r1 and r2 gone the group is empty, and the same deletion that answered 2 above now
    // succeeds.
    EXPECT_EQ(send<QDvrDel>(kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "r2"; })->status(), 1);
    EXPECT_EQ(send<QDvrDelGroup>(kStoreDvrs, [](QDvrDelGroupReq &r) { r.groupId = "group.g1"; })
                  ->status(),
        1);
    EXPECT_EQ(get("r1").dvrId, QString());
    EXPECT_FALSE(tree().contains("group.g1"));
    EXPECT_EQ(rowsOf("SELECT id FROM dvrList"), (QStringList {"r9"}));
    // Three deletions succeeded and are published; the second attempt on r1, answered 2, adds
    // nothing.
    EXPECT_EQ(
        takePublished(), (QStringList {"DvrListChanged", "DvrListChanged", "DvrListChanged"}));

    // The tree is stored: a restart reads it back.
    const QString last = tree();
    finish();
    start(false);
    EXPECT_EQ(tree(), last);
}

// The table refuses the deletion, and the store has to answer with a failure while tree, list and
// row still agree.
TEST_P(DvrStoreTest, DeleteWhoseRowStaysAnswersFailureAndKeepsTheTree)
{
    ASSERT_EQ(add(recorderInfo("r1")), 1);
    const QString before = tree();
    // A trigger refuses the DELETE.
    runOn(m_database->taskScheduler(), [&] {
        QSqlDatabase &db = *m_database->database();
        // SQLite raises the error in the trigger itself; PostgreSQL needs a function for it, which
        // the trigger calls.
        if (GetParam() == Backend::Sqlite) {
            exec(db,
                "CREATE TRIGGER keep BEFORE DELETE ON dvrList BEGIN SELECT RAISE(ABORT, "
                "'kept'); END");
        } else {
            exec(db,
                "CREATE FUNCTION keep() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                "'kept'; END $$ LANGUAGE plpgsql");
            exec(db,
                "CREATE TRIGGER keep BEFORE DELETE ON dvrList FOR EACH ROW EXECUTE "
                "FUNCTION keep()");
        }
    });
    QTestLogCapture capture;
    // The program keeps a pointer to this local object, so the filter has to be taken away again
    // before the test ends and capture is destroyed.
    m_app->log()->setFilter(&capture);
    takePublished();
    EXPECT_EQ(send<QDvrDel>(kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "r1"; })->status(), 2);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(listedIds(), QStringList {"r1"});
    EXPECT_TRUE(takePublished().isEmpty());
    EXPECT_TRUE(capture.entries().filter("SQL ERROR").size() >= 1);
    m_app->log()->setFilter(nullptr);
}

// A change touches two tables, the recorder's row and the tree change. Here the row can be written
// but the tree change cannot, so the store must take the row's change back as well.
TEST_P(DvrStoreTest, AnAddOrDeleteWhoseTreeChangeCannotBeStoredKeepsRowAndTree)
{
    ASSERT_EQ(add(recorderInfo("r1")), 1);
    ASSERT_EQ(add(recorderInfo("r2")), 1);
    const QString before = tree();
    const QStringList changesBefore = rowsOf("SELECT * FROM dvrTreeChanges ORDER BY id");
    // One row per addition. This also shows that the changes have not yet been replaced by a
    // stored document, so a refused INSERT does hit the next change.
    ASSERT_EQ(changesBefore.size(), 2);
    // A trigger refuses every change of the tree.
    runOn(m_database->taskScheduler(), [&] {
        QSqlDatabase &db = *m_database->database();
        if (GetParam() == Backend::Sqlite) {
            // Blocks the insertion of tree changes only; the dvrList table stays writable, so its
            // part of the change goes through before it has to be undone.
            exec(db,
                "CREATE TRIGGER keepTree BEFORE INSERT ON dvrTreeChanges BEGIN SELECT "
                "RAISE(ABORT, 'kept'); END");
        } else {
            exec(db,
                "CREATE FUNCTION keepTree() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                "'kept'; END $$ LANGUAGE plpgsql");
            exec(db,
                "CREATE TRIGGER keepTree BEFORE INSERT ON dvrTreeChanges FOR EACH ROW EXECUTE "
                "FUNCTION keepTree()");
        }
    });
    QTestLogCapture capture;
    m_app->log()->setFilter(&capture);
    takePublished();
    EXPECT_EQ(add(recorderInfo("r3")), 2);
    EXPECT_TRUE(rowsOf("SELECT id FROM dvrList WHERE id = ?", {"r3"}).isEmpty());
    // The deleted row comes back with the recorder's place in the tree (the
    // first of the root's two).
    EXPECT_EQ(send<QDvrDel>(kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "r1"; })->status(), 2);
    EXPECT_EQ(rowsOf("SELECT id FROM dvrList WHERE id = ?", {"r1"}).size(), 1);
    m_app->log()->setFilter(nullptr);
    // r1 stood before r2. If it were put back as the last child instead of in its old place, this
    // text would differ.
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(rowsOf("SELECT * FROM dvrTreeChanges ORDER BY id"), changesBefore);
    // The list is the rows that stayed: the undone addition is not in it.
    EXPECT_EQ(listedIds(), (QStringList {"r1", "r2"}));
    EXPECT_TRUE(takePublished().isEmpty());
    // One refused insertion from the addition of r3 and at least one from the deletion of r1.
    EXPECT_GE(capture.entries().filter("SQL ERROR").size(), 2);
}

TEST_P(DvrStoreTest, TreeChangesAreStoredAloneUntilTheTreeIsStoredInTheirPlace)
{
    // Lowers the limit so that four changes are enough. Set on the store's thread, which also
    // reads it.
    runOn(m_database->taskScheduler(), [&] { m_manager->databaseStorage()->setCompactAfter(4); });
    ASSERT_EQ(send<QDvrAddGroup>(kStoreDvrs,
                  [](QDvrAddGroupReq &r) {
                      r.groupId = "group.g1";
                      r.parentId = "group.root";
                      r.name = "Hall";
                  })
                  ->status(),
        1);
    ASSERT_EQ(add(recorderInfo("r1"), "group.g1"), 1);
    // Each change is a row of its own; the document is not written.
    EXPECT_EQ(rowsOf("SELECT kind, itemId, otherId, itemText FROM dvrTreeChanges ORDER BY id"),
        (QStringList {"2|group.g1|group.root|Hall", "1|r1|group.g1|Recorder r1"}));
    EXPECT_TRUE(rowsOf("SELECT tree FROM dvrTree").isEmpty());
    // The fourth change stores the document in place of the four.
    ASSERT_EQ(add(recorderInfo("r2")), 1);
    ASSERT_EQ(send<QDvrMove>(kStoreDvrs,
                  [](QDvrMoveReq &r) {
                      r.itemId = "r2";
                      r.newParentId = "group.g1";
                  })
                  ->status(),
        1);
    EXPECT_TRUE(rowsOf("SELECT id FROM dvrTreeChanges").isEmpty());
    // group.g1, r1, r2 and the move make four. The document now holds their result, so the rows
    // had to go: applied again at the next start, they would change the tree twice.
    EXPECT_EQ(rowsOf("SELECT tree FROM dvrTree"), QStringList {tree()});
    ASSERT_EQ(send<QDvrDel>(kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "r1"; })->status(), 1);
    // Counting starts over: the deletion, kind 3, is again a row beside the document.
    EXPECT_EQ(rowsOf("SELECT kind, itemId FROM dvrTreeChanges"), QStringList {"3|r1"});

    // A restart applies the changes left to the stored document.
    const QString last = tree();
    // r2 is known from the document alone, and r1 is absent only if the change was applied to it.
    // After the restart the same text therefore proves that both were read, and in this order.
    EXPECT_TRUE(last.contains("\"r2\"") && !last.contains("\"r1\""));
    finish();
    start(false);
    EXPECT_EQ(tree(), last);
}

TEST_P(DvrStoreTest, ADatabaseWithTheTreeAsOneDocumentIsReadAndKeptOn)
{
    // What a server that stored the tree whole left: dvrList and the
    // document in dvrTree, no table of changes.
    ASSERT_EQ(add(recorderInfo("old1")), 1);
    const QString old = "<item text=\"DVRs\" object=\"group.root\" icon=\"folder\" group=\"1\">\n"
                        " <item text=\"Hall\" object=\"group.g1\" icon=\"folder\" group=\"1\">\n"
                        "  <item text=\"Old &amp; one\" object=\"old1\" icon=\"pelk\"/>\n"
                        " </item>\n"
                        "</item>\n";
    runOn(m_database->taskScheduler(), [&] {
        QSqlDatabase &db = *m_database->database();
        // The next start has to create this table itself, since the addition further down needs
        // it.
        exec(db, "DROP TABLE dvrTreeChanges");
        exec(db, "DELETE FROM dvrTree");
        exec(db, "INSERT INTO dvrTree VALUES(0, ?)", {old});
    });
    finish();
    start(false);
    // The text answered is written by the document class, so the expectation is the old text
    // loaded and written by the same class, not the raw string.
    QDvrTreeDocument reference;
    ASSERT_TRUE(reference.load(old));
    EXPECT_EQ(tree(), reference.toString());
    EXPECT_TRUE(tree().contains("text=\"Old &amp; one\""));
    ASSERT_EQ(add(recorderInfo("new1"), "group.g1"), 1);
    // The addition is kept as a change beside the old document, which stays as it was.
    EXPECT_EQ(rowsOf("SELECT tree FROM dvrTree"), QStringList {old});
    const QString now = tree();
    // An added recorder becomes the group's last child, so it follows the one from the old
    // document.
    EXPECT_LT(now.indexOf("\"old1\""), now.indexOf("\"new1\""));
    finish();
    start(false);
    EXPECT_EQ(tree(), now);
}

// The list must match the rows after every kind of change. Each step builds on the ones before it,
// so their order matters.
TEST_P(DvrStoreTest, TheListAfterEveryKindOfChangeIsTheStoredOne)
{
    // The list answered after each change against the stored rows.
    const auto listed = [&] {
        // Has the same columns in the same order as stored() below, so the lines can be compared
        // as text. Sorting whole lines gives the order of the ids because all ids here are single
        // letters.
        QStringList lines;
        for (const QDvrInfo &dvr : list().dvrList)
            lines.append(QStringList {dvr.dvrId, dvr.name, dvr.address, QString::number(dvr.online),
                QString::number(dvr.lastAlarmId), QString::number(dvr.lastReportId),
                dvr.adminPassword}
                             .join('|'));
        lines.sort();
        return lines;
    };
    const auto stored = [&] {
        QStringList lines;
        // The password column is left out because the table holds its protected form; the readable
        // one is read for each recorder with get().
        for (const QString &row : rowsOf("SELECT id, name, address, online, lastAlarmId, "
                                         "lastReportId FROM dvrList ORDER BY id"))
            lines.append(row + "|" + get(row.section('|', 0, 0)).adminPassword);
        return lines;
    };
    const QString report = "<report appUptime=\"1\"><device name=\"a\"/></report>";
    const auto del = [&](const QString &id) {
        return send<QDvrDel>(kStoreDvrs, [&](QDvrDelReq &r) { r.dvrId = id; })->status();
    };
    const QList<QPair<const char *, std::function<void()>>> steps {
        {"first read", [] {}},
        {"additions",
            [&] {
                ASSERT_EQ(add(recorderInfo("a")), 1);
                ASSERT_EQ(add(recorderInfo("b")), 1);
                ASSERT_EQ(add(recorderInfo("c")), 1);
            }},
        {"a failed addition", [&] { ASSERT_EQ(add(recorderInfo("a")), 2); }},
        {"a change",
            [&] {
                ASSERT_EQ(send<QDvrSet>(kStoreDvrs,
                              [](QDvrSetReq &r) {
                                  r.data.dvrId = "b";
                                  r.data.name = "Bee";
                                  r.data.address = "10.0.0.1";
                                  // Address and ports are those already stored, so the empty user
                                  // password is accepted and keeps the old one.
                                  r.data.port = 7000;
                                  r.data.backupPort = 7001;
                                  r.data.adminPassword = "new-admin";
                              })
                              ->status(),
                    1);
            }},
        {"a removal", [&] { ASSERT_EQ(del("a"), 1); }},
        {"a removal and an addition of the same id",
            [&] {
                // The id returns with another name and address. A list that still held the earlier
                // record of "c" would show "Recorder c" here.
                ASSERT_EQ(del("c"), 1);
                QDvrInfo again = recorderInfo("c");
                again.name = "Sea";
                again.address = "10.9.9.9";
                ASSERT_EQ(add(again), 1);
            }},
        {"a report", [&] { publishEvent(reportEvent("c", 7, m_now + 1, report)); }},
        {"an alarm",
            [&] {
                // The row must exist before the event is published, since the alarm's text is
                // taken from it.
                storeEvent(8, "disk", "Disk failure");
                QDvrEvent critical = reportEvent("b", 8, m_now + 2, report);
                critical.severity = 3;
                publishEvent(critical);
            }},
        {"offline",
            [&] {
                // Twenty minutes against an allowed ten: "b" and "c", both active with interval 5,
                // are overdue.
                m_now = m_now + 20 * kMinute;
                poll();
                ASSERT_TRUE(waitFor([&] { return get("b").online == 0; }));
            }},
        {"a confirmation",
            [&] {
                ASSERT_EQ(send<QDvrConfirmAlarm>(
                              kStoreDvrs, [](QDvrConfirmAlarmReq &r) { r.dvrId = "b"; })
                              ->status(),
                    1);
            }},
        {"an addition after them", [&] { ASSERT_EQ(add(recorderInfo("d")), 1); }},
    };
    for (const auto &[what, step] : steps) {
        // An ASSERT that fails inside a step leaves only that step's function; the comparison
        // after it still runs and names the step.
        step();
        EXPECT_EQ(listed(), stored()) << what;
    }
    // a, b and c were added, a was removed, c was removed and added again, and d came last: b, c
    // and d remain.
    EXPECT_EQ(listed().size(), 3);
}

TEST_P(DvrStoreTest, LongTextColumnsComeBackAsStoredInTheListAndTheRecord)
{
    // The description, the schema and the last report are read through the
    // long-text form of the back end: empty stays empty, long comes whole.
    const QString longText = QString(70000, QChar(0x0416)) + QStringLiteral("<end/>");
    // The lengths stand for the ways a text can be kept: none, a few characters, 300 as more than
    // a 255-character column holds, and 70,006 characters of which 70,000 take two bytes each in
    // UTF-8. The first value also serves as the recorder's id.
    const QList<QPair<QString, QString>> cases {
        {"empty", QString()},
        {"short", "<b>desc</b>"},
        {"past255", QString(300, 'x')},
        {"long", longText},
    };
    for (const auto &[id, text] : cases) {
        QDvrInfo dvr = recorderInfo(id);
        dvr.description = text;
        dvr.schema = text;
        ASSERT_EQ(add(dvr), 1) << id.toStdString();
    }
    // A report replaces the schema with its device and keeps its own text.
    const QString deviceName = QString(70000, QChar(0x0416));
    const QString report = "<report appUptime=\"1\"><device name=\"" + deviceName + "\"/></report>";
    // Only "long" gets a report, so the other three show that their schema stays as added and
    // their report text stays empty.
    publishEvent(reportEvent("long", 7, m_now + 1, report));
    const QList<QDvrInfo> listed = list().dvrList;
    for (const auto &[id, text] : cases) {
        const QDvrInfo one = get(id);
        // The id is captured as a new variable because a lambda cannot capture the name of a
        // structured binding before C++20.
        const auto inList = std::find_if(listed.begin(), listed.end(),
            [&, id = id](const QDvrInfo &dvr) { return dvr.dvrId == id; });
        ASSERT_NE(inList, listed.end()) << id.toStdString();
        // The single record and the list entry go through the same checks, so a difference between
        // the two ways of reading shows up.
        for (const QDvrInfo &read : {one, *inList}) {
            // Compared as one truth, so that a failure prints no 70,000 characters.
            EXPECT_TRUE(read.description == text)
                << id.toStdString() << ": " << read.description.size() << " characters";
            EXPECT_EQ(read.name, "Recorder " + id);
            EXPECT_EQ(read.adminPassword, "admin-secret");
            if (id == "long") {
                EXPECT_TRUE(read.lastReportData == report) << read.lastReportData.size();
                EXPECT_EQ(read.lastReportId, 7);
                // The schema is now the device element taken from the report, no longer the text
                // given at the addition, and the long name in it has to be whole.
                EXPECT_TRUE(read.schema.contains(deviceName));
            } else {
                EXPECT_TRUE(read.schema == text)
                    << id.toStdString() << ": " << read.schema.size() << " characters";
                EXPECT_TRUE(read.lastReportData.isEmpty());
            }
        }
    }
}

// The controller keeps its own copy of list and tree and follows the notifications. The test
// checks where that copy ends up, not each state in between.
TEST_P(DvrStoreTest, TheServersControllerEndsASeriesOfChangesWithTheStoredListAndTree)
{
    // SetUp() has already started a program without the controller. A plug-in is added before
    // initApplication(), so that program is stopped and a second one started.
    finish();
    m_withController = true;
    start(false); // on the same, still empty, database
    // Reduces records to sorted lines, because the order in which the sources give the recorders
    // is of no importance here.
    const auto lines = [](const QList<QDvrInfo> &list) {
        QStringList lines;
        for (const QDvrInfo &dvr : list)
            lines.append(
                QStringList {dvr.dvrId, dvr.name, dvr.address, dvr.adminPassword}.join('|'));
        lines.sort();
        return lines;
    };
    const auto mirrored = [&] {
        QList<QDvrInfo> list;
        for (const QString &id : m_controller->dvrIds())
            list.append(m_controller->dvrInfo(id));
        return lines(list);
    };
    // Against the stored rows, each read alone, as well as the list answered.
    const auto stored = [&] {
        QList<QDvrInfo> list;
        for (const QString &id : rowsOf("SELECT id FROM dvrList"))
            list.append(get(id));
        return lines(list);
    };
    // True only when the copy, the list answered and the rows agree, and the trees too. While the
    // controller is still reloading this is false for a time, so it is always used inside
    // waitFor().
    const auto inStep = [&] {
        const QStringList mirror = mirrored();
        return mirror == lines(list().dvrList) && mirror == stored()
            && m_controller->dvrTree() == tree();
    };
    ASSERT_TRUE(waitFor(inStep));

    // A series of changes as a script sends them, each one waited for.
    ASSERT_EQ(send<QDvrAddGroup>(kStoreDvrs,
                  [](QDvrAddGroupReq &r) {
                      r.groupId = "group.g1";
                      r.parentId = "group.root";
                      r.name = "Site";
                  })
                  ->status(),
        1);
    for (int n = 0; n < 40; ++n) {
        // Every third one, r0, r3, r6 and so on, goes into the group, the others under the root.
        ASSERT_EQ(add(recorderInfo(QString("r%1").arg(n)), n % 3 ? "group.root" : "group.g1"), 1);
        // In the middle of the series, when r3, r5 and r7 are known and more additions follow, so
        // that changes and removals fall among the controller's reloads.
        if (n == 20) {
            ASSERT_EQ(send<QDvrSet>(kStoreDvrs,
                          [](QDvrSetReq &r) {
                              r.data.dvrId = "r3";
                              r.data.name = "Renamed";
                              r.data.address = "10.0.0.1";
                              r.data.port = 7000;
                              r.data.backupPort = 7001;
                              r.data.adminPassword = "other-secret";
                          })
                          ->status(),
                1);
            ASSERT_EQ(
                send<QDvrDel>(kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "r5"; })->status(), 1);
            // Removed and added again elsewhere, in the same burst.
            ASSERT_EQ(
                send<QDvrDel>(kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "r7"; })->status(), 1);
            QDvrInfo moved = recorderInfo("r7");
            moved.address = "10.7.7.7";
            // r7 was under the root (7 % 3 is 1) and returns in the group with a new address. A
            // copy that skipped the removal because the id is there again would keep the old
            // record.
            ASSERT_EQ(add(moved, "group.g1"), 1);
        }
    }
    ASSERT_TRUE(waitFor(inStep, 30000));
    // 40 were added, r5 is gone, and r7 went and came back: 39.
    EXPECT_EQ(m_controller->dvrIds().size(), 39);
    EXPECT_EQ(m_controller->dvrInfo("r3").adminPassword, QStringLiteral("other-secret"));
    EXPECT_EQ(m_controller->dvrInfo("r7").address, QStringLiteral("10.7.7.7"));

    // A single change afterwards reaches the mirror promptly: at most after
    // the wait that follows the series' last reload, and one reload.
    ASSERT_EQ(add(recorderInfo("late"), "group.g1"), 1);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitFor([&] { return m_controller->containsDvr("late"); }));
    // The wait may last up to kMaxHoldOffMs; the extra second is for the reload.
    EXPECT_LT(clock.elapsed(), QDvrController::kMaxHoldOffMs + 1000);
    EXPECT_TRUE(waitFor(inStep));
}

// Three users look at the same data: the viewer sees some recorders, the administrator has all
// rights but administers only the server, and the owner administers recorders but not the server.
TEST_P(DvrStoreTest, ReadersSeeOnlyWhatTheirRightsAllow)
{
    ASSERT_EQ(add(recorderInfo("active", 0)), 1);
    ASSERT_EQ(add(recorderInfo("passive", 1)), 1);
    ASSERT_EQ(add(recorderInfo("hidden", 1)), 1);
    // The viewer sees two recorders and may confirm alarms; the administrator
    // of the server may do everything.
    UserRights viewerRights;
    viewerRights.login = "operator";
    viewerRights.devices = QStringList {"tolmarc", "active", "passive"};
    // The right is held on the server's device, not on single recorders; that matters for the
    // confirmation further down.
    viewerRights.rights = {{"tolmarc", "DvrConfirmAlarm"}};
    UserRights adminRights;
    adminRights.login = "operator";
    adminRights.devices = QStringList {"*"};
    // Seeing every device is not administering it: this user manages the server but none of the
    // recorders, and so is told no recorder password.
    adminRights.administered = QStringList {"tolmarc"};
    adminRights.rights = {{"*", "*"}};
    QIfHolder<DeviceUser> viewer(new DeviceUser(viewerRights));
    QIfHolder<DeviceUser> admin(new DeviceUser(adminRights));

    // Changing needs the server's administrator.
    EXPECT_EQ(add(recorderInfo("x"), "group.root", viewer.get()), 4);
    EXPECT_EQ(send<QDvrDel>(
                  kStoreDvrs, [](QDvrDelReq &r) { r.dvrId = "active"; }, viewer.get())
                  ->status(),
        4);
    // The same addition the viewer was refused. It leaves a fourth recorder behind, which is
    // counted below.
    EXPECT_EQ(add(recorderInfo("x"), "group.root", admin.get()), 1);

    // Alarms on two recorders, one of them hidden from the viewer.
    QDvrEvent critical;
    critical.time1 = m_now;
    critical.severity = 3;
    critical.type = 2;
    critical.sourceName = "camera";
    critical.message = "Motion";
    // Both rows are written before the events are published, so that the store can find each
    // alarm's text.
    storeEvent(51, "camera", "Motion");
    storeEvent(52, "camera", "Motion");
    critical.id = 51;
    critical.dvrId = "passive";
    publishEvent(critical);
    critical.id = 52;
    critical.dvrId = "hidden";
    publishEvent(critical);

    const QDvrGetListRes seen = list(viewer.get());
    QStringList ids;
    for (const QDvrInfo &dvr : seen.dvrList)
        ids.append(dvr.dvrId);
    ids.sort();
    EXPECT_EQ(ids, (QStringList {"active", "passive"}));
    ASSERT_EQ(seen.alarmList.size(), 1);
    // Alarm 52 belongs to the hidden recorder and is left out with it.
    EXPECT_EQ(seen.alarmList.first().alarmId, 51);
    // No recorder password reaches a user who does not administer that
    // recorder: he reaches it through the message proxy.
    for (const QDvrInfo &dvr : seen.dvrList) {
        if (dvr.dvrId == "active") {
            EXPECT_EQ(dvr.adminLogin + dvr.adminPassword + dvr.userLogin + dvr.userPassword, "");
        } else {
            // "viewer" is the recorder's user login from recorderInfo(): a user who may see a
            // passive recorder without administering it gets that name in the field for the
            // administrator's.
            EXPECT_EQ(dvr.adminLogin, "viewer");
            EXPECT_EQ(dvr.adminPassword + dvr.userPassword, "");
        }
    }
    // An administrator of a passive recorder is told its administrator
    // password, with which his console logs in to it; no one is told a user
    // password, nor an active recorder's.
    UserRights ownerRights;
    ownerRights.login = "operator";
    ownerRights.devices = QStringList {"tolmarc", "active", "passive"};
    ownerRights.administered = QStringList {"active", "passive"};
    QIfHolder<DeviceUser> owner(new DeviceUser(ownerRights));
    for (IfUserEx *user :
        {static_cast<IfUserEx *>(admin.get()), static_cast<IfUserEx *>(owner.get())}) {
        for (const QDvrInfo &dvr : list(user).dvrList) {
            EXPECT_EQ(dvr.userPassword, "") << dvr.dvrId.toStdString();
            // Of all pairs only one gives a password: the passive recorder for its owner. The
            // owner administers the active one too, but its password is not told to him.
            EXPECT_EQ(dvr.adminPassword,
                dvr.dvrId == "passive" && user == owner.get() ? "admin-secret" : "")
                << dvr.dvrId.toStdString();
        }
    }
    EXPECT_EQ(get("passive", owner.get()).adminPassword, "admin-secret");
    // active, passive, hidden and the "x" added above.
    EXPECT_EQ(list(admin.get()).dvrList.size(), 4);
    EXPECT_EQ(list(admin.get()).alarmList.size(), 2);
    EXPECT_EQ(list().alarmList.size(), 2);

    // DvrGet checks access like the list does.
    int status = 0;
    get("hidden", viewer.get(), &status);
    // A recorder that exists but is not visible answers 4, while an unknown id, tried below,
    // answers 1 with an empty record.
    EXPECT_EQ(status, 4);
    const QDvrInfo passive = get("passive", viewer.get(), &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(passive.adminPassword + passive.userPassword, "");
    const QDvrInfo full = get("passive", admin.get(), &status);
    // With all rights he is told the administrator's login name, unlike the viewer, but still no
    // password.
    EXPECT_EQ(full.adminLogin, "admin");
    EXPECT_EQ(full.adminPassword + full.userPassword, ""); // he does not administer it
    EXPECT_EQ(
        get("active", admin.get()).adminPassword + get("active", admin.get()).userPassword, "");
    // The server's own parts (no user) read every password.
    EXPECT_EQ(get("active").userPassword, "viewer-secret");
    get("unknown", admin.get(), &status);
    EXPECT_EQ(status, 1);

    // The tree for the viewer lacks the hidden recorder.
    EXPECT_FALSE(tree(viewer.get()).contains("\"hidden\""));
    EXPECT_TRUE(tree(admin.get()).contains("\"hidden\""));

    // DvrChanged reaches only users who may see that recorder.
    QIfHolder<QDvrChanged> probe;
    takePublished();
    // Keeps the published message itself, which m_published reduces to a text, so that its
    // forwarding can be tried for single users. The holder keeps the message alive after the
    // delivery.
    QIfHolder<NotifyRecorder> catcher(new NotifyRecorder([&](IfUnknownInterface *p, int) {
        if (auto changed
            = QIfHolder<QDvrChanged>::adopt(static_cast<QDvrChanged *>(qIfCast<IfDvrChanged>(p))))
            probe = changed.get();
    }));
    m_dvrsProxy->messageNotify()->add(catcher.get(), nullptr);
    // Succeeds although the viewer cannot see this recorder: confirming asks for the right on the
    // server, which he holds.
    EXPECT_EQ(send<QDvrConfirmAlarm>(
                  kStoreDvrs, [](QDvrConfirmAlarmReq &r) { r.dvrId = "hidden"; }, viewer.get())
                  ->status(),
        1);
    ASSERT_TRUE(waitFor([&] { return !takePublished().isEmpty(); }));
    // Removed before probe is read, so the store's thread can no longer replace it.
    m_dvrsProxy->messageNotify()->remove(catcher.get(), nullptr);
    ASSERT_TRUE(probe);
    IfMsg *out = nullptr;
    // forward() decides for one user whether the message goes on to him. It may hand out a message
    // in out, whose reference then belongs to the caller.
    EXPECT_FALSE(probe->forward(viewer.get(), nullptr, probe.get(), &out));
    EXPECT_TRUE(probe->forward(admin.get(), nullptr, probe.get(), &out));
    if (out)
        out->release();
    QIfHolder<DeviceUser> nobody(new DeviceUser(false));
    EXPECT_EQ(send<QDvrConfirmAlarm>(
                  kStoreDvrs, [](QDvrConfirmAlarmReq &r) { r.dvrId = "hidden"; }, nobody.get())
                  ->status(),
        4);
}

// Follows one recorder through reports, silence and return, with two others beside it that must
// never be marked offline. The clock is set by hand, so the limits are exact.
TEST_P(DvrStoreTest, ReportsAlarmsAndTheOfflinePoll)
{
    ASSERT_EQ(add(recorderInfo("a", 0, 5)), 1); // added at minute 1000
    ASSERT_EQ(add(recorderInfo("silent", 0, 0)), 1);
    ASSERT_EQ(add(recorderInfo("p", 1, 5)), 1);
    const QString report = "<report appUptime=\"1\"><device name=\"a\"/></report>";

    // A report at minute 1001; nine minutes later all is well.
    publishEvent(reportEvent("a", 7, 1001 * kMinute, report));
    publishEvent(reportEvent("silent", 8, 1001 * kMinute, report));
    // The report for "silent" is published too, but under its own id, so "a" is named once.
    EXPECT_EQ(takePublished().count("DvrChanged a"), 1);
    m_now = 1010 * kMinute;
    poll();
    EXPECT_TRUE(m_events->received().isEmpty());
    EXPECT_EQ(get("a").online, 1);
    EXPECT_EQ(get("a").lastReportId, 7);
    EXPECT_TRUE(get("a").schema.contains("device"));

    // More than ten minutes: offline, with an opening "DVR offline" event
    // that comes back with its id and becomes the alarm. A recorder with
    // interval 0 and a passive one are never marked.
    m_now = 1011 * kMinute + 1;
    poll();
    ASSERT_TRUE(waitFor([&] { return m_events->received().size() == 1; }));
    // FakeEvents records the event before it publishes it, so the size alone does not show that
    // the store has got it back; this empty task waits for that.
    runOn(m_database->taskScheduler(), [] {});
    const QDvrEvent offline = m_events->received().first();
    EXPECT_EQ(offline.dvrId, "a");
    EXPECT_EQ(offline.type, 16);
    EXPECT_EQ(offline.severity, 3);
    EXPECT_EQ(offline.sourceName, "DVR manager");
    EXPECT_EQ(offline.time1, m_now.load());
    ASSERT_TRUE(waitFor([&] { return list().alarmList.size() == 1; }));
    EXPECT_EQ(get("a").online, 0);
    EXPECT_EQ(get("silent").online, 1);
    EXPECT_EQ(get("p").online, 1);
    // The id was given by FakeEvents, so the store can know it only from the event that came back.
    EXPECT_EQ(get("a").lastAlarmId, offline.id);
    poll(); // already offline: nothing more
    EXPECT_EQ(m_events->received().size(), 1);

    // Back online with a valid report: a closing event, online 1.
    takePublished();
    // Published past FakeEvents, so the second event received is not this report but the closing
    // event the store sends because of it.
    publishEvent(reportEvent("a", 9, m_now + 1, report));
    ASSERT_TRUE(waitFor([&] { return m_events->received().size() == 2; }));
    const QDvrEvent closing = m_events->received().at(1);
    EXPECT_EQ(closing.time1, 0);
    // The store's clock, not the time of the report, which is one millisecond later.
    EXPECT_EQ(closing.time2, m_now.load());
    EXPECT_EQ(closing.type, 16);
    EXPECT_EQ(get("a").online, 1);
    EXPECT_TRUE(takePublished().contains("DvrChanged a"));

    // A critical report sets only the alarm.
    QDvrEvent critical = reportEvent("a", 77, m_now + 2, "<report><device x=\"1\"/></report>");
    critical.severity = 3;
    critical.sourceName = "disk";
    critical.message = "Disk failure";
    storeEvent(77, "disk", "Disk failure");
    publishEvent(critical);
    const QDvrInfo a = get("a");
    EXPECT_EQ(a.lastAlarmId, 77);
    EXPECT_EQ(a.lastReportId, 9);
    EXPECT_FALSE(a.schema.contains("x=\"1\""));
    // Sent directly, because get() answers the recorder's record only and the alarm stands beside
    // it in the answer.
    auto getA = send<QDvrGet>(kStoreDvrs, [](QDvrGetReq &r) { r.dvrId = "a"; });
    EXPECT_EQ(getA->responseRecord().alarm.message, "Disk failure");

    // A report that is not XML updates nothing and is logged.
    {
        QTestLogCapture capture;
        m_app->log()->setFilter(&capture);
        takePublished();
        // Breaks off inside the first tag, so it is not well-formed, and report 9 has to stay the
        // last one.
        publishEvent(reportEvent("a", 78, m_now + 3, "<report"));
        EXPECT_EQ(get("a").lastReportId, 9);
        EXPECT_TRUE(takePublished().isEmpty());
        EXPECT_TRUE(
            capture.messages("DvrDatabase", "Core").contains("Invalid report received from a !"));
        m_app->log()->setFilter(nullptr);
    }

    // Confirming clears the alarm.
    EXPECT_EQ(
        send<QDvrConfirmAlarm>(kStoreDvrs, [](QDvrConfirmAlarmReq &r) { r.dvrId = "a"; })->status(),
        1);
    EXPECT_EQ(get("a").lastAlarmId, 0);
    auto cleared = send<QDvrGet>(kStoreDvrs, [](QDvrGetReq &r) { r.dvrId = "a"; });
    EXPECT_EQ(cleared->responseRecord().alarm.alarmId, 0);
}

// A row in the recorder list keeps only the id of its last alarm; source and message have to be
// found again in the events table after a restart.
TEST_P(DvrStoreTest, AlarmsAreRebuiltFromStoredEventsAfterARestart)
{
    ASSERT_EQ(add(recorderInfo("a")), 1);
    ASSERT_EQ(add(recorderInfo("b")), 1);
    storeEvent(5, "cam", "Tamper");
    QDvrEvent critical;
    critical.time1 = m_now;
    critical.severity = 3;
    critical.id = 5;
    critical.dvrId = "a";
    // The event itself has neither source nor message, so the texts expected after the restart can
    // come only from the row stored above.
    publishEvent(critical);
    critical.id = 6; // no longer stored
    critical.dvrId = "b";
    publishEvent(critical);
    finish();
    start(false);
    const QDvrGetListRes result = list();
    // Both recorders had an alarm before the restart. The one of "b" points to event 6, for which
    // there is no row, so it is not rebuilt.
    ASSERT_EQ(result.alarmList.size(), 1);
    EXPECT_EQ(result.alarmList.first().alarmId, 5);
    EXPECT_EQ(result.alarmList.first().sourceName, "cam");
    EXPECT_EQ(result.alarmList.first().message, "Tamper");
}

TEST_P(DvrStoreTest, BackupCopiesListAndTree)
{
    ASSERT_EQ(add(recorderInfo("a")), 1);
    ASSERT_EQ(add(recorderInfo("b")), 1);
    QDatabaseInfo target;
    QString error;
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &target, &error));
    // Prepares the target as one that was used before, with a table of tree changes already in it.
    ASSERT_TRUE(openConnection(GetParam(), target, "stale", &error)) << error.toStdString();
    {
        // The inner block ends the life of this handle. Qt wants no handle of a connection left
        // when removeDatabase() is called.
        QSqlDatabase stale = QSqlDatabase::database("stale");
        ASSERT_TRUE(exec(stale,
            "CREATE TABLE dvrTreeChanges(id BIGINT PRIMARY KEY, kind INT, itemId TEXT, otherId "
            "TEXT, itemText TEXT)"));
        // Kind 3 removes an item: if this row survived the backup, the next start on the copy
        // would take recorder "a" out of its tree.
        ASSERT_TRUE(exec(stale, "INSERT INTO dvrTreeChanges VALUES(7, 3, 'a', '', '')"));
        stale.close();
    }
    QSqlDatabase::removeDatabase("stale");
    ASSERT_EQ(
        send<QDbSetBackupDatabase>(kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = target; })
            ->status(),
        1);
    auto backup = send<QDbStartBackup>(kBackup, [](QStartBackupRequest &r) {
        // A range this narrow still copies both recorders: list and tree are taken whole.
        r.from = 0;
        r.to = 1;
        r.pluginList = QStringList {"DvrStorageDatabase"};
    });
    EXPECT_EQ(backup->status(), 1);
    // Status 1 only says that the backup was accepted. The copying goes on by itself, and the
    // state's message tells when it is done.
    ASSERT_TRUE(waitFor([&] {
        return send<QDbGetBackupState>(kBackup)->responseRecord().message
            == QLatin1String("Backup finished");
    }));
    const QStringList sourceRows = rowsOf("SELECT * FROM dvrList ORDER BY id");
    const QStringList sourceTree = rowsOf("SELECT * FROM dvrTree");
    const QStringList sourceChanges = rowsOf("SELECT * FROM dvrTreeChanges ORDER BY id");
    // Two additions, not yet replaced by a document, so in this backup the tree is carried by its
    // changes.
    ASSERT_EQ(sourceChanges.size(), 2);
    ASSERT_TRUE(openConnection(GetParam(), target, "check", &error)) << error.toStdString();
    {
        QSqlDatabase check = QSqlDatabase::database("check");
        EXPECT_EQ(rows(check, "SELECT * FROM dvrList ORDER BY id"), sourceRows);
        EXPECT_EQ(rows(check, "SELECT * FROM dvrTree"), sourceTree);
        // Changes the target held from before are gone: they would be
        // applied to the copied tree.
        EXPECT_EQ(rows(check, "SELECT * FROM dvrTreeChanges ORDER BY id"), sourceChanges);
        check.close();
    }
    QSqlDatabase::removeDatabase("check");
}

// Calls the store's backup directly, while the manager runs none, so the store finds itself
// stopped at its first look.
TEST_P(DvrStoreTest, StoppedBackupLeavesTheTargetAsItWas)
{
    ASSERT_EQ(add(recorderInfo("a")), 1);
    QDatabaseInfo target;
    QString error;
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &target, &error));
    // With no backup running the manager reports the backup as stopped.
    runOn(m_database->taskScheduler(), [&] {
        // Opened on the database thread because the backup uses it there. A failing ASSERT leaves
        // only this function, not the test.
        ASSERT_TRUE(openConnection(GetParam(), target, "stopped", &error)) << error.toStdString();
        QSqlDatabase db = QSqlDatabase::database("stopped");
        m_manager->databaseStorage()->backup(&db, 0, 1);
        EXPECT_FALSE(
            QDatabaseDialect::containsTable(m_database->dialect().tableNames(db), "dvrList"));
        db.close();
    });
    // A task of its own, so that the handle in the task before is gone, and on the thread that
    // opened the connection.
    runOn(m_database->taskScheduler(), [] { QSqlDatabase::removeDatabase("stopped"); });
}

// Runs each test above twice, with the back end's name as part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Backends, DvrStoreTest, ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);
