// The backup manager against the real recorder stand-in: a task copies the
// recording of its range into its folder (ffprobe reads the copy), waits
// while the recorder is away and resumes, also after a restart of the
// console; a destination that fills fails the task with its reason and
// leaves no file that looks complete.

#include "backupmanager/backupmanager.h"

#include "framework/cmd.h"
#include "framework/cmdwait.h"
#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"

#include "core/app.h"
#include "core/ifapplog.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "tests/support/appfixture.h"
#include "tests/support/backupmanager/recording.h"
#include "tests/support/waitfor.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

const QString kObject = QStringLiteral("object.PelkBackupManager..kiv");

template <class Cmd>
bool run(IfApp *app, const std::function<void(typename Cmd::Request &)> &fill,
    typename Cmd::Response *response = nullptr)
{
    QIfHolder<IfMsgBase> made;
    if (!app->ioManager()->createById(Cmd::InterfaceType::kId, made.slot()))
        return false;
    auto *command = static_cast<IfCmd *>(made.get());
    fill(*qCmdRequest<Cmd>(command));
    app->objectManager()->object<IfObjectProxy>(kObject)->request(command);
    const bool ok = waitForCmd(command, app->log(), 5000);
    if (ok && response)
        *response = *qCmdResponse<Cmd>(command);
    return ok;
}

// The streams ffprobe finds in a file: "codec width height frames".
QString probe(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("/usr/bin/ffprobe"),
        {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
            "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", file});
    ffprobe.waitForFinished(60000);
    // An MPEG-TS file lists its stream in its program too: the first line.
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
}

struct Fixture
{
    QTemporaryDir folder;
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> app;
    std::unique_ptr<QBackupManager> manager;
    RecorderStandIn recorder {QStringLiteral(TOLMARC_RECORDER_PROGRAM), folder.path()};
    qint64 start = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000 - 3600000;

    Fixture()
    {
        app = fixture.make();
        app->initApplication();
        startManager();
    }
    ~Fixture()
    {
        manager.reset();
        app->exitApplication();
    }
    void startManager()
    {
        QBackupManager::Options options;
        options.retryMs = 200;
        options.timeoutMs = 5000;
        manager = std::make_unique<QBackupManager>(app.get(), options);
        manager->start();
    }
    bool record(int seconds)
    {
        const std::vector<QByteArray> pictures = realPictures(folder.path());
        return pictures.size() == 25
            && writeRecording(recorder.recordFolder(), pictures, start, seconds) > 0;
    }
    QString destination()
    {
        QDir().mkpath(folder.filePath("backups"));
        return folder.filePath("backups");
    }
    bool add(const QString &id, qint64 from, qint64 to, int port)
    {
        return run<QPelkBackupAddTask>(app.get(), [&](QPelkBackupAddTaskReq &r) {
            r.queue = 0;
            r.taskId = id;
            r.name = QStringLiteral("Gate");
            r.dvrId = QStringLiteral("pelk.backup");
            r.address = QStringLiteral("127.0.0.1");
            r.login = QStringLiteral("backup-admin");
            r.password = QStringLiteral("backup-pw");
            r.port = port;
            r.beginTime = from;
            r.endTime = to;
            r.channels = {0};
            r.destination = destination();
        });
    }
    QPelkBackupTask task(const QString &id)
    {
        for (const QPelkBackupTask &t : manager->tasks(0))
            if (t.taskId == id)
                return t;
        return {};
    }
    bool reaches(const QString &id, int state, int timeoutMs = 30000)
    {
        return waitFor([&] { return task(id).state == state; }, timeoutMs);
    }
};

