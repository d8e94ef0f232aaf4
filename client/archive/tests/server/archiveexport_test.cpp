// The archive player view end to end: the real server program, a recorder
// (the recorder simulator's role archive with an FFmpeg clip) behind the
// server's real message proxy, the console's recorder link serving the
// recorder's cameras and its export object, and the archive module's players.
// The view drives player 0, and its export dialog has the recorder cut a
// stretch of the clip into an AVI file that ffprobe then reads.

#include "client/archive/archivecalendar.h"
#include "client/archive/archivekivmodule.h"
#include "client/archive/archiveplayerview.h"
#include "client/archive/archmapbar.h"
#include "client/archive/archmapwidgets.h"
#include "client/archive/exportavidialog.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/builtinplugin.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/videostream.h"
#include "messages/dvr_manager_messages/dvrmanagerrecords.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/archive/archiveclip.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recorderlink.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/timezone.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace tolmarc::test;

namespace {

// Its use is the side effect: the zone is set during static initialisation, before any test runs.
// The local midnights, dates and times below then do not depend on the machine's own zone.
const bool kBerlin = tolmarc::test::useTimeZone("Europe/Berlin");

// The device name and item 1 come back in the export dialog as "Pelk yard: Yard", which shows that
// the names went from the recorder's record through the server to the console.
const char *const kSchema
    = "<device name=\"Pelk yard\"><types><type id=\"video\" liveMask=\"11\" archMask=\"11\">"
      "<item number=\"0\" name=\"Gate\"/><item number=\"1\" name=\"Yard\"/></type></types>"
      "</device>";
// The clip's first frame: 2026-01-01 11:00 local.
constexpr qint64 kClipStart = 1767261600000LL;
// The 0 matches archive player 0, which the view drives. It is not the camera, since the export
// below is of camera 1.
const QString kExportObject = QStringLiteral("object.pelkAviExport.0..pelk.001");

// The video-server plug-in's message group, registered as the entry's
// built-in plug-in registers it.
class PelkGroupPlugin : public QKivBuiltinPlugin
{
public:
    explicit PelkGroupPlugin(QObject *parent)
        : QKivBuiltinPlugin("Pelk", &registerPelkMessages, parent)
    { }
};

// Runs a program to its end and reports success only for exit code 0 within two minutes. On
// failure the output argument is left as it was.
bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

// ffprobe's facts of the file's video: "width", "height", "nb_read_frames"
// and the container's "duration".
QHash<QString, QString> probe(const QString &file)
{
    // A failed ffprobe run gives an empty table. The lookups then yield empty strings, and the
    // comparisons in the test fail instead of crashing.
    QByteArray out;
    QHash<QString, QString> facts;
    if (!run("/usr/bin/ffprobe",
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=width,height,nb_read_frames:format=duration", "-of",
                "default=noprint_wrappers=1", file},
            &out))
        return facts;
    // The chosen output form is one key=value pair per line. The split is at the first equals
    // sign, and lines without one, such as the empty last one, are skipped.
    for (const QByteArray &line : out.split('\n'))
        if (line.contains('='))
            facts.insert(QString::fromUtf8(line.left(line.indexOf('='))),
                QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed());
    return facts;
}

