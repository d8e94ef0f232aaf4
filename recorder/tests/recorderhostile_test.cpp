// The program TolmarcRecorder against hostile peers, written from its link's
// wire description: floods before the login, peers that never read their
// answers, idle connections by the hundred, exports beyond the bounds and an
// export into a disk that fills. The program runs with a small file-size
// limit (a full disk for the exports, while the short recording segments
// fit) and a soft open-file limit below the hard one.

#include "messages/pelk_messages/pelkmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include "framework/cmdservermessages.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace hostile {

const QString kUser = QStringLiteral("admin");
const QString kSecret = QStringLiteral("an0ther-pass");
// The export's file may grow to this; a recording segment of a second stays
// far below it.
constexpr int kFileLimit = 65536;

QByteArray head(qint32 type, qint32 length)
{
    QByteArray h(8, Qt::Uninitialized);
    qToLittleEndian<qint32>(type, h.data());
    qToLittleEndian<qint32>(length, h.data() + 4);
    return h;
}

QByteArray field(const QString &text)
{
    QByteArray f = text.toLatin1().left(30);
    return f + QByteArray(30 - f.size(), '\0');
}

QByteArray wirePath(const QString &text)
{
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(text.size() * 2, out.data());
    out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return out;
}

// A peer of the stand-in, optionally from another loopback address.
class Peer
{
public:
    explicit Peer(int port, const QString &from = QString())
    {
        if (!from.isEmpty())
            m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        m_socket.waitForConnected(5000);
    }
    QTcpSocket &socket() { return m_socket; }

    void send(qint32 type, const QByteArray &body)
    {
        m_socket.write(head(type, body.size()) + body);
        m_socket.waitForBytesWritten(5000);
    }
    // Writes what the kernel takes now; the bytes taken.
    qint64 push(const QByteArray &bytes)
    {
        const qint64 n = ::send(int(m_socket.socketDescriptor()), bytes.constData(),
            size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        return n < 0 ? 0 : n;
    }
    // The next frame's type and body; type -1 at the deadline or the end.
    qint32 next(QByteArray *body = nullptr, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            if (m_buffer.size() >= 8) {
                const qint32 length = qFromLittleEndian<qint32>(m_buffer.constData() + 4);
                if (m_buffer.size() >= 8 + length) {
                    const qint32 type = qFromLittleEndian<qint32>(m_buffer.constData());
                    if (body)
                        *body = m_buffer.mid(8, length);
                    m_buffer.remove(0, 8 + length);
                    return type;
                }
            }
            if (deadline.hasExpired())
                return -1;
            if (!m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))
                && m_socket.state() != QAbstractSocket::ConnectedState
                && m_socket.bytesAvailable() == 0)
                return -1;
            m_buffer.append(m_socket.readAll());
        }
    }
    qint32 nextOf(qint32 type, QByteArray *body = nullptr, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        qint32 t = -1;
        do
            t = next(body, int(qMax<qint64>(1, deadline.remainingTime())));
        while (t != type && t != -1 && !deadline.hasExpired());
        return t == type ? t : -1;
    }
    // Takes what came and counts its whole frames of the type.
    int take(qint32 type)
    {
        m_buffer.append(m_socket.readAll());
        int count = 0;
        while (m_buffer.size() >= 8) {
            const qint32 length = qFromLittleEndian<qint32>(m_buffer.constData() + 4);
            if (m_buffer.size() < 8 + length)
                break;
            count += qFromLittleEndian<qint32>(m_buffer.constData()) == type ? 1 : 0;
            m_buffer.remove(0, 8 + length);
        }
        return count;
    }
    bool ended(int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && m_socket.state() == QAbstractSocket::ConnectedState) {
            m_socket.waitForReadyRead(50);
            m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }
    // True when the login was answered as accepted.
    bool login(bool video)
    {
        QByteArray body = field(kUser) + field(kSecret);
        if (video)
            body.append('\0');
        send(video ? 3 : 20, body);
        QByteArray answer;
        return next(&answer) == 21 && answer.size() == 80
            && qFromLittleEndian<qint32>(answer.constData() + 28) == 0;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

QByteArray commandRequest(int n, const QIfId &type, const QString &target, const QByteArray &body)
{
    QByteArray id(16, '\0');
    qToLittleEndian<qint32>(n, id.data());
    return id + type.toBytes() + wirePath(target) + body;
}

qint32 responseCode(qint32 type, const QByteArray &body)
{
    return type == 1503 && body.size() >= 20 ? qFromLittleEndian<qint32>(body.constData() + 16)
                                             : -1;
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+)"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

class RecorderUnderAttack : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString clip = s_dir->filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
            {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "1", "-c:v",
                "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-y", clip});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
        QFile ini(s_dir->filePath(QStringLiteral("recorder.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[recorder]\ndvrId=pelk.066\ninterface=127.0.0.1\nport=0\n"
                                 "login=%1\npassword=%2\nsegmentSeconds=1\nlinkQueueKiB=64\n"
                                 "preLoginPerAddress=150\n"
                                 "[camera.0]\nname=Gate\nurl=%3\n")
                      .arg(kUser, kSecret, clip)
                      .toUtf8());
        ini.close();
        s_program = new QProcess;
        s_program->setProcessChannelMode(QProcess::MergedChannels);
        // The address sanitizer's quarantine of freed memory would hide what
        // the program holds.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("quarantine_size_mb=4"));
        s_program->setProcessEnvironment(env);
        // Soft 192 open files of 1024: the program raises its own to the hard limit.
        s_program->start(QStringLiteral("/usr/bin/prlimit"),
            {QStringLiteral("--fsize=%1").arg(kFileLimit), QStringLiteral("--nofile=192:1024"),
                QStringLiteral(TOLMARC_RECORDER_PROGRAM), ini.fileName()});
        QDeadlineTimer deadline(30000);
        const QRegularExpression listening(QStringLiteral("Listening on ports (\\d+) (\\d+)"));
        while (!deadline.hasExpired() && s_port == 0) {
            s_program->waitForReadyRead(200);
            const auto m = listening.match(log());
            if (m.hasMatch())
                s_port = m.captured(1).toInt();
        }
        ASSERT_NE(s_port, 0) << log().toStdString();
    }

    static void TearDownTestSuite()
    {
        s_program->terminate();
        const bool ended = s_program->waitForFinished(15000);
        const QString text = log();
        EXPECT_TRUE(ended && s_program->exitCode() == 0 && !text.contains("Sanitizer")
            && !text.contains("runtime error"))
            << text.right(4000).toStdString();
        delete s_program;
        s_program = nullptr;
        delete s_dir;
        s_dir = nullptr;
        s_log.clear();
        s_port = 0;
    }

    static QString log()
    {
        s_log += QString::fromLocal8Bit(s_program->readAll());
        return s_log;
    }
    static bool logShows(const QString &text)
    {
        QDeadlineTimer deadline(5000);
        while (!log().contains(text) && !deadline.hasExpired())
            s_program->waitForReadyRead(50);
        return log().contains(text);
    }

    // How long a fresh peer waits for its accepted video login, in ms; -1
    // when it was not accepted.
    static qint64 loginTime()
    {
        QElapsedTimer timer;
        timer.start();
        Peer p(s_port);
        return p.login(true) ? timer.elapsed() : -1;
    }

    static QTemporaryDir *s_dir;
    static QProcess *s_program;
    static QString s_log;
    static int s_port;
};

