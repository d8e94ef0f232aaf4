// End to end: the recorder store behind the real command server, and the
// recorder controller of framework clients logged in over loopback. What
// one client changes shows in the other client's mirror; a restricted user
// sees only his recorders; a large list comes back over the wire.

#include "server/recorders/dvrmanager.h"
#include "server/recorders/dvrstoragedatabase.h"

#include "server/database/databasemanager.h"

#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"

#include "dvrcontroller/dvrcontroller.h"

#include "framework/cmdclient.h"
#include "framework/tolmarcconnection.h"

#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"

#include "tests/support/framework/nettestsupport.h"
#include "tests/support/server/commandserver/cmdserverfixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace cmdtest;
using tolmarc::test::runOn;
using tolmarc::test::waitFor;

namespace {

const QString kMirrorDvrs = QStringLiteral("object.dvrs..tolmarc");

QDvrInfo mirrorRecorderInfo(const QString &id)
{
    QDvrInfo dvr;
    dvr.dvrId = id;
    dvr.name = "Recorder " + id;
    dvr.type = 1;
    dvr.address = "10.0.0.1";
    dvr.port = 7000;
    dvr.adminLogin = "admin";
    dvr.adminPassword = "admin-secret";
    dvr.userLogin = "viewer";
    dvr.userPassword = "viewer-secret";
    return dvr;
}

// A framework client: its own application with the server connection and
// the recorder controller, as the console builds them.
class MirrorClient
{
public:
    ~MirrorClient() { stop(); }
    bool start(quint16 port, const QString &login, const QString &password)
    {
        m_app = m_fixture.make();
        registerDvrManagerMessages(m_app->ioManager());
        registerPelkMessages(m_app->ioManager());
        m_connection = new QTolmarcConnection(kOwner);
        m_controller = new QDvrController(QStringLiteral("kiv"));
        if (!m_app->pluginManagerObject().addPlugin(m_connection)
            || !m_app->pluginManagerObject().addPlugin(m_controller))
            return false;
        m_app->initApplication();
        m_connection->connect(QStringLiteral("127.0.0.1"), port, login, password, 0);
        if (!waitFor([&] { return m_connection->state() == QCmdClient::Connected; }))
            return false;
        m_controller->connectTo(kOwner, login, password, QString(), 0);
        return waitFor([&] { return m_controller->isConnected(); });
    }
    void stop()
    {
        if (!m_app)
            return;
        m_controller->disconnect();
        m_connection->disconnect();
        m_app->exitApplication();
        m_app.reset();
    }
    // Runs a recorder list command through the controller.
    template <class Cmd> qint32 run(std::function<void(typename Cmd::Request &)> fill)
    {
        QIfHolder<Cmd> command = qIoCreate<Cmd>(m_app->ioManager());
        fill(command->requestRecord());
        if (!m_controller->request(command.get()))
            return -1;
        if (!waitFor([&] { return command->isFinished(); }, 30000))
            return -1;
        return command->status();
    }
    IfDvrController *controller() const { return m_controller; }

private:
    tolmarc::test::AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> m_app;
    QTolmarcConnection *m_connection = nullptr; // owned by the plug-in manager
    QDvrController *m_controller = nullptr; // owned by the plug-in manager
};

class RecorderMirrorTest : public CmdServerTest
{
protected:
    void addPluginsBefore() override
    {
        m_database = new QDatabaseManager(kOwner, true);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_database));
    }
    void addPluginsAfter() override
    {
        m_recorders = new QDvrManager(kOwner, false);
        m_recorders->setEventServerLogin([] {
            QDvrEventServerLogin login;
            login.port = 4567;
            login.password = QStringLiteral("event-pw");
            return login;
        });
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_recorders));
    }
    void SetUp() override
    {
        start();
        ASSERT_TRUE(waitFor([&] {
            return m_app->objectManager()->object<IfObjectProxy>(kMirrorDvrs)->isAttached();
        }));
        // A group that may see the recorder "r1" only.
        QUserGroupInfo restricted;
        restricted.id = 3;
        restricted.name = QStringLiteral("Restricted");
        QUserGroupDevice device;
        device.device = kOwner;
        restricted.devices.append(device);
        device.device = QStringLiteral("r1");
        restricted.devices.append(device);
        m_users->cache().setGroup(restricted);
        addUser(QStringLiteral("guard"), QStringLiteral("guard-pass"), 3);
    }
    // Runs the command on the store as the server itself would; its result.
    template <class Cmd> qint32 runOnStore(QIfHolder<Cmd> command)
    {
        m_app->objectManager()->object<IfObjectProxy>(kMirrorDvrs)->request(command.get());
        if (!waitFor([&] { return command->isFinished(); }, 60000))
            return -1;
        return command->status();
    }
    qint32 configure(const QTmConfigureDvrReq &request)
    {
        QIfHolder<QTmConfigureDvr> command = make<QTmConfigureDvr>();
        command->requestRecord() = request;
        return runOnStore(command);
    }
    // The TmConfigureDvr requests that the recorder peer wrote down.
    static QJsonArray recorded(const QString &file)
    {
        QFile record(file);
        QJsonArray requests;
        if (record.open(QIODevice::ReadOnly))
            for (const QByteArray &line : record.readAll().split('\n'))
                if (!line.isEmpty())
                    requests.append(QJsonDocument::fromJson(line).object());
        return requests;
    }
    QDatabaseManager *m_database = nullptr; // owned by the plug-in manager
    QDvrManager *m_recorders = nullptr; // owned by the plug-in manager
};

} // namespace

