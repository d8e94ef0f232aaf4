// The plug-in's recorder connection against the real recorder stand-in
// (TolmarcRecorder) when one of its cameras fails: a camera address that
// accepts and never answers, an RTSP camera that stops (tests/peers/
// rtsppeer.py over GStreamer's RTSP server) and a recording folder that is
// full. Each time the failing camera shows its status text in the plug-in,
// the stand-in says so in one log line, and the other camera, the link and the
// archive go on.

#include "videoserver/tests/standin.h"

#include "framework/generalmessages.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "tests/support/deviceuser.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tolmarc::test;

using namespace videoservertest;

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
    EXPECT_EQ(standIn.count("Camera 1 (C1) stream 0: can't open rtsp://127.0.0.1"), 1)
        << standIn.log().toStdString();
    EXPECT_EQ(standIn.count("/never: no answer within 2 s; trying again"), 1)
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
    EXPECT_EQ(standIn.count(QRegularExpression("Camera 1 \\(C1\\) stream 0: .*trying again")), 1)
        << standIn.log().toStdString();
    EXPECT_EQ(standIn.count("Camera 1 (C1) stream 0: receiving"), 2) << standIn.log().toStdString();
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

    ASSERT_TRUE(
        waitFor([&] { return standIn.count("Camera 1 (C1): recording stopped") == 1; }, 30000))
        << standIn.log().toStdString();
    EXPECT_EQ(standIn.count("Camera 0 (C0): recording stopped"), 0);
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
    EXPECT_EQ(standIn.count("Camera 1 (C1): recording stopped"), 1) << standIn.log().toStdString();
    EXPECT_EQ(plugin.connection().state(), "Connected");
    // The tries on the full disk left no empty segment behind.
    for (const QFileInfo &file :
        QDir(folder.path() + "/rec/camera1").entryInfoList({"*.seg"}, QDir::Files))
        EXPECT_GT(file.size(), 0) << file.fileName().toStdString();

    // Space returns: the recording goes on at the next try, and the plug-in
    // sees it grow again.
    ASSERT_TRUE(disk.grow());
    EXPECT_TRUE(
        waitFor([&] { return standIn.count("Camera 1 (C1): recording again") == 1; }, 20000))
        << standIn.log().toStdString();
    EXPECT_TRUE(waitFor(
        [&] { return plugin.seekAnswered(liveTime(plugin) - 500) && ends(1) > full + 1000; },
        20000))
        << ends(1) - full;
    EXPECT_EQ(standIn.count("Camera 1 (C1): recording stopped"), 1);
    EXPECT_TRUE(standIn.stop()) << standIn.log().toStdString();
}

// A relay output of the recorder as the plug-in serves it: a user without
// the output's right is refused before anything reaches the recorder, one
// with it switches the stand-in's output, and the proxy follows the state
// the recorder publishes.
TEST(VideoServerFailures, AnOutputRefusesAUserWithoutItsRightAndFollowsTheRecorder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString clip = makeClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    StandIn recorder(folder.path(), {clip}, 0, "outputs=1\noutput.0.name=Siren\n");
    ASSERT_GT(recorder.port(), 0) << recorder.log().toStdString();
    QString schema = schemaOf(1);
    schema.replace("</types>",
        "<type id=\"output\" name=\"Outputs\" shortcut=\"0\" configOnly=\"0\" liveMask=\"1\" "
        "archMask=\"\" archMask2=\"\"><item number=\"0\" name=\"Siren\" properties=\"\" "
        "configView=\"\"/></type></types>");
    Plugin plugin(recorder.port(), 1, QString(), schema);
    ASSERT_TRUE(plugin.started());
    registerDvrEventsMessages(plugin.app()->ioManager());
    ASSERT_TRUE(waitFor([&] { return plugin.connection().isConnected(); }, 20000))
        << plugin.log().toStdString();
    const QString path = QStringLiteral("output..live..0..%1..0").arg(kDvr);
    auto output = plugin.app()->objectManager()->object<IfOutput>(path);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->name(), "Siren");
    EXPECT_FALSE(output->isActive());

    auto switchOn = [&](const UserRights &rights) {
        QIfHolder<QSetOutput> command = qIoCreate<QSetOutput>(plugin.app()->ioManager());
        QIfHolder<DeviceUser> user(new DeviceUser(rights));
        command->setContext(user.get());
        command->requestRecord().on = true;
        output->request(command.get());
        return waitFor([&] { return command->isFinished(); }, 10000) ? command->status() : -1;
    };
    UserRights viewer;
    viewer.devices = QStringList {kDvr};
    viewer.rights.append({kDvr, QStringLiteral("video")});
    EXPECT_EQ(switchOn(viewer), 4);
    UserRights operatorRights = viewer;
    operatorRights.rights.append({kDvr, QStringLiteral("output"), QSet<int> {0}});
    EXPECT_EQ(switchOn(operatorRights), 1);
    EXPECT_TRUE(waitFor([&] { return output->isActive(); })) << recorder.log().toStdString();
    // The recorder's log line may come after the state it notified: wait
    // for it. Only the operator's switch reached the recorder.
    EXPECT_TRUE(waitFor([&] { return recorder.count("Output 0 (Siren) on") >= 1; }))
        << recorder.log().toStdString();
    EXPECT_EQ(recorder.count("Output 0 (Siren) on"), 1);
}
