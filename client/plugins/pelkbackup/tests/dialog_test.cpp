// The add-task dialog: its checks and their order, the channel list per
// recorder, a recorder given by the page, and the default time range.

#include "backupfixture.h"

#include "client/archive/archivekivmodule.h"
#include "client/plugins/pelkbackup/addbackuptaskdialog.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/contextdata.h"
#include "client/widgets/xmlcombobox.h"
#include "client/window/kivmodule.h"
#include "tests/support/timezone.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

using namespace tolmarc::test;

namespace {

// The masks read from the left, one character per channel number: with archMask "01", channel 0
// (Dock) is live only and channel 1 (Ramp) is archived. The dialog lists archived channels alone,
// so this recorder yields the single entry "Ramp".
const char *kOtherSchema
    = "<device name=\"Pelk dock\"><types><type id=\"video\" liveMask=\"11\" archMask=\"01\">"
      "<item number=\"0\" name=\"Dock\"/><item number=\"1\" name=\"Ramp\"/></type></types>"
      "</device>";

// Returns the texts in row order, so comparing with a list checks the order of the channels as
// well as which ones are there.
QStringList channelTexts(QAddBackupTaskDialog &dialog)
{
    QStringList texts;
    for (int i = 0; i < dialog.findChild<QListWidget *>("channelList")->count(); ++i)
        texts << dialog.findChild<QListWidget *>("channelList")->item(i)->text();
    return texts;
}

using BackupDialogTest = BackupFixture;

} // namespace

