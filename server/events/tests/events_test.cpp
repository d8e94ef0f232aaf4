// The recorder events plug-in in a running application with the database
// manager, on an SQLite file and on the test program's PostgreSQL server:
// storing, closing, publishing, browsing, rights, a store that fails and
// comes back, clean-up, backup and the scheduler event.

#include "server/events/coreplugindvrevents.h"
#include "server/events/dvreventqueue.h"
#include "server/events/dvreventsdatabase.h"
#include "server/events/dvrschedulerevent.h"

#include "server/database/databasemanager.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "scheduler/schedulerappmodule.h"
#include "scheduler/schedulerdeviceactions.h"
#include "scheduler/schedulertask.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/msg.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifapplog.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"
#include "core/ifuserex.h"

#include "media/eventtexts.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/logcapture.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/runon.h"
#include "tests/support/scheduler/recordingschedulertask.h"
#include "tests/support/server/database/databasetestsupport.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <cstdio>
#include <functional>

#include <sys/mount.h>
#include <unistd.h>

using namespace tolmarc::test;

namespace {

// Both plug-ins are created under the name "tolmarc", which ends each of these paths. The tests
// look the objects up by path and send commands through the proxy they get, not by calling the
// plug-ins.
const QString kEvents = QStringLiteral("object.events..tolmarc");
const QString kDatabase = QStringLiteral("object.database..tolmarc");
const QString kBackup = QStringLiteral("object.database.backup..tolmarc");

// A user who may access the listed recorders and holds "DvrEvents" on each of
// them, for the whole recorder (no single channel).
UserRights eventsRights(const QStringList &recorders)
{
    // The recorders go into the device list and into the rights list alike. An empty list gives a
    // user with no recorder at all, which the browse test at the end uses as "nobody".
    UserRights rights;
    rights.login = QStringLiteral("viewer");
    rights.devices = recorders;
    for (const QString &recorder : recorders)
        rights.rights.append({recorder, QStringLiteral("DvrEvents"), QSet<int>()});
    return rights;
}

// Leaves time2 untouched, so the result is an opening event. A test that wants a finished event
// sets time2 and localTime2 itself.
QDvrEvent recorderEvent(const QString &dvr, const QString &message, qint64 time1,
    const QString &sourceType = QStringLiteral("video"), int source = 0, int type = 1,
    int severity = 1)
{
    QDvrEvent e;
    e.dvrId = dvr;
    e.message = message;
    e.time1 = time1;
    e.localTime1 = time1;
    e.sourceType = sourceType;
    e.source = source;
    e.type = type;
    e.severity = severity;
    return e;
}

// Works on a copy and turns it into the closing of that event: time1 = 0 marks it as a closing,
// time2 carries the end. Recorder, source, type and value stay as they were, so that the store can
// find the open row again.
QDvrEvent closing(QDvrEvent e, qint64 time2)
{
    e.time1 = 0;
    e.localTime1 = 0;
    e.time2 = time2;
    e.localTime2 = time2;
    return e;
}

// Runs each test against a live application, once per backend. A test posts events to the
// plug-in's object, waits until the recorder subscribed in SetUp has collected their publication
// in m_events, and then reads the rows back with a browse. An event is published after it is
// stored, so its publication is the signal that the row can be read.
class EventsTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // The short retry interval of 100 ms lets the tests with a failing store see several
        // tries, and the recovery, without long waits.
        m_app = m_fixture.make(
            {QStringLiteral("-database.kind"), QString::number(backendKind(GetParam())),
                QStringLiteral("-dvrEvents.retryMs"), QStringLiteral("100")});
        // Both plug-ins are added before initApplication. The plug-in manager owns them, so these
        // raw pointers must not be used once TearDown has shut the application down.
        m_database = new QDatabaseManager(QStringLiteral("tolmarc"), true);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_database));
        m_plugin = new QCorePluginDvrEvents(QStringLiteral("tolmarc"), 0);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_plugin));
        m_app->initApplication();
        // Set after initApplication, so the capture holds what is logged from here on and nothing
        // of the start-up.
        m_app->log()->setFilter(&m_log);
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
        // The holder adopts the cast result and releases it at the end of the call. Notifications
        // of another type are ignored. The lock is needed because the test thread polls m_events
        // while notifications append to it.
        m_published = new NotifyRecorder([this](IfUnknownInterface *parameter, int) {
            auto message = QIfHolder<IfDvrEventNotify>::adopt(qIfCast<IfDvrEventNotify>(parameter));
            if (!message)
                return;
            QMutexLocker locker(&m_lock);
            m_events.append(qMsgData<QDvrEventNotify>(message.get())->event);
        });
        m_proxy = m_app->objectManager()->object<IfObjectProxy>(kEvents);
        ASSERT_TRUE(m_proxy);
        // The subscription comes before the first event is posted, so the publication of the
        // marker below cannot be missed.
        m_proxy->messageNotify()->add(m_published.get(), nullptr);
        // The PostgreSQL run is pointed at its database while the application is already running;
        // the SQLite run stays with the one the manager has from its start.
        if (GetParam() == Backend::PostgreSql) {
            QDatabaseInfo info;
            QString error;
            ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &info, &error))
                << error.toStdString();
            auto set
                = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = info; });
            ASSERT_TRUE(set->responseRecord().result);
        }
        // Wait until the database takes events: a marker goes through.
        post({recorderEvent("setup", "ready", 1)});
        // The marker stays in the table as an open event of recorder "setup" with time1 = 1. Being
        // open, it also turns up in browses of later periods, which is why tests take "ready" out
        // of their results.
        ASSERT_TRUE(waitFor([&] { return !published("ready").isEmpty(); }, 60000));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an assertion ended SetUp early, so both the proxy
        // and the application may be missing here.
        if (m_proxy)
            m_proxy->messageNotify()->remove(m_published.get(), nullptr);
        // Dropped while the application still runs, so that no reference to one of its objects
        // outlives it.
        m_proxy = QIfHolder<IfObjectProxy>();
        if (!m_app)
            return;
        m_app->connectionManagerObject()->disconnect();
        m_app->exitApplication();
        // The filter is taken off after exitApplication, so m_log still receives what the shutdown
        // writes, and before the application is destroyed.
        m_app->log()->setFilter(nullptr);
        m_app.reset();
    }

    // Creates the command, lets fill write the request, attaches the user if there is one, and
    // blocks until the command is finished or 60 s have passed. The fill function runs before send
    // returns, so it may capture locals by reference. A timeout marks the test as failed but does
    // not end it; the caller still gets the command back and checks its status.
    template <class Cmd>
    QIfHolder<Cmd> send(const QString &path,
        std::function<void(typename Cmd::Request &)> fill = nullptr, IfUserEx *user = nullptr)
    {
        QIfHolder<Cmd> command = qIoCreate<Cmd>(m_app->ioManager());
        EXPECT_TRUE(command);
        if (fill)
            fill(command->requestRecord());
        // Without a user the command carries no context, and the tests rely on such a browse
        // seeing the events of all recorders.
        if (user)
            command->setContext(user);
        QIfHolder<IfObjectProxy> proxy = m_app->objectManager()->object<IfObjectProxy>(path);
        EXPECT_TRUE(proxy);
        proxy->request(command.get());
        EXPECT_TRUE(waitFor([&] { return command->isFinished(); }, 60000));
        return command;
    }
    // Sends one message per event, in list order, and does not wait for storing. With a user the
    // message counts as that client's, which the rights test uses to show that it is dropped.
    void post(const QList<QDvrEvent> &events, IfUserEx *user = nullptr)
    {
        for (const QDvrEvent &event : events) {
            QIfHolder<QDvrEventNotify> message = qIoCreate<QDvrEventNotify>(m_app->ioManager());
            message->dataRecord().event = event;
            if (user)
                message->setContext(user);
            m_proxy->request(message.get());
        }
    }
    // Posts and waits until the last one is published (they are in order).
    void store(const QList<QDvrEvent> &events)
    {
        post(events);
        // The list must not be empty, and the last message must not have been published before, or
        // the wait ends at once. A failed assertion in this helper returns from the helper alone;
        // the test goes on.
        const QString last = events.last().message;
        ASSERT_TRUE(waitFor([&] { return !published(last).isEmpty(); }, 30000))
            << last.toStdString();
    }
    // The message of the newest event published; a cheap look for a wait on
    // a long burst, which scanning every event at each poll would slow.
    QString lastPublished()
    {
        QMutexLocker locker(&m_lock);
        return m_events.isEmpty() ? QString() : m_events.last().message;
    }
    // Copies the matching events in order of arrival. The size of the result shows whether an
    // event was lost (0) or published twice (2), and an empty result means that it has not come
    // yet.
    QList<QDvrEvent> published(const QString &message)
    {
        QMutexLocker locker(&m_lock);
        QList<QDvrEvent> result;
        for (const QDvrEvent &event : qAsConst(m_events))
            if (event.message == message)
                result.append(event);
        return result;
    }
    QIfHolder<QDvrEventBrowse> browse(
        std::function<void(QDvrEventBrowseReq &)> fill, IfUserEx *user = nullptr)
    {
        return send<QDvrEventBrowse>(
            kEvents,
            [&](QDvrEventBrowseReq &r) {
                // These defaults are set before fill runs, so a test overrides just what it needs.
                // The period of 0 to 100000000 ms spans the small times used in the tests but not
                // the real clock: a row opened with the current time needs a larger time2.
                r.time1 = 0;
                r.time2 = 100000000;
                r.limit = 1000;
                fill(r);
            },
            user);
    }
    QStringList messages(std::function<void(QDvrEventBrowseReq &)> fill, IfUserEx *user = nullptr)
    {
        auto command = browse(fill, user);
        // Keeps the order of the response, newest first, so that tests can compare whole lists.
        EXPECT_EQ(command->status(), 1);
        QStringList result;
        for (const QDvrEvent &event : command->responseRecord().events)
            result.append(event.message);
        return result;
    }
    QDvrEvent row(const QString &message)
    {
        // 1LL << 50 ms lies far beyond the present time, so rows stamped by the server's clock are
        // found too. The limit of 1000 from browse still holds, so in a larger table an old row
        // may be out of reach.
        auto command = browse([](QDvrEventBrowseReq &r) { r.time2 = 1LL << 50; });
        for (const QDvrEvent &event : command->responseRecord().events)
            if (event.message == message)
                return event;
        // The failure is recorded and an empty event returned, so the caller's comparisons still
        // run and may fail as well.
        ADD_FAILURE() << "no row " << message.toStdString();
        return QDvrEvent();
    }
    // Runs a statement on the database thread, on the manager's connection.
    bool execOnDatabase(const QString &statement)
    {
        // Qt allows a connection to be used only in the thread that opened it, so the statement
        // has to go there. runOn brings the result back, hence the statement has been executed
        // when this returns; false means that the database refused it.
        return runOn(m_database->taskScheduler(),
            [&] { return QSqlQuery(*m_database->database()).exec(statement); });
    }

    // Declared first and so destroyed last: the settings directory, which also holds database
    // files, outlives the members below.
    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    std::unique_ptr<QApp> m_app;
    QDatabaseManager *m_database = nullptr; // owned by the plug-in manager
    QCorePluginDvrEvents *m_plugin = nullptr; // owned by the plug-in manager
    QTestLogCapture m_log;
    // Its callback captures the fixture, so it has to be unsubscribed before the fixture goes
    // away; TearDown does that.
    QIfHolder<NotifyRecorder> m_published;
    QIfHolder<IfObjectProxy> m_proxy;
    // Guards m_events, which notifications fill while the test thread reads it.
    QMutex m_lock;
    QList<QDvrEvent> m_events;
};

} // namespace

