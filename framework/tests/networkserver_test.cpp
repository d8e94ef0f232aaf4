/*
 * Tests a listening server over real connections, with client programs run as separate processes.
 * Listening, closing and asking for the bound port go through io.run(), which executes them on the
 * I/O thread and hands the result back. One observer collects the server's state changes and
 * accepted sockets, the other the frames those sockets receive. The tests compare states as
 * numbers: 1 after a successful listen, 2 after a failed one and 3 after close.
 */
#include "framework/msgsocket.h"
#include "framework/networkserver.h"

#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

using namespace nettest;
using tolmarc::test::waitFor;

namespace {

// Owns one server together with its two observers, and both creates and closes the server on the
// I/O thread.
struct ServerFixture
{
    explicit ServerFixture(IoThread &io)
        : io(io)
    {
        server = io.run([&] {
            return QIfHolder<QNetworkServer>(new QNetworkServer(9, io.io(), &observer, &sockets));
        });
    }
    ~ServerFixture()
    {
        // Accepted sockets and the server still hold pointers to the observers, so all of them are
        // closed here, before those members are destroyed.
        io.run([&] {
            for (IfMsgSocket *s : observer.sockets())
                s->close();
            server->close();
            // Drops the fixture's reference on the I/O thread instead of leaving it to the
            // member's destructor on the test thread.
            server = nullptr;
            return 0;
        });
    }
    bool listenOn(const QByteArray &address, qint32 port)
    {
        return io.run([&] { return server->listenOn(address, port); });
    }
    quint16 localPort()
    {
        return io.run([&] { return server->localPort(); });
    }

    // Only borrowed, so the IoThread must outlive the fixture. This also lets two servers share
    // one thread, as the busy port test does.
    IoThread &io;
    RecordingServerObserver observer;
    RecordingObserver sockets;
    QIfHolder<QNetworkServer> server;
};

// Only literal addresses are accepted: "localhost" is not resolved, and the empty and the
// three-part address fail too. Each row gets a fresh fixture, so its state list holds exactly one
// entry, {1} or {2}.
TEST(NetworkServer, ListenOnAddresses)
{
    struct Row
    {
        const char *address;
        bool ok;
    } rows[] = {
        {"127.0.0.1", true},
        {"::", true},
        {"::1", true},
        {"localhost", false},
        {"", false},
        {"1.2.3", false},
        {"0.0.0.0", true},
    };
    IoThread io;
    for (const Row &row : rows) {
        ServerFixture f(io);
        EXPECT_EQ(f.listenOn(row.address, 0), row.ok) << row.address;
        EXPECT_EQ(f.observer.states(), std::vector<qint32> {row.ok ? 1 : 2}) << row.address;
        EXPECT_EQ(f.server->state(), row.ok ? 1 : 2);
        EXPECT_EQ(f.server->errorString().isEmpty(), row.ok) << row.address;
        // port() repeats the requested port, here 0, even though the system picked a real one;
        // localPort() is the call that returns that one.
        EXPECT_EQ(f.server->port(), 0);
    }
}

TEST(NetworkServer, IPv6AnyAddressAlsoAcceptsIPv4)
{
    IoThread io;
    ServerFixture f(io);
    ASSERT_TRUE(f.listenOn("::", 0));
    Peer peer({"client", QString::number(f.localPort()), "frame", "1", "1", "eof"});
    ASSERT_TRUE(waitFor([&] { return f.sockets.frameCount() == 1; }));
}

TEST(NetworkServer, BusyPortFailsWithoutListening)
{
    IoThread io;
    ServerFixture first(io);
    ASSERT_TRUE(first.listenOn("127.0.0.1", 0));
    // The first server keeps this port open while the second one tries to bind it.
    const quint16 port = first.localPort();
    ServerFixture second(io);
    EXPECT_FALSE(second.listenOn("127.0.0.1", port));
    EXPECT_EQ(second.observer.states(), std::vector<qint32> {2}) << "0 straight to 2";
    EXPECT_EQ(second.server->port(), port);
    EXPECT_FALSE(second.server->errorString().isEmpty());
}

TEST(NetworkServer, ConnectionsArriveInOrderWithIdsFromOne)
{
    IoThread io;
    ServerFixture f(io);
    ASSERT_TRUE(f.listenOn("127.0.0.1", 0));
    const QString port = QString::number(f.localPort());
    for (int i = 0; i < 3; ++i) {
        Peer peer({"client", port, "frame", QString::number(10 + i), "0", "close"});
        // Waiting for each client's frame before starting the next makes the order of arrival
        // certain. For i = 0 the frame has type 10 and comes from socket 1, for i = 2 type 12 from
        // socket 3.
        ASSERT_TRUE(waitFor([&] { return f.sockets.frameCount() == size_t(i + 1); }));
        peer.finish();
    }
    // This has to be an assertion, because the loop below indexes the lists.
    ASSERT_EQ(f.observer.sockets().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.observer.sockets()[i]->id(), i + 1);
        EXPECT_EQ(f.observer.socketStates()[i], 2) << "already started when handed over";
        EXPECT_EQ(f.sockets.frames()[i].socketId, i + 1);
        EXPECT_EQ(f.sockets.frames()[i].type, 10 + i);
    }
}

// The state list must read 1, 3 and stay so, and the local port falls back to 0 once the listener
// is closed.
TEST(NetworkServer, CloseReportsClosedAndNothingAfter)
{
    IoThread io;
    ServerFixture f(io);
    ASSERT_TRUE(f.listenOn("127.0.0.1", 0));
    io.run([&] {
        f.server->close();
        return 0;
    });
    EXPECT_EQ(f.observer.states(), (std::vector<qint32> {1, 3}));
    EXPECT_EQ(f.localPort(), 0);
    // The aborted accept changes nothing; a connection attempt is refused.
    Peer peer({"client", "1"});
    peer.finish();
    EXPECT_EQ(f.server->state(), 3);
    EXPECT_EQ(f.observer.states(), (std::vector<qint32> {1, 3}));
}

TEST(NetworkServer, RestartedServerListensAgainAtOnce)
{
    // The server side closes first, which leaves its end of the connection in
    // TIME_WAIT on the listening port; a new server must still bind it.
    IoThread io;
    quint16 port = 0;
    {
        // The block ends the first server's life before the second one binds; the port number is
        // kept outside because the fixture is gone by then.
        ServerFixture f(io);
        ASSERT_TRUE(f.listenOn("127.0.0.1", 0));
        port = f.localPort();
        Peer peer({"client", QString::number(port), "frame", "1", "0", "eof"});
        ASSERT_TRUE(waitFor([&] { return f.sockets.frameCount() == 1; }));
        io.run([&] {
            f.observer.sockets()[0]->close();
            return 0;
        });
        ASSERT_EQ(peer.finish(), 0);
    }
    ServerFixture again(io);
    EXPECT_TRUE(again.listenOn("127.0.0.1", port)) << again.server->errorString().toStdString();
}

} // namespace
