/*
 * Tests the command socket in both roles, mostly over loopback TCP against a scripted Python peer
 * and in some cases against this code's own server. A CmdFixture owns the I/O thread, scheduler,
 * type registry, client and server, and one Handler observes both ends. What the handler does with
 * an AddOne request depends on its value: it answers, holds, answers from a thread or closes. It
 * records what it saw under a mutex, and the test thread polls those records with waitFor. Socket
 * calls go through io.run, which hands back the lambda's result, so the work is done when it
 * returns. Settings on the handler and the log pointers must be in place before listen or
 * connectClient.
 */
#include "framework/cmdsocket.h"
#include "framework/iotype.h"
#include "framework/msgsocket.h"
#include "framework/networkscheduler.h"
#include "framework/networkserver.h"

#include "core/corelog.h"
#include "core/iomanager.h"

#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace nettest;
using tolmarc::test::waitFor;

namespace cmdtest {

// A type that the Python peer does not know.
Q_IO_COMMAND(
    QOther, IfOther, "Other", QAddOneReq, QAddOneRes, "{D8A2B9C3-5E4F-4071-8CBD-2E3F4A5B6C7D}")
Q_IO_DEFINE_TYPE(QOther)

} // namespace cmdtest

using namespace cmdtest;

namespace {

// Executes AddOne at once, holds value -1 unanswered, and records the rest.
class Handler : public IfCmdSocketObserver, public IfCmdServerObserver
{
public:
    // A joinable std::thread that is destroyed ends the program, so the answering threads of value
    // -6 are joined here. This happens after the fixture has closed its sockets.
    ~Handler()
    {
        for (std::thread &t : m_threads)
            t.join();
    }
    // Values -5 and -6 return before the recording below, so they never show up in paths(),
    // values() or sources(). Value -1 is recorded and then held. Other values are answered with
    // value + 1, so 41 with "abc" gives 42 and "ABC".
    void onCommand(qint32, const QString &path, IfCmd *command) override
    {
        auto *request = qCmdRequest<QAddOne>(command);
        if (request->value == -5) {
            // Value -5: the handler ends the connection it came on and keeps
            // the command.
            std::vector<QIfHolder<IfCmdSocket>> sockets;
            {
                // The sockets are copied under the lock and closed after it is released. The mutex
                // is not recursive, so a close that reports its state on this thread would
                // deadlock in onStateChanged if the lock were still held.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_held.push_back(QIfHolder<IfCmd>(command));
                sockets = m_sockets;
            }
            // This closes each connection accepted so far. The test that sends -5 has a single
            // connection, so it is the request's own.
            for (const QIfHolder<IfCmdSocket> &socket : sockets)
                socket->close();
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (request->value == -6) {
            // Value -6: answered by a thread of its own, while or after the
            // handler returns.
            QIfHolder<IfCmd> held(command);
            // The lambda captures its own holder, so the command outlives this call however late
            // the thread runs. The fixed answer -5 is -6 + 1, which fits the rule for the other
            // values, but the text stays unset.
            m_threads.emplace_back([held] {
                qCmdResponse<QAddOne>(held.get())->value = -5;
                held->setResult(true);
            });
            return;
        }
        m_paths << path;
        m_values << request->value;
        m_sources << command->source();
        if (request->value == -1) {
            m_held.push_back(QIfHolder<IfCmd>(command));
            return;
        }
        auto *response = qCmdResponse<QAddOne>(command);
        response->value = request->value + 1;
        // Value -2 asks for an answer larger than one frame.
        response->text = request->value == -2 ? QString(3 * 1024 * 1024, QLatin1Char('x'))
                                              : request->text.toUpper();
        command->setResult(true);
    }
    void onFrame(qint32, qint32 type, const char *, qint32 length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({type, length});
    }
    // The message is recorded and its acknowledgement deferred under one lock. A test that has
    // counted the entries of messages() can therefore read deferred() without another wait. The
    // deferral has to happen in here, because outside a handler deferAcknowledgement returns 0.
    // The data is cast to QNoteData unchecked, so tests may send only QNote messages.
    void onMessage(qint32 socketId, const QString &path, IfMsg *message) override
    {
        const QString text = static_cast<QNoteData *>(message->data())->text;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages << path + ' ' + text;
        // A text beginning with "later" keeps its acknowledgement.
        for (const QIfHolder<IfCmdSocket> &socket : m_sockets)
            if (text.startsWith(QLatin1String("later")) && socket->id() == socketId)
                m_deferred.push_back({static_cast<QCmdSocket *>(socket.get()),
                    static_cast<QCmdSocket *>(socket.get())->deferAcknowledgement()});
    }
    void onStateChanged(qint32, qint32 state) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.push_back(state);
    }
    // Limits are applied before the socket is recorded, so a test that finds it in sockets() sees
    // it configured. The holder kept in m_sockets is also what lets tests query a connection after
    // it has ended.
    void onNewConnection(qint32, IfCmdSocket *socket) override
    {
        auto *cmd = static_cast<QCmdSocket *>(socket);
        cmd->setCheckInterval(20);
        if (m_serverTimeoutMs > 0)
            cmd->setTimeout(m_serverTimeoutMs);
        if (m_receiveLimit > 0)
            cmd->msgSocket()->setReceiveLimit(m_receiveLimit);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.push_back(QIfHolder<IfCmdSocket>(socket));
    }

