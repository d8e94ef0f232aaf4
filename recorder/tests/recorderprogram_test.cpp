// The program TolmarcRecorder end to end: it is started on a generated clip
// and reached over loopback sockets as the message proxy and the plug-in
// reach it: logins (and their throttle), the schema and the commands, live
// streams of the video link (continuous time across the clip's loop, the
// generated second stream), several clients at once, and the recording read
// back.

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include "framework/cmdservermessages.h"
#include "framework/generalmessages.h"
#include "recorder/recorderlink.h"
#include "recorder/tests/recorderports.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <memory>

namespace {

const QString kLogin = QStringLiteral("admin");
const QString kPassword = QStringLiteral("s3cret-pass");

struct Frame
{
    qint32 type = -1;
    QByteArray body;
};

// One connection to the recorder, read and written with deadlines.
class Client
{
public:
    explicit Client(int port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        m_socket.waitForConnected(5000);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    void send(qint32 type, const QByteArray &body)
    {
        char head[8];
        qToLittleEndian<qint32>(type, head);
        qToLittleEndian<qint32>(body.size(), head + 4);
        m_socket.write(head, 8);
        m_socket.write(body);
        m_socket.waitForBytesWritten(5000);
    }

    // The next frame, type -1 at the deadline or when the connection ended.
    Frame next(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            if (m_buffer.size() >= 8) {
                const qint32 length = qFromLittleEndian<qint32>(m_buffer.constData() + 4);
                if (m_buffer.size() >= 8 + length) {
                    Frame f;
                    f.type = qFromLittleEndian<qint32>(m_buffer.constData());
                    f.body = m_buffer.mid(8, length);
                    m_buffer.remove(0, 8 + length);
                    return f;
                }
            }
            if (deadline.hasExpired())
                return Frame();
            if (!m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                if (m_socket.state() != QAbstractSocket::ConnectedState
                    && m_socket.bytesAvailable() == 0)
                    return Frame();
            }
            m_buffer.append(m_socket.readAll());
        }
    }
    // The next frame of the type, skipping others.
    Frame nextOf(qint32 type, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            Frame f = next(int(qMax<qint64>(1, deadline.remainingTime())));
            if (f.type == type || f.type == -1)
                return f;
        }
        return Frame();
    }
    bool closedByPeer(int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (next(int(qMax<qint64>(1, deadline.remainingTime()))).type == -1)
                return m_socket.state() != QAbstractSocket::ConnectedState;
        }
        return false;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

QByteArray latin1Field(const QString &text, int size)
{
    QByteArray field = text.toLatin1().left(size);
    field.append(QByteArray(size - field.size(), '\0'));
    return field;
}

QByteArray videoLogin(const QString &login, const QString &password)
{
    return latin1Field(login, 30) + latin1Field(password, 30) + QByteArray(1, '\0');
}

QByteArray controlLogin(const QString &login, const QString &password)
{
    return latin1Field(login, 30) + latin1Field(password, 30);
}

bool accepted(const Frame &answer)
{
    return answer.type == 21 && answer.body.size() == 80
        && qFromLittleEndian<qint32>(answer.body.constData() + 28) == 0;
}

QByteArray path(const QString &text)
{
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(text.size() * 2, out.data());
    out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return out;
}

// A command request frame body; the request id is 16 bytes of n.
QByteArray request(int n, const QIfId &type, const QString &target, const QByteArray &body)
{
    return QByteArray(16, char(n)) + type.toBytes() + path(target) + body;
}

// The code of a response and its body.
qint32 code(const Frame &f, QByteArray *body = nullptr)
{
    if (f.type != 1503 || f.body.size() < 20)
        return -1;
    if (body)
        *body = f.body.mid(20);
    return qFromLittleEndian<qint32>(f.body.constData() + 16);
}

class RecorderProgram : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString clip = s_dir->filePath(QStringLiteral("clip.mp4"));
        // One second of H.264 at 25 frames a second, a key picture every 10,
        // with sound.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
            {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi",
                "-i", "sine=frequency=440:sample_rate=8000", "-t", "1", "-c:v", "libx264", "-g",
                "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-y", clip});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
        // A large, fast H.264 clip for the slow link.
        s_big = s_dir->filePath(QStringLiteral("big.mp4"));
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
            {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-t", "1", "-c:v",
                "libx264", "-g", "10", "-b:v", "20M", "-minrate", "20M", "-maxrate", "20M",
                "-bufsize", "2M", "-pix_fmt", "yuv420p", "-y", s_big});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
        // Camera 3 appears later; its recording folder is a file, as a disk
        // that takes nothing.
        QFile blocker(s_dir->filePath(QStringLiteral("rec/camera3")));
        ASSERT_TRUE(QDir().mkpath(s_dir->filePath(QStringLiteral("rec"))));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString ini = s_dir->filePath(QStringLiteral("recorder.ini"));
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("[recorder]\nname=Test recorder\ndvrId=pelk.007\n"
                           "interface=127.0.0.1\nport=0\nlogin=%1\npassword=%2\n"
                           "segmentSeconds=1\nlinkQueueKiB=64\n"
                           "[camera.0]\nname=Gate\nurl=%3\n"
                           "[camera.1]\nname=Broken\nurl=%4\n"
                           "[camera.2]\nname=Big\nurl=%5\nurl2=%3\nrecord=false\nmotionWindows=40\n"
                           "fisheye=2\n"
                           "[camera.3]\nname=Late\nurl=%6\n")
                .arg(kLogin, kPassword, clip, s_dir->filePath(QStringLiteral("none.mp4")), s_big,
                    s_dir->filePath(QStringLiteral("late.mp4")))
                .toUtf8());
        f.close();
        startProgram();
    }

    static void startProgram()
    {
        s_videoPort = 0;
        s_log.clear();
        s_program = new QProcess;
        s_program->setProcessChannelMode(QProcess::MergedChannels);
        s_program->start(QStringLiteral(TOLMARC_RECORDER_PROGRAM),
            {s_dir->filePath(QStringLiteral("recorder.ini"))});
        ASSERT_TRUE(waitForRecorderPorts(s_program, &s_log, &s_videoPort, &s_controlPort))
            << s_log.toStdString();
    }

    // Ends the program as a service manager would; true when it stopped
    // cleanly, without a sanitizer's report.
    static bool stopProgram()
    {
        s_program->terminate();
        const bool ended = s_program->waitForFinished(15000);
        s_log += QString::fromLocal8Bit(s_program->readAll());
        const bool clean = ended && s_program->exitStatus() == QProcess::NormalExit
            && s_program->exitCode() == 0 && !s_log.contains(QLatin1String("Sanitizer"))
            && !s_log.contains(QLatin1String("runtime error"));
        delete s_program;
        s_program = nullptr;
        return clean;
    }

    static void TearDownTestSuite()
    {
        if (s_program)
            stopProgram();
        delete s_dir;
        s_dir = nullptr;
    }

    static QString log()
    {
        s_log += QString::fromLocal8Bit(s_program->readAll());
        return s_log;
    }

    // Whether the log holds the text within the time.
    static bool logShows(const QString &text, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!log().contains(text) && !deadline.hasExpired())
            s_program->waitForReadyRead(100);
        return log().contains(text);
    }

    static std::unique_ptr<Client> video()
    {
        auto c = std::make_unique<Client>(s_videoPort);
        c->send(3, videoLogin(kLogin, kPassword));
        EXPECT_TRUE(accepted(c->next()));
        return c;
    }
    // Asks the link for live media: {requestId, streamId, camera, stream, audio}.
    static void startStream(Client &c, const QVideoLinkStreamStart &start)
    {
        c.send(QVideoLinkFrameType::StreamStart, encodeVideoLink(start));
    }
    static std::unique_ptr<Client> control()
    {
        auto c = std::make_unique<Client>(s_controlPort);
        c->send(20, controlLogin(kLogin, kPassword));
        EXPECT_TRUE(accepted(c->next()));
        return c;
    }

    static QTemporaryDir *s_dir;
    static QProcess *s_program;
    static QString s_log;
    static int s_videoPort;
    static int s_controlPort;
    static QString s_big;
};