// The steps build on one another in one database: rows left open by an earlier step, such as
// "motion", are what a later step closes. Changing an event here can therefore alter the checks
// further down.
TEST_P(EventsTest, OpeningClosingAndInstantaneousEventsAreStoredThenPublished)
{
    // Two openings with one key and one closing: the newer one closes.
    QDvrEvent first = recorderEvent("rec1", "motion", 1000, "video", 2);
    first.sourceName = "Gate";
    first.value = 7;
    QDvrEvent second = first;
    // Everything that identifies the event stays the same and only the start moves from 1000 to
    // 1100, so the closing event has two open rows to choose from.
    second.time1 = second.localTime1 = 1100;
    second.message = "motion again";
    QDvrEvent end = closing(first, 1500);
    // A message of its own makes the publication of the closing event easy to find. It also shows
    // that the message plays no part in matching a closing to its opening.
    end.message = "motion end";
    // A closing event whose opening was never stored.
    QDvrEvent orphan = closing(recorderEvent("rec2", "orphan", 0, "input", 1), 1700);
    store({first, second, end, orphan});

    EXPECT_EQ(row("motion").time2, 0);
    EXPECT_EQ(row("motion again").time2, 1500);
    const QDvrEvent orphanRow = row("orphan");
    // With no open row to close, the closing event becomes a row itself, and its end of 1700
    // serves as its start as well.
    EXPECT_EQ(orphanRow.time1, 1700);
    EXPECT_EQ(orphanRow.localTime1, 1700);
    const QList<QDvrEvent> published = this->published("motion");
    ASSERT_EQ(published.size(), 1);
    EXPECT_GT(published[0].id, 0);
    // The published name is built from the source type, the channel counted from 1, and the
    // event's own name: video source 2 with "Gate" gives "C3 Gate".
    EXPECT_EQ(published[0].sourceName, "C3 Gate");
    // A closing event is published with the id of the row it closed, here the newer opening's.
    EXPECT_EQ(this->published("motion end")[0].id, this->published("motion again")[0].id);
    EXPECT_EQ(row("motion").sourceName, "C3 Gate"); // completed again on reading

    // Type 11 from rec1 ends its open events with the server's time, not rec3's.
    store({recorderEvent("rec3", "other open", 2000)});
    // Taken before the event is posted, so an end at or after it must come from the server's
    // clock. The event's own time of 3000 ms would be far smaller.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    store({recorderEvent("rec1", "running", 3000, QString(), -1, 11)});
    EXPECT_GE(row("motion").time2, before);
    EXPECT_EQ(row("other open").time2, 0);
    // The type 11 event closes what was open before it but not its own row.
    EXPECT_EQ(row("running").time2, 0);
    // A closing event of type 11 closes its row, then every open one.
    store({recorderEvent("rec1", "open again", 3100)});
    QDvrEvent runningEnd
        = closing(recorderEvent("rec1", "running end", 0, QString(), -1, 11), 3200);
    store({runningEnd});
    // Two sources of time meet here: the row of the closing event gets that event's own end, 3200,
    // while the other open row gets the server's clock.
    EXPECT_EQ(row("running").time2, 3200);
    EXPECT_GE(row("open again").time2, before);

    // An input of a known device gets the device's channel name.
    QIfHolder<IfDeviceInfo> device;
    ASSERT_TRUE(m_app->deviceManager()->device("cam9", device.slot()));
    // The event stored below has no source name, so "Door contact" can come only from the device.
    // Input 0 becomes "IN1", again counted from 1.
    device->setActive(true);
    device->setChannel("input", 0, true, 0, 0);
    device->setChannelName("input", 0, "Door contact");
    ASSERT_EQ(m_app->deviceManager()->channelName("cam9", "input", 0), "Door contact");
    store({recorderEvent("cam9", "door", 4000, "input", 0)});
    EXPECT_EQ(this->published("door")[0].sourceName, "IN1 Door contact");

    // The log's notifications are the server's own events.
    m_app->log()->postText("Smtp", "mail server down");
    // The log hands its notification on by itself, so there is no message to wait for, just the
    // publication.
    ASSERT_TRUE(waitFor([&] { return !this->published("mail server down").isEmpty(); }));
    const QDvrEvent notice = this->published("mail server down")[0];
    // Such an event bears the plug-in's name as its recorder, and an empty source type with source
    // -1 because it belongs to no channel.
    EXPECT_EQ(notice.dvrId, "tolmarc");
    EXPECT_EQ(notice.sourceType, "");
    EXPECT_EQ(notice.source, -1);
    EXPECT_EQ(row("mail server down").sourceType, "");
    // A notification that names its recorder (an alarm-panel action's camera)
    // keeps it.
    QDvrEvent camera;
    // The fields below are set after this call, so the posted event carries them whatever the call
    // put into the record. The recorder "rec7" must survive where the previous notice got
    // "tolmarc".
    m_app->log()->makeNotification(&camera, 1, 90);
    camera.sourceName = "Bolid Server";
    camera.message = "Show camera: 3";
    camera.value = 3;
    camera.dvrId = "rec7";
    m_app->log()->postNotification(camera);
    ASSERT_TRUE(waitFor([&] { return !this->published("Show camera: 3").isEmpty(); }));
    EXPECT_EQ(this->published("Show camera: 3")[0].dvrId, "rec7");
    EXPECT_EQ(row("Show camera: 3").dvrId, "rec7");
}

