// The door controller plug-in under the door manager in a running application
// (database manager on SQLite, persons register, door events store), against
// the fake access-control installation tests/peers/onvifpeer.py on loopback.

#include "server/doors/onvif/onvifdoormanagerplugin.h"

#include "server/doors/doormanager.h"

#include "server/database/databasemanager.h"
#include "server/persons/persondatabase.h"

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
#include "core/ifsettings.h"
#include "core/ifuserex.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/server/database/databasetestsupport.h"
#include "tests/support/server/doors/onvif/onvifpeer.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QTcpSocket>

#include <functional>

using namespace tolmarc::test;

namespace {

// Paths of the objects the tests send commands to: doors, modes and layouts go through kManager,
// the connection and the access controllers through kOnvif, stored card holders through kPersons.
// From kEvents the fixture only takes notifications.
const QString kManager = QStringLiteral("object.doors.manager..tolmarc");
const QString kEvents = QStringLiteral("object.doors.events..tolmarc");
const QString kOnvif = QStringLiteral("object.doors.onvif..tolmarc");
const QString kPersons = QStringLiteral("object.persons..tolmarc");

// Builds an array of two-element arrays instead of an object, so that order and repeated keys
// survive. {{"Card", "a"}, {"Card", "b"}} becomes [["Card", "a"], ["Card", "b"]]; an object would
// keep a single Card, and the row that expects the last of two cards could not be written.
QJsonArray pairs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QJsonArray array;
    for (const auto &p : list)
        array.append(QJsonArray {QString::fromUtf8(p.first), QString::fromUtf8(p.second)});
    return array;
}

// Four of the five capabilities are true, which is where the four supported actions expected of
// "Front" come from. The mode is the peer's word for it; "Locked" reaches the door list as mode 1.
QJsonObject door(const char *token, const char *name, const char *mode = "Locked")
{
    return QJsonObject {{"token", token}, {"name", name}, {"mode", mode},
        {"caps",
            QJsonObject {{"Lock", "true"}, {"Unlock", "true"}, {"Access", "true"},
                {"LockDown", "true"}, {"LockOpen", "false"}}}};
}

// Three doors on two access controllers, two credentials.
QJsonObject baseConfig()
{
    // The values are chosen for their edges. Three doors at two a page need a second page, the
    // clock stands one second before a new year, and the password has a letter outside ASCII. AP2
    // names no entityType and still counts as a door's access point, while AP9 points to D1 as an
    // area and must not. U3 has no credential here; a later test adds one.
    return QJsonObject {
        {"username", "admin"},
        {"password", "s3cr\u00e9t"},
        {"pageSize", 2},
        {"clock", "2026-12-31T23:59:59Z"},
        {"doors", QJsonArray {door("D1", "Front"), door("D2", "Back"), door("D3", "Gate")}},
        {"accessPoints",
            QJsonArray {
                QJsonObject {{"token", "AP1"}, {"entity", "D1"}, {"entityType", "tdc:Door"},
                    {"attributes", pairs({{"Direction", "IN"}})}},
                QJsonObject {{"token", "AP2"}, {"entity", "D2"},
                    {"attributes", pairs({{"Kind", "x"}, {"Direction", "Out"}})}},
                QJsonObject {{"token", "AP3"}, {"entity", "D3"}, {"entityType", "tdc:Door"}},
                QJsonObject {{"token", "AP9"}, {"entity", "D1"}, {"entityType", "tac:Area"}},
            }},
        {"controllers",
            QJsonArray {
                QJsonObject {{"token", "AC1"}, {"accessPoints", QJsonArray {"AP1", "AP2", "AP1"}}},
                QJsonObject {{"token", "AC2"}, {"accessPoints", QJsonArray {"AP3", "AP9"}}},
            }},
        {"credentials",
            QJsonArray {
                QJsonObject {{"token", "C1"}, {"userToken", "U1"},
                    {"idData", pairs({{"Card", "c-1"}, {"CardNr", "1001"}})}, {"profile", "P1"}},
                QJsonObject {{"token", "C2"}, {"userToken", "U2"},
                    {"idData", pairs({{"Card", "c-2"}})}, {"profile", "P1"}},
            }},
        {"users",
            QJsonArray {
                QJsonObject {{"token", "U1"}, {"name", "ann"},
                    {"attributes", pairs({{"FirstName", "Ann"}, {"LastName", "Lee"}})}},
                QJsonObject {{"token", "U2"}, {"name", "Bob"}},
                QJsonObject {{"token", "U3"}, {"name", "Cy"}},
            }},
        {"profiles", QJsonArray {QJsonObject {{"token", "P1"}, {"name", "Staff"}}}},
    };
}

