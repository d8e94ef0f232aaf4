// The alarm-panel XML-RPC endpoints on loopback against independent Python
// peers: the value codec, the dictionaries, the server's replies and faults on
// kept or closed connections, the events that notifications become, the
// allowed peer, and the subscription call to a fake alarm-system server.

#include "server/alarmpanel/boliddictionary.h"
#include "server/alarmpanel/bolidxmlrpc.h"

#include "core/app.h"
#include "core/dvrevent.h"
#include "core/ifapplog.h"

#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tolmarc::test::AppFixture;
using tolmarc::test::waitFor;

namespace {

// Longest wait, in milliseconds, for a peer to start, to print an awaited line or to end. A
// passing test goes on as soon as its condition holds.
constexpr int kTimeoutMs = 30000;

// Collects notifications under a mutex, so receive may run on another thread than the test.
// events() returns a copy taken under the lock, which the test can walk through while more records
// arrive.
class EventSink : public IfLogNotificationSink
{
public:
    void receive(const QDvrEvent &record) override
    {
        QMutexLocker locker(&m_mutex);
        m_events.append(record);
    }
    QList<QDvrEvent> events()
    {
        QMutexLocker locker(&m_mutex);
        return m_events;
    }

private:
    QMutex m_mutex;
    QList<QDvrEvent> m_events;
};

// A peer process of tests/peers/bolidpeer.py; the event loop runs while it
// works.
class Peer
{
public:
    // Blocks until the process runs. If it cannot be started, finish() returns no lines and the
    // comparison in the test fails.
    explicit Peer(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(TOLMARC_PYTHON),
            QStringList {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/bolidpeer.py")}
                + arguments);
        m_process.waitForStarted(kTimeoutMs);
    }
    // Closing standard input gives a peer that reads it an end of file. One still running five
    // seconds later is killed, so that a failed test leaves no process behind; for a process that
    // has already ended these calls have no effect.
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Runs the event loop until the peer ends; its output lines.
    QStringList finish()
    {
        // The server under test lives in this same thread, so a blocking wait would keep it from
        // answering the peer. waitFor lets its events through while the state is polled.
        waitFor([this] { return m_process.state() == QProcess::NotRunning; }, kTimeoutMs);
        m_output += m_process.readAllStandardOutput();
        return lines();
    }
    // Runs the event loop until a line starts with the prefix.
    QString waitLine(const QString &prefix)
    {
        QString found;
        waitFor(
            [&] {
                // Each read returns only the new bytes, so they are gathered in m_output and the
                // whole text is searched again. A line printed before this call is therefore found
                // too, and a second call with the same prefix returns the same line. After the
                // time-out the result is empty.
                m_output += m_process.readAllStandardOutput();
                for (const QString &line : lines())
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                return false;
            },
            kTimeoutMs);
        return found;
    }
    QStringList lines() const
    {
        return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The parameters go in as XML, without escaping. The two-argument arg() replaces both places in
// one pass, so a percent sign in the parameters is not taken for a place marker.
QString call(const QString &method, const QString &params)
{
    return QStringLiteral("<?xml version=\"1.0\"?><methodCall><methodName>%1</methodName>"
                          "<params>%2</params></methodCall>")
        .arg(method, params);
}

// Takes a list of pairs, not a map, so the members stay in the order given and a name could occur
// twice. Every value is written as a string, unescaped, and must not contain markup.
QString structParam(const QList<QPair<QString, QString>> &members)
{
    QString text = QStringLiteral("<param><value><struct>");
    for (const auto &member : members)
        text += QStringLiteral("<member><name>%1</name><value><string>%2</string></value></member>")
                    .arg(member.first, member.second);
    return text + QStringLiteral("</struct></value></param>");
}

// Gives each test a fresh application, a folder with both dictionary files and hooks on the log.
// The server runs on the test's own thread, so it makes progress only while an event loop runs, as
// in waitFor. fixture is declared first and so destroyed last, after the members that work with
// its application.
struct Bolid : ::testing::Test
{
    void SetUp() override
    {
        // A peer that waits for the end of its kept connection sees it soon.
        app = &fixture.build({"-bolidServer.keepAliveTimeout", "1000"});
        app->log()->setNotificationSink(&sink);
        app->log()->setFilter(&capture);
        // Id 1 occurs twice on purpose: a lookup has to return "Alarm", the first of the two.
        writeFile("dict.xml",
            "<?xml version=\"1.0\"?><Dictionary><E id=\"1\" message=\"Alarm\"/>"
            "<E id=\"1\" message=\"second\"/><E id=\"2\" message=\"Fire\"/></Dictionary>");
        // The XML comment becomes an entry with an empty id, so this file yields three entries.
        // The test of replies and faults uses that empty id as a method name.
        writeFile("messages.xml",
            "<?xml version=\"1.0\"?><Messages><!-- a comment --><M id=\"ONSTATUS\"/>"
            "<M id=\"ONRSEVENT\"/></Messages>");
    }
    // The server goes first, because it still reports its end. The log then has to let go of the
    // sink and the capture, which are members of this fixture and die with it.
    void TearDown() override
    {
        server.reset();
        app->log()->setNotificationSink(nullptr);
        app->log()->setFilter(nullptr);
    }
    // A failed ASSERT leaves only this function, not the calling test, which then runs on without
    // the file.
    void writeFile(const QString &name, const QByteArray &text)
    {
        QFile file(folder.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Builds three actions from one variable, so fields not set again carry over: the third keeps
    // "dvr-b" and message code "1". For code 1 from device 7, camera 3 matches because its action
    // names no device, camera 4 matches by device 7, and camera 5 does not, as it wants device 8.
    // Port 0 lets the system pick a free port, which tests read from server->port().
    QBolidConfiguration configuration(const QString &orion = "http://127.0.0.1")
    {
        QBolidConfiguration c;
        c.interfaceAddr = "127.0.0.1";
        c.port = 0;
        c.orionInterfaceAddr = orion;
        QBolidActionItem action;
        action.camera = 3;
        action.dvrId = "dvr-a";
        action.messageCode = "1";
        c.bolidActionsList.append(action);
        action.camera = 4;
        action.dvrId = "dvr-b";
        action.addrDevice = "7";
        c.bolidActionsList.append(action);
        action.camera = 5;
        action.addrDevice = "8";
        c.bolidActionsList.append(action);
        return c;
    }
    // The configuration is copied into a new server, replacing an earlier one. As in writeFile, a
    // failed assertion ends this function only.
    void start(const QBolidConfiguration &c)
    {
        server = std::make_unique<BolidXmlRpcServer>("bolid", c, &status, app, folder.path());
        ASSERT_TRUE(server->isListening());
    }
    // Writes one request body to a file and returns its path, which is what the "post" peer takes
    // as argument. A number used again overwrites the file, so bodies for the same peer need
    // different numbers.
    QString body(int n, const QString &text)
    {
        const QString path = folder.path() + QStringLiteral("/body%1.xml").arg(n);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        return path;
    }
    QStringList messages()
    {
        QStringList result;
        for (const QDvrEvent &event : sink.events())
            result.append(event.message);
        return result;
    }

    AppFixture fixture;
    QApp *app = nullptr;
    EventSink sink;
    QTestLogCapture capture;
    QTemporaryDir folder;
    QBolidStatus status;
    std::unique_ptr<BolidXmlRpcServer> server;
};

} // namespace

TEST(BolidCodec, ValuesEncodeAndDecodeAsTheDialectWritesThem)
{
    QDomDocument document;
    // An indent of -1 makes QDom write no line breaks or spaces between elements, so the result
    // can be compared with a one-line text.
    const auto encoded = [&](const QVariant &value) {
        QDomElement element = QBolidObject::encodeValue(document, value);
        QString text;
        QTextStream stream(&text);
        element.save(stream, -1);
        return text;
    };
    EXPECT_EQ(encoded(true), "<value><boolean>1</boolean></value>");
    EXPECT_EQ(encoded(42), "<value><int>42</int></value>");
    EXPECT_EQ(encoded(QString("a<b")), "<value><string>a&lt;b</string></value>");
    EXPECT_EQ(encoded(QByteArray("hi")), "<value><base64>aGk=</base64></value>");
    EXPECT_EQ(encoded(QDateTime(QDate(2026, 1, 2), QTime(15, 4, 5))),
        "<value><datetime.iso8601>20260102T15:04:05</datetime.iso8601></value>");
    // QVariantMap sorts by key, so faultCode comes out before faultString although it was given
    // second.
    EXPECT_EQ(encoded(QVariantMap {{"faultString", "x"}, {"faultCode", 1}}),
        "<value><struct><member><name>faultCode</name><value><int>1</int></value></member>"
        "<member><name>faultString</name><value><string>x</string></value></member></struct>"
        "</value>");
    // An unsigned integer has no form in this dialect: the encoder returns a null element and does
    // not fall back to int.
    EXPECT_TRUE(QBolidObject::encodeValue(document, QVariant(7u)).isNull());

    // Pins down the lenient side of decoding. Type names and boolean words are read in any case, a
    // value without a type element is a string, and a number that cannot be parsed becomes 0. Of
    // two members with the same name the last one counts, and an element other than value gives an
    // invalid QVariant.
    const struct
    {
        const char *xml;
        QVariant value;
    } reads[] = {
        {"<value>abc</value>", QString("abc")},
        {"<value><I4>7</I4></value>", 7},
        {"<value><int>x</int></value>", 0},
        {"<value><boolean>TRUE</boolean></value>", true},
        {"<value><boolean>0</boolean></value>", false},
        {"<value></value>", QString("")},
        {"<value><nil/></value>", QVariant()},
        {"<value><double>2.5</double></value>", 2.5},
        {"<value><array><data><value><int>1</int></value><value>b</value></data></array></value>",
            QVariantList {1, QString("b")}},
        {"<value><struct><member><name>k</name><value>1</value></member>"
         "<member><name>k</name><value>2</value></member></struct></value>",
            QVariantMap {{"k", QString("2")}}},
        {"<other>1</other>", QVariant()},
    };
    for (const auto &read : reads) {
        SCOPED_TRACE(read.xml);
        QDomDocument parsed;
        ASSERT_TRUE(parsed.setContent(QString::fromLatin1(read.xml)));
        EXPECT_EQ(QBolidObject::decodeValue(parsed.documentElement()), read.value);
    }
}

// "A" sorts before "RESULT", so the search enters the nested struct first and returns "nested"
// although the outer struct has a RESULT of its own. A member that is itself a struct, and a value
// that is no struct, both give empty text; a number is returned as text, so 5 becomes "5".
TEST(BolidCodec, FindMemberSearchesNestedStructsInNameOrder)
{
    const QVariantMap value {{"RESULT", "own"}, {"A", QVariantMap {{"RESULT", "nested"}}}};
    EXPECT_EQ(QBolidObject::findMember(value, "RESULT"), "nested");
    EXPECT_EQ(QBolidObject::findMember(QVariantMap {{"RESULT", QVariantMap {}}}, "RESULT"), "");
    EXPECT_EQ(QBolidObject::findMember(QString("RESULT"), "RESULT"), "");
    EXPECT_EQ(QBolidObject::findMember(QVariantMap {{"B", 5}}, "B"), "5");
}

TEST(BolidCodec, TheSubscriptionCallListsItsMembersInOrderAndSixPorts)
{
    QBolidConfiguration c;
    c.interfaceAddr = "10.1.2.3";
    c.port = 8090;
    c.orionUsername = "user";
    c.orionPassword = "secret";
    const QString text = QBolidObject::buildSubscribeCall(c);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << qPrintable(text);
    QStringList names;
    QDomDocument document;
    ASSERT_TRUE(document.setContent(text));
    // The names are read from the document itself, because decodeValue would return a map sorted
    // by name and hide the order that this test is about.
    const QDomElement members = document.documentElement()
                                    .firstChildElement("params")
                                    .firstChildElement("param")
                                    .firstChildElement("value")
                                    .firstChildElement("struct");
    for (QDomElement m = members.firstChildElement(); !m.isNull(); m = m.nextSiblingElement())
        names.append(m.firstChildElement("name").text());
    EXPECT_EQ(
        names, (QStringList {"IPSERVER", "PORTSERVER", "LOGIN", "PASSWORD", "SCRIBE", "PORTS"}));
    // PORTS is the last member, hence lastChildElement. Ports are numbered from 1, so the entry at
    // index 5 carries the address "6".
    const QVariantList ports
        = QBolidObject::decodeValue(members.lastChildElement().firstChildElement("value")).toList();
    ASSERT_EQ(ports.size(), 6);
    EXPECT_EQ(QBolidObject::findMember(ports.at(5), "ADDRPORT"), "6");
    EXPECT_EQ(QBolidObject::findMember(ports.at(0), "SCRIBEDEVICES"), "SCRIBEALLDEVICES");
}

// Entries with equal ids are all kept, which gives three here, but a lookup returns the first. An
// unknown id still yields a text, "message code 9" for id 9. The root name is case-sensitive:
// "dictionary" gives an empty list, as do a truncated file and a folder that does not exist.
TEST_F(Bolid, DictionariesKeepFileOrderAndTheFirstOfEqualIds)
{
    const QBolidDictionary events = QBolidDictionary::loadDictionary(app, folder.path());
    EXPECT_EQ(events.entries().size(), 3);
    EXPECT_EQ(events.messageText("1"), "Alarm");
    EXPECT_EQ(events.messageText("9"), "message code 9");
    const QBolidDictionary messages = QBolidDictionary::loadMessages(app, folder.path());
    ASSERT_EQ(messages.entries().size(), 3);
    EXPECT_EQ(messages.entries().at(0).id, "") << "the comment is an entry";
    writeFile(
        "dict.xml", "<?xml version=\"1.0\"?><dictionary><E id=\"1\" message=\"A\"/></dictionary>");
    EXPECT_TRUE(QBolidDictionary::loadDictionary(app, folder.path()).entries().isEmpty());
    writeFile("dict.xml", "<Dictionary><E id=");
    EXPECT_TRUE(QBolidDictionary::loadDictionary(app, folder.path()).entries().isEmpty());
    EXPECT_TRUE(QBolidDictionary::loadDictionary(app, folder.path() + "/none").entries().isEmpty());
}

TEST_F(Bolid, RepliesAndFaultsKeepOrCloseTheConnection)
{
    start(configuration());
    EXPECT_EQ(status.statusText(), "Listening on port " + QString::number(server->port()));
    const QString event = call("ONRSEVENT",
        structParam({{"EVENT", "1"}, {"ADDRDEVICE", "7"}, {"ADDRELEMENT", "e"}, {"ADDRPULT", "p"},
            {"ADDRPORT", "2"}}));
    // A reply line holds the HTTP status, then "ok" or the fault code, then "close" or a dash for
    // a kept connection. Faults travel with status 200. An unknown method or a wrong argument
    // keeps the connection, whereas a body that cannot be parsed or names no method closes it, so
    // the second body of that case meets "eof". Method names are case-sensitive, which makes
    // "onrsevent" unknown.
    const struct
    {
        const char *name;
        QStringList bodies;
        QStringList replies;
    } cases[] = {
        {"a notification, twice on one connection, then an unknown method",
            {event, event, call("onrsevent", ""), call("LockDown", "")},
            {"reply 200 ok -", "reply 200 ok -", "reply 200 -32601 -", "reply 200 ok -"}},
        {"not well formed", {"<methodCall>", event}, {"reply 200 -32700 close", "eof"}},
        {"no method name", {"<methodCall><params/></methodCall>"},
            {"reply 200 -32600 close", "eof"}},
        {"a message-list id takes no argument", {call("ONSTATUS", ""), call("", "")},
            {"reply 200 -32602 -", "reply 200 -32602 -"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments {"post", QString::number(server->port())};
        int n = 0;
        for (const QString &text : c.bodies)
            arguments.append(body(n++, text));
        Peer peer(arguments);
        QStringList lines = peer.finish();
        // Where a case lists "eof" the line stays, since there it shows that the server closed the
        // connection.
        if (!lines.isEmpty() && lines.last() == "eof" && !c.replies.contains("eof"))
            lines.removeLast(); // the peer's end after the last reply
        EXPECT_EQ(lines, c.replies) << qPrintable(peer.errors());
    }
    EXPECT_TRUE(capture.entries().contains("Bolid server: requested method not found: onrsevent"));
    EXPECT_TRUE(capture.entries().contains("Bolid server: parse error: not well formed"));
}

// Follows three notifications to the log sink. The first has code 1 and device 7, so it yields
// cameras 3 and 4 and then the event itself; the other two yield one record each, which makes
// five.
TEST_F(Bolid, ANotificationBecomesShowCameraEventsOfTheMatchingActionsThenTheEvent)
{
    start(configuration());
    Peer peer({"post", QString::number(server->port()),
        body(0,
            call("ONRSEVENT",
                structParam({{"EVENT", "1"}, {"ADDRDEVICE", "7"}, {"ADDRELEMENT", "e"},
                    {"ADDRPULT", "p"}, {"ADDRPORT", "2"}}))),
        body(1,
            call("ONCHANGESTATEELEMENTS",
                structParam({{"NAMESTATE", "armed"}, {"ADDRELEMENT", "4"}, {"ADDRDEVICE", "9"}}))),
        body(
            2, call("ONNEWDEVICE", structParam({{"NAMEDEVICE", "keypad"}, {"ADDRDEVICE", "3"}})))});
    peer.finish();
    // The wait allows for records that reach the sink after the peer has its replies.
    ASSERT_TRUE(waitFor([&] { return sink.events().size() >= 5; }));
    EXPECT_EQ(messages(),
        (QStringList {"Show camera: 3", "Show camera: 4", "Bolid event: Alarm",
            "Bolid message ONCHANGESTATEELEMENTS device: 9 address : 4 state: armed",
            "Bolid message ONNEWDEVICE device: 3 device name : keypad"}));
    const QList<QDvrEvent> events = sink.events();
    EXPECT_EQ(events.at(0).dvrId, "dvr-a");
    EXPECT_EQ(events.at(0).value, 3);
    // Data has five fields separated by commas. They are all empty for this camera record, while
    // the event below carries code, element, device, pult and port as "1,e,7,p,2". Its value of -1
    // takes the place of a camera number.
    EXPECT_EQ(events.at(0).data, ",,,,");
    EXPECT_EQ(events.at(2).value, -1);
    EXPECT_EQ(events.at(2).data, "1,e,7,p,2");
    for (const QDvrEvent &e : events) {
        EXPECT_EQ(e.type, 90);
        EXPECT_EQ(e.severity, 1);
        EXPECT_EQ(e.sourceName, "Bolid Server");
        EXPECT_EQ(e.sourceType, "video");
    }
}

// Sends raw bytes, so that the cases can break a request in ways an HTTP library would not. The
// reader has to join segments, and it also has to find a second request that arrived together with
// the first.
TEST_F(Bolid, HeadersAreReadAcrossSegmentsAndRefusedWithoutAReply)
{
    start(configuration());
    const QByteArray body = call("LockDown", "").toUtf8();
    const QByteArray post = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // "silent" means that no reply came, and "closed" that the server ended the connection.
    // Content-Length as the one field is refused, while the same field together with Host is
    // accepted. The long line has 17000 bytes after its name, above 16 KB, which is 16384.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString says;
    } cases[] = {
        {"in pieces of seven bytes", post, "reply 200 ok -"},
        {"two requests in one write", post + post, "reply 200 ok -"},
        {"a GET", "GET / HTTP/1.1\r\nHost: x\r\nAccept: y\r\n\r\n", "silent"},
        {"one field only", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "silent"},
        {"a header line over 16 KB", "POST / HTTP/1.1\r\nX: " + QByteArray(17000, 'a') + "\r\n",
            "closed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes go to the peer as hex text, because line ends and empty lines would be awkward
        // to pass as a process argument.
        Peer peer({"raw", QString::number(server->port()), QString::fromLatin1(c.bytes.toHex())});
        const QStringList lines = peer.finish();
        ASSERT_FALSE(lines.isEmpty()) << qPrintable(peer.errors());
        EXPECT_EQ(lines.first(), c.says);
        // The loop compares the first line only, so this case also counts the replies: two
        // requests must give two.
        if (QByteArray(c.name) == "two requests in one write") {
            EXPECT_EQ(lines.filter("reply 200 ok -").size(), 2);
        }
    }
    const QStringList logged = capture.entries();
    EXPECT_TRUE(logged.contains("No Post!"));
    EXPECT_TRUE(logged.contains("Invalid Header"));
    EXPECT_TRUE(logged.filter("Header too long").size() == 1) << qPrintable(logged.join('\n'));
}

// The configured address is plain IPv4, but a listener on every address sees the same host in its
// IPv6-mapped form, and the two have to compare equal. Another host gets no HTTP reply, just the
// end of the connection, and exactly one rejection is logged over both rounds.
TEST_F(Bolid, OnlyTheAlarmSystemsServerIsLetInAlsoInItsMappedForm)
{
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "another host");
        QBolidConfiguration c = configuration(allowed ? "http://127.0.0.1" : "http://10.255.255.1");
        c.interfaceAddr.clear(); // every address: the peer shows as ::ffff:127.0.0.1
        start(c);
        Peer peer({"post", QString::number(server->port()), body(0, call("LockDown", ""))});
        const QStringList lines = peer.finish();
        // value(0) gives empty text for an empty list, so a peer without output fails the
        // comparison and does not crash the test.
        EXPECT_EQ(lines.value(0), allowed ? "reply 200 ok -" : "eof");
        server.reset();
    }
    EXPECT_EQ(capture.entries().filter("Rejected connection attempt from").size(), 1);
}

// The keep-alive time-out is 1000 ms in this fixture. A client that had to wait for the connection
// to close before it took its answer would need about a second, which "seconds 0" rules out.
TEST_F(Bolid, PythonsXmlRpcClientGetsItsAnswersWithoutWaitingForATimeOut)
{
    start(configuration());
    Peer peer({"xmlrpc", QString::number(server->port())});
    const QStringList lines = peer.finish();
    // The dialect answers a successful call with an empty methodResponse,
    // which the standard client reports as a response error.
    EXPECT_EQ(lines, (QStringList {"result empty", "result empty", "result empty", "seconds 0"}))
        << qPrintable(peer.errors());
}

// The socket named taken stays open for the whole test and holds the port, so the server cannot
// bind it. start() is not used, since it asserts that the server listens. The failure shows in the
// status texts and as a notification of severity 3, where ordinary events have 1; destroying the
// server then replaces the status text.
TEST_F(Bolid, AListenerThatCannotBindSaysSoInTheStatusAndAsANotification)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QBolidConfiguration c = configuration();
    c.port = taken.serverPort();
    server = std::make_unique<BolidXmlRpcServer>("bolid", c, &status, app, folder.path());
    EXPECT_FALSE(server->isListening());
    const QString text = "Listener: Cannot bind on port " + QString::number(c.port);
    EXPECT_EQ(status.statusText(), text);
    EXPECT_FALSE(status.errorText().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !sink.events().isEmpty(); }));
    EXPECT_EQ(sink.events().at(0).message, text);
    EXPECT_EQ(sink.events().at(0).severity, 3);
    server.reset();
    EXPECT_EQ(status.statusText(), "Bolid server turned off");
}

TEST_F(Bolid, TheSubscriptionCallReachesTheAlarmSystemAndItsResultBecomesAnEvent)
{
    // Names the three forms of answer that the fake alarm system gives. The first two end in a
    // result event with the text shown; the third calls the fault handler with the code and text
    // the peer sent, 7 and "refused".
    const struct
    {
        const char *mode;
        QString result; // the result event's message; empty: a fault
    } cases[] = {{"params", "subscribed"}, {"call", "as call"}, {"fault", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Peer orion({"orion", c.mode});
        // The peer chooses its own port and prints it; mid(5) cuts off the five characters of
        // "port ".
        const QString port = orion.waitLine("port ").mid(5);
        ASSERT_FALSE(port.isEmpty()) << qPrintable(orion.errors());
        QBolidConfiguration config = configuration();
        config.orionPort = port.toInt();
        config.orionUsername = "operator";
        config.orionPassword = "pw";
        // No server is started here. The number only has to turn up as PORTSERVER in the call, the
        // port on which the client asks to be called back.
        config.port = 8091;
        BolidXmlRpcClient client("bolid", config, &status, app);
        int faultCode = 0;
        QString faultText;
        // The sink keeps the records of earlier rounds, so a new one is recognised by the count
        // going up.
        const int before = sink.events().size();
        client.sendCall([&](int code, const QString &text) {
            faultCode = code;
            faultText = text;
        });
        const QString seen = orion.waitLine("call ");
        EXPECT_EQ(seen.section(' ', 1, 1), "SETSUBSCRIBE");
        EXPECT_TRUE(seen.contains("\"LOGIN\": \"operator\"")) << qPrintable(seen);
        EXPECT_TRUE(seen.contains("\"PORTSERVER\": 8091")) << qPrintable(seen);
        if (c.result.isEmpty()) {
            ASSERT_TRUE(waitFor([&] { return faultCode != 0; }));
            EXPECT_EQ(faultCode, 7);
            EXPECT_EQ(faultText, "refused");
        } else {
            ASSERT_TRUE(waitFor([&] { return sink.events().size() > before; }));
            const QDvrEvent result = sink.events().last();
            EXPECT_EQ(result.message, c.result);
            EXPECT_EQ(result.type, 3);
            EXPECT_EQ(result.sourceType, "Bolid client");
        }
    }

    // Nobody listens: a network fault.
    QTcpServer closed;
    // Listening and closing again yields a port number on which nobody answers. The client reports
    // the refused connection through the same fault handler as a fault from the peer, with code
    // -32300.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QBolidConfiguration config = configuration();
    config.orionPort = closed.serverPort();
    closed.close();
    BolidXmlRpcClient client("bolid", config, &status, app);
    int faultCode = 0;
    client.sendCall([&](int code, const QString &) { faultCode = code; });
    ASSERT_TRUE(waitFor([&] { return faultCode != 0; }));
    EXPECT_EQ(faultCode, -32300);
}

// A client that goes while its calls wait for their answers (a
// configuration applied again restarts the client): aborting a call finishes
// it at once, which must not reach the table of calls being emptied.
TEST_F(Bolid, AClientGoneWhileItsCallsWaitAbortsThem)
{
    // Accepts connections but never replies, which keeps both calls pending for as long as the
    // test needs.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QBolidConfiguration config = configuration();
    config.orionPort = silent.serverPort();
    QList<QTcpSocket *> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted.append(socket);
    });
    int faults = 0;
    {
        BolidXmlRpcClient client("bolid", config, &status, app);
        client.sendCall([&](int, const QString &) { ++faults; });
        client.sendCall([&](int, const QString &) { ++faults; });
        // Waits until both sockets hold request bytes, so that the calls are really under way when
        // the client goes out of scope. Leaving earlier could miss the case.
        ASSERT_TRUE(waitFor([&] {
            int asked = 0;
            for (QTcpSocket *socket : accepted)
                asked += socket->bytesAvailable() > 0 ? 1 : 0;
            return asked == 2;
        }));
    }
    // Calls aborted by the client's destructor must not reach their handlers, so the count stays
    // 0.
    EXPECT_EQ(faults, 0);
}

