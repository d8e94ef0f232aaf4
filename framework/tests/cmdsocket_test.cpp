#include "framework/cmdsocket.h"
#include "framework/iotype.h"
#include "framework/msgsocket.h"
#include "framework/networkscheduler.h"
#include "framework/networkserver.h"

#include "core/iomanager.h"

#include "nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace nettest;
using tolmarc::test::waitFor;

namespace cmdtest {

// A type that the Python peer does not know.
Q_IO_COMMAND(QOther, IfOther, "Other", QAddOneReq, QAddOneRes,
             "{D8A2B9C3-5E4F-4071-8CBD-2E3F4A5B6C7D}")

} // namespace cmdtest

using namespace cmdtest;

namespace {

// Executes AddOne at once, holds value -1 unanswered, and records the rest.
class Handler : public IfCmdSocketObserver, public IfCmdServerObserver
{
public:
    void onCommand(qint32, const QString &path, IfCmd *command) override
    {
        auto *request = qCmdRequest<QAddOne>(command);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths << path;
        m_sources << command->source();
        if (request->value == -1) {
            m_held.push_back(QIfHolder<IfCmd>(command));
            return;
        }
        auto *response = qCmdResponse<QAddOne>(command);
        response->value = request->value + 1;
        response->text = request->text.toUpper();
        command->setResult(true);
    }
    void onFrame(qint32, qint32 type, const char *, qint32 length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({type, length});
    }
    void onMessage(qint32, const QString &path, IfMsg *message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages << path + ' ' + static_cast<QNoteData *>(message->data())->text;
    }
    void onStateChanged(qint32, qint32 state) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.push_back(state);
    }
    void onNewConnection(qint32, IfCmdSocket *socket) override
    {
        auto *cmd = static_cast<QCmdSocket *>(socket);
        cmd->setCheckInterval(20);
        if (m_serverTimeoutMs > 0)
            cmd->setTimeout(m_serverTimeoutMs);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.push_back(QIfHolder<IfCmdSocket>(socket));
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

    qint64 m_serverTimeoutMs = 0;

private:
    mutable std::mutex m_mutex;
    QStringList m_paths, m_sources, m_messages;
    std::vector<std::pair<qint32, qint32>> m_frames;
    std::vector<qint32> m_states;
    std::vector<QIfHolder<IfCmd>> m_held;
    std::vector<QIfHolder<IfCmdSocket>> m_sockets;
};

struct CmdFixture
{
    CmdFixture() : scheduler(io.io())
    {
        qIoRegisterType<QAddOne>(&registry);
        qIoRegisterType<QOther>(&registry);
        qIoRegisterType<QNote>(&registry);
    }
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

    void connectClient(quint16 port)
    {
        io.run([&] {
            QIfHolder<QMsgSocket> socket(new QMsgSocket(1, io.io(), nullptr));
            client = new QCmdSocket(nullptr, &registry, socket.get(), &scheduler, &handler);
            client->setCheckInterval(20);
            client->connectTo("127.0.0.1", port);
            return 0;
        });
    }
    quint16 listen()
    {
        return io.run([&] {
            server = new QNetworkServer(2, io.io(), nullptr, &registry, &scheduler, &handler, &handler);
            server->listenOn("127.0.0.1", 0);
            return server->localPort();
        });
    }
    QIfHolder<IfCmd> send(qint32 value, const QString &text, bool other = false)
    {
        QIfHolder<IfCmd> command;
        if (other)
            command = qIoCreate<QOther>(&registry).get();
        else
            command = qIoCreate<QAddOne>(&registry).get();
        qCmdRequest<QAddOne>(command.get())->value = value;
        qCmdRequest<QAddOne>(command.get())->text = text;
        io.run([&] {
            client->sendCommand(QStringLiteral("object.test"), command.get());
            return 0;
        });
        return command;
    }
    bool finished(const QIfHolder<IfCmd> &command, int timeoutMs = 5000)
    {
        return waitFor([&] { return command->isFinished(); }, timeoutMs);
    }

