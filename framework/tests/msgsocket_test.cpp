#include "framework/msgsocket.h"
#include "framework/networkserver.h"

#include "tests/support/framework/nettestsupport.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace nettest;
using tolmarc::test::waitFor;

namespace {

QByteArray pattern(int n)
{
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char(i % 251);
    return out;
}

QString crcLine(qint32 type, const QByteArray &body)
{
    const quint32 crc = crc32(body);
    return QStringLiteral("frame %1 %2 %3")
        .arg(type)
        .arg(body.size())
        .arg(crc, 8, 16, QLatin1Char('0'));
}

// A message server on 127.0.0.1 with an ephemeral port, run on the I/O thread.
struct Server
{
    Server(IoThread &io, IfMsgSocketObserver *socketObserver = nullptr)
        : io(io)
    {
        server = io.run([&] {
            return QIfHolder<QNetworkServer>(
                new QNetworkServer(1, io.io(), &observer, socketObserver));
        });
        port = io.run([&] {
            server->listenOn("127.0.0.1", 0);
            return server->localPort();
        });
    }
    ~Server()
    {
        io.run([&] {
            for (IfMsgSocket *s : observer.sockets())
                s->close();
            server->close();
            server = nullptr;
            return 0;
        });
    }
    IfMsgSocket *socket(size_t i)
    {
        waitFor([&] { return observer.sockets().size() > i; });
        return observer.sockets().size() > i ? observer.sockets()[i] : nullptr;
    }

    IoThread &io;
    RecordingServerObserver observer;
    QIfHolder<QNetworkServer> server;
    quint16 port = 0;
};

struct Client
{
    Client(IoThread &io)
        : io(io)
    {
        socket
            = io.run([&] { return QIfHolder<QMsgSocket>(new QMsgSocket(3, io.io(), &observer)); });
    }
    ~Client()
    {
        io.run([&] {
            socket->close();
            socket = nullptr;
            return 0;
        });
    }
    bool write(qint32 type, const QByteArray &body)
    {
        return io.run([&] { return socket->write(type, body.constData(), qint32(body.size())); });
    }
    void connect(quint16 port)
    {
        io.run([&] {
            socket->connectTo("127.0.0.1", port);
            return 0;
        });
    }