QTemporaryDir *RecorderProgram::s_dir = nullptr;
QProcess *RecorderProgram::s_program = nullptr;
QString RecorderProgram::s_log;
int RecorderProgram::s_videoPort = 0;
int RecorderProgram::s_controlPort = 0;
QString RecorderProgram::s_big;

TEST_F(RecorderProgram, AnswersTheLoginsOfEveryLink)
{
    video();
    control();
    // The message login of a command link.
    {
        Client c(s_controlPort);
        QNetLoginData login;
        login.login = kLogin;
        login.password = kPassword;
        c.send(1501, IfNetLoginMsg::kId.toBytes() + path(QString()) + encodeVideoLink(login));
        const Frame status = c.next();
        ASSERT_EQ(status.type, 1501);
        EXPECT_EQ(QIfId::fromBytes(status.body.left(16)), IfNetLoginStatusMsg::kId);
        QNetLoginStatus s;
        ASSERT_TRUE(decodeVideoLink(status.body.constData() + 20, status.body.size() - 20, s));
        EXPECT_TRUE(s.status);
        EXPECT_EQ(c.next().type, 1504);
    }
    // The proxy's impersonation before the video login is taken and ignored.
    {
        Client c(s_videoPort);
        c.send(1501,
            QIfId::fromString(QStringLiteral("{7E26D3F6-313D-4879-8609-2D063BF60CDE}")).toBytes()
                + path(QString()) + QByteArray(40, '\0'));
        c.send(3, videoLogin(kLogin, kPassword));
        EXPECT_TRUE(accepted(c.next()));
    }
    // Before a login a command is answered with 4.
    {
        Client c(s_controlPort);
        c.send(1502, request(1, IfPelkGetCameraInfo::kId, "video..live..0..pelk.007..0", {}));
        EXPECT_EQ(code(c.next()), 4);
    }
}

TEST_F(RecorderProgram, RefusesBadLoginsAndFramesAndNeverLogsThePassword)
{
    {
        Client c(s_videoPort);
        c.send(3, videoLogin(kLogin, QStringLiteral("wrong-guess")));
        EXPECT_FALSE(accepted(c.next()));
        EXPECT_TRUE(c.closedByPeer());
    }
    {
        // A login field without its terminator.
        Client c(s_controlPort);
        c.send(20, QByteArray(60, 'a'));
        EXPECT_FALSE(accepted(c.next()));
    }
    {
        // A frame longer than any login before the login: the link ends.
        Client c(s_controlPort);
        c.send(1502, QByteArray(65537, '\0'));
        EXPECT_TRUE(c.closedByPeer());
    }
    EXPECT_TRUE(logShows(QStringLiteral("login refused")));
    EXPECT_FALSE(log().contains(QLatin1String("wrong-guess")));
    EXPECT_FALSE(log().contains(kPassword));
}