    IoThread io;
    QNetworkScheduler scheduler;
    QIoManager registry;
    Handler handler;
    QIfHolder<QCmdSocket> client;
    QIfHolder<QNetworkServer> server;
};

TEST(CmdSocket, ClientAgainstPeerServerResponseCodes)
{
    CmdFixture f;
    Peer peer({"server"}, "cmdpeer.py");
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
        {7, true, 7},   // a type the peer does not know
        {-2, false, 9}, // the peer's code is taken as it is
        {-3, false, 2}, // code 0 is a failure
        {-4, false, 2}, // code 1 with a response that cannot be read
    };
    for (const Row &row : rows) {
        QIfHolder<IfCmd> command = f.send(row.value, "abc", row.other);
        ASSERT_TRUE(f.finished(command)) << row.value;
        EXPECT_EQ(command->status(), row.status) << row.value;
        if (row.status == 1) {
            EXPECT_EQ(qCmdResponse<QAddOne>(command.get())->value, 42);
            EXPECT_EQ(qCmdResponse<QAddOne>(command.get())->text, QStringLiteral("ABC"));
        }
    }
    EXPECT_EQ(f.io.run([&] { return f.client->trackedCount(); }), 0);

    // A message is acknowledged with an empty 1504 frame.
    QIfHolder<QNote> note = qIoCreate<QNote>(&f.registry);
    note->dataRecord().text = QStringLiteral("hello");
    f.io.run([&] {
        f.client->sendMessage(QStringLiteral("object.note"), note.get());
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return !f.handler.frames().empty(); }));
    EXPECT_EQ(f.handler.frames()[0], (std::pair<qint32, qint32>{1504, 0}));
    EXPECT_TRUE(peer.waitForLine("message object.note hello"));
}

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
    clock.start();
    QIfHolder<IfCmd> late = f.send(-1, "late");
    ASSERT_TRUE(f.finished(late));
    EXPECT_EQ(late->status(), 6);
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_TRUE(peer.waitForLine("peer-response 6"));

    // Cancelled here: the peer hears 3.
    f.io.run([&] {
        f.client->setTimeout(60000);
        return 0;
    });
    QIfHolder<IfCmd> cancelled = f.send(-1, "cancel");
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
    EXPECT_EQ(a->status(), 8);
    EXPECT_EQ(b->status(), 8);

    // A command sent on the closed socket completes at once with 8 instead of
    // being tracked for an answer that cannot come.
    QIfHolder<IfCmd> afterClose = f.send(1, "x");
    EXPECT_EQ(afterClose->status(), 8);
    EXPECT_EQ(f.io.run([&] { return f.client->trackedCount(); }), 0);
}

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
    EXPECT_EQ(lines, (QStringList{"ack", "done", "response r1 1 42 ABC", "response r2 7",
                                  "response r3 2"}));
    EXPECT_EQ(f.handler.messages(), QStringList{"object.note hi"});
    EXPECT_EQ(f.handler.sources(), QStringList{"127.0.0.1"}) << "the peer's address is the source";
}

TEST(CmdSocket, AcceptedSocketTimesOutItsCommandsAndTellsThePeer)
{
    CmdFixture f;
    f.handler.m_serverTimeoutMs = 100;
    const quint16 port = f.listen();
    Peer peer({"client", QString::number(port), "request", "-1", "held", "wait", "1"},
              "cmdpeer.py");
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

    QStringList steps{"client", portText};
    for (int i = 0; i < 50; ++i)
        steps << "request" << QString::number(i) << "t";
    steps << "wait" << "50";
    Peer good(steps, "cmdpeer.py");
    ASSERT_EQ(good.finish(), 0) << good.errors().toStdString();
    int answered = 0;
    for (const QString &line : good.lines())
        answered += line.startsWith("response r") && line.contains(" 1 ");
    EXPECT_EQ(answered, 50) << "no completed command is lost";
}

} // namespace