    IoThread &io;
    RecordingObserver observer;
    QIfHolder<QMsgSocket> socket;
};

// A listening socket of the test's own on a free loopback port, with a
// receive buffer of the size: the kernel completes a connection to it before
// any accept, and the small buffer soon fills. -1 when it cannot be made.
int smallListener(int receiveBuffer, quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 1) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

TEST(MsgSocket, ClientSendsFramesWrittenWhileConnectingAndReadsTheEcho)
{
    IoThread io;
    Peer peer({"server", "--echo"});
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    Client client(io);
    // Connect and write in one turn of the network thread, so the connection
    // cannot complete in between: the state is told on the caller's thread, and
    // the frames wait in the buffer until the connection is made.
    std::vector<qint32> statesAtConnect;
    const bool written = io.run([&] {
        client.socket->connectTo("127.0.0.1", peer.port());
        statesAtConnect = client.observer.states();
        const QByteArray small = pattern(100), large = pattern(70000);
        return client.socket->write(5, nullptr, 0)
            && client.socket->write(7, small.constData(), qint32(small.size()))
            && client.socket->write(9, large.constData(), qint32(large.size()));
    });
    EXPECT_EQ(statesAtConnect, std::vector<qint32> {1}) << "told on the caller's thread";
    ASSERT_TRUE(written);

    ASSERT_TRUE(waitFor([&] { return client.observer.frameCount() == 3; }));
    const std::vector<Frame> frames = client.observer.frames();
    EXPECT_EQ(frames[0].type, 5);
    EXPECT_TRUE(frames[0].body.isEmpty());
    EXPECT_EQ(client.observer.nullBodies(), 1);
    EXPECT_EQ(frames[1].body, pattern(100));
    EXPECT_EQ(frames[2].type, 9);
    EXPECT_EQ(frames[2].body, pattern(70000));
    EXPECT_EQ(frames[2].socketId, 3);
    EXPECT_EQ(client.observer.states(), (std::vector<qint32> {1, 2}));
    EXPECT_EQ(io.run([&] { return client.socket->peerAddress(); }), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(io.run([&] { return client.socket->peerPort(); }), peer.port());
}

// A burst on a connected socket: every frame after the first lands right
// after the previous one in the send buffer, the path that copies small
// bodies itself. Each length from 1 to 300 bytes, with bytes that depend on
// the length, must come back from the echo peer as it went.
TEST(MsgSocket, FramesOfEverySmallLengthArriveIntact)
{
    IoThread io;
    Peer peer({"server", "--echo"});
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    Client client(io);
    client.connect(peer.port());
    ASSERT_TRUE(waitFor([&] { return client.observer.states() == std::vector<qint32> {1, 2}; }));
    const auto body = [](int n) {
        QByteArray out(n, '\0');
        for (int i = 0; i < n; ++i)
            out[i] = char((i * 7 + n) % 251);
        return out;
    };
    constexpr int kLongest = 300;
    ASSERT_TRUE(io.run([&] {
        bool ok = true;
        for (int n = 1; n <= kLongest; ++n) {
            const QByteArray b = body(n);
            ok = client.socket->write(n, b.constData(), n) && ok;
        }
        return ok;
    }));
    ASSERT_TRUE(waitFor([&] { return client.observer.frameCount() == kLongest; }));
    const std::vector<Frame> frames = client.observer.frames();
    for (int n = 1; n <= kLongest; ++n) {
        EXPECT_EQ(frames[size_t(n - 1)].type, n);
        EXPECT_EQ(frames[size_t(n - 1)].body, body(n)) << "length " << n;
    }
}

TEST(MsgSocket, LargeFramesSentInPartAtOnceArriveWholeAndInOrder)
{
    IoThread io;
    RecordingObserver socketObserver;
    Server server(io, &socketObserver);
    Client client(io);
    client.connect(server.port);
    ASSERT_TRUE(waitFor([&] { return client.observer.hasState(2); }));
    // A small kernel buffer: the kernel takes only part of a large frame at
    // once and the rest waits in the send buffer, with the frames after it.
    io.run([&] {
        client.socket->setSendBufferSize(8192);
        return 0;
    });
    const QByteArray first = pattern(1 << 20);
    const QByteArray small = pattern(100);
    const QByteArray second = pattern((1 << 20) + 3).mid(3);
    const QByteArray third = pattern(300000);
    ASSERT_TRUE(io.run([&] {
        return client.socket->write(5, first.constData(), first.size())
            && client.socket->write(6, small.constData(), small.size())
            && client.socket->write(7, second.constData(), second.size());
    }));
    ASSERT_TRUE(waitFor([&] { return socketObserver.frameCount() == 3; }));
    // Nothing queued any more: the next large frame goes out at once again.
    ASSERT_TRUE(waitFor([&] { return io.run([&] { return client.socket->sendPending(); }) == 0; }));
    ASSERT_TRUE(client.write(8, third));
    ASSERT_TRUE(waitFor([&] { return socketObserver.frameCount() == 4; }));
    const std::vector<Frame> frames = socketObserver.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(crcLine(frames[0].type, frames[0].body), crcLine(5, first));
    EXPECT_EQ(crcLine(frames[1].type, frames[1].body), crcLine(6, small));
    EXPECT_EQ(crcLine(frames[2].type, frames[2].body), crcLine(7, second));
    EXPECT_EQ(crcLine(frames[3].type, frames[3].body), crcLine(8, third));
}

TEST(MsgSocket, AcceptedSocketReadsPeerFramesAndAnswers)
{
    IoThread io;
    RecordingObserver socketObserver;
    Server server(io, &socketObserver);
    Peer peer({"client", QString::number(server.port), "frame", "5", "0", "frame", "7", "3000",
        "read", "2"});
    IfMsgSocket *accepted = server.socket(0);
    ASSERT_NE(accepted, nullptr);
    ASSERT_TRUE(waitFor([&] { return socketObserver.frameCount() == 2; }));
    EXPECT_EQ(socketObserver.frames()[1].body, pattern(3000));
    EXPECT_EQ(socketObserver.states(), std::vector<qint32> {2}) << "started by the server";
    io.run([&] {
        accepted->write(11, "hello", 5);
        return accepted->write(12, nullptr, 0);
    });
    ASSERT_EQ(peer.finish(), 0) << peer.errors().toStdString();
    const QStringList lines = peer.lines();
    EXPECT_TRUE(lines.contains(crcLine(11, "hello"))) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains(crcLine(12, QByteArray())));
}

TEST(MsgSocket, HeaderLimitsOnTheWire)
{
    struct Row
    {
        const char *header; // type and length, little-endian
        bool delivered;
    } rows[] = {
        {"a086010000000000", true}, // type 100000, length 0
        {"a186010000000000", false}, // type 100001
        {"05000000ffffffff", false}, // length -1
        {"ffffffff00000000", false}, // type -1
        {"0500000001006406", false}, // length 104857601
    };
    for (const Row &row : rows) {
        IoThread io;
        RecordingObserver socketObserver;
        Server server(io, &socketObserver);
        Peer peer({"client", QString::number(server.port), "raw", row.header, "eof"});
        ASSERT_NE(server.socket(0), nullptr);
        if (row.delivered) {
            EXPECT_TRUE(waitFor([&] { return socketObserver.frameCount() == 1; })) << row.header;
            EXPECT_EQ(socketObserver.states(), std::vector<qint32> {2}) << row.header;
        } else {
            EXPECT_TRUE(waitFor([&] { return socketObserver.hasState(3); })) << row.header;
            EXPECT_EQ(socketObserver.frameCount(), 0u) << row.header;
            EXPECT_EQ(peer.finish(), 0);
            EXPECT_TRUE(peer.lines().contains("eof")) << "the connection is closed";
            // Closed, not failed; the error text tells the owner why.
            EXPECT_TRUE(io.run([&] {
                              return server.socket(0)->errorString();
                          }).contains(QStringLiteral("over the limit")))
                << row.header;
        }
    }
}

TEST(MsgSocket, HugeAnnouncedBodyStillArrivesWhole)
{
    // 8 MiB announced and sent: the body grows with the data and is delivered.
    IoThread io;
    RecordingObserver socketObserver;
    Server server(io, &socketObserver);
    Peer peer({"client", QString::number(server.port), "frame", "3", "8388608", "eof"});
    ASSERT_TRUE(waitFor([&] { return socketObserver.frameCount() == 1; }, 20000));
    EXPECT_EQ(socketObserver.frames()[0].body, pattern(8388608));
}

TEST(MsgSocket, PeerCloseIsAFailureAndCompleteFramesBeforeItArrive)
{
    IoThread io;
    RecordingObserver socketObserver;
    Server server(io, &socketObserver);
    // A complete frame, then half a frame, then the peer goes away.
    Peer peer({"client", QString::number(server.port), "frame", "4", "10", "raw",
        "0600000010000000aabb", "close"});
    ASSERT_TRUE(waitFor([&] { return socketObserver.hasState(4); }));
    EXPECT_EQ(socketObserver.frameCount(), 1u);
    EXPECT_EQ(socketObserver.states(), (std::vector<qint32> {2, 4}));
    EXPECT_FALSE(io.run([&] { return server.socket(0)->errorString(); }).isEmpty());
    EXPECT_EQ(io.run([&] { return static_cast<QMsgSocket *>(server.socket(0))->closeReason(); }),
        QStringLiteral("the peer closed the connection"));
}

// A peer that never reads: once the send buffer is full the connection ends,
// and the reason says so.
TEST(MsgSocket, AFullSendBufferClosesWithItsReason)
{
    IoThread io;
    // A listener that never accepts.
    const int small = 4096;
    quint16 port = 0;
    const int holder = smallListener(small, &port);
    ASSERT_GE(holder, 0);

    Client client(io);
    client.connect(port);
    ASSERT_TRUE(waitFor([&] { return client.observer.hasState(2); }));
    io.run([&] {
        client.socket->setSendBufferSize(small);
        return 0;
    });
    const QByteArray frame(1 << 20, 'f');
    int written = 0;
    while (written < 64 && client.write(7, frame))
        ++written;
    EXPECT_LT(written, 64) << "the buffer never filled";
    EXPECT_TRUE(client.observer.hasState(3));
    EXPECT_TRUE(io.run([&] {
                      return client.socket->closeReason();
                  }).startsWith(QStringLiteral("The send buffer is full")))
        << io.run([&] { return client.socket->closeReason(); }).toStdString();
    ::close(holder);
}

// What the peer has taken in grows while it reads and stops while it does
// not, whatever the socket still holds; an abort ends the connection at once
// with a reset that the peer sees although its buffer is full.
TEST(MsgSocket, TheDeliveredCountFollowsThePeersReadingAndAnAbortResetsAtOnce)
{
    IoThread io;
    quint16 port = 0;
    const int listener = smallListener(4096, &port);
    ASSERT_GE(listener, 0);

    Client client(io);
    client.connect(port);
    ASSERT_TRUE(waitFor([&] { return client.observer.hasState(2); }));
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    auto delivered = [&] { return io.run([&] { return client.socket->deliveredBytes(); }); };
    EXPECT_GE(delivered(), 0);
    EXPECT_LE(delivered(), 1); // the connection's first step may count

    // 3 MiB while the peer reads nothing: the count stops far below, with
    // the rest unsent here or in the system.
    const QByteArray frame(65536, 'f');
    for (int i = 0; i < 48; ++i)
        ASSERT_TRUE(client.write(7, frame));
    qint64 stalled = -1;
    ASSERT_TRUE(waitFor([&] {
        const qint64 now = delivered();
        const bool still = now == stalled && now > 0;
        stalled = now;
        return still;
    }));
    EXPECT_LT(stalled, 48 * 65536);

    // The peer reads a little: the count grows past what it read.
    char buffer[65536];
    qint64 read = 0;
    while (read < 200000) {
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        read += got;
    }
    EXPECT_GT(read, stalled);
    EXPECT_TRUE(waitFor([&] { return delivered() >= read; }));

    io.run([&] {
        client.socket->abort(QStringLiteral("taken in nothing for too long"));
        return 0;
    });
    EXPECT_TRUE(client.observer.hasState(3));
    EXPECT_EQ(io.run([&] { return client.socket->closeReason(); }),
        QStringLiteral("taken in nothing for too long"));
    EXPECT_EQ(delivered(), 0);
    // What the peer's buffer held is lost with the reset, which comes at once.
    bool reset = false;
    for (;;) {
        pollfd p {peer, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0) {
            reset = got < 0 && errno == ECONNRESET;
            break;
        }
    }
    EXPECT_TRUE(reset);
    ::close(peer);
    ::close(listener);
}

TEST(MsgSocket, ConnectFailures)
{
    IoThread io;
    for (const char *host : {"no-such-host.invalid", "127.0.0.1"}) {
        Client client(io);
        // Port 1 on loopback refuses; the name does not resolve.
        io.run([&] {
            client.socket->connectTo(host, 1);
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return client.observer.hasState(4); })) << host;
        EXPECT_EQ(client.observer.states(), (std::vector<qint32> {1, 4})) << host;
        EXPECT_FALSE(io.run([&] { return client.socket->errorString(); }).isEmpty());
        EXPECT_NE(client.socket->errorCode(), 0);
    }
}

