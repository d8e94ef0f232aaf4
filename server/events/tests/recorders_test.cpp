// The recorder events plug-in on a server with recorders: the recorder store
// with the server's own recorder controller following it. A recorder's schema,
// answered by the recorder simulator to TmConfigureDvr, names the channels of
// its events; the recorder-event scheduler event lists the active recorders.

#include "server/events/coreplugindvrevents.h"
#include "server/events/dvreventsserver.h"
#include "server/events/dvrschedulerevent.h"

#include "server/database/databasemanager.h"
#include "server/recorders/dvrmanager.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"

#include "dvrcontroller/dvrcontroller.h"

#include "scheduler/schedulerappmodule.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/msg.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"

#include "tests/support/appfixture.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/logcapture.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/scheduler/recordingschedulertask.h"
#include "tests/support/waitfor.h"

#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

using namespace tolmarc::test;

namespace {

// Given to the plug-ins as their owner and to the controller's connect. The object paths below end
// in it, and the scheduler's list has the server's own device under it.
const QString kOwner = QStringLiteral("tolmarc");
const QString kDvrs = QStringLiteral("object.dvrs..tolmarc");
const QString kEventsPath = QStringLiteral("object.events..tolmarc");
const QString kEventsServer = QStringLiteral("object.events.server..tolmarc");

// Two video channels; the second is named.
const char *const kSchema = "<device name=\"Gate recorder\"><types><type id=\"video\" "
                            "liveMask=\"11\"><item number=\"1\" name=\"Yard\"/></type></types>"
                            "</device>";

// Runs a whole application with the recorder store, the controller and the events plug-in,
// connected locally. Tests change the store through send and addRecorder; whatever the events
// object publishes is collected in m_events, which publishedAs and the tests poll under m_lock.
class EventsWithRecordersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_app = m_fixture.make();
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(new QDatabaseManager(kOwner, true)));
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(new QDvrManager(kOwner, false)));
        // As the server builds it: a controller without a name of its own.
        m_controller = new QDvrController(QString());
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_controller));
        // eventServer() is virtual and asked here rather than in a constructor, where a derived
        // class's override would not yet apply.
        m_eventsPlugin = new QCorePluginDvrEvents(kOwner, eventServer() ? 1 : 0);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_eventsPlugin));
        m_app->initApplication();
        m_app->log()->setFilter(&m_log);
        if (eventServer()) {
            // On a free port of loopback, without a password.
            QSettings file(m_app->settingsManager()->root() + "/core/DvrEventsServer.ini",
                QSettings::IniFormat);
            // Port 0 lets the system choose a free port; the tests read the real one from
            // boundPort().
            file.setValue("DvrEventsServer/port", 0);
            file.setValue("DvrEventsServer/interface", "127.0.0.1");
            // Writes the file out now, ahead of the connect calls below.
            file.sync();
        }
        registerDvrManagerMessages(m_app->ioManager());
        registerTmClientMessages(m_app->ioManager());
        m_controller->connect(kOwner);
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
        // The controller was told to connect before the connection existed, so it gets there on
        // its own time; the tests need it following the store.
        ASSERT_TRUE(waitFor([&] { return m_controller->isConnected(); }, 30000));
        m_published = new NotifyRecorder([this](IfUnknownInterface *parameter, int) {
            // The holder takes over the reference that the cast returns. Notifications of another
            // kind give an empty holder and are passed over.
            auto message = QIfHolder<IfDvrEventNotify>::adopt(qIfCast<IfDvrEventNotify>(parameter));
            if (!message)
                return;
            // The callback may come while a test is reading the list, so both sides take the lock.
            QMutexLocker locker(&m_lock);
            m_events.append(qMsgData<QDvrEventNotify>(message.get())->event);
        });
        m_proxy = m_app->objectManager()->object<IfObjectProxy>(kEventsPath);
        ASSERT_TRUE(m_proxy);
        // Only events published from here on are collected, so this has to stand before a test
        // posts its first one.
        m_proxy->messageNotify()->add(m_published.get(), nullptr);
    }
    void TearDown() override
    {
        // Google Test calls TearDown even after a failed ASSERT in SetUp, so the proxy and the
        // application may not be there yet.
        if (m_proxy)
            m_proxy->messageNotify()->remove(m_published.get(), nullptr);
        m_proxy = QIfHolder<IfObjectProxy>();
        if (!m_app)
            return;
        // Undoes SetUp from the inside out: the controller leaves, then the connection closes,
        // then the application exits. The log filter comes off last, so lines logged on the way
        // out are still captured.
        m_controller->disconnect();
        m_app->connectionManagerObject()->disconnect();
        m_app->exitApplication();
        m_app->log()->setFilter(nullptr);
        m_app.reset();
    }

    // Creates the command, lets fill set its request, sends it to the object at path and waits up
    // to 60 seconds for it to finish. Cmd appears in the parameters only as Cmd::Request, which
    // can't be deduced, so callers name it. The status is not checked here: callers compare it
    // with 1 themselves.
    template <class Cmd>
    QIfHolder<Cmd> send(const QString &path, std::function<void(typename Cmd::Request &)> fill)
    {
        QIfHolder<Cmd> command = qIoCreate<Cmd>(m_app->ioManager());
        EXPECT_TRUE(command);
        fill(command->requestRecord());
        m_app->objectManager()->object<IfObjectProxy>(path)->request(command.get());
        // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in
        // functions that return void.
        EXPECT_TRUE(waitFor([&] { return command->isFinished(); }, 60000));
        return command;
    }
    // Returns once the store has answered, while the controller hears of the recorder separately;
    // tests that need it there wait for containsDvr. A failed ASSERT in here leaves only this
    // helper, not the calling test.
    void addRecorder(
        const QString &id, qint32 type, const QString &schema, const QString &address = QString())
    {
        auto add = send<QDvrAdd>(kDvrs, [&](QDvrAddReq &r) {
            r.groupId = QStringLiteral("group.root");
            r.dvr.dvrId = id;
            r.dvr.name = QStringLiteral("Recorder ") + id;
            r.dvr.type = type;
            r.dvr.schema = schema;
            r.dvr.address = address;
        });
        ASSERT_EQ(add->status(), 1) << id.toStdString();
    }
    // Posts the event and answers it as published.
    QDvrEvent publishedAs(const QString &dvrId, int source, const QString &sourceName = QString())
    {
        // Static, so the numbers go on across calls and tests and no two events posted here share
        // a message.
        static int counter = 0;
        QDvrEvent event;
        event.dvrId = dvrId;
        event.sourceType = QStringLiteral("video");
        event.source = source;
        event.sourceName = sourceName;
        event.time1 = event.localTime1 = 1000;
        event.message = QStringLiteral("m%1").arg(++counter);
        QIfHolder<QDvrEventNotify> message = qIoCreate<QDvrEventNotify>(m_app->ioManager());
        message->dataRecord().event = event;
        m_proxy->request(message.get());
        QDvrEvent found;
        EXPECT_TRUE(waitFor(
            [&] {
                // Taken anew for each poll and released in between, so the callback can add the
                // event being waited for.
                QMutexLocker locker(&m_lock);
                for (const QDvrEvent &e : qAsConst(m_events))
                    if (e.message == event.message) {
                        found = e;
                        return true;
                    }
                return false;
            },
            30000));
        return found;
    }

    // Decides in SetUp whether the plug-in gets an event server and whether its settings file is
    // written.
    virtual bool eventServer() const { return false; }

    // Declared before the application it makes, and so destroyed after it.
    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    std::unique_ptr<QApp> m_app;
    QTestLogCapture m_log;
    QDvrController *m_controller = nullptr; // owned by the plug-in manager
    QCorePluginDvrEvents *m_eventsPlugin = nullptr; // owned by the plug-in manager
    QIfHolder<NotifyRecorder> m_published;
    QIfHolder<IfObjectProxy> m_proxy;
    QMutex m_lock;
    QList<QDvrEvent> m_events;
};