TEST_P(EventsTest, BrowseFiltersLimitsAndRights)
{
    // The five events differ in recorder, source, type, severity and user, so that each filter
    // below picks a different part of them and a filter that is ignored shows up as surplus rows.
    QList<QDvrEvent> events;
    events.append(recorderEvent("rec1", "a", 100, "video", 0, 2, 1));
    events.append(recorderEvent("rec1", "b", 200, "audio", 1, 3, 2));
    events.append(recorderEvent("rec2", "c", 300, "video", 1, 2, 3));
    events.append(recorderEvent("rec2", "d", 400, "input", 0, 4, 0));
    events.append(recorderEvent("rec3", "e", 500, "output", 2, 5, 1));
    // The user filter is a LIKE pattern: "ad%" finds "admin" and "adam". In "a_min" the underscore
    // stands for one character, so it finds "admin" as well as "a_min" itself, but not "adam".
    events[0].user = "admin";
    events[1].user = "adam";
    events[2].user = "a_min";
    for (QDvrEvent &e : events) {
        // Closes the five events 10 ms after their start. Open events would match later periods
        // too, and the "period" row could not tell them apart.
        e.time2 = e.time1 + 10;
        e.localTime2 = e.time2;
    }
    QDvrEvent open = recorderEvent("rec3", "open early", 50); // still open
    events.append(open);
    store(events);

    QIfHolder<DeviceUser> rec1Only(new DeviceUser(eventsRights({"rec1"})));
    struct Row
    {
        const char *what;
        std::function<void(QDvrEventBrowseReq &)> fill;
        IfUserEx *user;
        QStringList expected; // newest first
    };
    const Row rows[] = {
        {"period",
            [](QDvrEventBrowseReq &r) {
                // "a" (100 to 110) ended before 150 and "e" starts at 500, after 450, so both drop
                // out. "open early" began at 50 but has no end, so it still reaches into the
                // period.
                r.time1 = 150;
                r.time2 = 450;
            },
            nullptr, {"d", "c", "b", "open early"}},
        {"types",
            [](QDvrEventBrowseReq &r) {
                r.types = {2, 5};
            },
            nullptr, {"e", "c", "a"}},
        {"severities",
            [](QDvrEventBrowseReq &r) {
                r.severities = {0, 3};
            },
            nullptr, {"d", "c"}},
        {"source 1", [](QDvrEventBrowseReq &r) { r.source = 1; }, nullptr, {"c", "b"}},
        {"user ad%", [](QDvrEventBrowseReq &r) { r.user = "ad%"; }, nullptr, {"b", "a"}},
        {"user a_min", [](QDvrEventBrowseReq &r) { r.user = "a_min"; }, nullptr, {"c", "a"}},
        {"dvrIds",
            [](QDvrEventBrowseReq &r) {
                r.dvrIds = QStringList {"rec2", "rec3"};
            },
            nullptr, {"e", "d", "c", "open early"}},
        {"rights",
            [](QDvrEventBrowseReq &r) {
                // The request names two recorders, the user may see one of them: the result is
                // what both have in common, without an error for the other.
                r.dvrIds = QStringList {"rec1", "rec2"};
            },
            rec1Only.get(), {"b", "a"}},
    };
    for (const Row &row : rows) {
        QStringList got = messages(row.fill, row.user);
        // The SetUp marker is still open and would appear in some of the rows, for example
        // "period". Removing it does nothing where it is absent.
        got.removeAll("ready");
        EXPECT_EQ(got, row.expected) << row.what;
    }

    // Limits: what the user may see counts.
    auto limited = browse([](QDvrEventBrowseReq &r) { r.limit = 1; }, rec1Only.get());
    // The user may see two events, "a" and "b". A limit of 1 cuts one off and sets overflow; a
    // limit of 2 fits exactly and must not, even though other recorders have more rows.
    ASSERT_EQ(limited->responseRecord().events.size(), 1);
    EXPECT_TRUE(limited->responseRecord().overflow);
    auto exact = browse([](QDvrEventBrowseReq &r) { r.limit = 2; }, rec1Only.get());
    EXPECT_EQ(exact->responseRecord().events.size(), 2);
    EXPECT_FALSE(exact->responseRecord().overflow);
    auto none = browse([](QDvrEventBrowseReq &r) {
        // A limit of 0 asks merely whether there is anything: no events come back, but overflow is
        // set when a row matches. Type 4 has "d"; type 99, used next, has nothing.
        r.limit = 0;
        r.types = {4};
    });
    EXPECT_TRUE(none->responseRecord().events.isEmpty());
    EXPECT_TRUE(none->responseRecord().overflow);
    auto nothing = browse([](QDvrEventBrowseReq &r) {
        r.limit = 0;
        r.types = {99};
    });
    EXPECT_FALSE(nothing->responseRecord().overflow);

    // The forward filter of published events follows the same right.
    QIfHolder<QDvrEventFilter> filter(new QDvrEventFilter);
    for (const char *dvr : {"rec1", "rec2"}) {
        QIfHolder<QDvrEventNotify> message = qIoCreate<QDvrEventNotify>(m_app->ioManager());
        message->dataRecord().event.dvrId = dvr;
        IfMsg *out = nullptr;
        EXPECT_EQ(
            filter->filter(rec1Only.get(), nullptr, message.get(), &out), QString(dvr) == "rec1");
        if (out)
            out->release();
        // With no user there is no right to check, so the messages of both recorders pass.
        EXPECT_TRUE(filter->filter(nullptr, nullptr, message.get(), &out));
        if (out)
            out->release();
    }
    // A client that is no administrator cannot inject events.
    post({recorderEvent("rec1", "injected", 600)}, rec1Only.get());
    // Events are published in order, so once "after" is out, "injected" would have been out as
    // well. This makes the check for its absence meaningful without a fixed pause.
    store({recorderEvent("rec1", "after", 700)});
    EXPECT_TRUE(published("injected").isEmpty());
}