QImage picture(const QIcon &icon)
{
    // Both sides of a comparison are brought to the same size and pixel format, so equal images
    // mean equal pixels, even when they come from different icon objects.
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Answers the calendar dialog once it runs: two days, then OK.
void answerCalendar(const QDate &first, const QDate &last)
{
    // The timer fires only once an event loop runs, and that is the loop of the modal dialog. So
    // this must be called before the click that opens it. The dates are captured by value because
    // the references may be gone by then.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<QArchiveCalendarDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The order matters: the first click sets one end of the range and the second click the
        // other.
        dialog->findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->onClicked(first);
        dialog->findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->onClicked(last);
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
}

// Adds to the running server a temporary folder with a home, an export folder and a generated
// clip. The clip is made anew for each test, so the tests need ffmpeg and ffprobe but no stored
// video.
class ArchiveExportTest : public TolmarcServerTest
{
protected:
    void SetUp() override
    {
        // The base starts first, because the test relies on its server. TearDown goes the other
        // way round and ends with the base.
        TolmarcServerTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        // Read before HOME is replaced below, so TearDown can put it back.
        previousHome = qgetenv("HOME");
        // With a Videos folder in the home, the dialog's proposal must land there and not in the
        // home itself.
        ASSERT_TRUE(QDir(folder.path()).mkpath("home/Videos"));
        ASSERT_TRUE(QDir(folder.path()).mkpath("exports"));
        qputenv("HOME", (folder.path() + "/home").toUtf8());
        clip = folder.path() + "/clip.mp4";
        // 30 s at 25 frames per second make 750 frames, which the test counts below. A key frame
        // comes at least every 15 frames, and 800 x 600 differs from the export size, so scaling
        // can be seen.
        ASSERT_TRUE(run("/usr/bin/ffmpeg",
            {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=800x600:rate=25",
                "-t", "30", "-c:v", "libx264", "-g", "15", "-pix_fmt", "yuv420p", clip}));
    }
    void TearDown() override
    {
        qputenv("HOME", previousHome);
        TolmarcServerTest::TearDown();
    }

    QTemporaryDir folder;
    QByteArray previousHome;
    QString clip;
};

TEST_F(ArchiveExportTest, ThePlayerViewDrivesPlayerZeroAndTheRecorderExportsTheBarsStretch)
{
    TolmarcServer &server = *m_server;
    {
        // A first console logs in locally just to create the user the test works as, with access
        // to pelk.001. The block ends it before the real console is built.
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, "rita", "Rita-pw-1", true, {"pelk.001"}));
        local.shell().connection()->disconnect();
    }
    const QString exports = folder.path() + "/exports";
    // The clip's first frame is given the time kClipStart, so times in the requests turn into
    // positions in the clip. The export root is the one folder the recorder agrees to write to,
    // which the last part of the test relies on.
    nettest::Peer recorder({"recorder", "--login", "pelk-admin", "--password", "pelk-pw", "--role",
                               "archive", "--clip", clip, "--start", QString::number(kClipStart),
                               "--export-root", exports, "--export-rate", "4"},
        "recorderpeer.py");
    // A port of 0 means that the recorder did not come up. Its own error output is then the useful
    // message.
    ASSERT_NE(recorder.port(), 0) << recorder.errors().toStdString();

    // Declared ahead of the console, so the archive module is in place when the shell is built and
    // outlives it.
    QKivModules modules({qArchiveKivModule()});
    KivFixture console;
    QKiv &shell = console.shell();
    IfApp *app = shell.app();
    // The message group has to be registered before the export dialog can create its requests.
    // Without it, OK would only close the dialog.
    shell.pluginManager()->add(new PelkGroupPlugin(&shell));
    shell.plugins()->loadPlugins(console.applicationPath() + "/kivplugins", &shell);
    ASSERT_TRUE(logInOnCommandPort(console, server, "rita", "Rita-pw-1"));
    // The record carries the port the recorder is really listening on, so the server's proxy can
    // reach it.
    const QDvrInfo pelk = peerRecorderRecord(
        QStringLiteral("pelk.001"), QString::fromLatin1(kSchema), recorder.port());
    ASSERT_TRUE(addServerRecorder(console, pelk));

    PromptRecorder prompts;
    {
        // The block keeps the link, the view and the clip sources to a shorter life than the
        // console. They are gone before the disconnect at the end.
        RecorderLink link(app, pelk.dvrId, server.proxyPort());
        // The export object is announced to the link before it starts, and the requests to that
        // path then travel to the recorder.
        ASSERT_TRUE(link.serveObject(kExportObject));
        ASSERT_TRUE(link.start()) << link.error().toStdString();

        // The view, opened by name for archive player 0.
        std::unique_ptr<QWidget> made(shell.viewManager()->createView(
            nullptr, "ArchPlayerView.export", nullptr, nullptr, {{"archnum", 0}}));
        // The view is made by its name, so the cast also checks that the module registered the
        // right class. The unique_ptr keeps the ownership.
        auto *view = qobject_cast<QKivArchivePlayerView *>(made.get());
        ASSERT_NE(view, nullptr);
        view->resize(1100, 300);
        view->show();
        ArchivePlayerInterface *player = static_cast<KivInterface &>(shell).archive()->player(0);
        ASSERT_NE(player, nullptr);
        // The recorder's archive in the console: the clip as the source of
        // both cameras on reader 0, their recording maps, and tiles showing
        // them.
        const ArchiveClip frames = readArchiveClip(clip);
        // 750 packets, one for each frame. A shorter clip would upset the frame counts and times
        // expected later.
        ASSERT_EQ(frames.packets.size(), size_t(30 * 25));
        // For example, archPath(1) gives "video..arch..0..pelk.001..1": the archive counterpart of
        // the live channel chosen for the export further down.
        const auto archPath = [](int n) { return QString("video..arch..0..pelk.001..%1").arg(n); };
        IfArchiveReader *reader = app->archive()->reader(0);
        // Both sources get a pointer to the same frames, so frames is declared before them and
        // outlives them.
        ClipSource gate(app, archPath(0), &frames, kClipStart);
        ClipSource yard(app, archPath(1), &frames, kClipStart);
        ASSERT_TRUE(reader->attachToSecond(&gate));
        ASSERT_TRUE(reader->attachToSecond(&yard));
        // Both cameras are marked as recorded for the length of the clip, from its start to the
        // end time the source reports.
        RecordingMaps maps(
            app, reader, {archPath(0), archPath(1)}, kClipStart, gate.endTime(), 0xFF20A040);
        FirstConsumer tiles(app, {archPath(0), archPath(1)});
        ASSERT_TRUE(tiles.isDisplayed());
        gate.finishLoading();
        yard.finishLoading();
        // The range reaches 10 s beyond the 30 s clip on both sides, so the bar also shows
        // stretches without a recording.
        player->setMapRange(kClipStart - 10000, kClipStart + 40000);
        // One second into the clip, so that playing forward has frames ahead of it.
        ASSERT_TRUE(player->seek(kClipStart + 1000));
        view->findChild<QArchMapFullWidget *>(QStringLiteral("mapWidget"))
            ->bar()
            ->onDeviceChanged();
        EXPECT_EQ(view->archiveNumber(), 0);
        EXPECT_TRUE(
            view->findChild<QArchMapFullWidget *>(QStringLiteral("mapWidget"))->isVisible());
        EXPECT_TRUE(view->findChild<QLabel *>("archiveMessageLabel")->isVisible());
        EXPECT_TRUE(view->button("playForwButton")->isVisible());
        EXPECT_EQ(
            view->findChild<QComboBox *>(QStringLiteral("playbackSpeedComboBox"))->currentText(),
            "1x");

        IconManagerInterface *icons = shell.iconManager();
        // The order is part of the test: playback is started, changed to fast while running and
        // then stopped, so the step below begins from a stopped player.
        const QList<QPair<const char *, int>> presses {
            {"playForwButton", ArchivePlayerInterface::PlayForward},
            {"playFastForwButton", ArchivePlayerInterface::FastForward},
            {"stopButton", ArchivePlayerInterface::Stopped}};
        const QHash<QString, QString> iconOf {{"playForwButton", "play_forw"},
            {"playFastForwButton", "play_fast_forw"}, {"stopButton", "stop"}};
        for (const auto &press : presses) {
            const char *const button = press.first;
            const int state = press.second;
            view->button(button)->click();
            // The state changes within the click and is checked at once. The icon follows later,
            // so it is waited for.
            EXPECT_EQ(player->state(), state) << button;
            const QImage on = picture(icons->icon(iconOf.value(button), IconActive));
            EXPECT_TRUE(waitFor([&] { return picture(view->button(button)->icon()) == on; }))
                << button;
        }
        // The buttons name no camera, so frames stepped on the second source show that playback
        // drives both of them.
        EXPECT_GT(yard.steps(), 0);
        // A step shows one frame more and stops there.
        const qint64 before = player->position();
        view->button("stepForwButton")->click();
        // Only a later position is asked for, not an exact one, since the place where playback
        // stopped depends on timing.
        EXPECT_TRUE(waitFor([&] { return player->position() > before; }));
        EXPECT_EQ(player->state(), ArchivePlayerInterface::Stopped);
        const int speeds[] = {2, 4, 8, 16, 32, 64, 128};
        // Each index maps to one speed, twice the one before it: index 6 gives 128 and index 0
        // gives 2.
        for (int index = 6; index >= 0; --index) {
            view->findChild<QComboBox *>(QStringLiteral("playbackSpeedComboBox"))
                ->setCurrentIndex(index);
            EXPECT_EQ(player->playbackSpeed(), speeds[index]);
        }

        // The range: widened, today, and the calendar's days.
        player->setMapRange(kClipStart, kClipStart + 30000);
        view->button("extendMapRangeButton")->click();
        // Each side grows by a fifth of the range: 30 s gives 6 s before and 6 s after, so 42 s in
        // all.
        EXPECT_EQ(player->mapBegin(), kClipStart - 6000);
        EXPECT_EQ(player->mapEnd(), kClipStart + 36000);
        // The moment is taken before the click. The day shown must contain it, and its begin must
        // be midnight in local time.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        view->button("showAllDayButton")->click();
        EXPECT_LE(player->mapBegin(), now);
        EXPECT_GT(player->mapEnd(), now);
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(player->mapBegin()).time(), QTime(0, 0));
        // Queued before the click, because the calendar is modal and the click does not return
        // until the dialog has been answered.
        answerCalendar(QDate(2026, 1, 1), QDate(2026, 1, 2));
        view->button("calendarButton")->click();
        EXPECT_EQ(
            player->mapBegin(), QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toMSecsSinceEpoch());
        // The last day counts in full, down to its last whole second.
        EXPECT_EQ(
            player->mapEnd(), QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59)).toMSecsSinceEpoch());

        // The export of channel 1: the dialog's proposal.
        player->setMapRange(kClipStart, kClipStart + 30000);
        // The dialog takes its camera from the shell's current channel, a live one here, and not
        // from what the archive player is showing.
        shell.current()->setVideoChannel("video..live..0..pelk.001..1");
        view->button("exportAviButton")->click();
        // The dialog is a child of the view and is used again for the later exports, so this
        // pointer stays valid while the view lives.
        QExportAviDialog *dialog
            = view->findChild<QExportAviDialog *>(QStringLiteral("exportDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->text(),
            folder.path() + "/home/Videos/video.avi");
        EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("cameraLineEdit"))->text(),
            "Pelk yard: Yard");
        EXPECT_EQ(dialog->findChild<QDateTimeEdit *>(QStringLiteral("beginAtDateTimeEdit"))
                      ->dateTime()
                      .toMSecsSinceEpoch(),
            kClipStart);
        EXPECT_EQ(dialog->findChild<QDateTimeEdit *>(QStringLiteral("finishAtDateTimeEdit"))
                      ->dateTime()
                      .toMSecsSinceEpoch(),
            kClipStart + 30000);
        // Slower than in the dialog's own test, as each poll makes the whole way through the
        // server to the recorder.
        dialog->setPollInterval(250);

        // 10 s from the fifth second, as clip.part1.avi, at 641 x 481.
        const QString chosen = exports + "/clip.part1.avi";
        prompts.queueText(chosen);
        dialog->findChild<QToolButton *>(QStringLiteral("saveFileButton"))->click();
        EXPECT_EQ(
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->text(), chosen);
        // Both ends are moved inside the clip. The stretch of 10 s is what the frame count and the
        // duration are checked against.
        dialog->findChild<QDateTimeEdit *>(QStringLiteral("beginAtDateTimeEdit"))
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(kClipStart + 5000));
        dialog->findChild<QDateTimeEdit *>(QStringLiteral("finishAtDateTimeEdit"))
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(kClipStart + 15000));
        dialog->findChild<QCheckBox *>(QStringLiteral("changeSizeCheckBox"))->setChecked(true);
        // Odd sizes on purpose: the recorder must be asked for 640x480, the even numbers below.
        dialog->findChild<QSpinBox *>(QStringLiteral("widthSpinBox"))->setValue(641);
        dialog->findChild<QSpinBox *>(QStringLiteral("heightSpinBox"))->setValue(481);
        // Beside the view, for the pictures.
        dialog->move(view->frameGeometry().left() + 60, view->frameGeometry().bottom() + 40);
        keepScreenshot(dialog, "archive_export_parameters");
        // Removes the save prompt from the record, so that the first request found later is the
        // final message.
        prompts.clear();
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(dialog->isRunning());
        // The recorder's own log shows what reached it: folder and base name split, no suffix, and
        // begin and end as absolute times in milliseconds.
        EXPECT_TRUE(recorder.waitForLine(QString("c1 export-start %1 clip.part1 %2 %3 640x480")
                                             .arg(exports)
                                             .arg(kClipStart + 5000)
                                             .arg(kClipStart + 15000)));
        ASSERT_TRUE(waitFor(
            [&] { return dialog->findChild<QProgressBar *>("progressBar")->value() > 0; }, 30000));
        EXPECT_TRUE(dialog->findChild<QProgressBar *>("progressBar")->isVisible());
        keepScreenScreenshot("archive_player_export_progress");
        keepScreenshot(view, "archive_player_view");
        keepScreenshot(dialog, "archive_export_progress");
        ASSERT_TRUE(waitFor([&] { return !prompts.requests().isEmpty(); }, 60000));
        // A copy, because the record is cleared again before the last export.
        const QPromptRequest finished = prompts.requests().at(0);
        EXPECT_EQ(finished.title, "Export finished");
        EXPECT_EQ(finished.text, "Export finished: " + chosen);
        EXPECT_EQ(finished.format, Qt::PlainText);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->isPolling());
        // The final message is not an answer to a request. It has to be published by the link, and
        // this count shows that it was.
        EXPECT_GE(link.published(), 1);

        const QHash<QString, QString> facts = probe(chosen);
        EXPECT_EQ(facts.value("width"), "640");
        EXPECT_EQ(facts.value("height"), "480");
        // 10 s at 25 frames per second make 250 frames. One frame either way is allowed for the
        // cuts at the two ends.
        EXPECT_LE(std::abs(facts.value("nb_read_frames").toInt() - 250), 1)
            << facts.value("nb_read_frames").toStdString();
        // The tolerance of 0.04 s is again one frame at that rate.
        EXPECT_LE(std::abs(facts.value("duration").toDouble() - 10.0), 0.04)
            << facts.value("duration").toStdString();

        // A second export, cancelled at its first progress.
        view->button("exportAviButton")->click();
        // After a finished export the same dialog must open with its parameters and not with the
        // old progress.
        EXPECT_TRUE(dialog->findChild<QWidget *>(QStringLiteral("paramsWidget"))->isVisible());
        const QString second = exports + "/second.avi";
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->setText(second);
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(dialog->isRunning());
        ASSERT_TRUE(waitFor(
            [&] { return dialog->findChild<QProgressBar *>("progressBar")->value() > 0; }, 30000));
        dialog->findChild<QDialogButtonBox *>("buttonBox")
            ->button(QDialogButtonBox::Cancel)
            ->click();
        EXPECT_FALSE(dialog->isRunning());
        EXPECT_FALSE(dialog->isPolling());
        // Waiting for this line first gives the recorder time to remove the partial file. Only
        // then does the check that it is gone mean anything.
        EXPECT_TRUE(recorder.waitForLine("c1 export-cancel " + kExportObject + " removed"));
        EXPECT_FALSE(QFile::exists(second));
        // Counted at the recorder, so a poll that the console still sent would be seen wherever it
        // started. The wait of 1000 covers four poll intervals.
        const int polls = recorder.lines().filter("export-progress").size();
        EXPECT_FALSE(waitFor(
            [&] { return recorder.lines().filter("export-progress").size() > polls; }, 1000));
        // The first Cancel ended the export and this second one closes the dialog.
        dialog->findChild<QDialogButtonBox *>("buttonBox")
            ->button(QDialogButtonBox::Cancel)
            ->click();
        EXPECT_FALSE(dialog->isVisible());

        // A folder outside the one the recorder writes to: it refuses, the
        // console shows the failed start and closes the dialog.
        ASSERT_TRUE(QDir(folder.path()).mkdir("elsewhere"));
        const QString outside = folder.path() + "/elsewhere/x.avi";
        view->button("exportAviButton")->click();
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->setText(outside);
        // Cleared so that the size of exactly 1 below counts this failure alone: the refusal must
        // not lead to two prompts.
        prompts.clear();
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(recorder.waitForLine("c1 export-refused folder"));
        ASSERT_TRUE(waitFor([&] { return prompts.requests().size() == 1; }));
        EXPECT_EQ(prompts.requests().at(0).title, "Export failed");
        // Only the title is the console's own. The wording of the reason is left to the recorder,
        // so the test asks just that there is one.
        EXPECT_FALSE(prompts.requests().at(0).text.isEmpty());
        EXPECT_FALSE(dialog->isRunning());
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(QFile::exists(outside));
        EXPECT_TRUE(player->stop());
        // The reader belongs to the app and lives longer than the two local sources, so they must
        // be detached before the block ends.
        EXPECT_TRUE(reader->detachFromSecond(&gate));
        EXPECT_TRUE(reader->detachFromSecond(&yard));
    }
    // Comes after the block, when the view, the sources and the link are gone and nothing in the
    // test uses the connection any more.
    console.shell().connection()->disconnect();
}

} // namespace
