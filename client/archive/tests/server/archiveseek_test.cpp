// Bad seeks of the archive player end to end: the real server program, the
// real recorder stand-in (TolmarcRecorder) recording a generated clip, the
// console's video-server plug-in serving its recording on reader 0, and the
// player view on player 0 as the operator sees it. A seek outside the
// recording and a recorder that goes away while a seek waits for its answer
// each show their status text and write one log line; nothing hangs.

#include "client/archive/archivekivmodule.h"
#include "client/archive/archiveplayerview.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/timefunctions.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/servedrecorder.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/timezone.h"
#include "tests/support/waitfor.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace tolmarc::test;

namespace {

const bool kSeekBerlin = tolmarc::test::useTimeZone("Europe/Berlin");
const QString kDvr = QStringLiteral("pelk.seek");

using ArchiveSeekTest = TolmarcServerTest;

int logged(IfApp *app, const QString &text)
{
    QStringList lines;
    app->log()->lastEntries(&lines, 0);
    return lines.filter(text).size();
}

QString when(qint64 time)
{
    return QDateTime::fromMSecsSinceEpoch(time).toString("yyyy-MM-dd HH:mm:ss");
}

} // namespace

TEST_F(ArchiveSeekTest, ASeekOutsideTheRecordingAndARecorderGoneMidSeekAreToldAndLogged)
{
    TolmarcServer &server = *m_server;
    {
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, "sara", "Sara-pw-1", true, {kDvr}));
        local.shell().connection()->disconnect();
    }
    QTemporaryDir folder;
    auto recorder = std::make_unique<ServedRecorder>(
        QStringLiteral(TOLMARC_RECORDER_PROGRAM), folder.path(), kDvr);
    ASSERT_NE(recorder->port(), 0) << recorder->output().constData();

    QKivModules modules({qArchiveKivModule()});
    KivFixture console({}, [](const QString &applicationPath) {
        ServedRecorder::copyPlugins(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR), applicationPath);
    });
    QKiv &shell = console.shell();
    IfApp *app = shell.app();
    ASSERT_TRUE(logInOnCommandPort(console, server, "sara", "Sara-pw-1"));
    QString why;
    ASSERT_TRUE(recorder->serveThrough(console, server, "sara", "Sara-pw-1", &why))
        << why.toStdString();

    std::unique_ptr<QWidget> made(shell.viewManager()->createView(
        nullptr, "ArchPlayerView.seek", nullptr, nullptr, {{"archnum", 0}}));
    auto *view = qobject_cast<QKivArchivePlayerView *>(made.get());
    ASSERT_NE(view, nullptr);
    // The whole status: the label cuts a long one short, its tool tip holds it.
    QLabel *status = view->findChild<QLabel *>("archiveMessageLabel");
    ArchivePlayerInterface *player = static_cast<KivInterface &>(shell).archive()->player(0);
    ASSERT_NE(player, nullptr);
    // A few seconds recorded; the spans come with a seek's answer.
    ASSERT_TRUE(waitFor(
        [&] {
            if (player->minTime() > 0 && player->maxTime() > player->minTime() + 2000)
                return true;
            player->seek(QDateTime::currentMSecsSinceEpoch() - 1000);
            return false;
        },
        30000))
        << recorder->output().right(2000).constData();

    // Ten minutes past the end: nothing is recorded there.
    const qint64 future = player->maxTime() + 600000;
    ASSERT_TRUE(player->seek(future));
    const QString none = "No recording at " + timeToStringWithSeconds(future);
    EXPECT_TRUE(waitFor([&] { return status->toolTip() == none; }, 15000))
        << status->toolTip().toStdString();
    EXPECT_EQ(logged(app, "Archive player 0: no recording at " + when(future)), 1);
    EXPECT_EQ(player->state(), int(ArchivePlayerInterface::Stopped));

    // A seek into the recording that the recorder never answers: it is
    // stopped, then killed.
    const qint64 recorded = player->minTime() + 1000;
    ASSERT_EQ(::kill(pid_t(recorder->processId()), SIGSTOP), 0);
    ASSERT_TRUE(player->seek(recorded));
    EXPECT_TRUE(waitFor([&] { return status->toolTip() == "Waiting for data ..."; }, 5000))
        << status->toolTip().toStdString();
    ASSERT_EQ(::kill(pid_t(recorder->processId()), SIGKILL), 0);
    const QString failed = "Error ! The recording at " + timeToStringWithSeconds(recorded)
        + " could not be read: the recorder is not connected or refused it";
    EXPECT_TRUE(waitFor([&] { return status->toolTip() == failed; }, 15000))
        << status->toolTip().toStdString();
    EXPECT_EQ(
        logged(app, "Archive player 0: reading the recording at " + when(recorded) + " failed"), 1);
    EXPECT_EQ(player->state(), int(ArchivePlayerInterface::Error));

    // Nothing hangs: the next seek returns at once and is told the same way.
    QElapsedTimer timer;
    timer.start();
    const qint64 again = recorded + 1000;
    ASSERT_TRUE(player->seek(again));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(waitFor(
        [&] {
            return status->toolTip().startsWith(
                "Error ! The recording at " + timeToStringWithSeconds(again));
        },
        15000))
        << status->toolTip().toStdString();
    EXPECT_EQ(
        logged(app, "Archive player 0: reading the recording at " + when(again) + " failed"), 1);
    made.reset();
}