TEST_P(EventsTest, EventsWaitWhileTheStoreFailsAndAreStoredOnceItIsBack)
{
    // Inserts fail at execution while the blocker is in place.
    const bool sqlite = GetParam() == Backend::Sqlite;
    // Both forms refuse new rows and leave stored ones alone. In PostgreSQL, NOT VALID is needed
    // because the marker row with time1 = 1 already breaks the condition and ADD CONSTRAINT would
    // otherwise fail on it.
    ASSERT_TRUE(execOnDatabase(sqlite
            ? "CREATE TRIGGER blocker BEFORE INSERT ON dvrEvents BEGIN SELECT RAISE(ABORT, "
              "'blocked'); END"
            : "ALTER TABLE dvrEvents ADD CONSTRAINT blocker CHECK (time1 < 0) NOT VALID"));
    QList<QDvrEvent> events;
    for (int i = 0; i < 30; ++i)
        events.append(recorderEvent("rec1", QString("kept %1").arg(i), 1000 + i));
    post(events);
    // Waits for proof that a try was made and failed. Without it the next check, that nothing is
    // published, could pass simply because the writer had not started yet.
    ASSERT_TRUE(waitFor([&] {
        for (const QString &line : m_log.messages("DvrEventsDatabase", "Core"))
            if (line.startsWith("SQL ERROR"))
                return true;
        return false;
    }));
    EXPECT_TRUE(published("kept 0").isEmpty());
    // A failed batch goes back to the queue. While it is being tried it is out of the queue, hence
    // the wait instead of a single look at the size.
    EXPECT_TRUE(waitFor([&] { return m_plugin->queue()->size() == 30; }));
    ASSERT_TRUE(execOnDatabase(
        sqlite ? "DROP TRIGGER blocker" : "ALTER TABLE dvrEvents DROP CONSTRAINT blocker"));
    // "kept 29" was posted last and order is kept, so its publication means that all 30 are
    // stored.
    ASSERT_TRUE(waitFor([&] { return !published("kept 29").isEmpty(); }, 30000))
        << m_log.entries().join("\n").toStdString();
    QStringList stored = messages([](QDvrEventBrowseReq &r) { r.time1 = 1000; });
    stored.removeAll("ready"); // still open
    EXPECT_EQ(stored.size(), 30);
    // In order, each once.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(published(QString("kept %1").arg(i)).size(), 1) << i;
    // The browse lists the newest first, so the event posted last leads, with time1 = 1029.
    EXPECT_EQ(stored.first(), "kept 29");
}

TEST_P(EventsTest, ALargeMixedBatchKeepsItsRowsIdsAndRulesAlsoAfterAFailedTry)
{
    // Everything waits behind a blocker, so that one batch takes it all;
    // then only the event "poison" fails, after earlier statements of the
    // batch went in; then the batch is stored.
    const bool sqlite = GetParam() == Backend::Sqlite;
    // The condition says which new rows to refuse, on both backends: the trigger fires when it is
    // true, the constraint demands that it is not. The name ends up in the error text, as the
    // message of RAISE or as the violated constraint, which is what failedOn looks for.
    const auto block = [&](const QString &name, const QString &condition) {
        return execOnDatabase(sqlite
                ? QString("CREATE TRIGGER %1 BEFORE INSERT ON dvrEvents WHEN %2 BEGIN SELECT "
                          "RAISE(ABORT, '%1'); END")
                      .arg(name, condition)
                : QString("ALTER TABLE dvrEvents ADD CONSTRAINT %1 CHECK (NOT (%2)) NOT VALID")
                      .arg(name, condition));
    };
    const auto unblock = [&](const QString &name) {
        return execOnDatabase(
            sqlite ? "DROP TRIGGER " + name : "ALTER TABLE dvrEvents DROP CONSTRAINT " + name);
    };
    // The log is not cleared between the two failures, so each blocker needs its own name; a
    // reused one would be found at once from the earlier failure.
    const auto failedOn = [&](const QString &name) {
        return waitFor(
            [&] {
                for (const QString &line : m_log.messages("DvrEventsDatabase", "Core"))
                    if (line.contains(name)) // the error's line
                        return true;
                return false;
            },
            30000);
    };
    store({recorderEvent("rec1", "opened before", 100, "video", 0, 1, 1)});
    ASSERT_TRUE(block("everything", sqlite ? "1" : "TRUE"));

    // 330 events: runs of new rows around a closing event (of a row stored
    // before and of one in the same batch) and a type 11 of rec1.
    QList<QDvrEvent> events;
    // Odd numbers belong to rec1 and even ones to rec2, so the type 11 event of rec1 has rows of
    // another recorder around it that it must leave alone.
    for (int i = 0; i < 330; ++i) {
        QDvrEvent e = recorderEvent(i % 2 ? "rec1" : "rec2", QString("n%1").arg(i), 1000 + i);
        // The value sets apart events that otherwise share recorder, source and type. The closing
        // copied from n11 carries the value 11 and so finds n11, although newer rows of rec1 such
        // as n13 are open as well.
        e.value = i;
        events.append(e);
    }
    QDvrEvent closesBefore = closing(recorderEvent("rec1", "close before", 0, "video", 0, 1), 1500);
    QDvrEvent closesInBatch = closing(events[11], 1600);
    closesInBatch.message = "close n11";
    // The two closings go in between n119 and n120. The type 11 event then lands between n247 and
    // n248, so n13 lies before it and n299 after it.
    events.insert(120, closesBefore);
    events.insert(121, closesInBatch);
    events.insert(250, recorderEvent("rec1", "running", 2000, QString(), -1, 11));
    // Three insertions have shifted the list by then: index 300 holds n297, which loses its name
    // here. It comes after the closings and the type 11 event, so these have already run when the
    // batch fails.
    events[300].message = "poison";
    post(events);
    ASSERT_TRUE(failedOn("everything"));
    // All 333 events are back in the queue, so the next try can take them together.
    ASSERT_TRUE(waitFor([&] { return m_plugin->queue()->size() == events.size(); }));
    // The second blocker is set up before the first is lifted. In the other order a try could slip
    // through between the two and store the batch without a failure.
    ASSERT_TRUE(block("poisoned", sqlite ? "NEW.message = 'poison'" : "message = 'poison'"));
    // Taken before any try can succeed, so the server time that the type 11 event writes cannot be
    // smaller.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(unblock("everything"));
    ASSERT_TRUE(failedOn("poisoned"));
    EXPECT_TRUE(published("n0").isEmpty()); // the earlier statements were rolled back
    ASSERT_TRUE(unblock("poisoned"));
    // The last event is n329. Its publication means that the whole batch went in.
    ASSERT_TRUE(waitFor([&] { return !published(events.last().message).isEmpty(); }, 30000));

    // Each event once, in order; the ids of new rows ascend and are those
    // that a browse reads; a closing event carries the id of its row.
    auto all = browse([](QDvrEventBrowseReq &r) {
        r.time2 = 1LL << 50;
        r.limit = 10000;
    });
    QHash<QString, QDvrEvent> rows;
    for (const QDvrEvent &row : all->responseRecord().events)
        rows.insert(row.message, row);
    // "opened before" was stored first, so the new rows must all have higher ids than its own.
    qint64 lastId = published("opened before").value(0).id;
    for (const QDvrEvent &event : qAsConst(events)) {
        const QList<QDvrEvent> got = published(event.message);
        ASSERT_EQ(got.size(), 1) << event.message.toStdString();
        // A closing event has time1 = 0 and carries the id of an older row, so it would break the
        // ascending check; the two closings are compared with their rows below.
        if (event.time1 == 0)
            continue;
        EXPECT_GT(got[0].id, lastId) << event.message.toStdString();
        lastId = got[0].id;
        EXPECT_EQ(rows.value(event.message).id, got[0].id) << event.message.toStdString();
    }
    EXPECT_EQ(published("close before")[0].id, rows.value("opened before").id);
    EXPECT_EQ(published("close n11")[0].id, rows.value("n11").id);
    EXPECT_FALSE(rows.contains("close before")); // closings make no rows
    EXPECT_FALSE(rows.contains("close n11"));
    // Type 11 closed rec1's open rows before it, not after it nor rec2's.
    EXPECT_EQ(rows.value("n11").time2, 1600);
    // n13 was still open at that point, so it ends at the server's time.
    EXPECT_GE(rows.value("n13").time2, before);
    EXPECT_EQ(rows.value("n299").time2, 0); // after "running"
    EXPECT_EQ(rows.value("n12").time2, 0); // rec2
    EXPECT_EQ(rows.value("running").time2, 0);
}