// Collects the Qt messages of every thread while it lives.
class QtMessages
{
public:
    // The handler found here is kept in a static member, so one object may live at a time. A
    // second one would store collect() itself as the previous handler, and collect() would then
    // call itself without end.
    QtMessages() { s_previous = qInstallMessageHandler(&QtMessages::collect); }
    ~QtMessages() { qInstallMessageHandler(s_previous); }
    // Returns a copy made under the lock, because other threads may go on logging while the caller
    // walks through the texts.
    static QStringList texts()
    {
        QMutexLocker locker(&s_lock);
        return s_texts;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        {
            // The lock covers the append alone and is gone before the previous handler runs.
            // QMutex is not recursive, so a handler that came back to texts() with the lock held
            // would block for good.
            QMutexLocker locker(&s_lock);
            s_texts << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QMutex s_lock;
    static inline QStringList s_texts;
    static inline QtMessageHandler s_previous = nullptr;
};

using tolmarc::test::DeviceUser;

// The fake installation, with what the tests read of its log.
class Peer : public tolmarc::test::OnvifPeer
{
public:
    // The requests outside the event channel: its subscriptions and pulls
    // go on by themselves and can arrive at any time.
    int refreshRequestCount()
    {
        static const QStringList eventOps {QStringLiteral("CreatePullPointSubscription"),
            QStringLiteral("PullMessages"), QStringLiteral("Unsubscribe")};
        // Counts over the log as it stands. A test that expects an absolute number first sends the
        // "clear" control; one that cannot do so compares with a count taken before.
        int count = 0;
        for (const QJsonValue &entry : log())
            if (!eventOps.contains(entry.toObject().value("op").toString()))
                ++count;
        return count;
    }
    // The requests of one operation, in order.
    QList<QJsonObject> requests(const QString &op)
    {
        // The result is a snapshot of the log. To wait for a request that comes by itself, call
        // this again inside waitFor().
        QList<QJsonObject> result;
        for (const QJsonValue &entry : log())
            if (entry.toObject().value("op").toString() == op)
                result.append(entry.toObject());
        return result;
    }
};

// Runs the application against the peer. A test starts m_peer, then startApp(), then calls
// configure(), which makes the plug-in read the installation; after that it looks at the door
// list, the published events and the peer's log. The peer and the settings directory outlive
// stopApp(), so a test can start the application again and find what the earlier run stored.
// m_events is not emptied by a restart and keeps growing through the test.
class OnvifPluginTest : public ::testing::Test
{
protected:
    // Stops the application while the peer and the recorded events still exist. This also holds
    // for tests that have called stopApp() themselves, since a second call finds nothing left to
    // do.
    void TearDown() override { stopApp(); }

    // The extra arguments go on the command line. The function before runs when the plug-ins have
    // been added but initApplication() has not yet been called, so settings written there are in
    // place when the door plug-in starts.
    void startApp(const QStringList &extra = {}, std::function<void(QApp &)> before = nullptr)
    {
        QStringList arguments {
            QStringLiteral("-database.kind"), QString::number(backendKind(Backend::Sqlite))};
        arguments += extra;
        m_app = m_fixture.make(arguments);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(
            new QDatabaseManager(QStringLiteral("tolmarc"), true)));
        // The door plug-in is adopted by the manager before the manager joins the application, so
        // both are there when initApplication() runs.
        auto *manager = new QDoorManager(QStringLiteral("tolmarc"));
        manager->adoptPlugin(new QOnvifDoorManagerPlugin(m_app.get()));
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(static_cast<IfPlugin *>(manager)));
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(
            new QCorePluginPersons(QStringLiteral("tolmarc"))));
        if (before)
            before(*m_app);
        m_app->initApplication();
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
        // Notifications of other kinds fail the cast and are skipped. The lock guards m_events,
        // which the tests read while events keep arriving.
        m_published = new NotifyRecorder([this](IfUnknownInterface *parameter, int) {
            auto message
                = QIfHolder<IfDoorEventNotify>::adopt(qIfCast<IfDoorEventNotify>(parameter));
            if (!message)
                return;
            QMutexLocker locker(&m_lock);
            m_events.append(qMsgData<QDoorEventNotify>(message.get())->event);
        });
        // Kept in a member because stopApp() must take the recorder off the same notifier it was
        // added to here.
        m_eventsProxy = m_app->objectManager()->object<IfObjectProxy>(kEvents);
        ASSERT_TRUE(m_eventsProxy);
        m_eventsProxy->messageNotify()->add(m_published.get(), nullptr);
        // The plug-in answers once the door thread has started it.
        ASSERT_TRUE(waitFor([&] { return send<QDoorControlGetConfig>(kOnvif)->status() == 1; }));
    }
    // The order matters: the recorder, which holds a pointer to this fixture, is removed first and
    // the proxy let go while the application still exists; only then does the application
    // disconnect, exit and go away. Both pointers are null afterwards, so the function may be
    // called again or before any start.
    void stopApp()
    {
        if (m_eventsProxy)
            m_eventsProxy->messageNotify()->remove(m_published.get(), nullptr);
        m_eventsProxy = nullptr;
        if (m_app) {
            m_app->connectionManagerObject()->disconnect();
            m_app->exitApplication();
            m_app.reset();
        }
    }

    // Sends a command and returns without waiting for its answer, so that two commands can be
    // under way at once. The caller keeps the holder, polls isFinished() and reads status() after
    // that.
    template <class Cmd>
    QIfHolder<Cmd> post(const QString &path, std::function<void(typename Cmd::Request &)> fill)
    {
        QIfHolder<Cmd> command = qIoCreate<Cmd>(m_app->ioManager());
        EXPECT_TRUE(command);
        fill(command->requestRecord());
        QIfHolder<IfObjectProxy> proxy = m_app->objectManager()->object<IfObjectProxy>(path);
        EXPECT_TRUE(proxy);
        proxy->request(command.get());
        return command;
    }
    // Sends a command and waits for its answer, for up to 120000 ms, which leaves room for a whole
    // refresh against a slow peer. Calls without a user are allowed to change the connection; a
    // DeviceUser(false) gets status 4 for the same command.
    template <class Cmd>
    QIfHolder<Cmd> send(const QString &path,
        std::function<void(typename Cmd::Request &)> fill = nullptr, IfUserEx *user = nullptr)
    {
        return runObjectCommand<Cmd>(*m_app, path, fill, user, 120000);
    }
    // Status 1 means the configuration was taken, not that the refresh succeeded: with a wrong
    // password it is still 1 and the door list is empty. The tests further expect 4 for a user
    // without the right, and 5 when the password is missing although the host, port or user
    // changes.
    int configure(const QString &password, const QString &username = QStringLiteral("admin"),
        const QString &host = QStringLiteral("127.0.0.1"), IfUserEx *user = nullptr)
    {
        return send<QDoorControlSetConfig>(
            kOnvif,
            [&](QDoorControlSetConfigReq &r) {
                r.host = host;
                r.port = m_peer.port();
                r.username = username;
                r.password = password;
            },
            user)
            ->status();
    }
    // Asks the door manager anew on each call. Tests read it straight after configure() without
    // waiting, so they depend on configure() answering after the refresh has ended.
    QList<QDoorInfo> doors() { return send<QDoorGetList>(kManager)->responseRecord().doors; }
    // An unknown name gives a default QDoorInfo and no test failure here, so a misspelled name
    // shows up only in what the caller checks next.
    QDoorInfo doorNamed(const QString &name)
    {
        for (const QDoorInfo &door : doors())
            if (door.name == name)
                return door;
        return QDoorInfo();
    }
    // Answers 1 for done and 2 for refused or failed. The tests tie the numbers to requests: 2
    // sends UnlockDoor, 3 AccessDoor, 4 BlockDoor, and 1 sends LockDownReleaseDoor when the door
    // is locked down.
    int setMode(qint32 index, qint32 mode)
    {
        return send<QDoorSetMode>(kManager, [&](QDoorSetModeReq &r) {
            r.index = index;
            r.newMode = mode;
        })->status();
    }
    // The controller events published so far (not the list markers).
    QList<QDoorEvent> doorEvents()
    {
        // States from 9999 upwards are not controller events: 9999 follows each refresh, failed
        // ones included, and 10000 announces a layout. The copy is made under the lock, and
        // qAsConst keeps the loop from detaching the shared list.
        QMutexLocker locker(&m_lock);
        QList<QDoorEvent> result;
        for (const QDoorEvent &event : qAsConst(m_events))
            if (event.state < 9999)
                result.append(event);
        return result;
    }
    // Counts from the start of the test, as m_events is never cleared. A test with three
    // configurations therefore waits for 1, 2 and then 3 markers of state 9999.
    int markers(qint32 state)
    {
        QMutexLocker locker(&m_lock);
        int count = 0;
        for (const QDoorEvent &event : qAsConst(m_events))
            count += event.state == state ? 1 : 0;
        return count;
    }
    // The password test reads this file as raw bytes, to see what lies on the disk and not what
    // the settings object makes of it.
    QString settingsFile() const
    {
        return m_fixture.settingsPath() + QStringLiteral("/core/DoorControlClient.ini");
    }

    // Members are destroyed in reverse order, so the settings directory and the peer, declared
    // first, go after the application that uses them.
    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    Peer m_peer;
    std::unique_ptr<QApp> m_app;
    QIfHolder<NotifyRecorder> m_published;
    QIfHolder<IfObjectProxy> m_eventsProxy;
    // Guards m_events. Hold it for every access, and not across a wait, or the recorder cannot
    // append the event being waited for.
    QMutex m_lock;
    QList<QDoorEvent> m_events;
};

} // namespace

