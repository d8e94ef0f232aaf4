// The plug-in's recorder connection against the real recorder stand-in
// (TolmarcRecorder) when one of its cameras fails: a camera address that
// accepts and never answers, an RTSP camera that stops (tests/peers/
// rtsppeer.py over GStreamer's RTSP server) and a recording folder that is
// full. Each time the failing camera shows its status text in the plug-in,
// the stand-in says so in one log line, and the other camera, the link and the
// archive go on.

#include "videoserver/recorderconnection.h"

#include "framework/frameworkappmodule.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/mediaappmodule.h"
#include "media/videostream.h"

#include "core/app.h"
#include "core/ifapplog.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "tests/support/appfixture.h"
#include "tests/support/waitfor.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

const QString kDvr = QStringLiteral("pelk.fail");
const QString kNotConnected = QStringLiteral("Camera not connected");

// Four seconds of a moving picture, a key picture every second.
QString makeClip(const QString &folder)
{
    const QString clip = folder + "/clip.mp4";
    QProcess ffmpeg;
    ffmpeg.start("/usr/bin/ffmpeg",
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
            "-t", "4", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "25", "-pix_fmt",
            "yuv420p", clip});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return clip;
}

// The stand-in on a free pair of ports with the cameras' groups given;
// sources time out after 2 s and a failed recording is tried again after 1 s.
class StandIn
{
public:
    StandIn(const QString &folder, const QStringList &cameraUrls)
    {
        QFile ini(folder + "/recorder.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return;
        QString text = QStringLiteral("[recorder]\nname=Failures\ndvrId=%1\ninterface=127.0.0.1\n"
                                      "port=0\nlogin=fail-admin\npassword=fail-pw\n"
                                      "recordFolder=rec\nsegmentSeconds=1\neventPort=0\n"
                                      "sourceTimeoutSeconds=2\nrecordRetrySeconds=1\n")
                           .arg(kDvr);
        for (int n = 0; n < cameraUrls.size(); ++n)
            text += QStringLiteral("[camera.%1]\nname=C%1\nurl=%2\n").arg(n).arg(cameraUrls[n]);
        ini.write(text.toUtf8());
        ini.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(TOLMARC_RECORDER_PROGRAM), {ini.fileName()});
        const QRegularExpression listening(QStringLiteral("Listening on ports (\\d+) (\\d+)"));
        QDeadlineTimer deadline(30000);
        while (m_port == 0 && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            const auto match = listening.match(log());
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
    }
    ~StandIn() { stop(); }
    int port() const { return m_port; }
    QString log()
    {
        m_log += QString::fromLocal8Bit(m_process.readAll());
        return m_log;
    }
    int count(const QString &text) { return log().count(text); }
    int count(const QRegularExpression &pattern) { return log().count(pattern); }
    // Whether it ended cleanly on SIGTERM, without a sanitizer's report.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_clean;
        m_process.terminate();
        const bool ended = m_process.waitForFinished(15000);
        if (!ended)
            m_process.kill();
        m_clean = ended && m_process.exitCode() == 0 && !log().contains("Sanitizer")
            && !log().contains("runtime error");
        return m_clean;
    }

private:
    QProcess m_process;
    QString m_log;
    int m_port = 0;
    bool m_clean = false;
};

// The description the stand-in answers TmConfigureDvr with: live and
// archive channels for every camera, and the export object.
QString schemaOf(int cameras)
{
    const QString mask(cameras, QLatin1Char('1'));
    QString text = QStringLiteral("<device name=\"Failures\" icon=\"dvr\"><config><item "
                                  "object=\"pelkAviExport.0\" view=\"export\" name=\"AVI "
                                  "export\" icon=\"\"/></config><types><type id=\"video\" "
                                  "name=\"Video\" shortcut=\"0\" configOnly=\"0\" "
                                  "liveMask=\"%1\" archMask=\"%1\" archMask2=\"\">")
                       .arg(mask);
    for (int n = 0; n < cameras; ++n)
        text += QStringLiteral("<item number=\"%1\" name=\"C%1\" properties=\"\" "
                               "configView=\"\"/>")
                    .arg(n);
    return text + QStringLiteral("</type></types><accessRights/></device>");
}

