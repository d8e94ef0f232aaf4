// The plug-in, its server thread and the connections, over loopback.

#include "server/http/tests/httpfixture.h"

#include "server/base/listeneroptions.h"

#include "framework/cmd.h"
#include "messages/http_messages/httpmessages.h"

using namespace httptest;

namespace {

const QString kConfigPath = QStringLiteral("object.network.http..tolmarc");

} // namespace

TEST_F(HttpServerTest, DefaultsLeaveTheServerOff)
{
    // The last argument is false in the starts that are expected to end without an open port.
    start({}, {{QStringLiteral("httpEnabled"), QStringLiteral("0")}}, false);
    IfSettings *group = nullptr;
    ASSERT_TRUE(m_app->settingsManager()->coreGroup(QStringLiteral("HttpConfig"), &group));
    QIfHolder<IfSettings> held = QIfHolder<IfSettings>::adopt(group);
    // The keys are removed after the start and before the command, so the values checked below are
    // those used when nothing is stored.
    held->removeKeys();
    held->sync();
    auto get = qIoCreate<QHttpGetConfiguration>(m_app->ioManager());
    ASSERT_EQ(runCommand(kConfigPath, get, "admin"), 1);
    const QHttpGetConfigurationResponse &response = get->responseRecord();
    EXPECT_EQ(response.configuration.port, 8080);
    EXPECT_FALSE(response.configuration.isEnabled);
    EXPECT_FALSE(response.configuration.api);
    EXPECT_TRUE(response.configuration.www);
    EXPECT_FALSE(response.configuration.https);
    EXPECT_EQ(response.state1, QStringLiteral("HTTP server turned off."));
    EXPECT_EQ(response.state2, QString());
}

TEST_F(HttpServerTest, ConfigurationCommandsNeedTheAdministrator)
{
    start();
    auto get = qIoCreate<QHttpGetConfiguration>(m_app->ioManager());
    EXPECT_EQ(runCommand(kConfigPath, get, "op"), 4);
    // The request keeps its default record, in which the server is not enabled. Had it been
    // carried out, the server would have stopped, so the 200 below shows that nothing was applied.
    auto set = qIoCreate<QHttpSetConfiguration>(m_app->ioManager());
    EXPECT_EQ(runCommand(kConfigPath, set, "op"), 4);
    // The refused change left the server running.
    EXPECT_EQ(call("GET", "/api/deviceList")->status, 200);
}

TEST_F(HttpServerTest, SetConfigurationStopsAndRestarts)
{
    start();
    // This connection is used once and then left open, so that stopping the server has a live
    // client to close.
    RawClient open(m_port);
    ASSERT_EQ(open.exchange("GET", "/api/deviceList", basic("admin", "admin:pass"))->status, 200);

    auto off = qIoCreate<QHttpSetConfiguration>(m_app->ioManager());
    // isEnabled is not set and stays false, which is what turns the server off. Port 0 lets the
    // system choose a free port at the next start.
    off->requestRecord().configuration.port = 0;
    off->requestRecord().configuration.interfaceAddr = QStringLiteral("127.0.0.1");
    ASSERT_EQ(runCommand(kConfigPath, off, "admin"), 1);
    // This text has no full stop, unlike the one for a server that was off from the start. Both
    // are compared exactly.
    EXPECT_EQ(m_http->status()->state1(), QStringLiteral("HTTP server turned off"));
    // A value means that the connection was really closed: stopping does not leave idle clients
    // hanging.
    EXPECT_TRUE(open.readToClose().has_value());
    EXPECT_TRUE(logged(QStringLiteral("Configuration changed (HttpSetConfiguration)")));

    auto on = qIoCreate<QHttpSetConfiguration>(m_app->ioManager());
    on->requestRecord().configuration = off->requestRecord().configuration;
    on->requestRecord().configuration.isEnabled = true;
    on->requestRecord().configuration.api = false;
    ASSERT_EQ(runCommand(kConfigPath, on, "admin"), 1);
    // The restart may bind another port, so the old number must be replaced before the next
    // request.
    m_port = waitForPort();
    ASSERT_NE(m_port, 0);
    // The request carries no credentials and still gets 403, not the 401 that bad credentials get
    // elsewhere: a switched-off API is reported first.
    EXPECT_EQ(call("GET", "/api/deviceList", {})->status, 403);
    auto get = qIoCreate<QHttpGetConfiguration>(m_app->ioManager());
    ASSERT_EQ(runCommand(kConfigPath, get, "admin"), 1);
    EXPECT_TRUE(get->responseRecord().configuration.isEnabled);
    EXPECT_FALSE(get->responseRecord().configuration.api);
    EXPECT_EQ(get->responseRecord().configuration.interfaceAddr, QStringLiteral("127.0.0.1"));
}

