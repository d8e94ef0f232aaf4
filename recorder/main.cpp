// TolmarcRecorder: the recorder stand-in. Turns RTSP cameras and video files
// into a recorder that the console and the server reach as they reach any
// recorder: logins and commands as every recorder link, live media and
// archive reads over the stand-in's own video link (PROTOCOL.md).
//
//   TolmarcRecorder recorder.ini
//
// Logs to standard output; ends on SIGTERM or SIGINT.

#include "recorder/camerapages.h"
#include "recorder/io.h"
#include "recorder/posterminals.h"
#include "recorder/recorderarchive.h"
#include "recorder/recordercamera.h"
#include "recorder/recorderconfig.h"
#include "recorder/recorderevents.h"
#include "recorder/recorderscheduler.h"
#include "recorder/recorderserver.h"
#include "recorder/reporting.h"
#include "recorder/vcaevents.h"
#include "recorder/vcaobject.h"

#include "recorder/serialports.h"

#include "messages/vca_messages/vcamessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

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
volatile std::sig_atomic_t g_reload = 0;

void onSignal(int)
{
    g_stop = 1;
}

void onReload(int)
{
    g_reload = 1;
}

// The cut-off of every camera's analytics events: the start of its oldest
// recording, or the retention's age where it has none.
std::vector<qint64> vcaCutoffs(const QRecorderConfig &config, QRecorderArchive &archive)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<qint64> cutoffs;
    for (size_t c = 0; c < config.cameras.size(); ++c) {
        const auto spans = archive.spans(int(c), 0, now);
        cutoffs.push_back(spans.empty() ? now - qint64(config.retentionMaxDays) * 86400000
                                        : spans.front().startMs);
    }
    return cutoffs;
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
    std::signal(SIGHUP, onReload);
    const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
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

    // The analytics: the stored events, and the settings (refused as a
    // whole when any of them does not read).
    QVcaEventStore vcaStore(config.recordFolder + QStringLiteral("/vca"), logLine);
    vcaStore.load();
    vcaStore.expire(vcaCutoffs(config, archive), startedMs);
    QVcaEngine vca(config.dvrId, config.name, &vcaStore, logLine);
    {
        QVcaSettings settings;
        QStringList problems;
        if (settings.load(args[1], &problems)) {
            vca.setSettings(settings);
        } else {
            for (const QString &p : problems)
                logLine(p);
            logLine(QStringLiteral("VCA: settings refused; the analytics run without rules"));
        }
    }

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
        const auto post = [&events](const QDvrEvent &e) { events.postEvent(e); };
        QRecorderCameraPages pages(&server);
        QRecorderIo io(&server, post);
        // Before the scheduler: they refuse the scheduler items of theirs
        // that do not read, which the scheduler would store as they come.
        server.addObjectGroup(&pages);
        server.addObjectGroup(&vca);
        server.addObjectGroup(&io);
        QRecorderScheduler scheduler(config.settingsFile, logLine);
        server.addObjectGroup(&scheduler);
        vca.offerSchedulerItems(&scheduler);
        io.offerSchedulerItems(&scheduler);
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
        // After the event server's connection: it may name the one it kept.
        QRecorderReporting reporting(&server, &vcaStore, post, startedMs);
        server.addObjectGroup(&reporting);
        serverOfCameras = &server;
        if (!server.listen()) {
            rc = 1;
        } else {
            const QString vcaPath
                = QLatin1String(QVcaEngine::kObject) + QStringLiteral("..") + config.dvrId;
            vca.start(plain, [&server, &vca, &scheduler, &config, vcaPath](const QVcaEvent &e) {
                QVcaEventNotifyData data;
                data.event = e;
                data.dvrId = config.dvrId;
                // The scheduler's analytics events, on the server's thread once
                // the event is published: through the server's own queue, as
                // every hand-over from the engine's thread (the count of a
                // functor posted through Qt is kept inside Qt, out of the
                // thread sanitizer's sight).
                std::function<void()> fire;
                if (e.time2 == 0)
                    fire = [&vca, &scheduler, e] { vca.fire(&scheduler, e); };
                server.notify(vcaPath, IfVcaEventNotify::kId, encodeVideoLink(data), fire);
            });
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
                if (g_reload) {
                    g_reload = 0;
                    QVcaSettings settings;
                    QStringList problems;
                    if (settings.load(args[1], &problems)) {
                        vca.setSettings(settings);
                        logLine(QStringLiteral("VCA: settings read again"));
                    } else {
                        for (const QString &p : problems)
                            logLine(p);
                        logLine(QStringLiteral("VCA: settings refused; the old ones are kept"));
                    }
                }
            });
            poll.start(100);
            // The analytics' events expire with the recording.
            QTimer expiry;
            QObject::connect(&expiry, &QTimer::timeout, &app, [&] {
                vcaStore.expire(vcaCutoffs(config, archive), QDateTime::currentMSecsSinceEpoch());
            });
            expiry.start(60000);
            app.exec();
            logLine(QStringLiteral("Stopping"));
        }
        // The analytics and the cameras end before the server and its links go.
        vca.stop();
        for (auto &c : cameras)
            c->stop();
        serverOfCameras = nullptr;
    }
    archive.closeAll();
    events.stop();
    return rc;
}