    // Like the getters below, this returns a copy taken under the lock, so a test can iterate or
    // index it while callbacks keep adding entries. Two calls may give different snapshots.
    QStringList paths() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }
    QStringList messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<std::pair<qint32, qint32>> frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    std::vector<qint32> states() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    std::vector<QIfHolder<IfCmd>> held() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }
    QStringList sources() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sources;
    }
    std::vector<QIfHolder<IfCmdSocket>> sockets() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sockets;
    }
    // The request values of every command handed to the handler.
    QList<qint32> values() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }

    // The kept acknowledgements, in the order of their messages.
    std::vector<std::pair<QCmdSocket *, qint64>> deferred() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deferred;
    }

    // Zero leaves the socket's own default in place, for this and the next field. Both are read
    // without the lock when a connection arrives, so a test sets them before listen().
    qint64 m_serverTimeoutMs = 0;
    quint32 m_receiveLimit = 0;

private:
    // Guards the containers below. It is mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    QStringList m_paths, m_sources, m_messages;
    QList<qint32> m_values;
    std::vector<std::pair<qint32, qint32>> m_frames;
    std::vector<qint32> m_states;
    std::vector<QIfHolder<IfCmd>> m_held;
    std::vector<QIfHolder<IfCmdSocket>> m_sockets;
    std::vector<std::pair<QCmdSocket *, qint64>> m_deferred;
    std::vector<std::thread> m_threads;
};

// Holds the parts one test needs. Tests against the Python server use connectClient, tests with a
// Python client use listen, and some use both to connect the two ends in one process.
struct CmdFixture
{
    CmdFixture()
        : scheduler(io.io())
    {
        qIoRegisterType<QAddOne>(&registry);
        qIoRegisterType<QOther>(&registry);
        qIoRegisterType<QNote>(&registry);
    }
    // Sockets are closed and the client and server released on the I/O thread, and the scheduler
    // stops only after that. The accepted sockets are reached through the handler, whose sockets()
    // returns a copy, so no lock is held while they close.
    ~CmdFixture()
    {
        io.run([&] {
            if (client)
                client->close();
            client = nullptr;
            for (const QIfHolder<IfCmdSocket> &s : handler.sockets())
                s->close();
            if (server)
                server->close();
            server = nullptr;
            return 0;
        });
        scheduler.stop();
    }