TEST_F(RecorderProgram, SchemaAndCommandsOfTheCameras)
{
    auto c = control();
    c->send(1502,
        request(1, IfTmConfigureDvr::kId, "object.tolmarc.client..pelk",
            encodeVideoLink(QTmConfigureDvrReq())));
    QByteArray body;
    ASSERT_EQ(code(c->next(), &body), 1);
    QTmConfigureDvrRes configured;
    ASSERT_TRUE(decodeVideoLink(body.constData(), body.size(), configured));
    EXPECT_EQ(configured.dvrId, QStringLiteral("pelk.007"));
    EXPECT_TRUE(configured.schema.contains(QLatin1String("<type id=\"video\"")));
    EXPECT_TRUE(configured.schema.contains(QLatin1String("name=\"Gate\"")));
    EXPECT_TRUE(configured.schema.contains(QLatin1String("pelkAviExport.0")));
    // Each camera's item tells its motion windows (4 unless set, at most 32),
    // a fisheye lens where set, and the export root (links resolved), where
    // the console proposes its exports.
    const QString root = QFileInfo(s_dir->filePath(QStringLiteral("export"))).canonicalFilePath();
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(configured.schema.contains(
        QStringLiteral("number=\"0\" name=\"Gate\" properties=\"motionWindows=4;exportFolder=%1\"")
            .arg(root)))
        << configured.schema.toStdString();
    EXPECT_TRUE(configured.schema.contains(
        QStringLiteral("number=\"2\" name=\"Big\" "
                       "properties=\"motionWindows=32;fisheye=2;exportFolder=%1\"")
            .arg(root)))
        << configured.schema.toStdString();

    const QString camera = QStringLiteral("video..live..0..pelk.007..0");
    QPelkSetVideoChannelSettingsRequest set;
    set.settings.name = QStringLiteral("Front gate");
    set.settings.brightness = 7000;
    c->send(1502, request(2, IfPelkSetVideoChannelSettings::kId, camera, encodeVideoLink(set)));
    EXPECT_EQ(code(c->next()), 1);
    c->send(1502, request(3, IfPelkGetVideoChannelSettings::kId, camera, {}));
    ASSERT_EQ(code(c->next(), &body), 1);
    QPelkGetVideoChannelSettingsResponse settings;
    ASSERT_TRUE(decodeVideoLink(body.constData(), body.size(), settings));
    EXPECT_EQ(settings.settings.name, QStringLiteral("Front gate"));
    EXPECT_EQ(settings.settings.brightness, 7000);

    struct Case
    {
        const char *what;
        QIfId type;
        QString target;
        qint32 code;
    };
    const Case cases[] = {
        {"camera info", IfPelkGetCameraInfo::kId, camera, 1},
        {"channel info", IfPelkGetVideoChannelInfo::kId, camera, 1},
        {"PTZ", IfPtzCmd::kId, camera, 1},
        {"panorama", IfPelkGetPtzPanoramaCmd::kId, camera, 9},
        {"unknown command", IfPelkGetServerList::kId, camera, 7},
        {"unknown camera", IfPelkGetCameraInfo::kId, "video..live..0..pelk.007..9", 7},
    };
    int n = 10;
    for (const Case &k : cases) {
        QByteArray empty;
        if (k.type == IfPtzCmd::kId)
            empty = encodeVideoLink(QPtzRequest());
        else if (k.type == IfPelkGetPtzPanoramaCmd::kId)
            empty = encodeVideoLink(QGetPtzPanoramaRequest());
        c->send(1502, request(n++, k.type, k.target, empty));
        EXPECT_EQ(code(c->next()), k.code) << k.what;
    }
    // Preset names are messages, each acknowledged and told to every
    // control link, the sender's too; a link that logs in hears those kept.
    QPtzSetPresetName preset;
    preset.preset = 3;
    preset.name = QStringLiteral("Door");
    const QByteArray named
        = IfPtzSetPresetNameMsg::kId.toBytes() + path(camera) + encodeVideoLink(preset);
    c->send(1501, named);
    Frame told = c->next();
    EXPECT_EQ(told.type, 1501);
    EXPECT_EQ(told.body, named);
    EXPECT_EQ(c->next().type, 1504);
    {
        auto later = control();
        told = later->next();
        EXPECT_EQ(told.type, 1501);
        EXPECT_EQ(told.body, named);
        QPtzDelPresetName removed;
        removed.preset = 3;
        const QByteArray remove
            = IfPtzDelPresetNameMsg::kId.toBytes() + path(camera) + encodeVideoLink(removed);
        later->send(1501, remove);
        EXPECT_EQ(later->next().body, remove);
        EXPECT_EQ(later->next().type, 1504);
        EXPECT_EQ(c->next().body, remove);
    }
    // None left: a link that logs in now hears nothing.
    auto none = control();
    EXPECT_EQ(none->next(300).type, -1);

    // A live snapshot is a JPEG once the camera has shown a key picture.
    QDeadlineTimer deadline(20000);
    QSnapshotGetResponse snapshot;
    while (!deadline.hasExpired()) {
        c->send(
            1502, request(n++, IfSnapshotGet::kId, camera, encodeVideoLink(QSnapshotGetRequest())));
        if (code(c->next(), &body) == 1 && decodeVideoLink(body.constData(), body.size(), snapshot))
            break;
    }
    EXPECT_EQ(snapshot.codec, 2);
    EXPECT_EQ(snapshot.width, 320);
    EXPECT_TRUE(snapshot.data.startsWith("\xFF\xD8"));
}

// The media frames of one stream: their times, sizes and flags.
struct Received
{
    std::vector<QVideoLinkMediaFrame> frames;
    QList<QByteArray> bodies;
};

Received receive(Client &c, qint32 streamId, int count, bool withSound = false)
{
    Received r;
    QDeadlineTimer deadline(30000);
    while (int(r.frames.size()) < count && !deadline.hasExpired()) {
        Frame f = c.next(int(qMax<qint64>(1, deadline.remainingTime())));
        if (f.type == -1)
            break;
        if (f.type != QVideoLinkFrameType::Media)
            continue;
        QVideoLinkMediaFrame m;
        if (!readVideoLinkMediaFrame(f.body.constData(), f.body.size(), m)
            || m.streamId != streamId)
            continue;
        if (m.isAudio() && !withSound)
            continue;
        r.bodies << f.body;
        m.payload = nullptr;
        r.frames.push_back(m);
    }
    return r;
}

QVideoLinkReply replyOf(Client &c)
{
    QVideoLinkReply reply;
    const Frame f = c.nextOf(QVideoLinkFrameType::Reply);
    reply.result = -1;
    decodeVideoLink(f.body.constData(), f.body.size(), reply);
    return reply;
}

// The events of one connection of a test's event server, acknowledged as
// the server does.
class EventServer
{
public:
    EventServer() { m_server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return m_server.serverPort(); }

