#pragma once

// A recorder stand-in with a recording made beforehand: real H.264 pictures
// (FFmpeg's testsrc2, a key picture every second, parameter sets before each)
// repeated as segment files of the stand-in's camera 0, so that an hour of
// recording takes a second to make. The stand-in serves it over its video
// link on a free port; its camera's own source does not exist and it records
// nothing of its own.

#include "segments/segmentstore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace tolmarc::test {

// One second of pictures at 25 a second, each an access unit in Annex B;
// empty when FFmpeg is missing.
inline std::vector<QByteArray> realPictures(const QString &folder)
{
    const QString file = folder + QStringLiteral("/second.h264");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
            "-frames:v", "25", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "25",
            "-x264-params", "aud=1:repeat-headers=1", "-pix_fmt", "yuv420p", "-f", "h264", file});
    std::vector<QByteArray> pictures;
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return pictures;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return pictures;
    const QByteArray all = in.readAll();
    // Access units begin at their delimiter (NAL type 9).
    const QByteArray delimiter("\x00\x00\x00\x01\x09", 5);
    int at = all.indexOf(delimiter);
    while (at >= 0) {
        const int next = all.indexOf(delimiter, at + 5);
        pictures.push_back(all.mid(at, next < 0 ? -1 : next - at));
        at = next;
    }
    return pictures;
}

// Writes seconds of camera 0's recording from startMs into the stand-in's
// record folder, in segments of a minute; the bytes written.
inline qint64 writeRecording(const QString &recordFolder, const std::vector<QByteArray> &pictures,
    qint64 startMs, int seconds)
{
    const QString folder = recordFolder + QStringLiteral("/camera0");
    QDir().mkpath(folder);
    qint64 bytes = 0;
    for (int minute = 0; minute * 60 < seconds; ++minute) {
        const qint64 from = startMs + qint64(minute) * 60000;
        const int count = std::min(60, seconds - minute * 60) * 25;
        const qint64 last = from + qint64(count - 1) * 40;
        QFile file(QStringLiteral("%1/%2-%3.seg").arg(folder).arg(from).arg(last));
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        for (int i = 0; i < count; ++i) {
            QSegmentFrame frame;
            frame.codec = 5;
            frame.key = i % 25 == 0;
            frame.timeMs = from + qint64(i) * 40;
            frame.width = 320;
            frame.height = 180;
            frame.data = pictures[size_t(i % 25)];
            const QByteArray record = segmentRecord(frame);
            bytes += file.write(record);
        }
    }
    return bytes;
}

class RecorderStandIn
{
public:
    RecorderStandIn(const QString &program, const QString &folder)
        : m_program(program)
        , m_folder(folder)
    { }
    ~RecorderStandIn() { stop(); }

    // Starts it; on the port it had before when it ran already.
    bool start()
    {
        QFile ini(m_folder + "/recorder.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write(QStringLiteral("[recorder]\nname=Backup\ndvrId=pelk.backup\n"
                                 "interface=127.0.0.1\nport=%1\nlogin=backup-admin\n"
                                 "password=backup-pw\nrecordFolder=rec\neventPort=0\n"
                                 "[camera.0]\nname=Gate\nurl=%2/none.mp4\nrecord=false\n")
                      .arg(m_port)
                      .arg(m_folder)
                      .toUtf8());
        ini.close();
        m_log.clear();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_program, {ini.fileName()});
        const QRegularExpression listening(QStringLiteral("Listening on ports (\\d+) (\\d+)"));
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            const auto match = listening.match(log());
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                return true;
            }
        }
        return false;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
    }
    int port() const { return m_port; }
    QString recordFolder() const { return m_folder + QStringLiteral("/rec"); }
    QString log()
    {
        m_log += QString::fromLocal8Bit(m_process.readAll());
        return m_log;
    }

private:
    QString m_program;
    QString m_folder;
    QProcess m_process;
    QString m_log;
    int m_port = 0;
};

} // namespace tolmarc::test