// An application object with the codecs and a straight connection of the
// plug-in to the stand-in, a tile's consumer on stream 0 of every camera.
class Plugin
{
public:
    Plugin(int port, int cameras)
        : m_fixture({qFrameworkAppModule(), qMediaAppModule()})
    {
        QDir(m_fixture.applicationPath()).mkpath("coreplugins");
        QFile::copy(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR) + "/libavplugin.so",
            m_fixture.applicationPath() + "/coreplugins/libavplugin.so");
        m_app = m_fixture.make({"-videoServer.enabled", "0", "-videoServer.retryMs", "200"});
        m_app->initApplication();
        const QRecorderEndpoint video {"127.0.0.1", port, "fail-admin", "fail-pw"};
        const QRecorderEndpoint command {"127.0.0.1", port + 1, "fail-admin", "fail-pw"};
        m_connection = std::make_shared<QRecorderConnection>(
            m_app.get(), kDvr, "Failures", schemaOf(cameras), video, command);
        m_started = m_connection->start();
        for (int n = 0; n < cameras; ++n) {
            m_cameras.push_back(m_app->objectManager()->object<IfVideoChannel>(
                QStringLiteral("video..live..0..%1..%2").arg(kDvr).arg(n)));
            if (m_cameras.back())
                m_cameras.back()->stream(0)->addFirstConsumer(n + 1, 320, 180);
        }
    }
    ~Plugin()
    {
        for (size_t n = 0; n < m_cameras.size(); ++n)
            if (m_cameras[n])
                m_cameras[n]->stream(0)->removeFirstConsumer(qint64(n) + 1);
        m_cameras.clear();
        m_connection->stop();
        m_connection.reset();
        m_app->exitApplication();
        m_app.reset();
    }
    bool started() const { return m_started && m_cameras.size() > 0 && m_cameras[0]; }
    QRecorderConnection &connection() { return *m_connection; }
    IfApp *app() { return m_app.get(); }

    // The text camera n's stream 0 shows, empty while it shows a picture.
    QString status(int n)
    {
        QIfHolder<IfFrame> frame;
        if (!m_cameras[size_t(n)]->stream(0)->picture(frame.slot()) || !frame
            || frame->meta()->format() != QMediaFormat::Text)
            return {};
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(frame->data()));
    }
    // A digest of camera n's picture, empty while it shows none.
    QByteArray picture(int n)
    {
        QIfHolder<IfFrame> frame;
        if (!m_cameras[size_t(n)]->stream(0)->picture(frame.slot()) || !frame
            || frame->meta()->format() != QMediaFormat::Picture)
            return {};
        return QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char *>(frame->data()), frame->size()),
            QCryptographicHash::Md5);
    }
    // Whether camera n's pictures move within the time.
    bool moving(int n, int timeoutMs = 20000)
    {
        QByteArray first;
        return waitFor([&] { return !(first = picture(n)).isEmpty(); }, timeoutMs)
            && waitFor(
                [&] {
                    const QByteArray now = picture(n);
                    return !now.isEmpty() && now != first;
                },
                timeoutMs);
    }
    // The plug-in's log lines that hold the text.
    int logged(const QString &text)
    {
        QStringList lines;
        m_app->log()->lastEntries(&lines, 0);
        return lines.filter(text).size();
    }
    QString log()
    {
        QStringList lines;
        m_app->log()->lastEntries(&lines, 0);
        return lines.join('\n');
    }

    // The archive source of camera n.
    QArchiveSource *archive(int n)
    {
        for (const auto &source : m_connection->archives())
            if (source->camera() == n)
                return source.get();
        return nullptr;
    }
    // Seeks reader 0 to the time; true once every source has answered it
    // (none waits with a next frame time of 0).
    bool seekAnswered(qint64 time, int timeoutMs = 15000)
    {
        IfMediaStream *merged = m_app->archive()->reader(0)->secondStream();
        if (!merged->seek(time))
            return false;
        return waitFor(
            [&] {
                for (const auto &source : m_connection->archives())
                    if (source->nextFrameTime() == 0)
                        return false;
                return merged->nextFrameTime() != 0;
            },
            timeoutMs);
    }

private:
    AppFixture m_fixture;
    std::unique_ptr<QApp> m_app;
    std::shared_ptr<QRecorderConnection> m_connection;
    std::vector<QIfHolder<IfVideoChannel>> m_cameras;
    bool m_started = false;
};

