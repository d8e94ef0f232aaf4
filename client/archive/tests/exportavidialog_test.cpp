// The AVI export dialog against an export object that the test serves: the
// request it sends, its progress polls, Cancel, the recorder's final message
// and the states in between.

#include "client/archive/exportavidialog.h"
#include "client/shell/builtinplugin.h"
#include "client/shell/inputcontext.h"
#include "client/shell/pluginmanager.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "framework/msg.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/archive/fakeplayer.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The instant is 10:00 UTC, so the text "2026-01-01 11:00:00" expected below holds only in a time
// zone one hour ahead of UTC.
constexpr qint64 kExportBegin = 1767261600000LL; // 2026-01-01 11:00 local
// The number in the path goes with the archive player, here player 1, not with the camera,
// although the camera is 1 here too. The server test pairs 0 in this place with player 0 while it
// exports camera 1. The dialog must build this same path, or the served object receives nothing.
const QString kExportPath = "object.pelkAviExport.1..pelk.001";

// The video-server plug-in's part that matters here, made as the entry makes
// its built-in plug-in: its message group in the type registry.
class PelkGroupPlugin : public QKivBuiltinPlugin
{
public:
    explicit PelkGroupPlugin(QObject *parent)
        : QKivBuiltinPlugin("Pelk", &registerPelkMessages, parent)
    { }
};

// Each test gets a shell with a fake archive, one named camera as the current channel and a
// temporary home. A test calls serve() if the dialog needs a counterpart, then open(), and then
// clicks through ok() and cancel(). The handler in serve() reads its answers from the fields at
// each message, so a test can change them while an export runs.
class ExportAviDialogTest : public ::testing::Test
{
protected:
    // With pelk false the message group stays out of the registry, while the device, the channel
    // and the player are set up as usual.
    explicit ExportAviDialogTest(bool pelk = true)
    {
        // The member initialisers have run by now, so previousHome already holds the old value.
        qputenv("HOME", home.path().toUtf8());
        shell().setArchiveService(nullptr, &archive, &archive);
        if (pelk) {
            shell().pluginManager()->add(new PelkGroupPlugin(&shell()));
            shell().plugins()->loadPlugins(fixture.applicationPath() + "/kivplugins", &shell());
        }
        // The names hold markup on purpose: the tests expect them back letter for letter, which
        // shows that nothing strips or interprets it.
        QIfHolder<IfDeviceInfo> device;
        app()->deviceManager()->device("pelk.001", device.slot());
        device->setName("Hof <b>1</b>");
        device->setChannelName("video", 1, "Gate <i>west</i>");
        player()->rangeBegin = kExportBegin;
        player()->rangeEnd = kExportBegin + 10000;
        // The last two fields are the device and the camera number. The dialog reads them as
        // pelk.001 and 1, which selects the two names set above.
        shell().current()->setVideoChannel("video..live..0..pelk.001..1");
    }
    ~ExportAviDialogTest() override
    {
        // The dialog was given a player of the archive, so it goes first. The shell must then
        // forget the archive, because members die in reverse order and the archive is gone before
        // the fixture that holds the shell.
        dialog.reset();
        shell().setArchiveService(nullptr, nullptr, nullptr);
        qputenv("HOME", previousHome);
    }

    QKiv &shell() { return fixture.shell(); }
    IfApp *app() { return shell().app(); }
    FakePlayer *player() { return archive.at(1); }

    // May be called again within a test: the new dialog is built first, then the assignment
    // deletes the old one. The short poll interval lets the tests see several polls within their
    // waits.
    QExportAviDialog &open()
    {
        dialog = std::make_unique<QExportAviDialog>(fixture.services(), player(), nullptr);
        dialog->setPollInterval(10);
        dialog->show();
        return *dialog;
    }
    // A click on a disabled button does nothing, so this has no effect while the progress is
    // shown. A test that wants to accept in that state must call accept() itself.
    void ok()
    {
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }
    void cancel()
    {
        dialog->findChild<QDialogButtonBox *>("buttonBox")
            ->button(QDialogButtonBox::Cancel)
            ->click();
    }