// A single configure() runs the complete refresh. The test then checks it from both ends: the
// doors, controllers and persons on the server's side, and the requests in the peer's log.
TEST_F(OnvifPluginTest, RefreshReadsTheInstallationPageByPageWithDigestAuthentication)
{
    ASSERT_TRUE(m_peer.start(baseConfig(), m_fixture.settingsPath()));
    startApp();
    // Idle without a host: no requests, the settings object answers.
    const auto idle = send<QDoorControlGetConfig>(kOnvif);
    EXPECT_EQ(idle->responseRecord().host, QString());
    EXPECT_EQ(idle->responseRecord().port, 80);
    EXPECT_EQ(m_peer.refreshRequestCount(), 0);

    ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t")), 1);
    const QList<QDoorInfo> list = doors();
    ASSERT_EQ(list.size(), 3);
    QHash<QString, QDoorInfo> byName;
    for (const QDoorInfo &door : list)
        byName.insert(door.name, door);
    EXPECT_EQ(byName.value("Front").supportedActions.size(), 4);
    EXPECT_EQ(byName.value("Front").mode, 1);
    EXPECT_EQ(byName.value("Front").physicalState, 22);
    EXPECT_EQ(byName.value("Front").doorPluginName, QStringLiteral("OnvifDoorController"));
    EXPECT_EQ(byName.value("Gate").accessControllerToken, QStringLiteral("AC2"));

    // AC1 lists AP1 twice: its door counts once; AP9 is no door access point.
    QHash<QString, QDoorAccessControllerInfo> controllers;
    const auto listed = send<QDoorGetAccessControllers>(kOnvif);
    for (const auto &controller : listed->responseRecord().controllers)
        controllers.insert(controller.token, controller);
    ASSERT_EQ(controllers.size(), 2);
    // The lists hold the door manager's indexes, not tokens, in the order of the controller's
    // access points: AP1 gives Front, AP2 gives Back, and the second AP1 adds nothing. AP9 names
    // D1 too, but as an area, so Front must not appear under AC2.
    EXPECT_EQ(controllers["AC1"].doors,
        (QList<qint32> {byName.value("Front").index, byName.value("Back").index}));
    EXPECT_EQ(controllers["AC2"].doors, (QList<qint32> {byName.value("Gate").index}));
    EXPECT_TRUE(controllers["AC1"].isAddressValid);
    EXPECT_EQ(controllers["AC1"].address, QStringLiteral("127.0.0.1"));

    // Every request but the clock query carried a digest the peer recomputed.
    const QJsonArray log = m_peer.log();
    ASSERT_FALSE(log.isEmpty());
    for (const QJsonValue &value : log) {
        const QJsonObject entry = value.toObject();
        const QString op = entry.value("op").toString();
        // The clock has to be read without credentials, because the Created time inside the digest
        // is reckoned from the controller's clock and is not known before that answer.
        EXPECT_EQ(entry.value("auth").toString(), op == "GetSystemDateAndTime" ? "none" : "ok")
            << op.toStdString();
        EXPECT_EQ(entry.value("contentType").toString(),
            QStringLiteral("application/soap+xml; charset=utf-8"));
        EXPECT_FALSE(entry.contains("fault")) << op.toStdString();
    }
    // Pages: the door list in two requests, then stop on the empty reference.
    QStringList references;
    for (const QJsonObject &entry : m_peer.requests("GetDoorInfoList"))
        references << entry.value("startReference").toString();
    // The first request has no reference and brings D1 and D2 with the reference "2"; the second
    // sends "2", brings D3 and gets an empty reference, which ends the list.
    EXPECT_EQ(references, (QStringList {"", "2"}));
    // Four access points fill exactly two pages. The full second page must not lead to a third
    // request, since the reference decides and not the number of entries.
    EXPECT_EQ(m_peer.requests("GetAccessPointList").size(), 2);
    // The clock: the controller's 23:59:59 plus one second is the Created of
    // the set request, which sends daylight saving as "true".
    const QList<QJsonObject> set = m_peer.requests("SetSystemDateAndTime");
    ASSERT_EQ(set.size(), 1);
    EXPECT_EQ(set[0].value("created").toString(), QStringLiteral("2027-01-01T00:00:00Z"));
    EXPECT_EQ(set[0].value("args").toObject().value("DaylightSavings").toString(), "true");
    // The time that is set comes from this machine's clock, unlike Created, which follows the
    // controller's. A minute of slack covers a slow run.
    const QDateTime sent = QDateTime::fromString(set[0].value("utc").toString(), Qt::ISODate);
    EXPECT_LE(qAbs(sent.secsTo(QDateTime::currentDateTimeUtc())), 60);
    // Both controllers subscribed with the topic filter, one day ahead.
    const QList<QJsonObject> subscriptions = m_peer.requests("CreatePullPointSubscription");
    ASSERT_EQ(subscriptions.size(), 2);
    EXPECT_EQ(subscriptions[0].value("filter").toString(),
        QStringLiteral("tns1:Door/State/.|tns1:Configuration/.|tns1:AccessControl/."));
    // The pulls start by themselves and may come after configure() has answered, hence the wait.
    // Two is one pull for each access controller.
    EXPECT_TRUE(waitFor([&] { return m_peer.requests("PullMessages").size() == 2; }))
        << QJsonDocument(m_peer.log()).toJson().toStdString();

    // The card holders became persons: CardNr first, else the card.
    QHash<QString, QPersonInfo> persons;
    const auto stored = send<QGetPersons>(kPersons);
    for (const QPersonInfo &person : stored->responseRecord().persons)
        persons.insert(person.cardId, person);
    // U1 has FirstName and LastName attributes, and these win over its plain name "ann". U2 has no
    // attributes, so its name "Bob" becomes the first name.
    EXPECT_EQ(persons.value("1001").firstName, QStringLiteral("Ann"));
    EXPECT_EQ(persons.value("1001").lastName, QStringLiteral("Lee"));
    EXPECT_EQ(persons.value("c-2").firstName, QStringLiteral("Bob"));
    // Both credentials refer to profile P1, which is asked for once and not once per credential.
    EXPECT_EQ(m_peer.requests("GetAccessProfileInfo").size(), 1);
    EXPECT_TRUE(waitFor([&] { return markers(9999) == 1; }));
}