// The same with the recorder event server on a free port of loopback.
class ReportsThroughTheEventServerTest : public EventsWithRecordersTest
{
protected:
    bool eventServer() const override { return true; }
    // Runs the sending script against the event server and returns the lines it printed. The port
    // is read at each call, since a change of the server's settings may bind another one. An exit
    // code of 0 means only that the script ran through; whether the server went along shows in the
    // lines, "done c0" or "eof c0".
    QStringList deliver(const QStringList &options)
    {
        nettest::Peer peer(
            QStringList {"send", QString::number(m_eventsPlugin->server()->boundPort())} + options,
            "dvreventpeer.py");
        EXPECT_EQ(peer.finish(60000), 0) << peer.errors().toStdString();
        return peer.lines();
    }
    // Asks the recorder store, not the controller, so it shows what a report has really changed
    // there. The command lives until the end of the statement, long enough for the schema to be
    // copied out.
    QString schemaOf(const QString &id)
    {
        return send<QDvrGet>(kDvrs, [&](QDvrGetReq &r) { r.dvrId = id; })
            ->responseRecord()
            .dvr.schema;
    }
    // Matches part of a line, over everything captured since SetUp.
    bool logged(const QString &text) { return !m_log.entries().filter(text).isEmpty(); }
};

} // namespace