TEST(MsgSocket, CloseWriteAfterCloseAndObserverId)
{
    IoThread io;
    RecordingObserver socketObserver;
    Server server(io, &socketObserver);
    Client client(io);
    client.connect(server.port);
    ASSERT_TRUE(waitFor([&] { return client.observer.hasState(2); }));
    IfMsgSocket *accepted = server.socket(0);
    io.run([&] {
        accepted->setObserver(&socketObserver, 7);
        return 0;
    });
    client.write(1, "x");
    ASSERT_TRUE(waitFor([&] { return socketObserver.frameCount() == 1; }));
    EXPECT_EQ(socketObserver.frames()[0].socketId, 7);
    // Looked up once per connection; the close forgets it.
    EXPECT_EQ(io.run([&] { return client.socket->peerAddress(); }), QStringLiteral("127.0.0.1"));

    io.run([&] {
        client.socket->close();
        client.socket->close();
        return 0;
    });
    EXPECT_EQ(client.observer.states(), (std::vector<qint32> {1, 2, 3}))
        << "the second close reports nothing";
    EXPECT_TRUE(io.run([&] { return client.socket->peerAddress(); }).isEmpty());
    EXPECT_EQ(io.run([&] { return client.socket->peerPort(); }), 0);
    EXPECT_FALSE(client.write(1, "late")) << "a closed socket does not take frames";
    EXPECT_EQ(client.socket->sendPending(), 0);

    // The peer sees the close as a failure of its read.
    ASSERT_TRUE(waitFor([&] { return socketObserver.hasState(4); }));
    EXPECT_EQ(socketObserver.stateIds().back(), 7);
    EXPECT_FALSE(io.run([&] { return accepted->write(1, "late", 4); })) << "nor does a failed one";
}

