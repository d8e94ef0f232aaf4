#pragma once

// The real recorder stand-in (TolmarcRecorder) and an application object
// with the plug-in's straight connection to it, for the plug-in's tests
// against it.

#include "videoserver/recorderconnection.h"

#include "framework/frameworkappmodule.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/mediaappmodule.h"
#include "media/videostream.h"

#include "core/app.h"
#include "core/ifapplog.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "tests/support/appfixture.h"
#include "tests/support/waitfor.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <memory>
#include <vector>

namespace videoservertest {

using tolmarc::test::AppFixture;
using tolmarc::test::waitFor;

const QString kDvr = QStringLiteral("pelk.fail");
const QString kNotConnected = QStringLiteral("Camera not connected");

// Four seconds of a moving picture, a key picture every second; with sound,
// a tone of 440 Hz at 8 kHz in AAC.
inline QString makeClip(const QString &folder, bool sound = false)
{
    const QString clip = folder + (sound ? "/sound.mp4" : "/clip.mp4");
    QStringList args {
        "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25"};
    if (sound)
        args << "-f"
             << "lavfi"
             << "-i"
             << "sine=frequency=440:sample_rate=8000"
             << "-c:a"
             << "aac";
    args << "-t"
         << "4"
         << "-c:v"
         << "libx264"
         << "-preset"
         << "veryfast"
         << "-bf"
         << "0"
         << "-g"
         << "25"
         << "-pix_fmt"
         << "yuv420p" << clip;
    QProcess ffmpeg;
    ffmpeg.start("/usr/bin/ffmpeg", args);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return clip;
}

// The stand-in on a free pair of ports with the cameras' groups given;
// sources time out after 2 s and a failed recording is tried again after 1 s.
class StandIn
{
public:
    // port: the video port (the command port follows it), 0 for free ones;
    // recorderLines: further lines of the ini's recorder group.
    StandIn(const QString &folder, const QStringList &cameraUrls, int port = 0,
        const QString &recorderLines = QString())
    {
        QFile ini(folder + "/recorder.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return;
        QString text = QStringLiteral("[recorder]\nname=Failures\ndvrId=%1\ninterface=127.0.0.1\n"
                                      "port=%2\nlogin=fail-admin\npassword=fail-pw\n"
                                      "recordFolder=rec\nsegmentSeconds=1\neventPort=0\n"
                                      "sourceTimeoutSeconds=2\nrecordRetrySeconds=1\n")
                           .arg(kDvr)
                           .arg(port)
            + recorderLines;
        for (int n = 0; n < cameraUrls.size(); ++n)
            text += QStringLiteral("[camera.%1]\nname=C%1\nurl=%2\n").arg(n).arg(cameraUrls[n]);
        ini.write(text.toUtf8());
        ini.close();
        m_ini = ini.fileName();
        start();
    }
    ~StandIn() { stop(); }
    // Stops it and starts it again on the same ports with the settings file
    // as it left it (what it kept there stays); false when it did not end
    // cleanly or did not listen again.
    bool restart()
    {
        const bool clean = stop();
        {
            QSettings ini(m_ini, QSettings::IniFormat);
            ini.setValue(QStringLiteral("recorder/port"), m_port);
        }
        const int port = m_port;
        m_port = 0;
        m_log.clear();
        start();
        return clean && m_port == port;
    }
    int port() const { return m_port; }
    QString log()
    {
        m_log += QString::fromLocal8Bit(m_process.readAll());
        return m_log;
    }
    int count(const QString &text) { return log().count(text); }
    int count(const QRegularExpression &pattern) { return log().count(pattern); }
    // Whether it ended cleanly on SIGTERM, without a sanitizer's report.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_clean;
        m_process.terminate();
        const bool ended = m_process.waitForFinished(15000);
        if (!ended)
            m_process.kill();
        m_clean = ended && m_process.exitCode() == 0 && !log().contains("Sanitizer")
            && !log().contains("runtime error");
        return m_clean;
    }

private:
    void start()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(TOLMARC_RECORDER_PROGRAM), {m_ini});
        const QRegularExpression listening(QStringLiteral("Listening on ports (\\d+) (\\d+)"));
        QDeadlineTimer deadline(30000);
        while (m_port == 0 && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            const auto match = listening.match(log());
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
    }

