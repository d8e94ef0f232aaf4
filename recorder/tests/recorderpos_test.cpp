// The program TolmarcRecorder with serial ports and POS terminals, reached
// over loopback as the console reaches it: the serial commands on a
// pseudo-terminal, a TCP client port and a virtual file, ports that go away,
// the POS commands with their errors, receipts parsed from the virtual file
// into the store and searched, the scheduler's serial items running on real
// bytes, and the receipt lines that travel with the camera's frames.

#include "messages/pos_messages/posmessages.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "messages/serial_messages/serialmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "messages/videolink_messages/videolinkmessages.h"
#include "recorder/tests/recorderports.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <limits>
#include <memory>

namespace postest {

// SetUpTestSuite writes these three values into recorder.ini, and Link's login and full() use them
// again, so both ends change together.
const QString kLogin = QStringLiteral("admin");
const QString kPassword = QStringLiteral("pos-pass-1");
const QString kDvr = QStringLiteral("rec.pos");

// Adds the recorder's id to an object name: full("object.pos") gives "object.pos..rec.pos".
// waitMessage compares paths exactly, so a message is found only under this full form.
QString full(const QString &object)
{
    return object + QStringLiteral("..") + kDvr;
}

// Builds the path as a command carries it: a little-endian length in bytes, then the UTF-16 units.
// The length counts bytes, not characters: "scheduler..rec.pos" has 18 characters and is announced
// as 36.
QByteArray pathField(const QString &text)
{
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(text.size() * 2, out.data());
    out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return out;
}

// Makes a field of exactly the given size: longer text is cut, shorter text is filled with zero
// bytes. "admin" in a 30-byte field is 5 letters and 25 zeros.
QByteArray latin1Field(const QString &text, int size)
{
    QByteArray field = text.toLatin1().left(size);
    return field + QByteArray(size - field.size(), '\0');
}

// ask() calls encoded() for each request. For a QByteArray argument the plain overload below wins
// over this template, which lets a test send bytes that no record would encode to.
template <class T> QByteArray encoded(const T &record)
{
    return encodeVideoLink(record);
}
// Bytes as they are: a request that is no record.
QByteArray encoded(const QByteArray &bytes)
{
    return bytes;
}

// One frame of type 1501 taken apart by Link::next(): the 16-byte type id, the path, and the
// remaining bytes, which the test decodes itself.
struct Message
{
    QIfId type;
    QString path;
    QByteArray data;
};

// A connection to one of the recorder's ports; messages that arrive while a
// response is awaited are kept.
class Link
{
public:
    // Connects and logs in at once. The two ports take different login frames: type 3 with 61
    // bytes for video, type 20 with 60 bytes for control. Nothing is asserted here; a failed
    // connection or an unexpected answer leaves ok() false for the caller to check.
    Link(int port, bool video)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        m_socket.waitForConnected(5000);
        const QByteArray login = latin1Field(kLogin, 30) + latin1Field(kPassword, 30);
        send(video ? 3 : 20, video ? login + QByteArray(1, '\0') : login);
        const auto answer = next();
        // The size is tested before the value at offset 28 is read, so a short answer, or the
        // empty one next() gives on a timeout, counts as a failed login.
        m_ok = answer.first == 21 && answer.second.size() == 80
            && qFromLittleEndian<qint32>(answer.second.constData() + 28) == 0;
    }
    bool ok() const { return m_ok; }

    // Frames have an 8-byte head, type and body length, both little-endian; the length leaves out
    // the head itself. The wait at the end pushes the bytes out, since the tests do not return to
    // an event loop that would do it.
    void send(qint32 type, const QByteArray &body)
    {
        char head[8];
        qToLittleEndian<qint32>(type, head);
        qToLittleEndian<qint32>(body.size(), head + 4);
        m_socket.write(head, 8);
        m_socket.write(body);
        m_socket.waitForBytesWritten(5000);
    }