    // The next event, or an event with type -1 at the deadline.
    QDvrEventNotifyData next(int timeoutMs = 30000)
    {
        QDvrEventNotifyData none;
        none.event.type = -1;
        QDeadlineTimer deadline(timeoutMs);
        if (!m_socket) {
            if (!m_server.waitForNewConnection(int(deadline.remainingTime())))
                return none;
            m_socket.reset(m_server.nextPendingConnection());
        }
        while (!deadline.hasExpired()) {
            if (m_buffer.size() >= 8) {
                const qint32 length = qFromLittleEndian<qint32>(m_buffer.constData() + 4);
                if (m_buffer.size() >= 8 + length) {
                    const qint32 type = qFromLittleEndian<qint32>(m_buffer.constData());
                    const QByteArray body = m_buffer.mid(8, length);
                    m_buffer.remove(0, 8 + length);
                    QDvrEventNotifyData data;
                    if (type == 1501 && body.size() >= 20
                        && QIfId::fromBytes(body.left(16)) == IfDvrEventNotify::kId
                        && decodeVideoLink(body.constData() + 20, body.size() - 20, data)) {
                        const char ack[8] = {char(0xE0), 0x05, 0, 0, 0, 0, 0, 0};
                        m_socket->write(ack, 8);
                        m_socket->flush();
                        return data;
                    }
                    continue;
                }
            }
            m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            m_buffer.append(m_socket->readAll());
        }
        return none;
    }
    // The next event of the type.
    QDvrEventNotifyData nextOf(qint32 type, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            QDvrEventNotifyData e = next(int(qMax<qint64>(1, deadline.remainingTime())));
            if (e.event.type == type || e.event.type == -1)
                return e;
        }
        QDvrEventNotifyData none;
        none.event.type = -1;
        return none;
    }

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
};

TEST_F(RecorderProgram, SendsItsEventsToTheEventServerItWasGiven)
{
    EventServer events;
    auto c = control();
    QTmConfigureDvrReq configure;
    configure.binServer.address = QStringLiteral("127.0.0.1");
    configure.binServer.port = events.port();
    configure.binServer.password = QStringLiteral("event-pw");
    c->send(1502,
        request(
            1, IfTmConfigureDvr::kId, "object.tolmarc.client..pelk", encodeVideoLink(configure)));
    EXPECT_EQ(code(c->next()), 1);

    // Sent before the server was known: the start, the broken camera.
    const QDvrEventNotifyData started = events.nextOf(11);
    EXPECT_EQ(started.event.dvrId, QStringLiteral("pelk.007"));
    EXPECT_EQ(started.password, QStringLiteral("event-pw"));
    QDvrEventNotifyData lost = events.nextOf(30);
    while (lost.event.type == 30 && lost.event.source != 3)
        lost = events.nextOf(30);
    ASSERT_EQ(lost.event.source, 3);
    EXPECT_EQ(lost.event.message, QStringLiteral("Video signal lost"));
    EXPECT_GT(lost.event.time1, 0);
    EXPECT_EQ(lost.event.time2, 0);

    // The late camera's file appears: the event closes, and its recording,
    // which cannot write, stops with one event and one log line.
    ASSERT_TRUE(QFile::copy(
        s_dir->filePath(QStringLiteral("clip.mp4")), s_dir->filePath(QStringLiteral("late.mp4"))));
    QDvrEventNotifyData back = events.nextOf(30);
    while (back.event.type == 30 && (back.event.source != 3 || back.event.time2 == 0))
        back = events.nextOf(30);
    EXPECT_EQ(back.event.source, 3);
    EXPECT_EQ(back.event.time1, 0);
    EXPECT_GT(back.event.time2, 0);
    const QDvrEventNotifyData stopped = events.nextOf(15);
    EXPECT_EQ(stopped.event.source, 3);
    EXPECT_TRUE(logShows(QStringLiteral("Camera 3 (Late): recording stopped")));
    EXPECT_EQ(log().count(QLatin1String("Camera 3 (Late): recording stopped")), 1);
}

TEST_F(RecorderProgram, ASlowClientLosesItsBacklogUpToTheNextKeyPicture)
{
    auto c = video();
    startStream(*c, {1, 9, 2});
    // Not read: the link's queues fill and the recorder drops.
    ASSERT_TRUE(logShows(QStringLiteral("stream 9: slow link, backlog dropped"), 20000))
        << log().toStdString();
    // Read on: after the status, the next picture is a key picture.
    QDeadlineTimer deadline(60000);
    bool status = false;
    while (!deadline.hasExpired()) {
        const Frame f = c->next(int(qMax<qint64>(1, deadline.remainingTime())));
        ASSERT_NE(f.type, -1);
        if (f.type == QVideoLinkFrameType::StreamStatus) {
            QVideoLinkStreamStatus s;
            ASSERT_TRUE(decodeVideoLink(f.body.constData(), f.body.size(), s));
            EXPECT_EQ(s.state, QVideoLinkStreamState::Dropped);
            status = true;
            continue;
        }
        QVideoLinkMediaFrame m;
        if (status && f.type == QVideoLinkFrameType::Media
            && readVideoLinkMediaFrame(f.body.constData(), f.body.size(), m)) {
            EXPECT_TRUE(m.key());
            EXPECT_TRUE(m.flags & QVideoLinkMediaFrame::kDiscontinuity);
            break;
        }
    }
    EXPECT_TRUE(status);
}

TEST_F(RecorderProgram, LiveStreamRunsOnAcrossTheLoopOfTheFile)
{
    auto c = video();
    startStream(*c, {5, 40, 0});
    const QVideoLinkReply reply = replyOf(*c);
    EXPECT_EQ(reply.requestId, 5);
    EXPECT_EQ(reply.result, QVideoLinkResult::Ok);
    // 40 pictures of a clip of 25: one loop at least.
    const Received r = receive(*c, 40, 40);
    ASSERT_EQ(r.frames.size(), 40u);
    EXPECT_TRUE(r.frames.front().key());
    EXPECT_EQ(r.frames.front().codec, 5);
    EXPECT_EQ(r.frames.front().width, 320);
    for (size_t i = 1; i < r.frames.size(); ++i) {
        const qint64 step = r.frames[i].timeMs - r.frames[i - 1].timeMs;
        EXPECT_GT(step, 0) << i;
        EXPECT_LT(step, 200) << i;
    }
    c->send(QVideoLinkFrameType::StreamStop, encodeVideoLink(QVideoLinkStop {6, 40}));
    EXPECT_EQ(replyOf(*c).result, QVideoLinkResult::Ok);
}