    // Only starts the connection. Callers wait until state() is 2 before they send.
    void connectClient(quint16 port)
    {
        io.run([&] {
            QIfHolder<QMsgSocket> socket(new QMsgSocket(1, io.io(), nullptr));
            client = new QCmdSocket(clientLog, &registry, socket.get(), &scheduler, &handler);
            client->setCheckInterval(20);
            client->connectTo("127.0.0.1", port);
            return 0;
        });
    }
    quint16 listen()
    {
        return io.run([&] {
            server = new QNetworkServer(
                2, io.io(), serverLog, &registry, &scheduler, &handler, &handler);
            // Port 0 makes the system choose a free port, so test runs do not collide. The chosen
            // number is read back with localPort() and given to the connecting side.
            server->listenOn("127.0.0.1", 0);
            return server->localPort();
        });
    }
    // Fills in the request before the I/O thread gets to see the command, then sends it and
    // returns without waiting for an answer. The returned holder is how the test later reads
    // status and response.
    QIfHolder<IfCmd> send(qint32 value, const QString &text, bool other = false)
    {
        QIfHolder<IfCmd> command;
        if (other)
            command = qIoCreate<QOther>(&registry).get();
        else
            command = qIoCreate<QAddOne>(&registry).get();
        // The AddOne accessor also fits the QOther command, because both types are declared with
        // QAddOneReq and QAddOneRes.
        qCmdRequest<QAddOne>(command.get())->value = value;
        qCmdRequest<QAddOne>(command.get())->text = text;
        io.run([&] {
            client->sendCommand(QStringLiteral("object.test"), command.get());
            return 0;
        });
        return command;
    }
    // Reports only that the command ended in some way within the time-out. A failed or cancelled
    // command counts as finished too, so callers check status() afterwards.
    bool finished(const QIfHolder<IfCmd> &command, int timeoutMs = 5000)
    {
        return waitFor([&] { return command->isFinished(); }, timeoutMs);
    }

    IfAppLog *serverLog = nullptr; // set before listen()
    IfAppLog *clientLog = nullptr; // set before connectClient()
    // The order of these members matters. They are destroyed from the bottom up: server and client
    // first, then the handler, which joins its threads while the registry and scheduler still
    // exist, and the I/O thread last because the scheduler was built on it.
    IoThread io;
    QNetworkScheduler scheduler;
    QIoManager registry;
    Handler handler;
    QIfHolder<QCmdSocket> client;
    QIfHolder<QNetworkServer> server;
};

// Checks how a peer's reply becomes the status of a command. Each row sends one value and names
// the status expected here.
TEST(CmdSocket, ClientAgainstPeerServerResponseCodes)
{
    CmdFixture f;
    Peer peer({"server"}, "cmdpeer.py");
    // Port 0 means the script never came up, so its error output is shown in place of a connection
    // failure further on.
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    f.connectClient(peer.port());
    ASSERT_TRUE(waitFor([&] { return f.io.run([&] { return f.client->state(); }) == 2; }));

    struct Row
    {
        qint32 value;
        bool other;
        qint32 status;
    } rows[] = {
        {41, false, 1}, // answered
        {7, true, 7}, // a type the peer does not know
        {-2, false, 9}, // the peer's code is taken as it is
        {-3, false, 2}, // code 0 is a failure
        {-4, false, 2}, // code 1 with a response that cannot be read
    };
    for (const Row &row : rows) {
        QIfHolder<IfCmd> command = f.send(row.value, "abc", row.other);
        ASSERT_TRUE(f.finished(command)) << row.value;
        EXPECT_EQ(command->status(), row.status) << row.value;
        // Only the answered row has a response worth reading; the other rows end without a usable
        // one.
        if (row.status == 1) {
            EXPECT_EQ(qCmdResponse<QAddOne>(command.get())->value, 42);
            EXPECT_EQ(qCmdResponse<QAddOne>(command.get())->text, QStringLiteral("ABC"));
        }
    }
    // Failed commands must leave the tracking table just as answered ones do, including the one
    // whose response could not be read.
    EXPECT_EQ(f.io.run([&] { return f.client->trackedCount(); }), 0);

    // A message is acknowledged with an empty 1504 frame.
    QIfHolder<QNote> note = qIoCreate<QNote>(&f.registry);
    note->dataRecord().text = QStringLiteral("hello");
    f.io.run([&] {
        f.client->sendMessage(QStringLiteral("object.note"), note.get());
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return !f.handler.frames().empty(); }));
    // Entry 0 being the acknowledgement also shows that the five command answers above did not go
    // through onFrame, or one of them would be first.
    EXPECT_EQ(f.handler.frames()[0], (std::pair<qint32, qint32> {1504, 0}));
    EXPECT_TRUE(peer.waitForLine("message object.note hello"));
}

