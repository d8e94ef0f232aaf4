// The recorder's objects beside its cameras, in the program TolmarcRecorder
// reached over loopback as the server and the console reach it: the video
// analytics (motion in a zone raises an event, a still picture none), the
// reporting and its report sources, the inputs and outputs; and the
// analytics' settings and event store on their own.

#include "recorder/vcaanalyzer.h"
#include "recorder/vcaevents.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/report_messages/reportmessages.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "messages/vca_messages/vcamessages.h"
#include "messages/videolink_messages/videolinkmessages.h"
#include "recorder/tests/recorderports.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <memory>

namespace objectstest {

// Login and password also go into the settings file; each must fit the 30-byte field that Commands
// pads it to.
const QString kLogin = QStringLiteral("admin");
const QString kPassword = QStringLiteral("objects-pw");
// Ends the object and device paths below; the recorder learns it as dvrId from the settings.
const QString kDvrId = QStringLiteral("pelk.obj");

struct Frame
{
    // -1 stands for "no frame": next() returns it at the deadline or when the connection is gone.
    qint32 type = -1;
    QByteArray body;
};

// A framed connection, read with deadlines.
class Link
{
public:
    // The socket is borrowed and must outlive the link.
    explicit Link(QTcpSocket *socket)
        : m_socket(socket)
    { }
    // A frame is an 8-byte head, type then body length, both little-endian 32-bit, followed by the
    // body; a 60-byte body makes 68 bytes. The tests run no event loop, so the wait here is what
    // pushes the bytes out.
    void send(qint32 type, const QByteArray &body)
    {
        char head[8];
        qToLittleEndian<qint32>(type, head);
        qToLittleEndian<qint32>(body.size(), head + 4);
        m_socket->write(head, 8);
        m_socket->write(body);
        m_socket->waitForBytesWritten(5000);
    }
    // Returns one whole frame however the bytes were split on the way. Whatever arrives beyond it
    // stays in m_buffer for the next call, so reading the socket around this method would lose the
    // frame boundaries.
    Frame next(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            if (m_buffer.size() >= 8) {
                // The length counts the body alone, hence the 8 added before comparing it with
                // what is buffered.
                const qint32 length = qFromLittleEndian<qint32>(m_buffer.constData() + 4);
                if (m_buffer.size() >= 8 + length) {
                    Frame f;
                    f.type = qFromLittleEndian<qint32>(m_buffer.constData());
                    f.body = m_buffer.mid(8, length);
                    m_buffer.remove(0, 8 + length);
                    return f;
                }
            }
            // Checked after the buffer, so a frame that is already complete is still handed out
            // when the time is up.
            if (deadline.hasExpired())
                return Frame();
            // waitForReadyRead() returns false on a timeout as well as on a lost connection. Only
            // the lost connection ends the read here; a timeout goes round to the deadline check.
            // The floor of 1 ms keeps the wait positive when no time remains.
            if (!m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))
                && m_socket->state() != QAbstractSocket::ConnectedState)
                return Frame();
            m_buffer.append(m_socket->readAll());
        }
    }

private:
    QTcpSocket *m_socket;
    QByteArray m_buffer;
};

// A path on the wire: its length in bytes, not characters, then its UTF-16 units without a
// terminator. "ab" gives the count 4 and four bytes, eight in all; an empty path is just the
// four-byte zero count.
QByteArray pathBytes(const QString &text)
{
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(text.size() * 2, out.data());
    out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return out;
}

// A logged-in command link of the recorder.
class Commands
{
public:
    // Connects and logs in with blocking waits. A failure is not reported here but left in
    // loggedIn(), so a test can assert it before its first command.
    explicit Commands(int port)
        : m_link(&m_socket)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        m_socket.waitForConnected(5000);
        QByteArray login = kLogin.toLatin1();
        // Fixed fields: "admin" is 5 bytes and gets 25 zeros. The password therefore starts at
        // byte 30 and the login body is 60 bytes long.
        login.append(QByteArray(30 - login.size(), '\0'));
        QByteArray password = kPassword.toLatin1();
        password.append(QByteArray(30 - password.size(), '\0'));
        m_link.send(20, login + password);
        const Frame answer = m_link.next();
        // Accepted only when the answer has type 21, exactly 80 bytes and a zero result at byte
        // 28. The size test comes first so that the read at 28 stays inside the body.
        m_loggedIn = answer.type == 21 && answer.body.size() == 80
            && qFromLittleEndian<qint32>(answer.body.constData() + 28) == 0;
    }
    bool loggedIn() const { return m_loggedIn; }

    // The code of the command's answer (-1 when none came) and its body.
    qint32 run(const QIfId &type, const QString &path, const QByteArray &body,
        QByteArray *answer = nullptr)
    {
        // The request's id is its number repeated over 16 bytes, which tells the answers on this
        // link apart. The number is cut to one byte, so ids repeat after 256 requests.
        ++m_request;
        const QByteArray id(16, char(m_request));
        m_link.send(1502, id + type.toBytes() + pathBytes(path) + body);
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            Frame f = m_link.next(int(qMax<qint64>(1, deadline.remainingTime())));
            // Notifications may arrive between a request and its answer. They are put aside for
            // nextMessage(); dropping them would lose events that a test waits for later.
            if (f.type == 1501)
                m_messages.push_back(f);
            // An answer with another id, such as a late one to a request that timed out, is
            // skipped. The body holds the id in bytes 0 to 15, the code in 16 to 19 and the
            // command's own data from 20 on.
            if (f.type == 1503 && f.body.left(16) == id) {
                if (answer)
                    *answer = f.body.mid(20);
                return qFromLittleEndian<qint32>(f.body.constData() + 16);
            }
            // No frame came in the remaining time or the link is closed; either way the caller
            // gets -1, which is none of the codes the tests expect.
            if (f.type == -1)
                break;
        }
        return -1;
    }
    // The typed form over the byte form above. The response is filled only on code 1, so after a
    // refusal it still holds what an earlier call left there. Calls without a typed response
    // pointer pick the byte form, since Res cannot be deduced for them.
    template <class Res, class Req>
    qint32 run(const QIfId &type, const QString &path, const Req &request, Res *response)
    {
        QByteArray body;
        const qint32 code = run(type, path, encodeVideoLink(request), &body);
        if (code == 1 && response) {
            // A body that does not decode fails the test but the code is still returned as 1, so
            // the caller goes on.
            EXPECT_TRUE(decodeVideoLink(body.constData(), body.size(), *response));
        }
        return code;
    }
    // One-way: there is no request id and no answer to wait for. An effect has to be observed
    // elsewhere, for instance as an event at the event server.
    void message(const QIfId &type, const QString &path, const QByteArray &body)
    {
        m_link.send(1501, type.toBytes() + pathBytes(path) + body);
    }
    // The next message of the type on the path, with its data.
    bool nextMessage(const QIfId &type, const QString &path, QByteArray *data, int timeoutMs)
    {
        // Type and path together form the prefix to match. The path carries its length, so a
        // longer path that begins with the same text does not match.
        const QByteArray head = type.toBytes() + pathBytes(path);
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            // The put-aside messages are searched oldest first and only the match is removed. Two
            // calls in a row therefore give an event's start before its end, and messages of other
            // types or paths wait for their own call.
            for (size_t i = 0; i < m_messages.size(); ++i) {
                if (m_messages[i].body.startsWith(head)) {
                    *data = m_messages[i].body.mid(head.size());
                    m_messages.erase(m_messages.begin() + qint64(i));
                    return true;
                }
            }
            // Tested after the search, so a message already received is found even with no time
            // left.
            if (deadline.hasExpired())
                return false;
            // An empty frame alone is not the end: with the socket still connected the loop
            // returns to the deadline check.
            Frame f = m_link.next(int(qMax<qint64>(1, deadline.remainingTime())));
            if (f.type == 1501)
                m_messages.push_back(f);
            else if (f.type == -1 && m_socket.state() != QAbstractSocket::ConnectedState)
                return false;
        }
    }