    // Returns the next whole frame, or type -1 with an empty body when the time is up or the
    // connection is lost. Frames already buffered are handed out first, even if the deadline has
    // passed, and the socket is read only when the buffer holds no complete one.
    std::pair<qint32, QByteArray> next(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            if (m_buffer.size() >= 8) {
                const qint32 length = qFromLittleEndian<qint32>(m_buffer.constData() + 4);
                // One read may bring part of a frame or several at once. With a length of 20 the
                // frame is taken once 28 bytes are there; until then everything stays in m_buffer.
                if (m_buffer.size() >= 8 + length) {
                    std::pair<qint32, QByteArray> f {
                        qFromLittleEndian<qint32>(m_buffer.constData()), m_buffer.mid(8, length)};
                    // The body was copied by mid() above, so the frame can leave the buffer; what
                    // follows it is the start of the next frame.
                    m_buffer.remove(0, 8 + length);
                    // A 1501 body is 16 bytes of type id, 4 bytes of path length, the path, then
                    // the payload. A copy goes into messages because ask() discards the frames it
                    // is not waiting for; the frame is still returned as well. The length n is in
                    // bytes, hence n / 2 units and a payload starting at 20 + n.
                    if (f.first == 1501 && f.second.size() >= 20) {
                        const qint32 n = qFromLittleEndian<qint32>(f.second.constData() + 16);
                        messages.push_back({QIfId::fromBytes(f.second.constData(), 16),
                            QString::fromUtf16(
                                reinterpret_cast<const char16_t *>(f.second.constData() + 20),
                                n / 2),
                            f.second.mid(20 + n)});
                    }
                    return f;
                }
            }
            if (deadline.hasExpired())
                return {-1, QByteArray()};
            // A wait that fails while the socket is still connected is just a timeout, and the
            // deadline check in the next round ends the loop. A lost connection ends it here
            // without using up the remaining time.
            if (!m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))
                && m_socket.state() != QAbstractSocket::ConnectedState)
                return {-1, QByteArray()};
            m_buffer.append(m_socket.readAll());
        }
    }

    // Sends a command and waits for its response: the code, and the body.
    template <class T>
    qint32 ask(const QIfId &type, const QString &path, const T &request, QByteArray *body = nullptr)
    {
        // The id is the request counter repeated 16 times, starting with sixteen bytes of 1. The
        // response carries the same id, so a late answer to an earlier request that timed out is
        // not taken for this one.
        const QByteArray id(16, char(++m_request));
        send(1502, id + type.toBytes() + pathField(path) + encoded(request));
        // One deadline covers the whole exchange; camera frames or messages that arrive in between
        // do not extend it.
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            const auto f = next(int(qMax<qint64>(1, deadline.remainingTime())));
            if (f.first == -1)
                break;
            // The response body is the 16-byte id, a 4-byte result code and then the record, so
            // the code is read at 16 and the record starts at 20. Other frames are passed over
            // here, but next() has already kept the 1501 messages.
            if (f.first == 1503 && f.second.left(16) == id) {
                if (body)
                    *body = f.second.mid(20);
                return qFromLittleEndian<qint32>(f.second.constData() + 16);
            }
        }
        // No response in time or a lost connection. The value differs from the codes 1, 2 and 10
        // that the tests expect from the recorder.
        return -1;
    }

    // The response record of a command that succeeds.
    template <class Res, class Req> Res get(const QIfId &type, const QString &path, const Req &req)
    {
        // A function with a result can use only EXPECT, as ASSERT returns without a value. After a
        // failure the test goes on with whatever res holds, which is why callers assert list sizes
        // before they index.
        QByteArray body;
        Res res;
        EXPECT_EQ(ask(type, path, req, &body), 1);
        EXPECT_TRUE(decodeVideoLink(body.constData(), body.size(), res));
        return res;
    }

    // Waits for a message of the type on the path; drops the earlier ones.
    bool waitMessage(const QIfId &type, const QString &path, Message *out, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            // The kept messages are searched before the socket is read, so a message that came in
            // while ask() waited for its response is found as well.
            for (size_t i = 0; i < messages.size(); ++i) {
                if (messages[i].type == type && messages[i].path == path) {
                    if (out)
                        *out = messages[i];
                    // Removes the match and everything before it, whatever its type or path. With
                    // A, B, C kept and B matched, only C remains, so successive calls see messages
                    // in the order they arrived.
                    messages.erase(messages.begin(), messages.begin() + long(i) + 1);
                    return true;
                }
            }
            if (deadline.hasExpired()
                || next(int(qMax<qint64>(1, deadline.remainingTime()))).first == -1)
                return false;
        }
    }

    // Filled by next() and used up by waitMessage(). It is public so that a test can clear it just
    // before an action and then wait for what that action causes.
    std::vector<Message> messages;

private:
    QTcpSocket m_socket;
    // Received bytes that have not yet been handed out as a frame.
    QByteArray m_buffer;
    int m_request = 0;
    bool m_ok = false;
};