// Covers three ways a tracked command can end without an answer. The peer leaves value -1
// unanswered, so the status seen must come from this side.
TEST(CmdSocket, TimeOutCancelAndCloseFinishTrackedCommands)
{
    CmdFixture f;
    Peer peer({"server"}, "cmdpeer.py");
    f.connectClient(peer.port());
    ASSERT_TRUE(waitFor([&] { return f.io.run([&] { return f.client->state(); }) == 2; }));
    f.io.run([&] {
        f.client->setTimeout(150);
        return 0;
    });

    // Unanswered: times out with 6 after the time-out, and the peer hears 6.
    QElapsedTimer clock;
    // The clock starts before the send, so the elapsed time covers the whole wait, and a value
    // under 150 would mean the command expired early.
    clock.start();
    QIfHolder<IfCmd> late = f.send(-1, "late");
    ASSERT_TRUE(f.finished(late));
    EXPECT_EQ(late->status(), 6);
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_TRUE(peer.waitForLine("peer-response 6"));

    // Cancelled here: the peer hears 3.
    f.io.run([&] {
        // With a time-out of one minute, the endings below can only come from the cancel or the
        // close, not from expiry.
        f.client->setTimeout(60000);
        return 0;
    });
    QIfHolder<IfCmd> cancelled = f.send(-1, "cancel");
    // The cancel waits until the peer has the request, so there is something on the other side to
    // be told about. It is called from the test thread, not through io.run.
    ASSERT_TRUE(peer.waitForLine("request object.test -1 cancel"));
    cancelled->cancel();
    EXPECT_TRUE(peer.waitForLine("peer-response 3"));
    EXPECT_TRUE(waitFor([&] { return f.io.run([&] { return f.client->trackedCount(); }) == 0; }));

    // Closing finishes every tracked command with 8.
    QIfHolder<IfCmd> a = f.send(-1, "a");
    QIfHolder<IfCmd> b = f.send(-1, "b");
    f.io.run([&] {
        f.client->close();
        return 0;
    });
    // There is no wait here on purpose: close() must have finished both commands by the time it
    // returns.
    EXPECT_EQ(a->status(), 8);
    EXPECT_EQ(b->status(), 8);

    // A command sent on the closed socket completes at once with 8 instead of
    // being tracked for an answer that cannot come.
    QIfHolder<IfCmd> afterClose = f.send(1, "x");
    EXPECT_EQ(afterClose->status(), 8);
    EXPECT_EQ(f.io.run([&] { return f.client->trackedCount(); }), 0);
}

// The peer's arguments are steps run in order. Requests are numbered as they are sent, so
// "request" is r1, "unknown" r2 and "badbody" r3. The closing "wait 4" covers three responses and
// one acknowledgement.
TEST(CmdSocket, ServerAgainstPeerClient)
{
    CmdFixture f;
    const quint16 port = f.listen();
    Peer peer({"client", QString::number(port), "short", "request", "41", "abc", "unknown",
                  "badbody", "message", "hi", "wait", "4"},
        "cmdpeer.py");
    ASSERT_EQ(peer.finish(), 0) << peer.errors().toStdString();
    QStringList lines = peer.lines();
    // The truncated frames got no answer. An executed command answers when it
    // finishes (through the network scheduler), so the order may differ.
    lines.sort();
    EXPECT_EQ(lines,
        (QStringList {"ack", "done", "response r1 1 42 ABC", "response r2 7", "response r3 2"}));
    EXPECT_EQ(f.handler.messages(), QStringList {"object.note hi"});
    // One entry also proves that the unknown type and the unreadable body were answered without
    // reaching the handler.
    EXPECT_EQ(f.handler.sources(), QStringList {"127.0.0.1"}) << "the peer's address is the source";
}