// okClicked() is called directly and the dialog is never executed, so one dialog goes through five
// refused attempts and then an accepted one. Its fields keep their values between attempts, and
// the last part relies on that.
TEST_F(BackupDialogTest, OkChecksInOrderAndKeepsTheDialogOpenUntilAllPass)
{
    addDevice("pelk.rec1");
    QAddBackupTaskDialog dialog(services(), {}, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Add backup task");
    EXPECT_EQ(channelTexts(dialog), QStringList({"Gate", "Yard"}));
    EXPECT_TRUE(dialog.findChild<QCheckBox *>(QStringLiteral("addPlayerBox"))->isChecked());
    const QDateTime begin(QDate(2026, 3, 1), QTime(8, 0));

    // A plain file takes the name "plain", so no folder can be made beneath it. That gives the
    // last step a destination which passes the check for an empty text and fails only when the
    // path is created.
    QFile file(m_root.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Step
    {
        qint64 lengthMs;
        QString destination;
        bool uncheck;
        const char *message;
    };
    // Some rows break more than one rule, and the message shows which check comes first. The first
    // row has an empty range and no destination, yet the range is reported; the third has neither
    // destination nor channels, and the destination is reported. The last row is right in all but
    // the folder, so creating it is the final check.
    const Step steps[] = {
        {0, "", false, "Invalid time range!"},
        {-60000, m_root.filePath("x"), false, "Invalid time range!"},
        {60000, "", true, "Choose destination path!"},
        {60000, m_root.filePath("x"), true, "Select channels to backup!"},
        {60000, m_root.filePath("plain/below"), false, "Can't create destination path!"},
    };
    for (const Step &step : steps) {
        // The recorder gathers requests across steps; without clearing, the count of one below
        // would fail from the second step on.
        prompts.clear();
        dialog.findChild<QDateTimeEdit *>("beginEdit")->setDateTime(begin);
        dialog.findChild<QDateTimeEdit *>("endEdit")->setDateTime(begin.addMSecs(step.lengthMs));
        dialog.findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->setText(step.destination);
        // Check marks survive from step to step, so each step sets them one way or the other.
        if (step.uncheck)
            dialog.uncheckAllChannels();
        else
            dialog.checkAllChannels();
        dialog.okClicked();
        // Exactly one prompt means that the first failed check ends the attempt. The assertion
        // also guards the at(0) calls below.
        ASSERT_EQ(prompts.requests().size(), 1) << step.message;
        EXPECT_EQ(prompts.requests().at(0).text, step.message);
        EXPECT_EQ(prompts.requests().at(0).title, "Error");
        EXPECT_EQ(prompts.requests().at(0).icon, QMessageBox::Critical);
        // 0 is both the initial result and QDialog::Rejected, so this shows that OK has not
        // accepted the dialog.
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->text(),
            step.destination);
    }
    // Two steps named "x" as destination and failed on the range or the channels. The folder is
    // made only after those checks, so a refused attempt leaves nothing on disk.
    EXPECT_FALSE(QDir(m_root.filePath("x")).exists());

    // A new folder two levels down is made; the definition is complete.
    prompts.clear();
    const QString target = m_root.filePath("new/copy");
    dialog.nameEdit()->setText("Night");
    dialog.findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->setText(target);
    // The range of 60000 ms and the check marks remain from the last step. Unchecking row 0 (Gate,
    // channel 0) leaves row 1 (Yard), and the task must then hold its channel number 2, not its
    // row.
    dialog.findChild<QListWidget *>("channelList")->item(0)->setCheckState(Qt::Unchecked);
    dialog.okClicked();
    EXPECT_TRUE(prompts.requests().isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(target).isDir());
    const QPelkBackupTask task = dialog.task();
    EXPECT_TRUE(task.taskId.startsWith("backupTask"));
    // The prefix "backupTask" has 10 characters; 32 more follow it.
    EXPECT_EQ(task.taskId.size(), 10 + 32);
    EXPECT_EQ(task.name, "Night");
    EXPECT_EQ(task.dvrId, "pelk.rec1");
    EXPECT_EQ(task.beginTime, begin.toMSecsSinceEpoch());
    EXPECT_EQ(task.endTime, begin.toMSecsSinceEpoch() + 60000);
    EXPECT_EQ(task.channels, QList<qint32>({2}));
    EXPECT_EQ(task.destination, target);
    EXPECT_TRUE(task.addPlayer);
    EXPECT_EQ(task.number, 0);
    EXPECT_TRUE(task.text.isEmpty());

    // An existing folder passes; a new id every time.
    QAddBackupTaskDialog again(services(), {}, nullptr);
    // No channel is checked here by hand, yet OK accepts: a new dialog starts with its channels
    // checked. A range of one second is long enough.
    again.findChild<QDateTimeEdit *>("beginEdit")->setDateTime(begin);
    again.findChild<QDateTimeEdit *>("endEdit")->setDateTime(begin.addSecs(1));
    again.findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->setText(target);
    again.okClicked();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_NE(again.task().taskId, task.taskId);
}

TEST_F(BackupDialogTest, AnotherRecorderReplacesTheChannelList)
{
    addDevice("pelk.rec1");
    addDevice("pelk.rec2", kOtherSchema);
    // This recorder has an archived channel too, so only its id can keep it out of the selector.
    addDevice("other.rec3", kOtherSchema);
    QAddBackupTaskDialog dialog(services(), {}, nullptr);
    EXPECT_EQ(dialog.findChild<QXmlComboBox *>(QStringLiteral("recorderBox"))->count() >= 2, true);
    EXPECT_EQ(dialog.findChild<QXmlComboBox *>(QStringLiteral("recorderBox"))->selectedObject(),
        "pelk.rec1");
    EXPECT_EQ(channelTexts(dialog), QStringList({"Gate", "Yard"}));
    // Only recorders whose name begins with "pelk".
    for (int n = 0; n < 4; ++n)
        EXPECT_NE(dialog.findChild<QXmlComboBox *>(QStringLiteral("recorderBox"))->objectAt(n),
            "other.rec3");

    dialog.findChild<QXmlComboBox *>(QStringLiteral("recorderBox"))->setSelectedObject("pelk.rec2");
    // The old entries are replaced, not added to. Ramp is now row 0 but channel 1, which is what
    // the task must hold further down.
    EXPECT_EQ(channelTexts(dialog), QStringList({"Ramp"}));
    dialog.findChild<QDateTimeEdit *>("beginEdit")
        ->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    dialog.findChild<QDateTimeEdit *>("endEdit")->setDateTime(
        QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    dialog.findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->setText(folder("dock"));
    dialog.okClicked();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.task().dvrId, "pelk.rec2");
    EXPECT_EQ(dialog.task().channels, QList<qint32>({1}));

    // A recorder the device manager does not have leaves the list empty.
    dialog.serverChanged("pelk.gone");
    EXPECT_EQ(dialog.findChild<QListWidget *>("channelList")->count(), 0);
}

TEST_F(BackupDialogTest, ARecorderGivenByThePageHidesTheSelector)
{
    // The dialog gets a bare pointer; the holder is declared before it and so keeps the device
    // until the dialog is gone.
    QIfHolder<IfDeviceInfo> device;
    ASSERT_TRUE(app()->deviceManager()->createDevice("pelk.rec9", device.slot()));
    ASSERT_TRUE(device->readXml(QString::fromUtf8(kYardSchema)));
    // The name must be set before the dialog is made, because the window title checked next
    // contains it.
    device->setName("North gate");
    QAddBackupTaskDialog dialog(services(), {}, device.get());
    EXPECT_EQ(dialog.windowTitle(), "Add backup task North gate");
    EXPECT_TRUE(dialog.findChild<QXmlComboBox *>(QStringLiteral("recorderBox"))->isHidden());
    EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("recorderLabel"))->isHidden());
    EXPECT_EQ(channelTexts(dialog), QStringList({"Gate", "Yard"}));
    dialog.findChild<QDateTimeEdit *>("beginEdit")
        ->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    dialog.findChild<QDateTimeEdit *>("endEdit")->setDateTime(
        QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    dialog.findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->setText(folder("north"));
    dialog.okClicked();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // With a recorder given, the task carries no recorder id; whoever passed the device has to
    // know which one it was.
    EXPECT_TRUE(dialog.task().dvrId.isEmpty());
    EXPECT_EQ(dialog.task().channels, QList<qint32>({0, 2}));
}