    QString m_ini;
    QProcess m_process;
    QString m_log;
    int m_port = 0;
    bool m_clean = false;
};

// The description the stand-in answers TmConfigureDvr with: live and
// archive channels for every camera, audio channels for those that have
// sound ('1' in audioMask), and the export object.
inline QString schemaOf(int cameras, const QString &audioMask = QString())
{
    const QString mask(cameras, QLatin1Char('1'));
    QString text = QStringLiteral("<device name=\"Failures\" icon=\"dvr\"><config><item "
                                  "object=\"pelkAviExport.0\" view=\"export\" name=\"AVI "
                                  "export\" icon=\"\"/></config><types><type id=\"video\" "
                                  "name=\"Video\" shortcut=\"0\" configOnly=\"0\" "
                                  "liveMask=\"%1\" archMask=\"%1\" archMask2=\"\">")
                       .arg(mask);
    for (int n = 0; n < cameras; ++n)
        text += QStringLiteral("<item number=\"%1\" name=\"C%1\" properties=\"\" "
                               "configView=\"\"/>")
                    .arg(n);
    text += QStringLiteral("</type>");
    if (audioMask.contains(QLatin1Char('1'))) {
        text += QStringLiteral("<type id=\"audio\" name=\"Audio\" shortcut=\"0\" "
                               "configOnly=\"0\" liveMask=\"%1\" archMask=\"%1\" "
                               "archMask2=\"\">")
                    .arg(audioMask);
        for (int n = 0; n < audioMask.size(); ++n)
            if (audioMask[n] == QLatin1Char('1'))
                text += QStringLiteral("<item number=\"%1\" name=\"C%1\" properties=\"\" "
                                       "configView=\"\"/>")
                            .arg(n);
        text += QStringLiteral("</type>");
    }
    return text + QStringLiteral("</types><accessRights/></device>");
}

// An application object with the codecs and a straight connection of the
// plug-in to the stand-in, a tile's consumer on stream 0 of every camera.
class Plugin
{
public:
    struct Links
    {
        QRecorderEndpoint video;
        QRecorderEndpoint command;
        // The plug-in's retry delays, 0: its own.
        int retryMs = 200;
        int recentRetryMs = 0;
    };
    static Links straight(int port)
    {
        return {{"127.0.0.1", port, "fail-admin", "fail-pw"},
            {"127.0.0.1", port + 1, "fail-admin", "fail-pw"}};
    }