TEST(CmdSocket, AnswersFromAnotherThreadAndAHandlerThatEndsTheConnection)
{
    CmdFixture f;
    const quint16 port = f.listen();
    f.connectClient(port);
    ASSERT_TRUE(waitFor([&] { return f.io.run([&] { return f.client->state(); }) == 2; }));

    // Answered at once, or by another thread while or after the handler
    // returns: each gets its one answer and nothing stays tracked.
    std::vector<QIfHolder<IfCmd>> commands;
    // Even numbers are answered inside the handler and odd ones by a thread. So i = 4 sends 4 and
    // expects 5, while i = 5 sends -6 and expects -5. All 40 go out before any answer is awaited,
    // so the two kinds overlap.
    for (int i = 0; i < 40; ++i)
        commands.push_back(f.send(i % 2 ? -6 : i, "t"));
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(f.finished(commands[size_t(i)])) << i;
        EXPECT_EQ(commands[size_t(i)]->status(), 1) << i;
        EXPECT_EQ(qCmdResponse<QAddOne>(commands[size_t(i)].get())->value, i % 2 ? -5 : i + 1);
    }
    ASSERT_EQ(f.handler.sockets().size(), 1u);
    auto *executing = static_cast<QCmdSocket *>(f.handler.sockets()[0].get());
    // Polled, not checked once, because the executing side may still be clearing its entry when
    // the client already has the answer. Adding both counts covers the two ends in one look.
    EXPECT_TRUE(waitFor([&] {
        return f.io.run([&] { return executing->trackedCount() + f.client->trackedCount(); }) == 0;
    }));

    // The handler closes the connection: its command ends there with 8, and
    // the sender's with 8 when it sees the end.
    QIfHolder<IfCmd> closing = f.send(-5, "c");
    ASSERT_TRUE(f.finished(closing));
    EXPECT_EQ(closing->status(), 8);
    ASSERT_EQ(f.handler.held().size(), 1u);
    EXPECT_EQ(f.handler.held()[0]->status(), 8);
}

TEST(CmdSocket, AKeptAcknowledgementGoesOutWhenCompletedAndLaterOnesWaitBehindIt)
{
    CmdFixture f;
    const quint16 port = f.listen();
    Peer peer({"client", QString::number(port), "message", "later1", "message", "now2", "message",
                  "later3", "wait", "3"},
        "cmdpeer.py");
    ASSERT_TRUE(waitFor([&] { return f.handler.messages().size() == 3; }));
    const auto deferred = f.handler.deferred();
    ASSERT_EQ(deferred.size(), 2u);
    // 0 is what deferAcknowledgement returns when nothing was kept, so a real token is greater
    // than 0.
    EXPECT_GT(deferred[0].second, 0);
    // "now2" was acknowledged when its handler returned, but it waits
    // behind "later1": the peer counts acknowledgements in order.
    EXPECT_FALSE(peer.waitForLine("ack", 1000));
    QCmdSocket *socket = deferred[0].first;
    // The three are "later1", which is kept, "now2", which is ready but blocked, and "later3",
    // which is kept.
    EXPECT_EQ(f.io.run([&] { return socket->unacknowledgedCount(); }), 3);
    f.io.run([&] {
        // Completing "later1" releases its own acknowledgement and the one of "now2", so the count
        // drops from 3 to 1. The repeated and the unknown token must do nothing; if either
        // counted, "later3" would be acknowledged too early.
        socket->acknowledge(deferred[0].second);
        socket->acknowledge(deferred[0].second); // once only
        socket->acknowledge(12345); // unknown
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return peer.lines().filter("ack").size() == 2; }));
    EXPECT_EQ(f.io.run([&] { return socket->unacknowledgedCount(); }), 1);
    f.io.run([&] {
        socket->acknowledge(deferred[1].second);
        // Outside a handler nothing can be kept.
        return socket->deferAcknowledgement();
    });
    ASSERT_EQ(peer.finish(), 0) << peer.errors().toStdString();
    EXPECT_EQ(peer.lines().filter("ack").size(), 3);
    EXPECT_EQ(f.io.run([&] { return socket->deferAcknowledgement(); }), 0);
}

// The time-out set on the accepted socket ends a command the handler never answers. Both views
// must agree: the peer reads code 6, and the command still held by the handler has status 6.
TEST(CmdSocket, AcceptedSocketTimesOutItsCommandsAndTellsThePeer)
{
    CmdFixture f;
    f.handler.m_serverTimeoutMs = 100;
    const quint16 port = f.listen();
    Peer peer(
        {"client", QString::number(port), "request", "-1", "held", "wait", "1"}, "cmdpeer.py");
    ASSERT_EQ(peer.finish(), 0) << peer.errors().toStdString();
    EXPECT_TRUE(peer.lines().contains("response r1 6"));
    ASSERT_EQ(f.handler.held().size(), 1u);
    EXPECT_EQ(f.handler.held()[0]->status(), 6);
}