// Without an event password anyone may send in a recorder's name: an event
// (a report, which replaces the recorder's description, as any other) is
// taken only from the address stored for the recorder; with a password
// events come from anywhere the password does.
TEST_F(ReportsThroughTheEventServerTest, WithoutAPasswordAReportComesOnlyFromTheRecordersAddress)
{
    // The port is 0 until the server listens.
    ASSERT_TRUE(waitFor([&] { return m_eventsPlugin->server()->boundPort() != 0; }, 30000));
    EXPECT_TRUE(logged("are taken only from the address stored for each recorder"));
    addRecorder("near", 0, kSchema, "127.0.0.1");
    addRecorder("far", 0, kSchema, "10.0.0.9");
    // Resolves to the loopback address the reports come from, but is stored as text that differs
    // from it.
    addRecorder("named", 0, kSchema, "localhost");
    ASSERT_TRUE(waitFor([&] {
        return m_controller->containsDvr("near") && m_controller->containsDvr("far")
            && m_controller->containsDvr("named");
    }));
    const QString forged = "<report><device name=\"Forged\"/></report>";
    for (const char *id : {"far", "named", "unknown", "near"}) {
        SCOPED_TRACE(id);
        // Acknowledged either way: the connection goes on.
        const QStringList lines = deliver({"--dvr", id, "--type", "10", "--data", forged});
        EXPECT_TRUE(lines.contains("done c0")) << lines.join("|").toStdString();
    }
    ASSERT_TRUE(waitFor([&] { return schemaOf("near").contains("Forged"); }, 30000));
    EXPECT_EQ(schemaOf("far"), kSchema);
    EXPECT_EQ(schemaOf("named"), kSchema); // a host name is not the sender's address
    EXPECT_TRUE(logged("Report of DVR far refused: without an event password events are "
                       "taken only from the recorder's own address"));
    // A critical event in the far recorder's name is dropped as well; the
    // near recorder's, sent after it, is taken.
    EXPECT_TRUE(
        deliver({"--dvr", "far", "--message", "from far", "--type", "2"}).contains("done c0"));
    EXPECT_TRUE(deliver({"--dvr", "near", "--message", "from near"}).contains("done c0"));
    const auto seen = [&](const QString &message) {
        QMutexLocker locker(&m_lock);
        for (const QDvrEvent &e : qAsConst(m_events))
            if (e.message == message)
                return true;
        return false;
    };
    // The same order as above: "from near" was sent second, so once it is there "from far" would
    // be too.
    ASSERT_TRUE(waitFor([&] { return seen("from near"); }));
    EXPECT_FALSE(seen("from far"));
    // With a password the report of the far recorder is taken.
    auto set = send<QDvrEventSetServer>(kEventsServer, [&](QDvrEventSetServerReq &r) {
        r.interfaceAddr = "127.0.0.1";
        r.port = 0;
        r.password = "pw";
    });
    ASSERT_EQ(set->status(), 1);
    ASSERT_TRUE(waitFor([&] { return m_eventsPlugin->server()->boundPort() != 0; }, 30000));
    EXPECT_TRUE(deliver({"--dvr", "far", "--type", "10", "--data", forged, "--password", "pw"})
                    .contains("done c0"));
    EXPECT_TRUE(waitFor([&] { return schemaOf("far").contains("Forged"); }, 30000));
}