private:
    QTcpSocket m_socket;
    Link m_link;
    bool m_loggedIn = false;
    int m_request = 0;
    // Messages received on this connection and not yet claimed; filled by both run() and
    // nextMessage().
    std::vector<Frame> m_messages;
};

// The event server the recorder reports to: takes and acknowledges events.
class Events
{
public:
    // Port 0 lets the system pick a free one, which port() then gives for the recorder's
    // configuration.
    Events() { m_server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return m_server.serverPort(); }
    // The next event of the type (type -1 at the deadline).
    QDvrEvent nextOf(qint32 type, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QDvrEvent none;
        none.type = -1;
        // The recorder's connection is accepted at the first call and then kept for the whole
        // suite; until then it waits in the listening socket's queue. Later connections are not
        // taken.
        if (!m_socket) {
            if (!m_server.waitForNewConnection(int(deadline.remainingTime())))
                return none;
            m_socket.reset(m_server.nextPendingConnection());
            m_link = std::make_unique<Link>(m_socket.get());
        }
        while (!deadline.hasExpired()) {
            const Frame f = m_link->next(int(qMax<qint64>(1, deadline.remainingTime())));
            QDvrEventNotifyData data;
            // The data is read from byte 20: 16 bytes of interface id and the 4-byte path count,
            // which is where the data begins when the path is empty.
            if (f.type == 1501 && f.body.size() >= 20
                && QIfId::fromBytes(f.body.left(16)) == IfDvrEventNotify::kId
                && decodeVideoLink(f.body.constData() + 20, f.body.size() - 20, data)) {
                // Acknowledged whatever its type, but an event of another type is then dropped,
                // not kept as Commands does with messages. Callers must ask for types in the order
                // in which the events come.
                m_link->send(1504, QByteArray());
                if (data.event.type == type)
                    return data.event;
            }
        }
        return none;
    }

private:
    QTcpServer m_server;
    // The server is the parent of the sockets it hands out. Declared after m_server, this one is
    // destroyed first and leaves its parent's list, so it is not deleted twice. m_link, which
    // borrows the socket, goes before both.
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<Link> m_link;
};

QString vcaPath()
{
    return QStringLiteral("object.vca..") + kDvrId;
}

QString schedulerPath()
{
    return QStringLiteral("object.scheduler..") + kDvrId;
}

// A task of the recorder's scheduler; the ids of the items of the kinds
// added, events first, then actions.
QStringList makeTask(Commands &c, const QString &task, const QStringList &events,
    const QStringList &actions = QStringList())
{
    // The task's id doubles as its name, so the log lines about the task can be searched for by
    // that id.
    QSchedulerSetTaskItemReq info;
    info.info = {task, task, true};
    QSchedulerSetTaskItemRes none;
    EXPECT_EQ(c.run(IfSchedulerSetTaskItem::kId, schedulerPath(), info, &none), 1);
    QStringList ids;
    for (const QString &kind : events) {
        QSchedulerAddEventRes added;
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. After
        // a failure an empty id is added, so the positions of the ids still match the kinds asked
        // for.
        EXPECT_EQ(c.run(IfSchedulerAddEvent::kId, schedulerPath(),
                      QSchedulerAddEventReq {task, kind}, &added),
            1);
        ids << added.eventId;
    }
    for (const QString &kind : actions) {
        QSchedulerAddActionRes added;
        EXPECT_EQ(c.run(IfSchedulerAddAction::kId, schedulerPath(),
                      QSchedulerAddActionReq {task, kind}, &added),
            1);
        ids << added.actionId;
    }
    return ids;
}

