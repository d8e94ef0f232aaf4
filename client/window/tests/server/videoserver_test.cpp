// The video-server plug-in in the console, logged in on the server's command
// port: the recorder controller hands the recorder to the connection manager
// with the message proxy's address, and the plug-in's camera proxies show
// the real recorder stand-in's live pictures through the proxy.

#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmddispatchframes.h"
#include "framework/generalmessages.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/videostream.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/servedrecorder.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

const QString kDvr = QStringLiteral("pelk.proxy");
const QString kCamera = QStringLiteral("video..live..0..pelk.proxy..0");

// A digest of the stream's current picture (empty without one).
QByteArray pictureDigest(IfVideoStream *stream)
{
    QIfHolder<IfFrame> picture;
    if (!stream->picture(picture.slot()) || !picture
        || picture->meta()->format() != QMediaFormat::Picture)
        return {};
    return QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char *>(picture->data()), picture->size()),
        QCryptographicHash::Md5);
}

using VideoServerProxyTest = TolmarcServerTest;

} // namespace

TEST_F(VideoServerProxyTest, LivePicturesOfTheRecorderComeThroughTheMessageProxy)
{
    // A refused command shows its box to the recorder, not to a screen.
    tolmarc::test::PromptRecorder prompts;
    const auto told = [&prompts] {
        QStringList texts;
        for (const auto &request : prompts.requests())
            texts << request.text;
        return texts.join('\n').toStdString();
    };
    TolmarcServer &server = *m_server;
    {
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, "vera", "Vera-pw-1", true, {kDvr}));
        local.shell().connection()->disconnect();
    }
    QTemporaryDir folder;
    auto recorder = std::make_unique<ServedRecorder>(
        QStringLiteral(TOLMARC_RECORDER_PROGRAM), folder.path(), kDvr, "motionWindows=6\n");
    ASSERT_NE(recorder->port(), 0) << recorder->output().constData();

    KivFixture console({}, [](const QString &applicationPath) {
        ServedRecorder::copyPlugins(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR), applicationPath);
    });
    IfApp *app = console.shell().app();
    ASSERT_TRUE(logInOnCommandPort(console, server, "vera", "Vera-pw-1"));
    // The recorder as the wizard adds it; the manager is handed its proxy
    // address and connects it.
    QString why;
    ASSERT_TRUE(recorder->serveThrough(console, server, "vera", "Vera-pw-1", &why))
        << why.toStdString() << "\n"
        << told();
    EXPECT_EQ(proxyAddressName(recorder->proxyAddress()), kDvr);
    QIfHolder<IfObjectProxy> manager
        = app->objectManager()->object<IfObjectProxy>("object.PelkConnectionManager..kiv");
    ASSERT_TRUE(manager && manager->isAttached());

    // A tile's worth of consumer on the camera: its pictures come and move.
    QIfHolder<IfVideoChannel> camera = app->objectManager()->object<IfVideoChannel>(kCamera);
    ASSERT_TRUE(camera && camera->isAttached());
    EXPECT_EQ(camera->streamCount(), 2);
    // The motion windows come from the camera's item in the description,
    // which the motion event's form shows.
    EXPECT_EQ(camera->motionWindowCount(), 6);
    IfVideoStream *stream = camera->stream(0);
    ASSERT_TRUE(stream->addFirstConsumer(1, 320, 240));
    QByteArray first;
    ASSERT_TRUE(waitFor([&] { return !(first = pictureDigest(stream)).isEmpty(); }, 30000))
        << recorder->output().right(2000).constData();
    EXPECT_TRUE(waitFor([&] {
        const QByteArray now = pictureDigest(stream);
        return !now.isEmpty() && now != first;
    }));
    int width = 0;
    int height = 0;
    stream->info(&width, &height, nullptr, nullptr, nullptr);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 180);
    QIfHolder<IfFrame> live;
    ASSERT_TRUE(stream->picture(live.slot()) && live);
    const qint64 liveTime = live->meta()->time();
    stream->removeFirstConsumer(1);

    // A snapshot goes over the command link; the checked answer is a JPEG.
    QIfHolder<QSnapshotGet> snapshot = qIoCreate<QSnapshotGet>(app->ioManager());
    ASSERT_TRUE(snapshot);
    camera->request(snapshot.get());
    ASSERT_TRUE(waitFor([&] { return snapshot->isFinished(); }));
    EXPECT_EQ(snapshot->status(), 1);
    EXPECT_TRUE(snapshot->responseRecord().data.startsWith("\xff\xd8"));
    EXPECT_EQ(snapshot->responseRecord().width, 320);

    // The recording through the archive source on reader 0: a seek to a
    // second that was recorded lands at its key frame, and steps push the
    // recorded frames to the archive channel.
    IfMediaStream *merged = app->archive()->reader(0)->secondStream();
    QIfHolder<IfVideoChannel> archived
        = app->objectManager()->object<IfVideoChannel>("video..arch..0..pelk.proxy..0");
    ASSERT_TRUE(archived && archived->isAttached());
    const qint64 wanted = liveTime - 1000;
    ASSERT_TRUE(waitFor(
        [&] {
            if (!merged->seek(wanted))
                return false;
            return waitFor([&] { return merged->nextFrameTime() != 0; }, 3000)
                && merged->nextFrameTime() > 0;
        },
        20000))
        << merged->nextFrameTime() << "\n"
        << recorder->output().right(2000).constData();
    const qint64 landed = merged->nextFrameTime();
    EXPECT_LE(landed, wanted);
    EXPECT_GT(landed, wanted - 2000);
    int steps = 0;
    for (int i = 0; i < 60 && waitFor([&] { return merged->nextFrameTime() > 0; }, 5000); ++i)
        steps += merged->step() ? 1 : 0;
    // Up to the end of what was recorded by now: at least half a second.
    EXPECT_GE(steps, 12);
    EXPECT_GT(merged->currentTime(), landed + 480);
    int codec = 0;
    archived->stream(0)->info(nullptr, nullptr, &codec, nullptr, nullptr);
    EXPECT_EQ(codec, QMediaFormat::H264);

    // An export of that second over the export object: an AVI that ffprobe
    // reads.
    QIfHolder<IfObjectProxy> exporter
        = app->objectManager()->object<IfObjectProxy>("object.pelkAviExport.0..pelk.proxy");
    ASSERT_TRUE(exporter && exporter->isAttached());
    QIfHolder<QPelkExportAviStart> start = qIoCreate<QPelkExportAviStart>(app->ioManager());
    start->requestRecord().camera = 0;
    start->requestRecord().path = folder.path() + "/export";
    start->requestRecord().baseName = "second";
    start->requestRecord().startTime = landed;
    start->requestRecord().endTime = landed + 1000;
    start->requestRecord().cx = -1;
    start->requestRecord().cy = -1;
    exporter->request(start.get());
    ASSERT_TRUE(waitFor([&] { return start->isFinished(); }));
    EXPECT_EQ(start->status(), 1);
    const QString avi = folder.path() + "/export/second.avi";
    EXPECT_TRUE(waitFor(
        [&] {
            QIfHolder<QPelkExportAviProgress> progress
                = qIoCreate<QPelkExportAviProgress>(app->ioManager());
            exporter->request(progress.get());
            if (!waitFor([&] { return progress->isFinished(); }, 5000))
                return false;
            QProcess probe;
            probe.start("/usr/bin/ffprobe",
                {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", avi});
            return probe.waitForFinished(10000) && probe.exitCode() == 0
                && probe.readAllStandardOutput().contains("video");
        },
        30000))
        << recorder->output().right(2000).constData();

    // The recorder goes away: the camera says so, and the state is a
    // connecting one.
    recorder.reset();
    EXPECT_TRUE(waitFor([&] {
        QIfHolder<QPelkGetServerState> one = qIoCreate<QPelkGetServerState>(app->ioManager());
        one->requestRecord().id = kDvr;
        manager->request(one.get());
        return waitFor([&] { return one->isFinished(); }, 5000)
            && one->responseRecord().state.contains("Connecting");
    }));
    console.shell().connection()->disconnect();
}