TEST_F(RecorderMirrorTest, ChangesInOneClientShowInAnothersMirror)
{
    MirrorClient editor;
    MirrorClient viewer;
    ASSERT_TRUE(editor.start(m_port, "admin", "admin-pass"));
    ASSERT_TRUE(viewer.start(m_port, "admin", "admin-pass"));
    IfDvrController *mirror = viewer.controller();

    ASSERT_EQ(editor.run<QDvrAdd>([](QDvrAddReq &r) {
        r.groupId = "group.root";
        r.dvr = mirrorRecorderInfo("r1");
    }),
        1);
    ASSERT_TRUE(waitFor([&] { return mirror->containsDvr("r1"); }));
    EXPECT_TRUE(waitFor([&] { return mirror->dvrTree().contains("\"r1\""); }));
    // A passive recorder of which the server's administrator is not the
    // recorder's own administrator: the user account's login, and no
    // password (his console reaches it through the message proxy).
    EXPECT_EQ(mirror->dvrInfo("r1").adminLogin, "viewer");
    EXPECT_EQ(mirror->dvrInfo("r1").adminPassword + mirror->dvrInfo("r1").userPassword, "");

    ASSERT_EQ(editor.run<QDvrSet>([](QDvrSetReq &r) {
        r.data.dvrId = "r1";
        r.data.name = "Gate";
        r.data.address = "10.0.0.2";
        r.data.port = 7000;
        r.data.adminPassword = "admin-secret";
        r.data.userPassword = "viewer-secret";
    }),
        1);
    EXPECT_TRUE(waitFor([&] { return mirror->dvrInfo("r1").name == "Gate"; }));
    EXPECT_EQ(mirror->dvrInfo("r1").address, "10.0.0.2");
    EXPECT_TRUE(waitFor([&] { return mirror->dvrTree().contains("text=\"Gate\""); }));

    ASSERT_EQ(editor.run<QDvrDel>([](QDvrDelReq &r) { r.dvrId = "r1"; }), 1);
    EXPECT_TRUE(waitFor([&] { return !mirror->containsDvr("r1"); }));
    EXPECT_FALSE(mirror->dvrTree().contains("\"r1\""));
}

