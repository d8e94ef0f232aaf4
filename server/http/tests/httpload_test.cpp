// The connection cap under load: 1000 open connections, a stream whose
// reader stalls, malformed requests, and the server still answering.

#include "server/http/tests/httpfixture.h"

#include "messages/user_messages/usermessages.h"

#include <QFile>

using namespace httptest;

namespace {

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

TEST_F(HttpServerTest, AThousandConnectionsAndOneMoreRefused)
{
    // Both ends of every connection live in this process.
    ASSERT_GE(QCorePluginHttp::raiseOpenFileLimit(), 2 * 1000 + 200);
    start({"-httpServer.readRequestTimeout", "120000", "-httpServer.keepAliveTimeout", "120000"});
    const QByteArray admin = basic("admin", "admin:pass");

    std::vector<std::unique_ptr<RawClient>> clients;
    // The first one watches the test object's messages and stops reading.
    clients.push_back(client());
    clients.back()->socket().setReadBufferSize(4096);
    clients.back()->send(RawClient::request("GET", "/api/monitor?object=object.test", admin));
    const qint64 before = residentKb();
    while (clients.size() < 1000) {
        clients.push_back(client());
        ASSERT_TRUE(clients.back()->isConnected()) << clients.size();
    }
    ASSERT_TRUE(tolmarc::test::waitFor(
        [&] { return m_http->status()->state2() == QStringLiteral("1000 connected clients."); },
        60000))
        << m_http->status()->state2().toStdString();

    RawClient refused(m_port);
    const auto text = refused.readToClose();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
        "HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\n"
        "Too many connections\r\n");
    EXPECT_EQ(m_http->status()->state2(), QStringLiteral("1000 connected clients."));

    // Messages pile up in front of the stalled reader until they are dropped.
    auto message = qIoCreate<QUserImpersonate>(m_app->ioManager());
    message->dataRecord().userData.user.login = QString(2000, QLatin1Char('m'));
    ASSERT_TRUE(tolmarc::test::waitFor(
        [&] {
            for (int i = 0; i < 50; ++i)
                onCore([&] { m_object->observer().publish(message.get()); });
            return logged(QStringLiteral("Message buffer overflow !"));
        },
        60000));

    // Malformed requests on some connections, requests on others.
    for (size_t i = 1; i < 11; ++i)
        clients[i]->send("GET /broken\r\n\r\n");
    for (size_t i = 11; i < 61; ++i)
        clients[i]->send(RawClient::request("GET", "/api/deviceList", admin));
    for (size_t i = 1; i < 11; ++i)
        EXPECT_TRUE(clients[i]->readToClose()->startsWith("HTTP/1.1 400 bad request")) << i;
    for (size_t i = 11; i < 61; ++i) {
        const auto reply = clients[i]->read();
        ASSERT_TRUE(reply.has_value()) << i;
        EXPECT_EQ(reply->status, 200) << i;
    }
    // The freed places take new connections.
    ASSERT_TRUE(tolmarc::test::waitFor(
        [&] { return m_http->status()->state2() == QStringLiteral("990 connected clients."); }));
    EXPECT_EQ(call("GET", "/api/deviceList", admin)->status, 200);

    const qint64 after = residentKb();
    std::cout << "resident memory for 1000 connections and the stalled stream: "
              << (after - before) / 1024 << " MiB" << std::endl;
    EXPECT_LT(after - before, 1024 * 1024);
}