TEST_F(RecorderProgram, SecondStreamIsScaledWhileWatchedAndSoundIsPcm)
{
    auto c = video();
    startStream(*c, {1, 2, 0, 1});
    EXPECT_EQ(replyOf(*c).result, QVideoLinkResult::Ok);
    const Received small = receive(*c, 2, 5);
    ASSERT_EQ(small.frames.size(), 5u);
    EXPECT_EQ(small.frames.front().codec, 1);
    EXPECT_EQ(small.frames.front().width, 640);
    EXPECT_EQ(small.frames.front().height, 360);
    EXPECT_TRUE(small.frames.front().key());

    // A camera with url2 sends that as its stream 1, as it comes.
    startStream(*c, {3, 4, 2, 1});
    const Received second = receive(*c, 4, 3);
    ASSERT_EQ(second.frames.size(), 3u);
    EXPECT_EQ(second.frames.front().codec, 5);
    EXPECT_EQ(second.frames.front().width, 320);
    c->send(QVideoLinkFrameType::StreamStop, encodeVideoLink(QVideoLinkStop {5, 4}));

    startStream(*c, {2, 3, 0, 0, true});
    const Received mixed = receive(*c, 3, 60, true);
    bool sound = false;
    for (const QVideoLinkMediaFrame &f : mixed.frames)
        if (f.isAudio()) {
            sound = true;
            EXPECT_EQ(f.sampleRate, 8000);
        }
    EXPECT_TRUE(sound);
    c->send(QVideoLinkFrameType::StreamStop, encodeVideoLink(QVideoLinkStop {6, 3}));

    // The sound alone: PCM and no picture.
    startStream(*c, {7, 8, 0, QVideoLinkStreamStart::kSoundOnly, true});
    const Received alone = receive(*c, 8, 20, true);
    ASSERT_EQ(alone.frames.size(), 20u);
    for (const QVideoLinkMediaFrame &f : alone.frames) {
        EXPECT_TRUE(f.isAudio());
        EXPECT_EQ(f.sampleRate, 8000);
    }
    // Without audio there is nothing to send.
    startStream(*c, {9, 10, 0, QVideoLinkStreamStart::kSoundOnly});
    EXPECT_EQ(replyOf(*c).result, QVideoLinkResult::UnknownCamera);
}

TEST_F(RecorderProgram, ListsItsCameras)
{
    auto c = video();
    QVideoLinkCameras list;
    QDeadlineTimer deadline(20000);
    do {
        c->send(QVideoLinkFrameType::CameraList, encodeVideoLink(QVideoLinkCameraList {4}));
        const Frame f = c->nextOf(QVideoLinkFrameType::Cameras);
        ASSERT_TRUE(decodeVideoLink(f.body.constData(), f.body.size(), list));
    } while (!(list.cameras.size() == 4 && list.cameras[0].signal) && !deadline.hasExpired()
        && (QTest::qWait(100), true));
    ASSERT_EQ(list.requestId, 4);
    ASSERT_EQ(list.cameras.size(), 4);
    EXPECT_EQ(list.cameras[0].name, QStringLiteral("Gate"));
    EXPECT_EQ(list.cameras[0].ptzType, 0);
    EXPECT_TRUE(list.cameras[0].signal);
    EXPECT_EQ(list.cameras[0].codec, 5);
    EXPECT_EQ(list.cameras[0].width, 320);
    EXPECT_EQ(list.cameras[0].width2, 640); // made on demand
    EXPECT_EQ(list.cameras[0].codec2, 1);
    EXPECT_FALSE(list.cameras[1].signal);
}

TEST_F(RecorderProgram, RefusesBadStreamRequests)
{
    auto c = video();
    struct Case
    {
        const char *what;
        QVideoLinkStreamStart start;
        qint32 result;
    };
    const Case cases[] = {
        {"unknown camera", {1, 1, 7, 0, false}, QVideoLinkResult::UnknownCamera},
        {"unknown stream", {2, 1, 0, 2, false}, QVideoLinkResult::UnknownCamera},
        {"first use", {3, 1, 0, 0, false}, QVideoLinkResult::Ok},
        {"stream id in use", {4, 1, 0, 0, false}, QVideoLinkResult::BadRequest},
    };
    for (const Case &k : cases) {
        c->send(QVideoLinkFrameType::StreamStart, encodeVideoLink(k.start));
        const QVideoLinkReply reply = replyOf(*c);
        EXPECT_EQ(reply.requestId, k.start.requestId) << k.what;
        EXPECT_EQ(reply.result, k.result) << k.what;
        // A refusal names its stream too: the client finds what it asked.
        EXPECT_EQ(reply.streamId, k.start.streamId) << k.what;
    }
    c->send(QVideoLinkFrameType::StreamStart, QByteArray(3, '\0'));
    EXPECT_EQ(replyOf(*c).result, QVideoLinkResult::BadRequest);
    // Requests that cannot be read are answered too, with their ids.
    QByteArray broken(9, '\0');
    qToLittleEndian<qint32>(21, broken.data());
    qToLittleEndian<qint32>(22, broken.data() + 4);
    for (const qint32 type : {QVideoLinkFrameType::ArchiveOpen, QVideoLinkFrameType::ArchiveSeek,
             QVideoLinkFrameType::ArchiveRead, QVideoLinkFrameType::ArchiveClose}) {
        c->send(type, broken);
        const QVideoLinkReply reply = replyOf(*c);
        EXPECT_EQ(reply.requestId, 21) << type;
        EXPECT_EQ(reply.streamId, 22) << type;
        EXPECT_EQ(reply.result, QVideoLinkResult::BadRequest) << type;
    }
}

TEST_F(RecorderProgram, OneLinkCarriesEveryTileOfALargeLayoutUpToItsBound)
{
    // Streams of the camera without a signal: no media to read, only the
    // answers and the status that the signal is lost.
    auto c = video();
    for (qint32 i = 0; i < QRecorderLink::kMaxStreams; ++i) {
        startStream(*c, {i, 1000 + i, 1});
        const QVideoLinkReply reply = replyOf(*c);
        ASSERT_EQ(reply.result, QVideoLinkResult::Ok) << i;
        ASSERT_EQ(reply.streamId, 1000 + i);
    }
    startStream(*c, {9999, 9999, 1});
    const QVideoLinkReply refused = replyOf(*c);
    EXPECT_EQ(refused.streamId, 9999);
    EXPECT_EQ(refused.result, QVideoLinkResult::Busy);
    // A stream that stops makes room again.
    c->send(QVideoLinkFrameType::StreamStop, encodeVideoLink(QVideoLinkStop {10000, 1000}));
    EXPECT_EQ(replyOf(*c).result, QVideoLinkResult::Ok);
    startStream(*c, {10001, 9999, 1});
    EXPECT_EQ(replyOf(*c).result, QVideoLinkResult::Ok);
}

