// The outgoing command dispatcher against the independent recorder and proxy
// simulator of tests/peers/recorderpeer.py, inside a running application.

#include "framework/cmddispatchframes.h"
#include "framework/frameworkappmodule.h"
#include "framework/iotype.h"
#include "framework/networkcmddispatcher.h"
#include "framework/networkcmddispatcherplugin.h"
#include "framework/networkmanager.h"
#include "tests/support/appfixture.h"

#include "core/app.h"
#include "core/functiontask.h"

#include "tests/support/closedport.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using namespace nettest;
using tolmarc::test::waitFor;

namespace {

// The two login kinds the dispatcher knows; send() passes one on for each entry.
constexpr auto kFrame = IfNetworkCmdDispatcher::FrameLogin;
constexpr auto kMessage = IfNetworkCmdDispatcher::MessageLogin;
const QString kPath = QStringLiteral("object.test");

quint16 closedPort()
{
    return quint16(tolmarc::test::heldClosedPort());
}

// Creates no socket of either kind, to drive a queue into the case where it cannot even begin to
// connect.
class FailingSocketFactory : public IfNetworkSocketFactory
{
public:
    bool createCmdSocket(qint32, IfCmdSocketObserver *, IfCmdSocket **, bool) override
    {
        return false;
    }
    bool createMsgSocket(qint32, IfMsgSocketObserver *, IfMsgSocket **, bool) override
    {
        return false;
    }
};

// Runs a function on the network thread and waits for it.
class DispatcherTest : public ::testing::Test
{
protected:
    // The types are registered before the application starts, so they are known by the time
    // anything is dispatched. A failed ASSERT in here leaves only this function, not the test that
    // called it.
    void start(int queues = 2)
    {
        m_app = m_fixture.make({"-networkCmdQueues", QString::number(queues)});
        qIoRegisterType<QAddOne>(m_app->ioManager());
        qIoRegisterType<QNote>(m_app->ioManager());
        m_app->initApplication();
        ASSERT_NE(dispatcher(), nullptr);
        // The sockets' time-out check runs often, so that time-outs are short.
        dispatcher()->plugin()->setCheckIntervalMs(10);
    }
    // The pointer is null when a test has already ended and reset its application itself.
    void TearDown() override
    {
        if (m_app)
            m_app->exitApplication();
    }

    QNetworkCmdDispatcher *dispatcher()
    {
        // The cast does no check of its own: it relies on the framework module supplying this
        // class. Null stays null, as it is after the application has ended.
        return static_cast<QNetworkCmdDispatcher *>(m_app->cmdDispatcher());
    }
    void onNetworkThread(std::function<void()> body)
    {
        // Waits for the body to finish, so the body may refer to the caller's local variables.
        tolmarc::test::runOn(m_app->networkManagerObject()->scheduler(), std::move(body));
    }

    // The value also steers the peer: a normal one is answered with value + 1, -1 is held without
    // an answer, and -5 makes the peer drop the connection.
    QIfHolder<IfCmd> addOne(qint32 value, const QString &text)
    {
        QIfHolder<QAddOne> command = qIoCreate<QAddOne>(m_app->ioManager());
        command->requestRecord().value = value;
        command->requestRecord().text = text;
        // The new holder takes its own reference before the typed one goes at the end of the
        // function.
        return QIfHolder<IfCmd>(command.get());
    }
    QIfHolder<IfMsg> note(const QString &text)
    {
        QIfHolder<QNote> message = qIoCreate<QNote>(m_app->ioManager());
        message->dataRecord().text = text;
        return QIfHolder<IfMsg>(message.get());
    }
    // Only queues the entry and does not wait for it. Entries are handed to the queues in turn, so
    // with two queues the first goes to queue 0, the second to queue 1 and the third to queue 0
    // again.
    void send(IfMsgBase *item, quint16 port, const QString &login = QString(),
        const QString &password = QString(), qint32 kind = kFrame, qint64 timeoutMs = 10000,
        const QString &address = QStringLiteral("127.0.0.1"))
    {
        dispatcher()->dispatch(kPath, item, address, port, login, password, timeoutMs, kind, 0);
    }
    // Works for commands only. To learn that a message is over, a test sends a command after it
    // through the same queue and waits for that.
    static bool finished(const QIfHolder<IfCmd> &command, int timeoutMs = 10000)
    {
        return waitFor([&] { return command->isFinished(); }, timeoutMs);
    }
    QStringList logLines()
    {
        QStringList lines;
        m_app->log()->lastEntries(&lines, 0);
        return lines;
    }
    // The peer served all its connections and saw nothing malformed.
    static void expectPeerDone(Peer &peer)
    {
        // This line comes once the peer has served the number of connections given with --count,
        // so that number has to match the connections the test really makes.
        EXPECT_TRUE(peer.waitForLine("done"));
        for (const QString &line : peer.lines()) {
            EXPECT_FALSE(line.contains(" error ") || line.contains(" record bad"))
                << line.toStdString();
        }
    }
    // Returns the first match, so 0 or more means that the text occurs and -1 that it does not;
    // two results can be compared for order.
    static int lineIndex(const QStringList &lines, const QString &text)
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines.at(i).contains(text))
                return i;
        return -1;
    }

    // The framework module is what brings the network manager and the dispatcher into the
    // application. Declared before the application, the fixture outlives it.
    tolmarc::test::AppFixture m_fixture {{qFrameworkAppModule()}};
    std::unique_ptr<QApp> m_app;
};