// Three refreshes fail in three ways: refused credentials, a time-out and a list that runs in a
// circle. Each time the configuration itself is accepted, the door list stays empty and one more
// 9999 marker is published, so listeners learn of the end of a failed refresh too.
TEST_F(OnvifPluginTest, WrongPasswordOrTimeoutFailsTheRefreshAndHandsOverNoDoor)
{
    ASSERT_TRUE(m_peer.start(baseConfig(), m_fixture.settingsPath()));
    // One second, so that the answer delayed by three seconds further down is sure to come too
    // late.
    startApp({QStringLiteral("-DoorHttpClient.networkTimeout"), QStringLiteral("1000")});
    ASSERT_EQ(configure(QStringLiteral("wrong")), 1);
    EXPECT_TRUE(doors().isEmpty());
    EXPECT_TRUE(waitFor([&] { return markers(9999) == 1; }));
    const QList<QJsonObject> lists = m_peer.requests("GetDoorInfoList");
    // Exactly one request: the refused list is not asked for again, and the refresh does not go on
    // to the access controllers.
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].value("auth").toString(), "bad");
    EXPECT_TRUE(m_peer.requests("GetAccessControllerList").isEmpty());
    EXPECT_TRUE(m_fixture.logTexts().contains(
        "OnvifDoorController: Command: 'tdc:GetDoorInfoList' error: Sender not authorized"));

    // A controller that does not answer in time; its aborted request leaves
    // no warning behind.
    QtMessages messages;
    m_peer.control({{"op", "delay"}, {"name", "GetAccessPointList"}, {"seconds", 3}});
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t")), 1);
    EXPECT_TRUE(doors().isEmpty());
    EXPECT_TRUE(waitFor([&] { return markers(9999) == 2; }));
    EXPECT_TRUE(m_fixture.logTexts().contains("OnvifDoorController: Network timeout!"));
    EXPECT_TRUE(m_fixture.logTexts().contains("OnvifDoorController: Operation canceled"));
    EXPECT_TRUE(m_peer.requests("GetAccessControllerList").isEmpty());
    for (const QString &text : QtMessages::texts())
        EXPECT_FALSE(text.contains(QLatin1String("device not open"))) << text.toStdString();

    // A list that leads back to a page it has handed out ends with a failure.
    m_peer.control({{"op", "delay"}, {"name", "GetAccessPointList"}, {"seconds", 0}});
    // From now on the peer names "2" as the next page whatever it is asked. The request without a
    // reference leads to "2", and the request for "2" leads to "2" again, which was already used,
    // so the refresh gives up after two requests.
    m_peer.control({{"op", "set"}, {"values", QJsonObject {{"nextReference", "2"}}}});
    m_peer.control({{"op", "clear"}});
    ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t")), 1);
    EXPECT_TRUE(doors().isEmpty());
    EXPECT_EQ(m_peer.requests("GetDoorInfoList").size(), 2);
    EXPECT_TRUE(waitFor([&] { return markers(9999) == 3; }));
}

// Follows the password through its whole life: stored protected, left out of the answer, kept when
// an empty one is sent back, and opened again after a restart.
TEST_F(OnvifPluginTest, PasswordIsStoredProtectedAndNeverHandedOut)
{
    ASSERT_TRUE(m_peer.start(baseConfig(), m_fixture.settingsPath()));
    startApp();
    ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t")), 1);
    ASSERT_EQ(doors().size(), 3);
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();
    // Looks for the ASCII start of the password alone, so that the encoding of its last letters
    // cannot hide a password stored in the clear.
    EXPECT_FALSE(stored.contains("s3cr")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("tpv1:"));

    const auto config = send<QDoorControlGetConfig>(kOnvif)->responseRecord();
    EXPECT_EQ(config.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(config.port, m_peer.port());
    EXPECT_EQ(config.username, QStringLiteral("admin"));
    EXPECT_EQ(config.password, QString());

    // What the console read, sent back: unchanged, no request at all.
    const int before = m_peer.refreshRequestCount();
    // An empty password with the same host, port and user means that the stored one stays. As
    // nothing has changed, no refresh is started and the doors remain listed.
    ASSERT_EQ(configure(QString()), 1);
    EXPECT_EQ(m_peer.refreshRequestCount(), before);
    EXPECT_EQ(doors().size(), 3);

    // The stored password opens after a restart; so does one an older build
    // left in the clear, which the next store protects.
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "protected");
        stopApp();
        m_peer.control({{"op", "clear"}});
        startApp({}, [&](QApp &app) {
            if (!plain)
                return;
            // Puts the plain password where the plug-in will read it at its start. sync() writes
            // it out before initApplication() goes on, and release() gives back the reference that
            // coreGroup() handed over. The first round skips this and starts with the protected
            // value of the run before.
            IfSettings *group = nullptr;
            ASSERT_TRUE(app.settingsManager()->coreGroup("DoorControlClient", &group));
            group->setValue("password", QStringLiteral("s3cr\u00e9t"));
            group->sync();
            group->release();
        });
        // Nobody calls configure() after the restart. The plug-in must begin the refresh from its
        // stored settings by itself, so the doors appear some time after startApp() has returned.
        ASSERT_TRUE(waitFor([&] { return doors().size() == 3; }, 60000));
        for (const QJsonValue &value : m_peer.log())
            if (value.toObject().value("op").toString() != "GetSystemDateAndTime") {
                EXPECT_EQ(value.toObject().value("auth").toString(), "ok");
            }
    }
    // The second round left the plain password in the file. Sending the configuration back without
    // a password stores it again, now protected, and the doors of the running refresh are kept.
    ASSERT_EQ(configure(QString()), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cr"));
    file.close();
    EXPECT_EQ(doors().size(), 3);
}

TEST_F(OnvifPluginTest, OnlyAdministratorsChangeTheConnectionAndANewAccountNeedsItsPassword)
{
    ASSERT_TRUE(m_peer.start(baseConfig(), m_fixture.settingsPath()));
    startApp();
    ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t")), 1);
    ASSERT_EQ(doors().size(), 3);
    // The flag tells whether the user is an administrator. Both are sent with the same commands,
    // so the difference in status comes from the right alone.
    QIfHolder<DeviceUser> user(new DeviceUser(false));
    QIfHolder<DeviceUser> admin(new DeviceUser(true));
    m_peer.control({{"op", "clear"}});

    // A user of the server reads, but changes nothing.
    EXPECT_EQ(send<QDoorControlGetConfig>(kOnvif, nullptr, user.get())->status(), 1);
    EXPECT_EQ(send<QDoorGetAccessControllers>(kOnvif, nullptr, user.get())->status(), 1);
    EXPECT_EQ(configure(QStringLiteral("s3cr\u00e9t"), QStringLiteral("admin"),
                  QStringLiteral("localhost"), user.get()),
        4);
    // The same address change for either user: 4 for the plain one, 1 for the administrator.
    auto readdress = [&](IfUserEx *who) {
        return send<QDoorSetAccessControllerAddress>(
            kOnvif,
            [](QDoorSetACAddressReq &r) {
                r.token = "AC2";
                r.ipAddress = "localhost";
            },
            who)
            ->status();
    };
    EXPECT_EQ(readdress(user.get()), 4);
    // Must stand before the administrator's call. It shows that neither of the two refused
    // commands reached the controller, and a call that succeeds may well send requests.
    EXPECT_EQ(m_peer.refreshRequestCount(), 0);
    EXPECT_EQ(send<QDoorControlGetConfig>(kOnvif)->responseRecord().host, "127.0.0.1");
    EXPECT_EQ(readdress(admin.get()), 1);

    // The stored password goes back to the same account only.
    const struct
    {
        const char *change;
        const char *host;
        const char *username;
        int portOffset;
    } moves[] = {
        {"host", "localhost", "admin", 0},
        {"user", "127.0.0.1", "operator", 0},
        {"port", "127.0.0.1", "admin", 1},
    };
    // Each row changes one of host, user and port and leaves the password out. The peer also
    // answers under "localhost", so in that row the count of zero requests comes from the refusal
    // and not from an address that cannot be reached. After each refusal the old connection and
    // its three doors must still be there.
    for (const auto &move : moves) {
        SCOPED_TRACE(move.change);
        m_peer.control({{"op", "clear"}});
        const auto moved = send<QDoorControlSetConfig>(
            kOnvif,
            [&](QDoorControlSetConfigReq &r) {
                // The password is left unset here, which is what makes each of these moves fail
                // with 5.
                r.host = move.host;
                r.port = m_peer.port() + move.portOffset;
                r.username = move.username;
            },
            admin.get());
        EXPECT_EQ(moved->status(), 5);
        EXPECT_EQ(m_peer.refreshRequestCount(), 0);
        const auto config = send<QDoorControlGetConfig>(kOnvif)->responseRecord();
        EXPECT_EQ(config.host, "127.0.0.1");
        EXPECT_EQ(config.port, m_peer.port());
        EXPECT_EQ(config.username, "admin");
        EXPECT_EQ(doors().size(), 3);
    }
    EXPECT_TRUE(m_fixture.logTexts().contains(
        "OnvifDoorController: Door controller configuration refused: the password must be given "
        "again when the host, port or user changes"));
    // Given again, a new host is taken.
    EXPECT_EQ(configure(QStringLiteral("s3cr\u00e9t"), QStringLiteral("admin"),
                  QStringLiteral("localhost"), admin.get()),
        1);
    EXPECT_EQ(send<QDoorControlGetConfig>(kOnvif)->responseRecord().host, "localhost");
    EXPECT_EQ(doors().size(), 3);
}