// The other end of a pseudo-terminal that the recorder opens as a serial
// port.
struct Pty
{
    Pty()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The device side can be opened by the recorder only after grantpt and unlockpt, so both
        // come before the device name is put to use.
        grantpt(master);
        unlockpt(master);
        // ptsname returns a pointer to static storage, so the name is copied into a QString right
        // away.
        device = QString::fromLocal8Bit(ptsname(master));
        termios t {};
        tcgetattr(master, &t);
        // Raw mode switches off echo, line buffering and the translation of CR and LF. Otherwise
        // bytes written by the test could come back as an echo, and "AT\r\n" would not arrive byte
        // for byte.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
    }
    ~Pty() { close(); }
    // Setting master to -1 makes a second call harmless: the destructor after an explicit close()
    // cannot close a descriptor number that has been given out again.
    void close()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void write(const QByteArray &bytes)
    {
        // ASSERT leaves only this function; the calling test runs on, with the failure recorded.
        ASSERT_EQ(::write(master, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    // What the recorder wrote, waited for up to the time.
    QByteArray read(int wantBytes, int timeoutMs = 5000)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        // Without O_NONBLOCK a read on a silent terminal would block past the deadline. With it
        // the read returns at once and the loop sleeps 10 ms before the next try.
        fcntl(master, F_SETFL, O_NONBLOCK);
        while (got.size() < wantBytes && !deadline.hasExpired()) {
            char b[256];
            // Reads up to 256 bytes at a time whatever wantBytes says, so the result can be longer
            // than asked for; at the deadline it can be shorter.
            const ssize_t n = ::read(master, b, sizeof b);
            if (n > 0)
                got.append(b, int(n));
            else
                usleep(10000);
        }
        return got;
    }
    int master = -1;
    QString device;
};

// Tests depend on the exact figures: 6.40 + 2.10 = 8.50 for receipt 501, and six matching lines
// for receipt 502. The garbage line sits inside a receipt, so the parser has to carry on after it.
// Its escape \x02 ends there only because g is no hex digit; a letter from a to f would be read as
// part of it.
const char kReceipts[] = "RECEIPT #501 2026-12-28 10:15\n"
                         "CASHIER 12 Anna Berg\n"
                         "ITEM 2 x Coffee @ 3.20 = 6.40\n"
                         "\x01\x02garbage\x7f\n"
                         "ITEM 1 x Croissant @ 2.10 = 2.10\n"
                         "TOTAL 8.50\n"
                         "PAID CARD 8.50 CHANGE 0.00\n"
                         "END\n"
                         "RECEIPT #502 2026-12-28 10:16\n"
                         "CASHIER 7 Ben Ode\n"
                         "ITEM 1 x Water @ 1.00 = 1.00\n"
                         "TOTAL 1.00\n"
                         "PAID CASH 2.00 CHANGE 1.00\n"
                         "END\n";

// One recorder process serves the whole suite, so what a test changes stays for the tests after
// it: the baud rate of COM1, the event names, the stored receipts. The virtual file is replayed,
// so event counts grow while the tests run, and most checks on them are lower bounds.
class RecorderPos : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The directory, the terminal and the listening peer must exist before recorder.ini is
        // written, because it contains the clip's path, the device name and the peer's port.
        s_dir = new QTemporaryDir;
        s_pty = new Pty;
        s_peer = new QTcpServer;
        // Port 0 lets the system choose a free port. Listening starts before the recorder does, so
        // its connection waits in the queue until a test accepts it.
        ASSERT_TRUE(s_peer->listen(QHostAddress::LocalHost, 0));
        const QString clip = s_dir->filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        // Two seconds at 25 frames a second make 50 frames, with a key frame at least every 10.
        // The clip serves as the url of camera 0.
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
            {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v",
                "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-y", clip});
        // waitForFinished is also false when ffmpeg could not be started, so a machine without it
        // at this path fails here and not in a later test.
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0);
        QFile receipts(s_dir->filePath(QStringLiteral("receipts.txt")));
        ASSERT_TRUE(receipts.open(QIODevice::WriteOnly));
        receipts.write(kReceipts);
        receipts.close();
        QFile ini(s_dir->filePath(QStringLiteral("recorder.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Serial ports 0, 1 and 2 cover the kinds file, pc and tcpClient, and the single POS
        // terminal reads port 0. The recorder's own port is 0, so the real ones are learnt from
        // its output. The arg() with five strings fills %1 to %5 in one pass, which leaves %6 for
        // the peer's port number.
        ini.write(QStringLiteral(
            "[recorder]\nname=Till recorder\ndvrId=%1\ninterface=127.0.0.1\nport=0\n"
            "login=%2\npassword=%3\nsegmentSeconds=1\n"
            "[camera.0]\nname=Till\nurl=%4\n"
            "[serial.port.0]\nkind=file\nname=Register\nfileName=receipts.txt\ninterval=15\n"
            "[serial.port.1]\nkind=pc\nname=COM1\ndevice=%5\nbaudRate=9600\n"
            "[serial.port.2]\nkind=tcpClient\nname=Remote\naddress=127.0.0.1\nport=%6\n"
            "[pos.terminal.0]\nserialPort=object.serial.port.0..%1\nprotocol=Receipt printer\n"
            "description=Till 1\n")
                      .arg(kDvr, kLogin, kPassword, clip, s_pty->device)
                      .arg(s_peer->serverPort())
                      .toUtf8());
        ini.close();
        s_program = new QProcess;
        // Standard error goes into the same stream, so sanitizer reports end up in s_log, where
        // TearDownTestSuite looks for them.
        s_program->setProcessChannelMode(QProcess::MergedChannels);
        s_program->start(QStringLiteral(TOLMARC_RECORDER_PROGRAM), {ini.fileName()});
        ASSERT_TRUE(waitForRecorderPorts(s_program, &s_log, &s_videoPort, &s_controlPort))
            << s_log.toStdString();
    }

    static void TearDownTestSuite()
    {
        // The recorder has to end by itself with exit code 0 when asked to terminate; being killed
        // or running past 15 seconds fails the suite.
        s_program->terminate();
        const bool ended = s_program->waitForFinished(15000);
        // Fetches what was printed since the last log() call, so that messages from the shutdown
        // are checked too.
        s_log += QString::fromLocal8Bit(s_program->readAll());
        // s_log holds the output of the whole run, so a sanitizer report from any test shows up
        // here, though not under that test's name.
        EXPECT_TRUE(ended && s_program->exitCode() == 0 && !s_log.contains("Sanitizer")
            && !s_log.contains("runtime error"))
            << s_log.toStdString();
        // The process goes first, since it uses the peer, the terminal and the files. The
        // directory goes last, and its destructor removes the files.
        delete s_program;
        delete s_peer;
        delete s_pty;
        delete s_dir;
    }

    // Reading takes the output away from the process, so each piece is appended to s_log, and the
    // result is everything printed since the start, not just the news.
    static QString log()
    {
        s_log += QString::fromLocal8Bit(s_program->readAll());
        return s_log;
    }
    static bool logShows(const QString &text, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!log().contains(text) && !deadline.hasExpired())
            s_program->waitForReadyRead(100);
        // Looks once more after the loop, because the text may have arrived with the last wait
        // before the deadline.
        return log().contains(text);
    }
    static std::unique_ptr<Link> control()
    {
        // Link holds a QTcpSocket, which can be neither copied nor moved, so it is passed on by
        // pointer. Each call opens and logs in a new connection.
        auto link = std::make_unique<Link>(s_controlPort, false);
        EXPECT_TRUE(link->ok());
        return link;
    }
    // The events of the store that the search finds.
    static QPosEventQueryResponse search(Link &c, QPosEventQueryRequest q)
    {
        // get() expects the code 1, so a query that should be refused goes through ask() directly.
        return c.get<QPosEventQueryResponse>(IfPosEventQuery::kId, full("object.pos"), q);
    }
    // Waits until the virtual file's receipts are stored.
    static void waitReceipts(Link &c)
    {
        // Receipt 502 is the last in the file and gives six events, so 12 of them mean two full
        // passes, with receipt 501 read as well. At the deadline the function just returns and the
        // assertions of the calling test report what is missing.
        QDeadlineTimer deadline(15000);
        QPosEventQueryRequest q;
        q.transactionId = 502;
        while (!deadline.hasExpired() && search(c, q).totalCount < 12) // twice round
            QThread::msleep(50);
    }

    static QTemporaryDir *s_dir;
    static Pty *s_pty;
    static QTcpServer *s_peer;
    static QProcess *s_program;
    // All output of the recorder so far; waitForRecorderPorts, log() and the teardown append to
    // it.
    static QString s_log;
    static int s_videoPort;
    static int s_controlPort;
};

