// The console's path to a recorder through the real server: the program
// Tolmarc (its message proxy, user manager and recorder list), the real
// recorder stand-in registered as the demo registers it (scripts/demo-setup),
// a login of the demo user as the console makes it (QTolmarcConnection), and
// the plug-in's connection through the proxy with the temporary account
// that the login handed out. The recorder goes away for longer than the
// account's expiry time (made short by the server's option) and comes back:
// its pictures return without a new login.

#include "videoserver/tests/standin.h"

#include "framework/cmdclient.h"
#include "framework/cmddispatchframes.h"
#include "framework/tolmarcconnection.h"
#include "messages/scheduler_messages/schedulermessages.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tolmarc::test;
using namespace videoservertest;

namespace {

// A free loopback port whose next port is free too (the command port and the
// proxy's, the recorder's video and command ports).
int freePortPair()
{
    for (int tries = 0; tries < 50; ++tries) {
        QTcpServer first;
        QTcpServer second;
        if (first.listen(QHostAddress::LocalHost, 0)
            && second.listen(QHostAddress::LocalHost, first.serverPort() + 1))
            return first.serverPort();
    }
    return 0;
}

int freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// The program in an application folder of its own, on the given ports.
class Server
{
public:
    Server(const QString &folder, int commandPort, int localPort, const QStringList &options)
    {
        const QFileInfo built(QStringLiteral(TOLMARC_SERVER_PROGRAM));
        const QString program = folder + "/Tolmarc";
        if (::link(QFile::encodeName(built.filePath()).constData(),
                QFile::encodeName(program).constData())
            != 0)
            QFile::copy(built.filePath(), program);
        QFile::link(built.path() + "/coreplugins", folder + "/coreplugins");
        for (const QFileInfo &data : QDir(built.path()).entryInfoList({"*.xml"}, QDir::Files))
            QFile::copy(data.filePath(), folder + "/" + data.fileName());
        QFile ini(folder + "/core.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return;
        ini.write(QStringLiteral("[CORE]\ntolmarc.port=%1\ntolmarc.interface=127.0.0.1\n"
                                 "tolmarc.localPort=%2\ntolmarc.proxyPort=%3\n"
                                 "dvrEvents.port=0\ndvrEvents.interface=127.0.0.1\n")
                      .arg(commandPort)
                      .arg(localPort)
                      .arg(commandPort + 1)
                      .toUtf8());
        ini.close();
        QDir(folder).mkpath("home");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", folder + "/home");
        env.remove("NOTIFY_SOCKET");
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, QStringList {"-c"} + options);
        // Its output comes in blocks through the pipe: the port tells.
        QDeadlineTimer deadline(60000);
        while (
            !m_listening && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(localPort));
            m_listening = probe.waitForConnected(200);
            if (!m_listening)
                m_process.waitForReadyRead(200);
        }
    }
    ~Server()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    bool listening() const { return m_listening; }
    QString log()
    {
        m_log += QString::fromLocal8Bit(m_process.readAll());
        return m_log;
    }

private:
    QProcess m_process;
    QString m_log;
    bool m_listening = false;
};

// The stand-in and the server with the recorder registered as the demo
// does it, and the demo user's login to the server as the console makes it.
struct Installation
{
    QTemporaryDir folder;
    std::unique_ptr<StandIn> recorder;
    std::unique_ptr<Server> server;
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> console;
    QTolmarcConnection *login = nullptr; // owned by the plug-in manager
    int commandPort = 0;