// One recorder process, one event server and one folder serve all tests of the suite. What a test
// leaves behind, such as tasks, stored events, settings and log text, is there for those after it,
// so the order of the tests matters.
class RecorderObjects : public ::testing::Test
{
protected:
    // The order is fixed by what each step needs: the pictures and settings exist before the
    // program starts, its control port is known before a command link opens, and the event server
    // listens before the recorder is told its port.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        // Camera 0: a white square that moves for 2 s, then stands for 2 s;
        // camera 1: a grey picture. Key pictures 5 times a second.
        const auto make = [](const QString &filter, const QString &file) {
            // Makes 8 s of H.264 from a generated picture; a missing ffmpeg or a non-zero exit
            // code fails the set-up. At 25 pictures a second a key picture every 5 gives the five
            // per second.
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                {"-v", "error", "-f", "lavfi", "-i", filter, "-t", "8", "-c:v", "libx264", "-g",
                    "5", "-bf", "0", "-pix_fmt", "yuv420p", "-y", file});
            return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
        };
        // For t below 2 in each 4 s the square runs at 120 pixels a second: x is 120 at 1 s, and 0
        // from 2 s to 4 s. The modulus 260 is 320 less the square's 60, which keeps it inside the
        // picture. Its rows 90 to 149 of 240 lie within the zone's 30 to 70 per cent, rows 72 to
        // 168. The backslashes keep the commas from splitting the filter graph.
        ASSERT_TRUE(
            make(QStringLiteral("color=black:s=320x240:r=25[bg];color=white:s=60x60:r=25[fg];"
                                "[bg][fg]overlay=x='if(lt(mod(t\\,4)\\,2)\\,mod(t*120\\,"
                                "260)\\,0)':y=90"),
                s_dir->filePath(QStringLiteral("moving.mp4"))));
        ASSERT_TRUE(make(QStringLiteral("color=gray:s=320x240:r=25"),
            s_dir->filePath(QStringLiteral("still.mp4"))));
        // A zone is left, top, right, bottom in per cent of the picture; a rule names its zone and
        // the share of it, here 3 per cent, that must change.
        writeSettings(QStringLiteral("vca.zone.Middle=0 30 100 70\n"
                                     "vca.rule.Middle motion=Middle 3\n"));
        s_program = new QProcess;
        // Sanitizer reports go to the error channel; merged, they land in the same log that
        // StopsCleanly searches.
        s_program->setProcessChannelMode(QProcess::MergedChannels);
        s_program->start(QStringLiteral(TOLMARC_RECORDER_PROGRAM), {ini()});
        int videoPort = 0;
        // The settings ask for port 0, so the ports in use can only be learned from the program's
        // output. What is read on the way is kept in s_log.
        ASSERT_TRUE(waitForRecorderPorts(s_program, &s_log, &videoPort, &s_controlPort))
            << s_log.toStdString();
        s_events = new Events;
        Commands c(s_controlPort);
        ASSERT_TRUE(c.loggedIn());
        QTmConfigureDvrReq configure;
        configure.binServer.address = QStringLiteral("127.0.0.1");
        configure.binServer.port = s_events->port();
        configure.binServer.password = QStringLiteral("event-pw");
        QTmConfigureDvrRes configured;
        // Addressed to the owner "pelk", not to the recorder's own id as the later commands to
        // this object are.
        ASSERT_EQ(c.run(IfTmConfigureDvr::kId, QStringLiteral("object.tolmarc.client..pelk"),
                      configure, &configured),
            1);
        // The recorder's description of itself comes with this answer; the description test reads
        // this copy.
        s_schema = configured.schema;
    }

    static QString ini() { return s_dir->filePath(QStringLiteral("recorder.ini")); }

    // The settings, with the rules and zones of camera 0 given.
    static void writeSettings(const QString &camera0)
    {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // All six values go in with one arg() call, so a per cent sign inside a value is not taken
        // for a placeholder. The text for camera 0 must end with a newline, because the next
        // section's header follows it directly. Rewriting the file also drops anything the
        // recorder has stored in it.
        f.write(QStringLiteral("[recorder]\nname=Objects\ndvrId=%1\ninterface=127.0.0.1\nport=0\n"
                               "login=%2\npassword=%3\nsegmentSeconds=1\ninputs=2\noutputs=2\n"
                               "input.0.name=Door\nvca.quietSeconds=1\n"
                               "[camera.0]\nname=Moving\nurl=%4\n%5"
                               "[camera.1]\nname=Still\nurl=%6\n"
                               "vca.zone.All=0 0 100 100\nvca.rule.Still motion=All 3\n")
                    .arg(kDvrId, kLogin, kPassword, s_dir->filePath(QStringLiteral("moving.mp4")),
                        camera0, s_dir->filePath(QStringLiteral("still.mp4")))
                    .toUtf8());
    }

    // The program is stopped before the event server and the folder go, so it does not lose them
    // while running. After StopsCleanly, s_program is null and there is nothing left to stop.
    static void TearDownTestSuite()
    {
        if (s_program) {
            s_program->terminate();
            s_program->waitForFinished(15000);
            delete s_program;
            s_program = nullptr;
        }
        delete s_events;
        s_events = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    // Moves the output that has arrived into s_log and returns all of it since the start. With the
    // program already deleted it still returns the collected text.
    static QString log()
    {
        if (s_program)
            s_log += QString::fromLocal8Bit(s_program->readAll());
        return s_log;
    }
    // Polls in steps of 100 ms until the text appears. The log is never cleared, so text from an
    // earlier test matches at once; look for something that only the step under test writes.
    static bool logShows(const QString &text, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!log().contains(text) && !deadline.hasExpired())
            s_program->waitForReadyRead(100);
        return log().contains(text);
    }
    // Appends one line to the control file, which lies beside the settings and is created by the
    // first call. The file closes on return, so the whole line is then on disk.
    static void control(const QString &line)
    {
        QFile f(s_dir->filePath(QStringLiteral("control")));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write((line + QLatin1Char('\n')).toUtf8());
    }

    static QTemporaryDir *s_dir;
    static QProcess *s_program;
    static QString s_log;
    static int s_controlPort;
    static Events *s_events;
    static QString s_schema;
};

QTemporaryDir *RecorderObjects::s_dir = nullptr;
QProcess *RecorderObjects::s_program = nullptr;
QString RecorderObjects::s_log;
int RecorderObjects::s_controlPort = 0;
Events *RecorderObjects::s_events = nullptr;
QString RecorderObjects::s_schema;

TEST_F(RecorderObjects, DescriptionOffersTheObjectsAndTheirPages)
{
    // Plain substring checks on the description from the set-up. "Door" is the name the settings
    // give input 0.
    for (const char *text :
        {"object=\"object.vca\"", "object=\"object.tolmarc.client\" view=\"TmClientConfigView\"",
            "object=\"object.report.archive\"", "object=\"object.report.vca\"",
            "configView=\"PelkCameraConfig\"", "<type id=\"input\"", "<type id=\"output\"",
            "name=\"Door\""})
        EXPECT_TRUE(s_schema.contains(QLatin1String(text))) << text << s_schema.toStdString();
}