// A door's index is the server's number and its token the controller's. The first refresh fails
// and the second succeeds, and each index must then still lead to the token of the door with that
// name.
TEST_F(OnvifPluginTest, DoorModesGoToTheDoorOfTheIndexAlsoAfterAFailedRefresh)
{
    QJsonObject config = baseConfig();
    // D2 ends the first page and starts the second one again.
    config["doors"] = QJsonArray {door("D1", "Front"), door("D2", "Back"), door("D2", "Back"),
        door("D3", "Gate", "LockedDown")};
    ASSERT_TRUE(m_peer.start(config, m_fixture.settingsPath()));
    startApp();
    // The fault counts down once: the first refresh fails at the credentials, after which no door
    // may be handed over, and the second one gets its answer.
    m_peer.control({{"op", "fault"}, {"name", "GetCredentialList"}, {"count", 1}});
    ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t")), 1);
    EXPECT_TRUE(doors().isEmpty());
    // The same values again after a failure: a full refresh.
    ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t")), 1);
    const QList<QDoorInfo> list = doors();
    // Four entries were read, with D2 on both pages; it must become one door, not two with the
    // same token.
    ASSERT_EQ(list.size(), 3);
    m_peer.control({{"op", "clear"}});

    const QHash<QString, QString> tokens {{"Front", "D1"}, {"Back", "D2"}, {"Gate", "D3"}};
    for (const QDoorInfo &door : list) {
        SCOPED_TRACE(door.name.toStdString());
        // Mode 3 lets someone through once and does not stay as the door's mode: the table below
        // still finds Front in mode 1.
        EXPECT_EQ(setMode(door.index, 3), 1);
        const QList<QJsonObject> sent = m_peer.requests("AccessDoor");
        ASSERT_FALSE(sent.isEmpty());
        // The log is not cleared between the doors, so the last entry is the one this door caused.
        EXPECT_EQ(sent.last().value("token").toString(), tokens.value(door.name));
    }
    // The order of the rows counts, since each one works on the modes the earlier ones left. Gate
    // starts in "LockedDown", so mode 1 takes a release there, while Front is in mode 1 already
    // and needs no request. Modes 0 and 8 are refused with status 2 before anything is sent.
    const struct
    {
        const char *door;
        int mode;
        int status;
        const char *operation; // the request sent, or none
    } rows[] = {
        {"Front", 1, 1, nullptr}, // the mode it has already
        {"Gate", 1, 1, "LockDownReleaseDoor"},
        {"Back", 2, 1, "UnlockDoor"},
        {"Back", 0, 2, nullptr},
        {"Back", 8, 2, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.door) + " " + std::to_string(row.mode));
        m_peer.control({{"op", "clear"}});
        EXPECT_EQ(setMode(doorNamed(row.door).index, row.mode), row.status);
        QStringList sent;
        // Takes the whole log and not one operation, so that an additional request of any kind
        // fails the row as well.
        for (const QJsonValue &entry : m_peer.log())
            sent << entry.toObject().value("op").toString();
        EXPECT_EQ(sent, row.operation ? QStringList {row.operation} : QStringList());
    }
    // A refused command fails.
    m_peer.control({{"op", "fault"}, {"name", "BlockDoor"}, {"count", 1}});
    EXPECT_EQ(setMode(doorNamed("Back").index, 4), 2);
}