    // Empty when all went well, else what did not.
    QString start(const QString &recorderLines, const QStringList &serverOptions)
    {
        const QString clip = makeClip(folder.path());
        const int recorderPort = freePortPair();
        if (clip.isEmpty() || recorderPort == 0)
            return "no clip or ports";
        QDir(folder.path()).mkpath("recorder");
        recorder = std::make_unique<StandIn>(
            folder.path() + "/recorder", QStringList {clip}, recorderPort, recorderLines);
        if (recorder->port() != recorderPort)
            return recorder->log();
        commandPort = freePortPair();
        const int localPort = freePort();
        QDir(folder.path()).mkpath("server");
        server = std::make_unique<Server>(
            folder.path() + "/server", commandPort, localPort, serverOptions);
        if (!server->listening())
            return server->log();
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(QStringLiteral(TOLMARC_SOURCE_DIR "/scripts/demo-setup"),
            {"--local-port", QString::number(localPort), "--recorder-port",
                QString::number(recorderPort), "--login", "fail-admin", "--password", "fail-pw",
                "--user-password", "demo-pw", "--http-port", QString::number(freePort())});
        if (!setup.waitForFinished(60000) || setup.exitCode() != 0)
            return setup.readAll() + server->log() + recorder->log();
        console = fixture.make();
        registerSchedulerMessages(console->ioManager());
        login = new QTolmarcConnection(QStringLiteral("tolmarc"));
        if (!console->pluginManagerObject().addPlugin(login))
            return "no login plug-in";
        console->initApplication();
        login->connect(QStringLiteral("127.0.0.1"), commandPort, "demo", "demo-pw", 0);
        if (!waitFor([&] { return login->state() == QCmdClient::Connected; }, 30000))
            return server->log();
        return {};
    }
    ~Installation()
    {
        if (!console)
            return;
        login->disconnect();
        console->exitApplication();
    }
    // Runs a command on the server's object; its result code, -1 when it
    // did not finish.
    template <class Cmd>
    qint32 run(const QString &path, const typename Cmd::Request &request,
        typename Cmd::Response *response = nullptr)
    {
        QIfHolder<Cmd> command = qIoCreate<Cmd>(console->ioManager());
        auto proxy = console->objectManager()->object<IfObjectProxy>(path);
        if (!command || !proxy)
            return -1;
        command->requestRecord() = request;
        proxy->request(command.get());
        if (!waitFor([&] { return command->isFinished(); }, 30000))
            return -1;
        if (response)
            *response = command->responseRecord();
        return command->status();
    }
};

} // namespace

// The server's task scheduler reaches the recorder's alarm inputs and relay
// outputs through the plug-in: the forms of its input event and output
// action list them, a Set without an output is refused, and a server task
// "input 1 -> output 1" switches the stand-in's output while the input is on.
TEST(VideoServerRealServer, AServerTaskSwitchesTheRecordersOutputWhileItsInputIsOn)
{
    Installation setup;
    const QString failed
        = setup.start("inputs=1\noutputs=1\ninput.0.name=Door\noutput.0.name=Siren\n", {});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    const QString scheduler = QStringLiteral("scheduler..tolmarc");
    const QString input = QStringLiteral("input..live..0..%1..0").arg(kDvr);
    const QString output = QStringLiteral("output..live..0..%1..0").arg(kDvr);

    QSchedulerSetTaskItemReq task;
    task.info.id = "io-task";
    task.info.name = "Door siren";
    task.info.status = true;
    ASSERT_EQ(setup.run<QSchedulerSetTaskItem>(scheduler, task), 1);
    QSchedulerAddEventRes event;
    ASSERT_EQ(
        setup.run<QSchedulerAddEvent>(scheduler, {task.info.id, "SchedulerInputEvent"}, &event), 1);
    QSchedulerAddActionRes action;
    ASSERT_EQ(
        setup.run<QSchedulerAddAction>(scheduler, {task.info.id, "SchedulerOutputAction"}, &action),
        1);

    // The forms' lists: the recorder's channels under their names.
    QSchedulerGetOutputActionRes outputs;
    ASSERT_EQ(
        setup.run<QSchedulerGetOutputAction>(scheduler, {task.info.id, action.actionId}, &outputs),
        1);
    EXPECT_TRUE(outputs.outputs.contains(output)) << outputs.outputs.toStdString();
    EXPECT_TRUE(outputs.outputs.contains("Siren")) << outputs.outputs.toStdString();
    QSchedulerGetInputEventRes inputs;
    ASSERT_EQ(
        setup.run<QSchedulerGetInputEvent>(scheduler, {task.info.id, event.eventId}, &inputs), 1);
    EXPECT_TRUE(inputs.inputs.contains(input)) << inputs.inputs.toStdString();

    // Without an output: refused.
    QSchedulerSetOutputActionReq set {task.info.id, action.actionId, QString(), 1, false};
    EXPECT_EQ(setup.run<QSchedulerSetOutputAction>(scheduler, set), 2);
    set.output = output;
    ASSERT_EQ(setup.run<QSchedulerSetOutputAction>(scheduler, set), 1);
    ASSERT_EQ(setup.run<QSchedulerSetInputEvent>(
                  scheduler, QSchedulerSetInputEventReq {task.info.id, event.eventId, input, 0}),
        1);

    // The input goes on (tried again until the server's links to the
    // recorder are up), the output follows; the input goes off, the output
    // goes off a second later.
    QFile control(setup.folder.path() + "/recorder/control");
    auto say = [&](const char *line) {
        ASSERT_TRUE(control.open(QIODevice::Append));
        control.write(line);
        control.close();
    };
    bool on = false;
    for (int tries = 0; tries < 20 && !on; ++tries) {
        say("input 0 on\n");
        on = waitFor([&] { return setup.recorder->count("Output 0 (Siren) on") > 0; }, 2000);
        if (!on)
            say("input 0 off\n");
    }
    ASSERT_TRUE(on) << setup.recorder->log().toStdString() << setup.server->log().toStdString();
    EXPECT_EQ(setup.recorder->count("Output 0 (Siren) off"), 0);
    say("input 0 off\n");
    EXPECT_TRUE(waitFor([&] { return setup.recorder->count("Output 0 (Siren) off") > 0; }, 10000))
        << setup.recorder->log().toStdString();
    EXPECT_EQ(setup.recorder->count("Output 0 (Siren) on"), 1);
}