TEST_F(RecorderProgram, ServesSeveralClientsAtOnce)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(video());
        startStream(*clients.back(), {i, 100 + i});
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(receive(*clients[size_t(i)], 100 + i, 10).frames.size(), 10u) << i;
}

// The recorded spans of camera 0 once they cover more than minMs.
QVideoLinkReply recordedSpans(Client &c, qint64 minMs)
{
    QVideoLinkReply spans;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        c.send(
            QVideoLinkFrameType::ArchiveList, encodeVideoLink(QVideoLinkArchiveList {9, 0, 0, 0}));
        spans = replyOf(c);
        if (!spans.starts.isEmpty() && spans.ends.last() - spans.starts.first() > minMs)
            break;
        QTest::qWait(100);
    }
    return spans;
}

TEST_F(RecorderProgram, RecordingIsReadBackFromAKeyPicture)
{
    auto c = video();
    // Segments of a second: wait until the recording holds three seconds.
    const QVideoLinkReply spans = recordedSpans(*c, 3000);
    ASSERT_FALSE(spans.starts.isEmpty());
    QVideoLinkArchiveOpen open;
    open.requestId = 10;
    open.streamId = 7;
    open.timeMs = spans.starts.first() + 1500;
    c->send(QVideoLinkFrameType::ArchiveOpen, encodeVideoLink(open));
    const QVideoLinkReply opened = replyOf(*c);
    ASSERT_EQ(opened.result, QVideoLinkResult::Ok);
    EXPECT_LE(opened.positionMs, open.timeMs);
    EXPECT_GT(opened.positionMs, open.timeMs - 1000); // a key picture every 10
    QVideoLinkArchiveRead read;
    read.requestId = 11;
    read.streamId = 7;
    read.maxFrames = 12;
    c->send(QVideoLinkFrameType::ArchiveRead, encodeVideoLink(read));
    const Received r = receive(*c, 7, 12);
    ASSERT_EQ(r.frames.size(), 12u);
    EXPECT_TRUE(r.frames.front().key());
    EXPECT_TRUE(r.frames.front().flags & QVideoLinkMediaFrame::kArchive);
    EXPECT_EQ(r.frames.front().timeMs, opened.positionMs);
    const QVideoLinkReply done = replyOf(*c);
    EXPECT_EQ(done.frames, 12);
    // A snapshot of the past comes from the key picture before its time.
    auto commands = control();
    QSnapshotGetRequest past;
    past.archive = true;
    past.time = opened.positionMs + 100;
    commands->send(
        1502, request(1, IfSnapshotGet::kId, "video..live..0..pelk.007..0", encodeVideoLink(past)));
    QByteArray body;
    ASSERT_EQ(code(commands->next(), &body), 1);
    QSnapshotGetResponse snapshot;
    ASSERT_TRUE(decodeVideoLink(body.constData(), body.size(), snapshot));
    EXPECT_EQ(snapshot.time, opened.positionMs);
    EXPECT_EQ(snapshot.codec, 2);
    EXPECT_TRUE(snapshot.data.startsWith("\xFF\xD8"));
    // Nothing recorded for the broken camera.
    open.requestId = 12;
    open.streamId = 8;
    open.camera = 1;
    c->send(QVideoLinkFrameType::ArchiveOpen, encodeVideoLink(open));
    const QVideoLinkReply none = replyOf(*c);
    EXPECT_EQ(none.result, QVideoLinkResult::NotFound);
    EXPECT_EQ(none.streamId, 8); // the client's reader learns it, not only the link
    // A seek or read of a reader that is not there names the reader.
    c->send(QVideoLinkFrameType::ArchiveSeek,
        encodeVideoLink(QVideoLinkArchiveSeek {13, 8, open.timeMs}));
    const QVideoLinkReply noReader = replyOf(*c);
    EXPECT_EQ(noReader.result, QVideoLinkResult::BadRequest);
    EXPECT_EQ(noReader.streamId, 8);
    // The broken camera said so in the log, without a crash.
    EXPECT_TRUE(logShows(QStringLiteral("Camera 1 (Broken) stream 0: can't open")));
    EXPECT_EQ(log().count(QLatin1String("Camera 1 (Broken) stream 0: can't open")), 1);
    EXPECT_EQ(s_program->state(), QProcess::Running);
}

// ffprobe's facts of the first video stream of a file ("codec_name", "width",
// "height").
QHash<QString, QString> probe(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("/usr/bin/ffprobe"),
        {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
            "-of", "default=noprint_wrappers=1", file});
    ffprobe.waitForFinished(30000);
    QHash<QString, QString> facts;
    for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n'))
        if (line.contains('='))
            facts.insert(QString::fromUtf8(line.left(line.indexOf('='))),
                QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed());
    return facts;
}

