// TolmarcRecorder: the recorder stand-in. Turns RTSP cameras and video files
// into a recorder that the console and the server reach as they reach any
// recorder: logins and commands as every recorder link, live media and
// archive reads over the stand-in's own video link (PROTOCOL.md).
//
//   TolmarcRecorder recorder.ini
//
// Logs to standard output; ends on SIGTERM or SIGINT.

#include "recorder/posterminals.h"
#include "recorder/recorderarchive.h"
#include "recorder/recordercamera.h"
#include "recorder/recorderconfig.h"
#include "recorder/recorderevents.h"
#include "recorder/recorderscheduler.h"
#include "recorder/recorderserver.h"
#include "recorder/serialports.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QTimer>

extern "C" {
#include <libavutil/log.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

QMutex g_logMutex;

void logLine(const QString &line)
{
    QMutexLocker lock(&g_logMutex);
    const QByteArray text = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
        + QLatin1Char(' ') + line + QLatin1Char('\n'))
                                .toLocal8Bit();
    fwrite(text.constData(), 1, size_t(text.size()), stdout);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 || args[1].startsWith(QLatin1Char('-'))) {
        fprintf(stderr, "usage: TolmarcRecorder recorder.ini\n");
        return 2;
    }
    QRecorderConfig config;
    QStringList errors;
    if (!config.load(args[1], &errors)) {
        for (const QString &e : errors)
            logLine(e);
        return 1;
    }
    // libav's own lines may name a source's URL with its credentials.
    av_log_set_level(AV_LOG_QUIET);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // A file grown past the size limit is a failed write, as a full disk.
    std::signal(SIGXFSZ, SIG_IGN);

    // As many open files as the hard limit allows; connections that have not
    // logged in take at most a quarter of them, so recording files always
    // find room.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            rlimit raised = files;
            raised.rlim_cur = files.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
                files = raised;
        }
        const rlim_t quarter = files.rlim_cur / 4;
        if (quarter < rlim_t(config.preLoginConnections))
            config.preLoginConnections = std::max(1, int(quarter));
        logLine(QStringLiteral("Open files: at most %1, %2 of them before a login")
                    .arg(qulonglong(files.rlim_cur))
                    .arg(config.preLoginConnections));
    }

    QRecorderEvents events(config, logLine);
    QRecorderArchive archive(
        config.recordFolder, config.retentionMaxGiB, config.retentionMaxDays, config.segmentSeconds,
        logLine, [&events](int camera, bool stopped) { events.recordingChanged(camera, stopped); },
        config.recordRetryMs);
    QStringList names;
    for (const QRecorderCameraConfig &c : config.cameras)
        names << c.name;
    archive.setCameraNames(names);
    archive.rebuildIndex(int(config.cameras.size()));

    // Set once the server exists, before any camera starts.
    std::atomic<QRecorderServer *> serverOfCameras {nullptr};
    std::vector<std::unique_ptr<QRecorderCamera>> cameras;
    std::vector<QRecorderCamera *> plain;
    for (const QRecorderCameraConfig &c : config.cameras) {
        cameras.push_back(std::make_unique<QRecorderCamera>(
            c, logLine, [&events, &serverOfCameras](int camera, bool lost) {
                events.signalChanged(camera, lost);
                if (QRecorderServer *server = serverOfCameras.load())
                    server->signalChanged(camera, lost);
            }));
        plain.push_back(cameras.back().get());
        if (c.record)
            cameras.back()->subscribe(0, archive.writer(c.number));
    }
    events.setCameras(plain);

    int rc = 0;
    {
        QRecorderServer server(config, plain, &archive, logLine);
        QRecorderScheduler scheduler(config.settingsFile, logLine);
        server.addObjectGroup(&scheduler);
        QRecorderSerialPorts serialPorts(&server, config.settingsFile, logLine);
        server.addObjectGroup(&serialPorts);
        serialPorts.offerSchedulerItems(&scheduler);
        QDir().mkpath(config.recordFolder);
        QPosTerminals pos(&server, &serialPorts, config.settingsFile,
            QDir(config.recordFolder).filePath(QStringLiteral("pos.sqlite")), logLine);
        server.addObjectGroup(&pos);
        pos.offerSchedulerItems(&scheduler);
        pos.load();
        serialPorts.load();
        server.setFrameText([&pos](int camera, qint64 timeMs, bool archive) {
            return pos.frameText(camera, timeMs, archive);
        });
        QObject::connect(&server, &QRecorderServer::eventServerChanged, &server, [&] {
            QString address, password;
            int port = 0;
            server.eventServer(&address, &port, &password);
            events.setServer(address, port, password);
        });
        serverOfCameras = &server;
        if (!server.listen()) {
            rc = 1;
        } else {
            for (auto &c : cameras)
                c->start();
            logLine(QStringLiteral("Recorder %1 started with %2 cameras")
                        .arg(config.dvrId)
                        .arg(cameras.size()));
            events.started();
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &app, [&] {
                if (g_stop)
                    app.quit();
            });
            poll.start(100);
            app.exec();
            logLine(QStringLiteral("Stopping"));
        }
        // The cameras end before the server and its links go.
        for (auto &c : cameras)
            c->stop();
        serverOfCameras = nullptr;
    }
    archive.closeAll();
    events.stop();
    return rc;
}