// Camera 0's picture time now, from the live stream.
qint64 liveTime(Plugin &plugin)
{
    QIfHolder<IfVideoChannel> camera = plugin.app()->objectManager()->object<IfVideoChannel>(
        QStringLiteral("video..live..0..%1..0").arg(kDvr));
    QIfHolder<IfFrame> frame;
    if (!camera || !camera->stream(0)->picture(frame.slot()) || !frame)
        return 0;
    return frame->meta()->time();
}

} // namespace

TEST(VideoServerFailures, ACameraThatNeverAnswersShowsNotConnectedAndItsArchiveAnswersEmpty)
{
    // A listener that takes connections and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> taken;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            taken.emplace_back(socket);
    });
    QTemporaryDir folder;
    const QString clip = makeClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    StandIn standIn(folder.path(),
        {clip, QStringLiteral("rtsp://127.0.0.1:%1/never").arg(silent.serverPort())});
    ASSERT_NE(standIn.port(), 0) << standIn.log().toStdString();
    Plugin plugin(standIn.port(), 2);
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();

    ASSERT_TRUE(waitFor([&] { return plugin.connection().state() == "Connected"; }, 20000))
        << plugin.connection().state().toStdString();
    EXPECT_TRUE(plugin.moving(0)) << standIn.log().toStdString();
    // The silent camera: the plug-in hears that its signal is lost and shows
    // the text; the stand-in tries it again and again (three tries by the
    // time the third connection came) with one line.
    EXPECT_TRUE(waitFor([&] { return plugin.logged("camera 1: signal lost") == 1; }, 20000))
        << plugin.log().toStdString();
    EXPECT_EQ(plugin.status(1), kNotConnected);
    EXPECT_TRUE(waitFor([&] { return taken.size() >= 3; }, 30000));
    EXPECT_EQ(standIn.count("Camera 1 stream 0: can't open rtsp://127.0.0.1"), 1)
        << standIn.log().toStdString();

    // The archive: a seek is answered for both cameras, the silent one with
    // nothing recorded, and camera 0 lands on its recording.
    qint64 wanted = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            wanted = liveTime(plugin) - 1500;
            return wanted > 0 && plugin.seekAnswered(wanted)
                && plugin.archive(0)->nextFrameTime() > 0;
        },
        30000))
        << plugin.archive(0)->nextFrameTime() << " " << plugin.archive(1)->nextFrameTime() << "\n"
        << standIn.log().toStdString();
    EXPECT_EQ(plugin.archive(1)->nextFrameTime(), IfMediaStream::kNoFrame);
    EXPECT_LE(plugin.archive(0)->nextFrameTime(), wanted);
    EXPECT_GT(plugin.archive(0)->nextFrameTime(), wanted - 2000);
    // The other camera, the link and the stand-in went on.
    EXPECT_TRUE(plugin.moving(0));
    EXPECT_EQ(plugin.connection().state(), "Connected");
    EXPECT_TRUE(standIn.stop()) << standIn.log().toStdString();
}

TEST(VideoServerFailures, AStoppedRtspCameraShowsNotConnectedThenPicturesAgain)
{
    QProcess camera;
    camera.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TOLMARC_RTSP_PEER)});
    QString cameraOut;
    ASSERT_TRUE(waitFor(
        [&] {
            camera.waitForReadyRead(100);
            cameraOut += QString::fromLocal8Bit(camera.readAllStandardOutput());
            return cameraOut.contains('\n') || camera.state() == QProcess::NotRunning;
        },
        30000));
    const QRegularExpressionMatch port = QRegularExpression("port (\\d+)").match(cameraOut);
    ASSERT_TRUE(port.hasMatch()) << camera.readAllStandardError().constData();
    const auto tell = [&](const char *line) {
        camera.write(line);
        camera.waitForBytesWritten(5000);
    };
    QTemporaryDir folder;
    const QString clip = makeClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    StandIn standIn(
        folder.path(), {clip, QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port.captured(1))});
    ASSERT_NE(standIn.port(), 0) << standIn.log().toStdString();
    Plugin plugin(standIn.port(), 2);
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();
    ASSERT_TRUE(plugin.moving(1)) << standIn.log().toStdString() << plugin.log().toStdString();
    EXPECT_TRUE(plugin.moving(0));

    // The camera stops: its tile says so, the other one moves on.
    tell("stop\n");
    EXPECT_TRUE(waitFor([&] { return plugin.status(1) == kNotConnected; }, 30000))
        << standIn.log().toStdString();
    EXPECT_EQ(plugin.logged("camera 1: signal lost"), 1);
    EXPECT_TRUE(plugin.moving(0));
    EXPECT_EQ(plugin.connection().state(), "Connected");

    // Back: pictures again, after the stand-in's one line for the outage.
    tell("start\n");
    EXPECT_TRUE(plugin.moving(1, 40000)) << standIn.log().toStdString();
    EXPECT_TRUE(waitFor([&] { return plugin.logged("camera 1: signal back") == 1; }));
    EXPECT_EQ(standIn.count(QRegularExpression("Camera 1 stream 0: .*trying again")), 1)
        << standIn.log().toStdString();
    EXPECT_EQ(standIn.count("Camera 1 stream 0: receiving"), 2) << standIn.log().toStdString();
    EXPECT_TRUE(standIn.stop()) << standIn.log().toStdString();
    camera.closeWriteChannel();
    if (!camera.waitForFinished(10000))
        camera.kill();
}