TEST_F(HttpServerTest, APortInUseIsReported)
{
    // The system picks a free port, and this server holds it until the test ends, so the plug-in's
    // attempt to bind it must fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    start({}, {{QStringLiteral("httpPort"), int(taken.serverPort())}}, false);
    ASSERT_EQ(m_port, 0);
    const QString expected
        = QStringLiteral("Listener: Cannot bind on port %1").arg(taken.serverPort());
    // The state is polled because the listener reports from the server thread.
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return m_http->status()->state1() == expected; }));
    EXPECT_FALSE(m_http->status()->state2().isEmpty());
    // The error line names the port and what moves it; the start waited for it.
    EXPECT_TRUE(logged(QStringLiteral("ERROR: cannot listen on port %1").arg(taken.serverPort())));
    EXPECT_TRUE(logged(QStringLiteral("httpPort and httpInterface of the settings group")));
    EXPECT_EQ(qListenerSummary(m_app.get()),
        QStringLiteral("Not listening: Http server (port %1)").arg(taken.serverPort()));
}

TEST_F(HttpServerTest, KeepAliveAndClose)
{
    start({"-httpServer.keepAliveTimeout", "500"});
    RawClient c(m_port);
    ASSERT_EQ(c.exchange("GET", "/api/deviceList", basic("admin", "admin:pass"))->status, 200);
    // The second exchange on the same connection shows that the first answer left it open.
    ASSERT_EQ(c.exchange("GET", "/api/commandList", basic("admin", "admin:pass"))->status, 200);
    // Idle after the answer: 408 and closed.
    const auto rest = c.readToClose();
    ASSERT_TRUE(rest.has_value());
    // The comparison covers everything that was still to be read, so it also shows that the two
    // answers left no stray bytes behind.
    EXPECT_EQ(
        *rest, "HTTP/1.1 408 request timeout\r\nConnection: close\r\n\r\nRequest timeout\r\n");

    for (const QByteArray &value : {QByteArray("close"), QByteArray("CLOSE")}) {
        RawClient closing(m_port);
        const auto reply = closing.exchange("GET", "/api/deviceList", basic("admin", "admin:pass"),
            {}, "Connection: " + value + "\r\n");
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, 200);
        const auto after = closing.readToClose(5000);
        ASSERT_TRUE(after.has_value()) << value.constData();
        // The keep-alive limit would close this connection too, but with a 408 text. Only an empty
        // rest shows that the Connection header closed it, and the second value shows that its
        // case does not matter.
        EXPECT_TRUE(after->isEmpty());
    }

    // Two requests sent at once are answered in order.
    RawClient pipelined(m_port);
    pipelined.send(RawClient::request("GET", "/api/deviceList", basic("admin", "admin:pass"))
        + RawClient::request("GET", "/api/nothing", basic("admin", "admin:pass"), "x"));
    EXPECT_EQ(pipelined.read()->status, 200);
    EXPECT_EQ(pipelined.read()->status, 404);

    // Many at once, answered at once, later (a command) and refused in turn,
    // more than one turn of the server takes: all in order, and the
    // connection stays.
    const QByteArray admin = basic("admin", "admin:pass");
    // Each request is paired with the status it must get. The command finishes later than its
    // neighbours, so the answers to the requests behind it have to wait for it.
    const QList<QPair<QByteArray, int>> mixed {
        {RawClient::request("GET", "/api/deviceList", admin), 200},
        {RawClient::request("POST", "/api/HttpGetConfiguration?object=object.network.http", admin,
             "<HttpGetConfigurationRequest/>"),
            200},
        {RawClient::request("GET", "/api/nothing", admin, "x"), 404},
        {RawClient::request("GET", "/api/commandList", "Basic eA=="), 401},
    };
    QByteArray burst;
    QList<int> expected;
    // Forty requests are ten rounds of the four. Request 37, for example, is 37 % 4 = 1, the
    // command, and expects 200.
    for (int i = 0; i < 40; ++i) {
        burst += mixed.at(i % mixed.size()).first;
        expected.append(mixed.at(i % mixed.size()).second);
    }
    pipelined.send(burst);
    for (int i = 0; i < expected.size(); ++i) {
        const auto reply = pipelined.read();
        ASSERT_TRUE(reply.has_value()) << i;
        EXPECT_EQ(reply->status, expected.at(i)) << i;
    }
    // Neither the 404 nor the 401 answers closed the connection. This exchange has to follow
    // within the 500 ms of keep-alive set at the start.
    EXPECT_EQ(pipelined.exchange("GET", "/api/deviceList", admin)->status, 200);
}