TEST(CmdSocket, ServerSurvivesMalformedAndAbruptPeers)
{
    CmdFixture f;
    const quint16 port = f.listen();
    const QString portText = QString::number(port);
    // A header beyond the limits, half a request, an abrupt close mid-frame:
    // each connection goes, the server keeps serving the others.
    Peer oversize({"client", portText, "raw", "de05000000000080", "wait", "1"}, "cmdpeer.py");
    Peer truncated({"client", portText, "raw", "de050000ff000000010203", "close"}, "cmdpeer.py");
    Peer abrupt({"client", portText, "request", "5", "x", "close"}, "cmdpeer.py");
    EXPECT_EQ(oversize.finish(), 0);
    EXPECT_TRUE(oversize.lines().contains("eof"));
    EXPECT_EQ(truncated.finish(), 0);
    EXPECT_EQ(abrupt.finish(), 0);

    QStringList steps {"client", portText};
    // The 50 requests are sent back to back with no wait between them, so many can be in progress
    // on one connection.
    for (int i = 0; i < 50; ++i)
        steps << "request" << QString::number(i) << "t";
    steps << "wait"
          << "50";
    Peer good(steps, "cmdpeer.py");
    ASSERT_EQ(good.finish(), 0) << good.errors().toStdString();
    int answered = 0;
    for (const QString &line : good.lines())
        answered += line.startsWith("response r") && line.contains(" 1 ");
    EXPECT_EQ(answered, 50) << "no completed command is lost";
}

// A peer may cancel a request it sent, but it must not be able to answer it or reuse its id while
// it is tracked.
TEST(CmdSocket, PeerCannotCompleteOrReplaceTheRequestsItSent)
{
    CmdFixture f;
    const quint16 port = f.listen();
    // r1 is held by the handler. The peer then answers its own request with
    // code 1 and a body, sends a second request under r1's id, and finally
    // cancels a second held request (r3) with 6.
    Peer peer({"client", QString::number(port), "request", "-1", "held", "respond", "1", "1", "99",
                  "evil", "again", "1", "7", "dup", "request", "5", "x", "wait", "2", "request",
                  "-1", "second", "respond", "3", "6", "wait", "1"},
        "cmdpeer.py");
    ASSERT_TRUE(peer.waitForLine("response r2 1 6 X")) << peer.errors().toStdString();
    EXPECT_TRUE(peer.lines().contains("response r1 2")) << "a reused id is refused with 2";

    ASSERT_TRUE(waitFor([&] { return f.handler.held().size() == 2; }));
    const QIfHolder<IfCmd> held = f.handler.held()[0];
    EXPECT_TRUE(held->isPending()) << "the peer's 1503 with code 1 completed our command";
    EXPECT_EQ(qCmdResponse<QAddOne>(held.get())->value, 0) << "the peer wrote our response";
    EXPECT_TRUE(qCmdResponse<QAddOne>(held.get())->text.isEmpty());
    // The peer may cancel what it sent: the echo of 6 ends the second one.
    const QIfHolder<IfCmd> second = f.handler.held()[1];
    ASSERT_TRUE(f.finished(second));
    EXPECT_EQ(second->status(), 6);
    // Value 7 from the reused id is absent, and the held requests give the two entries of -1.
    EXPECT_EQ(f.handler.values(), (QList<qint32> {-1, 5, -1}))
        << "a request under a tracked id must not reach the handler";

    // The handler's own answer still goes out under r1.
    qCmdResponse<QAddOne>(held.get())->value = 100;
    qCmdResponse<QAddOne>(held.get())->text = QStringLiteral("MINE");
    held->setResult(true);
    ASSERT_EQ(peer.finish(), 0) << peer.errors().toStdString();
    EXPECT_TRUE(peer.lines().contains("response r1 1 100 MINE"));
    EXPECT_EQ(f.io.run([&] {
        return static_cast<QCmdSocket *>(f.handler.sockets()[0].get())->trackedCount();
    }),
        0);
}

