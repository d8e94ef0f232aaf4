// HTTPS with a key and certificate the test makes with openssl, and curl as
// the client.

#include "server/http/tests/httpfixture.h"

#include "server/http/httplistener.h"

#include <QProcess>

using namespace httptest;

namespace {

// True means that the program ran to a normal end, even with a non-zero exit code, which callers
// check separately. If it cannot start or takes more than 60 seconds the result is false, and
// output and exitCode keep their old values.
bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
    int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return false;
    // Error output is appended after all of the standard output, so a comparison with the start of
    // the text sees standard output first.
    if (output)
        *output = process.readAllStandardOutput() + process.readAllStandardError();
    if (exitCode)
        *exitCode = process.exitCode();
    return process.exitStatus() == QProcess::NormalExit;
}

} // namespace

// Makes a fresh key pair per test and fetches through curl. makeKey() has to come before start(),
// so that the server finds the key and certificate in the program's folder.
class HttpTlsTest : public HttpServerTest
{
protected:
    // passphrase: empty for an unencrypted key.
    void makeKey(const QString &passphrase, QFileDevice::Permissions permissions)
    {
        const QString folder = m_fixture.applicationPath();
        const QString key = folder + QStringLiteral("/server.key");
        QStringList args {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("rsa:2048"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
            folder + QStringLiteral("/server.crt"), QStringLiteral("-days"), QStringLiteral("1"),
            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")};
        // Without -nodes openssl would encrypt the key and ask for a passphrase on the terminal.
        // With a passphrase, -passout hands it over so that nothing has to be typed.
        if (passphrase.isEmpty())
            args << QStringLiteral("-nodes");
        else
            args << QStringLiteral("-passout") << QStringLiteral("pass:") + passphrase;
        int code = -1;
        QByteArray output;
        ASSERT_TRUE(run(QStringLiteral("openssl"), args, &output, &code));
        ASSERT_EQ(code, 0) << output.constData();
        // The permissions are set after openssl has written the file, so they do not depend on the
        // mode it chose or on the umask.
        ASSERT_TRUE(QFile::setPermissions(key, permissions));
    }
    // curl's exit code and the body.
    int fetch(QByteArray *body)
    {
        // The -1 remains if curl did not finish, so this case is not taken for success.
        int code = -1;
        // The certificate is self-signed, hence -k. An HTTP error still gives exit code 0 here, as
        // -f is not used, so tests also look for the device list in the body.
        run(QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("-u"),
                QStringLiteral("admin:admin:pass"),
                QStringLiteral("https://127.0.0.1:%1/api/deviceList").arg(m_port)},
            body, &code);
        return code;
    }
};

TEST_F(HttpTlsTest, AnUnencryptedKeyOfTheOwnerServes)
{
    makeKey(QString(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    start({"-httpServer.keyPassphrase", ""}, {{QStringLiteral("httpHTTPS"), true}});
    QByteArray body;
    ASSERT_EQ(fetch(&body), 0) << body.constData();
    EXPECT_TRUE(body.contains("<devices>")) << body.constData();
    EXPECT_TRUE(logged(QStringLiteral("set private key: ")));
    // Plain HTTP gets no answer on the TLS port.
    RawClient plain(m_port);
    plain.send(RawClient::request("GET", "/api/deviceList", basic("admin", "admin:pass")));
    // The request is not a TLS handshake. The server has to close the connection, or readToClose()
    // would have no result.
    const auto rest = plain.readToClose();
    ASSERT_TRUE(rest.has_value());
    EXPECT_FALSE(rest->contains("<devices>"));
}

TEST_F(HttpTlsTest, AnEncryptedKeyOpensWithThePassphraseOption)
{
    makeKey(QStringLiteral("test-phrase"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The option must repeat the phrase the key was encrypted with; a served request proves that
    // the key was opened with it.
    start({"-httpServer.keyPassphrase", "test-phrase"}, {{QStringLiteral("httpHTTPS"), true}});
    QByteArray body;
    ASSERT_EQ(fetch(&body), 0) << body.constData();
    EXPECT_TRUE(body.contains("<devices>"));
}

TEST_F(HttpTlsTest, AKeyOthersCanReadIsRefused)
{
    // The key is made as in the first test, and only the read rights for group and others differ.
    // These alone must keep TLS from starting, so curl gets no connection it can use.
    makeKey(QString(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther);
    start({"-httpServer.keyPassphrase", ""}, {{QStringLiteral("httpHTTPS"), true}});
    QByteArray body;
    EXPECT_NE(fetch(&body), 0);
    EXPECT_FALSE(body.contains("<devices>"));
    EXPECT_TRUE(logged(QStringLiteral("private key refused, it can be read by group or others")));
    EXPECT_TRUE(logged(QStringLiteral("Cannot start TLS")));
}

// A TLS peer that stops: before the handshake, inside it, or with half a
// request. Each is closed at the read time-out; only the last gets a reply.
TEST_F(HttpTlsTest, ConnectionsThatStopAreClosedAtTheReadTimeOut)
{
    makeKey(QString(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A limit of 300 ms keeps the four cases short, as each one has to wait for the time-out.
    start({"-httpServer.keyPassphrase", "", "-httpServer.readRequestTimeout", "300"},
        {{QStringLiteral("httpHTTPS"), true}});
    // The expected text is compared as a prefix. The "hello" entry therefore accepts whatever
    // follows "closed ", while the others fix the next characters too.
    const struct
    {
        const char *mode;
        const char *expected;
    } cases[] = {
        {"none", "closed 0"},
        {"partial-hello", "closed 0"},
        {"hello", "closed "},
        {"half-request", "closed HTTP/1.1 408 request timeout"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        QByteArray output;
        int code = -1;
        ASSERT_TRUE(run(QStringLiteral(TOLMARC_PYTHON),
            {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/tls_idle_peer.py"),
                QString::number(m_port), QString::fromLatin1(c.mode), QStringLiteral("10")},
            &output, &code));
        EXPECT_EQ(code, 0) << output.constData();
        EXPECT_TRUE(output.startsWith(c.expected)) << output.constData();
    }
    EXPECT_TRUE(logged(QStringLiteral("Closing connection: no TLS handshake in time")));
    // A count of zero shows that the server has also dropped its own record of the four
    // connections, not just closed their sockets.
    EXPECT_TRUE(tolmarc::test::waitFor(
        [&] { return m_http->status()->state2() == QStringLiteral("0 connected clients."); }));
}

// Connections that never start TLS do not keep a client out while they
// last: at the cap the oldest of them gives way.
TEST_F(HttpTlsTest, IdleConnectionsAtTheCapGiveWayToARealClient)
{
    // Client and server run in one process, so each connection takes two descriptors: 2 * 1000,
    // plus 200 for everything else, makes 2200.
    ASSERT_GE(QCorePluginHttp::raiseOpenFileLimit(), 2 * HttpListener::kMaxConnections + 200);
    makeKey(QString(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The two-minute limit keeps the read time-out from closing idle connections during the test,
    // so that a closed one can be put down to the cap.
    start({"-httpServer.keyPassphrase", "", "-httpServer.readRequestTimeout", "120000"},
        {{QStringLiteral("httpHTTPS"), true}});
    std::vector<std::unique_ptr<RawClient>> idle;
    while (idle.size() < size_t(HttpListener::kMaxConnections)) {
        idle.push_back(std::make_unique<RawClient>(m_port));
        ASSERT_TRUE(idle.back()->isConnected()) << idle.size();
    }
    // A connect can succeed while the connection still waits in the system's queue. The status
    // shows that the server itself has taken all 1000.
    ASSERT_TRUE(tolmarc::test::waitFor(
        [&] { return m_http->status()->state2() == QStringLiteral("1000 connected clients."); },
        60000))
        << m_http->status()->state2().toStdString();
    QByteArray body;
    // This is connection 1001, and it is served although none of the idle clients has left.
    ASSERT_EQ(fetch(&body), 0) << body.constData();
    EXPECT_TRUE(body.contains("<devices>")) << body.constData();
    // The first idle connection made room; the others are still there.
    EXPECT_TRUE(idle.front()->readToClose(5000).has_value());
    EXPECT_TRUE(idle.back()->isConnected());
    EXPECT_TRUE(logged(QStringLiteral("the oldest one without a TLS handshake gives way")));
}