TEST_F(RecorderMirrorTest, RestrictedUserMirrorsOnlyHisRecorders)
{
    MirrorClient admin;
    ASSERT_TRUE(admin.start(m_port, "admin", "admin-pass"));
    for (const char *id : {"r1", "r2"})
        ASSERT_EQ(admin.run<QDvrAdd>([&](QDvrAddReq &r) {
            r.groupId = "group.root";
            r.dvr = mirrorRecorderInfo(id);
        }),
            1);
    MirrorClient guard;
    ASSERT_TRUE(guard.start(m_port, "guard", "guard-pass"));
    IfDvrController *mirror = guard.controller();
    ASSERT_TRUE(waitFor([&] { return mirror->containsDvr("r1"); }));
    EXPECT_FALSE(mirror->containsDvr("r2"));
    EXPECT_FALSE(mirror->dvrTree().contains("\"r2\""));
    // A passive recorder of which he is no administrator: the user account
    // in place of the administrator's.
    EXPECT_EQ(mirror->dvrInfo("r1").adminLogin, "viewer");
    EXPECT_EQ(mirror->dvrInfo("r1").adminPassword, "");
    EXPECT_EQ(guard.run<QDvrDel>([](QDvrDelReq &r) { r.dvrId = "r1"; }), 4);
    EXPECT_EQ(guard.run<QDvrGet>([](QDvrGetReq &r) { r.dvrId = "r2"; }), 4);
}

TEST_F(RecorderMirrorTest, ListOfTwoThousandRecordersComesBackInOneFrame)
{
    runOn(m_database->taskScheduler(), [&] {
        QSqlDatabase &db = *m_database->database();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO dvrList (id, name, description, dvrSchema, type, address, "
                       "port, backupPort, reportInterval, online, lastAlarmId, lastReportId, "
                       "lastReportData, lastReportTime) VALUES(?, ?, ?, ?, 1, '10.1.1.1', 7000, "
                       "7001, 0, 1, 0, 0, ?, 0)");
        for (int i = 0; i < 2000; ++i) {
            insert.addBindValue(QStringLiteral("dvr%1").arg(i, 4, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("Recorder %1").arg(i));
            insert.addBindValue(QVariant(QVariant::String));
            insert.addBindValue(QVariant(QVariant::String));
            // About 1 KiB per record: the answer stays within one frame.
            insert.addBindValue(QString(400, 'r'));
            ASSERT_TRUE(insert.exec());
        }
        db.commit();
        // Rows written past the store are read when it starts again.
        m_recorders->databaseStorage()->stop();
        m_recorders->databaseStorage()->start();
    });
    auto client = this->client();
    ASSERT_TRUE(client->logIn("admin", "admin-pass"));
    auto list = make<QDvrGetList>();
    const qint32 result = client->run(kMirrorDvrs, static_cast<IfCmd *>(list.get()), 240000);
    EXPECT_EQ(result, 1) << m_log.entries().join("\n").toStdString();
    EXPECT_EQ(list->responseRecord().dvrList.size(), 2000);
    // The connection stays.
    auto tree = make<QDvrGetTree>();
    EXPECT_EQ(client->run(kMirrorDvrs, tree), 1);
}

TEST_F(RecorderMirrorTest, ConfigureDvrIsSentToTheRecorder)
{
    nettest::Peer peer(
        {"recorder", "--login", "admin", "--password", "dvr-pass"}, "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    QIfHolder<QTmConfigureDvr> command = make<QTmConfigureDvr>();
    QTmConfigureDvrReq &request = command->requestRecord();
    request.address = "127.0.0.1";
    request.port = peer.port();
    request.login = "admin";
    request.password = "dvr-pass";
    request.binServer.address = "127.0.0.1";
    m_app->objectManager()->object<IfObjectProxy>(kMirrorDvrs)->request(command.get());
    ASSERT_TRUE(waitFor([&] { return command->isFinished(); }, 60000));
    EXPECT_EQ(command->status(), 1);
    EXPECT_EQ(command->responseRecord().dvrId, "peer_dvr");
    EXPECT_EQ(command->responseRecord().schema, "<device/>");
    EXPECT_TRUE(peer.waitForLine("c1 frame-login admin dvr-pass"));
    EXPECT_TRUE(peer.waitForLine("c1 configure object.tolmarc.client..pelk 127.0.0.1"))
        << peer.lines().join("\n").toStdString();
}

TEST_F(RecorderMirrorTest, AReleaseWithoutCredentialsLogsInWithTheStoredOnes)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("configure.json");
    nettest::Peer peer({"recorder", "--login", "admin", "--password", "dvr-pass", "--count", "3",
                           "--record", file},
        "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    // An Active recorder on the peer's port minus one, as the console adds it.
    QIfHolder<QDvrAdd> add = make<QDvrAdd>();
    add->requestRecord().groupId = "group.root";
    add->requestRecord().dvr = mirrorRecorderInfo("peer_dvr");
    add->requestRecord().dvr.type = 0;
    add->requestRecord().dvr.address = "127.0.0.1";
    add->requestRecord().dvr.port = peer.port() - 1;
    add->requestRecord().dvr.adminPassword = "dvr-pass";
    ASSERT_EQ(runOnStore(add), 1);

    // The console knows no password of an Active recorder, at most its
    // login (the administrator reads it): the stored account goes in.
    QTmConfigureDvrReq release;
    release.address = "127.0.0.1";
    release.port = peer.port();
    release.login = "admin";
    release.binEnabled = false;
    EXPECT_EQ(configure(release), 1);
    EXPECT_TRUE(peer.waitForLine("c1 frame-login admin dvr-pass"))
        << peer.lines().join("\n").toStdString();

    // Credentials the request carries go as sent.
    release.login = "admin";
    release.password = "wrong";
    EXPECT_NE(configure(release), 1);
    EXPECT_TRUE(peer.waitForLine("c2 frame-login admin wrong"));

    // Without the recorder stored there is nothing to put in: the login
    // request goes without one and is refused.
    QIfHolder<QDvrDel> del = make<QDvrDel>();
    del->requestRecord().dvrId = "peer_dvr";
    ASSERT_EQ(runOnStore(del), 1);
    release.login.clear();
    release.password.clear();
    EXPECT_NE(configure(release), 1);
    EXPECT_TRUE(peer.waitForLine("c3 configure")) << peer.lines().join("\n").toStdString();

    // The refused login never got as far as a request.
    const QJsonArray requests = recorded(file);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].toObject()["login"].toString(), "admin");
    EXPECT_EQ(requests[0].toObject()["password"].toString(), "dvr-pass");
    EXPECT_FALSE(requests[0].toObject()["binEnabled"].toBool());
    EXPECT_TRUE(requests[1].toObject()["login"].toString().isEmpty());
    EXPECT_TRUE(requests[1].toObject()["password"].toString().isEmpty());
}