// A request that is not complete within the read time-out, or no request
// within the keep-alive time-out, is answered 408 and closed.
TEST_F(Bolid, HalfRequestsAndIdleConnectionsAreClosedAtTheirTimeOut)
{
    // Builds a second application, because the time-outs are passed as start options. Its log
    // needs the capture set again; the sink is left out, as no events are looked at here.
    app = &fixture.build(
        {"-bolidServer.readRequestTimeout", "300", "-bolidServer.keepAliveTimeout", "300"});
    app->log()->setFilter(&capture);
    start(configuration());
    const QByteArray body = call("LockDown", "").toUtf8();
    const QByteArray header = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n";
    const QString timeout = QStringLiteral("reply 408 - close");
    // Each case stops sending at another point. The last one gets its normal reply first and then
    // runs into the time-out on the kept connection.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QStringList says;
    } cases[] = {
        {"nothing", "", {timeout}},
        {"half a header", "POST / HTTP/1.1\r\nHost: x\r\n", {timeout}},
        {"a header without all of its body", header + body.left(10), {timeout}},
        {"a refused header", "GET / HTTP/1.1\r\nHost: x\r\nAccept: y\r\n\r\n", {timeout}},
        {"a request, then nothing", header + body, {"reply 200 ok -", timeout}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer({"raw", QString::number(server->port()), QString::fromLatin1(c.bytes.toHex())});
        EXPECT_EQ(peer.finish(), c.says) << qPrintable(peer.errors());
    }
    // A connection that timed out must also be dropped from the server's count, not merely closed.
    EXPECT_TRUE(waitFor([&] { return server->connectionCount() == 0; }));
    const QStringList logged = capture.entries();
    // The log tells the two kinds apart. Half a header, a partial body and a refused header make
    // the three incomplete requests; the connection that sent nothing and the one that fell silent
    // after its reply make the two without a request.
    EXPECT_EQ(logged.filter("Request not complete in time from 127.0.0.1").size(), 3)
        << qPrintable(logged.join('\n'));
    EXPECT_EQ(logged.filter("No request in time from 127.0.0.1").size(), 2);
}