// A proxy address has exactly three at signs, the first of them at the very start. For any other
// text, host and name both return the whole text and the number is 0.
TEST(ProxyAddress, FieldsOfTheAtSignForm)
{
    struct Row
    {
        const char *text;
        bool isProxy;
        const char *host;
        const char *name;
        quint32 number;
    } rows[] = {
        {"@10.0.0.1@dvr5@3", true, "10.0.0.1", "dvr5", 3},
        {"@proxy@dvr5@4294967295", true, "proxy", "dvr5", 4294967295u},
        {"@proxy@dvr5@4294967296", true, "proxy", "dvr5", 0}, // too large
        {"@proxy@dvr5@x1", true, "proxy", "dvr5", 0},
        {"@proxy@dvr5@+1", true, "proxy", "dvr5", 0},
        {"@proxy@dvr5@", true, "proxy", "dvr5", 0},
        {"@proxy@dvr5", false, "@proxy@dvr5", "@proxy@dvr5", 0}, // two at signs
        {"proxy@dvr5@3@", false, "proxy@dvr5@3@", "proxy@dvr5@3@", 0}, // not at the start
        {"@a@b@c@4", false, "@a@b@c@4", "@a@b@c@4", 0}, // four
        {"192.168.1.9", false, "192.168.1.9", "192.168.1.9", 0},
    };
    for (const Row &row : rows) {
        const QString text = QString::fromLatin1(row.text);
        EXPECT_EQ(isProxyAddress(text), row.isProxy) << row.text;
        EXPECT_EQ(proxyAddressHost(text), QString::fromLatin1(row.host)) << row.text;
        EXPECT_EQ(proxyAddressName(text), QString::fromLatin1(row.name)) << row.text;
        // Only plain digits that fit into 32 bits count: 4294967295 is kept, while 4294967296,
        // "x1", "+1" and an empty field give 0 and the address is still a proxy address.
        EXPECT_EQ(proxyAddressNumber(text), row.number) << row.text;
    }
    EXPECT_EQ(makeProxyAddress("10.0.0.1", "5", 1), QStringLiteral("@10.0.0.1@5@1"));
}