// A small file system of its own for one camera's recording folder; it
// fills up, and then grows. Mounting needs root; elsewhere the test skips.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        m_mounted
            = ::geteuid() == 0 && ::mount("tmpfs", m_path.constData(), "tmpfs", 0, "size=48k") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }
    bool grow()
    {
        return ::mount("tmpfs", m_path.constData(), "tmpfs", MS_REMOUNT, "size=64m") == 0;
    }

private:
    const QByteArray m_path;
    bool m_mounted = false;
};

TEST(VideoServerFailures, AFullRecordingFolderStopsOnlyThatCamerasRecordingUntilSpaceReturns)
{
    QTemporaryDir folder;
    SmallDisk disk(folder.path() + "/rec/camera1");
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const QString clip = makeClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    StandIn standIn(folder.path(), {clip, clip});
    ASSERT_NE(standIn.port(), 0) << standIn.log().toStdString();
    Plugin plugin(standIn.port(), 2);
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();

    ASSERT_TRUE(waitFor([&] { return standIn.count("Camera 1: recording stopped") == 1; }, 30000))
        << standIn.log().toStdString();
    EXPECT_EQ(standIn.count("Camera 0: recording stopped"), 0);
    // Live goes on for both cameras.
    EXPECT_TRUE(plugin.moving(0));
    EXPECT_TRUE(plugin.moving(1));

    // The plug-in's view of the recordings: camera 1's ends where the disk
    // filled up, camera 0's grows on.
    const auto ends = [&](int n) { return plugin.archive(n)->endTime(); };
    ASSERT_TRUE(plugin.seekAnswered(liveTime(plugin) - 1000)) << standIn.log().toStdString();
    const qint64 full = ends(1);
    const qint64 before = ends(0);
    EXPECT_GT(full, 0);
    ASSERT_TRUE(waitFor(
        [&] { return plugin.seekAnswered(liveTime(plugin) - 1000) && ends(0) > before + 2000; },
        20000));
    EXPECT_EQ(ends(1), full);
    EXPECT_EQ(standIn.count("Camera 1: recording stopped"), 1) << standIn.log().toStdString();
    EXPECT_EQ(plugin.connection().state(), "Connected");
    // The tries on the full disk left no empty segment behind.
    for (const QFileInfo &file :
        QDir(folder.path() + "/rec/camera1").entryInfoList({"*.seg"}, QDir::Files))
        EXPECT_GT(file.size(), 0) << file.fileName().toStdString();

    // Space returns: the recording goes on at the next try, and the plug-in
    // sees it grow again.
    ASSERT_TRUE(disk.grow());
    EXPECT_TRUE(waitFor([&] { return standIn.count("Camera 1: recording again") == 1; }, 20000))
        << standIn.log().toStdString();
    EXPECT_TRUE(waitFor(
        [&] { return plugin.seekAnswered(liveTime(plugin) - 500) && ends(1) > full + 1000; },
        20000))
        << ends(1) - full;
    EXPECT_EQ(standIn.count("Camera 1: recording stopped"), 1);
    EXPECT_TRUE(standIn.stop()) << standIn.log().toStdString();
}