// Requests a and b are held and use up the limit of 2, so r3 and r4 are refused with 2. Value 5
// would have been answered at once, so its refusal shows that the cap is applied before the
// handler runs.
TEST(CmdSocket, RequestsInFlightAreCappedPerConnection)
{
    CmdFixture f;
    const quint16 port = f.listen();
    f.io.run([&] {
        f.server->setMaxRequestsInFlight(2);
        return 0;
    });
    const QString portText = QString::number(port);
    Peer greedy({"client", portText, "request", "-1", "a", "request", "-1", "b", "request", "-1",
                    "c", "request", "5", "d", "wait", "2"},
        "cmdpeer.py");
    ASSERT_EQ(greedy.finish(), 0) << greedy.errors().toStdString();
    QStringList lines = greedy.lines();
    lines.sort();
    EXPECT_EQ(lines, (QStringList {"done", "response r3 2", "response r4 2"}));
    EXPECT_EQ(f.handler.held().size(), 2u);

    // Another connection has a budget of its own.
    Peer other(
        {"client", portText, "request", "1", "x", "request", "2", "y", "wait", "2"}, "cmdpeer.py");
    ASSERT_EQ(other.finish(), 0) << other.errors().toStdString();
    EXPECT_TRUE(other.lines().contains("response r2 1 3 Y"));
}

// Frames on one connection mostly carry the path of the one before; each
// still reaches the observer with its own path, one of the same length but
// other units included, and messages share the last path with requests.
TEST(CmdSocket, EveryReceivedFrameCarriesItsOwnPath)
{
    CmdFixture f;
    f.connectClient(f.listen());
    ASSERT_TRUE(waitFor([&] { return f.io.run([&] { return f.client->state() == 2; }); }));
    struct Row
    {
        const char *path;
        bool message;
    };
    // The rows cover a repeated path, a change of one character at equal length, an empty path
    // between two others, a message after a command and a command after a message with the same
    // path, and a change of length in both directions.
    const Row rows[] = {{"object.a", false}, {"object.a", false}, {"object.b", false}, {"", false},
        {"object.b", true}, {"object.c", true}, {"object.c", false}, {"object.longer", false},
        {"object.b", false}};
    // The handler records commands and messages in separate lists, so the expected paths are split
    // the same way and each list is compared in sending order.
    QStringList commandPaths, messagePaths;
    std::vector<QIfHolder<IfCmd>> commands;
    QIfHolder<QNote> note = qIoCreate<QNote>(&f.registry);
    note->dataRecord().text = QStringLiteral("n");
    for (const Row &row : rows) {
        const QString path = QString::fromLatin1(row.path);
        if (row.message) {
            messagePaths << path + QStringLiteral(" n");
            f.io.run([&] {
                f.client->sendMessage(path, note.get());
                return 0;
            });
            continue;
        }
        commandPaths << path;
        QIfHolder<IfCmd> command = qIoCreate<QAddOne>(&f.registry).get();
        f.io.run([&] {
            f.client->sendCommand(path, command.get());
            return 0;
        });
        commands.push_back(command);
    }
    for (const QIfHolder<IfCmd> &command : commands)
        ASSERT_TRUE(f.finished(command));
    ASSERT_TRUE(waitFor([&] { return f.handler.messages().size() == messagePaths.size(); }));
    EXPECT_EQ(f.handler.paths(), commandPaths);
    EXPECT_EQ(f.handler.messages(), messagePaths);
}

// The limit is tested one byte past its edge, 4097 against 4096. The peer sends 64 hex digits,
// which are 32 bytes of body, so the connection has to end on the announced length without waiting
// for the rest.
TEST(CmdSocket, ReceiveLimitEndsAConnectionThatAnnouncesALargerFrame)
{
    CmdFixture f;
    f.handler.m_receiveLimit = 4096;
    const quint16 port = f.listen();
    const QString portText = QString::number(port);
    // A request header announcing 4097 bytes, and a part of its body.
    Peer large({"client", portText, "raw", "de05000001100000" + QString(64, '0'), "wait", "1"},
        "cmdpeer.py");
    ASSERT_EQ(large.finish(), 0) << large.errors().toStdString();
    EXPECT_TRUE(large.lines().contains("eof"));
    ASSERT_EQ(f.handler.sockets().size(), 1u);
    // The handler still holds the ended socket, so the reason can be read from it. Both numbers
    // must be in the text: the size announced and the limit.
    const QString why = f.io.run([&] { return f.handler.sockets()[0]->errorString(); });
    EXPECT_TRUE(why.contains("4097") && why.contains("4096")) << why.toStdString();

    // A frame within the limit passes, and the server still serves others.
    Peer good({"client", portText, "request", "1", QString(1000, 'z'), "wait", "1"}, "cmdpeer.py");
    ASSERT_EQ(good.finish(), 0) << good.errors().toStdString();
    EXPECT_TRUE(good.lines().contains("response r1 1 2 " + QString(1000, 'Z')));
}