TEST_F(BackupDialogTest, WithoutAnArchivePlayerTheRangeIsYesterdayMidnightToNow)
{
    // Midnight and the current time are local, so the zone is fixed before either is taken.
    const tolmarc::test::ScopedTimeZone berlin("Europe/Berlin");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QAddBackupTaskDialog dialog(services(), {}, nullptr);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // The expected begin is worked out from the end's own date, so the test holds even if midnight
    // passes while it runs. An end of 2 March 14:20 gives a begin of 1 March 00:00.
    EXPECT_EQ(dialog.findChild<QDateTimeEdit *>("beginEdit")->dateTime(),
        QDateTime(dialog.findChild<QDateTimeEdit *>("endEdit")->dateTime().date().addDays(-1),
            QTime(0, 0)));
    // The extra minute leaves room for an end without its seconds: 14:20:45 held as 14:20:00 lies
    // 45 seconds back and still passes.
    EXPECT_GE(dialog.findChild<QDateTimeEdit *>("endEdit")->dateTime(), before.addSecs(-60));
    EXPECT_LE(dialog.findChild<QDateTimeEdit *>("endEdit")->dateTime(), after);
    // Nothing to choose from: OK asks for channels once the rest is right.
    EXPECT_EQ(dialog.findChild<QListWidget *>("channelList")->count(), 0);
    dialog.findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->setText(folder("none"));
    dialog.okClicked();
    EXPECT_EQ(messages(), QStringList({"Select channels to backup!"}));
}

TEST_F(BackupDialogTest, ChooseDirectoryAsksForAFolderFromHome)
{
    QAddBackupTaskDialog dialog(services(), {}, nullptr);
    // One answer is queued for two calls. The first call uses it up, and the second finds none,
    // which counts as a cancelled prompt.
    prompts.queueText("/srv/copies");
    dialog.chooseDirectory();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).kind, QPromptRequest::Directory);
    EXPECT_EQ(prompts.requests().at(0).title, "Choose Directory");
    EXPECT_EQ(prompts.requests().at(0).folder, QDir::homePath());
    EXPECT_EQ(
        dialog.findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->text(), "/srv/copies");
    // Cancelled: the text is emptied.
    dialog.chooseDirectory();
    EXPECT_TRUE(dialog.findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->text().isEmpty());
}

TEST(AddBackupTaskDialog, TheRangeIsThatOfTheContextsArchivePlayer)
{
    // The archive module is in place before the fixture makes its shell and, being declared first,
    // is destroyed after it.
    QKivModules modules({qArchiveKivModule()});
    KivFixture fixture;
    KivInterface &shell = fixture.shell();
    ArchiveInterface *archive = shell.archive();
    ASSERT_NE(archive, nullptr);
    ArchivePlayerInterface *player = archive->player(1);
    ASSERT_NE(player, nullptr);
    const qint64 begin = QDateTime(QDate(2026, 2, 3), QTime(6, 30)).toMSecsSinceEpoch();
    const qint64 end = begin + 3 * 3600000;
    player->setMapRange(begin, end);
    // The dialog takes its range when it is made, so the player must report both ends before that.
    ASSERT_TRUE(waitFor([&] { return player->mapBegin() == begin && player->mapEnd() == end; }));
    QContextData context;
    // The number has to match the player given the range above; it is how the dialog finds that
    // player.
    context.setArchiveNumber(1);
    QAddBackupTaskDialog dialog(fixture.services(), context.toHash(), nullptr);
    EXPECT_EQ(
        dialog.findChild<QDateTimeEdit *>("beginEdit")->dateTime().toMSecsSinceEpoch(), begin);
    EXPECT_EQ(dialog.findChild<QDateTimeEdit *>("endEdit")->dateTime().toMSecsSinceEpoch(), end);
}