// Feeds notifications through the peer one by one and compares the events the door manager
// publishes with the table. Some rows must be dropped, and the closing comparison of the full
// lists catches an event that one of them produced after all.
TEST_F(OnvifPluginTest, NotificationsBecomeDoorEventsOfTheirControllersOnly)
{
    ASSERT_TRUE(m_peer.start(baseConfig(), m_fixture.settingsPath()));
    startApp();
    ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t")), 1);
    ASSERT_EQ(doors().size(), 3);
    // AC2 moves to another address: its subscription follows it.
    ASSERT_EQ(send<QDoorSetAccessControllerAddress>(kOnvif,
                  [](QDoorSetACAddressReq &r) {
                      r.token = "AC2";
                      r.ipAddress = "localhost";
                  })
                  ->status(),
        1);
    // An access controller token that no refresh has brought is answered with 5.
    EXPECT_EQ(send<QDoorSetAccessControllerAddress>(kOnvif,
                  [](QDoorSetACAddressReq &r) {
                      r.token = "AC9";
                      r.ipAddress = "x";
                  })
                  ->status(),
        5);
    // The peer names the host of each live subscription. They are sorted because their order says
    // nothing. Without this wait a notification for "localhost" could be sent before AC2 has its
    // new subscription, and would reach nobody.
    ASSERT_TRUE(waitFor([&] {
        const QJsonObject subs = m_peer.control({{"op", "subs"}}).toObject();
        QStringList hosts;
        for (const QJsonValue &host : subs)
            hosts << host.toString();
        hosts.sort();
        return hosts == QStringList {"127.0.0.1", "localhost"};
    }));
    // A credential the controller gets to know later.
    QJsonObject later = baseConfig();
    // C3 is added after the refresh, so the plug-in does not know it when the first event names it
    // and has to ask the controller. It belongs to U3, who was there from the start.
    QJsonArray credentials = later["credentials"].toArray();
    credentials.append(QJsonObject {{"token", "C3"}, {"userToken", "U3"},
        {"idData", pairs({{"CardNr", "3003"}})}, {"profile", "P1"}});
    // D1 gets a new name and D9 is new. The plug-in is not told of either, so events go on saying
    // "Front" until the Configuration/Door/Changed row for D1.
    const QJsonArray renamed {
        door("D1", "Front door"), door("D2", "Back"), door("D3", "Gate"), door("D9", "Cellar")};
    m_peer.control({{"op", "set"},
        {"values", QJsonObject {{"credentials", credentials}, {"doors", renamed}}}});

    // Old notifications are dropped, as the row from 2001 shows. Five seconds ahead puts this time
    // after everything the test has done so far.
    const QString now = QDateTime::currentDateTimeUtc().addSecs(5).toString(Qt::ISODate);
    // Each row is one notification and the event expected from it. Dropped are an unknown state
    // ("Sideways"), an unknown door (D7), an old time, a door of the other controller, and the
    // change of a door that has no number yet. For the card number CardNr wins even between two
    // Card entries; without it the last Card counts, so "a" and "b" give "b".
    const struct
    {
        const char *host;
        const char *topic;
        QJsonArray source;
        QJsonArray data;
        const char *utc; // null: now
        // expected: door name, type, state, card number, data; door null: dropped
        const char *door;
        int type;
        int state;
        const char *card;
        const char *extra;
    } rows[] = {
        {"127.0.0.1", "tns1:Door/State/DoorMode", pairs({{"DoorToken", "D1"}}),
            pairs({{"State", "Unlocked"}}), nullptr, "Front", 0, 2, "", ""},
        {"127.0.0.1", "tns1:Door/State/DoorAlarm", pairs({{"DoorToken", "D2"}}),
            pairs({{"State", "DoorForcedOpen"}}), nullptr, "Back", 3, 11, "", ""},
        {"127.0.0.1", "tns1:Door/State/DoorPhysicalState", pairs({{"DoorToken", "D1"}}),
            pairs({{"State", "Open"}}), nullptr, "Front", 4, 21, "", ""},
        {"127.0.0.1", "tns1:Door/State/LockPhysicalState", pairs({{"DoorToken", "D1"}}),
            pairs({{"State", "Open"}}), nullptr, "Front", 5, 51, "", ""},
        {"127.0.0.1", "tns1:Door/State/DoubleLockPhysicalState", pairs({{"DoorToken", "D1"}}),
            pairs({{"State", "Open"}}), nullptr, "Front", 6, 55, "", ""},
        {"127.0.0.1", "tns1:Door/State/DoorFault", pairs({{"DoorToken", "D2"}}),
            pairs({{"State", "FaultDetected"}, {"Reason", "jammed"}}), nullptr, "Back", 9, 65, "",
            "jammed"},
        {"127.0.0.1", "tns1:Door/State/DoorTamper", pairs({{"DoorToken", "D2"}}),
            pairs({{"State", "Sideways"}}), nullptr, nullptr, 0, 0, "", ""},
        {"127.0.0.1", "tns1:Door/State/DoorMode", pairs({{"DoorToken", "D7"}}),
            pairs({{"State", "Locked"}}), nullptr, nullptr, 0, 0, "", ""},
        {"127.0.0.1", "tns1:Door/State/DoorMode", pairs({{"DoorToken", "D1"}}),
            pairs({{"State", "Locked"}}), "2001-01-01T00:00:00Z", nullptr, 0, 0, "", ""},
        {"127.0.0.1", "tns1:AccessControl/AccessGranted/Credential",
            pairs({{"AccessPointToken", "AP1"}}), pairs({{"CredentialToken", "C1"}}), nullptr,
            "Front", 2, 40, "1001", ""},
        {"127.0.0.1", "tns1:AccessControl/AccessTaken/Credential",
            pairs({{"AccessPointToken", "AP2"}}), pairs({{"CredentialToken", "C2"}}), nullptr,
            "Back", 2, 41, "c-2", ""},
        {"127.0.0.1", "tns1:AccessControl/Denied/CredentialNotFound/Card",
            pairs({{"AccessPointToken", "AP1"}}),
            pairs({{"Card", "a"}, {"CardNr", "n1"}, {"Card", "b"}}), nullptr, "Front", 2, 43, "n1",
            "Credential not found"},
        {"127.0.0.1", "tns1:AccessControl/Denied/CredentialNotFound/Card",
            pairs({{"AccessPointToken", "AP1"}}), pairs({{"Card", "a"}, {"Card", "b"}}), nullptr,
            "Front", 2, 43, "b", "Credential not found"},
        {"127.0.0.1", "tns1:AccessControl/Request/Timeout", pairs({{"AccessPointToken", "AP1"}}),
            QJsonArray(), nullptr, "Front", 2, 46, "", ""},
        {"127.0.0.1", "tns1:AccessControl/Request/Credential", pairs({{"AccessPointToken", "AP1"}}),
            QJsonArray(), nullptr, "Front", 2, 45, "", ""},
        {"127.0.0.1", "tns1:AccessControl/Duress", pairs({{"AccessPointToken", "AP2"}}),
            QJsonArray(), nullptr, "Back", 2, 44, "", ""},
        // A door of AC2 reported through AC1's subscription.
        {"127.0.0.1", "tns1:AccessControl/AccessGranted/Credential",
            pairs({{"AccessPointToken", "AP3"}}), QJsonArray(), nullptr, nullptr, 0, 0, "", ""},
        {"localhost", "tns1:AccessControl/AccessGranted/Credential",
            pairs({{"AccessPointToken", "AP3"}}), pairs({{"CredentialToken", "C3"}}), nullptr,
            "Gate", 2, 40, "3003", ""},
        {"localhost", "tns1:AccessControl/AccessTaken/Credential",
            pairs({{"AccessPointToken", "AP3"}}), pairs({{"CredentialToken", "C3"}}), nullptr,
            "Gate", 2, 41, "3003", ""},
        {"127.0.0.1", "tns1:Configuration/Door/Removed", pairs({{"DoorToken", "D2"}}), QJsonArray(),
            nullptr, "Back", 1, 32, "", ""},
        // Changed: a known door is read again; a new one goes to the door
        // manager but has no number in its event until the next refresh.
        {"127.0.0.1", "tns1:Configuration/Door/Changed", pairs({{"DoorToken", "D1"}}), QJsonArray(),
            nullptr, "Front door", 1, 30, "", ""},
        {"127.0.0.1", "tns1:Configuration/Door/Changed", pairs({{"DoorToken", "D9"}}), QJsonArray(),
            nullptr, nullptr, 0, 0, "", ""},
        {"127.0.0.1", "tns1:Door/State/DoorMode", pairs({{"DoorToken", "D1"}}),
            pairs({{"State", "LockedOpen"}}), nullptr, "Front door", 0, 6, "", ""},
    };
    QStringList expected;
    // Turns an event into one line, so that a failed comparison can be read. AccessGranted with C1
    // gives "Front 2/40 [1001] []". The card and the extra text go into a single arg() call, which
    // does not expand a percent sign found inside the first of them.
    auto describe = [](const QString &door, int type, int state, const QString &card,
                        const QString &extra) {
        return QStringLiteral("%1 %2/%3 [%4] [%5]").arg(door).arg(type).arg(state).arg(card, extra);
    };
    for (const auto &row : rows) {
        // One at a time, so that the order across two subscriptions is fixed.
        const int published = doorEvents().size();
        m_peer.control({{"op", "notify"}, {"host", row.host}, {"topic", row.topic},
            {"utc", row.utc ? QString::fromLatin1(row.utc) : now}, {"source", row.source},
            {"data", row.data}});
        // There is no event to wait for here. If one came nevertheless, it would stand as a
        // surplus line in the comparison at the end.
        if (!row.door)
            continue;
        expected << describe(row.door, row.type, row.state, row.card, row.extra);
        ASSERT_TRUE(waitFor([&] { return doorEvents().size() > published; }, 30000)) << row.topic;
    }
    QStringList got;
    for (const QDoorEvent &event : doorEvents())
        got << describe(event.doorName, event.type, event.state, event.cardNo, event.data);
    // Compares number, order and contents at once, dropped rows included.
    EXPECT_EQ(got, expected);
    const QList<QDoorEvent> events = doorEvents();
    // Must be an ASSERT, because the lines below use fixed positions. These count events and not
    // rows: six events and three dropped rows come before the first AccessGranted, so the tenth
    // row is event 6.
    ASSERT_EQ(events.size(), expected.size());
    // The direction is recognised whatever the case of its letters, and also when it is not the
    // first attribute, as with AP2, where "Kind" comes before it.
    EXPECT_EQ(events[6].direction, 1); // AP1 "IN"
    EXPECT_EQ(events[7].direction, 2); // AP2 "Out"
    // The holder of card 1001 was stored as a person during the refresh, so the event can refer to
    // that person's id.
    EXPECT_GT(events[6].userId, 0);
    EXPECT_FALSE(events[0].stateString.isEmpty());
    EXPECT_GT(events[0].deivceTime, 0);
    // C3 was asked for once, then known.
    EXPECT_EQ(m_peer.requests("GetCredential").size(), 1);
    QStringList names;
    for (const QDoorInfo &listed : doors())
        names << listed.name;
    names.sort();
    // D9 is listed although its event was dropped, D1 has its new name, and Back is still there
    // after its Removed event.
    EXPECT_EQ(names, (QStringList {"Back", "Cellar", "Front door", "Gate"}));
}