TEST_F(RecorderObjects, MotionInAZoneRaisesOneEventAndAStillPictureNone)
{
    Commands c(s_controlPort);
    ASSERT_TRUE(c.loggedIn());
    QVcaGetInfoRes info;
    ASSERT_EQ(c.run(IfVcaGetInfo::kId, vcaPath(), QVcaGetInfoReq(), &info), 1);
    ASSERT_EQ(info.types.size(), 1);
    EXPECT_EQ(info.types[0].id, QStringLiteral("motion"));
    // Rules of both cameras come in one list, camera 0's first.
    ASSERT_EQ(info.rules.size(), 2);
    EXPECT_EQ(info.rules[0].name, QStringLiteral("Middle motion"));
    // One byte per camera, 1 where the rule applies. The explicit length 2 is needed: read as a C
    // string, the literal would end at its zero byte.
    EXPECT_EQ(info.rules[0].sources, QByteArray("\1\0", 2));
    EXPECT_EQ(info.rules[1].sources, QByteArray("\0\1", 2));
    ASSERT_EQ(info.zones.size(), 2);
    ASSERT_EQ(info.classes.size(), 1);

    // The start of the motion, then its end with the same id.
    QByteArray data;
    QVcaEventNotifyData start, end;
    ASSERT_TRUE(c.nextMessage(IfVcaEventNotify::kId, vcaPath(), &data, 20000))
        << log().toStdString();
    ASSERT_TRUE(decodeVideoLink(data.constData(), data.size(), start));
    EXPECT_EQ(start.dvrId, kDvrId);
    EXPECT_EQ(start.event.source, 0);
    EXPECT_EQ(start.event.ruleName, QStringLiteral("Middle motion"));
    EXPECT_EQ(start.event.zoneName, QStringLiteral("Middle"));
    EXPECT_EQ(start.event.className, QStringLiteral("Motion"));
    // A zero end time marks an event still going on; the notification of its end carries the real
    // one.
    EXPECT_EQ(start.event.time2, 0);
    ASSERT_TRUE(c.nextMessage(IfVcaEventNotify::kId, vcaPath(), &data, 20000));
    ASSERT_TRUE(decodeVideoLink(data.constData(), data.size(), end));
    EXPECT_EQ(end.event.id, start.event.id);
    EXPECT_GT(end.event.time2, end.event.time1);
    // One event per start of motion, not one per picture: the square moves
    // for 2 s of every 4.
    EXPECT_GE(end.event.time2 - end.event.time1, 1000);

    // Searched: the stored events of camera 0; the still camera has none.
    QVcaQueryReq q;
    // Times are milliseconds since 1970, so the search spans from a minute before the event to a
    // minute from now.
    q.time1 = start.event.time1 - 60000;
    q.time2 = QDateTime::currentMSecsSinceEpoch() + 60000;
    QVcaQueryRes found;
    ASSERT_EQ(c.run(IfVcaQuery::kId, vcaPath(), q, &found), 1);
    ASSERT_GE(found.events.size(), 1);
    // Results come oldest first. This expects the event followed above to be the earliest one in
    // the window, so tests that let events pile up must not run before this one.
    EXPECT_EQ(found.events[0].id, start.event.id);
    EXPECT_EQ(found.events[0].time2, end.event.time2);
    EXPECT_FALSE(found.overflow);
    // Sources are camera numbers. An empty list, as in the first search, does not filter at all.
    q.sources = {1};
    ASSERT_EQ(c.run(IfVcaQuery::kId, vcaPath(), q, &found), 1);
    EXPECT_TRUE(found.events.isEmpty());
    q.sources.clear();
    q.rules = QStringList {QStringLiteral("No such rule")};
    ASSERT_EQ(c.run(IfVcaQuery::kId, vcaPath(), q, &found), 1);
    EXPECT_TRUE(found.events.isEmpty());
    // Errors: an unreadable search, a command the object does not serve.
    EXPECT_EQ(c.run(IfVcaQuery::kId, vcaPath(), QByteArray("\1\2", 2)), 2);
    EXPECT_EQ(
        c.run(IfVcaGetInfo::kId, QStringLiteral("object.nothing..") + kDvrId, QByteArray()), 7);
    // The store lies under the recording folder, beside the settings file.
    EXPECT_TRUE(QFile::exists(s_dir->filePath(QStringLiteral("rec/vca/events.log"))));
}

TEST_F(RecorderObjects, KeepsTheAnalyticsSchedulerEventOfATask)
{
    Commands c(s_controlPort);
    const QString scheduler = schedulerPath();
    const QStringList ids = makeTask(c, QStringLiteral("t1"), {QStringLiteral("VcaEvent")});
    ASSERT_EQ(ids.size(), 1);
    QVcaSetSchedulerEventReq set;
    set.taskId = QStringLiteral("t1");
    set.eventId = ids[0];
    set.deviceId = kDvrId;
    set.source = 0;
    set.rule = QStringLiteral("Middle motion");
    set.maxDuration = 30000;
    QVcaSetSchedulerEventRes none;
    EXPECT_EQ(c.run(IfVcaSetSchedulerEvent::kId, scheduler, set, &none), 1);
    QVcaGetSchedulerEventReq get;
    get.taskId = QStringLiteral("t1");
    get.eventId = ids[0];
    QVcaGetSchedulerEventRes got;
    ASSERT_EQ(c.run(IfVcaGetSchedulerEvent::kId, scheduler, get, &got), 1);
    // The answer also carries the choices for a page that edits the event: the recorder as the one
    // device, and the rules of both cameras.
    ASSERT_EQ(got.devices.size(), 1);
    EXPECT_EQ(got.devices[0].id, kDvrId);
    EXPECT_EQ(got.rules.size(), 2);
    EXPECT_EQ(got.source, 0);
    EXPECT_EQ(got.rule, QStringLiteral("Middle motion"));
    EXPECT_EQ(got.maxDuration, 30000);
    // Never stored: all sources.
    get.eventId = makeTask(c, QStringLiteral("t2"), {QStringLiteral("VcaEvent")}).value(0);
    get.taskId = QStringLiteral("t2");
    ASSERT_EQ(c.run(IfVcaGetSchedulerEvent::kId, scheduler, get, &got), 1);
    EXPECT_EQ(got.source, -1);
    EXPECT_TRUE(got.rule.isEmpty());
    // A camera the recorder has not, another recorder: refused.
    set.source = 5;
    EXPECT_EQ(c.run(IfVcaSetSchedulerEvent::kId, scheduler, set, &none), 2);
    // Back to a valid source, so that the foreign recorder id is the only reason left to refuse.
    set.source = -1;
    set.deviceId = QStringLiteral("pelk.other");
    EXPECT_EQ(c.run(IfVcaSetSchedulerEvent::kId, scheduler, set, &none), 2);
}