    // The export object: answers the start with startResult and each poll
    // with the next progress; records the type of every command.
    void serve()
    {
        // The handler runs for each message to the object. A type it has no branch for, such as
        // the cancel, is only recorded and gets no result from here.
        served = std::make_unique<ServedObject>(app(), kExportPath, [this](IfMsgBase *message) {
            received << message->typeName();
            if (message->typeName() == "PelkExportAviStart") {
                auto *command = static_cast<IfCmd *>(message);
                // Copied out of the command, so that a test can look at the request after the
                // command is gone.
                request = *qCmdRequest<QPelkExportAviStart>(command);
                // The reason goes out from inside the handler, so it is published before the start
                // has its result. The dialog has to keep it until the failure arrives.
                if (!refusal.isEmpty())
                    finish(refusal);
                command->setResult(startResult);
            } else if (message->typeName() == "PelkExportAviProgress") {
                auto *command = static_cast<IfCmd *>(message);
                // The progress is filled in even when the poll is to fail, so the result alone
                // tells the dialog about the loss.
                qCmdResponse<QPelkExportAviProgress>(command)->progress = progress;
                command->setResult(!recorderLost);
            }
        });
    }
    // Publishes the recorder's final message. It needs serve() to have run and the message group
    // to be registered, since the message is created by its id. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void finish(const QString &text)
    {
        QIfHolder<IfMsgBase> made;
        ASSERT_TRUE(app()->ioManager()->createById(IfPelkExportAviFinished::kId, made.slot()));
        qMsgData<QPelkExportAviFinished>(static_cast<IfMsg *>(made.get()))->message = text;
        ASSERT_TRUE(served->publish(made.get()));
    }
    bool showsProgress() const
    {
        // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also be
        // false for a child of a closed dialog. The check therefore works whether or not the
        // dialog is on screen.
        return dialog->findChild<QWidget *>(QStringLiteral("paramsWidget"))->isHidden()
            && !dialog->findChild<QProgressBar *>("progressBar")->isHidden()
            && !dialog->findChild<QDialogButtonBox *>("buttonBox")
                    ->button(QDialogButtonBox::Ok)
                    ->isEnabled();
    }

    QTemporaryDir home;
    // Must stay an initialiser: it reads HOME before the constructor's body replaces it.
    QByteArray previousHome = qgetenv("HOME");
    KivFixture fixture;
    FakeArchive archive {2};
    // Declared after the fixture, so it is released while the app it was registered with still
    // exists.
    std::unique_ptr<ServedObject> served;
    QStringList received;
    QPelkExportAviStartRequest request;
    bool startResult = true;
    QString refusal; // sent ahead of the start's answer, as the recorder does
    // While true, polls are answered with a failed result. The start is not affected.
    bool recorderLost = false;
    int progress = 42;
    // Declared last, so it would be the first member to go even without the explicit reset in the
    // destructor.
    std::unique_ptr<QExportAviDialog> dialog;
};