TEST_F(RecorderProgram, ExportsTheRecordingAsAviBelowTheExportRootOnly)
{
    qint64 from = 0;
    {
        auto v = video();
        const QVideoLinkReply spans = recordedSpans(*v, 3000);
        ASSERT_FALSE(spans.starts.isEmpty());
        from = spans.starts.first();
    }
    const QString root = s_dir->filePath(QStringLiteral("export"));
    const QString object = QStringLiteral("object.pelkAviExport.0..pelk.007");
    ASSERT_TRUE(QDir(root).exists());
    ASSERT_TRUE(QFile::link(s_dir->path(), root + QStringLiteral("/outside")));
    auto c = control();
    int n = 1;
    // A refusal comes with its reason, ahead of the answer.
    QString reason;
    auto exportOf = [&](const QPelkExportAviStartRequest &r) {
        c->send(1502, request(n++, IfPelkExportAviStart::kId, object, encodeVideoLink(r)));
        reason.clear();
        Frame f = c->next();
        if (f.type == 1501 && QIfId::fromBytes(f.body.left(16)) == IfPelkExportAviFinished::kId) {
            QPelkExportAviFinishedData data;
            const int offset = 16 + 4 + qFromLittleEndian<qint32>(f.body.constData() + 16);
            if (decodeVideoLink(f.body.constData() + offset, f.body.size() - offset, data))
                reason = data.message;
            f = c->next();
        }
        return code(f);
    };
    QPelkExportAviStartRequest good;
    good.camera = 0;
    good.path = root;
    good.baseName = QStringLiteral("gate");
    good.startTime = from + 500;
    good.endTime = from + 2500;
    struct Case
    {
        const char *what;
        std::function<void(QPelkExportAviStartRequest &)> change;
    };
    const Case refused[] = {
        {"empty base name", [](auto &r) { r.baseName.clear(); }},
        {"base name with a slash", [](auto &r) { r.baseName = QStringLiteral("../gate"); }},
        {"dot dot", [](auto &r) { r.baseName = QStringLiteral(".."); }},
        {"folder outside", [&](auto &r) { r.path = s_dir->path(); }},
        {"link to outside", [&](auto &r) { r.path = root + QStringLiteral("/outside"); }},
        {"missing folder", [&](auto &r) { r.path = root + QStringLiteral("/none"); }},
        {"empty stretch", [](auto &r) { r.endTime = r.startTime; }},
        {"unknown camera", [](auto &r) { r.camera = 9; }},
        {"nothing recorded", [](auto &r) { r.startTime = 1000, r.endTime = 2000; }},
    };
    for (const Case &k : refused) {
        QPelkExportAviStartRequest r = good;
        k.change(r);
        EXPECT_EQ(exportOf(r), 2) << k.what;
        EXPECT_TRUE(reason.startsWith(QStringLiteral("Export refused: "))) << k.what;
    }
    {
        QPelkExportAviStartRequest r = good;
        r.path = s_dir->path();
        exportOf(r);
        EXPECT_EQ(
            reason, QStringLiteral("Export refused: the folder must lie below the export root"));
    }

    // Remuxed as recorded, then encoded again at another size.
    struct Made
    {
        QString base;
        qint32 cx, cy;
        const char *codec;
        const char *width;
    };
    const Made made[] = {{"gate", 0, 0, "h264", "320"}, {"small", 160, 120, "mpeg4", "160"}};
    for (const Made &m : made) {
        QPelkExportAviStartRequest r = good;
        r.baseName = m.base;
        r.cx = m.cx;
        r.cy = m.cy;
        ASSERT_EQ(exportOf(r), 1) << m.codec;
        QString finished;
        QDeadlineTimer deadline(30000);
        while (finished.isEmpty() && !deadline.hasExpired()) {
            c->send(1502, request(n++, IfPelkExportAviProgress::kId, object, {}));
            QByteArray body;
            ASSERT_EQ(code(c->next(), &body), 1);
            const Frame f = c->next(200);
            if (f.type == 1501
                && QIfId::fromBytes(f.body.left(16)) == IfPelkExportAviFinished::kId) {
                QPelkExportAviFinishedData data;
                int offset = 16 + 4 + qFromLittleEndian<qint32>(f.body.constData() + 16);
                ASSERT_TRUE(
                    decodeVideoLink(f.body.constData() + offset, f.body.size() - offset, data));
                finished = data.message;
            }
        }
        const QString file = root + QLatin1Char('/') + m.base + QStringLiteral(".avi");
        EXPECT_EQ(finished, QStringLiteral("Export finished: ") + file);
        const auto facts = probe(file);
        EXPECT_EQ(facts.value("codec_name"), QLatin1String(m.codec));
        EXPECT_EQ(facts.value("width"), QLatin1String(m.width));
    }

    // With text, each picture carries its time in a dark box at the top left.
    {
        QPelkExportAviStartRequest r = good;
        r.baseName = QStringLiteral("text");
        r.drawText = true;
        ASSERT_EQ(exportOf(r), 1);
        QDeadlineTimer deadline(30000);
        bool finished = false;
        while (!finished && !deadline.hasExpired()) {
            c->send(1502, request(n++, IfPelkExportAviProgress::kId, object, {}));
            ASSERT_EQ(code(c->next()), 1);
            finished = c->next(200).type == 1501;
        }
        ASSERT_TRUE(finished);
        auto darkInBox = [](const QString &file) {
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                {"-v", "error", "-i", file, "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "gray",
                    "-"});
            ffmpeg.waitForFinished(30000);
            const QByteArray gray = ffmpeg.readAllStandardOutput();
            int dark = 0;
            for (int y = 0; y < 9 && gray.size() >= 320 * 9; ++y)
                for (int x = 0; x < 116; ++x)
                    dark += quint8(gray[y * 320 + x]) < 40 ? 1 : 0;
            return dark;
        };
        const QString texted = root + QStringLiteral("/text.avi");
        EXPECT_EQ(probe(texted).value("codec_name"), QLatin1String("mpeg4"));
        EXPECT_GT(darkInBox(texted), 116 * 9 / 2);
        EXPECT_LT(darkInBox(root + QStringLiteral("/gate.avi")), 116 * 9 / 2);
    }

    // A cancelled export leaves no file.
    QPelkExportAviStartRequest r = good;
    r.baseName = QStringLiteral("cancelled");
    ASSERT_EQ(exportOf(r), 1);
    c->send(1501, IfPelkExportAviCancel::kId.toBytes() + path(object));
    EXPECT_EQ(c->nextOf(1504).type, 1504);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/cancelled.avi")));
}