QTemporaryDir *RecorderUnderAttack::s_dir = nullptr;
QProcess *RecorderUnderAttack::s_program = nullptr;
QString RecorderUnderAttack::s_log;
int RecorderUnderAttack::s_port = 0;

} // namespace hostile

using hostile::Peer;
using hostile::RecorderUnderAttack;

// Empty frames before a login end the connection after a few; frames after
// it cost the same each however long the backlog is.
TEST_F(RecorderUnderAttack, AFloodOfFramesNeverHoldsTheLoopOfTheLinks)
{
    for (const bool video : {true, false}) {
        Peer flood(s_port + (video ? 0 : 1));
        QByteArray frames;
        for (int i = 0; i < 65536; ++i)
            frames += hostile::head(0, 0);
        flood.push(frames);
        EXPECT_TRUE(flood.ended()) << "video " << video;
    }
    EXPECT_TRUE(logShows("too much sent before the login; closing"));

    // Logged in, 2 MiB of frames of a type nobody knows, then a request.
    Peer busy(s_port);
    ASSERT_TRUE(busy.login(true));
    QByteArray backlog;
    for (int i = 0; i < 262144; ++i)
        backlog += hostile::head(9999, 0);
    backlog += hostile::head(QVideoLinkFrameType::CameraList, 4) + QByteArray(4, '\0');
    QElapsedTimer timer;
    timer.start();
    qint64 sent = 0;
    while (sent < backlog.size() && timer.elapsed() < 20000) {
        sent += busy.push(backlog.mid(int(sent)));
        busy.socket().waitForReadyRead(1);
    }
    ASSERT_EQ(sent, backlog.size());
    EXPECT_EQ(
        busy.nextOf(QVideoLinkFrameType::Cameras, nullptr, 20000), QVideoLinkFrameType::Cameras);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_GE(hostile::RecorderUnderAttack::loginTime(), 0);
}