    // With schema, that description instead of schemaOf's.
    Plugin(int port, int cameras, const QString &audioMask = QString(),
        const QString &schema = QString())
        : Plugin(straight(port), cameras, audioMask, schema)
    { }
    Plugin(const Links &links, int cameras, const QString &audioMask = QString(),
        const QString &schema = QString())
        : m_fixture({qFrameworkAppModule(), qMediaAppModule()})
    {
        QDir(m_fixture.applicationPath()).mkpath("coreplugins");
        QFile::copy(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR) + "/libavplugin.so",
            m_fixture.applicationPath() + "/coreplugins/libavplugin.so");
        QStringList options {"-videoServer.enabled", "0"};
        if (links.retryMs > 0)
            options << "-videoServer.retryMs" << QString::number(links.retryMs);
        m_app = m_fixture.make(options);
        m_app->initApplication();
        m_connection = std::make_shared<QRecorderConnection>(m_app.get(), kDvr, "Failures",
            schema.isEmpty() ? schemaOf(cameras, audioMask) : schema, links.video, links.command);
        if (links.recentRetryMs > 0)
            m_connection->setRecentRetryMs(links.recentRetryMs);
        m_started = m_connection->start();
        for (int n = 0; n < cameras; ++n) {
            m_cameras.push_back(m_app->objectManager()->object<IfVideoChannel>(
                QStringLiteral("video..live..0..%1..%2").arg(kDvr).arg(n)));
            if (m_cameras.back())
                m_cameras.back()->stream(0)->addFirstConsumer(n + 1, 320, 180);
        }
    }
    ~Plugin()
    {
        for (size_t n = 0; n < m_cameras.size(); ++n)
            if (m_cameras[n])
                m_cameras[n]->stream(0)->removeFirstConsumer(qint64(n) + 1);
        m_cameras.clear();
        m_connection->stop();
        m_connection.reset();
        m_app->exitApplication();
        m_app.reset();
    }
    bool started() const { return m_started && m_cameras.size() > 0 && m_cameras[0]; }
    QRecorderConnection &connection() { return *m_connection; }
    IfApp *app() { return m_app.get(); }

    // The text camera n's stream 0 shows, empty while it shows a picture.
    QString status(int n)
    {
        QIfHolder<IfFrame> frame;
        if (!m_cameras[size_t(n)]->stream(0)->picture(frame.slot()) || !frame
            || frame->meta()->format() != QMediaFormat::Text)
            return {};
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(frame->data()));
    }
    // A digest of camera n's picture, empty while it shows none.
    QByteArray picture(int n)
    {
        QIfHolder<IfFrame> frame;
        if (!m_cameras[size_t(n)]->stream(0)->picture(frame.slot()) || !frame
            || frame->meta()->format() != QMediaFormat::Picture)
            return {};
        return QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char *>(frame->data()), frame->size()),
            QCryptographicHash::Md5);
    }
    // Whether camera n's pictures move within the time.
    bool moving(int n, int timeoutMs = 20000)
    {
        QByteArray first;
        return waitFor([&] { return !(first = picture(n)).isEmpty(); }, timeoutMs)
            && waitFor(
                [&] {
                    const QByteArray now = picture(n);
                    return !now.isEmpty() && now != first;
                },
                timeoutMs);
    }
    // The plug-in's log lines that hold the text.
    int logged(const QString &text)
    {
        QStringList lines;
        m_app->log()->lastEntries(&lines, 0);
        return lines.filter(text).size();
    }
    QString log()
    {
        QStringList lines;
        m_app->log()->lastEntries(&lines, 0);
        return lines.join('\n');
    }

    // The archive source of camera n.
    QArchiveSource *archive(int n)
    {
        for (const auto &source : m_connection->archives())
            if (source->camera() == n)
                return source.get();
        return nullptr;
    }
    // Seeks reader 0 to the time; true once every source has answered it
    // (none waits with a next frame time of 0).
    bool seekAnswered(qint64 time, int timeoutMs = 15000)
    {
        IfMediaStream *merged = m_app->archive()->reader(0)->secondStream();
        if (!merged->seek(time))
            return false;
        return waitFor(
            [&] {
                for (const auto &source : m_connection->archives())
                    if (source->nextFrameTime() == 0)
                        return false;
                return merged->nextFrameTime() != 0;
            },
            timeoutMs);
    }

private:
    AppFixture m_fixture;
    std::unique_ptr<QApp> m_app;
    std::shared_ptr<QRecorderConnection> m_connection;
    std::vector<QIfHolder<IfVideoChannel>> m_cameras;
    bool m_started = false;
};

// Camera 0's picture time now, from the live stream.
inline qint64 liveTime(Plugin &plugin)
{
    QIfHolder<IfVideoChannel> camera = plugin.app()->objectManager()->object<IfVideoChannel>(
        QStringLiteral("video..live..0..%1..0").arg(kDvr));
    QIfHolder<IfFrame> frame;
    if (!camera || !camera->stream(0)->picture(frame.slot()) || !frame)
        return 0;
    return frame->meta()->time();
}

} // namespace videoservertest