// Every close of a recorder connection is logged with the sender's address:
// one that sent garbage, one with a wrong password.
TEST_F(ReportsThroughTheEventServerTest, ClosedConnectionsAreLoggedWithTheirAddress)
{
    ASSERT_TRUE(waitFor([&] { return m_eventsPlugin->server()->boundPort() != 0; }, 30000));
    // Without a password set there would be no wrong one to refuse.
    auto set = send<QDvrEventSetServer>(kEventsServer, [&](QDvrEventSetServerReq &r) {
        r.interfaceAddr = "127.0.0.1";
        r.port = 0;
        r.password = "pw";
    });
    ASSERT_EQ(set->status(), 1);
    ASSERT_TRUE(waitFor([&] { return m_eventsPlugin->server()->boundPort() != 0; }, 30000));
    // Captures the sender's port and the reason for closing.
    const QRegularExpression closed(
        "^DvrEventsServer: Closing connection \\(127\\.0\\.0\\.1:(\\d+)\\): (.+)$");
    // Gives each closing as port, space, reason, such as "50123 wrong password", so a test can
    // look for either end.
    const auto closes = [&] {
        QStringList found;
        for (const QString &line : m_log.entries()) {
            const auto match = closed.match(line);
            if (match.hasMatch())
                found.append(match.captured(1) + " " + match.captured(2));
        }
        return found;
    };
    {
        QTcpSocket garbage;
        garbage.connectToHost(
            QHostAddress::LocalHost, quint16(m_eventsPlugin->server()->boundPort()));
        ASSERT_TRUE(garbage.waitForConnected(10000));
        // The system picked this port, and it is the only thing that tells this connection's line
        // from another's, as the address is the same for all.
        const QString port = QString::number(garbage.localPort());
        garbage.write(QByteArray("\xff\xff\xff\x7f", 4) + QByteArray(64, 'x'));
        garbage.waitForBytesWritten(10000);
        // The socket stays open on this side until the scope ends, so the closing has to come from
        // the server. The "^" and the space after the port keep 5012 from matching 50123.
        ASSERT_TRUE(waitFor(
            [&] { return !closes().filter(QRegularExpression("^" + port + " ")).isEmpty(); },
            30000))
            << m_log.entries().join("\n").toStdString();
    }
    // The connection ends before the event is acknowledged, so the script reports "eof c0" in
    // place of "done c0".
    const QStringList refused = deliver({"--password", "guess"});
    EXPECT_TRUE(refused.contains("eof c0")) << refused.join("|").toStdString();
    ASSERT_TRUE(waitFor(
        [&] { return !closes().filter(QRegularExpression(" wrong password$")).isEmpty(); }, 30000))
        << closes().join("\n").toStdString();
    // The category of each line is the address too.
    const QStringList entries = m_log.entries();
    // The two lists run in step, one category for each entry. The entries are copied first, so a
    // line logged in between can only make this list the longer one.
    const QStringList categories = m_log.categories();
    for (int i = 0; i < entries.size(); ++i) {
        if (closed.match(entries.at(i)).hasMatch())
            EXPECT_EQ(categories.value(i), "127.0.0.1") << entries.at(i).toStdString();
    }
}