// A burst of more events than one writer batch holds waits behind a failing
// store and is then stored in several batches: published once each, in the
// order of arrival, with ascending ids.
TEST_P(EventsTest, ABurstOverSeveralWriterBatchesIsPublishedInOrder)
{
    const bool sqlite = GetParam() == Backend::Sqlite;
    ASSERT_TRUE(execOnDatabase(sqlite
            ? "CREATE TRIGGER held BEFORE INSERT ON dvrEvents BEGIN SELECT RAISE(ABORT, 'held'); "
              "END"
            : "ALTER TABLE dvrEvents ADD CONSTRAINT held CHECK (FALSE) NOT VALID"));
    // Two full batches and a rest of 500 need at least three batches, so the order must hold
    // across more than one batch border.
    const int count = QDvrEventsDatabase::kBatchSize * 2 + 500;
    QList<QDvrEvent> burst;
    for (int i = 0; i < count; ++i)
        burst.append(recorderEvent(
            QString("rec%1").arg(i % 7), QString("b%1").arg(i), 1000 + i, "input", i % 4));
    // Whatever happens below, the store takes events again before the
    // plug-in stops.
    bool held = true;
    // The guard also runs when an assertion leaves the test early, and held tells it whether there
    // is still something to drop.
    auto release = qScopeGuard([&] {
        if (held)
            execOnDatabase(
                sqlite ? "DROP TRIGGER held" : "ALTER TABLE dvrEvents DROP CONSTRAINT held");
    });
    // The burst arrives at once, as the recorder event server hands over a
    // reconnected recorder's backlog from its own thread. (As messages, each
    // would wait on the database thread for the gap between two failing
    // tries, which on a slow machine outlasts the wait below.)
    for (const QDvrEvent &event : qAsConst(burst))
        ASSERT_TRUE(m_plugin->queue()->enqueue(event));
    // Every event waits: all in the queue, or all but the one full batch the
    // writer is trying (which is out of the queue while it tries).
    ASSERT_TRUE(waitFor(
        [&] {
            // Read once and compared twice: the writer takes and returns batches meanwhile, so two
            // separate reads could see two different states.
            const int waiting = m_plugin->queue()->size();
            return waiting == count || waiting == count - QDvrEventsDatabase::kBatchSize;
        },
        60000));
    EXPECT_TRUE(published(burst.first().message).isEmpty());
    // Cleared before the blocker is dropped, so the guard does not try to drop it a second time.
    held = false;
    ASSERT_TRUE(execOnDatabase(
        sqlite ? "DROP TRIGGER held" : "ALTER TABLE dvrEvents DROP CONSTRAINT held"));
    ASSERT_TRUE(waitFor([&] { return lastPublished() == burst.last().message; }, 60000));
    QList<QDvrEvent> got;
    {
        // Locks just for the copy. The marker "ready" does not start with "b", so what is left is
        // the burst alone.
        QMutexLocker locker(&m_lock);
        for (const QDvrEvent &event : qAsConst(m_events))
            if (event.message.startsWith(QLatin1Char('b')))
                got.append(event);
    }
    // The size catches lost and repeated events; the loop then compares position by position,
    // which proves the order.
    ASSERT_EQ(got.size(), count);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(got[i].message, burst[i].message) << i;
        if (i > 0) {
            ASSERT_GT(got[i].id, got[i - 1].id) << i;
        }
    }
}