TEST_F(ExportAviDialogTest, ItProposesTheCameraTheHomeVideosFileAndTheBarsRange)
{
    // The temporary home has no Videos folder yet, so the proposal falls back to the home folder
    // itself.
    open();
    EXPECT_EQ(dialog->windowTitle(), "Export AVI");
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->text(),
        home.path() + "/video.avi");
    ASSERT_TRUE(QDir(home.path()).mkdir("Videos"));
    // prepare() works out the proposal anew, so the folder made a moment ago is found without a
    // new dialog.
    dialog->prepare();
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->text(),
        home.path() + "/Videos/video.avi");
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("cameraLineEdit"))->text(),
        "Hof <b>1</b>: Gate <i>west</i>");
    EXPECT_TRUE(dialog->findChild<QLineEdit *>(QStringLiteral("cameraLineEdit"))->isReadOnly());
    EXPECT_EQ(dialog->camera(), 1);
    EXPECT_EQ(dialog->cameraName(), "Gate <i>west</i>");
    EXPECT_EQ(dialog->findChild<QDateTimeEdit *>(QStringLiteral("beginAtDateTimeEdit"))
                  ->dateTime()
                  .toMSecsSinceEpoch(),
        kExportBegin);
    EXPECT_EQ(dialog->findChild<QDateTimeEdit *>(QStringLiteral("finishAtDateTimeEdit"))
                  ->dateTime()
                  .toMSecsSinceEpoch(),
        kExportBegin + 10000);
    // The other checks compare instants. This one pins the display format, with seconds and in
    // local time.
    EXPECT_EQ(dialog->findChild<QDateTimeEdit *>(QStringLiteral("beginAtDateTimeEdit"))->text(),
        "2026-01-01 11:00:00");
    // Nothing is served in this test, so having an export object does not mean that anyone answers
    // behind it.
    ASSERT_NE(dialog->exportObject(), nullptr);
    // The size fields follow the check box: locked at first, then open with 640 x 480 already
    // filled in.
    EXPECT_FALSE(dialog->findChild<QSpinBox *>(QStringLiteral("widthSpinBox"))->isEnabled());
    dialog->findChild<QCheckBox *>(QStringLiteral("changeSizeCheckBox"))->setChecked(true);
    EXPECT_TRUE(dialog->findChild<QSpinBox *>(QStringLiteral("widthSpinBox"))->isEnabled());
    EXPECT_TRUE(dialog->findChild<QSpinBox *>(QStringLiteral("heightSpinBox"))->isEnabled());
    EXPECT_EQ(dialog->findChild<QSpinBox *>(QStringLiteral("widthSpinBox"))->value(), 640);
    EXPECT_EQ(dialog->findChild<QSpinBox *>(QStringLiteral("heightSpinBox"))->value(), 480);
    EXPECT_TRUE(dialog->findChild<QProgressBar *>("progressBar")->isHidden());

    // The recorder names its export folder in the camera's item: that is
    // where its file may go.
    QIfHolder<IfDeviceInfo> device;
    app()->deviceManager()->device("pelk.001", device.slot());
    // The first entry has nothing to do with exports and must be passed over, wherever it comes in
    // the set.
    device->setChannelProperties("video", 1, {"motionWindows=4", "exportFolder=/srv/rec/export"});
    dialog->prepare();
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->text(),
        "/srv/rec/export/video.avi");
}

TEST_F(ExportAviDialogTest, BrowseAsksForTheFileToSave)
{
    PromptRecorder prompts;
    open();
    const QString proposed
        = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->text();
    // One answer for one prompt. The second click below finds the queue empty, which counts as a
    // cancelled prompt.
    prompts.queueText("/srv/chosen.avi");
    dialog->findChild<QToolButton *>(QStringLiteral("saveFileButton"))->click();
    ASSERT_EQ(prompts.requests().size(), 1);
    const QPromptRequest &asked = prompts.requests().at(0);
    EXPECT_EQ(asked.kind, QPromptRequest::SaveFile);
    EXPECT_EQ(asked.title, "Save as");
    // The prompt starts from the complete proposed file name, not just from its directory.
    EXPECT_EQ(asked.folder, proposed);
    EXPECT_EQ(asked.filter, "AVI files (*.avi)");
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->text(),
        "/srv/chosen.avi");
    // Cancelled: the name stays.
    dialog->findChild<QToolButton *>(QStringLiteral("saveFileButton"))->click();
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))->text(),
        "/srv/chosen.avi");
}

