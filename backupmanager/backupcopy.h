#pragma once

// The copy of one backup task: the recordings of the task's channels of one
// recorder, for the task's time range, read over the recorder's video link
// (recorder/PROTOCOL.md: the video login, then ArchiveList, ArchiveOpen and
// ArchiveRead of each channel) and written without decoding into the task's
// folder below its destination:
//   <destination>/<task folder>/channel<N>.ts      H.264 and MPEG-4 (MPEG-TS)
//   <destination>/<task folder>/channel<N>.mjpeg   Motion JPEG
// A file is written under its name with ".part" added and renamed when its
// channel is complete, so a copy that stops leaves no file that looks
// complete; a failed or cancelled copy removes its ".part" file. Channels
// already complete are skipped when a task resumes.
//
// Thread: run blocks its caller (a runner thread of the manager) until the
// copy ends; cancel may be called from any thread.

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

struct QBackupCopyTask
{
    QString address;
    qint32 port = 0;
    QString login;
    QString password;
    qint64 beginTime = 0;
    qint64 endTime = 0;
    QList<qint32> channels;
    QString folder; // the task's folder, made by run
    QList<qint32> done; // channels complete before (resumed), added to by run
};

struct QBackupProgress
{
    qint64 bytes = 0;
    qint64 files = 0;
    int percent = 0;
};

class QBackupCopy
{
public:
    enum class Result { Finished, Failed, ConnectionLost, Cancelled };
    // Told now and then while the copy runs.
    using Report = std::function<void(const QBackupProgress &)>;

    explicit QBackupCopy(QBackupCopyTask task, int timeoutMs = 15000);
    Result run(const Report &report);
    void cancel() { m_cancel = true; }
    // Why the copy did not finish.
    QString error() const { return m_error; }
    const QBackupCopyTask &task() const { return m_task; }
    QBackupProgress progress() const { return m_progress; }

private:
    class Link;
    Result copyChannel(
        Link &link, int channel, qint64 totalMs, qint64 *doneMs, const Report &report);

    QBackupCopyTask m_task;
    int m_timeoutMs;
    std::atomic_bool m_cancel {false};
    QString m_error;
    QBackupProgress m_progress;
};