TEST(ProxyAddress, ConnectRecordAndFrameLoginBytes)
{
    // Enough for ASCII text only: the character is the low byte and a zero follows as the high
    // byte.
    const auto utf16 = [](const char *text) {
        QByteArray out;
        for (const char *p = text; *p; ++p)
            out.append(*p).append('\0');
        return out;
    };
    // The record is put together by hand: the name at 0, the number at 256, the login at 262 and
    // the password at 518. Whatever is not filled in stays zero.
    QByteArray expected(792, '\0');
    expected.replace(0, 8, utf16("dvr5"));
    // The number is stored with its low byte first, so 3 needs only this byte.
    expected[256] = 3;
    expected.replace(262, 10, utf16("admin"));
    expected.replace(518, 6, utf16("pw!"));
    EXPECT_EQ(makeProxyConnectRecord("@proxy@dvr5@3", "admin", "pw!").toHex(), expected.toHex());

    // Zeroes a used buffer first; a 200-unit name keeps 127 units and its terminator.
    QByteArray record(792, '\xAA');
    // The name is 199 characters and a "z", 200 units in all. Both bytes of 0x017C are non-zero,
    // so a lost high byte would show.
    fillProxyConnectRecord(
        QStringLiteral("@p@") + QString(199, QChar(0x017C)) + "z@7", record.data());
    for (int i = 0; i < 127; ++i)
        ASSERT_EQ(qFromLittleEndian<quint16>(record.constData() + 2 * i), 0x017C) << i;
    // 127 units take 254 bytes, which leaves the last two of the 256-byte field for the
    // terminator.
    EXPECT_EQ(record.mid(254, 2), QByteArray(2, '\0'));
    EXPECT_EQ(qFromLittleEndian<quint32>(record.constData() + 256), 7u);
    // Login and password are empty here, so everything behind the number must be zero, with
    // nothing left of the old 0xAA bytes.
    EXPECT_EQ(record.mid(260), QByteArray(792 - 260, '\0'));

    QByteArray login(60, '\0');
    login.replace(0, 4, "user");
    // Two fields of 30 bytes each: of the 40 characters 29 are kept, and byte 59 remains as the
    // terminator.
    login.replace(30, 29, QByteArray(29, 'p'));
    EXPECT_EQ(makeFrameLogin("user", QString(40, 'p')).toHex(), login.toHex());

    // The status begins at byte 28, and an answer needs at least 32 bytes to carry it; 31 bytes
    // are refused even if all are zero. A non-zero status refuses the login.
    struct Answer
    {
        QByteArray body;
        bool accepted;
    } answers[] = {
        {QByteArray(80, '\0'), true},
        {QByteArray(32, '\0'), true},
        {QByteArray(31, '\0'), false}, // too short to carry a status
        {QByteArray(80, '\0').replace(28, 1, "\x01"), false},
    };
    for (const Answer &a : answers)
        EXPECT_EQ(isFrameLoginAccepted(a.body.constData(), a.body.size()), a.accepted)
            << a.body.size();
}

// Fixes the status for each way an entry can end: 1 answered, 3 never connected, 4 login refused,
// 6 timed out, 8 connection lost while the request was under way.
TEST_F(DispatcherTest, OutcomesOfAFrameLoginEntry)
{
    start();
    // Four connections for five rows, because the last row goes to a closed port and never reaches
    // the peer.
    Peer peer({"recorder", "--login", "admin", "--password", "s3cret!", "--count", "4"},
        "recorderpeer.py");
    // Port 0 means that the peer did not start; its error output then explains why.
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    struct Row
    {
        const char *name;
        qint32 value;
        const char *password;
        bool reachable;
        qint32 status;
        qint64 timeoutMs;
    } rows[] = {
        // The entry's time-out covers connecting and the login too: only the
        // row that must time out gets a short one, and it is long enough for
        // a loaded machine to connect and send the request first.
        {"answered", 41, "s3cret!", true, 1, 10000},
        {"refused login", 5, "wrong!", true, 4, 10000},
        {"no answer in time", -1, "s3cret!", true, 6, 2000},
        {"dropped mid-request", -5, "s3cret!", true, 8, 10000},
        {"no connection", 5, "s3cret!", false, 3, 10000},
    };
    // Each row is finished before the next is sent, so the peer's connections c1 to c4 match the
    // first four rows. The queues alternate too, which puts the refused login, the second row, on
    // queue 1.
    for (const Row &row : rows) {
        QIfHolder<IfCmd> command = addOne(row.value, "abc");
        send(command.get(), row.reachable ? peer.port() : closedPort(), "admin", row.password,
            kFrame, row.timeoutMs);
        ASSERT_TRUE(finished(command)) << row.name;
        EXPECT_EQ(command->status(), row.status) << row.name;
        if (row.status == 1) {
            // The request carried 41, and the peer answers with one more.
            EXPECT_EQ(qCmdResponse<QAddOne>(command.get())->value, 42);
        }
    }
    EXPECT_TRUE(peer.waitForLine("c1 frame-login admin s3cret!"));
    EXPECT_TRUE(peer.waitForLine("c2 frame-login admin wrong!"));
    EXPECT_TRUE(peer.waitForLine("c3 request object.test -1 abc"));
    EXPECT_TRUE(peer.waitForLine("c4 drop"));
    expectPeerDone(peer);

    const QStringList lines = logLines();
    EXPECT_GE(lineIndex(lines, "Queue 0:Connecting ..."), 0);
    EXPECT_GE(lineIndex(lines, "Queue 1:Wrong login!"), 0);
    EXPECT_GE(lineIndex(lines, "Queue 0:Sending command `AddOne` to `object.test` ..."), 0);
    EXPECT_GE(lineIndex(lines, QStringLiteral("127.0.0.1:%1").arg(peer.port())), 0);
    // Passwords travel, but never into the log.
    EXPECT_EQ(lineIndex(lines, "s3cret!"), -1);
    // Absent from the log although the peer's own output above shows that it was sent.
    EXPECT_EQ(lineIndex(lines, "wrong!"), -1);
}