TEST_P(EventsTest, CleanupKeepsOpenEventsAndBackupCopiesAPeriod)
{
    // Three cases for the period 15 to 35 used below: "old" ends inside it, "middle" starts inside
    // it but ends later, and "open" has no end.
    QDvrEvent old = recorderEvent("rec1", "old", 10);
    old.time2 = old.localTime2 = 20;
    QDvrEvent middle = recorderEvent("rec1", "middle", 30);
    middle.time2 = middle.localTime2 = 40;
    QDvrEvent open = recorderEvent("rec1", "open", 5);
    store({old, middle, open});
    QDatabaseInfo target;
    QString error;
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &target, &error));
    ASSERT_EQ(
        send<QDbSetBackupDatabase>(kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = target; })
            ->status(),
        1);
    auto backup = send<QDbStartBackup>(kBackup, [](QStartBackupRequest &r) {
        r.cleanup = true;
        // The end of an event decides. "old" (10 to 20) is copied and deleted although it began
        // before 15; "middle" (30 to 40) stays because it ends after 35.
        r.from = 15;
        r.to = 35;
        r.pluginList = QStringList {"DvrEventsDatabase"};
    });
    EXPECT_EQ(backup->status(), 1);
    // The command is finished as soon as the backup has started; the work goes on afterwards, so
    // its state is polled until it reports the end.
    ASSERT_TRUE(waitFor(
        [&] {
            return send<QDbGetBackupState>(kBackup)->responseRecord().message
                == QLatin1String("Cleanup finished");
        },
        60000));
    ASSERT_TRUE(openConnection(GetParam(), target, "check", &error)) << error.toStdString();
    {
        // The inner block ends the life of this handle before removeDatabase. Qt warns and breaks
        // open queries if a connection is removed while a handle to it still exists.
        QSqlDatabase check = QSqlDatabase::database("check");
        EXPECT_EQ(rows(check, "SELECT message, time1, time2 FROM dvrEvents ORDER BY id"),
            (QStringList {"old|10|20"}));
        check.close();
    }
    QSqlDatabase::removeDatabase("check");
    QStringList left = messages([](QDvrEventBrowseReq &) {});
    left.removeAll("ready");
    EXPECT_EQ(left, (QStringList {"middle", "open"}));
}

TEST_P(EventsTest, SchedulerEventFiresWithItsVariables)
{
    RecordingSchedulerTask task;
    // The item is built directly with a recording task and without a settings group, so the test
    // sees each firing with its variables and runs no action.
    QDvrSchedulerEvent item(m_app.get(), &task, nullptr, nullptr, "e");
    EXPECT_EQ(item.text(), "DVR event (item not configured)");
    QIfHolder<QDvrSetSchedulerEvent> set = qIoCreate<QDvrSetSchedulerEvent>(m_app->ioManager());
    set->requestRecord().deviceId = "tolmarc";
    // Type 0 and source -1 do not narrow anything: the events that fire below have types 2 and 3
    // and sources 1 and -1. Severity and recorder do the filtering.
    set->requestRecord().type = 0;
    set->requestRecord().severity = 2;
    set->requestRecord().source = -1;
    set->requestRecord().dvrId = "rec1";
    item.handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    EXPECT_EQ(item.text(), "DVR warning received");

    // The message is left empty on purpose: the message variable then falls back to the text of
    // the type, as checked below.
    QDvrEvent warning = recorderEvent("rec1", "", 100, "video", 1, 2, 2);
    warning.user = "ann";
    // Its recorder is not the "rec1" set in the item, yet it is expected to fire, while the event
    // of "rec2" is not.
    QDvrEvent fromPelk = recorderEvent("pelk", "pelk warning", 110, "", -1, 3, 2);
    QDvrEvent otherDvr = recorderEvent("rec2", "other", 120, "", -1, 2, 2);
    QDvrEvent normal = recorderEvent("rec1", "normal", 130, "", -1, 2, 1);
    // It has the right recorder and severity but is a closing event, and closings do not fire.
    QDvrEvent warningEnd = closing(warning, 200);
    warningEnd.message = "end";
    store({warning, fromPelk, otherDvr, normal, warningEnd});
    ASSERT_TRUE(waitFor([&] { return task.fired().size() >= 2; }));
    // Does not fire itself, as its severity is 1. It sends one more event through the whole path
    // after the two firings, so a surplus firing would have had time to show before the count is
    // taken.
    store({recorderEvent("rec1", "last", 300, "", -1, 2, 1)});
    const QList<QSchedulerValues> fired = task.fired();
    ASSERT_EQ(fired.size(), 2);
    EXPECT_EQ(fired[0].value("DvrEventMessage").toString(), dvrEventTypeText(2));
    EXPECT_EQ(fired[0].value("DvrEventType").toString(), dvrEventTypeText(2));
    EXPECT_EQ(fired[0].value("DvrEventSeverity").toString(), eventSeverityText(2));
    EXPECT_EQ(fired[0].value("DvrEventUser").toString(), "ann");
    // Video source 1 without a name: the channel prefix and the space remain.
    EXPECT_EQ(fired[0].value("SourceName").toString(), "C2 ");
    EXPECT_EQ(fired[1].value("DvrEventMessage").toString(), "pelk warning");

    QIfHolder<QDvrGetSchedulerEvent> get = qIoCreate<QDvrGetSchedulerEvent>(m_app->ioManager());
    item.handleCommand(get.get());
    EXPECT_EQ(get->responseRecord().severity, 2);
    EXPECT_EQ(get->responseRecord().dvrId, "rec1");
    QStringList ids;
    for (const QDvrEventDvrItem &entry : get->responseRecord().dvrList)
        ids.append(entry.id);
    EXPECT_EQ(ids, (QStringList {"tolmarc"}));
}

// Makes two runs of each TEST_P above, with backendName supplying the suffix that tells them
// apart.
INSTANTIATE_TEST_SUITE_P(
    Backends, EventsTest, ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);

// Covers what the recording task above leaves out: a real task, built on settings groups, starts a
// program when a matching event is published. A file that the program creates is the visible
// result.
TEST(EventsEndToEnd, ATaskRunsItsProgramActionOnARecorderEvent)
{
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    std::unique_ptr<QApp> app = fixture.make();
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(new QDatabaseManager("tolmarc", true)));
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(new QCorePluginDvrEvents("tolmarc", 0)));
    app->initApplication();
    ASSERT_TRUE(app->connectionManagerObject()->connect("local", "admin", ""));
    {
        // The block around this part lets the groups, the task and the proxy go before the
        // application exits. coreGroup hands out a reference, which the holder adopts and
        // releases.
        IfSettings *raw = nullptr;
        ASSERT_TRUE(app->settingsManager()->coreGroup("EventsTask", &raw));
        QIfHolder<IfSettings> group = QIfHolder<IfSettings>::adopt(raw);
        QIfHolder<IfSettings> eventGroup;
        QIfHolder<IfSettings> actionGroup;
        ASSERT_TRUE(group->openChild("e1", eventGroup.slot()));
        ASSERT_TRUE(group->openChild("a1", actionGroup.slot()));
        // The placeholder is filled from the event that fired, so the file name tells which event
        // it was: "alarm-rec7" gives "fired-alarm-rec7".
        const QString marker = fixture.settingsPath() + "/fired-%DvrEventMessage%";
        actionGroup->setValue("programName", "/usr/bin/touch");
        actionGroup->setValue("programArgs", QStringList {marker});
        // The task lives on the core task scheduler, where its event hears
        // the published events, as the scheduler keeps its tasks.
        IfTaskScheduler *core = app->taskScheduler();
        std::unique_ptr<QSchedulerTask> task;
        ASSERT_TRUE(runOn(core, [&] {
            task = std::make_unique<QSchedulerTask>(app.get(), group.get(), "t1");
            auto *event
                = new QDvrSchedulerEvent(app.get(), task.get(), eventGroup.get(), core, "e1");
            if (!task->addEvent(event)
                || !task->addAction(new QSchedulerStartProgramAction(
                    app.get(), task.get(), actionGroup.get(), core, "a1")))
                return false;
            task->setEnabled(true);
            QIfHolder<QDvrSetSchedulerEvent> set
                = qIoCreate<QDvrSetSchedulerEvent>(app->ioManager());
            set->requestRecord().deviceId = "tolmarc";
            set->requestRecord().dvrId = "rec7";
            event->handleCommand(set.get());
            return set->status() == 1;
        }));
        QIfHolder<IfObjectProxy> events = app->objectManager()->object<IfObjectProxy>(kEvents);
        // The event that must not fire goes first, so a wrong start of the program would have had
        // the head start when the file for rec7 is found.
        for (const char *dvr : {"rec6", "rec7"}) {
            QIfHolder<QDvrEventNotify> message = qIoCreate<QDvrEventNotify>(app->ioManager());
            message->dataRecord().event = recorderEvent(dvr, QString("alarm-") + dvr, 100);
            events->request(message.get());
        }
        EXPECT_TRUE(waitFor(
            [&] { return QFile::exists(fixture.settingsPath() + "/fired-alarm-rec7"); }, 30000));
        EXPECT_FALSE(QFile::exists(fixture.settingsPath() + "/fired-alarm-rec6"));
        // The task is destroyed on the scheduler it was created on, so it cannot be removed in the
        // middle of handling an event there.
        runOn(core, [&] { task.reset(); });
    }
    app->connectionManagerObject()->disconnect();
    app->exitApplication();
}