TEST_F(ExportAviDialogTest, TheRequestCarriesTheFolderTheWholeBaseNameTimesAndSize)
{
    serve();
    // Without a size change both sizes go out as -1, whatever the fields hold. With it, odd values
    // drop to the even number below, so 641 x 481 becomes 640 x 480, and 800 x 600 passes
    // unchanged.
    const struct
    {
        bool change;
        int width;
        int height;
        int cx;
        int cy;
    } cases[] = {{false, 641, 481, -1, -1}, {true, 641, 481, 640, 480}, {true, 800, 600, 800, 600}};
    for (const auto &c : cases) {
        open();
        // The blank and the second dot test the split: the folder ends at the last slash and only
        // the last suffix is dropped, which leaves "clip.part1" as the base name.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameLineEdit"))
            ->setText("/srv/out dir/clip.part1.avi");
        dialog->findChild<QCheckBox *>(QStringLiteral("drawCheckBox"))->setChecked(c.change);
        dialog->findChild<QCheckBox *>(QStringLiteral("changeSizeCheckBox"))->setChecked(c.change);
        // setValue() also works on a disabled field, so in the first case 641 and 481 are really
        // there and must still be ignored.
        dialog->findChild<QSpinBox *>(QStringLiteral("widthSpinBox"))->setValue(c.width);
        dialog->findChild<QSpinBox *>(QStringLiteral("heightSpinBox"))->setValue(c.height);
        dialog->findChild<QDateTimeEdit *>(QStringLiteral("finishAtDateTimeEdit"))
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(kExportBegin + 7000));
        // The dialog of the previous round was still polling when open() replaced it. Clearing
        // makes the next entry the start of this round.
        received.clear();
        ok();
        // No wait is needed, because the start is sent within the click. On an empty list value(0)
        // gives an empty string, so the check fails instead of reading past the end.
        ASSERT_EQ(received.value(0), "PelkExportAviStart");
        EXPECT_EQ(request.camera, 1);
        EXPECT_EQ(request.cameraName, "Gate <i>west</i>");
        EXPECT_EQ(request.path, "/srv/out dir");
        EXPECT_EQ(request.baseName, "clip.part1");
        // The begin field was not touched, so it still carries the start of the bar's range. The
        // end is the edited one, 7 s later instead of 10 s.
        EXPECT_EQ(request.startTime, kExportBegin);
        EXPECT_EQ(request.endTime, kExportBegin + 7000);
        EXPECT_EQ(request.drawText, c.change);
        EXPECT_EQ(request.cx, c.cx);
        EXPECT_EQ(request.cy, c.cy);
        EXPECT_TRUE(dialog->isRunning());
        EXPECT_TRUE(showsProgress());
    }
}

TEST_F(ExportAviDialogTest, ARunningExportPollsShowsProgressAndEndsWithTheRecordersMessage)
{
    PromptRecorder prompts;
    serve();
    open();
    ok();
    ASSERT_TRUE(dialog->isRunning());
    EXPECT_TRUE(dialog->isPolling());
    EXPECT_TRUE(
        waitFor([&] { return dialog->findChild<QProgressBar *>("progressBar")->value() == 42; }));
    // A second value proves that the bar follows further polls and was not just set once.
    progress = 77;
    EXPECT_TRUE(
        waitFor([&] { return dialog->findChild<QProgressBar *>("progressBar")->value() == 77; }));

    // Closed and reopened, it still shows the export; OK now only closes.
    dialog->hide();
    // prepare() normally brings back the parameters. During an export it must leave the progress
    // view alone.
    dialog->prepare();
    dialog->show();
    EXPECT_TRUE(showsProgress());
    // Called directly, because the OK button is disabled in this state. The result is Rejected and
    // the export goes on: Accepted is kept for the recorder's final message.
    dialog->accept();
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog->isRunning());
    dialog->show();

    finish("Written: <b>clip.avi</b>");
    ASSERT_TRUE(waitFor([&] { return !prompts.requests().isEmpty(); }));
    EXPECT_EQ(prompts.requests().at(0).title, "Export finished");
    EXPECT_EQ(prompts.requests().at(0).text, "Written: <b>clip.avi</b>");
    EXPECT_EQ(prompts.requests().at(0).icon, QMessageBox::Warning);
    // The recorder's text is shown as plain text, so the tags in it appear as they are and format
    // nothing.
    EXPECT_EQ(prompts.requests().at(0).format, Qt::PlainText);
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_FALSE(dialog->isPolling());
    EXPECT_TRUE(dialog->isHidden());
    // The final message closes the dialog by itself, with no click, and this is where the result
    // turns to Accepted.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // The next showing is the parameter view again.
    dialog->prepare();
    EXPECT_FALSE(dialog->findChild<QWidget *>(QStringLiteral("paramsWidget"))->isHidden());
    EXPECT_TRUE(dialog->findChild<QProgressBar *>("progressBar")->isHidden());
    EXPECT_TRUE(dialog->findChild<QDialogButtonBox *>("buttonBox")
                    ->button(QDialogButtonBox::Ok)
                    ->isEnabled());
}