// Without a pause a pull that ends at once would be repeated at once, and the plug-in would flood
// the controller. Both ways in which a pull can end early are tried.
TEST_F(OnvifPluginTest, AControllerThatFailsOrAnswersEmptyIsPulledAtMostOnceASecond)
{
    // In the first case the peer refuses the pulls; in the second it does not hold them, so each
    // comes back immediately and empty.
    const struct
    {
        const char *name;
        QJsonObject control;
    } cases[] = {
        {"failing", QJsonObject {{"op", "failPulls"}, {"value", true}}},
        {"empty", QJsonObject {{"op", "set"}, {"values", QJsonObject {{"pullHold", 0}}}}},
    };
    ASSERT_TRUE(m_peer.start(baseConfig(), m_fixture.settingsPath()));
    startApp();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.control(c.control);
        m_peer.control({{"op", "clear"}});
        // A new configuration restarts everything against the misbehaving peer.
        ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t"), QStringLiteral("admin"),
                      c.name == std::string("failing") ? "127.0.0.1" : "localhost"),
            1);
        // Eight pulls shared by two access controllers are about four for each, enough for several
        // gaps in a row.
        ASSERT_TRUE(waitFor([&] { return m_peer.requests("PullMessages").size() >= 8; }, 60000));
        for (const QString &op : {QStringLiteral("PullMessages")}) {
            const QList<QJsonObject> pulls = m_peer.requests(op);
            // Two controllers pull side by side: compare each one's own pulls.
            QHash<QString, double> last;
            for (const QJsonObject &pull : pulls) {
                const QString ref = pull.value("ref").toString();
                const double time = pull.value("time").toDouble();
                if (last.contains(ref)) {
                    // The times are in seconds and taken by the peer. The 0.05 below a full second
                    // allows for requests that travel at slightly different speed.
                    EXPECT_GE(time - last.value(ref), 0.95) << ref.toStdString();
                }
                last.insert(ref, time);
            }
        }
        // Compared as std::string, since == on two char pointers would compare addresses and not
        // the text.
        if (c.name == std::string("failing")) {
            // Each failure makes a new subscription, also at most once a second.
            EXPECT_GE(m_peer.requests("CreatePullPointSubscription").size(), 4);
            // Switched back, or the pulls of the next case would fail instead of coming back
            // empty.
            m_peer.control({{"op", "failPulls"}, {"value", false}});
        }
    }
}