// A small file system of its own for the database: it fills up, and then
// grows again. Mounting needs root; elsewhere the tests that need it skip.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &path)
        : m_path(path)
    {
        QDir().mkpath(path);
        // The user id is checked first, so without root no mount is tried. A mount that fails
        // leaves m_mounted false, and the tests skip.
        m_mounted = ::geteuid() == 0
            && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=2m") == 0;
    }
    ~SmallDisk()
    {
        // The database may still have files open here, since a local disk goes before TearDown
        // runs. MNT_DETACH takes the mount out of the tree at once and lets the kernel finish when
        // the last file is closed; a plain unmount would fail as busy.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }
    // Remounting changes the size of the tmpfs and keeps its files, so the database goes on with
    // the same file and merely finds more room. True means that it worked.
    bool grow()
    {
        return ::mount(
                   "tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_REMOUNT, "size=64m")
            == 0;
    }

private:
    const QString m_path;
    bool m_mounted = false;
};

TEST_P(EventsTest, AFullDiskKeepsTheEventsWaitingAndStoresEachOnceWhenSpaceReturns)
{
    if (GetParam() != Backend::Sqlite)
        GTEST_SKIP() << "the disk of the database is filled on SQLite";
    SmallDisk disk(m_fixture.settingsPath() + "/small");
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    {
        QDatabaseInfo info;
        info.name = m_fixture.settingsPath() + "/small/db";
        auto set = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = info; });
        ASSERT_TRUE(set->responseRecord().result);
    }
    // Goes through the newly set database and so shows that the switch is complete before the disk
    // is filled.
    post({recorderEvent("rec1", "small ready", 1000)});
    ASSERT_TRUE(waitFor([&] { return published("small ready").size() == 1; }, 30000));
    // Events of 4 KB each, in rounds, until the disk is full and a round
    // waits in the queue.
    const QString padding(4000, QLatin1Char('x'));
    // The number with the space after it keeps the messages distinct, and the same number gives
    // the same text again, so events can be looked up later by their index.
    const auto name = [&](int i) { return QString("e%1 ").arg(i) + padding; };
    int posted = 0;
    const auto full = [&] {
        for (const QString &line : m_log.entries())
            if (line.contains("disk is full"))
                return true;
        return false;
    };
    // About 500 such events exceed the 2 MB. The bound of 4000, some 16 MB, ends the loop if the
    // disk never reports being full.
    while (!full() && posted < 4000) {
        QList<QDvrEvent> round;
        for (int i = 0; i < 50; ++i)
            round.append(recorderEvent("rec1", name(posted++), 1000));
        post(round);
        // Ends when the round is stored or the disk is full. The result is not used: after a
        // timeout the loop condition decides whether to go on.
        waitFor([&] { return published(name(posted - 1)).size() == 1 || full(); }, 10000);
    }
    ASSERT_TRUE(full()) << posted << m_log.entries().join("\n").toStdString();
    EXPECT_TRUE(waitFor([&] { return m_plugin->queue()->size() > 0; }))
        << m_log.entries().join("\n").toStdString();
    // A few tries fail meanwhile.
    QThread::msleep(500);
    ASSERT_TRUE(disk.grow());
    ASSERT_TRUE(waitFor([&] { return published(name(posted - 1)).size() == 1; }, 60000))
        << m_log.entries().join("\n").toStdString();
    for (int i = 0; i < posted; ++i)
        ASSERT_EQ(published(name(i)).size(), 1) << i;
    // Counts rows and distinct messages in one query; if they differ, an event was stored twice
    // and -1 makes the comparison below fail. The pattern leaves out "ready" and "small ready".
    const int rows = runOn(m_database->taskScheduler(), [&] {
        QSqlQuery query(*m_database->database());
        query.exec("SELECT COUNT(*), COUNT(DISTINCT message) FROM dvrEvents WHERE message LIKE "
                   "'e%'");
        query.next();
        return query.value(0).toInt() == query.value(1).toInt() ? query.value(0).toInt() : -1;
    });
    EXPECT_EQ(rows, posted);
    // The full disk was told, but not at every try.
    int told = 0;
    for (const QString &line : m_log.entries())
        told += line.contains("The database disk is full") ? 1 : 0;
    // At a retry interval of 100 ms the pause above leaves room for several failed tries, yet one
    // line is expected.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(m_log.entries().filter("Events are stored again after").size() == 1);
}