TEST(VideoServerRealServer, ThePicturesComeBackAfterAnOutageLongerThanTheAccountExpiry)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString clip = makeClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    const int recorderPort = freePortPair();
    ASSERT_GT(recorderPort, 0);
    QDir(folder.path()).mkpath("recorder");
    auto recorder
        = std::make_unique<StandIn>(folder.path() + "/recorder", QStringList {clip}, recorderPort);
    ASSERT_EQ(recorder->port(), recorderPort) << recorder->log().toStdString();

    const int commandPort = freePortPair();
    const int localPort = freePort();
    ASSERT_GT(commandPort, 0);
    QDir(folder.path()).mkpath("server");
    // Temporary accounts unused for a second expire.
    Server server(
        folder.path() + "/server", commandPort, localPort, {"-user.expirationTime1", "1"});
    ASSERT_TRUE(server.listening()) << server.log().toStdString();

    QProcess setup;
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.start(QStringLiteral(TOLMARC_SOURCE_DIR "/scripts/demo-setup"),
        {"--local-port", QString::number(localPort), "--recorder-port",
            QString::number(recorderPort), "--login", "fail-admin", "--password", "fail-pw",
            "--user-password", "demo-pw", "--http-port", QString::number(freePort())});
    ASSERT_TRUE(setup.waitForFinished(60000))
        << setup.readAll().toStdString() << server.log().toStdString()
        << recorder->log().toStdString();
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAll().toStdString() << server.log().toStdString();

    // The console's login: the temporary account and the proxy's place.
    AppFixture fixture({qFrameworkAppModule(), qMediaAppModule()});
    std::unique_ptr<QApp> console = fixture.make();
    auto *login = new QTolmarcConnection(QStringLiteral("tolmarc"));
    ASSERT_TRUE(console->pluginManagerObject().addPlugin(login));
    console->initApplication();
    login->connect(QStringLiteral("127.0.0.1"), commandPort, "demo", "demo-pw", 0);
    ASSERT_TRUE(waitFor([&] { return login->state() == QCmdClient::Connected; }, 30000))
        << server.log().toStdString();
    ASSERT_FALSE(login->dvrLogin().isEmpty());
    ASSERT_GT(login->proxyPort(), 0);
    const QString address = makeProxyAddress(login->proxyAddress(), kDvr, 1);
    const QRecorderEndpoint link {
        address, login->proxyPort(), login->dvrLogin(), login->dvrPassword()};
    {
        Plugin plugin(Plugin::Links {link, link}, 1);
        ASSERT_TRUE(plugin.started());
        ASSERT_TRUE(plugin.moving(0, 30000)) << plugin.log().toStdString();

        // Away for several times the expiry, with every link closed.
        EXPECT_TRUE(recorder->stop());
        ASSERT_TRUE(waitFor([&] { return plugin.status(0) == kNotConnected; }));
        EXPECT_FALSE(waitFor([] { return false; }, 3000));
        recorder = std::make_unique<StandIn>(
            folder.path() + "/recorder", QStringList {clip}, recorderPort);
        ASSERT_EQ(recorder->port(), recorderPort) << recorder->log().toStdString();
        QElapsedTimer back;
        back.start();
        EXPECT_TRUE(plugin.moving(0, 10000))
            << plugin.log().toStdString() << server.log().toStdString();
        EXPECT_LT(back.elapsed(), 10000);
        EXPECT_FALSE(server.log().contains("expired (unused user)")) << server.log().toStdString();
    }
    login->disconnect();
    console->exitApplication();
}