TEST_F(HttpServerTest, SilentAndSlowClientsTimeOut)
{
    start({"-httpServer.readRequestTimeout", "400"});
    // Not a single byte is sent, so the time limit has to run from the connection itself and not
    // from the start of a request.
    RawClient silent(m_port);
    const auto text = silent.readToClose();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(
        *text, "HTTP/1.1 408 request timeout\r\nConnection: close\r\n\r\nRequest timeout\r\n");
    EXPECT_TRUE(logged(QStringLiteral("Http server: Socket timeout")));

    RawClient partial(m_port);
    // The blank line that ends the headers never comes, so the request stays incomplete although
    // each line is valid.
    partial.send("GET /api/deviceList HTTP/1.1\r\nHost: x\r\n");
    EXPECT_TRUE(partial.readToClose()->startsWith("HTTP/1.1 408"));
}

TEST_F(HttpServerTest, MalformedRequestsAreAnsweredAndClosed)
{
    start();
    const QByteArray bad
        = "HTTP/1.1 400 bad request\r\nConnection: close\r\n\r\n400 Bad request\r\n";
    const QByteArray large
        = "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";
    // Whole texts are compared, so the well-formed GET behind the bad length must not get an
    // answer of its own. The lengths of 16000 and more come without a body: the refusal rests on
    // the announced number and does not wait for the bytes.
    const QList<QPair<QByteArray, QByteArray>> cases {
        {"GET /api/deviceList\r\n\r\n", bad},
        {"POST /api/x HTTP/1.1\r\nContent-Length: abc\r\n\r\nGET / HTTP/1.1\r\n\r\n", bad},
        {"POST /api/x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", bad},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(17000, 'a') + "\r\n\r\n", large},
        {"POST / HTTP/1.1\r\nContent-Length: 16000\r\n\r\n", large},
        {"POST /api/x HTTP/1.1\r\nContent-Length: 16001\r\n\r\n", large},
        {"POST /api/x HTTP/1.1\r\nContent-Length: 123456789012345678901234\r\n\r\n", large},
    };
    for (const auto &c : cases) {
        // Each case needs a new connection, because the server closes the old one after refusing.
        RawClient client(m_port);
        client.send(c.first);
        const auto text = client.readToClose();
        ASSERT_TRUE(text.has_value()) << c.first.left(40).constData();
        // The label is cut to 40 bytes because one of the requests is over 17000 bytes long.
        EXPECT_EQ(*text, c.second) << c.first.left(40).constData();
    }
    // The server still answers.
    EXPECT_EQ(call("GET", "/api/deviceList")->status, 200);
}