TEST_F(EventsWithRecordersTest, SourceNamesComeFromTheRecordersSchema)
{
    // Plays the recorder that the server logs in to; the schema it hands out is what the channel
    // names come from.
    nettest::Peer recorder(
        {"recorder", "--login", "admin", "--password", "dvr-pass", "--schema", kSchema},
        "recorderpeer.py");
    // Port 0 means the simulator never came up, and its error output says why.
    ASSERT_NE(recorder.port(), 0) << recorder.errors().toStdString();
    auto configure = send<QTmConfigureDvr>(kDvrs, [&](QTmConfigureDvrReq &r) {
        r.address = QStringLiteral("127.0.0.1");
        r.port = recorder.port();
        r.login = QStringLiteral("admin");
        r.password = QStringLiteral("dvr-pass");
        r.binServer.address = QStringLiteral("127.0.0.1");
    });
    ASSERT_EQ(configure->status(), 1);
    const QTmConfigureDvrRes answer = configure->responseRecord();
    ASSERT_EQ(answer.schema, kSchema);
    // Stored under the id from the answer, with the schema the recorder sent, so events with this
    // id can be matched to its channels.
    addRecorder(answer.dvrId, 0, answer.schema);
    addRecorder("plain", 0, QString());
    ASSERT_TRUE(waitFor([&] {
        return m_controller->containsDvr(answer.dvrId) && m_controller->containsDvr("plain");
    }));

    // given is the name the event is posted with, expected the one it is published with.
    struct Case
    {
        const char *what;
        QString dvrId;
        int source;
        QString given;
        QString expected;
    };
    // Sources count from 0 and the shown channels from 1, so source 1 becomes "C2". After the
    // space comes the event's own name, or else the one from the schema: number 1 there is "Yard".
    // With neither, the space stays at the end, as in "C1 " for source 0.
    const Case cases[] = {
        {"named channel", answer.dvrId, 1, QString(), "C2 Yard"},
        {"unnamed channel", answer.dvrId, 0, QString(), "C1 "},
        {"a name of its own", answer.dvrId, 1, "Front", "C2 Front"},
        {"recorder without schema", "plain", 1, QString(), "C2 "},
        {"unknown recorder", "nowhere", 1, QString(), "C2 "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(publishedAs(c.dvrId, c.source, c.given).sourceName, c.expected) << c.what;
    // Asking the schema never enters a recorder into the device table.
    EXPECT_FALSE(m_app->deviceManager()->deviceIds().contains("nowhere"));
    // This holds for the recorder whose schema did supply a name as well.
    EXPECT_FALSE(m_app->deviceManager()->deviceIds().contains(answer.dvrId));
}

TEST_F(EventsWithRecordersTest, TheSchedulerEventListsTheActiveRecorders)
{
    // Type 0 makes an active recorder and type 1, used below, a passive one.
    addRecorder("r1", 0, kSchema);
    addRecorder("r2", 0, QString());
    addRecorder("passive", 1, QString());
    // The passive recorder is waited for too; otherwise its absence from the list could just mean
    // that it had not arrived yet.
    ASSERT_TRUE(waitFor([&] {
        return m_controller->containsDvr("r1") && m_controller->containsDvr("r2")
            && m_controller->containsDvr("passive");
    }));
    // The item is built by hand with a recording task and no scheduler around it. handleCommand is
    // called directly and has answered when it returns, so no wait is needed.
    RecordingSchedulerTask task;
    QDvrSchedulerEvent item(m_app.get(), &task, nullptr, nullptr, "e");
    QIfHolder<QDvrGetSchedulerEvent> get = qIoCreate<QDvrGetSchedulerEvent>(m_app->ioManager());
    item.handleCommand(get.get());
    ASSERT_EQ(get->status(), 1);
    const QList<QDvrEventDvrItem> list = get->responseRecord().dvrList;
    ASSERT_FALSE(list.isEmpty());
    // "All" first, then the server's own device and the active recorders.
    EXPECT_EQ(list[0].id, "");
    EXPECT_EQ(list[0].name, "All");
    // Looked up by id, since the order after "All" is not part of the check. The loop starts at 1
    // to leave "All" out.
    QMap<QString, QString> names;
    for (int i = 1; i < list.size(); ++i)
        names.insert(list[i].id, list[i].name);
    EXPECT_TRUE(names.contains(kOwner));
    EXPECT_EQ(names.value("r1"), "Recorder r1");
    EXPECT_EQ(names.value("r2"), "Recorder r2");
    EXPECT_FALSE(names.contains("passive"));
    // The server's own device, r1 and r2, and nothing else.
    EXPECT_EQ(names.size(), 3);
}