QTemporaryDir *RecorderPos::s_dir = nullptr;
Pty *RecorderPos::s_pty = nullptr;
QTcpServer *RecorderPos::s_peer = nullptr;
QProcess *RecorderPos::s_program = nullptr;
QString RecorderPos::s_log;
int RecorderPos::s_videoPort = 0;
int RecorderPos::s_controlPort = 0;

TEST_F(RecorderPos, DescriptionOffersPortsTerminalsAndTheScheduler)
{
    auto c = control();
    // The description is asked for with an empty path, not with an object of the recorder.
    const QString schema
        = c->get<QTmConfigureDvrRes>(IfTmConfigureDvr::kId, QString(), QTmConfigureDvrReq()).schema;
    // The three port views follow the kinds in recorder.ini: file, pc and tcpClient for ports 0, 1
    // and 2. "Till 1" is the description given there to the POS terminal.
    for (const char *part :
        {"object=\"object.serial.port.0\" view=\"VirtualFileSerialPortConfigView\"",
            "object=\"object.serial.port.1\" view=\"PCSerialPortConfigView\"",
            "object=\"object.serial.port.2\" view=\"TcpClientSerialPortConfigView\"",
            "object=\"object.pos.manager\" view=\"PosManagerView\"",
            "object=\"scheduler\" view=\"SchedulerConfigView\"", "<type id=\"pos\"",
            "name=\"Till 1\""})
        EXPECT_TRUE(schema.contains(QLatin1String(part))) << part << "\n" << schema.toStdString();
}

TEST_F(RecorderPos, SerialCommandsOnARealPseudoTerminal)
{
    auto c = control();
    const QString com1 = full("object.serial.port.1");
    const auto list = c->get<QSerialGetPortsRes>(
        IfSerialGetPortList::kId, full("object.serial"), QSerialGetPortsReq());
    // The status list runs parallel to the port numbers, so index 1 below is COM1.
    EXPECT_EQ(list.ports, (QList<qint32> {0, 1, 2}));
    ASSERT_EQ(list.status.size(), 3);
    EXPECT_EQ(list.status[1].name, QStringLiteral("COM1"));
    const auto types = c->get<QSerialGetTypesRes>(
        IfSerialGetTypes::kId, full("object.serial"), QSerialGetTypesReq());
    EXPECT_EQ(types.types.size(), types.canAddPort.size());

    // Line settings go to the device and are read back from it; 0 and -1
    // leave a setting, a rate termios lacks is refused.
    QSerialSetConfigReq set;
    // Only the rate and the stop bits change. The data bits are sent as 0 and read back as 8,
    // which shows that the setting was left alone.
    set.config = {19200, 2, -1, 0};
    EXPECT_EQ(c->ask(IfSerialSetConfig::kId, com1, set), 1);
    const auto read
        = c->get<QSerialGetConfigRes>(IfSerialGetConfig::kId, com1, QSerialGetConfigReq());
    EXPECT_EQ(read.config.baudRate, 19200);
    EXPECT_EQ(read.config.stopBits, 2);
    EXPECT_EQ(read.config.dataBits, 8);
    // The refused rate must not be stored either: recorder.ini is read after this request and
    // still has to show 19200.
    set.config = {14400, 1, 0, 8};
    EXPECT_EQ(c->ask(IfSerialSetConfig::kId, com1, set), 2);
    // Kept in recorder.ini.
    QSettings ini(s_dir->filePath(QStringLiteral("recorder.ini")), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("serial.port.1/baudRate")).toInt(), 19200);

    // A command of another kind, a port that is not there.
    EXPECT_EQ(c->ask(IfSerialTcpGetConfig::kId, com1, QSerialTcpGetConfigReq()), 10);
    EXPECT_EQ(
        c->ask(IfSerialGetStatus::kId, full("object.serial.port.9"), QSerialGetStatusReq()), 10);
    // The two codes differ in cause: 10 when the addressed object is absent or of another kind, 2
    // when the object exists but refuses the content, here a port number it does not have.
    EXPECT_EQ(c->ask(IfSerialDelPort::kId, full("object.serial"), QSerialDelPortReq {9}), 2);

    // Written bytes reach the device; the device's bytes come as SerialDataMsg.
    QSerialWriteDataReq write;
    write.buffer = QByteArray("AT\r\n");
    const auto written = c->get<QSerialWriteDataRes>(IfSerialWriteData::kId, com1, write);
    EXPECT_TRUE(written.errorString.isEmpty());
    // The comparison is byte for byte and relies on the raw mode set by Pty, which leaves CR and
    // LF as they are.
    EXPECT_EQ(s_pty->read(4), QByteArray("AT\r\n"));
    s_pty->write("OK\r\n");
    Message m;
    // This message answers no request; the recorder sends it on its own to the connected client,
    // under the path of the port.
    ASSERT_TRUE(c->waitMessage(IfSerialDataMsg::kId, com1, &m));
    QSerialData data;
    ASSERT_TRUE(decodeVideoLink(m.data.constData(), m.data.size(), data));
    EXPECT_EQ(data.buffer, QByteArray("OK\r\n"));
}