TEST(MsgSocket, SendLimit)
{
    IoThread io;
    Client client(io);
    EXPECT_TRUE(client.write(1, QByteArray(QMsgSocket::kMaxSendFrame - 8, 'a')));
    EXPECT_EQ(client.observer.states(), std::vector<qint32> {});
    Client second(io);
    EXPECT_FALSE(second.write(1, QByteArray(QMsgSocket::kMaxSendFrame - 7, 'a')));
    EXPECT_EQ(second.observer.states(), std::vector<qint32> {3})
        << "a refused frame closes the socket";
}

TEST(MsgSocket, BackPressureIsReportedOncePerCrossing)
{
    IoThread io;
    RecordingObserver socketObserver;
    Server server(io, &socketObserver);
    Client client(io);
    client.connect(server.port);
    ASSERT_TRUE(waitFor([&] { return client.observer.hasState(2); }));
    io.run([&] {
        client.socket->setWriteBufferObserver(&client.observer);
        return 0;
    });
    const QByteArray body(65536, 'b');
    for (int round = 1; round <= 2; ++round) {
        // 2.5 MiB written at once: the level crosses 2 MiB once.
        io.run([&] {
            for (int i = 0; i < 40; ++i)
                client.socket->write(2, body.constData(), body.size());
            return 0;
        });
        ASSERT_TRUE(
            waitFor([&] { return client.observer.bufferEvents().size() == size_t(2 * round); }));
        EXPECT_EQ(io.run([&] { return client.socket->sendPending(); }), 0)
            << "empty comes only when every byte is sent";
    }
    EXPECT_EQ(client.observer.bufferEvents(),
        (std::vector<std::string> {"full", "empty", "full", "empty"}));
    ASSERT_TRUE(waitFor([&] { return socketObserver.frameCount() == 80; }));
}