TEST_F(RecorderObjects, AnAnalyticsEventLongerThanTheLimitRunsItsTaskAgain)
{
    Commands c(s_controlPort);
    ASSERT_TRUE(c.loggedIn());
    const QString scheduler = schedulerPath();
    // The same rule: once per event, and once a second while it goes on
    // (each of camera 0's events lasts about 3 s).
    for (const auto &[task, limit] : {std::pair<QString, qint64> {"whole", 0}, {"limited", 1000}}) {
        const QStringList ids = makeTask(c, task, {QStringLiteral("VcaEvent")});
        ASSERT_EQ(ids.size(), 1);
        QVcaSetSchedulerEventReq set;
        set.taskId = task;
        set.eventId = ids[0];
        set.source = 0;
        set.rule = QStringLiteral("Middle motion");
        // Milliseconds; 0 sets no limit, so the task runs once per event however long it lasts.
        set.maxDuration = limit;
        QVcaSetSchedulerEventRes none;
        ASSERT_EQ(c.run(IfVcaSetSchedulerEvent::kId, scheduler, set, &none), 1);
    }
    // Two whole events after the tasks were made.
    QByteArray data;
    QVcaEventNotifyData notified;
    // Only ends on camera 0 count: an end has time2 set, a start has it 0. If no message comes in
    // 20 s the loop stops and the assertion below prints the log.
    int ends = 0;
    while (ends < 2 && c.nextMessage(IfVcaEventNotify::kId, vcaPath(), &data, 20000)) {
        ASSERT_TRUE(decodeVideoLink(data.constData(), data.size(), notified));
        if (notified.event.source == 0 && notified.event.time2 > 0)
            ++ends;
    }
    ASSERT_EQ(ends, 2) << log().toStdString();
    // Waits for the program's output to reach the log before the runs are counted.
    ASSERT_TRUE(logShows(QStringLiteral("Task \"whole\" runs (VcaEvent)")));
    const int whole = log().count(QStringLiteral("Task \"whole\" runs (VcaEvent)"));
    const int limited = log().count(QStringLiteral("Task \"limited\" runs (VcaEvent)"));
    EXPECT_GE(whole, 1);
    // An event of about 3 s runs "whole" once and "limited" about three times, at its start and as
    // each further second passes. Two events thus give roughly 2 against 6; asking for only 2 more
    // leaves room for a slow machine.
    EXPECT_GE(limited, whole + 2) << log().toStdString();
    // Removed so that they do not go on running with each motion during the tests that follow.
    for (const QString &task : {QStringLiteral("whole"), QStringLiteral("limited")}) {
        QSchedulerDelTaskItemReq del;
        del.id = task;
        QSchedulerDelTaskItemRes gone;
        EXPECT_EQ(c.run(IfSchedulerDelTaskItem::kId, scheduler, del, &gone), 1);
    }
}