// Two malformed frames on one connection must give a single log line, and the valid request after
// them is still answered as r1.
TEST(CmdSocket, MalformedFramesGetNoAnswerAndOneLogLineNamingThePeer)
{
    QTemporaryDir dir;
    // Declared before the fixture so that it is destroyed after it: the server keeps the log
    // pointer until the fixture closes it.
    QCoreLog log(false, dir.path());
    CmdFixture f;
    f.serverLog = &log;
    const quint16 port = f.listen();
    Peer peer({"client", QString::number(port), "short", "short", "request", "1", "a", "wait", "1"},
        "cmdpeer.py");
    ASSERT_EQ(peer.finish(), 0) << peer.errors().toStdString();
    QStringList lines = peer.lines();
    lines.sort();
    EXPECT_EQ(lines, (QStringList {"done", "response r1 1 2 A"}));
    QStringList logged;
    log.lastEntries(&logged, 0);
    const QStringList dropped = logged.filter(QStringLiteral("Malformed"));
    ASSERT_EQ(dropped.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(dropped[0].contains("127.0.0.1")) << dropped[0].toStdString();
}

// The sender of r1 gets code 2 and is not left waiting, and r2 on the same connection is answered
// as usual.
TEST(CmdSocket, AnAnswerLargerThanOneFrameFailsWithALogLineAndTheConnectionStays)
{
    QTemporaryDir dir;
    QCoreLog log(false, dir.path());
    CmdFixture f;
    f.serverLog = &log;
    const quint16 port = f.listen();
    Peer peer({"client", QString::number(port), "request", "-2", "big", "request", "41", "abc",
                  "wait", "2"},
        "cmdpeer.py");
    ASSERT_EQ(peer.finish(), 0) << peer.errors().toStdString();
    QStringList lines = peer.lines();
    lines.sort();
    EXPECT_EQ(lines, (QStringList {"done", "response r1 2", "response r2 1 42 ABC"}));
    QStringList logged;
    log.lastEntries(&logged, 0);
    const QStringList tooLarge = logged.filter(QStringLiteral("does not fit one frame"));
    ASSERT_EQ(tooLarge.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(tooLarge[0].contains("AddOne")) << tooLarge[0].toStdString();
}

// The sending-side counterpart of the test above, with the client's log in use.
TEST(CmdSocket, ARequestOrMessageLargerThanOneFrameFailsAloneAndTheConnectionStays)
{
    QTemporaryDir dir;
    QCoreLog log(false, dir.path());
    CmdFixture f;
    f.clientLog = &log;
    Peer peer({"server"}, "cmdpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    f.connectClient(peer.port());
    ASSERT_TRUE(waitFor([&] { return f.io.run([&] { return f.client->state(); }) == 2; }));

    // 2.5 million characters are 5 MB on the wire: over the 4 MiB frame.
    const QString big(2500000, QLatin1Char('x'));
    QIfHolder<IfCmd> tooLarge = f.send(41, big);
    ASSERT_TRUE(f.finished(tooLarge));
    EXPECT_EQ(tooLarge->status(), QCmdResult::Failed);
    QIfHolder<QNote> note = qIoCreate<QNote>(&f.registry);
    note->dataRecord().text = big;
    // A message has no status to report a failure with, so the log line checked at the end is the
    // evidence that it was refused.
    f.io.run([&] {
        f.client->sendMessage(QStringLiteral("object.note"), note.get());
        return 0;
    });

    // The connection stays: the next command is answered.
    QIfHolder<IfCmd> next = f.send(41, "abc");
    ASSERT_TRUE(f.finished(next));
    EXPECT_EQ(next->status(), QCmdResult::Succeeded);
    EXPECT_EQ(f.io.run([&] { return f.client->state(); }), 2);

    QStringList logged;
    log.lastEntries(&logged, 0);
    // One line for the command and one for the message: 5,000,000 bytes of text each against
    // 4,194,304.
    const QStringList lines = logged.filter(QStringLiteral("does not fit one frame of 4194304"));
    ASSERT_EQ(lines.size(), 2) << logged.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("Command AddOne").size() == 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("Message Note").size() == 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("the connection stays")) << lines[0].toStdString();
}

} // namespace