// A layout and a controller's address are both kept on the server. The test changes them, restarts
// the application and finds them again, although the peer knows nothing of either.
TEST_F(OnvifPluginTest, LayoutsAreStoredPerDoorAndAnnounced)
{
    ASSERT_TRUE(m_peer.start(baseConfig(), m_fixture.settingsPath()));
    startApp();
    ASSERT_EQ(configure(QStringLiteral("s3cr\u00e9t")), 1);
    const QDoorInfo back = doorNamed("Back");
    QDoorLayout layout;
    layout.layout = "2x2";
    layout.cameras = QStringList {"video.1..dvr"};
    layout.layoutText = "Back door";
    ASSERT_EQ(send<QDoorSetLayout>(kManager,
                  [&](QDoorSetLayoutReq &r) {
                      r.index = back.index;
                      r.layout = layout;
                  })
                  ->status(),
        1);
    // State 10000 is the announcement of a changed layout. It goes out as an event, so it may
    // arrive after the command has been answered.
    ASSERT_TRUE(waitFor([&] { return markers(10000) == 1; }));
    {
        QMutexLocker locker(&m_lock);
        for (const QDoorEvent &event : qAsConst(m_events)) {
            if (event.state != 10000)
                continue;
            EXPECT_EQ(event.doorNumber, back.index);
            QDoorLayout announced;
            // The layout travels as binary data inside a string, one character per byte.
            // toLatin1() gives back the same bytes; toUtf8() would turn each value above 127 into
            // two. On a failure both forms are printed in hex.
            ASSERT_TRUE(qIoFromBinary(event.data.toLatin1(), announced))
                << event.data.toLatin1().toHex().toStdString() << " "
                << qIoToBinary(layout).toHex().toStdString();
            EXPECT_TRUE(qIoEqual(announced, layout));
        }
    }
    ASSERT_EQ(send<QDoorSetAccessControllerAddress>(kOnvif,
                  [](QDoorSetACAddressReq &r) {
                      r.token = "AC2";
                      r.ipAddress = "localhost";
                  })
                  ->status(),
        1);
    // Read back with the next door list, also after a restart; so is the
    // address of a controller.
    stopApp();
    // Cleared while the application is stopped, so that the checks on GetDoorState and GetDoorInfo
    // below see only requests sent after the restart.
    m_peer.control({{"op", "clear"}});
    startApp();
    ASSERT_TRUE(waitFor([&] { return doors().size() == 3; }, 60000));
    EXPECT_EQ(doorNamed("Back").layout.layoutText, QStringLiteral("Back door"));
    EXPECT_TRUE(doorNamed("Front").layout.layoutText.isEmpty());
    QHash<QString, QString> addresses;
    const auto listed = send<QDoorGetAccessControllers>(kOnvif);
    for (const auto &controller : listed->responseRecord().controllers)
        addresses.insert(controller.token, controller.address);
    // AC1 was given no address of its own and shows the configured host; AC2 keeps the one it was
    // given.
    EXPECT_EQ(addresses.value("AC1"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(addresses.value("AC2"), QStringLiteral("localhost"));
    EXPECT_FALSE(m_peer.requests("GetDoorState").isEmpty());
    // D3 hangs on AC2 through AP3, so its details must be asked for at "localhost". This shows
    // that the stored address is used for requests and not merely listed.
    bool asked = false;
    for (const QJsonObject &entry : m_peer.requests("GetDoorInfo"))
        asked = asked || (entry.value("token") == "D3" && entry.value("host") == "localhost");
    EXPECT_TRUE(asked);
}

TEST_F(OnvifPluginTest, WorkArrivingDuringARefreshWaitsUntilTheRefreshHasEnded)
{
    ASSERT_TRUE(m_peer.start(baseConfig(), m_fixture.settingsPath()));
    // Slows down the walk over the doors by half a second for an answer, so that the second
    // configuration surely arrives while the first refresh is inside it.
    m_peer.control({{"op", "delay"}, {"name", "GetDoorState"}, {"seconds", 0.5}});
    startApp();
    // Two configurations back to back: the second one's clearing and refresh
    // must not run inside the first one's walk over the doors.
    auto fill = [this](const char *host) {
        // The host is captured as a pointer, which holds because both callers pass string
        // literals.
        return [this, host](QDoorControlSetConfigReq &r) {
            r.host = QString::fromLatin1(host);
            r.port = m_peer.port();
            r.username = QStringLiteral("admin");
            r.password = QStringLiteral("s3cr\u00e9t");
        };
    };
    auto first = post<QDoorControlSetConfig>(kOnvif, fill("127.0.0.1"));
    // The first GetDoorState in the log proves that the walk has begun. Posting the second command
    // any earlier might miss the case under test.
    ASSERT_TRUE(waitFor([&] { return !m_peer.requests("GetDoorState").isEmpty(); }, 30000));
    // A different host, so that each entry in the peer's log tells to which of the two refreshes
    // it belongs.
    auto second = post<QDoorControlSetConfig>(kOnvif, fill("localhost"));
    ASSERT_TRUE(waitFor([&] { return first->isFinished() && second->isFinished(); }, 120000));
    // The first command is not cancelled by the second; it runs to its end and reports success.
    EXPECT_EQ(first->status(), 1);
    EXPECT_EQ(second->status(), 1);
    EXPECT_EQ(doors().size(), 3);
    // Nothing of the first refresh reached the controller after the second
    // configuration's first request.
    bool secondStarted = false;
    for (const QJsonValue &value : m_peer.log()) {
        const QJsonObject entry = value.toObject();
        const QString op = entry.value("op").toString();
        if (entry.value("host").toString() == "localhost") {
            secondStarted = true;
        } else if (secondStarted) {
            EXPECT_TRUE(op == "Unsubscribe" || op == "PullMessages") << op.toStdString();
        }
    }
    // Without a request to "localhost" the loop above would check nothing and still pass.
    EXPECT_TRUE(secondStarted);
}

// The held pulls occupy their connections for a long time. A door command must not have to queue
// behind them, however many controllers share the address.
TEST_F(OnvifPluginTest, ADoorCommandAnswersAtOnceWhileEveryControllerOfTheHostHoldsAPull)
{
    // Many access controllers behind one address, each pull held by the
    // controller for its full minute.
    auto installation = [](int count) {
        // Gives each door its own access point and controller, so count controllers mean count
        // subscriptions and as many held pulls. With 100 entries a page each list fits into one
        // request. Account and credentials are not set here and stay as in baseConfig().
        QJsonArray doors, points, controllers;
        for (int i = 1; i <= count; ++i) {
            const QString n = QString::number(i);
            // The temporaries behind qPrintable() live until the end of the whole statement, and
            // door() has copied the text into its object by then.
            doors.append(door(qPrintable("D" + n), qPrintable("Door " + n)));
            points.append(QJsonObject {{"token", "AP" + n}, {"entity", "D" + n}});
            controllers.append(
                QJsonObject {{"token", "AC" + n}, {"accessPoints", QJsonArray {"AP" + n}}});
        }
        return QJsonObject {{"doors", doors}, {"accessPoints", points},
            {"controllers", controllers}, {"pageSize", 100}};
    };
    ASSERT_TRUE(m_peer.start(baseConfig(), m_fixture.settingsPath()));
    // Behind a held pull, a request would wait for its time-out and fail.
    startApp({QStringLiteral("-DoorHttpClient.networkTimeout"), QStringLiteral("5000")});
    const char *hosts[] = {"127.0.0.1", "localhost"};
    // Counted up inside the ASSERT_EQ below, which evaluates its arguments once. It makes the
    // second round use the other host, so its configuration is a changed one.
    int round = 0;
    for (const int count : {6, 10}) {
        SCOPED_TRACE(count);
        m_peer.control({{"op", "set"}, {"values", installation(count)}});
        m_peer.control({{"op", "clear"}});
        QElapsedTimer timer;
        timer.start();
        // The second round also ends the first round's held pulls.
        ASSERT_EQ(
            configure(QStringLiteral("s3cr\u00e9t"), QStringLiteral("admin"), hosts[round++ % 2]),
            1);
        // Below the time-out of 5000 ms: a refresh with even one request stuck behind a held pull
        // would take longer than this.
        EXPECT_LT(timer.elapsed(), 4000);
        ASSERT_EQ(doors().size(), count);
        // Each controller must have its pull open before the door commands are timed, otherwise
        // they would run while connections are still free. The log was cleared, so the pulls of
        // the first round do not count.
        ASSERT_TRUE(waitFor([&] { return m_peer.requests("PullMessages").size() == count; }));
        // The first and the last door, that is, the controllers whose subscriptions stand at
        // either end.
        for (const QString &name :
            {QStringLiteral("Door 1"), QStringLiteral("Door %1").arg(count)}) {
            // The measured time includes looking up the door's index. The limit of 2500 ms is half
            // the time-out, so an answer within it cannot have come after a request that timed
            // out.
            timer.restart();
            EXPECT_EQ(setMode(doorNamed(name).index, 2), 1) << name.toStdString();
            EXPECT_LT(timer.elapsed(), 2500) << name.toStdString();
        }
        // One request for each of the two doors: neither command was lost or sent a second time.
        EXPECT_EQ(m_peer.requests("UnlockDoor").size(), 2);
    }
    // Covers both rounds, including the pulls that were ended when the second configuration
    // replaced the first.
    EXPECT_FALSE(m_fixture.logTexts().contains("OnvifDoorController: Network timeout!"));
}