TEST_F(RecorderMirrorTest, ASetUpWithoutEventPasswordOrPortGetsTheEventServers)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("configure.json");
    nettest::Peer peer({"recorder", "--login", "admin", "--password", "dvr-pass", "--count", "2",
                           "--record", file},
        "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    QTmConfigureDvrReq setUp;
    setUp.address = "127.0.0.1";
    setUp.port = peer.port();
    setUp.login = "admin";
    setUp.password = "dvr-pass";
    setUp.binEnabled = true;
    setUp.binServer.address = "203.0.113.9";
    setUp.reportsInterval = 3600000;
    EXPECT_EQ(configure(setUp), 1);
    // What the request carries is kept.
    setUp.binServer.port = 1999;
    setUp.binServer.password = "given-pw";
    EXPECT_EQ(configure(setUp), 1);

    // An Active set-up without the address to report to is refused before it
    // reaches the recorder.
    QTmConfigureDvrReq nowhere = setUp;
    nowhere.binServer.address = " ";
    EXPECT_EQ(configure(nowhere), 5);

    const QJsonArray requests = recorded(file);
    ASSERT_EQ(requests.size(), 2);
    const QJsonObject filled = requests[0].toObject()["binServer"].toObject();
    EXPECT_EQ(filled["port"].toInt(), 4567);
    EXPECT_EQ(filled["password"].toString(), "event-pw");
    EXPECT_EQ(filled["address"].toString(), "203.0.113.9");
    EXPECT_TRUE(requests[0].toObject()["binEnabled"].toBool());
    EXPECT_EQ(requests[0].toObject()["reportsInterval"].toDouble(), 3600000);
    const QJsonObject kept = requests[1].toObject()["binServer"].toObject();
    EXPECT_EQ(kept["port"].toInt(), 1999);
    EXPECT_EQ(kept["password"].toString(), "given-pw");
}