TEST(MsgSocket, ReadDisabledWhileAReadIsPendingDeliversThatFrameOnly)
{
    IoThread io;
    RecordingObserver socketObserver;
    Server server(io, &socketObserver);
    Client client(io);
    client.connect(server.port);
    IfMsgSocket *accepted = server.socket(0);
    ASSERT_NE(accepted, nullptr);
    io.run([&] {
        accepted->setReadEnabled(false); // the read started at accept is pending
        return 0;
    });
    client.write(1, "a");
    client.write(2, "b");
    client.write(3, "c");
    ASSERT_TRUE(waitFor([&] { return socketObserver.frameCount() == 1; }));
    EXPECT_FALSE(waitFor([&] { return socketObserver.frameCount() > 1; }, 300));
    io.run([&] {
        accepted->setReadEnabled(true);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return socketObserver.frameCount() == 3; }));
    EXPECT_EQ(socketObserver.frames()[2].body, QByteArray("c"));
}

// Posts one task per received frame to the network scheduler. Each task notes
// its tag (the frame type) and whether it ran on the network thread, then runs
// the body given for that tag, on the network thread.
class QueuingObserver : public IfMsgSocketObserver
{
public:
    explicit QueuingObserver(IoThread &io)
        : m_io(io)
    { }
    void onData(qint32, qint32 type, const char *, qint32) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back("data " + std::to_string(type));
        }
        queue(type);
    }
    void onStateChanged(qint32, qint32) override { }

    void queue(int tag)
    {
        tolmarc::test::postTo(m_io.scheduler(), [this, tag] { run(tag); });
    }
    std::vector<int> ran() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ran;
    }
    // Deliveries and task runs in the order they happened.
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool allOnNetworkThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_allOnNetworkThread;
    }

    std::map<int, std::function<void()>> bodies; // set before the frames come

