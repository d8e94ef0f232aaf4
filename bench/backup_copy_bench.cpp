// A backup of one hour of one camera: the backup manager copies it from the
// real recorder stand-in over its video link, against reading the same
// segment files straight from the disk.
//
// The hour is real H.264 (FFmpeg's testsrc2, 320x180, a key picture every
// second) repeated into the stand-in's recording. Printed: the copy's speed
// as a multiple of real time (aim >= 20), and the time of a bare read of the
// recording's files for comparison.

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

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const qint64 start = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000 - 2 * 3600000;
    const std::vector<QByteArray> pictures = tolmarc::test::realPictures(folder.path());
    if (pictures.size() != 25) {
        std::fprintf(stderr, "FFmpeg made no pictures\n");
        return 1;
    }
    tolmarc::test::RecorderStandIn recorder(
        QStringLiteral(TOLMARC_RECORDER_PROGRAM), folder.path());
    const qint64 bytes
        = tolmarc::test::writeRecording(recorder.recordFolder(), pictures, start, 3600);
    if (bytes <= 0 || !recorder.start()) {
        std::fprintf(stderr, "the stand-in did not start\n%s\n", qPrintable(recorder.log()));
        return 1;
    }

    // The reference: the recording's files read once, straight.
    QElapsedTimer bare;
    bare.start();
    qint64 read = 0;
    QDirIterator files(
        recorder.recordFolder(), {"*.seg"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            read += file.readAll().size();
    }
    const double bareSeconds = bare.nsecsElapsed() / 1e9;

    tolmarc::test::AppFixture fixture({qFrameworkAppModule(), qMediaAppModule()});
    std::unique_ptr<QApp> app = fixture.make();
    app->initApplication();
    QBackupManager manager(app.get(), QBackupManager::Options());
    manager.start();
    QDir().mkpath(folder.filePath("backups"));
    QIfHolder<IfMsgBase> made;
    app->ioManager()->createById(IfPelkBackupAddTask::kId, made.slot());
    auto *command = static_cast<IfCmd *>(made.get());
    QPelkBackupAddTaskReq &r = *qCmdRequest<QPelkBackupAddTask>(command);
    r.taskId = QStringLiteral("backupTaskbench0001");
    r.name = QStringLiteral("Hour");
    r.address = QStringLiteral("127.0.0.1");
    r.port = recorder.port();
    r.login = QStringLiteral("backup-admin");
    r.password = QStringLiteral("backup-pw");
    r.beginTime = start;
    r.endTime = start + 3600000;
    r.channels = {0};
    r.destination = folder.filePath("backups");
    QElapsedTimer copy;
    copy.start();
    app->objectManager()
        ->object<IfObjectProxy>(QStringLiteral("object.PelkBackupManager..kiv"))
        ->request(command);
    waitForCmd(command, app->log(), 5000);
    QPelkBackupTask task;
    tolmarc::test::waitFor(
        [&] {
            const QList<QPelkBackupTask> tasks = manager.tasks(0);
            task = tasks.value(0);
            return task.state >= QPelkBackupTask::Finished && task.state != 4;
        },
        600000);
    const double copySeconds = copy.nsecsElapsed() / 1e9;
    manager.stop();
    app->exitApplication();
    const double speed = 3600.0 / copySeconds;
    std::printf("backup of one hour of one camera (%lld bytes recorded): %s, %lld bytes copied "
                "in %.2f s\n",
        static_cast<long long>(bytes), qPrintable(task.message), static_cast<long long>(task.size),
        copySeconds);
    std::printf("speed %.1f x real time (aim >= 20); a bare read of the files took %.2f s "
                "(%lld bytes)\n",
        speed, bareSeconds, static_cast<long long>(read));
    return task.state == QPelkBackupTask::Finished && speed >= 20 ? 0 : 1;
}
