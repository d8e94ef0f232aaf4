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

} // namespace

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