TEST_F(RecorderObjects, ReportsWithWhatItMeasures)
{
    Commands c(s_controlPort);
    const QString client = QStringLiteral("object.tolmarc.client..") + kDvrId;
    QTmClientConfig config;
    ASSERT_EQ(c.run(IfTmGetClientConfig::kId, client, QTmClientNoData(), &config), 1);
    EXPECT_EQ(config.binServer.address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(config.binServer.port, s_events->port());
    EXPECT_TRUE(config.binServer.password.isEmpty()); // never answered
    // Milliseconds on the wire, whole minutes in the settings file: 600000 here is read back as 10
    // below.
    config.reportsInterval = 10 * 60000;
    config.httpServer.address = QStringLiteral("hooks.example");
    QTmClientNoData nothing;
    // The configuration goes back as it was read, password empty, with just the two changed
    // fields.
    ASSERT_EQ(c.run(IfTmSetClientConfig::kId, client, config, &nothing), 1);
    QTmClientConfig again;
    ASSERT_EQ(c.run(IfTmGetClientConfig::kId, client, QTmClientNoData(), &again), 1);
    EXPECT_EQ(again.reportsInterval, 10 * 60000);
    EXPECT_EQ(again.httpServer.address, QStringLiteral("hooks.example"));
    // A negative interval is refused with code 2.
    config.reportsInterval = -1;
    EXPECT_EQ(c.run(IfTmSetClientConfig::kId, client, config, &nothing), 2);

    QTmClientDvrConfig id;
    ASSERT_EQ(c.run(IfTmGetClientDvrId::kId, client, QTmClientNoData(), &id), 1);
    EXPECT_EQ(id.dvrId, kDvrId);
    QTmClientDvrConfig blank;
    EXPECT_EQ(c.run(IfTmSetClientDvrId::kId, client, blank, &nothing), 2);
    // Kept in the settings file, passwords never.
    const QString ini = RecorderObjects::ini();
    {
        QSettings kept(ini, QSettings::IniFormat);
        EXPECT_EQ(kept.value(QStringLiteral("reporting/intervalMinutes")).toInt(), 10);
        EXPECT_EQ(kept.value(QStringLiteral("reporting/http.address")).toString(),
            QStringLiteral("hooks.example"));
    }
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is searched as raw bytes, so the plain password would be found under any key.
    EXPECT_FALSE(file.readAll().contains("event-pw"));

    {
        // The event server's account is kept for the next start, its
        // password protected.
        QSettings kept(ini, QSettings::IniFormat);
        EXPECT_EQ(
            kept.value(QStringLiteral("reporting/eventServer.port")).toInt(), s_events->port());
        EXPECT_TRUE(kept.value(QStringLiteral("reporting/eventServer.password"))
                        .toString()
                        .startsWith(QLatin1String("tpv1:")));
    }
    // The first report came once the recorder knew the event server; one
    // more now: the measured figures and the description.
    ASSERT_EQ(s_events->nextOf(10).type, 10) << log().toStdString();
    // Asks for a report at once; the message has no answer, and the report arrives as an event of
    // type 10. The first report had to be taken before, or it would be mistaken for this one.
    c.message(IfTmGenerateDvrReportMsg::kId, client, QByteArray());
    const QDvrEvent report = s_events->nextOf(10);
    ASSERT_EQ(report.type, 10) << log().toStdString();
    EXPECT_EQ(report.dvrId, kDvrId);
    EXPECT_EQ(report.message, QStringLiteral("DVR report"));
    // The five captures are, in order, program uptime, system uptime, record time, record size and
    // the used share in per cent.
    const QRegularExpression figures(
        QStringLiteral("<report appUptime=\"(\\d+)\" sysUptime=\"(\\d+)\" recordTime=\"(\\d+)\" "
                       "recordSize=\"(\\d+)\" recordUsed=\"(\\d+)\">"));
    const auto m = figures.match(report.data);
    ASSERT_TRUE(m.hasMatch()) << report.data.toStdString();
    EXPECT_GT(m.captured(2).toLongLong(), 0); // the machine runs for more than a minute
    EXPECT_LE(m.captured(5).toInt(), 100);
    EXPECT_TRUE(report.data.contains(QLatin1String("<device name=\"Objects\"")));

    // The recording report: the pieces of the day per camera and hour (the
    // server names the recorders' kind, not the recorder, as the owner).
    QReportCreateReq create;
    // The query is not runnable SQL; the recorder needs only the day in it. The text "SELECT 1"
    // below, which has no day, is refused.
    create.query = QStringLiteral("SELECT ... WHERE x >= convert(datetime, '%1 00:00:00')")
                       .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    create.columnsCount = 2;
    QReportCreateRes rows;
    ASSERT_EQ(
        c.run(IfReportCreate::kId, QStringLiteral("object.report.archive..pelk"), create, &rows),
        1);
    // Needs at least one finished piece of recording from today; pieces are 1 s long by the
    // settings.
    ASSERT_FALSE(rows.rows.isEmpty());
    EXPECT_EQ(rows.rows[0].date.day, QDate::currentDate().day());
    EXPECT_GE(rows.rows[0].count, 1);
    EXPECT_GT(rows.rows[0].values[0], 0); // seconds recorded
    EXPECT_EQ(rows.rows[0].values[2], 0); // beyond the columns asked for
    // The same day and column count sent to the other report source. On success the rows of the
    // recording report are replaced.
    ASSERT_EQ(
        c.run(IfReportCreate::kId, QStringLiteral("object.report.vca..") + kDvrId, create, &rows),
        1);
    ASSERT_FALSE(rows.rows.isEmpty());
    // Needs a motion event stored earlier in the run. In this report the first column simply
    // repeats the row's count.
    EXPECT_EQ(rows.rows[0].name, QStringLiteral("Middle motion"));
    EXPECT_EQ(rows.rows[0].values[0], rows.rows[0].count);
    // A query without its day is refused.
    create.query = QStringLiteral("SELECT 1");
    EXPECT_EQ(c.run(IfReportCreate::kId, QStringLiteral("object.report.archive..") + kDvrId, create,
                  &rows),
        2);
}

TEST_F(RecorderObjects, KeepsWhatTheCameraPagesSetInTheSettings)
{
    Commands c(s_controlPort);
    // The last number of the path is the camera, so this addresses the still one.
    const QString camera1 = QStringLiteral("video..live..0..") + kDvrId + QStringLiteral("..1");
    QPelkSetCameraInfoRequest set;
    set.info.codec = 2;
    set.info.keyQuality = 77;
    ASSERT_EQ(c.run(IfPelkSetCameraInfo::kId, camera1, encodeVideoLink(set)), 1);
    QPelkGetCameraInfoResponse got;
    ASSERT_EQ(c.run(IfPelkGetCameraInfo::kId, camera1, QByteArray(), nullptr), 1);
    QSettings kept(ini(), QSettings::IniFormat);
    // The settings keep the encoded structure as base64 text, so it is undone in two steps: base64
    // first, then the message decoding that the wire uses.
    const QByteArray stored = QByteArray::fromBase64(
        kept.value(QStringLiteral("camera.1/pelk.cameraInfo")).toByteArray());
    QPelkCameraInfo info;
    ASSERT_TRUE(decodeVideoLink(stored.constData(), stored.size(), info));
    EXPECT_EQ(info.codec, 2);
    EXPECT_EQ(info.keyQuality, 77);
    QPelkSetVideoChannelSettingsRequest channel;
    channel.settings.name = QStringLiteral("Renamed");
    channel.settings.brightness = 4200;
    QPelkSetVideoChannelSettingsResponse none;
    ASSERT_EQ(c.run(IfPelkSetVideoChannelSettings::kId, camera1, channel, &none), 1);
    // The recorder is another process; sync() makes this object read what was written to the file
    // since it was opened.
    kept.sync();
    EXPECT_FALSE(kept.value(QStringLiteral("camera.1/pelk.channelSettings")).toString().isEmpty());
    // The camera's other settings stay.
    EXPECT_EQ(kept.value(QStringLiteral("camera.1/name")).toString(), QStringLiteral("Still"));
}

TEST_F(RecorderObjects, AnInputTripsTheOutputOfItsTask)
{
    Commands c(s_controlPort);
    const QString scheduler = schedulerPath();
    const QString input0 = QStringLiteral("input..live..0..") + kDvrId + QStringLiteral("..0");
    const QString output1 = QStringLiteral("output..live..0..") + kDvrId + QStringLiteral("..1");
    const QStringList ids = makeTask(c, QStringLiteral("alarm"), {QStringLiteral("InputEvent")},
        {QStringLiteral("OutputAction")});
    // makeTask() gives events before actions, so ids[0] is the input event and ids[1] the output
    // action.
    ASSERT_EQ(ids.size(), 2);
    QSchedulerSetInputEventReq in;
    in.taskId = QStringLiteral("alarm");
    in.eventId = ids[0];
    in.input = input0;
    QSchedulerSetInputEventRes inDone;
    ASSERT_EQ(c.run(IfSchedulerSetInputEvent::kId, scheduler, in, &inDone), 1);
    QSchedulerSetOutputActionReq out;
    out.taskId = QStringLiteral("alarm");
    out.actionId = ids[1];
    out.output = output1;
    out.persistent = true;
    QSchedulerSetOutputActionRes outDone;
    ASSERT_EQ(c.run(IfSchedulerSetOutputAction::kId, scheduler, out, &outDone), 1);
    QSchedulerGetOutputActionReq get;
    get.taskId = QStringLiteral("alarm");
    get.actionId = ids[1];
    QSchedulerGetOutputActionRes got;
    ASSERT_EQ(c.run(IfSchedulerGetOutputAction::kId, scheduler, get, &got), 1);
    EXPECT_EQ(got.output, output1);
    EXPECT_TRUE(got.persistent);
    // The list of outputs is one string, so this looks for the path within it.
    EXPECT_TRUE(got.outputs.contains(output1)) << got.outputs.toStdString();
    // An output the recorder has not is refused.
    out.output = QStringLiteral("output..live..0..") + kDvrId + QStringLiteral("..7");
    EXPECT_EQ(c.run(IfSchedulerSetOutputAction::kId, scheduler, out, &outDone), 2);

    // The control file trips the input: its alarm, then the output.
    control(QStringLiteral("input 0 on"));
    // The alarm is awaited before the output's change because nextOf() discards other types on its
    // way; asked for the other way round, the alarm would be lost.
    const QDvrEvent alarm = s_events->nextOf(40);
    ASSERT_EQ(alarm.type, 40) << log().toStdString();
    EXPECT_EQ(alarm.source, 0);
    EXPECT_EQ(alarm.sourceName, QStringLiteral("Door"));
    EXPECT_GT(alarm.time1, 0);
    const QDvrEvent on = s_events->nextOf(50);
    ASSERT_EQ(on.type, 50);
    EXPECT_EQ(on.source, 1);
    // 1 means switched on; the event after the "output 1 off" line carries 0.
    EXPECT_EQ(on.value, 1);
    // A permanent change stays when the input goes off; a line of the
    // control file switches the output back.
    control(QStringLiteral("input 0 off"));
    control(QStringLiteral("output 1 off"));
    const QDvrEvent off = s_events->nextOf(50);
    EXPECT_EQ(off.value, 0);
    // Outputs have no names in the settings; output 1 appears as "Output 2", counted from one.
    EXPECT_TRUE(logShows(QStringLiteral("Output 1 (Output 2) off")));
    // A line that is no input: one log line.
    control(QStringLiteral("input 9 on"));
    EXPECT_TRUE(
        logShows(QStringLiteral("Control file: not a known input or output: \"input 9 on\"")));
    // Stays at one only if the line is not read again with each later look at the growing control
    // file.
    EXPECT_EQ(log().count(QLatin1String("input 9 on")), 1);
}

TEST_F(RecorderObjects, ATaskTellsTheEventServerTheEventOfItsAction)
{
    Commands c(s_controlPort);
    const QString scheduler = schedulerPath();
    const QStringList ids = makeTask(c, QStringLiteral("tell"), {QStringLiteral("InputEvent")},
        {QStringLiteral("PelkServerManagerSendReport")});
    ASSERT_EQ(ids.size(), 2);
    // A new action: a normal event of no source.
    QPelkGetPelkServerManagerSendReportReq get;
    get.taskId = QStringLiteral("tell");
    get.actionId = ids[1];
    QPelkGetPelkServerManagerSendReportRes fresh;
    ASSERT_EQ(c.run(IfPelkGetPelkServerManagerSendReport::kId, scheduler, get, &fresh), 1);
    EXPECT_EQ(fresh.severity, 1);
    EXPECT_EQ(fresh.source_num, -1);

    QSchedulerSetInputEventReq in;
    in.taskId = QStringLiteral("tell");
    in.eventId = ids[0];
    // Input 1, because input 0 still belongs to the task "alarm" that the previous test left in
    // place.
    in.input = QStringLiteral("input..live..0..") + kDvrId + QStringLiteral("..1");
    QSchedulerSetInputEventRes inDone;
    ASSERT_EQ(c.run(IfSchedulerSetInputEvent::kId, scheduler, in, &inDone), 1);
    QPelkSetPelkServerManagerSendReportReq tell;
    tell.taskId = QStringLiteral("tell");
    tell.actionId = ids[1];
    tell.severity = 3;
    tell.source_num = 2;
    tell.source_name = QStringLiteral("Back gate");
    tell.message = QStringLiteral("Intruder");
    QPelkSetPelkServerManagerSendReportRes done;
    ASSERT_EQ(c.run(IfPelkSetPelkServerManagerSendReport::kId, scheduler, tell, &done), 1);
    // What no severity or source is, is refused and the stored one stays.
    for (const auto &bad : {std::make_pair(4, 0), std::make_pair(-1, 0), std::make_pair(3, -2)}) {
        // Starts from the accepted request and spoils one field per case: severities 4 and -1,
        // then source -2. The source -1 of a new action is not among them, since it means no
        // source.
        QPelkSetPelkServerManagerSendReportReq wrong = tell;
        wrong.severity = bad.first;
        wrong.source_num = bad.second;
        EXPECT_EQ(c.run(IfPelkSetPelkServerManagerSendReport::kId, scheduler, wrong, &done), 2)
            << bad.first << " " << bad.second;
    }
    QPelkGetPelkServerManagerSendReportRes kept;
    ASSERT_EQ(c.run(IfPelkGetPelkServerManagerSendReport::kId, scheduler, get, &kept), 1);
    EXPECT_EQ(kept.severity, 3);
    EXPECT_EQ(kept.source_num, 2);
    EXPECT_EQ(kept.source_name, tell.source_name);
    EXPECT_EQ(kept.message, tell.message);

    // The input trips the task: the event goes to the event server as a
    // critical one of the recorder.
    control(QStringLiteral("input 1"));
    const QDvrEvent told = s_events->nextOf(3);
    // The fields below are those stored with the action; the number and name of the input that
    // tripped the task do not appear.
    ASSERT_EQ(told.type, 3) << log().toStdString();
    EXPECT_EQ(told.severity, 3);
    EXPECT_EQ(told.dvrId, kDvrId);
    EXPECT_EQ(told.source, 2);
    EXPECT_EQ(told.sourceName, QStringLiteral("Back gate"));
    EXPECT_EQ(told.message, QStringLiteral("Intruder"));
    EXPECT_GT(told.time1, 0);
}

TEST_F(RecorderObjects, RefusedAnalyticsSettingsKeepTheOldOnes)
{
    // Three faults beside one good zone: "Out" reaches to 120 per cent, "Lost" names a zone that
    // does not exist, and "Wild" asks for 500 per cent of a zone. The test expects each to be
    // logged, so reading must not stop at the first.
    writeSettings(QStringLiteral("vca.zone.Out=50 50 120 90\nvca.rule.Lost=Nowhere 5\n"
                                 "vca.zone.Ok=0 0 10 10\nvca.rule.Wild=Ok 500\n"));
    ::kill(pid_t(s_program->processId()), SIGHUP);
    // SIGHUP makes the running program read its settings again. The single faults are then checked
    // without waiting, so they must be in the log by the time this line is.
    ASSERT_TRUE(logShows(QStringLiteral("VCA: settings refused; the old ones are kept")));
    EXPECT_TRUE(log().contains(QLatin1String("zone \"Out\": outside the picture")));
    EXPECT_TRUE(log().contains(QLatin1String("rule \"Lost\": no zone \"Nowhere\"")));
    EXPECT_TRUE(
        log().contains(QLatin1String("rule \"Wild\": the share of the zone must be 1 to 100")));
    Commands c(s_controlPort);
    QVcaGetInfoRes info;
    // Still two rules, and the first under its old name: not even the good zone "Ok" of the
    // refused file led to a partial change.
    ASSERT_EQ(c.run(IfVcaGetInfo::kId, vcaPath(), QVcaGetInfoReq(), &info), 1);
    ASSERT_EQ(info.rules.size(), 2);
    EXPECT_EQ(info.rules[0].name, QStringLiteral("Middle motion"));
    // Puts valid settings back into the file; the program is not told to read them.
    writeSettings(QStringLiteral("vca.zone.Middle=0 30 100 70\nvca.rule.Middle motion=Middle 3\n"));
}

// Last of the suite: the program ends cleanly, the sanitizers silent.
TEST_F(RecorderObjects, StopsCleanly)
{
    s_program->terminate();
    ASSERT_TRUE(s_program->waitForFinished(15000));
    EXPECT_EQ(s_program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(s_program->exitCode(), 0);
    // Read after the exit, so reports that a sanitizer writes while the process ends are included.
    EXPECT_FALSE(log().contains(QLatin1String("Sanitizer"))) << log().toStdString();
    EXPECT_FALSE(log().contains(QLatin1String("runtime error"))) << log().toStdString();
    // The null pointer tells TearDownTestSuite() that nothing is left to stop and log() that
    // nothing is left to read.
    delete s_program;
    s_program = nullptr;
}

// The store: what it keeps survives a restart, expires with the recording,
// and a store that cannot write says so once and goes on in memory.
TEST(VcaEventStore, KeepsExpiresAndSurvivesAFullDisk)
{
    QTemporaryDir dir;
    QStringList lines;
    const auto log = [&lines](const QString &l) { lines << l; };
    const auto event = [](qint64 id, int camera, qint64 t, const QString &rule) {
        QVcaEvent e;
        e.id = id;
        e.source = camera;
        e.time1 = t;
        e.type = QStringLiteral("motion");
        e.ruleName = rule;
        e.zoneName = QStringLiteral("Z\tone"); // a tab cannot break the line
        return e;
    };
    {
        // The inner scope destroys this store, so the next one can know the events only from the
        // files.
        QVcaEventStore store(dir.filePath(QStringLiteral("vca")), log);
        store.add(event(1, 0, 1000, QStringLiteral("A")), 0);
        store.add(event(2, 1, 2000, QStringLiteral("B")), 0);
        store.add(event(3, 0, 3000, QStringLiteral("A")), 0);
        store.end(1, 1500, 1500, 0);
    }
    QVcaEventStore store(dir.filePath(QStringLiteral("vca")), log);
    store.load();
    // One above the highest stored id, 3, so ids do not repeat after a restart.
    EXPECT_EQ(store.nextId(), 4);
    QVcaQueryReq q;
    q.time1 = 0;
    q.time2 = 10000;
    QVcaQueryRes all = store.query(q);
    ASSERT_EQ(all.events.size(), 3);
    EXPECT_EQ(all.events[0].time2, 1500);
    EXPECT_EQ(all.events[0].zoneName, QStringLiteral("Z one"));
    // Of the three matches the limit keeps the newest two, ids 2 and 3, still oldest first, and
    // overflow tells that some were left out.
    q.limit = 2;
    all = store.query(q);
    ASSERT_EQ(all.events.size(), 2);
    EXPECT_TRUE(all.overflow);
    EXPECT_EQ(all.events[0].id, 2); // the newest of them
    // Camera 0's recording now starts at 2500: its first event goes.
    store.expire({2500, 0}, 0);
    EXPECT_EQ(store.size(), 2u);
    // A third store on the same folder shows that the expired event is gone from the file too, not
    // only from memory.
    QVcaEventStore reread(dir.filePath(QStringLiteral("vca")), log);
    reread.load();
    EXPECT_EQ(reread.size(), 2u);
    EXPECT_TRUE(lines.isEmpty());

    // A folder that cannot be made: one line, the events stay searchable.
    QFile blocker(dir.filePath(QStringLiteral("full")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVcaEventStore full(dir.filePath(QStringLiteral("full/vca")), log);
    full.add(event(1, 0, 1000, QStringLiteral("A")), 0);
    // The second failed write must add no second line to the log.
    full.add(event(2, 0, 2000, QStringLiteral("A")), 10);
    EXPECT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.value(0).startsWith(QLatin1String("VCA: can't store events")));
    // Limit 0 means no limit; the search's time range still holds from above.
    q.limit = 0;
    EXPECT_EQ(full.query(q).events.size(), 2);
}

TEST(VcaSettings, RefusesBadZonesRulesAndThresholdsAsAWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("recorder.ini"));
    // The zone "Good" is always present and valid, so whatever is refused is due to the line
    // appended. The file closes when the lambda returns, before the settings are loaded.
    const auto settingsWith = [&](const QString &camera) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(("[camera.0]\nurl=a.mp4\nvca.zone.Good=0 0 50 50\n" + camera).toUtf8());
    };
    struct Case
    {
        const char *settings;
        const char *error;
    };
    // Each case has one fault and a part of the message expected for it. "Flat" has equal top and
    // bottom and so no height; "Empty" names no zone at all and is reported as the missing zone
    // "".
    const Case cases[] = {
        {"vca.zone.Wide=-1 0 50 50\n", "outside the picture"},
        {"vca.zone.Flat=10 20 30 20\n", "outside the picture"},
        {"vca.zone.Short=1 2 3\n", "give left top right bottom"},
        {"vca.rule.Lone=Missing 5\n", "no zone \"Missing\""},
        {"vca.rule.Empty=\n", "no zone \"\""},
        {"vca.rule.Zero=Good 0\n", "1 to 100 per cent"},
        {"vca.rule.Huge=Good 1000\n", "1 to 100 per cent"},
        {"vca.rule.Word=Good many\n", "1 to 100 per cent"},
    };
    QVcaSettings kept;
    settingsWith(QStringLiteral("vca.rule.Fine=Good 10\n"));
    QStringList errors;
    ASSERT_TRUE(kept.load(file, &errors)) << errors.join('\n').toStdString();
    ASSERT_EQ(kept.rules.size(), 1u);
    for (const Case &c : cases) {
        settingsWith(QString::fromUtf8(c.settings));
        // Each case loads into a fresh copy of the good settings, so a failed load that changed
        // anything would show as a lost or replaced rule, and no case affects the next.
        QVcaSettings s = kept;
        EXPECT_FALSE(s.load(file, &errors)) << c.settings;
        EXPECT_TRUE(errors.join('\n').contains(QLatin1String(c.error)))
            << c.settings << errors.join('\n').toStdString();
        ASSERT_EQ(s.rules.size(), 1u) << c.settings; // the old ones stay
        EXPECT_EQ(s.rules[0].name, QStringLiteral("Fine"));
    }
}

// The measure: a moving square in a zone changes its cells, a still one none.
TEST(VcaMotionGrid, ChangedCellsFollowThePicture)
{
    const int w = 320, h = 240;
    // Two black pictures, one byte per pixel, row after row; b then gets a white 60 by 60 square
    // at columns 200 to 259, wholly in the right half.
    std::vector<uint8_t> a(size_t(w * h), 0), b = a;
    for (int y = 100; y < 160; ++y)
        for (int x = 200; x < 260; ++x)
            b[size_t(y * w + x)] = 255;
    QVcaMotionGrid grid;
    // Each zone changes one edge, in per cent of the width: from 50 on is the right half, up to 50
    // the left. The other edges keep their defaults.
    QVcaZone right, left;
    right.x1 = 50;
    left.x2 = 50;
    // The first picture has nothing to be compared with, so take() returns false.
    EXPECT_FALSE(grid.take(a.data(), w, h, w, 24));
    EXPECT_TRUE(grid.take(b.data(), w, h, w, 24));
    // The square covers 3600 of the right half's 38400 pixels, about 9 per cent. Whole cells are
    // counted, so the test asks only for more than 5.
    EXPECT_GT(grid.changedPercent(right), 5);
    EXPECT_EQ(grid.changedPercent(left), 0);
    // The comparison is with the picture before, not with the first: b against b changes nothing,
    // though the square is still there.
    EXPECT_TRUE(grid.take(b.data(), w, h, w, 24));
    EXPECT_EQ(grid.changedPercent(right), 0);
}

} // namespace objectstest