TEST_F(ExportAviDialogTest, CancelStopsTheExportAndTheFinishedMessageStillClosesIt)
{
    PromptRecorder prompts;
    serve();
    open();
    ok();
    // Waiting for a first poll makes sure that the cancel meets an export that is already being
    // polled.
    ASSERT_TRUE(waitFor([&] { return received.count("PelkExportAviProgress") >= 1; }));
    cancel();
    // The cancel is sent within the click, so it is already the last entry without any wait.
    EXPECT_EQ(received.last(), "PelkExportAviCancel");
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_FALSE(dialog->isPolling());
    // The first Cancel stops the export but leaves the dialog open in its progress view, where it
    // waits for the recorder's final message.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(showsProgress());
    // No poll follows the cancel.
    const int polls = received.count("PelkExportAviProgress");
    // 100 is ten poll intervals, long enough for a timer that was still running to show up.
    EXPECT_FALSE(waitFor([&] { return received.count("PelkExportAviProgress") > polls; }, 100));

    finish("Export cancelled");
    ASSERT_TRUE(waitFor([&] { return !prompts.requests().isEmpty(); }));
    EXPECT_EQ(prompts.requests().at(0).text, "Export cancelled");
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // A second Cancel in the stopped state closes it.
    open();
    ok();
    // There is no final message in this round, so only the second click can close the dialog, and
    // the result is Rejected instead of Accepted.
    cancel();
    EXPECT_TRUE(dialog->isVisible());
    cancel();
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(ExportAviDialogTest, AnExportWhoseRecorderIsLostEndsWithAnErrorAndCancelsNothing)
{
    PromptRecorder prompts;
    serve();
    open();
    ok();
    ASSERT_TRUE(
        waitFor([&] { return dialog->findChild<QProgressBar *>("progressBar")->value() == 42; }));
    // One failed poll is not yet a lost export.
    recorderLost = true;
    // Counted after the switch, so the poll waited for is one that was answered with a failure.
    const int before = received.count("PelkExportAviProgress");
    ASSERT_TRUE(waitFor([&] { return received.count("PelkExportAviProgress") > before; }));
    recorderLost = false;
    // The new value can only reach the bar through a good poll after the failed one, which proves
    // that polling went on.
    progress = 60;
    ASSERT_TRUE(
        waitFor([&] { return dialog->findChild<QProgressBar *>("progressBar")->value() == 60; }));
    EXPECT_TRUE(prompts.requests().isEmpty());

    // This time the loss lasts, so the failures are no longer broken by a good answer and the
    // dialog gives the export up.
    recorderLost = true;
    ASSERT_TRUE(waitFor([&] { return !prompts.requests().isEmpty(); }));
    EXPECT_EQ(prompts.requests().at(0).title, "Export failed");
    EXPECT_TRUE(prompts.requests().at(0).text.contains("no longer answers"));
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_FALSE(dialog->isPolling());
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Nobody is there to take a cancel, so giving up differs from the Cancel button in sending
    // none.
    EXPECT_FALSE(received.contains("PelkExportAviCancel"));
    const int polls = received.count("PelkExportAviProgress");
    EXPECT_FALSE(waitFor([&] { return received.count("PelkExportAviProgress") > polls; }, 100));
}

TEST_F(ExportAviDialogTest, AFailedStartIsShownAndClosesTheDialog)
{
    PromptRecorder prompts;
    startResult = false;
    serve();
    open();
    ok();
    // The whole list is compared: a failed start is followed by neither a poll nor a cancel.
    EXPECT_EQ(received, QStringList {"PelkExportAviStart"});
    ASSERT_TRUE(waitFor([&] { return !prompts.requests().isEmpty(); }));
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).title, "Export failed");
    // With no reason from the recorder, the text names the command that failed.
    EXPECT_TRUE(prompts.requests().at(0).text.contains("PelkExportAviStart"));
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(ExportAviDialogTest, ARefusedStartShowsTheRecordersReasonNotTheResultCode)
{
    // The recorder sends its reason just ahead of the refusal.
    PromptRecorder prompts;
    // Both parts are needed: the failed result ends the export, and the message before it supplies
    // the text.
    startResult = false;
    refusal = "Export refused: the folder must lie below the export root";
    serve();
    open();
    ok();
    ASSERT_TRUE(waitFor([&] { return !prompts.requests().isEmpty(); }));
    // The message and the failed result both reach the dialog, yet they must lead to a single
    // prompt.
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).title, "Export failed");
    EXPECT_EQ(
        prompts.requests().at(0).text, "Export refused: the folder must lie below the export root");
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // A later export that starts is polled as before.
    refusal.clear();
    startResult = true;
    // The same dialog is used again, so a reason kept from the refused start must not affect the
    // new one.
    dialog->prepare();
    dialog->show();
    ok();
    EXPECT_TRUE(dialog->isRunning());
}