// The server holds at most its maximum of connections; one more is told so
// and closed, and a place that frees up serves again.
TEST_F(Bolid, ConnectionsBeyondTheMaximumAreRefused)
{
    // Idle connections stay; one that was served closes soon after.
    app = &fixture.build({"-bolidServer.keepAliveTimeout", "300"});
    app->log()->setFilter(&capture);
    start(configuration());
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // connectToHost returns at once; the connections are accepted while the waitFor below runs the
    // event loop. The sockets send nothing and merely occupy places.
    for (int i = 0; i < BolidXmlRpcServer::kMaxConnections; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, server->port());
    }
    ASSERT_TRUE(
        waitFor([&] { return server->connectionCount() == BolidXmlRpcServer::kMaxConnections; }));
    // The empty text means that this peer sends no bytes, so the 503 comes on connecting and not
    // in answer to a request. The count stays at the maximum, since the refused connection takes
    // no place.
    Peer refused({"raw", QString::number(server->port()), QString()});
    EXPECT_EQ(refused.finish(), QStringList {"reply 503 - close"}) << qPrintable(refused.errors());
    EXPECT_EQ(server->connectionCount(), BolidXmlRpcServer::kMaxConnections);
    EXPECT_EQ(capture.entries().filter("Too many incoming connections from 127.0.0.1").size(), 1);

    // Frees one place from the client's side. The server has to notice the disconnect before the
    // next peer connects, hence the wait for a lower count.
    held.front()->abort();
    ASSERT_TRUE(
        waitFor([&] { return server->connectionCount() < BolidXmlRpcServer::kMaxConnections; }));
    EXPECT_EQ(capture.entries().filter("Connection closed by the peer 127.0.0.1").size(), 1);
    Peer served({"post", QString::number(server->port()), body(0, call("LockDown", ""))});
    EXPECT_EQ(served.finish().value(0), "reply 200 ok -") << qPrintable(served.errors());
}