TEST_F(RecorderPos, ATcpPeerThatGoesAwayIsToldLoggedOnceAndTriedAgain)
{
    auto c = control();
    const QString remote = full("object.serial.port.2");
    // The recorder may have connected long before this test began; the connection has been waiting
    // in the server's queue since then.
    ASSERT_TRUE(s_peer->waitForNewConnection(10000));
    // The server is the socket's parent, but the unique_ptr deletes the socket first, and a
    // deleted child takes itself off its parent's list, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> peer(s_peer->nextPendingConnection());
    ASSERT_TRUE(peer);
    peer->write("hello\n");
    peer->waitForBytesWritten(2000);
    Message m;
    // Data that arrives proves the port was up before the peer goes away.
    ASSERT_TRUE(c->waitMessage(IfSerialDataMsg::kId, remote, &m));
    // Clears older status messages, so that the one awaited below is due to the close and not to
    // the first connection.
    c->messages.clear();
    peer->close();
    ASSERT_TRUE(c->waitMessage(IfSerialStatusChangedMsg::kId, remote, &m));
    EXPECT_TRUE(logShows(QStringLiteral("Serial port 2 (Remote): the peer closed the connection")));
    // Back after the back-off.
    ASSERT_TRUE(s_peer->waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> again(s_peer->nextPendingConnection());
    ASSERT_TRUE(again);
    // The earlier wait used up the message about the lost connection, so this one tells of the new
    // connection; the status is asked for only afterwards and must be 1.
    ASSERT_TRUE(c->waitMessage(IfSerialStatusChangedMsg::kId, remote, &m));
    const auto status
        = c->get<QSerialGetStatusRes>(IfSerialGetStatus::kId, remote, QSerialGetStatusReq());
    EXPECT_EQ(status.status.state, 1);
    // Counts in the output of the whole suite, so it holds only while no other test closes a
    // peer's connection.
    EXPECT_EQ(log().count(QStringLiteral("the peer closed the connection")), 1);
}

TEST_F(RecorderPos, ReceiptsAreParsedStoredAndFound)
{
    auto c = control();
    waitReceipts(*c);
    // By amount: the totals of 8.50 and more.
    QPosEventQueryRequest q;
    // Amounts are kept in thousandths: 8000 is 8.00. The totals are 8.50 and 1.00, so with event
    // type 4, the total, only receipt 501 can match.
    q.minPrice = 8000;
    q.eventTypes = {4};
    auto found = search(*c, q);
    ASSERT_GE(found.events.size(), 1);
    EXPECT_EQ(found.events[0].totalPrice, 8500);
    EXPECT_EQ(found.events[0].transactionId, 501);
    EXPECT_EQ(found.events[0].cashier, 12);
    EXPECT_EQ(found.events[0].cashierName, QStringLiteral("Anna Berg"));
    // By cashier, and a whole transaction by its group.
    q.clear();
    // Both conditions must hold. The first line of a receipt comes before its cashier is known, so
    // it is missing here, and the search by group below is what brings the complete receipt.
    q.cashiers = {7};
    q.transactionId = 502;
    found = search(*c, q);
    ASSERT_GE(found.totalCount, 5); // all but the receipt's first line, before its cashier
    QPosEventQueryRequest group;
    group.groupId = found.events[0].groupId;
    group.maxEventCount = 1000;
    const auto receipt = search(*c, group);
    QStringList lines;
    for (const QPosEvent &e : receipt.events)
        lines << e.textOSD;
    // The display text is built from the parsed fields and is not the raw line: "ITEM 1 x Water @
    // 1.00 = 1.00" becomes "Water  1.00" and "END" becomes "Thank you".
    EXPECT_EQ(lines.mid(0, 6),
        (QStringList {"RECEIPT #502 2026-12-28 10:16", "Cashier: Ben Ode", "Water  1.00",
            "TOTAL  1.00", "Paid CASH 2.00, change 1.00", "Thank you"}));
    // The item's fields.
    EXPECT_EQ(receipt.events[2].name, QStringLiteral("Water"));
    // Quantities use thousandths like the amounts, so one piece is 1000.
    EXPECT_EQ(receipt.events[2].quantity, 1000);
    EXPECT_EQ(receipt.events[2].unitPrice, 1000);
    // Name patterns and text conditions.
    q.clear();
    // % stands for any text and case is ignored, so the pattern finds "Croissant".
    q.name = QStringLiteral("%ROISS%");
    found = search(*c, q);
    ASSERT_GE(found.events.size(), 1);
    EXPECT_EQ(found.events[0].name, QStringLiteral("Croissant"));
    q.clear();
    // column3 compares a text field, again without regard to case, and column1 a number. Change
    // above 500, that is 0.50, fits the cash payment with 1.00 but not the card payment with 0.00.
    q.column3Name = QStringLiteral("paymentType");
    q.column3 = QStringLiteral("cash");
    q.column1 = {QStringLiteral("change"), QStringLiteral(">"), 500};
    found = search(*c, q);
    ASSERT_GE(found.events.size(), 1);
    EXPECT_EQ(found.events[0].change, 1000);
    // A column name that is no field is left out, not put into the query.
    q.column1 = {QStringLiteral("1=1; DROP TABLE events; --"), QStringLiteral("="), 1};
    // The condition on paymentType from the search above is still set, so the cash payment is
    // found even though the other condition drops out.
    EXPECT_GE(search(*c, q).events.size(), 1);

    const auto cashiers = c->get<QPosCashiersQueryResponse>(
        IfPosCashiersQuery::kId, full("object.pos"), QPosCashiersQueryRequest());
    QStringList names;
    for (const QPosCashier &cashier : cashiers.cashiers)
        names << cashier.name;
    EXPECT_TRUE(
        names.contains(QStringLiteral("Anna Berg")) && names.contains(QStringLiteral("Ben Ode")))
        << names.join(',').toStdString();

    // The garbage line's control bytes were skipped, its text did not match.
    q.clear();
    q.column3Name = QStringLiteral("rawData");
    q.column3 = QStringLiteral("garbage");
    // waitReceipts saw the file go by twice, so zero hits mean that the line made no event, not
    // that it has yet to arrive.
    EXPECT_EQ(search(*c, q).totalCount, 0);
}

TEST_F(RecorderPos, PagesAndAbsurdQueriesHaveBoundedAnswers)
{
    auto c = control();
    waitReceipts(*c);
    QPosEventQueryRequest q;
    q.maxEventCount = 3;
    // -1 asks for the first page. Indexes start at 0, so that page holds events 0 to 2 and the
    // next one is asked for with 2.
    q.startAt = -1;
    const auto first = search(*c, q);
    ASSERT_EQ(first.events.size(), 3);
    ASSERT_GE(first.totalCount, 12);
    q.startAt = 2; // the index of the last event of the page before
    const auto second = search(*c, q);
    ASSERT_EQ(second.events.size(), 3);
    // Growing ids show that the second page follows the first without overlap, even if new
    // receipts are stored between the two queries.
    EXPECT_GT(second.events[0].id, first.events[2].id);
    for (qint32 size : {0, -5, 1000000}) {
        q.maxEventCount = size;
        q.startAt = -1;
        EXPECT_LE(search(*c, q).events.size(), 1000) << size;
    }
    q.maxEventCount = 200;
    q.startAt = std::numeric_limits<qint64>::max();
    EXPECT_TRUE(search(*c, q).events.isEmpty());
    q.startAt = -1;
    // The start lies after the end, a range that no event can fall into; the expected answer is an
    // empty result, not an error.
    q.time1 = std::numeric_limits<qint64>::max();
    q.time2 = std::numeric_limits<qint64>::min();
    EXPECT_EQ(search(*c, q).totalCount, 0);
    // A request that does not decode.
    EXPECT_EQ(c->ask(IfPosEventQuery::kId, full("object.pos"), QByteArray("\x01", 1)), 2);

    // The events around a time by groups, as the archive player asks.
    QPosGetNextEventsReq next;
    next.time = QDateTime::currentMSecsSinceEpoch();
    next.posId = 0;
    // One group before the time, one after it and the one at it make at most 3 different group
    // ids.
    next.groupRange1 = 1;
    next.groupRange2 = 1;
    next.eventCount = 500;
    const auto around
        = c->get<QPosGetNextEventsRes>(IfPosGetNextEvents::kId, full("object.pos"), next);
    ASSERT_FALSE(around.events.isEmpty());
    QSet<qint64> groups;
    for (const QPosEvent &e : around.events)
        groups.insert(e.groupId);
    EXPECT_LE(groups.size(), 3);
    // Both the count and the group range are far too large here, and the answer must still stop at
    // 1000 events.
    next.eventCount = 1000000;
    next.groupRange1 = 1000000;
    EXPECT_LE(c->get<QPosGetNextEventsRes>(IfPosGetNextEvents::kId, full("object.pos"), next)
                  .events.size(),
        1000);
}

TEST_F(RecorderPos, TerminalsProtocolsAndNames)
{
    auto c = control();
    const QString manager = full("object.pos.manager");
    const auto list = c->get<QPosGetListResponse>(IfPosGetList::kId, manager, QPosGetListRequest());
    ASSERT_EQ(list.pos.size(), 1);
    EXPECT_EQ(list.pos[0].protocol, QStringLiteral("Receipt printer"));
    const auto ports = c->get<QPosGetSerialPortsResponse>(
        IfPosGetSerialPorts::kId, manager, QPosGetSerialPortsRequest());
    EXPECT_TRUE(ports.xml.contains(QStringLiteral("object=\"object.serial.port.1..rec.pos\"")))
        << ports.xml.toStdString();

    // A terminal on an unknown port or protocol, or with an id out of range: refused.
    QPosSetRequest set;
    // Each step mends the previous fault and brings in one new one, so every refusal has a single
    // cause: the port, then the protocol, then the id. The last request differs from the one
    // before only in its id and is accepted.
    set.posDevice.id = 3;
    set.posDevice.serialPort = full("object.serial.port.7");
    EXPECT_EQ(c->ask(IfPosSet::kId, manager, set), 2);
    set.posDevice.serialPort = full("object.serial.port.1");
    set.posDevice.protocol = QStringLiteral("None such");
    EXPECT_EQ(c->ask(IfPosSet::kId, manager, set), 2);
    set.posDevice.protocol = QStringLiteral("Receipt printer");
    set.posDevice.id = 5000;
    EXPECT_EQ(c->ask(IfPosSet::kId, manager, set), 2);
    set.posDevice.id = 3;
    EXPECT_EQ(c->ask(IfPosSet::kId, manager, set), 1);
    EXPECT_EQ(c->ask(IfPosDel::kId, manager, QPosDelRequest {3}), 1);
    // Deleting a second time is refused, which proves that the first delete worked; only the
    // terminal from recorder.ini is left.
    EXPECT_EQ(c->ask(IfPosDel::kId, manager, QPosDelRequest {3}), 2);

    // A protocol that does not parse is answered with its errors and the
    // stored one stays.
    QPosGetProtocolRequest get;
    get.id = QStringLiteral("Receipt printer");
    const auto stored = c->get<QPosGetProtocolResponse>(IfPosGetProtocol::kId, manager, get);
    ASSERT_TRUE(stored.document.contains(QStringLiteral("posConfig")));
    QPosAddProtocolRequest add;
    // The broken documents are sent under the name of the protocol in use, so one accepted by
    // mistake would replace it.
    add.name = get.id;
    // Three different faults: elements left open, a wrong root element, and well-formed XML whose
    // pattern has an unclosed bracket.
    for (const char *broken : {"<posConfig><eventTypes>", "<other/>",
             "<posConfig><eventTypes><eventType type=\"1\"><eventPattern>(</eventPattern>"
             "</eventType></eventTypes></posConfig>"}) {
        add.document = QString::fromLatin1(broken);
        // The command itself succeeds with code 1; the rejection is told in the errors field of
        // the response.
        const auto res = c->get<QPosAddProtocolResponse>(IfPosAddProtocol::kId, manager, add);
        EXPECT_TRUE(res.errors.contains(QStringLiteral("not stored"))) << broken;
    }
    EXPECT_EQ(c->get<QPosGetProtocolResponse>(IfPosGetProtocol::kId, manager, get).document,
        stored.document);
    get.id = QStringLiteral("None such");
    EXPECT_EQ(c->ask(IfPosGetProtocol::kId, manager, get), 2);
    // A new protocol is stored, listed and removed.
    add.name = QStringLiteral("Scale");
    add.document = QStringLiteral(
        "<posConfig><eventTypes><eventType type=\"1\"><eventPattern>^W</eventPattern>"
        "<quantity numberFormat=\"1000\">W(\\d+)</quantity></eventType></eventTypes></posConfig>");
    const auto added = c->get<QPosAddProtocolResponse>(IfPosAddProtocol::kId, manager, add);
    EXPECT_TRUE(added.errors.isEmpty());
    // The document describes type 1, so its flags are looked up at index 1, and the size is
    // asserted first.
    ASSERT_GE(added.config.eventTypes.size(), 2);
    EXPECT_TRUE(added.config.eventTypes[1].supported && added.config.eventTypes[1].isQuantity);
    // Two protocols: "Receipt printer" and the new "Scale".
    EXPECT_EQ(c->get<QPosGetProtocolListResponse>(
                   IfPosGetProtocolList::kId, manager, QPosGetProtocolListRequest())
                  .protocols.size(),
        2);
    EXPECT_EQ(
        c->ask(IfPosDelProtocol::kId, manager, QPosDelProtocolRequest {QStringLiteral("Scale")}),
        1);
    EXPECT_EQ(
        c->ask(IfPosDelProtocol::kId, manager, QPosDelProtocolRequest {QStringLiteral("Scale")}),
        2);

    // A test run of a document over captured bytes.
    QPosParseBufferRequest parse;
    parse.document = stored.document;
    // "noise" and its line feed take 6 bytes, so the item line starts at position 6. It is 26
    // bytes long without its line feed, and 4.50 becomes 4500.
    parse.buffer = QByteArray("noise\nITEM 3 x Tea @ 1.50 = 4.50\n");
    const auto parsed = c->get<QPosParseBufferResponse>(IfPosParseBuffer::kId, manager, parse);
    EXPECT_EQ(parsed.text, QString::fromLatin1(parse.buffer));
    ASSERT_EQ(parsed.events.size(), 2);
    EXPECT_EQ(parsed.events[0].event.type, 9); // no type: past the names
    EXPECT_EQ(parsed.events[1].event.type, 1);
    EXPECT_EQ(parsed.events[1].event.totalPrice, 4500);
    EXPECT_EQ(parsed.events[1].pos, 6);
    EXPECT_EQ(parsed.events[1].size, 26);
    // The port's captured bytes for the test view.
    const auto capture = c->get<QSerialGetCaptureBufferRes>(
        IfSerialGetCaptureBuffer::kId, manager, QSerialGetCaptureBufferReq());
    EXPECT_TRUE(capture.data.contains("RECEIPT"));

    // Event type and column names, kept.
    QPosSetEventTypesRequest names;
    // Nine names cover the types 0 to 8, which is why the unmatched line above has type 9.
    names.eventNames = QStringList {
        "Start", "Item", "Discount", "Subtotal", "Total", "Payment", "Void", "Cashier", "End"};
    EXPECT_EQ(c->ask(IfPosSetEventTypes::kId, manager, names), 1);
    EXPECT_EQ(c->get<QPosGetEventTypesResponse>(
                   IfPosGetEventTypes::kId, manager, QPosGetEventTypesRequest())
                  .eventNames,
        names.eventNames);
    QPosSetColumnNamesRequest columns;
    columns.columns.valueNames[0] = QStringLiteral("Weight");
    EXPECT_EQ(c->ask(IfPosSetColumnNames::kId, manager, columns), 1);
    // The names were set through object.pos.manager and are read back through object.pos, so both
    // objects must show the same settings.
    const auto config
        = c->get<QPosConfigResponse>(IfPosGetConfig::kId, full("object.pos"), QPosConfigRequest());
    EXPECT_EQ(config.columns.valueNames[0], QStringLiteral("Weight"));
    ASSERT_GE(config.events.eventTypes.size(), 9);
    EXPECT_TRUE(config.events.eventTypes[1].isTotalPrice);
}

TEST_F(RecorderPos, SchedulerReadEventRunsTheWriteAction)
{
    auto c = control();
    const QString scheduler = full("scheduler");
    const auto factories = c->get<QSchedulerFactoryListRes>(
        IfSchedulerGetFactoryList::kId, scheduler, QSchedulerFactoryListReq());
    EXPECT_TRUE(factories.events.contains(QStringLiteral("PosSchedulerEventConfig")));
    EXPECT_TRUE(factories.events.contains(QStringLiteral("SerialPortReadSchedulerConfig")));
    EXPECT_TRUE(factories.actions.contains(QStringLiteral("SerialPortWriteSchedulerConfig")));
    QSchedulerSetTaskItemReq task;
    task.info = {QStringLiteral("echo"), QStringLiteral("Answer PING"), true};
    // The task has to exist before an event and an action can be added to it. Those two get their
    // ids from the recorder, and the settings below refer to them.
    ASSERT_EQ(c->ask(IfSchedulerSetTaskItem::kId, scheduler, task), 1);
    const auto event = c->get<QSchedulerAddEventRes>(
        IfSchedulerAddEvent::kId, scheduler, QSchedulerAddEventReq {"echo", "SerialPortReadEvent"});
    const auto action = c->get<QSchedulerAddActionRes>(IfSchedulerAddAction::kId, scheduler,
        QSchedulerAddActionReq {"echo", "SerialPortWriteAction"});
    QSerialSetPortReadReq read;
    read.taskId = QStringLiteral("echo");
    read.eventId = event.eventId;
    read.portObject = full("object.serial.port.1");
    // The pattern is a regular expression: "PIIING" matches because of I+, while a plain text
    // comparison would fail.
    read.pattern = QStringLiteral("PI+NG");
    ASSERT_EQ(c->ask(IfSerialSetPortReadEvent::kId, scheduler, read), 1);
    QSerialSetPortWriteReq write;
    write.taskId = QStringLiteral("echo");
    write.actionId = action.actionId;
    // The answer goes out on the port the event listens to, so the test can see it on the same
    // terminal.
    write.portObject = read.portObject;
    write.data = QByteArray("PONG\r\n");
    ASSERT_EQ(c->ask(IfSerialSetPortWriteAction::kId, scheduler, write), 1);
    QSerialGetPortReadReq getRead {QStringLiteral("echo"), event.eventId};
    const auto shown
        = c->get<QSerialGetPortReadRes>(IfSerialGetPortReadEvent::kId, scheduler, getRead);
    EXPECT_EQ(shown.pattern, read.pattern);
    EXPECT_TRUE(shown.ports.contains(QStringLiteral("COM1")));

    // read() returns the first bytes it gets, so leftovers from earlier tests would be taken for
    // the answer.
    s_pty->read(1000, 200); // whatever is still on its way
    s_pty->write("PIIING\r\n");
    EXPECT_EQ(s_pty->read(6), QByteArray("PONG\r\n"));
    // Removes the task, so that later bytes on COM1 are not answered.
    ASSERT_EQ(c->ask(IfSchedulerDelTaskItem::kId, scheduler,
                  QSchedulerDelTaskItemReq {QStringLiteral("echo")}),
        1);
}

TEST_F(RecorderPos, ReceiptLinesTravelWithTheCamerasFrames)
{
    auto c = control();
    waitReceipts(*c);
    Link video(s_videoPort, true);
    ASSERT_TRUE(video.ok());
    QVideoLinkStreamStart start;
    start.requestId = 1;
    start.streamId = 4;
    start.camera = 0;
    video.send(QVideoLinkFrameType::StreamStart, encodeVideoLink(start));
    QDeadlineTimer deadline(15000);
    QString text;
    // Frames are read until one carries a total; each frame with text replaces the text before it,
    // so the checks below look at the last one only.
    while (!deadline.hasExpired() && !text.contains(QLatin1String("TOTAL"))) {
        const auto f = video.next(2000);
        QVideoLinkMediaFrame m;
        if (f.first == QVideoLinkFrameType::Media
            && readVideoLinkMediaFrame(f.second.constData(), f.second.size(), m) && m.textSize > 0)
            text = QString::fromUtf8(m.text, m.textSize);
    }
    EXPECT_TRUE(text.contains(QLatin1String("TOTAL"))) << text.toStdString();
    EXPECT_LE(text.split('\n').size(), 12);

    // Read back from the recording, the frames carry the receipt of their
    // time, from the store.
    QVideoLinkArchiveOpen open;
    open.requestId = 2;
    // A stream id other than the live stream's 4, which goes on sending over the same connection.
    open.streamId = 9;
    open.camera = 0;
    // The time is fixed once, 1.5 seconds back, and is not moved on in the loop, so the recording
    // has time to reach beyond it.
    open.timeMs = QDateTime::currentMSecsSinceEpoch() - 1500;
    QString recorded;
    QDeadlineTimer again(15000);
    while (!again.hasExpired() && recorded.isEmpty()) {
        // The recording may not be ready yet, so each round opens the archive again and asks for
        // 25 frames, one second of the clip.
        video.send(QVideoLinkFrameType::ArchiveOpen, encodeVideoLink(open));
        QVideoLinkArchiveRead read;
        read.requestId = 3;
        read.streamId = 9;
        read.maxFrames = 25;
        video.send(QVideoLinkFrameType::ArchiveRead, encodeVideoLink(read));
        // Live frames arrive among the archive's, so up to 200 frames are looked through; two
        // seconds without a frame end the round early.
        for (int i = 0; i < 200 && recorded.isEmpty(); ++i) {
            const auto f = video.next(2000);
            QVideoLinkMediaFrame m;
            if (f.first == -1)
                break;
            // The archive flag is what counts: live frames carry receipt text too and would
            // otherwise satisfy the test without any playback.
            if (f.first == QVideoLinkFrameType::Media
                && readVideoLinkMediaFrame(f.second.constData(), f.second.size(), m)
                && (m.flags & QVideoLinkMediaFrame::kArchive) && m.textSize > 0)
                recorded = QString::fromUtf8(m.text, m.textSize);
        }
        // Open requests are numbered 2, 4, 6 and so on, which keeps them apart from the read
        // request's 3.
        open.requestId += 2;
    }
    EXPECT_FALSE(recorded.isEmpty());
}

} // namespace postest