TEST_F(DispatcherTest, MessageLoginCarriesCommandsAndMessages)
{
    // A single queue keeps the three entries in order, so the peer sees them as c1, c2 and c3.
    start(1);
    Peer peer(
        {"recorder", "--login", "admin", "--password", "pw", "--count", "3"}, "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    // The peer acknowledges the login message after its status: that
    // acknowledgement must not end the entry.
    QIfHolder<IfCmd> command = addOne(1, "x");
    QIfHolder<IfMsg> message = note("hello");
    QIfHolder<IfCmd> refused = addOne(2, "y");
    send(command.get(), peer.port(), "admin", "pw", kMessage);
    send(message.get(), peer.port(), "admin", "pw", kMessage);
    send(refused.get(), peer.port(), "admin", "nope", kMessage);
    // Waiting for the last entry is enough: the queue has ended the two before it by then.
    ASSERT_TRUE(finished(refused));
    EXPECT_EQ(command->status(), 1);
    EXPECT_EQ(qCmdResponse<QAddOne>(command.get())->value, 2);
    EXPECT_EQ(refused->status(), 4);
    EXPECT_TRUE(peer.waitForLine("c1 message-login admin pw"));
    EXPECT_TRUE(peer.waitForLine("c2 message object.test hello"));
    EXPECT_TRUE(peer.waitForLine("c3 message-login admin nope"));
    expectPeerDone(peer);
    // The message has no status that could be checked here, so its end is read from the log.
    EXPECT_GE(lineIndex(logLines(), "Queue 0:Acknowledged"), 0);
}

TEST_F(DispatcherTest, ProxyAddressSendsTheConnectRecordFirst)
{
    start();
    Peer peer({"proxy", "--login", "op", "--password", "pw", "--count", "3"}, "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    QIfHolder<IfCmd> command = addOne(9, "via");
    // The port is the proxy's, and the host is taken from between the first two at signs. The name
    // and number travel in the connect record.
    send(command.get(), peer.port(), "op", "pw", kFrame, 10000, "@127.0.0.1@dvr5@3");
    ASSERT_TRUE(finished(command));
    EXPECT_EQ(command->status(), 1);
    // The peer prints the number 3, the length of the name in units, 4, and then the name, login
    // and password.
    EXPECT_TRUE(peer.waitForLine("c1 proxy-connect 3 4 dvr5 op pw"));
    EXPECT_TRUE(peer.waitForLine("c1 record ok"));

    // A long name is cut to 127 units; the message login kind uses the record too.
    QIfHolder<IfCmd> longName = addOne(1, "long");
    send(longName.get(), peer.port(), "op", "pw", kMessage, 10000,
        "@127.0.0.1@" + QString(200, 'n') + "@2");
    // The shortened name still leads to a normal answer, so cutting it is not an error for the
    // dispatcher.
    ASSERT_TRUE(finished(longName));
    EXPECT_EQ(longName->status(), 1);
    EXPECT_TRUE(peer.waitForLine("c2 proxy-connect 2 127 " + QString(127, 'n') + " op pw"));

    QIfHolder<IfCmd> refused = addOne(1, "no");
    send(refused.get(), peer.port(), "op", "bad", kFrame, 10000, "@127.0.0.1@dvr5@1");
    ASSERT_TRUE(finished(refused));
    // A login refused by way of the proxy ends with the same status as one refused directly.
    EXPECT_EQ(refused->status(), 4);
    expectPeerDone(peer);
}

TEST_F(DispatcherTest, ShortLoginAnswerCountsAsRefusal)
{
    start();
    Peer peer({"recorder", "--login", "a", "--password", "b", "--short-answer"}, "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    QIfHolder<IfCmd> command = addOne(1, "x");
    send(command.get(), peer.port(), "a", "b", kFrame);
    ASSERT_TRUE(finished(command));
    // An answer too short to hold a status must not pass for a login: the entry ends as refused
    // instead of waiting on.
    EXPECT_EQ(command->status(), 4);
}

// Order holds only within a queue. The held first entry blocks the third, which shares queue 0,
// while the second overtakes both on queue 1.
TEST_F(DispatcherTest, EntriesKeepTheirOrderWithinAQueue)
{
    start(2);
    Peer peer({"recorder", "--count", "3"}, "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    // Queues 0, 1, 0: the first is held by the peer until its time-out, which
    // leaves the second (on the other queue) ample time even on a loaded machine.
    QIfHolder<IfCmd> first = addOne(-1, "first");
    QIfHolder<IfCmd> second = addOne(2, "second");
    QIfHolder<IfCmd> third = addOne(3, "third");
    send(first.get(), peer.port(), QString(), QString(), kFrame, 4000);
    send(second.get(), peer.port());
    send(third.get(), peer.port());

    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second->status(), 1);
    // Both are still pending although queue 1 is free by now: an entry does not move to another
    // queue.
    EXPECT_TRUE(first->isPending());
    EXPECT_TRUE(third->isPending());
    ASSERT_TRUE(finished(third));
    // The first entry ran into its time-out, and only that let the third one go.
    EXPECT_EQ(first->status(), 6);
    EXPECT_EQ(third->status(), 1);
    expectPeerDone(peer);

    const QStringList lines = peer.lines();
    const int firstSeen = lineIndex(lines, "request object.test -1 first");
    const int thirdSeen = lineIndex(lines, "request object.test 3 third");
    // Stops the test if the line is missing, since the index is used to read from the list below.
    ASSERT_GE(firstSeen, 0);
    EXPECT_GT(thirdSeen, firstSeen);
    // The third went out on a connection of its own. (When the peer reports the
    // first connection's end relative to the third's request depends on its
    // threads, so that order is not checked.)
    const QString firstTag = lines.at(firstSeen).section(' ', 0, 0);
    // The comparison above does not stop the test on failure, so this index is checked before it
    // is used.
    ASSERT_GE(thirdSeen, 0);
    // The first word of a peer line is the connection's tag, such as "c1"; different tags mean
    // different connections.
    EXPECT_NE(lines.at(thirdSeen).section(' ', 0, 0), firstTag);
    EXPECT_GE(lineIndex(lines, firstTag + " eof"), 0);
}

TEST_F(DispatcherTest, NoSocketCompletesWithCancelledAndTheQueueGoesOn)
{
    start(1);
    FailingSocketFactory failing;
    IfNetworkSocketFactory *real = m_app->networkManagerObject()->socketFactory();
    // The factory is swapped on the network thread, where the queue uses it, so that it cannot
    // change in the middle of an entry.
    onNetworkThread([&] { dispatcher()->plugin()->setSocketFactory(&failing); });
    QIfHolder<IfCmd> a = addOne(1, "a");
    QIfHolder<IfCmd> b = addOne(2, "b");
    // The port number plays no part here, since no socket is created to connect with.
    send(a.get(), 1);
    send(b.get(), 1);
    ASSERT_TRUE(finished(b));
    // An entry that cannot get a socket ends with the same status as one that cannot connect.
    EXPECT_EQ(a->status(), 3);
    EXPECT_EQ(b->status(), 3);
    EXPECT_GE(lineIndex(logLines(), "Queue 0:Cannot create a socket"), 0);

    // With sockets again the queue serves the next entry.
    onNetworkThread([&] { dispatcher()->plugin()->setSocketFactory(real); });
    Peer peer({"recorder"}, "recorderpeer.py");
    QIfHolder<IfCmd> c = addOne(3, "c");
    send(c.get(), peer.port());
    ASSERT_TRUE(finished(c));
    // Success here shows that the two failures left the queue in working order.
    EXPECT_EQ(c->status(), 1);
}

TEST_F(DispatcherTest, UnacknowledgedMessageTimesOutAndFreesItsQueue)
{
    start(1);
    Peer peer({"recorder", "--count", "2"}, "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    // The text makes the peer keep back its acknowledgement.
    QIfHolder<IfMsg> message = note("noack please");
    QIfHolder<IfCmd> after = addOne(4, "after");
    // The time-out covers connecting too: long enough for a loaded machine to
    // deliver the message before it runs out.
    send(message.get(), peer.port(), QString(), QString(), kFrame, 2000);
    send(after.get(), peer.port());
    // Both entries share the only queue, so the command can finish only after the message has
    // timed out. The longer wait covers that time-out as well.
    ASSERT_TRUE(finished(after, 20000));
    EXPECT_EQ(after->status(), 1);
    EXPECT_TRUE(peer.waitForLine("c1 message object.test noack please"));
    EXPECT_GE(lineIndex(logLines(), "Queue 0:Timed out"), 0);
}

TEST_F(DispatcherTest, UnknownLoginKindFailsWithoutStallingItsQueue)
{
    start(1);
    Peer peer({"recorder"}, "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    QIfHolder<IfCmd> unknown = addOne(1, "u");
    QIfHolder<IfMsg> unknownMessage = note("never");
    QIfHolder<IfCmd> after = addOne(2, "after");
    // 5 and 7 are not login kinds the dispatcher knows. The command shows its failure in its
    // status, the message only in the log.
    send(unknown.get(), peer.port(), "a", "b", 5);
    send(unknownMessage.get(), peer.port(), "a", "b", 7);
    send(after.get(), peer.port());
    ASSERT_TRUE(finished(after));
    EXPECT_EQ(unknown->status(), 3);
    EXPECT_EQ(after->status(), 1);
    // Only the last entry connected.
    EXPECT_TRUE(peer.waitForLine("c1 request object.test 2 after"));
    EXPECT_GE(lineIndex(logLines(), "Queue 0:Unknown login kind 7"), 0);
}

TEST_F(DispatcherTest, DisconnectEndsTheEntryInProgressAndKeepsTheRest)
{
    start(1);
    Peer peer({"recorder", "--count", "2"}, "recorderpeer.py");
    ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
    QIfHolder<IfCmd> held = addOne(-1, "held");
    QIfHolder<IfCmd> waiting = addOne(6, "waiting");
    send(held.get(), peer.port());
    send(waiting.get(), peer.port());
    // The request has to have arrived before the disconnect; if it had not gone out yet, the entry
    // would end with 3 and not 8.
    ASSERT_TRUE(peer.waitForLine("c1 request object.test -1 held"));

    m_app->networkManagerObject()->disconnectPlugins();
    // Checked without waiting, so the entry must have ended by the time disconnectPlugins returns.
    EXPECT_EQ(held->status(), 8); // the request was out when the connection ended
    EXPECT_TRUE(waiting->isPending());
    EXPECT_TRUE(dispatcher()->hasEntries(0));

    // Connecting again is enough to set the queue going; the waiting entry is not dispatched a
    // second time.
    m_app->networkManagerObject()->connectPlugins();
    ASSERT_TRUE(finished(waiting));
    EXPECT_EQ(waiting->status(), 1);
}

TEST_F(DispatcherTest, ApplicationOffersTheDispatcherBetweenStartAndStop)
{
    start(0); // below the minimum: one queue
    EXPECT_EQ(dispatcher()->queueCount(), 1);
    EXPECT_GE(lineIndex(logLines(), "Option networkCmdQueues must be at least 1"), 0);
    m_app->exitApplication();
    // The application no longer offers a dispatcher once it has ended, so callers must not count
    // on the pointer after that.
    EXPECT_EQ(m_app->cmdDispatcher(), nullptr);
    // Leaves nothing for TearDown to end a second time.
    m_app.reset();
}

// Sends one entry for each kind of opening step to a peer that takes the bytes and never answers,
// then one to a good peer through the same queue.
TEST_F(DispatcherTest, SilentPeerTimesOutEveryLoginKindAndTheQueueGoesOn)
{
    start(1);
    Peer silent({"recorder", "--silent", "--count", "3"}, "recorderpeer.py");
    Peer good({"recorder", "--count", "3"}, "recorderpeer.py");
    ASSERT_NE(silent.port(), 0) << silent.errors().toStdString();
    ASSERT_NE(good.port(), 0) << good.errors().toStdString();
    // Long enough for a loaded machine to connect and send the login before
    // the time-out, which covers connecting too.
    constexpr qint64 kTimeoutMs = 1500;
    // The fixture's check interval is 10 ms; the rest is room for a loaded machine.
    constexpr qint64 kSlackMs = 10 + 5000;
    // The last number in the first and third texts is the size of what was sent: 60 bytes for the
    // frame login and 792 for the proxy's connect record.
    struct Row
    {
        const char *name;
        qint32 kind;
        const char *address;
        const char *sent; // what the silent peer saw
    } rows[] = {
        {"frame login", kFrame, "127.0.0.1", "c1 frame 20 60"},
        {"message login", kMessage, "127.0.0.1", "c2 frame 1501"},
        {"proxy connect", kFrame, "@127.0.0.1@dvr5@1", "c3 frame 0 792"},
    };
    for (const Row &row : rows) {
        QIfHolder<IfCmd> command = addOne(1, "silent");
        QIfHolder<IfCmd> after = addOne(2, "after");
        QElapsedTimer clock;
        // Started before the entry is sent, so the measured time cannot come out shorter than the
        // time-out itself.
        clock.start();
        send(command.get(), silent.port(), "admin", "pw", row.kind, kTimeoutMs,
            QString::fromLatin1(row.address));
        send(after.get(), good.port());
        // Allows 1500 + 5010 = 6510 ms, far less than the default of 10000, so an entry that
        // ignored its own time-out would be noticed.
        ASSERT_TRUE(finished(command, int(kTimeoutMs + kSlackMs))) << row.name;
        EXPECT_EQ(command->status(), 6) << row.name;
        EXPECT_GE(clock.elapsed(), kTimeoutMs) << row.name;
        EXPECT_TRUE(silent.waitForLine(row.sent)) << row.name;
        // Finishes only if the timed-out entry has released the queue they share.
        ASSERT_TRUE(finished(after)) << row.name;
        EXPECT_EQ(after->status(), 1) << row.name;
    }
    EXPECT_GE(lineIndex(logLines(), "Queue 0:Timed out"), 0);
}

TEST_F(DispatcherTest, ExitReturnsWhileAQueueIsBusyWithASilentPeer)
{
    start(1);
    Peer silent({"recorder", "--silent"}, "recorderpeer.py");
    ASSERT_NE(silent.port(), 0) << silent.errors().toStdString();
    QIfHolder<IfCmd> command = addOne(1, "never");
    QIfHolder<IfCmd> waiting = addOne(2, "waiting");
    // Ten minutes, so within this test nothing but the exit can end the entry.
    send(command.get(), silent.port(), "admin", "pw", kFrame, 600000);
    send(waiting.get(), silent.port(), "admin", "pw", kFrame, 600000);
    // Makes sure that the queue really is in the middle of a login when the exit begins.
    ASSERT_TRUE(silent.waitForLine("c1 frame 20 60"));

    // Run under a limit of its own, so that an exit that hangs is reported as a failure after ten
    // seconds.
    EXPECT_TRUE(returnsWithin(10000, [this] { m_app->exitApplication(); }));
    // Only the login had gone out, hence 3; an entry whose request is already on its way ends with
    // 8, as in the disconnect test.
    EXPECT_EQ(command->status(), 3) << "ended before its request went out";
    // The peer sees the connection close, so the exit did not leave the socket open.
    EXPECT_TRUE(silent.waitForLine("c1 eof"));
}

} // namespace