// A peer that asks without reading: the program stops reading it once its
// answers wait, so its memory stays flat; others are served meanwhile.
TEST_F(RecorderUnderAttack, APeerThatNeverReadsItsAnswersGrowsNothing)
{
    Peer greedy(s_port + 1);
    // A small window of our own, so that the answers wait in the program.
    const int window = 65536;
    setsockopt(
        int(greedy.socket().socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ASSERT_TRUE(greedy.login(false));
    QByteArray requests;
    for (int n = 0; n < 2000; ++n) {
        const QByteArray body
            = hostile::commandRequest(n, IfTmConfigureDvr::kId, QStringLiteral("x"), {});
        requests += hostile::head(1502, body.size()) + body;
    }
    const qint64 before = hostile::residentKiB(s_program->processId());
    QElapsedTimer timer;
    timer.start();
    qint64 pushed = 0;
    while (timer.elapsed() < 3000) {
        pushed += greedy.push(requests);
        // No event loop here: the peer's socket reads nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const qint64 after = hostile::residentKiB(s_program->processId());
    EXPECT_LT(after - before, 48 * 1024)
        << before << " KiB before, " << after << " after, " << pushed << " bytes asked";
    const qint64 ms = loginTime();
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 3000);
}

// Hundreds of connections that never log in, from one address: beyond the
// bound they are closed at once, the program keeps recording and a login
// from elsewhere goes through.
TEST_F(RecorderUnderAttack, IdleConnectionsBeforeALoginAreBounded)
{
    EXPECT_TRUE(
        log().contains(QStringLiteral("Open files: at most 1024, 256 of them before a login")))
        << log().toStdString();
    std::vector<std::unique_ptr<Peer>> idle;
    for (int i = 0; i < 300; ++i)
        idle.push_back(std::make_unique<Peer>(s_port, QStringLiteral("127.0.0.2")));
    int closed = 0;
    QDeadlineTimer deadline(10000);
    while (closed < 150 && !deadline.hasExpired()) {
        QTest::qWait(50);
        closed = 0;
        for (auto &p : idle)
            closed += p->socket().state() != QAbstractSocket::ConnectedState ? 1 : 0;
    }
    EXPECT_GE(closed, 150);
    EXPECT_TRUE(logShows(QStringLiteral("too many not logged in (last from 127.0.0.2)")));
    const qint64 ms = loginTime();
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 3000);
    EXPECT_FALSE(log().contains(QStringLiteral("Too many open files")));
}

namespace hostile {

// The message that ends an export, once the polls of its object get it.
QString exportEnd(Peer &c, const QString &object, int *n)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        c.send(1502, commandRequest((*n)++, IfPelkExportAviProgress::kId, object, {}));
        QByteArray body;
        if (responseCode(c.next(&body), body) != 1)
            return QStringLiteral("no progress");
        if (c.next(&body, 100) == 1501 && body.size() >= 20
            && QIfId::fromBytes(body.left(16)) == IfPelkExportAviFinished::kId) {
            const int offset = 16 + 4 + qFromLittleEndian<qint32>(body.constData() + 16);
            QPelkExportAviFinishedData data;
            if (decodeVideoLink(body.constData() + offset, body.size() - offset, data))
                return data.message;
        }
    }
    return QStringLiteral("no end");
}

} // namespace hostile