TEST(BackupManager, ATaskCopiesItsRangeThatFfprobeReads)
{
    Fixture f;
    ASSERT_TRUE(f.record(120));
    ASSERT_TRUE(f.recorder.start()) << f.recorder.log().toStdString();
    const QString id = QStringLiteral("backupTask0123456789abcdef");
    // Thirty seconds from the middle of the first minute.
    ASSERT_TRUE(f.add(id, f.start + 20000, f.start + 50000, f.recorder.port()));
    ASSERT_TRUE(f.reaches(id, QPelkBackupTask::Finished)) << f.task(id).message.toStdString();
    const QPelkBackupTask done = f.task(id);
    EXPECT_EQ(done.progress, 100);
    EXPECT_EQ(done.files, 1);
    EXPECT_GT(done.size, 0);
    EXPECT_GT(done.startTime, 0);
    EXPECT_GE(done.finishTime, done.startTime);
    const QString file = f.destination() + "/Gate-01234567/channel1.ts";
    ASSERT_TRUE(QFile::exists(file)) << done.message.toStdString();
    // From the key picture at the begin to the end: 30 s and one picture.
    EXPECT_EQ(probe(file), QStringLiteral("h264,320,180,751"));

    // The list the console reads has no password; the kept one is protected.
    QPelkBackupTaskList list;
    ASSERT_TRUE(run<QPelkBackupGetStatus>(
        f.app.get(), [](auto &r) { r.queue = 0; }, &list));
    ASSERT_EQ(list.tasks.size(), 1);
    EXPECT_TRUE(list.tasks[0].password.isEmpty());
    QFile kept(f.fixture.settingsPath() + "/core/PelkBackupTasks.json");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_FALSE(kept.readAll().contains("backup-pw"));
    // Bad tasks are refused.
    EXPECT_FALSE(f.add(id, f.start, f.start + 1000, f.recorder.port())); // the same id
    EXPECT_FALSE(f.add("backupTaskX", f.start + 1000, f.start + 1000, f.recorder.port()));
    EXPECT_FALSE(f.add("../backupTaskY", f.start, f.start + 1000, f.recorder.port()));
    // Removing the task leaves its files.
    ASSERT_TRUE(run<QPelkBackupDelTask>(f.app.get(), [&](auto &r) {
        r.queue = 0;
        r.taskId = id;
    }));
    EXPECT_TRUE(f.manager->tasks(0).isEmpty());
    EXPECT_TRUE(QFile::exists(file));
}

TEST(BackupManager, ATaskWaitsForItsRecorderAndResumesAlsoAfterARestart)
{
    Fixture f;
    ASSERT_TRUE(f.record(60));
    // The recorder's port, then the recorder gone.
    ASSERT_TRUE(f.recorder.start());
    const int port = f.recorder.port();
    f.recorder.stop();
    const QString id = QStringLiteral("backupTaskfeedbeef");
    ASSERT_TRUE(f.add(id, f.start, f.start + 10000, port));
    ASSERT_TRUE(f.reaches(id, QPelkBackupTask::ConnectionError));
    EXPECT_TRUE(f.task(id).message.startsWith("Waiting for the recorder"))
        << f.task(id).message.toStdString();
    // The console ends and starts again; the task is still there and waits on.
    f.manager.reset();
    f.startManager();
    ASSERT_TRUE(f.reaches(id, QPelkBackupTask::ConnectionError));
    ASSERT_TRUE(f.recorder.start());
    ASSERT_TRUE(f.reaches(id, QPelkBackupTask::Finished)) << f.task(id).message.toStdString();
    EXPECT_EQ(
        probe(f.destination() + "/Gate-feedbeef/channel1.ts"), QStringLiteral("h264,320,180,251"));
}

TEST(BackupManager, ADestinationThatFillsFailsWithItsReasonAndLeavesNoCompleteFile)
{
    Fixture f;
    ASSERT_TRUE(f.record(60));
    ASSERT_TRUE(f.recorder.start());
    const QString id = QStringLiteral("backupTaskdeadbeef");
    // The file being written lies on a device that is always full.
    const QString folder = f.destination() + "/Gate-deadbeef";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link("/dev/full", folder + "/channel1.ts.part"));
    ASSERT_TRUE(f.add(id, f.start, f.start + 30000, f.recorder.port()));
    ASSERT_TRUE(f.reaches(id, QPelkBackupTask::Failed)) << f.task(id).message.toStdString();
    EXPECT_TRUE(f.task(id).message.contains("No space left on device"))
        << f.task(id).message.toStdString();
    EXPECT_FALSE(QFile::exists(folder + "/channel1.ts"));
    EXPECT_FALSE(QFileInfo(folder + "/channel1.ts.part").exists());
}

} // namespace