namespace {

// A call whose value nests arrays depth times.
QString nestedCall(int depth)
{
    QString text = QStringLiteral(
        "<?xml version=\"1.0\"?><methodCall><methodName>ONRSEVENT</methodName><params><param>");
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("<value><array><data>");
    text += QStringLiteral("x");
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("</data></array></value>");
    return text + QStringLiteral("</param></params></methodCall>");
}

} // namespace

// Nesting that would exhaust the stack of the parser is refused before the
// parse, on the server's side and in a reply to the client.
TEST_F(Bolid, DeeplyNestedDocumentsAreRefusedAsNotWellFormed)
{
    // 243 levels are still within the limit of 256, so ordinary nesting must pass and keep its
    // method and parameter.
    const QBolidCall shallow = QBolidObject::parseCall(nestedCall(80));
    EXPECT_EQ(shallow.faultCode, 0);
    EXPECT_EQ(shallow.method, "ONRSEVENT");
    EXPECT_TRUE(shallow.hasParameter);
    // About 1 MiB, the largest body the server reads.
    const QString deep = nestedCall(23000);
    // One level takes 20 bytes to open and 23 to close, so 23000 levels come to 989000 bytes plus
    // a short frame. The document has to fit the size limit, or the server would never get to
    // parse it.
    ASSERT_LE(deep.toUtf8().size(), BolidXmlRpcServerConnection::kMaxBodyBytes);
    const QBolidCall refused = QBolidObject::parseCall(deep);
    EXPECT_EQ(refused.faultCode, -32700);
    // The fault text stays general; the reason, with the depth limit, is in logText.
    EXPECT_EQ(refused.faultText, "parse error: not well formed");
    EXPECT_EQ(
        refused.logText, "parse error: not well formed: elements nested deeper than 256 levels");

    // On the heap, since the object deletes itself; the QPointer turns null when that happens,
    // which the last line checks. Deferred deletion waits for an event loop, and as none runs here
    // the test sends those events itself.
    QPointer<QBolidObject> reply = new QBolidObject(app);
    int code = 0;
    QString text;
    QObject::connect(reply, &QBolidObject::fault, [&](int c, const QString &t, QNetworkReply *) {
        code = c;
        text = t;
    });
    // Needs no network: the text is passed in directly and the reply pointer is null. The fault
    // signal arrives during this call, so the results can be checked right after it.
    reply->parseResponse(deep, nullptr);
    EXPECT_EQ(code, -32700);
    EXPECT_TRUE(text.startsWith("parse error: response not well formed at line 1: elements "
                                "nested deeper than 256 levels"))
        << qPrintable(text);
    // The call's object deletes itself once its reply is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(reply.isNull());
}