// Needs no shell or dialog: the proposal is a static function of the camera's properties and HOME.
TEST(ExportAviFileName, ItProposesTheRecordersExportFolderWhereTheCameraNamesOne)
{
    QTemporaryDir home;
    const QByteArray previous = qgetenv("HOME");
    // The new home is empty, so without a usable export folder the proposal is video.avi directly
    // in it.
    qputenv("HOME", home.path().toUtf8());
    // A closing slash must not be doubled, so both spellings of the folder give the same file. A
    // relative or empty folder falls back to the home, just as an empty set does.
    const struct
    {
        QSet<QString> properties;
        QString expected;
    } cases[] = {
        {{"motionWindows=4", "exportFolder=/srv/rec/export"}, "/srv/rec/export/video.avi"},
        {{"exportFolder=/srv/rec/export/"}, "/srv/rec/export/video.avi"},
        // A folder of the recorder's machine is absolute; anything else is
        // not taken, nor are no properties.
        {{"exportFolder=export"}, home.path() + "/video.avi"},
        {{"exportFolder="}, home.path() + "/video.avi"},
        {{}, home.path() + "/video.avi"},
    };
    // EXPECT and not ASSERT, so that a failing case cannot leave the test before HOME is put back.
    for (const auto &c : cases)
        EXPECT_EQ(QExportAviDialog::proposedFileName(c.properties), c.expected);
    qputenv("HOME", previous);
}

TEST_F(ExportAviDialogTest, AMalformedCurrentChannelGivesNoExportObject)
{
    serve();
    // In turn: device and camera left out, a camera that is no number, a negative camera, an empty
    // device, and no channel at all.
    for (const char *channel : {"video..live..0", "video..live..0..pelk.001..x",
             "video..live..0..pelk.001..-1", "video..live..0....1", ""}) {
        shell().current()->setVideoChannel(channel);
        open();
        EXPECT_EQ(dialog->exportObject(), nullptr) << channel;
        EXPECT_TRUE(
            dialog->findChild<QLineEdit *>(QStringLiteral("cameraLineEdit"))->text().isEmpty());
        // OK has nothing to send the request to, so it just closes the dialog as rejected.
        ok();
        EXPECT_TRUE(dialog->isHidden());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    // Checked once after the loop, since the served object would have recorded a message from any
    // of the five dialogs.
    EXPECT_TRUE(received.isEmpty());
}

class ExportAviWithoutPelkTest : public ExportAviDialogTest
{
protected:
    ExportAviWithoutPelkTest()
        : ExportAviDialogTest(false)
    { }
};

TEST_F(ExportAviWithoutPelkTest, ARegistryWithoutTheGroupClosesOnOk)
{
    serve();
    open();
    // The object depends only on the channel, so it exists here too. What cannot be made is the
    // request, and so OK sends nothing and closes.
    ASSERT_NE(dialog->exportObject(), nullptr);
    ok();
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_TRUE(received.isEmpty());
}

} // namespace