// At most two exports at once, one per file, none larger than the camera's
// pictures; an export that cannot write its file (the size limit, as a full
// disk) fails and leaves nothing.
TEST_F(RecorderUnderAttack, ExportsAreBoundedAndAFailedOneLeavesNoFile)
{
    qint64 from = 0, to = 0;
    {
        Peer v(s_port);
        ASSERT_TRUE(v.login(true));
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && to - from < 4000) {
            v.send(QVideoLinkFrameType::ArchiveList,
                encodeVideoLink(QVideoLinkArchiveList {5, 0, 0, 0}));
            QByteArray body;
            QVideoLinkReply spans;
            ASSERT_EQ(v.nextOf(QVideoLinkFrameType::Reply, &body), QVideoLinkFrameType::Reply);
            ASSERT_TRUE(decodeVideoLink(body.constData(), body.size(), spans));
            if (!spans.starts.isEmpty())
                from = spans.starts.first(), to = spans.ends.last();
            QTest::qWait(200);
        }
    }
    ASSERT_GE(to - from, 4000);
    const QString root = s_dir->filePath(QStringLiteral("export"));
    Peer c(s_port + 1);
    ASSERT_TRUE(c.login(false));
    int n = 1;
    auto objectOf
        = [](int k) { return QStringLiteral("object.pelkAviExport.%1..pelk.066").arg(k); };
    auto startOf = [&](int k, const QString &base, int cx, int cy) {
        QPelkExportAviStartRequest r;
        r.camera = 0;
        r.path = root;
        r.baseName = base;
        r.startTime = from;
        r.endTime = to;
        r.cx = cx;
        r.cy = cy;
        r.drawText = true;
        const QByteArray body = hostile::commandRequest(
            n++, IfPelkExportAviStart::kId, objectOf(k), encodeVideoLink(r));
        return hostile::head(1502, body.size()) + body;
    };
    // Several starts in one write reach the program at once.
    auto codes = [&](const QByteArray &starts, int count) {
        c.socket().write(starts);
        std::vector<int> got;
        QByteArray body;
        for (int i = 0; i < count; ++i)
            got.push_back(hostile::responseCode(c.nextOf(1503, &body), body));
        return got;
    };
    EXPECT_EQ(codes(startOf(1, "wide", 8190, 8190) + startOf(1, "twice", 640, 480), 2),
        (std::vector<int> {2, 2}))
        << "larger than the camera's 320x240";
    EXPECT_EQ(
        codes(startOf(1, "one", 0, 0) + startOf(2, "two", 0, 0) + startOf(3, "three", 0, 0), 3),
        (std::vector<int> {1, 1, 2}));
    for (int k : {1, 2})
        EXPECT_TRUE(hostile::exportEnd(c, objectOf(k), &n).startsWith("Export"));
    EXPECT_EQ(codes(startOf(4, "same", 320, 240) + startOf(5, "same", 0, 0), 2),
        (std::vector<int> {1, 2}));

    // The encoded pictures of four seconds pass the file-size limit.
    const QString end = hostile::exportEnd(c, objectOf(4), &n);
    EXPECT_TRUE(end.startsWith(QLatin1String("Export failed: "))) << end.toStdString();
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/same.avi")));
    EXPECT_TRUE(QDir(root).entryList(QDir::Files).isEmpty())
        << QDir(root).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("recording stopped")));
}

// Ten seconds of attack: peers that flood frames before a login and come
// back at once, and a logged-in peer that asks without reading, beside a
// client that watches camera 0 (25 pictures a second). Its pictures keep
// their rate, and a login still goes through.
TEST_F(RecorderUnderAttack, ALiveClientKeepsItsRateBesideFloodsAndAnUnreadPeer)
{
    Peer live(s_port);
    ASSERT_TRUE(live.login(true));
    live.send(QVideoLinkFrameType::StreamStart, encodeVideoLink(QVideoLinkStreamStart {1, 3, 0}));
    QByteArray body;
    ASSERT_EQ(live.nextOf(QVideoLinkFrameType::Reply, &body), QVideoLinkFrameType::Reply);

    Peer greedy(s_port + 1);
    const int window = 65536;
    setsockopt(
        int(greedy.socket().socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ASSERT_TRUE(greedy.login(false));
    QByteArray requests;
    for (int n = 0; n < 500; ++n) {
        const QByteArray request
            = hostile::commandRequest(n, IfTmConfigureDvr::kId, QStringLiteral("x"), {});
        requests += hostile::head(1502, request.size()) + request;
    }
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk += hostile::head(0, 0);

    std::vector<std::unique_ptr<Peer>> floods;
    QElapsedTimer timer;
    timer.start();
    int pictures = 0;
    qint64 countedFrom = -1;
    while (timer.elapsed() < 10000) {
        // Floods from another address, each replaced once it was closed.
        floods.erase(std::remove_if(floods.begin(), floods.end(),
                         [](const std::unique_ptr<Peer> &p) {
                             return p->socket().state() != QAbstractSocket::ConnectedState;
                         }),
            floods.end());
        while (floods.size() < 8) {
            floods.push_back(std::make_unique<Peer>(s_port, QStringLiteral("127.0.0.3")));
            floods.back()->push(junk);
        }
        for (auto &p : floods)
            p->push(junk);
        greedy.push(requests);
        // The live client reads what came; the first second is not counted.
        live.socket().waitForReadyRead(10);
        const int came = live.take(QVideoLinkFrameType::Media);
        if (timer.elapsed() >= 1000) {
            if (countedFrom < 0)
                countedFrom = timer.elapsed();
            pictures += came;
        }
    }
    ASSERT_GT(countedFrom, 0);
    const double rate = pictures * 1000.0 / double(timer.elapsed() - countedFrom);
    EXPECT_GT(rate, 20.0) << pictures << " pictures";
    // The closed floods give a line every few seconds, not one each.
    EXPECT_LE(log().count(QStringLiteral("(127.0.0.3) too much sent before the login; closing")), 4)
        << log().right(2000).toStdString();
    const qint64 ms = loginTime();
    EXPECT_GE(ms, 0) << log().right(3000).toStdString();
    EXPECT_LT(ms, 3000);
}