TEST_P(EventsTest, ABackupIntoAFullTargetFailsNamesTheTableAndDeletesNothing)
{
    // SQLite: the target lies on a disk of 2 MB; PostgreSQL: the target's
    // table refuses rows as a full disk does (SQLSTATE 53100).
    const bool sqlite = GetParam() == Backend::Sqlite;
    std::unique_ptr<SmallDisk> disk;
    if (sqlite) {
        disk = std::make_unique<SmallDisk>(m_fixture.settingsPath() + "/small");
        if (!disk->mounted())
            GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    // About 3.6 MB of events.
    const QString padding(4000, QLatin1Char('y'));
    QList<QDvrEvent> events;
    for (int i = 0; i < 900; ++i) {
        QDvrEvent e = recorderEvent("rec1", QString("b%1 ").arg(i) + padding, 1000 + i);
        // The events are closed, because a clean-up keeps open ones. Otherwise the check that
        // nothing was deleted would pass for the wrong reason.
        e.time2 = e.localTime2 = 1000 + i;
        events.append(e);
    }
    store(events);
    const auto count = [&] {
        return runOn(m_database->taskScheduler(), [&] {
            QSqlQuery query(*m_database->database());
            query.exec("SELECT COUNT(*) FROM dvrEvents WHERE message LIKE 'b%'");
            return query.next() ? query.value(0).toInt() : -1;
        });
    };
    ASSERT_EQ(count(), 900);
    QDatabaseInfo target;
    QString error;
    if (sqlite)
        target.name = m_fixture.settingsPath() + "/small/backup";
    else
        ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &target, &error));
    ASSERT_EQ(
        send<QDbSetBackupDatabase>(kBackup, [&](QSetBackupDatabaseRequest &r) { r.info = target; })
            ->status(),
        1);
    // Starts a backup with clean-up from 0 up to the given time, waits for its end and returns the
    // last message of its state, which tells success from failure.
    const auto runBackup = [&](qint64 to) {
        EXPECT_EQ(send<QDbStartBackup>(kBackup,
                      [&](QStartBackupRequest &r) {
                          r.cleanup = true;
                          r.from = 0;
                          r.to = to;
                          r.pluginList = QStringList {"DvrEventsDatabase"};
                      })
                      ->status(),
            1);
        QString state;
        EXPECT_TRUE(waitFor(
            [&] {
                auto got = send<QDbGetBackupState>(kBackup);
                state = got->responseRecord().message;
                // The flag is set after a successful run too, as the first backup below ends with
                // "Cleanup finished". It is read here as "no longer running", and the message
                // tells the outcome.
                return got->responseRecord().canceled && !state.isEmpty();
            },
            60000));
        return state;
    };
    if (!sqlite) {
        // A first backup of nothing makes the target's table.
        ASSERT_EQ(runBackup(10), "Cleanup finished");
        ASSERT_TRUE(openConnection(GetParam(), target, "refusing", &error)) << error.toStdString();
        {
            QSqlDatabase refusing = QSqlDatabase::database("refusing");
            QSqlQuery query(refusing);
            ASSERT_TRUE(query.exec("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE "
                                   "EXCEPTION 'could not extend file: No space left on device' "
                                   "USING ERRCODE = '53100'; END $$ LANGUAGE plpgsql"));
            // The trigger sits in the target database, so the source table goes on taking rows.
            ASSERT_TRUE(query.exec("CREATE TRIGGER refuse BEFORE INSERT ON dvrEvents FOR EACH "
                                   "ROW EXECUTE FUNCTION refuse()"));
            refusing.close();
        }
        QSqlDatabase::removeDatabase("refusing");
    }
    // On PostgreSQL the first, empty backup has already ended with "Cleanup finished"; cleared
    // lines cannot disturb the check below that this run never got that far.
    m_log.clear();
    const QString state = runBackup(1LL << 50);
    EXPECT_TRUE(state.startsWith("Backup failed: dvrEvents: ")) << state.toStdString();
    EXPECT_TRUE(state.contains(sqlite ? "full" : "No space left")) << state.toStdString();
    EXPECT_FALSE(
        m_log.entries().filter("Backup failed in DvrEventsDatabase, table dvrEvents").isEmpty())
        << m_log.entries().join("\n").toStdString();
    EXPECT_TRUE(m_log.entries().filter("Cleanup finished").isEmpty());
    // Nothing was deleted; a half copy that this backup made is gone.
    EXPECT_EQ(count(), 900);
    if (sqlite)
        EXPECT_FALSE(QFile::exists(QDatabaseBackend::sqliteFile(target.name)));
    // The main connection stores on as before, each event once.
    store({recorderEvent("rec1", "after the backup", 5000)});
    EXPECT_EQ(published("after the backup").size(), 1);
    EXPECT_EQ(messages([](QDvrEventBrowseReq &r) { r.time1 = 5000; }).count("after the backup"), 1);
}

TEST_P(EventsTest, ABrowseReadsOnlyTheRowsOfTheUsersRecorders)
{
    // 20000 events of rec0 .. rec3, and ten of rec9.
    const QString rows = GetParam() == Backend::Sqlite
        ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
          "INSERT INTO dvrEvents(time1, time2, localTime1, localTime2, dvrId, sourceType, source, "
          "type, severity, message, value, flags) SELECT 1000 + i, 1000 + i, 1000 + i, 1000 + i, "
          "'rec' || (i % 4), 'video', 0, 1, 1, 'bulk', i, 0 FROM n"
        : "INSERT INTO dvrEvents(time1, time2, localTime1, localTime2, dvrId, sourceType, source, "
          "type, severity, message, value, flags) SELECT 1000 + i, 1000 + i, 1000 + i, 1000 + i, "
          "'rec' || (i % 4), 'video', 0, 1, 1, 'bulk', i, 0 FROM generate_series(1, 20000) i";
    // Written straight into the table, past the queue, so nothing is published for them. Each of
    // the four recorders gets 5000 closed rows.
    ASSERT_TRUE(execOnDatabase(rows));
    QList<QDvrEvent> few;
    for (int i = 0; i < 10; ++i) {
        // Their times lie in the middle of the bulk rows, so the period alone does not separate
        // them.
        QDvrEvent e = recorderEvent("rec9", QString("few %1").arg(i), 2000 + i);
        e.time2 = e.localTime2 = 2000 + i;
        few.append(e);
    }
    store(few);
    // Measures the whole way of a browse, from creating the command to its finished response, and
    // hands the number of rows back through count.
    const auto timed = [&](IfUserEx *user, int *count, QStringList dvrIds = {}) {
        QElapsedTimer clock;
        clock.start();
        auto command = browse(
            [&](QDvrEventBrowseReq &r) {
                r.time2 = 1LL << 50;
                // Larger than the table, so the limit cuts nothing off and the counts are those of
                // the rights.
                r.limit = 1000000;
                r.dvrIds = dvrIds;
            },
            user);
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(command->status(), 1);
        *count = command->responseRecord().events.size();
        return ms;
    };
    QIfHolder<DeviceUser> nobody(new DeviceUser(eventsRights({})));
    QIfHolder<DeviceUser> rec9(new DeviceUser(eventsRights({"rec9"})));
    // "setup" is included, so this user sees the marker too: 20000 + 10 + 1 rows, which the check
    // for at least 20010 allows.
    QIfHolder<DeviceUser> everything(
        new DeviceUser(eventsRights({"setup", "rec0", "rec1", "rec2", "rec3", "rec9"})));
    int none = -1;
    int nine = -1;
    int named = -1;
    int all = -1;
    const qint64 allMs = timed(everything.get(), &all);
    const qint64 noneMs = timed(nobody.get(), &none);
    const qint64 nineMs = timed(rec9.get(), &nine);
    // Naming rec0 in the request must not widen what the user may see: ten rows again.
    timed(rec9.get(), &named, {"rec0", "rec9"});
    EXPECT_EQ(none, 0);
    EXPECT_EQ(nine, 10);
    EXPECT_EQ(named, 10);
    EXPECT_GE(all, 20010);
    std::printf("[ figures  ] browse of %d rows: every right %lld ms, no right %lld ms, one "
                "recorder of ten rows %lld ms\n",
        all, static_cast<long long>(allMs), static_cast<long long>(noneMs),
        static_cast<long long>(nineMs));
    // Reading the rows of the other recorders would cost about as much as
    // reading them for a user who may see them.
    EXPECT_LT(noneMs * 4, allMs);
    // The comparison is relative, so the speed of the machine matters little: if the full browse
    // takes 80 ms, this one has to stay below 20 ms.
    EXPECT_LT(nineMs * 4, allMs);
}