private:
    void run(int tag)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ran.push_back(tag);
            m_events.push_back("task " + std::to_string(tag));
            m_allOnNetworkThread = m_allOnNetworkThread && m_io.scheduler()->isNetworkThread();
        }
        const auto body = bodies.find(tag);
        if (body != bodies.end())
            body->second();
    }

    IoThread &m_io;
    mutable std::mutex m_mutex;
    std::vector<int> m_ran;
    std::vector<std::string> m_events;
    bool m_allOnNetworkThread = true;
};

// The tasks that deliveries queue on the network scheduler run once each, in
// the order queued, on the network thread, however the frames are split into
// reads; one of them may close the socket and drop its last reference while
// the socket that delivered is still running the queue, and the scheduler
// goes on taking posts from anywhere afterwards.
TEST(MsgSocket, TasksQueuedByDeliveriesRunOnceInOrderAndMayCloseTheSocket)
{
    IoThread io;
    Server server(io);
    QueuingObserver observer(io);
    QIfHolder<QMsgSocket> socket;
    // A task queued while the queue runs joins it; the last frame's task
    // closes the socket and drops the only reference to it.
    observer.bodies[3] = [&] { observer.queue(30); };
    observer.bodies[9] = [&] {
        socket->close();
        socket = nullptr;
        observer.queue(90);
    };
    io.run([&] {
        socket = new QMsgSocket(5, io.io(), &observer);
        socket->connectTo("127.0.0.1", server.port);
        return 0;
    });
    IfMsgSocket *accepted = server.socket(0);
    ASSERT_NE(accepted, nullptr);
    io.run([&] {
        for (qint32 type : {1, 2, 3})
            accepted->write(type, "x", 1);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return observer.ran().size() == 4; }));
    io.run([&] { return accepted->write(9, "x", 1); });
    ASSERT_TRUE(waitFor([&] { return observer.ran().size() == 6; }));
    observer.queue(100); // from the test's thread
    ASSERT_TRUE(waitFor([&] { return observer.ran().size() == 7; }));

    EXPECT_EQ(observer.ran(), (std::vector<int> {1, 2, 3, 30, 9, 90, 100}));
    EXPECT_TRUE(observer.allOnNetworkThread());
    EXPECT_EQ(io.run([&] { return socket.get(); }), nullptr);
}

// The task a frame queues runs before the next frame that arrived with it is
// handled, so the answers to a burst of requests go out as each is handled
// rather than after the whole burst.
TEST(MsgSocket, ATaskAFrameQueuedRunsBeforeTheNextFrameIsDelivered)
{
    IoThread io;
    Server server(io);
    QueuingObserver observer(io);
    QIfHolder<QMsgSocket> socket = io.run([&] {
        QIfHolder<QMsgSocket> s(new QMsgSocket(5, io.io(), &observer));
        s->connectTo("127.0.0.1", server.port);
        return s;
    });
    IfMsgSocket *accepted = server.socket(0);
    ASSERT_NE(accepted, nullptr);
    ASSERT_TRUE(waitFor([&] { return io.run([&] { return socket->state(); }) == 2; }));
    // Reading off while the first read is pending: it delivers one frame, and
    // the other two wait until reading is on again, then come together.
    io.run([&] {
        socket->setReadEnabled(false);
        for (qint32 type : {1, 2, 3})
            accepted->write(type, "x", 1);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return observer.ran().size() == 1; }));
    EXPECT_FALSE(waitFor([&] { return observer.ran().size() > 1; }, 200));
    io.run([&] {
        socket->setReadEnabled(true);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return observer.ran().size() == 3; }));

    EXPECT_EQ(observer.events(),
        (std::vector<std::string> {"data 1", "task 1", "data 2", "task 2", "data 3", "task 3"}));
    io.run([&] {
        socket->close();
        socket = nullptr;
        return 0;
    });
}

} // namespace