TEST_F(RecorderProgram, StopsCleanlyAndRebuildsTheIndexAtStart)
{
    QVideoLinkReply before;
    {
        auto c = video();
        before = recordedSpans(*c, 1000);
    }
    ASSERT_FALSE(before.starts.isEmpty());
    // A segment of the broken camera left open by a crash: two whole
    // records and half of a third.
    const QString folder = s_dir->filePath(QStringLiteral("rec/camera1"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // An hour ago: within the retention of 30 days.
    const qint64 t = QDateTime::currentMSecsSinceEpoch() - 3600000;
    QByteArray file;
    for (int i = 0; i < 3; ++i) {
        const QByteArray payload(100, char(i));
        QVideoLinkMediaFrame f;
        f.codec = 5;
        f.flags = i == 0 ? QVideoLinkMediaFrame::kKey : 0;
        f.timeMs = t + 40 * i;
        f.width = 320;
        f.height = 240;
        f.payload = payload.constData();
        f.payloadSize = payload.size();
        const QByteArray body = writeVideoLinkMediaFrame(f);
        QByteArray head(4, Qt::Uninitialized);
        qToLittleEndian<qint32>(body.size(), head.data());
        file += head + body;
    }
    file.chop(70);
    QFile open(folder + QStringLiteral("/%1.seg").arg(t));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    open.write(file);
    open.close();

    ASSERT_TRUE(stopProgram()) << s_log.toStdString();
    startProgram();
    auto c = video();
    c->send(QVideoLinkFrameType::ArchiveList, encodeVideoLink(QVideoLinkArchiveList {2, 0, 0, 0}));
    const QVideoLinkReply after = replyOf(*c);
    ASSERT_FALSE(after.starts.isEmpty());
    EXPECT_EQ(after.starts.first(), before.starts.first());
    c->send(QVideoLinkFrameType::ArchiveList, encodeVideoLink(QVideoLinkArchiveList {3, 1, 0, 0}));
    const QVideoLinkReply planted = replyOf(*c);
    ASSERT_EQ(planted.starts.size(), 1);
    EXPECT_EQ(planted.starts.first(), t);
    EXPECT_EQ(planted.ends.first(), t + 40);
    const QString closed = folder + QStringLiteral("/%1-%2.seg").arg(t).arg(t + 40);
    EXPECT_TRUE(QFile::exists(closed));
    EXPECT_EQ(QFileInfo(closed).size(), 2 * (4 + 40 + 100));
}

TEST_F(RecorderProgram, ThrottlesFailedLogins)
{
    // Runs last: it locks the loopback address out for a while.
    for (int i = 0; i < 5; ++i) {
        Client c(s_controlPort);
        c.send(20, controlLogin(kLogin, QStringLiteral("guess%1").arg(i)));
        EXPECT_FALSE(accepted(c.next())) << i;
    }
    Client c(s_controlPort);
    c.send(20, controlLogin(kLogin, kPassword));
    EXPECT_FALSE(accepted(c.next()));
    EXPECT_TRUE(logShows(QStringLiteral("too many failed logins")));
}

// An RTSP camera behind an account: GStreamer's RTSP server (rtsppeer.py).
// The recorder receives it, tells its streams when it is lost and when it is
// back after its back-off, and never logs the camera's password.
TEST(RecorderRtsp, ReceivesACameraAndReconnectsWhenItComesBack)
{
    QTemporaryDir dir;
    QProcess camera;
    camera.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(TOLMARC_RTSP_PEER), "--login", "cam", "--password", "cam-secret"});
    QString cameraOut;
    QDeadlineTimer started(30000);
    while (!cameraOut.contains(QLatin1Char('\n')) && !started.hasExpired()) {
        camera.waitForReadyRead(200);
        cameraOut += QString::fromLocal8Bit(camera.readAllStandardOutput());
    }
    const QRegularExpressionMatch port
        = QRegularExpression(QStringLiteral("port (\\d+)")).match(cameraOut);
    ASSERT_TRUE(port.hasMatch()) << camera.readAllStandardError().constData();
    const QString url
        = QStringLiteral("rtsp://cam:cam-secret@127.0.0.1:%1/live").arg(port.captured(1));
    QFile ini(dir.filePath(QStringLiteral("recorder.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[recorder]\nlogin=%1\npassword=%2\nport=0\neventPort=0\n"
                             "[camera.0]\nname=Door\nurl=%3\nrecord=false\n")
                  .arg(kLogin, kPassword, url)
                  .toUtf8());
    ini.close();
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TOLMARC_RECORDER_PROGRAM), {ini.fileName()});
    QString log;
    int videoPort = 0;
    QDeadlineTimer listening(30000);
    while (videoPort == 0 && !listening.hasExpired()) {
        program.waitForReadyRead(200);
        log += QString::fromLocal8Bit(program.readAll());
        const auto m = QRegularExpression(QStringLiteral("Listening on ports (\\d+)")).match(log);
        if (m.hasMatch())
            videoPort = m.captured(1).toInt();
    }
    ASSERT_NE(videoPort, 0) << log.toStdString();

    Client c(videoPort);
    c.send(3, videoLogin(kLogin, kPassword));
    ASSERT_TRUE(accepted(c.next()));
    QVideoLinkStreamStart start;
    start.requestId = 1;
    start.streamId = 5;
    c.send(QVideoLinkFrameType::StreamStart, encodeVideoLink(start));
    Received r = receive(c, 5, 10);
    ASSERT_EQ(r.frames.size(), 10u) << log.toStdString();
    EXPECT_EQ(r.frames.front().codec, 2);
    EXPECT_EQ(r.frames.front().width, 320);

    // The camera goes away and comes back.
    camera.write("stop\n");
    camera.waitForBytesWritten(5000);
    auto statusOf = [&](qint32 state) {
        QDeadlineTimer deadline(40000);
        while (!deadline.hasExpired()) {
            const Frame f = c.nextOf(
                QVideoLinkFrameType::StreamStatus, int(qMax<qint64>(1, deadline.remainingTime())));
            QVideoLinkStreamStatus s;
            if (f.type == -1 || !decodeVideoLink(f.body.constData(), f.body.size(), s))
                return false;
            if (s.state == state)
                return true;
        }
        return false;
    };
    const bool lost = statusOf(QVideoLinkStreamState::SignalLost);
    program.waitForReadyRead(100);
    log += QString::fromLocal8Bit(program.readAll());
    ASSERT_TRUE(lost) << log.toStdString() << camera.readAllStandardError().constData();
    camera.write("start\n");
    camera.waitForBytesWritten(5000);
    EXPECT_TRUE(statusOf(QVideoLinkStreamState::Running));
    EXPECT_EQ(receive(c, 5, 5).frames.size(), 5u);

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(15000));
    log += QString::fromLocal8Bit(program.readAll());
    EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("cam-secret")));
    EXPECT_TRUE(log.contains(QLatin1String("rtsp://***@127.0.0.1")));
    camera.closeWriteChannel();
    if (!camera.waitForFinished(10000))
        camera.kill();
}

} // namespace
